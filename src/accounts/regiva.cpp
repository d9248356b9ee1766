/*
 * Draws, previews and renumbers the protocol numbers kept in the REGIVA table, where one record
 * per register year, number and type holds in REGPROT the next number to hand out. Each lookup
 * goes through order 1 with the key that registerKey builds. A number is drawn in one of two ways.
 * protocolNumber locks the record, reads it again and writes back the number plus one in a single
 * call. holdProtocol instead leaves the record locked, and consumeProtocol(s) or releaseProtocol
 * must follow it to write or give the record back. renumberProtocols holds REGIVA exclusively,
 * locks every journal header and row of the register, logs the new numbers as an intent and only
 * then writes them.
 */
#include "accounts/regiva.h"

#include <cstdio>
#include <vector>

#include "accounts/reading.h"
#include "company/context.h"
#include "tables/fields.h"
#include "tables/textutil.h"
#include "rt/codepage.h"
#include "rt/clock.h"
#include "rt/globals.h"
#include "rt/settings.h"
#include "tables/keys.h"
#include "tables/register.h"

namespace ctb::accounts {

using namespace ctb::company;
using namespace ctb::tables;

namespace {

// Builds the order-1 key: the year right-aligned in at least 4 characters, the register number
// right-aligned in at least 2, then the type padded to one character; year 2024, register 3, type
// "A" gives "2024 3A".
std::string registerKey(int year, int nReg, std::string_view tip) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%4d%2d", year, nReg);
    return std::string(buf) + padTo(tip, 1);
}

}  // namespace

// An entry's own date wins; an empty date falls back to the session's working date, and when that
// is empty too, to today's year.
int protocolYear(Date pntdel) {
    if (!pntdel.empty()) return pntdel.year();
    const Date work = sessionSettings().workDate;
    return work.empty() ? today().year() : work.year();
}

// The three key fields carry the kKept note; REGPROT is listed without one.
const RecordLayout<VatRegister>& vatRegisterLayout() {
    static const char* kKept = "kept by the VAT register dialog";
    static const RecordLayout<VatRegister> layout("REGIVA", {
        {"REGANNO", &VatRegister::REGANNO, kKept}, {"REGNUM", &VatRegister::REGNUM, kKept},
        {"REGTIP", &VatRegister::REGTIP, kKept},   {"REGPROT", &VatRegister::REGPROT},
    });
    return layout;
}

// Results: nullopt when the area is not open, order 1 cannot be set, the lock is refused or the
// write fails; 0 when the register has no record for the year (nothing locked). Without `assign`,
// REGPROT is read without any lock.
std::optional<int> protocolNumber(dbf::Area& a, Date pntdel, int nReg, std::string_view tip,
                              bool assign, const RetryRule& rule) {
    if (!a.used() || !a.setOrder(1)) return std::nullopt;
    // Exact seek (soft off): a miss must not read the neighbouring register's counter.
    if (!a.seek(Value(registerKey(protocolYear(pntdel), nReg, tip)), false)) return 0;
    const int prot = a.fieldIndex("REGPROT");
    if (!assign) return fInt(a, prot);
    const uint32_t rec = a.recNo();
    if (!lockKeeping(a, rec, rule)) return std::nullopt;
    // Read again under the lock: another station may have drawn meanwhile.
    // A number is handed out only once the next one is written back.
    if (!a.goTo(rec)) {
        a.unlock();
        return std::nullopt;
    }
    const int result = fInt(a, prot);
    // Both the put and the commit must succeed before the number counts as drawn; REGPROT 17
    // returns 17 and stores 18, while a failed write returns nullopt so 17 is never handed out
    // unsaved.
    const bool stored = a.put(prot, num(result + 1)) && a.commit();
    a.unlock();
    if (!stored) return std::nullopt;
    return result;
}

// Only the index is consulted, with no lock and no read of REGPROT; the record it names may change
// before it is locked.
std::optional<uint32_t> protocolRecord(dbf::Area& a, Date pntdel, int nReg, std::string_view tip) {
    if (!a.used() || a.orderCount() < 1 || !a.setOrder(1)) return std::nullopt;
    return a.keyRecord(Value(registerKey(protocolYear(pntdel), nReg, tip)));
}

// On success with recno set, the register record stays locked for the caller. With recno 0 nothing
// is locked and the number is 0. The year is filled in either way.
std::optional<ProtocolHold> holdProtocol(dbf::Area& a, Date pntdel, int nReg, std::string_view tip,
                                         const RetryRule& rule, std::optional<uint32_t> named) {
    if (!a.used() || a.orderCount() < 1) return std::nullopt;
    ProtocolHold h;
    h.year = protocolYear(pntdel);
    if (!a.setOrder(1)) return std::nullopt;
    const Value key(registerKey(h.year, nReg, tip));
    // The record the index names, locked and read once: a seek would read
    // the table's header and the record before the lock as well (on a
    // share a publishing lock, a cache drop and a read more).  Should it
    // not hold the key any more, or be deleted, the seek decides.
    if (!named) named = a.keyRecord(key);
    if (named) {
        if (!lockKeeping(a, *named, rule)) return std::nullopt;
        if (a.goTo(*named) && a.keyMatches(key)) {
            h.recno = *named;
            h.number = fInt(a, a.fieldIndex("REGPROT"));
            return h;
        }
        // The named record no longer holds this key or could not be read, so its lock is dropped
        // before the seek looks again.
        a.unlock();
    }
    // No record for the year: the hold returns with recno 0 and no lock to release.
    if (!a.seek(key, false)) return h;
    const uint32_t rec = a.recNo();
    if (!lockKeeping(a, rec, rule)) return std::nullopt;
    // Read again under the lock: another station may have drawn meanwhile.
    if (!a.goTo(rec)) {
        a.unlock();
        return std::nullopt;
    }
    h.recno = rec;
    h.number = fInt(a, a.fieldIndex("REGPROT"));
    return h;
}

bool consumeProtocol(dbf::Area& a, const ProtocolHold& h) { return consumeProtocols(a, {h}); }

// A single commit and a single unlock cover every hold. Holds with recno 0 are skipped. The result
// is false if any goTo, put or the commit fails.
bool consumeProtocols(dbf::Area& a, const std::vector<ProtocolHold>& held) {
    bool ok = true;
    for (const ProtocolHold& h : held)
        if (h.recno) ok = a.goTo(h.recno) && a.put(a.fieldIndex("REGPROT"), num(h.number + 1)) && ok;
    ok = a.commit() && ok;
    a.unlock();
    return ok;
}

void releaseProtocol(dbf::Area& a) { a.unlock(); }

// The type is padded the same way as in the index key, so the intent finds the same record.
FieldValues registerMatch(int year, int nReg, std::string_view tip) {
    return {{"REGANNO", Value(year)}, {"REGNUM", Value(nReg)}, {"REGTIP", Value(std::string(padTo(tip, 1)))}};
}

// Opens REGIVA shared for this one call and closes it afterwards; a refused open gives nullopt and
// nothing is drawn.
std::optional<int> protocolNumber(const Company& c, Date pntdel, int nReg, std::string_view tip, bool assign,
                              const RetryRule& rule) {
    dbf::Area a = c.open("REGIVA", false, rule);
    if (!a.used()) return std::nullopt;
    auto result = protocolNumber(a, pntdel, nReg, tip, assign, rule);
    a.close();
    return result;
}

// Any type other than A, V or C gives an empty caption; the A and V captions keep a trailing
// space.
std::string registerCaption(int nReg, std::string_view tip) {
    const std::string n = std::to_string(nReg);
    if (sameText(tip, "A")) return "Registro  " + n + "  -  ACQUISTI ";
    if (sameText(tip, "V")) return "Registro  " + n + "  -  VENDITE ";
    if (sameText(tip, "C")) return "Reg. " + n + " - CORRISPETTIVI";
    return {};
}

// An unknown type is returned as given.
std::string registerTypeWord(std::string_view tip) {
    if (sameText(tip, "A")) return "Acquisto";
    if (sameText(tip, "V")) return "Vendita";
    if (sameText(tip, "C")) return "Corrispettivi";
    return std::string(tip);
}

Result<Renumbered> renumberProtocols(const company::Company& c, int year, int nReg, std::string_view tip,
                                     const RetryRule& rule) {
    // The tables and the intent log are the company's, in its folder.
    auto refused = [](Fail f, std::string why) { return Result<Renumbered>::failed(f, std::move(why)); };
    // Held exclusively for the whole run: no protocol can be drawn meanwhile.
    dbf::Area reg = c.open("REGIVA", true, rule);
    // A refusal is said as it is: busy, refused by the system, or damaged.
    if (!reg.used()) return tables::openFailed("l'archivio dei registri IVA ");
    // The prima nota open status is kept here, so the error reported later names whichever table
    // actually failed.
    dbf::Area head = c.open("PRINOTA", false, rule);
    const Status headOpen = head.used() ? Status::done() : tables::openFailed("l'archivio di prima nota ");
    // The rows are taken exclusively when nobody else has them open (no
    // row lock is needed then); otherwise every row is locked below.
    dbf::Area rows = c.open("PRINOTA2", true, RetryRule{false, 0.0});
    if (!rows.used()) rows = c.open("PRINOTA2", false, rule);
    auto closeAll = [&] {
        head.close();
        rows.close();
        reg.close();
    };
    if (!head.used() || !rows.used()) {
        Status why = head.used() ? tables::openFailed("l'archivio delle righe di prima nota ") : headOpen;
        closeAll();
        return why;
    }
    // Every lookup below uses order 1 of each table, so a missing order refuses the run before
    // anything is read or locked.
    if (!head.setOrder(1) || !rows.setOrder(1) || !reg.setOrder(1)) {
        closeAll();
        return refused(Fail::Io, cp1252("un indice di prima nota o dei registri IVA è danneggiato "
                                        "(eseguire Verifica Archivi dal menu Utility)"));
    }
    const int hTip = head.fieldIndex("REGTIP"), hNum = head.fieldIndex("REGNUM"),
              hDate = head.fieldIndex("PNTDEL"), hEntry = head.fieldIndex("PNTNUM"),
              hProt = head.fieldIndex("PROTNUM");
    const int rDate = rows.fieldIndex("PNTDEL"), rEntry = rows.fieldIndex("PNTNUM"),
              rProt = rows.fieldIndex("PROTNUM");

    // The register's entries of the year in date and entry-number order,
    // each with its rows.
    struct Entry {
        uint32_t header;
        std::vector<uint32_t> rows;
    };
    std::vector<Entry> entries;
    std::vector<uint32_t> headerRecs, rowRecs;
    // A soft seek: a miss stops on the next key, which the loop reads.
    (void)head.seek(Value(std::to_string(year)), true);
    for (; !head.eof(); head.skip()) {
        Date d = fDate(head, hDate);
        if (d.year() != year) break;
        // Entries of other registers in the same year are skipped; the loop goes on.
        if (!sameText(fText(head, hTip), tip) || fInt(head, hNum) != nReg) continue;
        Entry e{head.recNo(), {}};
        const int entryNo = fInt(head, hEntry);
        // The rows of an entry lie together under its date and entry number; the inner loop stops
        // at the first row of another entry.
        if (rows.seek(Value(entryKey(d, entryNo)), false)) {
            for (; !rows.eof() && fDate(rows, rDate) == d && fInt(rows, rEntry) == entryNo; rows.skip())
                e.rows.push_back(rows.recNo());
        }
        headerRecs.push_back(e.header);
        rowRecs.insert(rowRecs.end(), e.rows.begin(), e.rows.end());
        entries.push_back(std::move(e));
    }

    // Every lock first; a refusal changes nothing.
    if (!lockAll(head, headerRecs, rule) || !lockAll(rows, rowRecs, rule)) {
        head.unlock();
        rows.unlock();
        closeAll();
        return refused(Fail::Busy, cp1252("una registrazione del registro è occupata da un altro utente"));
    }

    // The new numbers as one intent: a crash part-way is finished by the
    // next open of the company.
    Intent intent;
    intent.label("rinumerazione dei protocolli del registro IVA " + std::to_string(nReg) + " " + rtrim(tip) +
                 " dell'anno " + std::to_string(year));
    {
        // This counter is scoped to the block because it shadows the Company `c` that intent.begin
        // needs afterwards.
        int c = 1;
        for (auto& e : entries) {
            // A header that cannot be read refuses the run before the intent is begun, so nothing
            // is logged or written.
            if (!head.goTo(e.header)) {
                head.unlock();
                rows.unlock();
                closeAll();
                return refused(Fail::Io, cp1252("una registrazione del registro non può essere letta"));
            }
            const FieldValues match{{"PNTDEL", Value(fDate(head, hDate))}, {"PNTNUM", Value(fInt(head, hEntry))}};
            intent.set("PRINOTA", match, {{"PROTNUM", Value(c)}});
            intent.set("PRINOTA2", match, {{"PROTNUM", Value(c)}});
            ++c;
        }
        // The next number is the entry count plus one; three entries get protocols 1, 2 and 3 and
        // REGPROT 4.
        intent.set("REGIVA", registerMatch(year, nReg, tip), {{"REGPROT", Value(c)}});
    }
    // The intent is written to the company folder before any record, so a crash while writing can
    // be finished from it.
    if (Status logged = intent.begin(c.folder()); !logged) {
        head.unlock();
        rows.unlock();
        closeAll();
        return logged;
    }
    int counter = 1;
    bool written = true;
    for (auto& e : entries) {
        // Writing carries on after a failure, so as much as possible is stored; the intent still
        // holds every number.
        written = head.goTo(e.header) && head.put(hProt, num(counter)) && written;
        for (uint32_t rec : e.rows)
            written = rows.goTo(rec) && rows.put(rProt, num(counter)) && written;
        ++counter;
    }
    written = head.commit() && written;
    written = rows.commit() && written;
    head.unlock();
    rows.unlock();

    // Without a register record for the year, no counter is written; the run still succeeds.
    if (reg.seek(Value(registerKey(year, nReg, tip)), false))
        written = reg.put(reg.fieldIndex("REGPROT"), num(counter)) && reg.commit() && written;
    closeAll();
    if (!written) {
        // The intent holds every new number: the next open of the company
        // finishes the renumbering.
        intent.leavePending();
        markForCheck(c.folder(), {"PRINOTA", "PRINOTA2", "REGIVA"});
        return refused(Fail::Io, cp1252("errore di scrittura sugli archivi; la rinumerazione sarà completata "
                                        "alla prossima apertura dell'azienda"));
    }
    intent.done();
    // `next` is the counter after the last entry and `entries` is one less; with no entries, next
    // is 1 and entries 0.
    return Renumbered{counter, counter - 1};
}

Result<RenumberDone> renumberCommand(const company::Company& c, int year, int nReg, std::string_view tip,
                                 const RenumberOptions& opt) {
    const std::string head = "Rinumerazione Protocolli del\r" + registerCaption(nReg, tip);
    // A missing confirm callback counts as No: an empty RenumberDone with done false, and nothing
    // is opened.
    if (!opt.confirm || !opt.confirm(head + "\r\rPROCEDERE ?")) return RenumberDone{};
    Result<Renumbered> r = renumberProtocols(c, year, nReg, tip, opt.rule);
    if (!r)
        return Result<RenumberDone>::failed(
            r.fail(), head + "\r\rNON ESEGUITA: " + r.message() + " !\rNessun protocollo modificato.");
    return RenumberDone{true, *r, head + "\r\rCOMPLETATA CON SUCCESSO"};
}

// Scans backwards from the last record in register order and returns the number of the first type
// "C" met; 0 without order 1 or without any "C".
Result<int> lastReceiptsRegister(const Company& c) {
    return readTable<int>(c, "REGIVA", "l'archivio dei registri IVA", [](dbf::Area& a) {
        if (!a.setOrder(1)) return 0;   // no register order: none found
        const int tipIdx = a.fieldIndex("REGTIP"), numIdx = a.fieldIndex("REGNUM");
        if (a.goBottom()) {
            while (!a.eof()) {
                if (sameText(fText(a, tipIdx), "C")) return fInt(a, numIdx);
                const uint32_t before = a.recNo();
                a.skip(-1);
                // The loop stops at the beginning of the table, or when a skip leaves the record
                // number unchanged, so it cannot spin on one record.
                if (a.bof() || a.recNo() == before) break;
            }
        }
        return 0;
    });
}

}  // namespace ctb::accounts

// ---- the register of VAT registers ------------------------------------------------------

namespace ctb::accounts {

// The same four fields as vatRegisterLayout, here without the kKept note.
const RecordLayout<VatRegister>& vatRegisterRecordLayout() {
    static const RecordLayout<VatRegister> layout("REGIVA", {
        {"REGANNO", &VatRegister::REGANNO}, {"REGNUM", &VatRegister::REGNUM},
        {"REGTIP", &VatRegister::REGTIP},   {"REGPROT", &VatRegister::REGPROT},
    });
    return layout;
}

records::Register<VatRegister> vatRegisterRegister() {
    records::RegisterDef def;
    def.table = "REGIVA";
    def.singular = "Registro IVA";
    def.plural = "Registri IVA";
    // Builds a column text that reads the named integer field and appends two spaces.
    auto num4 = [](const char* f) {
        return [f](const dbf::Area& a) { return std::to_string(fInt(a, a.fieldIndex(f))) + "  "; };
    };
    def.columns = {
        {.field = "REGTIP", .heading = "Tipo di Registro", .width = 16, .listWidth = 25,
         .text = [](const dbf::Area& a) { return registerTypeWord(alltrim(fText(a, a.fieldIndex("REGTIP")))); }},
        {.field = "REGANNO", .heading = "Anno Registro", .width = 14, .right = true, .listWidth = 20,
         .text = num4("REGANNO")},
        {.field = "REGNUM", .heading = "Registro N.", .width = 12, .right = true, .listWidth = 20,
         .text = num4("REGNUM")},
        {.field = "REGPROT", .heading = "Protocollo N.", .width = 14, .right = true, .listWidth = 20,
         .text = [](const dbf::Area& a) { return formatCode(fInt(a, a.fieldIndex("REGPROT"))) + "  "; }},
    };
    // The check sees only the edited record: the type trimmed must be A, V or C, the year above
    // 1999 and the next protocol above 0.
    return tables::typedRegister<VatRegister>(vatRegisterRecordLayout(), std::move(def), [](const VatRegister& r) {
        const std::string t = alltrim(r.REGTIP);
        auto refused = [](const char* why) { return Status::failed(Fail::Invalid, why); };
        if (t != "A" && t != "V" && t != "C") return refused("il tipo di registro deve essere A, V o C");
        if (r.REGANNO <= 1999) return refused("l'anno del registro deve essere successivo al 1999");
        if (r.REGPROT <= 0) return refused("il numero di protocollo deve essere maggiore di 0");
        return Status::done();
    });
}

// With order 1 this is an exact key seek; without it, every record is scanned and the type is
// compared after trimming.
Result<bool> registerExists(const Company& c, int year, int nReg, std::string_view tip) {
    return readTable<bool>(c, "REGIVA", "l'archivio dei registri IVA", [&](dbf::Area& a) {
        if (a.setOrder(1)) return a.seek(Value(registerKey(year, nReg, tip)), false);
        bool found = false;
        for (a.goTop(); !found && !a.eof(); a.skip())
            found = fInt(a, a.fieldIndex("REGANNO")) == year && fInt(a, a.fieldIndex("REGNUM")) == nReg &&
                    sameText(alltrim(fText(a, a.fieldIndex("REGTIP"))), tip);
        return found;
    });
}

// Returns an empty text when there is no register (nReg 0 or less) or the record exists. A table
// that cannot be read gives its own cause as the warning, so a read failure is never reported as a
// missing register.
std::string missingRegisterWarning(const Company& c, Date pntdel, int nReg, std::string_view tip) {
    if (nReg <= 0) return {};
    const int year = protocolYear(pntdel);
    const Result<bool> exists = registerExists(c, year, nReg, tip);
    if (!exists) return "Attenzione: " + exists.message() + " !";
    if (*exists) return {};
    return "Attenzione: il " + rtrim(registerCaption(nReg, tip)) + " non ha il registro dell'anno " +
           std::to_string(year) + " !\rLe registrazioni riceverebbero il protocollo 0: creare il registro in "
           "Archivio Registri IVA.";
}

}  // namespace ctb::accounts
