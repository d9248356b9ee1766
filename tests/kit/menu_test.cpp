#include "support/window_fixture.h"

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

namespace {
// The centre of a menu-bar title (or of an item of the popup shown), on the screen.
POINT centreOf(HWND owner, HMENU menu, UINT pos) {
    RECT r{};
    EXPECT_TRUE(GetMenuItemRect(owner, menu, pos, &r)) << "item " << pos;
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}
}  // namespace

// The menu bar answers the mouse and the keyboard as on the desktop: a click
// opens a title's popup, Alt (alone), F10 and Alt+mnemonic enter the bar
// (a title without mnemonic answers to its first letter), arrows move
// between popups, Escape leaves, Enter chooses.
// Titles sharing a first letter: Alt and the letter opens the first, the
// letter pressed again (with Alt or without) moves on to the next, round.
TEST_F(KitMenu, TitlesSharingALetterAreReachedInTurn) {
    MsgLog log;
    HWND h = keep(frame(log));
    HMENU bar = CreateMenu();
    const char* titles[] = {"Aziende", "Archivio", "Contabilita'", "Agenda"};
    std::vector<HMENU> pops;
    for (int i = 0; i < 4; ++i) {
        HMENU p = CreatePopupMenu();
        AppendMenu(p, MF_STRING, 100 + 10 * i, "Prima voce");
        AppendMenu(bar, MF_POPUP, std::uintptr_t(p), titles[i]);
        pops.push_back(p);
    }
    ASSERT_TRUE(SetMenu(h, bar));
    kt::pump();
    for (unsigned mods : {unsigned(kt::Alt), unsigned(kt::None)}) {
        kt::pressKey('A', kt::Alt);
        EXPECT_EQ(ShownPopupMenu(), pops[0]);
        kt::pressKey('A', mods);
        EXPECT_EQ(ShownPopupMenu(), pops[1]) << mods;
        kt::pressKey('A', mods);
        EXPECT_EQ(ShownPopupMenu(), pops[3]) << mods;
        kt::pressKey('A', mods);
        EXPECT_EQ(ShownPopupMenu(), pops[0]) << mods;
        kt::pressKey('C', mods);
        EXPECT_EQ(ShownPopupMenu(), pops[2]) << mods;
        for (int i = 0; i < 3 && ShownPopupMenu(); ++i) kt::pressKey(VK_ESCAPE);
        kt::pressKey(VK_ESCAPE);
        EXPECT_EQ(ShownPopupMenu(), nullptr);
    }
}

TEST_F(KitMenu, MenuBarByMouseAndKeyboard) {
    MsgLog log;
    HWND h = keep(frame(log));
    HMENU bar = CreateMenu();
    const char* titles[] = {"Aziende", "Utility", "&Finestra", "?"};
    std::vector<HMENU> pops;
    for (int i = 0; i < 4; ++i) {
        HMENU p = CreatePopupMenu();
        AppendMenu(p, MF_STRING, 100 + 10 * i, "Prima voce");
        AppendMenu(p, MF_STRING, 101 + 10 * i, "Seconda voce");
        AppendMenu(bar, MF_POPUP, std::uintptr_t(p), titles[i]);
        pops.push_back(p);
    }
    ASSERT_TRUE(SetMenu(h, bar));
    kt::pump();
    auto leave = [] {
        for (int i = 0; i < 3 && ShownPopupMenu(); ++i) kt::pressKey(VK_ESCAPE);
        kt::pressKey(VK_ESCAPE);
        EXPECT_EQ(ShownPopupMenu(), nullptr);
    };

    // every title by a click; a second title while one is open replaces it
    for (UINT i = 0; i < 4; ++i) {
        log.lines.clear();
        kt::clickScreen(centreOf(h, bar, i));
        EXPECT_EQ(ShownPopupMenu(), pops[i]) << titles[i];
        EXPECT_EQ(log.joined(), "init") << titles[i];
    }
    leave();

    struct KeyCase {
        const char* what;
        std::function<void()> keys;
        HMENU opened;
    };
    const KeyCase cases[] = {
        {"F10", [] { kt::pressKey(VK_F10); }, pops[0]},
        {"Alt alone", [] { kt::pressKey(VK_MENU, kt::Alt); }, pops[0]},
        {"Alt+F (mnemonic)", [] { kt::pressKey('F', kt::Alt); }, pops[2]},
        {"Alt+U (first letter)", [] { kt::pressKey('U', kt::Alt); }, pops[1]},
        {"F10, Right, Right", [] { kt::pressKey(VK_F10); kt::pressKey(VK_RIGHT); kt::pressKey(VK_RIGHT); }, pops[2]},
        {"Alt+F, Left", [] { kt::pressKey('F', kt::Alt); kt::pressKey(VK_LEFT); }, pops[1]},
    };
    for (const auto& c : cases) {
        c.keys();
        EXPECT_EQ(ShownPopupMenu(), c.opened) << c.what;
        leave();
    }
    // Escape out of a popup keeps the bar: Right and Down open the next title
    kt::pressKey(VK_F10);
    kt::pressKey(VK_ESCAPE);
    EXPECT_EQ(ShownPopupMenu(), nullptr);
    kt::pressKey(VK_RIGHT);
    kt::pressKey(VK_DOWN);
    EXPECT_EQ(ShownPopupMenu(), pops[1]);
    leave();

    // choosing: a title opened by its letter shows its first item
    // highlighted, so Down, Enter on the keyboard choose the second; or a
    // click on the item
    log.lines.clear();
    kt::pressKey('U', kt::Alt);
    kt::pressKey(VK_DOWN);
    kt::pressKey(VK_RETURN);
    kt::pump();
    EXPECT_EQ(ShownPopupMenu(), nullptr);
    EXPECT_EQ(log.joined(), "init cmd111");
    log.lines.clear();
    kt::clickScreen(centreOf(h, bar, 3));
    ASSERT_EQ(ShownPopupMenu(), pops[3]);
    kt::clickScreen(centreOf(h, pops[3], 0));
    kt::pump();
    EXPECT_EQ(ShownPopupMenu(), nullptr);
    EXPECT_EQ(log.joined(), "init cmd130");

    // a grayed title does not open, from the keyboard or the mouse
    EnableMenuItem(bar, 1, MF_BYPOSITION | MF_GRAYED);
    DrawMenuBar(h);
    kt::pump();
    kt::pressKey('U', kt::Alt);
    EXPECT_EQ(ShownPopupMenu(), nullptr);
    kt::clickScreen(centreOf(h, bar, 1));
    EXPECT_EQ(ShownPopupMenu(), nullptr);
    leave();
    SetMenu(h, nullptr);
    DestroyMenu(bar);
}
