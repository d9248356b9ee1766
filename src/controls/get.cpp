/*
 * Implements TGet, an edit field whose native EDIT window is mirrored by a picture buffer (oGet, a
 * TClipGet) tied to the bound value through bSetGet. While the buffer holds the focus
 * (oGet->HasFocus), KeyDown and KeyChar edit the buffer themselves and return 0, then redraw the
 * window from it (DispText) and put the caret at nPos (syncCaret). nPos and oGet->Pos count from
 * 1, while the edit control's selection counts from 0. GotFocus loads the buffer from the value.
 * LostFocus and ValidCheck write it back with Assign, except that an impossible date or an
 * unreadable amount is left on screen for the user to correct. Clipboard, spinner and design-mode
 * handles all work through the same buffer.
 */
#include "controls/get.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <typeinfo>

#include "controls/bar.h"
#include "controls/combo.h"
#include "core/dialog.h"
#include "kit/bitmap.h"
#include "core/resources.h"
#include "kit/clipboard.h"
#include "kit/gdi.h"
#include "kit/msgbox.h"
#include "kit/window.h"
#include "rt/text.h"

namespace ctb::controls {

using namespace ctb::kit;

// Settings shared by every field. lClrFocus turns on the focus colour nClrFocus, and lBell beeps
// on refused keys. With lConfirm off, filling a field moves on to the next control.
bool TGet::lDisColors = false;
bool TGet::lClrFocus = false;
Value TGet::nClrFocus = Value(int64_t(RGB(235, 235, 145)));
bool TGet::lBell = false;
bool TGet::lConfirm = true;

namespace {

// A colour may be a number or a callable that returns one. A non-number or a negative result gives
// the fallback, so -1 keeps the pane colour.
COLORREF colourOf(const Value& v, COLORREF fallback) {
    Value c = v.isCallable() ? v() : v;
    if (!c.isNumber() || c.asDecimal().sign() < 0) return fallback;
    return COLORREF(c.asDecimal().toInt64());
}

// The high bit of GetKeyState means the key is down at this moment.
bool shiftDown() { return (GetKeyState(VK_SHIFT) & 0x8000) != 0; }
bool ctrlDown() { return (GetKeyState(VK_CONTROL) & 0x8000) != 0; }
bool altDown() { return (GetKeyState(VK_MENU) & 0x8000) != 0; }

// Only blanks are stripped; tabs and other white space stay.
std::string rtrim(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}
std::string trim(std::string s) {
    s = rtrim(std::move(s));
    size_t b = s.find_first_not_of(' ');
    return b == std::string::npos ? std::string() : s.substr(b);
}

// A field with no binding edits its own 50-blank text, kept in a shared Value. Called with a
// pointer, the lambda stores the value and returns it; called with null, it returns the stored
// value.
TGet::Binding privateText() {
    auto v = std::make_shared<Value>(std::string(50, ' '));
    return [v](const Value* n) { return n ? (*v = *n) : *v; };
}

}  // namespace

// ---- creation ----------------------------------------------------------------------------

std::shared_ptr<TGet> TGet::New(const NewArgs& a) {
    auto g = std::make_shared<TGet>();
    g->cNativeClass = "EDIT";
    g->lFocusCheck = true;
    // With no parent given, the field goes into the default window.
    TWindow* parent = a.oWnd ? a.oWnd : core::GETWNDDEFAULT();
    Binding bind = a.bSetGet ? a.bSetGet : privateText();
    g->bSetGet = bind;
    g->cPicture = a.cPicture;
    g->oGet = std::make_unique<TClipGet>(bind, a.cVarName, a.cPicture);
    g->cVarName = a.cVarName;
    g->lReadOnly = a.lReadOnly;
    g->lPassword = a.lPassword;
    g->lCenter = a.lCenter;
    g->lRight = a.lRight;
    g->bChange = a.bChange;
    g->bAction = a.bAction;
    g->cBmpName = a.cBmpName;
    g->cCueText = a.cCueText;
    g->cMsg = a.cMsg;
    g->lUpdate = a.lUpdate;
    g->nHelpId = a.nHelpId;
    g->oCursor = a.oCursor;
    g->lDesign = a.lDesign;
    g->bMin = a.bMin;
    g->bMax = a.bMax;
    if (a.bValid) g->bValid = [f = a.bValid](TWindow& w) { return f(static_cast<TGet&>(w)); };
    if (a.bWhen) g->bWhen = [f = a.bWhen](TWindow& w) { return f(static_cast<TGet&>(w)); };
    g->nClrText = a.nClrFore.isNumber() ? COLORREF(a.nClrFore.asDecimal().toInt64()) : GetSysColor(COLOR_WINDOWTEXT);
    g->nClrPane = a.nClrBack.isNumber() ? COLORREF(a.nClrBack.asDecimal().toInt64()) : GetSysColor(COLOR_WINDOW);
    if (a.oFont)
        g->oFont = a.oFont->Raise();
    else if (a.lPassword)
        g->oFont = core::TFont::New("Arial", 0, 14, true);

    // The value formatted by the picture gives the default width and the length of a password
    // mask.
    std::string text = bufferForm(g->oGet->VarGet(), a.cPicture).text;
    // Without lPixel, rows are 13 pixels and columns 8: row 2, column 5 gives top 26, left 40.
    int top = a.lPixel ? int(a.nRow) : int(a.nRow * 13);
    int left = a.lPixel ? int(a.nCol) : int(a.nCol * 8);
    // For example, with no width given and a 10-character text, the width is (1+10)*3.5, truncated
    // to 38. A spinner adds 20 for its arrows.
    int width = a.nWidth > 0 ? a.nWidth : int((1 + text.size()) * 3.5);
    if (a.lSpinner) width += 20;
    // The default height is the font's height, but never under 12.
    int height = a.nHeight > 0 ? a.nHeight : (g->oFont ? std::max(12, std::abs(g->oFont->nHeight)) : 12);
    if (a.lSpinner) height = std::max(height, 15);
    DWORD style = ES_AUTOHSCROLL;
    if (!a.lReadOnly) style |= WS_TABSTOP;
    if (a.lReadOnly) style |= ES_READONLY;
    if (a.lCenter) style |= ES_CENTER;
    if (a.lRight) style |= ES_RIGHT;
    if (!a.lNoBorder) style |= WS_BORDER;
    if (a.lSpinner) style |= WS_VSCROLL;
    // A password shows one asterisk per character, trailing blanks excluded.
    if (a.lPassword) text = std::string(rtrim(text).size(), '*');
    g->Place(parent, top, left, width, height, text, style);
    if (g->hWnd) {
        if (g->oFont) g->SetFont(g->oFont);
        // With an action button, the right margin equals the height, so the text never runs under
        // the square button.
        g->SetMargins(1, g->bAction ? height : 1);
        g->CreateButton();
        if (g->lDesign) g->oDots = TDots::New(*g);
    }
    if (a.lSpinner) g->Spinner(a.bUp, a.bDown, a.bMin, a.bMax);
    return g;
}

// The design-mode handles go before the control's own window is destroyed.
Value TGet::Destroy() {
    if (oDots) oDots->End();
    oDots.reset();
    return TControl::Destroy();
}

std::shared_ptr<TGet> TGet::ReDefine(const ReDefineArgs& a, HWND existing) {
    auto g = std::make_shared<TGet>();
    g->cNativeClass = "EDIT";
    g->lFocusCheck = true;
    g->nId = a.nId;
    g->oWnd = a.oWnd;
    Binding bind = a.bSetGet ? a.bSetGet : privateText();
    // A nil value becomes 30 blanks, so that the buffer has a width to edit.
    if (bind(nullptr).isNil()) {
        Value blanks(std::string(30, ' '));
        bind(&blanks);
    }
    g->bSetGet = bind;
    g->cPicture = a.cPicture;
    g->oGet = std::make_unique<TClipGet>(bind, a.cVarName, a.cPicture);
    g->lReadOnly = a.lReadOnly;
    g->bChange = a.bChange;
    g->cMsg = a.cMsg;
    g->lUpdate = a.lUpdate;
    g->nHelpId = a.nHelpId;
    g->cCueText = a.cCueText;
    if (a.bValid) g->bValid = [f = a.bValid](TWindow& w) { return f(static_cast<TGet&>(w)); };
    if (a.bWhen) g->bWhen = [f = a.bWhen](TWindow& w) { return f(static_cast<TGet&>(w)); };
    g->nClrText = a.nClrFore.isNumber() ? COLORREF(a.nClrFore.asDecimal().toInt64()) : GetSysColor(COLOR_WINDOWTEXT);
    g->nClrPane = a.nClrBack.isNumber() ? COLORREF(a.nClrBack.asDecimal().toInt64()) : GetSysColor(COLOR_WINDOW);
    if (a.oFont) g->oFont = a.oFont->Raise();
    // An existing dialog item is adopted: subclassed through Link, then given the value's text.
    if (existing) {
        g->hWnd = existing;
        g->Link(true);
        g->DispText();
    }
    return g;
}

void TGet::Initiate(HWND hDlg) {
    TControl::Initiate(hDlg);
    if (!hWnd) return;
    // The password flag also comes from a resource's ES_PASSWORD style.
    if (GetWindowStyle(hWnd) & ES_PASSWORD) lPassword = true;
    // The buffer takes the focus only briefly: for an 'R' picture, it reports the first editable
    // position, which becomes nPos.
    oGet->SetFocus();
    DispText();
    if (PictureMask::parse(cPicture).has('R')) nPos = oGet->FirstEditable();
    oGet->KillFocus();
    // The margins and the button are applied here because the resource window only exists now.
    SetMargins(1, bAction ? nHeight() : 1);
    CreateButton();
    spinnerBar();
}

void TGet::CreateButton() {
    // Only a plain TGet gets the button, not a subclass, and it gets it only once (oBtn).
    if (!bAction || !hWnd || oBtn || typeid(*this) != typeid(TGet)) return;
    int h = nHeight(), w = nWidth();
    TBtnBmp::NewArgs a;
    a.oWnd = this;
    a.nTop = 0;
    // The button is square and 4 pixels smaller than the field: a field 22 high gets an 18 by 18
    // button.
    a.nHeight = a.nWidth = std::max(1, h - 4);
    std::error_code ec;
    if (!cBmpName.empty()) {
        // cBmpName is used as a file when such a file exists, and otherwise as a resource name.
        if (std::filesystem::exists(cBmpName, ec))
            a.cBmpFile1 = cBmpName;
        else
            a.cResName1 = cBmpName;
        // With lAdjustBtn, the button is as wide as the bitmap plus 5, and the right margin grows
        // to match.
        if (lAdjustBtn) {
            HBITMAP probe = a.cBmpFile1.empty() ? LoadBitmap(a.cResName1) : LoadBitmapFile(a.cBmpFile1);
            if (probe) {
                a.nWidth = BitmapSize(probe).cx + 5;
                DeleteObject(probe);
                SetMargins(margins_.first, a.nWidth);
            }
        }
        // The button leaves 20 pixels for the spinner arrows, otherwise a 4-pixel gap.
        a.nLeft = w - a.nWidth - (lSpinner ? 20 : 4);
        a.lTransparent = lBtnTransparent;
    } else {
        a.nLeft = w - h - (lSpinner ? 20 : 0);
        a.cCaption = "...";
    }
    a.lBorder = !lBtnTransparent;
    // A cancel button: moving the focus onto it checks nothing.
    a.lCancel = true;
    // After the action, the focus returns to the field.
    a.bAction = [this](TBtnBmp&) {
        if (bAction) bAction(*this);
        if (hWnd) kit::SetFocus(hWnd);
        return Value();
    };
    oBtn = TBtnBmp::New(a);
}

std::string TGet::cToChar() const { return "EDIT"; }

// Gives one resource line: with indent 3 and nId 101 it reads "   EDITTEXT 101, top, left, width,
// height".
std::string TGet::SaveToRC(int indent) {
    CoorsUpdate();
    return std::string(size_t(std::max(0, indent)), ' ') + "EDITTEXT " + std::to_string(nId) + ", " +
           std::to_string(nTop) + ", " + std::to_string(nLeft) + ", " + std::to_string(nWidth()) + ", " +
           std::to_string(nHeight()) + "\r\n";
}

std::string TGet::cGenPrg(const std::string& /*cFile*/, bool /*lFlag*/) {
    CoorsUpdate();
    // A field with no variable name is written as "oGet" followed by its id.
    std::string out = "   @ " + std::to_string(nTop) + ", " + std::to_string(nLeft) + " GET " +
                      (cVarName.empty() ? "oGet" + std::to_string(nId) : cVarName);
    if (!cPicture.empty()) out += " PICTURE \"" + cPicture + "\"";
    return out + " OF oWnd SIZE " + std::to_string(nWidth()) + ", " + std::to_string(nHeight()) + " PIXEL\r\n";
}

// ---- text and caret ------------------------------------------------------------------------

bool TGet::insideCombo() const { return dynamic_cast<const TComboBox*>(oWnd) != nullptr; }

void TGet::DispText() {
    if (!hWnd) return;
    std::string text;
    Value v = oGet->VarGet();
    // While the field is being edited, the window shows the raw buffer; otherwise it shows the
    // value formatted by the picture.
    std::string buf = oGet->HasFocus ? oGet->Buffer : bufferForm(v, cPicture).text;
    if (lPassword)
        text = std::string(rtrim(buf).size(), lPassword ? '*' : ' ');
    else if (!cCueText.empty() && v.isEmpty() && !lFocused)
        text.clear();
    else
        text = buf;
    // The text is written only when it differs, so an unchanged text is never set again.
    if (GetWindowText(hWnd) != text) SetWindowText(hWnd, text);
}

void TGet::syncCaret() {
    if (!hWnd) return;
    // nPos counts from 1 and EM_SETSEL from 0: nPos 1 puts an empty selection before the first
    // character.
    int p = std::max(0, nPos - 1);
    SendMessage(hWnd, EM_SETSEL, WPARAM(p), LPARAM(p));
}

void TGet::EditUpdate() {
    if (oGet->HasFocus) DispText();
    syncCaret();
}

void TGet::GoHome() {
    oGet->Home();
    if (oGet->Type == 'N') oGet->Clear = true;
    nPos = oGet->Pos;
    syncCaret();
}

void TGet::GetSelPos(int& start, int& end) {
    DWORD s = 0, e = 0;
    if (hWnd) SendMessage(hWnd, EM_GETSEL, WPARAM(&s), LPARAM(&e));
    start = int(s);
    end = int(e);
}

std::string TGet::GetSel() {
    int s, e;
    GetSelPos(s, e);
    if (s == e || !hWnd) return {};
    std::string t = GetWindowText(hWnd);
    // The start is clamped to the text, so a selection past its end gives an empty string.
    return t.substr(size_t(std::min<int>(s, int(t.size()))), size_t(e - s));
}

void TGet::HideSel() {
    // A start of -1 removes the selection and leaves the caret.
    if (hWnd) SendMessage(hWnd, EM_SETSEL, WPARAM(-1), 0);
}
void TGet::SelectAll() {
    if (hWnd) SendMessage(hWnd, EM_SETSEL, 0, LPARAM(-1));
}

// Takes 1-based positions: SetPos(3) selects at offset 2. The buffer caret follows only while it
// has the focus.
void TGet::SetPos(int start, std::optional<int> end) {
    int e = end.value_or(start);
    if (hWnd) SendMessage(hWnd, EM_SETSEL, WPARAM(std::max(0, start - 1)), LPARAM(std::max(0, e - 1)));
    nPos = start;
    if (oGet->HasFocus) oGet->Pos = start;
}

// Unlike SetPos, passes the positions to the control unchanged (0-based), yet still stores start
// in nPos.
void TGet::SetSel(int start, std::optional<int> end) {
    int e = end.value_or(start);
    if (hWnd) SendMessage(hWnd, EM_SETSEL, WPARAM(start), LPARAM(e));
    nPos = start;
}

void TGet::SetMargins(int left, int right) {
    margins_ = {left, right};
    // wParam 3 sets both the left and the right margin.
    if (hWnd) SendMessage(hWnd, EM_SETMARGINS, 3, MAKELPARAM(left, right));
}

// Removes [start, end) from the buffer and pads the end with blanks, so the width never changes:
// "ABCDE" with 1..3 becomes "ADE  ". The result is then stored, and numbers and dates are
// reformatted.
void TGet::GetDelSel(int start, int end) {
    if (!oGet->HasFocus) return;
    std::string& b = oGet->Buffer;
    start = std::clamp(start, 0, int(b.size()));
    end = std::clamp(end, start, int(b.size()));
    b.erase(size_t(start), size_t(end - start));
    b.append(size_t(end - start), ' ');
    oGet->Changed = true;
    oGet->Assign();
    if (oGet->Type == 'N' || oGet->Type == 'D') oGet->UpdateBuffer();
    oGet->Reset();
    // The caret goes after the deleted part, but never before the first editable position.
    oGet->Pos = std::max(start + 1, oGet->FirstEditable());
    nPos = oGet->Pos;
}

void TGet::takeWindowText(bool padded) {
    if (!hWnd || !oGet->HasFocus) return;
    std::string t = GetWindowText(hWnd);
    size_t w = oGet->Buffer.size();
    // The window text is padded with blanks to the buffer width, then cut to it. With width 10,
    // "abc" becomes "abc" plus 7 blanks.
    if (padded || t.size() < w) t.resize(std::max(t.size(), w), ' ');
    t.resize(w);
    oGet->Buffer = t;
    oGet->Changed = true;
}

std::string TGet::cText() { return hWnd ? GetWindowText(hWnd) : std::string(); }

void TGet::cText(const Value& v) {
    // Stores the value, then rebuilds the buffer and the window from it.
    oGet->VarPut(v);
    Refresh();
}

// Gives the buffer the focus so that it reloads from the value. The buffer keeps the focus
// afterwards.
void TGet::Refresh() {
    oGet->SetFocus();
    oGet->UpdateBuffer();
    DispText();
    GoHome();
}

void TGet::Assign() { oGet->Assign(); }

void TGet::VarPut(const Value& v) {
    if (bSetGet) bSetGet(&v);
}

// Original is the value as it was when the buffer took the focus.
void TGet::UnDo() { cText(oGet->Original); }

void TGet::runChange(int key, unsigned flags) {
    if (bChange) bChange(key, flags, *this);
}

// True if the buffer was marked changed, or if, while it has the focus, its value no longer
// matches Original exactly.
bool TGet::changedSinceFocus() const {
    return oGet->Changed || (oGet->HasFocus && !oGet->UnTransform().exactEquals(oGet->Original));
}

// ---- clipboard -------------------------------------------------------------------------------

void TGet::Copy() {
    TClipBoard clip(CF_TEXT, hWnd);
    // If the clipboard cannot be opened, the user is told and nothing is copied.
    if (!clip.Open()) {
        MsgAlert("The clipboard is not available now!");
        return;
    }
    clip.Clear();
    // A password field never hands out what it hides.
    clip.SetText(lPassword ? std::string() : GetSel());
    clip.Close();
}

void TGet::Cut() {
    if (lReadOnly) {
        MsgAlert("The get is read only!", "Can't cut");
        return;
    }
    int s, e;
    GetSelPos(s, e);
    Copy();
    // Only a real selection is deleted; with none, Cut only copies an empty text.
    if (s != e) GetDelSel(s, e);
    oGet->Assign();
    EditUpdate();
    runChange(0, 0);
}

void TGet::Paste(std::optional<std::string> given) {
    if (lReadOnly) return;
    std::string text;
    if (given) {
        text = *given;
    } else {
        TClipBoard clip(CF_TEXT, hWnd);
        if (!clip.Open()) {
            MsgAlert("The clipboard is not available!");
            return;
        }
        text = clip.GetText();
        clip.Close();
    }
    // Blanks are trimmed from both ends of the pasted text; a text that trims to nothing is
    // ignored.
    text = trim(text);
    if (text.empty()) return;
    if (!oGet->HasFocus) oGet->SetFocus();
    // Inserted into what the buffer holds: a password field's window shows
    // only its mask characters, which must never become its value.
    std::string base = lPassword || !hWnd ? oGet->Buffer : GetWindowText(hWnd);
    int s, e;
    GetSelPos(s, e);
    // The text goes in at the caret, or replaces the selection. Example: buffer "AB" plus 6
    // blanks, caret 3, paste "XYZ" gives "ABXYZ" plus 3 blanks, and nPos becomes 6.
    size_t at = size_t(std::clamp(nPos - 1, 0, int(base.size())));
    if (s != e && !lPassword) {
        base.erase(size_t(s), size_t(e - s));
        at = size_t(s);
    }
    base.insert(at, text);
    size_t w = oGet->Buffer.size();
    // Characters beyond the buffer width are dropped.
    base.resize(w, ' ');
    oGet->Buffer = base;
    oGet->Changed = true;
    oGet->Assign();
    // Numbers and dates are reformatted from the stored value.
    if (oGet->Type != 'C') oGet->UpdateBuffer();
    nPos = std::min(int(at + text.size()) + 1, int(w) + 1);
    // The buffer caret never goes past the last editable position.
    oGet->Pos = std::min(nPos, std::max(1, oGet->LastEditable()));
    DispText();
    syncCaret();
    runChange(0, 0);
}

// ---- focus -----------------------------------------------------------------------------------

Value TGet::GotFocus(HWND prev) {
    lFocused = true;
    oGet->VarGet();
    if (!lDesign) {
        // While a number has the focus, it is edited with the editing form of its picture.
        // LostFocus puts the display picture back.
        std::string want = oGet->Type == 'N' && !cPicture.empty() ? editingPicture(cPicture) : cPicture;
        // A field given the focus back over an impossible date keeps what
        // was typed; any other takes its value afresh.
        const bool keepTyped = oGet->HasFocus && (oGet->BadDate || !oGet->Unreadable().empty());
        if (!keepTyped && oGet->Picture() != want) oGet->SetPicture(want);
        if (!keepTyped) {
            // The focus is taken off and given back, so that the buffer reloads from the current
            // value.
            if (oGet->HasFocus) oGet->KillFocus();
            oGet->SetFocus();
        }
        if (lClrFocus) {
            nOldClrPane = nClrPane;
            SetColor(nClrText, colourOf(nClrFocus, nClrPane));
        }
        DispText();
        // Numbers, dates and pictures whose first position is fixed take the buffer's starting
        // caret. Others keep nPos, clamped to 1 through width+1.
        if (oGet->Type == 'N' || oGet->Type == 'D' || oGet->FirstEditable() != 1)
            nPos = oGet->Pos;
        else
            nPos = std::clamp(nPos, 1, int(oGet->Buffer.size()) + 1);
        oGet->Pos = std::min(nPos, std::max(1, int(oGet->Buffer.size())));
        syncCaret();
    }
    return TControl::GotFocus(prev);
}

Value TGet::LostFocus(HWND next) {
    TWindow::LostFocus(next);
    if (!oGet->HasFocus) return Value();
    // An amount typed with a misplaced thousands dot is kept as typed, not
    // stored, until the VALID check has said why.
    const bool unreadable = !oGet->Unreadable().empty();
    // If the window text has come to differ from the buffer, it is taken in, padded to the buffer
    // width, and stored unless the field is read-only.
    if (!unreadable && !lPassword && hWnd && GetWindowText(hWnd) != oGet->Buffer) {
        takeWindowText(true);
        if (!lReadOnly) oGet->Assign();
    }
    // A number switches back from its editing picture to its display picture.
    if (oGet->Type == 'N' && !cPicture.empty() && !unreadable) {
        if (!lReadOnly && oGet->Changed) oGet->Assign();
        oGet->SetPicture(cPicture);
    }
    if (!oGet->BadDate && !unreadable && !lReadOnly && changedSinceFocus()) oGet->Assign();
    if (lClrFocus) SetColor(nClrText, nOldClrPane);
    if (unreadable) {
        DispText();
    } else if (oGet->BadDate) {
        nPos = 1;
        oGet->Pos = 1;
        DispText();
    } else {
        // A read-only field drops its changed mark before the buffer lets go of the focus.
        if (lReadOnly) oGet->Changed = false;
        oGet->KillFocus();
        DispText();
    }
    return Value();
}

void TGet::sayRefusal(const std::string& why) {
    MessageBeep(0);
    // Owned by the top window: a field inside a cell editor (a child
    // dialog) must not give the box a child for its owner.
    MessageBox(hWnd ? GetAncestorTop(hWnd) : nullptr, why, kAmountRefusalTitle, MB_OK | MB_ICONSTOP);
}

// Returns false, and tells the user why, while the typed text cannot be read. The caret goes back
// to where the buffer stopped.
bool TGet::TypedReadable() {
    if (!oGet->HasFocus || lReadOnly) return true;
    const std::string why = oGet->Unreadable();
    if (why.empty()) return true;
    sayRefusal(why);
    nPos = oGet->Pos;
    DispText();
    syncCaret();
    return false;
}

bool TGet::ValidCheck() {
    if (oGet->HasFocus && oGet->BadDate) {
        // An impossible date is refused with a word: what was typed stays in
        // the field, which keeps the focus, for the user to correct it.
        const std::string typed = oGet->Buffer;
        MessageBeep(0);
        MsgStop("La data " + typed + " non esiste.\rCorreggerla o cancellarla.", "Data non valida");
        nPos = 1;
        oGet->Pos = 1;
        DispText();
        return false;
    }
    if (!TypedReadable()) return false;
    // The checks run in order: an impossible date, then unreadable text, then storing the buffer,
    // then bValid. A refusal clears the parent's last key.
    if (oGet->HasFocus && !lReadOnly) oGet->Assign();
    if (!bValid) return true;
    bool ok = bValid(*this);
    if (!ok && oWnd) oWnd->nLastKey = 0;
    return ok;
}

// ---- keys --------------------------------------------------------------------------------------

Value TGet::HandleEvent(UINT nMsg, WPARAM wParam, LPARAM lParam) {
    switch (nMsg) {
        case WM_GETDLGCODE:
            // With more than one control, a navigation key is recorded on the parent. All keys are
            // requested, so Tab, Enter and the arrows reach KeyDown and KeyChar instead of the
            // dialog.
            if (oWnd && oWnd->aControls.size() > 1) {
                int key = int(wParam);
                if (key == int(VK_TAB) && shiftDown()) key = kShiftTab;
                if (key == int(VK_TAB) || key == kShiftTab || key == int(VK_RETURN) || key == int(VK_UP) ||
                    key == int(VK_DOWN))
                    oWnd->nLastKey = key;
            }
            return Value(int(DLGC_WANTALLKEYS));
        case WM_KEYUP:
            // The release of an arrow key is swallowed, since KeyDown has already moved between
            // controls.
            if (wParam == VK_UP || wParam == VK_DOWN) return Value(0);
            break;
        case WM_CUT:
            Cut();
            return Value(0);
        case WM_PASTE:
            if (oGet->HasFocus) Paste();
            return Value(0);
        case WM_CLEAR:
            if (lReadOnly) return Value(0);
            if (!oGet->HasFocus) oGet->SetFocus();
            // Clear blanks the whole buffer and puts the caret at 1.
            std::fill(oGet->Buffer.begin(), oGet->Buffer.end(), ' ');
            oGet->Changed = true;
            oGet->Pos = 1;
            nPos = 1;
            oGet->Assign();
            EditUpdate();
            runChange(0, 0);
            return Value(0);
        default: break;
    }
    return TControl::HandleEvent(nMsg, wParam, lParam);
}

Value TGet::KeyDown(int nKey, unsigned nFlags) {
    // A bKeyDown that returns numeric zero consumes the key.
    nLastKey = nKey;
    if (bKeyDown) {
        Value r = bKeyDown(nKey, nFlags);
        if (r.isNumber() && r.asDecimal().isZero()) return Value(0);
    }
    bool shift = shiftDown(), ctrl = ctrlDown();
    // The length is 0 while the buffer does not have the focus.
    int len = int(oGet->HasFocus ? oGet->Buffer.size() : 0);
    switch (nKey) {
        case VK_PRIOR:
        case VK_NEXT:
            // With a spinner, Page Up decrements and Page Down increments.
            if (lSpinner && !lReadOnly) {
                if (nKey == int(VK_PRIOR))
                    Dec();
                else
                    Inc();
            }
            return Value(0);
        case VK_UP:
        case VK_DOWN:
            // Up and Down move between controls; with a single control, the base class handles
            // them.
            if (oWnd && oWnd->aControls.size() > 1) {
                oWnd->nLastKey = nKey;
                if (nKey == int(VK_UP))
                    oWnd->GoPrevCtrl(hWnd);
                else
                    oWnd->GoNextCtrl(hWnd);
                return Value(0);
            }
            return TControl::KeyDown(nKey, nFlags);
        case VK_LEFT:
            if (!oGet->HasFocus) return Value(0);
            // A caret past the end is first pulled back to the last position.
            if (nPos > len) oGet->Pos = len;
            if (ctrl)
                oGet->WordLeft();
            else
                oGet->Left();
            nPos = std::max(1, oGet->Pos);
            syncCaret();
            return Value(0);
        case VK_RIGHT: {
            if (!oGet->HasFocus) return Value(0);
            int before = oGet->Pos;
            if (ctrl)
                oGet->WordRight();
            else
                oGet->Right();
            // If the buffer caret did not move, Right goes past the end, to len+1: with width 5
            // and the caret at 5, nPos becomes 6.
            if (oGet->Pos != before)
                nPos = oGet->Pos;
            else if (nPos >= len)
                nPos = len + 1;
            else if (nPos == oGet->LastEditable())
                nPos = len + 1;
            syncCaret();
            return Value(0);
        }
        case VK_INSERT:
            if (shift) {
                if (!lReadOnly) Paste();
                return Value(0);
            }
            // Insert toggles Get::InsertMode, a single setting shared by all fields.
            if (!ctrl) Get::InsertMode = !Get::InsertMode;
            return Value(0);
        case VK_HOME:
        case VK_END:
            if (shift) return Value();   // the edit control extends the selection
            if (!oGet->HasFocus) return Value(0);
            if (nKey == int(VK_HOME)) {
                oGet->Home();
                nPos = oGet->Pos;
            } else {
                oGet->End();
                nPos = oGet->Pos;
                // End on a filled last position puts the caret after it, as in a full "12345" with
                // width 5, where nPos becomes 6.
                if (nPos == oGet->LastEditable() && oGet->Buffer[size_t(nPos - 1)] != ' ') nPos = len + 1;
            }
            syncCaret();
            return Value(0);
        case VK_DELETE:
        case VK_BACK: {
            if (lReadOnly || !oGet->HasFocus) return Value(0);
            int s, e;
            GetSelPos(s, e);
            // A selection is deleted whichever key is used; Shift+Delete also copies it first.
            if (s != e) {
                if (shift && nKey == int(VK_DELETE)) Copy();
                GetDelSel(s, e);
            } else if (nKey == int(VK_DELETE)) {
                oGet->Pos = nPos;
                oGet->Delete();
            } else {
                oGet->Pos = std::min(nPos, len + 1);
                oGet->BackSpace();
                nPos = oGet->Pos;
            }
            EditUpdate();
            runChange(nKey, nFlags);
            return Value(0);
        }
        case VK_TAB:
        case VK_RETURN:
        case VK_ESCAPE:
            // Tab and Enter only note the key here; KeyChar moves on.
            if (oWnd && nKey != int(VK_ESCAPE)) oWnd->nLastKey = (nKey == int(VK_TAB) && shift) ? kShiftTab : nKey;
            return Value(0);   // handled as characters
        default: break;
    }
    if (ctrl && !altDown()) {
        if (nKey == 'V') {
            if (!lReadOnly) Paste();
            return Value(0);
        }
        if (nKey == 'X') {
            if (!lReadOnly) Cut();
            return Value(0);
        }
        if (nKey == 'C') {
            Copy();
            return Value(0);
        }
    }
    // Other keys go to a registered key handler, if one exists.
    if (const core::KeyHandler* h = core::keyHandler(nKey)) {
        (*h)("", 0, this);
        return Value(0);
    }
    return Value();
}

Value TGet::KeyChar(int nKey, unsigned nFlags) {
    if (bKeyChar) {
        Value r = bKeyChar(nKey, nFlags);
        if (r.isNumber() && r.asDecimal().isZero()) return Value(0);
    }
    if (nKey == int(VK_ESCAPE)) {
        if (oWnd) oWnd->KeyChar(nKey, nFlags);
        return Value(0);
    }
    unsigned char c = static_cast<unsigned char>(nKey & 0xFF);
    // A picture with '!' turns typed letters into capitals.
    if (PictureMask::parse(cPicture).has('!')) c = upperChar(c);
    // Inside a combo box, moving goes through the combo's parent and starts from the combo's
    // window.
    TWindow* mover = insideCombo() && oWnd->oWnd ? oWnd->oWnd : oWnd;
    if (nKey == int(VK_TAB)) {
        if (shiftDown()) {
            // On Shift+Tab, a changed field leaves only if bChange returns logical true. On Tab or
            // Enter, only a false return stops it.
            if (bChange && changedSinceFocus()) {
                Value r = bChange(nKey, nFlags, *this);
                if (!(r.isLogical() && r.asBool())) return Value(0);
            }
            if (mover) {
                mover->nLastKey = kShiftTab;
                mover->GoPrevCtrl(insideCombo() ? oWnd->hWnd : hWnd);
            }
            return Value(0);
        }
    }
    if (nKey == int(VK_TAB) || nKey == int(VK_RETURN)) {
        if (bChange && changedSinceFocus()) {
            Value r = bChange(nKey, nFlags, *this);
            if (r.isLogical() && !r.asBool()) return Value(0);
        }
        // In a dialog, Enter clicks the default button if there is one and it is enabled, instead
        // of moving on.
        if (nKey == int(VK_RETURN) && oWnd && oWnd->isDialog() && oWnd->hWnd) {
            LRESULT def = SendMessage(oWnd->hWnd, DM_GETDEFID, 0, 0);
            if (HIWORD(def) == DC_HASDEFID) {
                HWND btn = GetDlgItem(oWnd->hWnd, LOWORD(def));
                if (btn && IsWindowEnabled(btn)) {
                    SendMessage(oWnd->hWnd, WM_COMMAND, MAKEWPARAM(LOWORD(def), BN_CLICKED), LPARAM(btn));
                    return Value(0);
                }
            }
        }
        if (mover) {
            mover->nLastKey = nKey;
            mover->GoNextCtrl(insideCombo() ? oWnd->hWnd : hWnd);
        }
        return Value(0);
    }
    // Control characters (Backspace, Ctrl+V ...) were handled as keys.
    if (nKey < 32) return Value(0);
    if (lReadOnly) return Value(0);
    if (nKey >= 32 && nKey <= 255) {
        if (!oGet->HasFocus) return Value(0);
        int len = int(oGet->Buffer.size());
        // With the caret past the end, there is no room to type: the key is refused, with a beep
        // if lBell is set.
        if (nPos > len) {
            if (lBell) MessageBeep(0);
            return Value(0);
        }
        int s, e;
        GetSelPos(s, e);
        // Typing replaces the selection, except in a password field.
        if (s != e && !lPassword) GetDelSel(s, e);
        oGet->Pos = nPos;
        // The picture buffer reads "." and "," of a number (thousands dot,
        // decimal comma) as well as the digits.
        if (Get::InsertMode)
            oGet->Insert(c);
        else
            oGet->Overstrike(c);
        if (oGet->Rejected && lBell) MessageBeep(0);
        nPos = oGet->Pos;
        EditUpdate();
        if (!oGet->Refusal.empty()) {
            // An amount that cannot be read as typed is said, never cut.
            sayRefusal(oGet->Refusal);
            return Value(0);
        }
        // TypeOut means the field is full. With lConfirm off, the focus moves on as if Enter were
        // pressed.
        if (oGet->TypeOut) {
            if (!lConfirm && oWnd) {
                oWnd->nLastKey = int(VK_RETURN);
                oWnd->GoNextCtrl(hWnd);
            } else if (lBell) {
                MessageBeep(0);
            }
        }
        // A rejected character calls neither bChange nor bPostKey, and a false from bChange skips
        // bPostKey.
        if (!oGet->Rejected) {
            if (bChange) {
                Value r = bChange(nKey, nFlags, *this);
                if (r.isLogical() && !r.asBool()) return Value(0);
            }
            if (bPostKey) bPostKey(*this, oGet->Buffer);
        }
        return Value(0);
    }
    return TControl::KeyChar(nKey, nFlags);
}

// ---- mouse ------------------------------------------------------------------------------------

Value TGet::LButtonDown(int row, int col, unsigned flags) {
    // In design mode, clicks go to the base class, which handles dragging.
    if (lDesign) return TControl::LButtonDown(row, col, flags);
    if (bLClicked) bLClicked(row, col, flags, *this);
    return Value();   // the edit control places its caret
}

Value TGet::LButtonUp(int row, int col, unsigned flags) {
    Value r = TControl::LButtonUp(row, col, flags);
    if (!oGet->HasFocus || !hWnd) return r;
    // Let the edit control finish placing the caret first.
    CallWindowProc(nOldProc, hWnd, WM_LBUTTONUP, WPARAM(flags), MAKELPARAM(col, row));
    std::string t = GetWindowText(hWnd);
    std::string tt = trim(t);
    bool emptyDate = oGet->Type == 'D' && tt.find_first_not_of("-/ ") == std::string::npos;
    // Text starting with "(" puts the caret at 2. An empty field, "0" or a blank date puts it at
    // the first editable position for a number, else at 1.
    if (!t.empty() && t[0] == '(') {
        nPos = 2;
    } else if (tt.empty() || tt == "0" || emptyDate) {
        nPos = oGet->Type == 'N' ? oGet->FirstEditable() : 1;
    } else {
        int s, e;
        GetSelPos(s, e);
        // Otherwise the caret goes after the clicked selection, capped at the buffer width.
        nPos = std::min(e + 1, int(oGet->Buffer.size()));
    }
    oGet->Pos = std::max(nPos, 1);
    oGet->Clear = false;
    syncCaret();
    return Value(0);
}

Value TGet::Paint() { return TControl::Paint(); }

// ---- increment, scroll, spinner ----------------------------------------------------------------

void TGet::Spinner(std::function<void(TGet&)> up, std::function<void(TGet&)> down, std::function<Value()> min,
                   std::function<Value()> max) {
    // A read-only field gets no spinner.
    if (lReadOnly) return;
    lSpinner = true;
    bMin = std::move(min);
    bMax = std::move(max);
    oVScroll = std::make_shared<core::TScrollBarObj>();
    oVScroll->bGoUp = [this, up] {
        // An arrow click gives the field the focus first; without custom handlers, Inc and Dec do
        // the stepping.
        if (!lFocused && hWnd) kit::SetFocus(hWnd);
        if (up) up(*this); else Inc();
        spinnerBar();
        return Value(0);
    };
    oVScroll->bGoDown = [this, down] {
        if (!lFocused && hWnd) kit::SetFocus(hWnd);
        if (down) down(*this); else Dec();
        spinnerBar();
        return Value(0);
    };
    spinnerBar();
}

// The spinner's bar keeps its thumb in the middle of a short range, so
// that both arrows always answer.
void TGet::spinnerBar() {
    if (!lSpinner || !hWnd) return;
    // A range of 0 to 2 with the thumb at 1 keeps the thumb in the middle.
    SetScrollRange(hWnd, SB_VERT, 0, 2, false);
    SetScrollPos(hWnd, SB_VERT, 1);
}

void TGet::Inc() {
    // An impossible date is not stepped while it is being edited.
    if (lReadOnly || (oGet->HasFocus && oGet->BadDate)) return;
    Value before = oGet->VarGet();
    // Typed text is stored first, so the step starts from what is shown.
    if (oGet->HasFocus) oGet->Assign();
    if (oGet->Type == 'N') ScrollNumber(1);
    if (oGet->Type == 'D') ScrollDate(1);
    // bChange runs only when the value actually moved.
    if (!oGet->VarGet().exactEquals(before)) runChange(0, 0);
}

void TGet::Dec() {
    if (lReadOnly || (oGet->HasFocus && oGet->BadDate)) return;
    Value before = oGet->VarGet();
    if (oGet->HasFocus) oGet->Assign();
    if (oGet->Type == 'N') ScrollNumber(-1);
    if (oGet->Type == 'D') ScrollDate(-1);
    if (!oGet->VarGet().exactEquals(before)) runChange(0, 0);
}

void TGet::ScrollNumber(int dir) {
    Value v = oGet->VarGet();
    if (!v.isNumber()) return;
    int dec = std::max(0, v.decimals());
    Decimal step(1);
    // With the caret at or past DecPos, the step comes from Decimal::fromParts(1, k). k is the
    // caret's distance past DecPos less one, but at least 1. Elsewhere the step is 1.
    if (oGet->HasFocus && nPos >= oGet->DecPos && oGet->DecPos <= int(oGet->Buffer.size())) {
        int k = std::max(1, nPos - oGet->DecPos - 1);
        step = Decimal::fromParts(1, k);
    }
    Decimal n = dir > 0 ? v.asDecimal() + step : v.asDecimal() - step;
    // A step past bMax or bMin beeps and leaves the value unchanged.
    Value limit = dir > 0 ? (bMax ? bMax() : Value()) : (bMin ? bMin() : Value());
    if (limit.isNumber() && (dir > 0 ? n > limit.asDecimal() : n < limit.asDecimal())) {
        MessageBeep(0);
        return;
    }
    // The caret stays where it was, so repeated steps change the same digit.
    int keep = nPos;
    oGet->VarPut(Value::number(n, -1, dec));
    if (oGet->HasFocus) oGet->UpdateBuffer();
    nPos = keep;
    oGet->Pos = keep;
    EditUpdate();
}

void TGet::ScrollDate(int dir) {
    Value v = oGet->VarGet();
    if (!v.isDate() || v.asDate().empty()) return;
    Date d = v.asDate();
    // Part of "dd-mm-yyyy" under the caret (a separator counts as the part before it).
    int p = std::clamp(nPos, 1, 10);
    // A separator counts as the part before it. For example, nPos 8 falls in the year: the year
    // changes, offsets 6 to 10 are selected and the caret goes to 9.
    if (p == 3 || p == 6) --p;
    Date n;
    int selStart, selEnd, newPos;
    if (p <= 2) {
        n = d.addDays(dir);
        selStart = 1, selEnd = 2, newPos = 1;
    } else if (p <= 5) {
        n = d.addMonths(dir);
        selStart = 4, selEnd = 5, newPos = 5;
    } else {
        n = d.addYears(dir);
        selStart = 7, selEnd = 10, newPos = 9;
    }
    Value limit = dir > 0 ? (bMax ? bMax() : Value()) : (bMin ? bMin() : Value());
    if (limit.isDate() && !limit.asDate().empty() && (dir > 0 ? n > limit.asDate() : n < limit.asDate())) {
        MessageBeep(0);
        return;
    }
    oGet->VarPut(Value(n));
    if (oGet->HasFocus) oGet->UpdateBuffer();
    DispText();
    nPos = newPos;
    oGet->Pos = newPos;
    // Selects the changed part, from selStart-1 to selEnd: for the month, offsets 3 to 5.
    if (hWnd) SendMessage(hWnd, EM_SETSEL, WPARAM(selStart - 1), LPARAM(selEnd));
}

// Turns on the focus colour for every field and returns the colour used before.
Value TGet::SetColorFocus(std::optional<Value> colour) {
    Value old = nClrFocus;
    lClrFocus = true;
    if (colour) nClrFocus = *colour;
    return old;
}

Value SETGETCOLORFOCUS(std::optional<Value> colour) { return TGet::SetColorFocus(colour); }

// An empty date gives 0; otherwise the days in that month, so February of a leap year gives 29.
int LASTDAY(Date d) { return d.empty() ? 0 : Date::daysInMonth(d.year(), d.month()); }

// Returns the TGet whose window has the focus. It returns null when nothing has the focus or the
// focused window is not a TGet.
std::shared_ptr<TGet> READVAR() {
    const HWND focus = kit::GetFocus();
    if (!focus) return nullptr;
    for (const core::WindowPtr& w : core::GETALLWIN())
        if (w && w->hWnd == focus) return std::dynamic_pointer_cast<TGet>(w);
    return nullptr;
}

}  // namespace ctb::controls
