// Small helpers on the fixed-width byte strings the tables hold.
#pragma once

#include <string>
#include <string_view>

#include "rt/text.h"

namespace ctb::tables {

// An integer with "." every three digits, right-aligned in `width`
// (0 = no padding), like the pictures "@E 999,999" and "@E 999,999,999".
std::string formatThousands(long long n, int width = 0);
// A code as the code picture shows it: 12345 -> " 12.345" (7 characters).
inline std::string formatCode(long long n) { return formatThousands(n, 7); }

}  // namespace ctb::tables
