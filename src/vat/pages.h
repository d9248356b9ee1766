// The pages of the reports that draw their own pages (VAT settlement, VAT
// register, journal book, annual reports): a grid of 60 rows by 80 columns,
// the page number text, the company block, and the page triple (header,
// footer, page-break test) each report supplies.  A report writes print
// items here, without any printer: the window side replays them through
// the page commands, and the tests read them back.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "company/settings.h"
#include "rt/decimal.h"

namespace ctb::vat {

enum class Align { Left, Right, Center };

// One thing drawn on a page, in grid units (rows and columns may be
// fractional).  A text right-aligned at column c ends at c; centred, c is
// its middle.  A box spans row..row2 and col..col2 (with rounded corners
// when `corner`, the corner ellipse in device units, is not 0); a rule is
// drawn at `row` from `col` to `col2`; a line from (row, col) to
// (row2, col2), in any direction.  A left-aligned text with `clip` above 0
// is cut to that many grid columns.
struct PrintItem {
    enum class Kind { Text, Box, Rule, Line };
    Kind kind = Kind::Text;
    double row = 0, col = 0, row2 = 0, col2 = 0;
    std::string text;
    Align align = Align::Left;
    int font = 0;   // 0 the report's normal font, 1 its title (bold) font; further ones as the report lists them
    int corner = 0;
    double clip = 0;
};

struct PrintPage {
    std::vector<PrintItem> items;
};

// "Pagina: " is followed by this: "0" below page 10, the page number, and
// "/" + the year when the year is not 0 ("07/2026", "10", "123/2026").
std::string pageText(int page, int year);

// The company lines of the page header: name, street, town, VAT number and
// fiscal code lines of a company's settings, the empty ones left out.
std::vector<std::string> companyLines(const company::CompanySettings& s);

// The report's pages as they are drawn.  The page counter is the caller's
// (the settlement run's next page), so a report printed inside another's job
// goes on with its numbering.
class PageWriter {
public:
    struct Triple {
        // Prints the page header on the current page; returns the first free row.
        std::function<double(PageWriter&)> header;
        // Draws what closes a page; `last` for the report's last page.
        std::function<void(PageWriter&, bool last)> footer;
        // Whether a row (with `reserve` rows kept free) passes the page's limit.
        std::function<bool(double row, double reserve)> overflows;
    };

    PageWriter(int& page, int year, Triple triple);

    // Starts the first page and prints its header; the first free row.
    double start();
    // The page-break test: when the row (plus the reserve) would pass the
    // limit, the footer closes the page, a new one starts with its header
    // and the header's first free row is returned; otherwise `row`.
    double breakTest(double row, double reserve = 0);
    // Closes the last page with the footer.
    void finish();

    void text(double row, double col, std::string s, Align a = Align::Left, int font = 0);
    // A left-aligned text cut to `width` grid columns (what follows it on the row stays clear).
    void clippedText(double row, double col, std::string s, double width, int font = 0);
    void box(double row, double col, double row2, double col2);
    void rule(double row, double col, double col2);
    void line(double row, double col, double row2, double col2);
    void roundBox(double row, double col, double row2, double col2, int corner);

    int& page;      // the number printed on the next page
    int year;       // printed after it; 0 none
    std::vector<PrintPage> pages;

private:
    Triple triple_;
    bool finished_ = false;
};

// "Pagina: nn/yyyy" right-aligned at row 1, column 77 (the page number then
// moves on), and the company lines (`lines`)
// from row 1 at column 2, `spacing` rows apart.  Returns the row of the last
// company line (1 - spacing when none).
double pageHeaderBlock(PageWriter& w, double spacing, const std::vector<std::string>& lines);

// One column's heading text.
struct Heading {
    double col;
    std::string text;
    Align align = Align::Left;
};
// The column headings of a register's page: a box across the page (columns
// 2 to 78) from `row` to `row + 1.5`, the texts half a row under its top.
// Returns the row under the headings (row + 1.9).
double columnHeadings(PageWriter& w, double row, const std::vector<Heading>& heads);

// The amount picture PC_IMP ("@E 999,999,999.99" when the setting is missing).
std::string amountPicture();
// An amount as the picture PC_IMP prints it, without surrounding blanks.
std::string amountText(const Decimal& d);
// An amount as the picture PC_IMP prints it, blanks included (14 characters
// with the usual picture): the amounts of a line of text keep their column.
std::string amountField(const Decimal& d);

}  // namespace ctb::vat
