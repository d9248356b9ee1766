// GTF <-> RTF, for the clipboard and for other editors.
//
// Written RTF: Windows-1252 (\ansicpg1252), a font table of the faces
// used, a colour table of the colours used, one \pard paragraph per GTF
// paragraph with its alignment (\ql, \qc, \qr), and every run in full
// (\plain, font, size in half points, \b \i \ul \strike, \cf); bytes above
// 127 as \'hh.  Sizes: a GTF height of h pixels (96 per inch) is h x 1.5
// half points, and back.
//
// Read RTF: the same, plus what common editors write - groups, \uN with
// its fallback, \'hh, \pard \plain, \line and \row as paragraph ends, the
// typographic symbols; destinations that hold no body text (style sheet,
// info, pictures, headers, fields' instructions, any \* group) are skipped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fget/gtf.h"

namespace ctb::fget {

// The string starts with "{\rtf".
bool isRtf(std::string_view s);

std::string gtfToRtf(const GtfDoc& doc);
// From a GTF string (nothing when it is not GTF).
std::optional<std::string> gtfToRtf(std::string_view gtf);

// RTF to a GTF document: fonts are the distinct (face, size, bold, italic,
// underline, strike-out) of the text; colour 0 of the colour table (auto)
// and text without a colour take `color`; a face the RTF does not name
// takes `fallback`'s.  Text control bytes of the format are removed.
GtfDoc rtfToGtfDoc(std::string_view rtf, const GtfFont& fallback = defaultGtfFont(), std::uint32_t color = 0);

// Half points of a GTF height, and the GTF height (negative) of half points.
int halfPointsOfHeight(int height);
int heightOfHalfPoints(int halfPoints);

}  // namespace ctb::fget
