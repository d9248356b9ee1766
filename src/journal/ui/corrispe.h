// The monthly retail receipts: the receipts dialogs and their day grid.
#pragma once

namespace ctb::journal::ui {

// Enters the routines of the monthly receipts in the routine table.
void registerReceiptsRoutines();

}  // namespace ctb::journal::ui
