// Enters the routines of the account ledger, the open items and the collections and payments in the routine table, so their menu
// items reach them.
#pragma once

namespace ctb::ledger::ui {

void registerLedgerRoutines();

}  // namespace ctb::ledger::ui
