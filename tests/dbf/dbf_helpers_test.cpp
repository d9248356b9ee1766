// openTableAlias, lockCurrentRecord, createTableIfMissing and packAndReindex with scripted answers and a
// virtual clock.
#include <gtest/gtest.h>

#include <filesystem>

#include "dbf/helpers.h"
#include "dbf/locks.h"
#include "dbf_test_util.h"
#include "rt/clock.h"
#include "rt/codepage.h"
#include "rt/error.h"
#include "rt/globals.h"
#include "support/guards.h"
#include "rt/prompt.h"

namespace ctb::dbf {
namespace {

using dbftest::Scratch;
using dbftest::text;

// Every table in these tests is built from these three fields; CODICE and DESCR are the 'C'
// fields, and IMPORTO is the numeric field that the rebuild tests sort and filter on.
const std::vector<FieldInfo> kFields = {{"CODICE", 'C', 6, 0}, {"DESCR", 'C', 20, 0}, {"IMPORTO", 'N', 10, 2}};

// One prompt as it was shown, message text and caption, kept in the order the prompts appeared.
struct Asked {
    std::string text, caption;
};

// Every busy question and every wait window ends up in asked, so a test can count prompts and
// check their wording; answer decides the reply to a busy question, where false is Cancel and true
// is Retry.
struct HelpersTest : ::testing::Test {
    Scratch dir;
    dbftest::ErrorLog log;
    // prompts() is global state, so it is copied here in SetUp and put back in TearDown.
    Prompts saved;
    std::vector<Asked> asked;
    std::function<bool()> answer = [] { return false; };
    std::string table;

    void SetUp() override {
        saved = prompts();
        // answer is read only when the question is asked, so a test can swap it halfway through,
        // even for a lambda that frees the other holder before it replies.
        locks::setBusyQuestion([this](const std::string& t, const std::string& c) {
            asked.push_back({t, c});
            return answer();
        });
        // The wait window is recorded like a question, so the creation message of
        // createTableIfMissing counts as one entry in asked.
        prompts().waitShow = [this](const std::string& t, const std::string& c) { asked.push_back({t, c}); };
        prompts().waitHide = [] {};
        // With virtual sleep, the retry waits move the clock read by seconds() without any real
        // waiting, so the five-second bounds below are measured on that clock.
        setVirtualSleep(true);
        setNetErr(false);
        table = dir / "CLIENTI";
        ASSERT_TRUE(createTable(table, kFields));
    }
    // Restores the global hooks, the clock and the network-error flag, so that no later test sees
    // this test's handlers.
    void TearDown() override {
        prompts() = saved;
        locks::setBusyQuestion({});
        resetClock();
        setNetErr(false);
    }
    // Appends n records under an exclusive open. CODICE is (i*37)%1000 padded to six digits (i=3
    // gives "000111") and IMPORTO is i. The first `deleted` records are marked deleted, so a pack
    // keeps n - deleted; for example, fill(10, 3) keeps 7.
    void fill(int n, int deleted = 0) {
        OpenOptions o;
        o.mode = OpenMode::Exclusive;
        Area a = open(table, o);
        for (int i = 0; i < n; ++i) {
            ASSERT_TRUE(a.append());
            char code[8];
            std::snprintf(code, sizeof code, "%06d", (i * 37) % 1000);
            EXPECT_TRUE(a.put("CODICE", Value(std::string(code))));
            EXPECT_TRUE(a.put("IMPORTO", Value(i)));
            if (i < deleted) { EXPECT_TRUE(a.deleteRecord()); }
        }
        // Closing releases the exclusive hold, so the shared opens that follow can succeed.
        a.close();
    }
};

// An alias is the first three letters of the base name, "_" and the area number. CLIENTI in area 1
// gives CLI_1, PRINOTA gives PRI_2, and PRINOTA2, even with a backslash path, gives PRI_3. An
// alias is looked up regardless of case.
TEST_F(HelpersTest, AliasesFromBaseNameAndAreaNumber) {
    std::string p1 = openTableAlias(table);
    EXPECT_EQ(p1, "CLI_1");
    ASSERT_TRUE(createTable(dir / "PRINOTA", kFields));
    ASSERT_TRUE(createTable(dir / "PRINOTA2", kFields));
    std::string a = openTableAlias(dir / "PRINOTA");
    std::string b = openTableAlias(dir.path.string() + "\\PRINOTA2");
    EXPECT_EQ(a, "PRI_2");
    EXPECT_EQ(b, "PRI_3");
    EXPECT_TRUE(area("pri_3").used());
    area(a).close();
    EXPECT_EQ(openTableAlias(table), "CLI_2");   // the first free area again
    EXPECT_TRUE(asked.empty());
}

TEST_F(HelpersTest, BusyTableAsksAndAFailedAliasFailsEverything) {
    fill(3);
    OpenOptions ex;
    ex.mode = OpenMode::Exclusive;
    // The exclusive holder makes the shared open inside openTableAlias fail, which brings up the
    // busy question.
    Area holder = open(table, ex);
    ASSERT_TRUE(holder.used());
    // Cancel: the alias comes back with nothing open under it.
    std::string alias = openTableAlias(table);
    ASSERT_EQ(asked.size(), 1u);
    // The text is compared byte for byte and carries the table path exactly as it was passed in.
    EXPECT_EQ(asked[0].text, "L'Archivio " + table + " \xE8 occupato da un altro utente !");
    EXPECT_EQ(asked[0].caption, "Apertura Archivio");
    EXPECT_TRUE(netErr());
    // Each operation on the alias left with nothing open fails, and none of them asks again; asked
    // stays at one.
    Area dead = area(alias);
    EXPECT_FALSE(dead.used());
    EXPECT_FALSE(dead.goTop());
    EXPECT_FALSE(dead.append());
    EXPECT_FALSE(dead.put("CODICE", Value("X")));
    EXPECT_FALSE(lockCurrentRecord(alias));
    EXPECT_FALSE(dead.pack());
    EXPECT_EQ(asked.size(), 1u);
    // The dead alias keeps its area: the next table does not take its name.
    std::string next = openTableAlias(table, 0);
    // The failed alias still owns its area, so the new open gets a different alias.
    EXPECT_NE(next, alias);
    area(next).close();
    dead.close();

    // Retry: tried every 0.1 s for a little over 5 seconds, then given up.
    answer = [] { return true; };
    double t0 = seconds();
    alias = openTableAlias(table);
    double waited = seconds() - t0;
    // A window of 5.0 to 5.3 seconds allows the last 0.1-second step and little more.
    EXPECT_GT(waited, 5.0);
    EXPECT_LT(waited, 5.3);
    // Once the retries give up, the alias still comes back, but with nothing open, and netErr
    // stays set.
    EXPECT_FALSE(area(alias).used());
    EXPECT_TRUE(netErr());
    area(alias).close();

    // Retry while the other user closes the table: opened at the next try.
    answer = [&] {
        holder.close();
        return true;
    };
    alias = openTableAlias(table);
    EXPECT_TRUE(area(alias).used());
    EXPECT_FALSE(netErr());
    EXPECT_EQ(area(alias).recCount(), 3u);
}

TEST_F(HelpersTest, RecordLockAsksOnceAndRetriesForFiveSeconds) {
    fill(2);
    // Two shared opens of the same table give two aliases in different areas.
    std::string a = openTableAlias(table);
    std::string b = openTableAlias(table);
    area(a).goTop();
    area(b).goTop();
    ASSERT_TRUE(lockCurrentRecord(a));
    EXPECT_TRUE(asked.empty());
    // Both areas sit on record 1, which a already holds; Cancel makes the call return false at
    // once, after a single question.
    EXPECT_FALSE(lockCurrentRecord(b));   // Cancel
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, "Il Record \xE8 occupato da un altro utente !");
    EXPECT_EQ(asked[0].caption, "Modifica Record");
    answer = [] { return true; };
    double t0 = seconds();
    EXPECT_FALSE(lockCurrentRecord(b));
    EXPECT_GT(seconds() - t0, 5.0);
    EXPECT_LT(seconds() - t0, 5.3);
    // The second call asks only once, even though it retries for more than five seconds.
    EXPECT_EQ(asked.size(), 2u);
    // The lock is released by the next lock of its area.
    answer = [&] {
        area(a).skip();
        lockCurrentRecord(a);
        return true;
    };
    EXPECT_TRUE(lockCurrentRecord(b));
    EXPECT_TRUE(area(b).put("DESCR", Value("OK")));
}

// The return value counts what is missing: 2 when both table and index are absent, 1 when only the
// index is, 0 when neither is. Only creating the table shows the wait message, whose caption is
// the program name.
TEST_F(HelpersTest, CreateTableCountsWhatIsMissing) {
    const ctb::testing::ScopedProgramSettings program(programSettings().folder, "Contabilita");
    // SetUp made the table without tags, so removing the .DBF leaves neither table nor index.
    std::filesystem::remove(table + ".DBF");
    EXPECT_EQ(createTableIfMissing(table, kFields, "Clienti"), 2);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, "Generazione Archivio Clienti in corso ...");
    EXPECT_EQ(asked[0].caption, "Contabilita");
    EXPECT_EQ(createTableIfMissing(table, kFields, "Clienti"), 1);   // table there, index missing
    std::vector<IndexDef> idx{{1, "CODICE", std::nullopt}};
    // A rebuild of the empty table creates the index and returns its record count, 0.
    EXPECT_EQ(packAndReindex(table, idx, "Clienti"), 0);
    EXPECT_EQ(createTableIfMissing(table, kFields, "Clienti"), 0);
    EXPECT_EQ(asked.size(), 1u);
}

// fill(10, 3) leaves 7 records after the pack, and 7 is what the rebuild returns. Tags are named
// KEYTAG followed by their three-digit order number and are sorted by that number, whatever order
// the list gives: {9, 1, 2} becomes KEYTAG001, KEYTAG002, KEYTAG009.
TEST_F(HelpersTest, RebuildPacksAndCreatesTagsInOrderNumberOrder) {
    fill(10, 3);
    std::vector<std::string> said;
    std::vector<double> meter;
    Progress pr{[&](const std::string& s) { said.push_back(s); }, [&](double v) { meter.push_back(v); }};
    std::vector<IndexDef> idx{{9, "IMPORTO", std::nullopt}, {1, "CODICE", std::nullopt}, {2, "DESCR+CODICE", std::nullopt}};
    EXPECT_EQ(packAndReindex(table, idx, "Clienti", pr), 7);
    EXPECT_EQ(said, std::vector<std::string>{"Ricostruzione Indice Clienti in corso ..."});
    ASSERT_GE(meter.size(), 2u);
    EXPECT_EQ(meter.front(), 0.0);
    EXPECT_DOUBLE_EQ(meter.back(), 100.0);
    Area a = area(openTableAlias(table));
    ASSERT_EQ(a.orderCount(), 3);
    EXPECT_EQ(a.orderName(1), "KEYTAG001");
    EXPECT_EQ(a.orderName(2), "KEYTAG002");
    EXPECT_EQ(a.orderName(3), "KEYTAG009");
    EXPECT_EQ(a.orderKey(3), "IMPORTO");
    EXPECT_EQ(a.recCount(), 7u);
    EXPECT_TRUE(a.checkIndexes().empty());
    a.close();

    // Options only when the first row carries one; each applies to its row.
    std::vector<IndexDef> opt{{1, "CODICE", std::string("unique")},
                              {2, "IMPORTO", std::string("DESCENDING")},
                              {3, "CODICE", std::string("IMPORTO > 5")},
                              {4, "DESCR", std::string("")}};
    // The records left have IMPORTO 3 to 9, so the descending order 2 starts at 9, and the
    // condition on order 3 keeps 6, 7, 8 and 9, which makes 4 keys.
    EXPECT_EQ(packAndReindex(table, opt, "Clienti"), 7);
    a = area(openTableAlias(table));
    EXPECT_TRUE(a.setOrder(2));
    EXPECT_TRUE(a.descending());
    a.goTop();
    EXPECT_EQ(a.get("IMPORTO").asDecimal(), Decimal(9));
    EXPECT_TRUE(a.setOrder(3));
    EXPECT_EQ(a.orderFor(), "IMPORTO > 5");
    EXPECT_EQ(a.keyCount(), 4u);
    EXPECT_EQ(a.orderFor(4), "");
    EXPECT_TRUE(a.checkIndexes().empty());
    a.close();
    std::vector<IndexDef> noOpt{{1, "CODICE", std::nullopt}, {2, "IMPORTO", std::string("DESCENDING")}};
    // The first row has no option, so the DESCENDING on row 2 is ignored and order 2 comes out
    // ascending.
    EXPECT_EQ(packAndReindex(table, noOpt, "Clienti"), 7);
    a = area(openTableAlias(table));
    EXPECT_TRUE(a.setOrder(2));
    EXPECT_FALSE(a.descending());
}

TEST_F(HelpersTest, RebuildOfAnEmptyTableStillCreatesEveryTag) {
    std::vector<IndexDef> idx{{1, "CODICE", std::nullopt}, {2, "DESCR", std::nullopt}};
    EXPECT_EQ(packAndReindex(table, idx, "Clienti"), 0);
    Area a = area(openTableAlias(table));
    EXPECT_EQ(a.orderCount(), 2);
}

// Without exclusive use, the rebuild asks once, is cancelled by the default answer and returns -1,
// leaving both files the same byte for byte.
TEST_F(HelpersTest, RebuildWithoutExclusiveUseTouchesNothing) {
    fill(5, 2);
    std::vector<IndexDef> idx{{1, "CODICE", std::nullopt}};
    ASSERT_EQ(packAndReindex(table, idx, "Clienti"), 3);
    fill(2, 1);   // one more deleted record, and a stale index file content to keep
    auto dbfBefore = dbftest::readBytes(table + ".DBF");
    auto cdxBefore = dbftest::readBytes(table + ".CDX");
    std::string other = openTableAlias(table);   // another user has it open
    std::vector<IndexDef> idx2{{1, "DESCR", std::nullopt}};
    EXPECT_EQ(packAndReindex(table, idx2, "Clienti"), -1);
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_EQ(dbftest::readBytes(table + ".DBF"), dbfBefore);
    EXPECT_EQ(dbftest::readBytes(table + ".CDX"), cdxBefore);
    EXPECT_TRUE(area(other).used());
    area(other).close();
    // A damaged index is rebuilt all the same.
    dbftest::writeBytes(table + ".CDX", std::vector<uint8_t>(700, 0xEE));
    // The 3 records kept by the first pack plus 2 appended, less 1 deleted, gives 4.
    EXPECT_EQ(packAndReindex(table, idx2, "Clienti"), 4);
    Area a = area(openTableAlias(table));
    EXPECT_EQ(a.orderKey(1), "DESCR");
    EXPECT_TRUE(a.checkIndexes().empty());
}

}  // namespace
}  // namespace ctb::dbf
