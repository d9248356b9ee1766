// The message loop sleeps while nothing happens: during an idle second it
// wakes only for the timers that run, in the outer loop as in a nested one.
#include "support/window_fixture.h"

using namespace ctb::kit;

namespace {
constexpr UINT WM_NESTED = WM_USER + 1;

struct Idle {
    bool outerDone = false;
    bool innerDone = false;
    std::uint64_t innerWakes = 0;
};

HWND idleWindow(Idle& st) {
    if (!IsClassRegistered("KITIDLEWND")) {
        WindowClass wc;
        wc.name = "KITIDLEWND";
        RegisterClass(wc);
    }
    HWND h = CreateWindowEx(0, "KITIDLEWND", "Idle", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, 0);
    SetWindowProc(h, makeWndProc([&st](HWND hh, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m == WM_TIMER) {
            KillTimer(hh, UINT(w));
            (w == 1 ? st.outerDone : st.innerDone) = true;
            return 0;
        }
        if (m == WM_NESTED) {
            // a modal loop inside a message, as a dialog runs one
            SetTimer(hh, 2, 1000);
            auto before = LoopIterations();
            RunModalLoop([&st] { return st.innerDone; });
            st.innerWakes = LoopIterations() - before;
            st.outerDone = true;
            return 0;
        }
        return DefWindowProc(hh, m, w, l);
    }));
    ShowWindow(h, SW_SHOW);
    return h;
}
}  // namespace

using KitLoop = KitTest;

TEST_F(KitLoop, IdleSecondWakesOnlyForItsTimer) {
    Idle st;
    HWND h = keep(idleWindow(st));
    kt::pump();
    SetTimer(h, 1, 1000);
    auto before = LoopIterations();
    EXPECT_TRUE(RunModalLoop([&st] { return st.outerDone; }));
    EXPECT_LT(LoopIterations() - before, 10u) << "the loop spins while idle";

    st.outerDone = false;
    PostMessage(h, WM_NESTED);
    before = LoopIterations();
    EXPECT_TRUE(RunModalLoop([&st] { return st.outerDone; }));
    EXPECT_TRUE(st.innerDone);
    EXPECT_LT(st.innerWakes, 10u) << "the nested loop spins while idle";
    EXPECT_LT(LoopIterations() - before, 20u);
}

// A box opened by a button's click runs its loop inside that click: its own
// buttons must still take the mouse (they were taken for the outer click's
// propagation and dropped, so the box could not be answered).
TEST_F(KitLoop, BoxOpenedByAClickTakesItsOwnClicks) {
    if (!IsClassRegistered("KITCLICKHOST")) {
        WindowClass wc;
        wc.name = "KITCLICKHOST";
        RegisterClass(wc);
    }
    bool boxAnswered = false, timedOut = false, loopRan = false;
    HWND box = keep(CreateWindowEx(0, "KITCLICKHOST", "Box", WS_OVERLAPPEDWINDOW, 300, 0, 200, 100, nullptr, 0));
    HWND ok = CreateWindowEx(0, "BUTTON", "OK", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 10, 10, 80, 24, box, 1);
    SetWindowProc(box, makeWndProc([&](HWND hh, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m == WM_COMMAND && HIWORD(w) == BN_CLICKED) {
            boxAnswered = true;
            return 0;
        }
        if (m == WM_TIMER) {
            KillTimer(hh, UINT(w));
            timedOut = true;
            return 0;
        }
        return DefWindowProc(hh, m, w, l);
    }));
    HWND main = keep(CreateWindowEx(0, "KITCLICKHOST", "Main", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, 0));
    HWND open = CreateWindowEx(0, "BUTTON", "Apri", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 10, 10, 80, 24, main, 1);
    SetWindowProc(main, makeWndProc([&](HWND hh, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m == WM_COMMAND && HIWORD(w) == BN_CLICKED) {
            loopRan = true;
            ShowWindow(box, SW_SHOW);
            SetTimer(box, 1, 3000);
            PostCallback([ok] { kt::click(ok, 5, 5); });
            RunModalLoop([&] { return boxAnswered || timedOut; });
            return 0;
        }
        return DefWindowProc(hh, m, w, l);
    }));
    ShowWindow(main, SW_SHOW);
    kt::pump();
    kt::click(open, 5, 5);
    kt::pump();
    EXPECT_TRUE(loopRan);
    EXPECT_TRUE(boxAnswered) << "the box's button did not take the click";
    EXPECT_FALSE(timedOut);
}
