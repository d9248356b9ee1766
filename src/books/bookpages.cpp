#include "books/bookpages.h"

#include <cstring>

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

namespace {

// The books print hundreds of thousands of amounts and line numbers through
// two pictures.  Their common case (a positive amount of whole cents from 1
// up to the picture's limit, a positive number that fits) is written here,
// the text the picture engine gives without its general parsing; any other
// value goes through the engine.
constexpr size_t kAmountWidth = 14;   // "999,999,999.99"
constexpr size_t kNumberWidth = 6;    // "999999"

bool amountPicture(const char* p) {
    return std::strcmp(p, "@E 999,999,999.99") == 0 || std::strcmp(p, "@ZE 999,999,999.99") == 0;
}

std::string padded(std::string s, size_t width, bool keepBlanks) {
    if (keepBlanks && s.size() < width) s.insert(0, width - s.size(), ' ');
    return s;
}

}  // namespace

std::string pic(const Decimal& d, const char* picture, bool keepBlanks) {
    if (d.sign() > 0 && d.scale() >= 0 && d.scale() <= 2 && amountPicture(picture)) {
        const Decimal::Int cents = d.mantissa() * (d.scale() == 2 ? 1 : d.scale() == 1 ? 10 : 100);
        if (cents >= 100 && cents <= 99'999'999'999) {
            char buf[kAmountWidth];
            size_t n = sizeof buf;
            auto c = static_cast<uint64_t>(cents);
            buf[--n] = char('0' + c % 10);
            c /= 10;
            buf[--n] = char('0' + c % 10);
            c /= 10;
            buf[--n] = ',';
            for (int digits = 0; c; ++digits, c /= 10) {
                if (digits && digits % 3 == 0) buf[--n] = '.';
                buf[--n] = char('0' + c % 10);
            }
            return padded(std::string(buf + n, sizeof buf - n), kAmountWidth, keepBlanks);
        }
    }
    std::string s = transform(Value(d), picture);
    return keepBlanks ? s : alltrim(s);
}

std::string pic(long long n, const char* picture, bool keepBlanks) {
    if (n > 0 && n <= 999'999 && std::strcmp(picture, "@ZE 999999") == 0)
        return padded(std::to_string(n), kNumberWidth, keepBlanks);
    std::string s = transform(Value(static_cast<int64_t>(n)), picture);
    return keepBlanks ? s : alltrim(s);
}

}  // namespace ctb::books
