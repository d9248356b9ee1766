// Clipboard formats beyond text and bitmaps: formats registered by name
// (RTF, the program's own), and setting several forms of one content at
// once, so that each reader takes the form it knows.
//
// "Rich Text Format" travels as text/rtf (and application/rtf); any other
// registered name as application/x-contabilita-<name>.  Bytes pass as they
// are (RTF is 7-bit text; the program's formats are its own bytes).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kit/clipboard.h"

namespace ctb::kit {

// The number of a named format (the same name gives the same number,
// compared case-blind); from 0xC000 up.
UINT RegisterClipboardFormat(std::string_view name);

// Replaces the clipboard's content with these forms of one content
// (CF_TEXT: cp1252 text; registered formats: bytes).
bool SetClipboardForms(const std::vector<std::pair<UINT, std::string>>& forms);

// The bytes of a form the clipboard holds now, nothing when it has none
// (CF_TEXT: the text in cp1252 with "\r\n" line ends).
std::optional<std::string> GetClipboardForm(UINT format);
bool ClipboardHasForm(UINT format);

}  // namespace ctb::kit
