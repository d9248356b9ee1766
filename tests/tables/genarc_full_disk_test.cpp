// An index rebuild on a disk that refuses the new files' writes (a full
// disk, here a file size limit of the process): a failure (its cause goes
// to the rebuild's list of problems), never an error thrown at the caller, and the old table and index as they
// were.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <string>

#include "tables/genarc.h"
#include "tables/schema.h"
#include "rt/error.h"
#include "rt/globals.h"
#include "support/fork.h"
#include "support/temp_company.h"

using namespace ctb;
using namespace ctb::tables;
using namespace ctb::testing;

TEST(IndexRebuildOnAFullDisk, FailsWithItsCauseAndKeepsTheOldFiles) {
    TempCompany tc;
    {
        ProgressBoxes sp;
        (void)runCreate("CES", tc.company());   // the count of files made is not what this test looks at
        ASSERT_TRUE(rebuildIndex(*findTable("CESPITI"), tc.company()).ok());
    }
    for (int i = 1; i <= 60; ++i) addRecord("CESPITI", {{"CODCES", Value(i)}, {"DESCES", Value("BENE " + std::to_string(i))}});
    dbf::closeAll();
    const int code = waitFor(spawn([&tc] {
        ::signal(SIGXFSZ, SIG_IGN);   // a write past the limit fails with EFBIG instead
        struct rlimit lim {1024, 1024};
        if (setrlimit(RLIMIT_FSIZE, &lim) != 0) return 10;
        ProgressBoxes sp;
        // No error handler (a domain run, the recovery at start-up): the
        // engine's error must still end as a failure here.
        setErrorHandler(nullptr);
        try {
            const Result<long> r = rebuildIndex(*findTable("CESPITI"), tc.company());
            if (r) return 3;
            if (r.fail() != Fail::Io || r.message().find("compattazione non riuscita") == std::string::npos) return 4;
        } catch (...) {
            return 2;   // thrown at the caller
        }
        return 0;
    }));
    EXPECT_EQ(code, 0);
    dbf::Area a = dbf::open("CESPITI");
    ASSERT_TRUE(a.used());
    EXPECT_EQ(a.recCount(), 60u);
    EXPECT_TRUE(a.checkIndexes().empty());
    a.close();
}
