/*
 * Holds the process-wide number format packed in one atomic word. SetNumberFormat merges the given
 * parts into it, and NumPicture reads it once per call to build a default numeric picture.
 */
#include "kit/numfmt.h"

#include <algorithm>
#include <atomic>

namespace ctb::kit {

namespace {

// Packed in one word so a reader on another thread (page rendering) never
// sees half a change.
std::atomic<unsigned> g_format{('E' << 1) | 1u};

NumberFormat unpack(unsigned w) { return NumberFormat{char(w >> 1), (w & 1u) != 0}; }
// The style byte sits above bit 0 and the grouping flag in bit 0.
unsigned pack(const NumberFormat& f) { return (unsigned(static_cast<unsigned char>(f.style)) << 1) | (f.thousands ? 1u : 0u); }

}  // namespace

NumberFormat GetNumberFormat() { return unpack(g_format.load()); }

NumberFormat SetNumberFormat(std::optional<char> style, std::optional<bool> thousands) {
    NumberFormat old = GetNumberFormat();
    NumberFormat now = old;
    if (style) {
        char s = *style;
        if (s == 'e' || s == 'E') now.style = 'E';
        else if (s == 'a' || s == 'A') now.style = 'A';
    }
    if (thousands) now.thousands = *thousands;
    g_format.store(pack(now));
    return old;
}

std::string NumPicture(int len, int dec, std::optional<bool> thousands) {
    const NumberFormat f = GetNumberFormat();
    const bool group = thousands.value_or(f.thousands);
    dec = std::max(dec, 0);
    // When there are decimals, one character of the width goes to the point. (12, 2) leaves 9
    // integer digits, and (3, 5) still leaves 1.
    int ints = std::max(1, len - dec - (dec > 0 ? 1 : 0));
    std::string t;
    for (int i = 0; i < ints; ++i) {
        // A comma starts each group of three, counted from the right, so 7 digits give 9,999,999.
        if (group && i > 0 && (ints - i) % 3 == 0) t += ',';
        t += '9';
    }
    if (dec > 0) t += "." + std::string(size_t(dec), '9');
    return f.style == 'E' ? "@E " + t : t;
}

}  // namespace ctb::kit
