// The account ledger ("Mastrino Contabile"): the journal rows of one
// account for a period, with the balance carried from before the period and
// a running balance.  On the customers' or suppliers' control account it is
// the ledger of one customer or supplier.  Nothing is stored: every figure
// is summed from PRINOTA2 each time.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "rt/date.h"
#include "rt/decimal.h"

namespace ctb::dbf {
class Area;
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

struct LedgerRow {
    int PNTNUM = 0;           // 0 for the opening row
    std::string text;         // two lines separated by "\r"
    Decimal debit;
    Decimal credit;
    Decimal balance;          // running balance after the row
};

struct LedgerResult {
    std::vector<LedgerRow> rows;
    std::string title;
    Decimal totalDebit;
    Decimal totalCredit;
    Decimal finalBalance;
};

// The caption of the opening row.
inline constexpr const char* kOpeningCaption = "RIPORTO SALDO PRECEDENTE:";

// Whether `account` is the customers' or the suppliers' control account
// (company settings CNT_CONCLI / CNT_CONFOR).
bool isCustomersAccount(const std::string& account);
bool isSuppliersAccount(const std::string& account);

// The key of an order of PRINOTA2 by account and counterpart (upper case,
// without blanks): the company's index holds such a tag (the catalogue's
// third), found by its key, so that one customer's or supplier's ledger,
// open items and summary row read that counterpart's rows alone.
inline constexpr const char* kCounterpartKey = "CONTO+STR(CLIFOR,6)";

// The rows of `account` in the sequence of PRINOTA2's order 2 (account,
// date, protocol), only those of counterpart `code` when it is given: by
// the counterpart's tag when the index has one, else walking the account's
// rows and passing over the others.  fn() on each, the area standing on
// the row.  False when the journal's order could not be set.
bool forAccountRows(dbf::Area& rows, const std::string& account, std::optional<int> code,
                    const std::function<void()>& fn);

// The check of the dialog's "CONFERMA": "" when the selection can be shown,
// else the message ("CONTO non selezionato !", ...; a month or a range
// that is not a period is refused too).
std::string PART2_SEL(const LedgerSelection& s);

// The ledger of a selection.  Reads the journal shared, writes nothing.
LedgerResult PART_GEN(const LedgerSelection& s);

// The message of a ledger without any row (possible only with kind 1).
std::string emptyLedgerMessage(const LedgerSelection& s);

// Line 1 or 2 of a two-line text: the parts before and after the first
// "\r" (without one, line 1 is the whole text and line 2 is empty).
std::string PART_RGPRN(const std::string& text, int line);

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

// One print line of the ledger: the row's text line 1 or 2 (width 46), then
// debit, credit and (on line 2) the running balance, right-aligned in 13,
// 13 and 14 characters.
std::vector<std::string> ledgerPrintLines(const LedgerResult& r);

}  // namespace ctb::ledger
