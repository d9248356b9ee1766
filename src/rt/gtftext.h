// The plain text of formatted text (GTF, "Get Text Format"): what a grid
// cell or a clipboard's text form shows of it.  The format itself, its
// fonts and the editor are in src/fget; the markers are defined here so
// that both read one definition.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ctb {

inline constexpr char kGtfFieldEnd = '\x05';
inline constexpr char kGtfSectionEnd = '\x07';
inline constexpr char kGtfFontMark = '\x0F';
inline constexpr char kGtfColorMark = '\x10';
inline constexpr char kGtfAlignMark = '\x11';

// The string starts with "GTF" and a field end (what makes data GTF).
bool isGtfText(std::string_view s);

// The text items in order, "\r\n" kept, markers and the font table
// dropped; nothing when the string is not GTF.
std::optional<std::string> gtfPlainText(std::string_view gtf);

}  // namespace ctb
