// The company's index rebuild answers failure when it could not rebuild:
// on a folder nobody may write it rebuilt nothing and says so.
#include <gtest/gtest.h>

#include <filesystem>

#include "tables/genarc.h"
#include "support/fork.h"
#include "support/temp_company.h"

using namespace ctb;
using namespace ctb::tables;
using namespace ctb::testing;

namespace {
void createCompanyTables(const std::filesystem::path& folder) {
    for (auto p : {"CLI", "FOR", "PIA", "CAU", "IVA", "REGIVA", "PRGIVA", "CES", "PNOTA"}) (void)runCreate(p, folder);   // the count is not what this test looks at
}
}  // namespace

TEST(IndexRebuildResult, ReadOnlyCompanyFolderIsAFailure) {
    TempCompany tc;
    {
        ProgressBoxes sp;
        createCompanyTables(tc.company());
        ASSERT_TRUE(rebuildCompanyIndexes(tc.company()));
    }
    dbf::closeAll();
    namespace fs = std::filesystem;
    for (auto& e : fs::directory_iterator(tc.company())) fs::permissions(e.path(), fs::perms(0444));
    fs::permissions(tc.company(), fs::perms(0555));
    const std::string failures = runUnprivileged([&tc] {
        ProgressBoxes sp;
        return rebuildCompanyIndexes(tc.company()) ? std::string("GEN_AZICDX answered success on a read-only folder")
                                                   : std::string();
    });
    fs::permissions(tc.company(), fs::perms(0755));
    EXPECT_EQ(failures, "");
}
