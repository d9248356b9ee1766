#include "ledger/incassi.h"

#include "company/locking.h"
#include "journal/pnota.h"
#include "ledger/mastrino.h"
#include "rt/codepage.h"
#include "rt/globals.h"
#include "rt/prompt.h"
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

CollectionForm collectionDefaults(int kind, Date today) {
    CollectionForm f;
    f.ADATAINC = today;
    f.ADESCR = std::string(40, ' ');
    const Value cau = globals().get(kind == 2 ? "PAP_CAUPAG" : "PAP_CAUINC");
    f.ACODCAU = cau.isNumber() ? static_cast<int>(cau.asDecimal().toInt64()) : 0;
    f.ADESCAU = globals().text(kind == 2 ? "PAP_DESPAG" : "PAP_DESINC");
    f.ACONABB = padTo(globals().text(kind == 2 ? "PAP_CONAFR" : "PAP_CONACL"), 6);
    f.ACONCAS = padTo(globals().text(kind == 2 ? "PAP_CONCFR" : "PAP_CONCCL"), 6);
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

CollectionTotals PAPE_INCTOT(const std::vector<OpenDocument>& docs, const CollectionForm& form, int kind) {
    CollectionTotals t;
    t.total = selectedTotal(docs);
    t.net = t.total - form.AABBUONI;
    t.totalLabel = std::string("+ ") + verb(kind) + " " + kEuro + " " + amountC(t.total);
    t.netLabel = netLabel(kind, t.net);
    return t;
}

std::string PAPE_CHK(const CollectionForm& form, const std::vector<OpenDocument>& docs) {
    if (form.ACODCAU == 0) return "ATTENZIONE: CAUSALE non specificata !";
    if (isBlank(form.ACONCAS)) return "ATTENZIONE: Conto CASSA non specificato !";
    if (nonZero(form.AABBUONI) && isBlank(form.ACONABB)) return "ATTENZIONE: Conto ABBUONI non specificato !";
    if (form.AABBUONI.round(2).sign() < 0) return "ATTENZIONE: gli ABBUONI non possono essere negativi !";
    for (const OpenDocument& d : docs) {
        if (d.toCollect.sign() < 0) return "ATTENZIONE: importo negativo non ammesso !";
    }
    // The discount goes to the first document collected: never beyond it.
    for (const OpenDocument& d : docs) {
        if (!d.selected || d.toCollect.isZero()) continue;
        if (form.AABBUONI.round(2) > d.toCollect.round(2))
            return "ATTENZIONE: gli ABBUONI superano l'importo del documento " + alltrim(d.number) + " !";
        break;
    }
    return {};
}

std::vector<journal::EntryBuffer> collectionEntries(const std::vector<OpenDocument>& docs, int kind, int code,
                                                    const CollectionForm& form) {
    std::vector<journal::EntryBuffer> out;
    const std::string control = globals().text(kind == 2 ? "CNT_CONFOR" : "CNT_CONCLI");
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

Result<CollectionPosted> PAPE_REGPN(const std::vector<OpenDocument>& docs, int kind, int code,
                                    const std::string& name, const CollectionForm& form) {
    const std::string title = globals().text("PRG_TIT");
    auto refuse = [&](const std::string& why) -> Result<CollectionPosted> {
        msgAlert(why, title);
        return Result<CollectionPosted>::failed(Fail::Invalid, why);
    };
    if (std::string why = PAPE_CHK(form, docs); !why.empty()) return refuse(cp1252(why));
    const Decimal total = selectedTotal(docs);
    if (total.isZero()) return refuse("ATTENZIONE: NESSUNA PARTITA APERTA SELEZIONATA !");
    if (!msgNoYes(std::string("CONFERMI ") + verb(kind) + " IN PRIMA NOTA ?", title)) return CollectionPosted{};
    if (form.ACODCAU <= 0)
        return refuse(cp1252("ATTENZIONE: La causale contabile non è stata trovata oppure risulta essere mancante.") +
                      "\r\rPRIMA NOTA NON GENERATA !");

    std::vector<journal::EntryBuffer> entries = collectionEntries(docs, kind, code, form);
    // One operation: every document's entry is written, or none (also after
    // a crash: the intent log holds them together).
    journal::JournalSession session(company::quickRule(true));
    journal::PostResult r = journal::postEntries(entries, {}, nullptr, session);
    session.close();
    if (!r) {
        const std::string why = "PRIMA NOTA NON GENERATA !\r" + r.message;
        msgStop(why, title);
        return Result<CollectionPosted>::failed(r.fail, why);
    }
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
    msgInfo(done.message, title);
    return done;
}

}  // namespace ctb::ledger
