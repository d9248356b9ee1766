// The appointments agenda (prefix "AGIM") on the generic table window: the
// agenda window, the appointment dialog and its writer, and the list of
// appointments due in the next ten days shown at start-up.
// Routine codes: AGIM_BRW -> agendaWindow, AGIM_GET -> appointmentDialog, AGIM_REPL -> storeAppointment, AGIM_IMM -> showDueAppointments.
#pragma once

#include <string>

#include "registers/xbrw.h"
#include "rt/date.h"

namespace ctb::company::ui {

// agendaWindow: the agenda window; true when it opened.
bool agendaWindow();
// appointmentDialog: the appointment dialog in mode 1-4 titled cTitle; the context
// comes from the button's cargo, else from p.  False in modes 2-4 when the
// table has no current record.
bool appointmentDialog(int nMode, const std::string& cTitle, const Value& oButton, registers::XbrwPtr p = nullptr);
// storeAppointment: the dialog's buffer into the current record of cAlias.
bool storeAppointment(const std::string& cAlias, const registers::DescPtr& p);
// showDueAppointments: the appointments due from `today` to ten days later, in a
// modal list when there are any; true.
bool showDueAppointments(Date today);
bool showDueAppointments();

// Enters AGIM_BRW, AGIM_GET, AGIM_REPL and AGIM_IMM in the routine table.
void registerAgendaRoutines();

}  // namespace ctb::company::ui
