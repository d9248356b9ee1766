#include "kit_fixture.h"

#include "kit/menu.h"

using namespace ctb::kit;

namespace {

HWND frame(MsgLog& log) {
    if (!IsClassRegistered("KITMENUWND")) {
        WindowClass wc;
        wc.name = "KITMENUWND";
        RegisterClass(wc);
    }
    HWND h = CreateWindowEx(0, "KITMENUWND", "Menu", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr, 0);
    SetWindowProc(h, makeWndProc([&log](HWND hh, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m == WM_COMMAND && l == 0) log.add("cmd" + std::to_string(LOWORD(w)) + (HIWORD(w) ? ":acc" : ""));
        if (m == WM_INITMENUPOPUP) log.add("init");
        return DefWindowProc(hh, m, w, l);
    }));
    ShowWindow(h, SW_SHOW);
    return h;
}

}  // namespace

using KitMenu = KitTest;

TEST_F(KitMenu, BarItemsStatesAndCommands) {
    MsgLog log;
    HWND h = keep(frame(log));
    HMENU bar = CreateMenu();
    HMENU file = CreatePopupMenu();
    AppendMenu(file, MF_STRING, 101, "&Nuovo...\tCTRL+N");
    AppendMenu(file, MF_SEPARATOR, 0, "");
    AppendMenu(file, MF_STRING | MF_GRAYED, 102, "&Stampa");
    AppendMenu(bar, MF_POPUP, std::uintptr_t(file), "&File");
    ASSERT_TRUE(SetMenu(h, bar));
    EXPECT_EQ(GetMenu(h), bar);
    EXPECT_EQ(GetMenuItemCount(file), 3);
    EXPECT_EQ(GetSubMenu(bar, 0), file);
    EXPECT_EQ(GetMenuString(bar, 101, MF_BYCOMMAND), "&Nuovo...\tCTRL+N");
    EXPECT_TRUE(GetMenuState(file, 1, MF_BYPOSITION) & MF_SEPARATOR);

    EXPECT_FALSE(ChooseMenuItem(h, bar, 102));  // grayed
    EXPECT_EQ(EnableMenuItem(bar, 102, MF_ENABLED), int(MF_GRAYED));
    EXPECT_TRUE(ChooseMenuItem(h, bar, 102));
    kt::pump();
    EXPECT_EQ(log.joined(), "cmd102");
    CheckMenuItem(bar, 101, MF_CHECKED);
    EXPECT_TRUE(GetMenuState(bar, 101, MF_BYCOMMAND) & MF_CHECKED);
    log.lines.clear();
    EXPECT_TRUE(OpenMenuBarPopup(h, 0));
    EXPECT_EQ(log.joined(), "init");
    DeleteMenu(bar, 0, MF_BYPOSITION);
    EXPECT_FALSE(IsMenu(file));
}

TEST_F(KitMenu, PopupTrackingAndAccelerators) {
    MsgLog log;
    HWND h = keep(frame(log));
    HMENU pop = CreatePopupMenu();
    AppendMenu(pop, MF_STRING, 7, "&Modifica");
    AppendMenu(pop, MF_STRING, 8, "&Elimina");
    harness->onPopup([](HMENU) { return 8u; });
    EXPECT_EQ(TrackPopupMenu(pop, TPM_RIGHTBUTTON, 10, 10, h), 1u);
    EXPECT_EQ(log.joined(), "init");  // the command comes once messages are processed
    kt::pump();
    EXPECT_EQ(log.joined(), "init cmd8");
    harness->onPopup([](HMENU) { return 7u; });
    EXPECT_EQ(TrackPopupMenu(pop, TPM_RETURNCMD, 10, 10, h), 7u);
    kt::pump();
    EXPECT_EQ(log.joined(), "init cmd8 init");
    DestroyMenu(pop);

    log.lines.clear();
    HACCEL acc = CreateAcceleratorTable({{FVIRTKEY | FCONTROL, 'F', 55}});
    SetWindowAccelerators(h, acc);
    HWND ed = CreateWindowEx(0, "EDIT", "", WS_CHILD | WS_VISIBLE, 0, 0, 100, 20, h, 1);
    SetFocus(ed);
    kt::pressKey('F', kt::Ctrl);
    kt::pressKey('F');
    EXPECT_EQ(log.joined(), "cmd55:acc");
    EXPECT_EQ(GetWindowText(ed), "f");
    DestroyAcceleratorTable(acc);
}
