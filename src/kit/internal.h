// Inside the kit only: the window records behind the handles and the
// helpers the kit's files share.  May include Qt.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kit/window.h"
#include "rt/text.h"

class QTimer;
class QEvent;
class QScrollBar;

namespace ctb::kit::detail {

// What kind of Qt widget stands behind a window.
enum class Kind {
    Custom,     // a plain kit widget: everything is drawn through WM_PAINT
    Dialog,     // "#32770"
    Edit,       // QLineEdit
    MultiEdit,  // QPlainTextEdit
    PushButton,
    CheckBox,
    RadioButton,
    GroupBox,
    Static,
    ComboBox,
    ListBox,
    ScrollBar,
    MdiClient,
    Tab,
    Progress,
    DatePick,
    StatusBar,
    ToolTip,
};

struct ClassRec {
    WindowClass cls;
    Kind kind = Kind::Custom;
    WNDPROC classProc;  // the procedure windows of this class start with
};

struct Win {
    HWND h = nullptr;
    ClassRec* cls = nullptr;
    Kind kind = Kind::Custom;
    DWORD style = 0;
    DWORD exStyle = 0;
    int id = 0;
    HWND parent = nullptr;
    HWND owner = nullptr;
    QPointer<QWidget> widget;  // the widget the window is
    QPointer<QWidget> frame;   // what moves and shows (an MDI child's sub-window)
    WNDPROC proc;
    LPARAM user = 0;
    std::string text;
    std::vector<HWND> children;  // first = top of the Z order = first in tab order
    std::map<UINT, QTimer*> timers;
    HCURSOR cursor = nullptr;
    HFONT font = nullptr;
    bool alive = true;
    bool destroying = false;
    // dialogs
    bool dlgEnded = false;
    INT_PTR dlgResult = 0;
    bool modal = false;
    // native controls
    bool lockNotify = false;   // programmatic change: no notification
    int textLimit = 0;
    // the window's own scroll bars (WS_VSCROLL / WS_HSCROLL)
    QPointer<QScrollBar> vbar, hbar;
    QPointer<QWidget> container;   // holds the client widget and the bars
    HWND pendingFocus = nullptr;   // a top window: the focus asked for while hidden
};

// Sent to a native control after its style bits changed (internal).
constexpr UINT KM_STYLECHANGED = WM_USER + 0x7F00;

// Gives a plain window its own scroll bars around the client widget.
void attachOwnScrollBars(Win* w, QWidget* container);

// Makes a window of an existing widget (the edit part of a combo box).
HWND adoptWidget(QWidget* w, std::string_view className, DWORD style, HWND parent, int id);

Win* win(HWND h);                         // live record or null
// The innermost modal dialog that is a child window (a cell editor over its
// grid), or null: input to any other window is held back while it runs.
HWND modalChildDialog();
// A menu bar or popup menu, or a widget inside one: Qt's own input.
bool isMenuWidget(const QObject* o);
// The keyboard entry into a top window's menu bar (menu.cpp): `ch` 0 opens
// the first title that can open, a letter the title of that mnemonic (or,
// when no title has it, the first title beginning with it).
bool enterMenuBar(HWND top, unsigned ch);
// A letter typed while a title of a kit menu bar is open that no item of the
// open popup answers to: the next title opened by that letter (after the
// open one, round) opens instead.  True when the key was taken.
bool barLetterInPopup(QWidget* popup, QKeyEvent* e);
HWND handleOf(const QWidget* w);          // nearest window of a widget (walks up to the top window)
QWidget* outer(Win* w);                   // frame or widget

// Text conversions at the Qt boundary.
QString toQ(std::string_view cp1252);
std::string fromQ(const QString& s);
// A label text without its mnemonic markers ("&&" stays one "&").
QString stripMnemonic(std::string_view cp1252);
// The mnemonic letter of a text (upper case), 0 when none.
char mnemonicOf(std::string_view cp1252);

// Native controls: make the widget, answer the class procedure.
QWidget* makeNativeWidget(Win* w, QWidget* parentWidget);
LRESULT nativeProc(HWND h, UINT msg, WPARAM wp, LPARAM lp);
LRESULT defDlgProc(HWND h, UINT msg, WPARAM wp, LPARAM lp);
// The push buttons of the dialog holding `focused` drawn as Enter will
// press them: a push button with the focus as the default one, with the
// focus elsewhere the dialog's own default button.
void showDefaultLook(HWND focused);

// Delivery of input to the native widget behind a window: the original Qt
// event when it is the one being turned into messages, else a made-up one.
// Answers whether the widget took it.
bool deliverToNative(HWND h, UINT msg, WPARAM wp, LPARAM lp);

// Filters that see every key message before it is dispatched (dialog
// navigation, MDI keys, accelerators).  Answer true to eat the message.
using PreTranslate = std::function<bool(MSG&)>;
void addPreTranslate(PreTranslate fn);

// Notifications from native widgets to the parent.
void notifyCommand(HWND ctl, UINT code);
LRESULT notifyParent(HWND ctl, int code);

// The window class names of the built-in controls.
bool isClass(HWND h, std::string_view name);

// Key conversions.
int qtKeyToVk(int qtKey, unsigned modifiers);
int vkToQtKey(int vk);

// Keyboard indicators (keyboard.cpp): a key seen by the kit's input filter
// (lock keys followed where the X server cannot be asked, Insert flipped),
// and a program window activated.  Listeners hear of either once the event
// has been handled.
void keyboardKeySeen(int vk, bool press, bool autoRepeat, unsigned modifiers);
void keyboardActivated();
// Caps Lock and Num Lock as the X server holds them; false when the program
// does not run on an X server (keyboard_x11.cpp).
bool readX11Locks(bool& caps, bool& num);
bool x11WindowManagerRuns();
unsigned currentModifiers();   // Qt modifiers of the input being handled
void setCurrentModifiers(unsigned mods);

// Dialog navigation (dialog.cpp).
bool dialogPreTranslate(MSG& msg);
HWND dialogOf(HWND h);   // the dialog a control belongs to (outermost in its top window)

// Live windows, in creation order (used by the MDI and menus).
std::vector<HWND> allWindows();
// The MDI child holding a window (itself included), or null.
HWND mdiChildOf(HWND h);

}  // namespace ctb::kit::detail
