// The register "Progressivi IVA": list window and record dialog.
// Routine codes: PRGIVA_BRW -> progressivesWindow, PRGIVA_GET -> progressivesDialog.
#pragma once

#include "registers/register.h"

namespace ctb::vat::ui {

bool progressivesWindow();
bool progressivesDialog(int nMode, const registers::DescPtr& d);
// Enters the register's routines (prefix "PRGIVA_": BRW, GET, REPL, SRC, STA) in the routine table.
void registerProgressivesRoutines();

}  // namespace ctb::vat::ui
