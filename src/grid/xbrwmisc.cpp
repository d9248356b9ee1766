// The rest of the grid's contract: AddColumn, the alignments of all
// columns (aJustify), iteration (Eval), cell and data rectangles, the size
// that fits the columns, margins kept from the owner's edges, the font
// dialog, the class factory and the column menu's actions.
#include <algorithm>

#include "core/resources.h"
#include "grid/xbrowse.h"
#include "kit/numfmt.h"
#include "kit/window.h"
#include "rt/text.h"

namespace ctb::grid {

using namespace ctb::kit;

// ---- AddColumn ---------------------------------------------------------------------------

ColPtr TXBrowse::AddColumn(const ColumnSpec& a) {
    // A numeric xInsertBefore from 1 to the column count inserts at that position. Anything else
    // appends, so with 3 columns, 4 appends.
    int before = 0;
    if (a.xInsertBefore.isNumber()) before = int(a.xInsertBefore.asDecimal().toInt64());
    ColPtr c = before >= 1 && before <= int(aCols.size()) ? InsCol(before) : AddCol();
    c->cHeader = a.cHead;
    c->cEditPicture = a.cPicture;
    // A bitmap column given only bData takes its bitmap number from that value, or 0 when it is no
    // number. Otherwise an array column position takes precedence over bData.
    if (a.lBitmap && !a.bBmpData && a.bData) {
        auto data = a.bData;
        c->bBmpData = [data](const Value&) {
            Value v = data(nullptr);
            return v.isNumber() ? int(v.asDecimal().toInt64()) : 0;
        };
    } else if (a.nArrayCol > 0) {
        c->nArrayCol = a.nArrayCol;
    } else if (a.bData) {
        c->bEditValue = a.bData;
    }
    // An explicit bBmpData is applied last, so it replaces any bitmap callback built from bData.
    if (a.bBmpData) c->bBmpData = a.bBmpData;
    if (!a.cAlign.empty()) {
        char f = char(std::toupper(static_cast<unsigned char>(a.cAlign[0])));
        // Only a first letter R (1) or C (2) sets the data, header and footer alignments. Any
        // other letter leaves the column's alignments as they are.
        int al = f == 'R' ? 1 : f == 'C' ? 2 : -1;
        if (al >= 0) c->nDataStrAlign = c->nHeadStrAlign = c->nFootStrAlign = al;
    }
    if (a.nWidth > 0) c->nWidth = a.nWidth;
    // Any of the edit callbacks makes the column editable with edit type 1, even without lEdit.
    if (a.lEdit || a.bOnPostEdit || a.bValid || a.bWhen) {
        c->nEditType = 1;
        if (a.bOnPostEdit) c->bOnPostEdit = a.bOnPostEdit;   // else Adjust's writer, under the lock
        if (a.bValid) c->bEditValid = a.bValid;
        if (a.bWhen) c->bEditWhen = a.bWhen;
    }
    // Colours {text, background}.
    if (a.nClrFore || a.bClrFore) {
        auto fore = a.nClrFore;
        auto bFore = a.bClrFore;
        auto back = a.nClrBack;
        auto bBack = a.bClrBack;
        TXBrowse* g = this;
        // The colours are built on every call from the grid's standard colours, with the gradient
        // removed. Text comes from bClrFore when set, else from nClrFore. The background is
        // replaced only when a back colour or callback was given.
        c->bClrStd = [fore, bFore, back, bBack, g] {
            Colors k = g->StdColors();
            k.grad.clear();
            k.text = bFore ? bFore() : *fore;
            if (bBack)
                k.back = bBack();
            else if (back)
                k.back = *back;
            return k;
        };
    }
    if (!a.cSortOrder.empty()) {
        c->cSortOrder = a.cSortOrder;
    }
    c->lHide = a.lHide;
    if (a.nTotal) {
        c->nTotal = Value(*a.nTotal);
        c->lTotal = true;
    }
    if (a.bFooter) c->bFooter = a.bFooter;
    c->Cargo = a.xCargo;
    // A column added before the grid is created is not adjusted here.
    if (lCreated) c->Adjust();
    return c;
}

// ---- alignments ----------------------------------------------------------------------------

std::vector<Value> TXBrowse::aJustify() const {
    // Slots are indexed by creation order, not screen position, so moving a column keeps its slot.
    // A column whose order falls outside the vector leaves its slot nil.
    std::vector<Value> out(aCols.size());
    for (auto& c : aCols) {
        size_t i = size_t(c->nCreationOrder - 1);
        if (i >= out.size()) continue;
        int al = c->DataAlign();
        // Alignment 1 reads as true, 0 as false, and any other value as 2.
        out[i] = al == 1 ? Value(true) : al == 0 ? Value(false) : Value(2);
    }
    return out;
}

void TXBrowse::aJustify(const std::vector<Value>& aligns) {
    for (auto& c : aCols) {
        size_t i = size_t(c->nCreationOrder - 1);
        // Logical true and false set alignments 1 and 0. Numbers are clamped to 0..3, so 7 gives 3
        // and -1 gives 0. Other types leave the column untouched.
        if (c->nCreationOrder < 1 || i >= aligns.size()) continue;
        const Value& v = aligns[i];
        if (v.isLogical())
            c->nDataStrAlign = v.asBool() ? 1 : 0;
        else if (v.isNumber())
            c->nDataStrAlign = int(std::clamp<int64_t>(v.asDecimal().toInt64(), 0, 3));
        else
            continue;
        c->nDataStyle = 0;   // made again for the new alignment
        // Only an adjusted column has its style rebuilt here. It counts as single-line when its
        // own line count is 1, or, when its own count is 0, when the grid's count is 1.
        if (c->lAdjusted) c->nDataStyle = TXBrwColumn::DefStyle(c->DataAlign(), (c->nDataLines ? c->nDataLines : nDataLines) == 1);
    }
    if (lCreated) Refresh();
}

void XBRJUSTIFY(TXBrowse& b, const std::vector<Value>& aligns) { b.aJustify(aligns); }

Value XBRNUMFORMAT(const Value& cStyle, const Value& lThousands) {
    std::optional<char> style;
    // Only the first character of a non-blank text picks a style, and only a logical changes
    // grouping. Anything else leaves that setting unchanged.
    if (cStyle.isText() && !alltrim(cStyle.asText()).empty()) style = alltrim(cStyle.asText())[0];
    std::optional<bool> groups;
    if (lThousands.isLogical()) groups = lThousands.asBool();
    kit::NumberFormat was = kit::SetNumberFormat(style, groups);
    // The previous settings come back as a two-item array, style letter then grouping flag, in the
    // same shape this function accepts to restore them.
    return Value(Array{Value(std::string(1, was.style)), Value(was.thousands)});
}

std::function<void()> GENMENUBLOCK(const std::vector<ColPtr>& cols, int n) {
    // A position outside the list gives an action that does nothing. The column is held weakly, so
    // once it is destroyed the action does nothing either.
    if (n < 1 || n > int(cols.size())) return [] {};
    std::weak_ptr<TXBrwColumn> w = cols[size_t(n - 1)];
    return [w] {
        if (auto c = w.lock()) {
            if (c->lHide)
                c->Show();
            else
                c->Hide();
        }
    };
}

// ---- iteration -------------------------------------------------------------------------------

TXBrowse& TXBrowse::Eval(const std::function<void(TXBrowse&)>& action, const std::function<bool(TXBrowse&)>& bFor,
                         const std::function<bool(TXBrowse&)>& bWhile, long nNext, long nRecord, bool lRest) {
    // The current work area is saved and the grid's table is selected for the walk. Afterwards the
    // grid's bookmark and the saved area are both restored.
    dbf::Area was = dbf::current();
    bool table = (nDataType & kTable) && oArea.used();
    if (table) dbf::select(oArea);
    Value keep = BookMark();
    // KeyCount runs first so nLen is current before the loop limit is taken from it.
    KeyCount();
    if (nRecord > 0) {
        KeyGoTo(nRecord);
        if (action) action(*this);
    } else {
        // The walk restarts from the top only for a rest-of-data call that has no condition and no
        // count. Otherwise it starts at the current row.
        if (!bFor && !bWhile && nNext <= 0 && lRest && bGoTop) bGoTop();
        // Without a count the loop may run nLen + 1 times. It stops sooner when bWhile fails or
        // Skip cannot move one row.
        long limit = nNext > 0 ? nNext : nLen + 1;
        for (long n = 0; n < limit && nLen > 0; ++n) {
            if (bWhile && !bWhile(*this)) break;
            if (!bFor || bFor(*this)) {
                if (action) action(*this);
            }
            if (Skip(1) != 1) break;
        }
    }
    BookMark(keep);
    if (table && was.used()) dbf::select(was);
    if (lCreated) Refresh();
    return *this;
}

// ---- rectangles and sizes ------------------------------------------------------------------------

RECT TXBrowse::aCellCoor(int nRow, int nCol) {
    // A row or column of 0 or less means the selected one. With a header 20 high and rows 18 high,
    // row 3 starts at 20 + 2*18 = 56.
    if (nRow <= 0) nRow = nRowSel;
    if (nCol <= 0) nCol = nColSel;
    int top = HeaderHeight() + (nRow - 1) * nRowHeight;
    int left = colLeft(nCol);
    auto* c = ColAtPos(nCol);
    // A position with no column gives a rectangle of zero width.
    return RECT{left, top, left + (c ? c->nWidth : 0), top + nRowHeight};
}

RECT TXBrowse::DataRect() {
    return RECT{lRecordSelector ? nRecSelWidth - 1 : 0, HeaderHeight(), BrwWidth(), BrwHeight() - FooterHeight()};
}

void TXBrowse::CheckSize() {
    // Nothing happens without both windows, when both margins are negative, or when the grid is
    // its owner's client.
    if (!hWnd || !oWnd || !oWnd->hWnd || (nRightMargin < 0 && nBottomMargin < 0)) return;
    if (oWnd->oClient.get() == this) return;
    RECT pc;
    GetClientRect(oWnd->hWnd, &pc);
    RECT r = GetRect();
    std::optional<int> w, h;
    // Each margin that is set fixes that side from the owner's client edge, at least 1 pixel.
    // Client right 800, margin 10 and left 50 give width 740. The grid moves only when a size
    // actually differs.
    if (nRightMargin >= 0) w = std::max(1, int(pc.right) - nRightMargin - int(r.left));
    if (nBottomMargin >= 0) h = std::max(1, int(pc.bottom) - nBottomMargin - int(r.top));
    if ((w && *w != r.right - r.left) || (h && *h != r.bottom - r.top)) Move(std::nullopt, std::nullopt, w, h);
}

std::pair<int, int> TXBrowse::BrwFitSize(bool lResize) {
    if (!lAdjusted || !hWnd) return {0, 0};
    RECT wr = GetRect(), cr = GetCliRect();
    // Frame sizes are the window rectangle less the client rectangle, so the fitted size includes
    // borders and bars.
    int frameW = (wr.right - wr.left) - cr.width(), frameH = (wr.bottom - wr.top) - cr.height();
    int width = GetDisplayColsWidth() + frameW;
    long keys = 0;
    {
        std::optional<dbf::ReadView> view = tableView();
        keys = KeyCount();
    }
    // The row count is the smaller of the fitting rows and the keys, but never below 3. So 20
    // fitting rows and 5 keys give 5, and 1 key gives 3.
    int rows = std::max(3, int(std::min<long>(RowCount(), keys)));
    int height = HeaderHeight() + FooterHeight() + rows * nRowHeight + frameH;
    if (lResize) {
        if (oWnd && oWnd->hWnd) {
            RECT pc;
            GetClientRect(oWnd->hWnd, &pc);
            // The width is capped to the owner's client width less the right margin taken twice.
            width = std::min(width, int(pc.right) - 2 * std::max(nRightMargin, 0));
        }
        std::optional<int> left, top;
        if (nRightMargin >= 0) left = nRightMargin;
        if (nBottomMargin >= 0) top = nBottomMargin;
        Move(top, left, width, height);
    }
    return {width, height};
}

// ---- fonts ---------------------------------------------------------------------------------

bool TXBrowse::SelFont() {
    if (!TControl::SelFont()) return false;
    // Once the font dialog is accepted, every column takes the new font for data, header and
    // footer. The cached heights are cleared so that Adjust, on a created grid, sets them again.
    for (auto& c : aCols) c->oDataFont = c->oHeaderFont = c->oFooterFont = oFont;
    nRowHeight = nHeaderHeight = nFooterHeight = 0;
    if (lCreated) {
        Adjust();
        Refresh();
    }
    return true;
}

// ---- the class factory -----------------------------------------------------------------------

namespace {
std::function<std::shared_ptr<TXBrowse>(core::TWindow*)>& factory() {
    static std::function<std::shared_ptr<TXBrowse>(core::TWindow*)> f;
    return f;
}
}  // namespace

std::shared_ptr<TXBrowse> TXBROWS(core::TWindow* oWnd) {
    // A factory that returns null also falls back to the standard grid.
    if (auto& f = factory()) {
        if (auto b = f(oWnd)) return b;
    }
    return TXBrowse::New(oWnd);
}

std::function<std::shared_ptr<TXBrowse>(core::TWindow*)> SETXBROWSE(
    std::function<std::shared_ptr<TXBrowse>(core::TWindow*)> make) {
    // The previous factory is returned so the caller can put it back. Installing an empty function
    // brings back the default.
    auto old = factory();
    factory() = std::move(make);
    return old;
}

}  // namespace ctb::grid
