// The engine on tables it creates: structure, fields, memos, orders, seeks,
// skips around deleted and filtered records, conditional tags, pack, locks
// between work areas.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "dbf/cdx.h"
#include "dbf/engine.h"
#include "dbf/helpers.h"
#include "dbf_test_util.h"
#include "rt/clock.h"
#include "rt/error.h"
#include "support/guards.h"

namespace ctb::dbf {
namespace {

using dbftest::Scratch;
using dbftest::text;

const std::vector<FieldInfo> kFields = {
    {"CODICE", 'C', 6, 0}, {"DESCR", 'C', 20, 0}, {"DATA", 'D', 10, 0},
    {"IMPORTO", 'N', 12, 2}, {"FLAG", 'L', 1, 0}, {"NOTE", 'M', 10, 0},
};

Decimal dec(const char* s) { return Decimal::parse(s).value(); }

// Appends one row in a shared or exclusive area.
void add(Area& a, const std::string& code, const std::string& descr, Date d, const char* amount,
         bool flag = false) {
    ASSERT_TRUE(a.append());
    ASSERT_TRUE(a.put("CODICE", Value(code)));
    ASSERT_TRUE(a.put("DESCR", Value(descr)));
    ASSERT_TRUE(a.put("DATA", Value(d)));
    ASSERT_TRUE(a.put("IMPORTO", Value::number(dec(amount))));
    ASSERT_TRUE(a.put("FLAG", Value(flag)));
}

std::vector<std::string> codes(Area& a) {
    std::vector<std::string> out;
    for (a.goTop(); !a.eof(); a.skip()) out.push_back(text(a.get("CODICE")).substr(0, 3));
    return out;
}

struct EngineTest : ::testing::Test {
    Scratch dir;
    dbftest::ErrorLog log;
    std::string table;
    void SetUp() override {
        setDeletedHidden(true);
        table = dir / "PROVA";
        ASSERT_TRUE(createTable(table, kFields));
    }
    Area exclusive() {
        OpenOptions o;
        o.mode = OpenMode::Exclusive;
        return open(table, o);
    }
    // Five rows and three tags: code, date+code, amount.
    Area filled() {
        Area a = exclusive();
        EXPECT_TRUE(a.used());
        add(a, "C03", "TERZO", Date::fromYmd(2024, 3, 1), "30.00");
        add(a, "C01", "PRIMO", Date::fromYmd(2024, 1, 1), "-10.50");
        add(a, "C05", "QUINTO", Date::fromYmd(2024, 1, 1), "5.00", true);
        add(a, "C02", "SECONDO", Date::fromYmd(2023, 12, 31), "0.00");
        add(a, "C04", "QUARTO", Date::fromYmd(2024, 2, 29), "1000000.00");
        EXPECT_TRUE(a.createTag("CODICE", "CODICE"));
        EXPECT_TRUE(a.createTag("DATACOD", "DTOS(DATA)+CODICE"));
        EXPECT_TRUE(a.createTag("IMPORTO", "IMPORTO"));
        return a;
    }
};

TEST_F(EngineTest, CreatedTableHasTheStoredLayout) {
    auto bytes = dbftest::readBytes(table + ".DBF");
    ASSERT_GE(bytes.size(), 32u + 6 * 32 + 2);
    EXPECT_EQ(bytes[0], 0xF5);                              // memo table
    EXPECT_EQ(bytes[8] | bytes[9] << 8, 32 + 6 * 32 + 1);  // header length
    EXPECT_EQ(bytes[10] | bytes[11] << 8, 1 + 6 + 20 + 8 + 12 + 1 + 10);
    EXPECT_EQ(bytes[32 + 2 * 32 + 16], 8);                 // D declared 10 stored 8
    EXPECT_EQ(bytes[32 + 6 * 32], 0x0D);
    EXPECT_EQ(bytes.back(), 0x1A);
    auto fpt = dbftest::readBytes(table + ".FPT");
    ASSERT_EQ(fpt.size(), 1024u);
    EXPECT_EQ(fpt[3], 16);   // next free block
    EXPECT_EQ(fpt[7], 64);   // block size

    Area a = open(table);
    ASSERT_TRUE(a.used());
    auto st = a.structure();
    ASSERT_EQ(st.size(), 6u);
    EXPECT_EQ(st[2].len, 8);
    EXPECT_EQ(st[5].len, 10);
    EXPECT_EQ(a.recCount(), 0u);
    EXPECT_TRUE(a.eof());
    EXPECT_TRUE(a.bof());
    // Creating again fails and keeps the table.
    EXPECT_FALSE(createTable(table, kFields));
    EXPECT_FALSE(log.errors.empty());

    // Invalid field lists are refused with a message naming the file.
    for (auto bad : std::vector<std::vector<FieldInfo>>{{{"A B", 'C', 5, 0}},
                                                        {{"X", 'Q', 5, 0}},
                                                        {{"X", 'C', 0, 0}},
                                                        {{"X", 'C', 5, 0}, {"x", 'N', 5, 0}}}) {
        EXPECT_FALSE(createTable(dir / "BAD", bad));
        EXPECT_NE(log.last().find("BAD"), std::string::npos) << log.last();
        EXPECT_FALSE(std::filesystem::exists(dir / "BAD.DBF"));
    }
}

TEST_F(EngineTest, FieldValuesRoundTrip) {
    ctb::testing::ScopedClock clock;
    setFixedToday(Date::fromYmd(2025, 7, 4));
    Area a = exclusive();
    add(a, "ABC", "DESCRIZIONE", Date::fromYmd(2024, 2, 29), "-1234.5", true);
    EXPECT_TRUE(a.commit());
    a.goTop();
    EXPECT_EQ(text(a.get("CODICE")), "ABC   ");
    EXPECT_EQ(a.get("DATA").asDate(), Date::fromYmd(2024, 2, 29));
    EXPECT_EQ(a.get("IMPORTO").asDecimal(), dec("-1234.50"));
    EXPECT_EQ(a.get("IMPORTO").asNumber().width, 12);
    EXPECT_EQ(a.get("IMPORTO").asNumber().decimals, 2);
    EXPECT_TRUE(a.get("FLAG").asBool());
    EXPECT_EQ(text(a.get("NOTE")), "");
    // Stored bytes as the format says.
    auto bytes = dbftest::readBytes(table + ".DBF");
    std::string rec(bytes.begin() + 32 + 6 * 32 + 1, bytes.begin() + 32 + 6 * 32 + 1 + 58);
    EXPECT_EQ(rec, " ABC   DESCRIZIONE         20240229    -1234.50T          ");
    EXPECT_EQ(bytes[1], 125);   // last update: year - 1900, month, day
    EXPECT_EQ(bytes[2], 7);
    EXPECT_EQ(bytes[3], 4);
    resetClock();
    // Wrong type or too wide a number: refused, record unchanged.
    EXPECT_FALSE(a.put("IMPORTO", Value("12")));
    EXPECT_FALSE(a.put("IMPORTO", Value::number(dec("123456789012.5"))));
    EXPECT_FALSE(a.put("NOPE", Value("x")));
    EXPECT_EQ(log.errors.size(), 3u);
    EXPECT_EQ(log.errors[0].genCode, gencode::kDataType);
    EXPECT_EQ(log.errors[1].genCode, gencode::kDataWidth);
    EXPECT_EQ(a.get("IMPORTO").asDecimal(), dec("-1234.50"));
    // The phantom record at end of table reads blank.
    a.goBottom();
    a.skip();
    EXPECT_TRUE(a.eof());
    EXPECT_EQ(a.recNo(), 2u);
    EXPECT_EQ(text(a.get("CODICE")), "      ");
    EXPECT_TRUE(a.get("DATA").asDate().empty());
}

TEST_F(EngineTest, MemoWriteRewriteRead) {
    Area a = exclusive();
    ASSERT_TRUE(a.append());
    ASSERT_TRUE(a.append());   // no notes: 10 blanks, no block taken
    auto fptSize = [&] { return std::filesystem::file_size(table + ".FPT"); };
    // the first record's memo pointer as the table file holds it
    auto pointer = [&] {
        const auto bytes = dbftest::readBytes(table + ".DBF");
        const size_t memoAt = 32 + 6 * 32 + 1 + 48;
        return std::string(bytes.begin() + long(memoAt), bytes.begin() + long(memoAt) + 10);
    };
    EXPECT_EQ(fptSize(), 1024u);
    EXPECT_TRUE(a.goTo(1));
    std::string small(50, 'a');
    ASSERT_TRUE(a.put("NOTE", Value(small)));
    EXPECT_EQ(pointer(), "        16");   // the first free block
    // A rewrite that still fits keeps the block; a longer one moves to the end.
    ASSERT_TRUE(a.put("NOTE", Value(std::string(56, 'b'))));
    EXPECT_EQ(pointer(), "        16");
    std::string big(1000, 'c');
    ASSERT_TRUE(a.put("NOTE", Value(big)));
    EXPECT_EQ(pointer(), "        17");
    EXPECT_TRUE(a.goTo(2));
    EXPECT_EQ(text(a.get("NOTE")), "");
    a.close();
    EXPECT_EQ(fptSize(), 1024u + 64u + 1024u);   // 8 + 1000 bytes: 16 blocks; nothing taken ahead is left
    a = open(table);
    EXPECT_TRUE(a.goTo(1));
    EXPECT_EQ(text(a.get("NOTE")), big);
    EXPECT_EQ(pointer(), "        17");
    // Clearing the memo leaves the pointer blank.
    ASSERT_TRUE(a.lock());
    ASSERT_TRUE(a.put("NOTE", Value("")));
    EXPECT_EQ(text(a.get("NOTE")), "");
}

TEST_F(EngineTest, ExclusiveAppendsLeaveTheFilesEndingAtTheirLastRecordAndText) {
    // Records go through the mapping of a file made longer ahead, texts into blocks taken
    // ahead: closing cuts the table back and gives the unused blocks back.
    auto word = [](const std::vector<uint8_t>& b, size_t at, int len, bool le) {
        uint32_t v = 0;
        for (int i = 0; i < len; ++i) v = le ? v | uint32_t(b[at + size_t(i)]) << (8 * i) : v << 8 | b[at + size_t(i)];
        return v;
    };
    auto check = [&](uint32_t records) {
        const auto dbf = dbftest::readBytes(table + ".DBF");
        EXPECT_EQ(word(dbf, 4, 4, true), records);
        EXPECT_EQ(dbf.size(), word(dbf, 8, 2, true) + size_t(records) * word(dbf, 10, 2, true) + 1);
        EXPECT_EQ(dbf.back(), 0x1A);
        const auto fpt = dbftest::readBytes(table + ".FPT");
        EXPECT_EQ(size_t(word(fpt, 0, 4, false)) * 64, fpt.size());
    };
    // Two tags and a small page cache: the run's new leaves are written ahead of its end, and
    // the pages held stay within the bound all along the run.
    constexpr int kRows = 30000;
    const size_t limitBefore = indexCacheLimit();
    setIndexCacheLimit(size_t(1) << 20);
    {
        Area a = exclusive();
        ASSERT_TRUE(a.createTag("CODICE", "CODICE"));
        ASSERT_TRUE(a.createTag("DESCR", "DESCR+CODICE"));
        size_t most = 0;
        for (int i = 0; i < kRows; ++i) {
            ASSERT_TRUE(a.append());
            ASSERT_TRUE(a.put("CODICE", Value(std::to_string(100000 + (i * 7919) % 100003))));
            ASSERT_TRUE(a.put("DESCR", Value("D" + std::to_string((i * 31) % 977))));
            if (i % 3 == 0) {
                ASSERT_TRUE(a.put("NOTE", Value("nota " + std::string(size_t(i % 200), 'x'))));
            }
            most = std::max(most, indexCacheUse());
        }
        EXPECT_LT(most, size_t(3) << 19);
        a.close();
    }
    setIndexCacheLimit(limitBefore);
    check(kRows);
    Area a = open(table);
    auto problems = a.checkIndexes();
    EXPECT_TRUE(problems.empty()) << problems.front();
    ASSERT_TRUE(a.setOrder("CODICE"));
    EXPECT_EQ(a.keyCount(), uint32_t(kRows));
    ASSERT_TRUE(a.seek(Value(std::to_string(100000 + (29999 * 7919) % 100003))));
    EXPECT_EQ(a.recNo(), uint32_t(kRows));
    ASSERT_TRUE(a.setOrder(0));
    const int withText = (kRows - 1) / 3 * 3;   // the last row given a text
    ASSERT_TRUE(a.goTo(uint32_t(withText + 1)));
    EXPECT_EQ(text(a.get("NOTE")), "nota " + std::string(size_t(withText % 200), 'x'));
    ASSERT_TRUE(a.append());
    ASSERT_TRUE(a.put("NOTE", Value(std::string(100, 'z'))));
    a.close();
    check(kRows + 1);
}

TEST_F(EngineTest, OrdersSeekAndSkip) {
    Area a = filled();
    EXPECT_EQ(a.orderCount(), 3);
    EXPECT_EQ(codes(a), (std::vector<std::string>{"C03", "C01", "C05", "C02", "C04"}));
    EXPECT_TRUE(a.setOrder(1));
    EXPECT_EQ(codes(a), (std::vector<std::string>{"C01", "C02", "C03", "C04", "C05"}));
    EXPECT_TRUE(a.setOrder("datacod"));
    EXPECT_EQ(a.order(), 2);
    EXPECT_EQ(codes(a), (std::vector<std::string>{"C02", "C01", "C05", "C04", "C03"}));
    EXPECT_TRUE(a.setOrder(3));
    EXPECT_EQ(codes(a), (std::vector<std::string>{"C01", "C02", "C05", "C03", "C04"}));
    EXPECT_EQ(a.orderName(), "IMPORTO");
    EXPECT_EQ(a.orderKey(2), "DTOS(DATA)+CODICE");

    // Seeks: exact, prefix, miss on the next greater key, miss at the end.
    EXPECT_TRUE(a.setOrder(1));
    EXPECT_TRUE(a.seek(Value("C04")));
    EXPECT_EQ(text(a.get("DESCR")).substr(0, 6), "QUARTO");
    EXPECT_TRUE(a.seek(Value("C")));
    EXPECT_EQ(text(a.get("CODICE")), "C01   ");
    EXPECT_FALSE(a.seek(Value("C035")));
    EXPECT_FALSE(a.found());
    EXPECT_EQ(text(a.get("CODICE")), "C04   ");
    EXPECT_FALSE(a.seek(Value("Z")));
    EXPECT_TRUE(a.eof());
    EXPECT_FALSE(a.seek(Value("C035"), false));   // hard seek: end of table
    EXPECT_TRUE(a.eof());
    EXPECT_TRUE(a.setOrder(2));
    EXPECT_TRUE(a.seek(Value("20240101")));
    EXPECT_EQ(text(a.get("CODICE")), "C01   ");
    EXPECT_TRUE(a.seek(Value("20240101"), true, true));   // last of the equal ones
    EXPECT_EQ(text(a.get("CODICE")), "C05   ");
    EXPECT_TRUE(a.setOrder(3));
    EXPECT_TRUE(a.seek(Value::number(dec("5"))));
    EXPECT_EQ(text(a.get("CODICE")), "C05   ");
    EXPECT_FALSE(a.seek(Value::number(dec("-1"))));
    EXPECT_EQ(text(a.get("CODICE")), "C02   ");   // 0.00, the next greater
    EXPECT_FALSE(a.seek(Value("x")));             // text on a numeric key
    EXPECT_EQ(log.errors.back().genCode, gencode::kDataType);

    // Skips, bof and eof.
    EXPECT_TRUE(a.setOrder(1));
    a.goTop();
    EXPECT_EQ(a.skip(-1), 0);
    EXPECT_TRUE(a.bof());
    EXPECT_EQ(text(a.get("CODICE")), "C01   ");
    EXPECT_EQ(a.skip(3), 3);
    EXPECT_EQ(text(a.get("CODICE")), "C04   ");
    EXPECT_EQ(a.skip(5), 1);
    EXPECT_TRUE(a.eof());
    EXPECT_EQ(a.skip(-2), -2);
    EXPECT_EQ(text(a.get("CODICE")), "C04   ");
    EXPECT_EQ(a.skip(-10), -3);
    EXPECT_TRUE(a.bof());

    // Descending at run time, key numbers and going to a key number.
    ASSERT_TRUE(a.setDescending(true));
    EXPECT_TRUE(a.descending());
    EXPECT_EQ(codes(a), (std::vector<std::string>{"C05", "C04", "C03", "C02", "C01"}));
    EXPECT_TRUE(a.seek(Value("C03")));
    EXPECT_EQ(a.keyNo(), 3u);
    a.setDescending(false);
    EXPECT_EQ(a.keyNo(), 3u);
    EXPECT_TRUE(a.keyGoTo(4));
    EXPECT_EQ(text(a.get("CODICE")), "C04   ");
    EXPECT_EQ(a.keyCount(), 5u);
    EXPECT_TRUE(a.checkIndexes().empty());

    // A key search for a text anywhere in the key, taken literally.
    EXPECT_TRUE(a.setOrder(2));
    EXPECT_TRUE(a.seekContaining("0229"));
    EXPECT_EQ(text(a.get("CODICE")), "C04   ");
    EXPECT_FALSE(a.seekContaining("*"));
    EXPECT_EQ(text(a.get("CODICE")), "C04   ");

    // Expressions compiled once and evaluated per record.
    CompiledExpr e = a.compile("TRIM(DESCR) + '/' + STR(IMPORTO, 10, 2)");
    ASSERT_FALSE(e.empty());
    EXPECT_EQ(text(a.eval(e)), "QUARTO/1000000.00");
    a.skip();
    EXPECT_EQ(text(a.eval(e)), "TERZO/     30.00");
    EXPECT_TRUE(a.compile("DESCR +").empty());
    EXPECT_FALSE(log.errors.empty());
}

TEST_F(EngineTest, DeletedAndFilteredRecordsAreSkipped) {
    Area a = filled();
    EXPECT_TRUE(a.setOrder(1));
    ASSERT_TRUE(a.seek(Value("C02")));
    ASSERT_TRUE(a.deleteRecord());
    ASSERT_TRUE(a.seek(Value("C05")));
    ASSERT_TRUE(a.deleteRecord());
    EXPECT_EQ(codes(a), (std::vector<std::string>{"C01", "C03", "C04"}));
    // A seek landing on a deleted key moves on to the next visible one.
    EXPECT_FALSE(a.seek(Value("C02")));
    EXPECT_EQ(text(a.get("CODICE")), "C03   ");
    EXPECT_EQ(a.keyCount(), 3u);
    EXPECT_EQ(a.keyNo(), 2u);
    a.goBottom();
    EXPECT_EQ(text(a.get("CODICE")), "C04   ");
    {
        ctb::testing::ScopedDeletedHidden shown(false);
        EXPECT_EQ(a.keyCount(), 5u);
    }

    // Filter by expression with a bound value; the typed text stays data.
    std::vector<Value> params{Value("S")};
    ASSERT_TRUE(a.setFilter("LEFT(DESCR,1) = ?1 .OR. IMPORTO < 0", params));
    EXPECT_EQ(codes(a), (std::vector<std::string>{"C01"}));   // SECONDO is deleted
    std::vector<Value> quote{Value("\" .OR. .T. .OR. \"")};
    ASSERT_TRUE(a.setFilter("DESCR = ?1", quote));
    EXPECT_TRUE(codes(a).empty());
    EXPECT_TRUE(a.eof());
    // Filter as a predicate.
    a.setFilter([](Area& x) { return x.get("IMPORTO").asDecimal() > Decimal(1); });
    EXPECT_EQ(codes(a), (std::vector<std::string>{"C03", "C04"}));
    EXPECT_EQ(a.keyCount(), 2u);
    ASSERT_TRUE(a.keyGoTo(2));
    EXPECT_EQ(text(a.get("CODICE")), "C04   ");
    EXPECT_EQ(a.keyNo(), 2u);
    a.goTop();
    EXPECT_EQ(a.skip(-1), 0);
    EXPECT_TRUE(a.bof());
    EXPECT_EQ(text(a.get("CODICE")), "C03   ");
    a.clearFilter();
    EXPECT_FALSE(a.filtered());
    // A bad filter text is an error naming the expression; the filter stays off.
    EXPECT_FALSE(a.setFilter("NOFIELD = 1"));
    EXPECT_NE(log.last().find("NOFIELD"), std::string::npos);
    EXPECT_EQ(a.forEach([](Area&) { return true; }), 3);
}

TEST_F(EngineTest, ConditionalTagsFollowChanges) {
    Area a = filled();
    ASSERT_TRUE(a.createTag("POSIT", "CODICE", "IMPORTO > 0 .AND. .NOT. DELETED()"));
    EXPECT_TRUE(a.setOrder("POSIT"));
    EXPECT_EQ(codes(a), (std::vector<std::string>{"C03", "C04", "C05"}));
    // A change moves a record in and out of the tag.
    EXPECT_TRUE(a.setOrder(1));
    ASSERT_TRUE(a.seek(Value("C01")));
    ASSERT_TRUE(a.put("IMPORTO", Value::number(dec("1"))));
    ASSERT_TRUE(a.seek(Value("C05")));
    ASSERT_TRUE(a.deleteRecord());
    EXPECT_TRUE(a.setOrder("POSIT"));
    {
        ctb::testing::ScopedDeletedHidden shown(false);
        EXPECT_EQ(codes(a), (std::vector<std::string>{"C01", "C03", "C04"}));
    }
    // Key changes move the record in every tag.
    EXPECT_TRUE(a.setOrder(1));
    ASSERT_TRUE(a.seek(Value("C03")));
    ASSERT_TRUE(a.put("CODICE", Value("A99")));
    ASSERT_TRUE(a.put("DATA", Value(Date::fromYmd(2020, 1, 1))));
    EXPECT_EQ(codes(a), (std::vector<std::string>{"A99", "C01", "C02", "C04"}));
    EXPECT_TRUE(a.setOrder(2));
    EXPECT_EQ(codes(a), (std::vector<std::string>{"A99", "C02", "C01", "C04"}));
    EXPECT_TRUE(a.checkIndexes().empty());
    a.close();
    // Reopened, the tags are there and consistent.
    a = open(table);
    EXPECT_EQ(a.orderCount(), 4);
    EXPECT_TRUE(a.checkIndexes().empty());
}

TEST_F(EngineTest, PackRemovesDeletedRecordsAndRebuildsTags) {
    Area a = filled();
    EXPECT_TRUE(a.setOrder(1));
    EXPECT_TRUE(a.seek(Value("C01")));
    EXPECT_TRUE(a.deleteRecord());
    EXPECT_TRUE(a.seek(Value("C04")));
    EXPECT_TRUE(a.deleteRecord());
    ASSERT_TRUE(a.pack());
    EXPECT_EQ(a.recCount(), 3u);
    EXPECT_EQ(a.order(), 1);
    EXPECT_EQ(codes(a), (std::vector<std::string>{"C02", "C03", "C05"}));
    EXPECT_TRUE(a.setOrder(0));
    EXPECT_EQ(codes(a), (std::vector<std::string>{"C03", "C05", "C02"}));
    EXPECT_EQ(a.orderName(3), "IMPORTO");
    EXPECT_TRUE(a.checkIndexes().empty());
    EXPECT_EQ(std::filesystem::file_size(table + ".DBF"), 32u + 6 * 32 + 1 + 3 * 58 + 1);
    ASSERT_TRUE(a.zap());
    EXPECT_EQ(a.recCount(), 0u);
    EXPECT_TRUE(a.eof());
    EXPECT_EQ(a.orderCount(), 3);
    a.close();
    // Packing needs exclusive use.
    Area s = open(table);
    EXPECT_FALSE(s.pack());
    EXPECT_EQ(log.errors.back().genCode, gencode::kShared);
}

TEST_F(EngineTest, SharedAreasLockRecordsAgainstEachOther) {
    { Area x = filled(); x.close(); }
    Area a = open(table);
    Area b = open(table);
    ASSERT_TRUE(a.used());
    ASSERT_TRUE(b.used());
    EXPECT_NE(a.alias(), b.alias());
    // Writing needs the lock.
    EXPECT_TRUE(a.goTo(1));
    EXPECT_FALSE(a.put("DESCR", Value("X")));
    EXPECT_EQ(log.errors.back().genCode, gencode::kUnlocked);
    ASSERT_TRUE(a.lock());
    EXPECT_TRUE(b.goTo(1));
    EXPECT_FALSE(b.lock());
    ASSERT_TRUE(a.put("DESCR", Value("CAMBIATO")));
    EXPECT_EQ(text(b.get("DESCR")).substr(0, 8), "CAMBIATO");   // seen at once
    // Locking another record releases the first.
    EXPECT_TRUE(a.goTo(2));
    ASSERT_TRUE(a.lock());
    EXPECT_FALSE(a.isLocked(1));
    EXPECT_TRUE(b.lock());
    b.unlock();
    // An append is current and locked; the other locks are released.
    ASSERT_TRUE(a.append());
    EXPECT_EQ(a.recNo(), 6u);
    EXPECT_TRUE(a.isLocked());
    EXPECT_FALSE(a.isLocked(2));
    ASSERT_TRUE(a.put("CODICE", Value("C06")));
    EXPECT_EQ(b.recCount(), 6u);
    EXPECT_TRUE(b.goTo(6));
    EXPECT_FALSE(b.lock());
    // The other area sees the new key at its next seek.
    EXPECT_TRUE(b.setOrder(1));
    EXPECT_TRUE(b.seek(Value("C06")));
    EXPECT_EQ(b.recNo(), 6u);
    // Exclusive opens are refused while the table is open, and the reverse.
    setNetErr(false);
    OpenOptions ex;
    ex.mode = OpenMode::Exclusive;
    Area c = open(table, ex);
    EXPECT_FALSE(c.used());
    EXPECT_TRUE(netErr());
    a.close();
    b.close();
    c = open(table, ex);
    ASSERT_TRUE(c.used());
    EXPECT_FALSE(netErr());
    Area d = open(table);
    EXPECT_FALSE(d.used());
    EXPECT_TRUE(netErr());
    c.close();
    d = open(table);
    EXPECT_TRUE(d.used());
    EXPECT_TRUE(d.checkIndexes().empty());
}

TEST_F(EngineTest, ExclusiveRunsOfUpdatesKeepEveryTagConsistent) {
    Area a = filled();
    EXPECT_TRUE(a.setOrder(2));
    for (int i = 0; i < 5000; ++i) {
        ASSERT_TRUE(a.append());
        char code[8];
        std::snprintf(code, sizeof code, "N%05d", (i * 7) % 5000);
        EXPECT_TRUE(a.put("CODICE", Value(std::string(code))));
        EXPECT_TRUE(a.put("DATA", Value(Date::fromYmd(2024, 1 + i % 12, 1))));
        EXPECT_TRUE(a.put("IMPORTO", Value(i)));
        if (i % 100 == 0) {
            // Reads in the middle of the run see every key written so far.
            EXPECT_TRUE(a.setOrder(1));
            ASSERT_TRUE(a.seek(Value(std::string(code))));
            EXPECT_TRUE(a.setOrder(2));
        }
        if (i % 7 == 0) { EXPECT_TRUE(a.deleteRecord()); }
    }
    EXPECT_TRUE(a.checkIndexes().empty());
    a.close();
    a = open(table);
    EXPECT_EQ(a.recCount(), 5005u);
    auto problems = a.checkIndexes();
    EXPECT_TRUE(problems.empty()) << problems.front();
}

// An exclusive area's batch (a run of commits, as a posting group): each
// commit writes the record's keys where reads see them, the index file gets
// the pages once, when the batch ends; a commit outside a batch writes them.
TEST_F(EngineTest, CommitsInsideAnExclusiveBatchLeaveThePagesToItsEnd) {
    filled().close();
    const auto index = [&] { return dbftest::readBytes(table + ".CDX"); };
    for (const bool batch : {true, false}) {
        SCOPED_TRACE(batch ? "in a batch" : "no batch");
        Area a = exclusive();
        ASSERT_TRUE(a.setOrder(1));
        if (batch) {
            ASSERT_TRUE(a.beginBatch());
        }
        const auto before = index();
        const std::string code = batch ? "B01" : "B02";
        add(a, code, "NUOVO", Date::fromYmd(2024, 5, 1), "7.00");
        ASSERT_TRUE(a.commit());
        EXPECT_EQ(index() == before, batch);
        ASSERT_TRUE(a.seek(Value(code)));
        if (batch) {
            ASSERT_TRUE(a.endBatch());
            EXPECT_NE(index(), before);
        }
        a.close();
    }
    Area a = open(table);
    ASSERT_TRUE(a.setOrder(1));
    EXPECT_TRUE(a.seek(Value(std::string("B01"))));
    EXPECT_TRUE(a.seek(Value(std::string("B02"))));
    auto problems = a.checkIndexes();
    EXPECT_TRUE(problems.empty()) << problems.front();
}

TEST(EngineGrowth, ReaderFollowsATableThatOutgrowsItsMapping) {
    Scratch dir;
    std::vector<FieldInfo> wide;
    for (int i = 0; i < 16; ++i) wide.push_back({"F" + std::to_string(i), 'C', 250, 0});
    std::string t = dir / "LARGA";
    ASSERT_TRUE(createTable(t, wide));
    Area reader = open(t);
    Area writer = open(t);
    ASSERT_TRUE(reader.used() && writer.used());
    reader.goTop();
    for (int i = 1; i <= 1500; ++i) {   // about 6 MB
        ASSERT_TRUE(writer.append());
        ASSERT_TRUE(writer.put(15, Value("R" + std::to_string(i))));
    }
    EXPECT_EQ(reader.recCount(), 1500u);
    ASSERT_TRUE(reader.goBottom());
    EXPECT_EQ(text(reader.get(15)).substr(0, 5), "R1500");
    EXPECT_TRUE(reader.goTo(750));
    EXPECT_EQ(text(reader.get(15)).substr(0, 4), "R750");
}

TEST_F(EngineTest, ClosedHandlesAndFailedAliasesTouchNothing) {
    Area a = filled();
    Area keep = a;
    a.close();
    EXPECT_FALSE(keep.used());
    EXPECT_FALSE(keep.append());
    EXPECT_FALSE(keep.put("CODICE", Value("X")));
    EXPECT_FALSE(keep.pack());
    EXPECT_TRUE(keep.get("CODICE").isNil());
    EXPECT_TRUE(keep.eof());
    // Another table now in the same area number is not reached by the old handle.
    Area other = open(table);
    EXPECT_EQ(other.number(), keep.number());
    EXPECT_FALSE(keep.used());
    EXPECT_FALSE(keep.goTop());
    EXPECT_TRUE(area("NOSUCH").eof());
    EXPECT_FALSE(area("NOSUCH").lock());
    EXPECT_TRUE(log.errors.empty());
}

TEST_F(EngineTest, FileNamesResolvedWithoutRegardToCase) {
    Area a = open(dir / "prova.dbf");
    ASSERT_TRUE(a.used());
    EXPECT_EQ(std::filesystem::path(a.fileName()).filename(), "PROVA.DBF");
    a.close();
    std::string back = dir.path.string() + "\\Prova";
    a = open(back);
    EXPECT_TRUE(a.used());
    // A missing table is an error naming it, not a busy table.
    setNetErr(false);
    EXPECT_FALSE(open(dir / "MANCA").used());
    EXPECT_FALSE(netErr());
    ASSERT_EQ(log.errors.size(), 1u);
    EXPECT_EQ(log.errors[0].genCode, gencode::kOpen);
    EXPECT_NE(log.last().find("MANCA"), std::string::npos);
}

}  // namespace
}  // namespace ctb::dbf
