// Typed reading of the current record of a work area, by field index (look
// the index up once per open area with Area::fieldIndex).
#pragma once

#include <string>
#include <string_view>

#include "dbf/engine.h"
#include "rt/date.h"
#include "rt/decimal.h"

namespace ctb::company {

std::string fText(const dbf::Area& a, int idx);   // as stored, "" when not text
Decimal fNum(const dbf::Area& a, int idx);        // 0 when not a number
int fInt(const dbf::Area& a, int idx);
Date fDate(const dbf::Area& a, int idx);
bool fBool(const dbf::Area& a, int idx);

// The same readings from the stored bytes of a numeric or date field (a
// slice of Area::recordBytes(), for a pass that reads many records).
Decimal numOf(std::string_view bytes);   // 0 when not a number
int intOf(std::string_view bytes);
Date dateOf(std::string_view bytes);     // "YYYYMMDD"; the empty date otherwise

// A number value with a field's decimals (what put() stores).
inline Value num(const Decimal& d) { return Value(d); }
inline Value num(long long n) { return Value(static_cast<int64_t>(n)); }

}  // namespace ctb::company
