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

// The case-blind form of text the user typed or reads, in the Windows code
// page (cp1252): the ASCII letters, the accented ones (à è é ì ò ù ... to
// À È É Ì Ò Ù ...), š œ ž and ÿ to their capitals; ß, µ and every other byte
// kept.  Every comparison of user text that disregards case (searches,
// filters, incremental search, duplicate checks) goes through this one
// table, on both sides.  Index keys keep `upper` (ASCII): their bytes are
// what the files on disk hold.
unsigned char upperChar(unsigned char c);
unsigned char lowerChar(unsigned char c);
std::string upperText(std::string_view s);
std::string lowerText(std::string_view s);
// Case-blind tests through `upperText`.
bool containsNoCase(std::string_view text, std::string_view part);
bool startsNoCase(std::string_view text, std::string_view start);
bool equalsNoCase(std::string_view a, std::string_view b);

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
