/*
 * Enters the two routine names PART_RIO and PAPE_CLFR in the routine table, each returning as a
 * Value the result of its dialog.
 */
#include "ledger/ui/routines.h"

#include "ledger/ui/mastrino.h"
#include "ledger/ui/partite.h"
#include "rt/routines.h"

namespace ctb::ledger::ui {

void registerLedgerRoutines() {
    registerRoutine("PART_RIO", [](std::span<const Value>) { return Value(ledgerDialog()); });
    registerRoutine("PAPE_CLFR", [](std::span<const Value>) { return Value(openItemsDialog()); });
}

}  // namespace ctb::ledger::ui
