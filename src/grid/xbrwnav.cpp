// Navigation and input: keys, mouse, wheel, scroll bars, selection,
// kinetic scrolling, column and row resizing, column drag, the column
// menu, copy and paste.
#include <algorithm>
#include <cmath>

#include "core/menu.h"
#include "dbf/coherent.h"
#include "core/resources.h"
#include "kit/msgbox.h"
#include "grid/xbrowse.h"
#include "grid/xbrwedit.h"
#include "grid/xbrwsrcx.h"
#include "kit/clipboard.h"
#include "kit/gdi.h"
#include "kit/menu.h"
#include "kit/messages.h"
#include "kit/window.h"
#include "rt/clock.h"
#include "rt/valhelp.h"

namespace ctb::grid {

using namespace ctb::kit;

namespace {

// Bookmarks must match in type as well as compare equal before they count as the same selected
// row.
bool sameValue(const Value& a, const Value& b) { return a.type() == b.type() && a == b; }

// Clipboard text for one cell: each CR LF pair becomes " ; " and each tab a space, so a cell never
// breaks the tab and line layout of copied rows. For example, "a\r\nb\tc" becomes "a ; b c". A
// lone LF is kept.
std::string clean(std::string t) {
    std::string out;
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i] == '\r' && i + 1 < t.size() && t[i + 1] == '\n') {
            out += " ; ";
            ++i;
        } else if (t[i] == '\t') {
            out += ' ';
        } else {
            out += t[i];
        }
    }
    return out;
}

}  // namespace

// ---- selection ---------------------------------------------------------------------

bool TXBrowse::MultiSelect() const {
    // An explicit logical in hMultiSelect decides. Otherwise multiple selection is on only for
    // marquee styles 6 and 7.
    if (hMultiSelect.isLogical()) return hMultiSelect.asBool();
    return nMarqueeStyle == 6 || nMarqueeStyle == 7;
}

// Types work on the current bookmark: 0 clears, 1 adds, 2 toggles, 3 fills from the last selected
// row to this one, 4 selects all rows, and 5 grows or shrinks a shift-arrow range. It does nothing
// without multiple selection or without rows.
void TXBrowse::Select(int type) {
    if (!MultiSelect() || nLen == 0) return;
    Value bm = BookMark();
    auto at = [&] {
        for (size_t i = 0; i < aSelected.size(); ++i)
            if (sameValue(aSelected[i], bm)) return long(i);
        return -1L;
    };
    switch (type) {
    case 0: {
        // When the only selected row is the current one, clearing skips the full repaint. A
        // marquee style saved by a shift-click is restored here.
        bool onlyCurrent = aSelected.size() == 1 && sameValue(aSelected[0], bm);
        aSelected.clear();
        if (nSaveMarq) {
            nMarqueeStyle = nSaveMarq;
            nSaveMarq = 0;
        }
        if (!onlyCurrent) Display();
        break;
    }
    case 1:
        if (at() < 0) aSelected.push_back(bm);
        DrawLine(true);
        break;
    case 2: {
        long i = at();
        if (i >= 0) {
            // Removal moves the last entry into the gap, so selection order is not kept.
            aSelected[size_t(i)] = aSelected.back();
            aSelected.pop_back();
        } else {
            aSelected.push_back(bm);
        }
        DrawLine(true);
        break;
    }
    case 3: {
        // With nothing selected, a range start selects just the current row, without repainting.
        if (aSelected.empty()) {
            aSelected.push_back(bm);
            break;
        }
        Value from = aSelected.back();
        BookMark(from);
        long k0 = KeyNo();
        BookMark(bm);
        long k1 = KeyNo();
        // The walk runs from the current row back toward the anchor. With the anchor at key 3 and
        // the current row at 7, it steps to 6, 5, 4 and 3, adding those not yet held. Skip
        // returning 0 stops it early.
        long step = k1 >= k0 ? -1 : 1;
        for (long k = k1; k != k0; k += step) {
            if (Skip(step) == 0) break;
            Value b = BookMark();
            bool in = false;
            for (auto& s : aSelected) in = in || sameValue(s, b);
            if (!in) aSelected.push_back(b);
        }
        BookMark(bm);
        // The current row is added last, after the bookmark has been put back on it.
        if (at() < 0) aSelected.push_back(bm);
        Display();
        break;
    }
    case 4: {
        aSelected.clear();
        if (bGoTop) bGoTop();
        // The do-while records the top row before trying to move, then keeps adding until Skip
        // cannot advance.
        do aSelected.push_back(BookMark());
        while (Skip(1) == 1);
        BookMark(bm);
        Display();
        break;
    }
    // Before and after a shift-arrow move: a row not yet selected is added. A selected row that is
    // not the newest entry means the move went back over the range, so the newest entry is
    // dropped.
    case 5: {
        long i = at();
        if (i < 0) {
            aSelected.push_back(bm);
            DrawLine(true);
        } else if (aSelected.size() > 1 && i != long(aSelected.size()) - 1) {
            aSelected.pop_back();
            Display();
        }
        break;
    }
    default: break;
    }
}

// ---- row moves --------------------------------------------------------------------------

void TXBrowse::GoUp(int lines) {
    CancelEdit();
    // A pending seek text is handed to Seek before any row move.
    if (bSeek && !cSeek.empty()) Seek();
    if (nLen == 0) return;
    lines = std::max(1, lines);
    // In full-paint mode, any move repaints the whole display instead of only the two rows
    // involved.
    bool full = FullPaint();
    int moved = 0;
    {
    // The moves and the rows painted read through one view (by pages).
    std::optional<dbf::ReadView> view = tableView();
    // The old row is drawn unselected before the record pointer moves.
    if (!full) DrawLine(false);
    bool scrolled = false;
    // Each step moves the selection bar up until it reaches screen row 1; further steps scroll
    // instead. From screen row 2, moving 3 lines goes to row 1 and then scrolls twice, which needs
    // a full Display.
    for (int i = 0; i < lines; ++i) {
        if (Skip(-1) != -1) break;
        ++moved;
        if (nRowSel > 1)
            --nRowSel;
        else
            scrolled = true;
    }
    if (scrolled || (full && moved))
        Display();
    else
        DrawLine(true);
    }
    if (moved) {
        // The scroll bar drops by the rows actually moved, not below 1. Change runs after the view
        // has been released.
        VSetPos(std::max(1L, nVScrollPos - moved));
        Change(true);
    }
}

void TXBrowse::GoDown(int lines) {
    CancelEdit();
    if (bSeek && !cSeek.empty()) Seek();
    if (nLen == 0) {
        // With no rows at all, a move down is reported as going past the end.
        if (bPastEof) bPastEof();
        return;
    }
    lines = std::max(1, lines);
    bool full = FullPaint();
    int moved = 0;
    {
    std::optional<dbf::ReadView> view = tableView();
    if (!full) DrawLine(false);
    bool scrolled = false;
    int fit = RowCount();
    for (int i = 0; i < lines; ++i) {
        if (Skip(1) != 1) {
            if (Eof()) Skip(-1);   // a table steps past its last record: back on it
            // bPastEof fires only for single-line moves, so a three-line wheel step that hits the
            // end does not fire it. The bar is put at its end.
            if (bPastEof && lines == 1) bPastEof();
            VSetPos(nLen);
            break;
        }
        ++moved;
        // The selection bar moves down to the last screen row that fits; beyond that the view
        // scrolls.
        if (nRowSel < fit)
            ++nRowSel;
        else
            scrolled = true;
    }
    if (scrolled || (full && moved))
        Display();
    else
        DrawLine(true);
    }
    if (moved) {
        VSetPos(std::min(nLen, nVScrollPos + moved));
        Change(true);
    }
}

void TXBrowse::PageUp(int rows) {
    CancelEdit();
    if (bSeek && !cSeek.empty()) Seek();
    if (nLen == 0) return;
    // A count of 0 or less means one screen of rows.
    if (rows <= 0) rows = RowCount();
    {
        // The move and the page it shows read through one view.
        std::optional<dbf::ReadView> view = tableView();
        const long moved = -Skip(-rows);
        if (moved == 0) return;
        // A move shorter than the page has reached the first key, so both the selection bar and
        // the scroll bar go to the top.
        if (moved < rows) {
            nRowSel = 1;
            VSetPos(1);
        } else {
            // When the key ordinal is smaller than the screen row, fewer rows lie above than the
            // screen shows. The pointer moves to the key numbered like the screen row: screen row
            // 5 at key 3 moves to key 5, with keys 1 to 4 above it.
            if (KeyNo() < nRowSel) KeyGoTo(nRowSel);
            VSetPos(std::max(1L, nVScrollPos - moved));
        }
        Display();
    }
    Change(true);
}

void TXBrowse::PageDown(int rows) {
    CancelEdit();
    if (bSeek && !cSeek.empty()) Seek();
    if (nLen == 0) return;
    if (rows <= 0) rows = RowCount();
    {
        // The move and the page it shows read through one view.
        std::optional<dbf::ReadView> view = tableView();
        const long moved = Skip(rows);
        if (moved < rows && Eof()) Skip(-1);   // a table steps past its last record: back on it
        if (moved <= 0) return;
        // A short page reached the end: the whole grid refreshes and the bar goes to its end.
        if (moved < rows) {
            Refresh();
            VSetPos(nLen);
        } else {
            VSetPos(std::min(nLen, nVScrollPos + moved));
            Display();
        }
    }
    Change(true);
}

void TXBrowse::GoTop() {
    CancelEdit();
    if (bSeek && !cSeek.empty()) Seek();
    if (nLen == 0) return;
    {
        std::optional<dbf::ReadView> view = tableView();
        // Skip returning 0 means the pointer is already on the first key. With the selection bar
        // on row 1 as well, nothing is redrawn and no change is reported.
        if (Skip(-1) == 0 && nRowSel == 1) return;
        if (bGoTop) bGoTop();
        nRowSel = 1;
        VSetPos(1);
        Display();
    }
    Change(true);
}

void TXBrowse::GoBottom() {
    CancelEdit();
    if (bSeek && !cSeek.empty()) Seek();
    // Another station may have appended, deleted or moved keys since the
    // last refresh: the count and the moves below read the table as it is
    // now, through one view, as a refresh does.
    bool moved = false;
    {
    std::optional<dbf::ReadView> view = tableView();
    const long had = nLen;
    FreshKeyCount();
    DrawLine(false);
    if (nLen == 0) {
        if (had > 0) Display();   // emptied meanwhile: no row left to show
        return;
    }
    // Already on the last row or not, the rows above it are read again: the
    // screen may hold keys another station moved or deleted.  A table steps
    // past its last record here; the move to the bottom puts it back.
    const Value was = BookMark();
    // When Skip cannot advance, the pointer was already on the last key. The move counts only when
    // it was not last, or when bGoBottom left it somewhere else.
    const bool wasLast = Skip(1) == 0;
    if (bGoBottom) bGoBottom();
    moved = !(wasLast && BookMark() == was);
    // Stepping back one screen less one row and then forward again puts the last key on the lowest
    // screen row that has keys above it. With 10 fitting rows and 25 keys, back is 9 and the bar
    // goes to row 10. With 4 keys, back is 3 and the bar goes to row 4.
    long back = -Skip(-(RowCount() - 1));
    Skip(back);
    nRowSel = int(back) + 1;
    VSetPos(nLen);
    Display();
    }
    if (moved) Change(true);
}

// ---- column moves ----------------------------------------------------------------------

void TXBrowse::GoLeft(bool offset) {
    CancelEdit();
    // Marquee style 0, or a style of 5 or more without a row-focus colour, forces offset mode:
    // columns scroll instead of the selected cell moving.
    if (nMarqueeStyle == 0 || (nMarqueeStyle >= 5 && !bClrRowFocus)) offset = true;
    // The selection moves left when the previous position is visible and offset mode is off. It
    // also moves left when nothing has scrolled off the left yet and it is not on the first
    // column. Otherwise the columns scroll one step, or, when already leftmost, the method returns
    // without a change.
    if ((!offset && IsDisplayPosVisible(nColSel - 1)) || (nColOffset <= 1 && nColSel > 1)) {
        --nColSel;
        DrawLine(true);
    } else if (nColOffset > 1) {
        --nColOffset;
        GetDisplayCols();
        Display();
    } else {
        return;
    }
    // The horizontal bar goes back one step, not below 1.
    if (hWnd && lHScroll) SetScrollPos(hWnd, SB_HORZ, std::max(1, GetScrollPos(hWnd, SB_HORZ) - 1), true);
    Change(false);
}

void TXBrowse::GoRight(bool offset) {
    CancelEdit();
    int shown = int(aDisplay.size());
    if (nColSel >= shown) return;
    int visible = int(GetVisibleCols().size());
    if (offset) {
        // In offset mode the columns scroll while the next position is not fully visible and the
        // offset can still grow past the frozen columns; otherwise the selection steps right.
        if (!IsDisplayPosVisible(nColSel + 1, true) && nColOffset < visible - nFreeze) {
            ++nColOffset;
            GetDisplayCols();
        } else {
            ++nColSel;
        }
    } else {
        ++nColSel;
        // Each scroll step also moves the selection one position left, so the same column stays
        // selected while it comes fully into view. The frozen columns set a floor on how far the
        // selection moves back.
        while (!IsDisplayPosVisible(nColSel, true) && nColSel > nFreeze + 1 && nColOffset < visible - nFreeze) {
            ++nColOffset;
            --nColSel;
            GetDisplayCols();
        }
    }
    Display();
    if (hWnd && lHScroll) SetScrollPos(hWnd, SB_HORZ, GetScrollPos(hWnd, SB_HORZ) + 1, true);
    Change(false);
}

void TXBrowse::GoLeftMost() {
    CancelEdit();
    nColSel = 1;
    nColOffset = 1;
    GetDisplayCols();
    Display();
    if (hWnd && lHScroll) SetScrollPos(hWnd, SB_HORZ, 1, true);
    Change(false);
}

void TXBrowse::GoRightMost() {
    CancelEdit();
    int visible = int(GetVisibleCols().size());
    // The offset grows until the last display position is fully visible or no further scroll is
    // possible. The selection then goes to that last position.
    while (!IsDisplayPosVisible(int(aDisplay.size()), true) && nColOffset < visible - nFreeze) {
        ++nColOffset;
        GetDisplayCols();
    }
    nColSel = int(aDisplay.size());
    Display();
    if (hWnd && lHScroll) SetScrollPos(hWnd, SB_HORZ, std::max(visible, 2), true);
    Change(false);
}

void TXBrowse::SelectCol(int nCol, bool offset) {
    CancelEdit();
    // The same forced-offset rule as moving left applies here.
    if (nMarqueeStyle == 0 || (nMarqueeStyle >= 5 && !bClrRowFocus)) offset = true;
    if (hWnd && lHScroll) SetScrollPos(hWnd, SB_HORZ, nCol, true);
    if (offset)
        nColOffset = std::max(nCol - nFreeze, 1);
    else
        nColSel = nCol;
    GetDisplayCols();
    // After the display columns are rebuilt, the selection is kept within the last position that
    // is shown.
    nColSel = std::min(nColSel, LastDisplayPos());
    Display();
}

bool TXBrowse::SetPos(int nRow, int nCol) {
    bool changed = false;
    // A column outside the displayed positions, or equal to the selected one, is ignored.
    if (nCol >= 1 && nCol <= int(aDisplay.size()) && nCol != nColSel) {
        nColSel = nCol;
        changed = true;
    }
    if (nRow >= 1 && nRow <= RowCount() && nRow != nRowSel && nLen > 0) {
        DrawLine(false);
        long want = nRow - nRowSel;
        long got = Skip(want);
        // The row moves only when Skip covers the whole distance. Going from screen row 2 to 8
        // wants 6; if only 4 are moved, the pointer steps back 4 and stays where it was.
        if (got == want) {
            nRowSel = nRow;
            changed = true;
            Change(true);
        } else {
            Skip(-got);
        }
    }
    if (changed) {
        Display();
        VUpdatePos();
    }
    // The result is true when the row, the column or both changed.
    return changed;
}

// ---- keys -------------------------------------------------------------------------------

Value TXBrowse::KeyDown(int nKey, unsigned nFlags) {
    // A negative key state means the key is held down.
    bool ctrl = GetKeyState(VK_CONTROL) < 0;
    bool shift = GetKeyState(VK_SHIFT) < 0;
    switch (nKey) {
    case VK_ESCAPE:
        if (lEditMode) {
            // Each open cell editor records Escape as its last key before editing is cancelled.
            for (auto& c : aCols)
                if (c->edit_) c->edit_->lastKey = VK_ESCAPE;
            CancelEdit();
            return Value(0);
        }
        break;
    case VK_UP:
    case VK_DOWN:
        // Shift+Up/Down extends or shrinks the selection around the move. A plain arrow key clears
        // the selection and then selects only the row moved to.
        if (shift) {
            Select(5);
            nKey == VK_UP ? GoUp() : GoDown();
            Select(5);
        } else {
            Select(0);
            nKey == VK_UP ? GoUp() : GoDown();
            Select(1);
        }
        return Value(0);
    case VK_LEFT:
    case VK_RIGHT:
        // Shift+Left/Right is passed to the base control.
        if (shift) break;
        if (nKey == VK_LEFT)
            ctrl ? GoLeftMost() : GoLeft();
        else
            ctrl ? GoRightMost() : GoRight();
        return Value(0);
    case VK_HOME:
    case VK_END:
        Select(0);
        nKey == VK_HOME ? GoTop() : GoBottom();
        Select(1);
        return Value(0);
    case VK_PRIOR:
    case VK_NEXT:
        Select(0);
        // Ctrl+PgUp and Ctrl+PgDn jump to the first and last rows.
        if (ctrl)
            nKey == VK_PRIOR ? GoTop() : GoBottom();
        else
            nKey == VK_PRIOR ? PageUp() : PageDown();
        Select(1);
        return Value(0);
    case VK_ADD:
    case VK_SUBTRACT:
        // Ctrl with the keypad plus or minus changes the font size by one step.
        if (ctrl) {
            FontSize(nKey == VK_ADD ? 1 : -1);
            return Value(0);
        }
        break;
    case 'C':
        // The key-down copies only when copying is allowed.
        if (ctrl && lAllowCopy) {
            (void)Copy();   // the text also went to the clipboard
            return Value(0);
        }
        break;
    case VK_F2:
        // F2 edits the selected column when not already in edit mode.
        if (lF2KeyToEdit && !lEditMode) {
            if (auto* c = SelectedCol()) c->Edit();
            return Value(0);
        }
        break;
    default: break;
    }
    return TControl::KeyDown(nKey, nFlags);
}

Value TXBrowse::KeyChar(int nKey, unsigned nFlags) {
    // A bKeyChar callback runs first. The key stops here when edit mode is active after the
    // callback, or when the callback returned numeric zero.
    if (bKeyChar) {
        Value r = bKeyChar(nKey, nFlags);
        if (lEditMode) return Value(0);
        if (r.isNumber() && r.asDecimal().isZero()) return Value(0);
    }
    auto* col = SelectedCol();
    switch (nKey) {
    // Escape cancels an edit. Otherwise a dialog owner is sent an Escape key-down and any other
    // owner is ended.
    case VK_ESCAPE:
        if (lEditMode) {
            CancelEdit();
        } else if (oWnd && oWnd->isDialog()) {
            PostMessage(oWnd->hWnd, WM_KEYDOWN, VK_ESCAPE, 0);
        } else if (oWnd) {
            oWnd->End();
        }
        return Value(0);
    case VK_RETURN:
        // Enter edits an editable column that is not a checkbox and not edit type 2, when
        // lEnterKey2Edit is set. For edit type 2 it opens the list.
        if (col && col->lEditable() && !col->lCheck && lEnterKey2Edit && col->nEditType != 2) {
            col->Edit();
            return Value(0);
        }
        if (col && col->lEditable() && col->nEditType == 2) {
            col->ShowBtnList();   // as a click on its list button
            return Value(0);
        }
        if ((nDataType & kTree) && oTreeItem) {
            // Opens or closes the current item; its picture follows.
            oTreeItem->Toggle();
            // An item with children changes the rows shown, so the whole grid refreshes. Otherwise
            // only its own row is redrawn.
            if (oTreeItem->HasChildren()) Refresh();
            else DrawLine(true);
            return Value(0);
        }
        // Failing all of that, Enter moves to the next column.
        GoRight();
        return Value(0);
    case 22:   // Ctrl+V
        if (lCanPaste) Paste();
        return Value(0);
    case 3:    // Ctrl+C: the key-down copied already
    // These control characters are consumed without action.
    case 18:
        return Value(0);
    default: break;
    }
    // Space toggles an editable checkbox column, for marquee styles up to 3.
    if (nKey == ' ' && col && col->lCheck && col->lEditable() && nMarqueeStyle <= 3) {
        col->CheckToggle();
        return Value(0);
    }
    // With fast edit on, or for '=', a key the column accepts opens the editor with that key, for
    // marquee styles up to 3 or when a row-focus colour is set.
    if (col && (lFastEdit || nKey == '=') && (nMarqueeStyle <= 3 || bClrRowFocus) && col->lEditable() &&
        col->isEditKey(nKey)) {
        col->Edit(nKey);
        return Value(0);
    }
    // Backspace drops the last character of the seek text and seeks again. An empty seek text is
    // left alone.
    if (nKey == VK_BACK) {
        if (!cSeek.empty()) Seek(cSeek.substr(0, cSeek.size() - 1));
        return Value(0);
    }
    // Any character above 31 extends the seek text.
    if (nKey > 31) Seek(cSeek + char(nKey));
    return Value(0);
}

Value TXBrowse::GetDlgCode(WPARAM wParam) {
    // Unless the owner is validating, it records the last key only for up, down, Enter and Tab,
    // and 0 for anything else.
    if (oWnd && !oWnd->lValidating) {
        int k = int(wParam);
        oWnd->nLastKey = (k == VK_UP || k == VK_DOWN || k == VK_RETURN || k == VK_TAB) ? k : 0;
    }
    // An enabled grid window asks for every key, so arrows, Tab and Enter reach its own handlers.
    return Value(int(hWnd && IsWindowEnabled(hWnd) ? DLGC_WANTALLKEYS : 0));
}

// ---- scroll bars ----------------------------------------------------------------------------

Value TXBrowse::goToRow(long k) {
    CancelEdit();
    long now = 0;
    {
        std::optional<dbf::ReadView> view = tableView();
        // The key ordinal comes from the scroll bar, which may count more keys than the data now
        // holds.
        KeyGoTo(k);
        // Past the last key (rows deleted since the bar was scaled): a table
        // stands at its end; the last record is the row to show.
        if (Eof()) Skip(-1);
        now = KeyNo();
    }
    // When no key ordinal is available, the requested one is used.
    if (now <= 0) now = k;
    // Keep the screen row when enough rows lie above; else show the row at
    // the screen row of its ordinal.
    if (now - 1 < nRowSel - 1) nRowSel = int(std::max(1L, now));
    Change(true);
    return Value(0);
}

Value TXBrowse::VScroll(WPARAM wParam, LPARAM lParam) {
    // Messages with a nonzero lParam come from a separate scroll-bar control and are not handled
    // here.
    if (lParam != 0) return Value();
    if (hWnd) SetFocus();
    int code = LOWORD(wParam);
    // The thumb position is read as a signed 16-bit value.
    int pos = int(short(HIWORD(wParam)));
    switch (code) {
    case SB_LINEUP: GoUp(); return Value(0);
    case SB_LINEDOWN: GoDown(); return Value(0);
    case SB_PAGEUP: PageUp(); return Value(0);
    case SB_PAGEDOWN: PageDown(); return Value(0);
    case SB_TOP: GoTop(); return Value(0);
    case SB_BOTTOM: GoBottom(); return Value(0);
    case SB_THUMBTRACK:
        // Thumb dragging moves rows only when lVThumbTrack is set. Otherwise only the final thumb
        // position does.
        if (!lVThumbTrack) return Value(0);
        [[fallthrough]];
    case SB_THUMBPOSITION: {
        if (nLen == 0) return Value(0);
        // The bar's top is the smaller of kBarMax and nLen, but at least 2. With 50 rows and a
        // larger kBarMax, 50 is the top: position 50 goes to the bottom and position 1 to the top.
        long max = std::max(std::min(kBarMax, nLen), 2L);
        if (pos <= 1) {
            GoTop();
            return Value(0);
        }
        if (pos >= max) {
            GoBottom();
            return Value(0);
        }
        // Positions in between map to a key ordinal, then the thumb and the display follow.
        goToRow(VGetThumbPos(pos));
        VThumbPos(pos);
        Display();
        return Value(0);
    }
    default: return Value(0);
    }
}

Value TXBrowse::HScroll(WPARAM wParam, LPARAM lParam) {
    if (lParam != 0) return Value();
    if (hWnd) SetFocus();
    int code = LOWORD(wParam);
    int pos = int(short(HIWORD(wParam)));
    switch (code) {
    case SB_LINELEFT: GoLeft(); break;
    case SB_LINERIGHT: GoRight(); break;
    // Page steps scroll columns in offset mode.
    case SB_PAGELEFT: GoLeft(true); break;
    case SB_PAGERIGHT: GoRight(true); break;
    case SB_LEFT: GoLeftMost(); break;
    case SB_RIGHT: GoRightMost(); break;
    case SB_THUMBPOSITION:
    // The thumb position is taken as a column number, capped at the column count.
    case SB_THUMBTRACK: SelectCol(std::min(pos, int(aCols.size())), true); break;
    default: break;
    }
    return Value(0);
}

// ---- pointer tests -------------------------------------------------------------------------

int TXBrowse::MouseRowPos(int y) {
    // Positions in the header, or below the last data row, give 0. With a header 20 high and rows
    // 18 high, y = 55 gives (55-20)/18 + 1 = 2.
    if (y < HeaderHeight() || nRowHeight <= 0) return 0;
    int r = (y - HeaderHeight()) / nRowHeight + 1;
    return r > nDataRows ? 0 : r;
}

int TXBrowse::MouseColPos(int x) {
    // The record selector gives -1. Otherwise the first displayed column whose right edge lies
    // past x is returned, or 0 when x is beyond every displayed column.
    if (lRecordSelector && x < nRecSelWidth) return -1;
    int last = LastDisplayPos();
    for (int p = 1; p <= last && p <= int(aDisplay.size()); ++p)
        if (colLeft(p) + ColAtPos(p)->nWidth > x) return p;
    return 0;
}

// ---- mouse ---------------------------------------------------------------------------------

Value TXBrowse::LButtonDown(int y, int x, unsigned flags) {
    // The pressed row, pointer x and time in milliseconds are the starting values for a kinetic
    // drag.
    nStartMRow = nEndMRow = nRowHeight > 0 ? (y - HeaderHeight()) / nRowHeight + 1 : 0;
    nStartMCol = x;
    nStartTime = seconds() * 1000.0;
    // A drag can start only when kinetic scrolling is enabled and the press lies between header
    // and footer.
    lPressed = lKinetic && lKineticBrw && y >= HeaderHeight() && y < BrwHeight() - FooterHeight();
    lMoved = false;
    CancelEdit();
    if (bSeek && !cSeek.empty()) Seek();
    if (hWnd && GetFocus() != hWnd) SetFocus();
    int last = LastDisplayPos();
    // A column edge: resizing.
    if (nCaptured == 0) {
        for (int p = 1; p <= last; ++p) {
            auto* c = ColAtPos(p);
            int edge = colLeft(p) + c->nWidth;
            // A press within one pixel of a sizable column's right edge starts resizing. In the
            // data area this happens only when column dividers are drawn.
            if (c->lAllowSizing && std::abs(x - edge) <= 1 && (nColDividerStyle > 0 || y < HeaderHeight())) {
                lPressed = false;
                c->ResizeBeg(y, x, flags);
                return Value(0);
            }
        }
    }
    int col = MouseColPos(x);
    if (lAllowRowSizing && nRowDividerStyle > 0 && (col > 0 || nMarqueeStyle >= 4)) {
        for (int r = 1; r <= nDataRows; ++r) {
            // A press within one pixel of a row's bottom line captures the pointer for row
            // resizing, as capture mode 4.
            int line = HeaderHeight() - 1 + r * nRowHeight;
            if (std::abs(y - line) <= 1 && y >= HeaderHeight()) {
                lPressed = false;
                resizeRow_ = r;
                resizeRowY_ = y;
                nCaptured = 4;
                SetCapture(hWnd);
                return Value(0);
            }
        }
    }
    // With marquee styles below 4, a press beside the columns is left to the base control. With
    // full-row styles it still selects the row.
    if (col == 0 && nMarqueeStyle < 4) return TControl::LButtonDown(y, x, flags);
    if (y < HeaderHeight()) {
        lPressed = false;
        if (col > 0) ColAtPos(col)->HeaderLButtonDown(y, x, flags);
        return Value(0);
    }
    if (lFooter && y > BrwHeight() - FooterHeight()) {
        lPressed = false;
        if (col > 0) ColAtPos(col)->FooterLButtonDown(y, x, flags);
        return Value(0);
    }
    int row = MouseRowPos(y);
    if (row == 0 || nLen == 0) return TControl::LButtonDown(y, x, flags);
    bool ctrlKey = flags & MK_CONTROL, shiftKey = flags & MK_SHIFT;
    // Shift+click in marquee style 3 without multiple selection switches to style 6 for now. Style
    // 3 is saved for Select(0) to restore, and the current row becomes the anchor.
    if (nMarqueeStyle == 3 && shiftKey && !MultiSelect()) {
        nSaveMarq = 3;
        nMarqueeStyle = 6;
        aSelected = {BookMark()};
    }
    // A plain click starts a new selection.
    if (MultiSelect() && !ctrlKey && !shiftKey) aSelected.clear();
    DrawLine(false);
    bool rowChanged = row != nRowSel;
    // The pointer moves by the screen-row difference, and the selection bar by what Skip actually
    // moved, so a short table cannot leave the bar on an empty row.
    long got = Skip(row - nRowSel);
    nRowSel += int(got);
    int oldCol = nColSel;
    if (col > 0) nColSel = col;
    // A row change is reported as a row change. Only a column change reports a column change.
    if (rowChanged)
        Change(true);
    else if (oldCol != nColSel)
        Change(false);
    if (MultiSelect()) {
        if (ctrlKey)
            Select(2);
        else if (shiftKey)
            Select(3);
        else
            Select(1);
    }
    if (FullPaint() || MultiSelect())
        Display();
    else
        DrawLine(true);
    VSetPos(nVScrollPos + got);
    // The list or "..." button of the current cell.
    if (!rowChanged && col > 0 && ColAtPos(col)->lEditable() && ColAtPos(col)->editButtonAt(x)) {
        lPressed = false;
        auto* c = ColAtPos(col);
        // Edit types 2 and 4 open the list; any other type runs the button's action.
        if (c->nEditType == 2 || c->nEditType == 4)
            c->ShowBtnList();
        else
            c->RunBtnAction();
        return Value(0);
    }
    return TControl::LButtonDown(y, x, flags);
}

Value TXBrowse::MouseMove(int y, int x, unsigned flags) {
    if (nCaptured == 4) {
        // While a row is being resized, only the pointer height is recorded; the new height is
        // applied on release.
        resizeRowY_ = y;
        SetCursor(LoadCursor(StdCursor::SizeNS));
        return Value(0);
    }
    // While a column holds the capture for a header press or a resize, it takes the moves.
    if (nCaptured && oCapCol) {
        oCapCol->MouseMove(y, x, flags);
        return Value(0);
    }
    if (lPressed && (flags & MK_LBUTTON)) {
        SetCursor(LoadCursor(StdCursor::Hand));
        // The row is measured against the header line, the same way as on the press.
        int row = nRowHeight > 0 ? (y - HeaderHeight()) / nRowHeight + 1 : 0;
        // Across a column boundary: the selected column follows.
        int col = MouseColPos(x);
        // Crossing into another column moves the selection by one column per move message.
        if (col > 0 && col != nColSel) {
            col > nColSel ? GoRight() : GoLeft();
        }
        if (row != nEndMRow) {
            int delta = row - nEndMRow;
            // When the drag reverses direction, the start row and time are reset, so the glide
            // speed measures only the last leg. Dragging from 2 to 5 and then back to 4 resets the
            // start to 5.
            if ((delta > 0) != (nEndMRow > nStartMRow) && nEndMRow != nStartMRow) {
                // The direction changed: the velocity is measured again.
                nStartMRow = nEndMRow;
                nStartTime = seconds() * 1000.0;
            }
            nEndMRow = row;
            lMoved = true;
            // Pointer up: later rows come into view; pointer down: earlier ones.
            long moved = Skip(-delta);
            if (moved != 0) {
                // The selection bar then follows the pointer, kept within the rows on screen.
                int target = std::clamp(row, 1, RowCount());
                long follow = Skip(target - nRowSel);
                nRowSel += int(follow);
                Display();
                VUpdatePos();
                Change(true);
            }
        }
        return Value(0);
    }
    // Cursor shapes over edges.
    int last = LastDisplayPos();
    for (int p = 1; p <= last; ++p) {
        auto* c = ColAtPos(p);
        int edge = colLeft(p) + c->nWidth;
        if (c->lAllowSizing && std::abs(x - edge) <= 1 && (nColDividerStyle > 0 || y < HeaderHeight())) {
            SetCursor(LoadCursor(StdCursor::SizeWE));
            return Value(0);
        }
    }
    return TControl::MouseMove(y, x, flags);
}

Value TXBrowse::LButtonUp(int y, int x, unsigned flags) {
    if (lPressed) {
        lPressed = false;
        int rows = nEndMRow - nStartMRow;
        double elapsed = seconds() * 1000.0 - nStartTime;
        // A glide follows only a drag that really moved rows.
        if (lMoved && rows != 0) kineticGlide(rows, elapsed);
        lMoved = false;
    }
    if (nCaptured == 4) {
        nCaptured = 0;
        ReleaseCapture();
        int top = rowTop(resizeRow_);
        int line = top + nRowHeight - 1;
        // Releasing within 2 pixels of the row's bottom line leaves the height alone.
        if (std::abs(resizeRowY_ - line) > 2) {
            // All rows share one height. It becomes the pointer height minus the row's top,
            // between 20 and the grid height below the row less 20, and then at least 20. A row at
            // top 40 released at 80 gets height 40.
            nRowHeight = std::min(std::max(resizeRowY_ - top, 20), BrwHeight() - top - 20);
            nRowHeight = std::max(nRowHeight, 20);
            Display();
        }
        return Value(0);
    }
    if (nCaptured && oCapCol) {
        auto* c = oCapCol;
        // Capture modes 1, 2 and 3 belong to header presses, footer presses and column resizing.
        switch (nCaptured) {
        case 1: c->HeaderLButtonUp(y, x, flags); break;
        case 2: c->FooterLButtonUp(y, x, flags); break;
        case 3: c->ResizeEnd(y, x, flags); break;
        default: break;
        }
        return Value(0);
    }
    return TControl::LButtonUp(y, x, flags);
}

// The glide after a quick drag: the view keeps moving, slowing down.
void TXBrowse::kineticGlide(int rows, double elapsedMs) {
    // Elapsed time is counted in units of 4 seconds. Six rows in 400 ms give t = 0.1 and a speed
    // of 60, so steps = min(nMaxRowToAdvance, 7).
    double t = elapsedMs / 4000.0;
    if (t <= 0) t = 1;
    int velocity = int(std::abs(rows) / t);
    if (velocity <= nMinVelocity || nLen == 0) return;
    int steps = std::min(nMaxRowToAdvance, int(velocity * 0.125));
    if (steps <= 0) return;
    // The base pause is longer when there are fewer steps. Each step then sleeps for its step
    // number times this pause, capped at 120 ms, so the glide slows down.
    double pause = double(nStopRatio) * nMaxRowToAdvance / steps;
    lMoved = true;
    // Dragged down: earlier rows come; the current row goes to the top.
    if (rows > 0) {
        nRowSel = 1;
    } else {
        long back = -Skip(-(RowCount() - 1));
        Skip(back);
        nRowSel = int(back) + 1;
    }
    for (int s = 1; s <= steps && lMoved; ++s) {
        long before = KeyNo();
        if (rows > 0)
            GoUp();
        else
            GoDown();
        // The glide stops when a move no longer changes the key ordinal, or when lMoved is
        // cleared.
        if (KeyNo() == before) break;
        sleepSeconds(std::min(120.0, s * pause) / 1000.0);
    }
    lMoved = false;
    Display();
}

Value TXBrowse::LDblClick(int y, int x, unsigned flags) {
    // A quick second click on a header is a second header click (sorting
    // back and forth), not lost as a double click.
    if (y < HeaderHeight()) return LButtonDown(y, x, flags);
    CancelEdit();
    if (bSeek && !cSeek.empty()) Seek();
    int row = MouseRowPos(y);
    int col = MouseColPos(x);
    // A double click acts only on the current cell. Any other cell falls through to the base
    // control.
    if (row == nRowSel && col == nColSel && col > 0) {
        auto* c = ColAtPos(col);
        // An editable column without a double-click callback toggles when it is a checkbox and
        // opens its editor otherwise. A double-click callback takes precedence.
        if (c->lEditable() && !c->bLDClickData) {
            if (c->lCheck)
                c->CheckToggle();
            else
                c->Edit();
            return Value(0);
        }
        if (c->bLDClickData) {
            c->bLDClickData(y, x, flags, *c);
            return Value(0);
        }
        // Otherwise the cell value may be shown. When that reports it was handled, nothing else
        // runs.
        if (BrowseCellValue(*c, c->nEditType != 0)) return Value(0);
    }
    if (row > 0 && col > 0) return TControl::LDblClick(y, x, flags);
    return Value(0);
}

Value TXBrowse::RButtonDown(int y, int x, unsigned flags) {
    CancelEdit();
    if (bSeek && !cSeek.empty()) Seek();
    int col = MouseColPos(x);
    // Outside the columns, a press in the data area goes to the base control. A press in the
    // header opens the column menu, if columns may be hidden.
    if (col <= 0) {
        if (y >= HeaderHeight()) return TControl::RButtonDown(y, x, flags);
        if (lAllowColHiding) SetColumns(y, x);
        return Value(0);
    }
    auto* c = ColAtPos(col);
    if (y < HeaderHeight()) {
        // On a header, the column's own right-click callback comes before the column menu.
        if (c->bRClickHeader)
            c->bRClickHeader(y, x, flags, *c);
        else if (lAllowColHiding)
            SetColumns(y, x);
        return Value(0);
    }
    if (lFooter && y > BrwHeight() - FooterHeight()) {
        if (c->bRClickFooter) c->bRClickFooter(y, x, flags, *c);
        return Value(0);
    }
    int row = MouseRowPos(y);
    if (row > 0 && nLen > 0) {
        // A right click first moves to the clicked cell.
        if (row != nRowSel || col != nColSel) {
            DrawLine(false);
            long got = Skip(row - nRowSel);
            nRowSel += int(got);
            nColSel = col;
            if (MultiSelect()) {
                Value bm = BookMark();
                bool in = false;
                for (auto& s : aSelected) in = in || sameValue(s, bm);
                // A click on an unselected row replaces the selection with that row. A click on a
                // selected row keeps the selection.
                if (!in) aSelected = {bm};
            }
            Display();
            // A change on the same row, only in the column, is reported as a column change.
            Change(got != 0);
        }
        if (bPopUp) {
            if (auto menu = bPopUp(*c)) {
                int cx = colLeft(col), cy = rowTop(row) + nRowHeight;
                // The popup opens at the cell's bottom-left corner. A callback that returns no
                // menu falls through to bRClickData.
                menu->Activate(cy, cx, this);
                return Value(0);
            }
        }
        if (c->bRClickData) {
            c->bRClickData(y, x, flags, *c);
            return Value(0);
        }
        return TControl::RButtonDown(y, x, flags);
    }
    return Value(0);
}

Value TXBrowse::MouseWheel(int keys, int delta, int xs, int ys) {
    POINT pt{xs, ys};
    if (hWnd) ScreenToClient(hWnd, &pt);
    // The wheel position arrives in screen coordinates. Turns outside the data rows are ignored.
    if (MouseRowPos(pt.y) == 0 && !(pt.y >= HeaderHeight() && pt.y < BrwHeight() - FooterHeight())) return Value(0);
    // With the middle button held, the wheel pages. Otherwise it moves 3 rows per notch.
    if (keys & MK_MBUTTON) {
        delta > 0 ? PageUp() : PageDown();
    } else {
        int lines = 3;
        delta > 0 ? GoUp(lines) : GoDown(lines);
    }
    return Value(0);
}

Value TXBrowse::ReSize(int type, int width, int height) {
    Value r = TControl::ReSize(type, width, height);
    if (lAdjusted) {
        // Columns are stretched again to the new width once the grid is adjusted.
        ColStretch();
        Refresh();
    }
    return r;
}

Value TXBrowse::GotFocus(HWND prev) {
    Value r = TControl::GotFocus(prev);
    if (lCreated) Display();
    return r;
}

Value TXBrowse::LostFocus(HWND next) {
    Value r = TControl::LostFocus(next);
    // Losing the focus, or the pointer leaving the window, ends any kinetic drag.
    lPressed = false;
    if (lCreated) Display();
    return r;
}

Value TXBrowse::HandleEvent(UINT nMsg, WPARAM wParam, LPARAM lParam) {
    if (nMsg == WM_MOUSELEAVE) {
        lPressed = false;
        return Value(0);
    }
    return TControl::HandleEvent(nMsg, wParam, lParam);
}

// ---- the column menu ---------------------------------------------------------------------------

void TXBrowse::SetColumns(int y, int x) {
    HMENU m = CreatePopupMenu();
    int shown = int(GetVisibleCols().size());
    for (size_t i = 0; i < aCols.size(); ++i) {
        auto& c = aCols[i];
        UINT f = MF_STRING;
        if (!c->lHide) f |= MF_CHECKED;
        // Each visible column is checked. When only one is visible, its item is greyed, so the
        // last visible column cannot be hidden from the menu.
        if (!c->lHide && shown <= 1) f |= MF_GRAYED;
        std::string text = c->cHeader;
        for (auto& ch : text)
            if (ch == '\r' || ch == '\n') ch = ' ';
        // Menu ids are column positions plus one, because a dismissed menu returns 0.
        AppendMenu(m, f, i + 1, text);
    }
    POINT pt{x, y};
    if (hWnd) ClientToScreen(hWnd, &pt);
    UINT id = TrackPopupMenu(m, TPM_RETURNCMD, pt.x, pt.y, hWnd);
    DestroyMenu(m);
    if (id == 0 || id > aCols.size()) return;
    auto& c = aCols[id - 1];
    if (c->lHide) {
        c->Show();
    } else if (shown > 1) {
        c->Hide();
    }
}

void TXBrowse::FontSize(int delta) {
    // Only fonts with a negative height, meaning character height, are resized. The height
    // decreases by delta, so delta 1 turns -12 into -13, a larger font.
    if (!lCreated || !oFont || oFont->nHeight >= 0) return;
    auto f = core::TFont::New(oFont->cFaceName, oFont->nWidth, oFont->nHeight - delta, oFont->lBold);
    oFont = f;
    for (auto& c : aCols) {
        c->oDataFont = c->oHeaderFont = c->oFooterFont = f;
        // Each column is widened to its widest header, footer or data text plus 6 pixels. Heights
        // are cleared before Adjust.
        c->nWidth = std::max({c->HeaderWidth(), c->FooterWidth(), c->DataWidth()}) + 6;
    }
    nRowHeight = nHeaderHeight = nFooterHeight = 0;
    Adjust();
    Refresh();
}

// ---- clipboard ----------------------------------------------------------------------------------

std::string TXBrowse::ClpRow(std::optional<bool> fullRow) {
    // Without an argument, full-row marquee styles (4 and up) copy the whole row. Other styles
    // copy only the selected cell.
    bool full = fullRow.value_or(nMarqueeStyle >= 4);
    if (!full) {
        auto* c = SelectedCol();
        return c ? clean(c->ClpText()) : "";
    }
    std::string out;
    // Every visible column is followed by a tab, including the last one.
    for (auto& c : GetVisibleCols()) out += clean(c->ClpText()) + "\t";
    return out;
}

std::string TXBrowse::Copy() {
    std::string text;
    // An empty grid returns empty text and leaves the clipboard as it is.
    if (nLen == 0) return text;
    if (aSelected.size() <= 1 || !MultiSelect()) {
        text = ClpRow();
    } else {
        Value keep = BookMark();
        // Selected rows are copied in the order they were selected, not in display order, joined
        // by CR LF.
        for (size_t i = 0; i < aSelected.size(); ++i) {
            BookMark(aSelected[i]);
            if (i) text += "\r\n";
            text += ClpRow();
        }
        BookMark(keep);
    }
    // A failed clipboard write only beeps; the text is still returned.
    if (!SetClipboardText(text)) MessageBeep(0);
    return text;
}

void TXBrowse::Paste(std::optional<std::string> textIn) {
    // The clipboard is read, never emptied: it stays the user's.
    std::string text = textIn ? *textIn : GetClipboardText().value_or("");
    if (text.empty()) return;
    // A bPaste callback takes over the whole paste. It receives only the grid, not the text.
    if (bPaste) {
        bPaste(*this);
        return;
    }
    auto* sel = SelectedCol();
    if (!sel) return;
    bool multi = text.find('\t') != std::string::npos || text.find('\n') != std::string::npos;
    // Text without a tab or a line break goes into the selected cell. Totals and footers are then
    // computed again.
    if (!multi) {
        sel->Paste(text);
        DrawLine(true);
        MakeTotals();
        RefreshFooters();
        return;
    }
    auto rows = CLIPTEXTASARRAY(text);
    while (!rows.empty() && rows.back().size() == 1 && rows.back()[0].empty()) rows.pop_back();
    if (rows.empty()) return;
    // Pasting into an empty array grid builds new data from the text, with each cell typed by its
    // look, and replaces every column. lCreated is held false while SetArray runs, then restored
    // before adjusting.
    if ((nDataType & kArray) && aArrayData && aArrayData->empty()) {
        auto data = std::make_shared<Array>();
        for (auto& r : rows) {
            Array a;
            for (auto& cell : r) a.push_back(valueByLook(cell));
            data->push_back(Value(std::move(a)));
        }
        aCols.clear();
        aDisplay.clear();
        bool wasCreated = lCreated;
        lCreated = false;
        ClearBlocks();
        SetArray(data);
        lCreated = wasCreated;
        nHeaderHeight = nRowHeight = nFooterHeight = 0;
        if (lCreated) Adjust();
        Refresh(true);
        return;
    }
    int first = nColSel;
    // The block starts at the selected cell. Its columns are cut to those displayed from there on:
    // 5 displayed columns, starting at column 4, with 3 text columns paste 2.
    int ncols = std::min(int(rows[0].size()), int(aDisplay.size()) - first + 1);
    Value keep = BookMark();
    for (size_t r = 0; r < rows.size(); ++r) {
        if (r > 0 && Skip(1) != 1) {
            // At the end of an array grid with lAutoAppend, a block starting at column 1 appends a
            // row. It holds a blank for each value of the first row, or nil when that row is no
            // array. Otherwise the paste stops.
            if ((nDataType & kArray) && aArrayData && lAutoAppend && first == 1) {
                Value blank;
                if (!aArrayData->empty() && aArrayData->front().isArray()) {
                    Array b;
                    for (auto& v : aArrayData->front().asArray()) b.push_back(UVALBLANK(v));
                    blank = Value(std::move(b));
                }
                aArrayData->push_back(blank);
                nLen = long(aArrayData->size());
                Skip(1);
            } else {
                break;
            }
        }
        for (int k = 0; k < ncols && k < int(rows[r].size()); ++k) ColAtPos(first + k)->Paste(rows[r][size_t(k)]);
    }
    BookMark(keep);
    // The bookmark is put back, and the key count is read again after any appended rows.
    KeyCount();
    MakeTotals();
    Display();
}

// ---- column side: header, footer and resizing --------------------------------------------------

void TXBrwColumn::HeaderLButtonDown(int, int, unsigned) {
    TXBrowse& b = *oBrw;
    // A header press captures the pointer only when no capture is active and the header can be
    // swapped, sorted or clicked. A dragX_ of -1 means no drag has started.
    if (b.nCaptured) return;
    if (!(b.lAllowColSwapping || !cSortOrder.empty() || bSortOrder || bLClickHeader)) return;
    b.nCaptured = 1;
    b.oCapCol = this;
    dragX_ = -1;
    SetCapture(b.hWnd);
    b.Display();
}

void TXBrwColumn::MouseMove(int y, int x, unsigned) {
    TXBrowse& b = *oBrw;
    if (b.nCaptured == 3) {
        int left = b.colLeft(nPos);
        // The resize edge follows the pointer only while it stays more than 10 pixels right of the
        // column's left edge and 10 pixels left of the grid's right edge.
        if (x > left + 10 && x < b.BrwWidth() - 10) nResizeCol = x;
        return;
    }
    if (b.nCaptured == 1) {
        int left = b.colLeft(nPos);
        bool inside = x >= left && x < left + nWidth && y >= 0 && y < b.HeaderHeight();
        // A drag starts once the pointer leaves the pressed header cell, if swapping is allowed.
        if (!inside && b.lAllowColSwapping) dragX_ = x;
    }
}

void TXBrwColumn::HeaderLButtonUp(int y, int x, unsigned flags) {
    TXBrowse& b = *oBrw;
    b.nCaptured = 0;
    b.oCapCol = nullptr;
    ReleaseCapture();
    if (dragX_ >= 0) {
        dragX_ = -1;
        int to = b.MouseColPos(x);
        // Dropping past the last column moves the column to the last display position. Dropping on
        // the record selector (-1) moves nothing.
        if (to == 0) to = int(b.aDisplay.size());
        if (to > 0 && to != nPos) b.MoveCol(b.aDisplay[size_t(nPos - 1)], b.aDisplay[size_t(to - 1)], true, true);
        b.Display();
        return;
    }
    int left = b.colLeft(nPos);
    // Released inside the pressed header cell, the press counts as a click: the sort order is
    // applied, with a refresh when it changed, and then the click callback runs.
    if (y >= 0 && y < b.HeaderHeight() && x < left + nWidth && x >= left) {
        if (SetOrder()) b.Refresh();
        if (bLClickHeader) bLClickHeader(y, x, flags, *this);
    }
    b.Display();
}

void TXBrwColumn::FooterLButtonDown(int, int, unsigned) {
    TXBrowse& b = *oBrw;
    // A footer press is captured only when the column has a footer click callback.
    if (b.nCaptured || !bLClickFooter) return;
    b.nCaptured = 2;
    b.oCapCol = this;
    SetCapture(b.hWnd);
    b.Display();
}

void TXBrwColumn::FooterLButtonUp(int y, int x, unsigned flags) {
    TXBrowse& b = *oBrw;
    b.nCaptured = 0;
    b.oCapCol = nullptr;
    ReleaseCapture();
    b.Display();
    int left = b.colLeft(nPos);
    // The callback runs only when the pointer is released inside the same footer cell.
    if (bLClickFooter && x >= left && x < left + nWidth && y > b.BrwHeight() - b.FooterHeight())
        bLClickFooter(y, x, flags, *this);
}

void TXBrwColumn::ResizeBeg(int, int, unsigned) {
    TXBrowse& b = *oBrw;
    if (b.nCaptured) return;
    b.nCaptured = 3;
    b.oCapCol = this;
    // The tracked edge starts at the column's current right edge.
    nResizeCol = b.colLeft(nPos) + nWidth;
    SetCapture(b.hWnd);
}

void TXBrwColumn::ResizeEnd(int, int x, unsigned) {
    TXBrowse& b = *oBrw;
    b.nCaptured = 0;
    b.oCapCol = nullptr;
    ReleaseCapture();
    int left = b.colLeft(nPos);
    int edge = left + nWidth;
    if (x > left + 10 && x < b.BrwWidth() - 10) nResizeCol = x;
    // A move of 2 pixels or less changes nothing. Otherwise this column stops being the stretched
    // column, its width is set to at least 10, and the columns are stretched again.
    if (std::abs(nResizeCol - edge) > 2) {
        if (b.stretchedCol_ == nCreationOrder) b.stretchedCol_ = 0;
        nWidth = std::max(nResizeCol - left, 10);
        b.ColStretch();
        b.Refresh();
    }
}

}  // namespace ctb::grid
