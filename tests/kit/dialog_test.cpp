/*
 * Checks the kit's dialog manager on dialog templates. Dialogs run modally with DialogBoxIndirect
 * or modelessly, while scripts given to harness->onDialog receive each dialog and type into it,
 * click it or end it. The logging procedure records each button command with how its sender
 * matches the control. That lets keyboard navigation, default buttons, nested and unscripted modal
 * dialogs, radio groups and windows opened over a dialog be told apart by the log and the return
 * value.
 */
#include <QPushButton>

#include "support/window_fixture.h"

using namespace ctb::kit;

namespace {

// Two labelled edits, ids 10 and 11, followed by OK and Cancel buttons. The labels carry mnemonics
// and id -1, and withDefault decides whether OK has BS_DEFPUSHBUTTON. Items are listed in tab
// order, with OK at index 4.
DialogTemplate form(bool withDefault) {
    DialogTemplate t;
    t.caption = "Scheda";
    t.cx = 200;
    t.cy = 100;
    t.items = {
        {"STATIC", "&Codice", -1, WS_CHILD | WS_VISIBLE, 0, 5, 5, 40, 10},
        {"EDIT", "", 10, WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 50, 5, 60, 12},
        {"STATIC", "&Nome", -1, WS_CHILD | WS_VISIBLE, 0, 5, 20, 40, 10},
        {"EDIT", "", 11, WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 50, 20, 60, 12},
        {"BUTTON", "&Ok", IDOK, WS_CHILD | WS_VISIBLE | WS_TABSTOP | (withDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON), 0, 50, 60, 40, 14},
        {"BUTTON", "Annulla", IDCANCEL, WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 100, 60, 40, 14},
    };
    return t;
}

// Logs every command; ends the dialog on command 2 only.
WNDPROC logging(MsgLog& log) {
    // Only BN_CLICKED commands are logged. Each is marked ctl when lParam is the dialog's item of
    // that id, other for another handle and 0 when there is none; IDCANCEL ends the dialog with 2.
    // The log is held by reference, so it must outlive the dialog.
    return dialogProc([&log](HWND dlg, UINT m, WPARAM w, LPARAM l) -> INT_PTR {
        if (m == WM_COMMAND && HIWORD(w) == BN_CLICKED) {
            int id = LOWORD(w);
            log.add("cmd" + std::to_string(id) + (l ? (HWND(l) == GetDlgItem(dlg, id) ? ":ctl" : ":other") : ":0"));
            if (id == IDCANCEL) EndDialog(dlg, 2);
            return 1;
        }
        return 0;
    });
}

}  // namespace

using KitDialog = KitTest;

// With no dialog given, 10 template units map to 20 pixels on each axis.
TEST_F(KitDialog, TemplateUnitsAreTwoPixelsForControls) {
    RECT r{0, 0, 10, 10};
    MapDialogRect(&r);
    EXPECT_EQ(r, (RECT{0, 0, 20, 20}));
}

TEST_F(KitDialog, TabShiftTabMnemonicsEnterAndEscape) {
    MsgLog log;
    HWND e10 = nullptr, e11 = nullptr;
    std::vector<HWND> focus;
    // Item handles are taken inside the script, while the dialog exists; after it returns they are
    // only compared.
    harness->onDialog([&](HWND dlg) {
        e10 = GetDlgItem(dlg, 10);
        e11 = GetDlgItem(dlg, 11);
        focus.push_back(GetFocus());              // the first tab stop
        kt::pressKey(VK_TAB);
        focus.push_back(GetFocus());
        kt::pressKey(VK_TAB, kt::Shift);
        focus.push_back(GetFocus());
        kt::pressKey('N', kt::Alt);               // the label's mnemonic reaches the field after it
        focus.push_back(GetFocus());
        kt::typeText("Rossi");
        kt::pressKey(VK_RETURN);                  // the default button
        // Escape clicks Cancel, logged as cmd2:ctl, which ends the dialog with 2; the Enter before
        // it logged cmd1:ctl without ending it.
        kt::pressKey(VK_ESCAPE);
    });
    INT_PTR r = DialogBoxIndirect(form(true), nullptr, logging(log));
    EXPECT_EQ(r, 2);
    EXPECT_EQ(focus, (std::vector<HWND>{e10, e11, e10, e11}));
    EXPECT_EQ(log.joined(), "cmd1:ctl cmd2:ctl");
    EXPECT_FALSE(IsWindow(e10));
}

// The button drawn as the default is the one Enter presses: a push button
// with the focus, else the dialog's default one.
TEST_F(KitDialog, TheButtonDrawnAsDefaultIsTheOneEnterPresses) {
    MsgLog log;
    // Reads the Qt widget behind each button and concatenates the ids drawn as default, so 1 means
    // OK and 2 means Annulla.
    auto drawnDefault = [](HWND dlg) {
        std::string out;
        for (int id : {IDOK, IDCANCEL})
            if (auto* pb = qobject_cast<QPushButton*>(widgetOf(GetDlgItem(dlg, id))); pb && pb->isDefault())
                out += std::to_string(id);
        return out;
    };
    std::vector<std::string> drawn;
    harness->onDialog([&](HWND dlg) {
        drawn.push_back(drawnDefault(dlg));   // on the first field: OK
        SetFocus(GetDlgItem(dlg, IDCANCEL));
        drawn.push_back(drawnDefault(dlg));   // on "Annulla": that one
        SetFocus(GetDlgItem(dlg, 10));
        drawn.push_back(drawnDefault(dlg));   // back on a field: OK again
        // Enter on a field presses OK; once Annulla has the focus, Enter presses Annulla and ends
        // the dialog.
        kt::pressKey(VK_RETURN);
        SetFocus(GetDlgItem(dlg, IDCANCEL));
        kt::pressKey(VK_RETURN);
    });
    EXPECT_EQ(DialogBoxIndirect(form(true), nullptr, logging(log)), 2);
    EXPECT_EQ(drawn, (std::vector<std::string>{"1", "2", "1"}));
    EXPECT_EQ(log.joined(), "cmd1:ctl cmd2:ctl");
}

TEST_F(KitDialog, EnterWithoutDefaultButtonSendsCommandOneWithoutControl) {
    MsgLog log;
    harness->onDialog([&](HWND dlg) {
        kt::pressKey(VK_RETURN);
        SendMessage(dlg, WM_SYSCOMMAND, SC_CLOSE, 0);  // the close box
    });
    DialogTemplate t = form(false);
    // Index 4 is the OK button, so Enter finds no button and sends IDOK with no control, logged as
    // cmd1:0; the close box then sends Annulla's command.
    t.items.erase(t.items.begin() + 4);  // no OK button at all
    EXPECT_EQ(DialogBoxIndirect(t, nullptr, logging(log)), 2);
    EXPECT_EQ(log.joined(), "cmd1:0 cmd2:ctl");
}

TEST_F(KitDialog, ModalNestedInModalReturnsAndOuterLoopGoesOn) {
    INT_PTR inner = 0;
    bool outerSawPost = false;
    DialogTemplate t;
    t.caption = "Esterno";
    t.cx = 100;
    t.cy = 50;
    auto outerProc = dialogProc([&](HWND dlg, UINT m, WPARAM, LPARAM) -> INT_PTR {
        if (m == WM_USER + 9) {
            outerSawPost = true;
            EndDialog(dlg, 5);
            return 1;
        }
        return 0;
    });
    harness->onDialog([&](HWND outer) {
        // Registered before the inner dialog opens, so this script runs for the inner dialog while
        // both loops are live.
        harness->onDialog([](HWND in) {
            EXPECT_EQ(ModalDepth(), 2);
            EndDialog(in, 7);
        });
        DialogTemplate it;
        it.caption = "Interno";
        it.cx = 50;
        it.cy = 20;
        inner = DialogBoxIndirect(it, outer, nullptr);
        EXPECT_TRUE(IsWindow(outer));
        // A message posted after the inner loop returns is still dispatched by the outer loop,
        // whose procedure ends the dialog with 5.
        PostMessage(outer, WM_USER + 9);
    });
    EXPECT_EQ(DialogBoxIndirect(t, nullptr, outerProc), 5);
    EXPECT_EQ(inner, 7);
    EXPECT_TRUE(outerSawPost);
    EXPECT_EQ(ModalDepth(), 0);
}

TEST_F(KitDialog, UnscriptedModalDialogIsCancelledAndReported) {
    // Drops the fixture's harness so that a local one with a report callback takes its place for
    // this block.
    harness.reset();
    std::vector<std::string> reports;
    {
        kt::Harness h([&](const std::string& s) { reports.push_back(s); });
        DialogTemplate t;
        t.caption = "Nessuno";
        t.cx = 50;
        t.cy = 20;
        EXPECT_EQ(DialogBoxIndirect(t, nullptr, nullptr), IDCANCEL);
        ASSERT_EQ(h.dialogs().size(), 1u);
        EXPECT_FALSE(h.dialogs()[0].scripted);
    }
    // Checked after the local harness is destroyed; the single report names the dialog's caption.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("Nessuno"), std::string::npos);
    harness = std::make_unique<kt::Harness>();
}

TEST_F(KitDialog, ModelessDialogRunsAlongside) {
    MsgLog log;
    DialogTemplate t = form(true);
    // The added WS_VISIBLE shows the dialog on creation. No modal loop runs, and the focus lands
    // on the first tab stop, id 10.
    t.style |= WS_VISIBLE;
    HWND dlg = keep(CreateDialogIndirect(t, nullptr, logging(log)));
    ASSERT_TRUE(dlg);
    EXPECT_TRUE(IsWindowVisible(dlg));
    EXPECT_EQ(GetFocus(), GetDlgItem(dlg, 10));
    kt::pressKey(VK_RETURN);
    EXPECT_EQ(log.joined(), "cmd1:ctl");
}

TEST_F(KitDialog, RadioGroupArrowsAndAutoCheck) {
    DialogTemplate t;
    t.caption = "Scelta";
    t.cx = 100;
    t.cy = 80;
    DWORD r = WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON;
    // WS_GROUP on the first radio button and on OK makes 21 and 22 one group, so the arrow keys
    // move only between them.
    t.items = {
        {"BUTTON", "&Mensile", 21, r | WS_GROUP | WS_TABSTOP, 0, 5, 5, 60, 10},
        {"BUTTON", "&Trimestrale", 22, r, 0, 5, 20, 60, 10},
        {"BUTTON", "OK", IDOK, WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_DEFPUSHBUTTON, 0, 5, 40, 40, 14},
    };
    std::vector<UINT> states;
    harness->onDialog([&](HWND dlg) {
        CheckRadioButton(dlg, 21, 22, 21);
        SetFocus(GetDlgItem(dlg, 21));
        // Down moves to 22 and, since these are auto radio buttons, checks it and clears 21.
        kt::pressKey(VK_DOWN);
        states = {IsDlgButtonChecked(dlg, 21), IsDlgButtonChecked(dlg, 22)};
        // The mnemonic of Mensile checks 21 again, giving the states 0, 1, 1.
        kt::pressKey('M', kt::Alt);
        states.push_back(IsDlgButtonChecked(dlg, 21));
        EndDialog(dlg, 1);
    });
    DialogBoxIndirect(t, nullptr, nullptr);
    EXPECT_EQ(states, (std::vector<UINT>{0, 1, 1}));
}

// A window opened while a modal dialog runs (a print preview from a
// dialog's list) takes clicks and keys: it is not blocked by the dialog
// under it, and the dialog takes them again once it is gone.
TEST_F(KitDialog, AWindowOpenedFromAModalDialogTakesInput) {
    int clicks = 0;
    WindowClass wc;
    wc.name = "KITOVERMODAL";
    wc.proc = makeWndProc([&](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m == WM_LBUTTONDOWN) ++clicks;
        return DefWindowProc(h, m, w, l);
    });
    if (!IsClassRegistered(wc.name)) RegisterClass(wc);
    MsgLog log;
    harness->onDialog([&](HWND dlg) {
        HWND top = CreateWindowEx(0, "KITOVERMODAL", "Anteprima", WS_OVERLAPPEDWINDOW, 10, 10, 300, 200, nullptr, 0);
        ShowWindow(top, SW_SHOWMAXIMIZED);
        kt::pump();
        kt::click(top, 40, 40);
        kt::pump();
        EXPECT_EQ(clicks, 1);
        DestroyWindow(top);
        kt::pump();
        // Once the window is gone, a click on Cancel reaches the dialog and ends it with 2.
        kt::click(GetDlgItem(dlg, IDCANCEL), 4, 4);
    });
    EXPECT_EQ(DialogBoxIndirect(form(true), nullptr, logging(log)), 2);
    EXPECT_EQ(log.joined(), "cmd2:ctl");
}
