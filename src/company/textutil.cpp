/*
 * Implements the text helpers on fixed-width byte strings, where only the space character counts
 * as a blank, and the thousands formatter, which builds its digits from the right.
 */
#include "company/textutil.h"

namespace ctb::company {

bool isBlank(std::string_view s) { return s.find_first_not_of(' ') == std::string_view::npos; }

std::string rtrim(std::string_view s) {
    auto e = s.find_last_not_of(' ');
    return e == std::string_view::npos ? std::string() : std::string(s.substr(0, e + 1));
}

std::string alltrim(std::string_view s) {
    auto b = s.find_first_not_of(' ');
    if (b == std::string_view::npos) return {};
    auto e = s.find_last_not_of(' ');
    return std::string(s.substr(b, e - b + 1));
}

std::string padTo(std::string_view s, size_t width) {
    std::string r(s.substr(0, width));
    r.resize(width, ' ');
    return r;
}

bool sameText(std::string_view a, std::string_view b) { return rtrim(a) == rtrim(b); }

std::string formatThousands(long long n, int width) {
    bool neg = n < 0;
    // Negating in unsigned arithmetic keeps the most negative long long representable.
    unsigned long long v = neg ? 0ULL - static_cast<unsigned long long>(n) : n;
    std::string digits = std::to_string(v);
    std::string out;
    int count = 0;
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        // A dot goes in before every third digit counted from the right. For example, -1234567
        // gives "-1.234.567", and width 12 then adds two leading blanks.
        if (count && count % 3 == 0) out.insert(out.begin(), '.');
        out.insert(out.begin(), *it);
        ++count;
    }
    if (neg) out.insert(out.begin(), '-');
    if (width > 0 && static_cast<int>(out.size()) < width)
        out.insert(out.begin(), width - out.size(), ' ');
    return out;
}

}  // namespace ctb::company
