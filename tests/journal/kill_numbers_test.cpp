// Entry and protocol numbers are drawn once even when a station dies with
// operations pending: a station killed while others keep posting, and
// several stations posting while one of them is killed and started again
// and again.  The first station to take the journal's numbering lock after
// a death finishes what the dead one left (its entries, its register's next
// number) before it draws; the recovery at the next open with nobody else
// in the company finds nothing left twice.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <map>
#include <random>
#include <set>
#include <thread>
#include <tuple>

#include "tables/intent.h"
#include "rt/paths.h"
#include "tables/textutil.h"
#include "dbf/coherent.h"
#include "dbf/netfs.h"
#include "dbf/fileio.h"
#include "journal_fixture.h"
#include "support/fork.h"
#include "stations.h"

namespace ctb::testing {
namespace {

using namespace ctb::journal;
namespace fs = std::filesystem;

// The next `n` entries a station reports (waiting for them).
std::vector<int> takeSome(int fd, int n) {
    std::vector<int> out;
    for (int x; int(out.size()) < n && ::read(fd, &x, sizeof x) == sizeof x;) out.push_back(x);
    return out;
}

// A station's process and the pipes of its entries and (a live station: one
// that is not to be killed) of its first refusal, with which it stops.
struct Started {
    pid_t pid = -1;
    int entries = -1;
    int refusal = -1;
};

Started startStation(const company::Company& co, int s, bool live) {
    int fds[2], msg[2] = {-1, -1};
    EXPECT_EQ(pipe(fds), 0);
    if (live) EXPECT_EQ(pipe(msg), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        ::close(fds[0]);
        if (live) ::close(msg[0]);
        _exit(station(co, s, fds[1], false, live ? msg[1] : -1));
    }
    ::close(fds[1]);
    if (live) ::close(msg[1]);
    return {pid, fds[0], msg[0]};
}

// What refused a live station's posting ("" when nothing did): read once
// the station ended (or stopped at the refusal).
std::string refusal(Started& st) {
    std::string out;
    char b[512];
    for (ssize_t n; st.refusal >= 0 && (n = ::read(st.refusal, b, sizeof b)) > 0;) out.append(b, size_t(n));
    if (st.refusal >= 0) ::close(st.refusal);
    st.refusal = -1;
    return out;
}

void sleepUs(int us) { std::this_thread::sleep_for(std::chrono::microseconds(us)); }

class KilledStation : public ::testing::TestWithParam<dbf::NetworkMode> {
protected:
    void SetUp() override { dbf::setNetworkMode(GetParam()); }
    void TearDown() override { dbf::setNetworkMode(before_); }
    dbf::NetworkMode before_ = dbf::networkMode();
};

// A station posting in groups killed at a random moment while another
// keeps posting (in groups, then one entry at a time, by turns).
TEST_P(KilledStation, ItsNumbersAreNeverDrawnAgainByTheOthers) {
    JournalCompany co;
    ProgressBoxes prompts;
    std::mt19937 rng(26);
    std::map<std::string, int> outcome;
    constexpr int kRounds = 14;
    for (int round = 0; round < kRounds; ++round) {
        dbf::closeAll();
        tables::leaveCompany();
        fs::remove(stopFile(co.context()));
        const Started dead = startStation(co.context(), 1, false);
        Started live = startStation(co.context(), round % 2 ? 2 : 3, true);
        sleepUs(std::uniform_int_distribution<int>(2000, 40000)(rng));
        kill(dead.pid, SIGKILL);
        int st = 0;
        waitpid(dead.pid, &st, 0);
        ASSERT_TRUE(WIFSIGNALED(st));
        // The other station posts on: a few entries drawn after the death
        // (fewer when a refusal stopped it).
        std::vector<int> reported = drain(dead.entries);
        for (int n : takeSome(live.entries, 3)) reported.push_back(n);
        { std::ofstream(stopFile(co.context())).put('x'); }
        const int failures = waitFor(live.pid);
        ASSERT_EQ(refusal(live), "") << "round " << round;
        EXPECT_EQ(failures, 0) << "round " << round;
        for (int n : drain(live.entries)) reported.push_back(n);
        tables::RecoveryReport rep = tables::recoverCompany(ctb::absolutePath("."));
        ASSERT_TRUE(rep.alone);
        ASSERT_TRUE(rep.status.ok()) << rep.status.message;
        ++outcome[rep.pending ? "left to the recovery" : "finished by the other station or nothing pending"];
        expectNumberedOnce(reported, "round " + std::to_string(round));
        if (::testing::Test::HasFailure()) return;
        tables::leaveCompany();
    }
    for (auto& [what, n] : outcome) std::printf("  %3d  %s\n", n, what.c_str());
}

// Three stations posting while a fourth is killed and started again ten
// times a round.
TEST_P(KilledStation, SeveralStationsWhileOneIsKilledAgainAndAgain) {
    JournalCompany co;
    ProgressBoxes prompts;
    std::mt19937 rng(28);
    for (int round = 0; round < 2; ++round) {
        dbf::closeAll();
        tables::leaveCompany();
        fs::remove(stopFile(co.context()));
        std::vector<Started> live;
        for (int s = 0; s < 3; ++s) live.push_back(startStation(co.context(), s, true));
        std::vector<int> reported;
        for (int k = 0; k < 10; ++k) {
            const Started victim = startStation(co.context(), k % 2 ? 1 : 4 + k, false);
            sleepUs(std::uniform_int_distribution<int>(1000, 25000)(rng));
            kill(victim.pid, SIGKILL);
            int st = 0;
            waitpid(victim.pid, &st, 0);
            for (int n : drain(victim.entries)) reported.push_back(n);
        }
        for (Started& l : live)
            for (int n : takeSome(l.entries, 2)) reported.push_back(n);
        { std::ofstream(stopFile(co.context())).put('x'); }
        std::string refused;
        for (size_t i = 0; i < live.size(); ++i) {
            const int failures = waitFor(live[i].pid);
            refused += refusal(live[i]);
            EXPECT_EQ(failures, 0) << "station " << i;
            for (int n : drain(live[i].entries)) reported.push_back(n);
        }
        ASSERT_EQ(refused, "") << "round " << round;
        tables::RecoveryReport rep = tables::recoverCompany(ctb::absolutePath("."));
        ASSERT_TRUE(rep.alone);
        ASSERT_TRUE(rep.status.ok()) << rep.status.message;
        expectNumberedOnce(reported, "round " + std::to_string(round));
        if (::testing::Test::HasFailure()) return;
        tables::leaveCompany();
    }
}

// One entry posted alone: its number, -1 when it was not written.
int postAlone(const company::Company& co, const char* doc) {
    EntryBuffer e = purchaseInvoice(co, kDay, doc);
    return postEntry(co, PostMode::New, e).ok() ? e.APNTNUM : -1;
}

// A station posting `n` entries in a group, each reported written, killed
// before it published the group: the numbers it reported.
std::vector<int> deadGroup(const company::Company& co, int n) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    const pid_t group = spawn([&] {
        ::close(fds[0]);
        JournalSession session(co);
        PostOptions opt;
        opt.session = &session;
        for (int i = 0; i < n; ++i) {
            EntryBuffer e = purchaseInvoice(co, kDay, "G");
            if (!postEntry(co, PostMode::New, e, opt)) return 1;
            if (::write(fds[1], &e.APNTNUM, sizeof e.APNTNUM) != sizeof e.APNTNUM) return 2;
        }
        ::raise(SIGKILL);
        return 3;
    });
    ::close(fds[1]);
    EXPECT_EQ(waitFor(group), kChildKilled);
    return drain(fds[0]);
}

// The open with nobody else in the company, then what must hold.
void recoverAndCheck(const std::vector<int>& reported) {
    dbf::closeAll();
    tables::leaveCompany();
    tables::RecoveryReport rep = tables::recoverCompany(ctb::absolutePath("."));
    ASSERT_TRUE(rep.alone);
    ASSERT_TRUE(rep.status.ok()) << rep.status.message;
    expectNumberedOnce(reported, "");
}

// A station killed while it wrote its intent to the log leaves that record
// torn, and the next record goes on from where its bytes stopped.  A group
// of another station killed after that must still be found: by the next
// station that draws a number (which finishes it first, so it never draws
// those numbers again) and by the recovery (which writes the entries the
// dead station was told were written).
TEST_P(KilledStation, WhatFollowsARecordTornInTheLogIsStillFinished) {
    for (const bool byAStation : {true, false}) {
        SCOPED_TRACE(byAStation ? "finished by the next station" : "finished by the recovery");
        JournalCompany co;
        ProgressBoxes prompts;
        const fs::path log = co.context().path(tables::kIntentLog);
        // Entries until the next intent crosses a 4 KB page of the log (a
        // kill stops a write only between pages): its length is the last one's.
        std::vector<int> reported{postAlone(co.context(), "T/1")};
        ASSERT_EQ(reported[0], 1);
        uintmax_t size = fs::file_size(log), length = size;
        while (size % 4096 + length <= 4096) {
            reported.push_back(postAlone(co.context(), "T/2"));
            length = fs::file_size(log) - size;
            size = fs::file_size(log);
        }
        dbf::closeAll();
        const pid_t torn = spawn([&] {
            dbf::setWriteKill(1, true);   // the intent: the posting's first write
            EntryBuffer e = purchaseInvoice(co.context(), kDay, "TORN");
            (void)postEntry(co.context(), PostMode::New, e);
            return 0;
        });
        ASSERT_EQ(waitFor(torn), kChildKilled);
        ASSERT_EQ(fs::file_size(log), size + (4096 - size % 4096)) << "the intent cut at its page";
        // A group of three entries, each reported written, killed before it
        // was published.
        for (int n : deadGroup(co.context(), 3)) reported.push_back(n);
        ASSERT_EQ(reported.size(), size_t(reported.back()));
        if (byAStation) {
            const int next = postAlone(co.context(), "T/3");
            EXPECT_EQ(next, reported.back() + 1) << "a number of the dead group drawn again";
            reported.push_back(next);
        }
        recoverAndCheck(reported);
        tables::leaveCompany();
    }
}

// A station that looked at the log, then found it cut back (a generator's
// session dropping its groups, done and last in the log, when it closes)
// and grown again past where it had looked: what was written since the cut
// is read from the log as it is now.  A group killed there is finished
// before the station draws, never drawn again.
TEST_P(KilledStation, ALogCutBackAndGrownAgainIsReadAfresh) {
    JournalCompany co;
    ProgressBoxes prompts;
    std::vector<int> reported{postAlone(co.context(), "T/1")};
    dbf::closeAll();
    int ready[2], go[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(go), 0);
    const pid_t generator = spawn([&] {
        JournalSession session(co.context());
        PostOptions opt;
        opt.session = &session;
        for (int i = 0; i < 3; ++i) {
            EntryBuffer e = purchaseInvoice(co.context(), kDay, "S");
            if (!postEntry(co.context(), PostMode::New, e, opt)) return 1;
        }
        if (!session.publish()) return 2;
        char c = 'x';
        if (::write(ready[1], &c, 1) != 1 || ::read(go[0], &c, 1) != 1) return 3;
        session.close();   // its group, done and last in the log, dropped
        return 0;
    });
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    // This station looks at the log while the group is there.
    ASSERT_TRUE(tables::finishAbandoned(ctb::absolutePath("."), tables::quickRule(false)).ok());
    const uintmax_t looked = fs::file_size(co.context().path(tables::kIntentLog));
    ASSERT_EQ(::write(go[1], &c, 1), 1);
    ASSERT_EQ(waitFor(generator), 0);
    ASSERT_LT(fs::file_size(co.context().path(tables::kIntentLog)), looked) << "the log cut back";
    for (int n : {2, 3, 4}) reported.push_back(n);
    for (int n : deadGroup(co.context(), 3)) reported.push_back(n);
    ASSERT_GT(fs::file_size(co.context().path(tables::kIntentLog)), looked) << "and grown past it";
    const int next = postAlone(co.context(), "T/2");
    EXPECT_EQ(next, reported.back() + 1) << "a number of the dead group drawn again";
    reported.push_back(next);
    recoverAndCheck(reported);
}

// A group killed before it was published is finished by the next station
// that draws a number.  That station is killed in turn at each of its
// writes; the station after it finishes what both left before it draws, so
// no number is drawn twice and the group's entries are all there.
TEST_P(KilledStation, AStationKilledWhileFinishingADeadGroupLeavesNoNumberTwice) {
    JournalCompany co;
    ProgressBoxes prompts;
    std::vector<int> reported{postAlone(co.context(), "T/1")};
    dbf::closeAll();
    for (int n : deadGroup(co.context(), 1)) reported.push_back(n);
    ASSERT_EQ(reported, (std::vector<int>{1, 2}));
    // The folder as the dead group left it, put back before each kill.
    tables::leaveCompany();
    const fs::path folder = co.context().path(".");
    std::map<fs::path, std::string> left;
    for (auto& f : fs::directory_iterator(folder)) {
        std::ifstream in(f.path(), std::ios::binary);
        left[f.path()] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool finished = false;
    for (long n = 1; !finished && n < 1000; ++n) {
        SCOPED_TRACE("the finishing station killed at its write " + std::to_string(n));
        dbf::closeAll();
        tables::leaveCompany();
        for (auto& f : fs::directory_iterator(folder)) fs::remove(f.path());
        for (auto& [path, bytes] : left) std::ofstream(path, std::ios::binary) << bytes;
        dbf::noteWrite();
        const pid_t finisher = spawn([&] {
            dbf::setWriteKill(n);
            return postAlone(co.context(), "T/2") > 0 ? 0 : 1;
        });
        const int rc = waitFor(finisher);
        finished = rc != kChildKilled;
        ASSERT_TRUE(rc == 0 || rc == kChildKilled) << rc;
        std::vector<int> all = reported;
        all.push_back(postAlone(co.context(), "T/3"));
        EXPECT_GT(all.back(), 2) << "the dead group's number drawn again";
        recoverAndCheck(all);
        if (::testing::Test::HasFailure()) return;
    }
    EXPECT_TRUE(finished);
}

INSTANTIATE_TEST_SUITE_P(Numbers, KilledStation, ::testing::Values(dbf::NetworkMode::Off, dbf::NetworkMode::On),
                         [](const auto& info) { return info.param == dbf::NetworkMode::On ? "Rete" : "Locale"; });

}  // namespace
}  // namespace ctb::testing
