// The receipts day grid: a click on an amount cell edits that cell, so the
// amount goes into the column pointed at; Enter starts from the first.
#include <gtest/gtest.h>

#include "browse/wbrowse.h"
#include "core/window.h"
#include "journal/receipts.h"
#include "journal/ui/corrispe.h"
#include "support/window_fixture.h"

namespace ctb::testing {
namespace {

using namespace ctb::journal;

class ReceiptsGridTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        m = receiptsMonth(5, 2026);
        m.mode = "S";
        m.vatCodes = {22, 10, 0, 0};
        core::TWindow::NewArgs w;
        w.cTitle = "Corrispettivi";
        w.lPixel = true;
        w.nBottom = 400;
        w.nRight = 700;
        parent = core::TWindow::New(w);
        kit::ShowWindow(parent->hWnd, kit::SW_SHOWNORMAL);
        auto rows = std::make_shared<Array>();
        for (size_t k = 0; k < m.days.size(); ++k) rows->push_back(Value(int64_t(k)));
        browse::TWBrowse::NewArgs a;
        a.oWnd = parent.get();
        a.lPixel = true;
        a.nWidth = 680;
        a.nHeight = 300;
        a.aHeaders = {"  D A T A", "Totale GIORNO", headers[0], headers[1], headers[2], headers[3]};
        a.aColSizes = {114, 100, 100, 100, 100, 100};
        a.bLine = [](browse::TWBrowse&) { return std::vector<Value>(6, Value("")); };
        grid = browse::TWBrowse::New(a);
        grid->SetArray(rows);
        grid->Display();
    }
    void TearDown() override {
        if (grid && grid->hWnd) kit::DestroyWindow(grid->hWnd);
        if (parent && parent->hWnd) kit::DestroyWindow(parent->hWnd);
        KitTest::TearDown();
    }
    // One cell editor: the amount typed and Enter, or Escape.
    void cell(const std::string& typed) {
        harness->onDialog([typed](kit::HWND) {
            if (typed.empty()) {
                kt::pressKey(kit::VK_ESCAPE);
                return;
            }
            kt::typeText(typed);
            kt::pressKey(kit::VK_RETURN);
        });
    }

    ReceiptsMonth m;
    std::array<std::string, 4> headers{"Iva 22%", "Iva 10%", "", ""};
    core::WindowPtr parent;
    std::shared_ptr<browse::TWBrowse> grid;
};

TEST_F(ReceiptsGridTest, AClickOnTheTenPercentCellTypesIntoThatColumn) {
    grid->nAt = 1;
    cell("50");   // the last amount of the row: nothing follows it
    EXPECT_TRUE(ui::receiptsGridKey(kit::VK_RETURN, *grid, m, headers, {}, grid->nAtCol(114 + 100 + 100 + 10)));
    EXPECT_TRUE(m.days[0].amounts[0].isZero());
    EXPECT_EQ(m.days[0].amounts[1], Decimal::parse("50").value());
    EXPECT_EQ(m.days[0].total, Decimal::parse("50").value());
}

TEST_F(ReceiptsGridTest, EnterOrAClickOutsideTheAmountsStartsFromTheFirstAmount) {
    for (int from : {0, 1}) {
        m.days[0].amounts = {};
        grid->nAt = 1;
        cell("7");
        cell("");
        EXPECT_TRUE(ui::receiptsGridKey(kit::VK_RETURN, *grid, m, headers, {}, from));
        EXPECT_EQ(m.days[0].amounts[0], Decimal::parse("7").value()) << from;
        EXPECT_TRUE(m.days[0].amounts[1].isZero()) << from;
    }
}

// An amount typed, then a click on the 10% cell of the third day while the
// editor is open: the amount stays where it was typed and what is typed
// next lands in the cell clicked.
TEST_F(ReceiptsGridTest, AClickOnAnotherCellWhileTypingMovesTheEditingThere) {
    const std::function<void()> noTotal;
    ui::wireReceiptsGrid(grid, m, headers, noTotal);
    grid->nAt = 1;
    kit::SetFocus(grid->hWnd);
    const int h = grid->nRowHeight();
    harness->onDialog([&](kit::HWND) {
        kt::typeText("12");
        kt::click(grid->hWnd, 114 + 100 + 100 + 10, 3 * h + h / 2);
    });
    cell("30");   // the clicked cell, the row's last amount
    cell("");     // the next day's first amount, queued by Enter: left
    kt::pressKey(kit::VK_RETURN, kt::None, grid->hWnd);
    kt::pump();
    EXPECT_EQ(m.days[0].amounts[0], Decimal::parse("12").value());
    EXPECT_TRUE(m.days[0].amounts[1].isZero());
    EXPECT_TRUE(m.days[2].amounts[0].isZero());
    EXPECT_EQ(m.days[2].amounts[1], Decimal::parse("30").value());
    EXPECT_TRUE(m.days[1].total.isZero());
    EXPECT_EQ(harness->pending(), 0u);
}

}  // namespace
}  // namespace ctb::testing
