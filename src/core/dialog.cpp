/*
 * Describes a dialog in memory and runs it modal or modeless. initDialog stores geometry and
 * colours, and controls register through DefControl while there is no handle. ActivateDialog turns
 * the description into a template (cToChar) and creates it with a procedure (makeProc) that holds
 * only a weak reference. On WM_INITDIALOG, Initiate binds each control, places the dialog and runs
 * bInit. Command routes buttons, Enter and Escape, running the focused field's check before a
 * button acts, and End and Close finish through bValid; file-wide switches govern Escape, centring
 * and a default gradient.
 */
#include "core/dialog.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "core/controls.h"
#include "core/errorsys.h"
#include "core/menu.h"
#include "core/resources.h"
#include "kit/dialog.h"
#include "kit/gdi.h"
#include "rt/error.h"
#include "rt/text.h"

namespace ctb::core {

using namespace ctb::kit;

namespace {
// Count of ActivateDialog calls under way; dialogNesting reports it.
int g_nesting = 0;
bool g_escape = true;
bool g_centerOnParent = false;
Value g_gradient;

// True without a parent, or when the parent is an MDI child, a dialog or an MDI frame. These are
// the dialogs the Escape switch governs.
bool parentAllowsEscape(const TDialog& d) {
    if (!d.oWnd) return true;
    return d.oWnd->isMdiChild() || d.oWnd->isDialog() || dynamic_cast<const TMdiFrame*>(d.oWnd) != nullptr;
}

// The operation text starts on a new line indented 22 spaces and names the resource or, without
// one, the title.
void raiseCreateError(const TDialog& d) {
    ErrorObject e;
    e.genCode = gencode::kCreate;
    e.subSystem = "GUIKIT";
    e.subCode = 3;
    e.severity = 2;
    e.description = "Cannot create Dialog Box";
    e.operation = "\r\n" + std::string(22, ' ') +
                  (d.cResName.empty() ? "Title: " + d.cCaption : "Resource: " + d.cResName);
    raiseError(e);
}
}  // namespace

// Each SET function returns the old setting and changes it only when given a value, so calling one
// without a value just reads it.
bool SETDIALOGESC(std::optional<bool> on) {
    bool old = g_escape;
    if (on) g_escape = *on;
    return old;
}
bool SETCENTERONPARENT(std::optional<bool> on) {
    bool old = g_centerOnParent;
    if (on) g_centerOnParent = *on;
    return old;
}
Value SETDLGGRADIENT(std::optional<Value> colours) {
    Value old = g_gradient;
    if (colours) g_gradient = *colours;
    return old;
}
int dialogNesting() { return g_nesting; }

std::shared_ptr<TDialog> TDialog::New(const NewArgs& a) {
    auto d = std::make_shared<TDialog>();
    d->initDialog(a);
    return d;
}

void TDialog::initDialog(const NewArgs& a) {
    registerClassName("TDIALOG");
    bool pixel = a.lPixel;
    double top = a.nTop, left = a.nLeft, bottom = a.nBottom, right = a.nRight;
    // A width or height switches to pixels and is stored unchanged as bottom and right.
    if (a.nWidth || a.nHeight) {
        pixel = true;
        bottom = a.nHeight;
        right = a.nWidth;
    }
    // Any gradient, the dialog's own or the default, makes the dialog transparent.
    lTransparent = a.lTransparent || !a.aGradColors.isNil() || !g_gradient.isNil();
    aControls.clear();
    cCaption = a.cCaption;
    lModify = true;
    lVisible = false;
    nResult = Value(0);
    // A style of 0 gives a modal-frame popup with caption and system menu.
    nStyle = a.nStyle ? a.nStyle : (kit::DWORD(DS_MODALFRAME) | kit::DWORD(WS_POPUP) | kit::DWORD(WS_CAPTION) | kit::DWORD(WS_SYSMENU));
    oWnd = a.oWnd;
    oIcon = a.oIcon;
    oFont = a.oFont;
    nLastKey = 0;
    nHelpId = a.nHelpId;
    lResize16 = false;
    aGradColors = a.aGradColors;
    COLORREF text = a.nClrText.isNumber() ? COLORREF(a.nClrText.asDecimal().toInt64()) : GetSysColor(COLOR_BTNTEXT);
    COLORREF back = a.nClrBack.isNumber() ? COLORREF(a.nClrBack.asDecimal().toInt64()) : GetSysColor(COLOR_BTNFACE);
    SetColor(text, back, a.oBrush);
    if (pixel) {
        nTop = int(top);
        nLeft = int(left);
        nBottom = int(bottom);
        nRight = int(right);
    } else {
        // Text coordinates scale by 15.1 down and 7.9 across: row 10, column 20 give 151 and 158.
        nTop = int(top * 15.1);
        nLeft = int(left * 7.9);
        nBottom = int(bottom * 15.1);
        nRight = int(right * 7.9);
    }
    SETWNDDEFAULT(this);
}

int TDialog::resultCode() const {
    // A non-numeric result, such as nil, reads as 0.
    return nResult.isNumber() ? int(nResult.asDecimal().toInt64()) : 0;
}

int TDialog::DefControl(const WindowPtr& ctrl) {
    if (!ctrl) return 0;
    // Id 0 becomes one past the largest listed id, and at least 100.
    if (ctrl->nId == 0) {
        int id = 100;
        for (auto& c : aControls)
            if (c) id = std::max(id, c->nId + 1);
        ctrl->nId = id;
    } else {
        // An id already used by another listed control raises "Duplicated Id", and the control is
        // not added; id 7 is padded with five spaces in the message.
        for (auto& c : aControls)
            if (c && c != ctrl && c->nId == ctrl->nId) {
                ErrorObject e;
                e.genCode = gencode::kArg;
                e.subSystem = "GUIKIT";
                e.subCode = 2;
                e.description = "Duplicated Id";
                std::string n = std::to_string(ctrl->nId);
                e.operation = "No: " + std::string(n.size() < 6 ? 6 - n.size() : 0, ' ') + n;
                raiseError(e);
                return ctrl->nId;
            }
    }
    // A control already listed is not added twice.
    if (std::find(aControls.begin(), aControls.end(), ctrl) == aControls.end()) aControls.push_back(ctrl);
    return ctrl->nId;
}

HWND TDialog::GetItem(int id) { return hWnd ? GetDlgItem(hWnd, id) : nullptr; }

// Finds the window a mnemonic selects: the first enabled child, other than exclude, whose text has
// "&" before a character matching ch regardless of case. When that child is a label, the next
// non-STATIC child is returned instead; the result is null when nothing matches.
HWND TDialog::GetHotPos(int ch, HWND exclude) {
    if (!hWnd) return nullptr;
    auto kids = GetChildren(hWnd);
    int want = upperChar(static_cast<unsigned char>(ch & 0xFF));
    for (size_t i = 0; i < kids.size(); ++i) {
        HWND k = kids[i];
        if (k == exclude || !IsWindowEnabled(k)) continue;
        std::string t = GetWindowText(k);
        auto amp = t.find('&');
        while (amp != std::string::npos && amp + 1 < t.size() && t[amp + 1] == '&') amp = t.find('&', amp + 2);
        if (amp == std::string::npos || amp + 1 >= t.size()) continue;
        if (upperChar(static_cast<unsigned char>(t[amp + 1])) != want) continue;
        // The search starts at the matching child itself, so a matching button returns itself.
        for (size_t j = i; j < kids.size(); ++j) {
            std::string cls = GetClassName(kids[j]);
            for (auto& c : cls) c = char(std::toupper(static_cast<unsigned char>(c)));
            if (cls != "STATIC") return kids[j];
        }
        return nullptr;
    }
    return nullptr;
}

void TDialog::SetControl(WindowPtr ctrl) {
    oClient = std::move(ctrl);
    if (hWnd) {
        RECT r = GetCliRect();
        ReSize(SIZE_RESTORED, r.width(), r.height());
    }
}

// Converts pixels into dialog units relative to the owner's top-left: 4 units per base width
// across, 8 per base height down. With base units 8 by 16 and the owner at the origin, nLeft 400
// gives x 200.
kit::DialogTemplate TDialog::cToChar(HWND owner) {
    kit::DialogTemplate t;
    SIZE base = GetDialogBaseUnits();
    RECT orc{0, 0, 0, 0};
    if (owner) GetWindowRect(owner, &orc);
    auto vert = [&](int p) { return int(8.0 * (p - orc.top) / base.cy); };
    auto horz = [&](int p) { return int(4.0 * (p - orc.left) / base.cx); };
    // The template is created hidden; the modeless path shows it itself after creation.
    t.style = nStyle & ~DWORD(WS_VISIBLE);
    t.exStyle = nExStyle;
    t.x = horz(nLeft);
    t.y = vert(nTop);
    t.cx = horz(nRight) - t.x;
    t.cy = vert(nBottom) - t.y;
    t.caption = cCaption;
    for (auto& c : aControls) {
        // Only TControl entries go into the template; other windows in aControls are skipped.
        auto* ctl = dynamic_cast<TControl*>(c.get());
        if (!ctl) continue;
        kit::DialogItem it;
        it.className = ctl->cNativeClass;
        it.text = ctl->cCaption;
        it.id = ctl->nId;
        it.style = ctl->nStyle | WS_CHILD;
        it.exStyle = ctl->nExStyle;
        // Controls count twice the dialog's factors: about 2 pixels per unit.
        it.x = int(8.0 * ctl->nLeft / base.cx);
        // With base units 8 by 16, a control 80 wide at left 40 gives x 40 and cx 80.
        it.y = int(16.0 * ctl->nTop / base.cy);
        it.cx = int(8.0 * ctl->nCtlWidth / base.cx);
        it.cy = int(16.0 * ctl->nCtlHeight / base.cy);
        t.items.push_back(std::move(it));
    }
    return t;
}

kit::WNDPROC TDialog::makeProc() {
    std::weak_ptr<TWindow> weak = shared_from_this();
    // The procedure holds only a weak reference; once the object is gone, every message answers 0
    // for default handling.
    return kit::dialogProc([weak](HWND h, UINT m, WPARAM w, LPARAM l) -> INT_PTR {
        auto self = std::static_pointer_cast<TDialog>(weak.lock());
        if (!self) return 0;
        // WM_INITDIALOG comes before hWnd is set, so it is handled ahead of the handle check; its
        // wParam is the control due to receive the focus.
        if (m == WM_INITDIALOG) return answerToResult(self->Initiate(reinterpret_cast<HWND>(w), h));
        if (!self->hWnd) return 0;   // before WM_INITDIALOG or after WM_DESTROY
        Value v = self->HandleEvent(m, w, l);
        // A nil answer means unhandled (0); anything else goes through answerToResult.
        return v.isNil() ? 0 : INT_PTR(answerToResult(v));
    });
}

void TDialog::Activate(const ActivateArgs& a) {
    // Only the click, paint and valid blocks are passed on; other options keep their
    // DlgActivateArgs defaults.
    DlgActivateArgs d;
    d.bLClicked = a.bLClicked;
    d.bRClicked = a.bRClicked;
    d.bPainted = a.bPainted;
    d.bValid = a.bValid;
    ActivateDialog(d);
}

void TDialog::ActivateDialog(const DlgActivateArgs& a) {
    nLastKey = 0;
    ++g_nesting;
    // The counter goes back down on every way out, including an exception.
    struct Depth {
        ~Depth() { --g_nesting; }
    } depth;
    HWND owner = oWnd ? oWnd->hWnd : nullptr;
    // Without an owner, a nested dialog or a running message loop uses the active window;
    // otherwise the main window is used.
    if (!owner) owner = (g_nesting > 1 || IsMessageLoopRunning()) ? GetActiveWindow() : GetMainWindow();
    lCentered = a.lCentered;
    lCenterInWnd = a.lCenterInWnd;
    lModal = a.lModal;
    if (a.bLClicked) bLClicked = a.bLClicked;
    if (a.bRClicked) bRClicked = a.bRClicked;
    if (a.bWhen) bWhen = a.bWhen;
    if (a.bValid) bValid = a.bValid;
    if (a.bInit) bInit = a.bInit;
    if (a.bPainted) bPainted = a.bPainted;
    if (a.bMoved) bMoved = a.bMoved;
    lResize16 = a.lResize;
    nResult = Value();
    lValidating = false;
    lVisible = true;
    ended_ = false;
    shownOnce_ = false;
    lastFocus_ = nullptr;

    // A refusing bWhen skips the dialog and leaves the result 2, the value of IDCANCEL.
    if (bWhen && !bWhen(*this)) {
        nResult = Value(2);
        lVisible = false;
        return;
    }

    // Keeps the dialog alive through the modal loop.
    WindowPtr keep = shared_from_this();
    kit::DialogTemplate t = cToChar(owner);
    if (lModal) {
        INT_PTR r = DialogBoxIndirect(t, owner, makeProc(), 0);
        // -1 is DialogBoxIndirect's failure result; it does not count as a failure once End has
        // run.
        if (r == -1 && !ended_) {
            hWnd = nullptr;
            lVisible = false;
            raiseCreateError(*this);
            return;
        }
        // End stores its own result; otherwise the value the dialog ended with is used.
        if (!ended_) nResult = Value(int64_t(r));
        if (hWnd && !IsWindow(hWnd)) hWnd = nullptr;
        lVisible = false;
        return;
    }
    // Modeless: creation returns at once, and the dialog then runs in the caller's message loop.
    HWND h = CreateDialogIndirect(t, owner, makeProc(), 0);
    if (!h) {
        hWnd = nullptr;
        raiseCreateError(*this);
        return;
    }
    hWnd = h;
    SetFocus();
    ShowWindow(hWnd, SW_SHOWNORMAL);
    UpdateWindow(hWnd);
}

Value TDialog::Initiate(HWND, HWND hDlg) {
    hWnd = hDlg;
    // In the registry from now on (the dialog procedure already dispatches).
    if (!slotOf(this)) Link(false);
    if (!oFont)
        GetFont();
    else
        SetFont(oFont);
    // Controls are bound after the dialog's font is set, so those without their own font pick it
    // up.
    for (auto& c : aControls)
        if (auto* ctl = dynamic_cast<TControl*>(c.get())) ctl->Initiate(hDlg);
    // Position: centred on the parent (else the main window) or the screen.
    if (lCentered) {
        TWindow* on = nullptr;
        if (g_centerOnParent || lCenterInWnd) {
            on = oWnd;
            if (!on) on = WNDMAIN().get();
        }
        Center(on);
    } else {
        // Not centred: placed at nLeft, nTop without a size change.
        SetWindowPos(hWnd, nullptr, nLeft, nTop, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    }
    // Background gradient: the dialog's own colours, else the default of all dialogs.
    if (!aGradColors.isNil())
        Gradient(aGradColors);
    else if (!g_gradient.isNil())
        Gradient(g_gradient);
    SetWindowText(hWnd, cCaption);
    if (nStyle & WS_VSCROLL) oVScroll = std::make_shared<TScrollBarObj>();
    if (nStyle & WS_HSCROLL) {
        oHScroll = std::make_shared<TScrollBarObj>();
        oHScroll->lVertical = false;
    }
    SetAlphaLevel();
    // Answering true lets the system set the initial focus; a bInit returning false answers false.
    Value answer(true);
    if (bInit) {
        Value r = bInit(*this);
        if (r.isLogical() && !r.asBool()) answer = Value(false);
    }
    if (lHelpIcon) SetWindowExStyle(hWnd, GetWindowExStyle(hWnd) | WS_EX_CONTEXTHELP);
    // The WHEN conditions run once every control is bound.
    AEvalWhen();
    return answer;
}

Value TDialog::HandleEvent(UINT nMsg, WPARAM wParam, LPARAM lParam) {
    switch (nMsg) {
        case WM_INITDIALOG: return Initiate(reinterpret_cast<HWND>(wParam), reinterpret_cast<HWND>(lParam));
        case WM_PAINT: return Display();
        // Answered 1 without drawing anything.
        case WM_PRINTCLIENT: return Value(1);
        case WM_LBUTTONDOWN:
            // After the help button, the next click asks for help instead of reaching the window.
            if (lHelpIcon) {
                lHelpIcon = false;
                Help(0, 0);
                return Value();
            }
            break;
        default: break;
    }
    return TWindow::HandleEvent(nMsg, wParam, lParam);
}

bool TDialog::End(int result) {
    // False when the dialog is neither created nor visible; a second call after ending returns
    // true without doing anything.
    if (!hWnd && !lVisible) return false;
    if (ended_) return true;
    // Modeless: the result travels as WM_CLOSE's wParam, so Close runs bValid and stores it;
    // pending messages run at once.
    if (!lModal) {
        if (hWnd) PostMessage(hWnd, WM_CLOSE, WPARAM(result), 0);
        ProcessPendingMessages();
        return true;
    }
    // Modal: a refusing bValid keeps the dialog open and returns false.
    if (bValid && !bValid(*this)) return false;
    nResult = Value(result);
    ended_ = true;
    if (hWnd) EndDialog(hWnd, result);
    return true;
}

Value TDialog::Close(WPARAM wParam) {
    // A modal dialog: the default dialog handling turns the close into the
    // cancel command, which passes the closing condition.
    if (lModal) {
        closeBox_ = true;
        return Value();
    }
    // A modeless close runs bValid, stores wParam as the result and destroys the window.
    if (bValid && !bValid(*this)) return Value(false);
    nResult = Value(int(wParam));
    lVisible = false;
    ended_ = true;
    if (hWnd) DestroyWindow(hWnd);
    return Value(true);
}

Value TDialog::Destroy() {
    TWindow::Destroy();
    // A modal dialog answers nil.
    return lModal ? Value() : Value(true);
}

Value TDialog::Command(WPARAM wParam, LPARAM lParam) {
    int id = LOWORD(wParam), code = HIWORD(wParam);
    HWND ctl = reinterpret_cast<HWND>(lParam);
    // Routing order: an open popup menu, then menu commands (no control, code 0, not cancel), then
    // toolbar commands forwarded to the toolbar's object.
    if (oPopup) {
        oPopup->Command(id);
        return Value();
    }
    if (!ctl && oMenu && code == 0 && id != IDCANCEL) {
        oMenu->Command(id);
        return Value();
    }
    if (ctl) {
        std::string cls = GetClassName(ctl);
        for (auto& c : cls) c = char(std::toupper(static_cast<unsigned char>(c)));
        if (cls == "TOOLBARWINDOW32") {
            if (auto t = OWNDFROMHWND(ctl)) t->Command(wParam, lParam);
            return Value();
        }
    }
    // Id 0 is ignored.
    if (id == 0) return Value();
    auto controlWithId = [this](int n) -> TWindow* {
        for (auto& c : aControls)
            if (c && c->nId == n) return c.get();
        return nullptr;
    };
    if (code == 0 && ctl && id != IDCANCEL) {
        TWindow* clicked = controlWithId(id);
        // The field being edited (on the dialog or on one of its pages)
        // takes what was typed and runs its check before the button acts:
        // Enter on the default button, or a click that left it the focus,
        // would otherwise act on the value it held before.  A cancel
        // button checks nothing.
        TWindow* editing = lastFocus_;
        if (HWND f = GetFocus(); f && f != ctl && IsChild(hWnd, f))
            if (WindowPtr w = OWNDFROMHWND(f)) editing = w.get();
        if (editing && editing != clicked && editing->hWnd != ctl && !(clicked && clicked->lCancel)) {
            auto* field = dynamic_cast<TControl*>(editing);
            // A refusing check swallows the click.
            if (!(field ? field->ValidCheck() : editing->lValid())) return Value();
        }
        if (clicked) {
            // The click reaches the control as KM_CLICK; an OK button without an object ends the
            // dialog with IDOK.
            SendMessage(clicked->hWnd ? clicked->hWnd : ctl, KM_CLICK, 0, 0);
        } else if (id == IDOK) {
            End(IDOK);
        }
        return Value();
    }
    if (code == 0 && (!ctl || id == IDCANCEL)) {
        // Enter with no OK button object moves the focus to the next control instead of closing.
        if (id == IDOK) {
            HWND f = GetFocus();
            if (f && IsChild(hWnd, f)) {
                TWindow* owner = controlWithId(GetDlgCtrlID(f));
                GoNextCtrl(owner && owner->hWnd ? owner->hWnd : f);
            }
            return Value();
        }
        // A cancel button with its own object gets KM_CLICK and answers false.
        if (ctl && controlWithId(id)) {
            TWindow* c = controlWithId(id);
            SendMessage(c->hWnd, KM_CLICK, 0, 0);
            return Value(false);
        }
        // Escape with the Escape switch off is ignored by the dialogs it governs.
        // (The close box comes this way too, flagged by Close.)
        bool fromCloseBox = std::exchange(closeBox_, false);
        // Escape is dropped only when the switch is off, the command is not from the close box or
        // a control, and the parent is one the switch governs.
        if (!g_escape && !fromCloseBox && !ctl && parentAllowsEscape(*this)) return Value();
        End(IDCANCEL);
        return Value();
    }
    if (TWindow* c = controlWithId(id); c && c->hWnd) {
        // Notification codes 1 and 8 become KM_CHANGE and KM_CLOSEUP for the control with that id.
        if (code == 1) SendMessage(c->hWnd, KM_CHANGE, 0, 0);
        if (code == 8) SendMessage(c->hWnd, KM_CLOSEUP, 0, 0);
    }
    return Value();
}

Value TDialog::KeyDown(int nKey, unsigned nFlags) {
    // A folder page hands Escape to its parent; a governed dialog swallows Escape and ends with
    // IDCANCEL only while the switch is on.
    if (nKey == int(VK_ESCAPE) && isFolderPage()) return oWnd->KeyDown(nKey, nFlags);
    if (nKey == int(VK_ESCAPE) && parentAllowsEscape(*this)) {
        if (g_escape) End(IDCANCEL);
        return Value(0);
    }
    return TWindow::KeyDown(nKey, nFlags);
}

Value TDialog::KeyChar(int nKey, unsigned nFlags) {
    if (nKey == int(VK_ESCAPE)) {
        // A page of a folder is part of its dialog: Escape typed in one of
        // its fields goes on, through the folder, to the dialog that holds
        // it, which closes through its closing condition.
        if (isFolderPage()) return oWnd->KeyChar(nKey, nFlags);
        if (parentAllowsEscape(*this) && g_escape) End(IDCANCEL);
        return Value(0);
    }
    return TWindow::KeyChar(nKey, nFlags);
}

Value TDialog::SysCommand(WPARAM nType, LPARAM lParam) {
    // The low four bits of a system command belong to the system and are masked off.
    UINT cmd = UINT(nType) & 0xFFF0;
    if (cmd == SC_CLOSE && lModal) {
        // The close box of a modal dialog is not handled here; capture is released so the mouse
        // stays free.
        ReleaseCapture();
        return Value(false);
    }
    if (cmd == SC_CONTEXTHELP) {
        // The help button arms lHelpIcon, which the next click in HandleEvent uses.
        lHelpIcon = true;
        return Value(false);
    }
    return TWindow::SysCommand(nType, lParam);
}

Value TDialog::GotFocus(HWND) {
    lFocused = true;
    if (bGotFocus) bGotFocus(*this);
    return Value();
}

Value TDialog::LostFocus(HWND next) {
    lFocused = false;
    if (bLostFocus) bLostFocus(*this, next);
    return Value();
}

Value TDialog::Display() {
    BeginPaint();
    Paint();
    EndPaint();
    // bStart runs once, after the first paint. It is moved out and cleared first, so a paint it
    // causes does not run it again.
    if (bStart) {
        auto start = std::move(bStart);
        bStart = nullptr;
        start();
    }
    return Value(false);
}

Value TDialog::Paint() {
    // The brush background is drawn only while a paint DC is open.
    if (hDC && oBrush && oBrush->hBrush) PaintBack(hDC);
    if (bPainted && hDC) return bPainted(hDC, *this);
    return Value();
}

Value TDialog::EraseBkGnd(HDC hdc) {
    // The user's block comes first, then the brush; nil leaves erasing to the default.
    if (bEraseBkGnd) return bEraseBkGnd(hdc);
    if (oBrush) {
        PaintBack(hdc);
        return Value(1);
    }
    return Value();
}

Value TDialog::QueryEndSession() { return Value(!End()); }

void TDialog::SetFont(std::shared_ptr<TFont> font) {
    std::shared_ptr<TFont> before = oFont;
    TWindow::SetFont(font);
    if (before && hWnd)
        for (HWND k : GetChildren(hWnd)) SendMessage(k, WM_SETFONT, reinterpret_cast<WPARAM>(before->hFont), 1);
}

void TDialog::SetSize(int width, int height, bool lRepaint) {
    TWindow::SetSize(width, height, lRepaint);
    // The default gradient is redrawn at the new size unless the dialog has its own.
    if (aGradColors.isNil() && !g_gradient.isNil()) Gradient(g_gradient);
}

}  // namespace ctb::core
