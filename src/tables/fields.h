// Typed reading of the current record of a work area, by field index (look
// the index up once per open area with Area::fieldIndex).
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "dbf/engine.h"
#include "rt/date.h"
#include "rt/decimal.h"

namespace ctb::tables {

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

// Where a field stands in the record's bytes (Area::recordBytes()): after
// the deletion flag, the fields one after the other, as the table's header
// lays them out.  Look it up once per open area; a pass over many records
// then reads each record's fields from one look at the area.
struct Slice {
    int idx = -1;
    char type = 0;
    uint32_t at = 0, len = 0;
    std::string_view of(std::string_view record) const { return record.substr(std::min<size_t>(at, record.size()), len); }
    // The typed readings of fText, fNum, fInt and fDate: from `record` (the
    // current record's bytes) when the field's type allows, else from the area.
    Date date(const dbf::Area& a, std::string_view record) const;
    int integer(const dbf::Area& a, std::string_view record) const;
    Decimal number(const dbf::Area& a, std::string_view record) const;
    // A text field's stored bytes; `spare` keeps the text of another type.
    std::string_view text(const dbf::Area& a, std::string_view record, std::string& spare) const;
};
Slice sliceOf(const dbf::Area& a, int idx);   // no field (type 0) for an index out of range

// A number value with a field's decimals (what put() stores).
inline Value num(const Decimal& d) { return Value(d); }
inline Value num(long long n) { return Value(static_cast<int64_t>(n)); }

}  // namespace ctb::tables
