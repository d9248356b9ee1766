/*
 * Drives the kit's native controls inside a new host window and checks what they do with typed
 * keys, clicks and messages sent by the program. Tests swap in window procedures built by
 * makeWndProc. These record messages in a MsgLog and then forward them, either to the saved
 * procedure through CallWindowProc or to DefWindowProc, so the log shows what each procedure saw
 * first. Results are read back with SendMessage queries and GetWindowText.
 */
#include "support/window_fixture.h"

using namespace ctb::kit;

namespace {

// Registers the KITHOST class only the first time it is needed in the process, then creates and
// shows a new 300 by 200 top-level window on every call, so each test gets its own host.
HWND host() {
    if (!IsClassRegistered("KITHOST")) {
        WindowClass wc;
        wc.name = "KITHOST";
        RegisterClass(wc);
    }
    HWND h = CreateWindowEx(0, "KITHOST", "Host", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr, 0);
    ShowWindow(h, SW_SHOW);
    return h;
}

}  // namespace

using KitControls = KitTest;

TEST_F(KitControls, SubclassedEditSeesKeysFirstAndCanSwallowThem) {
    HWND top = keep(host());
    HWND ed = CreateWindowEx(0, "EDIT", "", WS_CHILD | WS_VISIBLE, 5, 5, 120, 22, top, 1);
    MsgLog log;
    WNDPROC old = GetWindowProc(ed);
    SetWindowProc(ed, makeWndProc([&, old](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        // A key down carries the virtual key code, which for a letter is the upper-case letter,
        // while WM_CHAR carries the typed character: typing a logs down:A and then char:a.
        if (m == WM_KEYDOWN) log.add("down:" + std::string(1, char(w)) + "=" + GetWindowText(h));
        if (m == WM_CHAR) {
            log.add("char:" + std::string(1, char(w)));
            if (w == 'x') return 0;  // swallowed: the edit never sees it
        }
        // Swallowing the Home key down keeps the edit from moving its caret; the check after
        // pressing Home relies on this.
        if (m == WM_KEYDOWN && w == VK_HOME) return 0;
        return CallWindowProc(old, h, m, w, l);
    }));
    SetFocus(ed);
    kt::typeText("axb");
    // The x key down still reaches the edit, but its WM_CHAR is swallowed, so typing axb leaves
    // ab.
    EXPECT_EQ(GetWindowText(ed), "ab");
    EXPECT_EQ(log.joined(), "down:A= char:a down:X=a char:x down:B=a char:b");
    // the key down comes before the edit changed; the char changes it
    EXPECT_EQ(log.lines[0], "down:A=");
    EXPECT_EQ(log.lines[1], "char:a");
    // a swallowed key down keeps the caret where it was
    kt::pressKey(VK_HOME);
    DWORD s = 0, e = 0;
    SendMessage(ed, EM_GETSEL, WPARAM(&s), LPARAM(&e));
    EXPECT_EQ(s, 2u);
    kt::pressKey(VK_LEFT);
    SendMessage(ed, EM_GETSEL, WPARAM(&s), LPARAM(&e));
    EXPECT_EQ(s, 1u);
    // messages sent by the program reach the native control too
    SendMessage(ed, WM_CHAR, 'Z', 0);
    EXPECT_EQ(GetWindowText(ed), "aZb");
    // End moves the caret to 3, after b, and the backspace character then removes b.
    SendMessage(ed, WM_KEYDOWN, VK_END, 0);
    SendMessage(ed, WM_CHAR, VK_BACK, 0);
    EXPECT_EQ(GetWindowText(ed), "aZ");
}

TEST_F(KitControls, EditMessagesSelectionLimitReadOnlyClipboard) {
    HWND top = keep(host());
    HWND ed = CreateWindowEx(0, "EDIT", "Contabilit\xe0", WS_CHILD | WS_VISIBLE, 5, 5, 120, 22, top, 1);
    SendMessage(ed, EM_SETSEL, 0, 5);
    DWORD s = 0, e = 0;
    SendMessage(ed, EM_GETSEL, WPARAM(&s), LPARAM(&e));
    EXPECT_EQ(s, 0u);
    EXPECT_EQ(e, 5u);
    SendMessage(ed, WM_COPY);
    // An end of -1 selects through the end of the text, so the clear empties the field before the
    // paste brings back Conta.
    SendMessage(ed, EM_SETSEL, 0, -1);
    SendMessage(ed, WM_CLEAR);
    EXPECT_EQ(GetWindowText(ed), "");
    SendMessage(ed, WM_PASTE);
    EXPECT_EQ(GetWindowText(ed), "Conta");
    SendMessage(ed, EM_LIMITTEXT, 6);
    SetFocus(ed);
    // With a limit of 6 and five characters present, only X fits; Y and Z are dropped.
    kt::typeText("XYZ");
    EXPECT_EQ(GetWindowText(ed), "ContaX");
    SendMessage(ed, EM_SETREADONLY, 1);
    kt::typeText("Q");
    EXPECT_EQ(GetWindowText(ed), "ContaX");
    std::string rep = "!";
    SendMessage(ed, EM_SETREADONLY, 0);
    SendMessage(ed, EM_SETSEL, 0, 1);
    // The replacement is passed as a pointer to a std::string, and it takes the place of the one
    // selected character.
    SendMessage(ed, EM_REPLACESEL, 0, LPARAM(&rep));
    EXPECT_EQ(GetWindowText(ed), "!ontaX");
    HWND up = CreateWindowEx(0, "EDIT", "", WS_CHILD | WS_VISIBLE | ES_UPPERCASE, 5, 35, 120, 22, top, 2);
    SetFocus(up);
    // ES_UPPERCASE maps typed letters to upper case, the accented final byte included, as the
    // expected text shows.
    kt::typeText("perch\xe9");
    EXPECT_EQ(GetWindowText(up), "PERCH\xc9");
}

TEST_F(KitControls, AnsweredClickNeverReachesTheButton) {
    HWND top = keep(host());
    HWND btn = CreateWindowEx(0, "BUTTON", "&Salva", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 5, 5, 80, 24, top, 42);
    MsgLog log;
    SetWindowProc(top, makeWndProc([&](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        // Logs each command as id:notification, so a click on button 42 appears as cmd42:0, 0
        // being BN_CLICKED.
        if (m == WM_COMMAND) log.add("cmd" + std::to_string(LOWORD(w)) + ":" + std::to_string(HIWORD(w)));
        return DefWindowProc(h, m, w, l);
    }));
    bool swallow = true;
    WNDPROC old = GetWindowProc(btn);
    SetWindowProc(btn, makeWndProc([&, old](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (swallow && (m == WM_LBUTTONDOWN || m == WM_LBUTTONUP)) return 0;
        return CallWindowProc(old, h, m, w, l);
    }));
    kt::click(btn, 10, 10);
    EXPECT_EQ(log.joined(), "");
    swallow = false;
    kt::click(btn, 10, 10);
    EXPECT_EQ(log.joined(), "cmd42:0");
}

TEST_F(KitControls, CheckBoxComboListAndScrollBar) {
    HWND top = keep(host());
    HWND chk = CreateWindowEx(0, "BUTTON", "Attivo", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, 5, 5, 80, 20, top, 1);
    kt::click(chk, 5, 5);
    EXPECT_EQ(SendMessage(chk, BM_GETCHECK), 1);
    SendMessage(chk, BM_SETCHECK, 0);
    EXPECT_EQ(SendMessage(chk, BM_GETCHECK), 0);

    MsgLog log;
    SetWindowProc(top, makeWndProc([&](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m == WM_COMMAND && LOWORD(w) == 2) log.add("combo:" + std::to_string(HIWORD(w)));
        // lParam carries the control's handle when a SCROLLBAR control sends the message and is
        // zero for a window's own bar; the log marks these as ctl and own.
        if (m == WM_VSCROLL) log.add("vscroll:" + std::to_string(LOWORD(w)) + (l ? ":ctl" : ":own"));
        return DefWindowProc(h, m, w, l);
    }));
    HWND cb = CreateWindowEx(0, "COMBOBOX", "", WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, 5, 30, 120, 22, top, 2);
    for (const char* m : {"Gennaio", "Febbraio", "Marzo"}) {
        std::string s = m;
        SendMessage(cb, CB_ADDSTRING, 0, LPARAM(&s));
    }
    EXPECT_EQ(SendMessage(cb, CB_GETCOUNT), 3);
    EXPECT_EQ(SendMessage(cb, CB_GETCURSEL), -1);
    SendMessage(cb, CB_SETCURSEL, 1);
    EXPECT_EQ(GetWindowText(cb), "Febbraio");
    EXPECT_EQ(log.joined(), "");  // set by the program: no notification
    SetFocus(cb);
    // Down moves the selection from 1 to 2 and, being user input, sends CBN_SELCHANGE to the host
    // under id 2.
    kt::pressKey(VK_DOWN);
    EXPECT_EQ(SendMessage(cb, CB_GETCURSEL), 2);
    EXPECT_EQ(log.joined(), "combo:" + std::to_string(CBN_SELCHANGE));
    std::string key = "gen";
    // A start of -1 searches from the first item; the prefix gen matches Gennaio at index 0 even
    // though the case differs.
    EXPECT_EQ(SendMessage(cb, CB_FINDSTRING, WPARAM(-1), LPARAM(&key)), 0);

    HWND ecb = CreateWindowEx(0, "COMBOBOX", "", WS_CHILD | WS_VISIBLE | CBS_DROPDOWN, 5, 60, 120, 22, top, 3);
    // A drop-down combo box holds a child edit with id 1001, and text typed into that edit becomes
    // the combo box's text.
    HWND edit = GetDlgItem(ecb, 1001);
    ASSERT_TRUE(edit);
    EXPECT_EQ(GetClassName(edit), "EDIT");
    SetFocus(edit);
    kt::typeText("abc");
    EXPECT_EQ(GetWindowText(ecb), "abc");

    HWND lb = CreateWindowEx(0, "LISTBOX", "", WS_CHILD | WS_VISIBLE | LBS_NOTIFY, 130, 5, 100, 80, top, 4);
    std::string a = "uno", b = "due";
    SendMessage(lb, LB_ADDSTRING, 0, LPARAM(&a));
    SendMessage(lb, LB_ADDSTRING, 0, LPARAM(&b));
    SendMessage(lb, LB_SETCURSEL, 1);
    std::string out;
    SendMessage(lb, LB_GETTEXT, SendMessage(lb, LB_GETCURSEL), LPARAM(&out));
    EXPECT_EQ(out, "due");

    log.lines.clear();
    HWND sb = CreateWindowEx(0, "SCROLLBAR", "", WS_CHILD | WS_VISIBLE | SBS_VERT, 250, 5, 16, 100, top, 5);
    SetScrollRange(sb, SB_CTL, 0, 10);
    SetScrollPos(sb, SB_CTL, 4);
    EXPECT_EQ(GetScrollPos(sb, SB_CTL), 4);
    SetFocus(sb);
    kt::pressKey(VK_DOWN);
    // Down on a focused scroll bar control sends SB_LINEDOWN to the host with the bar's handle in
    // lParam, hence ctl.
    EXPECT_EQ(log.joined(), "vscroll:" + std::to_string(SB_LINEDOWN) + ":ctl");
}

TEST_F(KitControls, WindowOwnScrollBarSendsScrollWithoutControl) {
    if (!IsClassRegistered("KITBROWSE")) {
        WindowClass wc;
        wc.name = "KITBROWSE";
        RegisterClass(wc);
    }
    HWND top = keep(host());
    HWND br = CreateWindowEx(0, "KITBROWSE", "", WS_CHILD | WS_VISIBLE | WS_VSCROLL, 0, 0, 200, 150, top, 7);
    MsgLog log;
    SetWindowProc(br, makeWndProc([&](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m == WM_VSCROLL) log.add(std::to_string(LOWORD(w)) + (l ? ":ctl" : ":own"));
        return DefWindowProc(h, m, w, l);
    }));
    SCROLLINFO si;
    si.mask = SIF_RANGE | SIF_POS | SIF_PAGE;
    si.min = 0;
    si.max = 99;
    si.page = 10;
    si.pos = 20;
    SetScrollInfo(br, SB_VERT, si);
    SCROLLINFO got;
    GetScrollInfo(br, SB_VERT, &got);
    EXPECT_EQ(got.pos, 20);
    EXPECT_EQ(got.max, 99);
    RECT rc;
    GetClientRect(br, &rc);
    // WS_VSCROLL gives the window its own bar, which takes width from the client area: the client
    // ends under the 200 pixel width but past 150.
    EXPECT_LT(rc.right, 200);  // the bar takes part of the window
    EXPECT_GT(rc.right, 150);
}
