// The VAT codes' windows (prefix "IVA_"): the list window, the two-tab
// dialog and the look-up chooseVatCode of every VAT-code field.
// Routine codes: IVA_BRW -> vatCodesWindow, IVA_GET -> vatCodeDialog, IVA_SEL -> chooseVatCode, REGIVA_BRW -> vatRegistersWindow, REGIVA_GET -> vatRegisterDialog.
#pragma once

#include <functional>

#include "accounts/codiva.h"
#include "controls/get.h"
#include "registers/register.h"

namespace ctb::accounts::ui {

bool vatCodesWindow();
bool vatCodeDialog(int nMode, const registers::DescPtr& d);
// chooseVatCode: the VAT code of a field.  With lAllowEmpty an empty text or "0"
// clears the values and is accepted; an exact code is taken at once;
// anything else opens the picker.  The chosen code goes into oGet, its
// description into oSay, the code's record to `chosen` (an empty record
// when the field was cleared).  True when a code was taken (or cleared).
// Reached by name (IVA_SEL), the six values go into ACODIVA, AALIIVA,
// ADESIVA, AINDEDU, ANOLIQ, AIVAEXP for the program's texts.
bool chooseVatCode(controls::TGet* oGet, controls::TGet* oSay = nullptr, bool lAllowEmpty = false,
                   const std::function<void(const VatCode&)>& chosen = {});

// REGIVA_: the VAT registers' list window with "Rinum.Prot." and dialog.
bool vatRegistersWindow();
bool vatRegisterDialog(int nMode, const registers::DescPtr& d);

void registerVatRoutines();

}  // namespace ctb::accounts::ui
