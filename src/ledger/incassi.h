// Collections and payments against the open documents of one customer or
// supplier: the documents still open, the amounts the user marks, the checks
// before posting, and the posting of one journal entry per collected
// document, all of one confirmation as one operation.
// Routine codes: PAPE_INCA -> startCollection, PAPE_INCTOT -> collectionTotals, PAPE_CHK -> checkCollection, PAPE_REGPN -> postCollection, DOC_DOCU -> documentColumnText.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "journal/entry.h"
#include "ledger/partite.h"
#include "rt/result.h"

namespace ctb::ledger {

struct OpenDocument {
    bool selected = false;
    std::string kindText;     // document kind (always empty)
    std::string number;       // DOCNUM
    Date date;                // DOCDEL
    Decimal amount;           // document amount
    Decimal paid;             // collected or paid so far
    Decimal balance;          // amount - paid
    Decimal toCollect;        // to collect or pay now
};

// The documents still open of an open-items result (its open rows): a
// document row starts one, the payment rows after it add to what it has
// been paid; documents whose balance is zero are left out.
std::vector<OpenDocument> openDocuments(const OpenItems& items);

// The message when nothing is open.
std::string nothingOpenMessage(int kind);

// The dialog's values.
struct CollectionForm {
    Date ADATAINC;            // date of the collection or payment
    std::string ADESCR;       // note of every row (C 40)
    Decimal AABBUONI;         // discount
    std::string AAPPUNTI;     // notes stored with every entry
    int ACODCAU = 0;          // posting reason
    std::string ADESCAU;
    std::string ACONCAS;      // cash/bank account
    std::string ACONABB;      // discount account
};

// The dialog's values proposed from the company's settings of collections
// (kind 1) or payments (kind 2): posting reason and its text, cash and
// discount accounts.
CollectionForm collectionDefaults(const company::Company& c, int kind, Date today);

// The dialog title: "Incasso - Saldo: 1.234,00" ("Pagamento" for suppliers).
std::string collectionTitle(int kind, const std::vector<OpenDocument>& docs);

// Space on a document: selects it with its balance to collect, or
// deselects it (nothing to collect).  A document whose balance is negative
// (paid beyond its amount) is never selected.
void toggleDocument(std::vector<OpenDocument>& docs, size_t row);
// An amount typed on a document: a negative amount is refused (message);
// a positive one selects the document, zero deselects it.
[[nodiscard]] Status typeAmount(std::vector<OpenDocument>& docs, size_t row, const Decimal& amount);

// The total and net labels (the currency sign is the code-page byte 0x80).
struct CollectionTotals {
    Decimal total;
    Decimal net;
    std::string totalLabel;   // "+ INCASSO € 800,00" ("+ PAGAMENTO € ..." for suppliers)
    std::string netLabel;     // "NETTO RISCOSSO € 790,00" / "NETTO A PAGARE € ..."
};
CollectionTotals collectionTotals(const std::vector<OpenDocument>& docs, const CollectionForm& form, int kind);

// The checks before posting: done when the values allow posting, else
// Fail::Invalid with the first failing one's message.
[[nodiscard]] Status checkCollection(const CollectionForm& form, const std::vector<OpenDocument>& docs);

// The entries of a confirmation (pure): one per selected document with an
// amount, in list order, the discount on the first.
std::vector<journal::EntryBuffer> collectionEntries(const company::Company& c, const std::vector<OpenDocument>& docs,
                                                    int kind, int code, const CollectionForm& form);

// The documents of customer (1) or supplier (2) `code` still open now: from
// every row of the journal, whatever its date (a collection dated after a
// statement's situation date pays the document all the same).  Refused
// (Fail::Io) with the cause when the journal cannot be read.
Result<std::vector<OpenDocument>> collectableDocuments(const company::Company& c, int kind, int code,
                                                       const std::string& name);

// The documents to collect (selected, with an amount) checked against the
// journal as it is now: refused (Fail::Changed), naming each document by
// number and date, when one is not open any more (paid, or no longer
// stored), its amount changed, or its balance fell below what is to be
// collected (below the balance the dialog showed, when more is typed).
// Run under the journal's numbering lock by postCollection, so that no other
// station posts between the check and the entries.  Gives the counterpart's
// rows it read (every date).
Result<CounterpartRows> documentsStillOpen(const company::Company& c, const std::vector<OpenDocument>& docs,
                                           int kind, int code);

struct CollectionPosted {
    int entries = 0;            // entries posted (0: the user said No)
    int firstEntry = 0, lastEntry = 0;
    Decimal total;
    std::string message;        // "PRIMA NOTA CONTABILE SALVATA !...": the information box
    // The counterpart's rows once the entries are written: those read under
    // the numbering lock and the ones just written (statementAfter).
    CounterpartRows rows;
};

// The statement `shown` once a collection from it is posted: its open items
// from the counterpart's rows of the collection (nothing read again), the
// same situation date, name and view.
OpenItems statementAfter(const OpenItems& shown, const CounterpartRows& rows);

struct CollectionOptions {
    // The confirmation "CONFERMI INCASSO IN PRIMA NOTA ?" ("PAGAMENTO" for
    // suppliers; No preselected), asked once the values pass; No when absent.
    std::function<bool(const std::string& question)> confirm;
};

// Posts the collection after the user's confirmation: every entry or none.
// A journal that cannot be opened is said first, with its cause and folder
// (Fail::Busy or Fail::Io).  Values the checks refuse (checkCollection, nothing
// selected, no posting reason) fail with Fail::Invalid: the window warns.
// The documents are checked again (documentsStillOpen) under the numbering
// lock the entries are posted under: one changed since they were read
// refuses the whole collection (Fail::Changed), nothing posted, and the
// caller reads them again.  Every other failure of the posting ("PRIMA NOTA
// NON GENERATA !" and its cause) is an error box.  `docs` is never changed.
// Posted in company `c`'s journal.
Result<CollectionPosted> postCollection(const company::Company& c, const std::vector<OpenDocument>& docs, int kind,
                                    int code, const std::string& name, const CollectionForm& form,
                                    const CollectionOptions& opt = {});

// Text of the "Documento" column.
inline std::string documentColumnText(const std::string& kind) { return kind; }

// What the collection (kind 1) or payment (kind 2) dialog works on: the
// documents with their marks and amounts, the values, the totals shown.
struct CollectionState {
    int kind = 1;
    std::vector<OpenDocument> docs;
    CollectionForm form;
    CollectionTotals totals;
};

// The dialog's state as it opens over a statement's open items: its
// documents, the values proposed from the settings (dated `today`) and the
// totals.  Nothing open is refused (Fail::Gone) with the message to show.
Result<CollectionState> startCollection(const company::Company& c, const OpenItems& items, Date today);

// The cells of a document's row in the dialog's list, in column order: the
// mark ("*" when selected), the kind, number, date, then the document's
// amount, what was collected or paid, the balance and what is to collect
// now (amounts with a blank after them).
std::vector<std::string> collectionCells(const OpenDocument& d);

// What one press of the posting button comes to: the boxes to show, in
// order, and what becomes of the dialog.
struct CollectionConfirmed {
    Notices notices;
    bool posted = false;    // entries were written: the dialog closes
    bool reread = false;    // another station posted against the documents: they were read again
    bool close = false;     // the dialog ends (posted, or nothing left open after reading again)
    CounterpartRows rows;   // posted: the counterpart's rows after it (statementAfter)
};

// The checks, then the posting after the user's confirmation (opt.confirm).
// Refused values are an alert and the dialog stays; a posting refused
// because a document changed meanwhile reads the documents again into `s`
// (nothing selected; the dialog ends when none is left open); every other
// failure is an error box and the dialog stays as it was.
CollectionConfirmed confirmCollection(const company::Company& c, CollectionState& s, int code,
                                      const std::string& name, const CollectionOptions& opt);

}  // namespace ctb::ledger
