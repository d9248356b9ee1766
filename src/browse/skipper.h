// Moving a table for a list: the plain skipper and the key-range scope
// (the records whose index key lies between two values).
//
// The scope values are data: they are compared with the key expression's
// value on each record and never become part of an expression.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "dbf/engine.h"
#include "rt/value.h"

namespace ctb::browse {

// Moves the table by n records; answers the records actually moved (signed).
// Never leaves the table at its end: a move past the last record comes back
// to it.
long DBSKIPPER(dbf::Area& area, long n);

// Moves by n records while `cond` holds on the record reached; answers the
// records moved (signed).  The table stays on a record where the condition
// holds when there is one.
long BRWGOTO(dbf::Area& area, long n, const std::function<bool()>& cond);

// Goes to the last record whose key does not exceed `last` (soft seek of
// the value just above it, then one record back).
void BRWGOBOTTOM(dbf::Area& area, const Value& last);

// The value just above `v` for a seek: a text with its last character's
// code raised by 1, a number or a date plus 1; nothing for other types.
std::optional<Value> valueAbove(const Value& v);

// The move callback of a scope: BRWGOTO with the condition "the key
// expression's value on the record lies between first and last, both
// included".  Empty for values of a type that cannot be compared, or when
// the expression does not compile.
std::function<long(long)> BUILDSKIP(dbf::Area area, const std::string& keyExpr, const Value& first,
                                   const Value& last);

// A scope: its condition on the current record and its move callback.
struct KeyScope {
    std::function<bool()> inScope;
    std::function<long(long)> skip;
    explicit operator bool() const { return bool(skip); }
};
KeyScope buildScope(dbf::Area area, const std::string& keyExpr, const Value& first, const Value& last);

// Records in the scope from the first value on (counted by single moves, at
// most `maxCount` when it is above 0); the table comes back to the record it
// was on.
long scopeCount(dbf::Area& area, const Value& first, const KeyScope& scope, long maxCount = 0);

}  // namespace ctb::browse
