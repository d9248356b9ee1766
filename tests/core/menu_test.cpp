// TMenu: commands, enabling conditions asked when a menu opens and again
// when its command arrives, the window and "?" menus, menu glue of TWindow.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/controls.h"
#include "core/menu.h"
#include "kit/menu.h"
#include "kit/testing.h"
#include "kit/window.h"
#include "rt/globals.h"
#include "support/guards.h"

using namespace ctb;
using namespace ctb::core;
namespace kt = ctb::kit::testing;
namespace fs = std::filesystem;

// Initiate stores each condition's answer in lActive; Command asks the condition again and runs
// the action only on true, so an item enabled when the menu opened is refused once the condition
// turns false. runs stays at 1 after the refusal and after the unknown id 999999.
TEST(Menu, CommandRunsTheItemUnlessItsConditionNowRefuses) {
    auto m = TMenu::New();
    int runs = 0;
    bool enabled = true;
    auto it = m->AddItem("&Salva", [&](TMenuItem&) {
        ++runs;
        return Value();
    }, [&] { return Value(enabled); });
    m->Initiate();
    EXPECT_TRUE(it->lActive);
    m->Command(it->nId);
    EXPECT_EQ(runs, 1);
    // LastItem returns the item whose action ran last.
    EXPECT_EQ(TMenu::LastItem(), it.get());
    // Enabled when the menu opened, refused when the command arrives.
    enabled = false;
    m->Command(it->nId);
    EXPECT_EQ(runs, 1);
    m->Initiate();
    EXPECT_FALSE(it->lActive);
    // A non-logical answer changes nothing; an unknown id does nothing.
    m->AddItem("x", {}, [] { return Value(3); });
    m->Initiate();
    // The condition answers 3, which is not a logical, so lActive keeps its earlier true.
    EXPECT_TRUE(m->aItems().back()->lActive);
    m->Command(999999);
    EXPECT_EQ(runs, 1);
}

// GetMenuItem and Command also reach an id inside a popup. menuMnemonicIndex gives the position of
// the item whose mnemonic matches: 0 for lowercase 'a' against "&Apri", and -1 when no item
// matches.
TEST(Menu, SubmenusAreSearched) {
    auto m = TMenu::New();
    auto sub = m->AddPopup("&File");
    int runs = 0;
    auto it = sub->AddItem("&Apri", [&](TMenuItem&) {
        ++runs;
        return Value();
    });
    EXPECT_EQ(m->GetMenuItem(it->nId), it.get());
    m->Command(it->nId);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(menuMnemonicIndex(*sub, 'a'), 0);
    EXPECT_EQ(menuMnemonicIndex(*sub, 'z'), -1);
}

// AddMdi appends the "&Finestra" popup, whose seven commands follow the frame's children: all are
// disabled with no child, all but the fourth are enabled with one, and all are enabled with two.
TEST(Menu, WindowMenuFollowsTheChildWindows) {
    kt::Harness h;
    TWindow::NewArgs fa;
    fa.lPixel = true;
    fa.nBottom = 400;
    fa.nRight = 600;
    auto frame = TMdiFrame::New(fa);
    auto m = TMenu::New();
    frame->SetMenu(m);
    m->AddMdi();
    auto win = m->aItems().back()->oSubMenu;
    ASSERT_TRUE(win);
    EXPECT_EQ(m->aItems().back()->cPrompt, "&Finestra");
    // Initiate runs on each call, so the conditions see the current children; separators are
    // skipped, which leaves one entry per command.
    auto states = [&] {
        win->Initiate();
        std::vector<bool> s;
        for (auto& it : win->aItems())
            if (!it->lSeparator) s.push_back(it->lActive);
        return s;
    };
    EXPECT_EQ(states(), std::vector<bool>(7, false));
    TWindow::NewArgs ca;
    ca.lPixel = true;
    ca.nBottom = 100;
    ca.nRight = 100;
    auto c1 = TMdiChild::New(frame.get(), ca);
    auto s1 = states();
    EXPECT_EQ(s1, (std::vector<bool>{true, true, true, false, true, true, true}));
    auto c2 = TMdiChild::New(frame.get(), ca);
    EXPECT_EQ(states(), std::vector<bool>(7, true));
    // "&Chiudi tutte le finestre" closes them, each through its condition.
    c2->bValid = [](TWindow&) { return false; };
    m->Command(win->aItems().back()->nId);
    // Lets the closes be handled before the handles are checked.
    kt::pump();
    EXPECT_EQ(c1->hWnd, nullptr);
    EXPECT_NE(c2->hWnd, nullptr);
    kit::DestroyWindow(frame->hWnd);
}

// AddInfo looks in the program directory when it builds the "?" popup. While the directory is
// empty it holds only "&Informazioni"; once the guide and licence files exist, each gets an item
// after a separator. Each call to prompts builds a new menu, so it sees the files present at that
// moment.
TEST(Menu, InfoMenuHoldsOnlyWhatExists) {
    // The process id keeps separate test processes out of each other's directory.
    auto dir = fs::temp_directory_path() / ("ctb_menu_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // Kept in an optional so that reset can undo the settings before the directory is removed; the
    // path passed ends with a slash.
    std::optional<ctb::testing::ScopedProgramSettings> program(std::in_place, dir.string() + "/");
    auto prompts = [] {
        auto m = TMenu::New();
        m->AddInfo();
        std::vector<std::string> p;
        EXPECT_EQ(m->aItems().back()->cPrompt, "?");
        for (auto& it : m->aItems().back()->oSubMenu->aItems()) p.push_back(it->lSeparator ? "-" : it->cPrompt);
        return p;
    };
    EXPECT_EQ(prompts(), std::vector<std::string>{"&Informazioni"});
    std::ofstream(dir / "GUIDA.CHM") << "x";
    std::ofstream(dir / "licenza.pdf") << "x";
    EXPECT_EQ(prompts(), (std::vector<std::string>{"&Informazioni", "-", "&Guida in Linea", "-", "&Licenza d'Uso"}));
    int shown = 0;
    // setInfoRoutine sets what "&Informazioni" runs; the empty routine passed later removes it
    // again.
    setInfoRoutine([&] { ++shown; });
    auto m = TMenu::New();
    m->AddInfo();
    m->Command(m->aItems().back()->oSubMenu->aItems().front()->nId);
    EXPECT_EQ(shown, 1);
    setInfoRoutine({});
    program.reset();
    fs::remove_all(dir);
}

TEST(Menu, WindowGlueCommandsSelectionAndStatusText) {
    TWindow::NewArgs a;
    a.lPixel = true;
    a.nBottom = 200;
    a.nRight = 300;
    auto w = TWindow::New(a);
    auto bar = TMsgBar::New(w.get(), "Pronto");
    auto m = TMenu::New();
    w->SetMenu(m);
    int runs = 0;
    auto it = m->AddItem("&Esegui", [&](TMenuItem&) {
        ++runs;
        // The fifth argument is the text the bar shows while the item is highlighted.
        return Value();
    }, {}, "", "Esegue il lavoro");
    // A menu command (lParam 0) reaches the menu bar.
    kit::SendMessage(w->hWnd, kit::WM_COMMAND, kit::WPARAM(it->nId), 0);
    EXPECT_EQ(runs, 1);
    // Highlighting shows the item's message; closing the menu the default text.
    kit::SendMessage(w->hWnd, kit::WM_MENUSELECT, kit::MAKEWPARAM(it->nId, 0), 0);
    EXPECT_EQ(bar->cMsg, "Esegue il lavoro");
    kit::SendMessage(w->hWnd, kit::WM_MENUSELECT, kit::MAKEWPARAM(0, 0xFFFF), 0);
    EXPECT_EQ(bar->cMsg, "Pronto");
    kit::DestroyWindow(w->hWnd);
}

// Conditions are asked when the popup opens: with enabled false the item is grayed and
// ChooseMenuItem refuses it. Setting enabled to true counts only after the popup is opened again;
// then the choice is accepted, and the action runs once the queue is pumped.
TEST(MenuKit, BarCommandsAndStatesReachTheKitMenu) {
    kt::Harness h;
    TWindow::NewArgs a;
    a.lPixel = true;
    a.nBottom = 200;
    a.nRight = 300;
    auto w = TWindow::New(a);
    auto m = TMenu::New();
    auto file = m->AddPopup("&File");
    int runs = 0;
    bool enabled = false;
    auto it = file->AddItem("&Stampa", [&](TMenuItem&) {
        ++runs;
        return Value();
    }, [&] { return Value(enabled); });
    w->SetMenu(m);
    ASSERT_NE(m->hMenu, nullptr);
    EXPECT_EQ(kit::GetMenu(w->hWnd), m->hMenu);
    // Opening the popup asks the conditions.
    EXPECT_TRUE(kit::OpenMenuBarPopup(w->hWnd, 0));
    kt::pump();
    EXPECT_TRUE(kit::GetMenuState(file->hMenu, 0, kit::MF_BYPOSITION) & kit::MF_GRAYED);
    EXPECT_FALSE(kit::ChooseMenuItem(w->hWnd, file->hMenu, kit::UINT(it->nId)));
    enabled = true;
    kit::OpenMenuBarPopup(w->hWnd, 0);
    kt::pump();
    EXPECT_FALSE(kit::GetMenuState(file->hMenu, 0, kit::MF_BYPOSITION) & kit::MF_GRAYED);
    EXPECT_TRUE(kit::ChooseMenuItem(w->hWnd, file->hMenu, kit::UINT(it->nId)));
    kt::pump();
    EXPECT_EQ(runs, 1);
    kit::DestroyWindow(w->hWnd);
}

// The hook stands in for tracking the popup: it gets the menu and its owner and returns the chosen
// id, or 0 when the popup is dismissed. runs is still 0 inside the hook, so the action runs only
// after the popup has closed, and w->oPopup is cleared by the time Activate returns.
TEST(MenuKit, PopupRunsTheChosenItemAfterItCloses) {
    TWindow::NewArgs a;
    a.lPixel = true;
    a.nBottom = 200;
    a.nRight = 300;
    auto w = TWindow::New(a);
    auto pop = TMenu::New(true);
    bool popupOpenWhileRunning = true;
    int runs = 0;
    auto it = pop->AddItem("&Modifica", [&](TMenuItem&) {
        ++runs;
        popupOpenWhileRunning = false;
        return Value();
    });
    kit::setPopupHook([&](kit::HMENU menu, kit::HWND owner) -> std::optional<kit::UINT> {
        EXPECT_EQ(menu, pop->hMenu);
        EXPECT_EQ(owner, w->hWnd);
        EXPECT_EQ(runs, 0);
        return kit::UINT(it->nId);
    });
    pop->Activate(10, 10, w.get());
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(popupOpenWhileRunning);
    EXPECT_EQ(w->oPopup, nullptr);
    // Dismissed: nothing runs.
    kit::setPopupHook([](kit::HMENU, kit::HWND) -> std::optional<kit::UINT> { return 0u; });
    pop->Activate(10, 10, w.get());
    EXPECT_EQ(runs, 1);
    kit::setPopupHook({});
    kit::DestroyWindow(w->hWnd);
}
