// What the books add to the shared page pattern (vat/pages.h): the fonts a
// print names by number, and handing finished pages on as they are written,
// so that a book of ten thousand pages never holds more than one in memory.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "vat/pages.h"

namespace ctb::company {
struct CompanySettings;
}

namespace ctb::books {

// A font of a print; PrintItem::font is its index in the print's list.
struct FontSpec {
    std::string face;
    int points = 10;
    bool bold = false;
};

// Receives each page once it is complete, in order.
using PageSink = std::function<void(vat::PrintPage&&)>;

// Hands every page but the one being written to the sink (all of them with
// `all`), and drops them from the writer.
void flushPages(vat::PageWriter& w, const PageSink& sink, bool all = false);

// Collects the pages a sink receives (tests, the small prints).
struct PageCollector {
    std::vector<vat::PrintPage> pages;
    PageSink sink() {
        return [this](vat::PrintPage&& p) { pages.push_back(std::move(p)); };
    }
};

// The company lines of a page's heading (name, street, town, VAT number and
// fiscal code lines of `s`, the blank ones left out).
std::vector<std::string> companyLines(const company::CompanySettings& s);

// The heading block of a book's page: "Pagina: " with `number` (and the
// year) right-aligned at row 1, column 77, and `lines` from row 1 at column
// 2, `spacing` rows apart.  Returns the row of the last line (1 - spacing
// when none).
double pageHeading(vat::PageWriter& w, int number, const std::vector<std::string>& lines, double spacing);

// The first free row of a page of the boxed registers (the journal book, the
// VAT register) under a heading of `companyLines` lines: the heading block
// 0.8 apart, the title, the column headings' box.  The same sums the page
// layout makes, so the rows counted here are the rows drawn.
double firstLineRow(size_t companyLines);

// An amount or code through a picture, as printed (leading blanks kept when
// `keepBlanks`, else trimmed).
std::string pic(const Decimal& d, const char* picture, bool keepBlanks = false);
std::string pic(long long n, const char* picture, bool keepBlanks = false);

}  // namespace ctb::books
