// Button bars and bitmap buttons: geometry of docked and floating bars,
// painting checked on the recording drawing context, clicks, held-down
// buttons, popups and the bWhen rule.
#include <gtest/gtest.h>

#include "controls/bar.h"
#include "kit/gdi.h"
#include "kit/gdi_record.h"
#include "kit/menu.h"
#include "kit/testing.h"
#include "kit/window.h"
#include "rt/codepage.h"
#include "paint_log.h"

using namespace ctb;
using namespace ctb::core;
using namespace ctb::controls;
namespace kt = ctb::kit::testing;

namespace {

// Builds a pixel-sized main window from (0, 0) to (599, 399) and shows it, so that bars and
// buttons created on it are visible and can be painted, hovered and clicked.
WindowPtr shownWindow() {
    TWindow::NewArgs a;
    a.lPixel = true;
    a.nTop = 0;
    a.nLeft = 0;
    a.nBottom = 399;
    a.nRight = 599;
    auto w = TWindow::New(a);
    kit::ShowWindow(w->hWnd, kit::SW_SHOWNORMAL);
    return w;
}

// Test fixture: one window, one bar on it and n buttons captioned "B1" to "Bn". Each button's
// action appends its own 1-based number to clicks, so a test can tell which action ran and how
// many times.
struct Bar {
    WindowPtr win = shownWindow();
    std::shared_ptr<TBar> bar;
    std::vector<std::shared_ptr<TBtnBmp>> btns;
    std::vector<int> clicks;
    // groups[i] makes button i the start of a group; a shorter vector leaves the remaining buttons
    // ungrouped. The actions capture this, so a Bar must stay where it was built and must never be
    // copied or moved.
    explicit Bar(int n, std::vector<bool> groups = {}, TBar::NewArgs a = {}) {
        a.oWnd = win.get();
        bar = TBar::New(a);
        for (int i = 0; i < n; ++i) {
            TBtnBmp::NewBarArgs b;
            b.oBar = bar.get();
            b.lGroup = i < int(groups.size()) && groups[size_t(i)];
            b.cCaption = "B" + std::to_string(i + 1);
            b.bAction = [this, i](TBtnBmp&) {
                clicks.push_back(i + 1);
                return Value();
            };
            btns.push_back(TBtnBmp::NewBar(b));
        }
    }
    // The window may already be gone with its hWnd cleared, so it is destroyed only while the
    // handle is still set.
    ~Bar() {
        if (win->hWnd) kit::DestroyWindow(win->hWnd);
    }
};

// Left edge of each button, in creation order, used to compare whole layouts at once.
std::vector<int> lefts(const Bar& b) {
    std::vector<int> out;
    for (auto& x : b.btns) out.push_back(x->nLeft);
    return out;
}

using controls_test::paintLog;

}  // namespace

TEST(Gradient, BandsSplitTheHeight) {
    kit::DrawLog log;
    kit::HDC dc = kit::CreateRecordingDC(&log, 100, 100);
    GRADIENTFILL(dc, 0, 0, 39, 19, {{0.25, kit::RGB(1, 1, 1), kit::RGB(2, 2, 2)}, {0.75, kit::RGB(3, 3, 3), kit::RGB(4, 4, 4)}});
    auto g = log.ofKind(kit::DrawRecord::Kind::Gradient);
    ASSERT_EQ(g.size(), 2u) << log.dump();
    EXPECT_EQ(g[0].rect, (kit::RECT{0, 0, 20, 10}));
    EXPECT_EQ(g[1].rect, (kit::RECT{0, 10, 20, 40}));
    EXPECT_EQ(g[0].color, kit::RGB(1, 1, 1));
    EXPECT_EQ(g[1].bkColor, kit::RGB(4, 4, 4));
    log.clear();
    // An empty band list draws nothing at all.
    GRADIENTFILL(dc, 0, 0, 39, 19, {});
    EXPECT_TRUE(log.records().empty());
    // With the last argument false the width is split instead: 100 wide into two halves of 50,
    // each across the full height of 10.
    GRADIENTFILL(dc, 0, 0, 9, 99, {{0.5, 1, 2}, {0.5, 3, 4}}, false);
    g = log.ofKind(kit::DrawRecord::Kind::Gradient);
    ASSERT_EQ(g.size(), 2u);
    EXPECT_EQ(g[0].rect, (kit::RECT{0, 0, 50, 10}));
    EXPECT_EQ(g[1].rect, (kit::RECT{50, 0, 100, 10}));
    kit::DeleteDC(dc);
}

TEST(Bar, TopBarLaysOutGroupsAndPaintsSeparatorsAndBands) {
    TBar::NewArgs a;
    a.l3D = true;
    a.nBtnWidth = 69;
    a.nBtnHeight = 65;
    // A 3D top bar with 69 x 65 buttons, where groups start at the second and the fourth button.
    Bar b(4, {false, true, false, true}, a);
    EXPECT_EQ(b.bar->nMode, 1);
    EXPECT_EQ(b.win->oTop, b.bar);
    EXPECT_EQ(b.win->oBar, b.bar);
    // Buttons advance by the button width, 69, and a group start adds 8 more: 0, then 0+77, then
    // 77+69=146, then 146+77=223.
    EXPECT_EQ(lefts(b), (std::vector<int>{0, 77, 146, 223}));
    // Each button is one pixel wider and two pixels taller than the size the bar was given.
    EXPECT_EQ(b.btns[0]->nWidth(), 70);
    EXPECT_EQ(b.btns[0]->nHeight(), 67);
    // Running the layout a second time leaves every position unchanged.
    b.bar->BtnAdjust();
    EXPECT_EQ(lefts(b), (std::vector<int>{0, 77, 146, 223}));
    kit::DrawLog log = paintLog(b.bar->hWnd);
    auto bands = log.ofKind(kit::DrawRecord::Kind::Gradient);
    ASSERT_EQ(bands.size(), 2u) << log.dump();
    EXPECT_EQ(bands[0].color, kit::RGB(219, 230, 244));
    EXPECT_EQ(bands[1].bkColor, kit::RGB(231, 242, 255));
    std::vector<int> xs;
    for (auto& l : log.ofKind(kit::DrawRecord::Kind::Line)) xs.push_back(l.points.front().x);
    EXPECT_EQ(xs, (std::vector<int>{72, 73, 218, 219}));
    // The buttons paint the bar's band and their caption under the picture place.
    kit::DrawLog bl = paintLog(b.btns[1]->hWnd);
    EXPECT_FALSE(bl.ofKind(kit::DrawRecord::Kind::Gradient).empty());
    EXPECT_NE(bl.findText("B2"), nullptr) << bl.dump();
}

TEST(Bar, LeftDockedAndTheRemovedGroupStart) {
    Bar b(3, {false, true, false});
    // Left docking sets nMode 2, hands the bar to the window's oLeft and clears both oTop and
    // oBar.
    b.bar->GoLeft();
    EXPECT_EQ(b.bar->nMode, 2);
    EXPECT_EQ(b.win->oLeft, b.bar);
    EXPECT_EQ(b.win->oTop, nullptr);
    EXPECT_EQ(b.win->oBar, nullptr);
    std::vector<int> tops;
    for (auto& x : b.btns) tops.push_back(x->nTop);
    // Down the side buttons step by 29, and a group start adds 8: 7, then 7+29+8=44, then
    // 44+29=73. The bar itself is 31 wide.
    EXPECT_EQ(tops, (std::vector<int>{7, 44, 73}));
    EXPECT_EQ(b.bar->nWidth(), 31);
    kit::DrawLog log = paintLog(b.bar->hWnd);
    auto lines = log.ofKind(kit::DrawRecord::Kind::Line);
    ASSERT_EQ(lines.size(), 2u) << log.dump();
    EXPECT_EQ(lines[0].points.front().y, 39);   // horizontal, 5 above the group's button
    EXPECT_EQ(lines[1].points.front().y, 40);
    // After Del(2) two buttons remain, and the second of them still has lGroup set.
    b.bar->Del(2);
    ASSERT_EQ(b.bar->buttons().size(), 2u);
    EXPECT_TRUE(b.bar->buttons()[1]->lGroup);
    // Docking again to the top restores the row.
    b.bar->GoTop();
    EXPECT_EQ(b.win->oTop, b.bar);
    EXPECT_EQ(b.win->oLeft, nullptr);
}

TEST(Bar, PositionMenuOffersFreeSidesOnly) {
    // With the bar docked on top, the menu's non-separator entries are the three other sides plus
    // floating, and all of them are active while no status bar is set.
    Bar b(2);
    auto m = b.bar->positionMenu();
    std::vector<std::string> texts;
    std::vector<bool> active;
    for (auto& it : m->aItems()) {
        if (it->lSeparator) continue;
        // Prompts are held in the 1252 code page, so they are converted to UTF-8 before being
        // compared.
        texts.push_back(cp1252ToUtf8(it->cPrompt));
        active.push_back(it->lActive);
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"Barra dei menù a Sinistra", "Barra dei menù a Destra",
                                               "Barra dei menù in Basso", "Barra dei menù non ancorata"}));
    EXPECT_EQ(active, (std::vector<bool>{true, true, true, true}));
    // A status bar takes the bottom.
    b.win->oMsgBar = std::make_shared<TMsgBar>();
    m = b.bar->positionMenu();
    // Once a status bar is set, the third entry (the bottom) is made inactive.
    EXPECT_FALSE(m->aItems()[2]->lActive);
    b.win->oMsgBar.reset();
    // The menu opens on a right click and docks the bar.
    kt::Harness h;
    // The harness answers the popup with its first item, "a Sinistra". The true in the click makes
    // it the right click that opens the menu, so the bar ends up docked left with nMode 2.
    h.onPopup([](kit::HMENU hm) { return kit::GetMenuItemID(hm, 0); });
    kt::click(b.bar->hWnd, 300, 10, true);
    kt::pump();
    EXPECT_EQ(b.bar->nMode, 2);
}

TEST(Bar, FloatingBarHasTwoColumnsAndDocksBack) {
    Bar b(5);
    // Floating sets nMode 5, hides the docked bar window and takes the bar out of the window's
    // oTop.
    b.bar->Float();
    ASSERT_NE(b.bar->oFloat, nullptr);
    EXPECT_EQ(b.bar->nMode, 5);
    EXPECT_EQ(b.win->oTop, nullptr);
    EXPECT_FALSE(kit::IsWindowVisible(b.bar->hWnd));
    // Two 28-wide columns plus 2 give a width of 58. Five buttons need 3 rows of 29, plus 1 and 10
    // more, which gives a height of 98.
    EXPECT_EQ(b.bar->oFloat->nWidth(), 2 * 28 + 2);
    EXPECT_EQ(b.bar->oFloat->nHeight(), 1 + 29 * 3 + 10);
    std::vector<std::pair<int, int>> at;
    for (auto& x : b.btns) at.emplace_back(x->nTop, x->nLeft);
    // Buttons fill the two columns row by row, stepping 29 down and 28 across.
    EXPECT_EQ(at, (std::vector<std::pair<int, int>>{{0, 0}, {0, 28}, {29, 0}, {29, 28}, {58, 0}}));
    EXPECT_EQ(kit::GetParent(b.btns[0]->hWnd), b.bar->oFloat->hWnd);
    kt::Harness h;
    h.onPopup([](kit::HMENU hm) { return kit::GetMenuItemID(hm, 0); });   // "in Alto"
    // A right click on the floating window docks the bar back on top: oFloat is released, the
    // buttons are re-parented to the bar, and they return to a single row 28 apart.
    kt::click(b.bar->oFloat->hWnd, 50, 100, true);
    kt::pump();
    EXPECT_EQ(b.bar->nMode, 1);
    EXPECT_EQ(b.bar->oFloat, nullptr);
    EXPECT_EQ(kit::GetParent(b.btns[0]->hWnd), b.bar->hWnd);
    EXPECT_EQ(lefts(b), (std::vector<int>{0, 28, 56, 84, 112}));
}

TEST(BtnBmp, ClicksHeldDownReleaseOutsideAndWhen) {
    Bar b(3);
    // A plain left click runs the first button's action exactly once.
    kt::click(b.btns[0]->hWnd, 5, 5);
    kt::pump();
    EXPECT_EQ(b.clicks, (std::vector<int>{1}));
    // GoDown holds the second button down. A click on it then runs no action and leaves lPressed
    // set, until Toggle releases it.
    b.btns[1]->GoDown();
    kt::click(b.btns[1]->hWnd, 5, 5);
    kt::pump();
    EXPECT_EQ(b.clicks, (std::vector<int>{1}));
    EXPECT_TRUE(b.btns[1]->lPressed);
    b.btns[1]->Toggle();
    EXPECT_FALSE(b.btns[1]->lPressed);
    // Pressed on the button, released outside: nothing runs.
    kit::SendMessage(b.btns[2]->hWnd, kit::WM_LBUTTONDOWN, 1, kit::MAKELPARAM(5, 5));
    // The release point x=200 lies outside the button, so the press does not become a click.
    kit::SendMessage(b.btns[2]->hWnd, kit::WM_LBUTTONUP, 0, kit::MAKELPARAM(200, 5));
    EXPECT_EQ(b.clicks, (std::vector<int>{1}));
    // A condition that became false only beeps.
    bool company = false;
    // bWhen is checked on each Click, so flipping company between the two calls turns the beep
    // into a run of action 3.
    b.btns[2]->bWhen = [&](TWindow&) { return company; };
    int beeps = kit::BeepCount();
    b.btns[2]->Click();
    EXPECT_EQ(kit::BeepCount(), beeps + 1);
    company = true;
    b.btns[2]->Click();
    EXPECT_EQ(b.clicks, (std::vector<int>{1, 3}));
}

// The hover look follows the pointer: a button clicked (its capture ended)
// loses it when the pointer moves onto another button or the bar.
TEST(BtnBmp, TheHoverLookGoesWhenThePointerLeavesAClickedButton) {
    Bar b(2);
    // Moving the pointer over a button sets lMOver; after the click, moving onto the other button
    // moves the hover look over to it.
    kt::mouseMove(b.btns[0]->hWnd, 5, 5);
    EXPECT_TRUE(b.btns[0]->lMOver);
    kt::click(b.btns[0]->hWnd, 5, 5);
    kt::pump();
    EXPECT_EQ(b.clicks, (std::vector<int>{1}));
    kt::mouseMove(b.btns[1]->hWnd, 5, 5);
    EXPECT_FALSE(b.btns[0]->lMOver);
    EXPECT_TRUE(b.btns[1]->lMOver);
    kt::click(b.btns[1]->hWnd, 5, 5);
    kt::pump();
    // A point near the bar's right edge, past both buttons, touches no button, so the last clicked
    // button must drop its hover look.
    kt::mouseMove(b.bar->hWnd, b.bar->GetCliRect().width() - 2, 2);
    EXPECT_FALSE(b.btns[1]->lMOver);
}

TEST(BtnBmp, StartsDisabledWithoutACompanyAndPopupZone) {
    // The bar starts empty and the two buttons below are made directly, so their sizes are not
    // affected by other buttons.
    Bar b(0);
    TBtnBmp::NewBarArgs a;
    a.oBar = b.bar.get();
    // bWhen already answers false when the button is created, so its window starts out disabled.
    a.bWhen = [](TBtnBmp&) { return false; };
    auto off = TBtnBmp::NewBar(a);
    EXPECT_FALSE(kit::IsWindowEnabled(off->hWnd));

    int actions = 0, chosen = 0;
    auto menu = TMenu::New(true);
    menu->AddItem("Uno", [&](TMenuItem&) {
        ++chosen;
        return Value();
    });
    TBtnBmp::NewBarArgs p;
    p.oBar = b.bar.get();
    p.oPopup = menu;
    p.bAction = [&](TBtnBmp&) {
        ++actions;
        return Value();
    };
    auto pop = TBtnBmp::NewBar(p);
    // A popup button is 13+1 wider than the default 28; the extra strip on the right is where the
    // menu opens.
    EXPECT_EQ(pop->nWidth(), 28 + 1 + 13);
    kt::Harness h;
    h.onPopup([](kit::HMENU hm) { return kit::GetMenuItemID(hm, 0); });
    // A click 5 pixels from the right edge falls in the strip. The menu opens and the harness
    // picks "Uno", but no action runs. The later click at x=5 runs the action.
    kt::click(pop->hWnd, pop->nWidth() - 5, 10);
    kt::pump();
    EXPECT_EQ(actions, 0);
    EXPECT_EQ(chosen, 1);
    kt::click(pop->hWnd, 5, 10);
    kt::pump();
    EXPECT_EQ(actions, 1);
    kit::DrawLog log = paintLog(pop->hWnd);
    // The button's paint draws exactly one polygon.
    EXPECT_EQ(log.ofKind(kit::DrawRecord::Kind::Polygon).size(), 1u) << log.dump();
}

TEST(BtnBmp, PictureSlotAndAlphaLevel) {
    Bar b(1);
    auto& btn = *b.btns[0];
    btn.hBitmap[0] = kit::CreateCompatibleBitmap(nullptr, 4, 4);
    btn.hBitmap[2] = kit::CreateCompatibleBitmap(nullptr, 4, 4);
    // Disabled, with pictures only in slots 0 and 2.
    btn.Disable();
    EXPECT_EQ(btn.pictureSlot(), 0);   // no pressed picture: always the normal one
    btn.hBitmap[1] = kit::CreateCompatibleBitmap(nullptr, 4, 4);
    // Once slot 1 holds a picture, the disabled button uses slot 2.
    EXPECT_EQ(btn.pictureSlot(), 2);
    // A button on the bar uses alpha 220, while a button made with New directly on the window uses
    // 255.
    EXPECT_EQ(btn.nAlphaLevel(), 220);
    TBtnBmp::NewArgs n;
    n.oWnd = b.win.get();
    auto plain = TBtnBmp::New(n);
    EXPECT_EQ(plain->nAlphaLevel(), 255);
}

TEST(BtnBmp, CaptionsWrapAtTheButtonWidthAndEndAboveItsFoot) {
    // The main window's buttons: 69 x 65, 3D, the 2007 look, pictures.
    TBar::NewArgs a;
    a.l3D = true;
    a.nBtnWidth = 69;
    a.nBtnHeight = 65;
    Bar b(0, {}, a);
    // The captions include leading, trailing and repeated blanks. Each caption must wrap into
    // exactly two lines within the 69-wide button, under its picture.
    for (const char* cap : {"Seleziona Azienda", " Prima   Nota ", "Corrispettivi Mensili"}) {
        TBtnBmp::NewBarArgs n;
        n.oBar = b.bar.get();
        n.cResName1 = "SLZ_BAR";
        n.cCaption = cap;
        b.btns.push_back(TBtnBmp::NewBar(n));
    }
    for (auto& btn : b.btns) {
        SCOPED_TRACE(btn->cCaption);
        kit::RECT cr{};
        kit::GetClientRect(btn->hWnd, &cr);
        kit::DrawLog log = paintLog(btn->hWnd);
        auto texts = log.ofKind(kit::DrawRecord::Kind::Text);
        ASSERT_EQ(texts.size(), 2u) << log.dump();   // two lines each
        auto pics = log.ofKind(kit::DrawRecord::Kind::Bitmap);
        ASSERT_FALSE(pics.empty());
        // The second line sits below the first, its bottom lies within 3 pixels above height-4,
        // and every line fits inside the client width.
        EXPECT_GT(texts[1].box.top, texts[0].box.top);
        EXPECT_LE(texts[1].box.bottom, cr.height() - 4) << "the last line ends above the foot";
        EXPECT_GE(texts[1].box.bottom, cr.height() - 4 - 3);
        for (auto& t : texts) {
            EXPECT_GE(t.box.left, 0);
            EXPECT_LE(t.box.right, cr.width());
        }
    }
}

TEST(Bar, DesignerTextOfTheBarAndItsButtons) {
    TBar::NewArgs a;
    a.l3D = true;
    a.nBtnWidth = 69;
    a.nBtnHeight = 65;
    Bar b(2, {false, true}, a);
    b.btns[0]->cResName[0] = "SLZ_BAR";
    b.btns[1]->cToolTip = Value("Prima Nota");
    // cGenPrg writes one CRLF-ended DEFINE line for the bar and one for each button. The bar line
    // has SIZE, 3D, TOP and 2007. Button lines carry RESOURCE, PROMPT, GROUP and TOOLTIP as they
    // are set, always followed by the same placeholder ACTION.
    EXPECT_EQ(b.bar->cGenPrg(),
              "   DEFINE BUTTONBAR oBar OF oWnd SIZE 69, 65 3D TOP 2007\r\n"
              "   DEFINE BUTTON OF oBar RESOURCE \"SLZ_BAR\" PROMPT \"B1\" ACTION MsgInfo( \"Not defined yet\" )\r\n"
              "   DEFINE BUTTON OF oBar PROMPT \"B2\" GROUP TOOLTIP \"Prima Nota\" ACTION MsgInfo( \"Not defined yet\" )\r\n");
    std::string prg = b.win->cGenPrg();
    // The window's generated program contains the bar line followed directly by its buttons.
    EXPECT_NE(prg.find("   DEFINE BUTTONBAR oBar OF oWnd SIZE 69, 65 3D TOP 2007\r\n   DEFINE BUTTON OF oBar"), std::string::npos)
        << prg;
}

// A button made in design mode shows eight resize handles around it;
// dragging one resizes the button from its side or corner, never below the
// least size, and the handles follow.  A click does not run the action.
TEST(BtnBmp, DesignModeResizeHandles) {
    WindowPtr win = shownWindow();
    int clicks = 0;
    // A design-mode button at top 50, left 100, 40 x 30, so its bottom is 50+30-1=79 and its right
    // is 100+40-1=139.
    auto b = TBtnBmp::New({.nTop = 50, .nLeft = 100, .nWidth = 40, .nHeight = 30,
                           .bAction = [&](TBtnBmp&) { return Value(++clicks); },
                           .oWnd = win.get(), .cCaption = "Prova", .lDesign = true});
    ASSERT_NE(b->oDots, nullptr);
    const auto& dots = b->oDots->aDots;
    // A handle's centre is its refreshed top and left plus half of kSize.
    auto centre = [](const std::shared_ptr<TDot>& d) {
        d->CoorsUpdate();
        return std::pair{d->nTop + TDot::kSize / 2, d->nLeft + TDot::kSize / 2};
    };
    // Corners and middles of the sides, clockwise from the top left.
    const std::pair<int, int> expected[8] = {{50, 100}, {50, 119}, {50, 139}, {64, 139},
                                             {79, 139}, {79, 119}, {79, 100}, {64, 100}};
    // Middle handles round down: (50+79)/2 gives 64 and (100+139)/2 gives 119.
    for (size_t i = 0; i < 8; ++i) {
        ASSERT_NE(dots[i]->hWnd, nullptr);
        EXPECT_TRUE(kit::IsWindowVisible(dots[i]->hWnd));
        EXPECT_EQ(centre(dots[i]), expected[i]) << "handle " << i;
    }
    // Presses at (3, 3) inside the handle, moves by dx and dy, then releases. The lambda takes dy
    // first, while MAKELPARAM takes x first.
    auto drag = [](const std::shared_ptr<TDot>& d, int dy, int dx) {
        kit::SendMessage(d->hWnd, kit::WM_LBUTTONDOWN, 1, kit::MAKELPARAM(3, 3));
        kit::SendMessage(d->hWnd, kit::WM_MOUSEMOVE, 1, kit::MAKELPARAM(3 + dx, 3 + dy));
        kit::SendMessage(d->hWnd, kit::WM_LBUTTONUP, 0, kit::MAKELPARAM(3 + dx, 3 + dy));
    };
    // Returns top, left, bottom and right after refreshing them from the window.
    auto rect = [&] {
        b->CoorsUpdate();
        return std::array<int, 4>{b->nTop, b->nLeft, b->nBottom, b->nRight};
    };
    drag(dots[4], 10, 20);   // bottom right: taller and wider
    EXPECT_EQ(rect(), (std::array<int, 4>{50, 100, 89, 159}));
    // After the drag the corner handle sits at the new corner, and the top handle recentres to
    // (100+159)/2=129.
    EXPECT_EQ(centre(dots[4]), (std::pair{89, 159}));
    EXPECT_EQ(centre(dots[1]), (std::pair{50, 129})) << "the top handle stays in the middle";
    drag(dots[1], -10, 0);   // top: only the top edge moves
    EXPECT_EQ(rect(), (std::array<int, 4>{40, 100, 89, 159}));
    drag(dots[0], 200, 200);   // top left past the other corner: the least size
    // The top-left handle dragged past the other corner is clamped so the button keeps kMinSize,
    // which anchors it at bottom 89, right 159.
    EXPECT_EQ(rect(), (std::array<int, 4>{89 - TDots::kMinSize + 1, 159 - TDots::kMinSize + 1, 89, 159}));
    EXPECT_EQ(kit::GetCapture(), nullptr) << "the drag ends with the button";

    // In design mode a click on the button runs no action.
    kt::click(b->hWnd, 2, 2);
    kt::pump();
    EXPECT_EQ(clicks, 0) << "no action in design mode";
    // The handle is kept before destroying the button so the test can check afterwards that its
    // window went with it and oDots was cleared.
    const HWND handle = dots[0]->hWnd;
    kit::DestroyWindow(b->hWnd);
    EXPECT_EQ(b->oDots, nullptr);
    EXPECT_FALSE(kit::IsWindow(handle)) << "the handles go with the button";
    kit::DestroyWindow(win->hWnd);
}
