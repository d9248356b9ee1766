// Key positions honouring the hidden deleted records (counted from the
// index, checked against a walk of the visible records), key go-to in both
// directions, tags with a condition, records deleted by another area, and
// the wildcard key search.
#include <gtest/gtest.h>

#include <vector>

#include "dbf/coherent.h"
#include "dbf/engine.h"
#include "dbf/netfs.h"
#include "dbf_test_util.h"
#include "rt/text.h"
#include "support/guards.h"

using namespace ctb;
using namespace ctb::dbf;
using namespace ctb::dbf::dbftest;

namespace {

class KeyPos : public ::testing::Test {
protected:
    void SetUp() override {
        file = dir / "POS";
        std::vector<FieldInfo> f{{"NUM", 'N', 5, 0}, {"NOME", 'C', 8, 0}};
        ASSERT_TRUE(createTable(file, f));
        Area a = open(file, exclusive());
        // Keys in another order than the records: 37 * i mod 61.
        for (int i = 1; i <= 60; ++i) {
            ASSERT_TRUE(a.append());
            ASSERT_TRUE(a.put("NUM", Value((37 * i) % 61)));
            ASSERT_TRUE(a.put("NOME", Value("N" + std::to_string(i % 7) + "X" + std::to_string(i))));
        }
        ASSERT_TRUE(a.createTag("NUM", "NUM"));
        ASSERT_TRUE(a.createTag("PARI", "NUM", "NUM % 2 = 0"));
        ASSERT_TRUE(a.createTag("NOME", "NOME"));
        a.close();
        t = open(file);
        ASSERT_TRUE(t.used());
    }
    // Record numbers of the visible records in order, by walking.
    std::vector<uint32_t> walk() {
        std::vector<uint32_t> out;
        for (t.goTop(); !t.eof(); (void)t.skip(1)) out.push_back(t.recNo());
        return out;
    }
    void del(uint32_t rec, Area& a) {
        ASSERT_TRUE(a.goTo(rec));
        ASSERT_TRUE(a.lock());
        ASSERT_TRUE(a.deleteRecord());
        a.unlock();
    }
    // Every visible record's number, the count and go-to agree with the walk.
    void checkAgainstWalk(const std::string& label) {
        std::vector<uint32_t> seq = walk();
        ASSERT_EQ(t.keyCount(), seq.size()) << label;
        for (size_t i = 0; i < seq.size(); ++i) {
            ASSERT_TRUE(t.goTo(seq[i]));
            ASSERT_EQ(t.keyNo(), i + 1) << label << " record " << seq[i];
            ASSERT_TRUE(t.keyGoTo(uint32_t(i + 1))) << label;
            ASSERT_EQ(t.recNo(), seq[i]) << label << " key " << i + 1;
        }
        EXPECT_FALSE(t.keyGoTo(uint32_t(seq.size() + 1))) << label;
        EXPECT_TRUE(t.eof()) << label;
    }

    Scratch dir;
    std::string file;
    Area t;
};

TEST_F(KeyPos, DeletedHiddenInEveryOrderAndDirection) {
    ctb::testing::ScopedDeletedHidden hide(true);
    for (uint32_t r : {1u, 2u, 17u, 30u, 44u, 59u, 60u}) del(r, t);
    for (const char* tag : {"NUM", "PARI", "NOME"}) {
        ASSERT_TRUE(t.setOrder(tag));
        checkAgainstWalk(std::string(tag));
        ASSERT_TRUE(t.setDescending(true));
        checkAgainstWalk(std::string(tag) + " descending");
        ASSERT_TRUE(t.setDescending(false));
    }
    ASSERT_TRUE(t.setOrder(0));
    checkAgainstWalk("record order");
    // A hidden record has no number.
    ASSERT_TRUE(t.setOrder("NUM"));
    ASSERT_TRUE(t.goTo(17));
    EXPECT_EQ(t.keyNo(), 0u);
    // Shown again: every key counts.
    ctb::testing::ScopedDeletedHidden show(false);
    EXPECT_EQ(t.keyCount(), 60u);
    checkAgainstWalk("deleted shown");
}

TEST_F(KeyPos, AnotherAreaDeletingAndRecallingIsSeenAtOnce) {
    ctb::testing::ScopedDeletedHidden hide(true);
    ASSERT_TRUE(t.setOrder("NUM"));
    EXPECT_EQ(t.keyCount(), 60u);
    Area other = open(file, OpenOptions{.alias = "ALTRO"});
    ASSERT_TRUE(other.used());
    del(5, other);
    del(6, other);
    EXPECT_EQ(t.keyCount(), 58u);
    checkAgainstWalk("after the other's delete");
    // A third area opened now starts from what the process read already.
    Area third = open(file, OpenOptions{.alias = "TERZO"});
    ASSERT_TRUE(third.setOrder("NUM"));
    EXPECT_EQ(third.keyCount(), 58u);
    ASSERT_TRUE(third.goTo(7));
    EXPECT_EQ(third.keyNo(), t.goTo(7) ? t.keyNo() : 0u);
    ASSERT_TRUE(other.goTo(5));
    ASSERT_TRUE(other.lock());
    ASSERT_TRUE(other.recall());
    other.unlock();
    EXPECT_EQ(t.keyCount(), 59u);
    checkAgainstWalk("after the recall");
    // An append by the other area moves the counts too.
    ASSERT_TRUE(other.append());
    ASSERT_TRUE(other.put("NUM", Value(0)));
    other.unlock();
    ASSERT_TRUE(other.commit());
    EXPECT_EQ(t.keyCount(), 60u);
    checkAgainstWalk("after the append");
}

TEST_F(KeyPos, DeletedHiddenOnANetworkShare) {
    // Nothing is mapped there: the deletion bytes are read a chunk at a time.
    struct Mode {
        NetworkMode before = networkMode();
        ~Mode() { setNetworkMode(before); }
    } keep;
    setNetworkMode(NetworkMode::On);
    ctb::testing::ScopedDeletedHidden hide(true);
    t.close();
    t = open(file);
    Area other = open(file, OpenOptions{.alias = "ALTRO"});
    ASSERT_TRUE(other.used());
    for (uint32_t r : {1u, 30u, 31u, 60u}) del(r, other);
    ASSERT_TRUE(t.setOrder("NOME"));
    checkAgainstWalk("on a share");
    ASSERT_TRUE(t.setDescending(true));
    checkAgainstWalk("on a share, descending");
}

// Views by pages on a share (a list's paints and moves): the counts and
// positions read in them agree with a walk; a delete by another area shows
// at the next view (the deletion mark read as the view took the table); a
// write of this process inside such a view, through another area of the
// same index, goes through (the view lets its index lock go first).
TEST_F(KeyPos, ViewsByPagesOnANetworkShare) {
    struct Mode {
        NetworkMode before = networkMode();
        ~Mode() { setNetworkMode(before); }
    } keep;
    setNetworkMode(NetworkMode::On);
    ctb::testing::ScopedDeletedHidden hide(true);
    t.close();
    t = open(file);
    ASSERT_TRUE(t.setOrder("NUM"));
    Area other = open(file, OpenOptions{.alias = "ALTRO"});
    ASSERT_TRUE(other.used());
    del(30, other);
    {
        ReadView view(ReadView::Index::Pages);
        EXPECT_EQ(t.keyCount(), 59u);
        checkAgainstWalk("in a view by pages");
    }
    del(5, other);
    {
        ReadView view(ReadView::Index::Pages);
        EXPECT_EQ(t.keyCount(), 58u) << "a delete made between two views";
    }
    {
        ReadView view(ReadView::Index::Pages);
        EXPECT_EQ(t.keyCount(), 58u);
        ASSERT_TRUE(other.append());
        ASSERT_TRUE(other.put("NUM", Value(99)));
        other.unlock();
        EXPECT_EQ(t.keyCount(), 59u) << "this process's append inside the view";
    }
    ReadView view(ReadView::Index::Pages);
    checkAgainstWalk("after the append");
    ASSERT_TRUE(t.goBottom());
    EXPECT_EQ(t.get("NUM").asDecimal(), Decimal(99));
}

// A table of some 40 MB has its deletion bytes read in parts side by side:
// records deleted at the parts' edges are each hidden once.
TEST(KeyPosWide, DeletedAtThePartsEdgesAreHiddenOnce) {
    ctb::testing::ScopedDeletedHidden hide(true);
    Scratch dir;
    const std::string file = dir / "LARGO";
    std::vector<FieldInfo> f{{"NUM", 'N', 6, 0}, {"T1", 'C', 250, 0}, {"T2", 'C', 250, 0}, {"T3", 'C', 250, 0},
                             {"T4", 'C', 250, 0}};
    ASSERT_TRUE(createTable(file, f));
    const uint32_t n = 40000;
    std::vector<uint32_t> gone{1, 9999, 10000, 10001, 20000, 20001, 29999, 30000, 30001, 39999, 40000};
    {
        Area a = open(file, exclusive());
        for (uint32_t i = 1; i <= n; ++i) {
            ASSERT_TRUE(a.append());
            ASSERT_TRUE(a.put("NUM", Value(int(n + 1 - i))));   // keys the other way round
        }
        ASSERT_TRUE(a.createTag("NUM", "NUM"));
        for (uint32_t r : gone) {
            ASSERT_TRUE(a.goTo(r));
            ASSERT_TRUE(a.deleteRecord());
        }
        a.close();
    }
    Area t = open(file);
    ASSERT_TRUE(t.setOrder("NUM"));
    EXPECT_EQ(t.keyCount(), n - gone.size());
    // Record r holds key 40001 - r: records 40000 and 39999 come first and are hidden.
    ASSERT_TRUE(t.keyGoTo(1));
    EXPECT_EQ(t.recNo(), 39998u);
    ASSERT_TRUE(t.goTo(2));
    EXPECT_EQ(t.keyNo(), n - gone.size());
    ASSERT_TRUE(t.goTo(10002));
    EXPECT_EQ(t.keyNo(), 29999u - 7u) << "records 10002..40000 come first, 7 of them hidden";
}

TEST_F(KeyPos, CountsFollowAppendsPackAndZap) {
    ctb::testing::ScopedDeletedHidden hide(true);
    t.close();
    t = open(file, exclusive());
    ASSERT_TRUE(t.setOrder("NOME"));
    for (uint32_t r : {4u, 8u, 15u}) del(r, t);
    EXPECT_EQ(t.keyCount(), 57u);
    // Records appended after the count was taken: one of them deleted.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(t.append());
        ASSERT_TRUE(t.put("NOME", Value("A" + std::to_string(i))));
    }
    del(62, t);
    checkAgainstWalk("after the appends");
    ASSERT_TRUE(t.pack());
    ASSERT_TRUE(t.setOrder("NOME"));
    checkAgainstWalk("after the pack");
    EXPECT_EQ(t.keyCount(), 59u);
    // Emptied and filled again with as many records as before, none deleted.
    ASSERT_TRUE(t.zap());
    ASSERT_TRUE(t.setOrder("NOME"));
    for (int i = 0; i < 59; ++i) {
        ASSERT_TRUE(t.append());
        ASSERT_TRUE(t.put("NOME", Value("Z" + std::to_string(i))));
    }
    EXPECT_EQ(t.keyCount(), 59u);
    checkAgainstWalk("after the zap");
}

TEST_F(KeyPos, FilterStillCountsItsRecords) {
    ctb::testing::ScopedDeletedHidden hide(true);
    ASSERT_TRUE(t.setOrder("NUM"));
    del(3, t);
    ASSERT_TRUE(t.setFilter("NUM < ?1", std::vector<Value>{Value(20)}));
    checkAgainstWalk("filtered");
    EXPECT_EQ(t.keyCount(), 19u);   // keys 1..19 (0 is 61 * k, never made)
    t.clearFilter();
}

TEST_F(KeyPos, WildcardKeySearch) {
    ASSERT_TRUE(t.setOrder("NOME"));
    ASSERT_TRUE(t.seekWild("N3X?"));
    EXPECT_EQ(ctb::rtrim(t.get("NOME").asText()), "N3X3");
    ASSERT_TRUE(t.seekWild("*X1?"));
    EXPECT_EQ(ctb::rtrim(t.get("NOME").asText()), "N0X14");
    uint32_t here = t.recNo();
    EXPECT_FALSE(t.seekWild("Z*"));
    EXPECT_EQ(t.recNo(), here);   // a miss stays put
    // Typed text is literal: a "*" typed matches only a "*".
    EXPECT_FALSE(t.seekContaining("*"));
}

}  // namespace
