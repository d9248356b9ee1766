// Text helpers over the bytes the program holds (code page 850 or
// Windows-1252): blanks are the space byte in both, and case changes touch
// the ASCII letters only, so the same text gives the same key whichever
// code page it was stored in.
#pragma once

#include <string>
#include <string_view>

namespace ctb {

// ASCII letters changed, every other byte kept.
std::string upper(std::string_view s);
std::string lower(std::string_view s);
// Equal regardless of the case of ASCII letters.
bool iequals(std::string_view a, std::string_view b);

// True when a text holds nothing but blanks (or nothing).
bool isBlank(std::string_view s);
// Without trailing / leading / both blanks.
std::string rtrim(std::string_view s);
std::string ltrim(std::string_view s);
std::string alltrim(std::string_view s);
// Without blanks, tabs and line ends on both sides.
std::string trimSpaces(std::string_view s);
// Blank-padded on the right or cut to exactly `width` bytes.
std::string padTo(std::string_view s, size_t width);
// Blank-padded on the right to at least `width` bytes (never cut).
std::string padRight(std::string_view s, size_t width);
// The program's comparison: equal once trailing blanks are disregarded.
bool sameText(std::string_view a, std::string_view b);

}  // namespace ctb
