// "Stampa Libro Giornale" and its near copy, the listing of the costs and
// revenues of the entries without a VAT register: every journal row with
// an account in journal order, grouped by day, with the book line number,
// on numbered pages.  The journal book carries its debit and credit totals
// from page to page, starting at 0 with every print, and closes each day
// with its totals.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "books/bookpages.h"
#include "books/journalread.h"
#include "company/context.h"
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

// Whether the book line numbers of company `co`'s rows up to `upTo` (empty:
// all) are those the renumbering gives (1, 2, 3 ... over the rows in journal
// order): false when a row was posted or moved since, or never numbered.
[[nodiscard]] Result<bool> journalNumbered(const company::Company& co, Date upTo,
                                           const std::function<void(int)>& progress = {});

struct BookLine {
    Date date;
    int prognum = 0;
    uint32_t entry = 0;              // index in Book::entries
    const std::string* accountDes = nullptr;   // into Book::names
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

// A day of the book: its heading and, in the journal book, its totals.
struct BookDay {
    Date date;
    Decimal debit, credit;
};

// What a page shows, in order: a day's heading, a line, a day's totals.
struct BookItem {
    enum class Kind : uint8_t { DayHeading, Line, DayTotal };
    Kind kind = Kind::Line;
    uint32_t index = 0;              // in Book::days (headings, totals) or Book::lines
};

struct BookPage {
    int number = 0;                  // printed after "Pagina: "
    size_t first = 0, end = 0;       // its items in Book::items
    // Opens with "Riporto progressivo da pagina precedente" of these.
    bool broughtForward = false;
    Decimal broughtDebit, broughtCredit;
    // "Progressivo da riportare" at its foot (every page but the last).
    Decimal forwardDebit, forwardCredit;
};

// Totals the print ends with.
struct BookTotals {
    Decimal debit, credit;           // T_DA, T_AV: the lines of this print
    int pages = 0;
    size_t lines = 0;
};

// The book computed: every line and figure its pages show, and which page
// shows what.  Its lines point into `names` (shared, so copies stay sound).
struct Book {
    BookChoice choice;
    std::string title;
    std::vector<std::string> company;   // the heading's company lines
    std::shared_ptr<const Names> names;
    std::vector<BookEntry> entries;
    std::vector<BookLine> lines;
    std::vector<BookDay> days;
    std::vector<BookItem> items;
    std::vector<BookPage> pages;
    BookTotals totals;
};

// The lines of the range (steps 1-3), grouped by day, on numbered pages with
// their carried totals.  `progress` gets 0..20 while the journal is read.
[[nodiscard]] Result<Book> computeBook(const company::Company& co, const BookChoice& c,
                                       const std::function<void(int)>& progress = {});
// The pages of a computed book, each handed to `sink` once complete;
// `progress` gets 20..100.
// Fonts: 0 the lines, 1 the title, 2 the day headings, 3 the "=" line.
void drawBook(const Book& b, const PageSink& sink, const std::function<void(int)>& progress = {});

// Both, one after the other.
[[nodiscard]] Result<BookTotals> printBook(const company::Company& co, const BookChoice& c, const PageSink& sink,
                                           const std::function<void(int)>& progress = {});
const std::vector<FontSpec>& bookFonts(BookKind k);

}  // namespace ctb::books
