// The account ledger's windows: the selection dialog "Mastrino Contabile"
// (ledgerDialog), the ledger window over the rows of buildLedger with its bar
// (entry, preview, print), the entry opened from a row (openLedgerEntry) and the
// print (printLedger).
// Routine codes: PART_RIO -> ledgerDialog, PART2_SEL -> acceptLedgerSelection, PART2_BRW -> openLedgerWindow, PART_PN -> openLedgerEntry, PART_STA -> printLedger.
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
bool ledgerDialog();
// The check of CONFERMA: the message shown when the selection is refused.
bool acceptLedgerSelection(const LedgerSelection& s);
// Builds the ledger and opens its window; without any row the user is told
// and nothing opens (the window is then nullptr).
std::shared_ptr<LedgerWindow> openLedgerWindow(const LedgerSelection& s);
// Opens the entry of the current row for modification; after a save the
// ledger is built again and the cursor goes back to the same row number.
bool openLedgerEntry(LedgerWindow& w);
// Prints or previews the ledger shown.
bool printLedger(const LedgerWindow& w, bool preview);

// The last ledger window opened (tests).
std::shared_ptr<LedgerWindow> lastLedgerWindow();

}  // namespace ctb::ledger::ui
