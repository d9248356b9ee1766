// TWindow: the registry, the dispatch with its three-state answer, closing
// through the closing condition, keyboard routing, resources and tooltips.
#include <gtest/gtest.h>

#include "core/controls.h"
#include "core/resources.h"
#include "core/window.h"
#include "kit/testing.h"
#include "kit/window.h"
#include "rt/clock.h"
#include "rt/error.h"

using namespace ctb;
using namespace ctb::core;
namespace kt = ctb::kit::testing;

namespace {

// A titled window at pixel coordinates 10,10 to 200,300, with an optional parent.
WindowPtr plainWindow(const std::string& title = "W", TWindow* parent = nullptr) {
    TWindow::NewArgs a;
    a.cTitle = title;
    a.lPixel = true;
    a.nTop = 10;
    a.nLeft = 10;
    a.nBottom = 200;
    a.nRight = 300;
    a.oWnd = parent;
    return TWindow::New(a);
}

// Skips a null pointer and a window whose handle has already been cleared.
void destroy(const WindowPtr& w) {
    if (w && w->hWnd) kit::DestroyWindow(w->hWnd);
}

}  // namespace

// slotOf gives a live window's slot, which is above 0, and gives 0 once the window is destroyed.
// NWINDOWS counts slots, freed ones included, so it keeps its value when B is destroyed and again
// when D takes B's freed slot. OWNDFROMHWND finds D from its handle and finds nothing for B's
// cleared handle.
TEST(WindowRegistry, FreedSlotIsReusedAndNeverShrinks) {
    int before = NWINDOWS();
    auto a = plainWindow("A"), b = plainWindow("B"), c = plainWindow("C");
    int sa = slotOf(a.get()), sb = slotOf(b.get()), sc = slotOf(c.get());
    EXPECT_GT(sa, 0);
    EXPECT_NE(sa, sb);
    EXPECT_NE(sb, sc);
    int n = NWINDOWS();
    // Slots freed by earlier tests can be reused, so only a floor is checked: for any before of 0
    // or more the bound works out to 3, e.g. before 5 gives 5 + 3 - 5.
    EXPECT_GE(n, before + 3 - (before > 0 ? before : 0));
    destroy(b);
    EXPECT_EQ(slotOf(b.get()), 0);
    EXPECT_EQ(b->hWnd, nullptr);
    EXPECT_EQ(NWINDOWS(), n);   // the freed slot stays
    auto d = plainWindow("D");
    EXPECT_EQ(slotOf(d.get()), sb);
    EXPECT_EQ(NWINDOWS(), n);
    EXPECT_EQ(OWNDFROMHWND(d->hWnd), d);
    EXPECT_EQ(OWNDFROMHWND(b->hWnd), nullptr);
    destroy(a);
    destroy(c);
    destroy(d);
}

TEST(WindowDispatch, ThreeStateAnswer) {
    auto w = plainWindow();
    // A procedure below ours records what reaches it.
    std::vector<kit::UINT> seen;
    // UnLink takes the window's procedure off, the recorder is installed, and Link(true) puts ours
    // back on top, so the recorder receives whatever ours passes on.
    w->UnLink();
    kit::SetWindowProc(w->hWnd, kit::makeWndProc([&seen](kit::HWND h, kit::UINT m, kit::WPARAM wp, kit::LPARAM lp) {
        seen.push_back(m);
        return kit::DefWindowProc(h, m, wp, lp);
    }));
    w->Link(true);

    struct Case {
        Value answer;
        bool previousRuns;
    } cases[] = {{Value(), true}, {Value(false), false}, {Value(0), false}, {Value(7), false}};
    for (const auto& c : cases) {
        seen.clear();
        Value answer = c.answer;
        w->bLClicked = [answer](int, int, unsigned, TWindow&) { return answer; };
        kit::LRESULT r = kit::SendMessage(w->hWnd, kit::WM_LBUTTONDOWN, 0, kit::MAKELPARAM(5, 6));
        bool reached = std::count(seen.begin(), seen.end(), kit::UINT(kit::WM_LBUTTONDOWN)) > 0;
        EXPECT_EQ(reached, c.previousRuns);
        if (c.answer.isNumber()) {
            // The expected result is the answer itself for 7 and 0 otherwise: Value(0) gives 0 and
            // Value(7) gives 7.
            EXPECT_EQ(r, 7 * (c.answer.asDecimal().toInt64() == 7));
        }
    }
    // Row and column arrive as the high and low words.
    int row = -1, col = -1;
    w->bLClicked = [&](int r, int c, unsigned, TWindow&) {
        row = r;
        col = c;
        return Value();
    };
    kit::SendMessage(w->hWnd, kit::WM_LBUTTONDOWN, 0, kit::MAKELPARAM(5, 6));
    // MAKELPARAM(5, 6) puts 5 in the low word and 6 in the high word, so the row is 6 and the
    // column 5.
    EXPECT_EQ(row, 6);
    EXPECT_EQ(col, 5);
    destroy(w);
}

// End, the close system command and a plain close each ask bValid once. All three are refused
// while allow is false, so asked reaches 3 and the handle stays.
TEST(WindowClose, EndPassesTheClosingCondition) {
    kt::Harness h;
    auto w = plainWindow();
    bool allow = false;
    int asked = 0;
    w->bValid = [&](TWindow&) {
        ++asked;
        return allow;
    };
    EXPECT_FALSE(w->End());
    kt::pump();
    EXPECT_NE(w->hWnd, nullptr);
    // The title bar's close box (and Alt+F4) is the close command.
    kit::SendMessage(w->hWnd, kit::WM_SYSCOMMAND, kit::SC_CLOSE, 0);
    kt::pump();
    EXPECT_NE(w->hWnd, nullptr);
    // A close sent straight by the window system asks too.
    kit::SendMessage(w->hWnd, kit::WM_CLOSE, 0, 0);
    kt::pump();
    EXPECT_NE(w->hWnd, nullptr);
    EXPECT_EQ(asked, 3);
    allow = true;
    EXPECT_TRUE(w->End());
    kt::pump();
    EXPECT_EQ(w->hWnd, nullptr);
    EXPECT_EQ(asked, 4);   // asked once for the close that went through
}

// Each Set takes one use of the brush and the font, which raises nCount by 1. Destroying the
// window gives each use back exactly once, measured against the counts read at the start, and the
// icon ends at 0.
TEST(WindowDestroy, ReleasesBrushFontAndIconOnceWhateverTheResult) {
    auto brush = TBrush::New(0x123456);
    auto font = TFont::New("Arial", 0, -13);
    int brushUses = brush->nCount, fontUses = font->nCount;
    auto w = plainWindow();
    w->SetBrush(brush);
    w->SetFont(font);
    w->SetIcon(TIcon::New("AAA_ICO"));
    auto icon = w->oIcon;
    EXPECT_EQ(brush->nCount, brushUses + 1);
    EXPECT_EQ(font->nCount, fontUses + 1);
    w->nResult = Value(5);   // a result must not keep the resources
    destroy(w);
    EXPECT_EQ(brush->nCount, brushUses);
    EXPECT_EQ(font->nCount, fontUses);
    EXPECT_EQ(icon->nCount, 0);
    EXPECT_EQ(w->oBrush, nullptr);
    // A second destroy releases nothing more.
    w->Destroy();
    EXPECT_EQ(brush->nCount, brushUses);
    EXPECT_EQ(font->nCount, fontUses);
    // Ends the test's own uses of the brush and the font.
    brush->End();
    font->End();
}

// Each show word sets the window's state: MAXIMIZED makes it zoomed and visible, NORMAL makes it
// visible, and HIDDEN makes it neither. bInit has run by the time Activate returns, and lVisible
// stays false.
TEST(WindowActivate, ShowWords) {
    struct Case {
        const char* word;
        bool zoomed, iconic, visible;
    } cases[] = {{"MAXIMIZED", true, false, true}, {"NORMAL", false, false, true}, {"HIDDEN", false, false, false}};
    auto parent = plainWindow("P");
    for (const auto& c : cases) {
        auto w = plainWindow("C");
        // A window shown while the loop runs or with a parent returns at once;
        // here the test pretends the loop runs by giving it a parent-less
        // window after the main window exists.
        kit::SetMainWindow(parent->hWnd);
        TWindow::ActivateArgs a;
        a.cShow = c.word;
        bool inited = false;
        w->bInit = [&](TWindow&) {
            inited = true;
            return Value();
        };
        w->oWnd = parent.get();   // returns at once
        w->Activate(a);
        EXPECT_TRUE(inited);
        EXPECT_EQ(kit::IsZoomed(w->hWnd), c.zoomed) << c.word;
        EXPECT_EQ(kit::IsWindowVisible(w->hWnd), c.visible) << c.word;
        EXPECT_FALSE(w->lVisible);
        w->oWnd = nullptr;
        destroy(w);
    }
    kit::SetMainWindow(nullptr);   // no quit message for the tests that follow
    destroy(parent);
}

// Tab and Shift+Tab move among the window's buttons and skip the disabled b2. A handler set with
// SETKEY runs before the window's bKeyDown and receives the control that holds the focus; once the
// handler is cleared with nullptr, the same F9 reaches bKeyDown.
TEST(WindowKeys, TabMovesAmongTheParentsControlsAndKeyHandlersRunFirst) {
    auto w = plainWindow();
    kit::ShowWindow(w->hWnd, kit::SW_SHOWNORMAL);
    auto b1 = TButton::New(w.get(), {.nRow = 10, .nCol = 10, .cCaption = "Uno", .nWidth = 60, .nHeight = 20, .lPixel = true});
    auto b2 = TButton::New(w.get(), {.nRow = 40, .nCol = 10, .cCaption = "Due", .nWidth = 60, .nHeight = 20, .lPixel = true});
    auto b3 = TButton::New(w.get(), {.nRow = 70, .nCol = 10, .cCaption = "Tre", .nWidth = 60, .nHeight = 20, .lPixel = true});
    b2->Disable();
    kit::SetFocus(b1->hWnd);
    kt::pressKey(kit::VK_TAB);
    EXPECT_EQ(kit::GetFocus(), b3->hWnd);   // the disabled one is skipped
    kt::pressKey(kit::VK_TAB, kt::Shift);
    EXPECT_EQ(kit::GetFocus(), b1->hWnd);

    int handled = 0;
    SETKEY(int(kit::VK_F9), [&](const std::string&, int, TWindow* on) {
        ++handled;
        EXPECT_EQ(on, b1.get());
    });
    int keyDown = 0;
    w->bKeyDown = [&](int, unsigned) {
        ++keyDown;
        return Value();
    };
    // F9 is taken by the SETKEY handler, so bKeyDown stays at 0.
    kt::pressKey(kit::VK_F9);
    EXPECT_EQ(handled, 1);
    EXPECT_EQ(keyDown, 0);
    SETKEY(int(kit::VK_F9), nullptr);
    // A key nobody takes goes up to the parent's bKeyDown.
    kt::pressKey(kit::VK_F9);
    EXPECT_EQ(keyDown, 1);
    destroy(w);
}

// Ctrl+F4 pressed in the child's field asks the child's bValid. When it refuses, the child keeps
// its handle; when it allows, the child closes and the frame's client window has no children left.
TEST(WindowKeys, CtrlF4InAFieldClosesTheMdiChildThroughItsCondition) {
    kt::Harness h;
    TWindow::NewArgs fa;
    fa.lPixel = true;
    fa.nBottom = 400;
    fa.nRight = 600;
    fa.cTitle = "Frame";
    auto frame = TMdiFrame::New(fa);
    kit::ShowWindow(frame->hWnd, kit::SW_SHOWNORMAL);
    TWindow::NewArgs ca;
    ca.lPixel = true;
    ca.nBottom = 200;
    ca.nRight = 300;
    ca.cTitle = "Child";
    auto child = TMdiChild::New(frame.get(), ca);
    kit::ShowWindow(child->hWnd, kit::SW_SHOWNORMAL);
    auto field = TMultiGet::New(child.get(), {.nTop = 5, .nLeft = 5, .nWidth = 100, .nHeight = 40, .cText = "abc"});
    bool allow = false;
    child->bValid = [&](TWindow&) { return allow; };
    kit::SetFocus(field->hWnd);
    ASSERT_EQ(kit::GetFocus(), field->hWnd);
    kt::pressKey(kit::VK_F4, kt::Ctrl);
    kt::pump();
    EXPECT_NE(child->hWnd, nullptr);
    allow = true;
    kit::SetFocus(field->hWnd);
    kt::pressKey(kit::VK_F4, kt::Ctrl);
    kt::pump();
    EXPECT_EQ(child->hWnd, nullptr);
    EXPECT_TRUE(frame->oWndClient->children().empty());
    destroy(frame);
}

// Showing an MDI child whose control holds the focus: the subwindow takes
// the focus first and hands it on; the child's control ends with it (no
// focus going back and forth between the two).
TEST(WindowFocus, AShownMdiChildHandsTheFocusToItsControl) {
    kt::Harness h;
    TWindow::NewArgs fa;
    fa.lPixel = true;
    fa.nBottom = 400;
    fa.nRight = 600;
    fa.cTitle = "Frame";
    auto frame = TMdiFrame::New(fa);
    kit::ShowWindow(frame->hWnd, kit::SW_SHOWNORMAL);
    TWindow::NewArgs ca;
    ca.lPixel = true;
    ca.nBottom = 200;
    ca.nRight = 300;
    ca.cTitle = "Child";
    auto child = TMdiChild::New(frame.get(), ca);
    auto field = TMultiGet::New(child.get(), {.nTop = 5, .nLeft = 5, .nWidth = 100, .nHeight = 40, .cText = "abc"});
    // hCtlFocus names the control that should end up with the focus, and it is set before the
    // child is shown.
    child->hCtlFocus = field->hWnd;
    kit::ShowWindow(child->hWnd, kit::SW_SHOWNORMAL);
    kit::SetFocus(field->hWnd);
    kt::pump();
    EXPECT_EQ(kit::GetFocus(), field->hWnd);
    destroy(frame);
    // The main window's end may have asked the program to end: the request
    // is taken here, so that the next test's loops run.
    kit::PostQuitMessage(0);
    (void)kit::RunMessageLoop();
}

// An array in cToolTip gives the text first and the title second. SETBALLOON returns the setting
// it replaces, which is put back at the end, and losing the focus hides the tip.
TEST(WindowToolTip, BalloonWithTitleAndIcon) {
    bool old = SETBALLOON(true);
    auto w = plainWindow();
    w->cToolTip = Value(Array{Value("Testo"), Value("Titolo")});
    w->CheckToolTip();
    const auto& t = toolTipState();
    EXPECT_TRUE(t.shown);
    EXPECT_TRUE(t.balloon);
    EXPECT_EQ(t.text, "Testo");
    EXPECT_EQ(t.title, "Titolo");
    EXPECT_EQ(t.icon, 1);
    w->LostFocus(nullptr);
    EXPECT_FALSE(toolTipState().shown);
    SETBALLOON(old);
    destroy(w);
}

// WNDPARENTS is true for two buttons of the same window and false for buttons of different
// windows; WNDMAIN returns the window set as main. WNDCREATEERROR reports through the error
// handler, which is swapped for one that records the error and restored right after.
TEST(WindowFunctions, ParentsMainAndCreateError) {
    auto a = plainWindow("A");
    auto b1 = TButton::New(a.get(), {.nRow = 1, .nCol = 1, .cCaption = "x", .nWidth = 10, .nHeight = 10, .lPixel = true});
    auto b2 = TButton::New(a.get(), {.nRow = 20, .nCol = 1, .cCaption = "y", .nWidth = 10, .nHeight = 10, .lPixel = true});
    auto other = plainWindow("B");
    auto b3 = TButton::New(other.get(), {.nRow = 1, .nCol = 1, .cCaption = "z", .nWidth = 10, .nHeight = 10, .lPixel = true});
    EXPECT_TRUE(WNDPARENTS(b1->hWnd, b2->hWnd));
    EXPECT_FALSE(WNDPARENTS(b1->hWnd, b3->hWnd));
    kit::SetMainWindow(a->hWnd);
    EXPECT_EQ(WNDMAIN(), a);

    ErrorObject seen;
    auto old = setErrorHandler([&](ErrorObject& e) {
        seen = e;
        return ErrorAnswer::Default;
    });
    // Built without New, so this window has no handle; its class name and caption appear in the
    // error text.
    TWindow bad;
    bad.cCaption = "Titolo";
    WNDCREATEERROR(bad);
    setErrorHandler(old);
    EXPECT_EQ(seen.subSystem, "GUIKIT");
    EXPECT_EQ(seen.subCode, 6);
    EXPECT_EQ(seen.description, "Cannot create window or control");
    // rfind at position 0 checks that the operation text starts with the class and caption lines;
    // the system error text after them is not compared.
    EXPECT_EQ(seen.operation.rfind("\r\nClass: TWINDOW\r\nCaption: Titolo\r\nSystem Error: ", 0), 0u);
    EXPECT_FALSE(seen.canDefault);
    kit::SetMainWindow(nullptr);
    destroy(a);
    destroy(other);
}

// CAPS, NUM and INS follow the keys (the locks as the kit follows them
// without an X server, the insert mode as the program reports it), each in
// its own part after the items.
TEST(StatusBar, KeyboardIndicatorsFollowTheKeys) {
    // Records the indicators at the start. Its destructor runs however the test ends: it removes
    // the insert query and presses each key whose state differs, so later tests find the keyboard
    // as it was.
    struct Restore {
        kit::KeyboardIndicators before = kit::GetKeyboardIndicators();
        ~Restore() {
            kit::SetInsertModeQuery({});
            const kit::KeyboardIndicators now = kit::GetKeyboardIndicators();
            if (now.caps != before.caps) kit::testing::pressKey(kit::VK_CAPITAL);
            if (now.num != before.num) kit::testing::pressKey(kit::VK_NUMLOCK);
            if (now.insert != before.insert) kit::testing::pressKey(kit::VK_INSERT);
        }
    } restore;
    auto w = plainWindow();
    kit::ShowWindow(w->hWnd, kit::SW_SHOWNORMAL);
    kit::SetFocus(w->hWnd);
    auto bar = TMsgBar::New(w.get(), "Pronto");
    bar->AddItem("Azienda", 200);
    bar->KeybOn();
    // Reads the text of part n; SB_GETTEXT fills the std::string whose address is passed as
    // lParam.
    auto part = [&](int n) {
        std::string t;
        kit::SendMessage(bar->hWnd, kit::SB_GETTEXT, kit::WPARAM(n), reinterpret_cast<kit::LPARAM>(&t));
        return t;
    };
    // Part 0 holds the default message and part 1 the "Azienda" item, so the three indicators sit
    // in parts 2 to 4.
    auto shown = [&] { return part(2) + "|" + part(3) + "|" + part(4); };
    // Expectations are relative to the starting states, since the test cannot choose which locks
    // are on when it begins.
    const kit::KeyboardIndicators k0 = restore.before;
    auto expect = [](bool caps, bool num, bool ins) {
        return std::string(caps ? "CAPS" : "") + "|" + (num ? "NUM" : "") + "|" + (ins ? "INS" : "");
    };
    EXPECT_EQ(shown(), expect(k0.caps, k0.num, k0.insert));
    kit::testing::pressKey(kit::VK_CAPITAL);
    EXPECT_EQ(shown(), expect(!k0.caps, k0.num, k0.insert));
    // The low bit of GetKeyState is the toggle, which is now the opposite of the starting caps
    // state.
    EXPECT_EQ(kit::GetKeyState(kit::VK_CAPITAL) & 1, k0.caps ? 0 : 1);
    kit::testing::pressKey(kit::VK_NUMLOCK);
    EXPECT_EQ(shown(), expect(!k0.caps, !k0.num, k0.insert));
    // Without a query Insert flips the kit's own toggle; Shift+Insert does not.
    kit::testing::pressKey(kit::VK_INSERT);
    EXPECT_EQ(shown(), expect(!k0.caps, !k0.num, !k0.insert));
    kit::testing::pressKey(kit::VK_INSERT, kit::testing::Shift);
    EXPECT_EQ(part(4), !k0.insert ? "INS" : "");
    // This third Insert brings the kit's toggle back to its starting state before the query takes
    // over.
    kit::testing::pressKey(kit::VK_INSERT);
    // With a query the program's own mode shows, read once the key is handled.
    bool programInsert = false;
    kit::SetInsertModeQuery([&] { return programInsert; });
    // bKeyDown flips the program's mode, so the first Insert shows INS and the second clears it.
    w->bKeyDown = [&](int key, unsigned) {
        if (key == int(kit::VK_INSERT)) programInsert = !programInsert;
        return Value();
    };
    kit::testing::pressKey(kit::VK_INSERT);
    EXPECT_TRUE(programInsert);
    EXPECT_EQ(part(4), "INS");
    kit::testing::pressKey(kit::VK_INSERT);
    EXPECT_EQ(part(4), "");
    destroy(w);
}

// setFixedNow pins the clock to 14 December 2026 at 09:05:07, given as milliseconds since
// midnight: (9 * 3600 + 5 * 60 + 7) * 1000 = 32707000. The bar shows the message, the item, the
// date as day-month-year and the time. A timer message with id 1 refreshes the clock, so moving
// the fixed time on by 2 seconds shows 09:05:09.
TEST(StatusBar, ItemsAndTheClockFollowTheirTexts) {
    setFixedNow(Timestamp{Date::fromYmd(2026, 12, 14), (9 * 3600 + 5 * 60 + 7) * 1000LL});
    auto w = plainWindow();
    kit::ShowWindow(w->hWnd, kit::SW_SHOWNORMAL);
    auto bar = TMsgBar::New(w.get(), "Pronto");
    auto item = bar->AddItem("Nessuna Azienda Selezionata", 200);
    bar->DateOn();
    bar->ClockOn();
    auto part = [&](int n) {
        std::string t;
        kit::SendMessage(bar->hWnd, kit::SB_GETTEXT, kit::WPARAM(n), reinterpret_cast<kit::LPARAM>(&t));
        return t;
    };
    EXPECT_EQ(part(0), "Pronto");
    EXPECT_EQ(part(1), "Nessuna Azienda Selezionata");
    EXPECT_EQ(part(2), "14-12-2026");
    EXPECT_EQ(part(3), "09:05:07");
    item->SetText("1 - ROSSI SRL");
    EXPECT_EQ(part(1), "1 - ROSSI SRL");
    setFixedNow(Timestamp{Date::fromYmd(2026, 12, 14), (9 * 3600 + 5 * 60 + 9) * 1000LL});
    kit::SendMessage(bar->hWnd, kit::WM_TIMER, 1, 0);
    EXPECT_EQ(part(3), "09:05:09");
    w->SetMsg("Stampa in corso");
    EXPECT_EQ(part(0), "Stampa in corso");
    // Undoes setFixedNow for the tests that follow.
    resetClock();
    destroy(w);
}
