/*
 * Tests the kit's window layer against platform rules. It covers procedures chained with
 * SetWindowProc and CallWindowProc, dead handles and destruction order. It checks the order of
 * mouse, key and focus messages, posted messages and quit codes, and timers. It also covers text
 * and geometry, the help key and restoring maximised windows. Input comes from the testing
 * helpers, and message loops run through RunMessageLoop, or RunModalLoop with a stop predicate.
 */
#include "support/window_fixture.h"

using namespace ctb::kit;

namespace {

// Registers the class only once, with CS_DBLCLKS so double clicks arrive as WM_LBUTTONDBLCLK, and
// returns a shown top window at 10,10 sized 300x200.
HWND makeTop(const char* cls = "KITTESTWND") {
    if (!IsClassRegistered(cls)) {
        WindowClass wc;
        wc.name = cls;
        wc.style = CS_DBLCLKS;
        RegisterClass(wc);
    }
    HWND h = CreateWindowEx(0, cls, "Prova", WS_OVERLAPPEDWINDOW, 10, 10, 300, 200, nullptr, 0);
    ShowWindow(h, SW_SHOW);
    return h;
}

}  // namespace

using KitWindow = KitTest;

TEST_F(KitWindow, AnsweredMessageStopsUnansweredFallsThroughToPreviousThenDefault) {
    MsgLog log;
    WindowClass wc;
    wc.name = "KITCHAIN";
    wc.proc = makeWndProc([&](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        // Logs only the two test messages the class procedure sees, to show which ones reached it.
        if (m == WM_USER + 1 || m == WM_USER + 2) log.add("class:" + std::to_string(m - WM_USER));
        if (m == WM_USER + 2) return 22;
        return DefWindowProc(h, m, w, l);
    });
    RegisterClass(wc);
    HWND h = keep(CreateWindowEx(0, "KITCHAIN", "x", 0, 0, 0, 50, 50, nullptr, 0));
    ASSERT_TRUE(h);
    // prev receives the class procedure; the procedure installed here is replaced by the next
    // call, so the chain ends up as subclass, then class.
    WNDPROC prev = SetWindowProc(h, makeWndProc([&, prev = WNDPROC()](HWND hh, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        return 0;
    }));
    // replace again with a procedure that answers one message and passes the rest on
    SetWindowProc(h, makeWndProc([&, prev](HWND hh, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m == WM_USER + 1) {
            log.add("sub:1");
            return 0;  // an answer, even 0, ends the message
        }
        if (m == WM_USER + 2) log.add("sub:2");
        return CallWindowProc(prev, hh, m, w, l);
    }));
    // WM_USER+1 is answered by the subclass alone, so class:1 is never logged; WM_USER+2 is logged
    // by both, and its value 22 comes from the class procedure.
    EXPECT_EQ(SendMessage(h, WM_USER + 1), 0);
    EXPECT_EQ(SendMessage(h, WM_USER + 2), 22);
    EXPECT_EQ(log.joined(), "sub:1 sub:2 class:2");
    // WM_CLOSE nobody answers reaches the default procedure, which destroys the window
    SendMessage(h, WM_CLOSE);
    EXPECT_FALSE(IsWindow(h));
}

TEST_F(KitWindow, DestroyedHandleIsDeadAndNotReused) {
    HWND a = makeTop();
    DestroyWindow(a);
    EXPECT_FALSE(IsWindow(a));
    // A dead handle answers 0 and an empty text instead of reaching any procedure.
    EXPECT_EQ(SendMessage(a, WM_USER), 0);
    EXPECT_EQ(GetWindowText(a), "");
    HWND b = keep(makeTop());
    // The new window gets a different handle, so a stale handle cannot address it.
    EXPECT_NE(a, b);
}

TEST_F(KitWindow, DestroyNotifiesParentFirstThenChildren) {
    MsgLog log;
    HWND top = makeTop();
    // A child with control id 5, found below by GetDlgItem.
    HWND child = CreateWindowEx(0, "KITTESTWND", "", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, top, 5);
    auto logger = [&](const char* name) {
        return makeWndProc([&, name](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
            if (m == WM_DESTROY) log.add(name);
            return DefWindowProc(h, m, w, l);
        });
    };
    SetWindowProc(top, logger("top"));
    SetWindowProc(child, logger("child"));
    EXPECT_EQ(GetDlgItem(top, 5), child);
    EXPECT_EQ(GetParent(child), top);
    DestroyWindow(top);
    // WM_DESTROY reaches the parent before its child.
    EXPECT_EQ(log.joined(), "top child");
    EXPECT_FALSE(IsWindow(child));
}

TEST_F(KitWindow, MouseClicksAndDoubleClicksArriveInPlatformOrder) {
    MsgLog log;
    HWND h = keep(makeTop());
    SetWindowProc(h, makeWndProc([&](HWND hh, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        switch (m) {
            case WM_LBUTTONDOWN: log.add("down@" + std::to_string(GET_X_LPARAM(l)) + "," + std::to_string(GET_Y_LPARAM(l))); break;
            case WM_LBUTTONUP: log.add("up"); break;
            case WM_LBUTTONDBLCLK: log.add("dbl"); break;
            case WM_RBUTTONDOWN: log.add("rdown"); break;
            case WM_RBUTTONUP: log.add("rup"); break;
            case WM_CONTEXTMENU: log.add("menu"); break;
            default: break;
        }
        return DefWindowProc(hh, m, w, l);
    }));
    kt::click(h, 30, 40);
    EXPECT_EQ(log.joined(), "down@30,40 up");
    log.lines.clear();
    kt::doubleClick(h, 5, 6);
    // The second press of a double click arrives as WM_LBUTTONDBLCLK in place of a second down,
    // which relies on the class's CS_DBLCLKS.
    EXPECT_EQ(log.joined(), "down@5,6 up dbl up");
    log.lines.clear();
    kt::click(h, 1, 1, true);
    // Passing true makes a right click, and WM_CONTEXTMENU follows the button release.
    EXPECT_EQ(log.joined(), "rdown rup menu");
}

TEST_F(KitWindow, KeysArriveAsKeyDownCharKeyUp) {
    MsgLog log;
    HWND h = keep(makeTop());
    SetWindowProc(h, makeWndProc([&](HWND hh, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m == WM_KEYDOWN) log.add("down:" + std::to_string(w));
        if (m == WM_CHAR) log.add("char:" + std::to_string(w));
        if (m == WM_KEYUP) log.add("up:" + std::to_string(w));
        if (m == WM_SETFOCUS) log.add("focus");
        return DefWindowProc(hh, m, w, l);
    }));
    SetFocus(h);
    EXPECT_EQ(GetFocus(), h);
    log.lines.clear();
    kt::pressKey('A');
    kt::pressKey(VK_LEFT);
    kt::typeText("\xe8");  // e grave in cp1252
    // 65 is the virtual key for A, 97 is the lowercase character produced without Shift, and 37 is
    // VK_LEFT, which produces no WM_CHAR.
    EXPECT_NE(log.joined().find("down:65 char:97 up:65 down:37 up:37"), std::string::npos);
    // 232 is 0xE8 itself, so the byte arrives as an unsigned character code, not sign-extended.
    EXPECT_NE(log.joined().find("char:232"), std::string::npos);
}

TEST_F(KitWindow, FocusMessagesCarryTheOtherWindow) {
    HWND top = keep(makeTop());
    HWND e1 = CreateWindowEx(0, "EDIT", "", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 0, 80, 20, top, 1);
    HWND e2 = CreateWindowEx(0, "EDIT", "", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 30, 80, 20, top, 2);
    HWND lostTo = nullptr, gotFrom = nullptr;
    // Swapping in nullptr here only reads the current procedure, which is replaced on the next
    // line; e2 below reads its procedure with GetWindowProc instead.
    WNDPROC p1 = SetWindowProc(e1, nullptr);
    SetWindowProc(e1, makeWndProc([&, p1](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m == WM_KILLFOCUS) lostTo = HWND(w);
        return CallWindowProc(p1, h, m, w, l);
    }));
    WNDPROC p2 = GetWindowProc(e2);
    SetWindowProc(e2, makeWndProc([&, p2](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m == WM_SETFOCUS) gotFrom = HWND(w);
        return CallWindowProc(p2, h, m, w, l);
    }));
    SetFocus(e1);
    EXPECT_EQ(GetFocus(), e1);
    EXPECT_EQ(SetFocus(e2), e1);
    EXPECT_EQ(GetFocus(), e2);
    // WM_KILLFOCUS carries the window taking the focus, and WM_SETFOCUS carries the one giving it
    // up.
    EXPECT_EQ(lostTo, e2);
    EXPECT_EQ(gotFrom, e1);
}

TEST_F(KitWindow, PostedMessagesAndQuitCode) {
    HWND h = keep(makeTop());
    std::vector<int> seen;
    SetWindowProc(h, makeWndProc([&](HWND hh, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m == WM_USER + 5) {
            seen.push_back(int(w));
            if (w == 3) PostQuitMessage(7);
            return 0;
        }
        return DefWindowProc(hh, m, w, l);
    }));
    PostMessage(h, WM_USER + 5, 1);
    PostMessage(h, WM_USER + 5, 2);
    PostMessage(h, WM_USER + 5, 3);
    EXPECT_TRUE(seen.empty());  // nothing before the loop runs
    // The third message asks to quit with 7, which the loop returns once that message is handled;
    // all three are delivered in posting order.
    EXPECT_EQ(RunMessageLoop(), 7);
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
    // The loop takes the quit request, so none is left for a later loop.
    EXPECT_FALSE(QuitPending());
}

// A quit asked with no loop running (a test's main window destroyed) is
// dropped when the test's harness ends: the next loop runs.
TEST_F(KitWindow, AQuitLeftByATestDoesNotStopTheNextLoop) {
    // Builds a replacement harness whose reports fail the test; it is put back after each reset so
    // the fixture always has one.
    auto renew = [this] { harness = std::make_unique<kt::Harness>([](const std::string& m) { ADD_FAILURE() << m; }); };
    PostQuitMessage(0);
    EXPECT_TRUE(QuitPending());
    harness.reset();   // the test's harness ends
    EXPECT_FALSE(QuitPending());
    renew();
    int rounds = 0;
    PostCallback([] {});
    // The loop ends through its predicate after two rounds, showing that the dropped quit did not
    // end it.
    EXPECT_TRUE(RunModalLoop([&] { return ++rounds >= 2; }));
    // Inside a loop the request stays for that loop to take.
    bool pendingInside = false;
    PostCallback([&] {
        PostQuitMessage(3);
        harness.reset();
        // Read after the reset while the loop is running: the request is kept for this loop, which
        // then returns 3.
        pendingInside = QuitPending();
        renew();
    });
    EXPECT_EQ(RunMessageLoop(), 3);
    EXPECT_TRUE(pendingInside);
}

TEST_F(KitWindow, TimersTickInsideALoop) {
    HWND h = keep(makeTop());
    int ticks = 0;
    SetWindowProc(h, makeWndProc([&](HWND hh, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m == WM_TIMER && w == 9) ++ticks;
        return DefWindowProc(hh, m, w, l);
    }));
    // Sets timer id 9 on h; the loop runs until the procedure has counted two ticks with that id.
    SetTimer(h, 9, 5);
    RunModalLoop([&] { return ticks >= 2; });
    // Returns true because the timer was still set when it was killed.
    EXPECT_TRUE(KillTimer(h, 9));
    EXPECT_GE(ticks, 2);
}

TEST_F(KitWindow, TextAndGeometry) {
    HWND top = keep(makeTop());
    HWND st = CreateWindowEx(0, "STATIC", "&Codice", WS_CHILD | WS_VISIBLE, 5, 6, 70, 20, top, 3);
    EXPECT_EQ(GetWindowText(st), "&Codice");
    SetWindowText(top, "Titolo \xe0");
    EXPECT_EQ(GetWindowText(top), "Titolo \xe0");
    RECT rc;
    GetClientRect(st, &rc);
    // The client rect starts at 0,0 and takes the size given at creation, ignoring the position
    // 5,6.
    EXPECT_EQ(rc, (RECT{0, 0, 70, 20}));
    MoveWindow(st, 1, 2, 30, 40);
    GetClientRect(st, &rc);
    EXPECT_EQ(rc, (RECT{0, 0, 30, 40}));
    POINT p{0, 0};
    MapWindowPoints(st, top, &p, 1);
    // The child's client origin, mapped into the parent, lands at the position given to
    // MoveWindow.
    EXPECT_EQ(p, (POINT{1, 2}));
    EXPECT_TRUE(IsWindowEnabled(st));
    EnableWindow(st, false);
    EXPECT_FALSE(IsWindowEnabled(st));
    // Disabling also sets WS_DISABLED in the style.
    EXPECT_TRUE(GetWindowStyle(st) & WS_DISABLED);
}

TEST_F(KitWindow, HelpKeyReachesTheFirstWindowThatAnswersIt) {
    HWND top = keep(makeTop());
    HWND ed = CreateWindowEx(0, "EDIT", "", WS_CHILD | WS_VISIBLE, 0, 0, 80, 20, top, 1);
    int asked = 0;
    SetWindowProc(top, makeWndProc([&](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m == KM_HELP) {
            ++asked;
            return 1;
        }
        return DefWindowProc(h, m, w, l);
    }));
    SetFocus(ed);
    // The focused edit does not answer KM_HELP, so F1 travels to its parent, which answers it and
    // stops it there; asked counts exactly 1.
    kt::pressKey(VK_F1);
    EXPECT_EQ(asked, 1);
}

// Maximised and restored, a top window comes back to its own size and
// place; one that was as large as the screen comes back to nine tenths of
// it, inside the screen (never with its title bar above the top edge).
TEST_F(KitWindow, RestoredWindowKeepsItsSizeInsideTheScreen) {
    // Worked example on a 1920x1080 screen: case one is at 96,54 sized 1728x972 and comes back
    // unchanged; the other two come back near 1728x972, inside the screen.
    const SIZE screen = GetScreenSize();
    struct Case {
        const char* what;
        RECT given;      // left, top, right, bottom
        bool ownSize;    // restored to what was given
    } cases[] = {
        {"nine tenths, inside", {screen.cx / 20, screen.cy / 20, screen.cx / 20 + screen.cx * 9 / 10, screen.cy / 20 + screen.cy * 9 / 10}, true},
        {"as large as the screen", {0, 0, screen.cx, screen.cy}, false},
        {"above the top edge", {0, -30, screen.cx, screen.cy}, false},
    };
    for (const Case& c : cases) {
        // Labels any failure with the case it came from.
        SCOPED_TRACE(c.what);
        // makeTop registers the class when no earlier test has done so.
        if (!IsClassRegistered("KITTESTWND")) keep(makeTop());
        HWND h = keep(CreateWindowEx(0, "KITTESTWND", "Prova", WS_OVERLAPPEDWINDOW, c.given.left, c.given.top,
                                     c.given.right - c.given.left, c.given.bottom - c.given.top, nullptr, 0));
        ASSERT_TRUE(h);
        ShowWindow(h, SW_SHOWMAXIMIZED);
        ShowWindow(h, SW_RESTORE);
        RECT r{};
        ASSERT_TRUE(GetWindowRect(h, &r));
        EXPECT_GE(r.left, 0);
        EXPECT_GE(r.top, 0);
        EXPECT_LE(r.right, screen.cx);
        EXPECT_LE(r.bottom, screen.cy);
        if (c.ownSize) {
            EXPECT_EQ(r.right - r.left, c.given.right - c.given.left);
            EXPECT_EQ(r.bottom - r.top, c.given.bottom - c.given.top);
        } else {
            // Allows two pixels either way from nine tenths of the screen.
            EXPECT_NEAR(r.right - r.left, screen.cx * 9 / 10, 2);
            EXPECT_NEAR(r.bottom - r.top, screen.cy * 9 / 10, 2);
        }
    }
}
