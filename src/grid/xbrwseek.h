// Typing search and filter of the grid: the text typed is matched as data
// against the column values or the index keys; it never becomes part of
// an expression.
#pragma once

#include <string>

#include "rt/value.h"

namespace ctb::grid {

class TXBrowse;

// Table: the first key of the controlling order that starts with the text
// (or holds it, with lSeekWild).  In filter mode the table is narrowed.
bool RddIncrSeek(TXBrowse& b, const std::string& text, Value& bookmark);
bool RddIncrFilter(TXBrowse& b, const std::string& text, Value& bookmark);
// Array: the first row whose sorted element starts with (holds) the text.
bool ArrayIncrSeek(TXBrowse& b, const std::string& text, Value& at);
bool ArrayIncrFilter(TXBrowse& b, const std::string& text, Value& at);

}  // namespace ctb::grid
