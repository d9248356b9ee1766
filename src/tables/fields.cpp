#include "tables/fields.h"

namespace ctb::tables {

// Character, numeric and date fields are read from the record's bytes as
// get() decodes them, without a value made in between (a ledger or an
// export reads several fields of each of tens of thousands of rows); the
// other types, and the end of the table, go through get().

std::string fText(const dbf::Area& a, int idx) {
    const dbf::Area::Stored s = a.stored(idx);
    if (s.type == 'C') return std::string(s.bytes);
    if (s.type != 0) return {};
    Value v = a.get(idx);
    return v.isText() ? std::move(v.asText()) : std::string();
}

Decimal numOf(std::string_view bytes) { return Decimal::parse(bytes).value_or(Decimal()); }

int intOf(std::string_view bytes) {
    if (bytes.size() <= 18) {
        // Blanks, an optional minus and digits to the end: the common case
        // of a code or a number, read at once.
        size_t i = 0;
        const size_t n = bytes.size();
        while (i < n && bytes[i] == ' ') ++i;
        const bool neg = i < n && bytes[i] == '-';
        if (neg) ++i;
        if (i < n) {
            int64_t v = 0;
            size_t k = i;
            for (; k < n && bytes[k] >= '0' && bytes[k] <= '9'; ++k) v = v * 10 + (bytes[k] - '0');
            if (k == n) return static_cast<int>(neg ? -v : v);
        }
    }
    return static_cast<int>(numOf(bytes).toInt64());
}

Date dateOf(std::string_view bytes) { return bytes.size() == 8 ? Date::fromDtos(bytes) : Date(); }

Decimal fNum(const dbf::Area& a, int idx) {
    const dbf::Area::Stored s = a.stored(idx);
    if (s.type == 'N' || s.type == 'F') return numOf(s.bytes);
    if (s.type != 0) return Decimal();
    Value v = a.get(idx);
    return v.isNumber() ? v.asDecimal() : Decimal();
}

int fInt(const dbf::Area& a, int idx) {
    const dbf::Area::Stored s = a.stored(idx);
    if (s.type == 'N') return intOf(s.bytes);
    return static_cast<int>(fNum(a, idx).toInt64());
}

Date fDate(const dbf::Area& a, int idx) {
    const dbf::Area::Stored s = a.stored(idx);
    if (s.type == 'D') return dateOf(s.bytes);
    if (s.type != 0) return Date();
    Value v = a.get(idx);
    return v.isDate() ? v.asDate() : Date();
}

Slice sliceOf(const dbf::Area& a, int idx) {
    const std::vector<dbf::FieldInfo> fields = a.structure();
    if (idx < 0 || size_t(idx) >= fields.size()) return {};
    uint32_t at = 1;
    for (int i = 0; i < idx; ++i) at += uint32_t(fields[size_t(i)].len);
    return {idx, fields[size_t(idx)].type, at, uint32_t(fields[size_t(idx)].len)};
}

// An empty `record` (the end of the table) reads through the area, as the
// field types other than these.
Date Slice::date(const dbf::Area& a, std::string_view record) const {
    return type == 'D' && !record.empty() ? dateOf(of(record)) : fDate(a, idx);
}

int Slice::integer(const dbf::Area& a, std::string_view record) const {
    return type == 'N' && !record.empty() ? intOf(of(record)) : fInt(a, idx);
}

Decimal Slice::number(const dbf::Area& a, std::string_view record) const {
    return (type == 'N' || type == 'F') && !record.empty() ? numOf(of(record)) : fNum(a, idx);
}

std::string_view Slice::text(const dbf::Area& a, std::string_view record, std::string& spare) const {
    if (type == 'C' && !record.empty()) return of(record);
    spare = fText(a, idx);
    return spare;
}

bool fBool(const dbf::Area& a, int idx) {
    Value v = a.get(idx);
    return v.isLogical() && v.asBool();
}

}  // namespace ctb::tables
