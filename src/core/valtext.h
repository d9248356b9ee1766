// Text forms of run-time values used by the error log, the window drawing
// methods and form persistence.
#pragma once

#include <string>

#include "rt/value.h"

namespace ctb::core {

// The one text form of any value (the runtime's CVALTOCHAR).
std::string cValToChar(const Value& v);

// One-letter type of a value as the error log shows it: C N L D T A B O U.
char valTypeLetter(const Value& v);

// A value as the error log's variable list shows it: texts in double quotes,
// objects by class, arrays by length, everything else as cValToChar.
std::string cGetInfo(const Value& v);

// Helpers for fixed-width numbers as the program's reports print them.
std::string strN(long long n, int width);   // right-aligned in width (like STR)
std::string ntrim(long long n);             // no blanks

}  // namespace ctb::core
