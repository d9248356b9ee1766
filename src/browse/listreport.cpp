#include "browse/listreport.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace ctb::browse {

std::vector<int> reportColumnChars(const std::vector<int>& widthsPx, int charWidth) {
    std::vector<int> chars;
    long total = 0;
    for (int w : widthsPx) {
        int c = std::max(1, charWidth > 0 ? (w > 0 ? w : 80) / charWidth : 1);
        chars.push_back(c);
        total += c;
    }
    if (total == 0) return chars;
    double factor = total < 74 ? 74.0 / double(total) : total > 111 ? 111.0 / double(total) : 1.0;
    if (factor != 1.0)
        for (int& c : chars) c = std::max(1, int(std::floor(c * factor)));
    return chars;
}

bool readsAsNumber(std::string_view t) {
    while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
    while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
    if (!t.empty() && (t.front() == '-' || t.front() == '+')) t.remove_prefix(1);
    else if (!t.empty() && t.back() == '-') t.remove_suffix(1);   // "1.234,50-"
    while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
    if (t.empty()) return false;
    int digits = 0;
    char prev = 0;
    for (char c : t) {
        if (std::isdigit(static_cast<unsigned char>(c))) {
            ++digits;
        } else if (c == '.' || c == ',') {
            if (prev == '.' || prev == ',') return false;
        } else {
            return false;
        }
        prev = c;
    }
    return digits > 0;
}

}  // namespace ctb::browse
