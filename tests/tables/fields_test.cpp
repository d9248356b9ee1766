// The typed field reads give what the field's value gives, for every type,
// on records and at the end of the table (character, numeric and date
// fields are read from the record's bytes, the others through the value).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbf/dbf_test_util.h"
#include "dbf/engine.h"
#include "tables/fields.h"

using namespace ctb;
using namespace ctb::tables;

namespace {

TEST(FieldReads, AgreeWithTheFieldsValueOnEveryRecordAndAtTheEnd) {
    dbf::dbftest::Scratch dir;
    const std::string table = dir / "T.DBF";
    const std::vector<dbf::FieldInfo> fields = {{"CODE", 'N', 6, 0}, {"AMOUNT", 'N', 12, 2}, {"NAME", 'C', 10, 0},
                                                {"DAY", 'D', 8, 0},  {"FLAG", 'L', 1, 0},    {"NOTE", 'M', 10, 0}};
    ASSERT_TRUE(dbf::createTable(table, fields));
    dbf::Area a = dbf::open(table, dbf::OpenOptions{.mode = dbf::OpenMode::Exclusive});
    ASSERT_TRUE(a.used());
    struct Row {
        long long code;
        const char* amount;
        const char* name;
        Date day;
    };
    const Row rows[] = {
        {0, "0", "", Date()},
        {-12, "-0.01", "  ab  ", Date::fromYmd(2026, 1, 15)},
        {999999, "123456789.99", "ABCDEFGHIJ", Date::fromYmd(1999, 12, 31)},
        {-99999, "-99999999.5", " x", Date::fromYmd(2000, 2, 29)},
    };
    for (const Row& r : rows) {
        ASSERT_TRUE(a.append());
        ASSERT_TRUE(a.put("CODE", Value(static_cast<int64_t>(r.code))));
        ASSERT_TRUE(a.put("AMOUNT", Value(*Decimal::parse(r.amount))));
        ASSERT_TRUE(a.put("NAME", Value(std::string(r.name))));
        ASSERT_TRUE(a.put("DAY", Value(r.day)));
        ASSERT_TRUE(a.put("FLAG", Value(r.code < 0)));
        ASSERT_TRUE(a.put("NOTE", Value(std::string("nota ") + r.name)));
    }
    auto agree = [&](const std::string& where) {
        for (int i = 0; i < int(fields.size()); ++i) {
            const Value v = a.get(i);
            const Decimal n = v.isNumber() ? v.asDecimal() : Decimal();
            EXPECT_EQ(fText(a, i), v.isText() ? v.asText() : std::string()) << where << " field " << i;
            EXPECT_EQ(fNum(a, i), n) << where << " field " << i;
            EXPECT_EQ(fInt(a, i), static_cast<int>(n.toInt64())) << where << " field " << i;
            EXPECT_EQ(fDate(a, i), v.isDate() ? v.asDate() : Date()) << where << " field " << i;
        }
    };
    int k = 0;
    ASSERT_TRUE(a.goTop());
    for (; !a.eof(); (void)a.skip()) agree("record " + std::to_string(++k));
    EXPECT_EQ(k, 4);
    agree("end of table");
    EXPECT_EQ(fText(a, 2), std::string(10, ' '));   // a blank field of its width
    EXPECT_EQ(fInt(a, 0), 0);
    // the values read back
    ASSERT_TRUE(a.goTo(2));
    EXPECT_EQ(fInt(a, 0), -12);
    EXPECT_EQ(fNum(a, 1), *Decimal::parse("-0.01"));
    EXPECT_EQ(fText(a, 2), "  ab      ");
    EXPECT_EQ(fDate(a, 3), Date::fromYmd(2026, 1, 15));
    EXPECT_EQ(fText(a, 5), "nota   ab  ");
    EXPECT_EQ(fText(a, 99), "");   // no such field
    a.close();
    EXPECT_EQ(fInt(a, 0), 0);      // a closed area
}

}  // namespace
