// Check box, radio menu and date picker bound to values, inside a dialog
// driven through the kit's harness.
#include <gtest/gtest.h>

#include "core/controls.h"
#include "core/dialog.h"
#include "core/kitctrls.h"
#include "kit/dialog.h"
#include "kit/testing.h"
#include "kit/window.h"

using namespace ctb;
using namespace ctb::core;
namespace kt = ctb::kit::testing;

namespace {
// Builds a new 300 by 200 dialog captioned "Opzioni"; each test asks for its own, so no control or
// binding is carried from one test to the next.
std::shared_ptr<TDialog> dialog() {
    TDialog::NewArgs a;
    a.cCaption = "Opzioni";
    a.nWidth = 300;
    a.nHeight = 200;
    return TDialog::New(a);
}
}  // namespace

// The radio menu's value counts its items from 1, so nPeriod 2 starts on aItems[1] and the check
// read first is 1. Trace: the check box click sets lPrint; the click on the first item sets
// nPeriod to 1 (change 1); Alt+T goes back to the second, nPeriod 2 (change 2); the click on the
// item already chosen adds nothing.
TEST(KitControls, CheckBoxAndRadioMenuFollowTheirValues) {
    // The harness turns every message it reports into a test failure; pending() must find none
    // left at the end.
    kt::Harness h([](const std::string& s) { ADD_FAILURE() << s; });
    bool lPrint = false;
    int nPeriod = 2;
    int changes = 0;
    auto d = dialog();
    // bSetGet works both ways: called with null it only reads, called with a value it stores that
    // value first, and either way it returns the current value.
    auto chk = TCheckBox::New(d.get(), {.nRow = 1, .nCol = 2, .cCaption = "&Stampa",
                                        .bSetGet = [&](const Value* v) -> Value {
                                            if (v) lPrint = v->asBool();
                                            return Value(lPrint);
                                        },
                                        .nWidth = 80, .nHeight = 12});
    auto rad = TRadMenu::New(d.get(), {.nRow = 2, .nCol = 2, .aItems = {"&Mensile", "&Trimestrale"},
                                       .bSetGet = [&](const Value* v) -> Value {
                                           if (v) nPeriod = int(v->asDecimal().toInt64());
                                           return Value(nPeriod);
                                       },
                                       .nWidth = 90, .nItemHeight = 12,
                                       .bChange = [&](TControl&) { ++changes; return Value(); }});
    int checkedAtStart = -1;
    // The callback runs while the dialog is up; ActivateDialog returns once End(1) closes it, so
    // the checks below see what the input left.
    h.onDialog([&](kit::HWND dlg) {
        checkedAtStart = int(kit::SendMessage(rad->aItems[1]->hWnd, kit::BM_GETCHECK, 0, 0));
        kt::click(chk->hWnd, 3, 3);
        kt::click(rad->aItems[0]->hWnd, 3, 3);
        kt::pressKey('T', kt::Alt);   // the mnemonic of the second button
        kt::click(rad->aItems[1]->hWnd, 3, 3);  // already chosen: no change
        d->End(1);
        (void)dlg;
    });
    d->ActivateDialog({});
    EXPECT_EQ(checkedAtStart, 1);
    EXPECT_TRUE(lPrint);
    EXPECT_EQ(nPeriod, 2);
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(h.pending(), 0u);
}

// A date picker on the dialog bound to `when`.
auto datePicker(TDialog* d, Date& when) {
    // The setter captures `when` by reference, so the returned picker must not be used once that
    // variable is gone.
    return TDatePick::New(d, {.nRow = 1, .nCol = 2,
                              .bSetGet = [&when](const Value* v) -> Value {
                                  if (v) when = v->asDate();
                                  return Value(when);
                              },
                              .nWidth = 100, .nHeight = 20});
}

TEST(KitControls, DatePickerBindsADate) {
    kt::Harness h([](const std::string& s) { ADD_FAILURE() << s; });
    Date when = Date::fromYmd(2026, 3, 31);
    auto d = dialog();
    auto dp = datePicker(d.get(), when);
    Date shown;
    h.onDialog([&](kit::HWND) {
        shown = dp->GetDate();
        dp->SetDate(Date::fromYmd(2026, 4, 1));
        d->End(1);
    });
    d->ActivateDialog({});
    EXPECT_EQ(shown, Date::fromYmd(2026, 3, 31));
}

// A date typed whole after Home (the day chosen), after End (the year) or
// after a click on a part of the date replaces that part and what follows,
// as in the picker of the system: typed after Home it was dropped whole.
TEST(KitControls, DatePickerTakesADateTypedAfterHomeEndOrAClick) {
    // Each case gives the key pressed first (empty means focus only), the digits typed and the
    // date expected from a start of 31 March 2026. After End only the year changes, so "2025"
    // gives 31 March 2025; in the other cases the whole string is taken, e.g. "30112026" gives 30
    // November 2026.
    struct Case {
        const char* how;
        const char* typed;
        Date expected;
    } cases[] = {
        {"Home", "01112026", Date::fromYmd(2026, 11, 1)},
        {"End", "2025", Date::fromYmd(2025, 3, 31)},
        {"click", "01112026", Date::fromYmd(2026, 11, 1)},
        {"", "30112026", Date::fromYmd(2026, 11, 30)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        // Harness, date, dialog and picker are rebuilt for each case, so each one starts from 31
        // March 2026.
        kt::Harness h([](const std::string& s) { ADD_FAILURE() << s; });
        Date when = Date::fromYmd(2026, 3, 31);
        auto d = dialog();
        auto dp = datePicker(d.get(), when);
        Date read;
        h.onDialog([&](kit::HWND) {
            kit::SetFocus(dp->hWnd);
            kt::pump();
            if (std::string(c.how) == "Home") kt::pressKey(kit::VK_HOME);
            if (std::string(c.how) == "End") kt::pressKey(kit::VK_END);
            if (std::string(c.how) == "click") kt::click(dp->hWnd, 6, 10);   // between the day's digits
            kt::typeText(c.typed);
            read = dp->GetDate();
            d->End(1);
        });
        d->ActivateDialog({});
        EXPECT_EQ(read, c.expected) << read.toString();
    }
}

TEST(KitControls, FolderShowsOnePageAndTabsStayOnIt) {
    kt::Harness h([](const std::string& s) { ADD_FAILURE() << s; });
    auto d = dialog();
    auto fld = TFolder::New(d.get(), {.aPrompts = {"&Dati", "&Note"}, .nWidth = 280, .nHeight = 150, .lPixel = true});
    ASSERT_EQ(fld->aDialogs.size(), 2u);
    auto a1 = TMultiGet::New(fld->aDialogs[0].get(), {.nTop = 5, .nLeft = 5, .nWidth = 80, .nHeight = 12, .cText = "uno"});
    auto a2 = TMultiGet::New(fld->aDialogs[0].get(), {.nTop = 25, .nLeft = 5, .nWidth = 80, .nHeight = 12, .cText = "due"});
    auto b1 = TMultiGet::New(fld->aDialogs[1].get(), {.nTop = 5, .nLeft = 5, .nWidth = 80, .nHeight = 12, .cText = "tre"});
    // Clears the multiline style bit on the three edits before the dialog opens, so they are
    // single-line fields in the Tab check.
    for (auto* e : {a1.get(), a2.get(), b1.get()}) e->nStyle &= ~kit::DWORD(kit::ES_MULTILINE);
    bool firstShown = false, secondHidden = false, secondShownAfter = false;
    kit::HWND afterTab = nullptr, a2h = nullptr;
    h.onDialog([&](kit::HWND) {
        firstShown = kit::IsWindowVisible(fld->aDialogs[0]->hWnd);
        secondHidden = !kit::IsWindowVisible(fld->aDialogs[1]->hWnd);
        // a2's handle is copied while the page's windows exist, to compare with the focus after
        // the dialog has ended.
        a2h = a2->hWnd;
        kit::SetFocus(a1->hWnd);
        kt::pressKey(kit::VK_TAB);
        afterTab = kit::GetFocus();
        // Options count from 1 and aDialogs from 0: option 2 shows aDialogs[1] and hides
        // aDialogs[0], and ActivePage then returns aDialogs[1].
        fld->SetOption(2);
        secondShownAfter = kit::IsWindowVisible(fld->aDialogs[1]->hWnd) && !kit::IsWindowVisible(fld->aDialogs[0]->hWnd);
        d->End(1);
    });
    d->ActivateDialog({});
    EXPECT_TRUE(firstShown);
    EXPECT_TRUE(secondHidden);
    EXPECT_EQ(afterTab, a2h);
    EXPECT_TRUE(secondShownAfter);
    EXPECT_EQ(fld->ActivePage(), fld->aDialogs[1].get());
}


#include "core/menubuild.h"

// MENUADDITEM adds to the innermost open level, and MENUEND closes that level and returns it. The
// MENUBEGIN right after "&Archivi" attaches its menu to that item, so the bar has 2 items and the
// submenu 3, counting the separator added by the bare MENUADDITEM().
TEST(KitControls, MenuBuilderNestsSubmenus) {
    MENUBEGIN();
    MENUADDITEM("&Archivi");
    MENUBEGIN();
    MENUADDITEM("&Clienti", "Anagrafica clienti", false, true, [](TMenuItem&) { return Value(); });
    MENUADDITEM();
    MENUADDITEM("&Fornitori");
    auto sub = MENUEND();
    MENUADDITEM("&Esci");
    auto bar = MENUEND();
    ASSERT_TRUE(bar);
    ASSERT_EQ(bar->aItems().size(), 2u);
    EXPECT_EQ(bar->aItems()[0]->oSubMenu, sub);
    ASSERT_EQ(sub->aItems().size(), 3u);
    EXPECT_TRUE(sub->aItems()[1]->lSeparator);
    EXPECT_EQ(sub->aItems()[0]->cMsg, "Anagrafica clienti");
    EXPECT_EQ(MENUEND(), nullptr);  // nothing open any more
}
