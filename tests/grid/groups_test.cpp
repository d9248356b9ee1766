// Group headers drawn once across their columns, group-total columns (sum,
// minimum ... deviation of the row's values), AddColumn, the alignments of
// all columns, Eval, the cell and data rectangles, the size that fits, the
// class factory and the column menu's actions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>

#include "grid/xbrowse.h"
#include "grid_util.h"
#include "kit/gdi_record.h"
#include "kit/testing.h"

using namespace ctb;
using namespace ctb::grid;
using namespace ctb::grid::testing;
namespace kt = ctb::kit::testing;

namespace {

class GridGroups : public GridFixture {
protected:
    // Rows {"N<i>", i, 10 i, 100 i} for i = 1..n.
    void make(long n) {
        data = std::make_shared<Array>();
        for (long i = 1; i <= n; ++i)
            data->push_back(Value(Array{Value("N" + std::to_string(i)), Value(i), Value(10 * i), Value(100 * i)}));
        b = TXBrowse::New(parent.get());
        b->nRight = 599;
        b->SetArray(data);
        b->CreateFromCode();
        sizeClient(*b, 580, heightFor(*b, 5));
        b->Refresh();
    }
    std::shared_ptr<Array> data;
};

TEST_F(GridGroups, AGroupHeaderIsDrawnOnceAcrossItsColumns) {
    make(3);
    int before = b->nHeaderHeight;
    b->SetGroupHeader("Importi", 2, 3);
    EXPECT_GT(b->nHeaderHeight, before);
    ASSERT_EQ(b->aHeaderTop.size(), 1u);
    EXPECT_EQ(b->aHeaderTop[0].text, "Importi");
    EXPECT_EQ(b->aHeaderTop[0].first, 2);
    EXPECT_EQ(b->aHeaderTop[0].last, 3);
    EXPECT_EQ(b->aCols[1]->nGrpHeight, b->aCols[2]->nGrpHeight);
    EXPECT_EQ(b->aCols[0]->nGrpHeight, 0);
    kit::DrawLog log;
    kit::RecordWindow(b->hWnd, &log);
    b->Display();
    kit::RecordWindow(b->hWnd, nullptr);
    int seen = 0;
    const kit::DrawRecord* band = nullptr;
    for (const auto& r : log.records())
        if (r.kind == kit::DrawRecord::Kind::Text && r.utf8 == "Importi") {
            ++seen;
            band = &r;
        }
    ASSERT_EQ(seen, 1) << log.dump();
    // Centred over both columns.
    int left = b->colLeft(2), right = b->colLeft(4);
    int mid = (band->box.left + band->box.right) / 2;
    EXPECT_NEAR(mid, (left + right) / 2, 4);
    // The column is reached by group and header.
    EXPECT_EQ(b->oCol(Value("Importi_B")), b->aCols[1]);
}

// Group slots: the texts given in turn to the columns of a positive header
// type, the next text after a type 2 or 4; laid out again as runs.
TEST_F(GridGroups, GroupSlotsTakeTheirTextsInTurn) {
    make(3);
    b->aHeaderTop = {{"Conto"}, {"Importi"}};
    b->nHeader = 1;
    const int types[] = {2, 1, 1, 4};
    for (size_t i = 0; i < 4; ++i) b->aCols[i]->nHeaderType = types[i];
    b->Adjust();
    EXPECT_EQ(b->aCols[0]->cGrpHdr, "Conto");
    for (size_t i = 1; i < 4; ++i) EXPECT_EQ(b->aCols[i]->cGrpHdr, "Importi") << i;
    ASSERT_EQ(b->aHeaderTop.size(), 2u);
    EXPECT_EQ(b->aHeaderTop[1].first, 2);
    EXPECT_EQ(b->aHeaderTop[1].last, 4);
    // Adjusted again (a column moved, say) the same slots come back.
    b->Adjust();
    EXPECT_EQ(b->aCols[3]->cGrpHdr, "Importi");
    EXPECT_EQ(b->aHeaderTop.size(), 2u);
}

TEST_F(GridGroups, AGroupTotalSumsTheRowAndFollowsItsGroup) {
    make(3);
    b->SetGroupHeader("Importi", 2, 4);
    auto t = b->SetGroupTotal("Importi", "Totale");
    ASSERT_TRUE(t);
    ASSERT_EQ(b->aCols.size(), 5u);
    EXPECT_EQ(b->aCols[4], t);
    EXPECT_EQ(t->cGrpHdr, "Importi");
    EXPECT_EQ(t->VarGet().asDecimal(), Decimal(111));   // 1 + 10 + 100, itself left out
    b->GoDown();
    EXPECT_EQ(t->VarGet().asDecimal(), Decimal(222));
    EXPECT_EQ(b->aShown[2].back(), "222");
    EXPECT_EQ(b->SetGroupTotal("Nessuno", "X"), nullptr);
    // Listed columns are kept as columns: a column inserted in front renumbers nothing that matters.
    auto pair = b->SetGroupTotal(std::vector<ColPtr>{b->aCols[1], b->aCols[2]}, "Due", kMax);
    ASSERT_TRUE(pair);
    b->InsCol(1);
    EXPECT_EQ(pair->VarGet().asDecimal(), Decimal(20));
}

TEST_F(GridGroups, SumOfColsKinds) {
    data = std::make_shared<Array>();
    Array row;
    for (int v : {2, 4, 4, 4, 5, 5, 7, 9}) row.push_back(Value(v));
    data->push_back(Value(row));
    b = TXBrowse::New(parent.get());
    b->SetArray(data);
    b->CreateFromCode();
    std::vector<TXBrwColumn*> cols;
    for (auto& c : b->aCols) cols.push_back(c.get());
    auto extra = b->AddCol();
    struct Case {
        int type;
        double want;
    };
    const Case cases[] = {{kSum, 40}, {kMin, 2}, {kMax, 9}, {kCount, 8}, {kAverage, 5}, {kStdDevP, 2},
                          {kStdDev, std::sqrt(32.0 / 7.0)}};
    for (const auto& k : cases)
        EXPECT_NEAR(extra->SumOfCols(cols, k.type).asDecimal().toDouble(), k.want, 1e-6) << k.type;
    // One value: the sample deviation divides by 1.
    EXPECT_EQ(extra->SumOfCols({cols[0]}, kStdDev).asDecimal(), Decimal(0));
    // The column itself never counts.
    EXPECT_EQ(cols[0]->SumOfCols(cols, kCount).asDecimal(), Decimal(7));
}

TEST_F(GridGroups, AddColumnAndAlignmentsByCreation) {
    make(3);
    TXBrowse::ColumnSpec s;
    s.cHead = "Cento";
    s.nArrayCol = 4;
    s.cAlign = "CENTER";
    s.nWidth = 77;
    s.lEdit = true;
    s.nClrFore = kit::RGB(0, 128, 0);
    s.xInsertBefore = Value(1);
    auto c = b->AddColumn(s);
    ASSERT_EQ(b->aCols.front(), c);
    EXPECT_EQ(c->nCreationOrder, 1);
    EXPECT_EQ(c->nWidth, 77);
    EXPECT_EQ(c->DataAlign(), 2);
    EXPECT_EQ(c->HeadAlign(), 2);
    EXPECT_TRUE(c->lEditable());
    EXPECT_EQ(c->bClrStd().text, kit::RGB(0, 128, 0));
    EXPECT_EQ(c->VarGet().asDecimal(), Decimal(100));
    auto j = b->aJustify();
    ASSERT_EQ(j.size(), 5u);
    EXPECT_EQ(j[0], Value(2));
    EXPECT_EQ(j[1], Value(false));   // a text
    EXPECT_EQ(j[2], Value(true));    // a number
    b->aJustify({Value(true), Value(true), Value(false)});
    EXPECT_EQ(b->aCols[0]->DataAlign(), 1);
    EXPECT_EQ(b->aCols[1]->DataAlign(), 1);
    EXPECT_EQ(b->aCols[2]->DataAlign(), 0);
    EXPECT_EQ(b->aCols[3]->DataAlign(), 1);   // beyond the list: unchanged
    // The column menu's action hides a shown column and shows it again.
    auto toggle = GENMENUBLOCK(b->aCols, 2);
    toggle();
    EXPECT_TRUE(b->aCols[1]->lHide);
    toggle();
    EXPECT_FALSE(b->aCols[1]->lHide);
}

TEST_F(GridGroups, EvalWalksTheRowsAndComesBack) {
    make(6);
    b->GoDown();
    b->GoDown();
    long sum = 0, runs = 0;
    b->Eval([&](TXBrowse& g) { sum += long(g.aCols[1]->VarGet().asDecimal().toInt64()); },
            [](TXBrowse& g) { return g.aCols[1]->VarGet().asDecimal().toInt64() % 2 == 0; });
    EXPECT_EQ(sum, 4 + 6);   // with a condition it starts from the current row: rows 3..6
    // Whole table from the top without conditions.
    sum = 0;
    b->Eval([&](TXBrowse& g) {
        sum += long(g.aCols[1]->VarGet().asDecimal().toInt64());
        ++runs;
    });
    EXPECT_EQ(sum, 21);
    EXPECT_EQ(runs, 6);
    EXPECT_EQ(b->nArrayAt, 3);   // bookmark kept
    b->Eval([&](TXBrowse& g) { sum = long(g.aCols[1]->VarGet().asDecimal().toInt64()); }, {}, {}, 0, 5);
    EXPECT_EQ(sum, 5);
    EXPECT_EQ(b->nArrayAt, 3);
}

TEST_F(GridGroups, RectanglesFitSizeAndFactory) {
    make(2);
    kit::RECT cell = b->aCellCoor(2, 3);
    EXPECT_EQ(cell.top, b->HeaderHeight() + b->nRowHeight);
    EXPECT_EQ(cell.left, b->colLeft(3));
    EXPECT_EQ(cell.right - cell.left, b->aCols[2]->nWidth);
    kit::RECT data = b->DataRect();
    EXPECT_EQ(data.left, b->nRecSelWidth - 1);
    EXPECT_EQ(data.top, b->HeaderHeight());
    auto [w, h] = b->BrwFitSize(true);
    kit::RECT cr = b->GetCliRect();
    EXPECT_EQ(cr.width(), b->GetDisplayColsWidth());
    EXPECT_EQ(cr.height(), b->HeaderHeight() + 3 * b->nRowHeight);   // at least three rows
    EXPECT_GT(w, 0);
    EXPECT_GT(h, 0);

    struct MyGrid : TXBrowse {};
    int made = 0;
    auto old = SETXBROWSE([&](core::TWindow*) {
        ++made;
        return std::make_shared<MyGrid>();
    });
    auto g = TXBROWS(parent.get());
    EXPECT_EQ(made, 1);
    EXPECT_NE(dynamic_cast<MyGrid*>(g.get()), nullptr);
    SETXBROWSE(old);
    EXPECT_EQ(dynamic_cast<MyGrid*>(TXBROWS(parent.get()).get()), nullptr);
}

TEST_F(GridGroups, BitmapsProgressBarsIndentAndOwnerText) {
    make(3);
    std::uint32_t px[4] = {0xFF0000FF, 0xFF0000FF, 0xFF0000FF, 0xFF0000FF};
    auto& n = b->aCols[1];
    EXPECT_EQ(n->AddBitmap(kit::CreateBitmap(2, 2, 1, 32, px)), 1);
    EXPECT_EQ(n->AddBitmap(std::vector<std::string>{"no-such.txt"}), 0);   // neither a .bmp file nor a name
    n->bBmpData = [](const Value& v) { return v.isNumber() && v.asDecimal() == Decimal(2) ? 1 : 0; };
    auto& bar = b->aCols[2];
    bar->SetProgBar(30);
    b->aCols[0]->bIndent = [](TXBrwColumn&) { return 12; };
    std::vector<std::string> owner;
    b->aCols[3]->bPaintText = [&](TXBrwColumn&, kit::HDC, const std::string& t, const kit::RECT&, const Colors&,
                                  bool) { owner.push_back(t); };
    b->Refresh();
    kit::DrawLog log;
    kit::RecordWindow(b->hWnd, &log);
    b->Display();
    kit::RecordWindow(b->hWnd, nullptr);
    auto bitmaps = log.ofKind(kit::DrawRecord::Kind::Bitmap);
    ASSERT_EQ(bitmaps.size(), 1u);   // the second row's only
    EXPECT_GE(bitmaps[0].rect.top, b->HeaderHeight() + b->nRowHeight);
    EXPECT_LT(bitmaps[0].rect.top, b->HeaderHeight() + 2 * b->nRowHeight);
    // Progress: the filled part in proportion (10, 20, 30 of 30).
    std::vector<int> filled;
    for (const auto& r : log.ofKind(kit::DrawRecord::Kind::Fill))
        if (r.brush.lbColor == kit::RGB(200, 200, 255)) filled.push_back(r.rect.right - r.rect.left);
    ASSERT_GE(filled.size(), 3u);
    EXPECT_NEAR(filled[1], 2 * filled[0], 2);
    EXPECT_NEAR(filled[2], 3 * filled[0], 2);
    const auto* t = log.findText("N1");
    ASSERT_NE(t, nullptr);
    EXPECT_GE(t->box.left, b->colLeft(1) + 3 + 12);
    ASSERT_GE(owner.size(), 3u);   // each row's text (the current row again when it is marked)
    EXPECT_EQ(std::vector<std::string>(owner.begin(), owner.begin() + 3), (std::vector<std::string>{"100", "200", "300"}));
    EXPECT_EQ(log.findText("200"), nullptr);
}

// A check column draws the kit's "on" picture for true and "off" for false
// (the "on" one has the green tick), centred in the cell, no text and no
// platform check box; a value that is not logical gets the third picture
// only when one was given.
TEST_F(GridGroups, CheckColumnsDrawTheOnAndOffPictures) {
    make(3);
    (*data)[0].asArray()[1] = Value(true);
    (*data)[1].asArray()[1] = Value(false);
    (*data)[2].asArray()[1] = Value();
    auto greenPixels = [](const kit::DrawRecord& r) {
        int n = 0;
        if (r.pixels)
            for (auto p : r.pixels->argb)
                if ((p >> 24) > 128 && ((p >> 8) & 0xFF) > 100 && ((p >> 16) & 0xFF) < 80 && (p & 0xFF) < 80) ++n;
        return n;
    };
    auto drawn = [&] {
        b->Adjust();
        b->Refresh();
        kit::DrawLog log = paintLog(*b);
        EXPECT_EQ(log.ofKind(kit::DrawRecord::Kind::FrameControl).size(), 0u);
        EXPECT_EQ(log.findText("1"), nullptr);
        std::vector<kit::DrawRecord> out;
        for (auto& [row, r] : picturesByRow(*b, log, b->colLeft(2), b->colLeft(2) + b->aCols[1]->nWidth))
            out.push_back(r);
        return out;
    };
    auto& k = b->aCols[1];
    k->SetCheck();
    auto bmps = drawn();
    ASSERT_EQ(bmps.size(), 2u);   // true and false; none for the empty value
    int rowTop = b->HeaderHeight();
    EXPECT_LT(bmps[0].rect.top, rowTop + b->nRowHeight);
    EXPECT_GE(bmps[1].rect.top, rowTop + b->nRowHeight);
    EXPECT_GT(greenPixels(bmps[0]), 5);
    EXPECT_EQ(greenPixels(bmps[1]), 0);
    EXPECT_EQ(bmps[0].rect.right - bmps[0].rect.left, 16);
    int mid = b->colLeft(2) + k->nWidth / 2;
    EXPECT_NEAR((bmps[0].rect.left + bmps[0].rect.right) / 2, mid, 3);

    // Three pictures given: the third for the empty value; a single one gets "off".
    auto& t = b->aCols[2];
    (*data)[0].asArray()[2] = Value(false);
    (*data)[1].asArray()[2] = Value(true);
    (*data)[2].asArray()[2] = Value("x");
    t->SetCheck({"TREE_OPEN", "TREE_CLOSED", "TREE_LEAF"});
    EXPECT_EQ(t->bBmpData(Value(true)), 1);
    EXPECT_EQ(t->bBmpData(Value(false)), 2);
    EXPECT_EQ(t->bBmpData(Value("x")), 3);
    auto& u = b->aCols[3];
    u->SetCheck({"TREE_LEAF"}, Value(), {"S\xEC", "No"});
    ASSERT_EQ(u->aBitmaps.size(), 2u);
    EXPECT_EQ(u->bBmpData(Value()), 0);
    EXPECT_EQ(u->bBmpData(Value(false)), 2);
    (*data)[0].asArray()[3] = Value(true);
    b->Refresh();
    kit::DrawLog log = paintLog(*b);
    auto third = picturesByRow(*b, log, b->colLeft(3), b->colLeft(3) + t->nWidth);
    EXPECT_EQ(third.size(), 3u);   // the empty value's row too
    EXPECT_NE(log.findText("S\u00EC"), nullptr);   // a prompt for true is shown beside its picture
}

TEST_F(GridGroups, EqualCellsMergeDownAColumn) {
    data = std::make_shared<Array>();
    for (const char* g : {"Uno", "Uno", "Uno", "Due", "Due", "Tre"}) data->push_back(Value(Array{Value(g), Value(1)}));
    b = TXBrowse::New(parent.get());
    b->nRight = 399;
    b->nRowDividerStyle = 1;
    b->SetArray(data);
    b->aCols[0]->lMergeVert = true;
    b->CreateFromCode();
    sizeClient(*b, 380, heightFor(*b, 6));
    b->Refresh();
    auto& c = *b->aCols[0];
    ASSERT_EQ(c.aMerge.size(), 6u);
    EXPECT_EQ(c.aMerge[0].below, 2);
    EXPECT_EQ(c.aMerge[1].above, 1);
    EXPECT_EQ(c.aMerge[1].below, 1);
    EXPECT_EQ(c.aMerge[2].above, 2);
    EXPECT_EQ(c.aMerge[3].below, 1);
    EXPECT_EQ(c.aMerge[5].above, 0);
    EXPECT_FALSE(c.HasBorder(1));
    EXPECT_TRUE(c.HasBorder(3));
    EXPECT_TRUE(b->FullPaint());
    kit::DrawLog log;
    kit::RecordWindow(b->hWnd, &log);
    b->Display();
    kit::RecordWindow(b->hWnd, nullptr);
    // "Uno" is drawn in the middle of its three rows.
    const auto* a = log.findText("Uno");
    ASSERT_NE(a, nullptr);
    int mid = (a->box.top + a->box.bottom) / 2;
    EXPECT_NEAR(mid, b->HeaderHeight() + b->nRowHeight * 3 / 2, 3);
    // No row line under the first two rows of the merged column.
    int x = b->colLeft(1) + 5, y1 = b->HeaderHeight() - 1 + b->nRowHeight;
    bool lineUnderFirst = false;
    for (const auto& r : log.ofKind(kit::DrawRecord::Kind::Line))
        if (r.points.size() == 2 && r.points[0].y == y1 && r.points[1].y == y1 && r.points[0].x <= x && r.points[1].x > x)
            lineUnderFirst = true;
    EXPECT_FALSE(lineUnderFirst);
}

TEST_F(GridGroups, BackgroundShowsUnderTransparentCells) {
    make(2);
    b->nMarqueeStyle = 2;
    auto pixelAt = [&](int x, int y) {
        b->Display();
        kit::HDC dc = kit::GetDC(b->hWnd);
        kit::DrawPixels px = kit::GrabDC(dc);
        kit::ReleaseDC(b->hWnd, dc);
        if (x >= px.width || y >= px.height) return std::uint32_t(0);
        return px.argb[size_t(y) * size_t(px.width) + size_t(x)] & 0xFFFFFFu;
    };
    // A cell of the second row, left of its text; and the empty area below the rows.
    int cx = b->colLeft(1) + 1, cy = b->HeaderHeight() + b->nRowHeight + b->nRowHeight / 2;
    int ex = b->colLeft(2) + 5, ey = b->HeaderHeight() + 3 * b->nRowHeight + 5;
    EXPECT_EQ(pixelAt(cx, cy), 0xFFFFFFu);   // white cells
    b->SetBackground(kit::RGB(0, 128, 255));
    EXPECT_TRUE(b->lTransparent);
    EXPECT_TRUE(b->FullPaint());
    EXPECT_EQ(pixelAt(cx, cy), 0x0080FFu);   // 0xRRGGBB
    EXPECT_EQ(pixelAt(ex, ey), 0x0080FFu);
    // A vertical gradient: dark at the top of the data, light at the bottom.
    b->SetBackground(std::vector<GradStop>{{1.0, kit::RGB(0, 0, 0), kit::RGB(255, 255, 255)}});
    std::uint32_t top = pixelAt(ex, ey), low = pixelAt(ex, b->BrwHeight() - 3);
    EXPECT_LT(top & 0xFF, low & 0xFF);
    EXPECT_FALSE(b->SetBackground(std::string("no-such-picture.png")));   // unchanged
    EXPECT_TRUE(b->lTransparent);
    EXPECT_EQ(b->cBmpAdjBrush(), "") << "a gradient has no image";
    ASSERT_TRUE(b->cBmpAdjBrush("AGIM_ICO"));   // a picture of the program, by name
    EXPECT_EQ(b->cBmpAdjBrush(), "AGIM_ICO");
    EXPECT_FALSE(b->cBmpAdjBrush("no-such-picture.png"));
    EXPECT_EQ(b->cBmpAdjBrush(), "AGIM_ICO");
    b->SetBackground();
    EXPECT_FALSE(b->lTransparent);
    EXPECT_EQ(pixelAt(cx, cy), 0xFFFFFFu);
}

TEST_F(GridGroups, StackedColumnsShareOneCell) {
    make(2);
    int oneLine = b->nRowHeight;
    b->aCols[0]->SetColsAsRows({b->aCols[2]});
    EXPECT_TRUE(b->aCols[2]->lHide);
    EXPECT_EQ(b->aDisplay.size(), 3u);
    EXPECT_GT(b->nRowHeight, oneLine + oneLine / 2);
    kit::DrawLog log;
    kit::RecordWindow(b->hWnd, &log);
    b->Display();
    kit::RecordWindow(b->hWnd, nullptr);
    const auto* top = log.findText("N1");
    const auto* under = log.findText("10");
    ASSERT_NE(top, nullptr);
    ASSERT_NE(under, nullptr);
    EXPECT_GT(under->box.top, top->box.top);
    EXPECT_LT(under->box.top, b->HeaderHeight() + b->nRowHeight);   // still in the first row
    EXPECT_LT(under->box.left, b->colLeft(2));                         // in the first column's cell
}

}  // namespace
