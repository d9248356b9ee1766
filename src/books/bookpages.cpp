#include "books/bookpages.h"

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

std::string pic(const Decimal& d, const char* picture, bool keepBlanks) {
    std::string s = transform(Value(d), picture);
    return keepBlanks ? s : alltrim(s);
}

std::string pic(long long n, const char* picture, bool keepBlanks) {
    std::string s = transform(Value(static_cast<int64_t>(n)), picture);
    return keepBlanks ? s : alltrim(s);
}

}  // namespace ctb::books
