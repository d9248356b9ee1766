// Typing search and filter of the grid: the text typed is matched as data
// against the column values or the index keys; it never becomes part of
// an expression.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "rt/value.h"

namespace ctb::dbf {
class Area;
}

namespace ctb::grid {

class TXBrowse;

// A search or filter condition on one field.  StartsWith and Contains
// compare texts without regard to case (the letters A-Z); the value is data:
// wildcard characters in it are matched literally.  AnyOf / AllOf join the
// criteria in `terms` (field and value unused).
struct SourceCriterion {
    enum Op { Equal, StartsWith, Contains, GreaterEq, Greater, AnyOf, AllOf };
    std::string field;
    Op op = Equal;
    Value value;
    std::vector<SourceCriterion> terms;
};

// What a caller's filter callback (bFilterExp) answers for a typed text:
// a condition on the table's records, or a criterion for record sets and
// queries (a table takes a criterion too, compared field by field).
// Neither: no filter.
struct FilterExp {
    std::function<bool(dbf::Area&)> table;
    std::optional<SourceCriterion> source;
    FilterExp() = default;
    FilterExp(std::function<bool(dbf::Area&)> p) : table(std::move(p)) {}
    FilterExp(SourceCriterion c) : source(std::move(c)) {}
    explicit operator bool() const { return bool(table) || source.has_value(); }
};

// Whether a value meets a criterion's comparison (AnyOf / AllOf: false).
bool criterionHolds(SourceCriterion::Op op, const Value& field, const Value& value);

// Table: the first key of the controlling order that starts with the text
// (or holds it, with lSeekWild).  In filter mode the table is narrowed.
bool RddIncrSeek(TXBrowse& b, const std::string& text, Value& bookmark);
bool RddIncrFilter(TXBrowse& b, const std::string& text, Value& bookmark);
// Array: the first row whose sorted element starts with (holds) the text.
bool ArrayIncrSeek(TXBrowse& b, const std::string& text, Value& at);
bool ArrayIncrFilter(TXBrowse& b, const std::string& text, Value& at);

}  // namespace ctb::grid
