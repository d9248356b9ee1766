// The VAT codes' windows (prefix "IVA_"): the list window, the two-tab
// dialog and the look-up IVA_SEL of every VAT-code field.
#pragma once

#include "controls/get.h"
#include "registers/register.h"

namespace ctb::accounts::ui {

bool IVA_BRW();
bool IVA_GET(int nMode, const registers::DescPtr& d);
// IVA_SEL: the VAT code of a field.  With lAllowEmpty an empty text or "0"
// clears the values and is accepted; an exact code is taken at once;
// anything else opens the picker.  The chosen code goes into oGet, its
// description into oSay, its six values into ACODIVA, AALIIVA, ADESIVA,
// AINDEDU, ANOLIQ, AIVAEXP.  True when a code was taken (or cleared).
bool IVA_SEL(controls::TGet* oGet, controls::TGet* oSay = nullptr, bool lAllowEmpty = false);

// REGIVA_: the VAT registers' list window with "Rinum.Prot." and dialog.
bool REGIVA_BRW();
bool REGIVA_GET(int nMode, const registers::DescPtr& d);

void registerVatRoutines();

}  // namespace ctb::accounts::ui
