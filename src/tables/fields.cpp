#include "tables/fields.h"

namespace ctb::company {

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

Decimal fNum(const dbf::Area& a, int idx) {
    const dbf::Area::Stored s = a.stored(idx);
    if (s.type == 'N' || s.type == 'F') return Decimal::parse(s.bytes).value_or(Decimal());
    if (s.type != 0) return Decimal();
    Value v = a.get(idx);
    return v.isNumber() ? v.asDecimal() : Decimal();
}

int fInt(const dbf::Area& a, int idx) {
    const dbf::Area::Stored s = a.stored(idx);
    if (s.type == 'N' && s.bytes.size() <= 18) {
        // Blanks, an optional minus and digits to the end: the common case
        // of a code or a number, read at once.
        size_t i = 0;
        const size_t n = s.bytes.size();
        while (i < n && s.bytes[i] == ' ') ++i;
        const bool neg = i < n && s.bytes[i] == '-';
        if (neg) ++i;
        if (i < n) {
            int64_t v = 0;
            size_t k = i;
            for (; k < n && s.bytes[k] >= '0' && s.bytes[k] <= '9'; ++k) v = v * 10 + (s.bytes[k] - '0');
            if (k == n) return static_cast<int>(neg ? -v : v);
        }
    }
    return static_cast<int>(fNum(a, idx).toInt64());
}

Date fDate(const dbf::Area& a, int idx) {
    const dbf::Area::Stored s = a.stored(idx);
    if (s.type == 'D') return s.bytes.size() == 8 ? Date::fromDtos(s.bytes) : Date();
    if (s.type != 0) return Date();
    Value v = a.get(idx);
    return v.isDate() ? v.asDate() : Date();
}

bool fBool(const dbf::Area& a, int idx) {
    Value v = a.get(idx);
    return v.isLogical() && v.asBool();
}

}  // namespace ctb::company
