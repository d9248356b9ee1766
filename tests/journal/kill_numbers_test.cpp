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

#include "company/intent.h"
#include "company/textutil.h"
#include "dbf/netfs.h"
#include "journal_fixture.h"
#include "support/fork.h"

namespace ctb::testing {
namespace {

using namespace ctb::journal;
namespace fs = std::filesystem;

const Date kDay = Date::fromYmd(2026, 5, 4);
constexpr const char* kStop = "STOP.TST";

// Posts until the stop file appears: in a session whose silent entries go
// in groups (odd stations) or one confirmed entry at a time (even ones);
// the number of every entry reported written goes down `fd`.  Exit code:
// the postings that failed.
int station(int s, int fd) {
    int failures = 0;
    std::optional<JournalSession> session;
    if (s % 2) session.emplace();
    for (int i = 0; !fs::exists(kStop); ++i) {
        EntryBuffer e = purchaseInvoice(kDay, ("S" + std::to_string(s) + "/" + std::to_string(i)).c_str());
        PostOptions opt;
        opt.session = session ? &*session : nullptr;
        PostResult r = PNOTA_REG(PostMode::New, e, opt);
        if (!r) {
            ++failures;
            continue;
        }
        if (fd >= 0 && ::write(fd, &e.APNTNUM, sizeof e.APNTNUM) != sizeof e.APNTNUM) _exit(97);
    }
    session.reset();
    dbf::closeAll();
    return failures;
}

// What must hold at the end of every run: each entry whole (a header and
// its five rows), no entry or protocol number live twice, the numbers from
// 1 without a gap, the register past its last protocol, the indexes whole,
// every entry a station was told was written there.
void expectNumberedOnce(const std::vector<int>& reported, const std::string& when) {
    dbf::setDeletedHidden(true);
    std::map<std::pair<int, int>, int> rowsPer;
    {
        dbf::Area a = dbf::open("PRINOTA2");
        RowFields rf(a);
        for (a.goTop(); !a.eof(); a.skip()) {
            RowRecord r = rf.read(a);
            ++rowsPer[{r.PNTDEL.julian(), r.PNTNUM}];
        }
        a.close();
    }
    std::set<int> entries, protocols;
    for (auto& h : headers()) {
        EXPECT_TRUE(entries.insert(h.PNTNUM).second) << when << ": entry " << h.PNTNUM << " live twice";
        EXPECT_TRUE(protocols.insert(h.PROTNUM).second) << when << ": protocol " << h.PROTNUM << " live twice";
        auto it = rowsPer.find({h.PNTDEL.julian(), h.PNTNUM});
        EXPECT_TRUE(it != rowsPer.end() && it->second == 5)
            << when << ": entry " << h.PNTNUM << " with " << (it == rowsPer.end() ? 0 : it->second) << " rows";
        if (it != rowsPer.end()) rowsPer.erase(it);
    }
    EXPECT_TRUE(rowsPer.empty()) << when << ": rows without their header";
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(*entries.begin(), 1) << when;
    EXPECT_EQ(*entries.rbegin(), int(entries.size())) << when << ": a gap in the entry numbers";
    EXPECT_EQ(*protocols.rbegin() - *protocols.begin() + 1, int(protocols.size())) << when << ": a gap in the protocols";
    EXPECT_EQ(SeededCompany::nextProtocol(2026, 1, "A"), *protocols.rbegin() + 1) << when;
    for (int n : reported) EXPECT_TRUE(entries.count(n)) << when << ": entry " << n << " reported written but lost";
    for (const char* t : {"PRINOTA", "PRINOTA2", "REGIVA"}) {
        auto problems = indexProblems(t);
        EXPECT_TRUE(problems.empty()) << when << ": " << t << ": " << (problems.empty() ? "" : problems.front());
    }
}

std::vector<int> drain(int fd) {
    std::vector<int> out;
    for (int n; ::read(fd, &n, sizeof n) == sizeof n;) out.push_back(n);
    ::close(fd);
    return out;
}

// The next `n` entries a station reports (waiting for them).
std::vector<int> takeSome(int fd, int n) {
    std::vector<int> out;
    for (int x; int(out.size()) < n && ::read(fd, &x, sizeof x) == sizeof x;) out.push_back(x);
    return out;
}

pid_t startStation(int s, int& readFd) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        ::close(fds[0]);
        _exit(station(s, fds[1]));
    }
    ::close(fds[1]);
    readFd = fds[0];
    return pid;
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
    ScriptedPrompts prompts;
    std::mt19937 rng(26);
    std::map<std::string, int> outcome;
    constexpr int kRounds = 14;
    for (int round = 0; round < kRounds; ++round) {
        dbf::closeAll();
        company::leaveCompany();
        fs::remove(kStop);
        int deadFd = -1, liveFd = -1;
        const pid_t dead = startStation(1, deadFd);
        const pid_t live = startStation(round % 2 ? 2 : 3, liveFd);
        sleepUs(std::uniform_int_distribution<int>(2000, 40000)(rng));
        kill(dead, SIGKILL);
        int st = 0;
        waitpid(dead, &st, 0);
        ASSERT_TRUE(WIFSIGNALED(st));
        // The other station posts on: a few entries drawn after the death.
        std::vector<int> reported = drain(deadFd);
        for (int n : takeSome(liveFd, 3)) reported.push_back(n);
        { std::ofstream(kStop).put('x'); }
        const int failures = waitFor(live);
        EXPECT_EQ(failures, 0) << "round " << round;
        for (int n : drain(liveFd)) reported.push_back(n);
        company::RecoveryReport rep = company::recoverCompany();
        ASSERT_TRUE(rep.alone);
        ASSERT_TRUE(rep.error.empty()) << rep.error;
        ++outcome[rep.pending ? "left to the recovery" : "finished by the other station or nothing pending"];
        expectNumberedOnce(reported, "round " + std::to_string(round));
        if (::testing::Test::HasFailure()) return;
        company::leaveCompany();
    }
    for (auto& [what, n] : outcome) std::printf("  %3d  %s\n", n, what.c_str());
}

// Three stations posting while a fourth is killed and started again ten
// times a round.
TEST_P(KilledStation, SeveralStationsWhileOneIsKilledAgainAndAgain) {
    JournalCompany co;
    ScriptedPrompts prompts;
    std::mt19937 rng(28);
    for (int round = 0; round < 2; ++round) {
        dbf::closeAll();
        company::leaveCompany();
        fs::remove(kStop);
        std::vector<pid_t> live;
        std::vector<int> fds;
        for (int s = 0; s < 3; ++s) {
            int fd = -1;
            live.push_back(startStation(s, fd));
            fds.push_back(fd);
        }
        std::vector<int> reported;
        for (int k = 0; k < 10; ++k) {
            int fd = -1;
            const pid_t victim = startStation(k % 2 ? 1 : 4 + k, fd);
            sleepUs(std::uniform_int_distribution<int>(1000, 25000)(rng));
            kill(victim, SIGKILL);
            int st = 0;
            waitpid(victim, &st, 0);
            for (int n : drain(fd)) reported.push_back(n);
        }
        for (int fd : fds)
            for (int n : takeSome(fd, 2)) reported.push_back(n);
        { std::ofstream(kStop).put('x'); }
        for (size_t i = 0; i < live.size(); ++i) {
            EXPECT_EQ(waitFor(live[i]), 0) << "station " << i;
            for (int n : drain(fds[i])) reported.push_back(n);
        }
        company::RecoveryReport rep = company::recoverCompany();
        ASSERT_TRUE(rep.alone);
        ASSERT_TRUE(rep.error.empty()) << rep.error;
        expectNumberedOnce(reported, "round " + std::to_string(round));
        if (::testing::Test::HasFailure()) return;
        company::leaveCompany();
    }
}

INSTANTIATE_TEST_SUITE_P(Numbers, KilledStation, ::testing::Values(dbf::NetworkMode::Off, dbf::NetworkMode::On),
                         [](const auto& info) { return info.param == dbf::NetworkMode::On ? "Rete" : "Locale"; });

}  // namespace
}  // namespace ctb::testing
