/*
 * Keeps window objects that have a handle in a module-wide registry whose 1-based slot numbers are
 * bound into each subclassed window procedure, so a message goes slotProc, then _DISPATCH, then
 * HandleEvent, which switches to a virtual handler that mostly runs the matching code block. A
 * window is built through New, init, Register, Create and Link; WM_DESTROY reaches Destroy, which
 * releases attached resources and frees the slot with UnLink. The module state also holds the
 * default window, the balloon, skin and alpha flags, drop information, tooltip state and global
 * key handlers shared by all windows. Geometry is cached in inclusive nTop/nLeft/nBottom/nRight
 * fields that are kept in step with the real window.
 */
#include "core/window.h"

#include "core/callstack.h"

#include <algorithm>
#include <utility>
#include <cctype>
#include <map>
#include <set>
#include <typeinfo>

#include "core/controls.h"
#include "core/dialog.h"
#include "core/errorsys.h"
#include "core/menu.h"
#include "core/resources.h"
#include "core/valtext.h"
#include "kit/gdi.h"
#include "rt/error.h"
#include "rt/text.h"

namespace ctb::core {

using namespace ctb::kit;

namespace {

// Shared state for all windows: registry index i holds slot i+1, and a null entry is a free slot
// that Link reuses.
struct Module {
    std::vector<WindowPtr> registry;
    // Cleared by the destructor and by Destroy when it points at the dying window, because
    // GETWNDDEFAULT hands out a raw pointer.
    TWindow* defaultWindow = nullptr;
    bool balloon = false;
    bool skins = false;
    bool alpha = true;
    // Taken and cleared by GETDROPINFO, so each drop can be read only once.
    Value dropInfo;
    ToolTipState tip;
    HWND tipCurrent = nullptr;      // window the mouse is over (with or without a tooltip)
    // Parent handle of the window whose tooltip CheckToolTip last started.
    HWND tipOwnerParent = nullptr;
    // Global key handlers by key code, set by SETKEY and consulted by KeyDown, KeyChar and
    // SysCommand.
    std::map<int, KeyHandler> keys;
    // Upper-case class names already known to be registered, so Register asks the window system at
    // most once per name.
    std::set<std::string> registeredClasses;
};

// Function-local static, so the state is built on first use.
Module& mod() {
    static Module m;
    return m;
}

// The high bit of the key state is set while the key is held down.
bool keyDown(int vk) { return (kit::GetKeyState(vk) & 0x8000) != 0; }

// A control counts as a tab stop only if it has a live handle, is active, enabled and visible, and
// carries WS_TABSTOP.
bool isTabStop(TWindow* w) {
    if (!w || !w->hWnd || !kit::IsWindow(w->hWnd)) return false;
    if (!w->lActive || !kit::IsWindowEnabled(w->hWnd) || !kit::IsWindowVisible(w->hWnd)) return false;
    return (kit::GetWindowStyle(w->hWnd) & WS_TABSTOP) != 0;
}

// Window procedure body bound to a registry slot by Link: the object's handler answers first, and
// a nil answer falls through to the procedure that was in place before subclassing.
LRESULT slotProc(int slot, HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto& reg = mod().registry;
    WNDPROC old;
    // The previous procedure is read before dispatch because handling WM_DESTROY runs UnLink,
    // which resets nOldProc and empties the slot.
    if (slot >= 1 && size_t(slot) <= reg.size() && reg[size_t(slot) - 1]) old = reg[size_t(slot) - 1]->nOldProc;
    DispatchAnswer a = _DISPATCH(lParam, msg, wParam, lParam, slot);
    // Any non-nil answer ends the message here; answerToResult turns it into the LRESULT.
    if (!a.result.isNil()) return answerToResult(a.result);
    return kit::CallWindowProc(old, h, msg, wParam, lParam);
}

}  // namespace

// ---- module functions ------------------------------------------------------------------

LRESULT answerToResult(const Value& v) {
    // Logical true gives 1 and false gives 0, a number gives its integer value, nil gives 0, and
    // every other type gives 1.
    switch (v.type()) {
        case ValueType::Logical: return v.asBool() ? 1 : 0;
        case ValueType::Number: return LRESULT(v.asDecimal().toInt64());
        case ValueType::Nil: return 0;
        default: return 1;
    }
}

// Slot 0, a negative or too-large slot, or a freed slot gives the empty answer with a nil result,
// which slotProc passes on to the old procedure.
DispatchAnswer _DISPATCH(LPARAM first, UINT nMsg, WPARAM wParam, LPARAM lParam, int nSlot) {
    DispatchAnswer a;
    if (nSlot == 0) return a;
    auto& reg = mod().registry;
    if (nSlot < 0 || size_t(nSlot) > reg.size() || !reg[size_t(nSlot) - 1]) return a;
    WindowPtr keep = reg[size_t(nSlot) - 1];   // alive while its message is handled
    // Tells the caller whether the window was subclassed and so has a procedure to fall back to.
    a.hasOldProc = bool(keep->nOldProc);
    // The error log's stack and variables show the messages being handled.
    TraceFrame frame(keep->className() + ":HANDLEEVENT", int(nMsg));
    // Each parameter is captured by value into a lambda that the frame can call when it lists the
    // variables.
    frame.paramFn("nMsg", [nMsg] { return Value(int64_t(nMsg)); });
    frame.paramFn("nWParam", [wParam] { return Value(int64_t(wParam)); });
    frame.paramFn("nLParam", [lParam] { return Value(int64_t(lParam)); });
    a.result = keep->HandleEvent(nMsg, wParam, lParam);
    return a;
}

// Returns nullptr when no main window is set, or when the main window has no registered object.
WindowPtr WNDMAIN() {
    HWND main = kit::GetMainWindow();
    if (!main) return nullptr;
    return OWNDFROMHWND(main);
}

// Linear search of the registry that skips freed slots; a null or unknown handle gives nullptr.
WindowPtr OWNDFROMHWND(HWND h) {
    if (!h) return nullptr;
    for (auto& w : mod().registry)
        if (w && w->hWnd == h) return w;
    return nullptr;
}

namespace {
// The form a window belongs to: the first dialog, browse, MDI child or plain
// window up its parent chain.
HWND formOf(HWND h) {
    // Walks upwards from h through GetParent and returns the first handle whose registered object
    // answers IsForm(); handles without an object are passed over.
    while (h) {
        if (auto w = OWNDFROMHWND(h)) {
            if (w->IsForm()) return h;
        }
        h = kit::GetParent(h);
    }
    return nullptr;
}
}  // namespace

// True only when both handles find the same form; two handles without any form give false rather
// than matching on null.
bool WNDPARENTS(HWND h1, HWND h2) {
    HWND f1 = formOf(h1), f2 = formOf(h2);
    return f1 && f1 == f2;
}

// Raises a create error that offers neither a default nor a retry, with the class and the caption
// in the operation text.
void WNDCREATEERROR(TWindow& w) {
    ErrorObject e;
    e.genCode = gencode::kCreate;
    e.subSystem = "GUIKIT";
    e.subCode = 6;
    e.severity = 2;
    e.description = "Cannot create window or control";
    e.operation = "\r\nClass: " + w.className() + "\r" + "\n" + "Caption: " + cValToChar(Value(w.cCaption)) +
                  "\r\nSystem Error: " + "the window system refused the window";
    e.canDefault = false;
    e.canRetry = false;
    raiseError(e);
}

// Only one default window is kept, and init makes each new window the default.
void SETWNDDEFAULT(TWindow* w) { mod().defaultWindow = w; }
TWindow* GETWNDDEFAULT() { return mod().defaultWindow; }
int NWINDOWS() { return int(mod().registry.size()); }
// The registry itself, with freed slots still present as null entries.
const std::vector<WindowPtr>& GETALLWIN() { return mod().registry; }

// Returns the 1-based slot of w, or 0 when w is not registered, matching the numbers used by
// slotProc and _DISPATCH.
int slotOf(const TWindow* w) {
    auto& reg = mod().registry;
    for (size_t i = 0; i < reg.size(); ++i)
        if (reg[i].get() == w) return int(i + 1);
    return 0;
}

// Each of these setters returns the previous value of its flag.
bool SETBALLOON(bool on) { return std::exchange(mod().balloon, on); }
bool GETBALLOON() { return mod().balloon; }
bool SETSKINS(bool on) { return std::exchange(mod().skins, on); }
bool SETALPHA(bool on) { return std::exchange(mod().alpha, on); }
void SETDROPINFO(Value v) { mod().dropInfo = std::move(v); }
// Reading the drop information clears it.
Value GETDROPINFO() { return std::exchange(mod().dropInfo, Value()); }

// An empty handler removes the key's entry, so SETKEY(k, {}) undoes an earlier SETKEY(k, h).
void SETKEY(int key, KeyHandler h) {
    if (h)
        mod().keys[key] = std::move(h);
    else
        mod().keys.erase(key);
}
// Returns a pointer into the map entry, or nullptr; the pointer stays usable only until that key's
// entry is erased.
const KeyHandler* keyHandler(int key) {
    auto it = mod().keys.find(key);
    return it == mod().keys.end() ? nullptr : &it->second;
}

const ToolTipState& toolTipState() { return mod().tip; }

// ---- construction and life -----------------------------------------------------------------

TWindow::TWindow() { registerClassName("TWINDOW"); }

// A dying window must not stay the default, since GETWNDDEFAULT would hand out a dangling pointer.
TWindow::~TWindow() {
    if (mod().defaultWindow == this) mod().defaultWindow = nullptr;
}

// Built through make_shared so that Link can get a shared pointer from weak_from_this and put the
// object in the registry.
std::shared_ptr<TWindow> TWindow::New(const NewArgs& a) {
    auto w = std::make_shared<TWindow>();
    w->init(a);
    return w;
}

// Builds the style when none is given and converts the coordinates, then registers the class and
// creates the window; this must come before GetFont, which measures text through the new handle.
void TWindow::init(const NewArgs& a) {
    kit::DWORD style = a.nStyle;
    // A caller-supplied nStyle is used as it is; the border, caption and scroll flags matter only
    // when nStyle is 0.
    if (!style) {
        style = WS_CLIPCHILDREN;
        std::string border = upper(a.cBorder);
        if (border == "NONE") style |= WS_POPUP;
        if (border == "SINGLE") style |= WS_THICKFRAME;
        if (a.lCaption) {
            style |= WS_CAPTION;
            if (a.lSysMenu) style |= WS_SYSMENU;
            if (a.lMin) style |= WS_MINIMIZEBOX;
            if (a.lMax) style |= WS_MAXIMIZEBOX;
        }
        if (a.lVScroll) style |= WS_VSCROLL;
        if (a.lHScroll) style |= WS_HSCROLL;
    }
    // Pixel coordinates are stored directly; otherwise a row is 16 pixels and a column 8, so row
    // 2, column 10 starts at top 32, left 80.
    if (a.lPixel) {
        nTop = int(a.nTop);
        nLeft = int(a.nLeft);
        nBottom = int(a.nBottom);
        nRight = int(a.nRight);
    } else {
        nTop = int(a.nTop * 16);
        nLeft = int(a.nLeft * 8);
        // A bottom of 32768 makes nRight pass through unscaled and keeps nBottom at 32768; Create
        // then uses nRight and nBottom as the width and height.
        nBottom = a.nBottom == 32768 ? 32768 : int(a.nBottom * 16);
        nRight = a.nBottom == 32768 ? int(a.nRight) : int(a.nRight * 8);
    }
    nStyle = style;
    cCaption = a.cTitle;
    oCursor = a.oCursor;
    oWnd = a.oWnd;
    oIcon = a.oIcon;
    lVisible = true;
    aControls.clear();
    nLastKey = 0;
    lValidating = false;
    nExStyle = a.nExStyle;
    Register();
    Create();
    // A colour given as a number is used; any other value falls back to the system window colours.
    COLORREF fore = a.nClrFore.isNumber() ? COLORREF(a.nClrFore.asDecimal().toInt64()) : kit::GetSysColor(COLOR_WINDOWTEXT);
    COLORREF back = a.nClrBack.isNumber() ? COLORREF(a.nClrBack.asDecimal().toInt64()) : kit::GetSysColor(COLOR_WINDOW);
    SetColor(fore, back, a.oBrush);
    if (a.oMenu) SetMenu(a.oMenu);
    if (a.lVScroll) oVScroll = std::make_shared<TScrollBarObj>();
    if (a.lHScroll) {
        oHScroll = std::make_shared<TScrollBarObj>();
        // The horizontal bar is the same object type with lVertical cleared.
        oHScroll->lVertical = false;
    }
    GetFont();
    SETWNDDEFAULT(this);
}

// Registers each upper-case class name once: a name already in the set returns at once, and one
// the window system already knows is only recorded.
void TWindow::Register(unsigned nClassStyle) {
    std::string name = upper(className());
    if (mod().registeredClasses.count(name)) return;
    registerClassName(name);
    if (kit::IsClassRegistered(name)) {
        mod().registeredClasses.insert(name);
        return;
    }
    kit::WindowClass cls;
    cls.name = name;
    // Without a class style, the window redraws on vertical and horizontal resize; the
    // global-class and double-click flags are always added.
    cls.style = (nClassStyle ? nClassStyle : (CS_VREDRAW | CS_HREDRAW)) | CS_GLOBALCLASS | CS_DBLCLKS;
    cls.background = kit::GetSysColorBrush(COLOR_WINDOW);
    // A failed registration is still recorded if the class turns out to exist; otherwise the name
    // is left out, so the next call tries again.
    if (kit::RegisterClass(cls) || kit::IsClassRegistered(name)) mod().registeredClasses.insert(name);
}

// Creates the handle from the cached bounds; a failure raises the create error and returns before
// Link, so the object does not enter the registry.
void TWindow::Create(const std::string& cClassName) {
    std::string cls = cClassName.empty() ? upper(className()) : cClassName;
    kit::DWORD style = nStyle ? nStyle : WS_OVERLAPPEDWINDOW;
    // A window with a parent object becomes a child of the parent's handle.
    if (oWnd) style |= WS_CHILD;
    nStyle = style;
    int width, height;
    if (nBottom == 32768) {
        width = nRight;
        height = nBottom;
    } else {
        // Bounds are inclusive, so left 0 and right 99 give a width of 100.
        width = nRight - nLeft + 1;
        height = nBottom - nTop + 1;
    }
    HWND parent = oWnd ? oWnd->hWnd : nullptr;
    hWnd = kit::CreateWindowEx(nExStyle, cls, cCaption, style, nLeft, nTop, width, height, parent, nId);
    if (!hWnd) {
        WNDCREATEERROR(*this);
        return;
    }
    // Link registers the object and subclasses its procedure, so from here on messages reach
    // HandleEvent.
    Link();
    // the window's own icon on its title bar (and, for the first window,
    // on every window of the program)
    if (oIcon && oIcon->hIcon) kit::SendMessage(hWnd, WM_SETICON, 1, reinterpret_cast<LPARAM>(oIcon->hIcon));
}

// Puts the object in the first free registry slot, or appends a new one, and with lSubclass
// replaces the window procedure by one bound to that slot number, keeping the old procedure in
// nOldProc.
void TWindow::Link(bool lSubclass) {
    if (!hWnd) return;
    // Only objects owned by a shared pointer can live in the registry.
    WindowPtr self = weak_from_this().lock();
    if (!self) return;
    auto& reg = mod().registry;
    size_t slot = reg.size();
    for (size_t i = 0; i < reg.size(); ++i)
        if (!reg[i]) {
            slot = i;
            break;
        }
    if (slot == reg.size()) reg.push_back(nullptr);
    reg[slot] = std::move(self);
    if (lSubclass) {
        // The procedure captures the slot number rather than the object, so after UnLink empties
        // the slot, dispatch falls through to the old procedure.
        int n = int(slot + 1);
        nOldProc = kit::SetWindowProc(
            hWnd, kit::makeWndProc([n](HWND h, UINT m, WPARAM w, LPARAM l) { return slotProc(n, h, m, w, l); }));
    }
}

// Restores the old window procedure if the handle still exists, then frees the slot for reuse.
void TWindow::UnLink() {
    auto& reg = mod().registry;
    for (auto& w : reg) {
        if (w.get() == this) {
            if (nOldProc && hWnd && kit::IsWindow(hWnd)) kit::SetWindowProc(hWnd, nOldProc);
            nOldProc.reset();
            WindowPtr keep = std::move(w);   // the object may be owned only here
            w = nullptr;
            return;
        }
    }
}

// Runs on WM_DESTROY: releases the brush, cursors, icon, font and menus, drops the tooltip this
// window owns, unlinks, and ends the message loop when this was the main window.
Value TWindow::Destroy() {
    if (!hWnd) return Value();   // never created, or destroyed already
    // Keeps the object alive until return, because UnLink may drop the registry's last reference.
    WindowPtr keep = weak_from_this().lock();
    // Each attached resource is released once, whatever nResult holds.
    auto release = [](auto& res) {
        if (!res) return;
        res->End();
        res.reset();
    };
    release(oBrush);
    release(oCursor);
    release(oDragCursor);
    release(oIcon);
    release(oFont);
    // The menu's back pointer is cleared before release, so the menu no longer refers to this
    // window.
    if (oMenu) oMenu->oWnd = nullptr;
    release(oMenu);
    release(oSysMenu);
    oVScroll.reset();
    oHScroll.reset();
    if (mod().tip.owner == hWnd) DestroyToolTip();
    // Tested before UnLink and before hWnd is cleared, while the handle can still be compared.
    bool isMain = kit::GetMainWindow() == hWnd;
    UnLink();
    if (isMain) kit::PostQuitMessage(0);
    if (mod().defaultWindow == this) mod().defaultWindow = nullptr;
    // A cleared handle makes a second Destroy return at once.
    hWnd = nullptr;
    return Value();
}

bool TWindow::lValid() { return bValid ? bValid(*this) : true; }
bool TWindow::lWhen() { return bWhen ? bWhen(*this) : true; }

// Asks the valid block first; only when it agrees is WM_CLOSE posted, with endPosted_ set so that
// Close does not ask again.
bool TWindow::End() {
    bool ok = lValid();
    if (ok && hWnd) {
        endPosted_ = true;
        kit::PostMessage(hWnd, WM_CLOSE, 0, 0);
    }
    return ok;
}

// A nil answer lets the old procedure go on closing; Value(0) stops the close when the valid block
// refuses a close that did not come through End.
Value TWindow::Close(WPARAM) {
    // Every close passes the closing condition: a close that did not come
    // through End() (sent by the window system) asks it here.
    if (std::exchange(endPosted_, false)) return Value();
    if (!lValid()) return Value(0);
    return Value();
}

bool TWindow::isChildWindow() const { return (nStyle & WS_CHILD) != 0; }

bool TWindow::isFolderPage() const { return oWnd && oWnd->IsPageHolder(); }

// True only when the dynamic type is exactly TWindow, so a derived class answers false here.
bool TWindow::IsForm() const { return typeid(*this) == typeid(TWindow); }
bool TWindow::isMdiChild() const { return dynamic_cast<const TMdiChild*>(this) != nullptr; }
bool TWindow::isDialog() const { return dynamic_cast<const TDialog*>(this) != nullptr; }

// The index of the matched word is used as the show command, so HIDDEN gives 0 and MAXIMIZED gives
// 3; any other word keeps SW_SHOWNORMAL.
void TWindow::showWord(const std::string& word) {
    static const char* words[] = {"HIDDEN", "NORMAL", "ICONIZED", "MAXIMIZED"};
    int cmd = SW_SHOWNORMAL;
    std::string w = upper(word);
    for (int i = 0; i < 4; ++i)
        if (w == words[i]) cmd = i;
    if (hWnd) {
        kit::ShowWindow(hWnd, cmd);
        kit::UpdateWindow(hWnd);
    }
}

// Stores the given code blocks, evaluates the controls' when blocks and shows the window; a
// top-level window with no loop running yet becomes the main window and runs the message loop, so
// the call returns only after that loop ends.
void TWindow::Activate(const ActivateArgs& a) {
    nResult = Value();
    lValidating = false;
    // Each block replaces the stored one only when it is given, so a later Activate does not clear
    // blocks set earlier.
    if (a.bValid) bValid = a.bValid;
    if (a.bDropFiles) {
        bDropFiles = a.bDropFiles;
        if (hWnd) kit::SetWindowExStyle(hWnd, kit::GetWindowExStyle(hWnd) | WS_EX_ACCEPTFILES);
    }
    if (a.bPainted) bPainted = a.bPainted;
    if (a.bLClicked) bLClicked = a.bLClicked;
    if (a.bRClicked) bRClicked = a.bRClicked;
    // Scroll blocks are kept only when the matching bar object exists, which init creates from
    // lVScroll and lHScroll.
    if (oVScroll) {
        if (a.bUp) oVScroll->bGoUp = a.bUp;
        if (a.bDown) oVScroll->bGoDown = a.bDown;
        if (a.bPgUp) oVScroll->bPageUp = a.bPgUp;
        if (a.bPgDn) oVScroll->bPageDown = a.bPgDn;
    }
    if (oHScroll) {
        if (a.bLeft) oHScroll->bGoUp = a.bLeft;
        if (a.bRight) oHScroll->bGoDown = a.bRight;
        if (a.bPgLeft) oHScroll->bPageUp = a.bPgLeft;
        if (a.bPgRight) oHScroll->bPageDown = a.bPgRight;
    }
    AEvalWhen();
    showWord(a.cShow);
    lVisible = true;
    // Whether a loop was already running decides both the main window and whether this call runs
    // its own loop.
    bool loopRunning = kit::IsMessageLoopRunning();
    if (!loopRunning && hWnd) kit::SetMainWindow(hWnd);
    if (bInit) bInit(*this);
    if (hWnd) {
        RECT r;
        kit::GetClientRect(hWnd, &r);
        // A first ReSize lays out the docked controls for the current client size before the loop
        // starts.
        ReSize(kit::IsZoomed(hWnd) ? SIZE_MAXIMIZED : SIZE_RESTORED, r.width(), r.height());
    }
    if (!oWnd && !loopRunning && hWnd) kit::RunMessageLoop();
    // Reached at once for child windows or when a loop was already running; otherwise only after
    // the loop ends.
    lVisible = false;
}

// ---- messages ---------------------------------------------------------------------------

Value TWindow::HandleEvent(UINT nMsg, WPARAM wParam, LPARAM lParam) {
    // Coordinates and ids arrive packed in 16-bit halves: lo takes the low word and hi the high
    // word.
    auto lo = [](std::uintptr_t v) { return int(LOWORD(v)); };
    auto hi = [](std::uintptr_t v) { return int(HIWORD(v)); };
    switch (nMsg) {
        case WM_DESTROY: return Destroy();
        // Handlers take (row, col), so the high word, y, is passed first.
        case WM_MOVE: return Moved(hi(lParam), lo(lParam));
        case WM_SIZE: return ReSize(int(wParam), lo(lParam), hi(lParam));
        case WM_SETFOCUS: return GotFocus(reinterpret_cast<HWND>(wParam));
        case WM_KILLFOCUS: return LostFocus(reinterpret_cast<HWND>(wParam));
        // BeginPaint, Paint and EndPaint always run together, so the paint device context is
        // always ended.
        case WM_PAINT:
            BeginPaint();
            Paint();
            return EndPaint();
        case WM_CLOSE: return Close(wParam);
        case WM_QUERYENDSESSION: return QueryEndSession();
        case WM_ERASEBKGND: return EraseBkGnd(reinterpret_cast<HDC>(wParam));
        case WM_GETMINMAXINFO: return GetMinMaxInfo(lParam);
        case WM_DRAWITEM:
        // The kit's own draw message takes the same path as WM_DRAWITEM.
        case KM_DRAWITEM: return DrawItem(wParam, lParam);
        case WM_MEASUREITEM: return MeasureItem(wParam, lParam);
        case WM_QUERYDRAGICON: return QueryDragIcon();
        case WM_COMMNOTIFY: return CommNotify(wParam, lParam);
        case WM_NOTIFY: return Notify(wParam, lParam);
        case WM_HELP: return Help(wParam, lParam);
        case WM_NCACTIVATE: return NcActivate(wParam != 0);
        case WM_GETDLGCODE: return GetDlgCode(wParam);
        case WM_NCMOUSEMOVE: return NcMouseMove(wParam, hi(lParam), lo(lParam));
        case WM_KEYDOWN: return KeyDown(int(wParam), unsigned(lParam));
        case WM_CHAR: return KeyChar(int(wParam), unsigned(lParam));
        case WM_COMMAND: return Command(wParam, lParam);
        case WM_SYSCOMMAND: return SysCommand(wParam, lParam);
        case WM_TIMER: return Timer(wParam, lParam);
        case WM_HSCROLL: return HScroll(wParam, lParam);
        case WM_VSCROLL: return VScroll(wParam, lParam);
        case WM_INITMENUPOPUP:
            return InitMenuPopup(reinterpret_cast<kit::HMENU>(wParam), lo(lParam), hi(lParam) != 0);
        case WM_MENUSELECT:
            return MenuSelect(lo(wParam), unsigned(hi(wParam)), reinterpret_cast<kit::HMENU>(lParam));
        case WM_MENUCHAR: return MenuChar(lo(wParam), unsigned(hi(wParam)), reinterpret_cast<kit::HMENU>(lParam));
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORLISTBOX:
        case WM_CTLCOLORSTATIC:
            return CtlColor(reinterpret_cast<HWND>(lParam), reinterpret_cast<HDC>(wParam));
        case WM_MOUSEMOVE: return MouseMove(hi(lParam), lo(lParam), unsigned(wParam));
        case WM_LBUTTONDOWN: return LButtonDown(hi(lParam), lo(lParam), unsigned(wParam));
        case WM_LBUTTONUP: return LButtonUp(hi(lParam), lo(lParam), unsigned(wParam));
        case WM_LBUTTONDBLCLK: return LDblClick(hi(lParam), lo(lParam), unsigned(wParam));
        case WM_RBUTTONDOWN: return RButtonDown(hi(lParam), lo(lParam), unsigned(wParam));
        case WM_RBUTTONUP: return RButtonUp(hi(lParam), lo(lParam), unsigned(wParam));
        case WM_MBUTTONDOWN: return MButtonDown(hi(lParam), lo(lParam), unsigned(wParam));
        case WM_MBUTTONUP: return MButtonUp(hi(lParam), lo(lParam), unsigned(wParam));
        case WM_MOUSEWHEEL:
            return MouseWheel(lo(wParam), GET_WHEEL_DELTA_WPARAM(wParam), GET_X_LPARAM(lParam),
                              GET_Y_LPARAM(lParam));
        case WM_DROPFILES: return DropFiles(wParam);
        case WM_QUERYNEWPALETTE: return QueryNewPalette();
        case WM_PALETTECHANGED: return PaletteChanged(wParam);
        case WM_DDE_INITIATE: return DdeInitiate(wParam, lo(lParam), hi(lParam));
        case WM_DDE_TERMINATE: return DdeTerminate(wParam);
        case WM_DDE_ACK: return DdeAck(wParam, lParam);
        case WM_DDE_EXECUTE: return DdeExecute(wParam, lParam);
        case KM_HELP: return HelpF1();
        case KM_DROPOVER: return DropOver(lo(lParam), hi(lParam), unsigned(lParam));
        case KM_SOCKET: return AsyncSelect(wParam, lParam);
        case KM_TASKBAR: return TaskBar(wParam, lParam);
        // Unhandled messages answer nil, so slotProc passes them to the old procedure.
        default: return Value();
    }
}

// Answers 0 and sends nothing when the object has no handle.
LRESULT TWindow::SendMsg(UINT nMsg, WPARAM wParam, LPARAM lParam) {
    return hWnd ? kit::SendMessage(hWnd, nMsg, wParam, lParam) : 0;
}

void TWindow::PostMsg(UINT nMsg, WPARAM wParam, LPARAM lParam) {
    if (hWnd) kit::PostMessage(hWnd, nMsg, wParam, lParam);
}

// ---- geometry and appearance ----------------------------------------------------------------

int TWindow::nWidth() {
    if (hWnd && kit::IsWindow(hWnd)) {
        RECT r;
        kit::GetWindowRect(hWnd, &r);
        return r.width();
    }
    return nRight - nLeft + 1;
}
// Refreshes the cached bounds first, so the right edge is computed from the real left: left 10 and
// n 100 give nRight 109.
int TWindow::nWidth(int n) {
    if (hWnd) {
        CoorsUpdate();
        kit::SetWindowPos(hWnd, nullptr, 0, 0, n, nHeight(), SWP_NOMOVE | SWP_NOZORDER);
    }
    nRight = nLeft + n - 1;
    return n;
}
int TWindow::nHeight() {
    if (hWnd && kit::IsWindow(hWnd)) {
        RECT r;
        kit::GetWindowRect(hWnd, &r);
        return r.height();
    }
    return nBottom - nTop + 1;
}
int TWindow::nHeight(int n) {
    if (hWnd) {
        CoorsUpdate();
        kit::SetWindowPos(hWnd, nullptr, 0, 0, nWidth(), n, SWP_NOMOVE | SWP_NOZORDER);
    }
    nBottom = nTop + n - 1;
    return n;
}

// Copies the window rectangle into the cached bounds, in parent client coordinates for a window
// with a parent and screen coordinates otherwise; right and bottom are stored inclusive, one less
// than the rectangle's exclusive edges.
void TWindow::CoorsUpdate() {
    if (!hWnd || !kit::IsWindow(hWnd)) return;
    RECT r;
    kit::GetWindowRect(hWnd, &r);
    POINT pts[2] = {{r.left, r.top}, {r.right, r.bottom}};
    HWND parent = kit::GetParent(hWnd);
    if (parent) kit::MapWindowPoints(nullptr, parent, pts, 2);
    nTop = pts[0].y;
    nLeft = pts[0].x;
    nBottom = pts[1].y - 1;
    nRight = pts[1].x - 1;
}

// Omitted arguments keep their current values as read after CoorsUpdate; the cache is set from the
// arguments and then refreshed from the window, so the real position wins.
void TWindow::Move(std::optional<int> top, std::optional<int> left, std::optional<int> width,
                   std::optional<int> height, bool lRepaint) {
    CoorsUpdate();
    int t = top.value_or(nTop), l = left.value_or(nLeft);
    int w = width.value_or(nWidth()), h = height.value_or(nHeight());
    if (hWnd) kit::MoveWindow(hWnd, l, t, w, h, lRepaint);
    nTop = t;
    nLeft = l;
    nBottom = t + h - 1;
    nRight = l + w - 1;
    CoorsUpdate();
}

// Takes inclusive edges: top 0, left 0, bottom 99 and right 199 give a window 200 wide and 100
// high.
void TWindow::SetBounds(int top, int left, int bottom, int right) {
    if (hWnd) kit::SetWindowPos(hWnd, nullptr, left, top, right - left + 1, bottom - top + 1, SWP_NOZORDER);
    nTop = top;
    nLeft = left;
    nBottom = bottom;
    nRight = right;
}

void TWindow::SetSize(int width, int height, bool lRepaint) {
    if (hWnd)
        kit::SetWindowPos(hWnd, nullptr, 0, 0, width, height,
                          SWP_NOMOVE | SWP_NOZORDER | (lRepaint ? 0u : UINT(SWP_NOREDRAW)));
    nRight = nLeft + width - 1;
    nBottom = nTop + height - 1;
    // The gradient is redrawn only when gradient colours are set.
    if (!aGradColors.isNil()) Gradient();
}

// Centres on the other window's rectangle, or on the screen when none is given: a 200-wide window
// on a 1000-wide screen gets x 400. A child window is placed in its parent's client coordinates.
void TWindow::Center(TWindow* other) {
    if (!hWnd) return;
    RECT me;
    kit::GetWindowRect(hWnd, &me);
    RECT area{0, 0, kit::GetScreenSize().cx, kit::GetScreenSize().cy};
    if (other && other->hWnd) kit::GetWindowRect(other->hWnd, &area);
    POINT p{area.left + (area.width() - me.width()) / 2, area.top + (area.height() - me.height()) / 2};
    HWND parent = kit::GetParent(hWnd);
    if (parent && (nStyle & WS_CHILD)) kit::ScreenToClient(parent, &p);
    kit::SetWindowPos(hWnd, nullptr, p.x, p.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    CoorsUpdate();
}

RECT TWindow::GetCliRect() {
    RECT r{};
    if (hWnd) kit::GetClientRect(hWnd, &r);
    return r;
}

// Without a handle the cached bounds give the rectangle, with right and bottom turned back into
// exclusive edges.
RECT TWindow::GetRect() {
    RECT r{nLeft, nTop, nRight + 1, nBottom + 1};
    if (hWnd) kit::GetWindowRect(hWnd, &r);
    return r;
}

// The old brush is ended before the new one is taken; a given brush is Raised, otherwise a new
// brush is made from the pane colour.
void TWindow::SetColor(COLORREF text, COLORREF pane, std::shared_ptr<TBrush> brush) {
    nClrText = text;
    nClrPane = pane;
    if (oBrush) oBrush->End();
    if (brush)
        oBrush = brush->Raise();
    else
        oBrush = TBrush::New(pane);
}

void TWindow::SetBrush(std::shared_ptr<TBrush> brush) {
    if (oBrush) oBrush->End();
    oBrush = brush ? brush->Raise() : nullptr;
    Refresh();
}

// Resolves the font once, from the parent's font through Raise, else from the font the window
// already has, else a default font; it then measures the character height and the width of "B" on
// a window DC.
std::shared_ptr<TFont> TWindow::GetFont() {
    if (!oFont) {
        if (oWnd && oWnd->oFont) {
            oFont = oWnd->oFont->Raise();
            if (hWnd) kit::SendMessage(hWnd, WM_SETFONT, reinterpret_cast<WPARAM>(oFont->hFont), 0);
        } else {
            kit::HFONT h = hWnd ? reinterpret_cast<kit::HFONT>(kit::SendMessage(hWnd, WM_GETFONT, 0, 0)) : nullptr;
            if (h)
                oFont = TFont::Wrap(h);
            else
                oFont = TFont::New("MS Sans Serif", 0, -12);
        }
    }
    if (oFont && hWnd && oFont->hFont) {
        HDC dc = kit::GetDC(hWnd);
        if (dc) {
            auto old = kit::SelectObject(dc, oFont->hFont);
            kit::TEXTMETRIC tm;
            if (kit::GetTextMetrics(dc, &tm)) nChrHeight = tm.tmHeight;
            nChrWidth = kit::GetTextExtent(dc, "B").cx;
            // The old font is selected back before the DC is released.
            kit::SelectObject(dc, old);
            kit::ReleaseDC(hWnd, dc);
        }
    }
    return oFont;
}

// Ends the old font unless it wraps the same handle as the new one; for the same handle the object
// is only swapped, with no Raise and no WM_SETFONT.
void TWindow::SetFont(std::shared_ptr<TFont> font) {
    if (oFont && (!font || oFont->hFont != font->hFont)) oFont->End();
    if (font && oFont && oFont->hFont == font->hFont) {
        oFont = font;
        return;
    }
    oFont = font ? font->Raise() : nullptr;
    if (oFont && hWnd) kit::SendMessage(hWnd, WM_SETFONT, reinterpret_cast<WPARAM>(oFont->hFont), 1);
}

void TWindow::SetIcon(std::shared_ptr<TIcon> icon) {
    // The old icon is ended only when a different icon replaces it.
    if (oIcon && oIcon != icon) oIcon->End();
    oIcon = std::move(icon);
    if (hWnd && oIcon) kit::SendMessage(hWnd, WM_SETICON, 1, reinterpret_cast<LPARAM>(oIcon->hIcon));
}

// Gives the menu its back pointer before Realize; Destroy clears that pointer again.
void TWindow::SetMenu(std::shared_ptr<TMenu> menu) {
    oMenu = std::move(menu);
    if (oMenu) {
        oMenu->oWnd = this;
        oMenu->Realize();
    }
}

void TWindow::SetText(const std::string& text) {
    cCaption = text;
    if (hWnd) kit::SetWindowText(hWnd, text);
}

// The live text when the handle exists, otherwise the cached caption.
std::string TWindow::cTitle() { return hWnd ? kit::GetWindowText(hWnd) : cCaption; }
std::string TWindow::GetText() { return cTitle(); }

void TWindow::Show() { if (hWnd) kit::ShowWindow(hWnd, SW_SHOWNA); }
void TWindow::Hide() { if (hWnd) kit::ShowWindow(hWnd, SW_HIDE); }
void TWindow::Maximize() { if (hWnd) kit::ShowWindow(hWnd, SW_MAXIMIZE); }
void TWindow::Minimize() { if (hWnd) kit::ShowWindow(hWnd, SW_MINIMIZE); }
void TWindow::Normal() { if (hWnd) kit::ShowWindow(hWnd, SW_NORMAL); }
void TWindow::Restore() { if (hWnd) kit::ShowWindow(hWnd, SW_RESTORE); }
void TWindow::Iconize() { if (hWnd) kit::ShowWindow(hWnd, SW_MINIMIZE); }
bool TWindow::IsIconic() { return hWnd && kit::IsIconic(hWnd); }
void TWindow::GoTop() { if (hWnd) kit::BringWindowToTop(hWnd); }

// lActive is kept even without a handle, because isTabStop reads it.
void TWindow::Enable() {
    lActive = true;
    if (hWnd) kit::EnableWindow(hWnd, true);
}
void TWindow::Disable() {
    lActive = false;
    if (hWnd) kit::EnableWindow(hWnd, false);
}

void TWindow::Refresh(bool lErase) {
    if (hWnd) kit::InvalidateRect(hWnd, nullptr, lErase);
}

void TWindow::Capture() { if (hWnd) kit::SetCapture(hWnd); }

void TWindow::ClientEdge() {
    nExStyle |= WS_EX_CLIENTEDGE;
    if (hWnd) {
        kit::SetWindowExStyle(hWnd, kit::GetWindowExStyle(hWnd) | WS_EX_CLIENTEDGE);
        Refresh();
    }
}

// Refreshes controls marked lUpdate and recurses into page holders.
void TWindow::Update() {
    for (auto& c : aControls) {
        if (!c) continue;
        if (c->lUpdate) c->Refresh();
        if (c->IsPageHolder()) c->Update();
    }
}

// Null controls are ignored; the order of aControls is the tab order that GoNextCtrl and
// GoPrevCtrl follow.
void TWindow::AddControl(WindowPtr ctrl) {
    if (ctrl) aControls.push_back(std::move(ctrl));
    lValidating = false;
}

// Controls without a when block keep their current state.
void TWindow::AEvalWhen() {
    for (auto& c : aControls) {
        if (!c || !c->bWhen) continue;
        if (c->bWhen(*c))
            c->Enable();
        else
            c->Disable();
    }
}

// Uses the window's message bar, or a bottom docked control that is a message bar; without either,
// the request goes up to the parent object.
void TWindow::SetMsg(const std::string& text, bool lDefault) {
    TMsgBar* bar = oMsgBar.get();
    if (!bar) bar = dynamic_cast<TMsgBar*>(oBottom.get());
    if (bar) {
        if (lDefault)
            bar->SetDefault(text);
        else
            bar->SetMsg(text);
        return;
    }
    if (oWnd) oWnd->SetMsg(text, lDefault);
}

// The when block can refuse the focus.
void TWindow::SetFocus() {
    if (hWnd && lWhen()) kit::SetFocus(hWnd);
}

// ---- message methods ----------------------------------------------------------------

Value TWindow::Moved(int row, int col) {
    if (OnMove) OnMove(*this, {});
    if (bMoved) bMoved(row, col);
    return Value();
}

Value TWindow::ReSize(int type, int width, int height) {
    // Docked controls: top and bottom take the full width, left and right
    // the height between them, the client the rest.
    if (hWnd && (oTop || oBottom || oLeft || oRight || oClient)) {
        RECT r = GetCliRect();
        // A 400 by 300 client with a top 30 high, a bottom 20 high and a left 100 wide gives the
        // left control (x 0, y 30, 100 by 250) and the client (x 100, y 30, 300 by 250).
        int top = 0, bottom = r.height(), left = 0, right = r.width();
        if (oTop && oTop->hWnd) {
            int h = oTop->nHeight();
            kit::MoveWindow(oTop->hWnd, 0, 0, r.width(), h, true);
            top += h;
        }
        if (oBottom && oBottom->hWnd) {
            int h = oBottom->nHeight();
            kit::MoveWindow(oBottom->hWnd, 0, r.height() - h, r.width(), h, true);
            bottom -= h;
        }
        if (oLeft && oLeft->hWnd) {
            int w = oLeft->nWidth();
            kit::MoveWindow(oLeft->hWnd, 0, top, w, bottom - top, true);
            left += w;
        }
        if (oRight && oRight->hWnd) {
            int w = oRight->nWidth();
            kit::MoveWindow(oRight->hWnd, r.width() - w, top, w, bottom - top, true);
            right -= w;
        }
        if (oClient && oClient->hWnd) kit::MoveWindow(oClient->hWnd, left, top, right - left, bottom - top, true);
    }
    if (oMsgBar) oMsgBar->Refresh();   // the items keep their widths, the message area takes the rest
    if (OnResize) OnResize(*this, {});
    if (bResized) bResized(type, width, height);
    return Value();
}

// Returns the focus to the control that last had it, reaching into a folder's active page when
// that control is a tab or page holder; with none remembered it focuses the first active control
// and remembers it. Value(0) keeps the old procedure from handling the message.
Value TWindow::GotFocus(HWND) {
    lFocused = true;
    if (bGotFocus) bGotFocus(*this);
    if (hCtlFocus && kit::IsWindow(hCtlFocus)) {
        auto ctl = OWNDFROMHWND(hCtlFocus);
        std::string cls = upper(kit::GetClassName(hCtlFocus));
        if (ctl && (cls == "SYSTABCONTROL32" || cls == "TPAGES" || cls == "TFOLDEREX" || ctl->ActivePage())) {
            TWindow* page = ctl->ActivePage();
            if (page && page->hCtlFocus && kit::IsWindow(page->hCtlFocus))
                kit::SetFocus(page->hCtlFocus);
            else if (page && page->FirstActiveCtrl())
                kit::SetFocus(page->FirstActiveCtrl()->hWnd);
            else
                kit::SetFocus(hCtlFocus);
        } else {
            kit::SetFocus(hCtlFocus);
        }
    } else if (!aControls.empty()) {
        if (TWindow* first = FirstActiveCtrl(); first && first->hWnd) {
            hCtlFocus = first->hWnd;
            kit::SetFocus(first->hWnd);
        }
    }
    return Value(0);
}

// A shown tooltip is dropped whenever the window loses focus.
Value TWindow::LostFocus(HWND hWndNew) {
    lFocused = false;
    if (mod().tip.shown) DestroyToolTip();
    return bLostFocus ? bLostFocus(*this, hWndNew) : Value();
}

// Counts the paint, so that GetDC and ReleaseDC share the paint DC instead of taking another one.
Value TWindow::BeginPaint() {
    ++nPaintCount;
    if (!paint_) paint_ = std::make_shared<kit::PAINTSTRUCT>();
    if (hWnd) hDC = kit::BeginPaint(hWnd, paint_.get());
    return Value();
}

Value TWindow::Paint() {
    if (!hDC) return Value(0);
    if (hWnd && kit::IsIconic(hWnd)) return Value(0);
    if (bEraseBkGnd)
        bEraseBkGnd(hDC);
    else
        PaintBack(hDC);
    Value result(0);
    if (OnPaint) OnPaint(*this, {});
    if (bPainted) result = bPainted(hDC, *this);
    return result;
}

// Counts down, ends painting with the current hDC, and clears hDC in every case.
Value TWindow::EndPaint() {
    if (nPaintCount > 0) --nPaintCount;
    if (hWnd) {
        if (!paint_) paint_ = std::make_shared<kit::PAINTSTRUCT>();
        paint_->hdc = hDC;
        kit::EndPaint(hWnd, paint_.get());
    }
    hDC = nullptr;
    return Value(0);
}

// The session may end only if End's valid check agrees.
Value TWindow::QueryEndSession() { return Value(End() ? 1 : 0); }

// Answers 1 so the background counts as done, since Paint draws it through PaintBack.
Value TWindow::EraseBkGnd(HDC) { return Value(1); }

// Fills the client area with the window's brush, with the brush origin at 0,0; without a brush
// nothing is drawn.
Value TWindow::PaintBack(HDC hdc) {
    if (!hWnd || !hdc) return Value(0);
    RECT r = GetCliRect();
    if (oBrush && oBrush->hBrush) {
        kit::SetBrushOrgEx(hdc, 0, 0, nullptr);
        kit::FillRect(hdc, &r, oBrush->hBrush);
    }
    return Value(0);
}

Value TWindow::GetMinMaxInfo(LPARAM) { return Value(); }
// Forwards the item to the control with the matching id as the kit's draw message and returns that
// control's answer.
Value TWindow::DrawItem(WPARAM nId, LPARAM pItem) {
    if (nId == 0) return Value();   // owner-drawn menu items are the kit's
    for (auto& c : aControls)
        if (c && c->nId == int(nId) && c->hWnd) return Value(int(kit::SendMessage(c->hWnd, KM_DRAWITEM, nId, pItem)));
    return Value();
}
// Hands the measure request to the control with the matching id; an unknown id gets nil.
Value TWindow::MeasureItem(WPARAM nId, LPARAM pItem) {
    if (nId == 0) return Value();   // owner-drawn menu items are the kit's
    for (auto& c : aControls)
        if (c && c->nId == int(nId)) return c->FillMeasure(pItem);
    return Value();
}
Value TWindow::QueryDragIcon() { return Value(oIcon && oIcon->hIcon ? 1 : 0); }
Value TWindow::CommNotify(WPARAM d, LPARAM n) { return bCommNotify ? bCommNotify(d, n) : Value(); }

// Forwards a notification to the control object named in the header; an unregistered sender, or
// this window itself, gets nil, so the call does not recurse into itself.
Value TWindow::Notify(WPARAM, LPARAM pHeader) {
    auto* hdr = reinterpret_cast<const kit::NMHDR*>(pHeader);
    if (!hdr) return Value();
    auto ctl = OWNDFROMHWND(hdr->hwndFrom);
    if (!ctl || ctl.get() == this) return Value();
    return ctl->Notify(hdr->idFrom, pHeader);
}

Value TWindow::Help(WPARAM, LPARAM) { return HelpTopic(); }

// Deactivation counts as losing focus unless the focus is still on this window.
Value TWindow::NcActivate(bool active) {
    if (!active && bLostFocus) {
        HWND f = kit::GetFocus();
        if (f != hWnd) bLostFocus(*this, f);
    }
    return Value();
}

// Moving into the frame clears tipCurrent, so the next MouseMove inside starts the tooltip again.
Value TWindow::NcMouseMove(WPARAM, int, int) {
    if (mod().tip.shown) DestroyToolTip();
    mod().tipCurrent = nullptr;
    return Value();
}

// Tries in turn: Shift+Tab and Tab move the focus within the parent, Ctrl+F4 or Ctrl+F6 go to an
// MDI child parent, then a SETKEY handler, OnKeyDown and the key-down block; after those, a child
// window passes the key to its parent.
Value TWindow::KeyDown(int nKey, unsigned nFlags) {
    nLastKey = nKey;
    // Shift+Tab is tested before plain Tab, which would otherwise catch it.
    if (nKey == int(VK_TAB) && keyDown(VK_SHIFT) && oWnd) {
        oWnd->GoPrevCtrl(hWnd);
        return Value(0);
    }
    if (nKey == int(VK_TAB) && oWnd) {
        oWnd->GoNextCtrl(hWnd);
        return Value(0);
    }
    if ((nKey == int(VK_F4) || nKey == int(VK_F6)) && keyDown(VK_CONTROL) && oWnd && oWnd->isMdiChild()) {
        oWnd->KeyDown(nKey, nFlags);
        return Value(0);
    }
    if (const KeyHandler* h = keyHandler(nKey)) {
        (*h)("", 0, this);
        return Value(0);
    }
    if (OnKeyDown) {
        OnKeyDown(*this, std::vector<Value>{Value(nKey), Value(int64_t(nFlags))});
        return Value();
    }
    if (RunsKeyDownBlock() && bKeyDown) return bKeyDown(nKey, nFlags);
    if (oWnd && isChildWindow()) oWnd->KeyDown(nKey, nFlags);
    return Value();
}

Value TWindow::KeyChar(int nKey, unsigned nFlags) {
    // Global key handlers run here only when bit 24 of the flags is set.
    if (nFlags & 16777216u) {
        if (const KeyHandler* h = keyHandler(nKey)) {
            (*h)("", 0, this);
            return Value();
        }
    }
    if (bKeyChar) return bKeyChar(nKey, nFlags);
    // Escape without a char block goes up to the parent.
    if (nKey == int(VK_ESCAPE) && oWnd) oWnd->KeyChar(nKey, nFlags);
    return Value();
}

// Routes by source: an open popup menu takes every command, a null lParam is a menu command, a
// toolbar handle goes to its object, and any other control gets a kit message by notification code
// (0 click, 8 close-up, 1 change).
Value TWindow::Command(WPARAM wParam, LPARAM lParam) {
    int id = LOWORD(wParam), code = HIWORD(wParam);
    if (oPopup) {
        oPopup->Command(id);
        return Value();
    }
    if (lParam == 0) {
        if (oMenu) oMenu->Command(id);
        return Value();
    }
    HWND ctl = reinterpret_cast<HWND>(lParam);
    if (upper(kit::GetClassName(ctl)) == "TOOLBARWINDOW32") {
        if (auto t = OWNDFROMHWND(ctl)) t->Command(wParam, lParam);
        return Value();
    }
    if (code == 0)
        kit::SendMessage(ctl, KM_CLICK, 0, 0);
    else if (code == 8)
        kit::SendMessage(ctl, KM_CLOSEUP, 0, 0);
    else if (code == 1)
        kit::SendMessage(ctl, KM_CHANGE, 0, 0);
    return Value();
}

Value TWindow::SysCommand(WPARAM nType, LPARAM lParam) {
    // Bitmap buttons of the bars lose their focus look.
    if (oBar) oBar->lFocused = false;
    // The low four bits are masked off before the system command is compared.
    UINT cmd = UINT(nType) & 0xFFF0;
    if (cmd == SC_KEYMENU) {
        if (const KeyHandler* h = keyHandler(int(VK_F10))) {
            (*h)("", 0, this);
            return Value(0);
        }
        return Value();
    }
    // Values below 61440 (0xF000) are passed to the system menu object as its own item ids.
    if (nType < 61440) {
        if (oSysMenu) oSysMenu->Command(int(nType));
        return Value();
    }
    // A system close goes through End, so the valid block decides, and End's result is the answer.
    if (cmd == SC_CLOSE) return Value(End());
    return Value();
}

namespace {
// A scroll message: from the window's own bar (no control handle) it moves
// that bar; from a scroll-bar control it goes on to the control as the kit's
// scroll message.
Value routeScroll(TScrollBarObj* bar, WPARAM wParam, LPARAM lParam) {
    int code = LOWORD(wParam), pos = HIWORD(wParam);
    // Codes 0 to 5 move the bar up, down, a page up, a page down, to a thumb position and while
    // tracking; other codes are ignored.
    if (lParam == 0) {
        if (bar) {
            switch (code) {
                case 0: bar->GoUp(); break;
                case 1: bar->GoDown(); break;
                case 2: bar->PageUp(); break;
                case 3: bar->PageDown(); break;
                case 4: bar->ThumbPos(pos); break;
                case 5: bar->ThumbTrack(pos); break;
                default: break;
            }
        }
        return Value(0);
    }
    // Indexed by the same codes 0 to 5; only the two thumb codes pass the position in wParam.
    static const UINT kitMsg[] = {KM_SCROLLUP, KM_SCROLLDOWN, KM_SCROLLPGUP, KM_SCROLLPGDN, KM_THUMBPOS, KM_THUMBTRACK};
    if (code >= 0 && code <= 5)
        kit::SendMessage(reinterpret_cast<HWND>(lParam), kitMsg[code], code >= 4 ? WPARAM(pos) : 0, 0);
    return Value(0);
}
}  // namespace

Value TWindow::HScroll(WPARAM wParam, LPARAM lParam) { return routeScroll(oHScroll.get(), wParam, lParam); }

Value TWindow::VScroll(WPARAM wParam, LPARAM lParam) { return routeScroll(oVScroll.get(), wParam, lParam); }

// Initiates the popup if one is open, else the main menu, when it is the menu being opened, and
// also its submenu that owns the handle.
Value TWindow::InitMenuPopup(kit::HMENU hMenu, int, bool lSysMenu) {
    if (lSysMenu) {
        if (oSysMenu) oSysMenu->Initiate();
        return Value();
    }
    TMenu* m = oPopup ? oPopup.get() : oMenu.get();
    if (m) {
        if (m->hMenu == hMenu) m->Initiate();
        if (TMenu* sub = m->GetSubMenu(hMenu)) sub->Initiate();
    }
    return Value();
}

// Every selection either shows the item's message or clears the message, then calls the select
// block with the item or nullptr.
Value TWindow::MenuSelect(int nItemId, unsigned nFlags, kit::HMENU hMenu) {
    if (mod().tip.shown) DestroyToolTip();
    TMenuItem* item = nullptr;
    if (oPopup) item = oPopup->GetMenuItem(nItemId);
    if (!item && oMenu) item = oMenu->GetMenuItem(nItemId);
    if (item && !item->cMsg.empty())
        SetMsg(item->cMsg);
    else
        SetMsg("");
    if (bMenuSelect) bMenuSelect(item, nFlags, hMenu);
    return Value();
}

// Answers the mnemonic's item index in the low word with 2 in the high word; no match answers 0.
Value TWindow::MenuChar(int nChar, unsigned, kit::HMENU hMenu) {
    TMenu* m = oPopup ? oPopup.get() : oMenu.get();
    if (!m) return Value();
    if (TMenu* sub = m->GetSubMenu(hMenu)) m = sub;
    int idx = menuMnemonicIndex(*m, nChar);
    if (idx < 0) return Value(0);
    return Value(int64_t(kit::MAKELRESULT(idx, 2)));
}

// Only controls with an id other than 65535 or -1 are asked for colours; others get nil.
Value TWindow::CtlColor(HWND hCtrl, HDC hdc) {
    for (auto& c : aControls)
        if (c && c->hWnd == hCtrl && c->nId != 65535 && c->nId != -1)
            return Value(int64_t(kit::SendMessage(hCtrl, KM_COLOR, reinterpret_cast<WPARAM>(hdc), 0)));
    return Value();
}

// Sets the cursor on every move: the window's own cursor, or the arrow.
Value TWindow::MouseMove(int row, int col, unsigned flags) {
    if (hWnd) kit::SetCursor(oCursor && oCursor->hCursor ? oCursor->hCursor : kit::LoadCursor(kit::StdCursor::Arrow));
    if (!cMsg.empty()) SetMsg(cMsg);
    CheckToolTip();
    if (OnMouseMove)
        OnMouseMove(*this, std::vector<Value>{Value(row), Value(col), Value(int64_t(flags))});
    if (bMMoved) return bMMoved(row, col, flags);
    return Value(0);
}

Value TWindow::LButtonDown(int row, int col, unsigned flags) {
    return bLClicked ? bLClicked(row, col, flags, *this) : Value();
}
Value TWindow::LButtonUp(int row, int col, unsigned flags) {
    // An OnClick handler replaces the button-up block entirely.
    if (OnClick) return OnClick(*this, std::vector<Value>{Value(row), Value(col), Value(int64_t(flags))});
    return bLButtonUp ? bLButtonUp(row, col, flags, *this) : Value();
}
Value TWindow::LDblClick(int row, int col, unsigned flags) {
    return bLDblClick ? bLDblClick(row, col, flags, *this) : Value();
}
Value TWindow::RButtonDown(int row, int col, unsigned flags) {
    if (bRClicked) bRClicked(row, col, flags, *this);
    return Value();
}
Value TWindow::RButtonUp(int row, int col, unsigned flags) {
    if (bRButtonUp) bRButtonUp(row, col, flags, *this);
    return Value();
}
Value TWindow::MButtonDown(int row, int col, unsigned flags) {
    if (bMButtonDown) bMButtonDown(row, col, flags, *this);
    return Value();
}
Value TWindow::MButtonUp(int row, int col, unsigned flags) {
    if (bMButtonUp) bMButtonUp(row, col, flags, *this);
    return Value();
}
Value TWindow::MouseWheel(int keys, int delta, int x, int y) {
    if (bMouseWheel) bMouseWheel(keys, delta, x, y);
    return Value();
}

// Names come from the drop information set by SETDROPINFO, taken once, with non-text entries
// skipped; the block receives row and col 0.
Value TWindow::DropFiles(WPARAM) {
    if (bDropFiles) {
        POINT p{};
        auto files = GETDROPINFO();
        std::vector<std::string> names;
        if (files.isArray())
            for (auto& f : files.asArray())
                if (f.isText()) names.push_back(f.asText());
        bDropFiles(p.y, p.x, names);
    }
    return Value();
}

Value TWindow::QueryNewPalette() { return IsIconic() ? Value(0) : Value(); }

Value TWindow::DdeInitiate(WPARAM hClient, int, int) {
    // No conversation is ever started on behalf of another program.
    if (!bDdeInit) return Value();
    return Value();
}

Value TWindow::DdeExecute(WPARAM, LPARAM) {
    // Commands sent by other programs are never executed.
    return Value();
}

// The last menu item's help id is used when it is set; otherwise the window's help topic.
Value TWindow::HelpF1() {
    if (TMenuItem* it = TMenu::LastItem(); it && it->nHelpId) return Value(it->nHelpId);
    return HelpTopic();
}

Value TWindow::DropOver(int row, int col, unsigned flags) {
    if (bDropOver) bDropOver(GETDROPINFO(), row, col, flags);
    return Value();
}
Value TWindow::AsyncSelect(WPARAM w, LPARAM l) {
    if (bSocket) bSocket(w, l);
    return Value();
}
Value TWindow::TaskBar(WPARAM w, LPARAM l) {
    if (bTaskBar) bTaskBar(w, l);
    return Value();
}

// ---- focus --------------------------------------------------------------------------------

TWindow* TWindow::FirstActiveCtrl() {
    // A single control is returned whatever its state; otherwise the first tab stop, where a radio
    // group counts as its checked radio; when nothing qualifies, the first control.
    if (aControls.size() == 1) return aControls[0].get();
    for (auto& c : aControls) {
        if (!c) continue;
        if (c->IsRadioGroup()) {
            if (TWindow* r = c->CheckedRadio()) return r;
            continue;
        }
        if (isTabStop(c.get())) return c.get();
    }
    return aControls.empty() ? nullptr : aControls[0].get();
}

// The same search from the end; when nothing is found it still falls back to the first control.
TWindow* TWindow::LastActiveCtrl() {
    if (aControls.size() == 1) return aControls[0].get();
    for (auto it = aControls.rbegin(); it != aControls.rend(); ++it) {
        auto& c = *it;
        if (!c) continue;
        if (c->IsRadioGroup()) {
            if (TWindow* r = c->CheckedRadio()) return r;
            continue;
        }
        if (isTabStop(c.get())) return c.get();
    }
    return aControls.empty() ? nullptr : aControls[0].get();
}

namespace {
// Index of the control that holds hCtrl (a radio member counts as its group).
int indexOfControl(TWindow& w, HWND h) {
    // Returns -1 when the handle belongs to no control, so the searches below start from the ends.
    for (size_t i = 0; i < w.aControls.size(); ++i) {
        auto& c = w.aControls[i];
        if (!c) continue;
        if (c->hWnd == h) return int(i);
        if (c->IsRadioGroup() && c->hWnd && kit::IsChild(c->hWnd, h)) return int(i);
    }
    return -1;
}
// A radio group stops on its checked radio, or not at all when none is checked.
TWindow* stopOf(TWindow* c) {
    if (c && c->IsRadioGroup()) return c->CheckedRadio();
    return isTabStop(c) ? c : nullptr;
}

// Gives the focus to a control; a folder gives it to the first (or last)
// control of its page shown.
void focusControl(TWindow* target, bool last) {
    // A folder hands the focus to the first or last active control of its shown page; otherwise
    // the target itself takes it.
    if (!target || !target->hWnd) return;
    if (TWindow* page = target->ActivePage()) {
        TWindow* c = last ? page->LastActiveCtrl() : page->FirstActiveCtrl();
        if (c && c->hWnd) {
            kit::SetFocus(c->hWnd);
            return;
        }
    }
    kit::SetFocus(target->hWnd);
}
}  // namespace

// Searches after the current control; past the end of a folder page it hands over to the folder's
// parent, else it wraps to the start. With controls A, B, C, focus on C and A a tab stop, nothing
// follows C, so the wrap picks A.
void TWindow::GoNextCtrl(HWND hCtrl) {
    int n = int(aControls.size());
    int at = indexOfControl(*this, hCtrl);
    TWindow* target = nullptr;
    bool pastEnd = true;
    for (int i = at + 1; i < n; ++i)
        if (TWindow* s = stopOf(aControls[size_t(i)].get())) {
            target = s;
            pastEnd = false;
            break;
        }
    if (pastEnd && isFolderPage() && oWnd && oWnd->oWnd) {
        // From the last field of a folder page to the control after the folder.
        hCtlFocus = hCtrl;
        oWnd->oWnd->GoNextCtrl(oWnd->hWnd);
        return;
    }
    if (!target)
        for (int i = 0; i <= at && i < n; ++i)
            if (TWindow* s = stopOf(aControls[size_t(i)].get())) {
                target = s;
                break;
            }
    // Remembered so GotFocus can bring the focus back here.
    hCtlFocus = hCtrl;
    focusControl(target, false);
}

// Mirror of GoNextCtrl: searches before the current control, hands over to the folder's parent
// before the first field of a page, and otherwise wraps to the end.
void TWindow::GoPrevCtrl(HWND hCtrl) {
    int n = int(aControls.size());
    int at = indexOfControl(*this, hCtrl);
    TWindow* target = nullptr;
    bool beforeStart = true;
    for (int i = at - 1; i >= 0; --i)
        if (TWindow* s = stopOf(aControls[size_t(i)].get())) {
            target = s;
            beforeStart = false;
            break;
        }
    if (beforeStart && isFolderPage() && oWnd && oWnd->oWnd) {
        // From the first field of a folder page to the control before the folder.
        hCtlFocus = hCtrl;
        oWnd->oWnd->GoPrevCtrl(oWnd->hWnd);
        return;
    }
    if (!target)
        for (int i = n - 1; i >= at && i >= 0; --i)
            if (TWindow* s = stopOf(aControls[size_t(i)].get())) {
                target = s;
                break;
            }
    hCtlFocus = hCtrl;
    focusControl(target, true);
}

// ---- tooltips -----------------------------------------------------------------------------

void TWindow::CheckToolTip() {
    // Called on each mouse move: a window without tooltip text clears the tooltip, and one with
    // text starts its tooltip only when the mouse comes from another window, so moving inside does
    // not restart it.
    auto& m = mod();
    if (cToolTip.isNil()) {
        if (hWnd != m.tipOwnerParent && hWnd != m.tip.owner) m.tip.shown = m.tip.shown && false;
        m.tipCurrent = hWnd;
        DestroyToolTip();
        return;
    }
    if (m.tipCurrent != hWnd) {
        m.tipCurrent = hWnd;
        m.tipOwnerParent = oWnd ? oWnd->hWnd : nullptr;
        DestroyToolTip();
        ShowToolTip();
    }
}

// Does nothing while a tooltip is shown. A code block is evaluated for the text, and an array
// gives the text, then an optional title with an icon number that defaults to 1.
void TWindow::ShowToolTip(std::optional<int>, std::optional<int>, Value tip) {
    auto& m = mod();
    if (m.tip.shown) return;
    Value t = tip.isNil() ? cToolTip : tip;
    if (t.isCallable()) t = t();
    ToolTipState s;
    s.owner = hWnd;
    // The window's own balloon setting when it is logical, otherwise the module flag.
    s.balloon = lBalloon.isLogical() ? lBalloon.asBool() : m.balloon;
    if (t.isArray()) {
        auto& a = t.asArray();
        if (!a.empty()) s.text = cValToChar(a[0]);
        if (a.size() > 1 && !a[1].isEmpty()) {
            s.title = cValToChar(a[1]);
            s.icon = a.size() > 2 && a[2].isNumber() ? int(a[2].asDecimal().toInt64()) : 1;
        }
    } else {
        s.text = cValToChar(t);
    }
    s.shown = true;
    m.tip = s;
}

// Resets the shared state to a default-built ToolTipState.
void TWindow::DestroyToolTip() {
    auto& m = mod();
    m.tip = ToolTipState{};
}

// ---- device context ---------------------------------------------------------------------

HDC TWindow::GetDC() {
    // Shares one DC under a nesting count: the first call, or one without a DC, takes a DC from
    // the window; every call counts up and must be matched by ReleaseDC. Inside BeginPaint the
    // count is already up, so the paint DC is returned.
    if (nPaintCount++ == 0 || !hDC) {
        if (hWnd) hDC = kit::GetDC(hWnd);
    }
    return hDC;
}

void TWindow::ReleaseDC() {
    // The DC is released only when the count drops to 0; an extra ReleaseDC at 0 does nothing.
    if (nPaintCount > 0 && --nPaintCount == 0) {
        if (hWnd && hDC) kit::ReleaseDC(hWnd, hDC);
        hDC = nullptr;
    }
}

}  // namespace ctb::core
