// The account ledger's windows: the selection dialog "Mastrino Contabile"
// (PART_RIO), the ledger window over the rows of PART_GEN with its bar
// (entry, preview, print), the entry opened from a row (PART_PN) and the
// print (PART_STA).
#pragma once

#include <memory>

#include "ledger/mastrino.h"
#include "ledger/ui/gridwin.h"

namespace ctb::ledger::ui {

// An open ledger window: its selection (to rebuild it), its result and grid.
struct LedgerWindow {
    LedgerSelection sel;
    LedgerResult result;
    std::shared_ptr<GridWindow> view;
};

// The selection dialog; true.
bool PART_RIO();
// The check of CONFERMA: the message shown when the selection is refused.
bool PART2_SEL(const LedgerSelection& s);
// Builds the ledger and opens its window; without any row the user is told
// and nothing opens (the window is then nullptr).
std::shared_ptr<LedgerWindow> PART2_BRW(const LedgerSelection& s);
// Opens the entry of the current row for modification; after a save the
// ledger is built again and the cursor goes back to the same row number.
bool PART_PN(LedgerWindow& w);
// Prints or previews the ledger shown.
bool PART_STA(const LedgerWindow& w, bool preview);

// The last ledger window opened (tests).
std::shared_ptr<LedgerWindow> lastLedgerWindow();

}  // namespace ctb::ledger::ui
