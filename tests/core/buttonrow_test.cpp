// A dialog's button row: where the buttons land (a first place given in
// text cells, the others in whole pixels after it, in a row or a column),
// and what a press does (a refused check or closing condition keeps the
// dialog and leaves it unaccepted; Escape cancels).
#include <gtest/gtest.h>

#include "core/buttonrow.h"
#include "core/controls.h"
#include "core/dialog.h"
#include "kit/messages.h"
#include "kit/testing.h"
#include "kit/window.h"

using namespace ctb;
using namespace ctb::core;
namespace kt = ctb::kit::testing;

namespace {

std::shared_ptr<TDialog> emptyDialog() {
    TDialog::NewArgs a;
    a.cCaption = "Prova";
    a.nWidth = 400;
    a.nHeight = 200;
    return TDialog::New(a);
}

// The button's top left corner in its dialog's client area, once shown, in
// the units it was placed in (a dialog built in memory shows two pixels a
// unit).
kit::POINT cornerOf(const TButton& b) {
    kit::RECT r{};
    kit::GetWindowRect(b.hWnd, &r);
    kit::POINT p{r.left, r.top};
    kit::MapWindowPoints(nullptr, kit::GetParent(b.hWnd), &p, 1);
    return {p.x / 2, p.y / 2};
}

}  // namespace

TEST(ButtonRow, PlacesEachButtonAfterTheOneBefore) {
    struct Case {
        const char* what;
        ButtonRowArgs args;
        std::vector<kit::POINT> corners;
        int firstWidth = 0;   // the first button's own width
    } cases[] = {
        // 6.8 cells is pixel 40 (as a button placed there alone); the second
        // lands on pixel 99, where 16.5 cells put it, with no rounding of sums.
        {"cells", {.nRow = 2.2, .nCol = 6.8, .nWidth = 48, .nHeight = 16, .nGap = 11}, {{40, 39}, {99, 39}, {158, 39}}},
        {"pixels", {.nRow = 204, .nCol = 40, .nWidth = 70, .nHeight = 18, .nGap = 20, .lPixel = true},
         {{40, 204}, {130, 204}, {220, 204}}},
        {"column", {.nRow = 3.2, .nCol = 28, .nWidth = 42, .nHeight = 15, .nGap = 10, .lVertical = true},
         {{168, 57}, {168, 82}, {168, 107}}},
        // A wider first button pushes the others along.
        {"own width", {.nRow = 134, .nCol = 2, .nWidth = 42, .nHeight = 14, .nGap = 3, .lPixel = true},
         {{2, 134}, {76, 134}, {121, 134}}, 71},
    };
    for (const Case& c : cases) {
        kt::Harness h;
        auto d = emptyDialog();
        auto made = ButtonRow(d.get(), c.args,
                              {{.cCaption = "&UNO", .nWidth = c.firstWidth}, {.cCaption = "&DUE"}, {.cCaption = "&TRE"}});
        ASSERT_EQ(made.size(), 3u);
        std::vector<kit::POINT> seen;
        std::vector<std::string> captions;
        h.onDialog([&](kit::HWND) {
            for (auto& b : made) {
                seen.push_back(cornerOf(*b));
                captions.push_back(kit::GetWindowText(b->hWnd));
                kit::RECT r{};
                kit::GetClientRect(b->hWnd, &r);
                const int width = b == made[0] && c.firstWidth ? c.firstWidth : c.args.nWidth;
                EXPECT_EQ(r.right, 2 * width) << c.what;
                EXPECT_EQ(r.bottom, 2 * c.args.nHeight) << c.what;
            }
            d->End(kit::IDCANCEL);
        });
        d->ActivateDialog({});
        ASSERT_EQ(seen.size(), 3u) << c.what;
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(seen[i].x, c.corners[i].x) << c.what << " button " << i;
            EXPECT_EQ(seen[i].y, c.corners[i].y) << c.what << " button " << i;
        }
        EXPECT_EQ(captions, (std::vector<std::string>{"&UNO", "&DUE", "&TRE"})) << c.what;
    }
}

TEST(ButtonRow, ConfirmEndsOnlyWhenTheCheckAndTheClosingConditionAgree) {
    kt::Harness h;
    auto d = emptyDialog();
    bool accepted = false, checkAgrees = false, closeAgrees = false;
    int checks = 0;
    auto made = ConfirmRow(d.get(), {.nRow = 100, .nCol = 10, .nWidth = 60, .nHeight = 16, .nGap = 10, .lPixel = true},
                           accepted, "&CONFERMA", "&ESCI", [&] {
                               ++checks;
                               return checkAgrees;
                           });
    ASSERT_EQ(made.size(), 2u);
    EXPECT_TRUE(made[0]->lDefault);
    EXPECT_TRUE(made[1]->lCancel);
    d->bValid = [&](TWindow&) { return closeAgrees; };
    bool openAfterRefusedCheck = false, openAfterRefusedClose = false, acceptedWhileOpen = true;
    h.onDialog([&](kit::HWND dlg) {
        kt::click(made[0]->hWnd, 4, 4);   // the check refuses
        kt::pump();
        openAfterRefusedCheck = kit::IsWindow(dlg) && !d->ended();
        checkAgrees = true;
        kt::click(made[0]->hWnd, 4, 4);   // the closing condition refuses
        kt::pump();
        openAfterRefusedClose = kit::IsWindow(dlg) && !d->ended();
        acceptedWhileOpen = accepted;
        closeAgrees = true;
        kt::pressKey(kit::VK_ESCAPE);     // then the user gives up
    });
    d->ActivateDialog({});
    EXPECT_EQ(checks, 2);
    EXPECT_TRUE(openAfterRefusedCheck);
    EXPECT_TRUE(openAfterRefusedClose);
    EXPECT_FALSE(acceptedWhileOpen);
    EXPECT_FALSE(accepted);   // a cancel after a refused confirm is a cancel
    EXPECT_EQ(d->resultCode(), kit::IDCANCEL);
}

TEST(ButtonRow, EachButtonEndsWithItsResultOrLeavesTheDialogOpen) {
    kt::Harness h;
    auto d = emptyDialog();
    int actions = 0;
    bool accepted = false;
    auto made = ButtonRow(d.get(), {.nRow = 100, .nCol = 10, .nWidth = 60, .nHeight = 16, .nGap = 4, .lPixel = true},
                          {{.cCaption = "&Sistema",
                            .bAction =
                                [&] {
                                    ++actions;
                                    return true;
                                }},
                           {.cCaption = "&OK", .nResult = kit::IDOK, .lDefault = true}});
    bool openAfterAction = false;
    h.onDialog([&](kit::HWND dlg) {
        kt::click(made[0]->hWnd, 4, 4);
        kt::pump();
        openAfterAction = kit::IsWindow(dlg) && !d->ended();
        kt::click(made[1]->hWnd, 4, 4);
    });
    d->ActivateDialog({});
    EXPECT_EQ(actions, 1);
    EXPECT_TRUE(openAfterAction);
    EXPECT_EQ(d->resultCode(), kit::IDOK);

    // The usual pair confirmed.
    auto d2 = emptyDialog();
    auto pair = ConfirmRow(d2.get(), {.nRow = 100, .nCol = 10, .nWidth = 60, .nHeight = 16, .lPixel = true}, accepted);
    h.onDialog([&](kit::HWND) { kt::click(pair[0]->hWnd, 4, 4); });
    d2->ActivateDialog({});
    EXPECT_TRUE(accepted);
    EXPECT_EQ(d2->resultCode(), kit::IDOK);
}
