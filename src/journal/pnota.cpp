#include "journal/pnota.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>

#include <unistd.h>

#include "accounts/causali.h"
#include "accounts/regiva.h"
#include "tables/damage.h"
#include "tables/genarc.h"
#include "tables/record.h"
#include "tables/fields.h"
#include "company/context.h"
#include "company/settings.h"
#include "tables/textutil.h"
#include "journal/closedyear.h"
#include "rt/clock.h"
#include "rt/codepage.h"
#include "rt/globals.h"
#include "rt/routines.h"
#include "tables/intent.h"
#include "dbf/locks.h"
#include "rt/error.h"

namespace ctb::journal {

using namespace ctb::company;
using namespace ctb::tables;

namespace {

// The name of customer or supplier `code` in an open register (blank
// without a code order or when the code is not there).
std::string partyName(dbf::Area& a, const char* codeField, const char* nameField, int code) {
    if (!a.used() || !a.setOrder(1)) return {};
    // The record the index names, read without the table's header (a round
    // trip less on a share); the seek when it no longer holds the key.
    const Value key(code);
    if (std::optional<uint32_t> named = a.keyRecord(key);
        named && a.goTo(*named) && a.keyMatches(key) && fInt(a, a.fieldIndex(codeField)) == code)
        return alltrim(fText(a, a.fieldIndex(nameField)));
    if (a.seek(key, false) && fInt(a, a.fieldIndex(codeField)) == code)
        return alltrim(fText(a, a.fieldIndex(nameField)));
    return {};
}

// The name of `code` in the register the two accounts choose; the register
// is opened in `keep` and left open there when given (a session's postings),
// else opened for the look-up alone.
std::string nameFor(const CompanySettings& settings, int code, const std::string& debit, const std::string& credit,
                    JournalSession* keep = nullptr) {
    const std::string reg = partyKind(settings, debit, credit);
    if (reg != "CLI" && reg != "FOR") return {};
    const bool cli = reg == "CLI";
    const char* table = cli ? "CLIENTI" : "FORNITO";
    dbf::Area own;
    dbf::Area& a = keep ? (cli ? keep->customers : keep->suppliers) : own;
    if (!a.used()) a = openTable(table, false, RetryRule{});
    std::string name = partyName(a, cli ? "CODCLI" : "CODFOR", cli ? "DESCLI" : "DESFOR", code);
    own.close();
    return name;
}

// The production index of a table file (same name, extension in either case).
std::string indexFileOf(const std::string& dbf) {
    const std::string base = dbf.substr(0, dbf.find_last_of('.'));
    for (const char* ext : {".cdx", ".CDX", ".Cdx"})
        if (::access((base + ext).c_str(), F_OK) == 0) return base + ext;
    return base + ".cdx";
}

std::string notDone(const char* why) {
    return cp1252(std::string("Registrazione non eseguita:\r") + why + " !");
}

}  // namespace

// ---- loading and texts --------------------------------------------------------

bool loadEntry(const dbf::Area& header, EntryBuffer& e, const accounts::Chart* chart) {
    if (!header.used() || header.eof()) return false;
    const HeaderRecord h = HeaderFields(header).read(header);
    e.APROTNUM = h.PROTNUM;
    e.APNTNUM = h.PNTNUM;
    e.APNTDEL = h.PNTDEL;
    e.ACODCAU = h.CODCAU;
    e.AREGNUM = h.REGNUM;
    e.AREGTIP = padTo(h.REGTIP, 1);
    e.ADOCDEL = h.DOCDEL;
    e.ADOCNUM = h.DOCNUM;
    e.ADOCTOT = h.DOCTOT;
    e.ACLIFOR = h.CLIFOR;
    e.ANOTE = h.NOTE;
    e.AAPPUNTI = h.APPUNTI;
    e.ADCTIP = h.DCTIP;
    e.ADCNUM = h.DCNUM;
    e.ADCDEL = h.DCDEL;
    e.ADCCF = h.DCCF;
    e.NCLIFOR = formatCode(h.CLIFOR);
    e.OPNTNUM = h.PNTNUM;
    e.OPNTDEL = h.PNTDEL;

    accounts::Chart own;
    if (!chart) {
        own = accounts::loadChart();
        chart = &own;
    }
    e.ACFDA = e.ACFAV = e.AIVADA = e.AIVAAV = std::string(6, ' ');
    e.CR_X.clear();
    e.DA_X.clear();

    // Rows that cannot be read make the entry unreadable: a buffer loaded
    // without them must never be saved back.
    dbf::Area rows = openTable("PRINOTA2", false, RetryRule{});
    if (rows.used()) {
        if (!rows.setOrder(1)) {
            rows.close();
            return false;
        }
        RowFields rf(rows);
        for (uint32_t rec : entryRecords(rows, rf.PNTDEL, rf.PNTNUM, h.PNTDEL, h.PNTNUM)) {
            if (!rows.goTo(rec)) {
                rows.close();
                return false;
            }
            const RowRecord r = rf.read(rows);
            const bool debit = sameText(r.SEGNO, "D");
            const std::string descr = accounts::chartDescription(*chart, r.CONTO);
            if (sameText(r.POS, "C")) {
                VatLine l;
                (debit ? l.costAccount : l.revenueAccount) = padTo(r.CONTO, 6);
                (debit ? l.costDescr : l.revenueDescr) = descr;
                l.vatCode = r.CODIVA;
                l.vatRate = r.ALIIVA;
                l.taxable = r.IMPORTO;
                l.vat = r.IMPOSTA;
                l.nonDeductPct = r.INDEDU;
                l.nonDeductVat = r.IVANON;
                e.CR_X.push_back(std::move(l));
            } else if (sameText(r.POS, "F")) {
                (debit ? e.ACFDA : e.ACFAV) = padTo(r.CONTO, 6);
            } else if (sameText(r.POS, "I")) {
                (debit ? e.AIVADA : e.AIVAAV) = padTo(r.CONTO, 6);
            } else if (sameText(r.POS, "D")) {
                FreeRow f;
                (debit ? f.debitAccount : f.creditAccount) = padTo(r.CONTO, 6);
                (debit ? f.debitDescr : f.creditDescr) = descr;
                f.cliFor = r.CLIFOR;
                f.amount = r.IMPORTO;
                f.note = padTo(r.DESCR, 40);
                e.DA_X.push_back(std::move(f));
            }
            e.AIVASOSP = r.IVASOSP;
            e.AIVAINCA = r.IVAINCA;
        }
        rows.close();
    }
    return true;
}

std::string entryListText(const dbf::Area& header) {
    if (!header.used()) return {};
    return headerInfo(fText(header, header.fieldIndex("NOTE")),
                      fText(header, header.fieldIndex("DOCNUM")),
                      fDate(header, header.fieldIndex("DOCDEL")));
}

std::string partyKind(const CompanySettings& s, const std::string& a1, const std::string& a2) {
    return journal::partyKind(a1, a2, s.customersAccount, s.suppliersAccount);
}

std::string entryPartyName(const company::Company& company, const EntryBuffer& e, int code) {
    const company::UsingCompany in(company);
    return nameFor(company.settings(), code, e.ACFDA, e.ACFAV);
}

std::string entryNote(const company::Company& company, const EntryBuffer& e) {
    const company::UsingCompany in(company);
    return buildNote(e, [&](int code, const std::string& d, const std::string& c) {
        return nameFor(company.settings(), code, d, c);
    });
}

namespace {
// entryNote with the registers kept open in the session (inside the
// company's folder already).
std::string noteIn(const CompanySettings& settings, JournalSession& s, const EntryBuffer& e) {
    return buildNote(e, [&](int code, const std::string& d, const std::string& c) {
        return nameFor(settings, code, d, c, &s);
    });
}
}  // namespace

std::string entryLabel(Date date, int number) {
    return "registrazione n. " + std::to_string(number) + " del " + date.toString();
}

int nextEntryNumber() {
    dbf::Area a = openTable("PRINOTA", false, RetryRule{});
    if (!a.used()) return 0;
    if (!a.setOrder(2)) {   // no date/number order: the number is unknown
        a.close();
        return 0;
    }
    a.goBottom();
    const int n = std::max(a.eof() ? 1 : fInt(a, a.fieldIndex("PNTNUM")) + 1, entryNumberFloor(a) + 1);
    a.close();
    return n;
}

// ---- the session --------------------------------------------------------------

JournalSession::JournalSession(const RetryRule& rule, bool exclusive) {
    head = openTable("PRINOTA", exclusive, rule);
    if (!head.used()) openProblem = "l'archivio di Prima Nota " + lastOpenFailure().text();
    rows = openTable("PRINOTA2", exclusive, rule);
    if (!rows.used() && openProblem.empty())
        openProblem = "l'archivio delle righe di Prima Nota " + lastOpenFailure().text();
    if (head.used()) hf = HeaderFields(head);
    if (rows.used()) rf = RowFields(rows);
}

JournalSession::~JournalSession() { close(); }

namespace {

// The sessions of this process whose group is open: any other change of the
// journal by this process publishes them first (the group holds the tables'
// locks, which another area of the process would wait for in vain).
std::vector<JournalSession*>& openGroups() {
    static std::vector<JournalSession*> v;
    return v;
}

bool publishOthers(const JournalSession* except) {
    bool ok = true;
    const std::vector<JournalSession*> open = openGroups();
    for (JournalSession* s : open)
        if (s != except) ok = s->publish() && ok;
    return ok;
}

}  // namespace

bool publishOpenGroups() { return publishOthers(nullptr); }

double JournalSession::fairSeconds() const {
    return std::clamp(2 * group.overhead, kGroupFairSeconds, kGroupFairMost);
}

bool JournalSession::publish() {
    if (!group.open) return true;
    const double publishing = seconds();
    struct Cost {
        Group& g;
        double from;
        ~Cost() { g.overhead = g.openedIn + (seconds() - from); }
    } cost{group, publishing};
    group.open = false;
    std::erase(openGroups(), this);
    // The rows first: another station never sees a header without its rows.
    bool ok = false;
    try {
        ok = rows.endBatch();
    } catch (const std::exception&) {
    }
    try {
        ok = head.endBatch() && ok;
    } catch (const std::exception&) {
        ok = false;
    }
    // The registers move on whatever the publishing gave: the entries are
    // there, or the recovery writes them with these numbers.
    if (!group.registers.empty()) {
        std::vector<accounts::ProtocolHold> moved;
        for (const Group::Register& r : group.registers) {
            if (!r.hold.recno || r.drawn == 0) continue;
            moved.push_back(r.hold);
            moved.back().number += r.drawn - 1;
        }
        group.registers.clear();
        try {
            ok = accounts::consumeProtocols(regiva, moved) && ok;   // the recovery raises what could not
        } catch (const std::exception&) {
            ok = false;
            accounts::releaseProtocol(regiva);
        }
    }
    if (ok)
        group.run.done();
    else
        group.run.leavePending();   // the recovery writes the entries whole
    if (!ok) markForCheck({"PRINOTA", "PRINOTA2"});
    numbering.release();
    group.entries = 0;
    return ok;
}

void JournalSession::close() {
    (void)publish();   // a failure is left to the recovery, which it told
    // The intents of a silent run are synced once, at its end; the records
    // of its groups go, once the tables are on disk.
    if (head.used()) {
        tables::dropDoneRuns({"PRINOTA", "PRINOTA2", "REGIVA"});
        tables::syncIntents();
    }
    numbering.release();
    head.close();
    rows.close();
    regiva.close();
    customers.close();
    suppliers.close();
}

// ---- the posting engine ---------------------------------------------------------

namespace {

struct Poster {
    EntryBuffer& e;
    const PostOptions& opt;
    JournalSession& s;
    RetryRule rule;
    BuildContext ctx;
    // The records as built for the width check, before the numbers were
    // drawn (a new entry's numbers are set into them once drawn).
    std::optional<std::pair<HeaderRecord, std::vector<RowRecord>>> built = {};

    std::pair<HeaderRecord, std::vector<RowRecord>> records() {
        if (!built) return {buildHeader(e, ctx), buildRows(e, ctx)};
        auto r = std::move(*built);
        built.reset();
        setNumbers(r.first, r.second, e.APNTNUM, e.APROTNUM);
        return r;
    }

    // The journal's order numbers the engine needs: a table whose index lost
    // its tags is refused with a message (never an error thrown at the caller).
    bool indexed(std::string& why) {
        for (dbf::Area* a : {&s.head, &s.rows}) {
            std::string p = a->indexProblem();
            if (p.empty() && a->orderCount() < (a == &s.head ? 2 : 1)) p = "indice incompleto";
            if (!p.empty()) {
                why = cp1252("Registrazione non eseguita:\rl'archivio " + a->alias() +
                             " ha l'indice danneggiato (" + p +
                             ").\rEseguire Verifica Archivi dal menu Utility !");
                return false;
            }
        }
        return true;
    }

    // Appends the header and the rows in the given areas, each checked once
    // written; on a refusal or a failed write part-way everything appended
    // here is taken back and false is returned.
    bool writeEntry(dbf::Area& head, dbf::Area& rows, const HeaderRecord& header,
                    const std::vector<RowRecord>& entryRows, std::string& why, bool& writeFailed) {
        // The session's areas have their fields bound once.
        std::optional<HeaderFields> ownHf;
        std::optional<RowFields> ownRf;
        if (&head != &s.head) ownHf.emplace(head);
        if (&rows != &s.rows) ownRf.emplace(rows);
        const HeaderFields& hf = ownHf ? *ownHf : s.hf;
        const RowFields& rf = ownRf ? *ownRf : s.rf;
        uint32_t headRec = 0;
        std::vector<uint32_t> written;
        // Best effort: what cannot be taken back here is left to the
        // recovery through the undo the caller leaves pending.
        auto takeBack = [&] {
            // No second Retry/Cancel box: what cannot be taken back at once
            // is left to the recovery.
            const dbf::locks::CallerAsks quiet;
            const RetryRule once{false, 0.0};   // the records are this station's own
            rows.unlock();
            for (uint32_t rec : written)
                if (lockKeeping(rows, rec, once) && rows.goTo(rec)) (void)rows.deleteRecord();   // best effort: what is left stays to the undo intent
            (void)rows.commit();   // likewise
            rows.unlock();
            if (headRec && lockKeeping(head, headRec, once) && head.goTo(headRec)) (void)head.deleteRecord();   // likewise
            (void)head.commit();   // likewise
            head.unlock();
        };
        try {
            if (!appendRetry(head, rule)) {
                why = notDone("l'archivio di Prima Nota non accetta nuove registrazioni");
                return false;
            }
            headRec = head.recNo();
            const bool headWritten = hf.write(head, header) && head.commit();
            if (!headWritten || !head.goTo(headRec) || !hf.holds(head, header)) {
                writeFailed = true;
                why = notDone("errore di scrittura sull'archivio di Prima Nota");
                takeBack();
                return false;
            }
            head.unlock();

            for (size_t i = 0; i < entryRows.size(); ++i) {
                const RowRecord& r = entryRows[i];
                if (!appendRetry(rows, rule)) {
                    why = notDone("l'archivio delle righe di Prima Nota non accetta nuove righe");
                    takeBack();
                    return false;
                }
                written.push_back(rows.recNo());
                if (!rf.write(rows, r) || !rf.holds(rows, r)) {
                    writeFailed = true;
                    why = notDone("errore di scrittura sull'archivio delle righe di Prima Nota");
                    takeBack();
                    return false;
                }
            }
            if (!rows.commit()) {
                writeFailed = true;
                why = notDone("errore di scrittura sull'indice delle righe di Prima Nota");
                takeBack();
                return false;
            }
            rows.unlock();
            return true;
        } catch (const std::exception& ex) {
            writeFailed = true;
            why = notDone(failureText(ex).c_str());
            try {
                takeBack();
            } catch (...) {
            }
            return false;
        }
    }

    // The new entry's records as the intent's first two steps: the header
    // and the rows under the entry's key.
    void addEntry(Intent& intent, const HeaderRecord& header, const std::vector<RowRecord>& entryRows) {
        std::vector<FieldValues> hv;
        hv.push_back(headerValues(header));
        intent.replace("PRINOTA", entryMatch(header.PNTDEL, header.PNTNUM), std::move(hv));
        std::vector<FieldValues> rv;
        rv.reserve(entryRows.size());
        for (const RowRecord& r : entryRows) rv.push_back(rowValues(r));
        intent.replace("PRINOTA2", entryMatch(header.PNTDEL, header.PNTNUM), std::move(rv));
    }


    // A write failed part-way: the intent is void, and what may be left of
    // the operation (a record whose taking back failed too) is described
    // by `undo`, left pending for the recovery; the indexes are checked
    // there as well.
    PostResult failedWrite(Intent& intent, Intent& undo, std::string& why) {
        intent.cancel();
        return leftToRecovery(undo, why);
    }
    // The same once the operation's intent is taken back.
    PostResult leftToRecovery(Intent& undo, std::string& why) {
        if (!undo.steps().empty() && undo.begin(true)) undo.leavePending();   // not written: the tables were checked instead (below)
        markForCheck({"PRINOTA", "PRINOTA2", "REGIVA"});
        return {PostStatus::Failed, why, Fail::Io};
    }

    // Undo of new entries: nothing under their keys.
    static void removeKeys(Intent& undo, Date d, int n) {
        undo.replace("PRINOTA", entryMatch(d, n), {});
        undo.replace("PRINOTA2", entryMatch(d, n), {});
    }

    // Every field of the current record, for restoring it.
    static FieldValues allFields(dbf::Area& a) {
        FieldValues out;
        for (int i = 0; i < a.fieldCount(); ++i) out.emplace_back(a.fieldInfo(i).name, a.get(i));
        return out;
    }

    // The journal's numbering lock; with it, what other stations left
    // pending when they died (or left to the recovery) is finished first
    // (company::finishAbandoned), so that no number such an operation drew
    // is drawn again.  False with `why` and `fail` set when the lock stays
    // busy or what was left cannot be finished: nothing may be drawn then.
    int finishedOthers = 0;
    bool takeNumbering(std::string& why, Fail& fail) {
        if (!s.numbering.acquire(s.head.fileName(), rule, s.head.fileIdentity())) {
            why = notDone("la numerazione di Prima Nota è occupata da un altro utente");
            fail = Fail::Busy;
            return false;
        }
        Result<int> finished = finishAbandoned(rule);
        if (!finished) {
            s.numbering.release();
            why = cp1252("Registrazione non eseguita:\roperazioni interrotte di un'altra postazione non completate (") +
                  finished.message() + ") !";
            fail = finished.fail();
            return false;
        }
        finishedOthers = *finished;
        return true;
    }

    // The company's last closing, read under the numbering lock: a closing
    // another station has just made counts.  False with `why` when it
    // cannot be read (nothing may be posted then).
    bool readClosing(Date& closing, std::string& why, Fail& fail) {
        Result<Date> c = lastClosingDate(std::filesystem::path(s.head.fileName()).parent_path());
        if (!c) {
            why = cp1252("Registrazione non eseguita:\r") + c.message() + " !";
            fail = c.fail();
            return false;
        }
        closing = *c;
        return true;
    }
    // A date on or before the closing belongs to the archived year: refused.
    static bool openDate(Date closing, Date day, std::string& why) {
        const std::string refusal = closedYearRefusal(closing, day);
        if (refusal.empty()) return true;
        why = notDone(refusal.c_str());
        return false;
    }
    // The numbers drawn fit their fields, and the journal's rows stay within
    // what the row numbering can number.
    bool fits(const HeaderRecord& header, size_t newRows, std::string& why, bool drawn = true) {
        std::string bad = headerLayout().overflow(header);
        // The register moves on to the protocol after the one drawn.
        if (bad.empty() && drawn && header.PROTNUM > 0) bad = numberOverflow("REGIVA", "REGPROT", Decimal(header.PROTNUM) + 1);
        if (bad.empty()) bad = journalRowsRefusal(uint64_t(s.rows.recCount()) + newRows);
        if (bad.empty()) return true;
        why = notDone(bad.c_str());
        return false;
    }

    // Silent new entries of a session, not synced one by one, go into the
    // session's group (JournalSession::publish), on the shared journal as on
    // a journal held exclusively.
    bool groupable() const { return opt.silent && opt.session == &s && s.grouping && !opt.syncEach; }

    // Opens the session's group: the numbering lock, then a batch on both
    // tables; the next entry number is read once, under the lock.
    Fail groupFail = Fail::Failed;
    bool openGroup(std::string& why) {
        if (s.group.open) return true;
        if (s.group.yield) {
            // Published because someone waited: let them take the journal
            // before taking it again (they are quick; the wait is bounded).
            // Looked at no more than a fifth of the time (on a share each
            // look is a round trip per file to the server).
            s.group.yield = false;
            const double start = seconds();
            for (;;) {
                const double look = seconds();
                if (!s.waiters.any() || look - start >= 0.2) break;
                sleepSeconds(std::max(0.0005, 4 * (seconds() - look)));
            }
        }
        if (!takeNumbering(why, groupFail)) return false;
        if (!readClosing(s.group.closing, why, groupFail)) {
            s.numbering.release();
            return false;
        }
        const double locked = seconds();   // the wait for the lock is no cost of the group
        bool headBatch = false;
        try {
            headBatch = s.head.beginBatch();
            if (headBatch && s.rows.beginBatch()) {
                if (!s.head.setOrder(2)) throw std::runtime_error("ordine");   // checked by indexed()
                s.head.goBottom();
                s.group.next = std::max(s.head.eof() ? 1 : fInt(s.head, s.hf.PNTNUM) + 1,
                                        entryNumberFloor(s.head) + 1);
                if (!s.group.run.open(why)) throw std::runtime_error(why);
                s.group.open = true;
                s.group.entries = 0;
                s.group.started = s.group.probed = seconds();
                s.group.openedIn = s.group.started - locked;
                openGroups().push_back(&s);
                return true;
            }
        } catch (const std::exception& ex) {
            if (why.empty() && s.group.run.isOpen()) why = failureText(ex);
            if (s.rows.inBatch()) (void)s.rows.endBatch();   // nothing written in it
        }
        if (headBatch) (void)s.head.endBatch();   // nothing written in it
        s.numbering.release();
        why = notDone(why.empty() ? "l'archivio di Prima Nota non accetta nuove registrazioni" : why.c_str());
        return false;
    }

    PostResult postGrouped(std::string& why) {
        // An entry's intent fits the room left in the group's log record, or
        // the group is published first.
        constexpr size_t kEntryRoom = 64 * 1024;
        if (s.group.open && s.group.run.room() < kEntryRoom) (void)s.publish();   // a failure leaves the group to the recovery, which it told
        if (!s.group.open) {
            for (const std::string& f : {s.head.fileName(), s.rows.fileName()}) {
                s.waiters.watch(f);
                s.waiters.watch(indexFileOf(f));
            }
            if (!openGroup(why)) return {PostStatus::Failed, why, groupFail};
        }
        if (!openDate(s.group.closing, e.APNTDEL, why)) return {PostStatus::Failed, why, Fail::Invalid};
        // The register's record stays held until the group is published:
        // its numbers are counted on here.
        JournalSession::Group::Register* reg = nullptr;
        if (e.AREGNUM > 0) {
            const int year = accounts::protocolYear(e.APNTDEL);
            for (auto& r : s.group.registers)
                if (r.hold.year == year && r.reg == e.AREGNUM && sameText(r.tip, e.AREGTIP)) reg = &r;
            if (!reg) {
                if (!s.regiva.used()) s.regiva = openTable("REGIVA", false, rule);
                auto h = accounts::holdProtocol(s.regiva, e.APNTDEL, e.AREGNUM, e.AREGTIP, rule);
                if (!h) {
                    why = notDone("l'archivio dei registri IVA è occupato da un altro utente");
                    (void)s.publish();   // likewise: the group's entries are left to the recovery
                    return {PostStatus::Failed, why, Fail::Busy};
                }
                s.group.registers.push_back({e.AREGNUM, e.AREGTIP, *h, 0});
                reg = &s.group.registers.back();
            }
            e.APROTNUM = reg->hold.recno ? reg->hold.number + reg->drawn : 0;
        }
        e.APNTNUM = s.group.next;
        const auto [header, entryRows] = records();
        if (!fits(header, entryRows.size(), why)) return {PostStatus::Failed, why, Fail::Invalid};
        // The entry's intent: its chunk of the group's record in the log.
        IntentChunk intent(s.group.run);
        intent.label(entryLabel(header.PNTDEL, header.PNTNUM));
        const FieldValues match = entryMatch(header.PNTDEL, header.PNTNUM);
        intent.replace("PRINOTA", match, 1);
        intent.record(headerLayout(), header);
        intent.replace("PRINOTA2", match, entryRows.size());
        for (const RowRecord& r : entryRows) intent.record(rowLayout(), r);
        if (reg && reg->hold.recno)
            intent.raise("REGIVA", accounts::registerMatch(reg->hold.year, e.AREGNUM, e.AREGTIP),
                         {{"REGPROT", Value(e.APROTNUM + 1)}});
        if (!s.group.run.add(intent, why)) {
            why = notDone(why.c_str());
            (void)s.publish();   // likewise
            return {PostStatus::Failed, why};
        }
        bool writeFailed = false;
        if (!writeEntry(s.head, s.rows, header, entryRows, why, writeFailed)) {
            s.group.run.voidLast();
            (void)s.publish();   // the group's earlier entries are whole
            if (writeFailed) {
                Intent undo;
                undo.label(entryLabel(e.APNTDEL, e.APNTNUM), true);
                removeKeys(undo, e.APNTDEL, e.APNTNUM);
                return leftToRecovery(undo, why);
            }
            return {PostStatus::Failed, why};
        }
        ++s.group.next;
        if (reg) ++reg->drawn;
        ++s.group.entries;
        const double now = seconds();
        bool othersWait = false;
        if (now - s.group.started >= s.fairSeconds() && now - s.group.probed >= 0.002) {
            s.group.probed = now;
            othersWait = s.waiters.any();
        }
        if (othersWait || s.group.entries >= JournalSession::kGroupEntries ||
            now - s.group.started >= JournalSession::kGroupSeconds) {
            s.group.yield = othersWait;
            (void)s.publish();   // a failure leaves the entries to the recovery
        }
        return {PostStatus::Written, {}, Fail::None};
    }

    PostResult post(std::string& why) {
        if (!indexed(why)) return {PostStatus::Failed, why};
        if (groupable()) return postGrouped(why);
        (void)s.publish();   // a failure leaves the group to the recovery, which it told
        if (Fail f = Fail::Failed; !takeNumbering(why, f)) return {PostStatus::Failed, why, f};
        {
            Date closing;
            Fail f = Fail::Invalid;
            if (!readClosing(closing, why, f) || !openDate(closing, e.APNTDEL, why)) {
                s.numbering.release();
                return {PostStatus::Failed, why, f};
            }
        }
        // The protocol is read and the entry number drawn only while this
        // station holds the journal's numbering lock: two stations can never
        // read the same last entry, and an empty journal gives 1 only once.
        // The register record stays locked until the entry is written, and
        // its next number moves on only then: a post that fails uses up none.
        std::optional<accounts::ProtocolHold> prot;
        if (e.AREGNUM > 0) {
            if (!s.regiva.used()) s.regiva = openTable("REGIVA", false, rule);
            prot = accounts::holdProtocol(s.regiva, e.APNTDEL, e.AREGNUM, e.AREGTIP, rule);
            if (!prot) {
                s.numbering.release();
                why = notDone("l'archivio dei registri IVA è occupato da un altro utente");
                return {PostStatus::Failed, why, Fail::Busy};
            }
            e.APROTNUM = prot->number;
        }
        auto giveBack = [&] {
            if (prot) accounts::releaseProtocol(s.regiva);
            s.numbering.release();
        };
        // A silent entry's header and rows go in as one batch of each table:
        // their locks are taken once and the records, pages and counts
        // written together (on a share each lock and write is a round trip
        // to the server).  The batches open before the entry number is read
        // and before the checks: the last entry and the rows' count are then
        // read from what the batches read when they took the tables (nobody
        // else can append or change the indexes meanwhile; on a share no
        // publishing lock, cache drop or header read of their own).  An
        // interactive entry keeps its single wait before the Retry/Cancel
        // box: the records go one by one.
        // (The last entry is read between the two batches' openings: the
        // rows' locks granted would make the headers' blocks be read again.)
        auto lastEntry = [&]() -> std::optional<int> {
            if (!s.head.setOrder(2)) return std::nullopt;   // checked by indexed(): only a damaged index
            s.head.goBottom();
            return std::max(s.head.eof() ? 1 : fInt(s.head, s.hf.PNTNUM) + 1, entryNumberFloor(s.head) + 1);
        };
        std::optional<int> next;
        const bool batched = opt.silent && beginBatches([&] { next = lastEntry(); });
        auto endUnused = [&] {
            if (batched) (void)endBatches();   // nothing written in them
        };
        if (!batched) next = lastEntry();
        if (!next) {
            endUnused();
            giveBack();
            why = notDone("l'indice di Prima Nota non ha l'ordine per data e numero");
            return {PostStatus::Failed, why};
        }
        e.APNTNUM = *next;
        const HeaderRecord header = buildHeader(e, ctx);
        const std::vector<RowRecord> entryRows = buildRows(e, ctx);
        if (!fits(header, entryRows.size(), why)) {
            endUnused();
            giveBack();
            return {PostStatus::Failed, why, Fail::Invalid};
        }
        Intent intent;
        intent.label(entryLabel(header.PNTDEL, header.PNTNUM));
        addEntry(intent, header, entryRows);
        if (prot && prot->recno)
            intent.raise("REGIVA", accounts::registerMatch(prot->year, e.AREGNUM, e.AREGTIP),
                       {{"REGPROT", Value(prot->number + 1)}});
        if (Status logged = intent.begin(!opt.silent || !opt.session || opt.syncEach); !logged) {
            endUnused();
            giveBack();
            why = notDone(logged.message.c_str());
            return {PostStatus::Failed, why, logged.fail};
        }
        if (prot && !opt.silent && opt.protocolDrawn) opt.protocolDrawn(prot->number);
        // The numbering lock is kept until the whole entry is written and the
        // register moved on: a station posting a group, which holds both
        // tables until it publishes, takes the register's lock only after it.
        bool writeFailed = false;
        bool ok = writeEntry(s.head, s.rows, header, entryRows, why, writeFailed);
        if (batched && !endBatches() && ok) {
            ok = false;
            writeFailed = true;
            why = notDone("errore di scrittura sull'archivio di Prima Nota");
        }
        if (!ok) {
            giveBack();
            if (writeFailed) {
                Intent undo;
                undo.label(intent.labelText(), true);
                removeKeys(undo, e.APNTDEL, e.APNTNUM);
                return failedWrite(intent, undo, why);
            }
            intent.cancel();
            return {PostStatus::Failed, why};
        }
        if (prot && !accounts::consumeProtocol(s.regiva, *prot)) {
            // The entry is written: the recovery moves the register on.
            s.numbering.release();
            intent.leavePending();
            return {PostStatus::Written, {}, Fail::None};
        }
        s.numbering.release();
        intent.done();
        return {PostStatus::Written, {}, Fail::None};
    }

    // Batches on both tables for one entry's records; false (none open)
    // when either is refused (its waits ask nothing): the records then go
    // one by one.
    // `between` runs once the headers' batch is open, before the rows' one.
    bool beginBatches(const std::function<void()>& between = {}) {
        const dbf::locks::CallerAsks quiet;
        try {
            if (s.head.beginBatch()) {
                if (between) between();
                if (s.rows.beginBatch()) return true;
            }
        } catch (const std::exception&) {
        }
        try {
            if (s.rows.inBatch()) (void)s.rows.endBatch();   // nothing written in it
            if (s.head.inBatch()) (void)s.head.endBatch();   // likewise
        } catch (const std::exception&) {
        }
        return false;
    }
    // The rows first: another station never sees a header without its rows.
    bool endBatches() {
        bool ok = false;
        try {
            ok = s.rows.endBatch();
        } catch (const std::exception&) {
        }
        try {
            ok = s.head.endBatch() && ok;
        } catch (const std::exception&) {
            ok = false;
        }
        return ok;
    }

    // Hides an entry this run wrote (taking back a run that failed); false
    // when some of it may be left (the caller leaves the undo pending).
    bool removeWritten(Date d, int n) {
        if (!s.head.setOrder(1) || !s.rows.setOrder(1)) return false;
        bool ok = true;
        for (uint32_t rec : entryRecords(s.rows, s.rf.PNTDEL, s.rf.PNTNUM, d, n))
            ok = lockKeeping(s.rows, rec, rule) && s.rows.goTo(rec) && s.rows.deleteRecord() && ok;
        for (uint32_t rec : entryRecords(s.head, s.hf.PNTDEL, s.hf.PNTNUM, d, n))
            ok = lockKeeping(s.head, rec, rule) && s.head.goTo(rec) && s.head.deleteRecord() && ok;
        ok = s.rows.commit() && ok;
        ok = s.head.commit() && ok;
        s.rows.unlock();
        s.head.unlock();
        return ok;
    }

    PostResult postMany(std::vector<EntryBuffer>& es, std::vector<BuildContext>& ctxs,
                        const std::vector<std::pair<Date, int>>& remove,
                        const std::function<bool()>& removeStored, std::string& why,
                        const std::function<void(Intent&)>& moreSteps, const std::function<Status()>& underLock) {
        if (!indexed(why)) return {PostStatus::Failed, why};
        (void)s.publish();   // a failure leaves the group to the recovery, which it told
        if (Fail f = Fail::Failed; !takeNumbering(why, f)) return {PostStatus::Failed, why, f};
        // The caller's look under the lock comes first: it may find there
        // the stored entries it replaces (`remove`), as they are once what
        // dead stations left is finished.
        if (underLock) {
            if (Status checked = underLock(); !checked) {
                s.numbering.release();
                why = checked.message;
                return {PostStatus::Failed, why, checked.fail};
            }
        }
        {
            // Neither a new entry nor one it replaces may be in a closed year.
            Date closing;
            Fail f = Fail::Invalid;
            bool open = readClosing(closing, why, f);
            for (size_t i = 0; open && i < es.size(); ++i) open = openDate(closing, es[i].APNTDEL, why);
            for (size_t i = 0; open && i < remove.size(); ++i) open = openDate(closing, remove[i].first, why);
            if (!open) {
                s.numbering.release();
                return {PostStatus::Failed, why, f};
            }
        }
        // Every protocol and entry number first: the register records stay
        // locked and move on only once every entry is written.
        struct Held {
            accounts::ProtocolHold h;
            int reg;
            std::string tip;
            int next;
        };
        std::vector<Held> held;
        auto giveBack = [&] {
            if (!held.empty()) accounts::releaseProtocol(s.regiva);
            s.numbering.release();
        };
        for (EntryBuffer& e : es) {
            if (e.AREGNUM <= 0) continue;
            if (!s.regiva.used()) s.regiva = openTable("REGIVA", false, rule);
            auto h = accounts::holdProtocol(s.regiva, e.APNTDEL, e.AREGNUM, e.AREGTIP, rule);
            if (!h) {
                giveBack();
                why = notDone("l'archivio dei registri IVA è occupato da un altro utente");
                return {PostStatus::Failed, why, Fail::Busy};
            }
            Held* found = nullptr;
            for (Held& x : held)
                if (x.h.year == h->year && x.reg == e.AREGNUM && sameText(x.tip, e.AREGTIP)) found = &x;
            if (!found) {
                held.push_back({*h, e.AREGNUM, e.AREGTIP, h->number});
                found = &held.back();
            }
            e.APROTNUM = found->h.recno ? found->next++ : 0;
        }
        if (!s.head.setOrder(2)) {   // checked by indexed(): only a damaged index gets here
            giveBack();
            why = notDone("l'indice di Prima Nota non ha l'ordine per data e numero");
            return {PostStatus::Failed, why};
        }
        s.head.goBottom();
        int number = std::max(s.head.eof() ? 1 : fInt(s.head, s.hf.PNTNUM) + 1, entryNumberFloor(s.head) + 1);
        std::vector<HeaderRecord> heads;
        std::vector<std::vector<RowRecord>> rowsOf;
        Intent intent;
        for (auto& [d, n] : remove) {
            intent.replace("PRINOTA", entryMatch(d, n), {});
            intent.replace("PRINOTA2", entryMatch(d, n), {});
        }
        size_t newRows = 0;
        for (size_t i = 0; i < es.size(); ++i) {
            es[i].APNTNUM = number++;
            heads.push_back(buildHeader(es[i], ctxs[i]));
            rowsOf.push_back(buildRows(es[i], ctxs[i]));
            addEntry(intent, heads.back(), rowsOf.back());
            newRows += rowsOf.back().size();
        }
        for (size_t i = 0; i < es.size(); ++i)
            if (!fits(heads[i], i + 1 == es.size() ? newRows : 0, why)) {
                giveBack();
                return {PostStatus::Failed, why, Fail::Invalid};
            }
        if (heads.size() == 1)
            intent.label(entryLabel(heads[0].PNTDEL, heads[0].PNTNUM));
        else if (!heads.empty())
            intent.label("registrazione delle scritture dalla n. " + std::to_string(heads.front().PNTNUM) + " del " +
                         heads.front().PNTDEL.toString() + " alla n. " + std::to_string(heads.back().PNTNUM) +
                         " del " + heads.back().PNTDEL.toString());
        for (const Held& x : held)
            if (x.h.recno)
                intent.raise("REGIVA", accounts::registerMatch(x.h.year, x.reg, x.tip), {{"REGPROT", Value(x.next)}});
        if (moreSteps) moreSteps(intent);
        if (Status logged = intent.begin(true); !logged) {
            giveBack();
            why = notDone(logged.message.c_str());
            return {PostStatus::Failed, why, logged.fail};
        }
        for (size_t i = 0; i < es.size(); ++i) {
            bool writeFailed = false;
            if (writeEntry(s.head, s.rows, heads[i], rowsOf[i], why, writeFailed)) continue;
            try {
                for (size_t k = 0; k < i; ++k)
                    if (!removeWritten(es[k].APNTDEL, es[k].APNTNUM)) writeFailed = true;
            } catch (const std::exception&) {
                writeFailed = true;
            }
            giveBack();
            if (writeFailed) {
                Intent undo;
                undo.label(intent.labelText(), true);
                for (const EntryBuffer& x : es) removeKeys(undo, x.APNTDEL, x.APNTNUM);
                return failedWrite(intent, undo, why);
            }
            intent.cancel();
            return {PostStatus::Failed, why};
        }
        bool finished = true;
        try {
            finished = !removeStored || removeStored();
        } catch (const std::exception&) {
            finished = false;
        }
        for (const Held& x : held) {
            if (!x.h.recno) continue;
            accounts::ProtocolHold last = x.h;
            last.number = x.next - 1;
            finished = accounts::consumeProtocol(s.regiva, last) && finished;
        }
        giveBack();
        if (finished)
            intent.done();
        else
            intent.leavePending();   // the recovery finishes what is left
        return {PostStatus::Written, {}, Fail::None};
    }

    // Locks every header and row of the stored entry in the session's areas.
    // Gone when no header of it is stored any more (another station deleted
    // or renumbered it since it was loaded): nothing is locked then.
    enum class Stored { Locked, Busy, Gone };
    Stored lockStored(std::vector<uint32_t>& heads, std::vector<uint32_t>& rowRecs) {
        // Both orders are there once indexed() holds.
        if (!s.head.setOrder(1) || !s.rows.setOrder(1)) return Stored::Busy;
        heads = entryRecords(s.head, s.hf.PNTDEL, s.hf.PNTNUM, e.OPNTDEL, e.OPNTNUM);
        rowRecs = entryRecords(s.rows, s.rf.PNTDEL, s.rf.PNTNUM, e.OPNTDEL, e.OPNTNUM);
        if (heads.empty()) return Stored::Gone;
        if (!lockAll(s.head, heads, rule) || !lockAll(s.rows, rowRecs, rule)) {
            s.head.unlock();
            s.rows.unlock();
            return Stored::Busy;
        }
        dropGone(heads, rowRecs);
        if (heads.empty()) {
            s.head.unlock();
            s.rows.unlock();
            return Stored::Gone;
        }
        return Stored::Locked;
    }

    // Found before they were locked: what another station deleted or
    // changed meanwhile is not the entry any more.
    void dropGone(std::vector<uint32_t>& heads, std::vector<uint32_t>& rowRecs) {
        auto still = [&](dbf::Area& a, int dateIdx, int numIdx, std::vector<uint32_t>& recs) {
            std::erase_if(recs, [&](uint32_t rec) {
                return !a.goTo(rec) || a.deleted() || fDate(a, dateIdx) != e.OPNTDEL || fInt(a, numIdx) != e.OPNTNUM;
            });
        };
        still(s.head, s.hf.PNTDEL, s.hf.PNTNUM, heads);
        still(s.rows, s.rf.PNTDEL, s.rf.PNTNUM, rowRecs);
    }

    bool hideStored(const std::vector<uint32_t>& heads, const std::vector<uint32_t>& rowRecs) {
        bool ok = true;
        for (uint32_t rec : rowRecs)
            ok = s.rows.goTo(rec) && s.rows.deleteRecord() && ok;
        for (uint32_t rec : heads)
            ok = s.head.goTo(rec) && s.head.deleteRecord() && ok;
        ok = s.rows.commit() && ok;
        ok = s.head.commit() && ok;
        s.rows.unlock();
        s.head.unlock();
        return ok;
    }

    PostResult rewrite(bool keepNew, std::string& why) {
        if (!indexed(why)) return {PostStatus::Failed, why};
        (void)s.publish();   // likewise
        std::vector<uint32_t> heads, rowRecs;
        switch (lockStored(heads, rowRecs)) {
        case Stored::Locked:
            break;
        case Stored::Gone:
            why = notDone("la registrazione non è più in archivio (cancellata o rinumerata da un altro utente)");
            return {PostStatus::Failed, why, Fail::Gone};
        case Stored::Busy:
            why = notDone("la registrazione è occupata da un altro utente");
            return {PostStatus::Failed, why, Fail::Busy};
        }
        // The journal's turn: a station posting a group of entries holds
        // the tables' locks until it publishes, and lets waiters in then.
        if (Fail f = Fail::Failed; !takeNumbering(why, f)) {
            s.head.unlock();
            s.rows.unlock();
            return {PostStatus::Failed, why, f};
        }
        if (finishedOthers > 0) {
            // What was finished may have been this entry's records.
            dropGone(heads, rowRecs);
            if (heads.empty()) {
                s.numbering.release();
                s.head.unlock();
                s.rows.unlock();
                why = notDone("la registrazione non è più in archivio (cancellata o rinumerata da un altro utente)");
                return {PostStatus::Failed, why, Fail::Gone};
            }
        }
        struct Turn {
            NumberingLock& n;
            ~Turn() { n.release(); }
        } turn{s.numbering};
        {
            // Neither the stored date nor (on a rewrite) the new one may be
            // in a closed year.
            Date closing;
            Fail f = Fail::Invalid;
            if (!readClosing(closing, why, f) || !openDate(closing, e.OPNTDEL, why) ||
                (keepNew && !openDate(closing, e.APNTDEL, why))) {
                s.head.unlock();
                s.rows.unlock();
                return {PostStatus::Failed, why, f};
            }
        }
        // The stored entry goes and (on a rewrite) the new one takes its
        // place, as one intent: a crash leaves one of the two, never both.
        Intent intent;
        intent.label((keepNew ? "modifica della " : "cancellazione della ") + entryLabel(e.OPNTDEL, e.OPNTNUM));
        intent.replace("PRINOTA", entryMatch(e.OPNTDEL, e.OPNTNUM), {});
        intent.replace("PRINOTA2", entryMatch(e.OPNTDEL, e.OPNTNUM), {});
        HeaderRecord header;
        std::vector<RowRecord> entryRows;
        if (keepNew) {
            header = buildHeader(e, ctx);
            entryRows = buildRows(e, ctx);
            if (!fits(header, entryRows.size(), why, false)) {   // the old rows stay in the table until a pack
                s.head.unlock();
                s.rows.unlock();
                return {PostStatus::Failed, why, Fail::Invalid};
            }
            addEntry(intent, header, entryRows);
        }
        if (Status logged = intent.begin(!opt.silent || !opt.session || opt.syncEach); !logged) {
            s.head.unlock();
            s.rows.unlock();
            why = notDone(logged.message.c_str());
            return {PostStatus::Failed, why, logged.fail};
        }
        // Should a write fail and its taking back too: the stored entry as
        // it is now, and nothing under the new key.
        Intent undo;
        undo.label(intent.labelText(), true);
        if (keepNew) {
            std::vector<FieldValues> oldHeads, oldRows;
            for (uint32_t rec : heads)
                if (s.head.goTo(rec)) oldHeads.push_back(allFields(s.head));
            for (uint32_t rec : rowRecs)
                if (s.rows.goTo(rec)) oldRows.push_back(allFields(s.rows));
            if (!(e.APNTDEL == e.OPNTDEL && e.APNTNUM == e.OPNTNUM)) removeKeys(undo, e.APNTDEL, e.APNTNUM);
            undo.replace("PRINOTA", entryMatch(e.OPNTDEL, e.OPNTNUM), std::move(oldHeads));
            undo.replace("PRINOTA2", entryMatch(e.OPNTDEL, e.OPNTNUM), std::move(oldRows));
        }
        bool writeFailed = false;
        if (keepNew && s.head.exclusive() && s.rows.exclusive()) {
            // Held exclusively: no locks to keep, the session's areas serve.
            if (!writeEntry(s.head, s.rows, header, entryRows, why, writeFailed))
                return writeFailed ? failedWrite(intent, undo, why) : (intent.cancel(), PostResult{PostStatus::Failed, why, Fail::Failed});
        } else if (keepNew) {
            // The new records go through second areas, since an append
            // releases the other locks of its area; they are written before
            // the stored ones are hidden, so a stop never loses the entry.
            dbf::Area head2 = openTable("PRINOTA", false, rule);
            dbf::Area rows2 = openTable("PRINOTA2", false, rule);
            bool ok = head2.used() && rows2.used();
            if (!ok) why = notDone("l'archivio di Prima Nota è occupato da un altro utente");
            if (ok) ok = writeEntry(head2, rows2, header, entryRows, why, writeFailed);
            head2.close();
            rows2.close();
            if (!ok) {
                s.head.unlock();
                s.rows.unlock();
                if (writeFailed) return failedWrite(intent, undo, why);
                intent.cancel();
                return {PostStatus::Failed, why};
            }
        }
        bool hidden = false;
        try {
            hidden = hideStored(heads, rowRecs);
        } catch (const std::exception&) {
        }
        if (!hidden) {
            // The new records are in: the recovery hides what is left of the
            // old ones.
            intent.leavePending();
            markForCheck({"PRINOTA", "PRINOTA2"});
            return {PostStatus::Written, {}, Fail::None};
        }
        intent.done();
        return {PostStatus::Written, {}, Fail::None};
    }
};

// The room a posting may take on the disk: a new block for each file it
// makes grow (the two tables, their indexes and the indexes' journals, the
// log, the register), and the intent.
constexpr unsigned long long kPostingRoom = 64 * 1024;

// A failed write whose disk is full says so, with the room a posting needs.
PostResult withDiskCause(PostResult r, const company::Company& company) {
    if (r.status != PostStatus::Failed || (r.fail != Fail::Io && r.fail != Fail::Failed)) return r;
    if (std::string full = tables::diskShortText(company.folder().string(), kPostingRoom, "la registrazione"); !full.empty()) {
        r.message = notDone(full.c_str());
        r.fail = Fail::Io;
    }
    return r;
}

// An error of the engine the posting did not catch where it arose: the
// entry is not written (what was taken back, or left to the recovery, was
// said by the step that failed).
PostResult engineFailure(const std::exception& ex) {
    return {PostStatus::Failed, notDone(failureText(ex).c_str()), Fail::Io};
}

PostResult postOne(const company::Company& company, PostMode mode, EntryBuffer& e, const PostOptions& opt);
PostResult postSeveral(const company::Company& company, std::vector<EntryBuffer>& entries,
                       const std::vector<std::pair<Date, int>>& remove, const std::function<bool()>& removeStored,
                       JournalSession& session, bool oneSided, std::optional<int> idReg,
                       const std::function<void(tables::Intent&)>& moreSteps, const std::function<Status()>& underLock);

}  // namespace

// The engine's errors come back to the posting as exceptions, which it
// turns into the entry's refusal with the cause (never the error dialog:
// the posting takes back what it wrote and says why).
PostResult postEntry(const company::Company& company, PostMode mode, EntryBuffer& e, const PostOptions& opt) {
    const EngineErrorsThrown thrown;
    try {
        return withDiskCause(postOne(company, mode, e, opt), company);
    } catch (const std::exception& ex) {
        e.NOK = 0;
        return withDiskCause(engineFailure(ex), company);
    }
}

PostResult postEntries(const company::Company& company, std::vector<EntryBuffer>& entries,
                       const std::vector<std::pair<Date, int>>& remove, const std::function<bool()>& removeStored,
                       JournalSession& session, bool oneSided, std::optional<int> idReg,
                       const std::function<void(tables::Intent&)>& moreSteps,
                       const std::function<Status()>& underLock) {
    const EngineErrorsThrown thrown;
    try {
        return withDiskCause(
            postSeveral(company, entries, remove, removeStored, session, oneSided, idReg, moreSteps, underLock), company);
    } catch (const std::exception& ex) {
        for (EntryBuffer& e : entries) e.NOK = 0;
        return withDiskCause(engineFailure(ex), company);
    }
}

namespace {

PostResult postOne(const company::Company& company, PostMode mode, EntryBuffer& e, const PostOptions& opt) {
    // The company's tables are those of its folder for the whole posting.
    const company::UsingCompany in(company);
    const BuildContext settings = buildContext(company.settings());
    const int nMode = static_cast<int>(mode);
    const bool interactive = !opt.silent;
    // The rows to be written must balance: a silent entry that does not is
    // refused (a generator's fault must never reach the journal), an
    // interactive one is asked about, as is one whose dialog shows a
    // difference.  A delete writes nothing that could be unbalanced: the
    // caller asks its own question (saveEntry).
    const Decimal imbalance = mode == PostMode::Delete ? Decimal() : entryImbalance(e, settings);
    // Amounts too wide for their fields are named first (the widths are
    // checked again below, with the session's context).
    if (!interactive && !imbalance.isZero() && !opt.oneSided) {
        const BuildContext& bc = settings;
        if (std::string bad = fieldOverflow(buildHeader(e, bc), buildRows(e, bc)); !bad.empty()) {
            e.NOK = 0;
            return {PostStatus::Failed, notDone(bad.c_str()), Fail::Invalid};
        }
    }
    if (!interactive && !imbalance.isZero() && !opt.oneSided) {
        e.NOK = 0;
        PostResult r{PostStatus::Failed,
                     notDone(("la registrazione non quadra (differenza fra dare e avere " +
                              imbalance.toString(2) + ")").c_str()),
                     Fail::Invalid};
        return r;
    }
    const bool unbalanced = mode != PostMode::Delete && (!e.ADIFDA.round(2).isZero() || !imbalance.isZero());
    if (interactive && unbalanced) {
        if (!opt.confirm || !opt.confirm("ATTENZIONE: REGISTRAZIONE FUORI QUADRATURA !\rCONFERMI UGUALMENTE ?")) {
            e.NOK = 0;
            return {PostStatus::Refused, {}, Fail::Invalid};
        }
    }
    const RetryRule rule = quickRule(interactive);
    std::optional<JournalSession> own;
    JournalSession* s = opt.session;
    if (!s || !s->ok()) {
        own.emplace(rule);
        s = &*own;
    }
    PostResult result;
    std::string why;
    if (!s->ok()) {
        why = notDone(s->openProblem.empty() ? "l'archivio di Prima Nota non può essere aperto"
                                             : s->openProblem.c_str());
        result = {PostStatus::Failed, why};
    } else if (nMode < 1 || nMode > 3) {
        result = {PostStatus::Failed, "Modo di registrazione non valido"};
    } else {
        Poster p{e, opt, *s, rule, {}};
        // Other sessions' groups of this process are published first; this
        // session's too, unless the entry joins it.  (A publishing that
        // failed left its entries to the recovery, which it told.)
        (void)publishOthers(p.groupable() && nMode == 1 ? s : nullptr);   // a failure left their entries to the recovery, which it told
        if (nMode != 3) {
            p.ctx.idReg = opt.idReg;
            p.ctx.partyName = interactive ? opt.partyName : std::string();
            p.ctx.note = noteIn(company.settings(), *s, e);
            p.ctx.tipoCorrispettivi = settings.tipoCorrispettivi;
            p.ctx.contoClienti = settings.contoClienti;
            p.ctx.contoFornitori = settings.contoFornitori;
        }
        // Amounts that cannot be stored refuse the entry before anything is
        // locked, drawn or written.
        if (nMode != 3) {
            p.built.emplace(buildHeader(e, p.ctx), buildRows(e, p.ctx));
            why = fieldOverflow(p.built->first, p.built->second);
        }
        if (!why.empty())
            result = {PostStatus::Failed, why = notDone(why.c_str())};
        else
            result = nMode == 1 ? p.post(why) : p.rewrite(nMode == 2, why);
    }
    if (result.status == PostStatus::Failed) {
        if (own) {
            // What is left to write after a failure asks nothing more: the
            // call had its box.
            const dbf::locks::CallerAsks quiet;
            own->close();
        }
        e.NOK = 0;
        return result;
    }
    e.NOK = 2;
    return result;
}

}  // namespace

const char* postedMessage(PostMode mode) {
    switch (mode) {
    case PostMode::Update: return "PRIMA NOTA AGGIORNATA !";
    case PostMode::Delete: return "PRIMA NOTA CANCELLATA !";
    case PostMode::New: break;
    }
    return "PRIMA NOTA SALVATA !";
}

namespace {

PostResult postSeveral(const company::Company& company, std::vector<EntryBuffer>& entries,
                       const std::vector<std::pair<Date, int>>& remove, const std::function<bool()>& removeStored,
                       JournalSession& session, bool oneSided, std::optional<int> idReg,
                       const std::function<void(tables::Intent&)>& moreSteps,
                       const std::function<Status()>& underLock) {
    const company::UsingCompany in(company);
    const BuildContext settings = buildContext(company.settings());
    PostOptions opt;
    opt.session = &session;
    std::vector<BuildContext> ctxs;
    for (EntryBuffer& e : entries) {
        BuildContext c = settings;
        c.idReg = idReg;
        c.note = noteIn(company.settings(), session, e);
        if (std::string bad = fieldOverflow(buildHeader(e, c), buildRows(e, c)); !bad.empty())
            return {PostStatus::Failed, notDone(bad.c_str()), Fail::Invalid};
        // A generator's entry that does not balance stops the whole run.
        if (const Decimal d = entryImbalance(e, c); !d.isZero() && !oneSided)
            return {PostStatus::Failed,
                    notDone(("la registrazione del " + e.APNTDEL.toString() + " non quadra (differenza fra dare e avere " +
                             d.toString(2) + ")").c_str()),
                    Fail::Invalid};
        ctxs.push_back(std::move(c));
    }
    if (!session.ok())
        return {PostStatus::Failed, notDone(session.openProblem.empty() ? "l'archivio di Prima Nota non può essere aperto"
                                                                        : session.openProblem.c_str())};
    (void)publishOthers(&session);   // its own group is published by the run
    EntryBuffer none;
    Poster p{entries.empty() ? none : entries.front(), opt, session, quickRule(false), {}};
    std::string why;
    PostResult r = p.postMany(entries, ctxs, remove, removeStored, why, moreSteps, underLock);
    for (EntryBuffer& e : entries) e.NOK = r ? 2 : 0;
    return r;
}

}  // namespace

void registerJournalRoutines() {
    tables::registerArchiveRoutines();
    accounts::registerAccountsRoutines();
    registerRoutine("PNOTA_INF", [](std::span<const Value> args) {
        if (args.empty() || !args[0].isText()) return Value(std::string());
        return Value(entryListText(dbf::area(args[0].asText())));
    });
}

}  // namespace ctb::journal
