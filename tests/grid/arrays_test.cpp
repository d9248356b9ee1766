// The array sources' helpers: widths per element, transposing, merging
// argument lists, unwrapping a list of one list; and a tree held in a
// value bound as a source.
#include <gtest/gtest.h>

#include "grid/xbrowse.h"
#include "grid/xbrwsrcx.h"
#include "grid_util.h"

using namespace ctb;
using namespace ctb::grid;
using namespace ctb::grid::testing;

namespace {

Value row(std::initializer_list<Value> v) { return Value(Array(v)); }

TEST(GridArrays, WidthsTransposeMergeAndUnwrap) {
    Array rows{row({Value("abc  "), Value(12345)}), row({Value("a"), Value(1), Value(true)}), Value("solo")};
    EXPECT_EQ(ARRCALCWIDTHS(rows), (std::vector<int>{4, 5, 3}));
    EXPECT_EQ(ARRCALCWIDTHS(rows, {5}), (std::vector<int>{4, 5, 3, 10, 10}));
    EXPECT_EQ(ARRCALCWIDTHS({}, {}), (std::vector<int>{10}));

    Array t = ARRTRANSPOSE(rows);
    ASSERT_EQ(t.size(), 3u);   // the longest row
    EXPECT_TRUE(t[0].asArray()[0] == Value("abc  "));
    EXPECT_TRUE(t[0].asArray()[2] == Value("solo"));   // not a list: the first new row
    EXPECT_TRUE(t[1].asArray()[0] == Value(12345));
    EXPECT_TRUE(t[2].asArray()[1] == Value(true));
    EXPECT_TRUE(t[2].asArray()[0].isNil());
    EXPECT_EQ(ARRTRANSPOSE(rows, true).size(), 2u);   // square: as long as the first row
    EXPECT_TRUE(ARRTRANSPOSE({}).empty());

    Array merged = ARRMERGE({Value(1), Value(2)}, {Value(), Value(9), Value(3)});
    ASSERT_EQ(merged.size(), 3u);
    EXPECT_TRUE(merged[0] == Value(1));
    EXPECT_TRUE(merged[1] == Value(9));
    EXPECT_TRUE(merged[2] == Value(3));
    EXPECT_EQ(ARRMERGE({}, {Value(4)}).size(), 1u);

    Value inner = row({Value(1), Value(2)});
    EXPECT_TRUE(CHECKARRAY(Value(Array{inner})) == inner);   // the same list
    Value two = Value(Array{inner, inner});
    EXPECT_TRUE(CHECKARRAY(two) == two);
    EXPECT_TRUE(CHECKARRAY(Value(5)) == Value(5));
}

TEST(GridArrays, ATreeHeldInAValueIsBoundAsATree) {
    auto parent = parentWindow();
    auto tree = std::make_shared<TXTree>();
    tree->Add("Uno")->Add("Due");
    auto b = TXBrowse::New(parent.get());
    ASSERT_TRUE(XBRWSETDATASOURCE(*b, Value(std::shared_ptr<Object>(tree))));
    EXPECT_EQ(b->nDataType, kTree);
    EXPECT_EQ(b->aCols[0]->cHeader, "Item");
    EXPECT_EQ(b->KeyCount(), 2);
    destroy(b);
    destroy(parent);
}

// The command-style constructor: specifications and the lists given apart
// (theirs win), sizes in pixels or as -width.decimals, a check column from
// a picture list, a value callback column, lines and cell style, and the
// position in text cells with a width of 0 or less kept as a margin.
TEST(GridArrays, CommandStyleConstructor) {
    auto parent = parentWindow();
    auto rows = std::make_shared<Array>(Array{row({Value("Rossi"), Value(12), Value(true)}),
                                             row({Value("Bianchi"), Value(7), Value(false)})});
    int called = 0;
    XBrowseNewArgs a;
    a.oWnd = parent.get();
    a.nRow = 2;
    a.nCol = 3;
    a.nWidth = -4;
    a.nHeight = 100;
    a.xSource = Value(rows);
    a.aColSpecs = {{Value(1), Value("Nome"), Value(), Value(120)},
                   {Value(2), Value("Pezzi"), Value("999"), Value(Decimal::fromParts(-52, 1)), Value(), Value("2")},
                   {Value(3), Value("Attivo"), Value(Array{})}};
    a.aHeaders = {"", "Quantit\xE0"};
    a.aFields = {Value(), Value(), Value(),
                 Value([&](std::span<const Value>) -> Value { return Value(++called); })};
    a.lLines = true;
    a.lCellStyle = true;
    a.nClrFore = Value(0xFF);
    auto b = XBROWSENEW(a);
    ASSERT_EQ(b->aCols.size(), 4u);
    EXPECT_FALSE(b->lCreated);
    EXPECT_EQ(b->aCols[0]->cHeader, "Nome");
    EXPECT_EQ(b->aCols[0]->nWidth, 120);
    EXPECT_EQ(b->aCols[1]->cHeader, "Quantit\xE0");   // given apart: wins
    EXPECT_EQ(b->aCols[1]->cEditPicture, "999");
    EXPECT_EQ(b->aCols[1]->nDataLen, 5);
    EXPECT_EQ(b->aCols[1]->nDataDec, 2);
    EXPECT_EQ(b->aCols[1]->cSortOrder, "2");
    EXPECT_TRUE(b->aCols[2]->lCheck);
    EXPECT_TRUE(b->aCols[3]->VarGet() == Value(1));
    EXPECT_EQ(b->nColDividerStyle, 1);
    EXPECT_TRUE(b->lColDividerComplete);
    EXPECT_EQ(b->nMarqueeStyle, 3);
    EXPECT_EQ(b->bClrStd().text, kit::COLORREF(0xFF));
    EXPECT_EQ(b->bClrStd().back, kit::RGB(255, 255, 255));
    EXPECT_EQ(b->nTop, 28);
    EXPECT_EQ(b->nLeft, 24);
    EXPECT_EQ(b->nRightMargin, 4);
    EXPECT_EQ(b->nBottom, 28 + 100 - 1);
    b->CreateFromCode();
    EXPECT_TRUE(b->lCreated);
    EXPECT_EQ(b->nLen, 2);
    destroy(b);
    destroy(parent);
}

}  // namespace
