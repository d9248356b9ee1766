// The customers' and suppliers' registers (prefixes "CLI_" and "FOR_") on
// the register machinery, one implementation for both: the list window,
// the record dialog with the VAT-number and fiscal-code checks, the writer,
// the list print, and the look-ups CLI_SEL / FOR_SEL other dialogs call.
// Routine codes: CLI_BRW / FOR_BRW -> partiesWindow, CLI_GET / FOR_GET -> partyDialog, CLI_SEL / FOR_SEL (PARTY_SEL) -> chooseParty.
#pragma once

#include <string>

#include "company/clienti.h"
#include "controls/get.h"
#include "registers/register.h"

namespace ctb::company::ui {

// CLI_BRW / FOR_BRW: the list window; true when it opened.
bool partiesWindow(Party p);
// CLI_GET / FOR_GET: the record dialog in mode 1-4 on the descriptor's
// table; false in modes 2-4 when the table has no current record.
bool partyDialog(Party p, int nMode, const registers::DescPtr& d);
// CLI_SEL / FOR_SEL: the look-up of a code field.  The search text is the
// code field's (or asked, without one); an exact code is taken at once,
// anything else opens the picker.  When a record is chosen the given
// fields receive code, name, second name, street and town; true.  False
// when nothing was chosen, the fields unchanged.
bool chooseParty(Party p, controls::TGet* oCode, controls::TGet* oName = nullptr, controls::TGet* oName2 = nullptr,
                 controls::TGet* oStreet = nullptr, controls::TGet* oTown = nullptr);

// Enters CLI_BRW, CLI_GET, CLI_REPL, CLI_SRC, CLI_STA, CLI_SEL, CLI_PIVA,
// CLI_CF and their FOR_ twins in the routine table.
void registerClientiRoutines();

}  // namespace ctb::company::ui
