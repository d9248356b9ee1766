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
