// The appointments agenda (prefix "AGIM") on the generic table window: the
// agenda window, the appointment dialog and its writer, and the list of
// appointments due in the next ten days shown at start-up.
#pragma once

#include <string>

#include "registers/xbrw.h"
#include "rt/date.h"

namespace ctb::company::ui {

// AGIM_BRW: the agenda window; true when it opened.
bool AGIM_BRW();
// AGIM_GET: the appointment dialog in mode 1-4 titled cTitle; the context
// comes from the button's cargo, else from p.  False in modes 2-4 when the
// table has no current record.
bool AGIM_GET(int nMode, const std::string& cTitle, const Value& oButton, registers::XbrwPtr p = nullptr);
// AGIM_REPL: the dialog's buffer into the current record of cAlias.
bool AGIM_REPL(const std::string& cAlias, const registers::DescPtr& p);
// AGIM_IMM: the appointments due from `today` to ten days later, in a
// modal list when there are any; true.
bool AGIM_IMM(Date today);
bool AGIM_IMM();

// Enters AGIM_BRW, AGIM_GET, AGIM_REPL and AGIM_IMM in the routine table.
void registerAgendaRoutines();

}  // namespace ctb::company::ui
