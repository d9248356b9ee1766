/*
 * Formats integers with dot thousands separators, optionally right-aligned by left padding.
 */
#include "tables/textutil.h"

namespace ctb::tables {

std::string formatThousands(long long n, int width) {
    bool neg = n < 0;
    // Unsigned negation gives the magnitude, even for the lowest long long.
    unsigned long long v = neg ? 0ULL - static_cast<unsigned long long>(n) : n;
    std::string digits = std::to_string(v);
    std::string out;
    int count = 0;
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        // Building from the right, 1234567 becomes 1.234.567.
        if (count && count % 3 == 0) out.insert(out.begin(), '.');
        out.insert(out.begin(), *it);
        ++count;
    }
    if (neg) out.insert(out.begin(), '-');
    if (width > 0 && static_cast<int>(out.size()) < width)
        out.insert(out.begin(), width - out.size(), ' ');
    return out;
}

}  // namespace ctb::tables
