// "Stampa Prima Nota": the journal entries of a date range as the rows of a
// list report (a heading line per entry, its document, note and memo lines,
// one line per posting row, a separator), with its title and totals.  The
// report engine draws them (books/ui).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "company/context.h"
#include "rt/date.h"
#include "rt/decimal.h"
#include "rt/result.h"

namespace ctb::books {

struct ListingChoice {
    Date D_INI, D_FIN;
    int N_SEL = 1;   // 1 all, 2 cash and bank, 3 cash, 4 bank, 5 posting reason range
    int C_INI = 0, C_FIN = 0;   // posting reason range (choice 5), 0 an open end
};

// The captions of the choices, by N_SEL - 1.
extern const char* const kListingChoices[5];

struct ListingRow {
    enum class Kind { Heading, Text, Row, Separator };
    Kind kind = Kind::Row;
    Date date;                 // the heading line's
    std::string description;
    int customer = 0, supplier = 0;
    Decimal debit, credit;
    std::string account, accountDes;
    int reason = 0;
    std::string reasonDes;
    std::string rowDes;
};

struct Listing {
    std::string TMSG;
    std::vector<ListingRow> rows;
    Decimal TDA, TAV;
};

// "Stampa Prima Nota dal dd-mm-yyyy al dd-mm-yyyy" and the choice's suffix.
std::string listingTitle(const ListingChoice& c);

// The lines of a memo at the default memo width (79), one per line.
std::vector<std::string> memoLines(const std::string& memo, size_t width = 79);

// printJournalListing's rows of company `co`: cash and bank are its cash and bank
// groups.  An empty listing is a listing without rows (the caller shows
// "Nessun Movimento Trovato !").
[[nodiscard]] Result<Listing> buildListing(const company::Company& co, const ListingChoice& c,
                                           const std::function<void(int)>& progress = {});

// The cell texts of a row for the report's six columns ("Data Reg.",
// "Descrizione", "CLI", "FOR", "DARE", "AVERE"): codes with PZ_COD, amounts
// with PZ_IMP, underscores on separator lines.
std::vector<std::string> listingCells(const ListingRow& r);

}  // namespace ctb::books
