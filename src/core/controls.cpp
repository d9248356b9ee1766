/*
 * Builds the core's controls, the status bar and the MDI windows on top of TWindow. Place either
 * registers a control with a dialog that is still only being described, which binds it later
 * through Initiate, or creates the native window at once. Field controls with lFocusCheck check
 * themselves in two steps: WM_KILLFOCUS posts KM_LOSTFOCUS to the control, and that message runs
 * ValidCheck under the parent's lValidating guard, then makes the move the parent's nLastKey asks
 * for. The status bar rebuilds every part in Refresh, while a one-second timer and a keyboard
 * listener rewrite only the parts that change. The MDI frame creates a client window that keeps
 * weak references to its children and paints a background bitmap behind them.
 */
#include "core/controls.h"

#include <algorithm>
#include <array>
#include <utility>

#include "core/dialog.h"
#include "core/errorsys.h"
#include "core/resources.h"
#include "kit/gdi.h"
#include "rt/clock.h"

namespace ctb::core {

using namespace ctb::kit;

// ---- TControl -------------------------------------------------------------------------

void TControl::Place(TWindow* parent, int top, int left, int width, int height, const std::string& text,
                     kit::DWORD style, int id) {
    oWnd = parent;
    nTop = top;
    nLeft = left;
    nCtlWidth = width;
    nCtlHeight = height;
    // Bottom and right are inclusive: top 10 with height 20 gives nBottom 29.
    nBottom = top + height - 1;
    nRight = left + width - 1;
    cCaption = text;
    // The child and visible flags are added to whatever style the caller passes.
    nStyle = style | WS_CHILD | WS_VISIBLE;
    nId = id;
    lVisible = true;
    registerClassName(className());
    if (!parent) return;
    // The control must already be owned by a shared_ptr, which every New below ensures with
    // make_shared.
    auto self = std::static_pointer_cast<TControl>(shared_from_this());
    // A dialog without a handle is still being described, so the control only registers there;
    // DefControl assigns or checks its id, and the window comes later from Initiate.
    if (auto* dlg = dynamic_cast<TDialog*>(parent); dlg && !dlg->hWnd) {
        dlg->DefControl(self);
        return;
    }
    // On a live window, id 0 becomes one past the largest id among the parent's controls, and at
    // least 100. Ids 100 and 105 give 106; no controls give 100.
    if (nId == 0) {
        int next = 100;
        for (auto& c : parent->aControls)
            if (c) next = std::max(next, c->nId + 1);
        nId = next;
    }
    parent->AddControl(self);
    // Only a parent that has a handle gets the native window now, sized from the pixel rectangle
    // passed in.
    if (parent->hWnd) {
        hWnd = CreateWindowEx(nExStyle, cNativeClass, cCaption, nStyle, nLeft, nTop, width, height, parent->hWnd, nId);
        // On failure the error is reported and the control stays in the parent's list without a
        // handle.
        if (!hWnd) {
            WNDCREATEERROR(*this);
            return;
        }
        // The parent's font is applied only after the window exists and is linked.
        Link(true);
        if (parent->oFont) SetFont(parent->oFont);
    }
}

// Called for each control when its dialog initialises. A control that already has a handle is left
// alone, and one whose id is not among the dialog's items stays unbound.
void TControl::Initiate(HWND hDlg) {
    if (hWnd) return;
    hWnd = GetDlgItem(hDlg, nId);
    if (!hWnd) return;
    Link(true);
    // The control's own font goes straight to the native window; without one, the parent's font
    // goes through SetFont.
    if (oFont)
        SendMessage(hWnd, WM_SETFONT, reinterpret_cast<WPARAM>(oFont->hFont), 0);
    else if (oWnd && oWnd->oFont)
        SetFont(oWnd->oFont);
    // A control marked inactive is disabled once it is bound.
    if (!lActive) EnableWindow(hWnd, false);
}

// Returns the action's own result, or nil when no action is set.
Value TControl::Click() { return bAction ? bAction(*this) : Value(); }

// bChange's result is discarded; Change always answers nil.
Value TControl::Change() {
    if (bChange) bChange(*this);
    return Value();
}

namespace {

// Only a window of some button kind (not None) with lCancel counts; a null pointer does not.
bool isCancelButton(TWindow* w) {
    return w && w->lCancel && w->buttonKind() != TWindow::ButtonKind::None;
}

}  // namespace

Value TControl::HandleEvent(UINT nMsg, WPARAM wParam, LPARAM lParam) {
    switch (nMsg) {
        case KM_CLICK: return Click();
        case KM_CHANGE: return Change();
        case KM_COLOR: {
            // The control's own colours, asked for by its parent when it paints:
            // only a control whose colours were set answers (with its brush).
            if (!oBrush || !oBrush->hBrush) break;
            HDC hdc = reinterpret_cast<HDC>(wParam);
            kit::SetTextColor(hdc, nClrText);
            kit::SetBkColor(hdc, nClrPane);
            // The brush handle is the message's answer, widened to 64 bits.
            return Value(int64_t(reinterpret_cast<intptr_t>(oBrush->hBrush)));
        }
        case WM_KILLFOCUS: {
            // Without lFocusCheck or a parent, focus loss takes the ordinary handling.
            if (!lFocusCheck || !oWnd) break;
            HWND hNew = reinterpret_cast<HWND>(wParam);
            // next is null when the focus goes to no window.
            WindowPtr next = hNew ? OWNDFROMHWND(hNew) : nullptr;
            int last = oWnd->nLastKey;
            // Tab, Shift+Tab, Enter, Up and Down count as moving on, so a cancel button reached by
            // one of them still gets the check.
            bool moveKey = last == int(VK_TAB) || last == kShiftTab || last == int(VK_RETURN) ||
                           last == int(VK_UP) || last == int(VK_DOWN);
            // Moving by mouse onto a cancel button of the same parent, or of this control, skips
            // validation. The WHEN conditions are re-evaluated and the key is cleared so that no
            // move follows.
            if (next && next.get() != this && (next->oWnd == oWnd || next->oWnd == this) && isCancelButton(next.get()) &&
                !moveKey) {
                oWnd->nLastKey = 0;
                oWnd->AEvalWhen();
                return LostFocus(hNew);
            }
            // Moving onto a bitmap button clears the last key, so the posted check completes no
            // move.
            if (next && next->buttonKind() == ButtonKind::Bitmap) oWnd->nLastKey = 0;
            // The check is posted rather than run here, so it happens after the focus change is
            // complete. It is posted only when the new window shares this one's top-level window,
            // the parent is visible and no check is already under way.
            if (hNew && hWnd && GetAncestorTop(hNew) == GetAncestorTop(hWnd) && oWnd->hWnd &&
                IsWindowVisible(oWnd->hWnd) && !oWnd->lValidating)
                PostMessage(hWnd, KM_LOSTFOCUS, wParam, 0);
            return LostFocus(hNew);
        }
        // Runs the check posted by WM_KILLFOCUS; wParam is still the window that received the
        // focus.
        case KM_LOSTFOCUS: {
            if (!oWnd) return Value(0);
            TWindow* parent = oWnd;
            WindowPtr next = OWNDFROMHWND(reinterpret_cast<HWND>(wParam));
            // other is the new focus window's parent when it differs, such as a field on another
            // page. Both parents are flagged so that neither starts a check of its own meanwhile.
            TWindow* other = next && next->oWnd && next->oWnd != parent ? next->oWnd : nullptr;
            // A check already running on either parent drops this one, which stops two fields from
            // bouncing the focus between them.
            if (parent->lValidating || (other && other->lValidating)) return Value(0);
            parent->lValidating = true;
            if (other) other->lValidating = true;
            // Holds this control alive while ValidCheck and the focus moves run, in case they
            // release its other owners.
            WindowPtr keep = shared_from_this();
            if (!ValidCheck()) {
                // On a refusal the focus returns here and nLastKey is kept.
                if (hWnd) kit::SetFocus(hWnd);
            } else {
                parent->AEvalWhen();
                int last = parent->nLastKey;
                // Up and Shift+Tab move back; Down, Enter and Tab move forward; with no key, the
                // focus comes back here only if no window holds it.
                if (last == int(VK_UP) || last == kShiftTab)
                    parent->GoPrevCtrl(hWnd);
                else if (last == int(VK_DOWN) || last == int(VK_RETURN) || last == int(VK_TAB))
                    parent->GoNextCtrl(hWnd);
                else if (!GetFocus() && hWnd)
                    kit::SetFocus(hWnd);
                // Cleared so that a later focus loss without a key does not repeat the move.
                parent->nLastKey = 0;
            }
            // Both guards are cleared on either outcome, so later checks can run.
            parent->lValidating = false;
            if (other) other->lValidating = false;
            return Value(0);
        }
        default: break;
    }
    return TWindow::HandleEvent(nMsg, wParam, lParam);
}

// Records this control as the parent's focused control (object and handle) and tells a dialog
// parent as well, before the user's block runs.
Value TControl::GotFocus(HWND prev) {
    lFocused = true;
    if (oWnd) {
        oWnd->oCtlFocus = this;
        oWnd->hCtlFocus = hWnd;
        if (auto* dlg = dynamic_cast<TDialog*>(oWnd)) dlg->setFocusedControl(this);
    }
    if (bGotFocus) bGotFocus(*this);
    return Value();   // the native control takes the focus too
}

void TControl::SetText(const std::string& text) { TWindow::SetText(text); }

// ---- plain controls --------------------------------------------------------------------

std::shared_ptr<TSay> TSay::New(TWindow* parent, const NewArgs& a) {
    auto s = std::make_shared<TSay>();
    s->cNativeClass = "STATIC";
    if (a.oFont) s->oFont = a.oFont->Raise();
    // Text cells are 15 pixels high plus 2 and 6 wide: row 2, column 10 gives top 32, left 60.
    int top = a.lPixel ? int(a.nRow) : int(a.nRow * 15 + 2);
    int left = a.lPixel ? int(a.nCol) : int(a.nCol * 6);
    // The id is left at 0, so Place picks one.
    s->Place(parent, top, left, a.nWidth, a.nHeight, a.cText, SS_LEFT);
    return s;
}

std::shared_ptr<TButton> TButton::New(TWindow* parent, const NewArgs& a) {
    auto b = std::make_shared<TButton>();
    b->cNativeClass = "BUTTON";
    b->bAction = a.bAction;
    b->lDefault = a.lDefault;
    b->lCancel = a.lCancel;
    // Button rows are 18 pixels: row 3 gives top 54. Every button is a tab stop, and a default one
    // gets the default push style.
    int top = a.lPixel ? int(a.nRow) : int(a.nRow * 18);
    int left = a.lPixel ? int(a.nCol) : int(a.nCol * 6);
    b->Place(parent, top, left, a.nWidth, a.nHeight, a.cCaption,
             (a.lDefault ? kit::DWORD(BS_DEFPUSHBUTTON) : kit::DWORD(BS_PUSHBUTTON)) | WS_TABSTOP);
    return b;
}

Value TButton::Click() {
    if (bAction) bAction(*this);
    return Value(0);
}

std::shared_ptr<TMultiGet> TMultiGet::New(TWindow* parent, const NewArgs& a) {
    auto m = std::make_shared<TMultiGet>();
    m->cNativeClass = "EDIT";
    m->Place(parent, a.nTop, a.nLeft, a.nWidth, a.nHeight, a.cText,
             kit::DWORD(ES_MULTILINE) | kit::DWORD(ES_AUTOVSCROLL) | WS_VSCROLL | WS_TABSTOP | WS_BORDER |
                 (a.lReadOnly ? kit::DWORD(ES_READONLY) : 0u));
    return m;
}

std::shared_ptr<TMeter> TMeter::New(TWindow* parent, const NewArgs& a) {
    auto m = std::make_shared<TMeter>();
    m->cNativeClass = "msctls_progress32";
    m->nTotal = a.nTotal;
    int top = a.lPixel ? int(a.nRow) : int(a.nRow * 15 + 2);
    int left = a.lPixel ? int(a.nCol) : int(a.nCol * 6);
    m->Place(parent, top, left, a.nWidth, a.nHeight, "", 0);
    // The range is sent now only if the window exists; on a dialog, Initiate sends it.
    if (m->hWnd) m->SetTotal(a.nTotal);
    return m;
}

// Total and value may have been set before the handle existed, so both are pushed to the native
// bar after binding.
void TMeter::Initiate(HWND hDlg) {
    TControl::Initiate(hDlg);
    SetTotal(nTotal);
    Set(nValue);
}

void TMeter::SetTotal(int total) {
    // Totals of 0 or less become 1, which also keeps clamp's bounds in order in Set.
    nTotal = total > 0 ? total : 1;
    if (hWnd) SendMessage(hWnd, PBM_SETRANGE32, 0, nTotal);
}

void TMeter::Set(int value) {
    // 150 with a total of 100 shows 100; -5 shows 0.
    nValue = std::clamp(value, 0, nTotal);
    if (hWnd) {
        SendMessage(hWnd, PBM_SETPOS, WPARAM(nValue), 0);
        // Repaints at once, so the progress shows even while a long loop pumps no messages.
        UpdateWindow(hWnd);
    }
}

// ---- status bar -------------------------------------------------------------------------

namespace {

constexpr size_t kKeyParts = 3;
constexpr int kKeyPartWidth = 40;

// The indicator parts in display order. Refresh and ShowKeyboard both walk this list, so their
// part numbers agree.
std::array<std::pair<bool, const char*>, kKeyParts> keyParts(const kit::KeyboardIndicators& k) {
    return {{{k.caps, "CAPS"}, {k.num, "NUM"}, {k.insert, "INS"}}};
}

}  // namespace

std::shared_ptr<TMsgBar> TMsgBar::New(TWindow* wnd, const std::string& msg, bool) {
    auto b = std::make_shared<TMsgBar>();
    b->cNativeClass = "msctls_statusbar32";
    b->cMsgDef = msg;
    b->cMsg = msg;
    if (wnd) {
        // The width is 0 until the parent has a handle; Refresh lays the parts out from the bar's
        // own client width.
        int width = wnd->hWnd ? wnd->GetCliRect().width() : 0;
        b->Place(wnd, 0, 0, width, 22, msg, 0, -1);
        // Registered as the parent's status bar and bottom window, after which a live parent
        // re-lays out its client area around it.
        wnd->oMsgBar = b;
        wnd->oBottom = b;
        if (wnd->hWnd) {
            RECT r = wnd->GetCliRect();
            wnd->ReSize(SIZE_RESTORED, r.width(), r.height());
        }
    }
    // Refresh returns at once while the bar has no window.
    b->Refresh();
    return b;
}

// Items follow the message area in the order they are added, and each keeps a raw pointer back to
// the bar.
std::shared_ptr<TMsgItem> TMsgBar::AddItem(const std::string& text, int width) {
    auto it = std::make_shared<TMsgItem>();
    it->oMsgBar = this;
    it->cMsg = text;
    it->nWidth = width;
    aItem.push_back(it);
    Refresh();
    return it;
}

void TMsgBar::SetMsg(const std::string& text) {
    // An empty text brings back the default.
    cMsg = text.empty() ? cMsgDef : text;
    Refresh();
}

void TMsgBar::SetDefault(const std::string& text) {
    cMsgDef = text;
    cMsg = text;
    Refresh();
}

// Parts in order: message, items, CAPS/NUM/INS when lKeyb, date when lDate, clock when lClock.
void TMsgBar::Refresh() {
    if (!hWnd) return;
    std::vector<std::string> texts{cMsg};
    std::vector<int> widths;
    for (auto& it : aItem) {
        texts.push_back(it->cMsg);
        widths.push_back(it->nWidth);
    }
    if (lKeyb) {
        // Remembered so that ShowKeyboard rewrites the indicators only when they change.
        shownKeys_ = kit::GetKeyboardIndicators();
        for (auto [on, label] : keyParts(shownKeys_)) {
            texts.push_back(on ? label : "");
            widths.push_back(kKeyPartWidth);
        }
    }
    if (lDate) {
        texts.push_back(ctb::today().toString());
        widths.push_back(90);
    }
    if (lClock) {
        auto t = ctb::now();
        char buf[16];
        // Milliseconds of the day to hh:mm:ss: 45296000 ms is 45296 s, giving 12:34:56.
        long s = long(t.msOfDay / 1000);
        std::snprintf(buf, sizeof buf, "%02ld:%02ld:%02ld", s / 3600 % 24, s / 60 % 60, s % 60);
        texts.push_back(buf);
        widths.push_back(70);
    }
    int total = GetCliRect().width();
    std::vector<int> rights(texts.size());
    int right = total;
    // Right edges are laid out from the right, and part i (from 1) is widths[i-1] wide. A
    // 400-pixel bar with one 50-pixel item and the three indicators gives edges 230, 280, 320,
    // 360, 400.
    for (size_t i = texts.size(); i-- > 1;) {
        rights[i] = right;
        right -= widths[i - 1];
    }
    rights[0] = std::max(right, 0);
    // Edges never go below the message area's (a narrow window squeezes it to 0).
    for (size_t i = 1; i < rights.size(); ++i) rights[i] = std::max(rights[i], rights[i - 1]);
    // An edge of -1 makes the last part reach the bar's right edge.
    if (!rights.empty()) rights.back() = -1;
    SendMessage(hWnd, SB_SETPARTS, WPARAM(rights.size()), reinterpret_cast<LPARAM>(rights.data()));
    // Each part's text is sent by the part's index.
    for (size_t i = 0; i < texts.size(); ++i)
        SendMessage(hWnd, SB_SETTEXT, WPARAM(i), reinterpret_cast<LPARAM>(&texts[i]));   // text parameters travel as std::string*
}

// The listener captures this, so it is removed together with the bar.
TMsgBar::~TMsgBar() {
    if (keybListener_) kit::RemoveKeyboardListener(keybListener_);
}

void TMsgBar::KeybOn() {
    lKeyb = true;
    // Only one listener is registered, however often KeybOn runs.
    if (!keybListener_) keybListener_ = kit::AddKeyboardListener([this] { ShowKeyboard(); });
    Refresh();
}

// Rewrites the indicator parts when a state changed.
void TMsgBar::ShowKeyboard() {
    if (!hWnd || !lKeyb) return;
    const kit::KeyboardIndicators k = kit::GetKeyboardIndicators();
    if (k == shownKeys_) return;
    shownKeys_ = k;
    // The indicators follow the message area and the items: with two items they are parts 3, 4 and
    // 5.
    WPARAM part = 1 + aItem.size();
    for (auto [on, label] : keyParts(k)) {
        std::string text = on ? label : "";
        SendMessage(hWnd, SB_SETTEXT, part++, reinterpret_cast<LPARAM>(&text));
    }
}

void TMsgBar::ClockOn() {
    lClock = true;
    // Timer 1 ticks every second; a bar without a handle starts no timer.
    if (hWnd) SetTimer(hWnd, 1, 1000);   // the clock and the date keep up with the time
    Refresh();
}

Value TMsgBar::Timer(WPARAM nId, LPARAM) {
    // Other timer ids, and a bar without a window, are not handled here.
    if (nId != 1 || !hWnd) return Value();
    // A lock changed in another program shows within the second.
    ShowKeyboard();
    // The date follows the indicators, and the clock takes the next index; this timer is started
    // only by ClockOn.
    size_t part = 1 + aItem.size() + (lKeyb ? kKeyParts : 0);
    if (lDate) {
        std::string d = ctb::today().toString();
        SendMessage(hWnd, SB_SETTEXT, WPARAM(part++), reinterpret_cast<LPARAM>(&d));
    }
    auto t = ctb::now();
    char buf[16];
    long s = long(t.msOfDay / 1000);
    std::snprintf(buf, sizeof buf, "%02ld:%02ld:%02ld", s / 3600 % 24, s / 60 % 60, s % 60);
    std::string clock = buf;
    SendMessage(hWnd, SB_SETTEXT, WPARAM(part), reinterpret_cast<LPARAM>(&clock));
    return Value(0);
}

// Changing one item redraws the whole bar, because part widths may shift.
void TMsgItem::SetText(const std::string& text) {
    cMsg = text;
    if (oMsgBar) oMsgBar->Refresh();
}

// ---- MDI --------------------------------------------------------------------------------

std::vector<WindowPtr> TMdiClient::children() {
    // Dead entries and entries without a window are pruned from aWnd first; the rest are returned
    // oldest first.
    std::vector<WindowPtr> out;
    aWnd.erase(std::remove_if(aWnd.begin(), aWnd.end(),
                              [](auto& w) {
                                  auto p = w.lock();
                                  return !p || !p->hWnd;
                              }),
               aWnd.end());
    for (auto& w : aWnd)
        if (auto p = w.lock()) out.push_back(p);
    return out;
}

// The tiling flag is 0 for vertical and 1 for horizontal.
void TMdiClient::Tile(bool vertical) { if (hWnd) SendMessage(hWnd, WM_MDITILE, vertical ? 0 : 1, 0); }
void TMdiClient::Cascade() { if (hWnd) SendMessage(hWnd, WM_MDICASCADE, 0, 0); }
void TMdiClient::ArrangeIcons() { if (hWnd) SendMessage(hWnd, WM_MDIICONARRANGE, 0, 0); }
void TMdiClient::NextWindow() { if (hWnd) SendMessage(hWnd, WM_MDINEXT, 0, 0); }
void TMdiClient::IconizeAll() {
    for (auto& c : children()) c->Minimize();
}

Value TMdiClient::HandleEvent(UINT nMsg, WPARAM wParam, LPARAM lParam) {
    switch (nMsg) {
        case WM_PAINT:
            // Without bPainted the native client paints and erases itself. With it, erasing
            // answers 1 so that the painted picture is not wiped.
            if (!bPainted) return Value();   // the client paints itself
            BeginPaint();
            Paint();
            return EndPaint();
        case WM_ERASEBKGND:
            return bPainted ? Value(1) : Value();
        default: return TWindow::HandleEvent(nMsg, wParam, lParam);
    }
}

void TMdiClient::PaintBackground() {
    if (!hWnd) return;
    RECT r = GetCliRect();
    // Sizes below 1 become 1, so even a collapsed client gets a valid bitmap.
    int w = std::max(1, r.width()), h = std::max(1, r.height());
    HDC screen = kit::GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    HBITMAP bmp = CreateCompatibleBitmap(screen, w, h);
    kit::ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(mem, HGDIOBJ(bmp));
    RECT all{0, 0, w, h};
    if (oBrush && oBrush->hBrush) FillRect(mem, &all, oBrush->hBrush);
    if (bPainted) bPainted(mem, *this);
    // The old bitmap is selected back before the memory DC is deleted, so bmp can be handed on
    // intact.
    SelectObject(mem, old);
    DeleteDC(mem);
    // The new bitmap is sent before the previous one is deleted; the client keeps it until the
    // next paint or Destroy.
    SendMessage(hWnd, KM_MDIBACKGROUND, 0, reinterpret_cast<LPARAM>(bmp));
    if (background_) DeleteObject(background_);
    background_ = bmp;
}

// Deletes the last background bitmap before the base teardown.
Value TMdiClient::Destroy() {
    if (background_) {
        DeleteObject(background_);
        background_ = nullptr;
    }
    return TWindow::Destroy();
}

std::shared_ptr<TMdiFrame> TMdiFrame::New(const NewArgs& a) {
    auto f = std::make_shared<TMdiFrame>();
    f->init(a);
    if (f->hWnd) {
        auto c = std::make_shared<TMdiClient>();
        // The client fills the frame's client area as it is at creation, with id 0.
        c->oWnd = f.get();
        RECT r = f->GetCliRect();
        c->hWnd = CreateWindowEx(WS_EX_CLIENTEDGE, "MDICLIENT", "", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0,
                                 r.width(), r.height(), f->hWnd, 0);
        c->nStyle = WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN;
        // Only a created client is linked; colours and references are set either way.
        if (c->hWnd) c->Link(true);
        // The client shows the frame's colours behind its child windows.
        c->SetColor(f->nClrText, f->nClrPane);
        f->oWndClient = c;
        f->oClient = c;
    }
    return f;
}

// A child whose lValid refuses is skipped and makes the result false. The others get WM_CLOSE, and
// pending messages run before returning so those closes take effect.
bool TMdiFrame::CloseAll() {
    if (!oWndClient) return true;
    bool all = true;
    for (auto& c : oWndClient->children()) {
        if (!c->lValid()) {
            all = false;
            continue;
        }
        c->endPosted_ = true;   // the closing condition was asked just now
        if (c->hWnd) SendMessage(c->hWnd, WM_CLOSE, 0, 0);
    }
    ProcessPendingMessages();
    return all;
}

void TMdiFrame::Activate(const ActivateArgs& a) {
    // Painting and click blocks go to the client, which covers the frame, and are removed from the
    // frame's copy. The background is then painted before the frame activates.
    ActivateArgs mine = a;
    if (oWndClient) {
        if (a.bPainted) oWndClient->bPainted = a.bPainted;
        if (a.bLClicked) oWndClient->bLClicked = a.bLClicked;
        if (a.bRClicked) oWndClient->bRClicked = a.bRClicked;
        mine.bPainted = nullptr;
        mine.bLClicked = nullptr;
        mine.bRClicked = nullptr;
    }
    if (oWndClient) oWndClient->PaintBackground();
    TWindow::Activate(mine);
}

Value TMdiFrame::ReSize(int type, int width, int height) {
    Value v = TWindow::ReSize(type, width, height);
    // The background is repainted at the new size after the base resize.
    if (oWndClient) oWndClient->PaintBackground();
    return v;
}

Value TMdiFrame::Command(WPARAM wParam, LPARAM lParam) { return TWindow::Command(wParam, lParam); }

std::shared_ptr<TMdiChild> TMdiChild::New(TMdiFrame* frame, const NewArgs& a) {
    auto c = std::make_shared<TMdiChild>();
    c->oFrame = frame;
    NewArgs args = a;
    args.oWnd = nullptr;
    // Created inside the frame's client window.
    c->oWnd = frame ? frame->oWndClient.get() : nullptr;
    c->nExStyle = WS_EX_MDICHILD;
    c->cCaption = a.cTitle;
    // A style of 0 picks an overlapped child window.
    c->nStyle = a.nStyle ? a.nStyle : kit::DWORD(WS_OVERLAPPEDWINDOW) | WS_CHILD;
    if (a.lPixel) {
        c->nTop = int(a.nTop);
        c->nLeft = int(a.nLeft);
        c->nBottom = int(a.nBottom);
        c->nRight = int(a.nRight);
    } else {
        // Text cells here are 16 by 8 pixels: top 2, left 5 give 32 and 40.
        c->nTop = int(a.nTop * 16);
        c->nLeft = int(a.nLeft * 8);
        c->nBottom = int(a.nBottom * 16);
        c->nRight = int(a.nRight * 8);
    }
    c->lVisible = true;
    c->Register();
    c->Create();
    // Numeric colours win; otherwise the system window text and window colours are used.
    COLORREF fore = a.nClrFore.isNumber() ? COLORREF(a.nClrFore.asDecimal().toInt64()) : GetSysColor(COLOR_WINDOWTEXT);
    COLORREF back = a.nClrBack.isNumber() ? COLORREF(a.nClrBack.asDecimal().toInt64()) : GetSysColor(COLOR_WINDOW);
    c->SetColor(fore, back, a.oBrush);
    // Registered with the client after creation, so children() lists it.
    if (frame && frame->oWndClient) frame->oWndClient->aWnd.push_back(c);
    c->GetFont();
    SETWNDDEFAULT(c.get());
    return c;
}

void TMdiChild::SetControl(WindowPtr ctrl) {
    oClient = std::move(ctrl);
    if (hWnd) {
        RECT r = GetCliRect();
        ReSize(SIZE_RESTORED, r.width(), r.height());
    }
}

Value TMdiChild::KeyDown(int nKey, unsigned nFlags) {
    // The high bit of GetKeyState is set while the key is down. Ctrl+F4 closes the child, Ctrl+F6
    // moves to the next child, and other keys go to TWindow.
    bool ctrl = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
    if (ctrl && nKey == int(VK_F4)) return SysCommand(SC_CLOSE, 0);
    if (ctrl && nKey == int(VK_F6)) {
        if (oFrame && oFrame->oWndClient) oFrame->oWndClient->NextWindow();
        return Value(0);
    }
    return TWindow::KeyDown(nKey, nFlags);
}

Value TMdiChild::Destroy() { return TWindow::Destroy(); }

}  // namespace ctb::core
