#include "tables/fields.h"

namespace ctb::company {

std::string fText(const dbf::Area& a, int idx) {
    Value v = a.get(idx);
    return v.isText() ? v.asText() : std::string();
}

Decimal fNum(const dbf::Area& a, int idx) {
    Value v = a.get(idx);
    return v.isNumber() ? v.asDecimal() : Decimal();
}

int fInt(const dbf::Area& a, int idx) { return static_cast<int>(fNum(a, idx).toInt64()); }

Date fDate(const dbf::Area& a, int idx) {
    Value v = a.get(idx);
    return v.isDate() ? v.asDate() : Date();
}

bool fBool(const dbf::Area& a, int idx) {
    Value v = a.get(idx);
    return v.isLogical() && v.asBool();
}

}  // namespace ctb::company
