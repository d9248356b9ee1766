/*
 * Reads and registers the company's VAT codes in the CODIVA table. The look-ups go through
 * readTable, which opens the table for reading, runs a lambda on the area, closes it and turns
 * engine exceptions into failures. vatCodeRegister puts together the editing register from a
 * column definition, the range check vatCodeCheck and an in-use test that scans the journal rows
 * in PRINOTA2. vatCodeFree and lookupVatCode work instead on an area the caller already holds
 * open, positioning it for the code field and the picker.
 */
#include "accounts/codiva.h"

#include <algorithm>

#include "accounts/reading.h"
#include "tables/fields.h"
#include "tables/locking.h"
#include "tables/register.h"
#include "tables/textutil.h"

namespace ctb::accounts {

using namespace ctb::tables;

// Maps the same six fields as vatCodeRegisterLayout, but each one here also carries the kKept
// note.
const RecordLayout<VatCode>& vatCodeLayout() {
    static const char* kKept = "kept by the VAT code register";
    static const RecordLayout<VatCode> layout("CODIVA", {
        {"CODIVA", &VatCode::CODIVA, kKept}, {"ALIQUOTA", &VatCode::ALIQUOTA, kKept},
        {"DESIVA", &VatCode::DESIVA, kKept}, {"INDEDU", &VatCode::INDEDU, kKept},
        {"NOLIQ", &VatCode::NOLIQ, kKept},   {"IVAEXP", &VatCode::IVAEXP, kKept},
    });
    return layout;
}

Result<std::optional<VatCode>> findVatCode(const company::Company& c, int code) {
    // Code 0 answers "none" without opening the table, so an unreadable table is never reported
    // for it.
    if (code == 0) return std::optional<VatCode>();
    return readTable<std::optional<VatCode>>(c, "CODIVA", "l'archivio dei codici IVA", [code](dbf::Area& a) {
        std::optional<VatCode> out;
        if (a.setOrder(1) && a.seek(Value(code), false)) {
            VatCode v = vatCodeLayout().bind(a).read(a);
            // The found record is checked against the code again, so only an exact match is
            // returned and a near record stays nullopt.
            if (v.CODIVA == code) out = std::move(v);
        }
        return out;
    });
}

Result<std::vector<VatCode>> loadVatCodes(const company::Company& c) {
    return readTable<std::vector<VatCode>>(c, "CODIVA", "l'archivio dei codici IVA", [](dbf::Area& a) {
        std::vector<VatCode> out;
        // Without the index the list follows the record order: still whole.
        (void)a.setOrder(1);
        // The fields are bound once, before the loop, and every record is then read through the
        // same binding.
        const auto f = vatCodeLayout().bind(a);
        for (a.goTop(); !a.eof(); a.skip()) out.push_back(f.read(a));
        return out;
    });
}

}  // namespace ctb::accounts

// ---- the register of VAT codes ----------------------------------------------------------

namespace ctb::accounts {

const RecordLayout<VatCode>& vatCodeRegisterLayout() {
    static const RecordLayout<VatCode> layout("CODIVA", {
        {"CODIVA", &VatCode::CODIVA}, {"ALIQUOTA", &VatCode::ALIQUOTA}, {"DESIVA", &VatCode::DESIVA},
        {"INDEDU", &VatCode::INDEDU}, {"NOLIQ", &VatCode::NOLIQ},       {"IVAEXP", &VatCode::IVAEXP},
    });
    return layout;
}

namespace {

// The code must be above 0; the rate and the non-deductible share must each be 0 to 100 inclusive,
// so 101 is refused.
Status vatCodeCheck(const VatCode& v) {
    if (v.CODIVA <= 0) return Status::failed(Fail::Invalid, "il codice deve essere maggiore di 0");
    if (v.ALIQUOTA < 0 || v.ALIQUOTA > 100) return Status::failed(Fail::Invalid, "l'aliquota deve essere tra 0 e 100");
    if (v.INDEDU < 0 || v.INDEDU > 100) return Status::failed(Fail::Invalid, "la percentuale di indeducibilit\xE0 deve essere tra 0 e 100");
    return Status::done();
}

// Whether journal rows carry the VAT code; a journal that cannot be read
// fails (a code in use is never deleted on a guess).
Result<bool> journalUsesVatCode(const company::Company& co, int code) {
    return readTable<bool>(co, "PRINOTA2", "l'archivio delle righe di Prima Nota", [code](dbf::Area& rows) {
        const int ci = rows.fieldIndex("CODIVA");
        bool used = false;
        // A journal without a CODIVA field counts as using no code; the scan stops at the first
        // matching row.
        if (ci >= 0)
            for (rows.goTop(); !used && !rows.eof(); rows.skip()) used = fInt(rows, ci) == code;
        return used;
    });
}

}  // namespace

records::Register<VatCode> vatCodeRegister(const company::Company& co) {
    records::RegisterDef def;
    def.table = "CODIVA";
    def.singular = "Codice IVA";
    def.plural = "Codici IVA";
    // Typed by the user (the code names the rate): a taken one is refused.
    def.code = {records::CodeKind::Text, 1, "CODIVA"};
    def.columns = {
        {.field = "CODIVA", .heading = "Codice", .width = 7, .order = 1, .right = true, .listWidth = 10,
         .pickerWidth = 60,
         .text = [](const dbf::Area& a) { return std::to_string(fInt(a, a.fieldIndex("CODIVA"))) + "  "; }},
        {.field = "ALIQUOTA", .heading = "Aliquota %", .width = 10, .order = 3, .right = true, .listWidth = 12,
         .pickerWidth = 96,
         .text = [](const dbf::Area& a) {
             // A zero rate shows an empty cell instead of "0 %".
             const int n = fInt(a, a.fieldIndex("ALIQUOTA"));
             return n ? std::to_string(n) + " %  " : std::string();
         }},
        {.field = "DESIVA", .heading = "Descrizione", .width = 50, .order = 2, .listWidth = 50, .pickerWidth = 300,
         .listLead = "  "},
        {.field = "IVAEXP", .heading = " Codice Export", .width = 14, .order = 4, .listWidth = 14, .listLead = "  "},
    };
    auto reg = tables::typedRegister<VatCode>(vatCodeRegisterLayout(), std::move(def), vatCodeCheck);
    reg.inUse = [co](const VatCode& v) {
        // Codes not above 0 skip the journal scan. A journal that cannot be read returns its
        // failure, which refuses the delete.
        if (v.CODIVA <= 0) return Status::done();
        const Result<bool> used = journalUsesVatCode(co, v.CODIVA);
        if (!used) return used.status();
        return *used ? Status::failed(Fail::Invalid, "il codice IVA \xE8 usato da registrazioni di prima nota")
                     : Status::done();
    };
    return reg;
}

bool vatCodeFree(dbf::Area& a, int code) {
    if (code <= 0) return false;
    // A code is free only when codeHolder returns 0.
    return records::codeHolder(a, {records::CodeKind::Text, 1, "CODIVA"}, Value(code), 0) == 0;
}

VatLookup lookupVatCode(dbf::Area& a, const std::string& text, bool allowEmpty) {
    const std::string t = alltrim(text);
    // With allowEmpty, a blank text or "0" clears the field before any seek.
    if (allowEmpty && (t.empty() || t == "0")) return VatLookup::Cleared;
    const bool digits = !t.empty() && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
    // Only all-digit texts shorter than ten characters are parsed, which keeps stoll in range:
    // "12" gives 12, while "A1" or "12345678901" give 0 and go on to the text search.
    const long long n = digits && t.size() < 10 ? std::stoll(t) : 0;
    if (n > 0 && a.setOrder(1)) {
        // Typing 7 when the codes are 5 and 10 lands on 10, which does not equal 7, so the picker
        // opens there.
        const bool found = a.seek(Value(int64_t(n)), true) && !a.eof() && fInt(a, a.fieldIndex("CODIVA")) == n;
        if (found) return VatLookup::Taken;
        // A seek past the end moves to the last record, so the picker always opens on a record.
        if (a.eof()) (void)a.goBottom();
        return VatLookup::Picker;
    }
    (void)a.setOrder(2);
    (void)a.seek(Value(upperText(t)), true);
    if (a.eof()) (void)a.goBottom();
    return VatLookup::Picker;
}

}  // namespace ctb::accounts
