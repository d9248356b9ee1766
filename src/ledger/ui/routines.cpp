#include "ledger/ui/routines.h"

#include "rt/routines.h"

namespace ctb::ledger::ui {

void registerLedgerRoutines() {}

}  // namespace ctb::ledger::ui
