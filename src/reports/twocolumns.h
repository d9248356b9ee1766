// The two-column page of the balance sheet, the income statement and the
// income-tax summaries: a title, a section heading, two boxed column
// headings, the account lines of two lists side by side, the two totals,
// the profit or loss that brings the sides level, and the column divider.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "reports/balance.h"

namespace ctb::reports {

// The page triple of the two-column reports: INT_BILA (numbered header,
// company block in Arial 12; first free row = the row after the block + 1),
// no footer, the limit row + 2 > 60.
PageWriter::Triple twoColumnTriple();

struct Column {
    std::string heading;                         // in the column's box
    const std::vector<AccountTotal>* lines = nullptr;
    std::string totalLabel;
    Decimal total;
};

// The profit or loss: on the left or the right column, its label and
// amount, then "TOTALE A PAREGGIO" with `even`.
struct Outcome {
    bool left = false;
    std::string label;
    Decimal amount;
    Decimal even;
};

struct TwoColumnPage {
    std::string title;
    std::string section;
    Column left, right;
    std::optional<Outcome> outcome;
    std::string closing;   // centred one row below the columns when not empty
};

// Prints the page (and its continuations) on a new page of `w`.  After
// each line pair the page-break test (BILA_PAG, BIRP_PAG) runs on both
// columns: the divider is drawn down to the lower column, a new page
// begins with its header and both columns go on at its first free row.
void printTwoColumns(PageWriter& w, const TwoColumnPage& page);

// The income statement of the figures: costs against revenues, a profit on
// the costs' side, a loss on the revenues'.
TwoColumnPage incomeStatement(const std::string& title, const std::string& section, const BalanceFigures& f);

}  // namespace ctb::reports
