// Font faces: the faces the program names (Arial, Tahoma, Courier New...)
// and the installed faces with the same metrics that stand in for them, and
// the code page of a font's text.
#pragma once

#include <string>
#include <string_view>

#include "kit/gdi.h"

namespace ctb::kit {

// The installed family that draws a face: the first installed candidate of
// the face's row in the table, else one chosen by the pitch and family bits
// (roman -> serif, modern or fixed pitch -> monospace, else sans serif).
// A face that is itself installed and not in the table is kept.
std::string MappedFontFamily(std::string_view face, BYTE pitchAndFamily = 0);

// True when text drawn with this font is code page 850 bytes (OEM
// character set); else it is Windows-1252.
inline bool IsOemFont(const LOGFONT& lf) { return lf.lfCharSet == OEM_CHARSET; }

// Bytes of a font's code page <-> UTF-8.
std::string FontTextToUtf8(const LOGFONT& lf, std::string_view bytes);
std::string Utf8ToFontText(const LOGFONT& lf, std::string_view utf8);

}  // namespace ctb::kit
