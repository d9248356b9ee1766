// "Stampa Libro Giornale" and its near copy, the listing of the costs and
// revenues of the entries without a VAT register: every journal row with
// an account in journal order, grouped by day, with the book line number,
// on numbered pages.  The journal book carries its debit and credit totals
// from page to page and closes each day with its totals; a print that
// continues the year starts from the year's rows before its first day.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "books/bookpages.h"
#include "rt/date.h"
#include "rt/decimal.h"
#include "rt/result.h"

namespace ctb::books {

enum class BookKind {
    Journal,         // the general journal book
    CostsRevenues    // the rows of the entries without a VAT register
};

struct BookChoice {
    BookKind kind = BookKind::Journal;
    Date D_INI, D_FIN;
    int N_PAG = 1;
    int N_ANNO = 0;
};

// "LIBRO GIORNALE DAL ... AL ..." or "COSTI E RICAVI DAL ... AL ...".
std::string bookTitle(const BookChoice& c);

// Whether the book line numbers of the rows up to `upTo` (empty: all) are
// those the renumbering gives (1, 2, 3 ... over the rows in journal order):
// false when a row was posted or moved since, or never numbered.
[[nodiscard]] Result<bool> journalNumbered(Date upTo, const std::function<void(int)>& progress = {});

struct BookLine {
    Date date;
    int prognum = 0;
    uint32_t entry = 0;              // index in BookData::entries
    const std::string* accountDes = nullptr;
    const std::string* reasonDes = nullptr;
    const std::string* name = nullptr;
    bool debit = true;               // SEGNO "D"; else "A"
    Decimal amount;
};

struct BookEntry {
    std::string docNum;
    Date docDate;
    std::string note;                // trimmed header NOTE
};

struct BookData;

// Totals the print ends with.
struct BookTotals {
    Decimal debit, credit;           // T_DA, T_AV (with the carried ones)
    Decimal carriedDebit, carriedCredit;   // from the year's rows before D_INI
    int pages = 0;
    size_t lines = 0;
};

// Collects the lines (steps 1-3) and draws the pages, handing each finished
// page to `sink`.  `progress` gets 0..100: the journal read up to 20, the
// pages drawn (and played by the sink) the rest.
// Fonts: 0 the lines, 1 the title, 2 the day headings, 3 the "=" line.
[[nodiscard]] Result<BookTotals> printBook(const BookChoice& c, const PageSink& sink,
                                           const std::function<void(int)>& progress = {});
const std::vector<FontSpec>& bookFonts(BookKind k);

}  // namespace ctb::books
