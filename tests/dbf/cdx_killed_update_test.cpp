// An index update killed at any of its writes: the index opens, the checker finds nothing
// wrong, and the update's keys are all there or all absent in every tag; the next writer
// finishes it and leaves no mark in the header.

#include "cdx_test_util.h"

#include "dbf/fileio.h"
#include "support/fork.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <set>

#include <grp.h>
#include <sys/stat.h>

namespace ctb::dbf {
namespace {

using testing::Fd;
using testing::TempDir;

constexpr int kTags = 2;
const int kKeyLen[kTags] = {10, 24};

std::string keyOf(int i, int tag) {
    char b[32];
    std::snprintf(b, sizeof b, tag ? "CLIENTE %08d" : "%08d", i);
    return b;
}

// Two tags of full leaves (a bulk build packs them), keys at even numbers.
void buildIndex(const std::filesystem::path& p) {
    Fd fd(p);
    auto f = CdxFile::create(fd.fd, p.string());
    for (int t = 0; t < kTags; ++t) {
        CdxKeyList keys(kKeyLen[t]);
        for (int i = 0; i < 3000; ++i) keys.add(keyOf(2 * i, t), uint32_t(i + 1));
        f->addTag({t ? "NOME" : "CODICE", "X", "", kKeyLen[t], CdxKeyType::Character, false, false}, std::move(keys));
    }
}

struct Update {
    const char* what;
    std::vector<int> keys;   // odd numbers: added; even ones: removed (their record is number / 2 + 1)
};

void apply(CdxFile& f, const Update& u) {
    f.beginBatch();
    for (int k : u.keys)
        for (int t = 0; t < kTags; ++t) {
            if (k % 2)
                f.insertKey(t, keyOf(k, t), uint32_t(100000 + k));
            else
                f.removeKey(t, keyOf(k, t), uint32_t(k / 2 + 1));
        }
    f.endBatch();
}

// "" when the index is sound and holds the update's keys in every tag or in none (and no
// other key changed; `extra`: keys added to the first tag since).
std::string wholeOrAbsent(CdxFile* f, const Update& u, bool* applied = nullptr, int extra = 0) {
    const CdxCheckResult r = f->check();
    if (!r.ok()) return r.errors.front();
    int done = 0, total = 0;
    std::vector<size_t> sizes;
    for (int t = 0; t < kTags; ++t) {
        std::set<std::string> keys;
        for (const auto& e : testing::walk(*f, t)) keys.insert(e.key);
        sizes.push_back(keys.size() - (t ? 0 : size_t(extra)));
        for (int k : u.keys) {
            ++total;
            done += keys.count(padKey(keyOf(k, t), kKeyLen[t], CdxKeyType::Character)) == (k % 2 ? 1u : 0u);
        }
    }
    if (done != 0 && done != total) return std::to_string(done) + " of " + std::to_string(total) + " changes there";
    const long added = std::count_if(u.keys.begin(), u.keys.end(), [](int k) { return k % 2; });
    const size_t want = size_t(3000 + (done ? 2 * added - long(u.keys.size()) : 0));
    for (size_t n : sizes)
        if (n != want) return "a tag holds " + std::to_string(n) + " keys for " + std::to_string(want);
    if (applied) *applied = done == total;
    return "";
}

// The same, read by a process that opens the index now.
std::string wholeOrAbsent(const std::filesystem::path& p, const Update& u, bool mapped, bool* applied = nullptr,
                          int extra = 0) {
    Fd fd(p, O_RDONLY);
    try {
        return wholeOrAbsent(CdxFile::open(fd.fd, p.string(), mapped).get(), u, applied, extra);
    } catch (const CdxError& e) {
        return e.what();
    }
}

bool marked(const std::filesystem::path& p) {
    const std::vector<uint8_t> b = testing::readFile(p);
    return b.size() > 20 && std::equal(b.begin() + 16, b.begin() + 20, "CTBJ");
}

// A record's keys in two tags splitting full leaves (the pages of both trees, a new page of
// each at the end of the file, the parents), a batch's end splitting many leaves, and
// removals that empty leaves (pages into the free list).
TEST(CdxKilledUpdate, EveryWriteOfAnUpdateLeavesItWholeOrAbsent) {
    std::vector<int> many, gone;
    for (int i = 0; i < 400; ++i) many.push_back(2 * (i * 7 % 3000) + 1);
    for (int i = 1000; i < 1300; ++i) gone.push_back(2 * i);
    const Update cases[] = {{"a record's keys", {1001}}, {"a batch's end", many}, {"removals", gone}};
    TempDir dir;
    const auto pristine = dir / "PRISTINE.CDX", p = dir / "T.CDX", journal = dir / "T.CDXJ";
    buildIndex(pristine);
    for (const Update& u : cases) {
        SCOPED_TRACE(u.what);
        // How many writes the update makes.
        std::filesystem::copy_file(pristine, dir / "DRY.CDX");
        long writes = 0;
        {
            Fd fd(dir / "DRY.CDX");
            auto f = CdxFile::open(fd.fd, (dir / "DRY.CDX").string());
            setWriteFault(0);
            apply(*f, u);
            writes = writeCalls();
        }
        std::filesystem::remove(dir / "DRY.CDX");
        ASSERT_GE(writes, 4) << "an update of several pages";
        bool sawMark = false;
        for (long n = 1; n <= writes; ++n)
            for (const bool torn : {false, true}) {
                SCOPED_TRACE("killed at write " + std::to_string(n) + (torn ? " past its first 4 KB" : ""));
                std::filesystem::copy_file(pristine, p, std::filesystem::copy_options::overwrite_existing);
                std::filesystem::remove(journal);
                // A process that read the index before (its pages cached) and reads on after.
                Fd readerFd(p, O_RDONLY);
                auto reader = CdxFile::open(readerFd.fd, p.string());
                ASSERT_EQ(wholeOrAbsent(reader.get(), u), "");
                const pid_t kid = ctb::testing::spawn([&] {
                    Fd fd(p);
                    auto f = CdxFile::open(fd.fd, p.string());
                    setWriteKill(n, torn);
                    apply(*f, u);
                    return 0;
                });
                ASSERT_EQ(ctb::testing::waitFor(kid), ctb::testing::kChildKilled);
                bool applied = false;
                EXPECT_EQ(wholeOrAbsent(p, u, true, &applied), "");
                EXPECT_EQ(wholeOrAbsent(p, u, false), "");
                EXPECT_EQ(wholeOrAbsent(reader.get(), u), "");
                if (marked(p)) {
                    sawMark = true;
                    EXPECT_TRUE(applied) << "a marked index reads as after the update";
                    // Without its journal the mark is damage, never taken blindly.
                    const auto copy = dir / "COPY.CDX";
                    std::filesystem::copy_file(p, copy, std::filesystem::copy_options::overwrite_existing);
                    EXPECT_NE(wholeOrAbsent(copy, u, true).find("aggiornamento interrotto"), std::string::npos);
                    // Nor after another program wrote the index (it moves the counter on, knowing
                    // nothing of the mark): the journal would put back pages of before its write.
                    std::vector<uint8_t> b = testing::readFile(p);
                    b[11] = uint8_t(b[11] + 1);
                    testing::writeFile(copy, b);
                    std::filesystem::copy_file(journal, dir / "COPY.CDXJ", std::filesystem::copy_options::overwrite_existing);
                    EXPECT_NE(wholeOrAbsent(copy, u, true).find("aggiornamento interrotto"), std::string::npos);
                }
                // The next writer writes the interrupted update into the file.
                {
                    Fd fd(p);
                    auto f = CdxFile::open(fd.fd, p.string());
                    f->insertKey(0, keyOf(7001, 0), 99999);
                }
                EXPECT_FALSE(marked(p));
                std::filesystem::remove(journal);   // read without it from now on
                bool after = false;
                EXPECT_EQ(wholeOrAbsent(p, u, true, &after, 1), "");
                EXPECT_EQ(after, applied);
            }
        EXPECT_TRUE(sawMark);
    }
}


// On a share a record's keys in the one-leaf tags of a small index change leaves a few pages
// apart, the tags' headers between them: written together with those headers' bytes, in one
// write that a kill may cut anywhere. The index reads, at every such kill, with the key in
// every tag or in none, and the pages between keep what they held.
TEST(CdxKilledUpdate, OnAShareLeavesWrittenTogetherStayWholeOrAbsent) {
    constexpr int kSmall = 6;
    TempDir dir;
    const auto pristine = dir / "PRISTINE.CDX", p = dir / "T.CDX", journal = dir / "T.CDXJ";
    {
        Fd fd(pristine);
        auto f = CdxFile::create(fd.fd, pristine.string());
        for (int t = 0; t < kSmall; ++t) {
            CdxKeyList keys(10);
            for (int i = 0; i < 20; ++i) keys.add(keyOf(2 * i + 100 * t, 0), uint32_t(i + 1));
            f->addTag({"TAG" + std::to_string(t), "X", "", 10, CdxKeyType::Character, false, false}, std::move(keys));
        }
    }
    const auto update = [&](CdxFile& f) {
        f.beginBatch();
        for (int t = 0; t < kSmall; ++t) f.insertKey(t, keyOf(1001, 0), 500);
        f.endBatch();
    };
    // Every tag's keys (false: without the update's) as read by a process opening the index now.
    const auto contents = [&](bool mapped) {
        Fd fd(p, O_RDONLY);
        auto f = CdxFile::open(fd.fd, p.string(), mapped);
        const CdxCheckResult r = f->check();
        std::vector<std::vector<std::string>> tags;
        if (!r.ok()) return std::make_pair(r.errors.front(), tags);
        for (int t = 0; t < kSmall; ++t) {
            tags.emplace_back();
            for (const auto& e : testing::walk(*f, t)) tags.back().push_back(e.key + "/" + std::to_string(e.recno));
        }
        return std::make_pair(std::string(), tags);
    };
    std::filesystem::copy_file(pristine, p);
    const auto before = contents(true);
    ASSERT_EQ(before.first, "");
    long writes = 0;
    {
        Fd fd(p);
        auto f = CdxFile::open(fd.fd, p.string(), false);
        setWriteFault(0);
        update(*f);
        writes = writeCalls();
    }
    const auto after = contents(true);
    ASSERT_EQ(after.first, "");
    ASSERT_NE(after.second, before.second);
    EXPECT_LE(writes, 4) << "journal, mark, the leaves with the headers between, header";
    for (long n = 1; n <= writes; ++n)
        for (const bool torn : {false, true}) {
            SCOPED_TRACE("killed at write " + std::to_string(n) + (torn ? " past its first 4 KB" : ""));
            std::filesystem::copy_file(pristine, p, std::filesystem::copy_options::overwrite_existing);
            std::filesystem::remove(journal);
            const pid_t kid = ctb::testing::spawn([&] {
                Fd fd(p);
                auto f = CdxFile::open(fd.fd, p.string(), false);
                setWriteKill(n, torn);
                update(*f);
                return 0;
            });
            ASSERT_EQ(ctb::testing::waitFor(kid), ctb::testing::kChildKilled);
            for (const bool mapped : {true, false}) {
                const auto seen = contents(mapped);
                EXPECT_EQ(seen.first, "");
                EXPECT_TRUE(seen.second == before.second || seen.second == after.second);
            }
        }
}


// The update `u` on a copy of `pristine` at `p`, killed at the first of its writes that leaves
// the index marked (its journal written); false when none does.
bool killedMarked(const std::filesystem::path& pristine, const std::filesystem::path& p, const Update& u) {
    for (long n = 1; n < 100; ++n) {
        std::filesystem::copy_file(pristine, p, std::filesystem::copy_options::overwrite_existing);
        const pid_t kid = ctb::testing::spawn([&] {
            Fd fd(p);
            auto f = CdxFile::open(fd.fd, p.string());
            setWriteKill(n);
            apply(*f, u);
            return 0;
        });
        if (ctb::testing::waitFor(kid) != ctb::testing::kChildKilled) return false;
        if (marked(p)) return true;
    }
    return false;
}

Update manyKeys() {
    std::vector<int> many;
    for (int i = 0; i < 400; ++i) many.push_back(2 * (i * 7 % 3000) + 1);
    return {"a batch's end", many};
}

// A process that read the index while an interrupted update's mark was on it (its header
// and pages through the journal, as on a share, where nothing is mapped) sees what the next
// writer writes once it finished that update, and writing in turn it keeps those keys: the
// journal it read is not written again over the newer pages.
TEST(CdxKilledUpdate, AReaderOfAMarkedIndexFollowsTheWritersAfterIt) {
    const Update u = manyKeys();
    TempDir dir;
    const auto pristine = dir / "PRISTINE.CDX", p = dir / "T.CDX";
    buildIndex(pristine);
    ASSERT_TRUE(killedMarked(pristine, p, u));
    Fd readerFd(p);
    auto reader = CdxFile::open(readerFd.fd, p.string(), false);
    ASSERT_EQ(wholeOrAbsent(reader.get(), u), "");
    {
        Fd fd(p);
        auto writer = CdxFile::open(fd.fd, p.string(), false);
        writer->insertKey(0, keyOf(7001, 0), 99999);
    }
    EXPECT_EQ(wholeOrAbsent(reader.get(), u, nullptr, 1), "") << "the next writer's key seen";
    reader->insertKey(0, keyOf(7003, 0), 99998);
    EXPECT_EQ(wholeOrAbsent(p, u, false, nullptr, 2), "") << "both writers' keys kept";
}

// On a share the journal of a writer killed in its update may reach the server after the
// mark (each file is written back on its own): whoever opens the index meanwhile waits for
// it, and reads the update whole, instead of calling the index damaged.
TEST(CdxKilledUpdate, OnAShareAJournalLaterThanItsMarkIsWaitedFor) {
    const Update u = manyKeys();
    TempDir dir;
    const auto pristine = dir / "PRISTINE.CDX", p = dir / "T.CDX", journal = dir / "T.CDXJ";
    buildIndex(pristine);
    ASSERT_TRUE(killedMarked(pristine, p, u));
    const std::vector<uint8_t> written = testing::readFile(journal);
    testing::writeFile(journal, {});   // not on the server yet
    const pid_t late = ctb::testing::spawn([&] {
        ::usleep(200 * 1000);
        testing::writeFile(journal, written);
        return 0;
    });
    bool applied = false;
    EXPECT_EQ(wholeOrAbsent(p, u, false, &applied), "");
    EXPECT_TRUE(applied);
    EXPECT_EQ(ctb::testing::waitFor(late), 0);
    // Where every process shares one page cache there is nothing to wait for.
    testing::writeFile(journal, {});
    EXPECT_NE(wholeOrAbsent(p, u, true).find("aggiornamento interrotto"), std::string::npos);
}

// The journal is made by whichever station first needs it: it takes the index's permissions
// and owner, not that station's file-creation mask, so a station working under another user
// of the index's group writes its updates too.
TEST(CdxJournal, TakesTheIndexModeSoStationsOfOtherUsersWriteIt) {
    std::vector<int> many;
    for (int i = 0; i < 400; ++i) many.push_back(2 * (i * 7 % 3000) + 1);
    const bool root = ::geteuid() == 0;
    constexpr gid_t kGroup = 4322;
    TempDir dir;
    ::chmod(dir.path.c_str(), 0777);
    const auto p = dir / "T.CDX", journal = dir / "T.CDXJ";
    buildIndex(p);
    if (root) {
        ASSERT_EQ(::chown(p.c_str(), 0, kGroup), 0);
    }
    ASSERT_EQ(::chmod(p.c_str(), 0664), 0);
    auto update = [&](const std::vector<int>& keys) {
        Fd fd(p);
        auto f = CdxFile::open(fd.fd, p.string());
        apply(*f, {"", keys});
        return 0;
    };
    const pid_t first = ctb::testing::spawn([&] {
        ::umask(077);
        return update(many);
    });
    ASSERT_EQ(ctb::testing::waitFor(first), 0);
    struct stat st {};
    ASSERT_EQ(::stat(journal.c_str(), &st), 0) << "an update of several pages goes through the journal";
    EXPECT_EQ(st.st_mode & 0777, 0664u);
    if (!root) return;   // the owner and the other user need root to be set up
    EXPECT_EQ(st.st_gid, kGroup);
    std::vector<int> more;
    for (int i = 0; i < 400; ++i) more.push_back(2 * (i * 11 % 3000) + 100001);
    const pid_t other = ctb::testing::spawn([&] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(kGroup) != 0 || ::setuid(4323) != 0) return 2;
        try {
            return update(more);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            return 1;
        }
    });
    EXPECT_EQ(ctb::testing::waitFor(other), 0) << "a station of another user of the group";
}

}  // namespace
}  // namespace ctb::dbf
