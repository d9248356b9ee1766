// The appointments agenda IMPEGNI of the program folder, shared by every
// company: its edit buffer and the appointments due in the next days,
// yearly ones moved to their next date.
#pragma once

#include <string>
#include <vector>

#include "tables/record.h"
#include "records/register.h"
#include "dbf/engine.h"
#include "rt/result.h"
#include "rt/date.h"

namespace ctb::company {

// The register edit buffer of an appointment.
struct AgendaBuffer {
    Date ASCADENZA;
    bool ARIPETI = false;
    std::string ADES1 = std::string(50, ' ');
    std::string ADES2 = std::string(50, ' ');
};
const tables::RecordLayout<AgendaBuffer>& agendaLayout();

// "IMPEGNI" of the program folder (PRG_DIR).
std::string agendaFile();

// The agenda as a register: the table of the program folder as it is now,
// no code, the columns "Scadenza", "Descrizione" (both lines), "Ripeti";
// a due date is required.
records::Register<AgendaBuffer> agendaRegister();

AgendaBuffer readAppointment(const dbf::Area& a);
// Writes the buffer into the current record (locked or just appended);
// failed when the table lacks a field or a field could not be written.
[[nodiscard]] Status writeAppointment(dbf::Area& a, const AgendaBuffer& b);

// The date a yearly appointment stored on `stored` falls due on or after
// `today`: the same day and month this year, else next year; a 29 February
// in a year without it falls on the 28th.
Date nextYearly(Date stored, Date today);

struct DueAppointment {
    Date due;
    std::string text;   // first line trimmed + " " + second line trimmed
};
// The appointments due from today to today + horizon (both included), in
// due-date order of the stored dates; yearly ones at their next date.  The
// table is opened and closed here; an empty list when it cannot be opened.
std::vector<DueAppointment> dueAppointments(Date today, int horizon = 10);
// "IMPEGNI IMMINENTI dal " + today + " al " + (today + horizon).
std::string imminentTitle(Date today, int horizon = 10);

}  // namespace ctb::company
