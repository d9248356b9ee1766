// Damage that must be told, never taken for data: memo pointers into the
// memo file's header, cycles in an index's page links, a production index
// that went missing, lock calls the file system refuses.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include "dbf/locks.h"
#include "dbf/dbffile.h"
#include "dbf_test_util.h"

namespace ctb::dbf {
namespace {

using dbftest::exclusive;
using dbftest::Scratch;

// Builds table DANNI with a numeric CODICE and a memo NOTE, fills n records whose texts are "testo
// i", adds a CODICE tag and closes it, so that everything is on disk.
std::string makeMemoTable(const Scratch& dir, int n) {
    const std::string t = dir / "DANNI";
    std::vector<FieldInfo> f = {{"CODICE", 'N', 6, 0}, {"NOTE", 'M', 10, 0}};
    EXPECT_TRUE(createTable(t, f));
    Area a = open(t, exclusive());
    for (int i = 1; i <= n; ++i) {
        EXPECT_TRUE(a.append());
        EXPECT_TRUE(a.put("CODICE", Value(int64_t(i))));
        EXPECT_TRUE(a.put("NOTE", Value("testo " + std::to_string(i))));
    }
    EXPECT_TRUE(a.createTag("CODICE", "CODICE"));
    a.close();
    return t;
}

TEST(Integrity, AMemoPointerIntoTheHeaderIsDamageForReadsAndWrites) {
    Scratch dir;
    const std::string t = makeMemoTable(dir, 2);
    auto dbf = dbftest::readBytes(t + ".DBF");
    // Record 1 starts after the 32-byte header, two 32-byte field descriptors and a one-byte
    // terminator, which is 97; adding the deletion flag and the six CODICE bytes reaches the NOTE
    // pointer at 104.
    const size_t rec1 = 32 + 2 * 32 + 1;
    const std::string ptr = "         3";   // block 3: bytes 192-255 of the header
    std::copy(ptr.begin(), ptr.end(), dbf.begin() + long(rec1 + 1 + 6));
    dbftest::writeBytes(t + ".DBF", dbf);
    const auto fpt = dbftest::readBytes(t + ".FPT");
    dbftest::ErrorLog log;
    Area a = open(t);
    ASSERT_TRUE(a.used());
    EXPECT_TRUE(a.goTo(1));
    // The damaged pointer reads as nil, and exactly one error is logged, naming the header.
    EXPECT_TRUE(a.get("NOTE").isNil());
    ASSERT_EQ(log.errors.size(), 1u);
    EXPECT_NE(log.last().find("intestazione"), std::string::npos) << log.last();
    ASSERT_TRUE(a.lock());
    EXPECT_FALSE(a.put("NOTE", Value("corto")));   // never written into the header
    a.close();
    const auto after = dbftest::readBytes(t + ".FPT");
    // The first 512 bytes of the memo file are unchanged, so nothing was written into them.
    EXPECT_TRUE(std::equal(fpt.begin(), fpt.begin() + 512, after.begin()));
}

TEST(Integrity, TheIndexCheckReportsACycleInsteadOfThrowing) {
    Scratch dir;
    // 3000 records give the CODICE tag more than one leaf page, so a right link exists to be
    // patched.
    const std::string t = makeMemoTable(dir, 3000);
    auto cdx = dbftest::readBytes(t + ".CDX");
    // A leaf whose right link points back to itself.
    bool patched = false;
    // Pages are 512 bytes starting at 1024, and the fields are little-endian. The first page with
    // attribute 2 and a right link other than all ones has that link pointed at its own offset.
    for (size_t off = 1024; off + 512 <= cdx.size() && !patched; off += 512) {
        const int attr = cdx[off] | cdx[off + 1] << 8;
        const uint32_t right = uint32_t(cdx[off + 8]) | uint32_t(cdx[off + 9]) << 8 |
                               uint32_t(cdx[off + 10]) << 16 | uint32_t(cdx[off + 11]) << 24;
        if (attr == 2 && right != 0xFFFFFFFFu) {
            for (int i = 0; i < 4; ++i) cdx[off + 8 + size_t(i)] = uint8_t(off >> (8 * i));
            patched = true;
        }
    }
    ASSERT_TRUE(patched);
    dbftest::writeBytes(t + ".CDX", cdx);
    dbftest::ErrorLog log;
    Area a = open(t);
    ASSERT_TRUE(a.used());
    std::vector<std::string> problems = a.checkIndexes();
    EXPECT_FALSE(problems.empty());
    // The cycle comes back as a reported problem, with nothing logged as an error.
    EXPECT_TRUE(log.errors.empty()) << log.last();
    a.close();
}

// Without the CDX, reads still work, but append and put are refused, and the log sends the user to
// Verifica Archivi.
TEST(Integrity, AMissingProductionIndexRefusesWritesAndTellsWhy) {
    Scratch dir;
    const std::string t = makeMemoTable(dir, 5);
    std::filesystem::remove(t + ".CDX");
    dbftest::ErrorLog log;
    Area a = open(t);
    ASSERT_TRUE(a.used());
    EXPECT_NE(a.indexProblem().find("manca"), std::string::npos) << a.indexProblem();
    EXPECT_TRUE(a.goTo(2));
    EXPECT_EQ(a.get("CODICE").asDecimal().toInt64(), 2);   // still read
    EXPECT_FALSE(a.append());
    ASSERT_TRUE(a.lock());
    EXPECT_FALSE(a.put("CODICE", Value(int64_t(9))));
    EXPECT_NE(log.last().find("Verifica Archivi"), std::string::npos) << log.last();
    EXPECT_FALSE(a.checkIndexes().empty());
    a.close();
}

TEST(Integrity, ALockTheFileSystemRefusesIsNotABusyTable) {
    Scratch dir;
    const std::string t = makeMemoTable(dir, 1);
    // The descriptor is opened read-only, so the file system refuses a write lock on it.
    int fd = ::open((t + ".DBF").c_str(), O_RDONLY);   // a write lock on it cannot be had at all
    ASSERT_GE(fd, 0);
    try {
        // A refusal must throw a DbfError that names the path and the file system; a false return
        // would mean the table is busy.
        locks::tryLock(fd, locks::kHeader, 1, locks::Kind::Write);
        ADD_FAILURE() << "refused lock taken as busy";
    } catch (const DbfError& e) {
        EXPECT_NE(std::string(e.what()).find(dir.path.string()), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("file system"), std::string::npos) << e.what();
    }
    ::close(fd);
}

}  // namespace
}  // namespace ctb::dbf
