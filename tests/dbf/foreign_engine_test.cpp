// Another FoxPro-compatible program on the same table: a second process
// writing as such an engine does (index pages and the index file's change
// counter, never this program's own header bytes or deletion mark; deletes
// and recalls by the flag alone; memo blocks under the other engines' lock
// byte) while this program appends, rewrites memo texts and reads the index
// without its lock.  Every index stays consistent, every record keeps its
// own memo text, and the other program's deletions are in the counts after
// a list's refresh and after an open.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "dbf/cdx.h"
#include "dbf/dbffile.h"
#include "dbf/engine.h"
#include "dbf/locks.h"
#include "dbf_test_util.h"
#include "key_check.h"
#include "support/fork.h"

namespace ctb::dbf {
namespace {

using dbftest::Scratch;
using dbftest::text;

const std::vector<FieldInfo> kFields = {{"CODICE", 'C', 8, 0}, {"NOTE", 'M', 10, 0}};

std::string code(unsigned v) {
    char b[16];
    std::snprintf(b, sizeof b, "%08u", v % 100000000u);
    return b;
}

// A memo text naming its record and who wrote it, long enough to take new
// blocks when it grows.
std::string memo(char who, uint32_t rec, int len) { return std::string(1, who) + std::to_string(rec) + "|" + std::string(size_t(len), who); }

bool ownMemo(const std::string& t, uint32_t rec) {
    if (t.empty()) return true;
    const std::string head = std::to_string(rec) + "|";
    return (t[0] == 'P' || t[0] == 'F') && t.compare(1, head.size(), head) == 0;
}

TEST(ForeignEngine, IndexesMemosAndCountsStayRightBesideAnotherProgram) {
    Scratch dir;
    const std::string table = dir / "CONDIVISA";
    ASSERT_TRUE(createTable(table, kFields));
    {
        Area a = open(table, dbftest::exclusive());
        ASSERT_TRUE(a.createTag("CODICE", "CODICE"));
        for (uint32_t i = 1; i <= 400; ++i) {
            ASSERT_TRUE(a.append());
            ASSERT_TRUE(a.put("CODICE", Value(code(i * 7919u))));
        }
        a.close();
    }
    const pid_t other = ctb::testing::spawn([&] {
        setForeignEngineForTests(true);
        Area a = open(table);
        if (!a.used()) return 2;
        unsigned seed = 99;
        for (int i = 0; i < 700; ++i) {
            seed = seed * 1103515245u + 12345u;
            const uint32_t r = 1 + (seed >> 8) % 400;
            if (!a.goTo(r)) return 3;
            bool had = false;
            for (int t = 0; t < 20000 && !(had = a.lock()); ++t) usleep(100);
            if (!had) return 4;
            bool ok = a.put("CODICE", Value(code(seed)));
            if (i % 3 == 0) ok = ok && a.put("NOTE", Value(memo('F', r, 40 + i % 300)));
            if (i % 11 == 0) ok = ok && a.deleteRecord();
            if (i % 17 == 0) ok = ok && a.recall();
            ok = ok && a.commit();
            a.unlock();
            if (!ok) return 5;
        }
        a.close();
        return 0;
    });
    Area a = open(table);
    ASSERT_TRUE(a.used());
    ASSERT_TRUE(a.setOrder(1));
    unsigned seed = 7;
    int status = 0, checks = 0;
    for (uint32_t n = 0; waitpid(other, &status, WNOHANG) == 0 || n < 50; ++n) {
        // Appends with memo texts, rewrites of memo texts, lock-free seeks.
        ASSERT_TRUE(a.append());
        const uint32_t rec = a.recNo();
        ASSERT_TRUE(a.put("CODICE", Value(code(rec * 31u + 5u))));
        ASSERT_TRUE(a.put("NOTE", Value(memo('P', rec, 20 + int(n % 200)))));
        ASSERT_TRUE(a.commit());
        a.unlock();
        seed = seed * 1103515245u + 12345u;
        const uint32_t r = 401 + (seed >> 8) % (rec - 400);
        ASSERT_TRUE(a.goTo(r));
        if (a.lock()) {
            ASSERT_TRUE(a.put("NOTE", Value(memo('P', r, 30 + int(seed % 400)))));
            ASSERT_TRUE(a.commit());
            a.unlock();
        }
        ASSERT_TRUE(a.goTo(r));
        const std::string k = text(a.get("CODICE"));
        ASSERT_TRUE(a.seek(Value(k))) << k;
        ++checks;
        if (n > 5000) break;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_GT(checks, 0);
    auto problems = a.checkIndexes();
    EXPECT_TRUE(problems.empty()) << problems.front();
    // Every record keeps its own memo text.
    const bool hiddenBefore = deletedHidden();
    setDeletedHidden(false);
    for (uint32_t r = 1; r <= a.recCount(); ++r) {
        ASSERT_TRUE(a.goTo(r));
        EXPECT_TRUE(ownMemo(text(a.get("NOTE")), r)) << "record " << r << ": " << text(a.get("NOTE")).substr(0, 12);
    }
    // The other program's deletions in the counts.
    uint32_t live = 0;
    for (uint32_t r = 1; r <= a.recCount(); ++r) {
        ASSERT_TRUE(a.goTo(r));
        live += a.deleted() ? 0 : 1;
    }
    ASSERT_LT(live, a.recCount());
    setDeletedHidden(true);
    EXPECT_TRUE(a.refreshCountsIfChanged());   // what a list's refresh does
    EXPECT_EQ(a.keyCount(), live);
    EXPECT_FALSE(a.refreshCountsIfChanged());   // nothing changed since
    a.close();
    Area b = open(table);
    ASSERT_TRUE(b.setOrder(1));
    EXPECT_EQ(b.keyCount(), live);
    b.close();
    setDeletedHidden(hiddenBefore);
}

// A list open here while the other program deletes and recalls records by
// their flag alone: its refresh finds the table changed and counts and
// places the keys as they are now.
TEST(ForeignEngine, AListsRefreshCountsTheOtherProgramsDeletions) {
    Scratch dir;
    const std::string table = dir / "ELENCO";
    ASSERT_TRUE(createTable(table, kFields));
    {
        Area a = open(table, dbftest::exclusive());
        ASSERT_TRUE(a.createTag("CODICE", "CODICE"));
        for (uint32_t i = 1; i <= 300; ++i) {
            ASSERT_TRUE(a.append());
            ASSERT_TRUE(a.put("CODICE", Value(code(i))));
        }
        a.close();
    }
    const bool hiddenBefore = deletedHidden();
    setDeletedHidden(true);
    Area a = open(table);
    ASSERT_TRUE(a.setOrder(1));
    a.refreshCountsIfChanged();
    ASSERT_EQ(a.keyCount(), 300u);
    ASSERT_TRUE(a.goTo(200));
    ASSERT_EQ(a.keyNo(), 200u);
    usleep(20 * 1000);   // past the clock tick of the file's modification time
    const pid_t other = ctb::testing::spawn([&] {
        setForeignEngineForTests(true);
        Area b = open(table);
        for (uint32_t r = 10; r <= 100; r += 10) {
            if (!b.goTo(r) || !b.lock() || !b.deleteRecord() || !b.commit()) return 2;
            b.unlock();
        }
        b.close();
        return 0;
    });
    ASSERT_EQ(ctb::testing::waitFor(other), 0);
    EXPECT_TRUE(a.refreshCountsIfChanged());
    EXPECT_EQ(a.keyCount(), 290u);
    ASSERT_TRUE(a.goTo(200));
    EXPECT_EQ(a.keyNo(), 190u);
    EXPECT_FALSE(a.refreshCountsIfChanged());
    a.close();
    setDeletedHidden(hiddenBefore);
}

// The other program reads each tag's root when it opens the index and after
// its own updates only.  Our appends meanwhile grow every tag by a level
// (the roots split): the roots stay on their pages, so its next update
// descends from a real root, and every key of every tag is right afterwards
// for both programs.
TEST(ForeignEngine, TagRootsStayWhereTheOtherProgramReadThem) {
    Scratch dir;
    const std::string table = dir / "RADICI";
    const std::vector<FieldInfo> fields = {{"CODICE", 'C', 8, 0}, {"NOME", 'C', 20, 0}};
    const dbftest::TagList tags = {{"CODICE", "CODICE"}, {"NOME", "NOME"}, {"NOMECOD", "NOME+CODICE"}};
    ASSERT_TRUE(createTable(table, fields));
    {
        Area a = open(table, dbftest::exclusive());
        for (const auto& [tag, expr] : tags) ASSERT_TRUE(a.createTag(tag, expr));
        for (uint32_t i = 1; i <= 20; ++i) {
            ASSERT_TRUE(a.append());
            ASSERT_TRUE(a.put("CODICE", Value(code(i * 37u))));
            ASSERT_TRUE(a.put("NOME", Value("N" + code(i * 53u))));
        }
        a.close();
    }
    const std::string cdxPath = resolveFile(table, ".CDX");
    const auto roots = [&] {
        std::vector<uint32_t> r;
        const int fd = ::open(cdxPath.c_str(), O_RDONLY);
        auto f = CdxFile::open(fd, cdxPath);
        for (int i = 0; i < f->tagCount(); ++i) r.push_back(f->tag(i).rootOffset);
        f.reset();
        ::close(fd);
        return r;
    };
    const std::vector<uint32_t> before = roots();
    int ready[2], go[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(go), 0);
    constexpr uint32_t kOurs = 600, kTheirs = 30;
    const pid_t other = ctb::testing::spawn([&] {
        setForeignEngineForTests(true);
        Area b = open(table);
        if (!b.used() || !b.setOrder("NOMECOD") || !b.seek(Value("N"))) return 2;
        char c = 'r';
        if (write(ready[1], &c, 1) != 1 || read(go[0], &c, 1) != 1) return 3;
        // Its update after ours: rewrites and appends, keys all over each tree.
        for (uint32_t i = 0; i < kTheirs; ++i) {
            const uint32_t r = 1 + i * 19 % (20 + kOurs);
            if (!b.goTo(r) || !b.lock() || !b.put("CODICE", Value(code(900000 + i))) ||
                !b.put("NOME", Value("A" + code(i * 7))) || !b.commit())
                return 4;
            b.unlock();
            if (!b.append() || !b.put("CODICE", Value(code(i * 11))) || !b.put("NOME", Value("Z" + code(i))) ||
                !b.commit())
                return 5;
            b.unlock();
        }
        const std::string problems = dbftest::keyProblems(b, tags, 20 + kOurs + kTheirs);
        b.close();
        if (!problems.empty()) {
            std::fprintf(stderr, "l'altro programma: %s", problems.c_str());
            return 6;
        }
        return 0;
    });
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    Area a = open(table);
    ASSERT_TRUE(a.used());
    for (uint32_t i = 1; i <= kOurs; ++i) {
        ASSERT_TRUE(a.append());
        ASSERT_TRUE(a.put("CODICE", Value(code(i * 7919u))));
        ASSERT_TRUE(a.put("NOME", Value("M" + code(i * 104729u))));
        ASSERT_TRUE(a.commit());
        a.unlock();
    }
    EXPECT_EQ(roots(), before);
    ASSERT_EQ(write(go[1], &c, 1), 1);
    EXPECT_EQ(ctb::testing::waitFor(other), 0);
    for (int fd : {ready[0], ready[1], go[0], go[1]}) close(fd);
    EXPECT_EQ(dbftest::keyProblems(a, tags, 20 + kOurs + kTheirs), "");
    EXPECT_EQ(roots(), before);
    a.close();
}

// Another program takes and releases a lock over and over (held a
// millisecond, taken again 0.2 ms after, as a program does something
// between two updates): our append, record lock and index update each get
// it within their usual wait, every time.  (A lock taken again within a few
// microseconds can keep any waiter out on an idle machine: the kernel wakes
// the waiter but grants no turns, and the one still running takes it first.)
TEST(ForeignEngine, ALockTheOtherProgramCyclesIsStillHad) {
    Scratch dir;
    const std::string table = dir / "GIRO";
    ASSERT_TRUE(createTable(table, kFields));
    {
        Area a = open(table, dbftest::exclusive());
        ASSERT_TRUE(a.createTag("CODICE", "CODICE"));
        for (uint32_t i = 1; i <= 10; ++i) {
            ASSERT_TRUE(a.append());
            ASSERT_TRUE(a.put("CODICE", Value(code(i))));
        }
        a.close();
    }
    struct Case {
        const char* what;
        std::string file;
        off_t byte;
        std::function<bool(Area&, int)> op;
    };
    const std::vector<Case> cases = {
        {"append", resolveFile(table, ".DBF"), locks::kHeader,
         [](Area& a, int i) {
             const bool ok = a.append() && a.put("CODICE", Value(code(1000 + unsigned(i)))) && a.commit();
             a.unlock();
             return ok;
         }},
        {"record", resolveFile(table, ".DBF"), locks::recordOffset(1),
         [](Area& a, int) {
             const bool ok = a.goTo(1) && a.lockWaiting(2.0);
             a.unlock();
             return ok;
         }},
        {"index", resolveFile(table, ".CDX"), locks::kIndexUpdate,
         [](Area& a, int i) {
             const bool ok = a.goTo(2) && a.lock() && a.put("CODICE", Value(code(2000 + unsigned(i)))) && a.commit();
             a.unlock();
             return ok;
         }},
    };
    for (const Case& c : cases) {
        int ready[2], stop[2];
        ASSERT_EQ(pipe(ready), 0);
        ASSERT_EQ(pipe(stop), 0);
        const pid_t other = ctb::testing::spawn([&] {
            const int fd = ::open(c.file.c_str(), O_RDWR);
            if (fd < 0) return 2;
            struct flock fl {};
            fl.l_whence = SEEK_SET;
            fl.l_start = c.byte;
            fl.l_len = 1;
            char x = 'r';
            if (write(ready[1], &x, 1) != 1) return 3;
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            for (;;) {
                fl.l_type = F_WRLCK;
                if (fcntl(fd, F_OFD_SETLKW, &fl) != 0) return 4;
                const auto held = std::chrono::steady_clock::now() + std::chrono::milliseconds(1);
                while (std::chrono::steady_clock::now() < held) {
                }
                struct pollfd p {stop[0], POLLIN, 0};
                const bool done = poll(&p, 1, 0) > 0 || std::chrono::steady_clock::now() > end;
                fl.l_type = F_UNLCK;
                fcntl(fd, F_OFD_SETLK, &fl);
                if (done) return 0;
                const auto between = std::chrono::steady_clock::now() + std::chrono::microseconds(200);
                while (std::chrono::steady_clock::now() < between) {
                }
            }
        });
        char x = 0;
        ASSERT_EQ(read(ready[0], &x, 1), 1);
        usleep(20 * 1000);
        Area a = open(table);
        ASSERT_TRUE(a.used());
        int had = 0;
        for (int i = 0; i < 20; ++i) had += c.op(a, i) ? 1 : 0;
        a.close();
        ASSERT_EQ(write(stop[1], &x, 1), 1);
        EXPECT_EQ(ctb::testing::waitFor(other), 0) << c.what;
        for (int fd : {ready[0], ready[1], stop[0], stop[1]}) close(fd);
        EXPECT_EQ(had, 20) << c.what;
    }
}

// Another engine takes memo blocks under its own lock byte (0x40000000 of the
// .FPT, a POSIX lock): it read the next free block, and until it lets the
// byte go a memo text written here must not take the same block.
TEST(ForeignEngine, MemoBlocksWaitForTheOtherEnginesAllocationLock) {
    Scratch dir;
    const std::string table = dir / "MEMOSHARE";
    ASSERT_TRUE(createTable(table, kFields));
    std::string fpt;
    for (const auto& e : std::filesystem::directory_iterator(dir.path))
        if (e.path().extension() == ".FPT" || e.path().extension() == ".fpt") fpt = e.path().string();
    ASSERT_FALSE(fpt.empty());
    int ready[2], go[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(go), 0);
    const std::string theirs = "TESTO DELL'ALTRO PROGRAMMA " + std::string(300, 'F');
    const pid_t other = ctb::testing::spawn([&] {
        const int fd = ::open(fpt.c_str(), O_RDWR);
        if (fd < 0) return 2;
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = 0x40000000;
        fl.l_len = 1;
        if (fcntl(fd, F_SETLK, &fl) != 0) return 3;
        uint8_t h[4];
        if (pread(fd, h, 4, 0) != 4) return 4;
        const uint32_t next = uint32_t(h[0]) << 24 | uint32_t(h[1]) << 16 | uint32_t(h[2]) << 8 | h[3];
        char c = 'r';
        if (write(ready[1], &c, 1) != 1 || read(go[0], &c, 1) != 1) return 5;
        usleep(300 * 1000);   // the write here is under way meanwhile
        std::vector<uint8_t> block((8 + theirs.size() + 63) / 64 * 64, 0);
        block[3] = 1;
        block[4] = uint8_t(theirs.size() >> 24);
        block[5] = uint8_t(theirs.size() >> 16);
        block[6] = uint8_t(theirs.size() >> 8);
        block[7] = uint8_t(theirs.size());
        std::memcpy(block.data() + 8, theirs.data(), theirs.size());
        if (pwrite(fd, block.data(), block.size(), off_t(next) * 64) != ssize_t(block.size())) return 6;
        const uint32_t after = next + uint32_t(block.size() / 64);
        const uint8_t nh[4] = {uint8_t(after >> 24), uint8_t(after >> 16), uint8_t(after >> 8), uint8_t(after)};
        if (pwrite(fd, nh, 4, 0) != 4) return 7;
        fl.l_type = F_UNLCK;
        fcntl(fd, F_SETLK, &fl);
        close(fd);
        return int(next % 100 + 10);
    });
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    Area a = open(table);
    ASSERT_TRUE(a.used());
    ASSERT_TRUE(a.append());
    const uint32_t rec = a.recNo();
    ASSERT_EQ(write(go[1], &c, 1), 1);
    const std::string ours = memo('P', rec, 200);
    ASSERT_TRUE(a.put("NOTE", Value(ours)));   // waits for the other engine's byte
    ASSERT_TRUE(a.commit());
    a.unlock();
    const int code = ctb::testing::waitFor(other);
    ASSERT_GE(code, 10) << code;
    for (int fd : {ready[0], ready[1], go[0], go[1]}) close(fd);
    ASSERT_TRUE(a.goTo(rec));
    EXPECT_EQ(text(a.get("NOTE")), ours);
    a.close();
    // The other engine's text is where it put it, whole.
    const std::vector<uint8_t> bytes = dbftest::readBytes(fpt);
    const uint32_t theirBlock = 16;   // the first free block of a new memo file
    ASSERT_EQ(code, int(theirBlock % 100 + 10));
    ASSERT_GE(bytes.size(), theirBlock * 64 + 8 + theirs.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()) + theirBlock * 64 + 8, theirs.size()), theirs);
}

}  // namespace
}  // namespace ctb::dbf
