// Message boxes built as kit dialogs, so they run through the same
// procedures and keyboard handling as every other dialog.
#include "kit/msgbox.h"

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QStyle>
#include <QWidget>

#include <algorithm>

#include "kit/dialog.h"
#include "kit/internal.h"
#include "rt/codepage.h"
#include "rt/prompt.h"

namespace ctb::kit {

namespace {

// Set by setMessageBoxHook; while it is empty, every MessageBox call shows a real box.
BoxHook g_boxHook;
// The single wait box made by WaitOn, or null when none is up; WaitOff destroys it and resets
// this.
HWND g_wait = nullptr;

// A button's command id, which is also the box's answer, and its caption in UTF-8. The caption is
// converted to the Windows code page only when the dialog items are built.
struct Btn {
    int id;
    const char* utf8;
};

// The buttons in left-to-right order for the MB_TYPEMASK part of type. Every other type, MB_OK
// included, gets a single OK, so the list is never empty.
std::vector<Btn> buttonsOf(UINT type) {
    switch (type & MB_TYPEMASK) {
        case MB_OKCANCEL: return {{IDOK, "OK"}, {IDCANCEL, "Annulla"}};
        case MB_ABORTRETRYIGNORE: return {{IDABORT, "&Interrompi"}, {IDRETRY, "&Riprova"}, {IDIGNORE, "&Ignora"}};
        case MB_YESNOCANCEL: return {{IDYES, "&Sì"}, {IDNO, "&No"}, {IDCANCEL, "Annulla"}};
        case MB_YESNO: return {{IDYES, "&Sì"}, {IDNO, "&No"}};
        case MB_RETRYCANCEL: return {{IDRETRY, "&Riprova"}, {IDCANCEL, "Annulla"}};
        default: return {{IDOK, "OK"}};
    }
}

}  // namespace

int MessageBox(HWND owner, std::string_view text, std::string_view caption, UINT type) {
    InitApplication();
    if (!owner) owner = GetActiveWindow();
    std::string t(text), c(caption);
    // The hook receives the owner after the active-window substitution and copies of the texts. An
    // answer of nullopt lets the box be shown as usual.
    if (g_boxHook)
        if (auto r = g_boxHook(owner, t, c, type)) return *r;
    auto buttons = buttonsOf(type);
    // MB_DEFMASK holds the default button in steps of 0x100, so shifting by 8 gives its index:
    // MB_DEFBUTTON2 (0x100) gives 1, which is the No of a Yes/No box. An index past the buttons
    // falls on the last button; buttonsOf never answers an empty list, so size() - 1 cannot wrap.
    size_t def = std::min<size_t>((type & MB_DEFMASK) >> 8, buttons.size() - 1);

    // layout in pixels, then dialog units (2 pixels each for controls); the
    // text keeps its line ends ("\r\n", "\n" or a lone "\r")
    QFontMetrics fm(QApplication::font());
    QString shown = detail::toQ(t);
    // Line ends are normalised before measuring, so "a\r\nb" counts as two lines, not three.
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // Word wrap happens at 420 px; 2000 only bounds the height.
    QRect tr = fm.boundingRect(QRect(0, 0, 420, 2000), Qt::TextWordWrap, shown);
    QStyle::StandardPixmap iconKind = QStyle::SP_CustomBase;
    switch (type & MB_ICONMASK) {
        case MB_ICONSTOP: iconKind = QStyle::SP_MessageBoxCritical; break;
        case MB_ICONQUESTION: iconKind = QStyle::SP_MessageBoxQuestion; break;
        case MB_ICONEXCLAMATION: iconKind = QStyle::SP_MessageBoxWarning; break;
        case MB_ICONINFORMATION: iconKind = QStyle::SP_MessageBoxInformation; break;
        default: break;
    }
    bool icon = iconKind != QStyle::SP_CustomBase;
    // A 32 px icon plus a 12 px gap before the text.
    int iconW = icon ? 32 + 12 : 0;
    int textW = std::max(tr.width() + 8, 120);
    // The text area is at least one line high and, with an icon, at least as tall as the 32 px
    // icon.
    int textH = std::max({tr.height() + 4, fm.height() + 4, icon ? 32 : 0});
    int btnW = 80, btnH = 26, gap = 8, margin = 14;
    // For example, Yes/No/Cancel gives 3*80 + 2*8 = 256 px.
    int rowW = int(buttons.size()) * btnW + int(buttons.size() - 1) * gap;
    // wide enough for the caption too, as a window manager draws it (a
    // bold face a little larger than the windows' own) beside its icon and
    // buttons: a caption cut in the middle hides the program's name
    QFont titleFont = QApplication::font();
    titleFont.setBold(true);
    titleFont.setPixelSize(std::max(13, titleFont.pixelSize() + 2));
    // For example, a caption 200 px wide in the bold face needs 200*11/10 + 150 = 370 px.
    int captionW = QFontMetrics(titleFont).horizontalAdvance(detail::toQ(c)) * 11 / 10 + 150;
    int w = std::max({iconW + textW, rowW, captionW}) + 2 * margin;
    // Whichever of text, button row or caption is widest sets the width; the text area is then
    // widened to fill that width.
    textW = w - 2 * margin - iconW;
    int h = margin + textH + margin + btnH + margin;
    DialogTemplate tpl;
    tpl.caption = c;
    tpl.centered = true;
    // Every pixel measure is halved here and below, because a dialog unit is 2 pixels for
    // controls.
    tpl.cx = w / 2;
    tpl.cy = h / 2;
    constexpr int kIconId = 20;
    // 16x16 units is the 32 px icon. The id lets WM_INITDIALOG find this label and put the style's
    // pixmap on it.
    if (icon)
        tpl.items.push_back(DialogItem{"STATIC", "", kIconId, WS_CHILD | WS_VISIBLE | SS_ICON, 0, margin / 2, margin / 2,
                                       16, 16});
    tpl.items.push_back(DialogItem{"STATIC", t, -1, WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, 0,
                                   (margin + iconW) / 2, margin / 2, textW / 2, textH / 2});
    int x = (w - rowW) / 2;
    for (size_t i = 0; i < buttons.size(); ++i) {
        // Only the button at index def gets the default look, and only the first starts a tab
        // group, so arrow keys move within the row.
        DWORD st = WS_CHILD | WS_VISIBLE | WS_TABSTOP | (i == def ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
        if (i == 0) st |= WS_GROUP;
        tpl.items.push_back(DialogItem{"BUTTON", cp1252(buttons[i].utf8), buttons[i].id, st, 0, x / 2,
                                       (margin + textH + margin) / 2, btnW / 2, btnH / 2});
        x += btnW + gap;
    }
    bool hasCancel = std::any_of(buttons.begin(), buttons.end(), [](const Btn& b) { return b.id == IDCANCEL; });
    bool onlyOk = buttons.size() == 1;
    int defId = buttons[def].id;
    auto proc = dialogProc([=](HWND dlg, UINT msg, WPARAM wp, LPARAM) -> INT_PTR {
        if (msg == WM_INITDIALOG) {
            if (icon)
                if (auto* lb = qobject_cast<QLabel*>(widgetOf(GetDlgItem(dlg, kIconId))))
                    lb->setPixmap(QApplication::style()->standardIcon(iconKind).pixmap(32, 32));
            SetFocus(GetDlgItem(dlg, defId));
            return 0;  // the focus is placed
        }
        if (msg == WM_COMMAND) {
            int id = LOWORD(wp);
            // Escape or closing the window sends IDCANCEL. Without a Cancel button it answers IDOK
            // for an OK-only box, and otherwise it is swallowed so the box stays open.
            if (id == IDCANCEL && !hasCancel) {
                if (onlyOk) EndDialog(dlg, IDOK);
                return 1;
            }
            for (const auto& b : buttons)
                if (b.id == id) {
                    EndDialog(dlg, id);
                    return 1;
                }
            // Commands from other ids are consumed without ending the box.
            return 1;
        }
        return 0;
    });
    INT_PTR r = DialogBoxIndirect(tpl, owner, proc, 0);
    // A negative result from DialogBoxIndirect becomes the box's cancel answer: IDCANCEL if there
    // is a Cancel button, otherwise the last button, which is IDNO for Yes/No and IDOK for an OK
    // box.
    if (r < 0) return hasCancel ? IDCANCEL : buttons.back().id;
    return int(r);
}

void MsgInfo(std::string_view text, std::string_view caption) {
    MessageBox(nullptr, text, caption, MB_OK | MB_ICONINFORMATION);
}

void MsgAlert(std::string_view text, std::string_view caption) {
    MessageBox(nullptr, text, caption, MB_OK | MB_ICONEXCLAMATION);
}

void MsgStop(std::string_view text, std::string_view caption) {
    MessageBox(nullptr, text, caption, MB_OK | MB_ICONSTOP);
}

bool MsgYesNo(std::string_view text, std::string_view caption) {
    return MessageBox(nullptr, text, caption, MB_YESNO | MB_ICONQUESTION) == IDYES;
}

bool MsgNoYes(std::string_view text, std::string_view caption) {
    return MessageBox(nullptr, text, caption, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}

bool MsgRetryCancel(std::string_view text, std::string_view caption) {
    return MessageBox(nullptr, text, caption, MB_RETRYCANCEL | MB_ICONQUESTION) == IDRETRY;
}

void WaitOn(std::string_view text, std::string_view caption) {
    // An earlier wait box is removed first, so at most one exists.
    WaitOff();
    DialogTemplate tpl;
    tpl.caption = std::string(caption);
    tpl.style = WS_POPUP | WS_CAPTION | WS_VISIBLE;
    tpl.centered = true;
    tpl.cx = 130;
    tpl.cy = 30;
    tpl.items.push_back(DialogItem{"STATIC", std::string(text), -1, WS_CHILD | WS_VISIBLE | SS_CENTER | SS_NOPREFIX, 0,
                                   5, 8, 120, 16});
    // The box is modeless and has no procedure, owned by whatever window is active now; the handle
    // is kept only so WaitOff can destroy it.
    g_wait = CreateDialogIndirect(tpl, GetActiveWindow(), nullptr, 0);
    // Queued events get their turn before returning, while the caller goes on with its work.
    ProcessPendingMessages();
}

void WaitOff() {
    // The handle may already have been destroyed elsewhere, so it is checked before DestroyWindow.
    if (g_wait && IsWindow(g_wait)) DestroyWindow(g_wait);
    g_wait = nullptr;
}

void installPrompts() {
    auto& p = ctb::prompts();
    // Substitutes each box's default title when the prompt gives an empty caption.
    auto cap = [](const std::string& c, const char* def) { return c.empty() ? std::string(def) : c; };
    p.info = [cap](const std::string& t, const std::string& c) { MsgInfo(t, cap(c, "Information")); };
    p.alert = [cap](const std::string& t, const std::string& c) { MsgAlert(t, cap(c, "Alert")); };
    p.stop = [cap](const std::string& t, const std::string& c) { MsgStop(t, cap(c, "Stop")); };
    p.yesNo = [cap](const std::string& t, const std::string& c) { return MsgYesNo(t, cap(c, "Select an option")); };
    p.noYes = [cap](const std::string& t, const std::string& c) { return MsgNoYes(t, cap(c, "Select an option")); };
    p.retryCancel = [cap](const std::string& t, const std::string& c) {
        return MsgRetryCancel(t, cap(c, "Select an option"));
    };
    // Wait captions are passed through as given; an empty one stays empty.
    p.waitShow = [](const std::string& t, const std::string& c) { WaitOn(t, c); };
    p.waitHide = [] { WaitOff(); };
}

std::string OemToAnsi(std::string_view oem) {
    return ctb::oemToAnsi(oem);
}

std::string AnsiToOem(std::string_view ansi) {
    return ctb::ansiToOem(ansi);
}

void setMessageBoxHook(BoxHook hook) {
    g_boxHook = std::move(hook);
}

}  // namespace ctb::kit
