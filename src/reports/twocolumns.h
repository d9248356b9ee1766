// The pages of the two-column statements (balance sheet, income statement,
// income-tax summaries), laid out from their values: a title, a section
// heading, two boxed column headings, the account lines of two lists side
// by side, the two totals, the profit or loss that brings the sides level,
// and the column divider.
#pragma once

#include <string>
#include <vector>

#include "reports/balance.h"

namespace ctb::reports {

// The page triple of the two-column reports: INT_BILA (numbered header,
// the company lines in Arial 12; first free row = the row after the block +
// 1), no footer, the limit row + 2 > 60.
PageWriter::Triple twoColumnTriple(std::vector<std::string> company);

// Prints the statement (and its continuations) on a new page of `w`.  After
// each line pair the page-break test (BILA_PAG, BIRP_PAG) runs on both
// columns: the divider is drawn down to the lower column, a new page
// begins with its header and both columns go on at its first free row.
void printTwoColumns(PageWriter& w, const TwoColumnPage& page);

}  // namespace ctb::reports
