#include "journal/pnota.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <tuple>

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
#include "journal/entrycalc.h"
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
std::string nameFor(const company::Company& company, int code, const std::string& debit, const std::string& credit,
                    JournalSession* keep = nullptr) {
    const std::string reg = partyKind(company.settings(), debit, credit);
    if (reg != "CLI" && reg != "FOR") return {};
    const bool cli = reg == "CLI";
    const char* table = cli ? "CLIENTI" : "FORNITO";
    // A session's group reads each name once while it holds the journal
    // (on a share a name read is several round trips to the server).
    const std::string key = (cli ? "C" : "F") + std::to_string(code);
    if (keep)
        for (const auto& [k, name] : keep->group.names)
            if (k == key) return name;
    dbf::Area own;
    dbf::Area& a = keep ? (cli ? keep->customers : keep->suppliers) : own;
    if (!a.used()) a = company.open(table, false, RetryRule{});
    std::string name = partyName(a, cli ? "CODCLI" : "CODFOR", cli ? "DESCLI" : "DESFOR", code);
    own.close();
    if (keep && keep->grouping) keep->group.names.emplace_back(key, name);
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

// The next entry number of an open PRINOTA area: the last entry's + 1,
// never at or below the journal's floor; nullopt without the order by date
// and number (a damaged index).
std::optional<int> nextNumberIn(dbf::Area& head, int pntnum) {
    if (!head.setOrder(2)) return std::nullopt;
    head.goBottom();
    return std::max(head.eof() ? 1 : fInt(head, pntnum) + 1, entryNumberFloor(head) + 1);
}

// A stored row into the entry buffer: a VAT line, the customer or supplier
// account, the VAT account or a free row, as its position says.
void addStoredRow(EntryBuffer& e, const RowRecord& r, const accounts::Chart& chart) {
    const bool debit = sameText(r.SEGNO, "D");
    const std::string descr = accounts::chartDescription(chart, r.CONTO);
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

}  // namespace

// ---- loading and texts --------------------------------------------------------

Status loadEntry(const company::Company& company, const dbf::Area& header, EntryBuffer& e, const accounts::Chart* chart) {
    if (!header.used() || header.eof()) return Status::failed(Fail::Gone, "Registrazione non trovata in Prima Nota !");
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

    std::optional<Result<accounts::Chart>> own;
    if (!chart) {
        own = accounts::loadChart(company);
        if (!*own) return own->status();
        chart = &own->value();
    }
    e.ACFDA = e.ACFAV = e.AIVADA = e.AIVAAV = std::string(6, ' ');
    e.CR_X.clear();
    e.DA_X.clear();

    // Rows that cannot be read make the entry unreadable: a buffer loaded
    // without them must never be saved back.
    dbf::Area rows = company.open("PRINOTA2", false, RetryRule{});
    if (!rows.used()) return openFailed("l'archivio delle righe di Prima Nota ");
    const Status unreadable = Status::failed(
        Fail::Io, cp1252("L'indice delle righe di Prima Nota è danneggiato (eseguire Verifica Archivi) !"));
    if (!rows.setOrder(1)) {
        rows.close();
        return unreadable;
    }
    RowFields rf(rows);
    for (uint32_t rec : entryRecords(rows, rf.PNTDEL, rf.PNTNUM, h.PNTDEL, h.PNTNUM)) {
        if (!rows.goTo(rec)) {
            rows.close();
            return unreadable;
        }
        addStoredRow(e, rf.read(rows), *chart);
    }
    rows.close();
    return Status::done();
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
    return nameFor(company, code, e.ACFDA, e.ACFAV);
}

std::string entryNote(const company::Company& company, const EntryBuffer& e) {
    return buildNote(e, [&](int code, const std::string& d, const std::string& c) {
        return nameFor(company, code, d, c);
    });
}

namespace {
// entryNote with the registers kept open in the session (the company's).
std::string noteIn(const company::Company& company, JournalSession& s, const EntryBuffer& e) {
    return buildNote(e, [&](int code, const std::string& d, const std::string& c) {
        return nameFor(company, code, d, c, &s);
    });
}
}  // namespace

std::string entryLabel(Date date, int number) {
    return "registrazione n. " + std::to_string(number) + " del " + date.toString();
}

int nextEntryNumber(const company::Company& company) {
    dbf::Area a = company.open("PRINOTA", false, RetryRule{});
    if (!a.used()) return 0;
    const std::optional<int> n = nextNumberIn(a, a.fieldIndex("PNTNUM"));
    a.close();
    return n.value_or(0);   // no date/number order: the number is unknown
}

// ---- the session --------------------------------------------------------------

JournalSession::JournalSession(const company::Company& company, const RetryRule& rule, bool exclusive)
    : co(company), folder(company.folder()) {
    head = co.open("PRINOTA", exclusive, rule);
    if (!head.used()) opened = openFailed("l'archivio di Prima Nota ");
    rows = co.open("PRINOTA2", exclusive, rule);
    if (!rows.used() && opened) opened = openFailed("l'archivio delle righe di Prima Nota ");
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
    group.names.clear();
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
    if (!ok) markForCheck(folder, {"PRINOTA", "PRINOTA2"});
    numbering.release();
    group.entries = 0;
    return ok;
}

void JournalSession::close() {
    (void)publish();   // a failure is left to the recovery, which it told
    // The intents of a silent run are synced once, at its end; the records
    // of its groups go, once the tables are on disk.
    if (head.used()) {
        tables::dropDoneRuns(folder, {"PRINOTA", "PRINOTA2", "REGIVA"});
        tables::syncIntents(folder);
    }
    numbering.release();
    head.close();
    rows.close();
    regiva.close();
    customers.close();
    suppliers.close();
    // Closed, the session posts nothing more: said as why it is not open.
    closed_ = true;
    if (opened) opened = Status::failed(Fail::Failed, cp1252("la sessione di Prima Nota è già stata chiusa"));
}

// ---- the posting engine ---------------------------------------------------------

namespace {

Status notDoneStatus(Fail f, const char* why) { return Status::failed(f, notDone(why)); }
// A failure told in the code page, as the posting's.
Status notDoneStatus(const Status& why) {
    return Status::failed(why.fail, cp1252("Registrazione non eseguita:\r") + why.message + " !");
}

// The session's journal could not be opened.
Status notOpened(const JournalSession& s) {
    if (s.opened) return notDoneStatus(Fail::Failed, "l'archivio di Prima Nota non può essere aperto");
    return notDoneStatus(s.opened);
}

Status goneEntry() {
    return notDoneStatus(Fail::Gone, "la registrazione non è più in archivio (cancellata o rinumerata da un altro utente)");
}

// The steps of a posting, each on its own: the checks, the drawing of the
// numbers (under the journal's numbering lock), the writing of the header
// and rows, the writing of the intent that holds them, the moving on of the
// VAT register.  A step that fails says why (already as the refusal the
// user reads) and leaves nothing behind but what it says.
struct Poster {
    EntryBuffer& e;
    const PostOptions& opt;
    JournalSession& s;
    RetryRule rule;
    BuildContext ctx;
    // The records as built for the width check, before the numbers were
    // drawn (a new entry's numbers are set into them once drawn).
    std::optional<std::pair<HeaderRecord, std::vector<RowRecord>>> built = {};
    // Operations of dead stations finished when the numbering lock was taken.
    int finishedOthers = 0;
    // A run's records as built for the width checks, in its entries' order
    // (their numbers set once drawn).
    std::vector<std::pair<HeaderRecord, std::vector<RowRecord>>> builtRun = {};
    // The register records the index named before the numbering lock was
    // taken, by register and year (registerName).
    std::vector<std::pair<std::string, uint32_t>> namedRegisters = {};

    std::pair<HeaderRecord, std::vector<RowRecord>> records() {
        if (!built) return {buildHeader(e, ctx), buildRows(e, ctx)};
        auto r = std::move(*built);
        built.reset();
        setNumbers(r.first, r.second, e.APNTNUM, e.APROTNUM);
        return r;
    }

    // The intent of an entry is synced before the tables change when the
    // user confirmed it or it is posted alone (PostOptions::syncEach).
    bool syncsEach() const { return !opt.silent || !opt.session || opt.syncEach; }

    void unlockJournal() {
        s.head.unlock();
        s.rows.unlock();
    }

    // The register records held and the numbering lock, given back.
    void giveBack(bool protocols) {
        if (protocols) accounts::releaseProtocol(s.regiva);
        s.numbering.release();
    }

    // ---- checks

    // The journal's order numbers the engine needs: a table whose index lost
    // its tags is refused with a message (never an error thrown at the caller).
    Status indexed() {
        for (dbf::Area* a : {&s.head, &s.rows}) {
            std::string p = a->indexProblem();
            if (p.empty() && a->orderCount() < (a == &s.head ? 2 : 1)) p = "indice incompleto";
            if (!p.empty())
                return Status::failed(Fail::Failed, cp1252("Registrazione non eseguita:\rl'archivio " + a->alias() +
                                                           " ha l'indice danneggiato (" + p +
                                                           ").\rEseguire Verifica Archivi dal menu Utility !"));
        }
        return Status::done();
    }

    // The company's last closing, read under the numbering lock: a closing
    // another station has just made counts.  A closing that cannot be read
    // refuses the posting.
    Result<Date> readClosing() {
        Result<Date> c = lastClosingDate(std::filesystem::path(s.head.fileName()).parent_path());
        if (!c) return Result<Date>::failed(c.fail(), cp1252("Registrazione non eseguita:\r") + c.message() + " !");
        return c;
    }
    // A date on or before the closing belongs to the archived year: refused.
    static Status openDate(Date closing, Date day) {
        const Status open = checkDateOpen(closing, day);
        return open ? open : notDoneStatus(open);
    }
    // The closing read, then each of `days` looked at in order.
    Status openDates(const std::vector<Date>& days) {
        Result<Date> closing = readClosing();
        if (!closing) return closing.status();
        for (Date d : days)
            if (Status open = openDate(*closing, d); !open) return open;
        return Status::done();
    }
    // The numbers drawn fit their fields, and the journal's rows stay within
    // what the row numbering can number.
    Status fits(const HeaderRecord& header, size_t newRows, bool drawn = true) {
        Status fit = headerLayout().fits(header);
        // The register moves on to the protocol after the one drawn.
        if (fit && drawn && header.PROTNUM > 0) fit = numberFits("REGIVA", "REGPROT", Decimal(header.PROTNUM) + 1);
        if (!fit) return notDoneStatus(fit.fail, fit.message.c_str());
        const Status rows = journalRowsFit(uint64_t(s.rows.recCount()) + newRows);
        return rows ? rows : notDoneStatus(rows);
    }

    // ---- numbers

    // The journal's numbering lock; with it, what other stations left
    // pending when they died (or left to the recovery) is finished first
    // (company::finishAbandoned), so that no number such an operation drew
    // is drawn again.  A failure (the lock stays busy, what was left cannot
    // be finished) leaves the lock free: nothing may be drawn then.
    Status takeNumbering() {
        if (!s.numbering.acquire(s.head.fileName(), rule, s.head.fileIdentity()))
            return notDoneStatus(Fail::Busy, "la numerazione di Prima Nota è occupata da un altro utente");
        Result<int> finished = finishAbandoned(s.folder, rule);
        if (!finished) {
            s.numbering.release();
            return Status::failed(finished.fail(),
                                  cp1252("Registrazione non eseguita:\roperazioni interrotte di un'altra postazione non completate (") +
                                      finished.message() + ") !");
        }
        finishedOthers = *finished;
        return Status::done();
    }

    // The register record of `x`'s VAT register and year, locked, with its
    // next protocol (recno 0: the register has no record for the year).
    Result<accounts::ProtocolHold> holdRegister(const EntryBuffer& x) {
        if (!s.regiva.used()) s.regiva = s.co.open("REGIVA", false, rule);
        std::optional<uint32_t> named;
        for (const auto& [key, rec] : namedRegisters)
            if (key == registerName(x)) named = rec;
        if (auto h = accounts::holdProtocol(s.regiva, x.APNTDEL, x.AREGNUM, x.AREGTIP, rule, named)) return *h;
        return Result<accounts::ProtocolHold>::failed(
            Fail::Busy, notDone("l'archivio dei registri IVA è occupato da un altro utente"));
    }

    // The register and year `x` draws its protocol from.
    static std::string registerName(const EntryBuffer& x) {
        return std::to_string(accounts::protocolYear(x.APNTDEL)) + "/" + std::to_string(x.AREGNUM) + "/" +
               alltrim(x.AREGTIP);
    }

    // Before the numbering lock: the register table opened and the record
    // of `x`'s register looked up in its index, while others may still
    // draw (on a share an open and an index read are several round trips
    // to the server).  Under the lock the record is only locked and read.
    // Nothing is refused here: what cannot be had is tried again there.
    void findRegister(const EntryBuffer& x) {
        if (x.AREGNUM <= 0) return;
        const std::string name = registerName(x);
        for (const auto& named : namedRegisters)
            if (named.first == name) return;
        try {
            // A table busy now is waited for, and asked about, under the lock.
            if (!s.regiva.used()) s.regiva = s.co.open("REGIVA", false, RetryRule{false, 0.0});
            if (std::optional<uint32_t> rec = accounts::protocolRecord(s.regiva, x.APNTDEL, x.AREGNUM, x.AREGTIP))
                namedRegisters.emplace_back(name, *rec);
        } catch (const std::exception&) {
        }
    }

    // ---- writing the records

    // Takes back what writeEntry appended, best effort: what cannot be
    // taken back here is left to the recovery through the undo intent the
    // caller leaves pending.  No second Retry/Cancel box.
    static void takeBack(dbf::Area& head, dbf::Area& rows, uint32_t headRec, const std::vector<uint32_t>& written) {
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
    }

    // Appends the header and reads it back (its record in `headRec` once
    // appended).
    Status appendHeader(dbf::Area& head, const HeaderFields& hf, const HeaderRecord& header, uint32_t& headRec) {
        if (!appendRetry(head, rule))
            return notDoneStatus(Fail::Failed, "l'archivio di Prima Nota non accetta nuove registrazioni");
        headRec = head.recNo();
        const bool headWritten = hf.write(head, header) && head.commit();
        if (!headWritten || !head.goTo(headRec) || !hf.holds(head, header))
            return notDoneStatus(Fail::Io, "errore di scrittura sull'archivio di Prima Nota");
        head.unlock();
        return Status::done();
    }

    // Appends the rows, each read back once written (`written`: their records).
    Status appendRows(dbf::Area& rows, const RowFields& rf, const std::vector<RowRecord>& entryRows,
                      std::vector<uint32_t>& written) {
        for (const RowRecord& r : entryRows) {
            if (!appendRetry(rows, rule))
                return notDoneStatus(Fail::Failed, "l'archivio delle righe di Prima Nota non accetta nuove righe");
            written.push_back(rows.recNo());
            if (!rf.write(rows, r) || !rf.holds(rows, r))
                return notDoneStatus(Fail::Io, "errore di scrittura sull'archivio delle righe di Prima Nota");
        }
        if (!rows.commit()) return notDoneStatus(Fail::Io, "errore di scrittura sull'indice delle righe di Prima Nota");
        rows.unlock();
        return Status::done();
    }

    // Appends the header and the rows in the given areas.  On a refusal
    // (Fail::Failed) or a failed write (Fail::Io: the indexes are to be
    // checked) part-way, everything appended here is taken back first.
    Status writeEntry(dbf::Area& head, dbf::Area& rows, const HeaderRecord& header,
                      const std::vector<RowRecord>& entryRows) {
        // The session's areas have their fields bound once.
        std::optional<HeaderFields> ownHf;
        std::optional<RowFields> ownRf;
        if (&head != &s.head) ownHf.emplace(head);
        if (&rows != &s.rows) ownRf.emplace(rows);
        const HeaderFields& hf = ownHf ? *ownHf : s.hf;
        const RowFields& rf = ownRf ? *ownRf : s.rf;
        uint32_t headRec = 0;
        std::vector<uint32_t> written;
        try {
            Status w = appendHeader(head, hf, header, headRec);
            if (w) w = appendRows(rows, rf, entryRows, written);
            if (!w && headRec) takeBack(head, rows, headRec, written);
            return w;
        } catch (const std::exception& ex) {
            Status w = notDoneStatus(Fail::Io, failureText(ex).c_str());
            try {
                takeBack(head, rows, headRec, written);
            } catch (...) {
            }
            return w;
        }
    }

    // ---- the intent

    // The new entry's records as the intent's first two steps: the header
    // and the rows under the entry's key.
    static void addEntry(Intent& intent, const HeaderRecord& header, const std::vector<RowRecord>& entryRows) {
        std::vector<FieldValues> hv;
        hv.push_back(headerValues(header));
        intent.replace("PRINOTA", entryMatch(header.PNTDEL, header.PNTNUM), std::move(hv));
        std::vector<FieldValues> rv;
        rv.reserve(entryRows.size());
        for (const RowRecord& r : entryRows) rv.push_back(rowValues(r));
        intent.replace("PRINOTA2", entryMatch(header.PNTDEL, header.PNTNUM), std::move(rv));
    }

    // The intent written to the log before anything changes.
    Status begun(Intent& intent, bool sync) const {
        if (Status logged = intent.begin(s.folder, sync); !logged) return notDoneStatus(logged.fail, logged.message.c_str());
        return Status::done();
    }

    // A write failed part-way: the intent is void, and what may be left of
    // the operation (a record whose taking back failed too) is described
    // by `undo`, left pending for the recovery; the indexes are checked
    // there as well.
    Status failedWrite(Intent& intent, Intent& undo, const std::string& why) const {
        intent.cancel();
        return leftToRecovery(undo, why);
    }
    // The same once the operation's intent is taken back.
    Status leftToRecovery(Intent& undo, const std::string& why) const {
        if (!undo.steps().empty() && undo.begin(s.folder, true)) undo.leavePending();   // not written: the tables were checked instead (below)
        markForCheck(s.folder, {"PRINOTA", "PRINOTA2", "REGIVA"});
        return Status::failed(Fail::Io, why);
    }
    // A write refused or failed: taken back as the failure's kind asks.
    Status writeRefused(Intent& intent, Intent& undo, const Status& w) const {
        if (w.fail == Fail::Io) return failedWrite(intent, undo, w.message);
        intent.cancel();
        return Status::failed(Fail::Failed, w.message);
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

    // ---- a new entry posted alone

    Status post() {
        if (Status i = indexed(); !i) return i;
        if (groupable()) {
            if (!heldInGroup(e)) findRegister(e);
            return postGrouped();
        }
        (void)s.publish();   // a failure leaves the group to the recovery, which it told
        findRegister(e);
        const tables::LogEntered entered(s.folder);
        if (Status t = takeNumbering(); !t) return t;
        return postNumbered();
    }

    // What a new entry posted alone does while this station holds the
    // journal's numbering lock, given back before it returns: two stations
    // can never read the same last entry, and an empty journal gives 1 only
    // once.  The register record stays locked until the entry is written,
    // and its next number moves on only then: a post that fails uses up
    // none.
    Status postNumbered() {
        if (Status open = openDates({e.APNTDEL}); !open) {
            s.numbering.release();
            return open;
        }
        std::optional<accounts::ProtocolHold> prot;
        if (e.AREGNUM > 0) {
            Result<accounts::ProtocolHold> h = holdRegister(e);
            if (!h) {
                s.numbering.release();
                return h.status();
            }
            prot = *h;
            e.APROTNUM = prot->number;
        }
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
        std::optional<int> next;
        const bool batched = opt.silent && beginBatches([&] { next = nextNumberIn(s.head, s.hf.PNTNUM); });
        if (!batched) next = nextNumberIn(s.head, s.hf.PNTNUM);
        Intent intent;
        HeaderRecord header;
        std::vector<RowRecord> entryRows;
        Status planned = next ? Status::done()
                              : notDoneStatus(Fail::Failed, "l'indice di Prima Nota non ha l'ordine per data e numero");
        if (planned) planned = planNew(*next, prot, intent, header, entryRows);
        if (!planned) {
            if (batched) (void)endBatches();   // nothing written in them
            giveBack(prot.has_value());
            return planned;
        }
        if (prot && !opt.silent && opt.protocolDrawn) opt.protocolDrawn(prot->number);
        return writeAlone(intent, header, entryRows, prot, batched);
    }

    // The entry numbered `number`, its records built and checked and its
    // intent in the log (with the register's next protocol as a raise).
    Status planNew(int number, const std::optional<accounts::ProtocolHold>& prot, Intent& intent, HeaderRecord& header,
                   std::vector<RowRecord>& entryRows) {
        e.APNTNUM = number;
        std::tie(header, entryRows) = records();
        if (Status f = fits(header, entryRows.size()); !f) return f;
        intent.label(entryLabel(header.PNTDEL, header.PNTNUM));
        addEntry(intent, header, entryRows);
        if (prot && prot->recno)
            intent.raise("REGIVA", accounts::registerMatch(prot->year, e.AREGNUM, e.AREGTIP),
                         {{"REGPROT", Value(prot->number + 1)}});
        return begun(intent, syncsEach());
    }

    // Writes the entry whose intent is begun and moves its register on.  The
    // numbering lock is kept until the whole entry is written and the
    // register moved on: a station posting a group, which holds both tables
    // until it publishes, takes the register's lock only after it.
    Status writeAlone(Intent& intent, const HeaderRecord& header, const std::vector<RowRecord>& entryRows,
                      const std::optional<accounts::ProtocolHold>& prot, bool batched) {
        Status w = writeEntry(s.head, s.rows, header, entryRows);
        if (batched && !endBatches() && w)
            w = notDoneStatus(Fail::Io, "errore di scrittura sull'archivio di Prima Nota");
        if (!w) {
            giveBack(prot.has_value());
            Intent undo;
            undo.label(intent.labelText(), true);
            removeKeys(undo, e.APNTDEL, e.APNTNUM);
            return writeRefused(intent, undo, w);
        }
        if (prot && !accounts::consumeProtocol(s.regiva, *prot)) {
            // The entry is written: the recovery moves the register on.
            s.numbering.release();
            intent.leavePending();
            return Status::done();
        }
        s.numbering.release();
        intent.done();
        return Status::done();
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

    // ---- a new entry of a session's group

    // Silent new entries of a session, not synced one by one, go into the
    // session's group (JournalSession::publish), on the shared journal as on
    // a journal held exclusively.
    bool groupable() const { return opt.silent && opt.session == &s && s.grouping && !opt.syncEach; }

    // Published because someone waited: let them take the journal before
    // taking it again (they are quick; the wait is bounded).  Looked at no
    // more than a fifth of the time (on a share each look is a round trip
    // per file to the server).
    void letWaitersIn() {
        s.group.yield = false;
        const double start = seconds();
        for (;;) {
            const double look = seconds();
            if (!s.waiters.any() || look - start >= 0.2) break;
            sleepSeconds(std::max(0.0005, 4 * (seconds() - look)));
        }
    }

    // Opens the session's group: the numbering lock, then a batch on both
    // tables; the next entry number is read once, under the lock.
    Status openGroup() {
        if (s.group.yield) letWaitersIn();
        if (Status t = takeNumbering(); !t) return t;
        Result<Date> closing = readClosing();
        if (!closing) {
            s.numbering.release();
            return closing.status();
        }
        s.group.closing = *closing;
        return beginGroup();
    }

    // The group's batches and its record in the log, under the numbering
    // lock (given back when they cannot be had).
    Status beginGroup() {
        const double locked = seconds();   // the wait for the lock is no cost of the group
        std::string why;
        bool headBatch = false;
        try {
            headBatch = s.head.beginBatch();
            if (headBatch && s.rows.beginBatch()) {
                const std::optional<int> next = nextNumberIn(s.head, s.hf.PNTNUM);
                if (!next) throw std::runtime_error("ordine");   // checked by indexed()
                s.group.next = *next;
                if (Status opened = s.group.run.open(s.folder); !opened) {
                    why = opened.message;
                    throw std::runtime_error(why);
                }
                s.group.open = true;
                s.group.entries = 0;
                s.group.started = s.group.probed = seconds();
                s.group.openedIn = s.group.started - locked;
                openGroups().push_back(&s);
                return Status::done();
            }
        } catch (const std::exception& ex) {
            if (why.empty() && s.group.run.isOpen()) why = failureText(ex);
            if (s.rows.inBatch()) (void)s.rows.endBatch();   // nothing written in it
        }
        if (headBatch) (void)s.head.endBatch();   // nothing written in it
        s.numbering.release();
        return notDoneStatus(Fail::Failed, why.empty() ? "l'archivio di Prima Nota non accetta nuove registrazioni" : why.c_str());
    }

    Status postGrouped() {
        // An entry's intent fits the room left in the group's log record, or
        // the group is published first.
        constexpr size_t kEntryRoom = 64 * 1024;
        if (s.group.open && s.group.run.room() < kEntryRoom) (void)s.publish();   // a failure leaves the group to the recovery, which it told
        if (!s.group.open) {
            for (const std::string& f : {s.head.fileName(), s.rows.fileName()}) {
                s.waiters.watch(f);
                s.waiters.watch(indexFileOf(f));
            }
            if (Status o = openGroup(); !o) return o;
        }
        if (Status open = openDate(s.group.closing, e.APNTDEL); !open) return open;
        Result<JournalSession::Group::Register*> reg = groupRegister();
        if (!reg) return reg.status();
        e.APNTNUM = s.group.next;
        const auto [header, entryRows] = records();
        if (Status f = fits(header, entryRows.size()); !f) return f;
        if (Status logged = logGrouped(header, entryRows, *reg); !logged) return logged;
        if (Status w = writeEntry(s.head, s.rows, header, entryRows); !w) {
            s.group.run.voidLast();
            (void)s.publish();   // the group's earlier entries are whole
            if (w.fail != Fail::Io) return Status::failed(Fail::Failed, w.message);
            Intent undo;
            undo.label(entryLabel(e.APNTDEL, e.APNTNUM), true);
            removeKeys(undo, e.APNTDEL, e.APNTNUM);
            return leftToRecovery(undo, w.message);
        }
        countGrouped(*reg);
        return Status::done();
    }

    // The register the entry draws its protocol from in the group (none
    // without a VAT register): its record stays held until the group is
    // published, its numbers are counted on here.
    Result<JournalSession::Group::Register*> groupRegister() {
        JournalSession::Group::Register* reg = nullptr;
        if (e.AREGNUM <= 0) return reg;
        reg = heldInGroup(e);
        if (!reg) {
            Result<accounts::ProtocolHold> h = holdRegister(e);
            if (!h) {
                (void)s.publish();   // likewise: the group's entries are left to the recovery
                return h.status();
            }
            s.group.registers.push_back({e.AREGNUM, e.AREGTIP, *h, 0});
            reg = &s.group.registers.back();
        }
        e.APROTNUM = reg->hold.recno ? reg->hold.number + reg->drawn : 0;
        return reg;
    }

    // The register of `x` as the open group holds it (null: not held).
    JournalSession::Group::Register* heldInGroup(const EntryBuffer& x) {
        if (!s.group.open || x.AREGNUM <= 0) return nullptr;
        const int year = accounts::protocolYear(x.APNTDEL);
        for (auto& r : s.group.registers)
            if (r.hold.year == year && r.reg == x.AREGNUM && sameText(r.tip, x.AREGTIP)) return &r;
        return nullptr;
    }

    // The entry's intent: its chunk of the group's record in the log.
    Status logGrouped(const HeaderRecord& header, const std::vector<RowRecord>& entryRows,
                      const JournalSession::Group::Register* reg) {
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
        if (Status added = s.group.run.add(intent); !added) {
            Status failed = notDoneStatus(Fail::Failed, added.message.c_str());
            (void)s.publish();   // likewise
            return failed;
        }
        return Status::done();
    }

    // An entry written into the group: counted, and the group published
    // when it is full, old, or others wait for the journal.
    void countGrouped(JournalSession::Group::Register* reg) {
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
    }

    // ---- a generator's run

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

    // A register a run draws protocols from, its record held to the end.
    struct Held {
        accounts::ProtocolHold h;
        int reg;
        std::string tip;
        int next;
    };

    // The run's records as built once its numbers are drawn.
    struct Planned {
        std::vector<HeaderRecord> heads;
        std::vector<std::vector<RowRecord>> rowsOf;
    };

    Status postMany(std::vector<EntryBuffer>& es, const std::vector<BuildContext>& ctxs, const RunOptions& run) {
        if (Status i = indexed(); !i) return i;
        (void)s.publish();   // a failure leaves the group to the recovery, which it told
        for (const EntryBuffer& x : es) findRegister(x);
        if (Status t = takeNumbering(); !t) return t;
        return postManyNumbered(es, ctxs, run);
    }

    // What a run does while this station holds the journal's numbering lock,
    // given back before it returns: every number drawn before anything is
    // written, every entry written, the register records moved on.
    Status postManyNumbered(std::vector<EntryBuffer>& es, const std::vector<BuildContext>& ctxs, const RunOptions& run) {
        // The caller's look under the lock comes first: it may find there
        // the stored entries it replaces (`remove`), as they are once what
        // dead stations left is finished.
        if (run.underLock) {
            if (Status checked = run.underLock(); !checked) {
                s.numbering.release();
                return checked;
            }
        }
        static const std::vector<std::pair<Date, int>> kNone;
        const std::vector<std::pair<Date, int>>& remove = run.remove ? *run.remove : kNone;
        // Neither a new entry nor one it replaces may be in a closed year.
        std::vector<Date> days;
        for (const EntryBuffer& x : es) days.push_back(x.APNTDEL);
        for (const auto& r : remove) days.push_back(r.first);
        if (Status open = openDates(days); !open) {
            s.numbering.release();
            return open;
        }
        std::vector<Held> held;
        if (Status h = holdRegisters(es, held); !h) return h;
        // Asked for, the run's records go in as one batch of each table, as
        // a silent entry's do, ended before the numbering lock is let go.
        const bool batched = run.batch && !s.head.inBatch() && !s.rows.inBatch() && beginBatches();
        Intent intent;
        Planned plan;
        if (Status p = planRun(es, ctxs, remove, held, run, intent, plan); !p) {
            if (batched) (void)endBatches();   // nothing written in them
            giveBack(!held.empty());
            return p;
        }
        if (Status w = writeRun(es, plan, intent, held, batched); !w) return w;
        bool finished = true;
        try {
            finished = !run.removeStored || run.removeStored();
        } catch (const std::exception&) {
            finished = false;
        }
        for (const Held& x : held) {
            if (!x.h.recno) continue;
            accounts::ProtocolHold last = x.h;
            last.number = x.next - 1;
            finished = accounts::consumeProtocol(s.regiva, last) && finished;
        }
        giveBack(!held.empty());
        if (finished)
            intent.done();
        else
            intent.leavePending();   // the recovery finishes what is left
        return Status::done();
    }

    // Every protocol first: the register records stay locked and move on
    // only once every entry is written.  A failure gives back what was held.
    Status holdRegisters(std::vector<EntryBuffer>& es, std::vector<Held>& held) {
        for (EntryBuffer& x : es) {
            if (x.AREGNUM <= 0) continue;
            Result<accounts::ProtocolHold> h = holdRegister(x);
            if (!h) {
                giveBack(!held.empty());
                return h.status();
            }
            Held* found = nullptr;
            for (Held& r : held)
                if (r.h.year == h->year && r.reg == x.AREGNUM && sameText(r.tip, x.AREGTIP)) found = &r;
            if (!found) {
                held.push_back({*h, x.AREGNUM, x.AREGTIP, h->number});
                found = &held.back();
            }
            x.APROTNUM = found->h.recno ? found->next++ : 0;
        }
        return Status::done();
    }

    // The run's entry numbers drawn, its records built and checked, and its
    // intent in the log: the stored entries it replaces, its entries, the
    // registers' next protocols, the caller's own steps.
    Status planRun(std::vector<EntryBuffer>& es, const std::vector<BuildContext>& ctxs,
                   const std::vector<std::pair<Date, int>>& remove, const std::vector<Held>& held,
                   const RunOptions& run, Intent& intent, Planned& plan) {
        std::optional<int> number = nextNumberIn(s.head, s.hf.PNTNUM);
        if (!number)   // checked by indexed(): only a damaged index gets here
            return notDoneStatus(Fail::Failed, "l'indice di Prima Nota non ha l'ordine per data e numero");
        for (auto& [d, n] : remove) removeKeys(intent, d, n);
        size_t newRows = 0;
        for (size_t i = 0; i < es.size(); ++i) {
            es[i].APNTNUM = (*number)++;
            if (i < builtRun.size()) {
                auto& [h, r] = builtRun[i];
                setNumbers(h, r, es[i].APNTNUM, es[i].APROTNUM);
                plan.heads.push_back(std::move(h));
                plan.rowsOf.push_back(std::move(r));
            } else {
                plan.heads.push_back(buildHeader(es[i], ctxs[i]));
                plan.rowsOf.push_back(buildRows(es[i], ctxs[i]));
            }
            addEntry(intent, plan.heads.back(), plan.rowsOf.back());
            newRows += plan.rowsOf.back().size();
        }
        for (size_t i = 0; i < es.size(); ++i)
            if (Status f = fits(plan.heads[i], i + 1 == es.size() ? newRows : 0); !f) return f;
        const std::vector<HeaderRecord>& heads = plan.heads;
        if (heads.size() == 1)
            intent.label(entryLabel(heads[0].PNTDEL, heads[0].PNTNUM));
        else if (!heads.empty())
            intent.label("registrazione delle scritture dalla n. " + std::to_string(heads.front().PNTNUM) + " del " +
                         heads.front().PNTDEL.toString() + " alla n. " + std::to_string(heads.back().PNTNUM) +
                         " del " + heads.back().PNTDEL.toString());
        for (const Held& x : held)
            if (x.h.recno)
                intent.raise("REGIVA", accounts::registerMatch(x.h.year, x.reg, x.tip), {{"REGPROT", Value(x.next)}});
        if (run.moreSteps) run.moreSteps(intent);
        return begun(intent, true);
    }

    // Writes the run's entries; a failure takes back those already written
    // (what cannot be is left to the recovery) and gives the locks back.
    // The batches (when `batched`) end before anything is taken back.
    Status writeRun(const std::vector<EntryBuffer>& es, const Planned& plan, Intent& intent,
                    const std::vector<Held>& held, bool batched) {
        Status w = Status::done();
        size_t written = 0;
        for (; written < es.size() && w; ++written)
            w = writeEntry(s.head, s.rows, plan.heads[written], plan.rowsOf[written]);
        if (!w) --written;   // the entry that failed took back its own records
        if (batched && !endBatches() && w) w = notDoneStatus(Fail::Io, "errore di scrittura sull'archivio di Prima Nota");
        if (w) return Status::done();
        try {
            for (size_t k = 0; k < written; ++k)
                if (!removeWritten(es[k].APNTDEL, es[k].APNTNUM)) w.fail = Fail::Io;
        } catch (const std::exception&) {
            w.fail = Fail::Io;
        }
        giveBack(!held.empty());
        Intent undo;
        undo.label(intent.labelText(), true);
        for (const EntryBuffer& x : es) removeKeys(undo, x.APNTDEL, x.APNTNUM);
        return writeRefused(intent, undo, w);
    }

    // ---- a rewrite or delete of a stored entry

    // Locks every header and row of the stored entry in the session's areas.
    // Gone when no header of it is stored any more (another station deleted
    // or renumbered it since it was loaded): nothing is locked then.
    Status lockStored(std::vector<uint32_t>& heads, std::vector<uint32_t>& rowRecs) {
        const Status busy = notDoneStatus(Fail::Busy, "la registrazione è occupata da un altro utente");
        // Both orders are there once indexed() holds.
        if (!s.head.setOrder(1) || !s.rows.setOrder(1)) return busy;
        heads = entryRecords(s.head, s.hf.PNTDEL, s.hf.PNTNUM, e.OPNTDEL, e.OPNTNUM);
        rowRecs = entryRecords(s.rows, s.rf.PNTDEL, s.rf.PNTNUM, e.OPNTDEL, e.OPNTNUM);
        if (heads.empty()) return goneEntry();
        if (!lockAll(s.head, heads, rule) || !lockAll(s.rows, rowRecs, rule)) {
            unlockJournal();
            return busy;
        }
        dropGone(heads, rowRecs);
        if (heads.empty()) {
            unlockJournal();
            return goneEntry();
        }
        return Status::done();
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

    Status rewrite(bool keepNew) {
        if (Status i = indexed(); !i) return i;
        (void)s.publish();   // likewise
        std::vector<uint32_t> heads, rowRecs;
        if (Status locked = lockStored(heads, rowRecs); !locked) return locked;
        if (keepNew) openReplacementAreas();
        // The journal's turn: a station posting a group of entries holds
        // the tables' locks until it publishes, and lets waiters in then.
        if (Status t = takeNumbering(); !t) {
            unlockJournal();
            return t;
        }
        if (finishedOthers > 0) {
            // What was finished may have been this entry's records.
            dropGone(heads, rowRecs);
            if (heads.empty()) {
                s.numbering.release();
                unlockJournal();
                return goneEntry();
            }
        }
        struct Turn {
            NumberingLock& n;
            ~Turn() { n.release(); }
        } turn{s.numbering};
        return rewriteNumbered(keepNew, heads, rowRecs);
    }

    // What a rewrite or delete does under the journal's numbering lock (its
    // caller gives it back): the stored entry goes and (on a rewrite) the
    // new one takes its place, as one intent: a crash leaves one of the two,
    // never both.
    Status rewriteNumbered(bool keepNew, const std::vector<uint32_t>& heads, const std::vector<uint32_t>& rowRecs) {
        // Neither the stored date nor (on a rewrite) the new one may be in a
        // closed year.
        std::vector<Date> days{e.OPNTDEL};
        if (keepNew) days.push_back(e.APNTDEL);
        Intent intent;
        HeaderRecord header;
        std::vector<RowRecord> entryRows;
        Status planned = openDates(days);
        if (planned) planned = planRewrite(keepNew, intent, header, entryRows);
        if (planned) planned = begun(intent, syncsEach());
        if (!planned) {
            unlockJournal();
            return planned;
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
            if (Status w = writeReplacement(header, entryRows, intent, undo); !w) return w;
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
            markForCheck(s.folder, {"PRINOTA", "PRINOTA2"});
            return Status::done();
        }
        intent.done();
        return Status::done();
    }

    // The intent of a rewrite or delete: the stored entry removed, and on a
    // rewrite the new one's records (checked against their fields).
    Status planRewrite(bool keepNew, Intent& intent, HeaderRecord& header, std::vector<RowRecord>& entryRows) {
        intent.label((keepNew ? "modifica della " : "cancellazione della ") + entryLabel(e.OPNTDEL, e.OPNTNUM));
        removeKeys(intent, e.OPNTDEL, e.OPNTNUM);
        if (!keepNew) return Status::done();
        header = buildHeader(e, ctx);
        entryRows = buildRows(e, ctx);
        if (Status f = fits(header, entryRows.size(), false); !f) return f;   // the old rows stay in the table until a pack
        addEntry(intent, header, entryRows);
        return Status::done();
    }

    // A rewrite's new records go through second areas of the journal's
    // tables, since an append releases the other locks of its area: opened
    // before the numbering lock is taken (on a share an open is several
    // round trips to the server).  Held exclusively, the session's areas serve.
    std::optional<dbf::Area> head2 = {}, rows2 = {};
    void openReplacementAreas() {
        if (s.head.exclusive() && s.rows.exclusive()) return;
        head2 = s.co.open("PRINOTA", false, rule);
        rows2 = s.co.open("PRINOTA2", false, rule);
    }
    void closeReplacementAreas() {
        for (std::optional<dbf::Area>* a : {&head2, &rows2}) {
            try {
                if (*a && (*a)->used()) (*a)->close();
            } catch (const std::exception&) {
            }
            a->reset();
        }
    }
    ~Poster() { closeReplacementAreas(); }

    // The rewritten entry's records, written before the stored ones are
    // hidden, so a stop never loses the entry.
    Status writeReplacement(const HeaderRecord& header, const std::vector<RowRecord>& entryRows, Intent& intent,
                            Intent& undo) {
        if (s.head.exclusive() && s.rows.exclusive()) {
            // Held exclusively: no locks to keep, the session's areas serve.
            Status w = writeEntry(s.head, s.rows, header, entryRows);
            return w ? w : writeRefused(intent, undo, w);
        }
        if (!head2 || !rows2) openReplacementAreas();
        dbf::Area& head2 = *this->head2;
        dbf::Area& rows2 = *this->rows2;
        Status w = head2.used() && rows2.used()
                       ? Status::done()
                       : notDoneStatus(Fail::Failed, "l'archivio di Prima Nota è occupato da un altro utente");
        if (w) w = writeEntry(head2, rows2, header, entryRows);
        closeReplacementAreas();
        if (w) return w;
        unlockJournal();
        return writeRefused(intent, undo, w);
    }
};

// The room a posting may take on the disk: a new block for each file it
// makes grow (the two tables, their indexes and the indexes' journals, the
// log, the register), and the intent.
constexpr unsigned long long kPostingRoom = 64 * 1024;

// A failed write whose disk is full says so, with the room a posting needs.
Status withDiskCause(Status r, const company::Company& company) {
    if (r.fail != Fail::Io && r.fail != Fail::Failed) return r;
    if (Status room = tables::diskRoom(company.folder().string(), kPostingRoom, "la registrazione"); !room) {
        r.message = notDone(room.message.c_str());
        r.fail = Fail::Io;
    }
    return r;
}

// An error of the engine the posting did not catch where it arose: the
// entry is not written (what was taken back, or left to the recovery, was
// said by the step that failed).
Status engineFailure(const std::exception& ex) {
    return notDoneStatus(Fail::Io, failureText(ex).c_str());
}

Status postOne(const company::Company& company, PostMode mode, EntryBuffer& e, const PostOptions& opt);
Status postSeveral(const company::Company& company, std::vector<EntryBuffer>& entries, JournalSession& session,
                       const RunOptions& run);

}  // namespace

// The engine's errors come back to the posting as exceptions, which it
// turns into the entry's refusal with the cause (never the error dialog:
// the posting takes back what it wrote and says why).
Status postEntry(const company::Company& company, PostMode mode, EntryBuffer& e, const PostOptions& opt) {
    const EngineErrorsThrown thrown;
    try {
        return withDiskCause(postOne(company, mode, e, opt), company);
    } catch (const std::exception& ex) {
        e.NOK = 0;
        return withDiskCause(engineFailure(ex), company);
    }
}

Status postEntries(const company::Company& company, std::vector<EntryBuffer>& entries, JournalSession& session,
                       const RunOptions& run) {
    const EngineErrorsThrown thrown;
    try {
        return withDiskCause(postSeveral(company, entries, session, run), company);
    } catch (const std::exception& ex) {
        for (EntryBuffer& e : entries) e.NOK = 0;
        return withDiskCause(engineFailure(ex), company);
    }
}

namespace {

// The rows to be written must balance: a silent entry that does not is
// refused (a generator's fault must never reach the journal), an
// interactive one is asked about, as is one whose dialog shows a
// difference.  A delete writes nothing that could be unbalanced: the
// caller asks its own question (saveEntry).  Nothing when the entry may go on.
std::optional<Status> balanceRefusal(PostMode mode, const EntryBuffer& e, const PostOptions& opt,
                                     const BuildContext& settings) {
    const Decimal imbalance = mode == PostMode::Delete ? Decimal() : entryImbalance(e, settings);
    if (opt.silent && !imbalance.isZero() && !opt.oneSided) {
        // Amounts too wide for their fields are named first (the widths are
        // checked again below, with the session's context).
        if (Status fit = fieldsFit(buildHeader(e, settings), buildRows(e, settings)); !fit)
            return notDoneStatus(Fail::Invalid, fit.message.c_str());
        return notDoneStatus(Fail::Invalid,
                             ("la registrazione non quadra (differenza fra dare e avere " + imbalance.toString(2) + ")").c_str());
    }
    const bool unbalanced = mode != PostMode::Delete && (!e.ADIFDA.round(2).isZero() || !imbalance.isZero());
    if (!opt.silent && unbalanced &&
        (!opt.confirm || !opt.confirm("ATTENZIONE: REGISTRAZIONE FUORI QUADRATURA !\rCONFERMI UGUALMENTE ?")))
        return Status::refused();
    return std::nullopt;
}

// A VAT document needs its year's register (checkVatRegisterForSave); a
// session looks each register of a year up once.
Status registerOfYear(const company::Company& company, PostMode mode, const EntryBuffer& e, JournalSession* s) {
    if (mode == PostMode::Delete || e.AREGNUM <= 0 || e.APNTDEL.empty()) return Status::done();
    const std::string key =
        std::to_string(e.APNTDEL.year()) + "/" + std::to_string(e.AREGNUM) + "/" + alltrim(e.AREGTIP);
    const bool cached = s && mode == PostMode::New;
    if (cached && std::ranges::find(s->registersFound, key) != s->registersFound.end()) return Status::done();
    Status found = checkVatRegisterForSave(company, mode, e);
    if (found && cached) s->registersFound.push_back(key);
    if (!found) {
        // An entry of a closed year is refused as such under the numbering
        // lock: creating a register would not let it through.
        Result<Date> closing = lastClosingDate(company.folder());
        if (closing && !closing->empty() &&
            (!checkDateOpen(*closing, e.APNTDEL) ||
             (mode == PostMode::Update && !e.OPNTDEL.empty() && !checkDateOpen(*closing, e.OPNTDEL))))
            return Status::done();
    }
    return found;
}

// The posting in an open session: the entry's records built with the
// session's context and checked against their fields before anything is
// locked, drawn or written, then the mode's steps.
Status postInSession(const company::Company& company, PostMode mode, EntryBuffer& e, const PostOptions& opt,
                     JournalSession& s, const RetryRule& rule, const BuildContext& settings) {
    Poster p{e, opt, s, rule, {}};
    // Other sessions' groups of this process are published first; this
    // session's too, unless the entry joins it.
    (void)publishOthers(p.groupable() && mode == PostMode::New ? &s : nullptr);   // a failure left their entries to the recovery, which it told
    if (mode == PostMode::Delete) return p.rewrite(false);
    p.ctx.idReg = opt.idReg;
    p.ctx.partyName = opt.silent ? std::string() : opt.partyName;
    p.ctx.note = noteIn(company, s, e);
    p.ctx.ventilation = settings.ventilation;
    p.ctx.customersAccount = settings.customersAccount;
    p.ctx.suppliersAccount = settings.suppliersAccount;
    p.built.emplace(buildHeader(e, p.ctx), buildRows(e, p.ctx));
    if (Status fit = fieldsFit(p.built->first, p.built->second); !fit)
        return notDoneStatus(Fail::Failed, fit.message.c_str());
    return mode == PostMode::New ? p.post() : p.rewrite(true);
}

Status postOne(const company::Company& company, PostMode mode, EntryBuffer& e, const PostOptions& opt) {
    const BuildContext settings = buildContext(company.settings());
    if (std::optional<Status> refused = balanceRefusal(mode, e, opt, settings)) {
        e.NOK = 0;
        return *refused;
    }
    if (Status reg = registerOfYear(company, mode, e, opt.session); !reg) {
        e.NOK = 0;
        return reg;
    }
    const RetryRule rule = quickRule(!opt.silent);
    std::optional<JournalSession> own;
    JournalSession* s = opt.session;
    if (!s || (!s->ok() && !s->closed())) {
        own.emplace(company, rule);
        s = &*own;
    }
    const Status done = s->ok() ? postInSession(company, mode, e, opt, *s, rule, settings) : notOpened(*s);
    if (!done && own) {
        // What is left to write after a failure asks nothing more: the call
        // had its box.
        const dbf::locks::CallerAsks quiet;
        own->close();
    }
    e.NOK = done ? 2 : 0;
    return done;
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

Status postSeveral(const company::Company& company, std::vector<EntryBuffer>& entries, JournalSession& session,
                       const RunOptions& run) {
    const BuildContext settings = buildContext(company.settings());
    PostOptions opt;
    opt.session = &session;
    std::vector<BuildContext> ctxs;
    std::vector<std::pair<HeaderRecord, std::vector<RowRecord>>> built;
    for (EntryBuffer& e : entries) {
        BuildContext c = settings;
        c.idReg = run.idReg;
        c.note = noteIn(company, session, e);
        built.emplace_back(buildHeader(e, c), buildRows(e, c));
        if (Status fit = fieldsFit(built.back().first, built.back().second); !fit)
            return notDoneStatus(Fail::Invalid, fit.message.c_str());
        // A generator's entry that does not balance stops the whole run.
        if (const Decimal d = entryImbalance(e, c); !d.isZero() && !run.oneSided)
            return notDoneStatus(Fail::Invalid, ("la registrazione del " + e.APNTDEL.toString() +
                                                 " non quadra (differenza fra dare e avere " + d.toString(2) + ")")
                                                    .c_str());
        if (Status reg = registerOfYear(company, PostMode::New, e, &session); !reg) return reg;
        ctxs.push_back(std::move(c));
    }
    if (!session.ok()) return notOpened(session);
    (void)publishOthers(&session);   // its own group is published by the run
    EntryBuffer none;
    Poster p{entries.empty() ? none : entries.front(), opt, session, quickRule(false), {}};
    p.builtRun = std::move(built);
    Status r = p.postMany(entries, ctxs, run);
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
