/*
 * Builds a maximised frame window whose MDI client holds two document windows, each with an edit
 * field, and drives them by keyboard and by client messages. makeMdi creates the windows and
 * installs the test's procedure on both documents. That procedure records each WM_CLOSE and
 * refuses it by returning 0, or lets the default handling close the window. The tests check window
 * cycling, closing through that refusal and the tiling geometry.
 */
#include "support/window_fixture.h"

using namespace ctb::kit;

namespace {

struct Mdi {
    HWND frame, client, a, b, editA, editB;
};

Mdi makeMdi(std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)> childProc) {
    // Only the frame class is checked, since both classes are registered together on the first
    // call.
    if (!IsClassRegistered("KITFRAME")) {
        WindowClass f;
        f.name = "KITFRAME";
        RegisterClass(f);
        WindowClass c;
        c.name = "KITCHILD";
        RegisterClass(c);
    }
    Mdi m{};
    m.frame = CreateWindowEx(0, "KITFRAME", "Contabilit\xe0", WS_OVERLAPPEDWINDOW, 0, 0, 640, 480, nullptr, 0);
    m.client = CreateWindowEx(0, "MDICLIENT", "", WS_CHILD | WS_VISIBLE, 0, 0, 600, 400, m.frame, 0);
    m.a = CreateWindowEx(0, "KITCHILD", "Clienti", WS_CHILD | WS_VISIBLE, 0, 0, 300, 200, m.client, 0);
    m.b = CreateWindowEx(0, "KITCHILD", "Fornitori", WS_CHILD | WS_VISIBLE, 20, 20, 300, 200, m.client, 0);
    // The procedure is installed after creation, so the documents' creation messages reach the
    // default class handling.
    for (HWND c : {m.a, m.b}) SetWindowProc(c, makeWndProc(childProc));
    m.editA = CreateWindowEx(0, "EDIT", "", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 5, 5, 100, 22, m.a, 1);
    m.editB = CreateWindowEx(0, "EDIT", "", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 5, 5, 100, 22, m.b, 1);
    ShowWindow(m.frame, SW_SHOWMAXIMIZED);
    return m;
}

}  // namespace

using KitMdi = KitTest;

TEST_F(KitMdi, CtrlF6CyclesAndCtrlF4ClosesThroughTheClosingCondition) {
    bool allowClose = false;
    std::vector<HWND> asked;
    Mdi m = makeMdi([&](HWND h, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
        if (msg == WM_CLOSE) {
            asked.push_back(h);
            if (!allowClose) return 0;  // refused: the child stays
        }
        return DefWindowProc(h, msg, w, l);
    });
    keep(m.frame);
    EXPECT_TRUE(IsZoomed(m.frame));
    SendMessage(m.client, WM_MDIACTIVATE, WPARAM(m.b));
    SetFocus(m.editB);
    EXPECT_EQ(HWND(SendMessage(m.client, WM_MDIGETACTIVE)), m.b);
    // With two documents, Ctrl+F6 moves from b to a and then back to b.
    kt::pressKey(VK_F6, kt::Ctrl);
    EXPECT_EQ(HWND(SendMessage(m.client, WM_MDIGETACTIVE)), m.a);
    kt::pressKey(VK_F6, kt::Ctrl);
    EXPECT_EQ(HWND(SendMessage(m.client, WM_MDIGETACTIVE)), m.b);

    SetFocus(m.editB);
    // Ctrl+F4 reaches the active document even while its edit field has the focus. The first close
    // is refused, so b and its edit remain.
    kt::pressKey(VK_F4, kt::Ctrl);  // while the edit field has the focus
    EXPECT_EQ(asked, std::vector<HWND>{m.b});
    EXPECT_TRUE(IsWindow(m.b));
    allowClose = true;
    kt::pressKey(VK_F4, kt::Ctrl);
    EXPECT_FALSE(IsWindow(m.b));
    EXPECT_FALSE(IsWindow(m.editB));
    EXPECT_TRUE(IsWindow(m.a));
}

// Escape that no control answers closes the document window it was typed
// in, through its closing condition (a refusal keeps it).  Its frame's
// buttons and dragging are tried on a real display (smoke_xvfb.sh).
TEST_F(KitMdi, EscapeClosesTheDocumentWindowThroughItsClosingCondition) {
    std::vector<HWND> asked;
    bool allowClose = false;
    Mdi m = makeMdi([&](HWND h, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
        if (msg == WM_CLOSE) {
            asked.push_back(h);
            if (!allowClose) return 0;
        }
        return DefWindowProc(h, msg, w, l);
    });
    keep(m.frame);
    SendMessage(m.client, WM_MDIACTIVATE, WPARAM(m.b));
    // The first pass refuses the close and the second allows it, so b is asked twice and closed
    // once.
    for (bool allow : {false, true}) {
        allowClose = allow;
        SetFocus(m.b);
        kt::pressKey(VK_ESCAPE);
        kt::pump();
    }
    EXPECT_EQ(asked, (std::vector<HWND>{m.b, m.b}));
    EXPECT_FALSE(IsWindow(m.b));
    EXPECT_TRUE(IsWindow(m.a));
}

TEST_F(KitMdi, TileCascadeAndActivationMessages) {
    std::vector<std::string> acts;
    Mdi m = makeMdi([&](HWND h, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
        // Only the notification whose lParam names this child, the one being activated, is
        // recorded, so the last entry is the latest activated title.
        if (msg == WM_MDIACTIVATE && HWND(l) == h) acts.push_back(GetWindowText(h));
        return DefWindowProc(h, msg, w, l);
    });
    keep(m.frame);
    SendMessage(m.client, WM_MDIACTIVATE, WPARAM(m.a));
    SendMessage(m.client, WM_MDIACTIVATE, WPARAM(m.b));
    ASSERT_GE(acts.size(), 2u);
    EXPECT_EQ(acts.back(), "Fornitori");
    SendMessage(m.client, WM_MDITILE, MDITILE_VERTICAL);
    RECT ra, rb;
    GetWindowRect(m.a, &ra);
    GetWindowRect(m.b, &rb);
    EXPECT_EQ(ra.top, rb.top);      // side by side
    EXPECT_NE(ra.left, rb.left);
    SendMessage(m.client, WM_MDITILE, MDITILE_HORIZONTAL);
    GetWindowRect(m.a, &ra);
    GetWindowRect(m.b, &rb);
    EXPECT_EQ(ra.left, rb.left);    // one above the other
    EXPECT_NE(ra.top, rb.top);
    SendMessage(m.client, WM_MDICASCADE);
    // Minimising and rearranging icons must leave the document's title unchanged.
    ShowWindow(m.a, SW_MINIMIZE);
    EXPECT_TRUE(IsIconic(m.a));
    SendMessage(m.client, WM_MDIICONARRANGE);
    EXPECT_EQ(GetWindowText(m.a), "Clienti");
}
