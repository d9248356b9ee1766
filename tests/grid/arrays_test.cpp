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

}  // namespace
