// The grid's layout figures: header, footer and row heights, rows that
// fit, the columns shown with freeze and offset, stretching, and the
// scaled vertical bar.
#include <gtest/gtest.h>

#include "core/resources.h"
#include "grid/xbrowse.h"
#include "grid_util.h"
#include "kit/gdi.h"
#include "kit/messages.h"

using namespace ctb;
using namespace ctb::grid;
using namespace ctb::grid::testing;

namespace {

class GridLayout : public ::testing::Test {
protected:
    void SetUp() override { parent = parentWindow(); }
    void TearDown() override {
        destroy(b);
        destroy(parent);
    }
    // A grid over n rows of rowsOf, not yet created.
    void make(long n) {
        b = TXBrowse::New(parent.get());
        b->nRight = 399;
        b->nBottom = 299;
        b->SetArray(rowsOf(n));
    }
    int fontH(const std::shared_ptr<core::TFont>& f = nullptr) { return b->fontHeightOf(f); }

    core::WindowPtr parent;
    std::shared_ptr<TXBrowse> b;
};

TEST_F(GridLayout, HeightsFollowFontsLinesAndDividers) {
    make(3);
    b->nDataLines = 2;
    b->nHeaderLines = 2;
    b->lFooter = true;
    b->nRowDividerStyle = 1;
    b->CreateFromCode();
    int h = fontH();
    // Two header lines with single-line headers: two font heights + 7.
    EXPECT_EQ(b->nHeaderHeight, 2 * h + 7);
    EXPECT_EQ(b->nFooterHeight, h + 7);
    // Divider style 1 and two data lines: 2 * font height + 4 + 1.
    EXPECT_EQ(b->nRowHeight, 2 * h + 5);
    EXPECT_EQ(b->DataHeight(), b->nRowHeight - 1);

    // Styles 5 and 6 take one pixel more.
    auto g = TXBrowse::New(parent.get());
    g->SetArray(rowsOf(2));
    g->nRowDividerStyle = 5;
    g->CreateFromCode();
    EXPECT_EQ(g->nRowHeight, h + 6);
    EXPECT_EQ(g->DataHeight(), h + 4);
    destroy(g);
}

TEST_F(GridLayout, RowCountNeverBelowOneInATinyWindow) {
    make(50);
    b->lFooter = true;
    b->CreateFromCode();
    sizeClient(*b, 300, heightFor(*b, 7));
    EXPECT_EQ(b->RowCount(), 7);
    EXPECT_EQ(b->FirstRow(), b->nHeaderHeight);
    EXPECT_EQ(b->FooterRow(), b->BrwHeight() - b->nFooterHeight + 1);
    EXPECT_EQ(b->LastRow(), b->BrwHeight() - b->nFooterHeight - b->nRowHeight + 1);

    // No row fits: the moves still take one row at a time.
    sizeClient(*b, 300, b->nHeaderHeight + 3);
    EXPECT_EQ(b->RowCount(), 1);
    b->PageDown();
    EXPECT_EQ(b->KeyNo(), 2);
    b->GoBottom();
    EXPECT_EQ(b->KeyNo(), 50);
    EXPECT_EQ(b->nRowSel, 1);
    b->PageUp();
    EXPECT_EQ(b->KeyNo(), 49);
}

TEST_F(GridLayout, DisplayColumnsWithFreezeOffsetAndHidden) {
    auto data = std::make_shared<Array>();
    data->push_back(Value(Array{Value("a"), Value("b"), Value("c"), Value("d"), Value("e"), Value("f")}));
    b = TXBrowse::New(parent.get());
    b->nRight = 399;
    b->SetArray(data);
    ASSERT_EQ(b->aCols.size(), 6u);
    b->nFreeze = 2;
    b->aCols[1]->lHide = true;   // hidden among the frozen ones
    b->nColOffset = 2;
    b->CreateFromCode();
    // Frozen: A and C (B is hidden); scrolling starts at index offset + freeze = 4.
    EXPECT_EQ(b->aDisplay, (std::vector<int>{1, 3, 4, 5, 6}));
    b->nColOffset = 1;
    b->GetDisplayCols();
    EXPECT_EQ(b->aDisplay, (std::vector<int>{1, 3, 4, 5, 6}));
    b->nColOffset = 3;
    b->GetDisplayCols();
    EXPECT_EQ(b->aDisplay, (std::vector<int>{1, 3, 5, 6}));
    // Freeze beyond the visible columns: all frozen.
    b->nFreeze = 9;
    b->nColOffset = 1;
    b->GetDisplayCols();
    EXPECT_EQ(b->aDisplay, (std::vector<int>{1, 3, 4, 5, 6}));
    b->nColSel = 5;
    b->GoRight();
    EXPECT_EQ(b->nColSel, 5);
}

TEST_F(GridLayout, LastDisplayPosCountsACutColumnOnlyWhenAsked) {
    make(3);
    b->lRecordSelector = false;
    b->CreateFromCode();
    sizeClient(*b, 200, 200);
    b->nStretchCol = 0;
    for (auto& c : b->aCols) c->nWidth = 80;
    b->GetDisplayCols();
    // Edges: 0, 82, 164 (cut at 200), 246.
    EXPECT_EQ(b->LastDisplayPos(), 3);
    EXPECT_EQ(b->LastDisplayPos(true), 2);
    EXPECT_TRUE(b->IsDisplayPosVisible(3));
    EXPECT_FALSE(b->IsDisplayPosVisible(3, true));
    EXPECT_FALSE(b->IsDisplayPosVisible(4));
    EXPECT_EQ(b->GetDisplayColsWidth(), 3 * 82);
}

TEST_F(GridLayout, StretchWidensTheChosenColumnAndGivesTheWidthBack) {
    make(3);
    b->nStretchCol = -2;   // the widest text column
    b->CreateFromCode();
    sizeClient(*b, 600, 200);
    b->aCols[0]->nWidth = 60;
    b->aCols[1]->nWidth = 50;
    b->aCols[2]->nWidth = 40;
    b->stretchedCol_ = 0;
    b->ColStretch();
    // Column 2 holds numbers (N): the widest text column is the first.
    int spare = 600 - (b->nRecSelWidth + 60 + 50 + 40 + 6) - 1;
    EXPECT_EQ(b->aCols[0]->nWidth, 60 + spare);
    EXPECT_EQ(b->GetDisplayColsWidth(), 599);
    b->nStretchCol = -1;
    b->ColStretch();
    EXPECT_EQ(b->aCols[0]->nWidth, 60);
    EXPECT_EQ(b->aCols[2]->nWidth, 40 + spare);
    b->nStretchCol = 2;   // by creation number
    b->ColStretch();
    EXPECT_EQ(b->aCols[1]->nWidth, 50 + spare);
    EXPECT_EQ(b->aCols[2]->nWidth, 40);
}

TEST_F(GridLayout, VerticalBarScalesBeyondTenThousandRows) {
    make(12000);
    b->CreateFromCode();
    sizeClient(*b, 300, heightFor(*b, 10));
    int lo = 0, hi = 0;
    kit::GetScrollRange(b->hWnd, kit::SB_VERT, &lo, &hi);
    EXPECT_EQ(lo, 1);
    EXPECT_EQ(hi, 10000);
    b->VSetPos(6000);
    EXPECT_EQ(kit::GetScrollPos(b->hWnd, kit::SB_VERT), 5000);
    EXPECT_EQ(b->VGetThumbPos(5000), 6000);
    // Thumb released at 2 goes to ordinal 2 (scaled: 2 * 12000 / 10000);
    // 1 is the first row and the maximum the last.
    b->SendMsg(kit::WM_VSCROLL, kit::MAKEWPARAM(kit::SB_THUMBPOSITION, 10000), 0);
    EXPECT_EQ(b->KeyNo(), 12000);
    b->SendMsg(kit::WM_VSCROLL, kit::MAKEWPARAM(kit::SB_THUMBPOSITION, 1), 0);
    EXPECT_EQ(b->KeyNo(), 1);
    b->SendMsg(kit::WM_VSCROLL, kit::MAKEWPARAM(kit::SB_THUMBPOSITION, 5000), 0);
    EXPECT_EQ(b->KeyNo(), 6000);

    // A small source maps one to one; the range is at least 1..2.
    auto g = TXBrowse::New(parent.get());
    g->SetArray(rowsOf(1));
    g->CreateFromCode();
    kit::GetScrollRange(g->hWnd, kit::SB_VERT, &lo, &hi);
    EXPECT_EQ(hi, 2);
    destroy(g);
}

TEST_F(GridLayout, EmptyArrayHasOneColumnAAndNoRows) {
    b = TXBrowse::New(parent.get());
    b->SetArray(std::make_shared<Array>());
    b->CreateFromCode();
    ASSERT_EQ(b->aCols.size(), 1u);
    EXPECT_EQ(b->aCols[0]->cHeader, "A");
    EXPECT_EQ(b->nLen, 0);
    EXPECT_EQ(b->nArrayAt, 0);
    b->GoDown();
    b->GoBottom();
    b->PageDown();
    EXPECT_EQ(b->nArrayAt, 0);
    EXPECT_EQ(b->nDataRows, 0);
    EXPECT_EQ(b->aShown.size(), 1u);
}

TEST_F(GridLayout, ColumnLettersAndRowsOfDifferentLengths) {
    EXPECT_EQ(MAKECOLALPHABET(1), "A");
    EXPECT_EQ(MAKECOLALPHABET(26), "Z");
    EXPECT_EQ(MAKECOLALPHABET(27), "AA");
    EXPECT_EQ(MAKECOLALPHABET(52), "AZ");
    EXPECT_EQ(MAKECOLALPHABET(53), "BA");
    EXPECT_EQ(MAKECOLALPHABET(0), "");

    auto data = std::make_shared<Array>();
    data->push_back(Value(Array{Value("a")}));
    data->push_back(Value(Array{Value("b"), Value("c"), Value("d")}));
    b = TXBrowse::New(parent.get());
    b->SetArray(data);
    b->CreateFromCode();
    ASSERT_EQ(b->aCols.size(), 3u);
    EXPECT_EQ(b->aCols[2]->cHeader, "C");
    ASSERT_GE(b->aShown.size(), 3u);
    EXPECT_EQ(b->aShown[1], (std::vector<std::string>{"a", "", ""}));
    EXPECT_EQ(b->aShown[2], (std::vector<std::string>{"b", "c", "d"}));
}

}  // namespace
