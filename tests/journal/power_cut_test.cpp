// A file server that loses power while the stations keep running: every
// write not synced is lost (the fault layer of the table engine puts back
// what each unsynced write overwrote).  Every posting the user saw
// confirmed is there after the start-up run, whether the stations are
// started again after a reboot (a new boot) or go on in the same one.
#include <gtest/gtest.h>

#include <set>

#include "tables/intent.h"
#include "rt/paths.h"
#include "dbf/fileio.h"
#include "dbf/netfs.h"
#include "tables/textutil.h"
#include "journal_fixture.h"
#include "support/power_cut.h"

namespace ctb::testing {
namespace {

using namespace ctb::journal;

const Date kDay = Date::fromYmd(2026, 5, 4);

// The server's fixture; the parameter: the stations start again after a reboot.
using PowerCut = ServerPowerCut<bool>;

TEST_P(PowerCut, NoConfirmedPostingIsLost) {
    const bool reboot = GetParam();
    JournalCompany co;
    ProgressBoxes sp;
    dbf::keepUnsynced(true);
    std::vector<int> confirmed;
    for (int i = 0; i < 6; ++i) {
        EntryBuffer e = purchaseInvoice(co.context(), kDay, ("C/" + std::to_string(i)).c_str());
        ASSERT_TRUE(postEntry(co.context(), PostMode::New, e));
        confirmed.push_back(e.APNTNUM);
    }
    // A confirmed rewrite and a confirmed delete.
    EntryBuffer r = purchaseInvoice(co.context(), kDay, "R/1");
    r.OPNTDEL = r.APNTDEL = kDay;
    r.OPNTNUM = r.APNTNUM = confirmed[1];
    ASSERT_TRUE(postEntry(co.context(), PostMode::Update, r));
    EntryBuffer d;
    d.OPNTDEL = kDay;
    d.OPNTNUM = confirmed[2];
    ASSERT_TRUE(postEntry(co.context(), PostMode::Delete, d));
    tables::RecoveryReport rep = cutAndStartAgain(ctb::absolutePath("."), reboot);
    ASSERT_TRUE(rep.alone);
    ASSERT_TRUE(rep.status.ok()) << rep.status.message;
    dbf::setDeletedHidden(true);
    std::set<int> live;
    for (auto& h : headers()) {
        EXPECT_TRUE(live.insert(h.PNTNUM).second) << "entry " << h.PNTNUM << " twice";
        EXPECT_EQ(rowsOf(kDay, h.PNTNUM).size(), 5u) << h.PNTNUM;
        if (h.PNTNUM == confirmed[1]) EXPECT_EQ(ctb::rtrim(h.DOCNUM), "R/1");
    }
    EXPECT_EQ(live, (std::set<int>{confirmed[0], confirmed[1], confirmed[3], confirmed[4], confirmed[5]}));
    EXPECT_EQ(SeededCompany::nextProtocol(2026, 1, "A"), 7 + 6);
    for (const char* t : {"PRINOTA", "PRINOTA2", "REGIVA"}) {
        auto problems = indexProblems(t);
        EXPECT_TRUE(problems.empty()) << t << ": " << (problems.empty() ? "" : problems.front());
    }
}

INSTANTIATE_TEST_SUITE_P(Server, PowerCut, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "AfterAReboot" : "WithoutAReboot"; });

}  // namespace
}  // namespace ctb::testing
