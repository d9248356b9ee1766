#include "ledger/incassi.h"

#include <algorithm>
#include <optional>

#include "company/context.h"
#include "tables/locking.h"
#include "journal/closedyear.h"
#include "journal/pnota.h"
#include "journal/readview.h"
#include "journal/records.h"
#include "ledger/mastrino.h"
#include "ledger/names.h"
#include "records/vocabulary.h"
#include "rt/codepage.h"
#include "rt/text.h"

namespace ctb::ledger {

namespace {

bool nonZero(const Decimal& d) { return !d.round(2).isZero(); }
const std::string kEuro = "\x80";

const char* verb(int kind) { return kind == 2 ? "PAGAMENTO" : "INCASSO"; }

std::string netLabel(int kind, const Decimal& net) {
    return std::string(kind == 2 ? "NETTO A PAGARE " : "NETTO RISCOSSO ") + kEuro + " " + amountC(net);
}

Decimal selectedTotal(const std::vector<OpenDocument>& docs) {
    Decimal t;
    for (const OpenDocument& d : docs)
        if (d.selected) t += d.toCollect;
    return t;
}

}  // namespace

std::vector<OpenDocument> openDocuments(const OpenItems& items) {
    std::vector<OpenDocument> docs;
    for (const OpenItemRow& r : items.open) {
        if (r.kind == 1) {
            OpenDocument d;
            d.kindText = r.kindText;
            d.number = r.docNum;
            d.date = r.docDate;
            d.amount = r.amount;
            d.balance = r.amount;
            docs.push_back(std::move(d));
        } else if (r.kind == 2 && !docs.empty()) {
            docs.back().paid += r.amount;
        }
    }
    std::vector<OpenDocument> kept;
    for (OpenDocument& d : docs) {
        d.balance = d.amount - d.paid;
        if (nonZero(d.balance)) kept.push_back(std::move(d));
    }
    return kept;
}

std::string nothingOpenMessage(int kind) {
    return kind == 2 ? "NESSUNA PARTITA APERTA DA PAGARE !" : "NESSUNA PARTITA APERTA DA INCASSARE !";
}

CollectionForm collectionDefaults(const company::Company& c, int kind, Date today) {
    const company::CompanySettings& s = c.settings();
    const bool pay = kind == 2;
    CollectionForm f;
    f.ADATAINC = today;
    f.ADESCR = std::string(40, ' ');
    f.ACODCAU = static_cast<int>(pay ? s.paymentReason : s.collectionReason);
    f.ADESCAU = pay ? s.paymentText : s.collectionText;
    f.ACONABB = (pay ? s.paymentAllowanceAccount : s.collectionAllowanceAccount).padded(records::kAccountCodeWidth);
    f.ACONCAS = (pay ? s.paymentCashAccount : s.collectionCashAccount).padded(records::kAccountCodeWidth);
    return f;
}

std::string collectionTitle(int kind, const std::vector<OpenDocument>& docs) {
    Decimal balance;
    for (const OpenDocument& d : docs) balance += d.balance;
    return std::string(kind == 2 ? "Pagamento" : "Incasso") + " - Saldo: " + amountC(balance);
}

void toggleDocument(std::vector<OpenDocument>& docs, size_t row) {
    if (row >= docs.size()) return;
    OpenDocument& d = docs[row];
    // A document paid beyond its amount has nothing to collect: it is shown
    // but never selected with a negative amount.
    d.selected = !d.selected && d.balance.round(2).sign() > 0;
    d.toCollect = d.selected ? d.balance : Decimal();
}

Status typeAmount(std::vector<OpenDocument>& docs, size_t row, const Decimal& amount) {
    if (row >= docs.size()) return Status::failed(Fail::Invalid, "Nessun documento selezionato");
    if (amount.sign() < 0)
        return Status::failed(Fail::Invalid, "ATTENZIONE: importo negativo non ammesso !");
    OpenDocument& d = docs[row];
    d.toCollect = amount;
    // What is typed is what is posted: an amount selects the document.
    d.selected = nonZero(amount);
    if (!d.selected) d.toCollect = Decimal();
    return Status::done();
}

CollectionTotals collectionTotals(const std::vector<OpenDocument>& docs, const CollectionForm& form, int kind) {
    CollectionTotals t;
    t.total = selectedTotal(docs);
    t.net = t.total - form.AABBUONI;
    t.totalLabel = std::string("+ ") + verb(kind) + " " + kEuro + " " + amountC(t.total);
    t.netLabel = netLabel(kind, t.net);
    return t;
}

Status checkCollection(const CollectionForm& form, const std::vector<OpenDocument>& docs) {
    auto refused = [](const std::string& why) { return Status::failed(Fail::Invalid, cp1252(why)); };
    if (form.ACODCAU == 0) return refused("ATTENZIONE: CAUSALE non specificata !");
    if (isBlank(form.ACONCAS)) return refused("ATTENZIONE: Conto CASSA non specificato !");
    if (nonZero(form.AABBUONI) && isBlank(form.ACONABB)) return refused("ATTENZIONE: Conto ABBUONI non specificato !");
    if (form.AABBUONI.round(2).sign() < 0) return refused("ATTENZIONE: gli ABBUONI non possono essere negativi !");
    for (const OpenDocument& d : docs) {
        if (d.toCollect.sign() < 0) return refused("ATTENZIONE: importo negativo non ammesso !");
    }
    // The discount goes to the first document collected: never beyond it.
    for (const OpenDocument& d : docs) {
        if (!d.selected || d.toCollect.isZero()) continue;
        if (form.AABBUONI.round(2) > d.toCollect.round(2))
            return refused("ATTENZIONE: gli ABBUONI superano l'importo del documento " + alltrim(d.number) + " !");
        break;
    }
    return Status::done();
}

std::vector<journal::EntryBuffer> collectionEntries(const company::Company& c, const std::vector<OpenDocument>& docs,
                                                    int kind, int code, const CollectionForm& form) {
    std::vector<journal::EntryBuffer> out;
    const std::string control =
        (kind == 2 ? c.settings().suppliersAccount : c.settings().customersAccount).padded(records::kAccountCodeWidth);
    Decimal discount = form.AABBUONI.round(2);
    for (const OpenDocument& d : docs) {
        if (!d.selected || d.toCollect.isZero()) continue;
        journal::EntryBuffer e;
        e.APNTDEL = form.ADATAINC;
        e.ACODCAU = form.ACODCAU;
        e.ADESCAU = padTo(form.ADESCAU, 40);
        e.ACLIFOR = code;
        e.AAPPUNTI = form.AAPPUNTI;
        e.ADOCNUM = padTo(d.number, 10);
        e.ADOCDEL = d.date;
        const Decimal a = d.toCollect;
        e.ATOTDA = a;
        if (!discount.isZero()) {
            if (kind == 2) {
                e.DA_X.push_back(journal::freeRow(control, "", code, a, form.ADESCR));
                e.DA_X.push_back(journal::freeRow("", form.ACONCAS, 0, a - discount, form.ADESCR));
                e.DA_X.push_back(journal::freeRow("", form.ACONABB, 0, discount, form.ADESCR));
            } else {
                e.DA_X.push_back(journal::freeRow("", control, code, a, form.ADESCR));
                e.DA_X.push_back(journal::freeRow(form.ACONCAS, "", 0, a - discount, form.ADESCR));
                e.DA_X.push_back(journal::freeRow(form.ACONABB, "", 0, discount, form.ADESCR));
            }
            discount = Decimal();
        } else if (kind == 2) {
            e.DA_X.push_back(journal::freeRow(control, form.ACONCAS, code, a, form.ADESCR));
        } else {
            e.DA_X.push_back(journal::freeRow(form.ACONCAS, control, code, a, form.ADESCR));
        }
        out.push_back(std::move(e));
    }
    return out;
}

namespace {

// Every row of the journal, whatever its date.
const Date kWholeJournal = Date::fromYmd(9999, 12, 31);

std::string reference(const OpenDocument& d) {
    std::string r = "il documento";
    if (!isBlank(d.number)) r += " n. " + alltrim(d.number);
    if (!d.date.empty()) r += " del " + d.date.toString();
    if (isBlank(d.number) && d.date.empty()) r += " senza riferimento";
    return r;
}

bool sameReference(const std::string& number, Date date, const std::string& otherNumber, Date otherDate) {
    return date == otherDate && alltrim(number) == alltrim(otherNumber);
}

// The n-th (from 0) of the documents that `same` picks, nullptr when there
// are not so many.
template <class Same>
const OpenDocument* nthWith(const std::vector<OpenDocument>& list, int n, Same same) {
    for (const OpenDocument& d : list)
        if (same(d) && n-- == 0) return &d;
    return nullptr;
}

}  // namespace

Result<std::vector<OpenDocument>> collectableDocuments(const company::Company& c, int kind, int code,
                                                       const std::string& name) {
    const journal::JournalView view(c, dbf::ReadView::Index::Pages);   // as the statement reads them
    Result<OpenItems> items = readOpenItems(c, kind, code, name, kWholeJournal);
    if (!items) return items.status();
    return openDocuments(*items);
}

Result<CounterpartRows> documentsStillOpen(const company::Company& c, const std::vector<OpenDocument>& docs,
                                           int kind, int code) {
    // Run under the numbering lock: no entry is half written, so the view
    // has no gate (it would wait for that lock).  By pages: only the index
    // pages of the counterpart's keys are read, the indexes' publishing
    // locks held until the rows are read (the view ends before anything is
    // written).
    const dbf::ReadView view(dbf::ReadView::Index::Pages);
    Result<CounterpartRows> rows = readCounterpartRows(c, kind, code, kWholeJournal);
    if (!rows) return rows;
    const OpenItems items = openItemsOf(*rows, {}, kWholeJournal);
    const std::vector<OpenDocument> open = openDocuments(items);
    const char* done = kind == 2 ? "pagato" : "incassato";
    std::string why;
    for (size_t i = 0; i < docs.size(); ++i) {
        const OpenDocument& d = docs[i];
        if (!d.selected || d.toCollect.isZero()) continue;
        // Documents are told apart by their reference; several with the
        // same one are taken in journal order.
        int n = 0;
        for (size_t k = 0; k < i; ++k) n += sameReference(docs[k].number, docs[k].date, d.number, d.date);
        const OpenDocument* now = nthWith(open, n, [&](const OpenDocument& x) {
            return sameReference(x.number, x.date, d.number, d.date);
        });
        std::string line;
        if (now) {
            const Decimal needed = d.toCollect < d.balance ? d.toCollect : d.balance;
            if (now->amount.round(2) != d.amount.round(2))
                line = reference(d) + " è stato modificato (importo ora " + amountC(now->amount) + ")";
            else if (now->balance.round(2) < needed.round(2))
                line = reference(d) + " è stato " + done + " in parte nel frattempo (saldo ora " +
                       amountC(now->balance) + ")";
        } else if (std::any_of(items.all.begin(), items.all.end(), [&](const OpenItemRow& x) {
                       return x.kind == 1 && sameReference(x.docNum, x.docDate, d.number, d.date);
                   })) {
            line = reference(d) + " risulta già " + done;
        } else {
            line = reference(d) + " non è più in archivio";
        }
        if (!line.empty()) why += (why.empty() ? "" : "\r") + cp1252(line) + " !";
    }
    if (why.empty()) return rows;
    return Result<CounterpartRows>::failed(Fail::Changed, why);
}

namespace {

// The rows the entries of a collection put on the counterpart's control
// account, as the posting engine stores them, put among the counterpart's
// rows read before them.
void addCollected(const company::Company& c, CounterpartRows& rows, const std::vector<journal::EntryBuffer>& entries) {
    const journal::BuildContext ctx = journal::buildContext(c.settings());
    const records::AccountCode& control = rows.kind == 2 ? ctx.suppliersAccount : ctx.customersAccount;
    const records::Side documentSide = rows.kind == 2 ? records::Side::Credit : records::Side::Debit;
    CausaleNames causale(c);
    for (const journal::EntryBuffer& e : entries) {
        const journal::HeaderRecord h = journal::buildHeader(e, ctx);
        for (const journal::RowRecord& r : journal::buildRows(e, ctx)) {
            if (r.CLIFOR != rows.code || records::AccountCode(r.CONTO) != control) continue;
            WorkItem w;
            w.regDate = r.PNTDEL;
            w.entry = r.PNTNUM;
            w.protocol = r.PROTNUM;
            w.amount = r.IMPORTO.round(2);   // as the field keeps it
            if (!nonZero(w.amount)) continue;
            w.causale = causale(r.CODCAU);
            w.descr = r.DESCR;
            w.docDate = h.DOCDEL;
            w.docNum = padTo(h.DOCNUM, 10);
            const Result<records::Side> side = records::sideOf(r.SEGNO);
            addWrittenRow(side && *side == documentSide ? rows.documents : rows.payments, std::move(w));
        }
    }
}

}  // namespace

OpenItems statementAfter(const OpenItems& shown, const CounterpartRows& rows) {
    OpenItems r = openItemsOf(rows, shown.name, shown.date);
    r.view = shown.view;
    return r;
}

Result<CollectionPosted> postCollection(const company::Company& c, const std::vector<OpenDocument>& docs, int kind,
                                    int code, const std::string& name, const CollectionForm& form,
                                    const CollectionOptions& opt) {
    auto refuse = [](const std::string& why) { return Result<CollectionPosted>::failed(Fail::Invalid, why); };
    // A journal that cannot be written is said before anything else (the
    // selection is not what stands in the way).  A busy table is asked
    // about (Retry/Cancel) by the second opening.
    std::optional<journal::JournalSession> session;
    session.emplace(c, tables::RetryRule{false, 0.0, 0.002});
    if (!session->ok() && session->opened.fail == Fail::Busy) session.emplace(c, tables::quickRule(true));
    if (!session->ok())
        return Result<CollectionPosted>::failed(session->opened.fail, "PRIMA NOTA NON GENERATA !\r" +
                                                                          session->opened.message + inJournalFolder(c, ""));
    if (Status checked = checkCollection(form, docs); !checked) return refuse(checked.message);
    const Decimal total = selectedTotal(docs);
    if (total.isZero()) return refuse("ATTENZIONE: NESSUNA PARTITA APERTA SELEZIONATA !");
    // A date the last closing has reached is the archived year's: said
    // before the question (the posting engine would refuse it all the same).
    if (Result<Date> closing = journal::lastClosingDate(c.folder()); closing)
        if (const Status open = journal::checkDateOpen(*closing, form.ADATAINC); !open)
            return refuse(cp1252("PRIMA NOTA NON GENERATA !\r") + open.message + " !");
    if (!opt.confirm || !opt.confirm(std::string("CONFERMI ") + verb(kind) + " IN PRIMA NOTA ?"))
        return CollectionPosted{};
    if (form.ACODCAU <= 0)
        return refuse(cp1252("ATTENZIONE: La causale contabile non è stata trovata oppure risulta essere mancante.") +
                      "\r\rPRIMA NOTA NON GENERATA !");

    std::vector<journal::EntryBuffer> entries = collectionEntries(c, docs, kind, code, form);
    // One operation: every document's entry is written, or none (also after
    // a crash: the intent log holds them together).
    // The documents are read again under the numbering lock, which every
    // posting, rewrite and delete of the journal takes: what another
    // station posted before is seen, nothing can be posted in between.
    // The rows read there, with the entries' own, give the statement after
    // the collection without reading the journal again.
    CounterpartRows rows;
    journal::RunOptions run;
    run.batch = true;
    run.underLock = [&] {
        Result<CounterpartRows> read = documentsStillOpen(c, docs, kind, code);
        if (read) rows = std::move(*read);
        return read.status();
    };
    Status r = journal::postEntries(c, entries, *session, run);
    session->close();
    // Fail::Invalid stays the refusal of the dialog's values: an entry the
    // journal refuses is a failure of the posting.
    if (!r)
        return Result<CollectionPosted>::failed(r.fail == Fail::Invalid ? Fail::Failed : r.fail,
                                                "PRIMA NOTA NON GENERATA !\r" + r.message);
    CollectionPosted done;
    done.entries = static_cast<int>(entries.size());
    done.total = total;
    done.firstEntry = entries.front().APNTNUM;
    done.lastEntry = entries.back().APNTNUM;
    const std::string what = std::string(kind == 2 ? "Pagamento" : "Incasso") + " di " + kEuro + " " +
                             amountC(total) + " - " + alltrim(name) + ": " + std::to_string(done.entries) +
                             (done.entries == 1 ? " documento, registrazione n. " + std::to_string(done.firstEntry)
                                                : " documenti, registrazioni dalla n. " +
                                                      std::to_string(done.firstEntry) + " alla n. " +
                                                      std::to_string(done.lastEntry));
    done.message = "PRIMA NOTA CONTABILE SALVATA !\r" + what;
    addCollected(c, rows, entries);
    done.rows = std::move(rows);
    return done;
}

Result<CollectionState> startCollection(const company::Company& c, const OpenItems& items, Date today) {
    CollectionState s;
    s.kind = items.kind;
    s.docs = openDocuments(items);
    if (s.docs.empty()) return Result<CollectionState>::failed(Fail::Gone, nothingOpenMessage(s.kind));
    s.form = collectionDefaults(c, s.kind, today);
    s.totals = collectionTotals(s.docs, s.form, s.kind);
    return s;
}

std::vector<std::string> collectionCells(const OpenDocument& d) {
    return {d.selected ? "*" : " ", documentColumnText(d.kindText), d.number, d.date.toString(),
            amountC(d.amount) + " ", amountC(d.paid) + " ", amountC(d.balance) + " ", amountC(d.toCollect) + " "};
}

namespace {

void tell(CollectionConfirmed& out, Notice::Kind kind, const std::string& text) {
    out.notices.push_back(Notice{kind, text, {}});
}

// Another station posted against the documents: they are read again from
// the journal, nothing selected.
void readAgain(const company::Company& c, CollectionState& s, int code, const std::string& name,
               CollectionConfirmed& out) {
    out.reread = true;
    Result<std::vector<OpenDocument>> now = collectableDocuments(c, s.kind, code, name);
    if (!now) return tell(out, Notice::Kind::Stop, now.message());
    if (now->empty()) {
        tell(out, Notice::Kind::Alert, nothingOpenMessage(s.kind));
        out.close = true;
        return;
    }
    s.docs = std::move(*now);
    s.totals = collectionTotals(s.docs, s.form, s.kind);
}

}  // namespace

CollectionConfirmed confirmCollection(const company::Company& c, CollectionState& s, int code,
                                      const std::string& name, const CollectionOptions& opt) {
    CollectionConfirmed out;
    if (const Status checked = checkCollection(s.form, s.docs); !checked) {
        tell(out, Notice::Kind::Alert, checked.message);
        return out;
    }
    Result<CollectionPosted> r = postCollection(c, s.docs, s.kind, code, name, s.form, opt);
    if (!r) {
        // The values refused are a warning, every other failure an error.
        tell(out, r.fail() == Fail::Invalid ? Notice::Kind::Alert : Notice::Kind::Stop, r.message());
        if (r.fail() == Fail::Changed) readAgain(c, s, code, name, out);
        return out;
    }
    if (r->entries == 0) return out;   // the user said No
    tell(out, Notice::Kind::Info, r->message);
    out.posted = out.close = true;
    out.rows = std::move(r->rows);
    return out;
}

}  // namespace ctb::ledger
