// Windows behind handles, procedures, messages, the loop and the input
// translation from Qt events to messages.
#include "kit/internal.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QComboBox>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QPixmap>
#include <QScreen>
#include <QScrollBar>
#include <QPointer>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cctype>
#include <deque>
#include <unordered_map>

#include "kit/bitmap.h"
#include "kit/dialog.h"
#include "kit/font.h"
#include "kit/gdi_p.h"
#include "rt/codepage.h"
#include "rt/text.h"

namespace ctb::kit {
namespace detail {
namespace {

const char* const kHandleProp = "ctbHwnd";

// All the kit's shared state lives in this one struct, reached through st(). Window records,
// classes, the capture, the quit flag and the click history are all read and written from the free
// functions below, and no other copy of this state exists.
struct State {
    // Window records keyed by the numeric handle value. win() looks up records here and refuses
    // any whose alive flag is false.
    std::unordered_map<std::uintptr_t, std::unique_ptr<Win>> windows;
    // DestroyWindow moves a record here instead of freeing it, so a Win* that a handler further up
    // the stack still holds keeps pointing at valid memory after the window is gone.
    std::vector<std::unique_ptr<Win>> graveyard;  // dead records stay valid for callers up the stack
    // allWindows() and GetWindow's top-level sibling search walk this list. CreateWindowEx and
    // adoptWidget append to it, and DestroyWindow removes the handle.
    std::vector<HWND> order;                       // creation order of live windows
    // Keyed by upper(name), so lookups ignore case: "edit" and "Edit" both find the record
    // registered as "EDIT".
    std::map<std::string, std::unique_ptr<ClassRec>> classes;  // upper-case name
    // Each new window takes this value as its handle, and the value then grows by 4. It is never
    // lowered, so the first window gets 0x100, the second 0x104, and no handle is given out twice
    // in a run.
    std::uintptr_t nextHandle = 0x100;
    // Filters that see key messages and posted messages before they are sent. The first filter
    // that returns true swallows the message.
    std::vector<PreTranslate> preTranslate;
    PaintBridge bridge;
    // While this names a live window, onMouse sends every mouse message to it instead of to the
    // window under the pointer. SetCapture, ReleaseCapture and DestroyWindow change it.
    HWND capture = nullptr;
    std::vector<HWND> leaveWatch;   // windows that asked for WM_MOUSELEAVE
    HWND mainWindow = nullptr;
    bool quit = false;
    int quitCode = 0;
    // How many RunModalLoop calls are active. ProcessPendingMessages runs deferred widget
    // deletions only when this is zero.
    int loopDepth = 0;
    std::uint64_t loopIterations = 0;
    bool mainLoopRunning = false;
    // When modsSet is true, currentModifiers() returns these modifier flags instead of Qt's live
    // keyboard state. InputScope sets them for each event being translated and puts the previous
    // values back.
    unsigned mods = 0;
    bool modsSet = false;
    // onKey sets this only on a fresh, non-repeated Alt press and clears it on any other fresh key
    // press. onMouse clears it on every button press, and DefWindowProc clears it when it opens
    // the menu bar.
    bool altAlone = false;   // Alt is down and no other key or button came since
    bool appIconSet = false; // the first window icon given became the application's
    int beeps = 0;
    // The rectangle being painted, stored only for the length of the WM_PAINT that
    // KitWidget::paintEvent sends. GetUpdateRect reads it.
    std::map<HWND, RECT> paintRects;
    // double-click detection: Windows semantics, not Qt's
    HWND lastClickWnd = nullptr;
    // The window, button, position and time of the last press that did not complete a double
    // click. The next press is compared with them.
    int lastClickButton = 0;
    QPoint lastClickPos;
    // Starts far in the past. lastClickWnd is also null at first, and that alone keeps the first
    // press from matching.
    qint64 lastClickTime = -100000;
    QElapsedTimer clickClock;
    // Bitmask of the Qt::MouseButton values seen pressed and not yet released. onMouse uses it to
    // tell a stray double-click event apart from a real second press.
    int buttonsDown = 0;     // presses seen and not yet released
};

// A function-local static, so the state is built on first use, whatever order the other statics
// are set up in.
State& st() {
    static State s;
    return s;
}

// ---- the input being translated -----------------------------------------
struct Input {
    // The widget Qt delivered the event to. deliverToNative sends the original event back to this
    // widget.
    QWidget* target = nullptr;
    QEvent* ev = nullptr;
    HWND h = nullptr;
    // Set only for key presses: the code-page byte that charOfKey computed, which onKey then sends
    // as WM_CHAR or WM_SYSCHAR.
    UINT charMsg = 0;     // the char this key makes (0: none)
    // Set once deliverToNative has handed the original Qt event to the native widget. Any later
    // message from the same input gets a made-up event instead.
    bool delivered = false;
    // Links to the outer input, so inputs translated inside the handling of another input form a
    // stack.
    Input* prev = nullptr;
};
// The innermost input being translated, or null when no Qt input event is being turned into
// messages.
Input* g_input = nullptr;

// Pushes an input onto the g_input stack and sets the modifier state from the event; the
// destructor undoes both. Nested translations therefore unwind in order, and currentModifiers()
// matches the event being handled.
struct InputScope {
    Input in;
    unsigned savedMods;
    bool savedSet;
    InputScope(QWidget* target, QEvent* ev, HWND h, unsigned mods) {
        in.target = target;
        in.ev = ev;
        in.h = h;
        in.prev = g_input;
        g_input = &in;
        savedMods = st().mods;
        savedSet = st().modsSet;
        st().mods = mods;
        st().modsSet = true;
    }
    ~InputScope() {
        g_input = in.prev;
        st().mods = savedMods;
        st().modsSet = savedSet;
    }
};

// Depth of the sendToWidget calls on the stack. While it is above zero, KitFilter does not
// translate input but only polices where it goes.
int g_delivering = 0;
// The object the innermost sendToWidget aims at. Input that reaches any other object meanwhile has
// been passed on by Qt.
QObject* g_deliveryTarget = nullptr;
// Set by KitFilter when Qt passes the delivered input to an object other than the target, for
// example a parent after the target ignored the event.
bool g_propagated = false;

// The Qt event types that KitFilter turns into messages. Only these are checked against the
// delivery target while an event is being delivered.
bool isInputEvent(QEvent::Type t) {
    switch (t) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
            return true;
        default:
            return false;
    }
}

// Sends a Qt event to one native widget and reports whether that widget took it. The result is
// true only if the event stayed accepted and Qt did not pass it to another object. KitFilter
// swallows any such propagation, so an event the widget ignores never comes back as fresh input to
// a parent kit window. The globals are saved and restored, so nested deliveries work.
bool sendToWidget(QObject* target, QEvent* ev) {
    ++g_delivering;
    QObject* savedTarget = g_deliveryTarget;
    bool savedProp = g_propagated;
    g_deliveryTarget = target;
    g_propagated = false;
    // Qt widgets clear the accepted flag on events they do not handle, so it has to start out set
    // for isAccepted() to mean anything afterwards.
    ev->setAccepted(true);
    QCoreApplication::sendEvent(target, ev);
    bool taken = !g_propagated && ev->isAccepted();
    g_deliveryTarget = savedTarget;
    g_propagated = savedProp;
    --g_delivering;
    return taken;
}

// The character a key press types, as a code-page byte (0: none).
UINT charOfKey(const QKeyEvent* ke) {
    // Keys that type control codes, as the platform's WM_CHAR does: Backspace gives 8, Tab gives
    // 9, Enter gives 13 and Escape gives 27. Delete types nothing.
    int key = ke->key();
    auto mods = ke->modifiers();
    switch (key) {
        case Qt::Key_Backspace: return 8;
        case Qt::Key_Tab: return 9;
        // Qt reports Shift+Tab as Key_Backtab; it still types a tab character.
        case Qt::Key_Backtab: return 9;
        case Qt::Key_Return:
        case Qt::Key_Enter: return 13;
        case Qt::Key_Escape: return 27;
        case Qt::Key_Delete: return 0;
        default: break;
    }
    // Ctrl+letter without Alt types the control code 1 to 26; for example, Ctrl+C gives Key_C -
    // Key_A + 1 = 3. Ctrl+Alt combinations fall through to the event's text.
    if ((mods & Qt::ControlModifier) && !(mods & Qt::AltModifier) && key >= Qt::Key_A && key <= Qt::Key_Z)
        return UINT(key - Qt::Key_A + 1);
    QString t = ke->text();
    if (t.isEmpty() && (mods & Qt::AltModifier)) {
        // Alt+letter types its letter as a system character (mnemonics, menus)
        if (key >= Qt::Key_A && key <= Qt::Key_Z)
            return UINT((mods & Qt::ShiftModifier) ? 'A' + (key - Qt::Key_A) : 'a' + (key - Qt::Key_A));
        if (key >= Qt::Key_0 && key <= Qt::Key_9) return UINT('0' + (key - Qt::Key_0));
    }
    // A key with no text and no case above types nothing, so onKey sends only the key message.
    if (t.isEmpty()) return 0;
    // The first code point of the text, with a surrogate pair joined into one value, so a
    // character outside the BMP is converted as a whole.
    char32_t cp = t.at(0).unicode();
    if (t.size() >= 2 && t.at(0).isHighSurrogate()) cp = QChar::surrogateToUcs4(t.at(0), t.at(1));
    // Control characters and DEL give no WM_CHAR. Only the cases handled above produce control
    // codes.
    if (cp < 32 || cp == 127) return 0;
    int b = unicodeToCp1252(cp);
    // A character that cp1252 cannot hold is typed as '?' rather than dropped.
    return b < 0 ? UINT('?') : UINT(b);
}

// The keys that keyLParam marks with the extended-key bit, bit 24.
bool isExtendedKey(int vk) {
    switch (vk) {
        case VK_INSERT: case VK_DELETE: case VK_HOME: case VK_END: case VK_PRIOR: case VK_NEXT:
        case VK_LEFT: case VK_RIGHT: case VK_UP: case VK_DOWN: case VK_DIVIDE: case VK_NUMLOCK:
        case VK_RCONTROL: case VK_RMENU:
            return true;
        default:
            return false;
    }
}

// Packs a key message's lParam. The low word holds a repeat count of 1, bits 16 to 23 hold the
// virtual key, bit 24 is the extended flag, bit 29 is set for Alt, bit 30 for a repeat or a
// release, and bit 31 for a release. For example, releasing 'A' (0x41) gives 0xC0410001. Going
// through int32 makes that a negative LPARAM, as the platform's 32-bit value would be.
LPARAM keyLParam(int vk, bool alt, bool release, bool repeat) {
    std::uint32_t lp = 1;
    lp |= std::uint32_t(vk & 0xFF) << 16;  // stands in for the scan code
    if (isExtendedKey(vk)) lp |= 1u << 24;
    if (alt) lp |= 1u << 29;
    if (repeat || release) lp |= 1u << 30;
    if (release) lp |= 1u << 31;
    return LPARAM(std::int32_t(lp));
}

// Builds the MK_* flags of a mouse message's wParam from Qt's button and modifier state. Alt has
// no MK_ flag and is not carried.
WPARAM mouseKeyFlags(Qt::MouseButtons buttons, Qt::KeyboardModifiers mods) {
    WPARAM f = 0;
    if (buttons & Qt::LeftButton) f |= MK_LBUTTON;
    if (buttons & Qt::RightButton) f |= MK_RBUTTON;
    if (buttons & Qt::MiddleButton) f |= MK_MBUTTON;
    if (mods & Qt::ShiftModifier) f |= MK_SHIFT;
    if (mods & Qt::ControlModifier) f |= MK_CONTROL;
    return f;
}

bool runPreTranslate(MSG& m) {
    // copy: a filter may add filters
    auto filters = st().preTranslate;
    // Stops at the first filter that returns true. The later filters never see a message that an
    // earlier one swallowed.
    for (auto& f : filters)
        if (f(m)) return true;
    return false;
}

// ---- the widget of a plain kit window ------------------------------------------
class KitWidget : public QWidget {
public:
    // The client-area widget of Custom and Dialog windows. Mouse tracking makes moves with no
    // button held produce WM_MOUSEMOVE. NoFocus keeps Qt's own focus handling from putting the
    // focus on the window itself.
    explicit KitWidget(HWND h, QWidget* parent) : QWidget(parent), h_(h) {
        setAttribute(Qt::WA_NoSystemBackground, false);
        setAutoFillBackground(true);
        setMouseTracking(true);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    // Turns a Qt repaint into WM_PAINT. The bridge's optional needsPaint test can skip the
    // message, and when no test is set the message is always sent. Afterwards the bridge's present
    // callback copies what was drawn onto the widget. IsWindow is checked again because the
    // WM_PAINT handler may destroy the window.
    void paintEvent(QPaintEvent* e) override {
        if (!IsWindow(h_)) return;
        QRect r = e->rect();
        if (!st().bridge.needsPaint || st().bridge.needsPaint(h_, r)) {
            // Qt's right() and bottom() are inclusive, and RECT's are exclusive. For example,
            // QRect(0, 0, 10, 5) has right() 9 and becomes a RECT from 0,0 to 10,5.
            st().paintRects[h_] = RECT{r.left(), r.top(), r.right() + 1, r.bottom() + 1};
            SendMessage(h_, WM_PAINT, 0, 0);
            st().paintRects.erase(h_);
        }
        if (IsWindow(h_) && st().bridge.present) {
            QPainter p(this);
            st().bridge.present(h_, p, r);
        }
    }
    // KitFilter has already turned the input into messages before the widget sees it. Accepting
    // the event here keeps Qt from passing it up to a parent widget.
    void keyPressEvent(QKeyEvent* e) override { e->accept(); }
    void keyReleaseEvent(QKeyEvent* e) override { e->accept(); }
    void mousePressEvent(QMouseEvent* e) override { e->accept(); }
    void mouseReleaseEvent(QMouseEvent* e) override { e->accept(); }
    void mouseDoubleClickEvent(QMouseEvent* e) override { e->accept(); }
    void mouseMoveEvent(QMouseEvent* e) override { e->accept(); }
    void wheelEvent(QWheelEvent* e) override { e->accept(); }
    // Closing goes through the Close case of KitFilter as WM_SYSCOMMAND SC_CLOSE. The widget never
    // closes itself.
    void closeEvent(QCloseEvent* e) override { e->ignore(); }
    // Tab and Shift+Tab never move Qt's focus from here; focus moves belong to the dialog manager.
    bool focusNextPrevChild(bool) override { return false; }

private:
    HWND h_;
};

// ---- Qt events -> messages -----------------------------------------------------
bool onKey(QWidget* qw, QKeyEvent* ke) {
    HWND h = handleOf(qw);
    if (!h) return false;
    if (st().capture && IsWindow(st().capture)) {
        // keys still go to the focus; capture is about the mouse
    }
    auto mods = ke->modifiers();
    int vk = qtKeyToVk(ke->key(), unsigned(mods));
    // A key that maps to no virtual key and types no text is left to Qt.
    if (vk == 0 && ke->text().isEmpty()) return false;
    keyboardKeySeen(vk, ke->type() == QEvent::KeyPress, ke->isAutoRepeat(), unsigned(mods));
    // Alt without Ctrl produces the SYS messages. Ctrl+Alt produces ordinary WM_KEYDOWN and
    // WM_CHAR.
    bool alt = (mods & Qt::AltModifier) && !(mods & Qt::ControlModifier);
    InputScope scope(qw, ke, h, unsigned(mods));
    // Only a fresh, non-repeated press changes altAlone. An Alt press sets it, and any other key
    // clears it, so a held Alt that repeats keeps it set.
    if (ke->type() == QEvent::KeyPress && !ke->isAutoRepeat()) st().altAlone = vk == int(VK_MENU);
    if (ke->type() == QEvent::KeyPress) {
        UINT ch = charOfKey(ke);
        scope.in.charMsg = ch;
        MSG m{h, UINT(alt ? WM_SYSKEYDOWN : WM_KEYDOWN), WPARAM(vk), keyLParam(vk, alt, false, ke->isAutoRepeat())};
        // A filter that takes the key-down also prevents its WM_CHAR, because the function returns
        // before the char is sent.
        if (runPreTranslate(m)) return true;
        SendMessage(m.hwnd, m.message, m.wParam, m.lParam);
        // The char is sent only if the window survived its WM_KEYDOWN. It reuses the key-down's
        // lParam, as the platform's translated chars do.
        if (ch && IsWindow(h)) {
            MSG c{h, UINT(alt ? WM_SYSCHAR : WM_CHAR), WPARAM(ch), m.lParam};
            if (!runPreTranslate(c)) SendMessage(c.hwnd, c.message, c.wParam, c.lParam);
        }
    } else {
        // Repeats can arrive as release-and-press pairs marked as auto-repeat. Only the presses
        // become messages, so a held key gives repeated WM_KEYDOWN and a single WM_KEYUP.
        if (ke->isAutoRepeat()) return true;
        MSG m{h, UINT(alt ? WM_SYSKEYUP : WM_KEYUP), WPARAM(vk), keyLParam(vk, alt, true, false)};
        if (runPreTranslate(m)) return true;
        SendMessage(m.hwnd, m.message, m.wParam, m.lParam);
    }
    // Returning true consumes the Qt event. A native widget then sees it only if its procedure
    // hands the message to deliverToNative.
    return true;
}

// A window's own scroll bars are its frame, not its client area: the
// mouse on them stays with them (no WM_LBUTTONDOWN ... for the window).
bool onOwnScrollBar(HWND h, const QWidget* qw) {
    // Walks up from the widget that was hit to the window's container. Reaching the window's own
    // vertical or horizontal bar on the way means the mouse is on the frame, not in the client
    // area.
    Win* w = win(h);
    if (!w || (!w->vbar && !w->hbar)) return false;
    for (const QWidget* p = qw; p && p != w->container; p = p->parentWidget())
        if ((w->vbar && p == w->vbar.data()) || (w->hbar && p == w->hbar.data())) return true;
    return false;
}

// The pointer is now over `now` (null: over no window of the program):
// every window that asked for a leave notice and is not `now` gets it once.
void noticeLeave(HWND now) {
    // Called for every mouse move with the window under the pointer.
    auto& watch = st().leaveWatch;
    if (watch.empty()) return;
    std::vector<HWND> left;
    for (HWND h : watch)
        if (h != now) left.push_back(h);
    if (left.empty()) return;
    // After this only `now` stays watched, if it was watched at all. Each window that got the
    // notice must call TrackMouseLeave again to get another.
    watch.erase(std::remove_if(watch.begin(), watch.end(), [now](HWND h) { return h != now; }), watch.end());
    for (HWND h : left)
        if (IsWindow(h)) SendMessage(h, WM_MOUSELEAVE, 0, 0);
}

bool onMouse(QWidget* qw, QMouseEvent* me) {
    HWND h = handleOf(qw);
    if (!h) return false;
    // The frame of a document window (its title bar, icon and borders) is
    // Qt's: its buttons, its menu, dragging and resizing answer the mouse as
    // a desktop window's do.
    if (qobject_cast<QMdiSubWindow*>(qw) && !st().capture) return false;
    if (onOwnScrollBar(h, qw)) return false;
    if (me->type() == QEvent::MouseMove) noticeLeave(h);
    // Under capture the message goes to the capturing window, and the point is mapped into that
    // window's client area, where it can lie outside, even below zero.
    if (st().capture && IsWindow(st().capture)) h = st().capture;
    QWidget* hw = widgetOf(h);
    if (!hw) return false;
    QPoint p = hw->mapFromGlobal(me->globalPosition().toPoint());
    // Negative client coordinates survive the packing: x = -5 is stored as 0xFFFB, and
    // GET_X_LPARAM reads it back as -5.
    LPARAM lp = MAKELPARAM(p.x(), p.y());
    UINT msg = 0;
    Qt::MouseButton b = me->button();
    auto type = me->type();
    if (type == QEvent::MouseButtonDblClick) {
        // Windows turns the second press into the double click itself
        // (below).  Qt's widgets get the double click in place of the
        // second press, so one without a press before it is that press.
        if (st().buttonsDown & int(b)) return true;
        type = QEvent::MouseButtonPress;
    }
    if (type == QEvent::MouseMove) {
        msg = WM_MOUSEMOVE;
    } else if (type == QEvent::MouseButtonPress) {
        auto& s = st();
        s.buttonsDown |= int(b);
        s.altAlone = false;
        // Started on the first press, so elapsed() counts from then on.
        if (!s.clickClock.isValid()) s.clickClock.start();
        qint64 now = s.clickClock.elapsed();
        // A press is a double click when it comes from the same window and button, falls within
        // Qt's double-click interval, lies within 4 pixels measured as a Manhattan distance, and
        // the class has CS_DBLCLKS. For example, presses at (10,10) and (12,11) are 3 pixels apart
        // and qualify.
        bool dbl = s.lastClickWnd == h && s.lastClickButton == int(b) &&
                   now - s.lastClickTime <= QApplication::doubleClickInterval() &&
                   (p - s.lastClickPos).manhattanLength() <= 4 && (GetClassStyle(h) & CS_DBLCLKS);
        if (dbl) {
            // Clearing the history means a third quick press starts a new pair instead of giving a
            // second double click.
            s.lastClickWnd = nullptr;
            s.lastClickTime = -100000;
        } else {
            s.lastClickWnd = h;
            s.lastClickButton = int(b);
            s.lastClickPos = p;
            s.lastClickTime = now;
        }
        if (b == Qt::LeftButton) msg = dbl ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN;
        else if (b == Qt::RightButton) msg = dbl ? WM_RBUTTONDBLCLK : WM_RBUTTONDOWN;
        else if (b == Qt::MiddleButton) msg = dbl ? WM_MBUTTONDBLCLK : WM_MBUTTONDOWN;
    } else if (type == QEvent::MouseButtonRelease) {
        st().buttonsDown &= ~int(b);
        if (b == Qt::LeftButton) msg = WM_LBUTTONUP;
        else if (b == Qt::RightButton) msg = WM_RBUTTONUP;
        else if (b == Qt::MiddleButton) msg = WM_MBUTTONUP;
    }
    // Buttons other than left, right and middle produce no message but are still consumed.
    if (!msg) return true;
    InputScope scope(qw, me, h, unsigned(me->modifiers()));
    // Qt's button state after the event, so a press already includes its own button and a release
    // no longer does.
    Qt::MouseButtons buttons = me->buttons();
    SendMessage(h, msg, mouseKeyFlags(buttons, me->modifiers()), lp);
    // A right-button release is followed by WM_CONTEXTMENU, which carries screen coordinates and
    // goes up the parent chain through DefWindowProc, unless the WM_RBUTTONUP handler destroyed
    // the window.
    if (msg == WM_RBUTTONUP && IsWindow(h)) {
        QPoint g = me->globalPosition().toPoint();
        SendMessage(h, WM_CONTEXTMENU, WPARAM(h), MAKELPARAM(g.x(), g.y()));
    }
    return true;
}

bool onWheel(QWidget* qw, QWheelEvent* we) {
    HWND h = handleOf(qw);
    if (!h) return false;
    InputScope scope(qw, we, h, unsigned(we->modifiers()));
    // Qt counts 120 per notch, as the platform's wheel delta does. The value goes to the high word
    // of wParam as a signed 16-bit value, and the screen position goes to lParam. Horizontal
    // scrolling is not translated.
    int delta = we->angleDelta().y();
    QPoint g = we->globalPosition().toPoint();
    WPARAM wp = MAKEWPARAM(int(mouseKeyFlags(we->buttons(), we->modifiers())), delta);
    SendMessage(h, WM_MOUSEWHEEL, wp, MAKELPARAM(g.x(), g.y()));
    return true;
}

// While a modal child dialog runs, keys and clicks meant for any window
// outside it are dropped, as a modal top window would hold them back (Qt's
// own popups, the open list of a drop-down, still take theirs).
bool heldBackByModalChild(QWidget* qw) {
    // No modal child dialog means nothing is held back. Input inside the dialog's own outer
    // widget, or in one of its descendants, also passes.
    HWND m = modalChildDialog();
    if (!m) return false;
    Win* mw = win(m);
    if (!mw || !mw->widget) return false;
    QWidget* box = outer(mw);
    if (box == qw || box->isAncestorOf(qw)) return false;
    // Qt::Popup includes the Window bit. Masking that bit out tests only the popup bit, so
    // ordinary top windows are still held back while popups such as a combo's open list are not.
    if (qw->window()->windowFlags() & Qt::Popup & ~Qt::Window) return false;
    return true;
}

// A left press on the owner of the modal child, outside it: the dialog is
// told where (it may end and let the owner have the click); otherwise the
// press is dropped with the rest.
void offerClickAway(QWidget* qw, QMouseEvent* me) {
    // Only a left press on the dialog's parent window, inside that window's client rectangle, is
    // offered. The dialog gets KM_CLICKAWAY with the point in the parent's client coordinates.
    if (me->button() != Qt::LeftButton) return;
    HWND m = modalChildDialog();
    Win* mw = m ? win(m) : nullptr;
    if (!mw || !mw->parent || handleOf(qw) != mw->parent) return;
    QWidget* ow = widgetOf(mw->parent);
    if (!ow) return;
    QPoint p = ow->mapFromGlobal(me->globalPosition().toPoint());
    if (!ow->rect().contains(p)) return;   // its scroll bars and frame are not its client area
    SendMessage(m, KM_CLICKAWAY, 0, MAKELPARAM(p.x(), p.y()));
}

class KitFilter : public QObject {
public:
    // The application-wide filter, where every Qt input event of a kit window becomes messages. It
    // returns true to consume an event, and false to let Qt go on.
    bool eventFilter(QObject* o, QEvent* e) override {
        auto t = e->type();
        // While sendToWidget delivers an event, any input event reaching an object other than the
        // target is a propagation. It is swallowed and flagged so that sendToWidget returns false.
        // Other events pass.
        if (g_delivering > 0) {
            if (isInputEvent(t) && o != g_deliveryTarget) {
                g_propagated = true;
                return true;
            }
            return false;
        }
        if (!o->isWidgetType()) return false;
        auto* qw = static_cast<QWidget*>(o);
        // Keys, clicks and wheel events outside a running modal child dialog are dropped. Moves
        // still pass. A left press is first offered to the dialog.
        if (isInputEvent(t) && t != QEvent::MouseMove && heldBackByModalChild(qw)) {
            if (t == QEvent::MouseButtonPress) offerClickAway(qw, static_cast<QMouseEvent*>(e));
            return true;
        }
        switch (t) {
            case QEvent::ShortcutOverride: {
                // Alt+key on a kit window becomes WM_SYSKEYDOWN / WM_SYSCHAR
                // (dialog mnemonics first, then the menu bar's titles through
                // the default procedure): Qt's own mnemonic shortcuts of the
                // menu bar never take it first.
                auto* ke = static_cast<QKeyEvent*>(e);
                if (!handleOf(qw) || !(ke->modifiers() & Qt::AltModifier) || (ke->modifiers() & Qt::ControlModifier))
                    return false;
                // Accepting the override makes Qt deliver the key as a KeyPress instead of firing
                // a shortcut, so onKey can turn it into WM_SYSKEYDOWN and WM_SYSCHAR.
                e->accept();
                return true;
            }
            case QEvent::KeyPress:
                // A key that barLetterInPopup takes is consumed and never becomes a message.
                if (detail::barLetterInPopup(qw, static_cast<QKeyEvent*>(e))) return true;
                return onKey(qw, static_cast<QKeyEvent*>(e));
            case QEvent::KeyRelease:
                return onKey(qw, static_cast<QKeyEvent*>(e));
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
            case QEvent::MouseMove:
                return onMouse(qw, static_cast<QMouseEvent*>(e));
            case QEvent::Wheel:
                return onWheel(qw, static_cast<QWheelEvent*>(e));
            case QEvent::Leave: {
                // out of a window that asked for the notice (into a child of
                // it Qt sends no leave)
                HWND h = handleOf(qw);
                auto& watch = st().leaveWatch;
                if (h && std::find(watch.begin(), watch.end(), h) != watch.end()) {
                    watch.erase(std::remove(watch.begin(), watch.end(), h), watch.end());
                    SendMessage(h, WM_MOUSELEAVE, 0, 0);
                }
                return false;
            }
            case QEvent::Close: {
                // Only the outermost widget of a live window turns a close into WM_SYSCOMMAND
                // SC_CLOSE. Through DefWindowProc that leads to WM_CLOSE and then DestroyWindow.
                // Ignoring the event keeps Qt from hiding the widget itself.
                QVariant v = qw->property(kHandleProp);
                if (!v.isValid()) return false;
                HWND h = reinterpret_cast<HWND>(v.value<qulonglong>());
                Win* w = win(h);
                if (!w || outer(w) != qw) return false;
                e->ignore();
                SendMessage(h, WM_SYSCOMMAND, SC_CLOSE, 0);
                return true;
            }
            case QEvent::WindowActivate:
            case QEvent::WindowDeactivate: {
                QVariant v = qw->property(kHandleProp);
                if (!v.isValid() || !qw->isWindow()) return false;
                HWND h = reinterpret_cast<HWND>(v.value<qulonglong>());
                if (!win(h)) return false;
                bool on = t == QEvent::WindowActivate;
                // WM_NCACTIVATE comes before WM_ACTIVATE, and the second is sent only if the
                // window survived the first. Both say whether the window is now active.
                if (on) keyboardActivated();
                SendMessage(h, WM_NCACTIVATE, on, 0);
                if (IsWindow(h)) SendMessage(h, WM_ACTIVATE, on ? 1 : 0, 0);
                return false;
            }
            case QEvent::Resize: {
                QVariant v = qw->property(kHandleProp);
                if (!v.isValid()) return false;
                HWND h = reinterpret_cast<HWND>(v.value<qulonglong>());
                Win* w = win(h);
                // Only the client widget reports its size, so WM_SIZE carries the client size. The
                // SIZE_* type comes from the outer frame's state.
                if (!w || w->widget != qw) return false;
                QWidget* f = outer(w);
                WPARAM type = SIZE_RESTORED;
                if (f->isMaximized()) type = SIZE_MAXIMIZED;
                if (f->isMinimized()) type = SIZE_MINIMIZED;
                SendMessage(h, WM_SIZE, type, MAKELPARAM(qw->width(), qw->height()));
                return false;
            }
            case QEvent::Move: {
                QVariant v = qw->property(kHandleProp);
                if (!v.isValid()) return false;
                HWND h = reinterpret_cast<HWND>(v.value<qulonglong>());
                Win* w = win(h);
                // Only the outermost widget reports moves. WM_MOVE carries its position in its
                // parent's coordinates.
                if (!w || outer(w) != qw) return false;
                QPoint p = qw->pos();
                SendMessage(h, WM_MOVE, 0, MAKELPARAM(p.x(), p.y()));
                return false;
            }
            default:
                return false;
        }
    }
};

// Posted messages travel as Qt events to one receiver.
class PostedMessage : public QEvent {
public:
    // The event type is registered with Qt once, on first use, and every posted message uses it.
    static QEvent::Type kind() {
        static int t = QEvent::registerEventType();
        return QEvent::Type(t);
    }
    PostedMessage(const MSG& m) : QEvent(kind()), msg(m) {}
    MSG msg;
};

class Poster : public QObject {
public:
    bool event(QEvent* e) override {
        if (e->type() == PostedMessage::kind()) {
            auto& m = static_cast<PostedMessage*>(e)->msg;
            // A message with no window does nothing unless it is WM_QUIT, which sets the quit flag
            // through PostQuitMessage.
            if (m.hwnd == nullptr) {
                if (m.message == WM_QUIT) PostQuitMessage(int(m.wParam));
                return true;
            }
            // A window destroyed between the post and the delivery loses its message silently. The
            // pre-translate filters then get their turn, as in the loop's translate step.
            if (!IsWindow(m.hwnd)) return true;
            if (runPreTranslate(m)) return true;
            SendMessage(m.hwnd, m.message, m.wParam, m.lParam);
            return true;
        }
        return QObject::event(e);
    }
};

Poster* g_poster = nullptr;
KitFilter* g_filter = nullptr;

void onFocusChanged(QWidget* old, QWidget* now) {
    // Both widgets are mapped to handles. A focus move between two Qt widgets of the same window,
    // or involving no kit window, produces no messages.
    HWND ho = old ? handleOf(old) : nullptr;
    HWND hn = now ? handleOf(now) : nullptr;
    if (ho == hn) return;
    // WM_KILLFOCUS names the window that gains the focus, and it goes out before WM_SETFOCUS,
    // which names the window that lost it.
    if (ho) SendMessage(ho, WM_KILLFOCUS, WPARAM(hn), 0);
    if (!hn || !IsWindow(hn)) return;
    showDefaultLook(hn);
    // The frame of an MDI child takes the focus first; the subwindow then
    // hands it to its own focus widget, from this same notification.  The
    // child hears of it once that is over, and only when the focus is still
    // on the frame: a control it focuses meanwhile would be taken back by
    // the subwindow, over and over.
    if (qobject_cast<QMdiSubWindow*>(now)) {
        QPointer<QWidget> frame(now);
        // A zero-delay single shot runs after the current notification has finished. QPointer
        // guards against the frame being deleted before then.
        QTimer::singleShot(0, now, [frame, hn, ho] {
            if (frame && QApplication::focusWidget() == frame.data() && IsWindow(hn))
                SendMessage(hn, WM_SETFOCUS, WPARAM(ho), 0);
        });
        return;
    }
    SendMessage(hn, WM_SETFOCUS, WPARAM(ho), 0);
}

// Returns null for an unknown name. Names are compared in upper case.
ClassRec* findClass(std::string_view name) {
    auto& m = st().classes;
    auto it = m.find(upper(name));
    return it == m.end() ? nullptr : it->second.get();
}

// Registers the built-in control classes, each as CS_GLOBALCLASS. The dialog class runs
// defDlgProc, and all the others run nativeProc. InitApplication calls this only while no class
// has been registered yet.
void registerBuiltins() {
    struct B {
        const char* name;
        Kind kind;
        UINT style;
    };
    static const B builtins[] = {
        {"EDIT", Kind::Edit, CS_DBLCLKS},
        {"BUTTON", Kind::PushButton, CS_DBLCLKS},
        {"STATIC", Kind::Static, 0},
        {"COMBOBOX", Kind::ComboBox, CS_DBLCLKS},
        {"LISTBOX", Kind::ListBox, CS_DBLCLKS},
        {"SCROLLBAR", Kind::ScrollBar, CS_DBLCLKS},
        {"MDICLIENT", Kind::MdiClient, 0},
        {"#32770", Kind::Dialog, CS_DBLCLKS},
        {"SysTabControl32", Kind::Tab, CS_DBLCLKS},
        {"msctls_progress32", Kind::Progress, 0},
        {"SysDateTimePick32", Kind::DatePick, CS_DBLCLKS},
        {"msctls_statusbar32", Kind::StatusBar, CS_DBLCLKS},
        {"tooltips_class32", Kind::ToolTip, 0},
    };
    for (const auto& b : builtins) {
        auto rec = std::make_unique<ClassRec>();
        rec->cls.name = b.name;
        rec->cls.style = b.style | CS_GLOBALCLASS;
        rec->kind = b.kind;
        rec->classProc = b.kind == Kind::Dialog ? makeWndProc(defDlgProc) : makeWndProc(nativeProc);
        st().classes[upper(b.name)] = std::move(rec);
    }
}

// A class's kind can depend on the style. An EDIT with ES_MULTILINE becomes MultiEdit, and a
// BUTTON is sorted by its BS_TYPEMASK bits: BS_AUTOCHECKBOX gives CheckBox, and any type not
// listed here stays PushButton.
Kind kindFor(ClassRec* c, DWORD style) {
    Kind k = c->kind;
    if (k == Kind::Edit && (style & ES_MULTILINE)) return Kind::MultiEdit;
    if (k == Kind::PushButton) {
        switch (style & BS_TYPEMASK) {
            case BS_CHECKBOX: case BS_AUTOCHECKBOX: case BS_3STATE: case BS_AUTO3STATE:
                return Kind::CheckBox;
            case BS_RADIOBUTTON: case BS_AUTORADIOBUTTON:
                return Kind::RadioButton;
            case BS_GROUPBOX:
                return Kind::GroupBox;
            default:
                return Kind::PushButton;
        }
    }
    return k;
}

// Stores the handle in the widget's property, where handleOf and KitFilter read it. A null widget
// is skipped.
void setHandleProp(QWidget* w, HWND h) {
    if (w) w->setProperty(kHandleProp, QVariant::fromValue(qulonglong(reinterpret_cast<std::uintptr_t>(h))));
}

}  // namespace

HWND mdiChildOf(HWND h) {
    // Walks up through GetParent, which falls back to the owner. The first window marked
    // WS_EX_MDICHILD is returned, and null if there is none.
    for (HWND c = h; c; c = GetParent(c)) {
        Win* w = win(c);
        if (w && (w->exStyle & WS_EX_MDICHILD)) return c;
    }
    return nullptr;
}

// Null, unknown and dead handles all give null. DestroyWindow clears alive before moving the
// record out of the map, so a window is already dead partway through destruction.
Win* win(HWND h) {
    if (!h) return nullptr;
    auto& m = st().windows;
    auto it = m.find(reinterpret_cast<std::uintptr_t>(h));
    if (it == m.end() || !it->second->alive) return nullptr;
    return it->second.get();
}

bool isMenuWidget(const QObject* o) {
    // Stops at the first top-level widget. A menu bar higher up in another window does not count.
    for (; o; o = o->parent()) {
        if (qobject_cast<const QMenuBar*>(o) || qobject_cast<const QMenu*>(o)) return true;
        if (o->isWidgetType() && static_cast<const QWidget*>(o)->isWindow()) return false;
    }
    return false;
}

// Finds the nearest widget up the chain that carries a handle, without crossing into another
// top-level window. A window that is being destroyed gives null, so its widgets take no more
// input.
HWND handleOf(const QWidget* w) {
    // The menu bar and its popups are Qt's own: their input stays with them.
    if (isMenuWidget(w)) return nullptr;
    while (w) {
        QVariant v = w->property(kHandleProp);
        if (v.isValid()) {
            HWND h = reinterpret_cast<HWND>(v.value<qulonglong>());
            Win* rec = win(h);
            if (rec && !rec->destroying) return h;
            // A property whose window is dead or dying ends the search. The search does not go on
            // to a parent window's handle.
            return nullptr;
        }
        if (w->isWindow()) return nullptr;
        w = w->parentWidget();
    }
    return nullptr;
}

QWidget* outer(Win* w) {
    if (!w) return nullptr;
    // The frame, either the scroll-bar container or the MDI subwindow, when there is one;
    // otherwise the client widget.
    if (w->frame) return w->frame;
    return w->widget;
}

// Kit strings are cp1252 bytes, and Qt strings are Unicode. These two convert through UTF-8.
QString toQ(std::string_view s) {
    return QString::fromStdString(cp1252ToUtf8(s));
}

std::string fromQ(const QString& s) {
    return utf8ToCp1252(s.toStdString());
}

// Removes mnemonic markers: "&File" becomes "File" and "A && B" becomes "A & B". A lone '&' at the
// end is dropped.
QString stripMnemonic(std::string_view s) {
    std::string r;
    r.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '&') {
            if (i + 1 < s.size() && s[i + 1] == '&') {
                r += '&';
                ++i;
            }
            continue;
        }
        r += s[i];
    }
    return toQ(r);
}

char mnemonicOf(std::string_view s) {
    // Returns the upper-cased character after the first single '&', so "Save &as" gives 'A'. A
    // "&&" pair is skipped as a literal ampersand, and "&&x" has no mnemonic, giving 0.
    for (size_t i = 0; i + 1 < s.size(); ++i) {
        if (s[i] == '&') {
            if (s[i + 1] == '&') {
                ++i;
                continue;
            }
            return char(upperChar(static_cast<unsigned char>(s[i + 1])));
        }
    }
    return 0;
}

void addPreTranslate(PreTranslate fn) {
    // Filters only accumulate, and they run in the order they were added.
    st().preTranslate.push_back(std::move(fn));
}

bool isClass(HWND h, std::string_view name) {
    Win* w = win(h);
    // The class name is compared case-insensitively.
    return w && w->cls && iequals(w->cls->cls.name, name);
}

unsigned currentModifiers() {
    // During a translated input, this returns the event's own modifiers. At other times it returns
    // Qt's current keyboard state.
    if (st().modsSet) return st().mods;
    return unsigned(QGuiApplication::keyboardModifiers());
}

void setCurrentModifiers(unsigned mods) {
    // The value stays in force until an InputScope or NestedInputScope puts back the state it
    // saved.
    st().mods = mods;
    st().modsSet = true;
}

// Live windows in creation order. Records that are dead but not yet removed are skipped.
std::vector<HWND> allWindows() {
    std::vector<HWND> r;
    for (HWND h : st().order)
        if (win(h)) r.push_back(h);
    return r;
}

void notifyCommand(HWND ctl, UINT code) {
    Win* w = win(ctl);
    // A control without a parent, or with notifications locked, sends nothing. Otherwise the
    // parent gets WM_COMMAND with the id in the low word, the code in the high word, and the
    // control in lParam.
    if (!w || w->lockNotify || !w->parent) return;
    SendMessage(w->parent, WM_COMMAND, MAKEWPARAM(w->id, int(code)), LPARAM(ctl));
}

LRESULT notifyParent(HWND ctl, int code) {
    Win* w = win(ctl);
    if (!w || w->lockNotify || !w->parent) return 0;
    // The header lives on this stack frame, so the parent may read it only during its WM_NOTIFY.
    NMHDR hdr{ctl, std::uintptr_t(w->id), code};
    return SendMessage(w->parent, WM_NOTIFY, WPARAM(w->id), LPARAM(&hdr));
}

// Input for a native control: the original event once, otherwise a made-up one.
bool deliverToNative(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    Win* w = win(h);
    if (!w || !w->widget) return false;
    QWidget* qw = w->widget;
    Input* in = g_input;
    bool isKey = msg == WM_KEYDOWN || msg == WM_KEYUP || msg == WM_CHAR || msg == WM_SYSKEYDOWN ||
                 msg == WM_SYSKEYUP || msg == WM_SYSCHAR;
    // The original Qt event goes only to the window it was translated for, and only once. A key
    // press carrying a char is matched by the WM_CHAR of that char, so Qt's own text entry inserts
    // the character once. A key press without a char is matched by its key-down.
    if (in && in->h == h && !in->delivered && in->ev) {
        auto t = in->ev->type();
        bool match = false;
        if (t == QEvent::KeyPress) {
            if (in->charMsg) match = (msg == WM_CHAR || msg == WM_SYSCHAR) && wp == in->charMsg;
            else match = msg == WM_KEYDOWN || msg == WM_SYSKEYDOWN;
            // When the key also types a char, its key-down reports success and waits, so that the
            // original event goes with the WM_CHAR.
            if (!match && (msg == WM_KEYDOWN || msg == WM_SYSKEYDOWN) && in->charMsg) return true;  // waits for the char
        } else if (t == QEvent::KeyRelease) {
            match = msg == WM_KEYUP || msg == WM_SYSKEYUP;
        } else if (!isKey) {
            match = true;
        }
        if (match) {
            in->delivered = true;
            auto* ke = dynamic_cast<QKeyEvent*>(in->ev);
            // Tab and Shift+Tab reach Qt only in a multi-line edit. Returning false tells the
            // caller the control did not take them.
            if (ke && (ke->key() == Qt::Key_Tab || ke->key() == Qt::Key_Backtab) && w->kind != Kind::MultiEdit)
                return false;  // focus moves belong to the dialog manager, never to Qt
            return sendToWidget(in->target, in->ev);
        }
    }
    // No original event matched, so one is made up from the message, using the current modifier
    // state.
    auto mods = Qt::KeyboardModifiers(int(currentModifiers()));
    if (msg == WM_KEYDOWN || msg == WM_KEYUP || msg == WM_SYSKEYDOWN || msg == WM_SYSKEYUP) {
        int vk = int(wp);
        // Keys that also produce a WM_CHAR. Without Ctrl their key-down reports success and does
        // nothing, so the character is not typed twice.
        bool charKey = (vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z') || vk == VK_SPACE ||
                       vk == VK_BACK || vk == VK_RETURN || vk == VK_TAB || vk == VK_ESCAPE ||
                       (vk >= int(VK_NUMPAD0) && vk <= int(VK_DIVIDE)) || vk >= 0xBA;
        if (charKey && !(mods & Qt::ControlModifier)) return true;  // the char does the work
        int key = vkToQtKey(vk);
        // A virtual key with no Qt equivalent is reported as not taken.
        if (!key) return false;
        bool up = msg == WM_KEYUP || msg == WM_SYSKEYUP;
        QKeyEvent ev(up ? QEvent::KeyRelease : QEvent::KeyPress, key, mods);
        return sendToWidget(qw, &ev);
    }
    if (msg == WM_CHAR || msg == WM_SYSCHAR) {
        // Only the low byte counts as a cp1252 character. Control codes become their keys: 8
        // becomes Backspace, 13 Return and 27 Escape, and the other codes below 32 become
        // Ctrl+letter, so 3 becomes Ctrl+C.
        unsigned c = unsigned(wp) & 0xFF;
        QKeyEvent* ev = nullptr;
        if (c == 8) ev = new QKeyEvent(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
        else if (c == 13) ev = new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
        else if (c == 9) {
            if (w->kind != Kind::MultiEdit) return false;
            ev = new QKeyEvent(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier, "\t");
        } else if (c == 27) ev = new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        else if (c < 32) ev = new QKeyEvent(QEvent::KeyPress, Qt::Key_A + int(c) - 1, Qt::ControlModifier, QString(QChar(c)));
        else {
            // Printable bytes become Unicode. Letters A to Z use Qt's letter keys, so 'b' gives
            // Key_B with the text "b". Other characters use their code point as the key.
            QChar qc(char16_t(cp1252ToUnicode(static_cast<unsigned char>(c))));
            int key = qc.isLetter() ? int(qc.toUpper().unicode()) : int(qc.unicode());
            if (qc.isLetter() && qc.toUpper().unicode() >= 'A' && qc.toUpper().unicode() <= 'Z')
                key = Qt::Key_A + (qc.toUpper().unicode() - 'A');
            ev = new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, QString(qc));
        }
        // Takes ownership, so the event built with new is deleted once it has been sent.
        std::unique_ptr<QKeyEvent> owned(ev);
        return sendToWidget(qw, ev);
    }
    QEvent::Type t;
    Qt::MouseButton b = Qt::NoButton;
    switch (msg) {
        case WM_LBUTTONDOWN: t = QEvent::MouseButtonPress; b = Qt::LeftButton; break;
        case WM_LBUTTONUP: t = QEvent::MouseButtonRelease; b = Qt::LeftButton; break;
        case WM_LBUTTONDBLCLK: t = QEvent::MouseButtonDblClick; b = Qt::LeftButton; break;
        case WM_RBUTTONDOWN: t = QEvent::MouseButtonPress; b = Qt::RightButton; break;
        case WM_RBUTTONUP: t = QEvent::MouseButtonRelease; b = Qt::RightButton; break;
        case WM_MBUTTONDOWN: t = QEvent::MouseButtonPress; b = Qt::MiddleButton; break;
        case WM_MBUTTONUP: t = QEvent::MouseButtonRelease; b = Qt::MiddleButton; break;
        case WM_MOUSEMOVE: t = QEvent::MouseMove; break;
        default: return false;
    }
    QPoint p(GET_X_LPARAM(lp), GET_Y_LPARAM(lp));
    // The press goes to the deepest child under the point, such as an inner part of a composite
    // control, with the point mapped into that child's coordinates.
    QWidget* target = qw->childAt(p);
    if (!target) target = qw;
    QPoint local = target->mapFrom(qw, p);
    Qt::MouseButtons buttons;
    if (wp & MK_LBUTTON) buttons |= Qt::LeftButton;
    if (wp & MK_RBUTTON) buttons |= Qt::RightButton;
    if (wp & MK_MBUTTON) buttons |= Qt::MiddleButton;
    // The button state is made to agree with the message: a press or double click includes its
    // button, and a release excludes it.
    if (t == QEvent::MouseButtonPress || t == QEvent::MouseButtonDblClick) buttons |= b;
    if (t == QEvent::MouseButtonRelease) buttons &= ~Qt::MouseButtons(b);
    QMouseEvent ev(t, QPointF(local), QPointF(target->mapToGlobal(local)), b, buttons, mods);
    if (t == QEvent::MouseButtonDblClick) {
        // Qt wants the press before its double click
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(local), QPointF(target->mapToGlobal(local)), b, buttons, mods);
        // The press is sent first, and its result is not used. Only the double click's own
        // delivery decides the return value.
        sendToWidget(target, &press);
    }
    return sendToWidget(target, &ev);
}

}  // namespace detail

using namespace detail;

// Procedures are shared pointers to const functions. SendMessage copies the pointer before the
// call, so a procedure replaced during its own call stays alive until it returns.
WNDPROC makeWndProc(WndProcFn fn) {
    return std::make_shared<const WndProcFn>(std::move(fn));
}

void InitApplication() {
    // QApplication keeps references to argc and argv, so both are static and outlive it.
    if (!QApplication::instance()) {
        static int argc = 1;
        static char name[] = "contabilita";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
    }
    // The rest runs once per process, with g_filter as the marker. Every public entry point calls
    // this function first.
    if (!g_filter) {
        auto* app = qobject_cast<QApplication*>(QApplication::instance());
        // Closing windows never ends the program by itself. Only PostQuitMessage ends the loops.
        app->setQuitOnLastWindowClosed(false);
        // The platform's own dialogs (files, printing, colours, fonts) and
        // buttons speak Italian, as the program does.
        QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));
        const QString where = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
        // The first translation file that loads is installed, and the loop stops there.
        for (const char* name : {"qtbase_it", "qt_it"}) {
            auto* t = new QTranslator(app);
            if (t->load(QString::fromLatin1(name), where)) {
                app->installTranslator(t);
                break;   // qt_it holds qtbase_it and the other modules
            }
            delete t;
        }
        // Menus, message boxes and every Qt widget without a font of its
        // own use the windows' default face and size.
        QFont ui(QString::fromStdString(MappedFontFamily("MS Sans Serif")));
        ui.setPixelSize(12);
        QApplication::setFont(ui);
        g_filter = new KitFilter;
        // The filter sees every event of every object in the application before its receiver does.
        app->installEventFilter(g_filter);
        g_poster = new Poster;
        QObject::connect(app, &QApplication::focusChanged, g_filter, [](QWidget* o, QWidget* n) { onFocusChanged(o, n); });
        // Built-in classes are registered once, and the dialog filter is added to the
        // pre-translate chain. The GDI paint bridge is installed unless one is already set.
        if (st().classes.empty()) registerBuiltins();
        addPreTranslate(dialogPreTranslate);
        if (!st().bridge.present) gdi::installPaintBridge();  // the drawing side
    }
}

bool RegisterClass(const WindowClass& cls) {
    InitApplication();
    // Fails for an empty name or a name already registered, case-insensitively, so a built-in
    // cannot be replaced.
    if (cls.name.empty() || findClass(cls.name)) return false;
    auto rec = std::make_unique<ClassRec>();
    rec->cls = cls;
    rec->kind = Kind::Custom;
    rec->classProc = cls.proc;
    // A known base class passes on its kind and, when the new class has no procedure, also its
    // procedure. An unknown base leaves a Custom class with only its own procedure.
    if (!cls.base.empty()) {
        if (ClassRec* base = findClass(cls.base)) {
            rec->kind = base->kind;
            if (!rec->classProc) rec->classProc = base->classProc;
        }
    }
    st().classes[upper(cls.name)] = std::move(rec);
    return true;
}

bool IsClassRegistered(std::string_view name) {
    InitApplication();
    return findClass(name) != nullptr;
}

// These three return the class record's values, or empty, 0 or null for a dead window.
std::string GetClassName(HWND hwnd) {
    Win* w = win(hwnd);
    return w && w->cls ? w->cls->cls.name : std::string();
}

UINT GetClassStyle(HWND hwnd) {
    Win* w = win(hwnd);
    return w && w->cls ? w->cls->cls.style : 0;
}

HBRUSH GetClassBackground(HWND hwnd) {
    Win* w = win(hwnd);
    return w && w->cls ? w->cls->cls.background : nullptr;
}

namespace {
// Declared here for CreateWindowEx and defined with the show-state helpers below.
int shownHeight(Win* w, int height);
}  // namespace

// Creates the record and registers it before any widget exists, then builds the widgets, sets the
// geometry and visibility, sends WM_CREATE, and shows the window last. WM_CREATE therefore runs
// with the window findable by handle but not yet on screen.
HWND CreateWindowEx(DWORD exStyle, std::string_view className, std::string_view text, DWORD style, int x, int y,
                    int width, int height, HWND parent, int id, LPARAM createParam) {
    InitApplication();
    ClassRec* c = findClass(className);
    if (!c) return nullptr;
    Win* pw = nullptr;
    if (parent) {
        pw = win(parent);
        // A parent handle that does not name a live window makes the creation fail.
        if (!pw) return nullptr;
    }
    auto& s = st();
    auto rec = std::make_unique<Win>();
    Win* w = rec.get();
    HWND h = reinterpret_cast<HWND>(s.nextHandle);
    s.nextHandle += 4;
    w->h = h;
    w->cls = c;
    w->kind = kindFor(c, style);
    w->style = style;
    w->exStyle = exStyle;
    w->id = id;
    w->text = std::string(text);
    // A window created on an MDI client is always a child, with or without WS_CHILD. For other
    // windows, the parent given becomes the owner unless WS_CHILD is set.
    bool mdiChild = pw && pw->kind == Kind::MdiClient;
    bool child = pw && ((style & WS_CHILD) || mdiChild);
    if (child) {
        w->parent = parent;
        w->style |= WS_CHILD;
    } else {
        w->owner = parent;
        w->style &= ~DWORD(WS_CHILD);
    }
    if (mdiChild) w->exStyle |= WS_EX_MDICHILD;
    w->proc = c->classProc;
    // Registered here, so win() and SendMessage work for this handle from now on.
    s.windows[reinterpret_cast<std::uintptr_t>(h)] = std::move(rec);

    // MDI children get no Qt parent here, because addSubWindow below places them.
    QWidget* parentWidget = child && !mdiChild ? pw->widget.data() : nullptr;
    QWidget* qw = nullptr;
    QWidget* box = nullptr;  // the outermost widget of the window itself
    if (w->kind == Kind::Custom || w->kind == Kind::Dialog) {
        // top windows get a container too: the menu bar goes above the client area
        if ((style & (WS_VSCROLL | WS_HSCROLL)) || (!child && w->kind == Kind::Custom)) {
            w->container = new QWidget(parentWidget);
            qw = new KitWidget(h, w->container);
            w->widget = qw;
            attachOwnScrollBars(w, w->container);
            box = w->container;
            w->frame = w->container;
            setHandleProp(box, h);
        } else {
            qw = new KitWidget(h, parentWidget);
        }
    } else if (w->kind == Kind::Edit && (style & WS_VSCROLL)) {
        // a single-line edit with a scroll bar beside it (a spinner field)
        w->container = new QWidget(parentWidget);
        qw = makeNativeWidget(w, w->container);
        w->widget = qw;
        attachOwnScrollBars(w, w->container);
        box = w->container;
        w->frame = w->container;
        setHandleProp(box, h);
    } else {
        qw = makeNativeWidget(w, parentWidget);
    }
    // box is the outermost widget of the window itself: the container if one was made, otherwise
    // the client widget.
    if (!box) box = qw;
    w->widget = qw;
    setHandleProp(qw, h);
    if (mdiChild) {
        auto* area = static_cast<QMdiArea*>(pw->widget.data());
        QMdiSubWindow* sub = area->addSubWindow(box);
        // The subwindow must not delete itself when Qt closes it. Only DestroyWindow removes it,
        // together with the record.
        sub->setAttribute(Qt::WA_DeleteOnClose, false);
        w->frame = sub;
        setHandleProp(sub, h);
        sub->setWindowTitle(toQ(w->text));
    } else if (!child) {
        // Popups and dialogs become Qt dialogs, and other top windows become plain windows. Only a
        // full WS_CAPTION adds title-bar hints, one for each style bit that asks for a button.
        Qt::WindowFlags flags = (style & WS_POPUP) || w->kind == Kind::Dialog ? Qt::Dialog : Qt::Window;
        if ((style & WS_CAPTION) == WS_CAPTION) {
            // the title bar carries the buttons the style asks for, no more
            flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
            if (style & WS_SYSMENU) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
            if (style & WS_MINIMIZEBOX) flags |= Qt::WindowMinimizeButtonHint;
            if (style & WS_MAXIMIZEBOX) flags |= Qt::WindowMaximizeButtonHint;
        }
        if (w->owner) {
            // An owned window is placed under the owner's top-level widget, so Qt treats it as a
            // separate window belonging to that owner.
            if (Win* ow = win(GetAncestorTop(w->owner)))
                if (ow->widget) box->setParent(outer(ow)->window(), flags);
        }
        box->setWindowFlags(flags);
        box->setWindowTitle(toQ(w->text));
        // The focused control is always drawn as focused (the focus moves
        // through the dialog manager, which Qt does not take for keyboard
        // focus changes).
        box->setAttribute(Qt::WA_KeyboardFocusChange);
    }
    QWidget* f = outer(w);
    // CW_USEDEFAULT, or 32768, picks a size of 800×600 for a top window and 100×24 for a child.
    // Default positions become 0.
    bool defW = width == CW_USEDEFAULT || width == 32768;
    bool defH = height == CW_USEDEFAULT || height == 32768;
    if (x == CW_USEDEFAULT) x = 0;
    if (y == CW_USEDEFAULT) y = 0;
    if (defW) width = child ? 100 : 800;
    if (defH) height = child ? 24 : 600;
    // Negative sizes become 0. A drop-down combo box's height shrinks to its field; see
    // shownHeight.
    f->setGeometry(x, y, std::max(0, width), std::max(0, shownHeight(w, height)));
    if (child) {
        // Children are hidden unless WS_VISIBLE is set. Top windows stay hidden, as Qt leaves
        // them, until ShowWindow.
        if (!(style & WS_VISIBLE)) f->setVisible(false);
    }
    if (style & WS_DISABLED) qw->setEnabled(false);
    if (pw && child) pw->children.push_back(h);
    s.order.push_back(h);

    // A WM_CREATE handler that returns -1 makes the creation fail. The window is destroyed again
    // and the caller gets null.
    if (SendMessage(h, WM_CREATE, 0, createParam) == -1) {
        DestroyWindow(h);
        return nullptr;
    }
    // The WM_CREATE handler may have destroyed the window itself.
    if (!IsWindow(h)) return nullptr;
    if (style & WS_VISIBLE) ShowWindow(h, (style & WS_MAXIMIZE) ? SW_SHOWMAXIMIZED : SW_SHOW);
    if (mdiChild) {
        // An MDI child gets one WM_SIZE with its client size after WM_CREATE.
        SendMessage(h, WM_SIZE, SIZE_RESTORED, MAKELPARAM(qw->width(), qw->height()));
    }
    return h;
}

// Tears a window down in this order: owned top windows, WM_DESTROY, children, WM_NCDESTROY,
// timers, the paint bridge, and unlinking from the parent. Then the record is marked dead, the
// widgets are scheduled for deletion, and the record moves to the graveyard. After every message
// the record is looked up again, because a handler may have ended the window itself. The
// destroying flag turns a second call for the same window into a no-op that returns false.
bool DestroyWindow(HWND hwnd) {
    Win* w = win(hwnd);
    if (!w || w->destroying) return false;
    w->destroying = true;
    auto& s = st();
    if (s.capture == hwnd) s.capture = nullptr;
    // owned top windows go first, as on the desktop
    for (HWND o : allWindows()) {
        Win* ow = win(o);
        if (ow && ow->owner == hwnd) DestroyWindow(o);
    }
    SendMessage(hwnd, WM_DESTROY, 0, 0);
    w = win(hwnd);
    if (!w) return true;
    auto kids = w->children;
    // Children are destroyed after their parent's WM_DESTROY, from a copy of the list, because
    // each child's destruction edits the parent's list.
    for (HWND c : kids) DestroyWindow(c);
    w = win(hwnd);
    if (!w) return true;
    SendMessage(hwnd, WM_NCDESTROY, 0, 0);
    w = win(hwnd);
    if (!w) return true;
    for (auto& [id, t] : w->timers) {
        t->stop();
        t->deleteLater();
    }
    w->timers.clear();
    if (s.bridge.destroyed) s.bridge.destroyed(hwnd);
    if (Win* pw = win(w->parent)) {
        auto& v = pw->children;
        v.erase(std::remove(v.begin(), v.end(), hwnd), v.end());
    }
    if (s.mainWindow == hwnd) s.mainWindow = nullptr;
    if (s.lastClickWnd == hwnd) s.lastClickWnd = nullptr;
    // From here on win() and IsWindow() treat the handle as dead.
    w->alive = false;
    QWidget* f = outer(w);
    if (f) {
        if (Win* pw = win(w->parent); pw && pw->kind == Kind::MdiClient) {
            if (auto* area = qobject_cast<QMdiArea*>(pw->widget.data()))
                if (auto* sub = qobject_cast<QMdiSubWindow*>(f)) area->removeSubWindow(sub);
        }
        // Clearing the properties makes late Qt events on these widgets map to no handle.
        // deleteLater leaves the actual deletion until a handler on the stack can no longer be
        // using the widgets.
        f->hide();
        f->setProperty(kHandleProp, QVariant());
        if (w->widget) w->widget->setProperty(kHandleProp, QVariant());
        f->deleteLater();
    }
    auto it = s.windows.find(reinterpret_cast<std::uintptr_t>(hwnd));
    if (it != s.windows.end()) {
        s.graveyard.push_back(std::move(it->second));
        s.windows.erase(it);
    }
    s.order.erase(std::remove(s.order.begin(), s.order.end(), hwnd), s.order.end());
    return true;
}

bool IsWindow(HWND hwnd) {
    return win(hwnd) != nullptr;
}

namespace detail {
// Registers an existing Qt widget as a child window of a live parent. It sends no WM_CREATE and
// sets no geometry. A QLineEdit's text changes are reported to the parent as EN_CHANGE.
HWND adoptWidget(QWidget* qw, std::string_view className, DWORD style, HWND parent, int id) {
    ClassRec* c = findClass(className);
    Win* pw = win(parent);
    if (!c || !pw || !qw) return nullptr;
    auto& s = st();
    auto rec = std::make_unique<Win>();
    Win* w = rec.get();
    HWND h = reinterpret_cast<HWND>(s.nextHandle);
    s.nextHandle += 4;
    w->h = h;
    w->cls = c;
    w->kind = kindFor(c, style);
    w->style = style | WS_CHILD;
    w->id = id;
    w->parent = parent;
    w->proc = c->classProc;
    w->widget = qw;
    s.windows[reinterpret_cast<std::uintptr_t>(h)] = std::move(rec);
    setHandleProp(qw, h);
    qw->setMouseTracking(true);
    qw->setContextMenuPolicy(Qt::NoContextMenu);
    pw->children.push_back(h);
    s.order.push_back(h);
    if (auto* le = qobject_cast<QLineEdit*>(qw))
        QObject::connect(le, &QLineEdit::textChanged, le, [h] { notifyCommand(h, EN_CHANGE); });
    return h;
}
}  // namespace detail

// Returns the previous procedure, so a subclass procedure can hand unhandled messages on to it
// through CallWindowProc.
WNDPROC SetWindowProc(HWND hwnd, WNDPROC proc) {
    Win* w = win(hwnd);
    if (!w) return nullptr;
    WNDPROC old = w->proc;
    w->proc = std::move(proc);
    return old;
}

WNDPROC GetWindowProc(HWND hwnd) {
    Win* w = win(hwnd);
    return w ? w->proc : nullptr;
}

LRESULT CallWindowProc(const WNDPROC& proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // An empty procedure falls back to DefWindowProc.
    if (proc && *proc) return (*proc)(hwnd, msg, wParam, lParam);
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

// Calls the class's procedure, bypassing whatever SetWindowProc installed on this window.
LRESULT CallClassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    Win* w = win(hwnd);
    if (!w) return 0;
    return CallWindowProc(w->cls ? w->cls->classProc : nullptr, hwnd, msg, wParam, lParam);
}

// Synchronous: the procedure runs before SendMessage returns. A dead handle gives 0 without
// calling anything.
LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    Win* w = win(hwnd);
    if (!w) return 0;
    WNDPROC p = w->proc;  // the call may change or end the window
    return CallWindowProc(p, hwnd, msg, wParam, lParam);
}

// Queues the message as a Qt event for the poster, to be sent when the event loop next runs. A
// null handle posts a thread message, and a dead handle gives false.
bool PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    InitApplication();
    if (hwnd && !IsWindow(hwnd)) return false;
    QCoreApplication::postEvent(g_poster, new PostedMessage(MSG{hwnd, msg, wParam, lParam}));
    return true;
}

// Runs the function from the event loop later, in the order it was queued among posted events.
void PostCallback(std::function<void()> fn) {
    InitApplication();
    QMetaObject::invokeMethod(g_poster, [fn = std::move(fn)] { fn(); }, Qt::QueuedConnection);
}

// Sets the quit flag that RunModalLoop checks, and posts an empty event so that a loop waiting in
// processEvents wakes up and sees the flag.
void PostQuitMessage(int exitCode) {
    InitApplication();
    st().quit = true;
    st().quitCode = exitCode;
    // wakes the loop that sleeps, which then sees the quit
    if (auto* d = QCoreApplication::instance()) QCoreApplication::postEvent(d, new QEvent(QEvent::None));
}

namespace {
// A nested loop started from inside the handling of an input event (a box
// opened by a button's click) must not inherit that event's delivery: its
// own windows' input would be taken for a propagation of the outer event and
// dropped, and the box could not be answered.  Put back when the loop ends.
struct NestedInputScope {
    // The members capture the outer values when the scope is constructed, before the constructor
    // body clears them.
    int delivering = g_delivering;
    QObject* target = g_deliveryTarget;
    bool propagated = g_propagated;
    Input* input = g_input;
    bool modsSet = st().modsSet;
    NestedInputScope() {
        g_delivering = 0;
        g_deliveryTarget = nullptr;
        g_propagated = false;
        g_input = nullptr;
        st().modsSet = false;
    }
    ~NestedInputScope() {
        g_delivering = delivering;
        g_deliveryTarget = target;
        g_propagated = propagated;
        g_input = input;
        st().modsSet = modsSet;
    }
};
}  // namespace

// Runs events until done() is true or a quit is pending. The condition is checked before the first
// wait, so an already-met condition returns at once. It returns false when a quit ended the loop,
// and the flag stays set so that every enclosing loop ends too.
bool RunModalLoop(const std::function<bool()>& done) {
    InitApplication();
    auto& s = st();
    NestedInputScope fresh;
    ++s.loopDepth;
    while (!s.quit && !done()) {
        // Sleeps until input, a timer or a posted message arrives, handles
        // what is there, then looks at the condition again: an idle program
        // wakes only for its timers.
        ++s.loopIterations;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    --s.loopDepth;
    return !s.quit;
}

// Only the outermost call clears the quit flag on its way out. A nested call returns with the flag
// still set, and the quit code is returned either way.
int RunMessageLoop() {
    InitApplication();
    auto& s = st();
    bool outer = !s.mainLoopRunning;
    s.mainLoopRunning = true;
    RunModalLoop([] { return false; });
    int code = s.quitCode;
    if (outer) {
        s.mainLoopRunning = false;
        s.quit = false;
    }
    return code;
}

bool IsMessageLoopRunning() {
    return st().mainLoopRunning;
}

// Handles what is already queued without waiting for more.
void ProcessPendingMessages() {
    InitApplication();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    // widgets of destroyed windows go only outside every loop: inside one, a
    // handler of theirs may still be running further up the stack
    if (st().loopDepth == 0)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

int LoopDepth() {
    return st().loopDepth;
}

std::uint64_t LoopIterations() {
    return st().loopIterations;
}

bool QuitPending() {
    return st().quit;
}

int QuitCode() {
    return st().quitCode;
}

// Forgets a pending quit and its code, so the loops keep running.
void DiscardQuit() {
    st().quit = false;
    st().quitCode = 0;
}

// ---- DefWindowProc ----------------------------------------------------------------
LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    Win* w = win(hwnd);
    if (!w) return 0;
    // The default behaviour for messages a procedure passes on. Most cases return 0.
    switch (msg) {
        // Closing with no handler destroys the window, so a procedure can refuse a close only by
        // handling WM_CLOSE itself.
        case WM_CLOSE:
            DestroyWindow(hwnd);
            return 0;
        case WM_SYSCOMMAND: {
            // The low four bits of a system command are masked off before comparing, as the
            // platform defines them.
            UINT cmd = UINT(wParam) & 0xFFF0;
            switch (cmd) {
                case SC_CLOSE:
                    SendMessage(hwnd, WM_CLOSE, 0, 0);
                    return 0;
                case SC_MINIMIZE:
                    ShowWindow(hwnd, SW_MINIMIZE);
                    return 0;
                case SC_MAXIMIZE:
                    ShowWindow(hwnd, SW_SHOWMAXIMIZED);
                    return 0;
                case SC_RESTORE:
                    ShowWindow(hwnd, SW_RESTORE);
                    return 0;
                case SC_KEYMENU:
                    // The low byte of lParam is the mnemonic letter to open, and 0 enters the menu
                    // bar without opening a title.
                    enterMenuBar(GetAncestorTop(hwnd), unsigned(lParam) & 0xFF);
                    return 0;
                case SC_NEXTWINDOW:
                case SC_PREVWINDOW:
                    if (w->exStyle & WS_EX_MDICHILD)
                        SendMessage(w->parent, WM_MDINEXT, WPARAM(hwnd), cmd == SC_PREVWINDOW ? 1 : 0);
                    return 0;
                default:
                    return 0;
            }
        }
        case WM_SYSKEYDOWN:
            if (wParam == VK_F4) {
                HWND top = GetAncestorTop(hwnd);
                // Alt+F4 posts the close to the top window, so the close happens after the key has
                // been handled. With Ctrl also held, nothing is closed.
                if (!(currentModifiers() & Qt::ControlModifier)) PostMessage(top, WM_SYSCOMMAND, SC_CLOSE, 0);
                return 0;
            }
            return 0;
        case WM_SYSCHAR:
            // Alt+letter: the menu bar's title of that mnemonic (Alt+Space
            // would be the system menu, which top windows here do not have)
            if (wParam != ' ') SendMessage(GetAncestorTop(hwnd), WM_SYSCOMMAND, SC_KEYMENU, LPARAM(wParam & 0xFF));
            return 0;
        case WM_KEYUP:
        case WM_SYSKEYUP:
            // Alt pressed and released alone enters the menu bar
            if (wParam == VK_MENU && st().altAlone) {
                st().altAlone = false;
                SendMessage(GetAncestorTop(hwnd), WM_SYSCOMMAND, SC_KEYMENU, 0);
            }
            return 0;
        case WM_KEYDOWN:
            if (wParam == VK_F10 && !(currentModifiers() & (Qt::ControlModifier | Qt::ShiftModifier))) {
                SendMessage(GetAncestorTop(hwnd), WM_SYSCOMMAND, SC_KEYMENU, 0);
                return 0;
            }
            if (wParam == VK_F1 && !(currentModifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier))) {
                SendMessage(hwnd, KM_HELP, 0, 0);  // the help key, answered by the window or one of its parents
                return 0;
            }
            // Escape that no window answered closes the document window it
            // was typed in, through its closing condition, as in a dialog.
            if (wParam == VK_ESCAPE && !(currentModifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier))) {
                // The close is posted. A window outside any MDI child ignores Escape.
                if (HWND child = mdiChildOf(hwnd)) PostMessage(child, WM_SYSCOMMAND, SC_CLOSE, 0);
                return 0;
            }
            // Ctrl+F4 closes the MDI child, Ctrl+F6 moves to the next one, and Ctrl+Shift+F6 to
            // the previous one.
            if ((wParam == VK_F4 || wParam == VK_F6) && (currentModifiers() & Qt::ControlModifier)) {
                if (HWND child = mdiChildOf(hwnd)) {
                    bool shift = currentModifiers() & Qt::ShiftModifier;
                    SendMessage(child, WM_SYSCOMMAND,
                                wParam == VK_F4 ? SC_CLOSE : (shift ? SC_PREVWINDOW : SC_NEXTWINDOW), 0);
                }
            }
            return 0;
        case WM_SETICON: {
            // The window's own icon; the first one given becomes every
            // window's (dialogs, message boxes), in place of Qt's logo.
            auto b = gdi::findBitmap(reinterpret_cast<const void*>(lParam));
            if (!b || !b->image || b->image->isNull()) return 0;
            QIcon icon(QPixmap::fromImage(*b->image));
            if (QWidget* f = outer(w)) f->setWindowIcon(icon);
            if (!st().appIconSet) {
                st().appIconSet = true;
                QApplication::setWindowIcon(icon);
            }
            return 0;
        }
        case WM_SETTEXT: {
            // lParam points to a std::string, and a null pointer clears the text. Only top windows
            // and MDI children show the text as a title. The result 1 is what makes SetWindowText
            // return true.
            const auto* s = reinterpret_cast<const std::string*>(lParam);
            w->text = s ? *s : std::string();
            QWidget* f = outer(w);
            if (f && (f->isWindow() || (w->exStyle & WS_EX_MDICHILD))) f->setWindowTitle(toQ(w->text));
            return 1;
        }
        case WM_GETTEXT: {
            // lParam points to a std::string that receives the text. The result is the text's
            // length in bytes.
            auto* s = reinterpret_cast<std::string*>(lParam);
            if (s) *s = w->text;
            return LRESULT(w->text.size());
        }
        case WM_GETTEXTLENGTH:
            return LRESULT(w->text.size());
        case WM_ERASEBKGND:
            // Erasing is left to the paint bridge when one is installed.
            if (st().bridge.erase) return st().bridge.erase(hwnd, reinterpret_cast<HDC>(wParam));
            return 0;
        case WM_SETFONT:
            w->font = reinterpret_cast<HFONT>(wParam);
            return 0;
        case WM_GETFONT:
            return LRESULT(w->font);
        // These messages bubble up the parent chain until a procedure answers one, or a top window
        // returns 0.
        case WM_MOUSEWHEEL:
        case KM_HELP:
            if (w->parent) return SendMessage(w->parent, msg, wParam, lParam);
            return 0;
        case WM_CONTEXTMENU:
            if (w->parent) return SendMessage(w->parent, msg, wParam, lParam);
            return 0;
        case WM_SETCURSOR:
            return 0;
        // The default agrees to end the session.
        case WM_QUERYENDSESSION:
            return 1;
        // Each of these returns 1 by default, which lets the click activate the window and lets
        // the frame change its active look.
        case WM_MOUSEACTIVATE:
            return 1;
        case WM_NCACTIVATE:
            return 1;
        default:
            return 0;
    }
}

// ---- relations -------------------------------------------------------------------
HWND GetParent(HWND hwnd) {
    Win* w = win(hwnd);
    if (!w) return nullptr;
    // Returns the parent, or the owner for a top window.
    return w->parent ? w->parent : w->owner;
}

HWND SetParent(HWND hwnd, HWND newParent) {
    Win* w = win(hwnd);
    Win* np = win(newParent);
    if (!w || (newParent && !np)) return nullptr;
    HWND old = w->parent;
    if (Win* op = win(old)) {
        auto& v = op->children;
        v.erase(std::remove(v.begin(), v.end(), hwnd), v.end());
    }
    QWidget* f = outer(w);
    if (np) {
        w->parent = newParent;
        w->style |= WS_CHILD;
        np->children.push_back(hwnd);
        // Qt hides a widget that changes parent, so the visibility it had before is put back.
        bool vis = !f->isHidden();
        f->setParent(np->widget);
        f->setVisible(vis);
    } else {
        w->parent = nullptr;
        w->style &= ~DWORD(WS_CHILD);
        f->setParent(nullptr);
    }
    return old;
}

HWND GetOwner(HWND hwnd) {
    Win* w = win(hwnd);
    return w ? w->owner : nullptr;
}

std::vector<HWND> GetChildren(HWND hwnd) {
    std::vector<HWND> r;
    if (Win* w = win(hwnd))
        for (HWND c : w->children)
            if (win(c)) r.push_back(c);
    return r;
}

// GW_CHILD gives the first child in the parent's list. Children's siblings come from their
// parent's children list, whose order SetWindowPos and BringWindowToTop keep. Top windows'
// siblings come from the creation order. A window not found among its siblings gives null.
HWND GetWindow(HWND hwnd, UINT relation) {
    Win* w = win(hwnd);
    if (!w) return nullptr;
    if (relation == GW_CHILD) {
        auto kids = GetChildren(hwnd);
        return kids.empty() ? nullptr : kids.front();
    }
    if (relation == GW_OWNER) return w->owner;
    std::vector<HWND> sibs;
    if (w->parent) sibs = GetChildren(w->parent);
    else
        for (HWND h : allWindows())
            if (!win(h)->parent) sibs.push_back(h);
    auto it = std::find(sibs.begin(), sibs.end(), hwnd);
    if (it == sibs.end()) return nullptr;
    switch (relation) {
        case GW_HWNDFIRST: return sibs.front();
        case GW_HWNDLAST: return sibs.back();
        case GW_HWNDNEXT: return it + 1 == sibs.end() ? nullptr : *(it + 1);
        case GW_HWNDPREV: return it == sibs.begin() ? nullptr : *(it - 1);
        default: return nullptr;
    }
}

// Follows parents only, not owners. A top window returns itself, and a dead handle gives null.
HWND GetAncestorTop(HWND hwnd) {
    Win* w = win(hwnd);
    HWND h = hwnd;
    while (w && w->parent) {
        h = w->parent;
        w = win(h);
    }
    return w ? h : nullptr;
}

// True for a descendant at any depth. A window is not its own child.
bool IsChild(HWND parent, HWND hwnd) {
    Win* w = win(hwnd);
    while (w && w->parent) {
        if (w->parent == parent) return true;
        w = win(w->parent);
    }
    return false;
}

// Searches direct children only and returns the first one with that id.
HWND GetDlgItem(HWND parent, int id) {
    for (HWND c : GetChildren(parent))
        if (win(c)->id == id) return c;
    return nullptr;
}

int GetDlgCtrlID(HWND hwnd) {
    Win* w = win(hwnd);
    return w ? w->id : 0;
}

void SetDlgCtrlID(HWND hwnd, int id) {
    if (Win* w = win(hwnd)) w->id = id;
}

// The visible and disabled bits are read from the widgets, not from the stored style. A window
// created hidden and later shown reports WS_VISIBLE.
DWORD GetWindowStyle(HWND hwnd) {
    Win* w = win(hwnd);
    if (!w) return 0;
    DWORD s = w->style & ~DWORD(WS_VISIBLE | WS_DISABLED);
    QWidget* f = outer(w);
    if (f && !f->isHidden()) s |= WS_VISIBLE;
    if (w->widget && !w->widget->isEnabled()) s |= WS_DISABLED;
    return s;
}

// Only a change to these read-only, password, button-type or default-button bits tells the control
// to read its style again. Other changes are just stored.
void SetWindowStyle(HWND hwnd, DWORD style) {
    Win* w = win(hwnd);
    if (!w) return;
    DWORD old = w->style;
    w->style = style;
    if ((old ^ style) & (ES_READONLY | ES_PASSWORD | BS_TYPEMASK | BS_DEFPUSHBUTTON))
        SendMessage(hwnd, KM_STYLECHANGED, 0, 0);  // lets a native control re-read its style
}

DWORD GetWindowExStyle(HWND hwnd) {
    Win* w = win(hwnd);
    return w ? w->exStyle : 0;
}

void SetWindowExStyle(HWND hwnd, DWORD exStyle) {
    if (Win* w = win(hwnd)) w->exStyle = exStyle;
}

LPARAM GetWindowUserData(HWND hwnd) {
    Win* w = win(hwnd);
    return w ? w->user : 0;
}

void SetWindowUserData(HWND hwnd, LPARAM data) {
    if (Win* w = win(hwnd)) w->user = data;
}

// ---- show state -------------------------------------------------------------------
namespace {
// A drop-down combo box is as tall as its field: the height it is given
// is the open list's (as the platform's combo boxes take it).
int shownHeight(Win* w, int height) {
    // The low two style bits are the combo type, and simple combos keep their height. Otherwise
    // the height given sets how many rows the open list shows, and the window gets the field's
    // height. For example, with a field of 22, rows of 15 and a height of 200, the list shows (200
    // - 22) / 15 = 11 rows and the window is 22 tall.
    if (w->kind != Kind::ComboBox || (w->style & 3) == CBS_SIMPLE) return height;
    auto* cb = qobject_cast<QComboBox*>(w->widget.data());
    if (!cb) return height;
    const int field = cb->sizeHint().height();
    if (height <= field) return height;
    const int item = std::max(1, cb->fontMetrics().height() + 2);
    cb->setMaxVisibleItems(std::max(1, (height - field) / item));
    return field;
}
}  // namespace

namespace {
// The geometry saved before maximising. Restoring reads it and clears it.
constexpr const char* kNormalGeomProp = "ctbNormalGeometry";

// Puts back the saved geometry, or the current one when nothing was saved, then fits it into the
// screen's free area with the frame included. For example, on a free area of 1920×1040 with frame
// margins of 1, 30, 1 and 1, a normal size of 1920×1040 is too big and becomes 1728×936, centred
// at (96,52), and x is then clamped into 1..191.
void restoreNormalGeometry(QWidget* f) {
    QVariant v = f->property(kNormalGeomProp);
    QScreen* s = f->screen() ? f->screen() : QGuiApplication::primaryScreen();
    QRect normal = v.isValid() ? v.toRect() : f->geometry();
    f->setProperty(kNormalGeomProp, QVariant());
    if (!s) return;
    // The whole window, title bar and borders included, stays on the
    // screen's free area: a restored window that kept the screen's size
    // would have its title bar above the top edge, out of the mouse's reach.
    const QRect area = s->availableGeometry();
    const QRect frame = f->frameGeometry(), client = f->geometry();
    const int left = client.left() - frame.left(), topM = client.top() - frame.top();
    const int right = frame.right() - client.right(), bottom = frame.bottom() - client.bottom();
    const int maxW = area.width() - left - right, maxH = area.height() - topM - bottom;
    if (normal.width() >= maxW || normal.height() >= maxH) {
        // no smaller size to come back to: nine tenths of the screen
        normal.setSize(QSize(area.width() * 9 / 10, area.height() * 9 / 10));
        normal.moveTopLeft(area.topLeft() + QPoint((area.width() - normal.width()) / 2, (area.height() - normal.height()) / 2));
    }
    normal.setWidth(std::min(normal.width(), maxW));
    normal.setHeight(std::min(normal.height(), maxH));
    int x = std::clamp(normal.left(), area.left() + left, area.right() - right - normal.width() + 1);
    int y = std::clamp(normal.top(), area.top() + topM, area.bottom() - bottom - normal.height() + 1);
    f->setGeometry(x, y, normal.width(), normal.height());
}
}  // namespace

// Returns whether the window was visible before the call.
bool ShowWindow(HWND hwnd, int cmd) {
    Win* w = win(hwnd);
    if (!w) return false;
    QWidget* f = outer(w);
    bool was = !f->isHidden();
    bool top = f->isWindow();
    // A captioned window opened while a modal dialog runs (a preview from
    // a dialog's list) takes input, as the system's windows do; Qt would
    // block every window but the modal one, so it becomes modal itself,
    // above the dialog, which takes input again once it is gone.
    if (top && cmd != SW_HIDE && !was && !w->modal && ModalDepth() > 0 && (w->style & WS_CAPTION) == WS_CAPTION &&
        f->windowModality() == Qt::NonModal)
        f->setWindowModality(Qt::ApplicationModal);
    switch (cmd) {
        case SW_HIDE:
            f->hide();
            break;
        case SW_SHOWMAXIMIZED:
            // Without a window manager nobody maximises a top-level window:
            // give it the screen's free area first, so it fills it anyway.
            if (top) {
                // the restored size and place are kept to come back to
                if (!f->isMaximized() && !f->property(kNormalGeomProp).isValid())
                    f->setProperty(kNormalGeomProp, f->geometry());
                // A window manager maximises (and restores) the window
                // itself; without one, nobody does: it is given the
                // screen's free area so that it fills it anyway.
                if (!x11WindowManagerRuns())
                    if (QScreen* s = f->screen() ? f->screen() : QGuiApplication::primaryScreen())
                        f->setGeometry(s->availableGeometry());
            }
            f->showMaximized();
            break;
        case SW_MINIMIZE:
        case SW_SHOWMINIMIZED:
        case SW_SHOWMINNOACTIVE:
            f->showMinimized();
            break;
        case SW_RESTORE:
        case SW_SHOWNORMAL:
            if (top || qobject_cast<QMdiSubWindow*>(f)) f->showNormal();
            else f->show();
            // After a top window is restored, its normal geometry is put back and kept on screen.
            if (top) restoreNormalGeometry(f);
            break;
        default:
            f->show();
            break;
    }
    // Every command that shows without a NOACTIVATE or NA variant raises and activates a top
    // window, or makes an MDI child the active subwindow. A focus requested while the window was
    // hidden is applied now.
    if (cmd != SW_HIDE && cmd != SW_SHOWNA && cmd != SW_SHOWNOACTIVATE && cmd != SW_SHOWMINNOACTIVE) {
        if (top) {
            f->raise();
            f->activateWindow();
            QApplication::setActiveWindow(f);
            if (Win* tw = win(hwnd); tw && tw->pendingFocus) {
                HWND pf = tw->pendingFocus;
                tw->pendingFocus = nullptr;
                if (IsWindow(pf)) SetFocus(pf);
            }
        } else if (auto* sub = qobject_cast<QMdiSubWindow*>(f)) {
            if (auto* area = sub->mdiArea()) area->setActiveSubWindow(sub);
        }
    }
    // WM_SHOWWINDOW is sent only when visibility actually changes. Minimising a visible window
    // sends none.
    if (was != (cmd != SW_HIDE)) SendMessage(hwnd, WM_SHOWWINDOW, cmd != SW_HIDE, 0);
    return was;
}

bool IsWindowVisible(HWND hwnd) {
    Win* w = win(hwnd);
    if (!w) return false;
    // visible when it and every parent are not hidden (shown or not yet on screen)
    for (Win* c = w; c; c = win(c->parent))
        if (outer(c)->isHidden()) return false;
    return true;
}

bool IsIconic(HWND hwnd) {
    Win* w = win(hwnd);
    return w && outer(w)->isMinimized();
}

bool IsZoomed(HWND hwnd) {
    Win* w = win(hwnd);
    return w && outer(w)->isMaximized();
}

bool EnableWindow(HWND hwnd, bool enable) {
    Win* w = win(hwnd);
    if (!w) return false;
    // Returns the previous disabled state. Asking for the state the window already has changes
    // nothing and sends no WM_ENABLE.
    bool wasDisabled = !w->widget->isEnabled();
    if (wasDisabled == !enable) return wasDisabled;
    w->widget->setEnabled(enable);
    if (enable) w->style &= ~DWORD(WS_DISABLED);
    else w->style |= WS_DISABLED;
    SendMessage(hwnd, WM_ENABLE, enable, 0);
    return wasDisabled;
}

bool IsWindowEnabled(HWND hwnd) {
    Win* w = win(hwnd);
    return w && w->widget && w->widget->isEnabled();
}

// Repaints at once, which sends WM_PAINT through paintEvent before returning. A hidden window is
// skipped.
void UpdateWindow(HWND hwnd) {
    if (Win* w = win(hwnd))
        if (w->widget && w->widget->isVisible()) w->widget->repaint();
}

void InvalidateRect(HWND hwnd, const RECT* rect, bool erase) {
    Win* w = win(hwnd);
    if (!w || !w->widget) return;
    // The exclusive RECT becomes a QRect with width right minus left. A null rectangle invalidates
    // the whole client area.
    gdi::noteInvalidated(hwnd, rect);  // what GetDC drew there is to be painted again
    if (rect) w->widget->update(QRect(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top));
    else w->widget->update();
}

// There is an update rectangle only while paintEvent's WM_PAINT runs. At any other time the result
// is false and the rectangle is empty.
bool GetUpdateRect(HWND hwnd, RECT* rect) {
    auto it = st().paintRects.find(hwnd);
    if (it == st().paintRects.end()) {
        if (rect) *rect = RECT{};
        return false;
    }
    if (rect) *rect = it->second;
    return true;
}

// ---- focus and capture ------------------------------------------------------------
HWND SetFocus(HWND hwnd) {
    // Returns the previous focus even when the handle is dead. For a window whose top window is
    // hidden, the request is remembered and ShowWindow applies it when that window appears.
    HWND old = GetFocus();
    Win* w = win(hwnd);
    if (!w) return old;
    QWidget* qw = w->widget;
    QWidget* top = qw->window();
    if (!top->isVisible()) {
        if (Win* tw = win(GetAncestorTop(hwnd))) tw->pendingFocus = hwnd;
    } else if (!top->isActiveWindow()) {
        top->activateWindow();
        QApplication::setActiveWindow(top);
    }
    if (auto* sub = qobject_cast<QMdiSubWindow*>(outer(win(mdiChildOf(hwnd))))) {
        if (auto* area = sub->mdiArea(); area && area->activeSubWindow() != sub) area->setActiveSubWindow(sub);
    }
    // Focus goes to the widget's focus proxy when it has one, such as an inner editor.
    QWidget* target = qw->focusProxy() ? qw->focusProxy() : qw;
    target->setFocus(Qt::OtherFocusReason);
    return old;
}

HWND GetFocus() {
    QWidget* f = QApplication::focusWidget();
    // Focus inside the menu bar or a menu gives null, because handleOf does not map menu widgets.
    return f ? handleOf(f) : nullptr;
}

HWND GetActiveWindow() {
    QWidget* a = QApplication::activeWindow();
    return a ? handleOf(a) : nullptr;
}

HWND SetActiveWindow(HWND hwnd) {
    HWND old = GetActiveWindow();
    Win* w = win(GetAncestorTop(hwnd));
    if (w) {
        QWidget* top = outer(w)->window();
        top->activateWindow();
        QApplication::setActiveWindow(top);
    }
    return old;
}

HWND SetCapture(HWND hwnd) {
    HWND old = st().capture;
    // A dead handle leaves the capture unchanged but still returns the old one.
    if (IsWindow(hwnd)) st().capture = hwnd;
    return old;
}

bool ReleaseCapture() {
    st().capture = nullptr;
    return true;
}

HWND GetCapture() {
    return IsWindow(st().capture) ? st().capture : nullptr;
}

void TrackMouseLeave(HWND hwnd) {
    auto& watch = st().leaveWatch;
    // Each call asks for one WM_MOUSELEAVE. Asking twice before the notice adds nothing.
    if (IsWindow(hwnd) && std::find(watch.begin(), watch.end(), hwnd) == watch.end()) watch.push_back(hwnd);
}

short GetKeyState(int vk) {
    // The high bit reports a key held down and the low bit a toggle that is on. Held Shift gives
    // 0x8000, a negative short, so tests for "< 0" work. Modifiers come from currentModifiers(),
    // so during a translated event they are that event's. Only the keys listed here can report
    // down.
    unsigned m = currentModifiers();
    bool down = false;
    switch (vk) {
        case VK_SHIFT: case VK_LSHIFT: case VK_RSHIFT: down = m & Qt::ShiftModifier; break;
        case VK_CONTROL: case VK_LCONTROL: case VK_RCONTROL: down = m & Qt::ControlModifier; break;
        case VK_MENU: case VK_LMENU: case VK_RMENU: down = m & Qt::AltModifier; break;
        case VK_LBUTTON: down = QGuiApplication::mouseButtons() & Qt::LeftButton; break;
        case VK_RBUTTON: down = QGuiApplication::mouseButtons() & Qt::RightButton; break;
        default: break;
    }
    bool toggled = false;
    if (vk == VK_CAPITAL || vk == VK_NUMLOCK || vk == VK_INSERT) {
        const KeyboardIndicators k = GetKeyboardIndicators();
        toggled = vk == VK_CAPITAL ? k.caps : vk == VK_NUMLOCK ? k.num : k.insert;
    }
    return short((down ? 0x8000 : 0) | (toggled ? 1 : 0));
}

// ---- timers ---------------------------------------------------------------------------
UINT SetTimer(HWND hwnd, UINT id, UINT ms) {
    Win* w = win(hwnd);
    if (!w) return 0;
    // One QTimer per id. Setting an id again restarts it with the new interval, and 0 ms becomes
    // 1. The timer is a child of the client widget and sends WM_TIMER only while the window lives.
    QTimer*& t = w->timers[id];
    if (!t) {
        t = new QTimer(w->widget);
        QObject::connect(t, &QTimer::timeout, [hwnd, id] {
            if (IsWindow(hwnd)) SendMessage(hwnd, WM_TIMER, id, 0);
        });
    }
    t->start(int(std::max<UINT>(ms, 1)));
    return id ? id : 1;
}

// Stops the timer and schedules it for deletion. An id the window has no timer for gives false.
bool KillTimer(HWND hwnd, UINT id) {
    Win* w = win(hwnd);
    if (!w) return false;
    auto it = w->timers.find(id);
    if (it == w->timers.end()) return false;
    it->second->stop();
    it->second->deleteLater();
    w->timers.erase(it);
    return true;
}

// ---- text -------------------------------------------------------------------------------
bool SetWindowText(HWND hwnd, std::string_view text) {
    std::string s(text);
    return SendMessage(hwnd, WM_SETTEXT, 0, LPARAM(&s)) != 0;
}

// Reads the text through WM_GETTEXT, so a procedure that answers it supplies the text.
std::string GetWindowText(HWND hwnd) {
    std::string s;
    SendMessage(hwnd, WM_GETTEXT, 0, LPARAM(&s));
    return s;
}

// Counts bytes of the text that GetWindowText returns.
int GetWindowTextLength(HWND hwnd) {
    return int(GetWindowText(hwnd).size());
}

// ---- geometry ----------------------------------------------------------------------------
bool GetWindowRect(HWND hwnd, RECT* rect) {
    Win* w = win(hwnd);
    if (!w || !rect) return false;
    QWidget* f = outer(w);
    // A child's position is mapped through its parent widget to screen coordinates. A top window
    // uses its own position, and the size is the outer widget's.
    QPoint tl = f->isWindow() ? f->pos() : f->parentWidget() ? f->parentWidget()->mapToGlobal(f->pos()) : f->pos();
    *rect = RECT{tl.x(), tl.y(), tl.x() + f->width(), tl.y() + f->height()};
    return true;
}

bool GetClientRect(HWND hwnd, RECT* rect) {
    Win* w = win(hwnd);
    if (!w || !rect) return false;
    *rect = RECT{0, 0, w->widget->width(), w->widget->height()};
    return true;
}

// The position is in parent coordinates, and the geometry is set on the outer widget.
bool MoveWindow(HWND hwnd, int x, int y, int width, int height, bool repaint) {
    Win* w = win(hwnd);
    if (!w) return false;
    outer(w)->setGeometry(x, y, std::max(0, width), std::max(0, shownHeight(w, height)));
    if (repaint) w->widget->update();
    return true;
}

bool SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int width, int height, UINT flags) {
    Win* w = win(hwnd);
    if (!w) return false;
    QWidget* f = outer(w);
    if (!(flags & SWP_NOMOVE)) f->move(x, y);
    if (!(flags & SWP_NOSIZE)) f->resize(std::max(0, width), std::max(0, shownHeight(w, height)));
    // Z-order changes are mirrored in the parent's children list, which GetWindow and
    // ChildWindowFromPoint follow. HWND_BOTTOM moves the window to the end, and another window
    // moves it right after that window, but only when that window is a sibling.
    if (!(flags & SWP_NOZORDER)) {
        if (insertAfter == HWND_TOP || insertAfter == HWND_TOPMOST) BringWindowToTop(hwnd);
        else if (insertAfter == HWND_BOTTOM) {
            f->lower();
            if (Win* pw = win(w->parent)) {
                auto& v = pw->children;
                v.erase(std::remove(v.begin(), v.end(), hwnd), v.end());
                v.push_back(hwnd);
            }
        } else if (Win* after = win(insertAfter); after && after->parent == w->parent) {
            f->stackUnder(outer(after));
            if (Win* pw = win(w->parent)) {
                auto& v = pw->children;
                v.erase(std::remove(v.begin(), v.end(), hwnd), v.end());
                auto it = std::find(v.begin(), v.end(), insertAfter);
                v.insert(it == v.end() ? it : it + 1, hwnd);
            }
        }
    }
    // Showing and hiding go through ShowWindow, so the focus, activation and WM_SHOWWINDOW rules
    // apply.
    if (flags & SWP_SHOWWINDOW) ShowWindow(hwnd, (flags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
    if (flags & SWP_HIDEWINDOW) ShowWindow(hwnd, SW_HIDE);
    return true;
}

// Raises the window, moves it to the front of its parent's children list, and activates it if it
// is an MDI child.
bool BringWindowToTop(HWND hwnd) {
    Win* w = win(hwnd);
    if (!w) return false;
    QWidget* f = outer(w);
    f->raise();
    if (Win* pw = win(w->parent)) {
        auto& v = pw->children;
        v.erase(std::remove(v.begin(), v.end(), hwnd), v.end());
        v.insert(v.begin(), hwnd);
    }
    if (auto* sub = qobject_cast<QMdiSubWindow*>(f))
        if (auto* area = sub->mdiArea()) area->setActiveSubWindow(sub);
    return true;
}

bool ClientToScreen(HWND hwnd, POINT* pt) {
    Win* w = win(hwnd);
    if (!w || !pt) return false;
    QPoint g = w->widget->mapToGlobal(QPoint(pt->x, pt->y));
    *pt = POINT{g.x(), g.y()};
    return true;
}

bool ScreenToClient(HWND hwnd, POINT* pt) {
    Win* w = win(hwnd);
    if (!w || !pt) return false;
    QPoint l = w->widget->mapFromGlobal(QPoint(pt->x, pt->y));
    *pt = POINT{l.x(), l.y()};
    return true;
}

// Points go through screen coordinates. A null `from` means the points are already in screen
// coordinates, and a null `to` leaves them there.
void MapWindowPoints(HWND from, HWND to, POINT* pts, int count) {
    for (int i = 0; i < count; ++i) {
        if (from) ClientToScreen(from, &pts[i]);
        if (to) ScreenToClient(to, &pts[i]);
    }
}

// Only kit windows count. A point over a menu or a non-kit widget gives null.
HWND WindowFromPoint(POINT pt) {
    QWidget* w = QApplication::widgetAt(QPoint(pt.x, pt.y));
    return w ? handleOf(w) : nullptr;
}

// The point is in the parent's client coordinates. The first visible child in list order whose
// frame contains it wins. Otherwise the parent itself is returned when the point is inside it, and
// null when it is not.
HWND ChildWindowFromPoint(HWND parent, POINT pt) {
    Win* w = win(parent);
    if (!w) return nullptr;
    for (HWND c : GetChildren(parent)) {
        Win* cw = win(c);
        QWidget* f = outer(cw);
        if (!f->isHidden() && f->geometry().contains(QPoint(pt.x, pt.y))) return c;
    }
    return w->widget->rect().contains(QPoint(pt.x, pt.y)) ? parent : nullptr;
}

SIZE GetScreenSize() {
    InitApplication();
    QScreen* s = QGuiApplication::primaryScreen();
    // Without a screen the size defaults to 1024×768.
    if (!s) return SIZE{1024, 768};
    QRect r = s->geometry();
    return SIZE{r.width(), r.height()};
}

// ---- cursors -----------------------------------------------------------------------------
namespace {
struct CursorRec {
    Qt::CursorShape shape;
};
// LoadCursor indexes this array by the StdCursor value, and the cursor handle is the element's
// address.
CursorRec g_cursors[] = {{Qt::ArrowCursor}, {Qt::IBeamCursor}, {Qt::WaitCursor}, {Qt::CrossCursor},
                         {Qt::PointingHandCursor}, {Qt::SizeHorCursor}, {Qt::SizeVerCursor},
                         {Qt::SizeAllCursor}, {Qt::ForbiddenCursor}};
// Cursors drawn from pictures, by name (a deque: their addresses are the handles).
struct PictureCursor {
    std::string name;
    QCursor cursor;
};
// A deque keeps the addresses of its elements when new ones are added at the end, so handles
// already given out stay valid.
std::deque<PictureCursor>& pictureCursors() {
    static std::deque<PictureCursor> all;
    return all;
}
// A handle found in neither table gives the arrow cursor.
QCursor qcursorOf(HCURSOR c) {
    for (auto& r : g_cursors)
        if (reinterpret_cast<HCURSOR>(&r) == c) return QCursor(r.shape);
    for (auto& p : pictureCursors())
        if (reinterpret_cast<HCURSOR>(&p) == c) return p.cursor;
    return QCursor(Qt::ArrowCursor);
}
}  // namespace

HCURSOR LoadCursor(StdCursor which) {
    return reinterpret_cast<HCURSOR>(&g_cursors[int(which)]);
}

// Picture cursors are cached by name, compared case-insensitively. A bitmap that cannot be loaded
// gives null. The bitmap is deleted once its pixmap has been made.
HCURSOR LoadCursor(std::string_view picture, int hotX, int hotY) {
    InitApplication();
    for (auto& p : pictureCursors())
        if (iequals(p.name, picture)) return reinterpret_cast<HCURSOR>(&p);
    HBITMAP bmp = LoadBitmap(picture);
    auto obj = gdi::findBitmap(bmp);
    if (!obj || !obj->image || obj->image->isNull()) {
        if (bmp) DeleteObject(bmp);
        return nullptr;
    }
    QPixmap pix = QPixmap::fromImage(*obj->image);
    DeleteObject(bmp);
    pictureCursors().push_back({std::string(picture), QCursor(pix, hotX, hotY)});
    return reinterpret_cast<HCURSOR>(&pictureCursors().back());
}

HCURSOR GetWindowCursor(HWND hwnd) {
    Win* w = win(hwnd);
    return w ? w->cursor : nullptr;
}

// Sets the cursor of the capturing window, or of the window under the pointer, and returns that
// window's previous cursor. The new cursor stays with that window.
HCURSOR SetCursor(HCURSOR cursor) {
    HWND h = GetCapture();
    if (!h) h = WindowFromPoint(POINT{QCursor::pos().x(), QCursor::pos().y()});
    Win* w = win(h);
    if (!w) return nullptr;
    HCURSOR old = w->cursor;
    w->cursor = cursor;
    w->widget->setCursor(qcursorOf(cursor));
    return old;
}

// A null cursor removes the widget's own cursor, so the widget falls back to its parent's.
void SetWindowCursor(HWND hwnd, HCURSOR cursor) {
    Win* w = win(hwnd);
    if (!w) return;
    w->cursor = cursor;
    if (cursor) w->widget->setCursor(qcursorOf(cursor));
    else w->widget->unsetCursor();
}

// ---- main window, bridge, misc --------------------------------------------------------
void SetMainWindow(HWND hwnd) {
    // GetMainWindow gives null once this window is dead, and DestroyWindow also clears the value.
    st().mainWindow = hwnd;
}

HWND GetMainWindow() {
    return IsWindow(st().mainWindow) ? st().mainWindow : nullptr;
}

QWidget* widgetOf(HWND hwnd) {
    Win* w = win(hwnd);
    return w ? w->widget.data() : nullptr;
}

HWND hwndOf(const QWidget* w) {
    return handleOf(w);
}

void setPaintBridge(PaintBridge bridge) {
    st().bridge = std::move(bridge);
}

const PaintBridge& paintBridge() {
    return st().bridge;
}

// Every beep is counted, for BeepCount, but only platforms other than offscreen make a sound.
void MessageBeep(UINT) {
    ++st().beeps;
    if (QApplication::instance() && QGuiApplication::platformName() != "offscreen") QApplication::beep();
}

int BeepCount() {
    return st().beeps;
}

}  // namespace ctb::kit
