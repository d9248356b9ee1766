// The grid object: creation, layout, the row model wrappers and the scaled
// vertical bar.
#include "grid/xbrowse.h"

#include <algorithm>
#include <map>
#include <optional>

#include "core/resources.h"
#include "dbf/coherent.h"
#include "kit/gdi.h"
#include "kit/messages.h"
#include "kit/window.h"
#include "rt/text.h"

namespace ctb::grid {

using namespace ctb::kit;

bool TXBrowse::lKinetic = true;

// Answers the setting as it was before the call, and changes it only when a value is given. A
// first SETKINETIC(false) answers true and turns kinetic scrolling off for every browse created
// afterwards; browses that already exist keep their own lKineticBrw.
bool SETKINETIC(std::optional<bool> on) {
    bool old = TXBrowse::lKinetic;
    if (on) TXBrowse::lKinetic = *on;
    return old;
}

// Builds a browse that has no window yet. With top and left at 0 and bottom and right at 100,
// CreateFromCode later places it at 101 x 101 pixels, because the size there is nRight - nLeft +
// 1. It takes the owner's font when there is an owner.
std::shared_ptr<TXBrowse> TXBrowse::New(core::TWindow* oWnd) {
    auto b = std::make_shared<TXBrowse>();
    b->oWnd = oWnd;
    if (oWnd) b->oFont = oWnd->GetFont();
    b->nTop = 0;
    b->nLeft = 0;
    b->nBottom = 100;
    b->nRight = 100;
    b->nClrText = 0;
    b->nClrPane = GetSysColor(COLOR_WINDOW);
    b->lKineticBrw = lKinetic;
    return b;
}

void TXBrowse::CreateFromCode() {
    // Creating twice is a no-op: an existing handle or the lCreated flag ends the call here.
    if (lCreated || hWnd) return;
    Register(CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS);
    cNativeClass = "TXBROWSE";
    DWORD style = WS_BORDER | WS_TABSTOP;
    if (lVScroll) style |= WS_VSCROLL;
    if (lHScroll) style |= WS_HSCROLL;
    Place(oWnd, nTop, nLeft, nRight - nLeft + 1, nBottom - nTop + 1, "", style);
    // Initiate runs only when Place produced a handle, and it gets a null dialog so that the base
    // dialog initiation is skipped.
    if (hWnd) Initiate(nullptr);
}

void TXBrowse::Initiate(HWND hDlg) {
    if (hDlg) TControl::Initiate(hDlg);
    if (!oFont && oWnd) oFont = oWnd->GetFont();
    // A data source is chosen only when none is set or no columns exist. A non-empty array wins;
    // otherwise a named alias or a table in use gives the RDD source.
    if (nDataType == 0 || aCols.empty()) {
        if (aArrayData && !aArrayData->empty())
            SetArray(aArrayData);
        else if (!cAlias.empty() || dbf::current().used())
            if (nDataType == 0) SetRDD();
    }
    // With still no source, each missing navigation callback gets a default that describes an
    // empty set: always at Bof and Eof, zero keys, key number 0 and skips that move 0 rows.
    if (nDataType == 0) {
        if (!bBof) bBof = [] { return true; };
        if (!bEof) bEof = [] { return true; };
        if (!bKeyCount) bKeyCount = [] { return 0L; };
        if (!bKeyNo) bKeyNo = [](std::optional<long>) { return 0L; };
        if (!bBookMark) bBookMark = [](const Value*) { return Value(0); };
        if (!bSkip) bSkip = [](long) { return 0L; };
        if (!bGoTop) bGoTop = [] {};
        if (!bGoBottom) bGoBottom = [] {};
    }
    // A browse without columns gets one column headed "A" that shows empty text, marked as stretch
    // column 1.
    if (aCols.empty()) {
        auto c = AddCol();
        c->cHeader = "A";
        c->bStrData = [] { return Value(""); };
        nStretchCol = 1;
    }
    lCreated = true;
    // Adjust measures heights, pens and the scroll range before Display paints with them.
    Adjust();
    Display();
}

Value TXBrowse::Destroy() {
    // Drops the press and move state and every GDI object the grid owns before the base class
    // destroys the window.
    lPressed = lMoved = false;
    freePens();
    for (auto h : aBitmaps) DeleteObject(h);
    aBitmaps.clear();
    dropBackdrop();
    return TControl::Destroy();
}

void TXBrowse::ClearBlocks() {
    // After this every row-model wrapper answers its fallback (Bof and Eof true, counts 0). The
    // zeroed heights make the next Adjust measure the header, footer and rows again, because each
    // one is recomputed only when it is <= 0.
    bGoTop = bGoBottom = nullptr;
    bSkip = nullptr;
    bBof = bEof = nullptr;
    bBookMark = nullptr;
    bKeyNo = nullptr;
    bKeyCount = nullptr;
    // Forgets the stretched column without restoring its width, so ColStretch will not undo that
    // earlier widening.
    stretchedCol_ = 0;
    nHeaderHeight = nFooterHeight = nRowHeight = 0;
}

// ---- measuring --------------------------------------------------------------------

namespace {
struct Metrics {
    int height = 0;
};
}  // namespace

// The font is the argument, else the owner window's font, else the grid's own. Heights are kept in
// a static cache keyed by font handle and shared by all browses, and only a non-null handle is
// stored or looked up. The cached value is returned as stored; a freshly measured value is raised
// to at least 1.
int TXBrowse::fontHeightOf(const std::shared_ptr<core::TFont>& f) {
    auto font = f ? f : (oWnd && oWnd->oFont ? oWnd->oFont : oFont);
    static std::map<HFONT, int> cache;
    HFONT h = font ? font->hFont : nullptr;
    if (auto it = cache.find(h); it != cache.end() && h) return it->second;
    // During Adjust the window DC in measureDC_ is reused; otherwise a temporary memory DC is
    // created and deleted around the measurement.
    HDC dc = measureDC_ ? measureDC_ : CreateCompatibleDC(nullptr);
    HGDIOBJ old = h ? SelectObject(dc, h) : nullptr;
    TEXTMETRIC tm{};
    GetTextMetrics(dc, &tm);
    if (old) SelectObject(dc, old);
    if (!measureDC_) DeleteDC(dc);
    if (h) cache[h] = tm.tmHeight;
    return std::max(1, int(tm.tmHeight));
}

// Measures without a cache, and falls back only to the grid's own font, not the owner's.
int TXBrowse::textWidthOf(const std::shared_ptr<core::TFont>& f, const std::string& text) {
    auto font = f ? f : oFont;
    HDC dc = measureDC_ ? measureDC_ : CreateCompatibleDC(nullptr);
    HGDIOBJ old = font && font->hFont ? SelectObject(dc, font->hFont) : nullptr;
    int w = GetTextExtent(dc, text).cx;
    if (old) SelectObject(dc, old);
    if (!measureDC_) DeleteDC(dc);
    return w;
}

// ---- colours ---------------------------------------------------------------------------

Colors TXBrowse::HeaderColors() {
    // A bClrHeader callback overrides everything. Otherwise the background follows l2007, and the
    // last field is the colour Adjust takes for the record selector.
    if (bClrHeader) return bClrHeader();
    return Colors{GetSysColor(COLOR_BTNTEXT), l2007 ? RGB(231, 242, 255) : GetSysColor(COLOR_BTNFACE), {},
                  RGB(125, 165, 224), RGB(203, 225, 252)};
}

Colors TXBrowse::FooterColors() {
    // Footers use the header colours unless bClrFooter is set.
    if (bClrFooter) return bClrFooter();
    return HeaderColors();
}

Colors TXBrowse::StdColors() { return bClrStd ? bClrStd() : Colors{nClrText, nClrPane}; }

Colors TXBrowse::SelColors(bool focus) {
    // The focused and unfocused selections each have their own callback; without one, fixed
    // system-based pairs are used.
    if (focus) return bClrSelFocus ? bClrSelFocus() : Colors{RGB(255, 255, 255), GetSysColor(COLOR_HIGHLIGHT)};
    return bClrSel ? bClrSel() : Colors{0, GetSysColor(COLOR_INACTIVECAPTIONTEXT)};
}

std::vector<GradStop> TXBrowse::GradColors(bool pressed) {
    // The callback takes the pressed state. Each default has two stops, at 1/3 and 2/3.
    if (bClrGrad) return bClrGrad(pressed);
    if (pressed)
        return {{1.0 / 3, RGB(255, 253, 222), RGB(255, 231, 151)}, {2.0 / 3, RGB(255, 215, 84), RGB(255, 233, 162)}};
    return {{1.0 / 3, RGB(219, 230, 244), RGB(207, 221, 239)}, {2.0 / 3, RGB(201, 217, 237), RGB(231, 242, 255)}};
}

bool TXBrowse::hasFocus() const { return hWnd && GetFocus() == hWnd; }

// ---- layout ------------------------------------------------------------------------------

void TXBrowse::makePens() {
    // Old pens are freed first, so an Adjust that runs again does not leak them.
    freePens();
    hShadowPen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
    hWhitePen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNHIGHLIGHT));
    auto penOf = [this](int style) -> HPEN {
        // Divider styles 1, 5 and 6 use nSizePen and nColorPen; 2 is grey, 3 uses the text colour
        // and 4 is light grey. Style 0 and any other value give no pen.
        switch (style) {
        case 1:
        case 5:
        case 6: return CreatePen(PS_SOLID, nSizePen, nColorPen);
        case 2: return CreatePen(PS_SOLID, 1, RGB(128, 128, 128));
        case 3: return CreatePen(PS_SOLID, 1, nClrText);
        case 4: return CreatePen(PS_SOLID, 1, RGB(192, 192, 192));
        default: return nullptr;
        }
    };
    hColPen = penOf(nColDividerStyle);
    hRowPen = penOf(nRowDividerStyle);
}

void TXBrowse::freePens() {
    for (HPEN* p : {&hColPen, &hRowPen, &hShadowPen, &hWhitePen})
        if (*p) {
            DeleteObject(*p);
            *p = nullptr;
        }
}

void TXBrowse::Adjust() {
    // Marquee style 7 needs gradient selections. When the focused colours have none, a light-blue
    // gradient callback is installed, and the unfocused selection reuses it when it has no
    // gradient of its own.
    if (nMarqueeStyle == 7) {
        Colors f = SelColors(true);
        if (f.grad.empty()) {
            bClrSelFocus = [] { return Colors{0, RGB(220, 235, 252), {{1.0, RGB(220, 235, 252), RGB(193, 219, 252)}}}; };
        }
        Colors u = SelColors(false);
        if (u.grad.empty()) bClrSel = bClrSelFocus;
    }
    CheckSize();
    // Spreads the group texts already in aHeaderTop over the columns whose nHeaderType is above 0.
    // Types 2 and 4 close a slot, so types 1,1,2,1,4 give slot 0 to the first three columns and
    // slot 1 to the last two.
    if (nHeader) {
        size_t slot = 0;
        for (auto& c : aCols) {
            if (c->nHeaderType <= 0 || slot >= aHeaderTop.size()) continue;
            c->cGrpHdr = aHeaderTop[slot].text;
            if (c->nHeaderType == 2 || c->nHeaderType == 4) ++slot;
        }
    }
    // measureDC_ lets the measuring helpers reuse this DC while the columns adjust; it is cleared
    // before the DC is released.
    HDC dc = hWnd ? GetDC() : nullptr;
    measureDC_ = dc;
    for (auto& c : aCols) c->Adjust();
    CalcHdrHeight();
    if (lFooter && nFooterHeight <= 0) {
        int h = 0;
        for (auto& c : aCols) h = std::max(h, c->FooterHeight());
        // The tallest footer times nFooterLines, plus 7 pixels of padding.
        nFooterHeight = h * nFooterLines + 4 + 3;
    }
    if (nRowHeight <= 0) {
        int h = 0;
        for (auto& c : aCols) {
            h = std::max(h, c->DataHeight());
            if (c->aRows.empty()) continue;
            // A cell of stacked columns holds them all, as wide as the widest.
            int sum = c->DataHeight(), width = c->nWidth;
            for (auto& w : c->aRows)
                if (auto p = w.lock()) {
                    sum += p->DataHeight();
                    width = std::max(width, p->nWidth);
                }
            h = std::max(h, (sum + nDataLines - 1) / std::max(nDataLines, 1));
            c->nWidth = width;
        }
        // A data height of 16 with one line and nRowDividerStyle 5 gives 16 + 4 + 1 + 1 = 22.
        // DataHeight() subtracts the same divider pixels.
        nRowHeight = h * nDataLines + 4 + (nRowDividerStyle ? 1 : 0) + (nRowDividerStyle >= 5 ? 1 : 0);
    }
    measureDC_ = nullptr;
    if (dc) ReleaseDC();
    makePens();
    if (nRecSelColor.isNil()) nRecSelColor = Value(long(l2007 ? RGB(231, 242, 255) : HeaderColors().back));
    GetDisplayCols();
    {
        // The count, the multi-select reset and the bar's range and position are all read through
        // one table view.
        std::optional<dbf::ReadView> view = tableView();   // the count and the position: one look
        KeyCount();
        if (MultiSelect() && nLen > 0) {
            aSelected.clear();
            aSelected.push_back(BookMark());
        }
        VSetRange(1, nLen);
        VSetPos(KeyNo());
    }
    lAdjusted = true;
    // ColStretch must come after lAdjusted is set, since it returns at once without it.
    ColStretch();
}

int TXBrowse::CalcHdrHeight() {
    if (!lHeader) return 0;
    bool groups = false;
    for (auto& c : aCols) groups = groups || !c->cGrpHdr.empty();
    // The bands are rebuilt whenever groups exist, or when no header height is known yet.
    if (groups || nHeaderHeight <= 0) {
        // Runs of equal group texts share the tallest group band.
        aHeaderTop.clear();
        // Runs of adjacent columns with equal group text share the tallest band. Group texts "",
        // "X", "X", "Y" give the entries ("X", 2, 3) and ("Y", 4, 4), with 1-based first and last
        // columns.
        for (size_t i = 0; i < aCols.size();) {
            size_t j = i;
            if (aCols[i]->cGrpHdr.empty()) {
                ++i;
                continue;
            }
            int gh = 0;
            while (j < aCols.size() && aCols[j]->cGrpHdr == aCols[i]->cGrpHdr) gh = std::max(gh, aCols[j++]->HeaderHeight(true));
            for (size_t k = i; k < j; ++k) aCols[k]->nGrpHeight = gh;
            aHeaderTop.push_back({aCols[i]->cGrpHdr, int(i) + 1, int(j), gh});
            i = j;
        }
        int h = 0;
        for (auto& c : aCols) h = std::max(h, c->HeaderHeight());
        if (nHeaderLines > 1) h = std::max(h, fontHeightOf(nullptr) * nHeaderLines);
        // The tallest header (at least the font height times nHeaderLines when that is above 1),
        // plus 7 pixels.
        nHeaderHeight = h + 4 + 3;
    }
    return nHeaderHeight;
}

const std::vector<int>& TXBrowse::GetDisplayCols() {
    // aDisplay lists 1-based column numbers: the first nFreeze non-hidden columns, then the
    // non-hidden ones from the scroll offset on. Columns left out keep nPos 0.
    for (auto& c : aCols) c->nPos = 0;
    aDisplay.clear();
    size_t i = 0;
    int frozen = 0;
    for (; i < aCols.size() && frozen < nFreeze; ++i)
        if (!aCols[i]->lHide) {
            aDisplay.push_back(int(i) + 1);
            ++frozen;
        }
    // With nFreeze 1, nColOffset 3 and six visible columns, the scan starts at index 3, so
    // aDisplay is [1, 4, 5, 6].
    size_t from = std::max(i, size_t(std::max(0, nColOffset - 1 + nFreeze)));
    for (size_t k = from; k < aCols.size(); ++k)
        if (!aCols[k]->lHide) aDisplay.push_back(int(k) + 1);
    for (size_t p = 0; p < aDisplay.size(); ++p) aCols[size_t(aDisplay[p] - 1)]->nPos = int(p) + 1;
    nColSel = std::clamp(nColSel, 1, std::max(1, int(aDisplay.size())));
    // The horizontal bar counts visible columns, with a maximum of at least 2.
    if (hWnd && lHScroll) SetScrollRange(hWnd, SB_HORZ, 1, std::max(int(GetVisibleCols().size()), 2), true);
    return aDisplay;
}

std::vector<ColPtr> TXBrowse::GetVisibleCols() const {
    std::vector<ColPtr> out;
    for (auto& c : aCols)
        if (!c->lHide) out.push_back(c);
    return out;
}

int TXBrowse::GetDisplayColsWidth() {
    int w = lRecordSelector ? nRecSelWidth : 0;
    // Each column adds 2 pixels for its divider.
    for (int i : aDisplay) w += aCols[size_t(i - 1)]->nWidth + 2;
    return w;
}

void TXBrowse::ColStretch() {
    if (!lAdjusted) return;
    // The width added by the last stretch is taken back first, so repeated calls never pile up
    // extra width.
    if (stretchedCol_) {
        if (auto c = oCol(Value(stretchedCol_))) c->nWidth = stretchedWidth_;
        stretchedCol_ = 0;
    }
    if (nStretchCol == 0 || aDisplay.empty() || !hWnd) return;
    int shown = GetDisplayColsWidth();
    int client = BrwWidth();
    if (shown >= client) return;
    TXBrwColumn* pick = nullptr;
    // The choice depends on nStretchCol. A positive value picks the displayed column with that
    // creation order, and -1 picks the last displayed column. Any other value picks the rightmost
    // F, M or P column, else the widest untyped or C column (ties go to the later one), else the
    // last.
    if (nStretchCol > 0) {
        for (int i : aDisplay)
            if (aCols[size_t(i - 1)]->nCreationOrder == nStretchCol) pick = aCols[size_t(i - 1)].get();
    } else if (nStretchCol == -1) {
        pick = aCols[size_t(aDisplay.back() - 1)].get();
    } else {
        for (auto it = aDisplay.rbegin(); it != aDisplay.rend() && !pick; ++it) {
            auto& c = aCols[size_t(*it - 1)];
            if (c->cDataType == "F" || c->cDataType == "M" || c->cDataType == "P") pick = c.get();
        }
        if (!pick) {
            int best = -1;
            for (int i : aDisplay) {
                auto& c = aCols[size_t(i - 1)];
                if ((c->cDataType.empty() || c->cDataType == "C") && c->nWidth >= best) {
                    best = c->nWidth;
                    pick = c.get();
                }
            }
        }
        if (!pick) pick = aCols[size_t(aDisplay.back() - 1)].get();
    }
    if (!pick) return;
    stretchedCol_ = pick->nCreationOrder;
    stretchedWidth_ = pick->nWidth;
    // Fills the gap except 1 pixel: a client width of 500 with 420 shown adds 79.
    pick->nWidth += client - shown - 1;
    GetDisplayCols();
}

// Before a window exists, the width and height come from the stored coordinates.
int TXBrowse::BrwWidth() { return hWnd ? GetCliRect().width() : nRight - nLeft + 1; }
int TXBrowse::BrwHeight() { return hWnd ? GetCliRect().height() : nBottom - nTop + 1; }

int TXBrowse::RowCount() {
    if (nRowHeight <= 0) Adjust();
    if (nRowHeight <= 0) return 1;
    // A window too small for a whole row still shows (and moves by) one.
    return std::max(1, (BrwHeight() - HeaderHeight() - FooterHeight()) / nRowHeight);
}

// Subtracts the footer and one row height from the client height and adds 1. FooterRow applies the
// same + 1 to the footer's top.
int TXBrowse::LastRow() { return BrwHeight() - FooterHeight() - nRowHeight + 1; }
int TXBrowse::FooterRow() { return BrwHeight() - FooterHeight() + 1; }

int TXBrowse::DataHeight() const {
    return nRowHeight - (nRowDividerStyle ? 1 : 0) - (nRowDividerStyle >= 5 ? 1 : 0);
}

TXBrwColumn* TXBrowse::ColAtPos(int nPos) {
    // An empty display falls back to the first column, or to null when there are no columns;
    // otherwise out-of-range positions are clamped.
    if (aDisplay.empty()) return aCols.empty() ? nullptr : aCols.front().get();
    nPos = std::clamp(nPos, 1, int(aDisplay.size()));
    return aCols[size_t(aDisplay[size_t(nPos - 1)] - 1)].get();
}

// Columns are matched by creation order; 0 means the column is not displayed.
int TXBrowse::ColPos(const TXBrwColumn* c) const {
    for (size_t p = 0; p < aDisplay.size(); ++p)
        if (aCols[size_t(aDisplay[p] - 1)]->nCreationOrder == c->nCreationOrder) return int(p) + 1;
    return 0;
}

int TXBrowse::colLeft(int nPos) {
    int x = lRecordSelector ? nRecSelWidth : 0;
    // The left edge in pixels of display position nPos: the record selector plus each earlier
    // column's width and its 2-pixel divider.
    for (int p = 1; p < nPos && p <= int(aDisplay.size()); ++p) x += aCols[size_t(aDisplay[size_t(p - 1)] - 1)]->nWidth + 2;
    return x;
}

bool TXBrowse::IsDisplayPosVisible(int nPos, bool whole) {
    if (nPos < 1 || nPos > int(aDisplay.size())) return false;
    int left = colLeft(nPos);
    // With whole set, the right edge must fall inside the client width as well as the left edge.
    int edge = whole ? left + aCols[size_t(aDisplay[size_t(nPos - 1)] - 1)]->nWidth : left;
    return edge < BrwWidth();
}

int TXBrowse::LastDisplayPos(bool wholeOnly) {
    int last = 0;
    for (int p = 1; p <= int(aDisplay.size()); ++p)
        if (colLeft(p) < BrwWidth()) last = p;
    // Answers at least 1, even when no column starts inside the window.
    if (wholeOnly && last > 0 && !IsDisplayPosVisible(last, true)) --last;
    return std::max(1, last);
}

ColPtr TXBrowse::oCol(const Value& id) const {
    for (auto& c : aCols)
        if (c->SameColAs(id)) return c;
    return nullptr;
}

// ---- row model -----------------------------------------------------------------------

long TXBrowse::KeyCount() {
    {
        // In a view the table's deletion mark is read as the server has it,
        // so the deleted records found before are known still to hold.
        std::optional<dbf::ReadView> view = tableView();
        // A negative count from the callback is read as 0.
        nLen = bKeyCount ? std::max(0L, bKeyCount()) : 0;
    }
    if (hWnd && lVScroll) {
        VSetRange(1, nLen);
    }
    return nLen;
}

long TXBrowse::FreshKeyCount() {
    // Deletions and recalls of another FoxPro-compatible program renew no
    // deletion mark: when the table looks changed the counts are read again.
    if ((nDataType & kTable) && oArea.used()) oArea.refreshCountsIfChanged();
    return KeyCount();
}

long TXBrowse::KeyNo() {
    // The same callback both reads the key number (nullopt) and moves to one (a value).
    if (!bKeyNo) return 0;
    std::optional<dbf::ReadView> view = tableView();
    return bKeyNo(std::nullopt);
}
void TXBrowse::KeyGoTo(long n) {
    if (!bKeyNo) return;
    std::optional<dbf::ReadView> view = tableView();
    bKeyNo(n);
}
// A null pointer asks the callback for the current bookmark; a value pointer moves to it.
Value TXBrowse::BookMark() { return bBookMark ? bBookMark(nullptr) : Value(); }
void TXBrowse::BookMark(const Value& b) {
    if (bBookMark) bBookMark(&b);
}
long TXBrowse::Skip(long n) { return bSkip ? bSkip(n) : 0; }
bool TXBrowse::Bof() { return bBof ? bBof() : true; }
bool TXBrowse::Eof() { return bEof ? bEof() : true; }

void TXBrowse::Change(bool rowChange) {
    if (!bChangeRow) return;
    // Column changes reach bChangeRow only with lColChangeNotify set; row changes always do.
    if (!rowChange && !lColChangeNotify) return;
    bChangeRow(*this, rowChange);
}

bool TXBrowse::DelRePos() {
    // Only a table with rows, with deleted records hidden and standing on one, is moved. It moves
    // one record forward, or to the bottom when it cannot move or lands at eof, and answers true.
    if (!(nDataType & kTable) || !oArea.used() || nLen == 0) return false;
    if (!dbf::deletedHidden() || !oArea.deleted()) return false;
    if (oArea.skip(1) == 0 || oArea.eof()) oArea.goBottom();
    return true;
}

std::optional<dbf::ReadView> TXBrowse::tableView() const {
    if (!(nDataType & kTable)) return std::nullopt;
    // Tables get a view that reads its index by pages; other sources get none.
    return std::optional<dbf::ReadView>(std::in_place, dbf::ReadView::Index::Pages);
}

void TXBrowse::Refresh(bool complete) {
    // A table on a shared folder is read through one view for the count,
    // the position and the rows painted: each file taken once, the rows in
    // large pieces, no record lock; what others write shows at the next one.
    std::optional<dbf::ReadView> view = tableView();
    FreshKeyCount();
    long k = 0;
    // A complete refresh goes to the top with row 1 selected.
    if (complete) {
        nRowSel = 1;
        nArrayAt = std::min(1L, nLen);
        if (bGoTop) bGoTop();
        k = nLen > 0 ? 1 : 0;
    } else {
        k = KeyNo();
        nArrayAt = std::min(nArrayAt, nLen);
        // The selected row is bounded by the count and by the key number: row 8 with 5 records at
        // key 3 becomes row 3.
        nRowSel = int(std::max(1L, std::min({long(nRowSel), nLen, std::max(k, 1L)})));
        if (DelRePos()) k = KeyNo();
        // At the last record the selection is pushed down the window: key 50 of 50 with 12 visible
        // rows selects row 12.
        if (k >= nLen && nLen > 1) nRowSel = int(std::min<long>(k, RowCount()));
        if (nArrayAt == 0 && nLen > 0) nArrayAt = 1;
    }
    GetDisplayCols();
    VSetPos(k);
    Display();
}

// ---- the vertical bar -----------------------------------------------------------------

void TXBrowse::VSetRange(long nMin, long nMax) {
    if (!hWnd || !lVScroll) return;
    // The top of the range is capped at kBarMax, and the maximum is kept at 2 or more.
    SetScrollRange(hWnd, SB_VERT, int(std::min(1L, nMin)), int(std::max(std::min(kBarMax, nMax), 2L)), true);
}

// Large sets are scaled onto the bar: with nLen = 4 * kBarMax, record 2 * kBarMax sits at kBarMax
// / 2. VGetThumbPos maps a thumb position back the other way.
int TXBrowse::barPos(long n) const { return nLen <= kBarMax ? int(n) : int(n * kBarMax / nLen); }

void TXBrowse::VSetPos(long n) {
    nVScrollPos = n;
    if (hWnd && lVScroll) SetScrollPos(hWnd, SB_VERT, barPos(n), true);
}

long TXBrowse::VGetThumbPos(long nThumb) const { return nLen <= kBarMax ? nThumb : nThumb * nLen / kBarMax; }

void TXBrowse::VThumbPos(long nThumb) {
    // Stores the key that the thumb stands for, but leaves the thumb itself where the user put it.
    nVScrollPos = VGetThumbPos(nThumb);
    if (hWnd && lVScroll) SetScrollPos(hWnd, SB_VERT, int(nThumb), true);
}

// ---- the row buffer ----------------------------------------------------------------------

std::unique_ptr<TXbrRow> TXBrowse::CurrentRow() {
    // Copies every column's header and value at the current record; aOriginals keeps the copy that
    // Modified and Save compare against.
    auto r = std::make_unique<TXbrRow>();
    r->oBrw = this;
    r->nRecNo = BookMark();
    r->nKeyNo = KeyNo();
    for (auto& c : aCols) {
        r->aHeaders.push_back(c->cHeader);
        r->aValues.push_back(c->VarGet());
    }
    r->aOriginals = r->aValues;
    return r;
}

bool TXbrRow::Modified() const {
    for (size_t i = 0; i < aValues.size(); ++i)
        if (aValues[i].type() != aOriginals[i].type() || !(aValues[i] == aOriginals[i])) return true;
    return false;
}

Value* TXbrRow::Field(const std::string& header) {
    // Finds the first header matching case-insensitively; null when there is none.
    for (size_t i = 0; i < aHeaders.size(); ++i) {
        if (equalsNoCase(aHeaders[i], header)) return &aValues[i];
    }
    return nullptr;
}

bool TXbrRow::Save() {
    TXBrowse& b = *oBrw;
    Value here = b.BookMark();
    // The row was current when the types and values of the bookmarks both match; that decides
    // below whether only the line is redrawn.
    bool onRow = here.type() == nRecNo.type() && here == nRecNo;
    b.BookMark(nRecNo);
    bool saved = false;
    // Without a bLock callback the save always goes ahead. When bLock refuses, nothing is written
    // and false is answered.
    if (!b.bLock || b.bLock()) {
        // Each changed value goes to the first column whose header matches exactly, through
        // bOnPostEdit with VK_RETURN when the column has one, else through SetValue.
        b.rowLocked_ = true;   // the writers below find the lock held
        for (size_t i = 0; i < aValues.size(); ++i) {
            if (aValues[i].type() == aOriginals[i].type() && aValues[i] == aOriginals[i]) continue;
            for (auto& c : b.aCols) {
                if (c->cHeader != aHeaders[i]) continue;
                if (c->bOnPostEdit)
                    c->bOnPostEdit(*c, aValues[i], VK_RETURN);
                else
                    c->SetValue(aValues[i]);
                break;
            }
        }
        b.rowLocked_ = false;
        if (bSave) bSave(*this);
        if (b.bUnLock) b.bUnLock();
        if (b.bOnRowLeave) b.bOnRowLeave(b);
        // After a save, later calls to Modified answer false until the values change again.
        aOriginals = aValues;
        saved = true;
    }
    // When the row was not current, the grid returns to the earlier record and refreshes.
    if (onRow) {
        b.DrawLine(true);
    } else {
        b.BookMark(here);
        b.Refresh();
    }
    return saved;
}

}  // namespace ctb::grid
