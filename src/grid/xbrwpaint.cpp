// Painting: the record selector, header and footer bands, the data rows
// cell by cell, divider lines and the marquee.
#include <algorithm>
#include <optional>

#include "core/resources.h"
#include "dbf/coherent.h"
#include "grid/xbrowse.h"
#include "kit/gdi.h"
#include "kit/window.h"

namespace ctb::grid {

using namespace ctb::kit;

namespace {

// Draws a horizontal line at y from x1 towards x2 (GDI's LineTo leaves out the end pixel). A null
// pen draws nothing. The previous pen is selected back so the caller's DC state is unchanged.
void hline(HDC dc, int y, int x1, int x2, HPEN pen) {
    if (!pen) return;
    HGDIOBJ old = SelectObject(dc, pen);
    MoveToEx(dc, x1, y, nullptr);
    LineTo(dc, x2, y);
    SelectObject(dc, old);
}

// Vertical counterpart of hline: it draws from y1 towards y2 at column x, skips a null pen and
// restores the previous pen.
void vline(HDC dc, int x, int y1, int y2, HPEN pen) {
    if (!pen) return;
    HGDIOBJ old = SelectObject(dc, pen);
    MoveToEx(dc, x, y1, nullptr);
    LineTo(dc, x, y2);
    SelectObject(dc, old);
}

// Empty or inverted rectangles are skipped. Otherwise a brush is created, used and deleted on each
// call, so no GDI brush outlives the fill.
void fillSolid(HDC dc, const RECT& r, COLORREF c) {
    if (r.right <= r.left || r.bottom <= r.top) return;
    HBRUSH b = CreateSolidBrush(c);
    FillRect(dc, &r, b);
    DeleteObject(b);
}

}  // namespace

// The stock null pen stops Polygon from drawing an outline, so only the brush colour shows. Brush
// and pen are selected back before the brush is deleted, because a brush still selected into the
// DC should not be deleted.
void fillTriangle(HDC dc, const POINT (&pts)[3], COLORREF c) {
    HBRUSH br = CreateSolidBrush(c);
    HGDIOBJ ob = SelectObject(dc, br);
    HGDIOBJ op = SelectObject(dc, GetStockObject(NULL_PEN));
    Polygon(dc, pts, 3);
    SelectObject(dc, ob);
    SelectObject(dc, op);
    DeleteObject(br);
}

// ---- column side ------------------------------------------------------------------

void TXBrwColumn::fillBack(HDC dc, const RECT& r, const Colors& c) {
    // With no gradient stops the rectangle gets the solid back colour.
    if (c.grad.empty()) {
        fillSolid(dc, r, c.back);
        return;
    }
    // Gradient stops are stacked top to bottom. Each band ends at the running sum of the fractions
    // so far, and the last band is stretched to r.bottom. Example: h=40 with fractions 0.25, 0.25,
    // 0.5 gives bands ending at top+10, top+20 and r.bottom.
    int top = r.top;
    int h = r.bottom - r.top;
    for (size_t i = 0; i < c.grad.size(); ++i) {
        int bottom = i + 1 == c.grad.size() ? r.bottom : std::min(int(r.bottom), r.top + int(h * c.grad[i].frac + 0.5));
        if (i + 1 < c.grad.size() && c.grad[i].frac < 1.0 && c.grad.size() > 1) {
            // fractions of the rows add up to the whole
            double acc = 0;
            for (size_t k = 0; k <= i; ++k) acc += c.grad[k].frac;
            bottom = std::min(int(r.bottom), r.top + int(h * acc + 0.5));
        }
        // A band that rounds to zero height is skipped, and the next one starts where this one
        // ended.
        if (bottom > top) GradientFillRect(dc, RECT{r.left, top, r.right, bottom}, c.grad[i].from, c.grad[i].to, true);
        top = bottom;
    }
}

void TXBrwColumn::PaintHeader(HDC dc, int top, int left, int height, bool pressed) {
    // Widths and styles must be settled before painting, so Adjust runs lazily on first use.
    if (!lAdjusted) Adjust();
    TXBrowse& b = *oBrw;
    // A pressed header takes a fixed colour pair, whose first colour is black instead of white
    // when l2007 is set. Otherwise it takes the column's header colours.
    Colors c = pressed ? Colors{b.l2007 ? COLORREF(0) : RGB(255, 255, 255), RGB(0, 0, 128)} : bClrHeader();
    // Under l2007 the gradient stops replace the solid fill, because fillBack prefers grad
    // whenever it is non-empty.
    if (b.l2007) c.grad = b.GradColors(pressed);
    // The top nGrpHeight pixels belong to the group band, and the caption fills the rest of the
    // given height.
    int gtop = top + nGrpHeight;
    int gh = height - nGrpHeight;
    if (!cGrpHdr.empty() && nGrpHeight > 0) fillBack(dc, RECT{left, top, left + nWidth, top + nGrpHeight}, c);
    RECT r{left, gtop, left + nWidth, gtop + gh};
    fillBack(dc, r, c);
    // The text rectangle is inset 3 px on each side and 2 px top and bottom.
    RECT tr{left + 3, gtop + 2, left + nWidth - 3, gtop + gh - 2};
    // The sort arrow at the right of a sorted column.
    if (cOrder == "A" || cOrder == "D") {
        // The arrow sits 10 px inside the text rectangle's right edge, centred vertically. "A"
        // puts the apex at the top (ay-3) and "D" puts it at the bottom (ay+3).
        int ax = tr.right - 10, ay = gtop + gh / 2;
        POINT pts[3];
        if (cOrder == "A") {
            pts[0] = {ax, ay + 3};
            pts[1] = {ax + 8, ay + 3};
            pts[2] = {ax + 4, ay - 3};
        } else {
            pts[0] = {ax, ay - 3};
            pts[1] = {ax + 8, ay - 3};
            pts[2] = {ax + 4, ay + 3};
        }
        fillTriangle(dc, pts, RGB(96, 96, 96));
        // This keeps the caption clear of the 8 px arrow plus a margin, 21 px in total.
        tr.right -= 16 + 5;
    }
    if (oHeaderFont && oHeaderFont->hFont) SelectObject(dc, oHeaderFont->hFont);
    SetTextColor(dc, c.text);
    SetBkMode(dc, TRANSPARENT);
    // Captions without CRLF use the single-line style, and multi-line captions use the other
    // style.
    bool oneLine = cHeader.find("\r\n") == std::string::npos;
    // The caption width is capped at the grid width minus 50 and never goes below zero. Example:
    // BrwWidth 200 limits tr.right to tr.left+150.
    tr.right = std::min(int(tr.right), tr.left + std::max(0, b.BrwWidth() - 50));
    DrawText(dc, cHeader, &tr, oneLine ? DefStyle(HeadAlign(), true) : DefStyle(HeadAlign(), false));
}

// The caller passes the width of the whole run of columns sharing this group text, so one caption
// spans them all.
void TXBrwColumn::PaintGroup(HDC dc, int top, int left, int width) {
    TXBrowse& b = *oBrw;
    Colors c = bClrHeader();
    if (b.l2007) c.grad = b.GradColors(false);
    fillBack(dc, RECT{left, top, left + width, top + nGrpHeight}, c);
    RECT tr{left + 3, top + 2, left + width - 3, top + nGrpHeight - 2};
    if (oGrpFont && oGrpFont->hFont) SelectObject(dc, oGrpFont->hFont);
    SetTextColor(dc, c.text);
    SetBkMode(dc, TRANSPARENT);
    DrawText(dc, cGrpHdr, &tr, DefStyle(2, true));
}

void TXBrwColumn::PaintFooter(HDC dc, int top, int left, int height, bool pressed) {
    TXBrowse& b = *oBrw;
    Colors c = pressed ? Colors{RGB(255, 255, 255), RGB(0, 0, 128)} : bClrFooter();
    // Unlike the header, a pressed footer keeps its solid colours even under l2007.
    if (b.l2007 && !pressed) c.grad = b.GradColors(false);
    fillBack(dc, RECT{left, top, left + nWidth, top + height}, c);
    RECT tr{left + 3, top + 2, left + nWidth - 3, top + height - 2};
    if (oFooterFont && oFooterFont->hFont) SelectObject(dc, oFooterFont->hFont);
    SetTextColor(dc, c.text);
    SetBkMode(dc, TRANSPARENT);
    // A non-zero nFootStyle replaces the default style derived from the footer alignment.
    DrawText(dc, footerStr(), &tr, nFootStyle ? nFootStyle : DefStyle(FootAlign(), true));
}

void TXBrwColumn::PaintData(HDC dc, int top, int left, int height, bool highlight, bool selected, int pos, int row) {
    TXBrowse& b = *oBrw;
    // Nothing is drawn for an empty source or for rows that skipPaint rejects.
    if (b.nLen == 0 || skipPaint(row)) return;
    // Columns with stacked rows are painted by paintStack. subPaint_ lets those nested paints
    // reach the plain cell path without recursing back here.
    if (!aRows.empty() && !subPaint_) {
        paintStack(dc, top, left, height, highlight, selected, pos, row);
        return;
    }
    Shown shown = CellShown();
    std::string& text = shown.text;
    // Aligned cells drop their leading and trailing spaces, and all-space text becomes empty.
    // Example: "  12 " becomes "12".
    if (DataAlign() != 0) {
        size_t a = text.find_first_not_of(' ');
        text = a == std::string::npos ? "" : text.substr(a, text.find_last_not_of(' ') - a + 1);
    }
    bool focus = b.hasFocus();
    Colors c;
    // With focus, a highlighted cell uses the selected-focus colours when it is the selected
    // column of the selected row or when there is no row-focus block. Otherwise it uses the
    // row-focus colours. Without focus it uses the plain selection colours.
    if (highlight) {
        if (focus)
            c = (selected && pos == b.nColSel) || !b.bClrRowFocus ? bClrSelFocus() : b.bClrRowFocus();
        else
            c = bClrSel();
    } else {
        c = bClrStd();
    }
    // The fill rectangle covers the divider gap. Style 0 adds 2 px on the right, styles 1 to 4
    // reach 1 px left for every column but the first, and higher styles use the exact column
    // width.
    int style = b.nColDividerStyle;
    bool first = pos == 1;
    RECT cell;
    if (style == 0)
        cell = RECT{left, top, left + nWidth + 2, top + height};
    else if (style <= 4 && !first)
        cell = RECT{left - 1, top, left + nWidth, top + height};
    else
        cell = RECT{left, top, left + nWidth, top + height};
    // The fill rectangle is clipped to the grid's width.
    cell.right = std::min(int(cell.right), b.BrwWidth());
    // MergeArea may widen the cell to cover the run of merged rows. top and height follow it, so
    // the text is laid out in the merged area too.
    if (lMergeVert) {
        int mt = int(cell.top), mb = int(cell.bottom);
        MergeArea(mt, mb, row, b.KeyNo());
        cell.top = mt;
        cell.bottom = mb;
        top = mt;
        height = mb - mt;
    }
    if (!b.lTransparent || highlight) fillBack(dc, cell, c);   // transparent cells show the background
    // The text area is inset like the header's, and its right edge stays 5 px inside the grid.
    RECT tr{left + 3, top + 2, std::min(left + nWidth - 3, b.BrwWidth() - 5), top + height - 2};
    if (bIndent) tr.left += bIndent(*this);
    // An edit button reserves its width plus 5 px from the text area, but it is drawn only on the
    // selected cell.
    if (int btn = editButtonWidth(); btn > 0) {
        tr.right -= btn + 5;
        if (selected) paintEditButton(dc, top, left, height);
    }
    paintExtras(dc, cell, tr, text.empty());
    // Image cells show no text. The bitmap returned by CellShown is deleted right after drawing,
    // and a set image flag with no picture leaves the cell showing only its background.
    if (shown.image) {
        // Pictures drawn see-through on a transparent grid or a gradient.
        if (shown.picture) {
            const bool see = b.lTransparent || !c.grad.empty() ||
                             (lBmpTransparent.isLogical() && lBmpTransparent.asBool());
            paintPicture(dc, cell, shown.picture, see);
            DeleteObject(shown.picture);
        }
        return;
    }
    // A custom text painter takes over the rest of the drawing, even when the text is empty.
    if (bPaintText) {
        bPaintText(*this, dc, text, tr, c, highlight);
        return;
    }
    if (text.empty()) return;
    if (oDataFont && oDataFont->hFont) SelectObject(dc, oDataFont->hFont);
    // Over a transparent grid the text colour is picked against the pixels under the cell, for
    // unhighlighted cells when lContrastClr is set.
    bool onPicture = b.lTransparent && !highlight && b.lContrastClr;
    SetTextColor(dc, onPicture ? CONTRASTCOLOR(dc, cell.left, cell.top, cell.right - cell.left, cell.bottom - cell.top, c.text)
                               : c.text);
    SetBkMode(dc, TRANSPARENT);
    // A non-zero nDataStyle overrides the style derived from the data alignment.
    unsigned st = nDataStyle ? nDataStyle : DefStyle(DataAlign(), true);
    // In array data with alignment 0, numbers and dates use alignment 1's style, while other
    // values keep the default.
    if ((b.nDataType & kArray) && DataAlign() == 0) {
        Value v = VarGet();
        if (v.isNumber() || v.isDate()) st = DefStyle(1, true);
    }
    DrawText(dc, text, &tr, st);
}

void TXBrwColumn::EraseData(HDC dc, int top, int left, int height, bool fullHeight) {
    TXBrowse& b = *oBrw;
    // The left overhang matches the divider gap: 2 px for style 0, 1 px for styles 1 to 4, none
    // above that.
    int extra = b.nColDividerStyle == 0 ? 2 : b.nColDividerStyle < 5 ? 1 : 0;
    // Unless fullHeight is set, the row divider's pixels are kept. Example: height 20 with row
    // style 5 erases 18 px.
    int h = fullHeight ? height : height - (b.nRowDividerStyle >= 5 ? 2 : 1);
    fillSolid(dc, RECT{left - extra, top, left + nWidth, top + h}, b.StdColors().back);
}

void TXBrwColumn::Box(HDC dc, int top, int left, int height, int type) {
    TXBrowse& b = *oBrw;
    // For columns after the first under divider styles below 5, the box starts 1 px left and is 1
    // px wider, so it covers the shared divider. The rectangle then shrinks 1 px at the right and
    // bottom.
    if (nPos > 1 && b.nColDividerStyle < 5) --left;
    RECT r{left, top, left + nWidth + (nPos > 1 && b.nColDividerStyle < 5 ? 1 : 0) - 1, top + height - 1};
    // Type 1 draws an XOR focus rectangle, type 2 a black frame, and any other type a raised edge.
    if (type == 1) {
        DrawFocusRect(dc, &r);
    } else if (type == 2) {
        HBRUSH br = CreateSolidBrush(0);
        FrameRect(dc, &r, br);
        DeleteObject(br);
    } else {
        DrawEdge(dc, &r, EDGE_RAISED, BF_RECT);
    }
}

// ---- grid side --------------------------------------------------------------------------

void TXBrowse::Display() {
    // Nothing is painted before the window exists. Otherwise the grid repaints through its own DC,
    // which is released afterwards.
    if (!hWnd || !lCreated) return;
    HDC dc = GetDC();
    paintTo(dc);
    ReleaseDC();
}

Value TXBrowse::Paint() {
    // Paints into the DC already held in hDC and returns 0.
    if (hDC && lCreated) paintTo(hDC);
    return Value(0);
}

std::vector<std::string> TXBrowse::rowTexts() {
    std::vector<std::string> out;
    // aDisplay holds 1-based indexes into aCols in screen order, so the texts follow the shown
    // columns.
    for (int i : aDisplay) out.push_back(aCols[size_t(i - 1)]->CellText());
    return out;
}

void TXBrowse::paintHeader(HDC dc, const std::vector<int>& lefts, int last) {
    Colors hc = HeaderColors();
    int w = BrwWidth();
    // Three pixels of the header height go to lines: shadow and white rows at y 0 and 1, and a
    // shadow row under the band.
    int band = nHeaderHeight - 3;
    hline(dc, 0, 2, w, hShadowPen);
    hline(dc, 1, 2, w, hWhitePen);
    fillSolid(dc, RECT{lRecordSelector ? nRecSelWidth : 0, 2, w, 2 + band}, hc.back);
    for (int p = 1; p <= last; ++p) {
        int x = lefts[size_t(p - 1)];
        // Each column is preceded by a shadow and white pair at x-2 and x-1, which is why the
        // lefts step over a 2 px gap.
        vline(dc, x - 2, 3, 2 + band - 2, hShadowPen);
        vline(dc, x - 1, 3, 2 + band - 2, hWhitePen);
        auto* c = ColAtPos(p);
        // A header is drawn pressed only while capture mode 1 holds this column and no drag is
        // under way (dragX_ below zero).
        bool pressed = nCaptured == 1 && oCapCol == c && c->dragX_ < 0;
        c->PaintHeader(dc, 2, x, band, pressed);
    }
    // lefts carries one more entry than there are shown columns. That entry is the right edge of
    // the last column, where the closing divider goes.
    int edge = lefts[size_t(last)];
    vline(dc, edge - 2, 3, 2 + band - 2, hShadowPen);
    vline(dc, edge - 1, 3, 2 + band - 2, hWhitePen);
    hline(dc, 2 + band, 0, w - 2, hShadowPen);
    // Group bands: one text across each run of shown columns sharing it,
    // a line in the header's line colour under it.
    for (int p = 1; p <= last;) {
        auto* c = ColAtPos(p);
        int q = p;
        while (q < last && ColAtPos(q + 1)->cGrpHdr == c->cGrpHdr) ++q;
        if (!c->cGrpHdr.empty() && c->nGrpHeight > 0) {
            int x1 = lefts[size_t(p - 1)], x2 = lefts[size_t(q)] - 2;
            c->PaintGroup(dc, 2, x1, x2 - x1);
            // The separating line uses the header's line colour, with a pen that lives only for
            // this run.
            HPEN pen = CreatePen(PS_SOLID, 1, hc.line);
            hline(dc, 2 + c->nGrpHeight, x1 - 2, x2, pen);
            DeleteObject(pen);
        }
        p = q + 1;
    }
}

void TXBrowse::paintFooter(HDC dc, const std::vector<int>& lefts, int last) {
    Colors fc = FooterColors();
    int w = BrwWidth();
    int h = nFooterHeight - 3;
    // The footer band sits at the bottom of the grid, laid out like the header: two top lines, the
    // band, then a shadow line.
    int y = BrwHeight() - nFooterHeight;
    hline(dc, y, 0, w, hShadowPen);
    hline(dc, y + 1, 0, w, hWhitePen);
    fillSolid(dc, RECT{lRecordSelector ? nRecSelWidth : 0, y + 2, w, y + 2 + h}, fc.back);
    hline(dc, y + 2 + h, 0, w, hShadowPen);
    for (int p = 1; p <= last; ++p) {
        int x = lefts[size_t(p - 1)];
        vline(dc, x - 2, y + 2, y + 2 + h, hShadowPen);
        vline(dc, x - 1, y + 2, y + 2 + h, hWhitePen);
        // A footer is drawn pressed only while capture mode 2 holds this column.
        ColAtPos(p)->PaintFooter(dc, y + 2, x, h, nCaptured == 2 && oCapCol == ColAtPos(p));
    }
}

void TXBrowse::eraseData(HDC dc, int top) {
    // Clears from top down to the footer. When top is at or below that point there is nothing to
    // clear.
    int bottom = BrwHeight() - FooterHeight();
    if (bottom <= top) return;
    int left = lRecordSelector ? nRecSelWidth : 0;
    if (hasBackdrop())
        paintBackdrop(dc, RECT{left, top, BrwWidth(), bottom});
    else
        fillSolid(dc, RECT{left, top, BrwWidth(), bottom}, StdColors().back);
    // With row dividers, the record-selector strip under the rows is refilled with its colour.
    if (lRecordSelector && nRowDividerStyle > 0)
        fillSolid(dc, RECT{2, top, nRecSelWidth - 3, bottom}, COLORREF(nRecSelColor.asDecimal().toInt64()));
}

void TXBrowse::paintTo(HDC dc) {
    // Counts every paint.
    ++nPaints;
    // The rows of a table painted from one view (see Refresh).
    std::optional<dbf::ReadView> view = tableView();
    if (!lAdjusted) Adjust();
    // Keeps the selector at least 25 px wide, which leaves room for the row marker spot that sits
    // 15 px to 6 px from its right edge.
    nRecSelWidth = std::max(nRecSelWidth, 25);
    int w = BrwWidth(), h = BrwHeight();
    if (oFont && oFont->hFont) SelectObject(dc, oFont->hFont);
    if (hasBackdrop())
        paintBackdrop(dc, RECT{lRecordSelector ? nRecSelWidth : 0, HeaderHeight(), w, h - FooterHeight()});
    else
        fillSolid(dc, RECT{lRecordSelector ? nRecSelWidth : 0, HeaderHeight(), w, h - FooterHeight()}, nClrPane);
    // The selected column scrolled into view.
    while (!IsDisplayPosVisible(nColSel) && nColSel > 1) {
        --nColSel;
        ++nColOffset;
        GetDisplayCols();
    }
    int last = aDisplay.empty() ? 0 : LastDisplayPos();
    std::vector<int> lefts;
    // Left edges of each shown column plus the right edge after the last one.
    for (int p = 1; p <= last + 1; ++p) lefts.push_back(colLeft(p));
    if (lefts.empty()) lefts.push_back(lRecordSelector ? nRecSelWidth : 0);
    // A selector colour that is not a number falls back to white.
    COLORREF selClr = COLORREF(nRecSelColor.isNumber() ? nRecSelColor.asDecimal().toInt64() : 0xFFFFFF);
    // The selector strip and its edge lines are redrawn only on full paints, not data-only
    // refreshes.
    if (lRecordSelector && !lRefreshOnlyData) {
        fillSolid(dc, RECT{0, 0, nRecSelWidth, h + 3}, selClr);
        vline(dc, nRecSelWidth - 3, HeaderHeight(), h - FooterHeight() + 3, hWhitePen);
        vline(dc, nRecSelWidth - 2, HeaderHeight(), h - FooterHeight() + 3, hShadowPen);
        vline(dc, 0, 0, h, hShadowPen);
        vline(dc, 1, 0, h, hWhitePen);
    }
    // aShown is rebuilt: entry 0 holds the header captions and entry n the texts of screen row n,
    // which paintRowAt later overwrites in place.
    aShown.clear();
    nShownSelected = 0;
    std::vector<std::string> heads;
    for (int i : aDisplay) heads.push_back(aCols[size_t(i - 1)]->cHeader);
    aShown.push_back(heads);
    if (lHeader && !lRefreshOnlyData && last > 0) paintHeader(dc, lefts, last);
    if (lFooter && !lRefreshOnlyData && last > 0) paintFooter(dc, lefts, last);
    // lRefreshOnlyData lasts for one paint only.
    lRefreshOnlyData = false;
    int fit = RowCount();
    // With no records or no shown columns, the data area is cleared and no rows count as shown.
    if (nLen == 0 || last == 0) {
        nDataRows = 0;
        eraseData(dc, HeaderHeight());
        return;
    }
    // The current record is remembered so the source can be put back once every row has been read.
    Value keep = BookMark();
    // Steps back from the current record to the first screen row, and the distance actually moved
    // becomes the new selected row. Example: nRowSel 5 with only 2 records before gives Skip(-4)
    // returning -2, so nRowSel becomes 3.
    long back = -Skip(-(std::min(nRowSel, fit) - 1));
    nRowSel = int(back) + 1;
    int dataH = DataHeight();
    int row = 0;
    bool multi = MultiSelect();
    int right = lefts[size_t(last)];
    shownKeys_.clear();
    for (;;) {
        ++row;
        // Keys are recorded per screen row so merged columns can decide later where to draw row
        // lines.
        if (lMergeVert) shownKeys_.push_back(KeyNo());
        int top = rowTop(row);
        bool inSel = false;
        // A row counts as selected when its bookmark equals one in aSelected with the same type.
        if (multi) {
            Value bm = BookMark();
            for (auto& s : aSelected) inSel = inSel || (s.type() == bm.type() && s == bm);
        }
        // The space right of the last column gets the selection colour on selected rows (except
        // marquee 7), or the standard back colour under marquee 6 when not transparent.
        if (right < w) {
            if (inSel && nMarqueeStyle != 7)
                fillSolid(dc, RECT{right - (nColDividerStyle < 5 ? 1 : 0), top, w, top + dataH},
                          SelColors(hasFocus()).back);
            else if (nMarqueeStyle == 6 && !lTransparent)
                fillSolid(dc, RECT{right, top, w, top + dataH}, StdColors().back);
        }
        for (int p = 1; p <= last; ++p) {
            // Columns starting beyond the grid's width are not painted.
            if (lefts[size_t(p - 1)] > w) break;
            ColAtPos(p)->PaintData(dc, top, lefts[size_t(p - 1)], dataH, inSel, false, p, row);
        }
        aShown.push_back(rowTexts());
        // Stops once the screen is full or the source has no next record.
        if (row >= fit || Skip(1) != 1) break;
    }
    if (nMarqueeStyle <= 3 && right < w && !lTransparent)
        fillSolid(dc, RECT{right, HeaderHeight(), w, h - FooterHeight()}, nClrPane);
    nDataRows = row;
    // Keeps the selected row inside the rows actually painted.
    nRowSel = std::clamp(nRowSel, 1, nDataRows);
    eraseData(dc, rowTop(row + 1));
    // Restores the current record, then repaints its row as selected.
    BookMark(keep);
    nShownSelected = nRowSel;
    DrawLine(true);
    // Column lines.
    if (nColDividerStyle > 0) {
        // Column lines run to the footer when lColDividerComplete is set, otherwise only to the
        // bottom of the last row.
        int y2 = lColDividerComplete ? h - FooterHeight() : rowTop(nDataRows + 1);
        for (int p = 2; p <= last + 1; ++p) {
            int x = lefts[size_t(p - 1)];
            if (nColDividerStyle == 6) {
                vline(dc, x - 2, HeaderHeight(), y2, hWhitePen);
                vline(dc, x - 1, HeaderHeight(), y2, hColPen);
            } else {
                vline(dc, x - 2, HeaderHeight(), y2, hColPen);
                if (nColDividerStyle == 5) vline(dc, x - 1, HeaderHeight(), y2, hWhitePen);
            }
        }
    }
    // Row lines.
    if (nRowDividerStyle > 0) {
        // Row lines reach into the column gap by the same 2, 1 or 0 px the cells overhang.
        int g = nColDividerStyle == 0 ? 2 : nColDividerStyle <= 4 ? 1 : 0;
        // The trailing line right of the columns is drawn only when every column is on screen and
        // the last one is fully visible.
        bool allShown = LastDisplayPos() == int(aDisplay.size()) && IsDisplayPosVisible(last, true);
        for (int r = 1; r <= nDataRows; ++r) {
            // y is the last pixel row of screen row r. Example: header 22 and row height 20 put
            // row 1's line at 41.
            int y = HeaderHeight() - 1 + r * nRowHeight;
            if (lRecordSelector) {
                hline(dc, y, 2, nRecSelWidth - 4, hShadowPen);
                hline(dc, y + 1, 2, nRecSelWidth - 4, hWhitePen);
            }
            for (int p = 1; p <= last; ++p) {
                auto* pc = ColAtPos(p);
                // A merged column skips the line below a row whose key has no border, except below
                // the final row.
                if (pc->lMergeVert && r < nDataRows && r <= int(shownKeys_.size()) && !pc->HasBorder(shownKeys_[size_t(r - 1)]))
                    continue;
                int x1 = lefts[size_t(p - 1)] - (p > 1 ? g : 0);
                int x2 = lefts[size_t(p - 1)] + ColAtPos(p)->nWidth + (p > 1 ? g : 0);
                if (nRowDividerStyle == 6) {
                    hline(dc, y, x1, x2, hWhitePen);
                    hline(dc, y - 1, x1, x2, hRowPen);
                } else {
                    hline(dc, y, x1, x2, hRowPen);
                    if (nRowDividerStyle == 5) hline(dc, y - 1, x1, x2, hWhitePen);
                }
            }
            if (nRowDividerStyle >= 4 && allShown) hline(dc, y, right, w - 4, hRowPen);
        }
    }
}

// Repaints one screen row (the source's current row) as selected or not.
void TXBrowse::DrawLine(bool selected, int row) {
    if (!hWnd || !lCreated) return;
    // A row of 0 means the selected screen row.
    if (row == 0) row = nRowSel;
    if (nLen == 0 || !lDrawSelected || aDisplay.empty()) return;
    // Rows below the last displayed row are skipped.
    if (rowTop(row) > LastRow() + nRowHeight - 1) return;
    HDC dc = GetDC();
    paintRowAt(dc, row, selected);
    ReleaseDC();
}

void TXBrowse::paintRowAt(HDC dc, int row, bool selected) {
    int top = rowTop(row);
    int last = LastDisplayPos();
    int w = BrwWidth();
    // The whole row is highlighted only for marquee styles 4 and up. From style 6 with
    // multi-select, a row in aSelected is highlighted as well.
    bool highlight = nMarqueeStyle >= 4 && selected;
    if (nMarqueeStyle >= 6 && MultiSelect()) {
        Value bm = BookMark();
        highlight = false;
        for (auto& s : aSelected) highlight = highlight || (s.type() == bm.type() && s == bm);
        highlight = highlight || selected;
    }
    int dataH = DataHeight();
    // On a transparent grid the backdrop is repainted first, so a previous highlight does not show
    // through the cells.
    if (lTransparent && hasBackdrop()) paintBackdrop(dc, RECT{lRecordSelector ? nRecSelWidth : 0, top, w, top + dataH});
    for (int p = 1; p <= last; ++p) {
        int x = colLeft(p);
        if (x > w) break;
        ColAtPos(p)->PaintData(dc, top, x, dataH, highlight, selected, p, row);
    }
    int right = colLeft(last + 1);
    // Marquee styles 4 to 6 also colour the space right of the last column, matching the row's
    // state.
    if (nMarqueeStyle >= 4 && nMarqueeStyle <= 6 && right < w) {
        RECT r{right - (nColDividerStyle < 5 ? 1 : 0), top, w - 2 + (nColDividerStyle < 5 ? 1 : 0), top + dataH};
        if (highlight)
            fillSolid(dc, r, bClrRowFocus && hasFocus() ? bClrRowFocus().back : SelColors(hasFocus()).back);
        else if (!lTransparent)
            fillSolid(dc, r, StdColors().back);
    }
    if (nMarqueeStyle == 6 && selected) {
        RECT fr{lRecordSelector ? nRecSelWidth : 0, top, w - 1, top + dataH};
        DrawFocusRect(dc, &fr);
    }
    if (lRecordSelector) {
        COLORREF sc = COLORREF(nRecSelColor.isNumber() ? nRecSelColor.asDecimal().toInt64() : 0xFFFFFF);
        // A 9 by 14 px spot near the selector's right edge, centred on the row, is cleared before
        // the arrow is drawn.
        RECT spot{nRecSelWidth - 15, top + nRowHeight / 2 - 8, nRecSelWidth - 6, top + nRowHeight / 2 + 6};
        fillSolid(dc, spot, sc);
        if (selected) {
            // The current-row arrow.
            POINT pts[3] = {{spot.left + 2, spot.top + 3}, {spot.left + 2, spot.bottom - 3}, {spot.left + 7, (spot.top + spot.bottom) / 2}};
            fillTriangle(dc, pts, 0);
        }
    }
    if (selected) {
        auto* c = SelectedCol();
        int x = colLeft(nColSel);
        // Marks the selected cell per marquee style. Style 7 instead draws two rounded outlines
        // across the row, from x=2 to the end of the columns.
        switch (nMarqueeStyle) {
        case 1: c->Box(dc, top, x, dataH, 1); break;
        case 2: c->Box(dc, top, x, dataH, 2); break;
        case 3: c->PaintData(dc, top, x, dataH, true, true, nColSel, row); break;
        case 4: c->Box(dc, top, x, dataH, 3); break;
        case 7: {
            int r = std::min(right, w);
            HGDIOBJ ob = SelectObject(dc, GetStockObject(NULL_BRUSH));
            HPEN inner = CreatePen(PS_SOLID, 1, RGB(235, 244, 253)), outer = CreatePen(PS_SOLID, 1, RGB(125, 162, 206));
            HGDIOBJ op = SelectObject(dc, outer);
            RoundRect(dc, 2, top, r, top + dataH, 2, 2);
            SelectObject(dc, inner);
            RoundRect(dc, 3, top + 1, r - 1, top + dataH - 1, 2, 2);
            SelectObject(dc, op);
            SelectObject(dc, ob);
            DeleteObject(inner);
            DeleteObject(outer);
            break;
        }
        default: break;
        }
    }
    // What the row shows now.
    if (row >= 1 && row < int(aShown.size())) aShown[size_t(row)] = rowTexts();
    if (selected) nShownSelected = row;
}

void TXBrowse::MakeTotals() {
    std::vector<TXBrwColumn*> cols;
    // Only columns with a footer type or a numeric nTotal are totalled, and a missing type
    // defaults to 1.
    for (auto& c : aCols)
        if (c->nFooterType || c->nTotal.isNumber()) cols.push_back(c.get());
    if (cols.empty()) return;
    for (auto* c : cols) {
        if (!c->nFooterType) c->nFooterType = 1;
        // Minimum and maximum start as nil so the first counted value wins, while the other types
        // start at 0.
        c->nTotal = (c->nFooterType == kMin || c->nFooterType == kMax) ? Value() : Value(0);
        c->nTotalSq = 0;
        c->nCount = 0;
    }
    // Totals are reset but left empty when there is nothing to scan.
    if (nLen == 0 && KeyCount() == 0) return;
    Value keep = BookMark();
    // The scan starts at the top when bGoTop is set, otherwise at the current record. It reads up
    // to nLen records.
    if (bGoTop) bGoTop();
    for (long n = 0; n < nLen; ++n) {
        for (auto* c : cols) {
            Value v = c->VarGet();
            // A condition block decides which values count. Without one, every non-nil value
            // counts.
            bool counts = c->bSumCondition ? c->bSumCondition(v, *c) : !v.isNil();
            if (!counts) continue;
            if (c->nFooterType == kCount) {
                ++c->nCount;
                continue;
            }
            // Count footers count any counted value. The other types ignore values that are not
            // numbers.
            if (!v.isNumber()) continue;
            Decimal d = v.asDecimal();
            if (c->nFooterType == kMin) {
                if (!c->nTotal.isNumber() || d < c->nTotal.asDecimal()) c->nTotal = Value(d);
            } else if (c->nFooterType == kMax) {
                if (!c->nTotal.isNumber() || d > c->nTotal.asDecimal()) c->nTotal = Value(d);
            } else {
                c->nTotal = Value(c->nTotal.asDecimal() + d);
                ++c->nCount;
                // Footer types with bit 1, 8 or 16 set also add the sum of squares.
                if (c->nFooterType & (1 | 8 | 16)) c->nTotalSq += d.toDouble() * d.toDouble();
            }
        }
        if (Skip(1) != 1) break;
    }
    // The current record is restored after the scan.
    BookMark(keep);
}

void TXBrowse::RefreshFooters() {
    // Each column refreshes its own footer, whether shown or not.
    for (auto& c : aCols) c->RefreshFooter();
}

}  // namespace ctb::grid
