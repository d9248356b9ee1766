// Windows of the platform layer: classes, creation, procedures and
// subclassing, messages, the message loop, focus, capture, timers, text and
// geometry.  Every window is a Qt widget behind an opaque handle.
//
// Messages reach a window through its procedure.  Replacing the procedure
// (SetWindowProc) returns the previous one, which the new procedure may call
// with CallWindowProc; at the bottom of the chain sits the procedure of the
// window's class (for the native controls it hands the message to the Qt
// widget) and behind that DefWindowProc.  Input becomes messages in the
// usual order: WM_KEYDOWN, WM_CHAR, WM_KEYUP; button down, up, double click;
// a key or click that no procedure passes down never reaches the native
// control.
//
// Text parameters are byte strings in the Windows code page (cp1252).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kit/messages.h"
#include "kit/types.h"

class QWidget;
class QPainter;
class QRect;
class QFont;
class QPixmap;
class QImage;

namespace ctb::kit {

// ---- procedures ---------------------------------------------------------
using WndProcFn = std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)>;
using WNDPROC = std::shared_ptr<const WndProcFn>;
WNDPROC makeWndProc(WndProcFn fn);

struct MSG {
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

// ---- application -----------------------------------------------------------
// Makes sure the Qt application object exists (the kit creates one when the
// program has not); every other call does this by itself.
void InitApplication();

// ---- classes -------------------------------------------------------------------
// Built-in classes (names compared case-insensitively): "EDIT", "BUTTON",
// "STATIC", "COMBOBOX", "LISTBOX", "SCROLLBAR", "MDICLIENT", "#32770"
// (dialog), "SysTabControl32", "msctls_progress32", "SysDateTimePick32",
// "msctls_statusbar32", "tooltips_class32".
struct WindowClass {
    std::string name;
    UINT style = CS_VREDRAW | CS_HREDRAW;
    WNDPROC proc;             // empty: DefWindowProc
    HBRUSH background = nullptr;
    HCURSOR cursor = nullptr;
    HICON icon = nullptr;
    std::string base;         // a built-in class whose native control this class reuses
};
// False when a class of that name exists already (the existing one stays).
bool RegisterClass(const WindowClass& cls);
bool IsClassRegistered(std::string_view name);
// The class of a window as registered (name in its registered spelling).
std::string GetClassName(HWND hwnd);
UINT GetClassStyle(HWND hwnd);
HBRUSH GetClassBackground(HWND hwnd);

// ---- creation and destruction ---------------------------------------------
constexpr int CW_USEDEFAULT = int(0x80000000);

// Sends WM_CREATE (lParam = createParam); -1 from it fails the creation.
// x, y, width and height are pixels in the parent's client area (screen for
// top windows); CW_USEDEFAULT or 32768 as width/height takes a default size.
HWND CreateWindowEx(DWORD exStyle, std::string_view className, std::string_view text, DWORD style,
                    int x, int y, int width, int height, HWND parent, int id, LPARAM createParam = 0);
// WM_DESTROY to the window and then to its children; the handle dies.
bool DestroyWindow(HWND hwnd);
bool IsWindow(HWND hwnd);

// ---- procedures and messages -----------------------------------------------
// Installs a new procedure and returns the one it replaces.
WNDPROC SetWindowProc(HWND hwnd, WNDPROC proc);
WNDPROC GetWindowProc(HWND hwnd);
// Calls a saved procedure; an empty one means DefWindowProc.
LRESULT CallWindowProc(const WNDPROC& proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// The procedure of the window's class (the native control's own handling).
LRESULT CallClassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Text travels in messages as std::string pointers: WM_SETTEXT, EM_REPLACESEL,
// CB_ADDSTRING / LB_ADDSTRING and the like take `const std::string*` in
// lParam; WM_GETTEXT, CB_GETLBTEXT, LB_GETTEXT fill the `std::string*` in
// lParam and answer the length.
// Synchronous; 0 when the window does not exist.
LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);
// Queued; delivered by the message loop or a pump.  A null window posts a
// thread message (only WM_QUIT is meaningful).
bool PostMessage(HWND hwnd, UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);
void PostQuitMessage(int exitCode);
// Runs `fn` from the message loop once the message being handled is done
// (a button's work that opens a modal dialog, after the click has ended).
void PostCallback(std::function<void()> fn);

// Runs the message loop until the quit message; answers its exit code.
int RunMessageLoop();
bool IsMessageLoopRunning();
// Delivers every pending message and input event, then returns.
void ProcessPendingMessages();
// The names the window classes use: the message loop and the pump.
inline int WINRUN() { return RunMessageLoop(); }
inline void SYSREFRESH() { ProcessPendingMessages(); }

// Runs a nested loop until `done()` answers true (checked after every event)
// or the quit message arrives (then answers false; the quit stays pending
// for the outer loop).
bool RunModalLoop(const std::function<bool()>& done);
// Nesting depth of running loops (0 outside any loop).
int LoopDepth();
// How many times the loops (every nesting level) woke up so far: an idle
// program adds only a few a second (its timers).
std::uint64_t LoopIterations();
// True once PostQuitMessage was called and no loop has taken it yet.
bool QuitPending();
// Drops a quit request no loop has taken (the test harness, when a test
// ends with no loop running: its main window's end must not stop the next
// test's loops).
void DiscardQuit();
int QuitCode();

// ---- relations -------------------------------------------------------------------
HWND GetParent(HWND hwnd);
HWND SetParent(HWND hwnd, HWND newParent);
HWND GetOwner(HWND hwnd);
HWND GetWindow(HWND hwnd, UINT relation);   // GW_*: Z order among siblings, first child
std::vector<HWND> GetChildren(HWND hwnd);   // direct children, top of Z order first
HWND GetAncestorTop(HWND hwnd);             // the top window holding hwnd
bool IsChild(HWND parent, HWND hwnd);       // any depth
HWND GetDlgItem(HWND parent, int id);       // direct children
int GetDlgCtrlID(HWND hwnd);
void SetDlgCtrlID(HWND hwnd, int id);

// ---- style and data -------------------------------------------------------------
DWORD GetWindowStyle(HWND hwnd);
void SetWindowStyle(HWND hwnd, DWORD style);
DWORD GetWindowExStyle(HWND hwnd);
void SetWindowExStyle(HWND hwnd, DWORD exStyle);
LPARAM GetWindowUserData(HWND hwnd);
void SetWindowUserData(HWND hwnd, LPARAM data);

// ---- show state -------------------------------------------------------------------
bool ShowWindow(HWND hwnd, int cmd);   // SW_*; answers whether it was visible before
bool IsWindowVisible(HWND hwnd);
bool IsIconic(HWND hwnd);
bool IsZoomed(HWND hwnd);
bool EnableWindow(HWND hwnd, bool enable);  // answers whether it was disabled before
bool IsWindowEnabled(HWND hwnd);
void UpdateWindow(HWND hwnd);               // paints now what is invalid
void InvalidateRect(HWND hwnd, const RECT* rect, bool erase);
// While a WM_PAINT is being handled: the part to repaint (client coordinates).
bool GetUpdateRect(HWND hwnd, RECT* rect);

// ---- focus, activation, capture ------------------------------------------------
HWND SetFocus(HWND hwnd);   // answers the window that had the focus
HWND GetFocus();
HWND GetActiveWindow();
HWND SetActiveWindow(HWND hwnd);
HWND SetCapture(HWND hwnd);
bool ReleaseCapture();
HWND GetCapture();
// Asks for one WM_MOUSELEAVE when the pointer next leaves the window: moves
// onto another window of the program, or out of the program's windows.
void TrackMouseLeave(HWND hwnd);
// Key state of the input being handled: high bit set when down; for
// VK_CAPITAL / VK_NUMLOCK / VK_INSERT the low bit is the toggle (the
// keyboard indicators below).
short GetKeyState(int vk);

// ---- keyboard indicators ----------------------------------------------------------
// Caps Lock and Num Lock as the keyboard has them: read from the X server
// where the program runs on one (so a lock changed in another program shows
// too), else followed from the lock keys pressed in the program's windows.
// Insert is the program's own toggle: the answer of the query set with
// SetInsertModeQuery, else flipped by each Insert key pressed without
// modifiers.
struct KeyboardIndicators {
    bool caps = false;
    bool num = false;
    bool insert = false;
    bool operator==(const KeyboardIndicators&) const = default;
};
KeyboardIndicators GetKeyboardIndicators();
void SetInsertModeQuery(std::function<bool()> query);   // empty: the kit's own toggle
// Called, once the key has been handled, after a lock key or Insert was
// pressed or released in a program window and when a program window becomes
// active (a lock may have changed meanwhile).  Returns an id for removal.
int AddKeyboardListener(std::function<void()> fn);
void RemoveKeyboardListener(int id);

// ---- timers -------------------------------------------------------------------
// WM_TIMER (wParam = id) every `ms` milliseconds while the loop runs.
UINT SetTimer(HWND hwnd, UINT id, UINT ms);
bool KillTimer(HWND hwnd, UINT id);

// ---- text -----------------------------------------------------------------------
bool SetWindowText(HWND hwnd, std::string_view text);
std::string GetWindowText(HWND hwnd);
int GetWindowTextLength(HWND hwnd);

// ---- geometry ---------------------------------------------------------------------
bool GetWindowRect(HWND hwnd, RECT* rect);   // screen coordinates
bool GetClientRect(HWND hwnd, RECT* rect);   // 0, 0, width, height
bool MoveWindow(HWND hwnd, int x, int y, int width, int height, bool repaint = true);
bool SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int width, int height, UINT flags);
bool BringWindowToTop(HWND hwnd);
bool ClientToScreen(HWND hwnd, POINT* pt);
bool ScreenToClient(HWND hwnd, POINT* pt);
// Converts points between the client areas of two windows (null = screen).
void MapWindowPoints(HWND from, HWND to, POINT* pts, int count);
HWND WindowFromPoint(POINT screenPt);
HWND ChildWindowFromPoint(HWND parent, POINT clientPt);
SIZE GetScreenSize();

// ---- scroll bars ----------------------------------------------------------------------
// `bar` is SB_VERT / SB_HORZ for a window's own bars (WS_VSCROLL /
// WS_HSCROLL; they send WM_VSCROLL / WM_HSCROLL with lParam 0) or SB_CTL for
// a "SCROLLBAR" control (its parent gets the message with lParam = the bar).
struct SCROLLINFO {
    UINT mask = 0;
    int min = 0;
    int max = 0;
    UINT page = 0;
    int pos = 0;
    int trackPos = 0;
};
enum : UINT { SIF_RANGE = 1, SIF_PAGE = 2, SIF_POS = 4, SIF_DISABLENOSCROLL = 8, SIF_TRACKPOS = 16, SIF_ALL = 23 };
int SetScrollInfo(HWND hwnd, int bar, const SCROLLINFO& info, bool redraw = true);
bool GetScrollInfo(HWND hwnd, int bar, SCROLLINFO* info);
int SetScrollPos(HWND hwnd, int bar, int pos, bool redraw = true);   // answers the old position
int GetScrollPos(HWND hwnd, int bar);
bool SetScrollRange(HWND hwnd, int bar, int min, int max, bool redraw = true);
bool GetScrollRange(HWND hwnd, int bar, int* min, int* max);
bool ShowScrollBar(HWND hwnd, int bar, bool show);
bool EnableScrollBar(HWND hwnd, int bar, bool enable);

// ---- cursors -------------------------------------------------------------------------
enum class StdCursor { Arrow, IBeam, Wait, Cross, Hand, SizeWE, SizeNS, SizeAll, No };
HCURSOR LoadCursor(StdCursor which);
// A cursor drawn from a named picture (as LoadBitmap finds it) with its hot
// spot at (hotX, hotY); the same name answers the same cursor, which lives
// as long as the program.  Null when the picture is missing.
HCURSOR LoadCursor(std::string_view picture, int hotX, int hotY);
// The cursor set on the window (SetWindowCursor / SetCursor), or null.
HCURSOR GetWindowCursor(HWND hwnd);
HCURSOR SetCursor(HCURSOR cursor);    // for the window under the mouse / captured
void SetWindowCursor(HWND hwnd, HCURSOR cursor);

// ---- the main window of the application ----------------------------------------------
void SetMainWindow(HWND hwnd);
HWND GetMainWindow();

// ---- bridge to Qt (used inside the kit and by the drawing side) -----------------
QWidget* widgetOf(HWND hwnd);     // the widget the window draws on
HWND hwndOf(const QWidget* w);    // the window a widget is, or belongs to

// The drawing side plugs in here: after a window's WM_PAINT has been
// handled, `present` puts what the window drew onto its widget; `erase`
// answers WM_ERASEBKGND for DefWindowProc; `destroyed` drops any per-window
// drawing state.  Every hook may be empty.
struct PaintBridge {
    std::function<void(HWND, QPainter&, const QRect& dirty)> present;
    std::function<LRESULT(HWND, HDC)> erase;
    std::function<void(HWND)> destroyed;
    // The Qt font of a font handle (WM_SETFONT on a native control).
    std::function<bool(HFONT, QFont&)> qfont;
    // The picture of a bitmap or icon handle (STM_SETIMAGE, BM_SETIMAGE, menus).
    std::function<bool(HGDIOBJ, QPixmap&)> pixmap;
    // A new bitmap handle holding a picture (the clipboard's).
    std::function<HBITMAP(const QImage&)> bitmapFromImage;
    // Whether a repaint of the area needs the window procedure (WM_PAINT),
    // or only shows what was drawn already (after drawing outside WM_PAINT).
    std::function<bool(HWND, const QRect&)> needsPaint;
};
void setPaintBridge(PaintBridge bridge);
const PaintBridge& paintBridge();

// ---- misc -----------------------------------------------------------------------------
void MessageBeep(UINT type = 0);
// Number of beeps so far (tests read it).
int BeepCount();

}  // namespace ctb::kit
