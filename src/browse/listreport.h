// The measures of a browse printed as a list report: characters per column
// and which cells are aligned right.
#pragma once

#include <string_view>
#include <vector>

namespace ctb::browse {

// Characters per column from the column widths in pixels and the width of
// "B" in the browse's font: a total below 74 characters is widened to 74,
// one above 111 narrowed to 111, proportionally.  Columns narrower than one
// character count as one, so a list whose widths add up to nothing still
// prints (at 74 characters) instead of dividing by zero.
std::vector<int> reportColumnChars(const std::vector<int>& widthsPx, int charWidth);

// A cell text that reads as a number (right-aligned in the report): an
// optional sign, digits grouped by "." or "," with at most one decimal
// separator, optional blanks around.  A numeric parse only: the text is
// never evaluated.
bool readsAsNumber(std::string_view text);

}  // namespace ctb::browse
