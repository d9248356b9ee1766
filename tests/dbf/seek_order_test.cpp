// Seeks made one after the other in key order (a ledger's entry headers)
// find what a seek from nowhere finds: the first record of the key, or the
// next key when it is absent, across leaves and runs of equal keys that
// span leaves, and after records added between two seeks.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "dbf/engine.h"
#include "dbf_test_util.h"

namespace ctb::dbf {
namespace {

std::string code(int n) {
    char b[8];
    std::snprintf(b, sizeof b, "%06d", n);
    return b;
}

TEST(SeekInOrder, FindsWhatASeekFromTheRootFinds) {
    dbftest::Scratch dir;
    const std::vector<FieldInfo> fields = {{"K", 'C', 6, 0}};
    ASSERT_TRUE(createTable(dir / "S.DBF", fields));
    Area a = open(dir / "S.DBF", dbftest::exclusive());
    ASSERT_TRUE(a.used());
    ASSERT_TRUE(a.createTag("K", "K"));
    // Even codes only, each on seven records (a run of equal keys crosses
    // leaves); record r holds code 2 * ((r - 1) / 7).
    for (int r = 1; r <= 3500; ++r) {
        ASSERT_TRUE(a.append());
        ASSERT_TRUE(a.put(0, Value(code(2 * ((r - 1) / 7)))));
    }
    ASSERT_TRUE(a.commit());
    ASSERT_TRUE(a.setOrder(1));
    // What a seek of code n finds: its first record, or for an absent code
    // the first record of the next one (the end past the last, 998).
    auto same = [&](int n) {
        const int at = (n + 1) / 2 * 2;
        const bool hit = a.seek(Value(code(n)), true);
        EXPECT_EQ(hit, n % 2 == 0 && n <= 998) << n;
        EXPECT_EQ(a.eof(), at > 998) << n;
        if (at <= 998) EXPECT_EQ(a.recNo(), uint32_t(7 * (at / 2) + 1)) << n;
    };
    for (int n = 0; n <= 1001; ++n) same(n);   // present (even) and absent (odd), in order
    for (int n = 0; n <= 1001; n += 3) {       // in order with steps, repeating some
        same(n);
        same(n);
    }
    // Steps that land a few keys on, past the probes, in the next leaf and
    // beyond it; then backwards, within a leaf and across.
    for (int step : {2, 5, 9, 23, 61, 150})
        for (int n = 1; n <= 1001; n += step) same(n);
    for (int n = 1001; n >= 0; n -= 3) same(n);
    same(998);
    same(4);   // backwards
    // a record added between two seeks is found by the next
    ASSERT_TRUE(a.seek(Value(code(300)), true));
    ASSERT_TRUE(a.append());
    ASSERT_TRUE(a.put(0, Value(code(301))));
    ASSERT_TRUE(a.commit());
    ASSERT_TRUE(a.seek(Value(code(301)), false));
    EXPECT_EQ(a.recNo(), 3501u);
    same(302);
    a.close();
}

TEST(SeekInOrder, OneKeyARecordFoundAFewKeysOnAndBeyond) {
    dbftest::Scratch dir;
    const std::vector<FieldInfo> fields = {{"K", 'C', 6, 0}};
    ASSERT_TRUE(createTable(dir / "U.DBF", fields));
    Area a = open(dir / "U.DBF", dbftest::exclusive());
    ASSERT_TRUE(a.used());
    ASSERT_TRUE(a.createTag("K", "K"));
    // Record r holds code 3r: every code once, gaps between them.
    constexpr int kRecords = 2000;
    for (int r = 1; r <= kRecords; ++r) {
        ASSERT_TRUE(a.append());
        ASSERT_TRUE(a.put(0, Value(code(3 * r))));
    }
    ASSERT_TRUE(a.commit());
    ASSERT_TRUE(a.setOrder(1));
    auto same = [&](int n) {
        const int r = (n + 2) / 3;   // the first record whose code is not below n
        EXPECT_EQ(a.seek(Value(code(n)), true), n % 3 == 0 && r >= 1 && r <= kRecords) << n;
        EXPECT_EQ(a.eof(), r > kRecords) << n;
        if (r >= 1 && r <= kRecords) EXPECT_EQ(a.recNo(), uint32_t(r)) << n;
    };
    // From every key, one to twelve keys on (inside the probes, past them,
    // into the next leaf), present and absent codes alike.
    for (int d = 1; d <= 36; ++d)
        for (int n = 3; n + d <= 3 * kRecords + 3; n += 97) {
            same(n);
            same(n + d);
        }
    a.close();
}

}  // namespace
}  // namespace ctb::dbf
