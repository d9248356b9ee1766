// What the parts of the generic table window (window, search and filter,
// list print) share.
#pragma once

#include <memory>
#include <string>

#include "core/resources.h"
#include "dbf/expr.h"
#include "registers/xbrw.h"
#include "rt/valhelp.h"

namespace ctb::registers {

// The compiled expression of column i (0-based), compiled once per window.
std::shared_ptr<dbf::CompiledExpr> columnExpr(XbrwArg& p, size_t i);

// A value as a cell shows it.
inline std::string textOf(const Value& v) { return v.isText() ? v.asText() : CVALTOCHAR(v); }
// The window's Arial fonts.
inline std::shared_ptr<core::TFont> arial(int size, bool bold = false) {
    return core::TFont::New("Arial", 0, size, bold);
}

}  // namespace ctb::registers
