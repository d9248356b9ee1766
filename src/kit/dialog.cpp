// Dialogs from in-memory templates, the modal loop and the default dialog
// handling (keyboard navigation, default and cancel buttons, mnemonics).
#include "kit/dialog.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cctype>

#include "kit/internal.h"
#include "rt/text.h"

namespace ctb::kit {

namespace detail {
namespace {

int g_modalDepth = 0;
ModalHook g_modalHook;
// The modal dialogs running, innermost last, and whether each is a child
// window (an editor over its owner): input is held back from the windows
// outside the innermost only while that one is a child (a box it opens is a
// top window and takes its keys).
std::vector<std::pair<HWND, bool>> g_modals;

// Tab stops of a dialog in order, looking into child dialogs (folder pages).
void collectStops(HWND dlg, std::vector<HWND>& out, bool all) {
    for (HWND c : GetChildren(dlg)) {
        Win* w = win(c);
        if (!w || !IsWindowVisible(c)) continue;
        if (w->kind == Kind::Dialog || (w->kind == Kind::Custom && (w->exStyle & WS_EX_CONTROLPARENT))) {
            collectStops(c, out, all);
            continue;
        }
        if (!IsWindowEnabled(c)) continue;
        if (all || (GetWindowStyle(c) & WS_TABSTOP)) out.push_back(c);
        // a control holding pages (a folder): the page's controls follow it
        if (w->exStyle & WS_EX_CONTROLPARENT) collectStops(c, out, all);
    }
}

// The stop that is the window, else the innermost stop holding it.
size_t indexOf(const std::vector<HWND>& v, HWND ctl) {
    for (size_t i = 0; i < v.size(); ++i)
        if (v[i] == ctl) return i;
    size_t found = v.size();
    for (size_t i = 0; i < v.size(); ++i)
        if (IsChild(v[i], ctl)) found = i;
    return found;
}

HWND defaultButton(HWND dlg) {
    LRESULT r = SendMessage(dlg, DM_GETDEFID, 0, 0);
    if (HIWORD(r) != DC_HASDEFID) return nullptr;
    return GetDlgItem(dlg, LOWORD(r));
}

void focusControl(HWND ctl) {
    SetFocus(ctl);
    UINT code = UINT(SendMessage(ctl, WM_GETDLGCODE, 0, 0));
    if (code & DLGC_HASSETSEL) SendMessage(ctl, EM_SETSEL, 0, -1);
}

void pressControl(HWND dlg, HWND ctl) {
    Win* w = win(ctl);
    if (!w) return;
    switch (w->kind) {
        case Kind::PushButton:
        case Kind::CheckBox:
        case Kind::RadioButton:
            SetFocus(ctl);
            SendMessage(ctl, BM_CLICK, 0, 0);
            break;
        default:
            focusControl(ctl);
            break;
    }
}

// The dialog whose default handling applies to a window: the outermost
// dialog holding it (a folder page belongs to its dialog), but never beyond
// a modal dialog: a modal child (a cell editor over a grid) answers its own
// Enter and Escape, not the dialog around it.
HWND outermostDialog(HWND h) {
    HWND found = nullptr;
    for (HWND c = h; c; c = win(c) ? win(c)->parent : nullptr) {
        Win* w = win(c);
        if (w && w->kind == Kind::Dialog) {
            found = c;
            if (w->modal) break;
        }
    }
    return found;
}

}  // namespace

HWND dialogOf(HWND h) {
    return outermostDialog(h);
}

HWND modalChildDialog() {
    while (!g_modals.empty() && !win(g_modals.back().first)) g_modals.pop_back();
    return g_modals.empty() || !g_modals.back().second ? nullptr : g_modals.back().first;
}

bool dialogPreTranslate(MSG& m) {
    if (m.message != WM_KEYDOWN && m.message != WM_CHAR && m.message != WM_SYSCHAR) return false;
    HWND dlg = outermostDialog(m.hwnd);
    if (!dlg) return false;
    if (m.message == WM_SYSCHAR) {
        // Alt+letter is never text: it presses the control (or reaches the
        // field) whose caption carries that letter, also from a field that
        // takes every key; without one it goes to the menu bar.
        if (m.wParam == ' ') return false;
        char letter = char(upperChar(static_cast<unsigned char>(m.wParam & 0xFF)));
        if (HWND target = FindMnemonic(dlg, letter, nullptr)) {
            pressControl(dlg, target);
            return true;
        }
        DefWindowProc(m.hwnd, WM_SYSCHAR, m.wParam, m.lParam);
        return true;
    }
    UINT code = m.hwnd == dlg ? 0 : UINT(SendMessage(m.hwnd, WM_GETDLGCODE, m.wParam, LPARAM(&m)));
    if (!IsWindow(m.hwnd)) return true;
    if (code & DLGC_WANTALLKEYS) return false;
    unsigned mods = currentModifiers();
    bool shift = mods & Qt::ShiftModifier;
    bool ctrl = mods & Qt::ControlModifier;
    if (m.message == WM_KEYDOWN) {
        switch (m.wParam) {
            case VK_TAB: {
                if ((code & DLGC_WANTTAB) || ctrl) return false;
                HWND next = GetNextDlgTabItem(dlg, m.hwnd, shift);
                if (next) focusControl(next);
                return true;
            }
            case VK_RETURN: {
                Win* fw = win(m.hwnd);
                HWND btn = nullptr;
                if (fw && fw->kind == Kind::PushButton) btn = m.hwnd;
                else btn = defaultButton(dlg);
                if (btn && IsWindowEnabled(btn) && IsWindowVisible(btn)) {
                    SendMessage(dlg, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(btn), BN_CLICKED), LPARAM(btn));
                } else {
                    HWND ok = GetDlgItem(dlg, IDOK);
                    if (ok && !IsWindowEnabled(ok)) {
                        MessageBeep(0);
                        return true;
                    }
                    SendMessage(dlg, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), LPARAM(ok));
                }
                return true;
            }
            case VK_ESCAPE:
                SendMessage(dlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), LPARAM(GetDlgItem(dlg, IDCANCEL)));
                return true;
            case VK_LEFT:
            case VK_UP:
            case VK_RIGHT:
            case VK_DOWN: {
                if (code & DLGC_WANTARROWS) return false;
                bool prev = m.wParam == VK_LEFT || m.wParam == VK_UP;
                HWND next = GetNextDlgGroupItem(dlg, m.hwnd, prev);
                if (next && next != m.hwnd) {
                    Win* nw = win(next);
                    if (nw && nw->kind == Kind::RadioButton && (nw->style & BS_TYPEMASK) == BS_AUTORADIOBUTTON)
                        pressControl(dlg, next);
                    else
                        focusControl(next);
                }
                return true;
            }
            default:
                return false;
        }
    }
    // characters: mnemonics
    if (m.message == WM_CHAR && ((code & DLGC_WANTCHARS) || m.wParam < 32)) return false;
    if (m.message == WM_CHAR && m.wParam == ' ' && (code & DLGC_BUTTON)) return false;
    char letter = char(upperChar(static_cast<unsigned char>(m.wParam & 0xFF)));
    HWND target = FindMnemonic(dlg, letter, nullptr);
    if (!target) return (code & DLGC_WANTCHARS) ? false : true;
    pressControl(dlg, target);
    return true;
}

LRESULT defDlgProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    Win* w = win(h);
    if (!w) return 0;
    switch (msg) {
        case WM_CLOSE:
            SendMessage(h, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), LPARAM(GetDlgItem(h, IDCANCEL)));
            return 0;
        case DM_GETDEFID:
            for (HWND c : GetChildren(h)) {
                Win* cw = win(c);
                if (cw && cw->kind == Kind::PushButton && (cw->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
                    return MAKELRESULT(cw->id, DC_HASDEFID);
            }
            return 0;
        case DM_SETDEFID: {
            for (HWND c : GetChildren(h)) {
                Win* cw = win(c);
                if (!cw || cw->kind != Kind::PushButton) continue;
                DWORD t = cw->style & BS_TYPEMASK;
                if (cw->id == int(wp) && t != BS_DEFPUSHBUTTON)
                    SendMessage(c, BM_SETSTYLE, (cw->style & ~DWORD(BS_TYPEMASK)) | BS_DEFPUSHBUTTON, 1);
                else if (cw->id != int(wp) && t == BS_DEFPUSHBUTTON)
                    SendMessage(c, BM_SETSTYLE, (cw->style & ~DWORD(BS_TYPEMASK)) | BS_PUSHBUTTON, 1);
            }
            return 1;
        }
        case WM_GETDLGCODE:
            return 0;
        default:
            return DefWindowProc(h, msg, wp, lp);
    }
}

}  // namespace detail

using namespace detail;

SIZE GetDialogBaseUnits() {
    return SIZE{8, 16};
}

void MapDialogRect(RECT* r) {
    if (!r) return;
    SIZE b = GetDialogBaseUnits();
    r->left = r->left * b.cx / 4;
    r->right = r->right * b.cx / 4;
    r->top = r->top * b.cy / 8;
    r->bottom = r->bottom * b.cy / 8;
}

WNDPROC dialogProc(DlgProcFn fn) {
    return makeWndProc([fn = std::move(fn)](HWND h, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
        INT_PTR r = fn(h, msg, wp, lp);
        if (msg == WM_INITDIALOG) return r;  // 0: the procedure placed the focus itself
        if (r != 0) return r;
        if (!IsWindow(h)) return 0;
        return DefDlgProc(h, msg, wp, lp);
    });
}

LRESULT DefDlgProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return defDlgProc(hwnd, msg, wParam, lParam);
}

HWND CreateDialogIndirect(const DialogTemplate& t, HWND owner, WNDPROC proc, LPARAM init) {
    InitApplication();
    RECT r{t.x, t.y, t.x + t.cx, t.y + t.cy};
    MapDialogRect(&r);
    bool child = t.style & WS_CHILD;
    HWND dlg = CreateWindowEx(t.exStyle, "#32770", t.caption, t.style & ~DWORD(WS_VISIBLE), r.left, r.top,
                              r.right - r.left, r.bottom - r.top, owner, 0);
    if (!dlg) return nullptr;
    if (proc) SetWindowProc(dlg, proc);
    for (const auto& it : t.items) {
        RECT ir{it.x, it.y, it.x + it.cx, it.y + it.cy};
        MapDialogRect(&ir);
        HWND c = CreateWindowEx(it.exStyle, it.className, it.text, it.style | WS_CHILD, ir.left, ir.top,
                                ir.right - ir.left, ir.bottom - ir.top, dlg, it.id);
        if (!c) {
            DestroyWindow(dlg);
            return nullptr;
        }
    }
    // position: centred on the owner or the screen, else where the template says
    if (!child) {
        QWidget* f = outer(win(dlg));
        if (t.centered || (t.style & DS_CENTER)) {
            QRect area;
            if (Win* ow = win(GetAncestorTop(owner)); ow && outer(ow)->isVisible())
                area = outer(ow)->frameGeometry();
            else if (QScreen* s = QGuiApplication::primaryScreen())
                area = s->availableGeometry();
            if (area.isValid()) f->move(area.center() - QPoint(f->width() / 2, f->height() / 2));
        } else if (Win* ow = win(owner)) {
            // template coordinates count from the owner's window
            RECT orc;
            GetWindowRect(ow->h, &orc);
            f->move(orc.left + r.left, orc.top + r.top);
        }
    }
    std::vector<HWND> stops;
    collectStops(dlg, stops, false);
    HWND first = stops.empty() ? nullptr : stops.front();
    LRESULT focus = SendMessage(dlg, WM_INITDIALOG, WPARAM(first), init);
    if (!IsWindow(dlg)) return nullptr;
    if (focus && first && IsWindow(first)) focusControl(first);
    if (t.style & WS_VISIBLE) ShowWindow(dlg, SW_SHOW);
    return dlg;
}

INT_PTR DialogBoxIndirect(const DialogTemplate& t, HWND owner, WNDPROC proc, LPARAM init) {
    DialogTemplate tt = t;
    // A template asking for a child window with an owner to hold it makes a
    // modal child (an editor over its owner's client area, with no frame of
    // its own); otherwise the dialog is a top window.
    const bool child = (t.style & WS_CHILD) && owner && IsWindow(owner);
    tt.style &= ~DWORD(WS_VISIBLE);
    if (!child) tt.style &= ~DWORD(WS_CHILD);
    HWND dlg = CreateDialogIndirect(tt, owner, proc, init);
    if (!dlg) return -1;
    Win* w = win(dlg);
    Win* const rec = w;  // dead records stay readable
    w->modal = true;
    ++g_modalDepth;
    g_modals.emplace_back(dlg, child);
    HWND prevFocus = GetFocus();
    if (!w->dlgEnded && g_modalHook) {
        if (auto r = g_modalHook(dlg)) {
            if (Win* ww = win(dlg); ww && !ww->dlgEnded) {
                ww->dlgEnded = true;
                ww->dlgResult = *r;
            }
        }
    }
    w = win(dlg);
    if (w && !w->dlgEnded) {
        QWidget* f = outer(w);
        if (!child) f->setWindowModality(Qt::ApplicationModal);
        // the focus chosen at WM_INITDIALOG is applied as the dialog shows
        ShowWindow(dlg, SW_SHOW);
        HWND now = GetFocus();
        if (!now || !(now == dlg || IsChild(dlg, now))) {
            std::vector<HWND> stops;
            collectStops(dlg, stops, false);
            if (!stops.empty()) focusControl(stops.front());
        }
        RunModalLoop([dlg] {
            Win* ww = win(dlg);
            return !ww || ww->dlgEnded;
        });
    }
    INT_PTR result = IDCANCEL;
    if (Win* ww = win(dlg)) {
        result = ww->dlgEnded ? ww->dlgResult : INT_PTR(IDCANCEL);
        DestroyWindow(dlg);
    } else {
        // destroyed from inside (its record stays readable): the result given to EndDialog, if any
        if (rec->dlgEnded) result = rec->dlgResult;
    }
    --g_modalDepth;
    g_modals.erase(std::remove(g_modals.begin(), g_modals.end(), std::make_pair(dlg, child)), g_modals.end());
    if (prevFocus && IsWindow(prevFocus)) SetFocus(prevFocus);
    else if (owner && IsWindow(owner)) SetActiveWindow(owner);
    return result;
}

bool EndDialog(HWND dlg, INT_PTR result) {
    Win* w = win(dlg);
    if (!w) return false;
    w->dlgEnded = true;
    w->dlgResult = result;
    if (!w->modal) ShowWindow(dlg, SW_HIDE);
    // wake the modal loop
    PostMessage(dlg, WM_NULL, 0, 0);
    return true;
}

bool IsModalDialog(HWND dlg) {
    Win* w = win(dlg);
    return w && w->modal;
}

int ModalDepth() {
    return g_modalDepth;
}

HWND GetNextDlgTabItem(HWND dlg, HWND ctl, bool previous) {
    std::vector<HWND> stops;
    collectStops(dlg, stops, false);
    if (stops.empty()) return nullptr;
    size_t i = indexOf(stops, ctl);
    size_t n = stops.size();
    if (i == n) return previous ? stops.back() : stops.front();
    return previous ? stops[(i + n - 1) % n] : stops[(i + 1) % n];
}

HWND GetNextDlgGroupItem(HWND dlg, HWND ctl, bool previous) {
    // the group: siblings from the nearest WS_GROUP at or before ctl to the next WS_GROUP
    HWND parent = GetParent(ctl);
    if (!parent) return ctl;
    auto sibs = GetChildren(parent);
    size_t i = indexOf(sibs, ctl);
    if (i == sibs.size()) return ctl;
    size_t first = i;
    while (first > 0 && !(GetWindowStyle(sibs[first]) & WS_GROUP)) --first;
    size_t last = i;
    while (last + 1 < sibs.size() && !(GetWindowStyle(sibs[last + 1]) & WS_GROUP)) ++last;
    size_t n = last - first + 1;
    for (size_t k = 1; k < n; ++k) {
        size_t j = previous ? first + (i - first + n - k) % n : first + (i - first + k) % n;
        HWND c = sibs[j];
        if (IsWindowVisible(c) && IsWindowEnabled(c)) return c;
    }
    (void)dlg;
    return ctl;
}

HWND FindMnemonic(HWND dlg, char letter, HWND exclude) {
    if (!letter) return nullptr;
    letter = char(upperChar(static_cast<unsigned char>(letter)));
    std::vector<HWND> all;
    collectStops(dlg, all, true);
    for (size_t i = 0; i < all.size(); ++i) {
        HWND c = all[i];
        if (c == exclude) continue;
        Win* w = win(c);
        if (!w) continue;
        bool label = w->kind == Kind::Static || w->kind == Kind::GroupBox;
        if (label && (w->style & SS_NOPREFIX) && w->kind == Kind::Static) continue;
        if (mnemonicOf(GetWindowText(c)) != letter) continue;
        if (!label) return c;
        for (size_t j = i + 1; j < all.size(); ++j) {
            Win* nw = win(all[j]);
            if (nw && nw->kind != Kind::Static && nw->kind != Kind::GroupBox) return all[j];
        }
        return nullptr;
    }
    return nullptr;
}

bool SetDlgItemText(HWND dlg, int id, std::string_view text) {
    HWND c = GetDlgItem(dlg, id);
    return c && SetWindowText(c, text);
}

std::string GetDlgItemText(HWND dlg, int id) {
    HWND c = GetDlgItem(dlg, id);
    return c ? GetWindowText(c) : std::string();
}

bool CheckDlgButton(HWND dlg, int id, UINT check) {
    HWND c = GetDlgItem(dlg, id);
    if (!c) return false;
    SendMessage(c, BM_SETCHECK, check, 0);
    return true;
}

UINT IsDlgButtonChecked(HWND dlg, int id) {
    HWND c = GetDlgItem(dlg, id);
    return c ? UINT(SendMessage(c, BM_GETCHECK, 0, 0)) : 0;
}

bool CheckRadioButton(HWND dlg, int first, int last, int check) {
    for (int id = first; id <= last; ++id)
        if (HWND c = GetDlgItem(dlg, id)) SendMessage(c, BM_SETCHECK, id == check ? 1 : 0, 0);
    return true;
}

void setModalHook(ModalHook hook) {
    g_modalHook = std::move(hook);
}


}  // namespace ctb::kit
