// Small helpers on the fixed-width byte strings the tables hold.
#pragma once

#include <string>
#include <string_view>

namespace ctb::company {

// True when a text holds nothing but blanks (or nothing).
bool isBlank(std::string_view s);
// Text without trailing blanks / without blanks on both sides.
std::string rtrim(std::string_view s);
std::string alltrim(std::string_view s);
// Text blank-padded on the right or cut to exactly `width` characters.
std::string padTo(std::string_view s, size_t width);
// Exact comparison of the program: equal once trailing blanks are disregarded.
bool sameText(std::string_view a, std::string_view b);
// An integer with "." every three digits, right-aligned in `width`
// (0 = no padding), like the pictures "@E 999,999" and "@E 999,999,999".
std::string formatThousands(long long n, int width = 0);
// A code as the code picture shows it: 12345 -> " 12.345" (7 characters).
inline std::string formatCode(long long n) { return formatThousands(n, 7); }

}  // namespace ctb::company
