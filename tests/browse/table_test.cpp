// The list browse over a table: key-range scopes, the refused scope of the
// wrong type, and the row under the selection when another station changes
// or deletes records.
#include <gtest/gtest.h>

#include <filesystem>

#include "browse/skipper.h"
#include "browse/wbrowse.h"
#include "browse_util.h"
#include "kit/testing.h"
#include "kit/window.h"

using namespace ctb;
using namespace ctb::browse;
using namespace ctb::core;
namespace kt = ctb::kit::testing;
using namespace ctb::browse::testing;

namespace {

// Strips the spaces on both ends, since NUM is a numeric field four wide and DES a text field ten
// wide, so both read back padded (for example "  25" for NUM).
std::string trim(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    while (!s.empty() && s.front() == ' ') s.erase(0, 1);
    return s;
}

// Each test gets a fresh table in its own temporary folder, a parent window and at most one
// browse, which TearDown destroys before closing every area and removing the folder.
class TableBrowseTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the unique name over the XXXXXX in place, so the buffer must be writable
        // and the folder exists once the call returns.
        std::string tmpl = (std::filesystem::temp_directory_path() / "ctb-brw-XXXXXX").string();
        dir = mkdtemp(tmpl.data());
        file = (dir / "NUMERI").string();
        std::vector<dbf::FieldInfo> fields{{"NUM", 'N', 4, 0}, {"DES", 'C', 10, 0}};
        ASSERT_TRUE(dbf::createTable(file, fields));
        dbf::OpenOptions o;
        o.mode = dbf::OpenMode::Exclusive;
        dbf::Area a = dbf::open(file, o);
        // Appended out of key order, so record order (25, 5, 15, …) differs from NUM key order (5,
        // 10, 15, 20, 25, 30, 35) and the tests prove the browse follows the key.
        for (int n : {25, 5, 15, 10, 20, 30, 35}) {
            EXPECT_TRUE(a.append());
            EXPECT_TRUE(a.put("NUM", Value(n)));
            EXPECT_TRUE(a.put("DES", Value("N" + std::to_string(n))));
        }
        EXPECT_TRUE(a.createTag("NUM", "NUM"));
        EXPECT_TRUE(a.createTag("DES", "DES"));
        // The exclusive area used to build the table is closed before the table is opened again
        // with default options, the one the browse and the tests share.
        a.close();
        table = dbf::open(file);
        EXPECT_TRUE(table.setOrder(1));
        table.goTop();   // a browse without a scope starts where its table stands
        // Makes this area the selected one, since makeBrowse names a field but no alias.
        dbf::select(table);
        parent = parentWindow();
    }
    void TearDown() override {
        destroy(b);
        destroy(parent);
        dbf::closeAll();
        std::filesystem::remove_all(dir);
    }
    // Nil limits mean no scope; fitRows sizes the browse to show `rows` data rows.
    void makeBrowse(int rows, const Value& first = {}, const Value& last = {}) {
        TWBrowse::NewArgs a;
        a.oWnd = parent.get();
        a.lPixel = true;
        a.nWidth = 300;
        a.nHeight = 100;
        a.cField = "NUM";
        a.uValue1 = first;
        a.uValue2 = last;
        b = TWBrowse::New(a);
        fitRows(*b, rows);
    }
    std::vector<std::string> shown() const {
        std::vector<std::string> out;
        // Entry 0 of aShown is the header row, so data rows start at 1.
        for (size_t i = 1; i < b->aShown.size(); ++i) out.push_back(trim(b->aShown[i][0]));
        return out;
    }
    std::string selected() const { return trim(b->aShown[b->nShownSelected][0]); }
    // The record the table stands on, compared with the selected row to check they agree.
    std::string current() { return trim(table.get("NUM").asDecimal().toString()); }

    std::filesystem::path dir;
    std::string file;
    dbf::Area table;
    WindowPtr parent;
    std::shared_ptr<TWBrowse> b;
};

TEST_F(TableBrowseTest, TheWholeTableInKeyOrder) {
    makeBrowse(4);
    EXPECT_EQ(b->aShown[0], (std::vector<std::string>{"NUM", "DES"}));
    EXPECT_EQ(shown(), (std::vector<std::string>{"5", "10", "15", "20"}));
    b->GoBottom();
    EXPECT_EQ(shown(), (std::vector<std::string>{"20", "25", "30", "35"}));
    EXPECT_EQ(selected(), "35");
    EXPECT_EQ(current(), "35");
    EXPECT_EQ(b->nLen, 7);
}

TEST_F(TableBrowseTest, AScopeShowsOnlyTheKeysBetweenItsValues) {
    makeBrowse(5, Value(10), Value(20));
    // The scope takes both limits: 10, 15 and 20.
    EXPECT_EQ(b->nLen, 3);
    EXPECT_EQ(shown(), (std::vector<std::string>{"10", "15", "20"}));
    b->GoBottom();
    EXPECT_EQ(selected(), "20");
    b->GoTop();
    // A page of five rows from 10 stops at 20, the last key in scope.
    b->PageDown();
    EXPECT_EQ(selected(), "20");
    EXPECT_EQ(current(), "20");
    b->GoDown();
    EXPECT_EQ(current(), "20");
    b->GoTop();
    // Going up on the first key of the scope stays on 10 and sets the top flag.
    b->GoUp();
    EXPECT_EQ(current(), "10");
    EXPECT_TRUE(b->lHitTop);
}

TEST_F(TableBrowseTest, AScopeBeyondEveryKeyShowsNoRows) {
    makeBrowse(5, Value(100), Value(200));
    EXPECT_EQ(b->nLen, 0);
    // Only the header row is left.
    EXPECT_EQ(b->aShown.size(), 1u);
}

TEST_F(TableBrowseTest, MismatchedScopeTypesAreRefusedAndTheListStaysAsItWas) {
    makeBrowse(4);
    kt::Harness h;
    // Answers the message box the refused call opens.
    h.ok();
    // Text limits against a numeric key are refused before anything changes.
    EXPECT_FALSE(b->SetFilter("NUM", Value("10"), Value("20")));
    ASSERT_EQ(h.boxes().size(), 1u);
    EXPECT_EQ(h.boxes()[0].text, "TWBrowse SetFilter() types don't match with current Index Key type!");
    EXPECT_TRUE(b->uValue1.isNil());
    b->Display();
    EXPECT_EQ(b->nLen, 7);
    EXPECT_EQ(shown(), (std::vector<std::string>{"5", "10", "15", "20"}));
    b->GoBottom();
    EXPECT_EQ(selected(), "35");
}

TEST_F(TableBrowseTest, TheSkipperHelpers) {
    auto scope = buildScope(table, "NUM", Value(10), Value(20));
    ASSERT_TRUE(scope);
    EXPECT_TRUE(table.seek(Value(10)));
    // From 10, only 15 and 20 lie ahead in scope, so 2 of the 5 steps are taken.
    EXPECT_EQ(scope.skip(5), 2);     // 10 -> 20, not beyond
    EXPECT_EQ(current(), "20");
    EXPECT_EQ(scope.skip(-5), -2);
    EXPECT_EQ(current(), "10");
    // Lands on the last key not above 22, that is 20; with 99 it is the table's last key, 35.
    BRWGOBOTTOM(table, Value(22));
    EXPECT_EQ(current(), "20");
    BRWGOBOTTOM(table, Value(99));
    EXPECT_EQ(current(), "35");
    // Counts from 10 to the end of the scope (3), or stops at the limit of 2, then puts the record
    // back.
    EXPECT_EQ(scopeCount(table, Value(10), scope), 3);
    EXPECT_EQ(scopeCount(table, Value(10), scope, 2), 2);
    EXPECT_EQ(current(), "35");   // back where it was
    table.goTop();
    // From 5 there are six records after it; skipping 100 stops on the last, not at end of file.
    EXPECT_EQ(DBSKIPPER(table, 100), 6);
    EXPECT_FALSE(table.eof());
    EXPECT_EQ(DBSKIPPER(table, -100), -6);
    // Values of a type that cannot be compared give no scope.
    EXPECT_FALSE(buildScope(table, "NUM", Value::array(1), Value::array(1)));
    EXPECT_FALSE(buildScope(table, "NUM", Value(1), Value("9")));
    // A text scope takes the keys that begin with a shorter value.
    EXPECT_TRUE(table.setOrder(2));
    // Limits shorter than the key take every key beginning with them: N10, N15, N20, N25, three
    // steps from N10.
    auto texts = buildScope(table, "DES", Value("N1"), Value("N2"));
    EXPECT_TRUE(table.seek(Value("N1")));
    EXPECT_EQ(trim(table.get("DES").asText()), "N10");
    EXPECT_EQ(texts.skip(10), 3);   // N10, N15, N20, N25
    EXPECT_EQ(trim(table.get("DES").asText()), "N25");
    // The text just above "AB" raises its last character; a logical value has none.
    EXPECT_EQ(valueAbove(Value("AB"))->asText(), "AC");
    EXPECT_FALSE(valueAbove(Value(true)));
}

// Another station (a second open of the table) deletes the record under the
// selection and changes another one's key: the selected row is always the
// current record.
TEST_F(TableBrowseTest, TheSelectedRowStaysTheRecordUnderItWhenAnotherStationChangesTheTable) {
    makeBrowse(4);
    b->GoDown();
    b->GoDown();
    EXPECT_EQ(selected(), "15");
    // A second open under another alias plays the other station.
    dbf::Area other = dbf::open(file, {.alias = "ALTRO"});
    EXPECT_TRUE(other.setOrder(1));
    ASSERT_TRUE(other.seek(Value(15)));
    ASSERT_TRUE(other.lock());
    ASSERT_TRUE(other.deleteRecord());
    other.unlock();
    // Redrawing finds 15 gone, and the selection moves to 20, the record after it.
    b->Display();
    EXPECT_EQ(selected(), current());
    EXPECT_EQ(shown(), (std::vector<std::string>{"5", "10", "20", "25"}));
    EXPECT_EQ(selected(), "20");

    // The key of the selected record moves it to the end of the order.
    ASSERT_TRUE(other.seek(Value(20)));
    ASSERT_TRUE(other.lock());
    // The new key 99 sorts after 35, so the selected record moves to the end of the order.
    EXPECT_TRUE(other.put("NUM", Value(99)));
    other.unlock();
    EXPECT_TRUE(other.commit());
    b->Display();
    EXPECT_EQ(selected(), current());
    EXPECT_EQ(selected(), "99");

    // The last record shown goes away while the selection is on it.
    b->GoBottom();
    // The deleted record was the last shown and selected, so the selection falls back to 35.
    ASSERT_TRUE(other.seek(Value(99)));
    ASSERT_TRUE(other.lock());
    ASSERT_TRUE(other.deleteRecord());
    other.unlock();
    b->Display();
    EXPECT_EQ(selected(), current());
    EXPECT_EQ(selected(), "35");
    b->GoUp();
    EXPECT_EQ(selected(), current());
    EXPECT_EQ(selected(), "30");
}

}  // namespace
