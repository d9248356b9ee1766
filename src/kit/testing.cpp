// The test harness: scripted boxes and dialogs, injected input.
#include "kit/testing.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimer>
#include <QWidget>

#include <cstdio>

#include "kit/dialog.h"
#include "kit/internal.h"
#include "kit/menu.h"
#include "kit/messages.h"
#include "kit/commdlg.h"
#include "kit/msgbox.h"
#include "rt/clock.h"
#include "rt/codepage.h"

namespace ctb::kit::testing {

namespace {
// Set by a harness's constructor and cleared only by that same harness's destructor, so destroying
// an older harness leaves a newer one's pointer in place.
Harness* g_harness = nullptr;

// The answer an unscripted box gets. The type is masked with MB_TYPEMASK, so icon and
// default-button flags do not matter. Types with Cancel get IDCANCEL, yes/no gets IDNO,
// abort/retry/ignore gets IDABORT, and anything else gets IDOK.
int defaultAnswer(UINT type) {
    switch (type & MB_TYPEMASK) {
        case MB_OKCANCEL:
        case MB_YESNOCANCEL:
        case MB_RETRYCANCEL: return IDCANCEL;
        case MB_YESNO: return IDNO;
        case MB_ABORTRETRYIGNORE: return IDABORT;
        default: return IDOK;
    }
}
}  // namespace

// Every hook takes its scripted entry from the front of its queue, so a test scripts answers in
// the order the program shows them. An unscripted show is recorded and reported but still
// answered, so the code under test goes on.
Harness::Harness(Reporter onUnexpected) : report_(std::move(onUnexpected)) {
    InitApplication();
    installPrompts();
    g_harness = this;
    setMessageBoxHook([this](HWND, const std::string& text, const std::string& caption, UINT type) -> std::optional<int> {
        ShownBox b{text, caption, type, 0, true};
        // With real boxes on, the box is only recorded, and nullopt lets the real box appear; no
        // answer is consumed.
        if (realBoxes_) {
            boxes_.push_back(b);
            return std::nullopt;
        }
        if (answers_.empty()) {
            b.scripted = false;
            b.answer = defaultAnswer(type);
            std::string msg = "unexpected message box \"" + cp1252ToUtf8(caption) + "\": " + cp1252ToUtf8(text);
            unexpected_.push_back(msg);
            if (report_) report_(msg);
        } else {
            b.answer = answers_.front();
            answers_.pop_front();
        }
        boxes_.push_back(b);
        return b.answer;
    });
    setCommonDialogHook([this](const std::string& kind, const std::string& title)
                            -> std::optional<std::optional<std::string>> {
        // The front entry must be of the same kind. On a mismatch the queue is not popped, so that
        // entry stays for a later dialog, and the hook answers a present but empty choice.
        if (commons_.empty() || commons_.front().first != kind) {
            std::string msg = "unexpected " + kind + " dialog \"" + cp1252ToUtf8(title) + "\"";
            unexpected_.push_back(msg);
            if (report_) report_(msg);
            return std::optional<std::string>();
        }
        auto choice = std::move(commons_.front().second);
        commons_.pop_front();
        return choice;
    });
    setPopupHook([this](HMENU menu, HWND) -> std::optional<UINT> {
        if (popups_.empty()) {
            std::string msg = "unexpected popup menu";
            unexpected_.push_back(msg);
            if (report_) report_(msg);
            // An unscripted popup menu answers 0.
            return 0u;
        }
        auto choose = std::move(popups_.front());
        popups_.pop_front();
        return choose(menu);
    });
    // An immediate act returns its result without the dialog running. Any other act is posted with
    // a zero timer, so it runs once the dialog's own loop processes events. IsWindow skips it if
    // the dialog has already gone.
    setModalHook([this](HWND dlg) -> std::optional<INT_PTR> {
        ShownDialog d{GetWindowText(dlg), true};
        if (dialogActs_.empty()) {
            d.scripted = false;
            dialogs_.push_back(d);
            std::string msg = "unexpected dialog \"" + cp1252ToUtf8(d.caption) + "\"";
            unexpected_.push_back(msg);
            if (report_) report_(msg);
            // An unscripted dialog is recorded with scripted false and answered IDCANCEL.
            return INT_PTR(IDCANCEL);
        }
        dialogs_.push_back(d);
        DialogAct a = std::move(dialogActs_.front());
        dialogActs_.pop_front();
        if (a.immediate) return a.result;
        auto act = std::move(a.act);
        QTimer::singleShot(0, [dlg, act] {
            if (IsWindow(dlg) && act) act(dlg);
        });
        return std::nullopt;
    });
}

Harness::~Harness() {
    // The hooks capture this, so they are removed before pending events are processed; otherwise
    // those events could reach a destroyed harness's queues.
    setCommonDialogHook({});
    setPopupHook({});
    setMessageBoxHook({});
    setModalHook({});
    if (g_harness == this) g_harness = nullptr;
    if (QApplication::instance()) ProcessPendingMessages();
    // A main window destroyed by the test asked the program to end; with no
    // loop left to take it, the request would end the next loop at once.
    if (LoopDepth() == 0) DiscardQuit();
}

// Each scripting call returns the harness so calls can be chained; answers are consumed in the
// order added.
Harness& Harness::answer(int id) {
    answers_.push_back(id);
    return *this;
}

// onDialog and dialogResult share one queue, so their relative order is the order dialogs must
// appear.
Harness& Harness::onDialog(std::function<void(HWND)> act) {
    dialogActs_.push_back(DialogAct{std::move(act), false, 0});
    return *this;
}

Harness& Harness::onPopup(std::function<UINT(HMENU)> choose) {
    popups_.push_back(std::move(choose));
    return *this;
}

Harness& Harness::onCommonDialog(const std::string& kind, std::optional<std::string> choice) {
    commons_.emplace_back(kind, std::move(choice));
    return *this;
}

Harness& Harness::dialogResult(INT_PTR result) {
    dialogActs_.push_back(DialogAct{{}, true, result});
    return *this;
}

// Only the record is cleared; scripted answers still queued stay for later shows.
void Harness::clearRecord() {
    boxes_.clear();
    dialogs_.clear();
    unexpected_.clear();
}

// ---- input ----------------------------------------------------------------------
namespace {

// Order: an open popup, then the given window (its focus proxy if it has one), then the focused
// widget, then the active window.
QWidget* keyTarget(HWND target) {
    // an open popup menu takes the keyboard, as it does on the desktop
    if (QWidget* popup = QApplication::activePopupWidget()) return popup;
    if (target) {
        QWidget* w = widgetOf(target);
        if (w && w->focusProxy()) return w->focusProxy();
        return w;
    }
    if (QWidget* f = QApplication::focusWidget()) return f;
    return QApplication::activeWindow();
}

// Ctrl with a letter gives a control character, e.g. Ctrl+C gives 'C'-'A'+1 = 3; Ctrl with
// anything else gives no text. A letter without Shift is lowered by 32, so 'A' (65) gives 'a'
// (97). Shift does not change digits.
QString keyText(UINT vk, unsigned mods) {
    bool shift = mods & Shift;
    bool ctrl = mods & Ctrl;
    if (ctrl && vk >= 'A' && vk <= 'Z') return QString(QChar(char16_t(vk - 'A' + 1)));
    if (ctrl) return QString();
    if (vk >= 'A' && vk <= 'Z') return QString(QChar(char16_t(shift ? vk : vk + 32)));
    if (vk >= '0' && vk <= '9') return QString(QChar(char16_t(vk)));
    switch (vk) {
        case VK_SPACE: return " ";
        case VK_RETURN: return "\r";
        case VK_TAB: return "\t";
        case VK_ESCAPE: return QString(QChar(27));
        case VK_BACK: return QString(QChar(8));
        default: return QString();
    }
}

void sendKey(QWidget* w, int qtKey, Qt::KeyboardModifiers mods, const QString& text) {
    if (!w) return;
    QKeyEvent press(QEvent::KeyPress, qtKey, mods, text);
    QApplication::sendEvent(w, &press);
    // the press may have moved the focus or closed the window
    QWidget* now = QApplication::focusWidget();
    // If nothing has focus after the press, the release goes to the original widget.
    QWidget* relTarget = now ? now : w;
    QKeyEvent release(QEvent::KeyRelease, qtKey, mods, text);
    QApplication::sendEvent(relTarget, &release);
}

}  // namespace

void pressKey(UINT vk, unsigned mods, HWND target) {
    InitApplication();
    int key = detail::vkToQtKey(int(vk));
    // Shift+Tab is sent as Backtab, the key Qt delivers for it.
    if (vk == VK_TAB && (mods & Shift)) key = Qt::Key_Backtab;
    // mods is taken bit for bit as Qt modifiers, so the Shift and Ctrl constants must hold Qt's
    // modifier values.
    sendKey(keyTarget(target), key, Qt::KeyboardModifiers(int(mods)), keyText(vk, mods));
    pump();
}

// Each byte is read as cp1252 and converted to Unicode. ASCII letters and digits map to their key
// codes, with Shift for capitals ('b' gives Key_B, 'B' gives Key_B with Shift); anything else uses
// its code point as the key. Messages are pumped once, after the whole text.
void typeText(std::string_view text, HWND target) {
    InitApplication();
    for (unsigned char c : text) {
        QChar qc(char16_t(cp1252ToUnicode(c)));
        int key = 0;
        Qt::KeyboardModifiers mods;
        if (qc.isLetter() && qc.unicode() < 128) {
            key = Qt::Key_A + (qc.toUpper().unicode() - 'A');
            if (qc.isUpper()) mods |= Qt::ShiftModifier;
        } else if (qc.isDigit() && qc.unicode() < 128) {
            key = Qt::Key_0 + (qc.unicode() - '0');
        } else if (c == ' ') {
            key = Qt::Key_Space;
        } else {
            key = qc.unicode();
        }
        sendKey(keyTarget(target), key, mods, QString(qc));
    }
    pump();
}

namespace {
// x and y are in hwnd's widget coordinates. The deepest child at that point gets the event, in its
// own coordinates.
void sendMouse(HWND hwnd, QEvent::Type type, int x, int y, Qt::MouseButton b, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers mods) {
    QWidget* w = widgetOf(hwnd);
    if (!w) return;
    QPoint p(x, y);
    QWidget* target = w->childAt(p);
    if (!target) target = w;
    // A window under a modal one gets no mouse input, as on a display.
    if (QWidget* modal = QApplication::activeModalWidget()) {
        bool inside = false;
        // The target is inside when the modal widget is the target's window or one of that
        // window's parents.
        for (QWidget* q = target->window(); q && !inside; q = q->parentWidget()) inside = q == modal;
        if (!inside) return;
    }
    QPoint local = target->mapFrom(w, p);
    QMouseEvent ev(type, QPointF(local), QPointF(target->mapToGlobal(local)), b, buttons, mods);
    QApplication::sendEvent(target, &ev);
}
}  // namespace

void click(HWND hwnd, int x, int y, bool right, unsigned mods) {
    InitApplication();
    Qt::MouseButton b = right ? Qt::RightButton : Qt::LeftButton;
    auto m = Qt::KeyboardModifiers(int(mods));
    sendMouse(hwnd, QEvent::MouseButtonPress, x, y, b, b, m);
    // The release is sent only if the press left the window alive.
    if (IsWindow(hwnd)) sendMouse(hwnd, QEvent::MouseButtonRelease, x, y, b, Qt::NoButton, m);
    pump();
}

// pt is in screen coordinates; no modifiers are sent.
void clickScreen(POINT pt, bool right) {
    InitApplication();
    QPoint g(pt.x, pt.y);
    // the widget a person would hit there: an open popup first, then the
    // other top windows, the newest on top
    QWidget* top = nullptr;
    if (QWidget* p = QApplication::activePopupWidget(); p && p->geometry().contains(g)) top = p;
    if (!top) {
        const auto tops = QApplication::topLevelWidgets();
        for (auto it = tops.rbegin(); it != tops.rend(); ++it) {
            QWidget* w = *it;
            // Windows with popup bits beyond Qt::Window are skipped here; only the active popup
            // can take the click.
            if (w->isVisible() && !(w->windowFlags() & Qt::Popup & ~Qt::Window) && w->geometry().contains(g)) {
                top = w;
                break;
            }
        }
    }
    if (!top) return;
    QWidget* target = top->childAt(top->mapFromGlobal(g));
    if (!target) target = top;
    QPoint local = target->mapFromGlobal(g);
    Qt::MouseButton b = right ? Qt::RightButton : Qt::LeftButton;
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(local), QPointF(g), b, b, {});
    QApplication::sendEvent(target, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(local), QPointF(g), b, Qt::NoButton, {});
    QApplication::sendEvent(target, &release);
    pump();
}

void doubleClick(HWND hwnd, int x, int y) {
    InitApplication();
    Qt::MouseButton b = Qt::LeftButton;
    // what Qt gives a widget on a real display: the double click stands in
    // for the second press
    sendMouse(hwnd, QEvent::MouseButtonPress, x, y, b, b, {});
    if (IsWindow(hwnd)) sendMouse(hwnd, QEvent::MouseButtonRelease, x, y, b, Qt::NoButton, {});
    // Each later event is sent only while the window still exists.
    if (IsWindow(hwnd)) sendMouse(hwnd, QEvent::MouseButtonDblClick, x, y, b, b, {});
    if (IsWindow(hwnd)) sendMouse(hwnd, QEvent::MouseButtonRelease, x, y, b, Qt::NoButton, {});
    pump();
}

void mouseMove(HWND hwnd, int x, int y) {
    InitApplication();
    sendMouse(hwnd, QEvent::MouseMove, x, y, Qt::NoButton, Qt::NoButton, {});
    pump();
}

// isHidden, not isVisible: a bar counts as shown unless it was hidden itself, even in a window not
// yet on screen. Any bar value other than SB_VERT or SB_HORZ gives false.
bool scrollBarShown(HWND hwnd, int bar) {
    detail::Win* w = detail::win(hwnd);
    if (!w) return false;
    QScrollBar* sb = bar == SB_VERT ? w->vbar.data() : bar == SB_HORZ ? w->hbar.data() : nullptr;
    return sb && !sb->isHidden();
}

void pump() {
    ProcessPendingMessages();
}

void setToday(Date d) {
    // Fixes the date the program sees as today until resetClock.
    ctb::setFixedToday(d);
}

void resetClock() {
    ctb::resetClock();
}

}  // namespace ctb::kit::testing
