// Stations on several mounts of one shared folder: each mount is a client
// of its own with its own caches, as two workstations are.  Run by
// tests/journal/glusterfs_share.sh, which makes a volume of a distributed
// file system, mounts it three times and names the mounts in CTB_SHARE_DIRS
// ("first:second:fresh"); skipped without it.  Stations post on the first
// two mounts (groups and single confirmed entries), some are killed and
// started again; the result is read through the third mount, which has
// cached nothing: every entry whole, no entry or protocol number twice,
// nothing a station was told was written lost, the indexes whole.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "tables/intent.h"
#include "rt/paths.h"
#include "dbf/netfs.h"
#include "journal/journalcheck.h"
#include "journal/readview.h"
#include "journal_fixture.h"
#include "support/fork.h"
#include "support/share_dirs.h"
#include "stations.h"

namespace ctb::testing {
namespace {

// The same company seen through `mount` made this process's current one
// (its tables, its intent log and the stations' stop file read there): its
// context.
company::Company enter(const fs::path& mount, const fs::path& rel) {
    const fs::path root = mount / rel;
    const company::Company there(1, root / "AZ1", seededSettings());
    company::makeCurrent(there);
    setProgramSettings({(root / "prog").string() + "/", programSettings().title});
    return there;
}

struct Station {
    pid_t pid = -1;
    int fd = -1;
};

Station start(int s, const fs::path& mount, const fs::path& rel) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    Station st;
    st.pid = fork();
    if (st.pid == 0) {
        ::close(fds[0]);
        const company::Company there = enter(mount, rel);
        // On a share under load the numbering lock may be held beyond a
        // posting's wait: that refusal writes nothing and is allowed here;
        // what must hold is checked on the stored journal afterwards.
        _exit(station(there, s, fds[1], true));
    }
    ::close(fds[1]);
    st.fd = fds[0];
    return st;
}

// What a run of stations left, read through the mount that cached nothing.
void expectEveryNumberOnce(const fs::path& mount, const fs::path& rel, const std::vector<int>& reported) {
    const company::Company there = enter(mount, rel);
    // The unused room of the posting groups is given back to the disk even
    // where another station's record follows it (each group reserves 4 MB).
    struct stat log {};
    if (::stat(there.path("INTENTI.LOG").c_str(), &log) == 0) {
        std::printf("  intent log: %lld bytes long, %lld bytes on the disk\n", (long long)log.st_size,
                    (long long)log.st_blocks * 512);
        EXPECT_LT(log.st_blocks * 512, 4 << 20) << "the intent log keeps its groups' unused room";
    }
    tables::RecoveryReport rep = tables::recoverCompany(ctb::absolutePath("."));
    ASSERT_TRUE(rep.alone);
    ASSERT_TRUE(rep.status.ok()) << rep.status.message;
    expectNumberedOnce(reported, "read through a fresh mount");
    dbf::closeAll();
    tables::leaveCompany();
}

struct StationRun {
    std::vector<int> reported;
    int failures = 0, kills = 0;
    double seconds = 0;
};

// `n` stations on the first two mounts by turns for `seconds`; meanwhile,
// `kills` times, one more station started and killed at a random moment.
// `co` is the company as this process sees it (the stop file's folder).
StationRun runStations(const company::Company& co, const std::vector<std::string>& dirs, const fs::path& rel, int n,
                       int kills, double seconds) {
    StationRun out;
    fs::remove(stopFile(co));
    const auto t0 = std::chrono::steady_clock::now();
    std::vector<Station> live;
    for (int s = 0; s < n; ++s) live.push_back(start(s, dirs[size_t(s % 2)], rel));
    std::mt19937 rng(29);
    for (int k = 0; k < kills; ++k) {
        Station v = start(n + k % 2, dirs[size_t(k % 2)], rel);
        std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(300, 1500)(rng)));
        kill(v.pid, SIGKILL);
        int st = 0;
        waitpid(v.pid, &st, 0);
        out.kills += WIFSIGNALED(st);
        for (int x : drain(v.fd)) out.reported.push_back(x);
    }
    std::this_thread::sleep_until(t0 + std::chrono::duration<double>(seconds));
    { std::ofstream(stopFile(co)).put('x'); }
    size_t single = 0, grouped = 0;   // even stations post one confirmed entry at a time, odd ones in groups
    for (size_t i = 0; i < live.size(); ++i) {
        const int rc = waitFor(live[i].pid);
        EXPECT_EQ(rc, 0) << "station " << i << ": postings refused or failed";
        out.failures += rc;
        const std::vector<int> got = drain(live[i].fd);
        (i % 2 ? grouped : single) += got.size();
        for (int x : got) out.reported.push_back(x);
    }
    out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("  %zu entries reported written in %.1f s (%.0f/s) by %d stations on %d mounts, %d kills, %d failures\n",
                out.reported.size(), out.seconds, double(out.reported.size()) / out.seconds, n, n > 1 ? 2 : 1,
                out.kills, out.failures);
    if (n > 1)
        std::printf("  of which %zu confirmed one at a time (even stations), %zu in groups (odd stations)\n", single,
                    grouped);
    return out;
}

class Share : public ::testing::Test {
protected:
    void SetUp() override {
        dirs_ = shareDirs();
        if (dirs_.size() < 3) GTEST_SKIP() << "CTB_SHARE_DIRS names no three mounts of one shared folder";
        // CTB_SHARE_LOCAL: the same runs in a local folder (the local side of
        // bench/bench_share.sh rows).
        if (!std::getenv("CTB_SHARE_LOCAL")) {
            ASSERT_FALSE(dbf::networkFileSystem(dirs_[0]).empty())
                << dirs_[0] << " is not recognised as a network file system";
        }
    }
    // The company, made through the first mount.
    void make() {
        co_.emplace(dirs_[0]);
        rel_ = co_->root().lexically_relative(dirs_[0]);
        dbf::closeAll();
        tables::leaveCompany();
    }
    void TearDown() override { co_.reset(); }
    std::vector<std::string> dirs_;
    std::optional<JournalCompany> co_;
    ProgressBoxes prompts_;
    fs::path rel_;
};

TEST_F(Share, StationsOnTwoMountsWithKillsLeaveEveryNumberOnce) {
    make();
    StationRun r = runStations(co_->context(), dirs_, rel_, 4, 6, 8);
    expectEveryNumberOnce(dirs_[2], rel_, r.reported);
}

// A report run on the second mount while stations post on the first (one
// confirmed entry at a time and in groups): each run of "Verifica" and of a
// pass summing the journal's rows, each inside one read view, sees only
// whole entries (every entry balanced) and debit and credit totals that
// agree; it sees more entries as the stations post.
TEST_F(Share, AReportWhileOthersPostShowsOnlyWholeEntries) {
    make();
    fs::remove(stopFile(co_->context()));
    std::vector<Station> live;
    for (int s = 0; s < 4; ++s) live.push_back(start(s, dirs_[0], rel_));
    const pid_t report = spawn([&] {
        const company::Company there = enter(dirs_[1], rel_);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(6);
        int runs = 0;
        uint32_t firstRows = 0, lastRows = 0;
        while (std::chrono::steady_clock::now() < end) {
            auto problems = journal::checkJournal(there);
            if (!problems.ok()) {
                std::fprintf(stderr, "Verifica: %s\n", problems.message().c_str());
                return 2;
            }
            if (!problems->empty()) {
                std::fprintf(stderr, "Verifica, run %d: %s\n", runs, problems->front().c_str());
                return 3;
            }
            Decimal debit, credit;
            uint32_t rows = 0;
            {
                const journal::JournalView view(there);
                dbf::Area a = dbf::open("PRINOTA2");
                if (!a.used()) return 4;
                RowFields rf(a);
                for (a.goTop(); !a.eof(); a.skip(), ++rows) {
                    const RowRecord r = rf.read(a);
                    (sameText(r.SEGNO, "D") ? debit : credit) += r.IMPORTO;
                }
                a.close();
            }
            if (debit != credit || rows % 5 != 0) {
                std::fprintf(stderr, "run %d: %u rows, debit %s, credit %s\n", runs, rows, debit.toString().c_str(),
                             credit.toString().c_str());
                return 5;
            }
            (runs == 0 ? firstRows : lastRows) = rows;
            ++runs;
        }
        std::printf("  report station: %d runs, %u rows at the first, %u at the last\n", runs, firstRows, lastRows);
        std::fflush(stdout);
        dbf::closeAll();
        return runs > 1 && lastRows > firstRows ? 0 : 6;
    });
    EXPECT_EQ(waitFor(report), 0) << "the report saw part of an entry, or nothing posted meanwhile";
    { std::ofstream(stopFile(co_->context())).put('x'); }
    std::vector<int> reported;
    for (Station& st : live) {
        EXPECT_EQ(waitFor(st.pid), 0);
        for (int x : drain(st.fd)) reported.push_back(x);
    }
    expectEveryNumberOnce(dirs_[2], rel_, reported);
}

// Entries per second of one station, then of eight on two mounts (the
// figures of bench/README.md; run by bench/bench_share.sh).
TEST_F(Share, Throughput) {
    if (!std::getenv("CTB_SHARE_BENCH")) GTEST_SKIP() << "CTB_SHARE_BENCH not set";
    make();
    StationRun one = runStations(co_->context(), dirs_, rel_, 1, 0, 5);
    StationRun eight = runStations(co_->context(), dirs_, rel_, 8, 0, 8);
    EXPECT_EQ(one.failures + eight.failures, 0);
    one.reported.insert(one.reported.end(), eight.reported.begin(), eight.reported.end());
    expectEveryNumberOnce(dirs_[2], rel_, one.reported);
}

}  // namespace
}  // namespace ctb::testing
