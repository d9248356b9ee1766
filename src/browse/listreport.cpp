/*
 * Prints a browse as a list report with one column per cell of its current line. Column widths in
 * characters come from reportColumnChars, and readsAsNumber decides which text cells are aligned
 * right. TWBrowse::Report builds the report through RPTBEGIN, RPTADDCOLUMN and RPTEND, then prints
 * it by moving the browse one row per printed line. Afterwards it puts the table back on the
 * record it started from and redraws the browse.
 */
#include "browse/listreport.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace ctb::browse {

std::vector<int> reportColumnChars(const std::vector<int>& widthsPx, int charWidth) {
    std::vector<int> chars;
    long total = 0;
    for (int w : widthsPx) {
        // A width of zero or less counts as 80 pixels, and a charWidth of zero gives one character
        // per column before scaling.
        int c = std::max(1, charWidth > 0 ? (w > 0 ? w : 80) / charWidth : 1);
        chars.push_back(c);
        total += c;
    }
    if (total == 0) return chars;
    // For example, 160 and 240 pixels at 8 per character give 20 and 30, a total of 50. The factor
    // 74/50 = 1.48 turns them into floor(29.6) = 29 and floor(44.4) = 44, so flooring can leave
    // the total just under 74.
    double factor = total < 74 ? 74.0 / double(total) : total > 111 ? 111.0 / double(total) : 1.0;
    if (factor != 1.0)
        for (int& c : chars) c = std::max(1, int(std::floor(c * factor)));
    return chars;
}

bool readsAsNumber(std::string_view t) {
    while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
    while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
    // Only one sign is taken: a leading "+" or "-", otherwise a trailing "-".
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
            // Two separators in a row, as in "1..2", are refused.
            if (prev == '.' || prev == ',') return false;
        } else {
            return false;
        }
        prev = c;
    }
    // A text of separators alone, such as ".", is not a number.
    return digits > 0;
}

}  // namespace ctb::browse

// ---- TWBrowse::Report -------------------------------------------------------------------------

#include "browse/wbrowse.h"
#include "core/resources.h"
#include "kit/gdi.h"
#include "print/printer.h"
#include "report/rptcmds.h"
#include "rt/clock.h"
#include "rt/valhelp.h"

namespace ctb::browse {

void TWBrowse::Report(std::string title, bool preview, std::string firstLine) {
    if (title.empty() && oWnd) title = oWnd->cTitle();
    const bool table = oArea.used();
    // Remembered so the table can go back to this record however the report ends.
    const uint32_t record = table ? oArea.recNo() : 0;
    std::vector<Value> cells = bLine ? bLine(*this) : std::vector<Value>{};
    int charWidth = 0;
    // The width of "B" is measured in the browse's own font. Without a window it stays 0, and
    // every column then starts at one character.
    if (hWnd) {
        HDC dc = GetDC();
        if (oFont && oFont->hFont) SelectObject(dc, oFont->hFont);
        charWidth = kit::GetTextExtent(dc, "B").cx;
        ReleaseDC();
    }

    // The footer is created before the report exists, so it reads the report through this shared
    // slot, filled in after RPTBEGIN. The weak reference keeps the footer from owning the report.
    auto rpt = std::make_shared<std::weak_ptr<report::TXReport>>();
    // Table texts are held in the Windows code page (as typed): a Windows
    // font prints their accented letters as they are shown.
    auto font = core::TFont::New("ARIAL", 0, -10, false, false, false, false, kit::ANSI_CHARSET);
    auto r = report::RPTBEGIN({.aTitle = {[firstLine] { return Value(firstLine.empty() ? std::string(" ") : firstLine); },
                                          [] { return Value(" "); }, [title] { return Value(title); },
                                          [] { return Value(" "); }},
                               .aHeader = {[] { return Value("Data: " + today().toString()); }},
                               .aFooter = {[rpt] {
                                   // A footer evaluated while the slot is empty prints page 0.
                                   auto p = rpt->lock();
                                   char n[16];
                                   std::snprintf(n, sizeof n, "%3d", p ? p->nPage : 0);
                                   return Value(std::string("Pag. ") + n);
                               }},
                               .aFont = {font},
                               .lPrinter = !preview,
                               .lScreen = preview,
                               .cName = title,
                               .cHAlign = "LEFT",
                               .cFAlign = "RIGHT"});
    *rpt = r;
    if (bGoTop) bGoTop(*this);
    std::vector<int> widths = aColSizes;
    // Widths are padded with 80 for any cells beyond the known column sizes.
    widths.resize(std::max(widths.size(), cells.size()), 80);
    for (int& w : widths)
        if (w <= 0) w = 80;
    const std::vector<int> chars = reportColumnChars(widths, charWidth);
    for (size_t i = 0; i < cells.size(); ++i) {
        const Value& c = cells[i];
        // A number, or a text that reads as one, is aligned right. The column takes its alignment
        // from the line shown when the report was built.
        const bool right = c.isNumber() || (c.isText() && readsAsNumber(c.asText()));
        std::string header = i < aHeaders.size() && !aHeaders[i].empty() ? aHeaders[i] : std::string("  ");
        report::RPTADDCOLUMN({.aTitle = {[header] { return Value(header); }},
                              .aData = {[this, i] {
                                  // The data is read from the browse's current row each time a
                                  // line prints.
                                  std::vector<Value> row = bLine ? bLine(*this) : std::vector<Value>{};
                                  return i < row.size() ? row[i] : Value(std::string());
                              }},
                              .nSize = i < chars.size() ? chars[i] : 10,
                              .cAlign = right ? "RIGHT" : "LEFT",
                              .lGrid = true});
    }
    report::RPTEND();
    font->End();   // the report made its own copy for the printer
    // If the report was not created or the line has no cells, only the device is closed and the
    // record restored.
    if (!r->lCreated || cells.empty()) {
        if (r->oDevice) r->oDevice->End();
        if (table) (void)oArea.goTo(record);
        return;
    }

    // Each report line advances the browse by one row: an array prints as
    // many lines as it has rows, a table until a move fails.
    struct Walk {
        long printed = 0;
        bool moved = true;
    };
    auto walk = std::make_shared<Walk>();
    // Runs when printing starts: it rewinds the browse and resets the count, and an empty browse
    // makes no move.
    r->bPreInit = [this, walk](report::TReport&) {
        GoTop();
        if (bGoTop) bGoTop(*this);
        walk->printed = 0;
        refreshLen();
        walk->moved = nLen > 0;
        Display();
    };
    r->bSkip = [this, walk](long) {
        ++walk->printed;
        long m = Skip(1);
        walk->moved = m != 0;
        return m;
    };
    r->Cargo = Value(int64_t(1));
    const bool array = cAlias == "ARRAY" || !oArea.used();
    // An array stops after nLen lines; a table stops once Skip returns 0.
    r->bWhile = [this, walk, array] { return array ? walk->printed < nLen : walk->moved; };
    r->Activate();

    // Puts the table back on its record, then shows the browse from its top row.
    if (table) (void)oArea.goTo(record);
    if (bGoTop) bGoTop(*this);
    nRowPos = 1;
    lHitTop = lHitBottom = false;
    Display();
}

}  // namespace ctb::browse
