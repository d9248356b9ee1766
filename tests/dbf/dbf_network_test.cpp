// Tables in a folder on a network share, and the locks the engine waits for.
//
// The network mode (forced here; no share can be mounted in a test) reads
// with positioned reads and never maps a file; every lock the engine waits
// for asks Retry/Cancel after its wait, and Cancel fails the operation with
// the network-error flag instead of an error.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "dbf/engine.h"
#include "dbf/locks.h"
#include "dbf/netfs.h"
#include "dbf_test_util.h"
#include "rt/codepage.h"
#include "rt/error.h"
#include "rt/prompt.h"
#include "support/fork.h"

namespace ctb::dbf {
namespace {

using dbftest::Scratch;

const std::vector<FieldInfo> kFields = {{"CODICE", 'C', 8, 0}, {"NOTE", 'M', 10, 0}};

struct ScopedMode {
    NetworkMode before = networkMode();
    explicit ScopedMode(NetworkMode m) { setNetworkMode(m); }
    ~ScopedMode() { setNetworkMode(before); }
};

// Whether this process maps a file whose path ends with `name`.
bool mapped(const std::string& path) {
    std::ifstream in("/proc/self/maps");
    std::string line;
    while (std::getline(in, line))
        if (line.size() >= path.size() && line.compare(line.size() - path.size(), path.size(), path) == 0)
            return true;
    return false;
}

std::string makeTable(const Scratch& dir, int rows) {
    std::string t = dir / "RETE";
    EXPECT_TRUE(createTable(t, kFields));
    Area a = open(t, dbftest::exclusive());
    EXPECT_TRUE(a.createTag("CODICE", "CODICE"));
    for (int i = 0; i < rows; ++i) {
        char code[16];
        std::snprintf(code, sizeof code, "C%07d", i);
        EXPECT_TRUE(a.append());
        EXPECT_TRUE(a.put("CODICE", Value(std::string(code))));
    }
    a.close();
    return t;
}

TEST(NetworkShare, LocalFoldersAreNotSharesAndTheSettingWins) {
    Scratch dir;
    std::string t = makeTable(dir, 1);
    if (!networkFileSystem(dir.path.string()).empty()) GTEST_SKIP() << "the temporary folder is on a network share";
    {
        ScopedMode m(NetworkMode::Auto);
        EXPECT_FALSE(readsOverNetwork(t + ".DBF"));
    }
    {
        ScopedMode m(NetworkMode::On);
        EXPECT_TRUE(readsOverNetwork(t + ".DBF"));
    }
    {
        ScopedMode m(NetworkMode::Off);
        EXPECT_FALSE(readsOverNetwork(t + ".DBF"));
    }
}

TEST(NetworkShare, TablesAreReadWithoutMappingsAndSeeOtherStations) {
    Scratch dir;
    std::string t = makeTable(dir, 50);
    const std::string dbfPath = t + ".DBF", cdxPath = t + ".CDX";
    {
        ScopedMode m(NetworkMode::Off);
        Area a = open(t);
        ASSERT_TRUE(a.used());
        EXPECT_TRUE(mapped(dbfPath));   // the check sees a mapping when there is one
        a.close();
    }
    ScopedMode m(NetworkMode::On);
    Area a = open(t);
    ASSERT_TRUE(a.used());
    EXPECT_FALSE(mapped(dbfPath));
    EXPECT_FALSE(mapped(cdxPath));
    EXPECT_TRUE(a.setOrder("CODICE"));
    ASSERT_TRUE(a.seek(Value(std::string("C0000042"))));
    EXPECT_EQ(a.recNo(), 43u);
    ASSERT_TRUE(a.lockRecord(43));
    EXPECT_TRUE(a.put("NOTE", Value(std::string("una nota"))));
    EXPECT_TRUE(a.put("CODICE", Value(std::string("Z0000042"))));
    a.unlock();
    // Another station appends and rewrites: seen at the next read.
    pid_t kid = ctb::testing::spawn([&] {
        Area b = open(t);
        if (!b.used()) return 2;
        for (int i = 0; i < 20; ++i) {
            char code[16];
            std::snprintf(code, sizeof code, "N%07d", i);
            if (!b.append() || !b.put("CODICE", Value(std::string(code)))) return 3;
        }
        if (!b.goTo(1) || !b.lock() || !b.put("CODICE", Value(std::string("A0000000")))) return 4;
        b.close();
        return 0;
    });
    EXPECT_EQ(ctb::testing::waitFor(kid), 0);
    EXPECT_EQ(a.recCount(), 70u);
    ASSERT_TRUE(a.seek(Value(std::string("N0000019"))));
    EXPECT_EQ(a.recNo(), 70u);
    ASSERT_TRUE(a.seek(Value(std::string("A0000000"))));
    EXPECT_EQ(a.recNo(), 1u);
    ASSERT_TRUE(a.seek(Value(std::string("Z0000042"))));
    EXPECT_EQ(a.get("NOTE").asText(), "una nota");
    uint32_t n = 0;
    std::string prev;
    for (a.goTop(); !a.eof(); a.skip(), ++n) {
        std::string k = a.get("CODICE").asText();
        EXPECT_LT(prev, k);
        prev = k;
    }
    EXPECT_EQ(n, 70u);
    auto problems = a.checkIndexes();
    EXPECT_TRUE(problems.empty()) << problems.front();
    EXPECT_FALSE(mapped(dbfPath));
}

// A lock held by "another user" (another open file description) on one of
// the table's files, for the cases below.
struct Holder {
    int fd = -1;
    off_t at = 0;
    Holder(const std::string& path, off_t pos) : fd(::open(path.c_str(), O_RDWR | O_CLOEXEC)), at(pos) {
        EXPECT_TRUE(locks::tryLock(fd, at, 1, locks::Kind::Write));
    }
    void release() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    ~Holder() { release(); }
};

struct BusyCase {
    const char* name;
    NetworkMode mode;
    const char* ext;       // file whose lock is held
    off_t at;
    const char* text;      // the box's text begins so (UTF-8) ...
    const char* caption;
    std::function<bool(Area&)> op;
};

class LockWaits : public ::testing::TestWithParam<BusyCase> {};

TEST_P(LockWaits, AskRetryOrCancelAfterTheWait) {
    const BusyCase& c = GetParam();
    Scratch dir;
    std::string t = makeTable(dir, 10);
    ScopedMode m(c.mode);
    const double wait = locks::waitSeconds();
    locks::setWaitSeconds(0.2);
    const Prompts saved = prompts();
    struct Restore {
        double wait;
        Prompts p;
        ~Restore() {
            locks::setWaitSeconds(wait);
            prompts() = p;
            setNetErr(false);
        }
    } restore{wait, saved};
    std::vector<std::pair<std::string, std::string>> asked;
    std::function<bool()> answer;
    prompts().retryCancel = [&](const std::string& text, const std::string& caption) {
        asked.emplace_back(cp1252ToUtf8(text), caption);
        return answer();
    };
    Area a = open(t);
    ASSERT_TRUE(a.used());
    ASSERT_TRUE(a.setOrder("CODICE"));

    // Cancel: the operation fails quietly with the network-error flag.
    {
        Holder h(t + c.ext, c.at);
        answer = [] { return false; };
        setNetErr(false);
        EXPECT_FALSE(c.op(a));
        EXPECT_TRUE(netErr());
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].first.rfind(c.text, 0), 0u) << asked[0].first;
        EXPECT_NE(asked[0].first.find(" è occupato da un altro utente !"), std::string::npos) << asked[0].first;
        EXPECT_EQ(asked[0].second, c.caption);
        // Retry: the other user lets go meanwhile, the operation goes through.
        answer = [&] {
            h.release();
            return true;
        };
        asked.clear();
        setNetErr(false);
        EXPECT_TRUE(c.op(a));
        EXPECT_FALSE(netErr());
        EXPECT_EQ(asked.size(), 1u);
    }
    asked.clear();
    auto problems = a.checkIndexes();
    EXPECT_TRUE(problems.empty()) << problems.front();
    EXPECT_TRUE(asked.empty());
}

// A field write whose keys are written when the area moves on.
bool rewriteThenMove(Area& a) {
    static int n = 0;
    if (!a.goTo(3) || !a.lock()) return false;
    char code[16];
    std::snprintf(code, sizeof code, "W%07d", ++n);
    if (!a.put("CODICE", Value(std::string(code)))) return false;
    if (!a.goTo(1)) return false;
    return a.seek(Value(std::string(code))) && a.recNo() == 3;
}

bool longMemo(Area& a) { return a.goTo(2) && a.lock() && a.put("NOTE", Value(std::string(300, 'm'))); }

bool seekOne(Area& a) { return a.seek(Value(std::string("C0000007"))) && a.recNo() == 8; }

bool countRecords(Area& a) { return a.recCount() == 10; }

INSTANTIATE_TEST_SUITE_P(
    Cases, LockWaits,
    ::testing::Values(
        BusyCase{"IndexUpdate", NetworkMode::Off, ".CDX", locks::kIndexUpdate, "L'Indice ", "Aggiornamento Indice",
                 rewriteThenMove},
        BusyCase{"IndexUpdateOnAShare", NetworkMode::On, ".CDX", locks::kIndexUpdate, "L'Indice ",
                 "Aggiornamento Indice", rewriteThenMove},
        BusyCase{"MemoBlocks", NetworkMode::Off, ".FPT", locks::kMemoAlloc, "Il File Memo ", "Modifica Record",
                 longMemo},
        BusyCase{"IndexReadOnAShare", NetworkMode::On, ".CDX", locks::kPublish, "L'Indice ", "Lettura Indice",
                 seekOne},
        BusyCase{"CountOnAShare", NetworkMode::On, ".DBF", locks::kPublish, "L'Archivio ", "Lettura Archivio",
                 countRecords}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ctb::dbf
