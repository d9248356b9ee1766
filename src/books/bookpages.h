// What the books add to the shared page pattern (vat/pages.h): the fonts a
// print names by number, and handing finished pages on as they are written,
// so that a book of ten thousand pages never holds more than one in memory.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "vat/pages.h"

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

// An amount or code through a picture, as printed (leading blanks kept when
// `keepBlanks`, else trimmed).
std::string pic(const Decimal& d, const char* picture, bool keepBlanks = false);
std::string pic(long long n, const char* picture, bool keepBlanks = false);

}  // namespace ctb::books
