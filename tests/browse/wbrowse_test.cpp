// The list browse, headless: rows recorded by its painter, navigation and
// hit flags, paging, the scaled scroll bar, header actions, column drag.
#include <gtest/gtest.h>

#include "browse/wbrowse.h"
#include "core/resources.h"
#include "browse_util.h"
#include "kit/gdi_record.h"
#include "kit/messages.h"
#include "kit/testing.h"
#include "kit/window.h"

using namespace ctb;
using namespace ctb::browse;
using namespace ctb::core;
namespace kt = ctb::kit::testing;
using namespace ctb::browse::testing;

namespace {

class BrowseTest : public ::testing::Test {
protected:
    void SetUp() override { parent = parentWindow(); }
    void TearDown() override {
        destroy(b);
        destroy(parent);
    }
    // An array browse of `n` rows "R1".."Rn" showing `rows` data rows.
    void makeArray(long n, int rows = 5) {
        data = std::make_shared<Array>();
        for (long i = 1; i <= n; ++i) data->push_back(Value("R" + std::to_string(i)));
        TWBrowse::NewArgs a;
        a.oWnd = parent.get();
        a.lPixel = true;
        a.nWidth = 300;
        a.nHeight = 100;
        a.cAlias = "ARRAY";
        a.aHeaders = {"Codice", "Descrizione"};
        a.aColSizes = {60, 120};
        a.bLine = [this](TWBrowse& br) {
            if (br.nAt < 1 || br.nAt > long(data->size())) return std::vector<Value>{Value(""), Value("")};
            return std::vector<Value>{(*data)[br.nAt - 1], Value("descr")};
        };
        a.bChange = [this](TWBrowse&) { ++changes; };
        b = TWBrowse::New(a);
        b->SetArray(data);
        fitRows(*b, rows);
    }
    // The first cells of the data rows shown, and the selected one.
    std::vector<std::string> shown() const {
        std::vector<std::string> out;
        for (size_t i = 1; i < b->aShown.size(); ++i) out.push_back(b->aShown[i].empty() ? "" : b->aShown[i][0]);
        return out;
    }
    std::string selected() const { return b->aShown[b->nShownSelected][0]; }
    std::vector<std::string> rows(long from, long to) const {
        std::vector<std::string> out;
        for (long i = from; i <= to; ++i) out.push_back("R" + std::to_string(i));
        return out;
    }

    WindowPtr parent;
    std::shared_ptr<TWBrowse> b;
    std::shared_ptr<Array> data;
    int changes = 0;
};

TEST_F(BrowseTest, EmptySourceShowsOnlyTheHeader) {
    makeArray(0);
    EXPECT_EQ(b->aShown.size(), 1u);
    EXPECT_EQ(b->aShown[0], (std::vector<std::string>{"Codice", "Descrizione"}));
    b->GoDown();
    b->GoBottom();
    b->PageDown();
    EXPECT_EQ(changes, 0);
    kit::SCROLLINFO si;
    si.mask = kit::SIF_RANGE;
    kit::GetScrollInfo(b->hWnd, kit::SB_VERT, &si);
    EXPECT_EQ(si.min, 0);
    EXPECT_EQ(si.max, 0);
}

TEST_F(BrowseTest, CellsAreDrawnAsStoredWithTheirAmpersands) {
    // A company or customer named with an "&" shows it whole: no letter of
    // a stored text is taken as a mnemonic (once "ROSSI _BIANCHI").
    makeArray(1);
    (*data)[0] = Value("ROSSI & BIANCHI");
    kit::DrawLog log;
    kit::RecordWindow(b->hWnd, &log);
    b->Display();
    kit::RecordWindow(b->hWnd, nullptr);
    ASSERT_NE(log.findText("ROSSI & BIANCHI"), nullptr) << log.dump();
    EXPECT_NE(log.findText("Codice"), nullptr) << log.dump();
}

TEST_F(BrowseTest, ArrowsMoveTheSelectionThenScrollAndSetTheHitFlags) {
    makeArray(7);
    EXPECT_EQ(shown(), rows(1, 5));
    EXPECT_EQ(selected(), "R1");
    b->GoUp();   // already on the first row
    EXPECT_TRUE(b->lHitTop);
    for (int i = 0; i < 4; ++i) b->GoDown();
    EXPECT_EQ(b->nRowPos, 5);
    EXPECT_EQ(selected(), "R5");
    b->GoDown();   // on the last screen row: the rows scroll by one
    EXPECT_EQ(shown(), rows(2, 6));
    EXPECT_EQ(b->nRowPos, 5);
    EXPECT_EQ(selected(), "R6");
    b->GoDown();
    b->GoDown();   // on the last source row
    EXPECT_TRUE(b->lHitBottom);
    EXPECT_FALSE(b->lHitTop);
    EXPECT_EQ(shown(), rows(3, 7));
    EXPECT_EQ(selected(), "R7");
    EXPECT_EQ(b->nAt, 7);
    int before = changes;
    b->GoDown();   // the bottom flag holds: nothing happens
    EXPECT_EQ(changes, before);
    b->GoUp();
    EXPECT_FALSE(b->lHitBottom);
    EXPECT_EQ(selected(), "R6");
    EXPECT_EQ(b->VGetPos(), 6);
}

TEST_F(BrowseTest, KeysHomeEndAndPaging) {
    makeArray(23);
    kit::SetFocus(b->hWnd);
    kt::pressKey(kit::VK_END);
    EXPECT_EQ(shown(), rows(19, 23));
    EXPECT_EQ(selected(), "R23");
    EXPECT_EQ(b->nRowPos, 5);
    kt::pressKey(kit::VK_HOME);
    EXPECT_EQ(selected(), "R1");
    EXPECT_EQ(b->nRowPos, 1);
    kt::pressKey(kit::VK_NEXT);
    EXPECT_EQ(selected(), "R6");
    EXPECT_EQ(b->VGetPos(), 6);
    kt::pressKey(kit::VK_NEXT);
    kt::pressKey(kit::VK_NEXT);
    kt::pressKey(kit::VK_NEXT);   // R21
    EXPECT_EQ(selected(), "R21");
    kt::pressKey(kit::VK_NEXT);   // near the end: the selection goes to the last row
    EXPECT_EQ(selected(), "R23");
    EXPECT_TRUE(b->lHitBottom);
    EXPECT_EQ(b->VGetPos(), 23);
    kt::pressKey(kit::VK_PRIOR);
    EXPECT_EQ(selected(), "R18");
    kt::pressKey(kit::VK_PRIOR, kt::Ctrl);
    EXPECT_EQ(selected(), "R1");
    kt::pressKey(kit::VK_NEXT, kt::Ctrl);
    EXPECT_EQ(selected(), "R23");
}

TEST_F(BrowseTest, TheScrollBarIsScaledBeyond10000Rows) {
    makeArray(25000);
    EXPECT_EQ(b->VGetMax(), 10000);
    EXPECT_EQ(b->barOf(12500), 5000);
    EXPECT_EQ(b->rowOf(5000), 12500);
    kit::SendMessage(b->hWnd, kit::WM_VSCROLL, kit::SB_THUMBPOSITION | (5000 << 16), 0);
    EXPECT_EQ(b->nAt, 12500);
    EXPECT_EQ(selected(), "R12500");
    EXPECT_EQ(b->VGetPos(), 12500);
    EXPECT_EQ(kit::GetScrollPos(b->hWnd, kit::SB_VERT), 5000);
    kit::SendMessage(b->hWnd, kit::WM_VSCROLL, kit::SB_THUMBPOSITION | (10000 << 16), 0);
    EXPECT_EQ(selected(), "R25000");
    kit::SendMessage(b->hWnd, kit::WM_VSCROLL, kit::SB_THUMBPOSITION | (1 << 16), 0);
    EXPECT_EQ(selected(), "R1");
    kit::SendMessage(b->hWnd, kit::WM_VSCROLL, 1, 0);   // one row down
    EXPECT_EQ(selected(), "R2");
}

// Columns wider than the list: the horizontal bar shows, its position the
// first column shown; its arrows, pages, ends and thumb move the columns.
// Columns that fit show no bar, and neither does a list made wide enough.
TEST_F(BrowseTest, TheHorizontalBarShowsWhileTheColumnsAreWiderThanTheList) {
    makeArray(3);
    EXPECT_FALSE(kt::scrollBarShown(b->hWnd, kit::SB_HORZ));   // 180 pixels in 300
    b->aHeaders = {"Codice", "Descrizione", "Note", "Altro"};
    b->aColSizes = {150, 150, 150, 150};
    b->Display();
    ASSERT_TRUE(kt::scrollBarShown(b->hWnd, kit::SB_HORZ));
    int lo = 0, hi = 0;
    kit::GetScrollRange(b->hWnd, kit::SB_HORZ, &lo, &hi);
    EXPECT_EQ(lo, 1);
    EXPECT_GE(hi, 3);
    const struct {
        kit::WPARAM code;
        int first;
    } steps[] = {{1, 2}, {1, 3}, {0, 2}, {6, 1}, {3, 2}, {2, 1}, {7, 4}, {kit::SB_THUMBPOSITION | (2 << 16), 2}};
    for (const auto& st : steps) {
        kit::SendMessage(b->hWnd, kit::WM_HSCROLL, st.code, 0);
        EXPECT_EQ(b->nColPos, st.first) << "code " << (st.code & 0xFFFF);
        EXPECT_EQ(b->nColAct, st.first);
        EXPECT_EQ(kit::GetScrollPos(b->hWnd, kit::SB_HORZ), st.first);
    }
    // Back at the first column and wide enough for all: no bar.
    kit::SendMessage(b->hWnd, kit::WM_HSCROLL, 6, 0);
    b->Move({}, {}, 700, {});
    kt::pump();
    b->Display();
    EXPECT_FALSE(kt::scrollBarShown(b->hWnd, kit::SB_HORZ));
}

TEST_F(BrowseTest, HeaderClicksRunTheColumnActionOnceOrBeep) {
    makeArray(3);
    int runs = 0;
    int column = 0;
    b->aActions = {[&](TWBrowse&, int, int x) {
        ++runs;
        column = b->nAtCol(x);
    }};
    int h = b->nRowHeight();
    kt::click(b->hWnd, 20, h / 2);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(column, 1);
    kt::click(b->hWnd, 100, h / 2);   // no action on the second column
    EXPECT_EQ(runs, 1);
    // A click on the third data row selects it.
    kt::click(b->hWnd, 20, 3 * h + h / 2);
    EXPECT_EQ(selected(), "R3");
    EXPECT_EQ(b->nRowPos, 3);
}

// A right click selects the row under it before the menu's callback runs.
TEST_F(BrowseTest, RightClickSelectsTheRowBeforeItsMenu) {
    makeArray(3);
    std::vector<std::string> seen;
    b->bRClicked = [&](int, int, unsigned, core::TWindow&) {
        seen.push_back(selected());
        return Value();
    };
    int h = b->nRowHeight();
    kt::click(b->hWnd, 20, 3 * h + h / 2, true);
    EXPECT_EQ(selected(), "R3");
    EXPECT_EQ(b->nRowPos, 3);
    kt::click(b->hWnd, 20, h + h / 2, true);
    kt::click(b->hWnd, 20, h / 2, true);          // on the header: the row stays
    kt::click(b->hWnd, 20, 4 * h + h / 2, true);  // below the rows: the row stays
    EXPECT_EQ(seen, (std::vector<std::string>{"R3", "R1", "R1", "R1"}));
}

// A larger font set after the browse is made gives taller rows: rows, clicks
// and the count of visible rows all follow it.
TEST_F(BrowseTest, RowsFollowTheFontSetAfterCreation) {
    makeArray(30, 8);
    const int h0 = b->nRowHeight();
    b->SetFont(core::TFont::New("Arial", 0, 22));
    const int h1 = b->nRowHeight();
    EXPECT_GT(h1, h0);
    EXPECT_GE(h1, 22);
    EXPECT_EQ(b->nRowCount(), b->GetCliRect().height() / h1 - 1);
    EXPECT_LT(b->nRowCount(), 8);
    kt::click(b->hWnd, 20, 3 * h1 + h1 / 2);
    EXPECT_EQ(selected(), "R3");
}

TEST_F(BrowseTest, DraggingAColumnEdgeResizesTheColumn) {
    makeArray(3);
    int h = b->nRowHeight();
    HWND w = b->hWnd;
    kit::SendMessage(w, kit::WM_LBUTTONDOWN, 0, kit::MAKELPARAM(59, h + 2));
    kit::SendMessage(w, kit::WM_MOUSEMOVE, kit::MK_LBUTTON, kit::MAKELPARAM(75, h + 2));
    kit::SendMessage(w, kit::WM_LBUTTONUP, 0, kit::MAKELPARAM(89, h + 2));
    EXPECT_EQ(b->aColSizes[0], 90);
    EXPECT_EQ(b->aColSizes[1], 120);
}

}  // namespace

namespace {

TEST_F(BrowseTest, ColumnsFromTheirOwnCallbacksAndTheSizesBox) {
    makeArray(3);
    b->SetCols({[](TWBrowse& br) { return Value("C" + std::to_string(br.nAt)); },
                [](TWBrowse&) { return Value(7); }},
               {"Conto"}, {50});
    EXPECT_EQ(b->aHeaders, (std::vector<std::string>{"Conto", "2"}));
    ASSERT_EQ(b->aColSizes.size(), 2u);
    EXPECT_EQ(b->aColSizes[0], 50);
    EXPECT_GT(b->aColSizes[1], 0);
    EXPECT_EQ(shown(), (std::vector<std::string>{"C1", "C2", "C3"}));
    kt::Harness h;
    h.ok();
    b->aColSizes[1] = 8;
    b->ShowSizes();
    ASSERT_EQ(h.boxes().size(), 1u);
    EXPECT_EQ(h.boxes()[0].text, "Conto:  50\r\n2:   8");
}

TEST_F(BrowseTest, WheelAndHorizontalMoves) {
    makeArray(20);
    b->MouseWheel(0, -120, 0, 0);
    EXPECT_EQ(selected(), "R2");
    b->MouseWheel(16, -120, 0, 0);   // with the key flag: a page
    EXPECT_EQ(selected(), "R7");
    b->MouseWheel(0, 120, 0, 0);
    EXPECT_EQ(selected(), "R6");
    b->GoRight();
    EXPECT_EQ(b->nColAct, 2);
    EXPECT_EQ(b->nColPos, 2);   // without cell style the first shown column follows
    EXPECT_EQ(b->aShown[0][0], "Codice");
    b->GoLeft();
    EXPECT_EQ(b->nColAct, 1);
    EXPECT_EQ(b->nColPos, 1);
}

}  // namespace

namespace {

TEST_F(BrowseTest, RowsAddedAfterTheEndAreReachedAndUpStableKeepsTheSelection) {
    makeArray(6);
    b->GoBottom();
    EXPECT_EQ(selected(), "R6");
    EXPECT_TRUE(b->lHitBottom);
    data->push_back(Value("R7"));
    data->push_back(Value("R8"));
    b->GoBottom();   // the count grew: the bottom flag no longer holds
    EXPECT_EQ(selected(), "R8");
    EXPECT_EQ(b->VGetPos(), 8);
    b->GoUp();
    b->GoUp();
    EXPECT_EQ(selected(), "R6");
    b->UpStable();
    EXPECT_EQ(selected(), "R6");
    EXPECT_EQ(b->nAt, 6);
    EXPECT_FALSE(b->lHitTop);
    EXPECT_FALSE(b->lHitBottom);
}

}  // namespace
