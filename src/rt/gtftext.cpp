/*
 * Extracts the displayable text of GTF data in one pass: it skips past the header and the font
 * table, then copies the body up to the next section end.
 */
#include "rt/gtftext.h"

namespace ctb {

bool isGtfText(std::string_view s) { return s.size() >= 4 && s.substr(0, 3) == "GTF" && s[3] == kGtfFieldEnd; }

std::optional<std::string> gtfPlainText(std::string_view gtf) {
    if (!isGtfText(gtf)) return std::nullopt;
    std::string out;
    size_t pos = gtf.find(kGtfSectionEnd, 4);   // end of the header
    if (pos == std::string_view::npos) return out;
    pos = gtf.find(kGtfSectionEnd, pos + 1);    // end of the font table
    if (pos == std::string_view::npos) return out;
    ++pos;
    while (pos < gtf.size() && gtf[pos] != kGtfSectionEnd) {
        const char c = gtf[pos];
        // A marker's argument runs to the next field end; if none follows, the text gathered so
        // far is returned as it is.
        if (c == kGtfAlignMark || c == kGtfFontMark || c == kGtfColorMark) {
            const size_t e = gtf.find(kGtfFieldEnd, pos + 1);
            if (e == std::string_view::npos) break;
            pos = e + 1;
            continue;
        }
        if (c != kGtfFieldEnd) out += c;
        ++pos;
    }
    return out;
}

}  // namespace ctb
