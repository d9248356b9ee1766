// The register "Progressivi IVA": list window and record dialog.
#pragma once

#include "registers/register.h"

namespace ctb::vat::ui {

bool PRGIVA_BRW();
bool PRGIVA_GET(int nMode, const registers::DescPtr& d);
// Enters PRGIVA_BRW, PRGIVA_GET, PRGIVA_REPL, PRGIVA_SRC and PRGIVA_STA.
void registerProgressivesRoutines();

}  // namespace ctb::vat::ui
