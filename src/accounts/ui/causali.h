// The posting reasons' windows (prefix "CAU_"): the list window, the
// three-tab dialog with the debit/credit template and the VAT section, and
// the "CAUSALI CONTABILI" picker of choosePostingReason.
// Routine codes: CAU_BRW -> reasonsWindow, CAU_GET -> reasonDialog, CAU_SEL -> choosePostingReason.
#pragma once

#include "controls/get.h"
#include "registers/register.h"

namespace ctb::accounts::ui {

bool reasonsWindow();
bool reasonDialog(int nMode, const registers::DescPtr& d);
// choosePostingReason: the posting reason of a code field: an exact code is taken at
// once, anything else opens the picker; the chosen code and description go
// into the fields.  True when one was taken.
bool choosePostingReason(int nCode, controls::TGet* oCodeGet = nullptr, controls::TGet* oDesGet = nullptr);

void registerCausaliRoutines();

}  // namespace ctb::accounts::ui
