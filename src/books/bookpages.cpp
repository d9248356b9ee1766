#include "books/bookpages.h"

#include "company/settings.h"
#include "rt/picture.h"
#include "rt/text.h"
#include "rt/value.h"

namespace ctb::books {

void flushPages(vat::PageWriter& w, const PageSink& sink, bool all) {
    const size_t keep = all ? 0 : 1;
    if (w.pages.size() <= keep) return;
    const size_t n = w.pages.size() - keep;
    for (size_t i = 0; i < n; ++i) sink(std::move(w.pages[i]));
    w.pages.erase(w.pages.begin(), w.pages.begin() + static_cast<std::ptrdiff_t>(n));
}

std::vector<std::string> companyLines(const company::CompanySettings& s) {
    std::vector<std::string> out;
    for (const std::string* line : {&s.name, &s.street, &s.town, &s.vatNumberLine, &s.fiscalCodeLine})
        if (!alltrim(*line).empty()) out.push_back(rtrim(*line));
    return out;
}

double pageHeading(vat::PageWriter& w, int number, const std::vector<std::string>& lines, double spacing) {
    w.text(1, 77, "Pagina: " + vat::pageText(number, w.year), vat::Align::Right);
    double row = 1 - spacing;
    for (const std::string& line : lines) {
        row += spacing;
        w.text(row, 2, line);
    }
    return row;
}

double firstLineRow(size_t companyLines) {
    // As drawn: the heading block, + 1 to the title, + 1.5 to the headings'
    // box, + 0.5 to their texts, + 1.4 under them.
    double row = 1 - 0.8;
    for (size_t i = 0; i < companyLines; ++i) row += 0.8;
    row = row + 1;
    row += 1.5;
    row += 0.5;
    return row + 1.4;
}

std::string pic(const Decimal& d, const char* picture, bool keepBlanks) {
    std::string s = transform(Value(d), picture);
    return keepBlanks ? s : alltrim(s);
}

std::string pic(long long n, const char* picture, bool keepBlanks) {
    std::string s = transform(Value(static_cast<int64_t>(n)), picture);
    return keepBlanks ? s : alltrim(s);
}

}  // namespace ctb::books
