// The texts of self-drawn print pages (the 60×80 page layout of the books,
// the VAT settlement and the annual reports), in the order they were placed.
#pragma once
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "vat/pages.h"

namespace ctb::testing {

inline std::vector<std::string> texts(const vat::PrintPage& page) {
    std::vector<std::string> out;
    for (auto& it : page.items)
        if (it.kind == vat::PrintItem::Kind::Text) out.push_back(it.text);
    return out;
}
inline std::vector<std::string> texts(const std::vector<vat::PrintPage>& pages) {
    std::vector<std::string> out;
    for (auto& p : pages)
        for (auto& t : texts(p)) out.push_back(std::move(t));
    return out;
}

// The face a print item is set in: its size, bold, and whether every
// character is as wide (a fixed-pitch face: 0.6 em each).
struct PrintFace {
    double points = 12;
    bool bold = false;
    bool fixed = false;
};

// The printed width of a text in columns of the 80-column page, for Arial
// of `points` on an A4 sheet (a column is 2.5 mm, the em 0.353 mm a point):
// the character widths of the face, in thousandths of the em.
inline double printedWidth(const std::string& text, double points = 12, bool bold = false, bool fixed = false) {
    double units = 0;
    for (unsigned char c : text) {
        if (fixed) units += 600;
        else if (c == ' ' || c == '.' || c == ',' || c == ':' || c == ';' || c == '\'' || c == '!' || c == '/' ||
                 c == 'I' || c == 'i' || c == 'l' || c == 'j' || c == 'f' || c == 't')
            units += 278;
        else if (c == '-' || c == '(' || c == ')' || c == 'r') units += 333;
        else if (c == 'M' || c == 'm' || c == '%') units += 833;
        else if (c == 'W') units += 944;
        else if (c >= 'A' && c <= 'Z') units += 722;
        else units += 556;
    }
    if (bold) units *= 1.08;
    return units / 1000 * points * 0.3528 / 2.5;
}

// The texts of the pages that run into one another on their row: each pair
// as "page N row R: \"left\" into \"right\"".  Widths as `printedWidth`, in
// the face `faceOf` gives for the item's font number.
inline std::vector<std::string> collisions(const std::vector<vat::PrintPage>& pages,
                                           const std::function<PrintFace(int font)>& faceOf) {
    std::vector<std::string> out;
    for (size_t n = 0; n < pages.size(); ++n) {
        struct Span { double row, from, to; std::string text; };
        std::vector<Span> spans;
        for (auto& it : pages[n].items) {
            if (it.kind != vat::PrintItem::Kind::Text || it.text.find_first_not_of(' ') == std::string::npos)
                continue;
            const PrintFace face = faceOf(it.font);
            double w = printedWidth(it.text, face.points, face.bold, face.fixed);
            if (it.clip > 0 && it.align == vat::Align::Left) w = std::min(w, it.clip);
            const double from = it.align == vat::Align::Left    ? it.col
                                : it.align == vat::Align::Right ? it.col - w
                                                                : it.col - w / 2;
            spans.push_back({it.row, from, from + w, it.text});
        }
        for (size_t i = 0; i < spans.size(); ++i)
            for (size_t j = i + 1; j < spans.size(); ++j) {
                const Span& a = spans[i];
                const Span& b = spans[j];
                if (std::fabs(a.row - b.row) >= 0.5) continue;
                if (a.from < b.to && b.from < a.to)
                    out.push_back("page " + std::to_string(n + 1) + " row " + std::to_string(a.row) + ": \"" +
                                  a.text + "\" into \"" + b.text + "\"");
            }
    }
    return out;
}

// The same with Arial of `points`, font 1 taken as the bold title font.
inline std::vector<std::string> collisions(const std::vector<vat::PrintPage>& pages, double points = 12) {
    return collisions(pages, [points](int font) { return PrintFace{points, font == 1, false}; });
}

}  // namespace ctb::testing
