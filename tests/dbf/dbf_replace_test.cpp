// Pack and index rebuild replace the files whole: names and the letter case
// of their extensions are kept, a failed write or a kill at any moment leaves
// the old files or the new ones, and an open finishes a replacement left
// half done.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <random>
#include <set>
#include <thread>

#include "dbf/fileio.h"
#include "dbf/helpers.h"
#include "dbf/netfs.h"
#include "dbf_test_util.h"

namespace ctb::dbf {
namespace {

using dbftest::exclusive;
using dbftest::Scratch;
namespace fs = std::filesystem;

const std::vector<IndexDef> kTags = {{1, "CODICE", std::nullopt}, {2, "DESCR+STR(CODICE,6)", std::nullopt}};

// A table of `n` records (CODICE 1..n), every third one deleted, with its index.
void makeTable(const std::string& base, int n) {
    std::vector<FieldInfo> f = {{"CODICE", 'N', 6, 0}, {"DESCR", 'C', 20, 0}, {"NOTE", 'M', 10, 0}};
    ASSERT_TRUE(createTable(base, f));
    Area a = open(base, exclusive());
    ASSERT_TRUE(a.used());
    for (int i = 1; i <= n; ++i) {
        ASSERT_TRUE(a.append());
        EXPECT_TRUE(a.put("CODICE", Value(int64_t(i))));
        EXPECT_TRUE(a.put("DESCR", Value("R" + std::to_string(i % 17))));
        if (i % 5 == 0) {
            EXPECT_TRUE(a.put("NOTE", Value("nota " + std::to_string(i))));
        }
        if (i % 3 == 0) {
            EXPECT_TRUE(a.deleteRecord());
        }
    }
    a.close();
    ASSERT_GE(packAndReindex(base, kTags, "prova"), 0);
}

// Live codes, checked for duplicates, with every tag walked against the records.
struct State {
    std::multiset<int64_t> live;
    std::vector<std::string> problems;
    uint32_t count = 0;
};
State readState(const std::string& base) {
    State s;
    setDeletedHidden(false);
    Area a = open(base);
    EXPECT_TRUE(a.used());
    s.count = a.recCount();
    for (uint32_t r = 1; r <= s.count; ++r) {
        EXPECT_TRUE(a.goTo(r));
        if (!a.deleted()) s.live.insert(a.get("CODICE").asDecimal().toInt64());
    }
    s.problems = a.checkIndexes();
    if (a.orderCount() != 2) s.problems.push_back("tag mancanti: " + std::to_string(a.orderCount()));
    a.close();
    setDeletedHidden(true);
    return s;
}

std::multiset<int64_t> expectedLive(int n) {
    std::multiset<int64_t> s;
    for (int i = 1; i <= n; ++i)
        if (i % 3 != 0) s.insert(i);
    return s;
}

TEST(FileReplacement, KeepsNamesAndTheLetterCaseOfExtensions) {
    Scratch dir;
    struct Case {
        const char* table;
        const char* index;   // name the index has before the rebuild ("" none)
    } cases[] = {{"TEST.DBF", "TEST.cdx"}, {"lower.dbf", ""}, {"Mixed.Dbf", "MIXED.CDX"}};
    for (const Case& c : cases) {
        std::vector<FieldInfo> f = {{"CODICE", 'N', 6, 0}};
        ASSERT_TRUE(createTable(dir / c.table, f));
        if (*c.index) {
            Area a = open(dir / c.table, exclusive());
            ASSERT_TRUE(a.createTag("T1", "CODICE"));
            a.close();
            fs::path made = fs::path(dir / c.table).replace_extension(".CDX");
            if (fs::path(made).filename() != c.index) fs::rename(made, dir / c.index);
        }
        const std::vector<IndexDef> one = {{1, "CODICE", std::nullopt}};
        ASSERT_GE(packAndReindex(dir / c.table, one, "prova"), 0) << c.table;
        std::set<std::string> names;
        for (auto& e : fs::directory_iterator(dir.path)) names.insert(e.path().filename().string());
        const std::string stem = fs::path(c.table).stem().string();
        std::string want = *c.index ? c.index : stem + ".cdx";
        EXPECT_TRUE(names.count(c.table)) << c.table;
        EXPECT_TRUE(names.count(want)) << want;
        for (auto& n : names) EXPECT_EQ(n.find(".new"), std::string::npos) << n;
        for (auto& e : fs::directory_iterator(dir.path)) fs::remove(e.path());
    }
}

TEST(FileReplacement, PackKeepsLiveRecordsMemosAndTags) {
    Scratch dir;
    const std::string t = dir / "PACKED";
    makeTable(t, 300);
    State s = readState(t);
    EXPECT_EQ(s.count, 200u);
    EXPECT_EQ(s.live, expectedLive(300));
    EXPECT_TRUE(s.problems.empty()) << s.problems.front();
    Area a = open(t);
    EXPECT_TRUE(a.setOrder(1));
    ASSERT_TRUE(a.seek(Value(int64_t(10)), false));
    EXPECT_EQ(dbftest::text(a.get("NOTE")), "nota 10");
    a.close();
}

// A table read in several large pieces (wide records, a run of deleted ones
// longer than a piece): the pack keeps the live records in their order and
// every tag holds them, mapped or read as on a share.
TEST(FileReplacement, APackOverManyPiecesKeepsTheLiveRecordsInOrder) {
    for (NetworkMode mode : {NetworkMode::Off, NetworkMode::On}) {
        struct Mode {
            NetworkMode before = networkMode();
            explicit Mode(NetworkMode m) { setNetworkMode(m); }
            ~Mode() { setNetworkMode(before); }
        } scoped(mode);
        Scratch dir;
        const std::string t = dir / "WIDE";
        const std::vector<FieldInfo> f = {{"CODICE", 'N', 6, 0}, {"DESCR", 'C', 193, 0}};
        ASSERT_TRUE(createTable(t, f));
        const int n = 60000;
        auto live = [](int i) { return i % 7 != 0 && (i <= 20000 || i > 45000); };
        std::vector<int64_t> want;
        {
            Area a = open(t, exclusive());
            ASSERT_TRUE(a.used());
            for (int i = 1; i <= n; ++i) {
                ASSERT_TRUE(a.append());
                ASSERT_TRUE(a.put("CODICE", Value(int64_t(i))));
                ASSERT_TRUE(a.put("DESCR", Value("R" + std::to_string(i % 17))));
                if (!live(i)) ASSERT_TRUE(a.deleteRecord());
                else want.push_back(i);
            }
            a.close();
        }
        ASSERT_EQ(packAndReindex(t, kTags, "prova"), long(want.size()));
        setDeletedHidden(false);
        Area a = open(t);
        ASSERT_TRUE(a.used());
        ASSERT_EQ(a.recCount(), want.size());
        std::vector<int64_t> got;
        for (uint32_t r = 1; r <= a.recCount(); ++r) {
            ASSERT_TRUE(a.goTo(r));
            EXPECT_FALSE(a.deleted());
            got.push_back(a.get("CODICE").asDecimal().toInt64());
        }
        EXPECT_TRUE(got == want) << "network " << int(mode);
        const std::vector<std::string> problems = a.checkIndexes();
        EXPECT_TRUE(problems.empty()) << problems.front();
        EXPECT_EQ(a.orderCount(), 2);
        a.close();
        setDeletedHidden(true);
    }
}

// Every write of a rebuild failing in turn (whole or short): the table and its
// index stay as they were, and the next rebuild goes through.
TEST(FileReplacement, AFailedWriteLeavesTheOldFiles) {
    Scratch dir;
    const std::string t = dir / "FAULT";
    makeTable(t, 120);
    // The deleted records come back, so that every rebuild packs.
    auto undelete = [&] {
        setDeletedHidden(false);
        Area a = open(t, exclusive());
        for (uint32_t r = 1; r <= a.recCount(); ++r) {
            EXPECT_TRUE(a.goTo(r));
            if (a.get("CODICE").asDecimal().toInt64() % 2 == 0) {
                EXPECT_TRUE(a.deleteRecord());
            }
        }
        a.close();
        setDeletedHidden(true);
    };
    undelete();
    const State before = readState(t);
    setWriteFault(0);
    ASSERT_GE(packAndReindex(t, kTags, "prova"), 0);
    const long writes = writeCalls();
    ASSERT_GE(writes, 2);   // the new table and its index
    // Back to the state before, then every write broken in turn.
    for (long nth = 1; nth <= writes; ++nth) {
        for (bool shortWrite : {false, true}) {
            for (auto& e : fs::directory_iterator(dir.path)) fs::remove(e.path());
            makeTable(t, 120);
            undelete();
            dbftest::ErrorLog log;
            setWriteFault(nth, shortWrite);
            long r = packAndReindex(t, kTags, "prova");
            setWriteFault(0);
            EXPECT_EQ(r, -1) << nth;
            State after = readState(t);
            EXPECT_EQ(after.live, before.live) << "write " << nth;
            EXPECT_EQ(after.count, before.count) << "write " << nth;
            EXPECT_TRUE(after.problems.empty()) << "write " << nth << ": " << after.problems.front();
            EXPECT_GE(packAndReindex(t, kTags, "prova"), 0);
        }
    }
}

// A child rebuilds and packs the table over and over; it is killed at random
// moments.  After each kill the next open finds the old files or the new
// ones: no record live twice or lost, every tag complete.
TEST(FileReplacement, AKillAtAnyMomentLeavesOldOrNewFiles) {
    Scratch dir;
    const std::string t = dir / "KILLED";
    const int n = 3000;
    makeTable(t, n);
    const std::multiset<int64_t> want = expectedLive(n);
    std::mt19937 rng(20261214);
    int kills = 0, finishedBefore = 0;
    for (int round = 0; round < 40; ++round) {
        // Deleted records again, so that the first rebuild of the child
        // writes a new table; the later ones write only the index.
        {
            Area a = open(t, exclusive());
            ASSERT_TRUE(a.used());
            for (int i = 0; i < 300; ++i) {
                ASSERT_TRUE(a.append());
                EXPECT_TRUE(a.put("CODICE", Value(int64_t(900000 + i))));
                EXPECT_TRUE(a.put("DESCR", Value("X" + std::to_string(i % 11))));
                EXPECT_TRUE(a.deleteRecord());
            }
            a.close();
        }
        pid_t pid = fork();
        if (pid == 0) {
            for (;;) packAndReindex(t, kTags, "prova");
        }
        std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(500, 60000)(rng)));
        kill(pid, SIGKILL);
        int st = 0;
        waitpid(pid, &st, 0);
        if (WIFSIGNALED(st)) ++kills; else ++finishedBefore;
        State s = readState(t);
        ASSERT_EQ(s.live, want) << "round " << round;
        ASSERT_TRUE(s.problems.empty()) << "round " << round << ": " << s.problems.front();
    }
    std::printf("rebuild kills: %d, no duplicate or lost record, every tag consistent\n", kills);
}

// Runs `what` in a child process (its files closed at its end): its exit
// status, 0 when nothing failed there.
int inChild(const std::function<void()>& what) {
    pid_t pid = fork();
    if (pid == 0) {
        what();
        closeAll();
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : 99;
}

// The index pages a closed table leaves for its next open in the same
// process are taken only while the index is as it was: what another
// process wrote since (after the close, or before it while the table was
// open here), a pack in its place and a rebuild by this process are read
// anew, in a numeric tag and in a character one.
TEST(KeptIndexPages, AnOpenAgainReadsWhatOthersWroteSince) {
    Scratch dir;
    const std::string t = dir / "PAGINE";
    makeTable(t, 3000);
    // The keys of both tags walked in order against the records read one by
    // one, and every code sought.
    auto agrees = [&](Area& a, const std::string& when) {
        std::vector<std::pair<std::string, int64_t>> records;
        for (uint32_t r = 1; r <= a.recCount(); ++r) {
            ASSERT_TRUE(a.goTo(r));
            if (a.deleted()) continue;
            std::string d = dbftest::text(a.get("DESCR"));
            records.emplace_back(d, a.get("CODICE").asDecimal().toInt64());
        }
        std::vector<int64_t> byCode;
        for (auto& [d, c] : records) byCode.push_back(c);
        std::sort(byCode.begin(), byCode.end());
        std::sort(records.begin(), records.end());
        ASSERT_TRUE(a.setOrder(1));
        std::vector<int64_t> walked;
        for (a.goTop(); !a.eof(); a.skip()) walked.push_back(a.get("CODICE").asDecimal().toInt64());
        EXPECT_EQ(walked, byCode) << when;
        for (size_t i = 0; i < byCode.size(); i += 37) {
            EXPECT_TRUE(a.seek(Value(byCode[i]), false)) << when << ": " << byCode[i];
            EXPECT_EQ(a.get("CODICE").asDecimal().toInt64(), byCode[i]) << when;
        }
        ASSERT_TRUE(a.setOrder(2));
        std::vector<std::pair<std::string, int64_t>> walked2;
        for (a.goTop(); !a.eof(); a.skip())
            walked2.emplace_back(dbftest::text(a.get("DESCR")), a.get("CODICE").asDecimal().toInt64());
        EXPECT_EQ(walked2, records) << when;
    };
    auto check = [&](const std::string& when) {
        Area a = open(t);
        ASSERT_TRUE(a.used());
        agrees(a, when);
        a.close();
    };
    check("first");
    check("again, nothing changed");
    auto change = [&](int64_t from, int64_t to, const char* descr) {
        return [=] {
            Area a = open(t);
            ASSERT_TRUE(a.setOrder(1));
            ASSERT_TRUE(a.seek(Value(from), false));
            const uint32_t r = a.recNo();
            ASSERT_TRUE(a.lockRecord(r, false));
            EXPECT_TRUE(a.put("CODICE", Value(to)));
            EXPECT_TRUE(a.put("DESCR", Value(descr)));
            a.unlock();
            for (int i = 0; i < 40; ++i) {
                ASSERT_TRUE(a.append());
                EXPECT_TRUE(a.put("CODICE", Value(to + 1 + i)));
                EXPECT_TRUE(a.put("DESCR", Value(descr)));
            }
            a.close();
        };
    };
    ASSERT_EQ(inChild(change(2, 7000, "A")), 0);
    check("after another process's changes");
    {
        Area a = open(t);
        agrees(a, "before another process's changes");
        ASSERT_EQ(inChild(change(4, 8000, "B")), 0);   // while this one has the index open
        a.close();
    }
    check("after another process's changes while open here");
    ASSERT_EQ(inChild([&] {
                  Area a = open(t, exclusive());
                  ASSERT_TRUE(a.goTo(1));
                  EXPECT_TRUE(a.deleteRecord());
                  a.close();
                  EXPECT_GE(packAndReindex(t, kTags, "prova"), 0);
              }),
              0);
    check("after a pack by another process");
    {
        Area a = open(t, exclusive());
        ASSERT_TRUE(a.goTo(5));
        EXPECT_TRUE(a.deleteRecord());
        a.close();
        EXPECT_GE(packAndReindex(t, kTags, "prova"), 0);
    }
    check("after a pack here");
}

// A table opened again in the same process reads what other processes did
// to it since its last close: a record changed, records appended, the file
// replaced by a pack, the file grown past what the previous open mapped.
TEST(FileReplacement, AnOpenAfterACloseReadsWhatOthersDidSince) {
    Scratch dir;
    const std::string t = dir / "RIAPRI";
    makeTable(t, 30);   // 20 live records, codes 1..29 without the thirds
    // What the table holds now: the count, the codes of the records in file
    // order, and the description of record 2.
    auto read = [&](uint32_t& count, std::string& descr2, int64_t& lastCode) {
        Area a = open(t);
        ASSERT_TRUE(a.used());
        count = a.recCount();
        ASSERT_TRUE(a.goTo(2));
        descr2 = dbftest::text(a.get("DESCR"));
        descr2.erase(descr2.find_last_not_of(' ') + 1);
        ASSERT_TRUE(a.goTo(count));
        lastCode = a.get("CODICE").asDecimal().toInt64();
        a.close();
    };
    uint32_t count = 0;
    std::string descr;
    int64_t last = 0;
    read(count, descr, last);
    ASSERT_EQ(count, 20u);
    ASSERT_EQ(descr, "R2");

    struct Step {
        const char* what;
        std::function<void()> other;   // another process's work
        uint32_t count;
        const char* descr2;
        int64_t lastCode;
    };
    const std::vector<Step> steps = {
        {"a record changed and two appended",
         [&] {
             Area a = open(t);
             ASSERT_TRUE(a.goTo(2));
             ASSERT_TRUE(a.lockRecord(2, false));
             EXPECT_TRUE(a.put("DESCR", Value("CAMBIATO")));
             a.unlock();
             for (int i = 0; i < 2; ++i) {
                 ASSERT_TRUE(a.append());
                 EXPECT_TRUE(a.put("CODICE", Value(int64_t(500 + i))));
             }
         },
         22, "CAMBIATO", 501},
        {"the table packed (a new file in its place)",
         [&] {
             Area a = open(t, exclusive());
             ASSERT_TRUE(a.goTo(1));
             EXPECT_TRUE(a.deleteRecord());
             a.close();
             EXPECT_GE(packAndReindex(t, kTags, "prova"), 0);
         },
         21, "R4", 501},
        {"the table grown by megabytes",
         [&] {
             Area a = open(t, exclusive());
             for (int i = 0; i < 120000; ++i) {
                 ASSERT_TRUE(a.append());
                 EXPECT_TRUE(a.put("CODICE", Value(int64_t(1000 + i))));
             }
         },
         120021, "R4", 120999},
    };
    for (const Step& s : steps) {
        ASSERT_EQ(inChild(s.other), 0) << s.what;
        read(count, descr, last);
        EXPECT_EQ(count, s.count) << s.what;
        EXPECT_EQ(descr, s.descr2) << s.what;
        EXPECT_EQ(last, s.lastCode) << s.what;
    }
}

}  // namespace
}  // namespace ctb::dbf

namespace ctb::dbf {
namespace {

// A glance at an index (read from the files alone) tells what an open tells:
// the tags in order, a tag that no longer fits the table's fields, an index
// that is not there.
TEST(IndexGlance, TellsWhatAnOpenTells) {
    Scratch dir;
    const std::string t = dir / "GLANCE";
    makeTable(t, 20);
    Area a = open(t);
    ASSERT_EQ(a.orderCount(), 2);
    auto g = glanceAtIndex(t);
    ASSERT_TRUE(g.has_value());
    EXPECT_EQ(g->tags, (std::vector<std::string>{a.orderName(1), a.orderName(2)}));
    EXPECT_EQ(g->problem, "");
    a.close();
    // The same table with a shorter DESCR under the old index: its second
    // tag's key no longer has the stored length.
    const std::string narrow = dir / "NARROW";
    ASSERT_TRUE(createTable(narrow, std::vector<FieldInfo>{{"CODICE", 'N', 6, 0}, {"DESCR", 'C', 10, 0}}));
    fs::copy_file(t + ".CDX", narrow + ".CDX");
    g = glanceAtIndex(narrow);
    ASSERT_TRUE(g.has_value());
    EXPECT_EQ(g->tags.size(), 2u);
    EXPECT_NE(g->problem, "");
    Area b = open(narrow);
    EXPECT_NE(b.indexProblem(), "");
    b.close();
    fs::remove(narrow + ".CDX");
    EXPECT_FALSE(glanceAtIndex(narrow).has_value());
    EXPECT_FALSE(glanceAtIndex(dir / "MISSING").has_value());
}

}  // namespace
}  // namespace ctb::dbf
