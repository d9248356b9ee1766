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
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

#include "dbf/coherent.h"
#include "dbf/engine.h"
#include "dbf/fileio.h"
#include "dbf/locks.h"
#include "dbf/netfs.h"
#include "dbf/parked.h"
#include "dbf_test_util.h"
#include "rt/clock.h"
#include "rt/codepage.h"
#include "rt/error.h"
#include "rt/text.h"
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

// A record changed on a share reaches the file with one write, whole, at the
// points where the area lets it go: another station (here a child process,
// and the file's bytes) sees it unchanged before and wholly changed after;
// its bytes are on the file before its index keys.
const std::vector<FieldInfo> kPeople = {
    {"CODICE", 'C', 8, 0}, {"NOME", 'C', 20, 0}, {"CITTA", 'C', 20, 0}, {"IMPORTO", 'N', 12, 2}};

std::string makePeople(const Scratch& dir) {
    std::string t = dir / "PERSONE";
    EXPECT_TRUE(createTable(t, kPeople));
    Area a = open(t, dbftest::exclusive());
    EXPECT_TRUE(a.createTag("CODICE", "CODICE"));
    for (int i = 1; i <= 3; ++i) {
        EXPECT_TRUE(a.append());
        EXPECT_TRUE(a.put("CODICE", Value("P" + std::to_string(i))));
        EXPECT_TRUE(a.put("NOME", Value(std::string("PRIMA"))));
        EXPECT_TRUE(a.put("CITTA", Value(std::string("PRIMA"))));
        EXPECT_TRUE(a.put("IMPORTO", Value::number(Decimal(1), 12, 2)));
    }
    a.close();
    return t;
}

// Record 2 as another station reads it from the file: 1 all of it as before
// ("PRIMA", 1), 2 all of it rewritten (`name`, 2), 3 a mixture.
int onFile(const std::string& t, const std::string& name) {
    const auto bytes = dbftest::readBytes(t + ".DBF");
    const size_t recLen = 1 + 8 + 20 + 20 + 12, at = 32 + 4 * 32 + 1 + recLen;
    auto field = [&](size_t off, size_t len) {
        return rtrim(std::string(bytes.begin() + long(at + off), bytes.begin() + long(at + off + len)));
    };
    const std::string nome = field(9, 20), citta = field(29, 20), imp = field(49, 12);
    if (nome == "PRIMA" && citta == "PRIMA" && imp == "        1.00") return 1;
    if (nome == name && citta == name && imp == "        2.00") return 2;
    return 3;
}

void putBack(const std::string& t) {
    Area a = open(t);
    ASSERT_TRUE(a.goTo(2) && a.lock());
    ASSERT_TRUE(a.put("NOME", Value(std::string("PRIMA"))) && a.put("CITTA", Value(std::string("PRIMA"))));
    ASSERT_TRUE(a.put("IMPORTO", Value::number(Decimal(1), 12, 2)));
    a.close();
}

struct FlushPoint {
    const char* name;
    std::function<bool(Area&)> op;
};

TEST(NetworkShare, ARecordReachesTheFileWholeWithOneWriteWhereTheAreaLetsItGo) {
    Scratch dir;
    const std::string t = makePeople(dir);
    ScopedMode m(NetworkMode::On);
    const std::vector<FlushPoint> points = {
        {"unlock", [](Area& a) { a.unlock(); return true; }},
        {"commit", [](Area& a) { return a.commit(); }},
        {"leaving it", [](Area& a) { return a.goTo(3); }},
        {"locking another", [](Area& a) { return a.lockRecord(1); }},
        {"an index read", [](Area& a) { return a.setOrder(1) && a.seek(Value(std::string("P3"))); }},
        {"close", [](Area& a) { a.close(); return true; }},
    };
    int round = 0;
    for (const FlushPoint& p : points) {
        SCOPED_TRACE(p.name);
        const std::string name = "GIRO" + std::to_string(++round);
        Area a = open(t);
        ASSERT_TRUE(a.used());
        ASSERT_TRUE(a.goTo(2) && a.lock());
        ASSERT_TRUE(a.put("NOME", Value(name)));   // (the table's date of last update is written here)
        setWriteFault(0);                           // counts the writes from here
        ASSERT_TRUE(a.put("CITTA", Value(name)));
        ASSERT_TRUE(a.put("IMPORTO", Value::number(Decimal(2), 12, 2)));
        EXPECT_EQ(a.get("CITTA").asText().substr(0, name.size()), name);   // the area reads its own writes
        EXPECT_EQ(writeCalls(), 0);
        EXPECT_EQ(onFile(t, name), 1);
        ASSERT_TRUE(p.op(a));
        EXPECT_EQ(writeCalls(), 1);   // no key changed: the record alone, once
        EXPECT_EQ(onFile(t, name), 2);
        a.close();
        putBack(t);
    }

    // Another area of this process reads it from the file: it is written first.
    {
        Area a = open(t), b = open(t);
        ASSERT_TRUE(a.goTo(2) && a.lock() && a.put("NOME", Value(std::string("VICINO"))) &&
                    a.put("CITTA", Value(std::string("VICINO"))) && a.put("IMPORTO", Value::number(Decimal(2), 12, 2)));
        EXPECT_EQ(onFile(t, "VICINO"), 1);
        ASSERT_TRUE(b.goTo(2));
        EXPECT_EQ(rtrim(b.get("NOME").asText()), "VICINO");
        EXPECT_EQ(onFile(t, "VICINO"), 2);
        a.unlock();
    }
    putBack(t);

    // A key changes: the record is on the file before its keys.  Its write
    // failing leaves the index as it was and the change pending under the
    // lock; the next flush point writes both.
    {
        dbftest::ErrorLog log;
        Area a = open(t);
        ASSERT_TRUE(a.setOrder(1));
        ASSERT_TRUE(a.goTo(2) && a.lock());
        ASSERT_TRUE(a.put("CODICE", Value(std::string("Z2"))) && a.put("NOME", Value(std::string("CHIAVE"))) &&
                    a.put("CITTA", Value(std::string("CHIAVE"))) && a.put("IMPORTO", Value::number(Decimal(2), 12, 2)));
        setWriteFault(1);
        EXPECT_FALSE(a.commit());
        setWriteFault(0);
        EXPECT_EQ(onFile(t, "CHIAVE"), 1);
        EXPECT_EQ(a.recNo(), 2u);
        a.unlock();   // the record, then its key
        EXPECT_EQ(onFile(t, "CHIAVE"), 2);
        ASSERT_TRUE(a.seek(Value(std::string("Z2"))));
        EXPECT_EQ(a.recNo(), 2u);
        EXPECT_FALSE(a.seek(Value(std::string("P2"))));
        auto problems = a.checkIndexes();
        EXPECT_TRUE(problems.empty()) << problems.front();
        EXPECT_FALSE(log.errors.empty());
    }
}

// What a sync of a table's file may pass over: only a file this process
// has not written since its last sync.  A write counts for the file's name
// in any folder and letter case; while a file is mapped for writing (stores
// through a mapping go through no call), and after it, every file counts.
TEST(NetworkShare, ASyncIsPassedOverOnlyForFilesNotWrittenSince) {
    Scratch dir, elsewhere;
    const std::string t = makePeople(dir);
    const std::string other = makeTable(elsewhere, 3);
    const std::string dbfPath = t + ".DBF", cdxPath = t + ".CDX", otherPath = other + ".DBF";
    const std::string sameNameElsewhere = elsewhere / "persone.dbf";
    struct Case {
        const char* what;
        NetworkMode mode;
        std::function<void()> work;
        std::vector<std::pair<std::string, bool>> written;   // file, counted as written since
    };
    const std::vector<Case> cases = {
        {"a record rewritten on a share", NetworkMode::On,
         [&] {
             Area a = open(t);
             ASSERT_TRUE(a.goTo(2) && a.lock() && a.put("NOME", Value(std::string("DOPO"))));
             a.close();
         },
         {{dbfPath, true}, {sameNameElsewhere, true}, {cdxPath, false}, {otherPath, false}}},
        {"a key changed on a share", NetworkMode::On,
         [&] {
             Area a = open(t);
             ASSERT_TRUE(a.goTo(3) && a.lock() && a.put("CODICE", Value(std::string("P9"))));
             a.close();
         },
         {{dbfPath, true}, {cdxPath, true}, {otherPath, false}}},
        {"a table mapped on a local disk, nothing stored", NetworkMode::Off,
         [&] {
             Area a = open(t);
             ASSERT_TRUE(a.used());
             a.close();
         },
         {{dbfPath, true}, {otherPath, true}}},
        {"only read on a share", NetworkMode::On,
         [&] {
             Area a = open(t);
             ASSERT_TRUE(a.goTo(1));
             EXPECT_FALSE(a.get("NOME").asText().empty());
             a.close();
         },
         {{dbfPath, false}, {cdxPath, false}, {otherPath, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        closeAll();
        ScopedMode m(c.mode);
        const uint64_t before = writeStamp();
        c.work();
        for (const auto& [file, counted] : c.written) EXPECT_EQ(writtenSince(file, before), counted) << file;
    }
    // While one lives, a mapping for writing makes every file count.
    closeAll();
    ScopedMode m(NetworkMode::Off);
    Area a = open(t);
    ASSERT_TRUE(a.used());
    const uint64_t during = writeStamp();
    EXPECT_TRUE(writtenSince(otherPath, during));
    a.close();
    closeAll();
    EXPECT_FALSE(writtenSince(otherPath, writeStamp()));
}

// Files synced together: a server that loses its unsynced writes keeps
// what each of them was given, loses what the file left out was given, and
// a sync that fails is told for its own file alone.
TEST(NetworkShare, FilesSyncedTogetherSurviveAPowerCutEachWithItsOwnOutcome) {
    Scratch dir;
    std::vector<int> fds;
    std::vector<std::string> paths;
    for (const char* n : {"A.DBF", "B.CDX", "C.DBF", "D.FPT"}) {
        paths.push_back(dir / n);
        fds.push_back(::open(paths.back().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
        ASSERT_GE(fds.back(), 0);
    }
    keepUnsynced(true);
    for (size_t i = 0; i < fds.size(); ++i) writeAll(fds[i], "dati", 4, 0, paths[i], "sul test");
    // Three synced together with a descriptor that is no file; the fourth not.
    const std::vector<int> err = syncFiles({fds[2], fds[0], fds[1], -1});
    EXPECT_EQ(err, (std::vector<int>{0, 0, 0, EBADF}));
    powerCut();
    keepUnsynced(false);
    for (size_t i = 0; i < fds.size(); ++i) {
        std::ifstream in(paths[i], std::ios::binary);
        const std::string held((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(held, i < 3 ? "dati" : "") << paths[i];
        ::close(fds[i]);
    }
}

// Calls made together are in flight at once: each here waits until all
// have started (one after the other, the first would wait in vain).  A
// failure is thrown once every call has ended; while the write hook counts,
// they run one after the other in the order given.
TEST(NetworkShare, CallsMadeTogetherRunSideBySideAndTellTheirFailureAtTheEnd) {
    constexpr int kCalls = 4;
    std::mutex m;
    std::condition_variable cv;
    int started = 0, ended = 0;
    auto call = [&](int i, bool fails) {
        return [&, i, fails] {
            std::unique_lock<std::mutex> g(m);
            ++started;
            cv.notify_all();
            const bool met = cv.wait_for(g, std::chrono::seconds(5), [&] { return started == kCalls; });
            ++ended;
            if (!met) throw std::runtime_error("not side by side");
            if (fails) throw std::runtime_error("failed " + std::to_string(i));
        };
    };
    together({call(0, false), call(1, false), call(2, false), call(3, false)});
    EXPECT_EQ(ended, kCalls);

    started = ended = 0;
    try {
        together({call(0, false), call(1, false), call(2, true), call(3, false)});
        ADD_FAILURE() << "the failure was not thrown";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "failed 2");
    }
    EXPECT_EQ(ended, kCalls) << "thrown before every call had ended";

    setWriteFault(1000);
    std::vector<int> seen;
    together({[&] { seen.push_back(0); }, [&] { seen.push_back(1); }, [&] { seen.push_back(2); }});
    setWriteFault(0);
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2}));
}

// What a reader keeps of a file follows this process's own writes: through
// its own descriptor the bytes go into the blocks it keeps, through another
// the blocks are read again; either way a read gives what the file holds.
TEST(NetworkShare, KeptBlocksFollowThisProcesssOwnWrites) {
    Scratch dir;
    const std::string path = dir / "BLOCCHI.DBF";
    dbftest::writeBytes(path, std::vector<uint8_t>(6000, 'a'));
    const int fd1 = ::open(path.c_str(), O_RDWR), fd2 = ::open(path.c_str(), O_RDWR);
    ASSERT_GE(fd1, 0);
    ASSERT_GE(fd2, 0);
    CoherentReader r1, r2;
    ASSERT_EQ(r1.open(path, fd1), "");
    ASSERT_EQ(r2.open(path, fd2), "");
    struct Write {
        const char* what;
        off_t at;
        size_t len;
    };
    const std::vector<Write> writes = {
        {"inside a block", 100, 50},
        {"across two blocks", 4000, 200},
        {"the end of the file moved on", 6000, 300},
        {"past the end, leaving a gap", 9000, 10},
        {"a block of its own far on", 20000, 4096},
    };
    char fill = 'b';
    for (const Write& w : writes) {
        SCOPED_TRACE(w.what);
        std::vector<uint8_t> before(32768), seen(32768);
        ASSERT_GE(r1.read(before.data(), before.size(), 0), 0);   // blocks kept
        ASSERT_GE(r2.read(before.data(), before.size(), 0), 0);
        const std::vector<uint8_t> bytes(w.len, uint8_t(fill++));
        writeAll(fd1, bytes.data(), bytes.size(), w.at, path, "sul test");
        const std::vector<uint8_t> file = dbftest::readBytes(path);
        for (const CoherentReader* r : {&r1, &r2}) {
            std::fill(seen.begin(), seen.end(), 0);
            const ssize_t n = r->read(seen.data(), seen.size(), 0);
            ASSERT_EQ(n, ssize_t(file.size()));
            EXPECT_TRUE(std::equal(file.begin(), file.end(), seen.begin())) << (r == &r1 ? "own" : "other");
        }
    }
    r1.close();
    r2.close();
    ::close(fd1);
    ::close(fd2);
}

// The table's date of last update is written at its first change on a
// share, and not again while it is today's (each write a round trip).
TEST(NetworkShare, TheDateOfLastUpdateIsWrittenWhenItChanges) {
    Scratch dir;
    const std::string t = makePeople(dir);
    auto bytes = dbftest::readBytes(t + ".DBF");
    bytes[1] = 99, bytes[2] = 1, bytes[3] = 2;   // 02-01-1999
    dbftest::writeBytes(t + ".DBF", bytes);
    ScopedMode m(NetworkMode::On);
    const Date d = today();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        Area a = open(t);
        ASSERT_TRUE(a.goTo(2) && a.lock());
        setWriteFault(0);   // counts the writes from here
        ASSERT_TRUE(a.put("NOME", Value("GIRO" + std::to_string(round))));
        a.close();
        EXPECT_EQ(writeCalls(), round == 0 ? 2 : 1);   // the date (the first time), then the record
        const auto now = dbftest::readBytes(t + ".DBF");
        EXPECT_EQ(int(now[1]) + 1900, d.year());
        EXPECT_EQ(int(now[2]), d.month());
        EXPECT_EQ(int(now[3]), d.day());
    }
}

// In a batch the records appended are set aside (and read from there) until
// the batch ends, then written whole; other stations see none of them before.
TEST(NetworkShare, ABatchWritesEachNewRecordOnce) {
    Scratch dir;
    const std::string t = makePeople(dir);
    ScopedMode m(NetworkMode::On);
    Area a = open(t);
    ASSERT_TRUE(a.beginBatch());
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(a.append());
        ASSERT_TRUE(a.put("CODICE", Value("N" + std::to_string(i))));
        ASSERT_TRUE(a.put("NOME", Value(std::string("NUOVO"))));
        ASSERT_TRUE(a.put("IMPORTO", Value::number(Decimal(i), 12, 2)));
        if (i == 0) setWriteFault(0);   // counts from here (the date of last update was written)
    }
    EXPECT_EQ(writeCalls(), 0);   // set aside until the batch publishes them
    // ... and read from there meanwhile.
    ASSERT_TRUE(a.goTo(5));
    EXPECT_EQ(rtrim(a.get("CODICE").asText()), "N1");
    EXPECT_EQ(rtrim(a.get("NOME").asText()), "NUOVO");
    ASSERT_TRUE(a.goTo(8));
    auto countOnFile = [&] {
        const auto bytes = dbftest::readBytes(t + ".DBF");
        return uint32_t(bytes[4]) | uint32_t(bytes[5]) << 8;
    };
    EXPECT_EQ(countOnFile(), 3u);   // others see the table as before the batch
    EXPECT_EQ(dbftest::readBytes(t + ".DBF").size(), 32u + 4 * 32 + 1 + 3 * 61 + 1);
    ASSERT_TRUE(a.endBatch());
    EXPECT_EQ(countOnFile(), 8u);
    a.close();
    Area b = open(t);
    ASSERT_TRUE(b.used());
    EXPECT_EQ(b.recCount(), 8u);
    ASSERT_TRUE(b.setOrder(1));
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(b.seek(Value("N" + std::to_string(i))));
        EXPECT_EQ(b.recNo(), uint32_t(4 + i));
        EXPECT_EQ(rtrim(b.get("NOME").asText()), "NUOVO");
        EXPECT_EQ(b.get("IMPORTO").asDecimal(), Decimal(i));
    }
    auto problems = b.checkIndexes();
    EXPECT_TRUE(problems.empty()) << problems.front();
    EXPECT_EQ(dbftest::readBytes(t + ".DBF").back(), 0x1A);
}

// Two stations taking turns at batches on a table of three tags, each batch
// adding keys to a leaf of every tag (the pages of one update lie a tag
// header apart, and the other station's splits change those headers): what
// an update writes across the pages between its own is the index as the
// other station left it, and once a batch is over this station follows the
// other's changes again.  Every key of both is then found in every tag.
TEST(NetworkShare, BatchesTakingTurnsKeepEveryKeyOfBothStations) {
    Scratch dir;
    const std::string t = dir / "TURNI";
    const std::vector<std::string> tags = {"CODICE", "ALTRO", "TERZO"};
    const std::vector<FieldInfo> fields = {{"CODICE", 'C', 8, 0}, {"ALTRO", 'C', 8, 0}, {"TERZO", 'C', 8, 0}};
    ASSERT_TRUE(createTable(t, fields));
    {
        Area x = open(t, dbftest::exclusive());
        for (const std::string& tag : tags) ASSERT_TRUE(x.createTag(tag, tag));
        x.close();
    }
    ScopedMode m(NetworkMode::On);
    constexpr int kRounds = 6, kEach = 40;
    auto keys = [](char who, int round, int i) {
        char k[3][16];
        std::snprintf(k[0], sizeof k[0], "%c%02d%03d", who, round, i);
        std::snprintf(k[1], sizeof k[1], "%03d%c%02d", i, who, round);
        std::snprintf(k[2], sizeof k[2], "%02d%03d%c", round, i, who);
        return std::vector<std::string>{k[0], k[1], k[2]};
    };
    auto batch = [&](Area& a, char who, int round) {
        if (!a.beginBatch()) return false;
        for (int i = 0; i < kEach; ++i) {
            const std::vector<std::string> k = keys(who, round, i);
            if (!a.append()) return false;
            for (size_t f = 0; f < tags.size(); ++f)
                if (!a.put(tags[f], Value(k[f]))) return false;
        }
        return a.endBatch();
    };
    Area a = open(t);
    ASSERT_TRUE(a.used());
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(batch(a, 'A', round));
        ASSERT_EQ(ctb::testing::waitFor(ctb::testing::spawn([&] {
                      Area b = open(t);
                      const bool ok = b.used() && batch(b, 'B', round);
                      b.close();
                      return ok ? 0 : 1;
                  })),
                  0);
        for (size_t f = 0; f < tags.size(); ++f) {
            ASSERT_TRUE(a.setOrder(int(f) + 1));
            EXPECT_TRUE(a.seek(Value(keys('B', round, kEach - 1)[f]))) << tags[f];
        }
    }
    a.close();
    Area c = open(t);
    ASSERT_TRUE(c.used());
    EXPECT_EQ(c.recCount(), uint32_t(2 * kRounds * kEach));
    auto problems = c.checkIndexes();
    EXPECT_TRUE(problems.empty()) << problems.front();
    for (size_t f = 0; f < tags.size(); ++f) {
        ASSERT_TRUE(c.setOrder(int(f) + 1));
        int found = 0;
        for (char who : {'A', 'B'})
            for (int round = 0; round < kRounds; ++round)
                for (int i = 0; i < kEach; ++i) found += c.seek(Value(keys(who, round, i)[f]));
        EXPECT_EQ(found, 2 * kRounds * kEach) << tags[f];
    }
    c.close();
}

// The records a batch set aside are counted only once on the file: a write
// that fails at the batch's end (each of its writes in turn) never leaves a
// counted record blank.
TEST(NetworkShare, ABatchWhoseWriteFailsCountsNoRecordItDidNotWrite) {
    for (long nth = 1; nth <= 12; ++nth) {
        SCOPED_TRACE(nth);
        Scratch dir;
        const std::string t = makePeople(dir);
        ScopedMode m(NetworkMode::On);
        Area a = open(t);
        ASSERT_TRUE(a.beginBatch());
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(a.append());
            ASSERT_TRUE(a.put("CODICE", Value("N" + std::to_string(i))));
        }
        bool ended = false;
        {
            dbftest::ErrorLog errors;   // the failure is told, not thrown
            setWriteFault(nth);
            ended = a.endBatch();
            setWriteFault(0);
            a.close();
        }
        closeAll();
        Area b = open(t);
        ASSERT_TRUE(b.used());
        const uint32_t n = b.recCount();
        EXPECT_TRUE(n == 3u || n == 6u) << n;
        if (ended) EXPECT_EQ(n, 6u);
        for (uint32_t r = 1; r <= n; ++r) {
            ASSERT_TRUE(b.goTo(r));
            EXPECT_FALSE(rtrim(b.get("CODICE").asText()).empty()) << "record " << r;
        }
        b.close();
    }
}

// A key read from the index alone (keyRecord) leads to the record as the
// other stations left it: keyMatches() tells a record whose key was changed
// or which was deleted since, and the position of the area does not move.
// On a share it takes the index's lock only, not the table's.
TEST(NetworkShare, AKeyReadFromTheIndexAloneLeadsToTheRecordAsOthersLeftIt) {
    for (NetworkMode mode : {NetworkMode::Off, NetworkMode::On}) {
        SCOPED_TRACE(mode == NetworkMode::On ? "rete" : "locale");
        Scratch dir;
        const std::string t = makePeople(dir);
        ScopedMode m(mode);
        setDeletedHidden(true);
        Area a = open(t);
        ASSERT_TRUE(a.used());
        ASSERT_TRUE(a.setOrder(1));
        ASSERT_TRUE(a.seek(Value(std::string("P1"))));
        ASSERT_EQ(a.recCount(), 3u);
        const uint64_t before = locks::generation();
        EXPECT_EQ(a.keyRecord(Value(std::string("P2"))), std::optional<uint32_t>(2));
        if (mode == NetworkMode::On) EXPECT_EQ(locks::generation() - before, 1u);   // the index's lock alone
        EXPECT_EQ(a.keyRecord(Value(std::string("P"))), std::optional<uint32_t>(1));   // a prefix: the first
        EXPECT_EQ(a.keyRecord(Value(std::string("X"))), std::nullopt);
        // The area stays where it was, and walks on from there.
        EXPECT_EQ(a.recNo(), 1u);
        EXPECT_EQ(a.skip(), 1);
        EXPECT_EQ(rtrim(a.get("CODICE").asText()), "P2");

        // Another station changes record 2's key and deletes record 3.
        pid_t kid = ctb::testing::spawn([&] {
            Area b = open(t);
            if (!b.used() || !b.goTo(2) || !b.lock() || !b.put("CODICE", Value(std::string("Q2")))) return 2;
            if (!b.goTo(3) || !b.lock() || !b.deleteRecord()) return 3;
            b.close();
            return 0;
        });
        ASSERT_EQ(ctb::testing::waitFor(kid), 0);
        struct Case {
            const char* key;
            std::optional<uint32_t> named;   // what the index names now
            bool holds;                      // the record, read, still shows the key
        };
        for (const Case& c : {Case{"P1", 1, true}, Case{"P2", std::nullopt, false}, Case{"Q2", 2, true},
                              Case{"P3", 3, false}}) {
            SCOPED_TRACE(c.key);
            const Value key{std::string(c.key)};
            const std::optional<uint32_t> named = a.keyRecord(key);
            EXPECT_EQ(named, c.named);
            if (named) {
                ASSERT_TRUE(a.goTo(*named));
                EXPECT_EQ(a.keyMatches(key), c.holds);
            }
            EXPECT_EQ(a.seek(key, false), c.holds);   // what a seek finds agrees
        }
        // The key read before the change leads to a record that no longer holds it.
        ASSERT_TRUE(a.goTo(2));
        EXPECT_FALSE(a.keyMatches(Value(std::string("P2"))));
        // With deleted records shown the deleted one is found, as by a seek.
        setDeletedHidden(false);
        ASSERT_TRUE(a.goTo(3));
        EXPECT_TRUE(a.keyMatches(Value(std::string("P3"))));
        setDeletedHidden(true);
        a.close();
    }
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
    struct Restore {
        double wait;
        ~Restore() {
            locks::setWaitSeconds(wait);
            locks::setBusyQuestion({});
            setNetErr(false);
        }
    } restore{wait};
    std::vector<std::pair<std::string, std::string>> asked;
    std::function<bool()> answer;
    locks::setBusyQuestion([&](const std::string& text, const std::string& caption) {
        asked.emplace_back(cp1252ToUtf8(text), caption);
        return answer();
    });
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

// Closed tables kept open a moment on this local disk too, for the scope.
struct KeepClosedTablesHere {
    KeepClosedTablesHere() { parked::keepOnLocalDiskForTests(true); }
    ~KeepClosedTablesHere() { parked::keepOnLocalDiskForTests(false); }
};

// A table closed on a share stays open a moment for its next open: that open
// sees what another station wrote meanwhile, an exclusive open elsewhere
// waits no longer than the moment, and this process's own exclusive open and
// closeAll() are never kept out.
TEST(KeptOpen, NextOpenSeesOthersAndExclusiveOpensWaitAMomentOnly) {
    ScopedMode mode(NetworkMode::On);
    KeepClosedTablesHere keep;
    Scratch dir;
    const std::string t = makeTable(dir, 10);
    auto exclusiveElsewhere = [&] {
        return ctb::testing::waitFor(ctb::testing::spawn([&] {
            Area x = open(t, dbftest::exclusive());
            return x.used() ? 0 : 1;
        }));
    };
    {
        Area a = open(t);
        ASSERT_TRUE(a.used());
        a.close();
    }
    EXPECT_EQ(exclusiveElsewhere(), 1) << "kept open: another process cannot have it alone yet";
    // Another station appends while this one keeps the files: the next open
    // takes the kept files and sees the record and its key.
    EXPECT_EQ(ctb::testing::waitFor(ctb::testing::spawn([&] {
                  Area w = open(t);
                  if (!w.used() || !w.append() || !w.put("CODICE", Value(std::string("NUOVO")))) return 1;
                  w.close();
                  return 0;
              })),
              0);
    {
        Area a = open(t);
        ASSERT_TRUE(a.used());
        EXPECT_EQ(a.recCount(), 11u);
        ASSERT_TRUE(a.setOrder(1));
        EXPECT_TRUE(a.seek(Value(std::string("NUOVO"))));
        EXPECT_EQ(a.recNo(), 11u);
        a.close();
    }
    // Let go after the moment, with nothing more done here.
    std::this_thread::sleep_for(std::chrono::duration<double>(parked::kKeepSeconds + 0.3));
    EXPECT_EQ(exclusiveElsewhere(), 0);
    // This process's own exclusive open, and closeAll(), let the kept files go.
    {
        Area a = open(t);
        a.close();
        Area x = open(t, dbftest::exclusive());
        EXPECT_TRUE(x.used());
        x.close();
        Area b = open(t);
        b.close();
    }
    closeAll();
    EXPECT_EQ(exclusiveElsewhere(), 0);
    // A table this process removed and made anew under the same name is
    // the new one at its next open, not the kept one.
    {
        Area a = open(t);
        a.close();
    }
    for (const char* ext : {".DBF", ".CDX", ".FPT"}) std::filesystem::remove(t + ext);
    ASSERT_TRUE(createTable(t, kFields));
    Area n = open(t);
    ASSERT_TRUE(n.used());
    EXPECT_EQ(n.recCount(), 0u);
}

// A table reopened on its kept files stands on its first record once
// something looks, as after any open: in the record order whatever order
// was set meanwhile, past a deleted first record, with what another station
// changed meanwhile; a move made first takes its place.
TEST(KeptOpen, AReopenedTableStandsOnItsFirstRecordWhenLookedAt) {
    ScopedMode mode(NetworkMode::On);
    KeepClosedTablesHere keep;
    Scratch dir;
    const std::string t = dir / "RETE";
    ASSERT_TRUE(createTable(t, kFields));
    {
        Area a = open(t, dbftest::exclusive());
        ASSERT_TRUE(a.createTag("CODICE", "CODICE"));
        for (const char* code : {"E", "D", "C", "B", "A"}) {   // the tag's order is the records' reversed
            ASSERT_TRUE(a.append());
            ASSERT_TRUE(a.put("CODICE", Value(std::string(code))));
        }
        ASSERT_TRUE(a.goTo(1) && a.deleteRecord());
        a.close();
    }
    auto reopened = [&] {
        Area a = open(t);
        a.close();
        return open(t);
    };
    auto code = [](Area& a) { return trimSpaces(a.get("CODICE").asText()); };
    struct Case {
        const char* name;
        std::function<void(Area&)> look;
    };
    const Case cases[] = {
        {"position", [&](Area& a) { EXPECT_EQ(a.recNo(), 2u); EXPECT_FALSE(a.eof()); EXPECT_FALSE(a.bof()); }},
        {"field", [&](Area& a) { EXPECT_EQ(code(a), "D"); }},
        {"order set, then a skip back",
         [&](Area& a) {
             ASSERT_TRUE(a.setOrder(1));
             EXPECT_EQ(a.recNo(), 2u);
             EXPECT_EQ(a.skip(-1), -1);
             EXPECT_EQ(code(a), "C");
         }},
        {"seek", [&](Area& a) { ASSERT_TRUE(a.setOrder(1)); EXPECT_TRUE(a.seek(Value(std::string("B")))); EXPECT_EQ(a.recNo(), 4u); }},
        {"bottom", [&](Area& a) { EXPECT_TRUE(a.goBottom()); EXPECT_EQ(code(a), "A"); }},
        {"skip", [&](Area& a) { EXPECT_EQ(a.skip(1), 1); EXPECT_EQ(code(a), "C"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Area a = reopened();
        ASSERT_TRUE(a.used());
        c.look(a);
        a.close();
    }
    // Another station deletes the first live record between the close and
    // the next open.
    {
        Area a = open(t);
        a.close();
    }
    ASSERT_EQ(ctb::testing::waitFor(ctb::testing::spawn([&] {
                  Area w = open(t);
                  if (!w.used() || !w.goTo(2) || !w.lock() || !w.deleteRecord()) return 1;
                  w.close();
                  return 0;
              })),
              0);
    Area a = open(t);
    EXPECT_EQ(a.recNo(), 3u);
    EXPECT_EQ(code(a), "C");
}

}  // namespace
}  // namespace ctb::dbf

namespace ctb::dbf {
namespace {

// The codes of the table in the order of its tag, read through `a`.
std::vector<std::string> codesInOrder(Area& a) {
    std::vector<std::string> out;
    for (a.goTop(); !a.eof(); a.skip()) out.push_back(a.get("CODICE").asText());
    return out;
}

// A read view: one state of the table and its index for the whole pass,
// taken with the locks once (no lock granted afterwards, whatever the pass
// reads); what another station wrote meanwhile is seen by the next view,
// what this process writes at once.
TEST(ReadView, OneStateForThePassTheNextViewSeesNewWrites) {
    Scratch dir;
    const std::string t = makeTable(dir, 50);
    ScopedMode m(NetworkMode::On);
    Area a = open(t);
    ASSERT_TRUE(a.used());
    ASSERT_TRUE(a.setOrder("CODICE"));
    std::vector<std::string> before = codesInOrder(a);
    ASSERT_EQ(before.size(), 50u);
    {
        ReadView view;
        EXPECT_EQ(codesInOrder(a), before);
        const uint64_t taken = locks::generation();
        // Another station appends, rewrites record 1 and its key, deletes nothing.
        pid_t kid = ctb::testing::spawn([&] {
            Area b = open(t);
            if (!b.used()) return 2;
            for (int i = 0; i < 20; ++i)
                if (!b.append() || !b.put("CODICE", Value("N" + std::to_string(1000000 + i)))) return 3;
            if (!b.goTo(1) || !b.lock() || !b.put("CODICE", Value(std::string("A0000000")))) return 4;
            b.close();
            return 0;
        });
        ASSERT_EQ(ctb::testing::waitFor(kid), 0);
        // The view: the same records, keys and count, no lock taken; a
        // second area of the table sees the same.
        EXPECT_EQ(a.recCount(), 50u);
        EXPECT_EQ(codesInOrder(a), before);
        EXPECT_FALSE(a.seek(Value(std::string("A0000000"))));
        EXPECT_EQ(locks::generation(), taken) << "locks taken inside the view after it took the table";
        Area c = open(t, OpenOptions{.alias = "SECONDA"});   // an open takes its own locks
        ASSERT_TRUE(c.used() && c.setOrder("CODICE"));
        EXPECT_EQ(c.recCount(), 50u);
        EXPECT_EQ(codesInOrder(c), before);
        c.close();
    }
    {
        ReadView next;
        EXPECT_EQ(a.recCount(), 70u);
        ASSERT_TRUE(a.seek(Value(std::string("A0000000"))));
        EXPECT_EQ(a.recNo(), 1u);
        ASSERT_TRUE(a.seek(Value(std::string("N1000019"))));
        EXPECT_EQ(a.recNo(), 70u);
        EXPECT_EQ(codesInOrder(a).size(), 70u);
        // This process writes inside the view: seen at once, by the index too.
        ASSERT_TRUE(a.goTo(2) && a.lockRecord(2));
        EXPECT_TRUE(a.put("CODICE", Value(std::string("B0000000"))));
        a.unlock();
        ASSERT_TRUE(a.seek(Value(std::string("B0000000"))));
        EXPECT_EQ(a.recNo(), 2u);
        EXPECT_EQ(a.get("CODICE").asText(), "B0000000");
    }
    EXPECT_TRUE(a.checkIndexes().empty());
    a.close();
}

// An index of several tags opened on a share (its tags' headers fetched
// together): each tag keeps its key, condition and direction, and seeks
// and walks in it as written.
TEST(NetworkShare, AnIndexOfSeveralTagsOpensAsWritten) {
    Scratch dir;
    const std::string t = dir / "TAGS";
    const std::vector<FieldInfo> fields = {{"CODICE", 'C', 8, 0}, {"NUMERO", 'N', 6, 0}};
    ASSERT_TRUE(createTable(t, fields));
    {
        Area a = open(t, dbftest::exclusive());
        ASSERT_TRUE(a.used());
        for (int i = 1; i <= 3000; ++i)
            ASSERT_TRUE(a.append() && a.put("CODICE", Value("K" + std::to_string(10000 - i))) &&
                        a.put("NUMERO", Value(i)));
        // Made after the records: each tag's header lies past the pages of
        // the one before, blocks apart.
        ASSERT_TRUE(a.createTag("CODICE", "CODICE"));
        ASSERT_TRUE(a.createTag("NUMERO", "STR(NUMERO,6)", {}, false, true));
        ASSERT_TRUE(a.createTag("PARI", "CODICE+STR(NUMERO,6)", "MOD(NUMERO,2)=0"));
        a.close();
    }
    ScopedMode m(NetworkMode::On);
    Area a = open(t);
    ASSERT_TRUE(a.used());
    ASSERT_EQ(a.orderCount(), 3);
    struct Want {
        const char* tag;
        const char* key;
        const char* cond;
        const char* first;   // CODICE of the first record in the order
        int keys;
    };
    const Want wants[] = {{"CODICE", "CODICE", "", "K7000", 3000},
                          {"NUMERO", "STR(NUMERO,6)", "", "K7000", 3000},
                          {"PARI", "CODICE+STR(NUMERO,6)", "MOD(NUMERO,2)=0", "K7000", 1500}};
    for (const Want& w : wants) {
        SCOPED_TRACE(w.tag);
        ASSERT_TRUE(a.setOrder(w.tag));
        EXPECT_EQ(a.orderKey(), w.key);
        EXPECT_EQ(a.orderFor(), w.cond);
        EXPECT_EQ(a.descending(), std::string(w.tag) == "NUMERO");
        EXPECT_EQ(a.keyCount(), uint32_t(w.keys));
        ASSERT_TRUE(a.goTop());
        EXPECT_EQ(rtrim(a.get("CODICE").asText()), w.first);
    }
    a.close();
}

// A view with a gate (the journal's numbering lock): a table is taken only
// while no writer holds the gate, so a run of appends made under it is seen
// whole or not at all, never in part.
// A table of many pieces and an index of more than one read: whatever order
// the pass reads the records in (a scan, the key order that jumps about
// the table, backwards, every few records), a view gives each record as a
// read without a view does, and the index whole.  So does a view by pages
// (the records read block by block where the pass skips about, by pieces
// once it goes on in order), also with the records of a run of keys or of
// given numbers fetched ahead.
TEST(ReadView, ATableOfManyPiecesReadsTheSameInEveryOrder) {
    Scratch dir;
    constexpr int kRows = 150000;   // about 2.8 MB of records, more than 1 MB of index
    const std::string t = makeTable(dir, kRows);
    {
        // Codes in an order other than the records': the key order jumps.
        Area a = open(t, dbftest::exclusive());
        ASSERT_TRUE(a.used());
        for (uint32_t r = 1; r <= uint32_t(kRows); r += 3) {
            char code[16];
            std::snprintf(code, sizeof code, "D%07u", (r * 7919u) % 1000003u);
            ASSERT_TRUE(a.goTo(r) && a.put("CODICE", Value(std::string(code))));
        }
        a.close();
    }
    ASSERT_GT(std::filesystem::file_size(t + ".CDX"), 1024u * 1024u);
    ScopedMode m(NetworkMode::On);
    Area a = open(t);
    ASSERT_TRUE(a.used() && a.setOrder("CODICE"));
    std::vector<std::string> byRecord(kRows + 1);
    for (uint32_t r = 1; r <= uint32_t(kRows); ++r) {
        ASSERT_TRUE(a.goTo(r));
        byRecord[r] = a.get("CODICE").asText();
    }
    const std::vector<std::string> keyOrder = codesInOrder(a);
    ASSERT_EQ(keyOrder.size(), size_t(kRows));
    struct Pass {
        const char* name;
        int from, step;   // record numbers; step 0: the key order
    };
    const Pass passes[] = {{"scan", 1, 1}, {"key order", 0, 0}, {"backwards", kRows, -1}, {"every 5,000th", 1, 5000}};
    for (const ReadView::Index kind : {ReadView::Index::Whole, ReadView::Index::Pages})
    for (const Pass& p : passes) {
        SCOPED_TRACE(p.name);
        SCOPED_TRACE(kind == ReadView::Index::Pages ? "by pages" : "whole");
        ReadView view(kind);
        if (p.step == 0 && kind == ReadView::Index::Pages) {
            // The keys of one run (they point all over the table) fetched
            // ahead, then read as the pass reaches them; then records by
            // number, some fetched already, one past the count.
            EXPECT_TRUE(a.prefetchKeys(Value("D01")));
            std::vector<std::string> run, want;
            for (const std::string& k : keyOrder)
                if (k.rfind("D01", 0) == 0) want.push_back(k);
            for (bool ok = a.seek(Value("D01")); ok && !a.eof() && a.get("CODICE").asText().rfind("D01", 0) == 0; a.skip())
                run.push_back(a.get("CODICE").asText());
            ASSERT_FALSE(want.empty());
            EXPECT_EQ(run, want);
            const std::vector<uint32_t> some = {uint32_t(kRows), 2, 77777, 1, 77778, uint32_t(kRows) + 5};
            a.prefetchRecords(some);
            for (uint32_t r : some)
                if (r <= uint32_t(kRows)) EXPECT_TRUE(a.goTo(r) && a.get("CODICE").asText() == byRecord[r]) << r;
            EXPECT_EQ(codesInOrder(a), keyOrder);
            continue;
        }
        if (p.step == 0) {
            EXPECT_EQ(codesInOrder(a), keyOrder);
            // A second area reads every page of the index from the view.
            Area c = open(t, OpenOptions{.alias = "SECONDA"});
            ASSERT_TRUE(c.used() && c.setOrder("CODICE"));
            EXPECT_EQ(codesInOrder(c), keyOrder);
            c.close();
            continue;
        }
        int bad = 0;
        for (int r = p.from; r >= 1 && r <= kRows; r += p.step)
            if (!a.goTo(uint32_t(r)) || a.get("CODICE").asText() != byRecord[size_t(r)]) ++bad;
        EXPECT_EQ(bad, 0);
    }
    a.close();
}

// A pass in record order over a table of more than 12 MB: the view reads
// its pieces in ever larger reads and then the next ones ahead, on a thread
// of its own.  Each record reads as it was written, also when the area is
// closed and the table opened again halfway (the read ahead goes on through
// a descriptor of its own) and when this process writes halfway (the view
// stops serving the pass, what it read ahead is dropped).
TEST(ReadView, APassInRecordOrderReadsAheadAndEveryRecordAsWritten) {
    Scratch dir;
    constexpr uint32_t kRows = 50000;   // 249 bytes each: 12.4 MB
    const std::string t = dir / "LARGA";
    const std::vector<FieldInfo> fields = {{"CODICE", 'C', 8, 0}, {"TESTO", 'C', 240, 0}};
    ASSERT_TRUE(createTable(t, fields));
    auto text = [](uint32_t r) {
        const std::string n = std::to_string(r);
        return std::string(240, char('a' + r % 26)).replace(0, n.size(), n);
    };
    {
        Area a = open(t, dbftest::exclusive());
        ASSERT_TRUE(a.used());
        for (uint32_t r = 1; r <= kRows; ++r)
            ASSERT_TRUE(a.append() && a.put("CODICE", Value(std::to_string(r))) && a.put("TESTO", Value(text(r))));
        a.close();
    }
    ASSERT_GT(std::filesystem::file_size(t + ".DBF"), 12'000'000u);   // the read ahead starts past 7.75 MB
    ScopedMode m(NetworkMode::On);
    std::string rewritten;   // record 10 after the write of the third pass
    auto scan = [&](Area& a, uint32_t from, uint32_t to) {
        int bad = 0;
        for (uint32_t r = from; r <= to; ++r) {
            const std::string want = r == 10 && !rewritten.empty() ? rewritten : text(r);
            if (!a.goTo(r) || rtrim(a.get("CODICE").asText()) != std::to_string(r) || a.get("TESTO").asText() != want)
                ++bad;
        }
        return bad;
    };
    for (const char* pass : {"scan", "closed and opened again halfway", "a write halfway"}) {
        SCOPED_TRACE(pass);
        ReadView view;
        Area a = open(t);
        ASSERT_TRUE(a.used());
        EXPECT_EQ(a.recCount(), kRows);
        EXPECT_EQ(scan(a, 1, kRows / 2), 0);
        if (pass[0] == 'c') {
            a.close();
            a = open(t);
            ASSERT_TRUE(a.used());
        } else if (pass[0] == 'a') {
            rewritten = std::string(240, 'Z');
            ASSERT_TRUE(a.goTo(10) && a.lockRecord(10) && a.put("TESTO", Value(rewritten)));
            a.unlock();
            EXPECT_FALSE(ReadView::active()) << "a write of this process ends what the view serves";
        }
        EXPECT_EQ(scan(a, kRows / 2 + 1, kRows), 0);
        EXPECT_EQ(scan(a, 1, 20), 0);
        a.close();
    }
}

TEST(ReadView, AViewWithAGateSeesARunOfAppendsWholeOrNotAtAll) {
    Scratch dir;
    const std::string t = makeTable(dir, 10);
    ScopedMode m(NetworkMode::On);
    const std::string gate = t + ".DBF";
    constexpr off_t kGate = 0x80000000LL;
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t kid = ctb::testing::spawn([&] {
        ::close(ready[0]);
        const int fd = ::open(gate.c_str(), O_RDWR);
        if (fd < 0 || !locks::tryLock(fd, kGate, 1, locks::Kind::Write)) return 2;
        Area b = open(t);
        if (!b.used()) return 3;
        char go = 1;
        if (::write(ready[1], &go, 1) != 1) return 4;
        for (int i = 0; i < 10; ++i) {   // appended one by one, each published at once
            if (!b.append() || !b.put("CODICE", Value("G" + std::to_string(1000000 + i)))) return 5;
            if (!b.commit()) return 6;
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
        b.close();
        locks::unlock(fd, kGate, 1);
        return 0;
    });
    ::close(ready[1]);
    char go = 0;
    ASSERT_EQ(::read(ready[0], &go, 1), 1);
    ::close(ready[0]);
    {
        ReadView view(gate, kGate);
        Area a = open(t);
        ASSERT_TRUE(a.used() && a.setOrder("CODICE"));
        EXPECT_EQ(a.recCount(), 20u) << "the table was taken while the appends under the gate went on";
        EXPECT_EQ(codesInOrder(a).size(), 20u);
        a.close();
    }
    EXPECT_EQ(ctb::testing::waitFor(kid), 0);
}

// A view by pages with a gate keeps the gate from the first file it takes
// to its end (the index pages it reads later are of that moment): another
// station's writer waits for the view; a write of this process inside the
// view lets the gate go first, as the view's index locks.
TEST(ReadView, AViewByPagesKeepsItsGateUntilItEnds) {
    Scratch dir;
    const std::string t = makeTable(dir, 10);
    ScopedMode m(NetworkMode::On);
    const std::string gate = t + ".DBF";
    constexpr off_t kGate = 0x80000000LL;
    auto gateFree = [&] {   // another station tries the gate for writing
        pid_t kid = ctb::testing::spawn([&] {
            const int fd = ::open(gate.c_str(), O_RDWR);
            return fd >= 0 && locks::tryLock(fd, kGate, 1, locks::Kind::Write) ? 0 : 1;
        });
        return ctb::testing::waitFor(kid) == 0;
    };
    Area a = open(t);
    ASSERT_TRUE(a.used() && a.setOrder("CODICE"));
    {
        ReadView view(gate, kGate, ReadView::Index::Pages);
        EXPECT_TRUE(gateFree()) << "nothing taken yet";
        ASSERT_TRUE(a.goTop());
        EXPECT_EQ(codesInOrder(a).size(), 10u);
        EXPECT_FALSE(gateFree()) << "taken: the gate is held to the end";
    }
    EXPECT_TRUE(gateFree()) << "the view ended";
    {
        ReadView view(gate, kGate, ReadView::Index::Pages);
        ASSERT_TRUE(a.goTop());
        Area w = open(t, OpenOptions{.alias = "ALTRO"});
        ASSERT_TRUE(w.used() && w.setOrder("CODICE"));
        ASSERT_TRUE(w.append() && w.put("CODICE", Value("Z0000001")) && w.commit());
        w.close();
        EXPECT_TRUE(gateFree()) << "this process wrote: the gate let go";
        EXPECT_EQ(codesInOrder(a).size(), 11u);
    }
    a.close();
}

}  // namespace
}  // namespace ctb::dbf

namespace ctb::dbf {
namespace {

// A station appends a record (written blank, with the new count), fills it
// and writes its key a moment later.  A reader that read the table before
// that moment and its index after it must not pair the key with the record
// as it was (blank): with a view and without, the record under the new key
// is read whole.  A view keeps the count it took (a record appended since
// stays out of it).
TEST(ReadView, AKeyTakenAfterTheRecordsPointsAtTheRecordAsWritten) {
    Scratch dir;
    const std::string t = makeTable(dir, 10);
    ScopedMode m(NetworkMode::On);
    for (const int way : {0, 1, 2}) {
        const bool view = way != 2;
        SCOPED_TRACE(way == 0 ? "in a view" : way == 1 ? "in a view by pages" : "without a view");
        int toWriter[2], toReader[2];
        ASSERT_EQ(pipe(toWriter), 0);
        ASSERT_EQ(pipe(toReader), 0);
        auto say = [](int fd) {
            const char c = 1;
            return ::write(fd, &c, 1) == 1;
        };
        auto hear = [](int fd) {
            char c = 0;
            return ::read(fd, &c, 1) == 1;
        };
        const std::string code = "N000000" + std::to_string(way + 1);
        pid_t kid = ctb::testing::spawn([&] {
            ::close(toWriter[1]);
            ::close(toReader[0]);
            Area w = open(t);
            if (!w.used() || !w.setOrder("CODICE")) return 2;
            if (!w.append() || !say(toReader[1])) return 3;   // blank, counted
            if (!hear(toWriter[0])) return 4;                 // the reader read the table
            if (!w.put("CODICE", Value(code)) || !w.commit()) return 5;
            if (!w.append() || !say(toReader[1])) return 6;   // another one, blank
            if (!hear(toWriter[0])) return 7;
            w.close();
            return 0;
        });
        ::close(toWriter[0]);
        ::close(toReader[1]);
        Area a = open(t);
        ASSERT_TRUE(a.used() && a.setOrder("CODICE"));
        ASSERT_TRUE(hear(toReader[0]));
        const uint32_t taken = a.recCount();
        {
            std::optional<ReadView> v;
            if (view) v.emplace(way == 1 ? ReadView::Index::Pages : ReadView::Index::Whole);
            EXPECT_EQ(a.recCount(), taken);   // the table read, the index not yet
            ASSERT_TRUE(say(toWriter[1]));
            ASSERT_TRUE(hear(toReader[0]));
            ASSERT_TRUE(a.goBottom());
            EXPECT_EQ(a.recNo(), taken);
            EXPECT_EQ(rtrim(a.get("CODICE").asText()), code) << "the key points at the record as it was before";
            EXPECT_EQ(a.recCount(), view ? taken : taken + 1);
        }
        ASSERT_TRUE(say(toWriter[1]));
        EXPECT_EQ(ctb::testing::waitFor(kid), 0);
        ::close(toWriter[1]);
        ::close(toReader[0]);
        a.close();
    }
}

}  // namespace
}  // namespace ctb::dbf
