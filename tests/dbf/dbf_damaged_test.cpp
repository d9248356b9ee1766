// Damaged tables: the open or the read fails with an Italian message naming
// the file, nothing is written, nothing crashes.
#include <gtest/gtest.h>

#include <filesystem>

#include "dbf/engine.h"
#include "dbf_test_util.h"

namespace ctb::dbf {
namespace {

using dbftest::Scratch;

const std::vector<FieldInfo> kFields = {{"CODICE", 'C', 6, 0}, {"DATA", 'D', 8, 0}, {"NOTE", 'M', 10, 0}};

struct DamagedTest : ::testing::Test {
    Scratch dir;
    dbftest::ErrorLog log;
    std::string table;
    std::vector<uint8_t> good;
    void SetUp() override {
        table = dir / "DANNI";
        ASSERT_TRUE(createTable(table, kFields));
        OpenOptions o;
        o.mode = OpenMode::Exclusive;
        Area a = open(table, o);
        for (int i = 0; i < 3; ++i) {
            EXPECT_TRUE(a.append());
            EXPECT_TRUE(a.put("CODICE", Value("C" + std::to_string(i))));
            EXPECT_TRUE(a.put("NOTE", Value(std::string(100, char('a' + i)))));
        }
        EXPECT_TRUE(a.createTag("CODICE", "CODICE"));
        a.close();
        good = dbftest::readBytes(table + ".DBF");
    }
    // Opens a damaged copy; expects a refusal naming the file and no change.
    void expectRefused(const std::vector<uint8_t>& bytes, const char* what) {
        SCOPED_TRACE(what);
        dbftest::writeBytes(table + ".DBF", bytes);
        log.errors.clear();
        Area a = open(table);
        EXPECT_FALSE(a.used());
        ASSERT_EQ(log.errors.size(), 1u);
        EXPECT_EQ(log.errors[0].genCode, gencode::kCorruption);
        EXPECT_NE(log.errors[0].description.find("DANNI"), std::string::npos) << log.errors[0].description;
        EXPECT_EQ(dbftest::readBytes(table + ".DBF"), bytes);
    }
};

TEST_F(DamagedTest, HeaderAndDescriptorDamage) {
    const size_t hdr = 32 + 3 * 32 + 1;
    auto b = good;
    b[8] = 32 + 32;   // header shorter than its fields
    b[9] = 0;
    expectRefused(b, "short header");
    b = good;
    b[4] = 0xE8;   // 1000 records in a file that holds 3
    b[5] = 0x03;
    expectRefused(b, "count past the end");
    b = good;
    b[32 + 11] = 'X';   // unknown type
    expectRefused(b, "unknown type");
    EXPECT_NE(log.last().find("sconosciuto"), std::string::npos);
    b = good;
    b[32 + 32 + 16] = 0;   // zero length
    expectRefused(b, "zero length");
    b = good;
    b[10] = 5;   // record shorter than its fields
    b[11] = 0;
    expectRefused(b, "record length");
    b.assign(good.begin(), good.begin() + 20);
    expectRefused(b, "truncated header");
    b = good;
    b.resize(hdr + 58);   // records cut short
    expectRefused(b, "truncated records");
    // Every truncation of the header is refused without a crash.
    for (size_t n = 0; n < hdr; n += 7) {
        dbftest::writeBytes(table + ".DBF", std::vector<uint8_t>(good.begin(), good.begin() + long(n)));
        Area a = open(table);
        EXPECT_FALSE(a.used()) << n;
    }
}

TEST_F(DamagedTest, MemoPointerPastTheEndOfTheMemoFile) {
    auto b = good;
    const size_t rec1 = 32 + 3 * 32 + 1;
    std::string ptr = "     99999";
    std::copy(ptr.begin(), ptr.end(), b.begin() + long(rec1 + 1 + 6 + 8));
    dbftest::writeBytes(table + ".DBF", b);
    auto fpt = dbftest::readBytes(table + ".FPT");
    Area a = open(table);
    ASSERT_TRUE(a.used());
    EXPECT_TRUE(a.goTo(1));
    EXPECT_TRUE(a.get("NOTE").isNil());
    ASSERT_EQ(log.errors.size(), 1u);
    EXPECT_NE(log.last().find("DANNI.FPT"), std::string::npos) << log.last();
    EXPECT_EQ(dbftest::text(a.get("CODICE")).substr(0, 2), "C0");   // other fields still read
    EXPECT_TRUE(a.goTo(2));
    EXPECT_EQ(dbftest::text(a.get("NOTE")), std::string(100, 'b'));
    // A memo length past the end of the file.
    fpt[size_t(16 * 64 + 4)] = 0x7F;
    dbftest::writeBytes(table + ".FPT", fpt);
    EXPECT_TRUE(a.goTo(1));
    log.errors.clear();
    b = good;
    dbftest::writeBytes(table + ".DBF", b);
    EXPECT_TRUE(a.get("NOTE").isNil());
    EXPECT_EQ(log.errors.size(), 1u);
    a.close();
    // A missing memo file refuses the open.
    std::filesystem::remove(table + ".FPT");
    log.errors.clear();
    EXPECT_FALSE(open(table).used());
    EXPECT_NE(log.last().find("memo"), std::string::npos);
}

TEST_F(DamagedTest, DamagedIndexRefusesTheOpen) {
    auto cdx = dbftest::readBytes(table + ".CDX");
    for (auto damage : {std::vector<uint8_t>(cdx.begin(), cdx.begin() + 700), std::vector<uint8_t>(1024, 0xFF)}) {
        dbftest::writeBytes(table + ".CDX", damage);
        log.errors.clear();
        Area a = open(table);
        EXPECT_FALSE(a.used());
        ASSERT_EQ(log.errors.size(), 1u);
        EXPECT_NE(log.last().find("DANNI"), std::string::npos) << log.last();
        EXPECT_EQ(dbftest::readBytes(table + ".CDX"), damage);
        EXPECT_EQ(dbftest::readBytes(table + ".DBF"), good);
    }
}

}  // namespace
}  // namespace ctb::dbf
