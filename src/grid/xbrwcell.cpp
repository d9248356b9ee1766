// What a cell shows besides its text: the column's and the grid's
// bitmaps (chosen per row by bBmpData), progress bars, the indent, text
// drawn by the caller (bPaintText), and cells merged down a column.
#include <algorithm>
#include <filesystem>

#include "grid/xbrowse.h"
#include "kit/bitmap.h"
#include "kit/gdi.h"
#include "rt/gtftext.h"
#include "rt/paths.h"
#include "rt/text.h"

namespace ctb::grid {

using namespace ctb::kit;

namespace {

// A name ending in ".bmp" is a file (when it exists), a name without a dot
// a bitmap resource; anything else adds nothing.
HBITMAP loadNamed(const std::string& name) {
    // The suffix test runs on a lower-cased copy, so ".BMP" counts too; a name that is exactly
    // ".bmp" fails the length test and, having a dot, is not a resource either, so it yields
    // nullptr.
    std::string low = lower(name);
    if (low.size() > 4 && low.substr(low.size() - 4) == ".bmp") return LoadBitmapFile(name);
    if (name.find('.') == std::string::npos && !name.empty()) return LoadBitmap(std::string_view(name));
    return nullptr;
}

// Draws the whole bitmap scaled into r. A bitmap with its own alpha channel, or any alpha below
// 255, is alpha-blended (transparent is then ignored); otherwise transparent keys out the bitmap's
// corner colour; otherwise it is a plain stretch.
void drawBitmap(HDC dc, HBITMAP h, const RECT& r, bool transparent, int alpha) {
    SIZE s = BitmapSize(h);
    if (s.cx <= 0 || s.cy <= 0 || r.right <= r.left || r.bottom <= r.top) return;
    HDC mem = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(mem, h);
    int w = r.right - r.left, ht = r.bottom - r.top;
    bool hasAlpha = BitmapHasAlpha(h);
    if (hasAlpha || alpha < 255) {
        BLENDFUNCTION bf;
        // Out-of-range levels are pinned, so 300 blends as 255 and -5 as 0.
        bf.SourceConstantAlpha = BYTE(std::clamp(alpha, 0, 255));
        bf.AlphaFormat = hasAlpha ? AC_SRC_ALPHA : 0;
        AlphaBlend(dc, r.left, r.top, w, ht, mem, 0, 0, s.cx, s.cy, bf);
    } else if (transparent) {
        TransparentBlt(dc, r.left, r.top, w, ht, mem, 0, 0, s.cx, s.cy, BitmapCornerColor(h));
    } else {
        StretchBlt(dc, r.left, r.top, w, ht, mem, 0, 0, s.cx, s.cy, SRCCOPY);
    }
    SelectObject(mem, old);
    DeleteDC(mem);
}

// Returns the 1-based position of the bitmap just added, or 0 for a null handle, so 0 can always
// mean "no bitmap" to aBitmap.
int addTo(std::vector<HBITMAP>& list, HBITMAP h) {
    if (!h) return 0;
    list.push_back(h);
    return int(list.size());
}

}  // namespace

// ---- registering ------------------------------------------------------------------------

int TXBrwColumn::AddBitmap(const std::vector<std::string>& names) {
    // Names that fail to load are skipped; the result is the number of the last one that loaded,
    // or 0 when none did.
    int last = 0;
    for (const auto& n : names)
        if (int i = addTo(aBitmaps, loadNamed(n))) last = i;
    return last;
}

int TXBrwColumn::AddBitmap(HBITMAP h) { return addTo(aBitmaps, h); }
bool TXBrwColumn::AddBmpFile(const std::string& file) { return addTo(aBitmaps, LoadBitmapFile(file)) > 0; }
bool TXBrwColumn::AddResource(const std::string& name) { return addTo(aBitmaps, LoadBitmap(std::string_view(name))) > 0; }
bool TXBrwColumn::AddBmpHandle(HBITMAP h) { return addTo(aBitmaps, h) > 0; }

HBITMAP TXBrwColumn::aBitmap(int n) const {
    // 0 means none; 1..size picks the column's own list; a negative or larger number goes to the
    // grid's list by its absolute value. With two column bitmaps, 3 gives the grid's bitmap 3 and
    // -1 the grid's bitmap 1.
    if (n == 0) return nullptr;
    if (n > 0 && n <= int(aBitmaps.size())) return aBitmaps[size_t(n - 1)];
    return oBrw->aBitmap(n < 0 ? -n : n);
}

int TXBrowse::AddBitmap(const std::vector<std::string>& names) {
    int last = 0;
    for (const auto& n : names)
        if (int i = addTo(aBitmaps, loadNamed(n))) last = i;
    return last;
}

HBITMAP TXBrowse::aBitmap(int n) const {
    // The grid's list takes -n as n; anything outside 1..size gives nullptr.
    n = std::abs(n);
    return n >= 1 && n <= int(aBitmaps.size()) ? aBitmaps[size_t(n - 1)] : nullptr;
}

void TXBrwColumn::SetProgBar(double total, int width, std::optional<std::pair<COLORREF, COLORREF>> colours) {
    lProgBar = true;
    // A zero or negative total is stored as 1.
    nProgTot = total > 0 ? total : 1;
    if (width > 0) nWidth = width;
    if (colours) {
        clrProgFill = colours->first;
        clrProgRest = colours->second;
    }
    // Data and header both get alignment 2 and style 0; styles are rebuilt by DefStyle only for an
    // adjusted column, the header's depending on whether the grid has one header line.
    nDataStrAlign = nHeadStrAlign = 2;
    nDataStyle = nHeadStyle = 0;
    if (lAdjusted) {
        nDataStyle = DefStyle(2, true);
        nHeadStyle = DefStyle(2, oBrw->nHeaderLines == 1);
    }
}

int TXBrwColumn::nAlphaLevel(std::optional<int> n) {
    // A stored level is kept, but bAlphaLevel, when set, replaces it on every call.
    if (n) alphaLevel_ = std::clamp(*n, 0, 255);
    if (bAlphaLevel) alphaLevel_ = std::clamp(bAlphaLevel(), 0, 255);
    return alphaLevel_;
}

// ---- painting ------------------------------------------------------------------------------

void TXBrwColumn::paintExtras(HDC dc, const RECT& cell, RECT& text, bool noText) {
    TXBrowse& b = *oBrw;
    // Nothing is drawn in the last 4 pixels of the grid's width.
    int clipRight = b.BrwWidth() - 4;
    if (lProgBar) {
        Value v = VarGet();
        // bProgTot, when set, overrides the stored total each paint; a non-numeric value draws an
        // empty bar.
        double tot = bProgTot ? bProgTot() : nProgTot;
        double val = v.isNumber() ? v.asDecimal().toDouble() : 0;
        int width = cell.right - cell.left;
        // Value 30 of total 120 in an 80-pixel cell fills 20 pixels; values above the total fill
        // the cell, negatives fill nothing, and totals under 1 count as 1.
        int fill = std::clamp(int(val * width / std::max(1.0, tot)), 0, width);
        RECT a{cell.left, cell.top, std::min(int(cell.left) + fill, clipRight), cell.bottom};
        RECT rest{a.right, cell.top, std::min(int(cell.right), clipRight), cell.bottom};
        // Filled part first, then the rest; either is skipped when clipping has emptied it.
        for (auto [r, c] : {std::pair{a, clrProgFill}, std::pair{rest, clrProgRest}}) {
            if (r.right <= r.left) continue;
            HBRUSH br = CreateSolidBrush(c);
            FillRect(dc, &r, br);
            DeleteObject(br);
        }
    }
    // bBmpData maps the cell's value to a bitmap number for aBitmap; without it the cell gets no
    // bitmap.
    int n = bBmpData ? bBmpData(VarGet()) : 0;
    HBITMAP h = aBitmap(n);
    if (!h) return;
    SIZE s = BitmapSize(h);
    // A negative nDataBmpAlign means automatic: centred (2) when there is no text, else left (0).
    int align = nDataBmpAlign >= 0 ? nDataBmpAlign : (noText ? 2 : 0);
    int cellH = cell.bottom - cell.top;
    // Anything but a logical value means transparent.
    bool transparent = lBmpTransparent.isLogical() ? lBmpTransparent.asBool() : true;
    RECT r;
    // Stretching applies only to a centred bitmap and leaves a 1-pixel margin.
    if (align == 2 && lBmpStretch) {
        r = RECT{cell.left + 1, cell.top + 1, cell.right - 1, cell.bottom - 1};
    } else {
        // Vertically centred: a 16-pixel bitmap in a 20-pixel cell starts 2 pixels down.
        int y = cell.top + (cellH - s.cy) / 2;
        int x = align == 2   ? (cell.left + cell.right - s.cx) / 2
                : align == 1 ? text.right - s.cx
                             : text.left;
        r = RECT{x, y, x + s.cx, y + s.cy};
        // A left or right bitmap narrows the caller's text rectangle by its width plus a 5-pixel
        // gap, so text drawn afterwards does not overlap it.
        if (align == 0) text.left = r.right + 5;
        if (align == 1) text.right = r.left - 5;
    }
    r.right = std::min(int(r.right), clipRight);
    drawBitmap(dc, h, r, transparent, nAlphaLevel());
}

// ---- pictures of the data ------------------------------------------------------------------

TXBrwColumn::Shown TXBrwColumn::CellShown() {
    Shown s;
    const std::string raw = CellText();
    // Other types show text unless the raw value holds binary that is not GTF text.
    if (cDataType != "F" && cDataType != "P") {
        if (!holdsBinary(raw) || isGtfText(raw)) {
            s.text = cellDisplayText(raw);
            return s;
        }
        // Bytes: an image when they hold one the kit reads.
        s.picture = LoadBitmapBytes(raw);
        s.image = s.picture != nullptr;
        if (!s.image) s.text = "<binary>";
        return s;
    }
    // An image column: the file (type F, when it exists), else the bytes
    // themselves, else a bitmap by name; nothing drawn when none loads.
    s.image = true;
    // Trimmed; a name that is empty or holds binary is used for no file or resource lookup.
    const std::string name = alltrim(raw);
    const bool named = !name.empty() && !holdsBinary(name);
    if (cDataType == "F" && named) {
        std::error_code ec;
        const std::filesystem::path file = ctb::resolvePath(std::string_view(name));
        // The error_code overload keeps a bad path from throwing.
        if (std::filesystem::is_regular_file(file, ec)) s.picture = LoadBitmapFile(file.string());
    }
    // Tried in order: file, raw bytes, resource name. s.image stays true even when nothing loads,
    // leaving picture null.
    if (!s.picture) s.picture = LoadBitmapBytes(raw);
    if (!s.picture && named) s.picture = LoadBitmap(std::string_view(name));
    return s;
}

void TXBrwColumn::paintPicture(HDC dc, const RECT& cell, HBITMAP picture, bool transparent) {
    const SIZE sz = BitmapSize(picture);
    if (sz.cx <= 0 || sz.cy <= 0) return;
    const int cw = cell.right - cell.left, ch = cell.bottom - cell.top;
    RECT r;
    if (lBmpStretch) {
        r = RECT{cell.left + 1, cell.top + 1, cell.right - 1, cell.bottom - 1};
    } else {
        int w = sz.cx, h = sz.cy;
        const int roomW = std::max(cw - 4, 1), roomH = std::max(ch - 4, 1);
        if (w > roomW || h > roomH) {   // scaled down, never up
            // A 200x100 picture in 50x40 of room: 200*40 > 100*50, so width binds, giving 50x25.
            // The 64-bit products keep large sizes from overflowing.
            if (int64_t(w) * roomH > int64_t(h) * roomW) {
                h = std::max(1, int(int64_t(h) * roomW / w));
                w = roomW;
            } else {
                w = std::max(1, int(int64_t(w) * roomH / h));
                h = roomH;
            }
        }
        // Pictures default to centred, unlike bitmaps beside text.
        const int align = nDataBmpAlign >= 0 ? nDataBmpAlign : 2;
        const int x = align == 0 ? cell.left + 2 : align == 1 ? cell.right - 2 - w : cell.left + (cw - w) / 2;
        const int y = cell.top + (ch - h) / 2;
        r = RECT{x, y, x + w, y + h};
    }
    r.right = std::min(int(r.right), oBrw->BrwWidth() - 4);
    drawBitmap(dc, picture, r, transparent, nAlphaLevel());
}

// ---- stacked columns -----------------------------------------------------------------------

void TXBrwColumn::SetColsAsRows(const std::vector<ColPtr>& cols) {
    aRows.clear();
    for (const auto& c : cols) {
        // Null entries and this column itself are skipped; the rest are hidden as grid columns
        // because they are drawn inside this one.
        if (!c || c.get() == this) continue;
        aRows.push_back(c);
        c->lHide = true;
    }
    if (!cols.empty() && cols.back() && cols.back().get() != this)
        cols.back()->nDataStyle = DefStyle(cols.back()->DataAlign(), false);
    if (oBrw->lCreated) {
        // Only a created grid is re-laid out: row height cleared, Adjust, then Refresh.
        oBrw->nRowHeight = 0;
        oBrw->Adjust();
        oBrw->Refresh();
    }
}

void TXBrwColumn::paintStack(HDC dc, int top, int left, int height, bool highlight, bool selected, int pos, int row) {
    // This column comes first, then each stacked column still alive; expired ones drop out.
    std::vector<TXBrwColumn*> parts{this};
    for (auto& w : aRows)
        if (auto p = w.lock()) parts.push_back(p.get());
    // Each part gets height/n and the last takes the remainder: 50 pixels over 3 parts gives 16,
    // 16, 18.
    int n = int(parts.size()), each = height / n;
    for (int i = 0; i < n; ++i) {
        TXBrwColumn* p = parts[size_t(i)];
        int t = top + i * each, h = i + 1 == n ? height - i * each : each;
        // Each part borrows this column's width and is flagged subPaint_ only while painting; both
        // are restored afterwards.
        int width = p->nWidth;
        bool was = p->subPaint_;
        p->nWidth = nWidth;
        p->subPaint_ = true;
        p->PaintData(dc, t, left, h, highlight, selected, pos, row);
        p->subPaint_ = was;
        p->nWidth = width;
    }
}

// ---- merged cells -------------------------------------------------------------------------

void TXBrwColumn::WorkMergeData() {
    // Walks every row from the top, recording how many consecutive rows above and below share the
    // value, then restores the position.
    TXBrowse& b = *oBrw;
    aMerge.clear();
    if (b.KeyCount() == 0) return;
    Value keep = b.BookMark();
    if (b.bGoTop) b.bGoTop();
    Value prev;
    for (long n = 0; n < b.nLen; ++n) {
        Value v = VarGet();
        // A row without a value merges with nothing (it never stops the program).
        long above = n > 0 && !v.isNil() && v.type() == prev.type() && v == prev ? aMerge.back().above + 1 : 0;
        // Each entry keeps its key number so mergeOf can reject entries that no longer match.
        aMerge.push_back({above, 0, b.KeyNo()});
        prev = v;
        // Stops early when Skip cannot advance.
        if (b.Skip(1) != 1) break;
    }
    // Backward pass: values A, A, A, B give above 0, 1, 2, 0 and below 2, 1, 0, 0.
    for (long i = long(aMerge.size()) - 2; i >= 0; --i)
        if (aMerge[size_t(i + 1)].above > 0) aMerge[size_t(i)].below = aMerge[size_t(i + 1)].below + 1;
    b.BookMark(keep);
}

const TXBrwColumn::MergeInfo* TXBrwColumn::mergeOf(long keyNo) const {
    // aMerge is indexed by the 1-based key number; null when out of range or stale.
    if (keyNo < 1 || keyNo > long(aMerge.size())) return nullptr;
    const MergeInfo& m = aMerge[size_t(keyNo - 1)];
    return m.keyNo == keyNo ? &m : nullptr;
}

bool TXBrwColumn::HasBorder(long keyNo) const {
    const MergeInfo* m = mergeOf(keyNo);
    // A row without merge info always has a border; a merged row has one only at the end of its
    // run.
    return !m || m->below == 0;
}

void TXBrwColumn::MergeArea(int& top, int& bottom, int nRow, long keyNo) const {
    const MergeInfo* m = mergeOf(keyNo);
    if (!m) return;
    TXBrowse& b = *oBrw;
    // Extends the cell over merged rows but only as far as rows on screen: in row 2 with 3 rows
    // above, top moves up just one row height.
    top -= int(std::min<long>(nRow - 1, m->above)) * b.nRowHeight;
    bottom += int(std::min<long>(std::max(0, b.RowCount() - nRow), m->below)) * b.nRowHeight;
}

}  // namespace ctb::grid
