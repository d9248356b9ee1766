// Several processes (fork) on one table: appends and record locks at once,
// no lost or duplicated record, every index consistent afterwards; refused
// opens and appends raise the network-error flag.  Every case runs on a
// local folder and again with the network-share mode forced (reads with
// pread under the publishing locks, no mappings).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "dbf/cdx.h"
#include "dbf/engine.h"
#include "dbf/locks.h"
#include "dbf/netfs.h"
#include "dbf_test_util.h"
#include "support/fork.h"
#include "rt/error.h"
#include "support/guards.h"

namespace ctb::dbf {
namespace {

using dbftest::Scratch;
using dbftest::text;

const std::vector<FieldInfo> kFields = {
    {"CODICE", 'C', 8, 0}, {"WHO", 'N', 3, 0}, {"CNT", 'N', 6, 0}, {"NOTE", 'M', 10, 0}};

constexpr int kChildren = 4;
constexpr int kPerChild = 150;

using ctb::testing::spawn;
using ctb::testing::waitFor;

// Runs each case in both modes; children inherit the mode.
class MultiProcess : public ::testing::TestWithParam<NetworkMode> {
protected:
    void SetUp() override {
        before_ = networkMode();
        setNetworkMode(GetParam());
    }
    void TearDown() override { setNetworkMode(before_); }

private:
    NetworkMode before_ = NetworkMode::Auto;
};

int appender(const std::string& table, int who, const std::string& countFile) {
    setAppendLockTimeout(20);
    Area a = open(table);
    if (!a.used()) return 2;
    unsigned seed = unsigned(who) * 7919u + 1;
    int increments = 0;
    for (int i = 0; i < kPerChild; ++i) {
        if (!a.append()) return 3;
        char code[16];
        std::snprintf(code, sizeof code, "%02d%06d", who, i);
        if (!a.put("CODICE", Value(std::string(code)))) return 4;
        if (!a.put("WHO", Value(who))) return 4;
        if (i % 5 == 0 && !a.put("NOTE", Value(std::string(code) + std::string(size_t(i), 'x')))) return 5;
        if (i % 10 == 9) {
            // Raise the counter of some record already there, under its lock.
            seed = seed * 1103515245u + 12345u;
            uint32_t r = 1 + (seed >> 8) % a.recCount();
            EXPECT_TRUE(a.goTo(r));
            bool had = false;
            for (int t = 0; t < 20000 && !(had = a.lock()); ++t) usleep(100);
            if (!had) return 6;
            EXPECT_TRUE(a.put("CNT", Value(a.get("CNT").asDecimal() + Decimal(1))));
            a.unlock();
            ++increments;
        }
    }
    a.close();
    std::ofstream(countFile) << increments;
    return 0;
}

TEST_P(MultiProcess, ConcurrentAppendsAndLocksLoseNothing) {
    Scratch dir;
    std::string table = dir / "MOVIM";
    ASSERT_TRUE(createTable(table, kFields));
    {
        OpenOptions o;
        o.mode = OpenMode::Exclusive;
        Area a = open(table, o);
        ASSERT_TRUE(a.createTag("CODICE", "CODICE"));
        ASSERT_TRUE(a.createTag("WHO", "STR(WHO,3)+CODICE"));
        ASSERT_TRUE(a.createTag("CNT", "CNT", "CNT > 0"));
        a.close();
    }
    std::vector<pid_t> kids;
    for (int w = 0; w < kChildren; ++w)
        kids.push_back(spawn([&, w] { return appender(table, w, dir / ("count" + std::to_string(w))); }));
    for (pid_t p : kids) EXPECT_EQ(waitFor(p), 0);

    int increments = 0;
    for (int w = 0; w < kChildren; ++w) {
        int n = 0;
        std::ifstream(dir / ("count" + std::to_string(w))) >> n;
        increments += n;
    }
    EXPECT_EQ(increments, kChildren * (kPerChild / 10));
    Area a = open(table);
    ASSERT_TRUE(a.used());
    EXPECT_EQ(a.recCount(), uint32_t(kChildren * kPerChild));
    std::set<std::string> seen;
    Decimal total;
    EXPECT_TRUE(a.setOrder("CODICE"));
    for (a.goTop(); !a.eof(); a.skip()) {
        std::string code = text(a.get("CODICE"));
        EXPECT_TRUE(seen.insert(code).second) << "duplicate " << code;
        int i = std::stoi(code.substr(2));
        if (i % 5 == 0) EXPECT_EQ(text(a.get("NOTE")), code + std::string(size_t(i), 'x'));
        total += a.get("CNT").asDecimal();
    }
    EXPECT_EQ(seen.size(), size_t(kChildren * kPerChild));
    EXPECT_EQ(total, Decimal(increments));
    auto problems = a.checkIndexes();
    EXPECT_TRUE(problems.empty()) << problems.front();
    EXPECT_TRUE(a.setOrder("WHO"));
    EXPECT_TRUE(a.seek(Value("  3")));
    EXPECT_EQ(text(a.get("CODICE")), "03000000");
}

TEST_P(MultiProcess, ReadersSeeConsistentIndexesWhileAnotherProcessWrites) {
    Scratch dir;
    std::string table = dir / "LETTURE";
    ASSERT_TRUE(createTable(table, kFields));
    {
        OpenOptions o;
        o.mode = OpenMode::Exclusive;
        Area a = open(table, o);
        ASSERT_TRUE(a.createTag("CODICE", "CODICE"));
        a.close();
    }
    constexpr int kRows = 3000;
    pid_t writer = spawn([&] {
        Area a = open(table);
        for (int i = 0; i < kRows; ++i) {
            // Codes in scrambled order, so that inserts land all over the tree.
            char code[16];
            std::snprintf(code, sizeof code, "%08d", (i * 7919) % 100003);
            if (!a.append() || !a.put("CODICE", Value(std::string(code)))) return 2;
        }
        a.close();
        return 0;
    });
    Area r = open(table);
    ASSERT_TRUE(r.used());
    EXPECT_TRUE(r.setOrder(1));
    int checks = 0, walks = 0, status = 0;
    unsigned seed = 12345;
    bool running = true;
    while (running) {
        running = waitpid(writer, &status, WNOHANG) == 0;
        uint32_t c = r.recCount();
        if (c >= 2) {
            // Every record up to the one before the last is in the index.
            seed = seed * 1103515245u + 12345u;
            uint32_t rec = 1 + (seed >> 8) % (c - 1);
            EXPECT_TRUE(r.goTo(rec));
            std::string code = text(r.get("CODICE"));
            ASSERT_TRUE(r.seek(Value(code))) << code;
            ASSERT_EQ(r.recNo(), rec);
            ++checks;
        }
        if (checks % 200 == 0) {
            std::string prev;
            for (r.goTop(); !r.eof(); r.skip()) {
                std::string k = text(r.get("CODICE"));
                ASSERT_LT(prev, k);
                prev = k;
            }
            ++walks;
        }
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_GT(checks, 0);
    RecordProperty("checks", checks);
    RecordProperty("walks", walks);
    EXPECT_EQ(r.recCount(), uint32_t(kRows));
    EXPECT_EQ(r.keyCount(), uint32_t(kRows));
    auto problems = r.checkIndexes();
    EXPECT_TRUE(problems.empty()) << problems.front();
}

// A pipe to tell the other process to go on.
struct Signal {
    int fd[2];
    Signal() { EXPECT_EQ(pipe(fd), 0); }
    ~Signal() {
        ::close(fd[0]);
        ::close(fd[1]);
    }
    void post() { EXPECT_EQ(write(fd[1], "x", 1), 1); }
    bool wait() {
        char c;
        return read(fd[0], &c, 1) == 1;
    }
};

TEST_P(MultiProcess, RefusedOpenAppendAndLockRaiseTheFlag) {
    Scratch dir;
    std::string table = dir / "BLOCCO";
    ASSERT_TRUE(createTable(table, kFields));
    {
        OpenOptions o;
        o.mode = OpenMode::Exclusive;
        Area a = open(table, o);
        EXPECT_TRUE(a.append());
        EXPECT_TRUE(a.append());
        a.close();
    }
    Signal ready, done;
    pid_t kid = spawn([&] {
        // Holds record 1 and the header (an append in progress elsewhere).
        Area a = open(table);
        if (!a.used() || !a.goTo(1) || !a.lock()) return 2;
        int fd = ::open((table + ".DBF").c_str(), O_RDWR);
        if (!locks::tryLock(fd, locks::kHeader, 1, locks::Kind::Write)) return 3;
        ready.post();
        done.wait();
        return 0;
    });
    ASSERT_TRUE(ready.wait());
    Area a = open(table);
    ASSERT_TRUE(a.used());
    EXPECT_TRUE(a.goTo(1));
    EXPECT_FALSE(a.lock());
    EXPECT_TRUE(a.goTo(2));
    EXPECT_TRUE(a.lock());
    {
        ctb::testing::ScopedAppendLockTimeout quick(0.2);
        setNetErr(false);
        EXPECT_FALSE(a.append());
        EXPECT_TRUE(netErr());
    }
    EXPECT_EQ(a.recCount(), 2u);
    EXPECT_EQ(a.recNo(), 2u);
    OpenOptions ex;
    ex.mode = OpenMode::Exclusive;
    setNetErr(false);
    EXPECT_FALSE(open(table, ex).used());
    EXPECT_TRUE(netErr());
    done.post();
    EXPECT_EQ(waitFor(kid), 0);
    EXPECT_TRUE(a.append());
    EXPECT_FALSE(netErr());
    EXPECT_EQ(a.recCount(), 3u);
    a.close();

    // A table held exclusive elsewhere refuses a shared open.
    Signal ready2, done2;
    kid = spawn([&] {
        OpenOptions o;
        o.mode = OpenMode::Exclusive;
        Area x = open(table, o);
        if (!x.used()) return 2;
        ready2.post();
        done2.wait();
        return 0;
    });
    ASSERT_TRUE(ready2.wait());
    setNetErr(false);
    EXPECT_FALSE(open(table).used());
    EXPECT_TRUE(netErr());
    done2.post();
    EXPECT_EQ(waitFor(kid), 0);
    EXPECT_TRUE(open(table).used());
}

// A table of `n` records with codes "B0000000".."B(n-1)" and two tags.
std::string batchTable(const Scratch& dir, int n) {
    std::string table = dir / "LOTTO";
    EXPECT_TRUE(createTable(table, kFields));
    OpenOptions o;
    o.mode = OpenMode::Exclusive;
    Area a = open(table, o);
    EXPECT_TRUE(a.createTag("CODICE", "CODICE"));
    EXPECT_TRUE(a.createTag("WHO", "STR(WHO,3)+CODICE", "WHO > 0"));
    for (int i = 0; i < n; ++i) {
        char code[16];
        std::snprintf(code, sizeof code, "B%07d", i);
        EXPECT_TRUE(a.append());
        EXPECT_TRUE(a.put("CODICE", Value(std::string(code))));
    }
    a.close();
    return table;
}

// Appends codes "N<from>".. in scrambled order, some with a memo.
bool appendRun(Area& a, int from, int count) {
    for (int i = from; i < from + count; ++i) {
        char code[16];
        std::snprintf(code, sizeof code, "N%07d", (i * 7919) % 100003);
        if (!a.append() || !a.put("CODICE", Value(std::string(code))) || !a.put("WHO", Value(1 + i % 7)))
            return false;
        if (i % 9 == 0 && !a.put("NOTE", Value(std::string(code) + "nota"))) return false;
    }
    return true;
}

TEST_P(MultiProcess, BatchIsSeenWholeByOtherProcesses) {
    Scratch dir;
    constexpr int kBase = 500, kNew = 2000;
    std::string table = batchTable(dir, kBase);
    Signal half, go;
    pid_t writer = spawn([&] {
        Area a = open(table);
        if (!a.beginBatch()) return 2;
        if (!appendRun(a, 0, kNew / 2)) return 3;
        // The batch sees its own records through the index.
        EXPECT_TRUE(a.setOrder("CODICE"));
        if (!a.seek(Value(std::string("N0007919"))) || a.recNo() != uint32_t(kBase + 2)) return 4;
        // An existing record changed in the batch (its lock taken as usual).
        if (!a.goTo(1) || !a.lock() || !a.put("WHO", Value(9))) return 5;
        half.post();
        go.wait();
        if (!appendRun(a, kNew / 2, kNew / 2)) return 6;
        EXPECT_TRUE(a.endBatch());
        // The last appended record stays current and locked.
        if (a.recNo() != uint32_t(kBase + kNew) || !a.isLocked()) return 7;
        if (!a.checkIndexes().empty()) return 8;
        a.close();
        return 0;
    });
    ASSERT_TRUE(half.wait());
    Area r = open(table);
    ASSERT_TRUE(r.used());
    EXPECT_TRUE(r.setOrder("CODICE"));
    // Mid-batch: the table and its index as before the batch.
    EXPECT_EQ(r.recCount(), uint32_t(kBase));
    EXPECT_FALSE(r.seek(Value(std::string("N0007919"))));
    EXPECT_TRUE(r.seek(Value(std::string("B0000250"))));
    EXPECT_EQ(r.recNo(), 251u);
    // Appends of others are refused after the wait.
    {
        ctb::testing::ScopedAppendLockTimeout quick(0.1);
        setNetErr(false);
        EXPECT_FALSE(r.append());
        EXPECT_TRUE(netErr());
    }
    EXPECT_EQ(r.recCount(), uint32_t(kBase));
    go.post();
    // While the batch ends: each read sees the state before or after.
    int status = 0, reads = 0;
    bool running = true;
    unsigned seed = 99;
    while (running) {
        running = waitpid(writer, &status, WNOHANG) == 0;
        uint32_t c = r.recCount();
        ASSERT_TRUE(c == uint32_t(kBase) || c == uint32_t(kBase + kNew)) << c;
        seed = seed * 1103515245u + 12345u;
        uint32_t rec = 1 + (seed >> 8) % c;
        EXPECT_TRUE(r.goTo(rec));
        std::string code = text(r.get("CODICE"));
        ASSERT_TRUE(r.seek(Value(code))) << code;
        ASSERT_EQ(r.recNo(), rec);
        if (++reads % 50 == 0) {
            uint32_t n = 0;
            std::string prev;
            for (r.goTop(); !r.eof(); r.skip(), ++n) {
                std::string k = text(r.get("CODICE"));
                ASSERT_LT(prev, k);
                prev = k;
            }
            ASSERT_TRUE(n == uint32_t(kBase) || n == uint32_t(kBase + kNew)) << n;
        }
    }
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(r.recCount(), uint32_t(kBase + kNew));
    EXPECT_EQ(r.keyCount(), uint32_t(kBase + kNew));
    EXPECT_TRUE(r.seek(Value(std::string("N0007919"))));
    EXPECT_TRUE(r.setOrder("WHO"));
    EXPECT_TRUE(r.seek(Value(std::string("  9B0000000"))));
    auto problems = r.checkIndexes();
    EXPECT_TRUE(problems.empty()) << problems.front();
    // Appends go on after the batch.
    EXPECT_TRUE(r.append());
    EXPECT_EQ(r.recCount(), uint32_t(kBase + kNew + 1));
}

TEST_P(MultiProcess, BatchOfAKilledProcessLeavesTheTableAsBefore) {
    Scratch dir;
    constexpr int kBase = 300;
    std::string table = batchTable(dir, kBase);
    pid_t kid = fork();
    if (kid == 0) {
        Area a = open(table);
        if (!a.beginBatch() || !appendRun(a, 0, 700)) _exit(2);
        _exit(0);   // killed mid-batch: nothing written to the index, no count
    }
    ASSERT_EQ(waitFor(kid), 0);
    Area r = open(table);
    ASSERT_TRUE(r.used());
    EXPECT_EQ(r.recCount(), uint32_t(kBase));
    auto problems = r.checkIndexes();
    EXPECT_TRUE(problems.empty()) << problems.front();
    // The records written past the count are taken over by the next appends.
    ASSERT_TRUE(r.beginBatch());
    ASSERT_TRUE(appendRun(r, 1000, 10));
    EXPECT_TRUE(r.endBatch());
    EXPECT_FALSE(r.inBatch());
    EXPECT_EQ(r.recCount(), uint32_t(kBase + 10));
    problems = r.checkIndexes();
    EXPECT_TRUE(problems.empty()) << problems.front();
    EXPECT_TRUE(r.setOrder("CODICE"));
    EXPECT_TRUE(r.seek(Value(std::string("N0018763"))));
    EXPECT_EQ(r.recNo(), uint32_t(kBase + 1));
}

// The bytes of a file at `at` (little-endian when `le`).
uint32_t fileWord(const std::string& path, long at, int len, bool le = true) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(at);
    unsigned char b[4] = {};
    in.read(reinterpret_cast<char*>(b), len);
    uint32_t v = 0;
    for (int i = 0; i < len; ++i) v = le ? v | uint32_t(b[i]) << (8 * i) : v << 8 | b[i];
    return v;
}

// A process killed after its batch wrote the keys and before it wrote the table's count
// leaves keys for records past the count (the sequence odd). The next appends take those
// record numbers with other values, in a batch or one by one: none of the dead keys stays.
TEST_P(MultiProcess, KeysOfABatchKilledBeforeItsCountGoBeforeTheirRecordsAreTaken) {
    constexpr int kBase = 300, kDead = 12;
    for (const bool batch : {true, false}) {
        SCOPED_TRACE(batch ? "batch" : "one by one");
        Scratch dir;
        std::string table = batchTable(dir, kBase);
        {
            Area a = open(table);
            ASSERT_TRUE(a.beginBatch());
            ASSERT_TRUE(appendRun(a, 0, kDead));
            ASSERT_TRUE(a.endBatch());
            a.close();
        }
        {   // the header as the kill leaves it: the count of before, the sequence odd
            std::fstream f(table + ".DBF", std::ios::in | std::ios::out | std::ios::binary);
            ASSERT_TRUE(f.is_open());
            const uint32_t count = kBase, seq = fileWord(table + ".DBF", 24, 4) | 1;
            f.seekp(4);
            f.write(reinterpret_cast<const char*>(&count), 4);
            f.seekp(24);
            f.write(reinterpret_cast<const char*>(&seq), 4);
        }
        pid_t kid = spawn([&] {
            Area r = open(table);
            if (!r.used() || r.recCount() != uint32_t(kBase)) return 2;
            if (batch && !r.beginBatch()) return 3;
            if (!batch) {   // a key changed first: the dead keys still wait for the appends
                if (!r.goTo(1) || !r.lock() || !r.put("CODICE", Value(std::string("A0000001")))) return 6;
                r.unlock();
            }
            if (!appendRun(r, 500, kDead - 2)) return 4;
            if (batch && !r.endBatch()) return 5;
            r.close();
            return 0;
        });
        ASSERT_EQ(waitFor(kid), 0);
        Area r = open(table);
        ASSERT_TRUE(r.used());
        EXPECT_EQ(r.recCount(), uint32_t(kBase + kDead - 2));
        auto problems = r.checkIndexes();
        EXPECT_TRUE(problems.empty()) << problems.front();
        ASSERT_TRUE(r.setOrder("CODICE"));
        for (int i = 0; i < kDead; ++i) {
            char code[16];
            std::snprintf(code, sizeof code, "N%07d", (i * 7919) % 100003);
            EXPECT_FALSE(r.seek(Value(std::string(code)))) << code << " at " << r.recNo();
        }
        EXPECT_TRUE(r.seek(Value(std::string("N0059383"))));   // the first of the new ones
        EXPECT_EQ(r.recNo(), uint32_t(kBase + 1));
        uint32_t keys = 0;
        for (r.goTop(); !r.eof(); r.skip(1)) ++keys;
        EXPECT_EQ(keys, uint32_t(kBase + kDead - 2));
    }
}


// An exclusive run whose keys change more of the index's pages than the page cache holds writes
// them as it goes, holding no more than the bound; killed, it leaves every record it appended (and their texts) and an index
// whose tags hold part of the run's keys in order, which a rebuild makes whole.
TEST_P(MultiProcess, ExclusiveRunKilledBeyondTheCacheBoundLeavesItsRecords) {
    Scratch dir;
    constexpr int kBase = 40000, kNew = 30000;
    std::string table = batchTable(dir, 0);
    {
        OpenOptions o;
        o.mode = OpenMode::Exclusive;
        Area a = open(table, o);
        ASSERT_TRUE(appendRun(a, 0, kBase));   // the run's codes fall among these
        a.close();
    }
    const std::string cdx = table + ".CDX";
    const uint32_t counter = fileWord(cdx, 8, 4, false);
    pid_t kid = fork();
    if (kid == 0) {
        setIndexCacheLimit(size_t(1) << 20);
        OpenOptions o;
        o.mode = OpenMode::Exclusive;
        Area a = open(table, o);
        if (!a.used()) _exit(2);
        size_t most = 0;   // the pages held, all along the run
        for (int i = kBase; i < kBase + kNew; ++i) {
            if (!appendRun(a, i, 1)) _exit(2);
            most = std::max(most, indexCacheUse());
        }
        if (most > (size_t(3) << 19)) _exit(4);
        _exit(fileWord(cdx, 8, 4, false) != counter ? 0 : 3);   // killed after pages were written
    }
    ASSERT_EQ(waitFor(kid), 0);
    Area r = open(table);
    ASSERT_TRUE(r.used());
    EXPECT_EQ(r.recCount(), uint32_t(kBase + kNew));
    EXPECT_TRUE(r.goTo(9 * 7000 + 1));   // appended late in the run, with a text
    EXPECT_EQ(text(r.get("NOTE")), text(r.get("CODICE")) + "nota");
    EXPECT_TRUE(r.setOrder("CODICE"));
    uint32_t n = 0;
    std::string prev;
    for (r.goTop(); !r.eof(); r.skip()) {
        const std::string code = text(r.get("CODICE"));
        EXPECT_LE(prev, code);
        prev = code;
        ++n;
    }
    EXPECT_GT(n, uint32_t(kBase));   // part of the run's keys were written
    EXPECT_LT(n, uint32_t(kBase + kNew));
    r.close();
    OpenOptions o;
    o.mode = OpenMode::Exclusive;
    Area x = open(table, o);
    const std::vector<TagSpec> tags = {{"CODICE", "CODICE"}, {"WHO", "STR(WHO,3)+CODICE", "WHO > 0"}};
    ASSERT_TRUE(x.rebuildIndex(tags, false));
    const auto problems = x.checkIndexes();
    EXPECT_TRUE(problems.empty()) << problems.front();
    EXPECT_TRUE(x.setOrder("CODICE"));
    EXPECT_EQ(x.keyCount(), uint32_t(kBase + kNew));
}

// A batch larger than the index page cache's bound: the leaves it makes past the end of the
// index leave memory written (nothing points at them yet), other processes still see the
// table and the index of before, and the batch ends complete; killed, it leaves the table as
// it was. The table and memo files end where their last record and text end.
TEST_P(MultiProcess, BatchBeyondTheCacheBoundStaysBoundedAndWhole) {
    for (const bool kill : {false, true}) {
        SCOPED_TRACE(kill ? "killed" : "ended");
        Scratch dir;
        constexpr int kBase = 200, kNew = 40000;
        std::string table = batchTable(dir, kBase);
        const std::string cdx = table + ".CDX", fpt = table + ".FPT";
        const auto cdxBefore = std::filesystem::file_size(cdx);
        Signal half, go;
        pid_t writer = spawn([&] {
            setIndexCacheLimit(size_t(1) << 20);
            Area a = open(table);
            if (!a.beginBatch() || !appendRun(a, 0, kNew)) return 2;
            if (indexCacheUse() > (size_t(3) << 19)) return 3;   // bounded while the batch goes on
            if (std::filesystem::file_size(cdx) <= cdxBefore) return 4;   // leaves written ahead
            half.post();
            go.wait();
            if (kill) _exit(0);
            if (!a.endBatch()) return 5;
            a.close();
            return 0;
        });
        ASSERT_TRUE(half.wait());
        {
            Area r = open(table);
            ASSERT_TRUE(r.used());
            EXPECT_EQ(r.recCount(), uint32_t(kBase));
            EXPECT_TRUE(r.setOrder("CODICE"));
            EXPECT_FALSE(r.seek(Value(std::string("N0007919"))));
            uint32_t n = 0;
            for (r.goTop(); !r.eof(); r.skip()) ++n;
            EXPECT_EQ(n, uint32_t(kBase));
        }
        go.post();
        ASSERT_EQ(waitFor(writer), 0);
        Area r = open(table);
        ASSERT_TRUE(r.used());
        const uint32_t total = kill ? kBase : kBase + kNew;
        EXPECT_EQ(r.recCount(), total);
        // Killed, the leaves its batch wrote ahead are lost pages (reported;
        // a rebuild gives them back); ended, none.
        auto onlyLost = [&](const std::vector<std::string>& problems) {
            if (!kill) return problems.empty();
            return problems.size() == 1 && problems[0].find("pagine perse") != std::string::npos;
        };
        auto problems = r.checkIndexes();
        EXPECT_TRUE(onlyLost(problems)) << (problems.empty() ? "" : problems.front());
        EXPECT_TRUE(r.setOrder("CODICE"));
        EXPECT_EQ(r.keyCount(), total);
        EXPECT_EQ(r.seek(Value(std::string("N0007919"))), !kill);
        if (!kill) {
            EXPECT_EQ(r.recNo(), uint32_t(kBase + 2));
            const std::string dbf = table + ".DBF";
            EXPECT_EQ(std::filesystem::file_size(dbf),
                      fileWord(dbf, 8, 2) + uint64_t(total) * fileWord(dbf, 10, 2) + 1);
            // the blocks taken ahead for the batch's texts and not used were given back
            EXPECT_EQ(uint64_t(fileWord(fpt, 0, 4, false)) * 64, (std::filesystem::file_size(fpt) + 63) / 64 * 64);
            EXPECT_TRUE(r.goTo(kBase + 1 + 9 * 100));
            EXPECT_EQ(text(r.get("NOTE")), text(r.get("CODICE")) + "nota");
        }
        // Appends and batches go on.
        ASSERT_TRUE(r.beginBatch());
        ASSERT_TRUE(appendRun(r, 90000, 10));
        EXPECT_TRUE(r.endBatch());
        EXPECT_EQ(r.recCount(), total + 10);
        problems = r.checkIndexes();
        EXPECT_TRUE(onlyLost(problems)) << (problems.empty() ? "" : problems.front());
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, MultiProcess, ::testing::Values(NetworkMode::Off, NetworkMode::On),
                         [](const auto& info) { return info.param == NetworkMode::On ? "Rete" : "Locale"; });

}  // namespace
}  // namespace ctb::dbf
