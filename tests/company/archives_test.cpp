// The table maintenance of a given company: its indexes rebuilt and its
// journal rows numbered in its own folder while another company is the
// one names without a folder resolve in.
#include <gtest/gtest.h>

#include <filesystem>
#include <utility>
#include <vector>

#include "company/archives.h"
#include "support/company_context.h"

namespace ctb::company {
namespace {

using testing::addRecord;
using testing::ProgressBoxes;
using testing::ScratchCompany;

constexpr const char* kTables[] = {"CLI", "FOR", "PIA", "CAU", "IVA", "REGIVA", "PRGIVA", "CES", "PNOTA"};

// A company folder with its tables and three journal rows numbered 99,
// stored out of date order.
void makeTables(const ScratchCompany& co) {
    const std::string rows = (co.folder() / "PRINOTA2").string();
    for (const char* p : kTables) (void)tables::runCreate(p, co.folder(), true);
    ASSERT_TRUE(tables::rebuildCompanyIndexes(co.folder()));
    addRecord(rows, {{"PNTDEL", Value(Date::fromYmd(2026, 3, 1))}, {"PNTNUM", Value(2)}, {"PROGNUM", Value(99)}});
    addRecord(rows, {{"PNTDEL", Value(Date::fromYmd(2026, 1, 5))}, {"PNTNUM", Value(1)}, {"PROGNUM", Value(99)}});
    addRecord(rows, {{"PNTDEL", Value(Date::fromYmd(2026, 2, 9))}, {"PNTNUM", Value(3)}, {"PROGNUM", Value(99)}});
}

std::vector<int> rowNumbers(const ScratchCompany& co) {
    std::vector<int> out;
    dbf::Area a = dbf::open((co.folder() / "PRINOTA2").string());
    for (uint32_t r = 1; r <= a.recCount(); ++r) {
        EXPECT_TRUE(a.goTo(r));
        out.push_back(int(a.get("PROGNUM").asDecimal().toInt64()));
    }
    a.close();
    return out;
}

bool there(const ScratchCompany& co, const char* file) { return std::filesystem::exists(co.folder() / file); }

TEST(CompanyArchives, TheGivenCompanysFolderWhileAnotherIsCurrent) {
    ProgressBoxes quiet;
    ScratchCompany a({}, 1);
    makeTables(a);
    addRecord((a.folder() / "CLIENTI").string(), {});   // one customer in a, none in b
    ScratchCompany b({}, 2);   // current from here on
    makeTables(b);
    const std::vector<int> untouched{99, 99, 99};

    ASSERT_TRUE(numberJournalRows(a.context()));
    EXPECT_EQ(rowNumbers(a), (std::vector<int>{3, 1, 2}));
    EXPECT_EQ(rowNumbers(b), untouched);

    // An index gone from the given company's folder is made again there;
    // the current company's journal is left as it is.
    dbf::closeAll();
    std::filesystem::remove(a.folder() / "PRINOTA2.CDX");
    std::filesystem::remove(a.folder() / "CLIENTI.CDX");
    ASSERT_TRUE(rebuildJournalIndexes(a.context()));
    EXPECT_TRUE(there(a, "PRINOTA2.CDX"));
    EXPECT_FALSE(there(a, "CLIENTI.CDX"));   // the journal's tables alone
    EXPECT_EQ(rowNumbers(b), untouched);

    tables::ArchiveCounts counts;
    ASSERT_TRUE(rebuildCompanyIndexes(a.context(), &counts));
    EXPECT_TRUE(there(a, "CLIENTI.CDX"));
    EXPECT_EQ(counts.clienti, 1);
    EXPECT_TRUE(counts.problems.empty());
    EXPECT_EQ(rowNumbers(a), (std::vector<int>{3, 1, 2}));
    EXPECT_EQ(rowNumbers(b), untouched);
}

}  // namespace
}  // namespace ctb::company
