/*
 * Reads the journal rows posted on the customers' or suppliers' control account and turns them
 * into a statement of open items, a summary per counterpart, and text lines for printing.
 * readCounterpartRows walks PRINOTA2 through forCounterpartRows, takes each entry's document date
 * and number from PRINOTA, and splits the rows into documents and payments by their side.
 * openItemsOf cuts both lists at the situation date and passes them to matchOpenItems, which lays
 * out the rows with a running balance and marks the closed groups. buildOpenItems and buildSummary
 * run these reads inside a journal view and the progress window. refreshSummaryRow rebuilds one
 * counterpart's row through buildSummary and then recomputes the summary totals.
 */
#include "ledger/partite.h"

#include <algorithm>
#include <map>

#include "ledger/mastrino.h"
#include "ledger/meter.h"
#include "ledger/names.h"
#include "company/context.h"
#include "tables/fields.h"
#include "tables/keys.h"
#include "tables/locking.h"
#include "dbf/engine.h"
#include "records/vocabulary.h"
#include "rt/codepage.h"
#include "rt/prompt.h"
#include "rt/picture.h"
#include "rt/text.h"
#include "journal/readview.h"

namespace ctb::ledger {

using namespace ctb::company;
using namespace ctb::tables;
using records::Side;
using records::sideOf;

namespace {

// An amount counts only if it is not zero at two decimals. For example, 0.004 rounds to 0.00, so a
// tiny residue never becomes a row and never keeps a balance open.
bool nonZero(const Decimal& d) { return !d.round(2).isZero(); }

// A payment is free, and so is spread over the documents in order, only when both its date and its
// number are missing. A payment with either one set can be matched only by reference.
bool noReference(const WorkItem& w) { return w.docDate.empty() && isBlank(w.docNum); }

// Kind 1 makes a document row and kind 2 a payment row. The amount is passed separately because a
// payment row may show only the part taken from it.
OpenItemRow itemRow(int kind, const WorkItem& w, const Decimal& amount, const Decimal& balance) {
    OpenItemRow r;
    r.kind = kind;
    r.regDate = w.regDate;
    r.causale = w.causale;
    r.amount = amount;
    r.balance = balance;
    r.docDate = w.docDate;
    r.docNum = w.docNum;
    r.entry = w.entry;
    r.descr = w.descr;
    r.kindText = w.kindText;
    return r;
}

// A default row has kind 2, entry 0, a zero amount and an empty date, which is exactly what
// separator() tests. That is how the closing marks and openItemText recognise it.
OpenItemRow separatorRow() { return OpenItemRow{}; }

// Kind 2 reads the suppliers' account; any other kind reads the customers' account. An empty
// account text makes the walkers return false without reading anything.
std::string controlAccount(const Company& c, int kind) {
    return (kind == 2 ? c.settings().suppliersAccount : c.settings().customersAccount).text();
}

// The side a document of customers (debit) or suppliers (credit) is on.
Side documentSide(int kind) { return kind == 2 ? Side::Credit : Side::Debit; }

// Walks the rows of the control account of `kind` in order 2; fn(area) for
// each.  False when the journal could not be read.
template <class F>
bool forControlRows(const Company& c, int kind, dbf::Area& rows, F fn) {
    const std::string account = controlAccount(c, kind);
    // An empty account gives false just as an unreadable index does. readCounterpartRows checks
    // the account again to tell the two cases apart.
    return !account.empty() && forAccountRows(rows, account, std::nullopt, fn);
}

// The rows of counterpart `code` on the control account of `kind`, in order
// 2's sequence.  fn() for each.
template <class F>
bool forCounterpartRows(const Company& c, int kind, int code, dbf::Area& rows, F fn) {
    const std::string account = controlAccount(c, kind);
    return !account.empty() && forAccountRows(rows, account, code, fn);
}

}  // namespace

std::string openItemText(const OpenItemRow& r) {
    if (r.separator()) return {};
    return r.regDate.toString() + "  " + r.docDate.toString() + "  " + padTo(r.docNum, 10) + "  " + r.causale;
}

// payments is taken by value because allocation uses up its amounts in place. A payment consumed
// by one document fails nonZero for the later documents, and only what is left of it reaches the
// tail.
std::vector<OpenItemRow> matchOpenItems(const std::vector<WorkItem>& documents, std::vector<WorkItem> payments) {
    std::vector<OpenItemRow> out;
    Decimal balance;
    for (size_t d = 0; d < documents.size(); ++d) {
        const WorkItem& doc = documents[d];
        // The balance runs across all documents, not per document, so each row shows the
        // counterpart's total outstanding after it.
        balance += doc.amount;
        out.push_back(itemRow(1, doc, doc.amount, balance));
        Decimal remaining = doc.amount;
        // By reference: the whole payment, even beyond the document.
        const std::string ref = alltrim(doc.docNum);
        for (WorkItem& p : payments) {
            // The match is on the same document date and the same trimmed number. The whole
            // payment is taken even when it exceeds the document: a document of 100 with a payment
            // of 120 leaves remaining at -20, and the free loop below then stops at once. A
            // document without date and number matches every free payment here.
            if (p.docDate != doc.docDate || alltrim(p.docNum) != ref || !nonZero(p.amount)) continue;
            balance -= p.amount;
            remaining -= p.amount;
            out.push_back(itemRow(2, p, p.amount, balance));
            p.amount = Decimal();
        }
        // Payments without reference, in order, while something is left.
        for (WorkItem& p : payments) {
            if (remaining.sign() <= 0) break;
            if (!noReference(p) || !nonZero(p.amount)) continue;
            // Take the smaller of the payment and what is left. For example, with 100 remaining
            // and free payments of 60 and 70, the first gives 60 and the second gives 40, keeping
            // 30 for later documents or the tail.
            const Decimal take = p.amount > remaining ? remaining : p.amount;
            p.amount -= take;
            remaining -= take;
            balance -= take;
            out.push_back(itemRow(2, p, take, balance));
        }
        // A separator goes between documents, never after the last one. The tail adds its own
        // separator only when it has leftovers.
        if (d + 1 < documents.size()) out.push_back(separatorRow());
    }
    bool first = true;
    // Payments still holding an amount matched no document, by reference or in order. They are
    // listed after one separator and still lower the running balance.
    for (WorkItem& p : payments) {
        if (!nonZero(p.amount)) continue;
        if (first && !out.empty()) out.push_back(separatorRow());
        first = false;
        balance -= p.amount;
        out.push_back(itemRow(2, p, p.amount, balance));
    }

    // Closing marks: the rows from the last document met up to a row where
    // the balance comes back to zero, and the separator right after it.  A
    // row past that point (an overpayment) stays open: the open list never
    // hides a balance that is not zero.
    long lastDoc = -1;
    for (size_t i = 0; i < out.size(); ++i) {
        const OpenItemRow& r = out[i];
        if (r.kind == 1) lastDoc = static_cast<long>(i);
        // Separators are skipped (zero amount, entry 0), and so is any row with a balance left. A
        // document row that itself brings the balance to zero closes only itself.
        if (lastDoc < 0 || r.amount.isZero() || r.entry == 0 || nonZero(r.balance)) continue;
        // Only the group from the latest document is marked. For example, A 100, payment 60
        // (balance 40), B 50 (balance 90), then 90 paid on B: the balance is zero, but only B's
        // rows close and A's rows stay shown.
        for (size_t k = static_cast<size_t>(lastDoc); k <= i; ++k) out[k].closed = true;
        if (i + 1 < out.size() && out[i + 1].separator()) out[i + 1].closed = true;
    }
    return out;
}

std::string inJournalFolder(const Company& c, const std::string& what) {
    return cp1252(what + " (cartella " + c.folder().string() + ")");
}

Status unreadableTable(const Company& c, const std::string& table) {
    return openFailed("l'archivio " + table + " ", inJournalFolder(c, ""));
}

// Any kind other than 2 becomes 1. The result starts with view set, so only open rows are shown.
OpenItems noItems(int kind, int code, const std::string& name, Date date) {
    OpenItems r;
    r.kind = kind == 2 ? 2 : 1;
    r.code = code;
    r.name = name;
    r.date = date;
    r.view = true;
    r.title = std::string("Partite Aperte ") + (r.kind == 1 ? "Cliente" : "Fornitore") + " al " + date.toString() +
              " - [" + std::to_string(code) + "] " + alltrim(name);
    return r;
}

void addWrittenRow(std::vector<WorkItem>& rows, WorkItem w) {
    // The search goes backwards for the last row not later than w, and w is inserted right after
    // it. For example, in dates 1, 2/p5, 2/p9, 3, a row 2/p7 lands between p5 and p9. When no row
    // matches, base() is begin and w goes first.
    auto after = std::find_if(rows.rbegin(), rows.rend(), [&w](const WorkItem& r) {
        return r.regDate < w.regDate || (r.regDate == w.regDate && r.protocol <= w.protocol);
    });
    rows.insert(after.base(), std::move(w));
}

OpenItems openItemsOf(const CounterpartRows& rows, const std::string& name, Date date) {
    OpenItems r = noItems(rows.kind, rows.code, name, date);
    // The rows come by date: those up to the situation date are the first.
    auto upTo = [date](const std::vector<WorkItem>& list, Decimal& total) {
        std::vector<WorkItem> kept;
        for (const WorkItem& w : list) {
            // break rather than continue relies on the lists being in date order. The first later
            // row ends both the kept list and its total.
            if (w.regDate > date) break;
            total += w.amount;
            kept.push_back(w);
        }
        return kept;
    };
    const std::vector<WorkItem> documents = upTo(rows.documents, r.documents);
    std::vector<WorkItem> payments = upTo(rows.payments, r.payments);
    // The balance comes from the totals up to the date, not from the matched rows, so leftover
    // payments are counted as well.
    r.balance = r.documents - r.payments;
    r.all = matchOpenItems(documents, std::move(payments));
    for (const OpenItemRow& row : r.all)
        if (!row.closed) r.open.push_back(row);
    return r;
}

Result<CounterpartRows> readCounterpartRows(const Company& c, int kind, int code, Date date) {
    CounterpartRows r;
    r.kind = kind == 2 ? 2 : 1;
    r.code = code;

    // Descriptions are cached per code, so the many rows of a few reasons cost one lookup each.
    CausaleNames causale(c);
    dbf::Area rows = c.open("PRINOTA2", false, quickRule(false));
    if (!rows.used()) return unreadableTable(c, "PRINOTA2");
    dbf::Area head = c.open("PRINOTA", false, quickRule(false));
    if (!head.used()) {
        Status why = unreadableTable(c, "PRINOTA");
        // The rows table is already open here and is closed before the failure is returned. On the
        // earlier failure nothing is open yet.
        rows.close();
        return why;
    }
    // Without order 1 on the headers, no row gets a document date or number. Every payment is then
    // free and is allocated in order.
    const bool headers = head.setOrder(1);
    const int hDoc = head.fieldIndex("DOCDEL");
    const int hNum = head.fieldIndex("DOCNUM");
    const int fDel = rows.fieldIndex("PNTDEL"), iNum = rows.fieldIndex("PNTNUM"), fProt = rows.fieldIndex("PROTNUM");
    const int fCau = rows.fieldIndex("CODCAU"), fSeg = rows.fieldIndex("SEGNO"), fImp = rows.fieldIndex("IMPORTO");
    const int fDes = rows.fieldIndex("DESCR");
    const Side docSide = documentSide(r.kind);
    RowMeter meter(rows.recCount());
    // The entry's header is sought once for its rows in a row.
    Date headDel;
    int headNum = -1;
    bool headFound = false;
    Date docDate;
    std::string docNum;
    const bool read = forCounterpartRows(c, r.kind, code, rows, [&] {
        meter.step();
        const Date del = fDate(rows, fDel);
        if (del > date) return false;   // the rows come by date: none after it counts
        WorkItem w;
        w.regDate = del;
        w.entry = fInt(rows, iNum);
        w.protocol = fInt(rows, fProt);
        w.amount = fNum(rows, fImp);
        // A zero row is dropped before its reason is looked up.
        if (!nonZero(w.amount)) return true;
        w.causale = causale(fInt(rows, fCau));
        w.descr = fText(rows, fDes);
        // The header is sought again only when the entry number or date changes, because the key
        // is made from both. The consecutive rows of one entry reuse the date and number already
        // read.
        if (headers && (w.entry != headNum || del != headDel)) {
            headDel = del;
            headNum = w.entry;
            headFound = head.seek(Value(entryKey(del, w.entry)), false);
            if (headFound) {
                docDate = fDate(head, hDoc);
                docNum = padTo(fText(head, hNum), 10);
            }
        }
        // When the header is not found, the row keeps the WorkItem defaults (an empty date and ten
        // blanks), which is the same as having no reference.
        if (headers && headFound) {
            w.docDate = docDate;
            w.docNum = docNum;
        }
        const Result<Side> side = sideOf(fText(rows, fSeg));
        (side && *side == docSide ? r.documents : r.payments).push_back(std::move(w));
        return true;
    });
    // Both tables are closed before the result of the walk is judged, so no return path leaves
    // them open.
    rows.close();
    head.close();
    // Without a control account there is nothing to read; without the
    // journal's order the rows cannot be walked.
    if (!read && !controlAccount(c, r.kind).empty())
        return Result<CounterpartRows>::failed(
            Fail::Io, inJournalFolder(c, "l'indice dell'archivio PRINOTA2 non ha l'ordine per conto") +
                          ": eseguire Verifica Archivi dal menu Utility");
    return r;
}

Result<OpenItems> readOpenItems(const Company& c, int kind, int code, const std::string& name, Date date) {
    Result<CounterpartRows> rows = readCounterpartRows(c, kind, code, date);
    if (!rows) return rows.status();
    return openItemsOf(*rows, name, date);
}

Result<OpenItems> buildOpenItems(const Company& c, int kind, int code, const std::string& name, Date date) {
    meterOn(noItems(kind, code, name, date).title, "Partite Aperte");
    // The journal view lives only inside this lambda. It is released before the meter is closed
    // and before any failure is wrapped.
    Result<OpenItems> r = [&] {
        // On a shared folder: one view, whole entries, the indexes read only
        // in the pages of the counterpart's keys.
        const journal::JournalView view(c, dbf::ReadView::Index::Pages);
        return readOpenItems(c, kind, code, name, date);
    }();
    // The meter is moved to 100 and closed on success and on failure alike.
    meterTo(100);
    meterOff();
    if (r) return r;
    // A journal that cannot be read is said so, never shown as nothing open.
    return Result<OpenItems>::failed(r.fail(), "Partite Aperte non disponibili:\r" + r.message());
}

SummaryTitles summaryTitles(int kind) {
    if (kind == 2) return {"DEBITI", "PAGAMENTI", "SALDO"};
    return {"CREDITI", "RISCOSSIONI", "SALDO"};
}

Result<Summary> buildSummary(const Company& c, int kind, Date date, int code) {
    Summary s;
    s.kind = kind == 2 ? 2 : 1;
    s.date = date;
    s.view = true;
    s.title = std::string("Riepilogo Partite Aperte ") + (s.kind == 1 ? "Clienti" : "Fornitori") + " al " +
              date.toString();
    // A journal or a register of names that cannot be read is said so,
    // never shown as nothing open.
    const char* namesTable = s.kind == 1 ? "CLIENTI" : "FORNITO";
    // This turns a failed open into the summary's own failure. It keeps the fail kind and prefixes
    // the message.
    auto refused = [&](const char* table) {
        const Status why = unreadableTable(c, table);
        return Result<Summary>::failed(why.fail, "Riepilogo Partite Aperte non disponibile:\r" + why.message);
    };
    const journal::JournalView view(c);   // on a shared folder: one view, whole entries
    dbf::Area rows = c.open("PRINOTA2", false, quickRule(false));
    if (!rows.used()) return refused("PRINOTA2");
    dbf::Area names = c.open(namesTable, false, quickRule(false));
    if (!names.used()) {
        Result<Summary> no = refused(namesTable);
        rows.close();
        return no;
    }
    // The progress window opens only after both tables are open, so a refusal never leaves a
    // window behind.
    meterOn(s.title, s.title);
    std::map<int, SummaryRow> byCode;
    const int fCli = rows.fieldIndex("CLIFOR"), fDel = rows.fieldIndex("PNTDEL");
    const int fSeg = rows.fieldIndex("SEGNO"), fImp = rows.fieldIndex("IMPORTO");
    const Side docSide = documentSide(s.kind);
    RowMeter meter(rows.recCount());
    auto add = [&] {
        meter.step();
        if (fDate(rows, fDel) > date) return false;   // the rows come by date
        const Decimal imp = fNum(rows, fImp);
        if (!nonZero(imp)) return true;
        const int cf = fInt(rows, fCli);
        // The map creates a row the first time a code appears. The map also keeps codes in
        // ascending order for the name lookup below.
        SummaryRow& row = byCode[cf];
        row.code = cf;
        if (const Result<Side> side = sideOf(fText(rows, fSeg)); side && *side == docSide) {
            row.documents += imp;
            s.documents += imp;
        } else {
            row.payments += imp;
            s.payments += imp;
        }
        return true;
    };
    // A non-zero code walks only that counterpart's rows; code 0 walks the whole control account.
    // The walk's result is not checked here.
    if (code != 0) (void)forCounterpartRows(c, s.kind, code, rows, add);
    else (void)forControlRows(c, s.kind, rows, add);
    rows.close();
    s.balance = s.documents - s.payments;

    // Names by code (codes not found keep the empty name).
    const bool byKey = names.setOrder(1);
    const int fName = names.fieldIndex(s.kind == 1 ? "DESCLI" : "DESFOR");
    for (auto& [cf, row] : byCode) {
        // Code 0 is never sought. It and any code missing from the register keep an empty name.
        if (byKey && cf != 0 && names.seek(Value(cf), false)) row.name = fText(names, fName);
        row.balance = row.documents - row.payments;
        s.all.push_back(row);
    }
    names.close();
    // A stable sort keeps rows with equal names, such as every empty name, in ascending code
    // order.
    std::stable_sort(s.all.begin(), s.all.end(),
                     [](const SummaryRow& a, const SummaryRow& b) { return a.name < b.name; });
    for (const SummaryRow& row : s.all)
        if (nonZero(row.balance)) s.open.push_back(row);
    meterTo(100);
    meterOff();
    return s;
}

Status refreshSummaryRow(const Company& c, Summary& s, int code) {
    // This reuses buildSummary restricted to one code, so it opens its own view and progress
    // window. When the counterpart has no rows left, fresh stays at zero amounts under its code.
    const Result<Summary> read = buildSummary(c, s.kind, s.date, code);
    if (!read) return read.status();
    const Summary& one = *read;
    SummaryRow fresh;
    fresh.code = code;
    if (!one.all.empty()) fresh = one.all.front();
    auto same = [code](const SummaryRow& r) { return r.code == code; };
    auto update = [&fresh](SummaryRow& r) {
        r.documents = fresh.documents;
        r.payments = fresh.payments;
        r.balance = fresh.documents - fresh.payments;
    };
    auto inAll = std::find_if(s.all.begin(), s.all.end(), same);
    if (inAll != s.all.end()) {
        update(*inAll);
        // The name already shown in the full list is kept, so a row appended to the open list
        // matches it.
        fresh.name = inAll->name;
    } else {
        // The row is appended at the end, not placed by name; the lists are not sorted again.
        s.all.push_back(fresh);
    }
    auto inOpen = std::find_if(s.open.begin(), s.open.end(), same);
    if (inOpen != s.open.end()) {
        if (nonZero(fresh.balance)) update(*inOpen);
        else s.open.erase(inOpen);
    } else if (nonZero(fresh.balance)) {
        s.open.push_back(fresh);
    }
    // The totals are rebuilt from every row of the full list, and each balance is recomputed on
    // the way.
    s.documents = s.payments = Decimal();
    for (SummaryRow& r : s.all) {
        r.balance = r.documents - r.payments;
        s.documents += r.documents;
        s.payments += r.payments;
    }
    s.balance = s.documents - s.payments;
    return Status::done();
}

namespace {
// This pads on the left to width w; a longer text is returned whole, not cut.
std::string right(const std::string& t, size_t w) { return t.size() >= w ? t : std::string(w - t.size(), ' ') + t; }
}  // namespace

std::vector<StatementLine> statementCells(const OpenItems& r) {
    const AmountText amounts;
    std::vector<StatementLine> out;
    for (const OpenItemRow& row : r.view ? r.open : r.all)
        out.push_back({openItemText(row), amounts.z(row.amount),
                       row.amount.isZero() ? std::string() : amounts.c(row.balance)});
    out.push_back({"SALDO PARTITE APERTE: " + amounts.c(r.balance), {}, {}});
    return out;
}

std::vector<std::string> statementLines(const OpenItems& r) {
    std::vector<std::string> out{padTo("Data Reg.   Data Doc.   Num. Doc.   Causale", 65) + right("IMPORTO", 13) +
                                 right("SALDO Prog.", 13)};
    std::vector<StatementLine> cells = statementCells(r);
    // The total line is taken out so it is printed as plain text rather than padded into the three
    // columns.
    const StatementLine total = std::move(cells.back());
    cells.pop_back();
    for (const StatementLine& l : cells) out.push_back(padTo(l.text, 65) + right(l.amount, 13) + right(l.balance, 13));
    out.push_back(total.text);
    return out;
}

std::vector<std::string> summaryLines(const Summary& s) {
    const SummaryTitles t = summaryTitles(s.kind);
    std::vector<std::string> out{right("CODICE", 6) + " " + padTo("NOMINATIVO", 45) + right(t.documents, 13) +
                                 right(t.payments, 13) + right(t.balance, 13)};
    for (const SummaryRow& row : s.view ? s.open : s.all)
        out.push_back(right(alltrim(transform(Value(row.code), "@ZE 999999")), 6) + " " + padTo(row.name, 45) +
                      right(amountC(row.documents), 13) + right(amountC(row.payments), 13) +
                      right(amountC(row.balance), 13));
    out.push_back(std::string(7, ' ') + padTo("TOTALI:", 45) + right(amountC(s.documents), 13) +
                  right(amountC(s.payments), 13) + right(amountC(s.balance), 13));
    return out;
}

}  // namespace ctb::ledger
