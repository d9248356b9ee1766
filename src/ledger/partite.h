// Open items of one customer or supplier, derived each time from the journal
// rows on the control account (no table of open items is kept): rows on the
// document side (debit for customers, credit for suppliers) are documents,
// the others payments.  Payments go to the document they name (document
// date and number of their entry), the others to the documents in order; a
// group of rows is closed when the counterpart's running balance comes back
// to zero inside it.  Also the summary of every counterpart's totals.
// Routine codes: PAPE_GEN -> buildOpenItems, PAPE_RPGEN -> buildSummary.
#pragma once

#include <string>
#include <vector>

#include "rt/date.h"
#include "rt/decimal.h"
#include "rt/result.h"

namespace ctb::company {
class Company;
}

namespace ctb::ledger {

// One qualifying journal row of the counterpart.
struct WorkItem {
    Date docDate;             // DOCDEL of the entry's header
    std::string docNum = std::string(10, ' ');   // DOCNUM (C 10)
    Decimal amount;           // payments: the part not yet allocated
    Date regDate;             // PNTDEL
    int entry = 0;            // PNTNUM
    int protocol = 0;         // PROTNUM: orders the rows of one date
    std::string causale;      // posting-reason description
    std::string descr;        // row description
    std::string kindText;     // document kind: always empty
};

// One row of a statement: what its line shows (laid out by openItemText).
struct OpenItemRow {
    int kind = 2;             // 1 document, 2 payment or separator, 0 placeholder
    Date regDate;             // PNTDEL (empty on separators)
    std::string causale;      // posting-reason description
    Decimal amount;
    Decimal balance;          // running balance after the row
    Date docDate;
    std::string docNum;
    int entry = 0;
    std::string descr;
    bool closed = false;
    std::string kindText;

    bool separator() const { return kind == 2 && entry == 0 && amount.isZero() && regDate.empty(); }
};

// The text of a row: registration date, document date, document number (10)
// and posting reason, two blanks apart; empty for a separator.
std::string openItemText(const OpenItemRow& r);

struct OpenItems {
    std::vector<OpenItemRow> all;
    std::vector<OpenItemRow> open;   // the rows not closed, in order
    std::string title;
    Decimal documents;
    Decimal payments;
    Decimal balance;                 // documents - payments
    int kind = 1;                    // 1 customers, 2 suppliers
    Date date;                       // situation date
    bool view = true;                // the windows: true while only the open rows are shown
    int code = 0;
    std::string name;
};

// The rows of the matching of documents and payments, with their closing
// marks (pure: the lists as the scan gives them, in journal order).
std::vector<OpenItemRow> matchOpenItems(const std::vector<WorkItem>& documents, std::vector<WorkItem> payments);

// The rows of one customer (kind 1) or supplier (kind 2) on its control
// account that qualify (amount not zero), documents and payments apart, each
// list in the journal's order (registration date, then protocol, then as
// written).
struct CounterpartRows {
    int kind = 1;
    int code = 0;
    std::vector<WorkItem> documents, payments;
};

// A row written after the ones read, put where the journal's order puts it:
// after every row of an earlier date, and of its date with a protocol not
// above its own.
void addWrittenRow(std::vector<WorkItem>& rows, WorkItem w);

// The open items at `date` of the rows read (pure): the rows dated after it
// left out, the rest matched (matchOpenItems) and added up.
OpenItems openItemsOf(const CounterpartRows& rows, const std::string& name, Date date);

// The rows of customer (1) or supplier (2) `code` up to `date`, read as
// readOpenItems reads them (its failures).
Result<CounterpartRows> readCounterpartRows(const company::Company& c, int kind, int code, Date date);

// The open items of customer (kind 1) or supplier (kind 2) `code` at `date`,
// without the progress window: refused (Fail::Io) with the table, its
// cause and the company folder when the journal cannot be opened or walked.
// Reads the journal shared, writes nothing.  It opens no read view of its
// own (the caller does, outside the journal's numbering lock), so that it
// can run under that lock.
Result<OpenItems> readOpenItems(const company::Company& c, int kind, int code, const std::string& name, Date date);

// The same with the progress window "Partite Aperte"; a journal that cannot
// be read fails with "Partite Aperte non disponibili:" and the cause (the
// window's error box), never shown as nothing open.
Result<OpenItems> buildOpenItems(const company::Company& c, int kind, int code, const std::string& name, Date date);

// A result without rows: its kind, counterpart, date and title (what the
// statement shows when the journal cannot be read).
OpenItems noItems(int kind, int code, const std::string& name, Date date);

// A text (UTF-8) about the journal followed by the folder it is in (the
// company's): "l'archivio PRINOTA2 non si può aprire (permesso negato)
// (cartella /dati/AZ1)", in the code page.
std::string inJournalFolder(const company::Company& c, const std::string& what);
// The last open of `table` failed: "l'archivio <table> " + why, in the
// folder; Fail::Busy while another user holds it, Fail::Io otherwise.
[[nodiscard]] Status unreadableTable(const company::Company& c, const std::string& table);

// ---- the summary of every counterpart ------------------------------------------

struct SummaryRow {
    int code = 0;
    std::string name;
    Decimal documents;   // "CREDITI" / "DEBITI"
    Decimal payments;    // "RISCOSSIONI" / "PAGAMENTI"
    Decimal balance;
};

struct Summary {
    std::vector<SummaryRow> all;
    std::vector<SummaryRow> open;    // balance not zero
    std::string title;
    Decimal documents, payments, balance;
    int kind = 1;
    Date date;
    bool view = true;
};

// The summary of all counterparts (code 0 = all) or of one.  A journal or a
// register of names that cannot be read fails (Fail::Io, or Fail::Busy),
// naming the table and why: never a summary without rows.
[[nodiscard]] Result<Summary> buildSummary(const company::Company& c, int kind, Date date, int code = 0);

// When the statement of a counterpart opened from the summary closes: its
// row recomputed from the journal and put into both lists (in the open
// list updated, removed when its balance is now zero, appended when it was
// not there and is not zero), and the totals recomputed from every row.
// When the journal cannot be read the summary stays as it was (the failure).
[[nodiscard]] Status refreshSummaryRow(const company::Company& c, Summary& s, int code);

// The headings of the summary's amount columns for a kind.
struct SummaryTitles {
    std::string documents, payments, balance;
};
SummaryTitles summaryTitles(int kind);

// ---- prints ------------------------------------------------------------------

// The statement's print: a heading line, then the rows shown (the open ones
// while `view` is set, else all): text (65), "IMPORTO" (13, blank when
// zero), "SALDO Prog." (13, blank on rows without amount); at the end
// "SALDO PARTITE APERTE: " and the balance.
std::vector<std::string> statementLines(const OpenItems& r);
// The cells of those lines (without the heading): text, amount, balance;
// the last line holds the balance in its text.
struct StatementLine {
    std::string text, amount, balance;
};
std::vector<StatementLine> statementCells(const OpenItems& r);

// The summary's print: heading, then the rows shown: "CODICE" (6),
// "NOMINATIVO" (45) and the three amounts (13 each), then the totals.
std::vector<std::string> summaryLines(const Summary& s);

}  // namespace ctb::ledger
