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
