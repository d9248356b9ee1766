#include "tables/record.h"

namespace ctb::tables::detail {

void checkMapped(const TableDef& t, std::string_view field, int kind, const FieldDef*& out) {
    out = nullptr;
    for (const FieldDef& f : t.fields)
        if (field == f.name) out = &f;
    const std::string where = "record layout of " + t.file + ": ";
    if (!out) throw std::logic_error(where + "no field " + std::string(field) + " in the table");
    // kind: the index of the member's type in MemberRef.
    bool suits = false;
    switch (kind) {
        case 0: suits = out->type == 'N' && out->dec == 0; break;   // int
        case 1: suits = out->type == 'N'; break;                     // Decimal
        case 2: suits = out->type == 'C' || out->type == 'M'; break; // text
        case 3: suits = out->type == 'D'; break;                     // Date
        case 4: suits = out->type == 'L'; break;                     // bool
    }
    if (!suits)
        throw std::logic_error(where + "field " + std::string(field) + " (" + out->type +
                               ") held in a member of another kind");
}

bool fits(const FieldDef& f, const Decimal& v) {
    // Plainly small numbers fit without formatting them: room for a sign,
    // the integer digits, the point and the decimals.
    const int intRoom = f.len - f.dec - (f.dec > 0 ? 1 : 0) - 1;
    if (intRoom >= 1 && intRoom <= 30 && v.abs() < Decimal::fromParts(Decimal::pow10(intRoom), 0) - Decimal(1))
        return true;
    const std::string text = v.toField(f.len, f.dec);
    return text.find('*') == std::string::npos && static_cast<int>(text.size()) == f.len;
}

std::string fieldLimit(const FieldDef& f, bool negative) {
    // Digits left of the point: the width less the decimals and their point,
    // one less for a negative number's sign.
    const int digits = f.len - f.dec - (f.dec > 0 ? 1 : 0) - (negative ? 1 : 0);
    std::string limit = negative ? "-" : "";
    limit += digits > 0 ? std::string(size_t(digits), '9') : "0";
    if (f.dec > 0) limit += "." + std::string(size_t(f.dec), '9');
    return std::string(1, f.type) + " " + std::to_string(f.len) + (f.dec ? "," + std::to_string(f.dec) : "") +
           (negative ? ": al minimo " : ": al massimo ") + limit;
}

Status fieldFits(const FieldDef& f, const std::string& table, const Decimal& v) {
    if (fits(f, v)) return Status::done();
    return Status::failed(Fail::Invalid, "il valore " + v.toString(f.dec) + " non entra nel campo " + f.name + " di " +
                                             table + " (" + fieldLimit(f, v.sign() < 0) + ")");
}

}  // namespace ctb::tables::detail

namespace ctb::tables {

Status numberFits(std::string_view table, std::string_view field, const Decimal& v) {
    const TableDef* t = findTable(table);
    if (!t) throw std::logic_error("numberFits: unknown table " + std::string(table));
    for (const FieldDef& f : t->fields)
        if (field == f.name) return detail::fieldFits(f, t->file, v);
    throw std::logic_error("numberFits: no field " + std::string(field) + " in " + std::string(table));
}

}  // namespace ctb::tables
