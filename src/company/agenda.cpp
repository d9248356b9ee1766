/*
 * Maps the IMPEGNI table of the program folder onto AgendaBuffer through one shared record layout.
 * On that layout it builds the register used to edit appointments and the read and write of a
 * single record. dueAppointments opens the table itself and walks it in index order. It moves each
 * yearly appointment to its next date through nextYearly, keeps those falling between today and
 * today plus the horizon, and closes the table before returning.
 */
#include "company/agenda.h"

#include "tables/register.h"
#include "rt/globals.h"
#include "rt/settings.h"
#include "rt/text.h"

namespace ctb::company {

const tables::RecordLayout<AgendaBuffer>& agendaLayout() {
    // Built on the first call and shared by every later bind, so the register, readAppointment and
    // writeAppointment all see the same four fields.
    static const tables::RecordLayout<AgendaBuffer> layout("IMPEGNI", {
        {"SCADENZA", &AgendaBuffer::ASCADENZA},
        {"RIPETI", &AgendaBuffer::ARIPETI},
        {"DES1", &AgendaBuffer::ADES1},
        {"DES2", &AgendaBuffer::ADES2},
    });
    return layout;
}

std::string agendaFile() { return programSettings().folder + "IMPEGNI"; }

records::Register<AgendaBuffer> agendaRegister() {
    records::RegisterDef def;
    def.table = agendaFile();
    def.singular = "Impegno";
    def.plural = "Impegni";
    // A field that is not text reads as empty, so a null or wrongly typed column shows blank
    // instead of failing the list.
    auto text = [](const dbf::Area& a, const char* f) { return a.get(f).isText() ? a.get(f).asText() : ""; };
    def.columns = {
        {.field = "SCADENZA", .heading = "Scadenza", .width = 11, .order = 1},
        {.field = "DES1", .heading = "Descrizione", .width = 78, .order = 2,
         .expr = "Alltrim(#DES1) + Space(1) + Alltrim(#DES2)",
         .text = [text](const dbf::Area& a) { return alltrim(text(a, "DES1")) + " " + alltrim(text(a, "DES2")); }},
        {.field = "RIPETI", .heading = "Ripeti", .width = 11, .order = 2, .expr = "IIF(#RIPETI,'Ripetizione','')",
         .text = [](const dbf::Area& a) {
             return std::string(a.get("RIPETI").isLogical() && a.get("RIPETI").asBool() ? "Ripetizione" : "");
         }},
    };
    // The validation refuses a buffer without a due date before the register saves anything.
    return tables::typedRegister<AgendaBuffer>(agendaLayout(), std::move(def), [](const AgendaBuffer& b) {
        return b.ASCADENZA.empty() ? Status::failed(Fail::Invalid, "la data di scadenza \xE8 obbligatoria") : Status::done();
    });
}

AgendaBuffer readAppointment(const dbf::Area& a) { return agendaLayout().bind(a).read(a); }

Status writeAppointment(dbf::Area& a, const AgendaBuffer& b) {
    auto bound = agendaLayout().bind(a);
    if (!bound.ok())
        return Status::failed(Fail::Failed, "Archivio " + a.fileName() + " senza il campo " + bound.missing() + ".");
    if (!bound.write(a, b)) return Status::failed(Fail::Io, "Scrittura del record non riuscita: " + a.fileName() + ".");
    return Status::done();
}

namespace {
Date sameDayIn(Date stored, int year) {
    // Clamps the day to the length of that month in the target year: a stored 29 February placed
    // in 2023 becomes 28 February, while a stored 31 March stays 31.
    const int day = std::min(stored.day(), Date::daysInMonth(year, stored.month()));
    return Date::fromYmd(year, stored.month(), day);
}
}  // namespace

Date nextYearly(Date stored, Date today) {
    if (stored.empty() || today.empty()) return Date();
    Date d = sameDayIn(stored, today.year());
    // Example: stored 10 March, today 15 June 2024 gives 10 March 2024, which is before today, so
    // 10 March 2025 is returned; a date equal to today is kept in the current year.
    if (d < today) d = sameDayIn(stored, today.year() + 1);
    return d;
}

std::vector<DueAppointment> dueAppointments(Date today, int horizon) {
    std::vector<DueAppointment> out;
    dbf::Area a = dbf::open(agendaFile());
    if (!a) return out;
    (void)a.setOrder(1);   // a table without its index is read in record order
    const Date last = today.addDays(horizon);
    for ((void)a.goTop(); !a.eof(); (void)a.skip(1)) {
        const AgendaBuffer b = readAppointment(a);
        const Date due = b.ARIPETI ? nextYearly(b.ASCADENZA, today) : b.ASCADENZA;
        // Both ends count: with today 1 May and horizon 10, due dates from 1 to 11 May pass; a
        // record with no date, or a yearly one whose next date comes out empty, is skipped.
        if (due.empty() || due < today || last < due) continue;
        out.push_back({due, alltrim(b.ADES1) + " " + alltrim(b.ADES2)});
    }
    a.close();
    return out;
}

std::string imminentTitle(Date today, int horizon) {
    return "IMPEGNI IMMINENTI dal " + today.toString() + " al " + today.addDays(horizon).toString();
}

}  // namespace ctb::company
