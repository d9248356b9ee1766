// The account ledger ("Mastrino Contabile"): the journal rows of one
// account for a period, with the balance carried from before the period and
// a running balance.  On the customers' or suppliers' control account it is
// the ledger of one customer or supplier.  Nothing is stored: every figure
// is summed from PRINOTA2 each time.
// Routine codes: PART_GEN -> buildLedger, PART2_SEL -> ledgerSelectionProblem, PART_RGPRN -> textLine.
#pragma once

#include <cstring>
#include <functional>
#include <map>
#include <ostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rt/date.h"
#include "rt/result.h"
#include "rt/decimal.h"

namespace ctb::dbf {
class Area;
}
namespace ctb::company {
class Company;
}

namespace ctb::ledger {

// The selection of the dialog, in the order the window keeps it.
struct LedgerSelection {
    std::string ACODCON;      // account code (C 6)
    std::string ADESCON;      // account description
    int ACODCF = 0;           // customer or supplier code, 0 = none
    std::string ADESCF;       // its name
    int NPER = 1;             // 1 "Fino ad oggi", 2 "Movimenti di", 3 "Movimenti dal"
    int AMESE = 1;            // month of kind 2
    int AANNO = 0;            // year of kind 2
    Date AINIZ;               // range of kind 3
    Date AFINE;
};

// A row's description kept in the row: the field's 40 places inside it (an
// account's rows are many, and an allocation for each note was a tenth of
// the ledger's time); a longer text, from a table made with a wider field,
// beside it.
class RowNote {
public:
    static constexpr std::size_t kInside = 40;
    void assign(std::string_view t) {
        if (t.size() <= kInside) {
            std::memcpy(text_, t.data(), t.size());
            len_ = static_cast<unsigned char>(t.size());
            longer_.clear();
        } else {
            longer_.assign(t);
            len_ = 0;
        }
    }
    std::string_view view() const { return longer_.empty() ? std::string_view(text_, len_) : std::string_view(longer_); }
    operator std::string_view() const { return view(); }   // NOLINT: read as a text
    std::string str() const { return std::string(view()); }
    friend bool operator==(const RowNote& a, std::string_view b) { return a.view() == b; }
    friend std::ostream& operator<<(std::ostream& o, const RowNote& n) { return o << n.view(); }

private:
    char text_[kInside] = {};
    unsigned char len_ = 0;
    std::string longer_;
};

// One row of the ledger: what the journal gives for it, every figure and
// text its two lines show (laid out by `ledgerRowText`).
struct LedgerRow {
    int PNTNUM = 0;           // entry number (0 for the opening row)
    bool opening = false;     // the row carrying the balance from before the period
    Date date;                // registration date; the opening row: the day before the period
    int protocol = 0;         // PROTNUM
    int reason = 0;           // posting reason (CODCAU): its description in LedgerResult::reasons
    RowNote note;             // the row's description (DESCR) without trailing blanks
    bool document = false;    // the entry's header was read: its document date and number are shown
    Date docDate;             // DOCDEL of the header
    std::string docNum;       // DOCNUM of the header, as stored
    Decimal debit;
    Decimal credit;
    Decimal balance;          // running balance after the row
};

struct LedgerResult {
    std::vector<LedgerRow> rows;        // the opening row first, when the period has one
    std::string title;
    Decimal carriedDebit;               // sums of the rows before the period (the opening row's)
    Decimal carriedCredit;
    Decimal totalDebit;                 // every row shown, the opening row included
    Decimal totalCredit;
    Decimal finalBalance;
    std::map<int, std::string> reasons; // the description of each posting reason met

    // The description of a row's posting reason (empty when unknown).
    const std::string& reasonOf(const LedgerRow& row) const;
};

// The caption of the opening row.
inline constexpr const char* kOpeningCaption = "RIPORTO SALDO PRECEDENTE:";

// Whether `account` is the company's customers' or suppliers' control
// account (its settings; never when the setting is blank).
bool isCustomersAccount(const company::Company& c, const std::string& account);
bool isSuppliersAccount(const company::Company& c, const std::string& account);

// The key of an order of PRINOTA2 by account, counterpart and date (upper
// case, without blanks): the company's index holds such a tag (the
// catalogue's third), found by its key, so that one customer's or supplier's
// ledger, open items and summary row read that counterpart's rows alone.
// The date must follow: the walks stop at the first row past their period,
// and a tag on account and counterpart alone keeps a counterpart's rows in
// the order they were posted.
inline constexpr const char* kCounterpartKey = "CONTO+STR(CLIFOR,6)+DTOS(PNTDEL)";

// The rows of `account` in the sequence of PRINOTA2's order 2 (account,
// date, protocol), only those of counterpart `code` when it is given: by
// the counterpart's tag when the index has one, else walking the account's
// rows and passing over the others.  fn() on each, the area standing on
// the row; the walk stops when it answers false (the rows come by date: a
// period's end stops it).  False when the journal's order could not be set.
bool forAccountRows(dbf::Area& rows, const std::string& account, std::optional<int> code,
                    const std::function<bool()>& fn);

// The check of the dialog's "CONFERMA": "" when the selection can be shown,
// else the message ("CONTO non selezionato !", ...; a month or a range
// that is not a period is refused too).
std::string ledgerSelectionProblem(const company::Company& c, const LedgerSelection& s);

// The ledger of a selection in company `c`: its figures, computed once
// (nothing laid out).  Reads the journal shared, writes nothing.  Each
// entry's header is sought once for the entry's rows in a row.  A journal
// that cannot be read fails (Fail::Io, or Fail::Busy), naming the table and
// why: never a ledger without rows.
[[nodiscard]] Result<LedgerResult> buildLedger(const company::Company& c, const LedgerSelection& s);

// The message of a ledger without any row (possible only with kind 1).
std::string emptyLedgerMessage(const company::Company& c, const LedgerSelection& s);

// ---- laid out from the result ------------------------------------------------

// The two lines of a row as the window shows them, separated by "\r", each
// without trailing blanks: date, posting reason (24), document date; entry
// and protocol numbers in six places, note (24), document number.  The
// opening row: its date and "RIPORTO SALDO PRECEDENTE:".
std::string ledgerRowText(const LedgerResult& r, const LedgerRow& row);

// Line 1 or 2 of a two-line text: the parts before and after the first
// "\r" (without one, line 1 is the whole text and line 2 is empty).
std::string textLine(const std::string& text, int line);

// The footer of the ledger: total debit, total credit and final balance
// with the amount picture, without surrounding blanks.
struct LedgerFooter {
    std::string debit, credit, balance;
};
LedgerFooter ledgerFooter(const LedgerResult& r);

// An amount with the picture PC_IMP (always shown) or PZ_IMP (blank when
// zero), without surrounding blanks.
std::string amountC(const Decimal& d);
std::string amountZ(const Decimal& d);

// The same for many amounts: the pictures read once.  The program's own
// pictures are laid out directly (the same bytes as the general formatter);
// any other picture goes through it.
class AmountText {
public:
    AmountText();
    std::string c(const Decimal& d) const;
    std::string z(const Decimal& d) const;

private:
    std::string pc_, pz_;
    bool fastC_ = false, fastZ_ = false;
};

// The cells of the ledger's print lines: two a row (line 1 with debit and
// credit, blank when zero; line 2 with the running balance), then the
// period's totals ("TOTALI DEL PERIODO:").
struct LedgerLine {
    std::string text, debit, credit, balance;
};
std::vector<LedgerLine> ledgerLines(const LedgerResult& r);

// Those lines as text: the text (width 46), then debit, credit and balance
// right-aligned in 13, 13 and 14 characters.
std::vector<std::string> ledgerPrintLines(const LedgerResult& r);

}  // namespace ctb::ledger
