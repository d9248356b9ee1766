/*
 * Implements TWBrowse, a list control that paints rows of text cells from a source it reaches only
 * through callbacks: bGoTop, bGoBottom, bSkip, bLogicLen and bLine. New places the control,
 * SetFilter or SetArray bind the callbacks, and Default fills in a missing line callback, headers
 * and widths. Each navigation method refreshes nLen, moves the source through Skip, then updates
 * nRowPos, the bar position nVScrollPos and the lHitTop/lHitBottom flags before Display and
 * changed. paintTo walks up to the first screen row and down through the rows that fit, then
 * returns to the selected row, so between calls the source stands on the selected row. Key,
 * scroll-bar and mouse handlers all map onto these moves.
 */
#include "browse/wbrowse.h"

#include <algorithm>
#include <optional>
#include <cstdio>

#include "core/resources.h"
#include "dbf/coherent.h"
#include "kit/gdi.h"
#include "kit/messages.h"
#include "kit/msgbox.h"
#include "kit/window.h"
#include "rt/valhelp.h"

namespace ctb::browse {

using namespace ctb::kit;

namespace {

// A memo shows "<Memo>" when it holds text and "<memo>" when empty. Numbers are formatted to the
// field's length and decimals, and every other type goes through CVALTOCHAR.
std::string fieldText(const Value& v, const dbf::FieldInfo& f) {
    if (f.type == 'M') return v.isText() && !v.asText().empty() ? "<Memo>" : "<memo>";
    if (v.isNumber()) return v.asDecimal().toField(f.len, f.dec);
    return CVALTOCHAR(v);
}

// An empty expression answers Nil without compiling. Otherwise the answer is the compiled
// expression's result type, which SetFilter compares with the index key's type.
ValueType keyType(dbf::Area& a, const std::string& expr) {
    if (expr.empty()) return ValueType::Nil;
    return a.compile(expr).resultType();
}

}  // namespace

// Row and column are text cells unless lPixel is set. nRow 2 and nCol 3 give top 28 and left 24
// pixels.
std::shared_ptr<TWBrowse> TWBrowse::New(const NewArgs& a) {
    auto b = std::make_shared<TWBrowse>();
    b->bLine = a.bLine;
    b->aHeaders = a.aHeaders;
    b->aColSizes = a.aColSizes;
    b->bChange = a.bChange;
    b->aActions = a.aActions;
    // With no alias given, the current table's alias is used. "ARRAY" or an empty alias leaves
    // oArea a closed handle.
    b->cAlias = a.cAlias.empty() ? dbf::current().alias() : a.cAlias;
    if (b->cAlias != "ARRAY" && !b->cAlias.empty()) b->oArea = dbf::area(b->cAlias);
    b->Register(CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS);
    b->cNativeClass = "TWBROWSE";
    int top = a.lPixel ? a.nRow : a.nRow * 14;
    int left = a.lPixel ? a.nCol : a.nCol * 8;
    // SetFilter runs before Place, so hWnd is still null: it binds callbacks and nLen but draws
    // nothing. Bars and painting wait for Default.
    b->SetFilter(a.cField, a.uValue1, a.uValue2);
    // The horizontal bar is there for columns wider than the list; it shows
    // only then (HSetRange).
    b->Place(a.oWnd, top, left, a.nWidth, a.nHeight, "", WS_VSCROLL | WS_HSCROLL | WS_BORDER | WS_TABSTOP);
    // Default needs the window, to measure text and set the bars.
    if (b->hWnd) b->Default();
    return b;
}

void TWBrowse::Default() {
    // Only a table with no line callback gets the field-by-field one. Numeric fields are
    // right-aligned unless a justify list was given.
    if (!bLine && oArea.used()) {
        bLine = [](TWBrowse& br) {
            std::vector<Value> row;
            auto fields = br.oArea.structure();
            for (size_t i = 0; i < fields.size(); ++i) row.push_back(Value(fieldText(br.oArea.get(int(i)), fields[i])));
            return row;
        };
        if (aJustify.empty())
            for (const auto& f : oArea.structure()) aJustify.push_back(f.type == 'N');
    }
    // The cells of the current row give the column count and the texts measured for widths.
    std::vector<std::string> cells = cellTexts();
    // Headers past the given ones come from field names, or from column numbers without a table.
    // Two headers and five cells add names for columns 3 to 5.
    for (size_t i = aHeaders.size(); i < cells.size(); ++i)
        aHeaders.push_back(oArea.used() ? oArea.structure()[i].name : std::to_string(i + 1));
    measureWidths(cells);
    refreshLen();
    VSetRange();
    HSetRange();
    // Only with a scope does the table move to the scope's first record here, and the change
    // callback fire.
    if (!uValue1.isNil()) {
        if (bGoTop) bGoTop(*this);
        changed();
    }
    Display();
}

// Only columns that have no width get one: (the longer of header and cell text, plus 1) times the
// width of "B" in the browse's font. A 4-character header, a 10-character cell and a 7 px "B" give
// 77. Nothing is done without a window or when every column already has a width.
void TWBrowse::measureWidths(const std::vector<std::string>& cells) {
    if (aColSizes.size() >= cells.size() || !hWnd) return;
    HDC dc = GetDC();
    if (oFont && oFont->hFont) SelectObject(dc, oFont->hFont);
    int b = GetTextExtent(dc, "B").cx;
    ReleaseDC();
    for (size_t i = aColSizes.size(); i < cells.size(); ++i) {
        size_t header = i < aHeaders.size() ? aHeaders[i].size() : 0;
        aColSizes.push_back(int(std::max(header, cells[i].size()) + 1) * b);
    }
}

void TWBrowse::SetCols(std::vector<std::function<Value(TWBrowse&)>> cells, std::vector<std::string> headers,
                       std::vector<int> widths) {
    // The column callbacks are copied into the line callback and called in order on the current
    // row.
    bLine = [cells](TWBrowse& br) {
        std::vector<Value> row;
        for (const auto& c : cells) row.push_back(c(br));
        return row;
    };
    if (!headers.empty()) aHeaders = std::move(headers);
    for (size_t i = aHeaders.size(); i < cells.size(); ++i) aHeaders.push_back(std::to_string(i + 1));
    // Given widths replace the old ones wholly; measureWidths then fills any columns still
    // missing.
    aColSizes = std::move(widths);
    measureWidths(cellTexts());
    aJustify.assign(cells.size(), false);
    Display();
}

void TWBrowse::ShowSizes() {
    std::string text;
    for (size_t i = 0; i < aColSizes.size(); ++i) {
        char w[16];
        // Widths are padded to three characters: 77 shows as " 77". A column with no header shows
        // just ": " and the width.
        std::snprintf(w, sizeof w, "%3d", aColSizes[i]);
        if (!text.empty()) text += "\r\n";
        text += (i < aHeaders.size() ? aHeaders[i] : std::string()) + ": " + w;
    }
    MSGINFO(text);
}

// Closes the table when open and clears the alias; always answers true.
bool TWBrowse::lCloseArea() {
    if (oArea.used()) oArea.close();
    cAlias.clear();
    return true;
}

std::vector<std::string> TWBrowse::cellTexts() {
    std::vector<std::string> out;
    // Without a line callback there are no cells. With no rows, cells are read only for an array
    // or an open table.
    if (!bLine || nLen == 0) {
        if (bLine && !oArea.used() && cAlias != "ARRAY") return out;
        if (!bLine) return out;
    }
    for (const auto& v : bLine(*this)) out.push_back(v.isText() ? v.asText() : v.isNumber() ? "" : CVALTOCHAR(v));
    return out;
}

// nLen is 0 when no count callback is bound.
void TWBrowse::refreshLen() {
    // Another program's deletions and recalls counted when the table looks changed.
    if (oArea.used()) oArea.refreshCountsIfChanged();
    nLen = bLogicLen ? bLogicLen(*this) : 0;
}

long TWBrowse::Skip(long n) {
    // A bound move callback wins; an unbound table falls back to DBSKIPPER. Any other source
    // answers 0, which the navigation reads as an end reached.
    if (bSkip) return bSkip(n, *this);
    if (oArea.used()) return DBSKIPPER(oArea, n);
    return 0;
}

// ---- geometry ---------------------------------------------------------

int TWBrowse::nRowHeight() {
    // Measured once and cached until SetFont clears it; 16 px without a window.
    if (rowHeight_ > 0) return rowHeight_;
    if (!hWnd) return 16;
    HDC dc = GetDC();
    if (oFont && oFont->hFont) SelectObject(dc, oFont->hFont);
    TEXTMETRIC tm;
    GetTextMetrics(dc, &tm);
    ReleaseDC();
    rowHeight_ = std::max(1, tm.tmHeight + 1);
    return rowHeight_;
}

void TWBrowse::SetFont(std::shared_ptr<core::TFont> font) {
    TControl::SetFont(std::move(font));
    rowHeight_ = 0;
    if (!hWnd) return;
    // visibleRows is at least 1, so the clamp keeps the selection within rows that now fit.
    nRowPos = std::clamp(nRowPos, 1, visibleRows());
    Refresh();
}

int TWBrowse::nRowCount() {
    if (!hWnd) return 0;
    RECT r = GetCliRect();
    // The header takes one row. A 200 px client with 17 px rows gives 11 - 1 = 10 data rows.
    return std::max(0, r.height() / nRowHeight() - 1);
}

int TWBrowse::visibleRows() { return std::max(1, nRowCount()); }

int TWBrowse::colLeft(int col) {
    int x = 0;
    // Sums the widths from the first shown column up to col. With nColPos 2 and widths 50, 60, 70,
    // column 4 starts at 60 + 70 = 130.
    for (int c = nColPos; c < col && c <= int(aColSizes.size()); ++c) x += aColSizes[c - 1];
    return x;
}

// Answers the 1-based column under x, counting from nColPos; x past the last edge answers the last
// column. Widths 50 and 60 give column 2 for x = 70 and also for x = 200.
int TWBrowse::nAtCol(int x) {
    int edge = 0;
    for (int c = nColPos; c <= int(aColSizes.size()); ++c) {
        edge += aColSizes[c - 1];
        if (x < edge) return c;
    }
    return int(aColSizes.size());
}

bool TWBrowse::IsColVisible(int col) {
    if (col < nColPos) return false;
    // A column counts as visible only when its right edge lies within the client width less 16 px;
    // columns left of nColPos never do.
    return colLeft(col) + (col <= int(aColSizes.size()) ? aColSizes[col - 1] : 0) <= GetCliRect().width() - 16;
}

// ---- the vertical bar --------------------------------------------------

int TWBrowse::barOf(long row) const {
    // Beyond 10000 rows the bar is scaled, in long long so row × 10000 cannot overflow a 32-bit
    // long. With nLen 50000, row 25000 maps to 5000, and row 1 maps to 0, which is raised to 1.
    if (nLen > kBarMax) return int(std::max<long long>(1, (long long)row * kBarMax / nLen));
    return int(row);
}

long TWBrowse::rowOf(int pos) const {
    // The reverse scaling: with nLen 50000, position 5000 gives row 25000.
    if (nLen > kBarMax) return long((long long)pos * nLen / kBarMax);
    return pos;
}

int TWBrowse::VGetMax() const { return int(std::min(kBarMax, nLen)); }

void TWBrowse::VSetRange() {
    // Resets the logical position to 1, or to 0 when there are no rows.
    nVScrollPos = nLen > 0 ? 1 : 0;
    if (!hWnd) return;
    SCROLLINFO si;
    si.mask = SIF_RANGE | SIF_PAGE | SIF_POS;
    si.min = nLen > 0 ? 1 : 0;
    si.max = VGetMax();
    // The page is the rows shown, at most nLen - 1: five rows in a ten-row window give a page of
    // 4.
    si.page = UINT(std::max<long>(0, std::min<long>(nRowCount(), nLen - 1)));
    si.pos = int(nVScrollPos);
    SetScrollInfo(hWnd, SB_VERT, si, true);
}

void TWBrowse::VSetPos(long row) {
    // Clamped to 1..nLen (0 when empty); the bar gets the scaled position.
    nVScrollPos = std::clamp<long>(row, nLen > 0 ? 1 : 0, nLen);
    if (hWnd) SetScrollPos(hWnd, SB_VERT, barOf(nVScrollPos), true);
}

void TWBrowse::VThumbPos(int pos) { VSetPos(rowOf(pos)); }

// ---- the horizontal bar ------------------------------------------------

void TWBrowse::HSetRange() {
    // Only a window created with WS_HSCROLL gets the bar.
    if (!hWnd || !(GetWindowStyle(hWnd) & WS_HSCROLL)) return;
    const int cols = std::max(int(aColSizes.size()), int(aHeaders.size()));
    long total = 0;
    for (int w : aColSizes) total += w;
    // Shown when there is more than one column and either the view is scrolled right or the widths
    // add up past the client width.
    const bool need = cols > 1 && (nColPos > 1 || total > GetCliRect().width());
    // nHBar_ starts at -1, so the first call always shows or hides the bar.
    if (int(need) != nHBar_) {
        nHBar_ = need;
        ShowScrollBar(hWnd, SB_HORZ, need);
    }
    if (!need) return;
    SCROLLINFO si;
    si.mask = SIF_RANGE | SIF_PAGE | SIF_POS;
    si.min = 1;
    si.max = cols;
    si.page = 1;
    si.pos = std::clamp(nColPos, 1, cols);
    SetScrollInfo(hWnd, SB_HORZ, si, true);
}

Value TWBrowse::HScroll(WPARAM wParam, LPARAM lParam) {
    // A non-zero lParam comes from a separate scroll bar control, not the window's own bar, and is
    // not handled here. Any open cell editor is closed before scrolling.
    if (lParam != 0) return Value();
    EndEditCol();
    const int cols = std::max(1, int(aColSizes.size()));
    const int code = LOWORD(wParam);
    // The codes are Win32's SB_ values: 0/1 one column, 2/3 one page, 6/7 the ends.
    switch (code) {
    case 0: GoLeft(); return Value(0);
    case 1: GoRight(); return Value(0);
    case 2: {   // page left: at least a column, then on while the first one stays in view
        const int first = nColPos;
        if (nColPos > 1) --nColPos;
        // Steps left while the column that was first still fits, and undoes the step that pushes
        // it out of view.
        while (nColPos > 1) {
            --nColPos;
            if (!IsColVisible(first)) {
                ++nColPos;
                break;
            }
        }
        break;
    }
    case 3: {   // page right: the first column not wholly in view comes first
        int c = nColPos;
        while (c < cols && IsColVisible(c)) ++c;
        // The view moves at least one column right, capped at the last column. Widths where
        // columns 1 and 2 fit but 3 does not give nColPos 3.
        nColPos = std::max(c, std::min(nColPos + 1, cols));
        break;
    }
    case 6: nColPos = 1; break;
    case 7: nColPos = cols; break;
    case SB_THUMBPOSITION: nColPos = std::clamp(int(HIWORD(wParam)), 1, cols); break;
    default: return Value();
    }
    // After any horizontal scroll the active column is the first one shown.
    nColAct = nColPos;
    Display();
    return Value(0);
}

Value TWBrowse::ReSize(int type, int width, int height) {
    Value r = TControl::ReSize(type, width, height);
    // A size change can show or hide the horizontal bar.
    HSetRange();
    return r;
}

// ---- navigation --------------------------------------------------------

void TWBrowse::GoUp() {
    refreshLen();
    // Once lHitTop is set, further moves up do nothing until a successful move down clears it.
    if (nLen == 0 || lHitTop) return;
    // Any answer other than -1 means the top was reached; the selected screen row stops at 1, so
    // the rows scroll under it.
    if (Skip(-1) == -1) {
        lHitBottom = false;
        if (nRowPos > 1) --nRowPos;
        VGoUp();
    } else {
        lHitTop = true;
    }
    Display();
    changed();
}

void TWBrowse::GoDown() {
    refreshLen();
    if (nLen == 0 || lHitBottom) return;
    if (Skip(1) == 1) {
        lHitTop = false;
        // The selection moves down the screen until the last visible row, then the rows scroll.
        if (nRowPos < visibleRows()) ++nRowPos;
        VGoDown();
    } else {
        lHitBottom = true;
    }
    Display();
    changed();
}

void TWBrowse::GoTop() {
    refreshLen();
    // Does nothing when lHitTop is already set.
    if (nLen == 0 || lHitTop) return;
    if (bGoTop) bGoTop(*this);
    lHitTop = true;
    lHitBottom = false;
    nRowPos = 1;
    VGoTop();
    Display();
    changed();
}

void TWBrowse::GoBottom() {
    long before = nLen;
    refreshLen();
    if (nLen == 0) return;
    // Rows added since the last count clear lHitBottom, so the new last row can be reached.
    if (nLen > before) lHitBottom = false;
    if (lHitBottom) return;
    lHitBottom = true;
    lHitTop = false;
    if (bGoBottom) bGoBottom(*this);
    // From the last record, moves back up to a page less one row to learn how many rows fit above,
    // then moves forward again. With 10 visible rows and 4 records, Skip(-9) answers -3, so
    // nRowPos is 4 and Skip(3) returns to the last.
    long back = -Skip(-(visibleRows() - 1));
    nRowPos = int(1 + back);
    Skip(back);
    if (hWnd && VGetMax() != std::min(kBarMax, nLen)) VSetRange();
    VGoBottom();
    Display();
    changed();
}

void TWBrowse::PageUp(int n) {
    refreshLen();
    if (nLen == 0) return;
    // n of 0 or less means one page of visible rows.
    if (n <= 0) n = visibleRows();
    if (lHitTop) {
        // At the top, only the bar is reset; nothing is repainted.
        VGoTop();
        return;
    }
    long moved = -Skip(-n);
    if (moved == 0) {
        lHitTop = true;
    } else {
        lHitBottom = false;
        // A short move means the top was reached, so the selection goes to screen row 1. A full
        // page keeps the selection on the same screen row.
        if (moved < n) {
            nRowPos = 1;
            VSetPos(1);
        } else {
            VSetPos(nVScrollPos - n);
        }
    }
    Display();
    changed();
}

void TWBrowse::PageDown(int n) {
    refreshLen();
    if (nLen == 0 || lHitBottom) return;
    if (n <= 0) n = visibleRows();
    long moved = Skip(n);
    if (moved > 0) lHitTop = false;
    // A short move means the end was reached: the selection moves down by the rows moved, at most
    // to row n. Row 3 with n 10 and 4 rows moved becomes row 7.
    if (moved < n) {
        nRowPos = int(std::min<long>(nRowPos + moved, n));
        lHitBottom = true;
        VGoBottom();
    } else {
        VSetPos(nVScrollPos + moved);
    }
    Display();
    changed();
}

void TWBrowse::GoLeft() {
    if (nColAct <= 1 && nColPos <= 1) return;
    // In cell style the active column moves left within the view; otherwise the view and the
    // active column shift together.
    if (lCellStyle && nColAct > nColPos) {
        --nColAct;
    } else {
        nColPos = std::max(1, nColPos - 1);
        nColAct = std::max(1, nColAct - 1);
    }
    Display();
}

void TWBrowse::GoRight() {
    int cols = int(aColSizes.size());
    if (nColAct >= cols) return;
    ++nColAct;
    while (nColPos < nColAct && !IsColVisible(nColAct)) ++nColPos;
    if (!lCellStyle) nColPos = nColAct;
    Display();
}

void TWBrowse::UpStable() {
    refreshLen();
    if (nLen == 0) {
        nRowPos = 1;
        Display();
        return;
    }
    int vis = visibleRows();
    int oldRow = nRowPos;
    // For a table, counts single moves from the source's first row to the current record. A record
    // found within the visible rows gives its screen row (3rd from the top gives 3); otherwise the
    // old row is kept, clamped.
    if (oArea.used()) {
        uint32_t rec = oArea.recNo();
        if (bGoTop) bGoTop(*this);
        int k = 1;
        while (k <= vis && oArea.recNo() != rec && Skip(1) == 1) ++k;
        bool found = oArea.recNo() == rec && k <= vis;
        (void)oArea.goTo(rec);   // back to the current record; a failed read shows where the walk stopped
        nRowPos = found ? k : std::clamp(oldRow, 1, vis);
    } else {
        long at = nAt;
        // For an array, nAt bounds the row: nAt 2 with old row 5 gives row 2, since only one
        // element lies above.
        nRowPos = int(std::clamp<long>(std::min<long>(at, oldRow), 1, vis));
    }
    lHitTop = lHitBottom = false;
    Display();
    changed();
}

// ---- binding -----------------------------------------------------------

void TWBrowse::SetArray(std::shared_ptr<Array> array) {
    // The callbacks hold the shared array, so it lives while they are bound. Any scope is dropped
    // and oArea becomes a closed handle.
    nAt = 1;
    cAlias = "ARRAY";
    oArea = dbf::Area();
    scope_ = {};
    bLogicLen = [array](TWBrowse&) { return long(array->size()); };
    bGoTop = [](TWBrowse& b) { b.nAt = 1; };
    bGoBottom = [array](TWBrowse& b) { b.nAt = long(array->size()); };
    bSkip = [array](long n, TWBrowse& b) {
        long len = long(array->size());
        long old = b.nAt;
        // nAt is clamped to 1..size (0 when empty), and the answer is the distance actually moved.
        // Size 5, nAt 4 and n 3 give nAt 5 and an answer of 1.
        b.nAt = std::clamp<long>(b.nAt + n, len > 0 ? 1 : 0, len);
        return b.nAt - old;
    };
    nLen = long(array->size());
    nRowPos = 1;
    lHitTop = lHitBottom = false;
    VSetRange();
}

bool TWBrowse::SetFilter(const std::string& keyExpr, const Value& first, const Value& lastIn) {
    // A missing last value makes the scope the single key value first.
    Value last = lastIn.isNil() ? first : lastIn;
    if (!first.isNil() && oArea.used()) {
        ValueType index = keyType(oArea, oArea.orderKey());
        ValueType expr = keyType(oArea, keyExpr);
        // The index key, the expression and both values must all have the same type. The check
        // runs only with a first value and an open table.
        if (index != expr || expr != first.type() || expr != last.type()) {
            MSGALERT("TWBrowse SetFilter() types don't match with current Index Key type!");
            return false;
        }
    }
    cField = keyExpr;
    uValue1 = first;
    uValue2 = first.isNil() ? Value() : last;
    if (!oArea.used()) {
        // Without a table, an array keeps its count and any other source shows no rows.
        if (cAlias != "ARRAY") nLen = 0;
        return true;
    }
    // buildScope can answer an empty scope (types that cannot be compared, an expression that does
    // not compile); the whole-table callbacks are bound then.
    scope_ = first.isNil() ? KeyScope{} : buildScope(oArea, keyExpr, first, last);
    if (scope_) {
        Value lo = first, hi = last;
        bGoTop = [lo](TWBrowse& b) { (void)b.oArea.seek(lo, true); };   // soft: a miss is the next key
        bGoBottom = [hi](TWBrowse& b) { BRWGOBOTTOM(b.oArea, hi); };
        // Reads scope_ when called, through this browse, so a later SetFilter changes what it
        // moves by.
        bSkip = [this](long n, TWBrowse&) { return scope_.skip(n); };
        bLogicLen = [lo](TWBrowse& b) { return b.RecCount(lo); };
    } else {
        bGoTop = [](TWBrowse& b) { b.oArea.goTop(); };
        bGoBottom = [](TWBrowse& b) { b.oArea.goBottom(); };
        bSkip = [](long n, TWBrowse& b) { return DBSKIPPER(b.oArea, n); };
        bLogicLen = [](TWBrowse& b) { return long(b.oArea.recCount()); };
    }
    refreshLen();
    lHitTop = lHitBottom = false;
    nRowPos = 1;
    // With first set, the table goes to the first record of the scope, or to the top when no scope
    // could be built. Without it the current record is kept.
    if (scope_ || !first.isNil()) bGoTop(*this);
    if (hWnd) {
        VSetRange();
        Display();
    }
    return true;
}

long TWBrowse::RecCount(const Value& first) {
    // No table gives 0 and no scope gives the table's record count. A scope counts single moves,
    // capped by nMaxFilter when above 0.
    if (!oArea.used() || !scope_) return oArea.used() ? long(oArea.recCount()) : 0;
    return scopeCount(oArea, first, scope_, nMaxFilter);
}

// ---- painting ----------------------------------------------------------

void TWBrowse::Display() {
    if (!hWnd) return;
    // The horizontal bar is settled before painting, so the client width used below is final.
    HSetRange();
    HDC dc = GetDC();
    paintTo(dc);
    ReleaseDC();
}

Value TWBrowse::Paint() {
    // Paints only while a paint message's device context is set.
    if (hDC) paintTo(hDC);
    return Value(0);
}

void TWBrowse::paintTo(HDC dc) {
    ++nPaints;
    // A table on a shared folder: the rows shown read through one view
    // (each file taken once, no record lock); others' writes show at the
    // next paint.
    std::optional<dbf::ReadView> view;
    if (oArea.used()) view.emplace(dbf::ReadView::Index::Pages);   // only the index pages the rows reach
    RECT client = GetCliRect();
    int h = nRowHeight();
    if (oFont && oFont->hFont) SelectObject(dc, oFont->hFont);
    HBRUSH back = CreateSolidBrush(nClrPane);
    FillRect(dc, &client, back);
    DeleteObject(back);
    SetBkMode(dc, TRANSPARENT);
    aShown.clear();
    nShownSelected = 0;

    aShownClr.clear();
    auto drawRow = [&](int screenRow, const std::vector<std::string>& cells, bool header, bool selected) {
        int top = screenRow * h;
        int x = 0;
        // A data row's own colour was taken while the source stood on it, indexed by screen row -
        // 1.
        const COLORREF own = header ? nClrText : aShownClr[size_t(screenRow - 1)];
        // Header text uses system colour 18 (COLOR_BTNTEXT), and a selected row without bClrRow
        // uses 14 (COLOR_HIGHLIGHTTEXT).
        COLORREF fore = header ? GetSysColor(18) : selected && !bClrRow ? GetSysColor(14) : own;
        // Only the header and the selected row are filled here; other rows keep the pane colour
        // painted over the client area.
        COLORREF fill = header     ? GetSysColor(COLOR_BTNFACE)
                        : !selected ? nClrPane
                        : bClrRow   ? kit::RGB(192, 192, 192)
                        : lFocused  ? GetSysColor(COLOR_HIGHLIGHT)
                                    : COLORREF(8421504);
        for (int c = nColPos; c <= int(cells.size()); ++c) {
            if (x >= client.right) break;
            int w = c <= int(aColSizes.size()) ? aColSizes[c - 1] : 80;
            // The last column stretches to the right edge; a column with no width takes 80 px.
            RECT cell{x, top, c == int(cells.size()) ? client.right : std::min(x + w, int(client.right)), top + h};
            if (header || selected) {
                HBRUSH br = CreateSolidBrush(fill);
                FillRect(dc, &cell, br);
                DeleteObject(br);
            }
            SetTextColor(dc, fore);
            RECT text{cell.left + 2, cell.top, cell.right - 2, cell.bottom};
            // Only data cells are right-aligned, and only where aJustify says so.
            bool right = !header && c <= int(aJustify.size()) && aJustify[c - 1];
            // A cell's text is data: an "&" in it ("ROSSI & BIANCHI") is shown,
            // never taken as a mnemonic mark.
            DrawText(dc, cells[c - 1], &text, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | (right ? DT_RIGHT : DT_LEFT));
            x += w;
        }
    };

    drawRow(0, aHeaders, true, false);
    aShown.push_back(aHeaders);
    refreshLen();
    if (nLen > 0 && bLine) {
        int vis = visibleRows();
        // The record under the selection may have gone (deleted or moved out
        // of the scope by another station): settle on the nearest one.
        if (oArea.used()) {
            auto valid = [&] {
                // A row is valid when it is not at end of file, not a deleted record hidden from
                // view, and inside any scope.
                return !oArea.eof() && !(oArea.deleted() && dbf::deletedHidden()) && (!scope_ || scope_.inScope());
            };
            if (!valid()) {
                // First the next record, then the last, then the first is tried.
                oArea.skip(1);
                if (!valid() && bGoBottom) bGoBottom(*this);
                if (!valid() && bGoTop) bGoTop(*this);
            }
        }
        // Moves up to the first screen row. With nRowPos 5 and only 2 records above, 2 rows are
        // moved and the selection lands on screen row 3.
        long up = -Skip(1 - nRowPos);
        int selRow = int(1 + up);
        std::vector<uint32_t> recs;
        int painted = 0;
        for (int r = 1; r <= vis; ++r) {
            // For a table the walk stops at end of file or on leaving the scope; for an array only
            // a failed move ends it.
            if (oArea.used() && !(!oArea.eof() && (!scope_ || scope_.inScope()))) break;
            std::vector<std::string> cells = cellTexts();
            aShownClr.push_back(bClrRow ? bClrRow(*this) : nClrText);
            recs.push_back(oArea.used() ? oArea.recNo() : 0);
            painted = r;
            aShown.push_back(cells);
            if (r == vis || Skip(1) != 1) break;
        }
        if (painted == 0) {
            nRowPos = 1;
        } else {
            // The selection cannot lie below the last row painted: 3 rows painted and selRow 5
            // give 3.
            selRow = std::min(selRow, painted);
            if (oArea.used())
                (void)oArea.goTo(recs[selRow - 1]);   // a row that cannot be read keeps the old position
            else
                Skip(selRow - painted);
            nRowPos = selRow;
            // The selected row is highlighted only while lDrawSelected is set.
            for (int r = 1; r <= painted; ++r) drawRow(r, aShown[r], false, lDrawSelected && r == nRowPos);
            nShownSelected = nRowPos;
        }
        if (oArea.used()) {
            lHitBottom = false;
            // With the selection on screen row 1, a probe one record back sets lHitTop and steps
            // forward again when it moved. A table paint always clears lHitBottom.
            if (nRowPos == 1) {
                lHitTop = Skip(-1) == 0;
                if (!lHitTop) Skip(1);
            } else {
                lHitTop = false;
            }
        }
    }
    // Column edges.
    HPEN pen = CreatePen(PS_SOLID, 1, 8421504);
    HGDIOBJ old = SelectObject(dc, pen);
    int x = 0;
    // The last column reaches the right edge: no line of its own.
    for (int c = nColPos; c < int(aColSizes.size()) && x < client.right; ++c) {
        x += aColSizes[c - 1];
        MoveToEx(dc, x - 1, 0, nullptr);
        LineTo(dc, x - 1, (int(aShown.size())) * h);
    }
    SelectObject(dc, old);
    DeleteObject(pen);
}

// Repainted so the selected row switches between the focused and unfocused fill.
Value TWBrowse::GotFocus(HWND prev) {
    Value r = TControl::GotFocus(prev);
    Display();
    return r;
}

Value TWBrowse::LostFocus(HWND next) {
    Value r = TControl::LostFocus(next);
    Display();
    return r;
}

// ---- keyboard and mouse -------------------------------------------------

Value TWBrowse::KeyDown(int nKey, unsigned nFlags) {
    bool ctrl = GetKeyState(VK_CONTROL) < 0;
    switch (nKey) {
    case VK_UP: GoUp(); return Value(0);
    case VK_DOWN: GoDown(); return Value(0);
    case VK_LEFT: GoLeft(); return Value(0);
    case VK_RIGHT: GoRight(); return Value(0);
    case VK_HOME: GoTop(); return Value(0);
    case VK_END: GoBottom(); return Value(0);
    // With Ctrl, Page Up and Page Down go to the ends.
    case VK_PRIOR:
        if (ctrl) GoTop(); else PageUp();
        return Value(0);
    case VK_NEXT:
        if (ctrl) GoBottom(); else PageDown();
        return Value(0);
    default: return TControl::KeyDown(nKey, nFlags);
    }
}

Value TWBrowse::GetDlgCode(WPARAM wParam) {
    // Records Up, Down, Enter or Tab, otherwise 0, as the owner's last key, unless the owner is
    // validating. While enabled, the browse asks for all keys, so those keys reach it.
    if (oWnd && !oWnd->lValidating) {
        int k = int(wParam);
        oWnd->nLastKey = (k == VK_UP || k == VK_DOWN || k == VK_RETURN || k == VK_TAB) ? k : 0;
    }
    return Value(int(hWnd && IsWindowEnabled(hWnd) ? DLGC_WANTALLKEYS : 0));
}

Value TWBrowse::MouseWheel(int keys, int delta, int, int) {
    // With bit 16 set in keys a notch moves a page; otherwise it moves one row. A positive delta
    // goes up.
    if (keys & 16) {
        if (delta > 0) PageUp(); else PageDown();
    } else {
        if (delta > 0) GoUp(); else GoDown();
    }
    return Value(0);
}

Value TWBrowse::VScroll(WPARAM wParam, LPARAM lParam) {
    if (lParam != 0) return Value();
    // Scroll-bar use takes the focus first.
    if (hWnd) SetFocus();
    int code = LOWORD(wParam);
    int pos = HIWORD(wParam);
    switch (code) {
    case 0: GoUp(); return Value(0);
    case 1: GoDown(); return Value(0);
    case 2: PageUp(); return Value(0);
    case 3: PageDown(); return Value(0);
    case 6: GoTop(); return Value(0);
    case 7: GoBottom(); return Value(0);
    case SB_THUMBPOSITION: {
        refreshLen();
        if (nLen == 0) return Value(0);
        int max = VGetMax();
        // The thumb ends a page short of the maximum (the page is the rows shown).
        int last = max - std::max(0, int(std::min<long>(visibleRows(), nLen - 1)) - 1);
        if (pos <= 1) {
            // The end flag is cleared first, or GoTop/GoBottom would do nothing.
            lHitTop = false;
            GoTop();
            return Value(0);
        }
        if (pos >= last) {
            lHitBottom = false;
            GoBottom();
            return Value(0);
        }
        long target = rowOf(pos);
        // Moves by the distance between the thumb's row and the current logical row.
        Skip(target - nVScrollPos);
        lHitTop = lHitBottom = false;
        VSetPos(target);
        int vis = visibleRows();
        long fit = std::min<long>(vis, nLen);
        // Near the top the selection goes to screen row 1.
        if (pos - 1 < vis) nRowPos = 1;
        if (max - pos < fit) nRowPos = int(fit - (max - pos));
        Display();
        changed();
        return Value(0);
    }
    default: return Value();
    }
}

Value TWBrowse::LButtonDown(int y, int x, unsigned flags) {
    refreshLen();
    int h = nRowHeight();
    // Without rows, clicks below the header are ignored.
    if (nLen == 0 && y >= h) return Value(0);
    if (lMChange) {
        int edge = 0;
        for (int c = nColPos; c <= int(aColSizes.size()); ++c) {
            edge += aColSizes[c - 1];
            // A click within 1 px of a column's edge line starts a drag and captures the mouse
            // until the button is released.
            if (std::abs(x - (edge - 1)) <= 1) {
                resizeCol_ = c;
                resizeStart_ = resizeLast_ = x;
                SetCapture(hWnd);
                return Value(0);
            }
        }
    }
    if (hWnd && GetFocus() != hWnd) SetFocus();
    if (y < h) {
        int col = nAtCol(x);
        // A header click runs the column's action and repaints; a column without one beeps.
        if (col >= 1 && col <= int(aActions.size()) && aActions[col - 1]) {
            aActions[col - 1](*this, y, x);
            Display();
        } else {
            MessageBeep(0);
        }
        return Value(0);
    }
    // The base handler gets the click only when a row was under it.
    if (!selectAt(y, x)) return Value(0);
    TControl::LButtonDown(y, x, flags);
    return Value(0);
}

bool TWBrowse::selectAt(int y, int x) {
    // Row 0 is the header, so the row index is the screen row. aShown holds the header plus the
    // rows painted, so a y below them answers false.
    int row = y / nRowHeight();
    if (row >= int(aShown.size())) return false;
    if (row != nRowPos) {
        // nRowPos and the bar follow the distance actually moved, not the one asked.
        long moved = Skip(row - nRowPos);
        nRowPos += int(moved);
        VSetPos(nVScrollPos + moved);
        if (lCellStyle) nColAct = nAtCol(x);
        lHitTop = lHitBottom = false;
        Display();
        changed();
    } else if (lCellStyle) {
        nColAct = nAtCol(x);
        Display();
    }
    return true;
}

// A right click on a row selects it first, so that its menu acts on the
// row the user pointed at.
Value TWBrowse::RButtonDown(int y, int x, unsigned flags) {
    refreshLen();
    int h = nRowHeight();
    if (hWnd && GetFocus() != hWnd) SetFocus();
    if (y >= h && nLen > 0) (void)selectAt(y, x);   // below the rows: the menu for the row selected
    return TControl::RButtonDown(y, x, flags);
}

Value TWBrowse::MouseMove(int y, int x, unsigned flags) {
    if (resizeCol_ > 0) {
        // While dragging, the edge is kept at least 5 px right of the column's left edge.
        resizeLast_ = std::max(x, colLeft(resizeCol_) + 5);
        return Value(0);
    }
    return TControl::MouseMove(y, x, flags);
}

Value TWBrowse::LButtonUp(int y, int x, unsigned flags) {
    if (resizeCol_ > 0) {
        resizeLast_ = std::max(x, colLeft(resizeCol_) + 5);
        // The width changes by the drag distance, at least 1 px: width 80 dragged from 200 to 230
        // becomes 110.
        aColSizes[resizeCol_ - 1] = std::max(1, aColSizes[resizeCol_ - 1] + resizeLast_ - resizeStart_);
        resizeCol_ = 0;
        ReleaseCapture();
        Display();
        return Value(0);
    }
    return TControl::LButtonUp(y, x, flags);
}

Value TWBrowse::LDblClick(int y, int x, unsigned flags) {
    int h = nRowHeight();
    // Only a double click on the selected row acts: an edit of the column under the pointer with
    // lAutoEdit, otherwise the base handler.
    if (nLen > 0 && y / h == nRowPos) {
        if (lAutoEdit) {
            Edit(nAtCol(x));
            return Value(0);
        }
        return TControl::LDblClick(y, x, flags);
    }
    return Value(0);
}

}  // namespace ctb::browse
