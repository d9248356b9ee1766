/*
 * A combo box control that keeps its items in aItems, mirrors them into the native list, and binds
 * the chosen entry through bSetGet. The bound value is a 1-based position when bSetGet answers a
 * number, and the item text otherwise. New, or Initiate for a dialog control, gets the window;
 * Default then fills the list and picks the first entry, and attachEdit wraps the edit part of a
 * style-2 combo in a TGet. nAt holds the 1-based position counted as chosen; Set, Change,
 * LostFocus and KeyChar keep it and the bound value in step. Optional bitmaps make the list
 * owner-drawn through DrawItem and FillMeasure, and Destroy frees them.
 */
#include "controls/combo.h"

#include <algorithm>
#include <filesystem>

#include "core/resources.h"
#include "kit/bitmap.h"
#include "kit/gdi.h"
#include "kit/messages.h"
#include "kit/window.h"
#include "rt/text.h"

namespace ctb::controls {

using namespace ctb::kit;

namespace {

// Drops trailing spaces, then leading ones; "  ab " gives "ab", and an all-space string gives "".
std::string trimmed(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    size_t b = s.find_first_not_of(' ');
    return b == std::string::npos ? std::string() : s.substr(b);
}


}  // namespace

// Built once and handed out by reference, so every combo shares one list of property names.
const std::vector<std::string>& TComboBox::aProperties_() {
    static const std::vector<std::string> p{"aItems", "cTitle", "cVarName", "l3D",    "nClrText", "nClrPane", "nAlign",
                                            "nTop",   "nLeft",  "nWidth",   "nHeight", "oFont",    "Cargo"};
    return p;
}

std::vector<std::string> TComboBox::aProperties() const { return aProperties_(); }

Value TComboBox::getProperty(std::string_view name) {
    if (name == "aItems") {
        ctb::Array items;
        for (const auto& i : aItems) items.push_back(Value(i));
        return Value(std::move(items));
    }
    return TControl::getProperty(name);
}

// A non-array value is refused with false, and non-text elements become empty items. With a live
// window the list is rebuilt through SetItems without a change notice.
bool TComboBox::setProperty(std::string_view name, const Value& v) {
    if (name == "aItems") {
        if (!v.isArray()) return false;
        std::vector<std::string> items;
        for (const auto& i : v.asArray()) items.push_back(i.isText() ? i.asText() : std::string());
        if (hWnd) SetItems(std::move(items), false);
        else aItems = std::move(items);
        return true;
    }
    return TControl::setProperty(name, v);
}

// CoorsUpdate runs first so the position and size written are the window's current ones. Items a
// and b come out as ITEMS { "a", "b" }, and an unnamed combo is called oCbx followed by its nId.
std::string TComboBox::cGenPrg(const std::string& /*cFile*/, bool /*lFlag*/) {
    CoorsUpdate();
    std::string items;
    for (const auto& i : aItems) items += (items.empty() ? "\"" : ", \"") + i + "\"";
    return "   @ " + std::to_string(nTop) + ", " + std::to_string(nLeft) + " COMBOBOX " +
           (cVarName.empty() ? "oCbx" + std::to_string(nId) : cVarName) + " ITEMS { " + items +
           " } OF oWnd SIZE " + std::to_string(nWidth()) + ", " + std::to_string(nHeight()) + " PIXEL\r\n";
}

std::shared_ptr<TComboBox> TComboBox::New(const NewArgs& a) {
    auto c = std::make_shared<TComboBox>();
    c->cNativeClass = "COMBOBOX";
    c->lFocusCheck = true;
    TWindow* parent = a.oWnd ? a.oWnd : core::GETWNDDEFAULT();
    c->bSetGet = a.bSetGet ? a.bSetGet : [](const Value*) { return Value(); };
    c->aItems = a.aItems;
    c->bChange = a.bChange;
    if (a.bValid) c->bValid = [f = a.bValid](TWindow& w) { return f(static_cast<TComboBox&>(w)); };
    if (a.bWhen) c->bWhen = [f = a.bWhen](TWindow& w) { return f(static_cast<TComboBox&>(w)); };
    c->nHelpId = a.nHelpId;
    c->cMsg = a.cMsg;
    c->lUpdate = a.lUpdate;
    c->lDesign = a.lDesign;
    c->bDrawItem = a.bDrawItem;
    c->nComboStyle = a.nStyle;
    c->lNoneChosen = a.lNoneChosen;
    c->editArgs_ = a;
    if (a.nClrFore.isNumber()) {
        c->nClrText = COLORREF(a.nClrFore.asDecimal().toInt64());
        c->nClrPane = a.nClrBack.isNumber() ? COLORREF(a.nClrBack.asDecimal().toInt64()) : GetSysColor(COLOR_WINDOW);
    } else {
        c->nClrText = GetSysColor(COLOR_WINDOWTEXT);
        c->nClrPane = GetSysColor(COLOR_WINDOW);
    }
    if (a.oFont) c->oFont = a.oFont->Raise();
    // Without lPixel, rows and columns are scaled by 14 and 8 pixels: row 2, column 3 gives top
    // 28, left 24.
    int top = a.lPixel ? int(a.nRow) : int(a.nRow * 14);
    int left = a.lPixel ? int(a.nCol) : int(a.nCol * 8);
    DWORD style = WS_TABSTOP | DWORD(a.nStyle) | 0x1000 | WS_BORDER | WS_VSCROLL;
    // Every style other than 2 also gets the lowest style bit.
    if (a.nStyle != 2) style |= 1;
    if (!a.aBitmaps.empty()) style |= CBS_OWNERDRAWFIXED;
    // The closed control is one line high; the height given is the open list's.
    c->Place(parent, top, left, a.nWidth, std::min(a.nHeight, 22), "", style);
    if (!a.aBitmaps.empty()) c->SetBitmaps(a.aBitmaps);
    // Default and attachEdit need the window; when it is absent they are left to Initiate.
    if (c->hWnd) {
        c->Default();
        c->attachEdit();
    }
    return c;
}

// For a control taken from a dialog: after the base class binds it, the list is filled and the
// edit wrapped, then Refresh shows the bound value.
void TComboBox::Initiate(HWND hDlg) {
    TControl::Initiate(hDlg);
    if (!hWnd) return;
    Default();
    attachEdit();
    Refresh();
}

void TComboBox::attachEdit() {
    // Runs only for style 2, only once (oGet still unset), and only when the edit child 1001
    // exists.
    if (nComboStyle != 2 || oGet || !hWnd) return;
    HWND e = GetDlgItem(hWnd, 1001);
    if (!e) return;
    TGet::ReDefineArgs r;
    r.nId = 1001;
    r.bSetGet = bSetGet;
    r.oWnd = this;
    r.nHelpId = nHelpId;
    r.cPicture = editArgs_.cPicture;
    r.nClrFore = Value(int64_t(nClrText));
    r.nClrBack = Value(int64_t(nClrPane));
    r.oFont = oFont;
    r.cMsg = cMsg;
    r.bChange = editArgs_.bEditChange;
    r.lReadOnly = true;
    oGet = TGet::ReDefine(r, e);
    oGet->lFocusCheck = false;   // the list checks for it
    // On leaving the edit, the typed text is bound, and the first item starting with it (case
    // ignored, spaces trimmed) is selected. The text is then written back because selecting may
    // replace it. If focus goes to a sibling window and bValid fails, focus returns to the edit.
    oGet->bLostFocus = [this](TWindow&, HWND next) {
        if (!hWnd) return Value();
        std::string text = GetWindowText(hWnd);
        Value v(text);
        if (bSetGet) bSetGet(&v);
        std::string t = upperText(trimmed(text));
        for (size_t i = 0; i < aItems.size() && !t.empty(); ++i)
            if (upperText(aItems[i]).starts_with(t)) {
                Select(int(i + 1));
                break;
            }
        SetWindowText(hWnd, text);
        auto nw = next ? core::OWNDFROMHWND(next) : nullptr;
        if (bValid && nw && nw->oWnd == oWnd && !bValid(*this) && oGet && oGet->hWnd) kit::SetFocus(oGet->hWnd);
        return Value();
    };
}

// Asks bSetGet for its value by passing nullptr; a number means positions are bound.
bool TComboBox::numeric() { return bSetGet && bSetGet(nullptr).isNumber(); }

// Exact match ignoring case and surrounding spaces, so " apple" finds "APPLE "; answers the
// 1-based position, or 0.
int TComboBox::lookup(const std::string& text) const {
    std::string t = upperText(trimmed(text));
    for (size_t i = 0; i < aItems.size(); ++i)
        if (upperText(trimmed(aItems[i])) == t) return int(i + 1);
    return 0;
}

// Prefix match without trimming, starting at 0-based index start, with a negative start read as 0.
// The result is 1-based, so start 2 with a hit on the third item gives 3.
int TComboBox::FindString(const std::string& text, int start) const {
    std::string t = upperText(text);
    for (size_t i = size_t(std::max(0, start)); i < aItems.size(); ++i)
        if (upperText(aItems[i]).starts_with(t)) return int(i + 1);
    return 0;
}

void TComboBox::bindPosition(int pos) {
    // Positions outside 1..size, or no bSetGet, bind nothing.
    if (pos < 1 || pos > int(aItems.size()) || !bSetGet) return;
    Value v = numeric() ? Value(pos) : Value(aItems[size_t(pos - 1)]);
    bSetGet(&v);
}

void TComboBox::Default() {
    Value v = bSetGet ? bSetGet(nullptr) : Value();
    // Blank means nil or only spaces. With lNoneChosen a blank value stays empty and is not
    // written back. Otherwise the first item (or "" for an empty list) becomes the value and is
    // bound.
    const bool blank = v.isNil() || (v.isText() && trimmed(v.asText()).empty());
    if (blank && lNoneChosen) {
        v = Value("");
    } else if (blank) {
        v = aItems.empty() ? Value("") : Value(aItems[0]);
        if (bSetGet) bSetGet(&v);
    }
    if (hWnd) {
        SendMessage(hWnd, CB_RESETCONTENT, 0, 0);
        for (auto& it : aItems) SendMessage(hWnd, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(&it));
    }
    // nAt is floored at 1 here; the Set that follows may lower it to 0 for a text not in a
    // drop-down list.
    nAt = v.isNumber() ? int(v.asDecimal().toInt64()) : lookup(v.isText() ? v.asText() : std::string());
    if (nAt < 1) nAt = 1;
    Set(v);
}

void TComboBox::Select(int pos) {
    // Out-of-range positions are ignored; the native list takes the 0-based index.
    if (pos < 1 || pos > int(aItems.size())) return;
    nAt = pos;
    if (hWnd) SendMessage(hWnd, CB_SETCURSEL, WPARAM(pos - 1), 0);
}

void TComboBox::Set(const Value& v) {
    if (v.isNumber()) {
        int pos = int(v.asDecimal().toInt64());
        // 0 is read as the first item, so Set(0) selects item 1 and binds 1; with three items
        // Set(5) does nothing.
        if (pos == 0) pos = 1;
        // Positions outside the list are never shown nor bound.
        if (pos < 1 || pos > int(aItems.size())) return;
        Select(pos);
        Value p(pos);
        if (bSetGet) bSetGet(&p);
        return;
    }
    std::string text = v.isText() ? v.asText() : std::string();
    // A text matching an item selects it and binds the text as given; any other text is still
    // bound and shown.
    if (int pos = lookup(text)) {
        Select(pos);
        if (bSetGet) bSetGet(&v);
        return;
    }
    Value t(text);
    if (bSetGet) bSetGet(&t);
    // A drop-down list cannot show a text outside its items: it shows no
    // item rather than the one chosen before (or the first), and nothing
    // counts as chosen, so picking any item afterwards is a change.
    if ((nComboStyle & 3) == 3) {
        nAt = 0;
        if (hWnd) SendMessage(hWnd, CB_SETCURSEL, WPARAM(-1), 0);
    }
    if (hWnd) SetWindowText(hWnd, text);
    if (oGet) oGet->DispText();
}

Value TComboBox::VarGet() {
    // With a window, the current selection wins and nAt follows it; with no selection the typed
    // text is answered. Without a window nAt decides, with "" when out of range.
    if (hWnd) {
        int sel = int(SendMessage(hWnd, CB_GETCURSEL, 0, 0));
        if (sel >= 0 && sel < int(aItems.size())) {
            nAt = sel + 1;
            return Value(aItems[size_t(sel)]);
        }
        return Value(GetWindowText(hWnd));
    }
    return nAt >= 1 && nAt <= int(aItems.size()) ? Value(aItems[size_t(nAt - 1)]) : Value("");
}

Value TComboBox::Change() {
    std::string text = hWnd ? GetWindowText(hWnd) : std::string();
    // CB_GETCURSEL gives -1 for no selection, so pos is 0 then.
    int pos = hWnd ? int(SendMessage(hWnd, CB_GETCURSEL, 0, 0)) + 1 : 0;
    Value cur = bSetGet ? bSetGet(nullptr) : Value();
    // A repeated position is ignored only while the bound value is non-empty; an empty one is
    // bound again.
    if (pos == nAt && !cur.isEmpty()) return Value();
    nAt = pos;
    bindPosition(pos);
    if (oGet) oGet->DispText();
    if (bChange) bChange(*this, Value(text));
    return Value();
}

// A selection binds its position or text; with none, the typed text is bound instead.
Value TComboBox::LostFocus(HWND next) {
    TControl::LostFocus(next);
    if (!hWnd) return Value();
    int sel = int(SendMessage(hWnd, CB_GETCURSEL, 0, 0));
    if (sel >= 0) {
        nAt = sel + 1;
        bindPosition(nAt);
    } else if (bSetGet) {
        Value t(GetWindowText(hWnd));
        bSetGet(&t);
    }
    return Value();
}

bool TComboBox::ValidCheck() { return bValid ? bValid(*this) : true; }

Value TComboBox::GotFocus(HWND prev) {
    // Each focus starts a fresh incremental search.
    cSearchKey.clear();
    return TControl::GotFocus(prev);
}

Value TComboBox::KeyChar(int nKey, unsigned nFlags) {
    // An empty list swallows every character.
    if (aItems.empty()) return Value(0);
    bool shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
    if (lIncSearch) {
        bool first = false;
        unsigned char c = static_cast<unsigned char>(nKey & 0xFF);
        // Without an edit, space restarts the search and jumps to the first item, firing bChange
        // only if the position moved.
        if (nKey == ' ' && !oGet) {
            cSearchKey.clear();
            first = true;
            int before = nAt;
            Set(numeric() ? Value(1) : Value(aItems[0]));
            if (nAt != before && bChange) bChange(*this, VarGet());
        } else if (nKey == ' ') {
            cSearchKey += ' ';
        } else if (nKey == 8) {
            if (!cSearchKey.empty()) cSearchKey.pop_back();
        } else if (nKey == 190) {
            cSearchKey += '.';
        } else if (nKey == int(VK_TAB) && oGet) {
            if (oWnd) {
                if (shift)
                    oWnd->GoPrevCtrl(hWnd);
                else
                    oWnd->GoNextCtrl(hWnd);
            }
            return Value(0);
        } else if (nKey >= 32) {
            // The key is upper-cased unless lCaseSensitive, to match items compared the same way.
            cSearchKey += char(lCaseSensitive ? c : upperChar(c));
        }
        // The whole key must equal a trimmed item: "AB" matches "ab " but not "abc". On a miss, a
        // plain list keeps the current position (at least 1), while an edit shows the typed key as
        // text. bChange fires each time with an edit, and without one only when the position moved
        // to a valid item.
        if (!first && nKey != int(VK_RETURN)) {
            int found = 0;
            for (size_t i = 0; i < aItems.size(); ++i) {
                std::string item = trimmed(aItems[i]);
                if ((lCaseSensitive ? item : upperText(item)) == cSearchKey) {
                    found = int(i + 1);
                    break;
                }
            }
            int before = nAt;
            Value v;
            if (!oGet) {
                int pos = found ? found : std::max(nAt, 1);
                v = numeric() ? Value(pos) : Value(aItems[size_t(pos - 1)]);
            } else {
                v = found ? (numeric() ? Value(found) : Value(aItems[size_t(found - 1)])) : Value(cSearchKey);
            }
            Set(v);
            if (oGet) oGet->SetPos(int(cSearchKey.size()) + 1);
            if (bChange && (oGet || (nAt != before && nAt >= 1 && nAt <= int(aItems.size()))))
                bChange(*this, VarGet());
        }
    }
    // Enter records itself as the window's last key and moves to the next control.
    if (nKey == int(VK_RETURN) && oWnd) {
        oWnd->nLastKey = int(VK_RETURN);
        oWnd->GoNextCtrl(hWnd);
        return Value(0);
    }
    if (lIncSearch) return Value(0);
    return Value();   // the list selects the next item starting with the letter
}

Value TComboBox::KeyDown(int nKey, unsigned nFlags) {
    // Escape is swallowed only while the list is open.
    if (nKey == int(VK_ESCAPE) && IsOpen()) {
        Close();
        return Value(0);
    }
    return TControl::KeyDown(nKey, nFlags);
}

Value TComboBox::HandleEvent(UINT nMsg, WPARAM wParam, LPARAM lParam) {
    // The close-up message is turned into the bCloseUp callback.
    if (nMsg == KM_CLOSEUP) {
        CloseUp();
        return Value(0);
    }
    return TControl::HandleEvent(nMsg, wParam, lParam);
}

void TComboBox::CloseUp() {
    if (bCloseUp) bCloseUp(*this);
}

void TComboBox::Open() {
    if (hWnd) SendMessage(hWnd, CB_SHOWDROPDOWN, 1, 0);
}
void TComboBox::Close() {
    if (hWnd) SendMessage(hWnd, CB_SHOWDROPDOWN, 0, 0);
}
// 1 while the list is dropped down, 0 otherwise or without a window.
int TComboBox::State() { return hWnd && SendMessage(hWnd, CB_GETDROPPEDSTATE, 0, 0) ? 1 : 0; }

void TComboBox::Refresh() {
    // The bound value is shown again through Set before the base refresh.
    if (bSetGet) Set(bSetGet(nullptr));
    TWindow::Refresh();
}

void TComboBox::Add(const std::string& item, int pos) {
    // Position 0 appends; any other goes through Insert.
    if (pos == 0) {
        aItems.push_back(item);
        if (hWnd) SendMessage(hWnd, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(&item));
        return;
    }
    Insert(item, pos);
}

void TComboBox::Insert(const std::string& item, int pos) {
    // Accepts 1..size+1: with three items, 4 appends and 5 is ignored. The native index pos-1
    // keeps both lists in step.
    if (pos < 1 || pos > int(aItems.size()) + 1) return;
    aItems.insert(aItems.begin() + (pos - 1), item);
    if (hWnd) SendMessage(hWnd, CB_INSERTSTRING, WPARAM(pos - 1), reinterpret_cast<LPARAM>(&item));
}

void TComboBox::Modify(const std::string& item, int pos) {
    if (pos < 1 || pos > int(aItems.size())) return;
    aItems[size_t(pos - 1)] = item;
    // The native list has no replace, so the string is deleted and reinserted at the same index,
    // then the selection read before is set again.
    if (hWnd) {
        int sel = int(SendMessage(hWnd, CB_GETCURSEL, 0, 0));
        SendMessage(hWnd, CB_DELETESTRING, WPARAM(pos - 1), 0);
        SendMessage(hWnd, CB_INSERTSTRING, WPARAM(pos - 1), reinterpret_cast<LPARAM>(&item));
        if (sel >= 0) SendMessage(hWnd, CB_SETCURSEL, WPARAM(sel), 0);
    }
}

void TComboBox::Del(int pos) {
    if (pos < 1 || pos > int(aItems.size())) return;
    aItems.erase(aItems.begin() + (pos - 1));
    if (hWnd) SendMessage(hWnd, CB_DELETESTRING, WPARAM(pos - 1), 0);
}

// The bound value is cleared to 0 or "" by its kind before the items go; with notify, Change
// reports the emptied list.
void TComboBox::Reset(bool notify) {
    Value empty = numeric() ? Value(0) : Value("");
    if (bSetGet) bSetGet(&empty);
    nAt = 0;
    aItems.clear();
    if (hWnd) SendMessage(hWnd, CB_RESETCONTENT, 0, 0);
    if (notify) Change();
}

void TComboBox::SetItems(std::vector<std::string> items, bool notify) {
    // Reset clears the bound value first, so Default then picks the first new item, or leaves it
    // blank under lNoneChosen. With notify, Change runs both after the reset and after the refill.
    Reset(notify);
    aItems = std::move(items);
    Default();
    if (notify) Change();
}

void TComboBox::SetBitmaps(const std::vector<std::string>& names) {
    lOwnerDraw = true;
    for (auto& n : names) {
        std::error_code ec;
        // A name that exists as a file is loaded from disk, otherwise as a resource. Null results
        // are kept so indexes still match the items.
        HBITMAP b = std::filesystem::exists(n, ec) ? LoadBitmapFile(n) : LoadBitmap(n);
        aBitmaps.push_back(b);
    }
    // The first bitmap's size sets the text offset and the row height for all items.
    if (!aBitmaps.empty() && aBitmaps[0]) {
        SIZE s = BitmapSize(aBitmaps[0]);
        nBmpWidth = s.cx;
        nBmpHeight = s.cy;
    }
}

// Owner-drawn items: the item's bitmap at the left, vertically centred and
// drawn transparently, the text after the first bitmap's width; then
// bDrawItem.  The shown item of the closed list is drawn the same way.
Value TComboBox::DrawItem(WPARAM nId, LPARAM pItem) {
    // With oPopup set, drawing is left to TControl.
    if (oPopup) return TControl::DrawItem(nId, pItem);
    const auto* d = reinterpret_cast<const DRAWITEMSTRUCT*>(pItem);
    if (!d || !lOwnerDraw || !d->hDC) return Value();
    HDC dc = d->hDC;
    RECT r = d->rcItem;
    bool lit = d->itemState & ODS_SELECTED;
    COLORREF back = lit ? GetSysColor(COLOR_HIGHLIGHT) : nClrPane;
    COLORREF fore = lit ? GetSysColor(COLOR_HIGHLIGHTTEXT) : nClrText;
    if (d->itemState & ODS_DISABLED) fore = GetSysColor(COLOR_GRAYTEXT);
    HBRUSH brush = CreateSolidBrush(back);
    FillRect(dc, &r, brush);
    DeleteObject(brush);
    int item = d->itemID;
    // A row with no item index gets only its background and bDrawItem.
    if (item >= 0 && size_t(item) < aItems.size()) {
        if (size_t(item) < aBitmaps.size() && aBitmaps[size_t(item)]) {
            SIZE s = BitmapSize(aBitmaps[size_t(item)]);
            DrawBitmap(dc, aBitmaps[size_t(item)], r.left + 1, r.top + (r.height() - s.cy) / 2, 0, 0, true);
        }
        // Text starts after the first bitmap's width plus 4 even on rows without a bitmap, so all
        // text lines up.
        RECT tr{r.left + nBmpWidth + 4, r.top, r.right, r.bottom};
        HGDIOBJ oldFont = oFont && oFont->hFont ? SelectObject(dc, HGDIOBJ(oFont->hFont)) : nullptr;
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, fore);
        DrawText(dc, aItems[size_t(item)], &tr, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        if (oldFont) SelectObject(dc, oldFont);
    }
    if (bDrawItem) bDrawItem(*this, *d);
    return Value(1);
}

Value TComboBox::FillMeasure(LPARAM pItem) {
    auto* m = reinterpret_cast<MEASUREITEMSTRUCT*>(pItem);
    // Without owner drawing or a known bitmap height, the default row height stands.
    if (!m || !lOwnerDraw || nBmpHeight <= 0) return Value();
    m->itemHeight = UINT(nBmpHeight);
    return Value(1);
}

Value TComboBox::Destroy() {
    // Bitmaps and the edit's TGet are released before the base class destroys the window.
    for (auto b : aBitmaps)
        if (b) DeleteObject(b);
    aBitmaps.clear();
    if (oGet) {
        oGet->Destroy();
        oGet.reset();
    }
    return TControl::Destroy();
}

}  // namespace ctb::controls
