/*
 * Draws and drives bitmap buttons and the button bars that hold them. GRADIENTFILL paints banded
 * gradients that come from barGradient or from a button's own bClrGrad. TBtnBmp builds a button
 * that is either placed freely or put on a bar, loads up to four pictures, tracks its pressed,
 * latched, hover and focus state through its mouse and key handlers, and draws it all in Paint.
 * TBar lays out its buttons by nMode (1 top, 2 left, 3 right, 4 bottom, 5 floating) and keeps the
 * parent's slot pointers in step with that mode through clearSlot and fillSlot. When floating, it
 * moves the button windows into a separate child window, and BtnAdjust recomputes every button's
 * position from list order and lGroup flags after each layout change.
 */
#include "controls/bar.h"

#include <algorithm>
#include <filesystem>

#include "core/dialog.h"
#include "core/resources.h"
#include "kit/bitmap.h"
#include "kit/gdi.h"
#include "kit/gdi_paint.h"
#include "kit/window.h"
#include "rt/text.h"
#include "rt/codepage.h"

namespace ctb::controls {

using namespace ctb::kit;

// ---- gradients ------------------------------------------------------------------------------

void GRADIENTFILL(HDC hdc, int top, int left, int bottom, int right, const GradBands& bands, bool vertical) {
    // An empty band list or a missing DC draws nothing.
    if (bands.empty() || !hdc) return;
    int start = vertical ? top : left;
    int end = vertical ? bottom : right;
    // Both ends are inclusive, so a span from 0 to 29 has size 30.
    int size = end - start + 1;
    int pos = start;
    for (size_t i = 0; i < bands.size() && pos <= end; ++i) {
        // The last band always runs to the end, so rounding leftovers land there. For example,
        // with size 30, start 0 and fractions 0.25 and 0.75, the first band ends at 0+7-1=6 and
        // the second covers 7..29. A band that rounds to zero pixels gets bandEnd < pos and is
        // skipped.
        int bandEnd = i + 1 == bands.size() ? end : std::min(end, pos + int(size * bands[i].fraction) - 1);
        if (bandEnd < pos) continue;
        // RECT right and bottom are exclusive, hence the +1 on the inclusive band end.
        RECT r = vertical ? RECT{left, pos, right + 1, bandEnd + 1} : RECT{pos, top, bandEnd + 1, bottom + 1};
        GradientFillRect(hdc, r, bands[i].from, bands[i].to, vertical);
        pos = bandEnd + 1;
    }
}

// lit selects the hover colours. l2010 selects the single white-to-grey band when unlit, and each
// branch's fractions add up to 1.0.
GradBands barGradient(bool l2010, bool lit) {
    if (l2010) {
        if (lit) return {{0.4, RGB(255, 253, 222), RGB(255, 231, 147)}, {0.6, RGB(255, 215, 86), RGB(255, 231, 153)}};
        return {{1.0, RGB(255, 255, 255), RGB(229, 233, 238)}};
    }
    if (lit) return {{0.25, RGB(255, 253, 222), RGB(255, 231, 151)}, {0.75, RGB(255, 215, 84), RGB(255, 233, 162)}};
    return {{0.25, RGB(219, 230, 244), RGB(207, 221, 239)}, {0.75, RGB(201, 217, 237), RGB(231, 242, 255)}};
}

namespace {

// Draws from y1 to y2 inclusive, since LineTo leaves out its end point. A pen is made per call,
// and the old pen is selected back before the new one is deleted.
void vline(HDC hdc, int x, int y1, int y2, COLORREF c) {
    HPEN pen = CreatePen(PS_SOLID, 1, c);
    HGDIOBJ old = SelectObject(hdc, HGDIOBJ(pen));
    MoveToEx(hdc, x, y1, nullptr);
    LineTo(hdc, x, y2 + 1);
    SelectObject(hdc, old);
    DeleteObject(pen);
}

void hline(HDC hdc, int y, int x1, int x2, COLORREF c) {
    HPEN pen = CreatePen(PS_SOLID, 1, c);
    HGDIOBJ old = SelectObject(hdc, HGDIOBJ(pen));
    MoveToEx(hdc, x1, y, nullptr);
    LineTo(hdc, x2 + 1, y);
    SelectObject(hdc, old);
    DeleteObject(pen);
}

// Draws a one-pixel border with a temporary brush that is deleted afterwards.
void frame(HDC hdc, const RECT& r, COLORREF c) {
    HBRUSH b = CreateSolidBrush(c);
    FrameRect(hdc, &r, b);
    DeleteObject(b);
}

// The null brush keeps the interior unpainted, so only the rounded outline with 6-pixel corners is
// drawn.
void roundBox(HDC hdc, int l, int t, int r, int b, COLORREF c) {
    HPEN pen = CreatePen(PS_SOLID, 1, c);
    HGDIOBJ oldPen = SelectObject(hdc, HGDIOBJ(pen));
    HGDIOBJ oldBrush = SelectObject(hdc, GetStockObject(NULL_BRUSH));
    RoundRect(hdc, l, t, r, b, 6, 6);
    SelectObject(hdc, oldBrush);
    SelectObject(hdc, oldPen);
    DeleteObject(pen);
}

// An empty name gives false, and the error_code overload turns missing paths or access errors into
// false instead of an exception.
bool fileExists(const std::string& f) {
    std::error_code ec;
    return !f.empty() && std::filesystem::is_regular_file(f, ec);
}

// Matches text case-insensitively to 1..4, and anything unknown gives 1. BOTTOM is 3 here but 4 in
// modeOf, so the two codes must not be mixed.
int layoutOf(const std::string& text) {
    static const char* names[] = {"TOP", "LEFT", "BOTTOM", "RIGHT"};
    std::string u = upper(text);
    for (int i = 0; i < 4; ++i)
        if (u == names[i]) return i + 1;
    return 1;
}

}  // namespace

// ---- TBtnBmp ----------------------------------------------------------------------------------

void TBtnBmp::create() {
    // The window is created only when the parent already has a handle. A button built with lActive
    // false starts disabled.
    Register(CS_VREDRAW | CS_HREDRAW);
    if (oWnd && oWnd->hWnd) {
        Create();
        if (hWnd) {
            kit::SetWindowUserData(hWnd, 0);
            if (!lActive) EnableWindow(hWnd, false);
        }
    }
}

// For a free button, a missing oWnd falls back to the default window. A button on a dialog that is
// not created yet is only defined on the dialog; otherwise it gets an id, joins the parent and
// creates its window.
std::shared_ptr<TBtnBmp> TBtnBmp::New(const NewArgs& a) {
    auto b = std::make_shared<TBtnBmp>();
    TWindow* parent = a.oWnd ? a.oWnd : core::GETWNDDEFAULT();
    b->oWnd = parent;
    b->bAction = a.bAction;
    b->cMsg = a.cMsg;
    b->lAdjust = a.lAdjust;
    b->lUpdate = a.lUpdate;
    b->cCaption = a.cCaption;
    b->lBorder = a.lBorder;
    b->nLayout = layoutOf(a.cLayout);
    // Both look flags come from a.l2007.
    b->l2007 = b->l2010 = a.l2007;
    b->lTransparent = a.lTransparent;
    b->lRound = a.lRound;
    b->lCancel = a.lCancel;
    b->lDesign = a.lDesign;
    if (!a.cToolTip.empty()) b->cToolTip = Value(a.cToolTip);
    if (a.bWhen) b->bWhen = [f = a.bWhen](TWindow& w) { return f(static_cast<TBtnBmp&>(w)); };
    if (a.oFont) b->oFont = a.oFont->Raise();
    b->nStyle = WS_CHILD | WS_VISIBLE;
    // A gradient button gets no window border because Paint draws its own frame.
    if (a.lBorder && !a.l2007) b->nStyle |= WS_BORDER;
    bool parentIsBar = dynamic_cast<TBar*>(parent) != nullptr;
    // A tab stop goes to bordered buttons that are not on a bar, and to borderless buttons inside
    // a dialog.
    if ((a.lBorder && !parentIsBar) || (!a.lBorder && parent && parent->isDialog())) b->nStyle |= WS_TABSTOP;
    b->nTop = a.nTop;
    b->nLeft = a.nLeft;
    // The edges are inclusive: nTop 10 with nHeight 20 gives nBottom 29.
    b->nBottom = a.nTop + a.nHeight - 1;
    b->nRight = a.nLeft + a.nWidth - 1;
    b->nCtlWidth = a.nWidth;
    b->nCtlHeight = a.nHeight;
    b->nClrText = parent ? parent->nClrText : GetSysColor(COLOR_BTNTEXT);
    b->nClrPane = GetSysColor(COLOR_BTNFACE);
    b->l97Look = !a.lBorder;
    b->hAlphaLevel = 255;
    b->nClrTextDis = b->nClrText;
    b->bClrGrad = a.bClrGrad;
    // The gradient comes from the args first, then from the parent bar, then from the l2007
    // default below.
    if (auto* bar = dynamic_cast<TBar*>(parent); bar && !b->bClrGrad) b->bClrGrad = bar->bClrGrad;
    if (!b->bClrGrad && a.l2007) {
        b->bClrGrad = [](bool lit) -> GradBands {
            if (lit) return {{1.0 / 3, RGB(255, 253, 222), RGB(255, 231, 151)}, {2.0 / 3, RGB(255, 215, 84), RGB(255, 233, 162)}};
            return {{0.5, RGB(219, 230, 244), RGB(157, 196, 255)}, {0.5, RGB(151, 192, 255), RGB(231, 242, 255)}};
        };
    }
    if (parent) {
        if (auto* dlg = dynamic_cast<core::TDialog*>(parent); dlg && !dlg->hWnd) {
            // Made with its dialog: a button described by its class.
            b->cNativeClass = "TBTNBMP";
            b->Register(CS_VREDRAW | CS_HREDRAW);
            dlg->DefControl(b);
        } else {
            // A new id is one above the highest id among the parent's controls, and at least 100.
            // For example, ids 100 and 105 give 106.
            if (b->nId == 0) {
                int next = 100;
                for (auto& c : parent->aControls)
                    if (c) next = std::max(next, c->nId + 1);
                b->nId = next;
            }
            parent->AddControl(b);
            b->create();
        }
    }
    // Loading pictures needs no window handle, so it also runs for buttons still waiting on their
    // dialog.
    b->LoadBitmaps({a.cResName1, a.cResName2, a.cResName3, a.cResName4},
                   {a.cBmpFile1, a.cBmpFile2, a.cBmpFile3, a.cBmpFile4});
    // Design dots are attached only once the window exists.
    if (b->lDesign && b->hWnd) b->oDots = TDots::New(*b);
    return b;
}

// Builds a button on a bar. Its position comes from the bar's current control count, so it is
// computed before Add puts the button in the list.
std::shared_ptr<TBtnBmp> TBtnBmp::NewBar(const NewBarArgs& a) {
    auto b = std::make_shared<TBtnBmp>();
    TBar* bar = a.oBar;
    b->oWnd = bar;
    b->bAction = a.bAction;
    b->cAction = a.cAction;
    b->cMsg = a.cMsg;
    b->lAdjust = a.lAdjust;
    b->cCaption = a.cCaption;
    b->lBorder = a.lBorder;
    b->lRound = false;
    b->nLayout = layoutOf(a.cLayout);
    b->lTransparent = a.lTransparent;
    b->oPopupMenu = a.oPopup;
    b->bPopup = a.bPopup;
    b->lGroup = a.lGroup;
    if (!a.cToolTip.empty()) b->cToolTip = Value(a.cToolTip);
    if (a.bWhen) b->bWhen = [f = a.bWhen](TWindow& w) { return f(static_cast<TBtnBmp&>(w)); };
    if (a.oFont) b->oFont = a.oFont->Raise();
    b->nStyle = WS_CHILD | WS_VISIBLE;
    // A gradient bar passes on its look flags. On other bars, a 3D bar drops the button border,
    // and a non-3D bar keeps it.
    if (bar && bar->gradientLook()) {
        b->l2007 = bar->l2007;
        b->l2010 = bar->l2010;
    } else {
        if (bar) b->lBorder = !bar->l3D ? b->lBorder : false;
        if (b->lBorder) b->nStyle |= WS_BORDER;
    }
    b->l97Look = !b->lBorder;
    // Without a bar, 28 by 28 is used.
    int bw = bar ? bar->nBtnWidth : 28, bh = bar ? bar->nBtnHeight : 28;
    bool plain3D = bar && bar->l3D && !bar->l2007;
    b->nTop = bar ? bar->GetBtnTop(a.lGroup, a.nPos) : 0;
    b->nLeft = bar ? bar->GetBtnLeft(a.lGroup, a.nPos) : 0;
    // On a plain 3D bar the button is 7 pixels shorter and 2 narrower. A popup adds 13 pixels for
    // the arrow, so width 28 with a popup on a gradient bar gives 42.
    b->nBottom = b->nTop + bh + 1 - (plain3D ? 7 : 0);
    b->nRight = b->nLeft + bw - (plain3D ? 2 : 0) + (b->hasPopup() ? 13 : 0);
    b->nCtlWidth = b->nRight - b->nLeft + 1;
    b->nCtlHeight = b->nBottom - b->nTop + 1;
    b->lPressed = b->lBtnDown = a.lPressed;
    if (bar) b->oCursor = bar->oCursor;
    b->lBarBtn = true;
    // With no level stored, nAlphaLevel falls back to 220 for bar buttons.
    b->hAlphaLevel.reset();
    b->nClrText = bar ? bar->nClrText : GetSysColor(COLOR_BTNTEXT);
    b->nClrPane = GetSysColor(COLOR_BTNFACE);
    b->nClrTextDis = b->nClrText;
    if (bar) {
        // The id is one above the highest id on the bar, and at least 100.
        int next = 100;
        for (auto& c : bar->aControls)
            if (c) next = std::max(next, c->nId + 1);
        b->nId = next;
        bar->Add(b, a.nPos);
    }
    b->create();
    b->LoadBitmaps({a.cResName1, a.cResName2, a.cResName3, a.cResName4},
                   {a.cBmpFile1, a.cBmpFile2, a.cBmpFile3, a.cBmpFile4});
    // Cleared so that aGrad reads the bar's gradient, even when the bar changes it later.
    b->bClrGrad = nullptr;   // the bar's gradient is used
    // bWhen is checked once here; Click checks it again on each press.
    if (b->bWhen && !b->bWhen(*b)) b->Disable();
    return b;
}

// Slots 0..3 hold the normal, pressed, disabled and hover pictures, as pictureSlot picks them. In
// each slot the resource is tried first, then the file, so a file that loads replaces the resource
// picture. An empty name, a missing file or a failed load leaves the slot as it was, and the old
// handle is deleted only when a new one replaces it.
void TBtnBmp::LoadBitmaps(const std::array<std::string, 4>& res, const std::array<std::string, 4>& files) {
    for (int i = 0; i < 4; ++i) {
        if (!res[size_t(i)].empty()) {
            if (HBITMAP h = kit::LoadBitmap(res[size_t(i)])) {
                if (hBitmap[size_t(i)]) DeleteObject(hBitmap[size_t(i)]);
                hBitmap[size_t(i)] = h;
                cResName[size_t(i)] = res[size_t(i)];
            }
        }
        if (fileExists(files[size_t(i)])) {
            if (HBITMAP h = LoadBitmapFile(files[size_t(i)])) {
                if (hBitmap[size_t(i)]) DeleteObject(hBitmap[size_t(i)]);
                hBitmap[size_t(i)] = h;
                cBmpFile[size_t(i)] = files[size_t(i)];
            }
        }
        // The alpha flag is recomputed for every slot, so it always matches the picture now held.
        aAlpha[size_t(i)] = hBitmap[size_t(i)] && BitmapHasAlpha(hBitmap[size_t(i)]);
    }
}

// Only the handles and alpha flags are cleared; the stored names stay for cGenPrg and SaveIni.
void TBtnBmp::FreeBitmaps() {
    for (auto& h : hBitmap) {
        if (h) DeleteObject(h);
        h = nullptr;
    }
    aAlpha = {};
}

// All slots are freed first, so after this only slots 0 and 1 can hold pictures, both from files.
void TBtnBmp::SetFile(const std::string& f1, const std::string& f2) {
    FreeBitmaps();
    LoadBitmaps({}, {f1, f2, "", ""});
    Repaint();
}

// Invalidates without erasing, because Paint fills the whole client itself. UpdateWindow then
// paints at once.
void TBtnBmp::Repaint() {
    if (hWnd) {
        InvalidateRect(hWnd, nullptr, false);
        UpdateWindow(hWnd);
    }
}

// lBtnDown is the latched state and lPressed the drawn one; these three set both together.
void TBtnBmp::GoUp() {
    lBtnDown = lPressed = false;
    Repaint();
}
void TBtnBmp::GoDown() {
    lBtnDown = lPressed = true;
    Repaint();
}
void TBtnBmp::Toggle() {
    lBtnDown = lPressed = !lBtnDown;
    Repaint();
}
void TBtnBmp::ResetBorder() {
    lBorder = false;
    Repaint();
}

void TBtnBmp::Enable() {
    TWindow::Enable();
    Repaint();
}
void TBtnBmp::Disable() {
    TWindow::Disable();
    Repaint();
}

// An explicit level is stored; otherwise the bAlphaLevel callback, when present, replaces the
// stored value. With nothing stored, bar buttons use 220 and other buttons 255.
int TBtnBmp::nAlphaLevel(std::optional<int> level) {
    if (level) hAlphaLevel = *level;
    else if (bAlphaLevel) hAlphaLevel = bAlphaLevel();
    return hAlphaLevel.value_or(lBarBtn ? 220 : 255);
}

// An empty result makes Paint use a solid fill unless a gradient look flag is set.
GradBands TBtnBmp::aGrad() {
    if (bClrGrad) return bClrGrad(lMOver);
    if (auto* bar = dynamic_cast<TBar*>(oWnd); bar && bar->bClrGrad) return bar->bClrGrad(lMOver);
    return {};
}

// Without a pressed picture, slot 0 is always used. Otherwise pressed beats disabled, which beats
// hover, and a slot without a picture falls back to 0. A button with no window counts as enabled.
int TBtnBmp::pictureSlot() const {
    if (!hBitmap[1]) return 0;
    if (lPressed) return 1;
    bool enabled = !hWnd || IsWindowEnabled(hWnd);
    if (!enabled && hBitmap[2]) return 2;
    if (lMOver && hBitmap[3]) return 3;
    return 0;
}

// A latched button ignores clicks. lProcessing stops an action that triggers this button's click
// from running again.
Value TBtnBmp::Click() {
    if (bWhen && !bWhen(*this)) {
        MessageBeep(0);
        return Value(0);
    }
    if (lProcessing || lBtnDown) return Value(0);
    if (bAction) {
        lProcessing = true;
        // Holding a strong reference keeps the button alive while bAction runs, even if the action
        // removes it from its parent.
        core::WindowPtr keep = weak_from_this().lock();
        bAction(*this);
        lProcessing = false;
    }
    return Value(0);
}

void TBtnBmp::ShowPopup() {
    // The bPopup builder wins over the stored menu.
    std::shared_ptr<core::TMenu> menu = bPopup ? bPopup() : oPopupMenu;
    if (!menu) return;
    TWindow* owner = oWnd ? oWnd : this;
    // The menu opens just below the button, at column 1 or more.
    int row = nTop + nHeight(), col = std::max(1, nLeft);
    if (hWnd && owner->hWnd && GetParent(hWnd) != owner->hWnd) {
        // A floating bar: place it in the window that holds the button now.
        if (auto holder = core::OWNDFROMHWND(GetParent(hWnd))) owner = holder.get();
    }
    menu->Activate(row, col, owner);
}

// Painting goes through BeginPaint and EndPaint, so Paint always finds hDC set.
Value TBtnBmp::HandleEvent(UINT nMsg, WPARAM wParam, LPARAM lParam) {
    if (nMsg == WM_PAINT) {
        BeginPaint();
        Paint();
        return EndPaint();
    }
    // Bar buttons return an empty value; other buttons ask for all keys so that Enter, Space and
    // the arrows reach KeyDown.
    if (nMsg == WM_GETDLGCODE) return lBarBtn ? Value() : Value(int(DLGC_WANTALLKEYS));
    if (nMsg == WM_MOUSELEAVE) return MouseLeave();
    // Releasing a key after KeyDown set lPressed clicks the button, unless it is latched down.
    if (nMsg == WM_KEYUP) {
        if (lPressed && !lBtnDown) {
            lPressed = false;
            Repaint();
            Click();
        }
        return Value(0);
    }
    return TControl::HandleEvent(nMsg, wParam, lParam);
}

// Design mode and dragging use the base handler. Otherwise the button takes focus, shows itself
// pressed and captures the mouse, so LButtonUp arrives even when released outside.
Value TBtnBmp::LButtonDown(int row, int col, unsigned flags) {
    if (lDesign || oDragCursor) return TControl::LButtonDown(row, col, flags);
    lWorking = true;
    if (hWnd) kit::SetFocus(hWnd);
    if (!hWnd) return Value(0);
    lPressed = true;
    SetCapture(hWnd);
    Repaint();
    lWorking = false;
    return Value(0);
}

// The drawn state goes back to the latched one. A click happens only if the press began here and
// the release is inside the client.
Value TBtnBmp::LButtonUp(int row, int col, unsigned flags) {
    if (bLButtonUp) bLButtonUp(row, col, flags, *this);
    if (GetCapture() == hWnd) ReleaseCapture();
    if (!hWnd) return Value(0);
    bool wasPressed = lPressed;
    lPressed = lBtnDown;
    Repaint();
    RECT r{};
    GetClientRect(hWnd, &r);
    bool inside = col >= 0 && row >= 0 && col < r.width() && row < r.height();
    if (!wasPressed || !inside) return Value(0);
    // The rightmost 13 pixels open the popup: with width 42, columns 29..41.
    if (hasPopup() && col >= r.width() - 13)
        ShowPopup();
    else
        Click();
    return Value(0);
}

// On entering, the button takes the capture so the moves outside arrive and the hover look can be
// cleared.
Value TBtnBmp::MouseMove(int row, int col, unsigned flags) {
    if (lDesign) return TControl::MouseMove(row, col, flags);
    if (!hWnd) return Value(0);
    RECT r{};
    GetClientRect(hWnd, &r);
    bool inside = col >= 0 && row >= 0 && col < r.width() && row < r.height();
    if (inside && !lMOver) {
        lMOver = true;
        if (GetCapture() != hWnd) SetCapture(hWnd);
        Repaint();
    }
    // The hover look goes when the pointer leaves, also after a click has
    // ended the capture through which the moves outside arrived.
    if (inside) kit::TrackMouseLeave(hWnd);
    else if (!inside && lMOver) {
        lMOver = false;
        // A pressed button keeps the capture so its LButtonUp still arrives.
        if (GetCapture() == hWnd && !lPressed) ReleaseCapture();
        Repaint();
    }
    // The button's message is shown by the parent on every move.
    if (oWnd && !cMsg.empty()) oWnd->SetMsg(cMsg);
    CheckToolTip();
    if (bMMoved) return bMMoved(row, col, flags);
    return Value(0);
}

// Clears the hover look only when the button does not hold the capture and is hovered.
Value TBtnBmp::MouseLeave() {
    // While captured (pressed, or hovering) the moves outside say it.
    if (!hWnd || GetCapture() == hWnd || !lMOver) return Value(0);
    lMOver = false;
    Repaint();
    return Value(0);
}

Value TBtnBmp::KeyDown(int nKey, unsigned nFlags) {
    // Enter and Space only show the press; the click comes on key up in HandleEvent.
    if (nKey == int(VK_RETURN) || nKey == int(VK_SPACE)) {
        lPressed = true;
        Repaint();
        return Value(0);
    }
    // Up and Left move focus to the previous sibling control, Down and Right to the next.
    if (oWnd && (nKey == int(VK_UP) || nKey == int(VK_LEFT))) {
        oWnd->GoPrevCtrl(hWnd);
        return Value(0);
    }
    if (oWnd && (nKey == int(VK_DOWN) || nKey == int(VK_RIGHT))) {
        oWnd->GoNextCtrl(hWnd);
        return Value(0);
    }
    return TControl::KeyDown(nKey, nFlags);
}

Value TBtnBmp::KeyChar(int nKey, unsigned nFlags) {
    // Enter and Space are swallowed so the base character handling never sees them.
    if (nKey == int(VK_RETURN) || nKey == ' ') return Value(0);
    return TControl::KeyChar(nKey, nFlags);
}

// Repaints so the focus rectangle appears or goes.
Value TBtnBmp::GotFocus(HWND prev) {
    TControl::GotFocus(prev);
    Repaint();
    return Value(0);
}

Value TBtnBmp::LostFocus(HWND next) {
    TWindow::LostFocus(next);
    // A flat-look button drops a capture it still held when focus leaves.
    if (l97Look && GetCapture() == hWnd) ReleaseCapture();
    Repaint();
    return Value(0);
}

// The design dots, pictures and popup menu are released before the base destroy.
Value TBtnBmp::Destroy() {
    if (oDots) oDots->End();
    oDots.reset();
    FreeBitmaps();
    oPopupMenu.reset();
    return TControl::Destroy();
}

Value TBtnBmp::Paint() {
    // Works only inside a WM_PAINT cycle with a window.
    if (!hDC || !hWnd) return Value(0);
    HDC dc = hDC;
    RECT rc{};
    GetClientRect(hWnd, &rc);
    int w = rc.width(), h = rc.height();
    bool enabled = IsWindowEnabled(hWnd);
    bool gradient = l2007 || l2010;
    GradBands grad = aGrad();
    // Background.
    if (gradient || !grad.empty()) {
        GRADIENTFILL(dc, 0, 0, h - 1, w - 1, grad);
        if (!gradient) {
            if (lPressed)
                WndBoxIn(dc, 0, 0, h - 1, w - 1);
            else
                WndBoxRaised(dc, 0, 0, h - 1, w - 1);
        }
    } else {
        HBRUSH b = CreateSolidBrush(nClrPane);
        FillRect(dc, &rc, b);
        DeleteObject(b);
        if (lBorder || lMOver) {
            if (lPressed)
                WndBoxIn(dc, 0, 0, h - 1, w - 1);
            else
                WndBoxRaised(dc, 0, 0, h - 1, w - 1);
        }
    }
    // Free bordered gradient buttons get a light-blue frame, drawn rounded when lRound is set.
    if (gradient && lBorder && !lBarBtn) {
        if (lRound) {
            roundBox(dc, 1, 1, w - 1, h - 1, RGB(237, 242, 248));
            roundBox(dc, 0, 0, w, h, RGB(141, 178, 227));
        } else {
            frame(dc, rc, RGB(141, 178, 227));
        }
    }
    // Caption lines and the font.
    std::shared_ptr<core::TFont> font = oWnd && oWnd->oFont ? oWnd->oFont : oFont;
    // A captioned button replaces its parent's font with a new Tahoma font and ends the old one.
    // Later paints then find Tahoma and skip this.
    if (!cCaption.empty() && (!font || font->cFaceName != "Tahoma")) {
        if (oWnd) {
            auto tahoma = core::TFont::New("Tahoma", 0, 11);
            if (oWnd->oFont) oWnd->oFont->End();
            oWnd->oFont = tahoma;
            font = tahoma;
        }
    }
    HGDIOBJ oldFont = font && font->hFont ? SelectObject(dc, HGDIOBJ(font->hFont)) : nullptr;
    TEXTMETRIC tm{};
    GetTextMetrics(dc, &tm);
    // When the metrics report no height, 13 is used.
    int chH = tm.tmHeight > 0 ? tm.tmHeight : 13;
    int lines = 0, capW = 0;
    // A caption of "..." counts as no text. Lines split on CRLF, so "Save\r\nAll" gives 2 lines,
    // and capW is the widest line.
    if (!cCaption.empty() && cCaption != "...") {
        size_t start = 0;
        while (true) {
            size_t e = cCaption.find("\r\n", start);
            std::string line = cCaption.substr(start, e == std::string::npos ? std::string::npos : e - start);
            SIZE s{};
            GetTextExtentPoint32(dc, line.data(), int(line.size()), &s);
            capW = std::max(capW, int(s.cx));
            ++lines;
            if (e == std::string::npos) break;
            start = e + 2;
        }
    }
    // The picture.
    int slot = pictureSlot();
    HBITMAP bmp = hBitmap[size_t(slot)];
    // A pressed button shifts its picture and text one pixel down and right.
    int off = lPressed ? 1 : 0;
    int picTop = 0, picLeft = 0, bmpW = 0, bmpH = 0;
    if (bmp) {
        SIZE s = BitmapSize(bmp);
        bmpW = s.cx;
        bmpH = s.cy;
        picTop = h / 2 - bmpH / 2;
        picLeft = w / 2 - bmpW / 2;
        // With a caption, the picture moves away from the text by the layout. For h 40, bmpH 16,
        // one 13-pixel line and layout 1, picTop = 20-14-4 = 2, putting the picture above the
        // text. Layout 3 puts it below, and layouts 2 and 4 shift it sideways.
        if (lines) {
            switch (nLayout) {
                case 1: picTop = h / 2 - (bmpH + lines * chH) / 2 - 4; break;
                case 2: picLeft = w / 2 - (bmpW + capW) / 2 + 4; break;
                case 3: picTop = h / 2 - bmpH / 2 + lines * chH / 2 + 4; break;
                case 4: picLeft = w / 2 - bmpW / 2 + capW / 2 - 4; break;
                default: break;
            }
        }
        // Moves the picture 6 pixels left to make room for the popup arrow, except in layout 2.
        if (hasPopup() && nLayout != 2) picLeft -= 6;
        // A disabled button without a picture of its own for that state
        // shows its picture in grey, on every bar alike (gradient or not):
        // the grey picture alone, so no colour shows through its edges.
        HBITMAP grey = !enabled && !hBitmap[2] ? DisabledBitmap(bmp) : nullptr;
        HBITMAP shown = grey ? grey : bmp;
        // lAdjust stretches the picture over the whole client. The alpha level applies only to
        // pictures that have alpha.
        if (lAdjust)
            DrawBitmap(dc, shown, 0, 0, w, h, true, aAlpha[size_t(slot)] ? nAlphaLevel() : 255);
        else
            DrawBitmap(dc, shown, picLeft + off, picTop + off, 0, 0, true, aAlpha[size_t(slot)] ? nAlphaLevel() : 255);
        if (grey) DeleteObject(grey);
    }
    // The caption.
    if (lines) {
        // The text keeps 6 pixels from each side, plus 12 more on the right for the popup arrow.
        RECT cr{6, 0, w - 6 - (hasPopup() ? 12 : 0), h - 4};
        UINT fmt = DT_WORDBREAK;
        switch (nLayout) {
            case 1:
                // Text goes under the picture, or at the bottom when there is none.
                cr.top = bmp ? picTop + bmpH + 4 : h - lines * chH - 4;
                fmt |= DT_CENTER;
                break;
            case 2:
                cr.top = h / 2 - lines * chH / 2;
                cr.left = lAdjust ? 4 : (bmp ? picLeft + bmpW + 4 : 4);
                fmt |= bmp ? DT_LEFT : DT_RIGHT;
                break;
            case 3:
                cr.top = 2;
                fmt |= DT_CENTER | DT_RIGHT;
                break;
            case 4:
                cr.top = h / 2 - lines * chH / 2;
                cr.right = lAdjust ? w - 4 : (bmp ? picLeft - 4 : w);
                fmt |= bmp ? DT_RIGHT : DT_LEFT;
                break;
            default: break;
        }
        if (nLayout == 1) {
            // The caption wraps at the button's width: its lines end at the
            // rectangle's bottom, however many the wrapping made.
            RECT calc{cr.left, 0, cr.right, 0};
            // Measures the wrapped height, then places the text up from the bottom. For example,
            // bottom 36 with a wrapped height of 26 gives top 10.
            DrawText(dc, cCaption, &calc, fmt | DT_CALCRECT);
            cr.top = cr.bottom - calc.height();
        }
        cr.left += off;
        cr.top += off;
        cr.right += off;
        // A disabled caption is light grey when lDisColor is set, otherwise nClrTextDis.
        SetTextColor(dc, enabled ? nClrText : (lDisColor ? RGB(192, 192, 192) : nClrTextDis));
        SetBkMode(dc, TRANSPARENT);
        DrawText(dc, cCaption, &cr, fmt);
    }
    if (oldFont) SelectObject(dc, oldFont);
    // Hover frame.
    if (lMOver && lBoxSelect && enabled) {
        int inset = (lBorder && !lBarBtn) ? 3 : 0;
        if (gradient && lRound && !lBarBtn)
            roundBox(dc, 2, 2, w - 2, h - 2, RGB(221, 207, 155));
        else
            frame(dc, RECT{inset, inset, w - inset, h - inset}, RGB(221, 207, 155));
    }
    // Popup arrow.
    if (hasPopup()) {
        // A small downward triangle, 4 pixels wide, centred vertically 7 pixels from the right
        // edge.
        POINT pts[3] = {{w - 9 + off, h / 2 - 1 + off}, {w - 7 + off, h / 2 + 1 + off}, {w - 5 + off, h / 2 - 1 + off}};
        HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(BLACK_BRUSH));
        HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
        Polygon(dc, pts, 3);
        SelectObject(dc, oldPen);
        SelectObject(dc, oldBrush);
        // An etched split line at w-12 and w-13 marks off the arrow area while the button is
        // pressed or hovered.
        if ((lBorder && (lPressed || lMOver)) || (!gradient && lPressed)) {
            vline(dc, w - 12, 1, h - 2, GetSysColor(COLOR_BTNHIGHLIGHT));
            vline(dc, w - 13, 1, h - 2, GetSysColor(COLOR_BTNSHADOW));
        }
    }
    // Focus.
    if ((nStyle & WS_TABSTOP) && lFocused && w > 25 && !(gradient && lBarBtn)) {
        RECT fr{2, 2, w - 2, h - 2};
        DrawFocusRect(dc, &fr);
    }
    // The bPainted hook runs last, so it draws over everything.
    if (bPainted) bPainted(dc, *this);
    return Value(0);
}

// ---- TBar ---------------------------------------------------------------------------------------

namespace {

// Unknown text gives 0, which matches none of the layout branches and takes no parent slot.
int modeOf(const std::string& text) {
    static const char* names[] = {"TOP", "LEFT", "RIGHT", "BOTTOM", "FLOAT"};
    std::string u = upper(text);
    for (int i = 0; i < 5; ++i)
        if (u == names[i]) return i + 1;
    return 0;
}

}  // namespace

// Builds a bar docked to a side of the parent, sized from the parent's client area (600 by 400
// when the parent has no window yet).
std::shared_ptr<TBar> TBar::New(const NewArgs& a) {
    auto b = std::make_shared<TBar>();
    TWindow* parent = a.oWnd ? a.oWnd : core::GETWNDDEFAULT();
    b->oWnd = parent;
    b->nBtnWidth = a.nBtnWidth;
    b->nBtnHeight = a.nBtnHeight;
    b->l3D = a.l3D;
    b->l2007 = a.l2007;
    b->l2010 = a.l2010;
    b->oCursor = a.oCursor;
    b->nMode = modeOf(a.cMode);
    // The single-band look needs l2010 without l2007.
    bool use2010 = a.l2010 && !a.l2007;
    b->bClrGrad = [use2010](bool lit) { return barGradient(use2010, lit); };
    RECT cr = parent && parent->hWnd ? parent->GetCliRect() : RECT{0, 0, 600, 400};
    int bw = a.nBtnWidth, bh = a.nBtnHeight;
    // The edges sit one pixel outside the client to hide the border. For mode 1 with bh 33 and a
    // client 600 wide: top -1, left -1, bottom 33, right 600.
    b->nTop = b->nMode == 4 ? cr.bottom - bh : -1;
    b->nLeft = b->nMode == 3 ? cr.right - bw - (a.l3D ? 3 : 0) : -1;
    b->nBottom = b->nMode == 1 ? bh : cr.bottom + 1;
    b->nRight = (b->nMode == 1 || b->nMode == 4) ? cr.right : b->nMode == 2 ? bw + (a.l3D ? 3 : 0) : cr.right + 1;
    if (b->nMode == 4) b->nBottom = cr.bottom;
    b->nStyle = WS_BORDER | WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN;
    b->nClrPane = a.l3D ? GetSysColor(COLOR_BTNFACE) : RGB(128, 128, 128);
    b->nClrText = parent ? parent->nClrText : 0;
    b->lActive = true;
    b->Register(CS_VREDRAW | CS_HREDRAW);
    if (parent && parent->hWnd) b->Create();
    // The slot is filled after creation, so the parent's ReSize lays out its client around the new
    // bar.
    b->fillSlot();
    if (parent && parent->hWnd) {
        RECT r = parent->GetCliRect();
        parent->ReSize(SIZE_RESTORED, r.width(), r.height());
    }
    return b;
}

// Builds a bar at explicit pixel coordinates with no gradient look. It takes no parent slot and
// does not resize the parent.
std::shared_ptr<TBar> TBar::NewAt(const NewAtArgs& a) {
    auto b = std::make_shared<TBar>();
    TWindow* parent = a.oWnd ? a.oWnd : core::GETWNDDEFAULT();
    b->oWnd = parent;
    b->nBtnWidth = a.nBtnWidth;
    b->nBtnHeight = a.nBtnHeight;
    b->l3D = a.l3D;
    b->l2007 = b->l2010 = false;
    b->oCursor = a.oCursor;
    b->nMode = modeOf(a.cMode);
    b->bClrGrad = [](bool lit) { return barGradient(false, lit); };
    b->nTop = a.nRow;
    b->nLeft = a.nCol;
    b->nBottom = a.nRow + a.nHeight - 1;
    b->nRight = a.nCol + a.nWidth - 1;
    b->nStyle = WS_BORDER | WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN;
    b->nClrPane = a.l3D ? GetSysColor(COLOR_BTNFACE) : RGB(128, 128, 128);
    b->Register(CS_VREDRAW | CS_HREDRAW);
    if (parent && parent->hWnd) b->Create();
    return b;
}

// Returns only the TBtnBmp controls, in list order. The pointers are owned by aControls and stay
// valid only until that list changes.
std::vector<TBtnBmp*> TBar::buttons() const {
    std::vector<TBtnBmp*> out;
    for (auto& c : aControls)
        if (auto* b = dynamic_cast<TBtnBmp*>(c.get())) out.push_back(b);
    return out;
}

// pos is 1-based. 0, a negative or a too-large pos appends, while pos 2 inserts before the current
// second control.
void TBar::Add(const std::shared_ptr<TBtnBmp>& btn, int pos) {
    if (pos <= 0 || pos > int(aControls.size()))
        aControls.push_back(btn);
    else
        aControls.insert(aControls.begin() + (pos - 1), btn);
}

// Horizontal and floating bars use a fixed top. Vertical bars stack by control count, overlapping
// 3 pixels when flat, plus 8 per group. For example, flat with nBtnHeight 30, 2 controls and one
// group: 2+54+8 = 64.
int TBar::GetBtnTop(bool group, int) {
    bool f = flat3D();
    if (nMode == 1 || nMode == 4 || nMode == 5) return f ? 3 : -1;
    // Only the vertical branch counts the group here, and only the horizontal branch of GetBtnLeft
    // does, so a call pair counts each group once.
    if (group) ++nGroups;
    return (f ? 2 : 0) + int(aControls.size()) * (f ? nBtnHeight - 3 : nBtnHeight) + 8 * nGroups;
}

// Vertical bars use a fixed left. A floating bar returns -1 once the next button would pass
// nRight. A horizontal bar appends after the last button's right edge, or shifts buttons from pos
// onward right by one width, plus 8 for a group, and then inserts.
int TBar::GetBtnLeft(bool group, int pos) {
    bool f = flat3D();
    auto btns = buttons();
    int n = int(btns.size());
    if (nMode == 2 || nMode == 3) {
        return f ? 2 : 0;
    }
    if (nMode == 5) {
        if (n && btns.back()->nRight + nBtnWidth > nRight) return -1;
        return n * nBtnWidth - 1;
    }
    int base = f ? 9 : 0;
    int left;
    if (pos <= 0 || pos > n) {
        left = n ? btns.back()->nRight : base;
    } else {
        left = pos == 1 ? base : btns[size_t(pos - 2)]->nRight;
        for (int i = pos - 1; i < n; ++i) {
            TBtnBmp* b = btns[size_t(i)];
            int shift = nBtnWidth + (group ? 8 : 0);
            b->nLeft += shift;
            b->nRight += shift;
            if (b->hWnd) MoveWindow(b->hWnd, b->nLeft, b->nTop, b->nRight - b->nLeft + 1, b->nBottom - b->nTop + 1, true);
        }
    }
    if (group) {
        ++nGroups;
        left += 8;
    }
    // A flat bar adds 2, so the first button on an empty flat bar gets 9+2 = 11.
    if (f) left += 2;
    return left;
}

// pos is 1-based among buttons. Nothing happens when the bar floats, pos is out of range, or the
// button already starts a group. That button and all after it move 8 pixels along the bar: right
// on modes 1 and 4, down otherwise.
void TBar::AddGroup(int pos) {
    auto btns = buttons();
    if (nMode == 5 || pos < 1 || pos > int(btns.size()) || btns[size_t(pos - 1)]->lGroup) return;
    for (size_t i = size_t(pos - 1); i < btns.size(); ++i) {
        TBtnBmp* b = btns[i];
        if (nMode == 1 || nMode == 4) {
            b->nLeft += 8;
            b->nRight += 8;
        } else {
            b->nTop += 8;
            b->nBottom += 8;
        }
        if (b->hWnd) MoveWindow(b->hWnd, b->nLeft, b->nTop, b->nRight - b->nLeft + 1, b->nBottom - b->nTop + 1, true);
    }
    btns[size_t(pos - 1)]->lGroup = true;
    ++nGroups;
    if (hWnd) InvalidateRect(hWnd, nullptr, true);
}

// Mirrors AddGroup: it needs an existing group start and moves the buttons back by 8.
void TBar::DelGroup(int pos) {
    auto btns = buttons();
    if (nMode == 5 || pos < 1 || pos > int(btns.size()) || !btns[size_t(pos - 1)]->lGroup) return;
    for (size_t i = size_t(pos - 1); i < btns.size(); ++i) {
        TBtnBmp* b = btns[i];
        if (nMode == 1 || nMode == 4) {
            b->nLeft -= 8;
            b->nRight -= 8;
        } else {
            b->nTop -= 8;
            b->nBottom -= 8;
        }
        if (b->hWnd) MoveWindow(b->hWnd, b->nLeft, b->nTop, b->nRight - b->nLeft + 1, b->nBottom - b->nTop + 1, true);
    }
    btns[size_t(pos - 1)]->lGroup = false;
    --nGroups;
    if (hWnd) InvalidateRect(hWnd, nullptr, true);
}

// pos indexes aControls. When the removed button started a group, the mark passes to the button
// now at that position unless that one already starts a group; in that case, or when no button
// follows, the group count drops.
void TBar::Del(int pos) {
    if (pos < 1 || pos > int(aControls.size())) return;
    auto gone = std::dynamic_pointer_cast<TBtnBmp>(aControls[size_t(pos - 1)]);
    aControls.erase(aControls.begin() + (pos - 1));
    auto btns = buttons();
    if (gone && gone->lGroup && pos <= int(btns.size()) && !btns[size_t(pos - 1)]->lGroup)
        btns[size_t(pos - 1)]->lGroup = true;
    else if (gone && gone->lGroup)
        --nGroups;
    if (gone && gone->hWnd) DestroyWindow(gone->hWnd);
    BtnAdjust();
    if (hWnd) InvalidateRect(hWnd, nullptr, true);
}

// Recomputes every position from list order while each button keeps its size. Horizontally, left =
// x + 8·groups + (1 on gradient bars, else 9) + 13·earlier popups. On a plain bar with width 28,
// that gives 8 for the first button and 36 for the second.
void TBar::BtnAdjust() {
    bool f = flat3D();
    int g = 0, p = 0;
    auto btns = buttons();
    auto place = [](TBtnBmp* b, int top, int left) {
        int w = b->nRight - b->nLeft + 1, h = b->nBottom - b->nTop + 1;
        b->nTop = top;
        b->nLeft = left;
        b->nBottom = top + h - 1;
        b->nRight = left + w - 1;
        if (b->hWnd) MoveWindow(b->hWnd, left, top, w, h, true);
    };
    if (nMode == 1 || nMode == 4) {
        int x = f ? 2 : -1;
        for (TBtnBmp* b : btns) {
            if (b->lGroup) ++g;
            place(b, (f ? 4 : 0) - 1, x + 8 * g + (gradientLook() ? 1 : 9) + 13 * p);
            x += nBtnWidth;
            if (b->hasPopup()) ++p;
        }
    } else if (nMode == 2 || nMode == 3) {
        int y = f ? 2 : -1;
        for (TBtnBmp* b : btns) {
            if (b->lGroup) ++g;
            place(b, y + 8 * g + 8, (f ? 3 : 0) - 1);
            y += f ? nBtnHeight - 3 : nBtnHeight + 1;
        }
    } else if (nMode == 5) {
        int col = 0, row = 0;
        for (TBtnBmp* b : btns) {
            place(b, row, col);
            if (col == 0) {
                col = nBtnWidth - (f ? 2 : 0);
            } else {
                col = 0;
                row += f ? nBtnHeight - 5 : nBtnHeight + 1;
            }
            if (col && b->hasPopup()) col += 13;
        }
    }
    for (TBtnBmp* b : btns) b->Repaint();
    if (oWnd && oWnd->hWnd) InvalidateRect(oWnd->hWnd, nullptr, false);
}

// Resets a parent slot only while it still points at this bar, so a bar that took the slot since
// stays. Mode 1 owns both oBar and oTop.
void TBar::clearSlot() {
    if (!oWnd) return;
    auto self = shared_from_this();
    switch (nMode) {
        case 1:
            if (oWnd->oBar == self) oWnd->oBar.reset();
            if (oWnd->oTop == self) oWnd->oTop.reset();
            break;
        case 2:
            if (oWnd->oLeft == self) oWnd->oLeft.reset();
            break;
        case 3:
            if (oWnd->oRight == self) oWnd->oRight.reset();
            break;
        case 4:
            if (oWnd->oBottom == self) oWnd->oBottom.reset();
            break;
        default: break;
    }
}

// Overwrites whatever holds the slot; modes 0 and 5 take none.
void TBar::fillSlot() {
    if (!oWnd) return;
    auto self = shared_from_this();
    switch (nMode) {
        case 1:
            oWnd->oBar = self;
            oWnd->oTop = self;
            break;
        case 2: oWnd->oLeft = self; break;
        case 3: oWnd->oRight = self; break;
        case 4: oWnd->oBottom = self; break;
        default: break;
    }
}

// Moves the buttons back into the bar, destroys the floating window and shows the bar again;
// oFloat is empty afterwards.
void TBar::giveButtonsBack() {
    if (!oFloat) return;
    for (TBtnBmp* b : buttons())
        if (b->hWnd && hWnd) SetParent(b->hWnd, hWnd);
    auto f = std::move(oFloat);
    if (f->hWnd) DestroyWindow(f->hWnd);
    if (hWnd) ShowWindow(hWnd, SW_SHOW);
}

// The order matters: leave floating first so the buttons are back, release the old slot, take the
// new one, then size the bar, let the parent relayout, and place the buttons. A vertical bar with
// nBtnWidth 28, flat and with popups gets nRight 28+5+12-1 = 44.
void TBar::dock(int mode) {
    if (nMode == mode) return;
    if (nMode == 5) giveButtonsBack();
    clearSlot();
    nMode = mode;
    fillSlot();
    bool f = flat3D();
    RECT cr = oWnd && oWnd->hWnd ? oWnd->GetCliRect() : RECT{};
    bool popups = false;
    for (TBtnBmp* b : buttons()) popups = popups || b->hasPopup();
    if (mode == 1 || mode == 4) {
        nLeft = 0;
        nRight = cr.width() - 1;
        nTop = 0;
        nBottom = nBtnHeight + (f ? 2 : 1) - 1;
    } else {
        nTop = 0;
        nBottom = cr.height() - 1;
        nLeft = 0;
        nRight = nBtnWidth + (f ? 5 : 3) + (popups ? 12 : 0) - 1;
    }
    if (hWnd) MoveWindow(hWnd, nLeft, nTop, nRight - nLeft + 1, nBottom - nTop + 1, true);
    if (oWnd && oWnd->hWnd) oWnd->ReSize(SIZE_RESTORED, cr.width(), cr.height());
    BtnAdjust();
    if (hWnd) InvalidateRect(hWnd, nullptr, true);
}

void TBar::GoTop() { dock(1); }
void TBar::GoLeft() { dock(2); }
void TBar::GoRight() { dock(3); }
void TBar::GoDown() { dock(4); }

// Does nothing when already floating or without a parent. The floating window is two buttons wide,
// with up to two popups adding 14 each, and has one row per pair. For example, 5 plain buttons 28
// square: width 58, 3 rows, height 1+29·3+10 = 98.
void TBar::Float() {
    if (nMode == 5 || !oWnd) return;
    clearSlot();
    nMode = 5;
    bool f = flat3D();
    auto btns = buttons();
    int popups = 0;
    for (size_t i = 0; i < btns.size() && popups < 2; ++i)
        if (btns[i]->hasPopup()) ++popups;
    int width = 2 * nBtnWidth + (f ? -2 : 2) + 14 * popups;
    int rows = int(btns.size() + 1) / 2;
    int height = 1 + (f ? nBtnHeight - 5 : nBtnHeight + 1) * rows + 10;
    TWindow* holder = oWnd;
    // On an MDI frame, the floating window goes into the MDI client window.
    if (auto* frame = dynamic_cast<core::TMdiFrame*>(oWnd); frame && frame->oWndClient) holder = frame->oWndClient.get();
    TWindow::NewArgs na;
    na.lPixel = true;
    na.nTop = 30;
    na.nLeft = 30;
    na.nBottom = 30 + height - 1;
    na.nRight = 30 + width - 1;
    na.oWnd = holder;
    na.nStyle = WS_CHILD | WS_VISIBLE | WS_BORDER | WS_CLIPCHILDREN;
    na.nClrBack = Value(int64_t(GetSysColor(COLOR_BTNFACE)));
    oFloat = TWindow::New(na);
    // A right click on the floating window opens floatMenu there.
    oFloat->bRClicked = [this](int row, int col, unsigned, TWindow&) {
        if (oFloat) floatMenu()->Activate(row, col, oFloat.get());
        return Value(0);
    };
    for (TBtnBmp* b : btns)
        if (b->hWnd && oFloat->hWnd) SetParent(b->hWnd, oFloat->hWnd);
    if (hWnd) ShowWindow(hWnd, SW_HIDE);
    // The parent relayouts with the bar's slot already released.
    if (oWnd->hWnd) {
        RECT cr = oWnd->GetCliRect();
        oWnd->ReSize(SIZE_RESTORED, cr.width(), cr.height());
    }
    BtnAdjust();
    if (oFloat->hWnd) kit::SetFocus(oFloat->hWnd);
}

// The docking menus: the position menu of a docked bar (the sides other
// than its own, then floating) and the menu of the floating bar (the four
// sides).  An item is enabled while that side of the parent is free.
std::shared_ptr<core::TMenu> TBar::dockMenu(bool floating) {
    // Each item holds a strong pointer to the bar and calls its member through the
    // pointer-to-member. Top needs both oTop and oBar free, and bottom also needs no message bar.
    auto m = core::TMenu::New(true);
    TWindow* p = oWnd;
    auto self = std::static_pointer_cast<TBar>(shared_from_this());
    auto add = [&](const char* label, const char* bmp, void (TBar::*go)(), bool enabled) {
        auto it = m->AddItem(oemToAnsi(cp850(label)), [self, go](core::TMenuItem&) {
            ((*self).*go)();
            return Value();
        }, {}, bmp);
        if (!enabled) it->Disable();
    };
    if (floating || nMode != 1) add("Barra dei menù in Alto", "KT_XBBTOP", &TBar::GoTop, p && !p->oTop && !p->oBar);
    if (floating || nMode != 2) add("Barra dei menù a Sinistra", "KT_XBBSIN", &TBar::GoLeft, p && !p->oLeft);
    if (floating || nMode != 3) add("Barra dei menù a Destra", "KT_XBBDES", &TBar::GoRight, p && !p->oRight);
    if (floating || nMode != 4)
        add("Barra dei menù in Basso", "KT_XBBDOW", &TBar::GoDown, p && !p->oBottom && !p->oMsgBar);
    if (!floating && nMode != 5) {
        m->AddSeparator();
        add("Barra dei menù non ancorata", "KT_XBBFLT", &TBar::Float, true);
    }
    return m;
}

// A custom right-click handler wins, lNoMenu suppresses the menu, and otherwise the position menu
// opens at the click.
Value TBar::RButtonDown(int row, int col, unsigned flags) {
    if (bRClicked) return bRClicked(row, col, flags, *this);
    if (lNoMenu) return Value(0);
    positionMenu()->Activate(row, col, this);
    return Value(0);
}

Value TBar::MouseMove(int row, int col, unsigned flags) {
    TControl::MouseMove(row, col, flags);
    if (oWnd && !cMsg.empty()) oWnd->SetMsg(cMsg);
    return Value(0);
}

// ---- form designer ------------------------------------------------------------------------------

std::string TBar::cGenPrg(const std::string& /*cFile*/, bool /*lFlag*/) {
    // Writes the bar definition, preferring 2010 over 2007, then one line per button. Mode 0
    // writes no mode word.
    static const char* modes[] = {"", "TOP", "LEFT", "RIGHT", "BOTTOM", "FLOAT"};
    std::string out = "   DEFINE BUTTONBAR oBar OF oWnd SIZE " + std::to_string(nBtnWidth) + ", " +
                      std::to_string(nBtnHeight);
    if (l3D) out += " 3D";
    if (nMode >= 1 && nMode <= 5) out += std::string(" ") + modes[nMode];
    if (l2010) out += " 2010";
    else if (l2007) out += " 2007";
    out += "\r\n";
    for (TBtnBmp* b : buttons()) out += b->cGenPrg();
    return out;
}

// Free buttons refresh their coordinates first. Only slot 0's resource and file names are written,
// a message of one space counts as none, and the action is always a placeholder.
std::string TBtnBmp::cGenPrg(const std::string& /*cFile*/, bool /*lFlag*/) {
    auto q = [](const std::string& s) { return "\"" + s + "\""; };
    std::string out;
    if (lBarBtn) {
        out = "   DEFINE BUTTON OF oBar";
    } else {
        CoorsUpdate();
        out = "   @ " + std::to_string(nTop) + ", " + std::to_string(nLeft) + " BTNBMP SIZE " +
              std::to_string(nWidth()) + ", " + std::to_string(nHeight()) + " PIXEL OF oWnd";
    }
    if (!cResName[0].empty()) out += " RESOURCE " + q(cResName[0]);
    if (!cBmpFile[0].empty()) out += " FILE " + q(cBmpFile[0]);
    if (!cCaption.empty()) out += " PROMPT " + q(cCaption);
    if (lGroup) out += " GROUP";
    if (!cMsg.empty() && cMsg != " ") out += " MESSAGE " + q(cMsg);
    if (cToolTip.isText() && !cToolTip.asText().empty()) out += " TOOLTIP " + q(cToolTip.asText());
    return out + " ACTION MsgInfo( \"Not defined yet\" )\r\n";
}

// Returns nothing for a bar without buttons. Each button line holds ten comma-separated fields:
// two resources, two files, message, action, group, adjust, tooltip and pressed, with flags as T
// or F.
std::string TBar::SaveIni(const std::string& name) const {
    auto btns = buttons();
    if (btns.empty()) return {};
    std::string out = "[ButtonBar]\r\n1=" + name + "," + std::to_string(nMode) + "\r\n[ButtonBar." + name + "]\r\n";
    int n = 0;
    auto tf = [](bool b) { return std::string(b ? "T" : "F"); };
    for (TBtnBmp* b : btns) {
        std::string tip = b->cToolTip.isText() ? b->cToolTip.asText() : std::string();
        out += "Button" + std::to_string(++n) + "=" + b->cResName[0] + "," + b->cResName[1] + "," + b->cBmpFile[0] +
               "," + b->cBmpFile[1] + "," + b->cMsg + "," + b->cAction + "," + tf(b->lGroup) + "," + tf(b->lAdjust) +
               "," + tip + "," + tf(b->lPressed) + "\r\n";
    }
    return out;
}

Value TBar::Paint() {
    if (!hDC || !hWnd) return Value(0);
    HDC dc = hDC;
    RECT rc{};
    GetClientRect(hWnd, &rc);
    int w = rc.width(), h = rc.height();
    bool vertical = nMode == 2 || nMode == 3;
    auto separators = [&] {
        for (TBtnBmp* b : buttons()) {
            if (!b->lGroup) continue;
            if (vertical) {
                hline(dc, b->nTop - 5, 2, w - 3, GetSysColor(COLOR_BTNSHADOW));
                hline(dc, b->nTop - 4, 2, w - 3, GetSysColor(COLOR_BTNHIGHLIGHT));
            } else {
                vline(dc, b->nLeft - 5, 2, h - 3, GetSysColor(COLOR_BTNSHADOW));
                vline(dc, b->nLeft - 4, 2, h - 3, GetSysColor(COLOR_BTNHIGHLIGHT));
            }
        }
    };
    // Gradient bars use their own unlit bands, or barGradient when they have none.
    if (gradientLook()) {
        GRADIENTFILL(dc, 0, 0, h - 1, w - 1, bClrGrad ? bClrGrad(false) : barGradient(l2010 && !l2007, false));
        separators();
        if (bPainted) bPainted(dc, *this);
        return Value(0);
    }
    HBRUSH br = CreateSolidBrush(nClrPane);
    FillRect(dc, &rc, br);
    DeleteObject(br);
    if (l3D) {
        // The top shadow line is left out under a maximized MDI child.
        bool maxChild = oWnd && oWnd->isMdiChild() && oWnd->hWnd && IsZoomed(oWnd->hWnd);
        if (!maxChild) hline(dc, 0, 0, w - 1, GetSysColor(COLOR_BTNSHADOW));
        WndBoxRaised(dc, 1, 0, h - 1, w - 1);
        // The grip at the leading end.
        if (vertical) {
            hline(dc, 3, 2, w - 3, GetSysColor(COLOR_BTNHIGHLIGHT));
            hline(dc, 6, 2, w - 3, GetSysColor(COLOR_BTNHIGHLIGHT));
        } else {
            vline(dc, 3, 3, h - 4, GetSysColor(COLOR_BTNHIGHLIGHT));
            vline(dc, 6, 3, h - 4, GetSysColor(COLOR_BTNHIGHLIGHT));
        }
        auto btns = buttons();
        // On a plain 3D bar, separators appear only when the first button has the flat look.
        if (!btns.empty() && btns[0]->l97Look) separators();
    }
    if (bPainted) bPainted(dc, *this);
    return Value(0);
}

}  // namespace ctb::controls
