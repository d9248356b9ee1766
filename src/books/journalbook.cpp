/*
 * Builds the journal book and the costs-and-revenues book in two passes. computeBook reads the
 * journal entries of the chosen date range and makes one BookLine per row that has an account.
 * Pager then lays those lines out without drawing: it records day headings, lines and day totals
 * as items, and marks page bounds with the totals each page brings and carries. drawBook replays
 * those pages through BookDrawer, whose row steps match Pager's, and hands each finished page to
 * the sink, so page numbers, breaks and carried totals all come from the first pass.
 * journalNumbered separately checks the row numbering of PRINOTA2.
 */
#include "books/journalbook.h"

#include <algorithm>

#include "tables/fields.h"
#include "tables/locking.h"
#include "rt/codepage.h"
#include "rt/text.h"
#include "rt/value.h"

namespace ctb::books {

using vat::Align;
using vat::PageWriter;

// For example, the journal kind gives "LIBRO GIORNALE DAL " plus the start date, " AL " and the
// end date.
std::string bookTitle(const BookChoice& c) {
    return std::string(c.kind == BookKind::Journal ? "LIBRO GIORNALE DAL " : "COSTI E RICAVI DAL ") +
           dateText(c.D_INI) + " AL " + dateText(c.D_FIN);
}

// Indexed by PrintItem::font: 0 for the body lines, 1 for the title, 2 for the day headings and 3
// for the '=' rule of the costs book. The journal prints its body in a fixed-width face.
const std::vector<FontSpec>& bookFonts(BookKind k) {
    static const std::vector<FontSpec> journal{
        {"Lucida Console", 7, false}, {"Arial", 10, true}, {"Lucida Console", 8, true}, {"Arial", 10, false}};
    static const std::vector<FontSpec> costs{
        {"Arial", 10, false}, {"Arial", 12, true}, {"Arial", 11, true}, {"Arial", 10, false}};
    return k == BookKind::Journal ? journal : costs;
}

// Walks PRINOTA2 in order 1 and requires the k-th record to have PROGNUM k. For example, numbers
// 1, 2, 4 fail on the third record, which was expected to be 3. The walk stops at the first record
// dated after upTo (with an empty upTo the whole table is checked), and stops with false at the
// first mismatch.
Result<bool> journalNumbered(const company::Company& co, Date upTo, const std::function<void(int)>& progress) {
    dbf::Area r = co.open("PRINOTA2", false, tables::RetryRule{false, 2.0, 0.05});
    if (!r.used()) return tables::openFailed("ATTENZIONE: impossibile leggere l'archivio PRINOTA2 (", ")");
    if (!r.setOrder(1)) {
        r.close();
        return Result<bool>::failed(Fail::Io, "ATTENZIONE: l'indice dell'archivio PRINOTA2 e' danneggiato "
                                              "(eseguire Verifica Archivi)");
    }
    const int iDel = r.fieldIndex("PNTDEL"), iProg = r.fieldIndex("PROGNUM");
    // A count of at least 1 keeps the percentage from dividing by zero on an empty table.
    const uint32_t total = std::max<uint32_t>(r.recCount(), 1);
    int expected = 0;
    bool ok = true;
    int lastPct = -1;
    for (r.goTop(); !r.eof(); r.skip()) {
        if (!upTo.empty() && tables::fDate(r, iDel) > upTo) break;
        ++expected;
        if (progress) {
            const int pct = int(uint64_t(expected) * 100 / total);
            // Progress is reported only when the whole percentage changes, not once per record.
            if (pct != lastPct) progress(lastPct = pct);
        }
        if (tables::fInt(r, iProg) != expected) {
            ok = false;
            break;
        }
    }
    r.close();
    return ok;
}

namespace {

const char* const kDayPic = "@ZE 999,999,999.99";

// The book's lines put on pages: the rows the page layout gives each thing
// (a line, a day's heading and totals one row each; a page breaks when a row
// and two more would pass its limit), counted without drawing.
struct Pager {
    Book& b;
    const bool journal;
    const double top;          // the first free row under the column headings
    int NSALTI = 0;            // 1 once a page carries totals forward
    // The next page's number, starting from the chosen first page N_PAG.
    int number;
    double row = 0;
    // G_ holds the current day's debit and credit and is reset at each day total; P_ holds the
    // running totals that pages bring and carry forward.
    Decimal G_DA, G_AV, P_DA, P_AV;
    // The date of the day being written; it stays empty until the first line.
    Date NDATA;

    Pager(Book& b, bool journal) : b(b), journal(journal), top(firstLineRow(b.company.size())), number(b.choice.N_PAG) {}

    void openPage() {
        BookPage p;
        p.number = number++;
        p.first = b.items.size();
        // In the journal, every page after the first opens with the carried totals. The 1.5 rows
        // added here are the rows the header uses for the "Riporto" line.
        p.broughtForward = journal && NSALTI == 1;
        p.broughtDebit = P_DA;
        p.broughtCredit = P_AV;
        row = top;
        if (p.broughtForward) row += 1.5;
        b.pages.push_back(std::move(p));
    }
    void closePage() {
        BookPage& p = b.pages.back();
        p.end = b.items.size();
        p.forwardDebit = P_DA;
        p.forwardCredit = P_AV;
    }
    // In the journal, the first call only sets NSALTI and checks against 60; every later call
    // checks against 58, which leaves room for the carried totals at 57.4 and the rule at 58.2.
    // The costs book always uses 60. For example, a journal row of 56.5 breaks, because 58.5 is
    // past 58.
    void pageBreak() {
        double limit = 60;
        if (journal) {
            if (NSALTI == 0) NSALTI = 1;
            else limit = 58;
        }
        if (row + 2 <= limit) return;
        closePage();
        openPage();
    }
    void item(BookItem::Kind k, size_t index) {
        b.items.push_back({k, static_cast<uint32_t>(index)});
        row += 1;
    }
    void dayTotal() {
        BookDay& d = b.days.back();
        d.debit = G_DA;
        d.credit = G_AV;
        G_DA = G_AV = Decimal();
        item(BookItem::Kind::DayTotal, b.days.size() - 1);
    }
    void put(size_t i) {
        const BookLine& l = b.lines[i];
        // On a new date the journal first closes the previous day with its totals and checks for a
        // break, so a day heading never sits on the last line of a page; the costs book writes
        // neither totals nor a break here.
        if (l.date != NDATA) {
            if (journal) {
                if (!NDATA.empty()) dayTotal();
                pageBreak();
            }
            NDATA = l.date;
            b.days.push_back({l.date, {}, {}});
            item(BookItem::Kind::DayHeading, b.days.size() - 1);
            // The costs book checks for a break only after a line.
            if (journal) pageBreak();
        }
        (l.debit ? G_DA : G_AV) += l.amount;
        (l.debit ? P_DA : P_AV) += l.amount;
        item(BookItem::Kind::Line, i);
        pageBreak();
    }
    // The page opened before the first line is always closed, so even a book without lines has one
    // page.
    void end() {
        if (journal && !NDATA.empty()) dayTotal();
        closePage();
    }
};

// The pages of a computed book, drawn.
struct BookDrawer {
    const Book& b;
    const bool journal;
    // The writer only needs some counter; the printed numbers come from BookPage.number through
    // pageHeading.
    int page = 0;              // the writer's counter; the numbers are the book's
    PageWriter w;
    // The row where the journal's box sides start: 1.5 rows below the title, where the column
    // headings' box begins.
    double LL1 = 0;
    double row = 0;

    explicit BookDrawer(const Book& b)
        : b(b), journal(b.choice.kind == BookKind::Journal), w(page, b.choice.N_ANNO, {}) {}

    // Pads both amounts to the picture's full width, so carried-total lines align with the day
    // totals.
    std::string riporto(const char* label, const char* gap, const Decimal& debit, const Decimal& credit) const {
        return std::string(label) + gap + "-" + gap + "Totale DARE:  " + pic(debit, kDayPic, true) + gap + "-" + gap +
               "Totale AVERE:  " + pic(credit, kDayPic, true);
    }

    // INT_LBGIO / INT_CSGIO
    void header(const BookPage& p) {
        // room for the heading's texts and some eight texts a line, taken once
        w.pages.emplace_back().items.reserve(32 + b.company.size() + 8 * (p.end - p.first));
        // The heading lines sit 0.8 rows apart and the title one row under them; these are the
        // same steps firstLineRow adds up for Pager's top row.
        row = pageHeading(w, p.number, b.company, 0.8) + 1;
        w.text(row, 40, b.title, Align::Center, 1);
        row += 1.5;
        LL1 = row + 1.5;
        row = vat::columnHeadings(w, row, {{3.2, "Riga"},
                                           {7.4, "Data Doc."},
                                           {14.5, "Num.Doc."},
                                           {21.6, "Descr.Conto"},
                                           {33.6, "Descr.Causale"},
                                           {45.6, "Descr.Supp./Cli.For."},
                                           {62, "D/A"},
                                           {70.5, "IMPORTO"}});
        // The 1.5 rows of the brought-forward line match what Pager's openPage added to its row.
        if (p.broughtForward) {
            w.text(row, 77.5,
                   riporto("Riporto progressivo da pagina precedente", "   ", p.broughtDebit, p.broughtCredit),
                   Align::Right);
            row += 1.5;
        }
    }

    // PIE_LBGIO / PIE_CSGIO; the last page has the stroke through the rest of it.
    void footer(const BookPage& p, bool last) {
        // The journal draws the box sides down to 58.2. On the last page a stroke runs from the
        // current row through the blank rest; on the other pages the totals to carry are written.
        // The costs book draws its stroke to 58 and a line of '=' in font 3.
        if (journal) {
            w.line(LL1, 2, 58.2, 2);
            w.line(LL1, 78, 58.2, 78);
            if (last) w.line(row, 2.5, 57.8, 77.5);
            else w.text(57.4, 77.5, riporto("Progressivo da riportare", "     ", p.forwardDebit, p.forwardCredit),
                        Align::Right);
            w.rule(58.2, 2, 78);
        } else {
            if (last) w.line(row, 2.5, 58, 78);
            w.text(58, 2, std::string(107, '='), Align::Left, 3);
        }
    }

    void dayHeading(const BookDay& d) {
        w.text(row, 3, "Movimenti del " + dateText(d.date), Align::Left, 2);
        row += 1;
    }

    void dayTotal(const BookDay& d) {
        w.text(row, 77.5,
               "Totale Movimenti del " + dateText(d.date) + "     -     Totale DARE:  " + pic(d.debit, kDayPic, true) +
                   "     -     Totale AVERE:  " + pic(d.credit, kDayPic, true),
               Align::Right);
        row += 1;
        // The rule is drawn a quarter row above the next line, under the totals just written.
        w.rule(row - 0.25, 2, 78);
    }

    void line(const BookLine& l) {
        const BookEntry& e = b.entries[l.entry];
        // Descriptions are cut to 17 characters in the journal and 13 in the costs book, names to
        // 24 and 20.
        const size_t width = journal ? 17 : 13, nameWidth = journal ? 24 : 20;
        // The customer or supplier name when one was found and is not empty, else the entry's
        // note.
        const std::string& who = (l.name && !l.name->empty()) ? *l.name : e.note;
        w.text(row, 6, pic(l.prognum, "@ZE 999999"), Align::Right);
        if (!e.docDate.empty()) w.text(row, 7, dateText(e.docDate));
        if (journal) {
            w.text(row, 14.4, e.docNum);
            if (l.accountDes) w.text(row, 21.6, l.accountDes->substr(0, width));
            if (l.reasonDes) w.text(row, 33.6, l.reasonDes->substr(0, width));
            w.text(row, 45.6, who.substr(0, nameWidth));
            w.text(row, 62.7, l.debit ? "D" : "A");
        } else {
            // The proportional face is wider than the fixed one the columns
            // were laid out for: a date fills 7 to 14.3, capitals take some
            // 1.4 columns each.  Each text stops short of the next column,
            // and the sign stands left of an amount in the tens of millions.
            w.clippedText(row, 14.4, e.docNum, 21.6 - 14.4 - 0.3);
            if (l.accountDes) w.clippedText(row, 21.6, l.accountDes->substr(0, width), 33.6 - 21.6 - 0.3);
            if (l.reasonDes) w.clippedText(row, 33.6, l.reasonDes->substr(0, width), 45.6 - 33.6 - 0.3);
            w.clippedText(row, 45.6, who.substr(0, nameWidth), 61.6 - 45.6 - 0.3);
            w.text(row, 61.6, l.debit ? "D" : "A");
        }
        const std::string amount = pic(l.amount, journal ? "@E 999,999,999.99" : "@ZE 999,999,999.99");
        // The column tells the side: debits end at 72.2, credits at 77.5.
        w.text(row, l.debit ? 72.2 : 77.5, amount, Align::Right);
        row += 1;
    }

    // The totals that close the book.
    void end() {
        // The two books place the closing totals and their rules at slightly different columns and
        // spacings; both end with a rule one row below the totals.
        if (journal) {
            row += 0.1;
            w.rule(row, 2, 78);
            row += 0.4;
            w.text(row, 3.5, "TOTALE PROGRESSIVO:");
            w.text(row, 67.5, pic(b.totals.debit, kDayPic), Align::Right);
            w.text(row, 77.5, pic(b.totals.credit, kDayPic), Align::Right);
        } else {
            row += 0.2;
            w.rule(row, 2, 78);
            row += 0.2;
            w.text(row, 3, "TOTALE PROGRESSIVO:");
            w.text(row, 68.2, pic(b.totals.debit, kDayPic), Align::Right);
            w.text(row, 78, pic(b.totals.credit, kDayPic), Align::Right);
        }
        row += 1;
        w.rule(row, 2, 78);
        row += 0.2;
    }
};

// The fields the books take from the journal: the rest of each record
// (descriptions, VAT figures, memos) is not decoded.
EntryFields bookFields() {
    using H = journal::HeaderRecord;
    using R = journal::RowRecord;
    // The layouts are built once and shared by every later call.
    static const tables::RecordLayout<H> header("PRINOTA", {
        {"PNTNUM", &H::PNTNUM}, {"PNTDEL", &H::PNTDEL}, {"REGNUM", &H::REGNUM},
        {"DOCDEL", &H::DOCDEL}, {"DOCNUM", &H::DOCNUM}, {"NOTE", &H::NOTE},
    });
    static const tables::RecordLayout<R> rows("PRINOTA2", {
        {"PROGNUM", &R::PROGNUM}, {"CODCAU", &R::CODCAU}, {"CONTO", &R::CONTO},
        {"SEGNO", &R::SEGNO},     {"CLIFOR", &R::CLIFOR}, {"IMPORTO", &R::IMPORTO},
    });
    return {&header, &rows};
}

}  // namespace

Result<Book> computeBook(const company::Company& co, const BookChoice& c, const std::function<void(int)>& progress) {
    const bool journal = c.kind == BookKind::Journal;
    Book b;
    b.choice = c;
    b.title = bookTitle(c);
    b.company = companyLines(co.settings());
    // Customers, suppliers, accounts and reasons are all loaded before reading; a load failure
    // returns its status before any entry is read.
    Result<Names> loaded = Names::load(co, Names::Customers | Names::Suppliers | Names::Accounts | Names::Reasons);
    if (!loaded) return loaded.status();
    // The book keeps the names alive, because each line holds what the lookups below return.
    auto names = std::make_shared<Names>(std::move(*loaded));
    b.names = names;
    const Names& n = *names;
    const std::string cli = customersAccount(co), sup = suppliersAccount(co);
    BookTotals& out = b.totals;
    // Every print starts its carried totals at 0 and counts only its own
    // lines: the first page brings nothing forward.
    Status st = readEntries(
        co, c.D_INI, c.D_FIN,
        [&](const journal::HeaderRecord& h, const std::vector<journal::RowRecord>& rows) {
            // Each line points to its entry through the index of this push, the entry count minus
            // one.
            b.entries.push_back({alltrim(h.DOCNUM), h.DOCDEL, alltrim(h.NOTE)});
            for (const journal::RowRecord& r : rows) {
                const std::string acc = alltrim(r.CONTO);
                // Rows without an account are left out of the book.
                if (acc.empty()) continue;
                BookLine l;
                l.date = h.PNTDEL;
                l.prognum = r.PROGNUM;
                l.entry = static_cast<uint32_t>(b.entries.size() - 1);
                l.accountDes = n.account(acc);
                l.reasonDes = n.reason(r.CODCAU);
                // A name is looked up only for rows on the company's suppliers or customers
                // account, and only when that account is set.
                if (!sup.empty() && acc == sup) l.name = n.supplier(r.CLIFOR);
                else if (!cli.empty() && acc == cli) l.name = n.customer(r.CLIFOR);
                l.debit = sameText(r.SEGNO, "D");
                l.amount = r.IMPORTO;
                b.lines.push_back(std::move(l));
            }
            return true;
        },
        journal ? std::function<bool(const journal::HeaderRecord&)>{}
                : [](const journal::HeaderRecord& h) { return h.REGNUM == 0; },
        // Reading is the first fifth of the run; drawing the pages the rest.
        progress ? std::function<void(int)>([&progress](int pct) { progress(pct / 5); }) : std::function<void(int)>{},
        bookFields());
    if (!st) return st;

    Pager p(b, journal);
    // Reserves room for the lines plus one item in sixteen for day headings and totals.
    b.items.reserve(b.lines.size() + b.lines.size() / 16);
    p.openPage();
    for (size_t i = 0; i < b.lines.size(); ++i) p.put(i);
    p.end();
    // The book's totals are the running totals after its last line.
    out.debit = p.P_DA;
    out.credit = p.P_AV;
    out.pages = static_cast<int>(b.pages.size());
    out.lines = b.lines.size();
    return b;
}

// Draws each page from the items Pager recorded: the header, the items from first to end, the
// closing totals on the last page, then the footer. Flushing with all after every page hands the
// finished page to the sink, so the writer holds at most one page.
void drawBook(const Book& b, const PageSink& sink, const std::function<void(int)>& progress) {
    BookDrawer d(b);
    size_t linesDrawn = 0;
    int lastPct = -1;
    for (size_t k = 0; k < b.pages.size(); ++k) {
        const BookPage& p = b.pages[k];
        const bool last = k + 1 == b.pages.size();
        d.header(p);
        for (size_t i = p.first; i < p.end; ++i) {
            const BookItem& it = b.items[i];
            switch (it.kind) {
            case BookItem::Kind::DayHeading: d.dayHeading(b.days[it.index]); break;
            case BookItem::Kind::DayTotal: d.dayTotal(b.days[it.index]); break;
            case BookItem::Kind::Line:
                // Reports every 1024 lines, as 20 plus the drawn share of 80. For example, 5120 of
                // 10240 lines gives 60. lines is never empty here, since a Line item exists.
                if (progress && (linesDrawn % 1024) == 0) {
                    const int pct = 20 + int(uint64_t(linesDrawn) * 80 / b.lines.size());
                    if (pct != lastPct) progress(lastPct = pct);
                }
                ++linesDrawn;
                d.line(b.lines[it.index]);
                break;
            }
        }
        if (last) {
            if (progress) progress(100);
            d.end();
        }
        d.footer(p, last);
        flushPages(d.w, sink, true);
    }
}

// If the computation fails, no page reaches the sink.
Result<BookTotals> printBook(const company::Company& co, const BookChoice& c, const PageSink& sink,
                             const std::function<void(int)>& progress) {
    Result<Book> b = computeBook(co, c, progress);
    if (!b) return b.status();
    drawBook(*b, sink, progress);
    return b->totals;
}

}  // namespace ctb::books
