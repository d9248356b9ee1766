// The side of a row and the account code: the stored bytes read strictly,
// and codes ordered as their padded fields are.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "records/vocabulary.h"
#include "rt/text.h"

using namespace ctb;
using namespace ctb::records;

TEST(Side, StoredBytesReadStrictlyAndWrittenBack) {
    for (auto [stored, side] : {std::pair{"D", Side::Debit}, std::pair{"A", Side::Credit},
                                std::pair{"D ", Side::Debit}, std::pair{"A   ", Side::Credit}}) {
        auto s = sideOf(stored);
        ASSERT_TRUE(s.ok()) << stored;
        EXPECT_EQ(*s, side);
        EXPECT_EQ(sideText(*s), rtrim(stored));
        EXPECT_EQ(opposite(opposite(*s)), *s);
        EXPECT_NE(opposite(*s), *s);
    }
    // Never a silent default: blank, lower case, other letters, two sides.
    for (const std::string bad : std::vector<std::string>{"", " ", "d", "a", "X", "DA", " D", "\x01"}) {
        auto s = sideOf(bad);
        ASSERT_FALSE(s.ok()) << '"' << bad << '"';
        EXPECT_EQ(s.fail(), Fail::Invalid);
        EXPECT_NE(s.message().find("deve essere D o A"), std::string::npos) << s.message();
    }
    EXPECT_NE(sideOf("\x01").message().find("\\x01"), std::string::npos);
    EXPECT_EQ(signedAmount(Side::Debit, Decimal(5)), Decimal(5));
    EXPECT_EQ(signedAmount(Side::Credit, Decimal(5)), Decimal(-5));
}

TEST(AccountCode, ComparesAndOrdersAsThePaddedFields) {
    // Pairs in both orders against the comparison of the six-byte fields.
    const std::vector<std::string> codes = {"",       "1",      "12",     "12    ", "12A",   "120000", "301002",
                                            "3010",   "301002 ", "A",     "a",      "12\t",  " 1",     "9"};
    for (const std::string& x : codes)
        for (const std::string& y : codes) {
            const std::string px = padTo(x, 8), py = padTo(y, 8);
            const AccountCode a(x), b(y);
            EXPECT_EQ(a == b, px == py) << '"' << x << "\" \"" << y << '"';
            EXPECT_EQ(a < b, px < py) << '"' << x << "\" \"" << y << '"';
            EXPECT_EQ(a > b, px > py) << '"' << x << "\" \"" << y << '"';
        }
    const AccountCode c("301002  ");
    EXPECT_EQ(c.text(), "301002");
    EXPECT_EQ(c.padded(6), "301002");
    EXPECT_EQ(AccountCode("1").padded(6), "1     ");
    EXPECT_TRUE(AccountCode("      ").empty());
    EXPECT_FALSE(AccountCode(" 1").empty());
}
