// Compound indexes written here: building tags, single-key updates against a sorted model,
// seeks, descending and unique tags, key numbers, several processes' views of one file.

#include "cdx_test_util.h"

#include "rt/date.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

namespace ctb::dbf {
namespace {

using testing::Entry;
using testing::Fd;
using testing::TempDir;

std::string randomKey(std::mt19937& rng, int maxLen, const std::string& alphabet) {
    std::uniform_int_distribution<int> len(0, maxLen);
    std::uniform_int_distribution<size_t> ch(0, alphabet.size() - 1);
    std::string s;
    for (int n = len(rng); n > 0; --n) s += alphabet[ch(rng)];
    return s;
}

std::vector<Entry> sortedModel(const std::set<Entry>& m) { return {m.begin(), m.end()}; }

// "" when a tag holds the model's entries, else where they part (gtest would print every entry).
std::string differs(const std::vector<Entry>& got, const std::set<Entry>& model) {
    const std::vector<Entry> want = sortedModel(model);
    const auto [g, w] = std::mismatch(got.begin(), got.end(), want.begin(), want.end());
    if (g == got.end() && w == want.end()) return "";
    return std::to_string(got.size()) + " entries for " + std::to_string(want.size()) + ", first differing at " +
           std::to_string(g - got.begin()) + ": " + (g != got.end() ? "'" + g->key + "' " + std::to_string(g->recno) : "end") +
           " for " + (w != want.end() ? "'" + w->key + "' " + std::to_string(w->recno) : "end");
}

// The page cache bound of a test, the one of before given back at its end.
struct CacheBound {
    size_t before = indexCacheLimit();
    explicit CacheBound(size_t bytes) { setIndexCacheLimit(bytes); }
    ~CacheBound() { setIndexCacheLimit(before); }
};

struct Shape {
    int keyLen;
    CdxKeyType type;
    std::string alphabet;
    int maxLen;
    uint32_t maxRecno;
};

// Random inserts and removals on tags of several key lengths, all in one file, compared with
// a sorted model after every batch and after reopening the file.
TEST(CdxUpdate, RandomInsertsAndRemovesMatchASortedModel) {
    TempDir dir;
    const std::vector<Shape> shapes = {
        {8, CdxKeyType::Character, "AB C", 8, 5000},
        {1, CdxKeyType::Character, "ABCDEFGH", 1, 300},
        {240, CdxKeyType::Character, "XY ", 240, 100000},
        {8, CdxKeyType::Binary, std::string("\0\1\2\xff", 4), 8, 2000000},
    };
    std::mt19937 rng(42);
    std::vector<std::set<Entry>> models(shapes.size());
    {
        Fd fd(dir / "t.cdx");
        auto f = CdxFile::create(fd.fd, "t.cdx");
        for (size_t s = 0; s < shapes.size(); ++s) {
            const Shape& sh = shapes[s];
            CdxKeyList keys(sh.keyLen, sh.type);
            std::uniform_int_distribution<uint32_t> rec(1, sh.maxRecno);
            for (int i = 0; i < 1500; ++i) {
                const Entry e{padKey(randomKey(rng, sh.maxLen, sh.alphabet), sh.keyLen, sh.type), rec(rng)};
                if (models[s].insert(e).second) keys.add(e.key, e.recno);
            }
            CdxTagDef def{"T" + std::to_string(s), "EXPR" + std::to_string(s), "", sh.keyLen, sh.type};
            ASSERT_EQ(f->addTag(def, std::move(keys)), static_cast<int>(s));
        }
        for (int round = 0; round < 6; ++round) {
            for (int op = 0; op < 1500; ++op) {
                const size_t s = rng() % shapes.size();
                const Shape& sh = shapes[s];
                auto& m = models[s];
                const bool remove = !m.empty() && (rng() % 100) < (round % 2 ? 70u : 35u);
                if (remove) {
                    auto it = m.begin();
                    std::advance(it, static_cast<long>(rng() % m.size()));
                    const Entry e = *it;
                    m.erase(it);
                    ASSERT_TRUE(f->removeKey(static_cast<int>(s), e.key, e.recno));
                    ASSERT_FALSE(f->removeKey(static_cast<int>(s), e.key, e.recno));
                } else {
                    const Entry e{padKey(randomKey(rng, sh.maxLen, sh.alphabet), sh.keyLen, sh.type),
                                  1 + static_cast<uint32_t>(rng() % sh.maxRecno)};
                    ASSERT_EQ(f->insertKey(static_cast<int>(s), e.key, e.recno), m.insert(e).second);
                }
            }
            for (size_t s = 0; s < shapes.size(); ++s) {
                ASSERT_EQ(testing::walk(*f, static_cast<int>(s)), sortedModel(models[s])) << "tag " << s;
                ASSERT_EQ(f->keyCount(static_cast<int>(s)), models[s].size());
            }
            const CdxCheckResult r = f->check();
            ASSERT_TRUE(r.ok()) << r.errors.front();
            EXPECT_TRUE(r.warnings.empty()) << r.warnings.front();
        }
    }
    Fd fd(dir / "t.cdx");
    auto f = CdxFile::open(fd.fd, "t.cdx");
    ASSERT_EQ(f->tagCount(), static_cast<int>(shapes.size()));
    for (size_t s = 0; s < shapes.size(); ++s) {
        f->setKeyType(static_cast<int>(s), shapes[s].type);
        EXPECT_EQ(testing::walk(*f, static_cast<int>(s)), sortedModel(models[s]));
        auto back = testing::walkBack(*f, static_cast<int>(s));
        std::reverse(back.begin(), back.end());
        EXPECT_EQ(back, sortedModel(models[s]));
    }
}

// A page cache far smaller than the tag: every operation drops pages and reads them again,
// while inserts and removals split, merge and empty nodes. Seeks (which go from node to node
// through the children they found before) must find exactly what a sorted model holds, and
// the records a walk asks for ahead are the ones it then meets.
TEST(CdxUpdate, SeeksAndUpdatesThroughASmallPageCache) {
    TempDir dir;
    const CacheBound bound(size_t(1) << 20);
    constexpr int kl = 47;  // compared eight, four, two and one bytes at a time
    std::mt19937 rng(7);
    auto key = [&](uint32_t v) { return padKey("K" + std::to_string(v % 50000 * 7919 % 50021), kl, CdxKeyType::Character); };
    std::set<Entry> model;
    Fd fd(dir / "t.cdx");
    auto f = CdxFile::create(fd.fd, "t.cdx");
    CdxKeyList keys(kl);
    for (uint32_t r = 1; r <= 40000; ++r)
        if (model.insert({key(r), r}).second) keys.add(key(r), r);
    const int t = f->addTag({"K", "K", "", kl}, std::move(keys));
    CdxCursor c(*f, t);
    for (int op = 0; op < 12000; ++op) {
        const uint32_t r = 1 + static_cast<uint32_t>(rng() % 60000);
        switch (rng() % 4) {
        case 0: {  // insert
            const Entry e{key(r), r};
            ASSERT_EQ(f->insertKey(t, e.key, e.recno), model.insert(e).second);
            break;
        }
        case 1: {  // remove a run of neighbours (empties and merges leaves)
            auto it = model.lower_bound({key(r), 0});
            for (int n = 0; n < 40 && it != model.end(); ++n) {
                ASSERT_TRUE(f->removeKey(t, it->key, it->recno));
                it = model.erase(it);
            }
            break;
        }
        default: {  // seek the first entry of a key, and the exact entry found
            const std::string k = key(r);
            const auto it = model.lower_bound({k, 0});
            const bool found = c.seek(k);
            if (it == model.end()) {
                ASSERT_FALSE(c.valid());
                break;
            }
            ASSERT_EQ(found, it->key == k);
            ASSERT_EQ(c.key(), it->key);
            ASSERT_EQ(c.recno(), it->recno);
            ASSERT_TRUE(c.seek(it->key, it->recno));
            ASSERT_EQ(c.recno(), it->recno);
        }
        }
    }
    EXPECT_LT(indexCacheUse(), size_t(2) << 20);
    const std::vector<Entry> all = sortedModel(model);
    int checked = 0;
    size_t i = 0;
    for (bool ok = c.first(); ok; ok = c.next(), ++i) {
        ASSERT_LT(i, all.size());
        ASSERT_EQ(c.recno(), all[i].recno);
        for (int d : {1, 6, 200, -1, -6}) {
            const uint32_t ahead = c.recnoAhead(d);
            const long j = static_cast<long>(i) + d;
            if (ahead == 0) continue;
            ASSERT_TRUE(j >= 0 && j < static_cast<long>(all.size()));
            ASSERT_EQ(ahead, all[static_cast<size_t>(j)].recno) << "entry " << i << " ahead " << d;
            ++checked;
        }
    }
    EXPECT_EQ(i, all.size());
    EXPECT_GT(checked, static_cast<int>(all.size()));
    const CdxCheckResult res = f->check();
    EXPECT_TRUE(res.ok()) << res.errors.front();
}

TEST(CdxUpdate, EmptiedTagAndAppendsInKeyOrder) {
    TempDir dir;
    Fd fd(dir / "t.cdx");
    auto f = CdxFile::create(fd.fd, "t.cdx");
    const int t = f->addTag({"CODE", "CODE", "", 6}, CdxKeyList(6));
    // The tag's root keeps its page as the tree grows and shrinks by levels.
    const uint32_t root = f->tag(t).rootOffset;
    CdxCursor c(*f, t);
    EXPECT_FALSE(c.first());
    EXPECT_TRUE(c.atEnd());
    EXPECT_FALSE(c.seek("A"));
    char buf[8];
    for (int i = 1; i <= 8000; ++i) {
        std::snprintf(buf, sizeof buf, "%06d", i);
        ASSERT_TRUE(f->insertKey(t, buf, static_cast<uint32_t>(i)));
    }
    // appends in key order fill the leaves: 6-digit keys with 2-3 new bytes each
    struct stat st {};
    fstat(fd.fd, &st);
    EXPECT_LT(st.st_size, 8000 * 6);
    EXPECT_TRUE(f->check().ok());
    EXPECT_EQ(f->tag(t).rootOffset, root);
    EXPECT_TRUE(c.seek("001234"));
    EXPECT_EQ(c.recno(), 1234u);
    EXPECT_EQ(c.keyNo(), 1234u);
    for (int i = 1; i <= 8000; ++i) {
        std::snprintf(buf, sizeof buf, "%06d", i);
        ASSERT_TRUE(f->removeKey(t, buf, static_cast<uint32_t>(i)));
    }
    EXPECT_EQ(f->keyCount(t), 0u);
    EXPECT_FALSE(c.first());
    const CdxCheckResult r = f->check();
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(f->tag(t).rootOffset, root);
    // freed pages went to the free list and are used again
    const auto size = st.st_size;
    for (int i = 1; i <= 8000; ++i) {
        std::snprintf(buf, sizeof buf, "%06d", 8001 - i);
        ASSERT_TRUE(f->insertKey(t, buf, static_cast<uint32_t>(i)));
    }
    fstat(fd.fd, &st);
    EXPECT_LE(st.st_size, size + 40 * 512);
    EXPECT_TRUE(f->check().ok());
    Fd again(dir / "t.cdx");
    EXPECT_EQ(CdxFile::open(again.fd, "t.cdx")->tag(t).rootOffset, root);
}

// A tag built in one go from many keys (several levels, interior nodes of a few keys).
TEST(CdxUpdate, BulkBuildOfManyKeys) {
    TempDir dir;
    Fd fd(dir / "t.cdx");
    auto f = CdxFile::create(fd.fd, "t.cdx");
    const int n = 200000;
    CdxKeyList keys(14);
    keys.reserve(n);
    std::mt19937 rng(7);
    char buf[32];
    for (int i = 1; i <= n; ++i) {
        std::snprintf(buf, sizeof buf, "2024%04u%06u", static_cast<unsigned>(rng() % 1200), static_cast<unsigned>(rng() % 1000000));
        keys.add(buf, static_cast<uint32_t>(i));
    }
    CdxKeyList copy = keys;
    copy.sort();
    const int t = f->addTag({"DATACOD", "DTOS(DATA)+CODICE", "", 14}, std::move(keys));
    EXPECT_EQ(f->keyCount(t), static_cast<uint64_t>(n));
    CdxCursor c(*f, t);
    size_t i = 0;
    for (bool ok = c.first(); ok; ok = c.next(), ++i) {
        ASSERT_EQ(c.key(), copy.key(i));
        ASSERT_EQ(c.recno(), copy.recno(i));
    }
    EXPECT_EQ(i, static_cast<size_t>(n));
    for (size_t j = 1; j < copy.size(); ++j)
        ASSERT_TRUE(copy.key(j - 1) < copy.key(j) || (copy.key(j - 1) == copy.key(j) && copy.recno(j - 1) < copy.recno(j)));
    for (uint64_t k : {1ull, 2ull, 77777ull, 199999ull, 200000ull}) {
        ASSERT_TRUE(c.gotoKeyNo(k));
        EXPECT_EQ(c.recno(), copy.recno(k - 1));
        EXPECT_EQ(c.keyNo(), k);
    }
    const CdxCheckResult r = f->check();
    EXPECT_TRUE(r.ok()) << r.errors.front();
    EXPECT_TRUE(r.warnings.empty());
    // a long-key tag in the same file: interior nodes hold two keys each
    CdxKeyList wide(240);
    for (int j = 1; j <= 3000; ++j) wide.add(std::to_string(j * 7919 % 3001), static_cast<uint32_t>(j));
    const int w = f->addTag({"WIDE", "DESCR", "", 240}, std::move(wide));
    EXPECT_EQ(f->keyCount(w), 3000u);
    EXPECT_TRUE(f->check().ok());
}

TEST(CdxUpdate, SeekSemantics) {
    TempDir dir;
    Fd fd(dir / "t.cdx");
    auto f = CdxFile::create(fd.fd, "t.cdx");
    CdxKeyList keys(5);
    const std::vector<std::pair<std::string, uint32_t>> data = {
        {"ABC", 4}, {"ABD", 2}, {"B", 9}, {"B", 3}, {"BA", 1}, {"C", 5}};
    for (const auto& [k, r] : data) keys.add(k, r);
    const int t = f->addTag({"K", "K", "", 5}, std::move(keys));

    struct Case {
        std::string text;
        bool descending;
        bool found;
        std::string key;  // "" = at the end
        uint32_t recno;
    };
    const std::vector<Case> cases = {
        {"AB", false, true, "ABC", 4},   {"ABD", false, true, "ABD", 2}, {"ABE", false, false, "B", 3},
        {"B", false, true, "B", 3},      {"B    ", false, true, "B", 3}, {"B ", false, true, "B", 3},
        {"BB", false, false, "C", 5},    {"D", false, false, "", 0},     {"", false, true, "ABC", 4},
        {"0", false, false, "ABC", 4},   {"ABCDEFG", false, false, "ABD", 2},
        {"AB", true, true, "ABD", 2},    {"ABE", true, false, "ABD", 2}, {"B", true, true, "BA", 1},
        {"B ", true, true, "B", 9},      {"0", true, false, "", 0},      {"Z", true, false, "C", 5},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.text + (cs.descending ? " desc" : " asc"));
        CdxCursor c(*f, t);
        c.setDescending(cs.descending);
        EXPECT_EQ(c.seek(cs.text), cs.found);
        if (cs.key.empty()) {
            EXPECT_TRUE(c.atEnd());
            EXPECT_FALSE(c.valid());
        } else {
            ASSERT_TRUE(c.valid());
            EXPECT_EQ(c.key(), padKey(cs.key, 5, CdxKeyType::Character));
            EXPECT_EQ(c.recno(), cs.recno);
        }
    }
    // exact entry seeks
    CdxCursor c(*f, t);
    EXPECT_TRUE(c.seek("B", 9));
    EXPECT_EQ(c.recno(), 9u);
    EXPECT_FALSE(c.seek("B", 5));
    EXPECT_EQ(c.recno(), 9u);
    c.setDescending(true);
    EXPECT_FALSE(c.seek("B", 5));
    EXPECT_EQ(c.recno(), 3u);
    // stepping past either end and back
    c.setDescending(false);
    ASSERT_TRUE(c.last());
    EXPECT_FALSE(c.next());
    EXPECT_TRUE(c.atEnd());
    ASSERT_TRUE(c.prev());
    EXPECT_EQ(c.recno(), 5u);
    ASSERT_TRUE(c.first());
    EXPECT_FALSE(c.prev());
    EXPECT_TRUE(c.atStart());
    ASSERT_TRUE(c.next());
    EXPECT_EQ(c.recno(), 4u);
}

TEST(CdxUpdate, DescendingAndUniqueTags) {
    TempDir dir;
    Fd fd(dir / "t.cdx");
    auto f = CdxFile::create(fd.fd, "t.cdx");
    CdxKeyList keys(3);
    for (uint32_t r : {5u, 3u, 9u, 1u}) keys.add("X", r);
    keys.add("A", 7);
    keys.add("Z", 2);
    CdxTagDef desc{"DESC", "K", "", 3};
    desc.descending = true;
    const int d = f->addTag(desc, keys);
    CdxTagDef uniq{"UNIQ", "K", "", 3};
    uniq.unique = true;
    const int u = f->addTag(uniq, keys);
    EXPECT_TRUE(f->tag(d).descending);
    EXPECT_TRUE(f->tag(u).unique);

    auto recs = [](const std::vector<Entry>& v) {
        std::vector<uint32_t> r;
        for (const auto& e : v) r.push_back(e.recno);
        return r;
    };
    // a descending tag walks from the greatest key, equal keys in reverse record order
    CdxCursor c(*f, d);
    EXPECT_TRUE(c.descending());
    std::vector<uint32_t> got;
    for (bool ok = c.first(); ok; ok = c.next()) got.push_back(c.recno());
    EXPECT_EQ(got, (std::vector<uint32_t>{2, 9, 5, 3, 1, 7}));
    EXPECT_EQ(recs(testing::walk(*f, d, false)), (std::vector<uint32_t>{7, 1, 3, 5, 9, 2}));
    ASSERT_TRUE(c.gotoKeyNo(2));
    EXPECT_EQ(c.recno(), 9u);
    EXPECT_EQ(c.keyNo(), 2u);
    // the direction switched at run time
    c.setDescending(false);
    EXPECT_EQ(c.keyNo(), 5u);

    // a unique tag keeps the first record of each key
    EXPECT_EQ(recs(testing::walk(*f, u)), (std::vector<uint32_t>{7, 1, 2}));
    EXPECT_FALSE(f->insertKey(u, "X", 0x100));
    EXPECT_TRUE(f->removeKey(u, "X", 1));
    EXPECT_TRUE(f->insertKey(u, "X", 3));
    EXPECT_FALSE(f->insertKey(u, "X", 1));
    EXPECT_EQ(recs(testing::walk(*f, u)), (std::vector<uint32_t>{7, 3, 2}));
    EXPECT_TRUE(f->check().ok());

    // the stored flags and options as other tools read them
    Fd raw(dir / "t.cdx", O_RDONLY);
    const auto bytes = testing::readFile(dir / "t.cdx");
    const uint32_t dh = f->tag(d).headerOffset, uh = f->tag(u).headerOffset;
    EXPECT_EQ(bytes[dh + 502], 1);
    EXPECT_EQ(bytes[dh + 14], 0x60);
    EXPECT_EQ(bytes[uh + 14], 0x61);
    EXPECT_EQ(bytes[uh + 502], 0);
}

TEST(CdxUpdate, TagsKeepCreationOrderAndHeaders) {
    TempDir dir;
    {
        Fd fd(dir / "t.cdx");
        auto f = CdxFile::create(fd.fd, "t.cdx");
        f->addTag({"KEYTAG009", "CODICE", "", 6}, CdxKeyList(6));
        f->addTag({"keytag001", "DTOS(DATA)+CODICE", "", 14}, CdxKeyList(14));
        CdxTagDef cond{"COND", "CONTO", "TIPO = \"S\"", 8};
        f->addTag(cond, CdxKeyList(8));
        ASSERT_EQ(f->tagCount(), 3);
        EXPECT_EQ(f->tag(0).name, "KEYTAG009");
        EXPECT_EQ(f->tag(1).name, "KEYTAG001");
        EXPECT_EQ(f->tag(2).forExpr, "TIPO = \"S\"");
        EXPECT_THROW(f->addTag({"BAD NAME", "X", "", 6}, CdxKeyList(6)), CdxError);
        EXPECT_THROW(f->addTag({"LEN", "X", "", 6}, CdxKeyList(7)), CdxError);
    }
    const auto bytes = testing::readFile(dir / "t.cdx");
    EXPECT_EQ(bytes.size() % 512, 0u);
    EXPECT_EQ(bytes[14], 0xE0);  // the tag directory
    EXPECT_EQ(bytes[12], 10);
    EXPECT_EQ(bytes[15], 1);
    Fd fd(dir / "t.cdx");
    auto f = CdxFile::open(fd.fd, "t.cdx");
    ASSERT_EQ(f->tagCount(), 3);
    EXPECT_EQ(f->tag(0).name, "KEYTAG009");
    EXPECT_EQ(f->tag(1).keyExpr, "DTOS(DATA)+CODICE");
    const uint32_t ch = f->tag(2).headerOffset;
    EXPECT_EQ(bytes[ch + 14], 0x68);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[ch + 512])), "CONTO");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[ch + 512 + 6])), "TIPO = \"S\"");
    // replacing and removing tags
    CdxKeyList k(14);
    k.add("20240101000001", 1);
    f->addTag({"KEYTAG001", "DTOS(DATA)", "", 14}, std::move(k));
    EXPECT_EQ(f->tag(2).name, "KEYTAG001");
    EXPECT_EQ(f->keyCount(2), 1u);
    f->removeTag("cond");
    ASSERT_EQ(f->tagCount(), 2);
    EXPECT_EQ(f->findTag("COND"), -1);
    const CdxCheckResult r = f->check();
    EXPECT_TRUE(r.ok());
}

// Enough tags for the tag directory to need more than one page.
TEST(CdxUpdate, ManyTags) {
    TempDir dir;
    Fd fd(dir / "t.cdx");
    auto f = CdxFile::create(fd.fd, "t.cdx");
    // The tag list's root (header bytes 0-3) keeps its page as the list splits and shrinks.
    const auto listRoot = [&] {
        uint8_t b[4] = {};
        EXPECT_EQ(pread(fd.fd, b, 4, 0), 4);
        return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    };
    const uint32_t root = listRoot();
    for (int i = 150; i > 0; --i) {
        CdxKeyList k(4);
        k.add(std::to_string(i), static_cast<uint32_t>(i));
        f->addTag({"TAG" + std::to_string(i), "E" + std::to_string(i), "", 4}, std::move(k));
    }
    EXPECT_EQ(listRoot(), root);
    for (int i = 1; i <= 150; i += 2) f->removeTag("TAG" + std::to_string(i));
    EXPECT_EQ(listRoot(), root);
    Fd fd2(dir / "t.cdx");
    auto g = CdxFile::open(fd2.fd, "t.cdx");
    ASSERT_EQ(g->tagCount(), 75);
    for (int i = 0; i < 75; ++i) {
        EXPECT_EQ(g->tag(i).name, "TAG" + std::to_string(150 - 2 * i));  // creation order
        EXPECT_EQ(testing::walk(*g, i).at(0).recno, static_cast<uint32_t>(150 - 2 * i));
    }
    const CdxCheckResult r = g->check();
    EXPECT_TRUE(r.ok()) << r.errors.front();
    EXPECT_EQ(r.keyCounts.size(), 75u);
}

// An index made in memory holds, byte for byte, what the same tags added to a file leave
// there: tags of every kind, trees of several levels, and a tag list grown past its page
// (an update of the list's root, which a file takes through its journal).
TEST(CdxUpdate, AnIndexMadeInMemoryHoldsTheBytesOfOneMadeInItsFile) {
    TempDir dir;
    struct Tag {
        CdxTagDef def;
        int keys;
    };
    std::vector<Tag> tags = {
        {{"CODICE", "CODICE", "", 8}, 30000},
        {{"IMPORTO", "IMPORTO", "", 8, CdxKeyType::Binary}, 5000},
        {{"UNICO", "DESCR", "", 20, CdxKeyType::Character, true}, 4000},
        {{"INDIETRO", "DESCR", "", 20, CdxKeyType::Character, false, true}, 4000},
        {{"APERTI", "CODICE", "!DELETED()", 8}, 0},
        {{"LARGA", "NOTE", "", 200}, 2000},
    };
    for (int i = 0; i < 150; ++i) tags.push_back({{"T" + std::to_string(i), "E" + std::to_string(i), "", 6}, i});
    auto keysOf = [](const Tag& t) {
        CdxKeyList k(t.def.keyLen, t.def.keyType);
        std::mt19937 rng(static_cast<uint32_t>(t.keys) + 11);
        for (int i = 1; i <= t.keys; ++i)
            k.add(std::to_string(rng() % static_cast<uint32_t>(t.keys / 3 + 1)), static_cast<uint32_t>(i));
        return k;
    };
    Fd fd(dir / "t.cdx");
    auto onFile = CdxFile::create(fd.fd, "t.cdx");
    auto inMemory = CdxFile::createImage((dir / "m.cdx").string());
    for (const Tag& t : tags) {
        onFile->addTag(t.def, keysOf(t));
        inMemory->addTag(t.def, keysOf(t));
    }
    onFile.reset();
    EXPECT_TRUE(std::filesystem::exists(dir / "t.cdxj"));   // the file's tag list took its journal
    EXPECT_FALSE(std::filesystem::exists(dir / "m.cdxj"));
    const std::vector<uint8_t> file = testing::readFile(dir / "t.cdx");
    ASSERT_EQ(inMemory->image().size(), file.size());
    EXPECT_TRUE(inMemory->image() == file);
    testing::writeFile(dir / "m.cdx", inMemory->image());
    Fd again(dir / "m.cdx");
    auto read = CdxFile::open(again.fd, "m.cdx");
    ASSERT_EQ(read->tagCount(), static_cast<int>(tags.size()));
    for (size_t i = 0; i < tags.size(); ++i) read->setKeyType(static_cast<int>(i), tags[i].def.keyType);
    EXPECT_EQ(read->keyCount(0), 30000u);
    const CdxCheckResult r = read->check();
    EXPECT_TRUE(r.ok()) << r.errors.front();
}

// A file written by another tool takes updates here and stays sound.
TEST(CdxUpdate, UpdatesToAFileWrittenElsewhere) {
    TempDir dir;
    const auto path = dir / "TEST.cdx";
    testing::writeFile(path, testing::readFile(testing::fixturePath("codebase/fox26_n1000/TEST.cdx")));
    Fd fd(path);
    auto f = CdxFile::open(fd.fd, path.string());
    f->setKeyType(2, CdxKeyType::Binary);
    std::vector<std::set<Entry>> model(3);
    for (int t = 0; t < 3; ++t)
        for (const Entry& e : testing::walk(*f, t)) model[static_cast<size_t>(t)].insert(e);
    std::mt19937 rng(3);
    for (int i = 0; i < 3000; ++i) {
        const int t = static_cast<int>(rng() % 3);
        auto& m = model[static_cast<size_t>(t)];
        if (rng() % 2 && !m.empty()) {
            auto it = m.begin();
            std::advance(it, static_cast<long>(rng() % m.size()));
            ASSERT_TRUE(f->removeKey(t, it->key, it->recno));
            m.erase(it);
        } else {
            const int kl = f->tag(t).keyLen;
            std::string key = t == 2 ? encodeNumberKey(static_cast<double>(rng() % 100000) - 50000)
                                     : padKey(std::to_string(rng() % 100000000000000ull), kl, CdxKeyType::Character);
            const Entry e{key, 1001 + static_cast<uint32_t>(rng() % 5000)};
            ASSERT_EQ(f->insertKey(t, e.key, e.recno), m.insert(e).second);
        }
    }
    for (int t = 0; t < 3; ++t) EXPECT_EQ(testing::walk(*f, t), sortedModel(model[static_cast<size_t>(t)]));
    const CdxCheckResult r = f->check();
    EXPECT_TRUE(r.ok()) << r.errors.front();
}

// Two descriptors on one file stand for two processes: each sees the other's changes at its
// next operation, and a cursor whose key was removed continues from the key that follows.
TEST(CdxUpdate, OtherWritersChangesAreSeen) {
    TempDir dir;
    Fd fa(dir / "t.cdx");
    auto a = CdxFile::create(fa.fd, "t.cdx");
    CdxKeyList keys(4);
    for (int i = 0; i < 2000; ++i) keys.add(std::to_string(1000 + i), static_cast<uint32_t>(i + 1));
    a->addTag({"N", "N", "", 4}, std::move(keys));
    Fd fb(dir / "t.cdx");
    auto b = CdxFile::open(fb.fd, "t.cdx");
    const CdxTagInfo& info = b->tag(0);  // stays valid while the tags stay the same
    CdxCursor cb(*b, 0);
    ASSERT_TRUE(cb.seek("1500"));
    const uint32_t before = b->changeCounter();
    ASSERT_TRUE(a->removeKey(0, "1500", 501));
    ASSERT_TRUE(a->removeKey(0, "1499", 500));
    ASSERT_TRUE(a->insertKey(0, "1500", 9999));
    ASSERT_TRUE(cb.next());
    EXPECT_EQ(cb.key(), "1500");
    EXPECT_EQ(cb.recno(), 9999u);
    EXPECT_GT(b->changeCounter(), before);
    ASSERT_TRUE(cb.prev());
    EXPECT_EQ(cb.key(), "1498");
    EXPECT_EQ(b->keyCount(0), 1999u);
    EXPECT_EQ(&b->tag(0), &info);
    EXPECT_EQ(info.rootOffset, a->tag(0).rootOffset);
    // and the other way round
    ASSERT_TRUE(b->insertKey(0, "0000", 7));
    CdxCursor ca(*a, 0);
    ASSERT_TRUE(ca.first());
    EXPECT_EQ(ca.recno(), 7u);
    EXPECT_TRUE(a->check().ok());
}

// Updates grouped in a batch reach the file, and other processes, only at its end.
TEST(CdxUpdate, BatchWritesOnceAtTheEnd) {
    TempDir dir;
    Fd fa(dir / "t.cdx");
    auto a = CdxFile::create(fa.fd, "t.cdx");
    a->addTag({"A", "A", "", 4}, CdxKeyList(4));
    a->addTag({"B", "B", "", 8, CdxKeyType::Binary}, CdxKeyList(8, CdxKeyType::Binary));
    Fd fb(dir / "t.cdx");
    auto b = CdxFile::open(fb.fd, "t.cdx");
    b->setKeyType(1, CdxKeyType::Binary);
    const uint32_t counter = a->changeCounter();
    a->beginBatch();
    for (int i = 1; i <= 3000; ++i) {
        a->insertKey(0, std::to_string(10000 - i), static_cast<uint32_t>(i));
        a->insertKey(1, encodeNumberKey(i * 0.5), static_cast<uint32_t>(i));
    }
    a->removeKey(0, "9999", 1);
    CdxCursor ca(*a, 0);
    ASSERT_TRUE(ca.first());
    EXPECT_EQ(ca.key(), "7000");  // this file's cursors see the batch at once
    EXPECT_EQ(b->keyCount(0), 0u);
    EXPECT_EQ(a->changeCounter(), counter);
    a->endBatch();
    EXPECT_EQ(a->changeCounter(), counter + 1);
    EXPECT_EQ(b->keyCount(0), 2999u);
    EXPECT_EQ(b->keyCount(1), 3000u);
    const CdxCheckResult r = b->check();
    EXPECT_TRUE(r.ok()) << r.errors.front();
}

// Keys inserted inside a batch in any order (random, ascending, pairs already there), with
// reads, removals and a unique tag between them, under a page cache bound small enough that
// the batch merges and writes ahead while it goes on: the tags match a sorted model inside
// the batch, after it, and read again from another descriptor.
TEST(CdxUpdate, KeysOfABatchInAnyOrderMatchASortedModel) {
    TempDir dir;
    const CacheBound bound(size_t(1) << 20);
    std::mt19937 rng(7);
    std::set<Entry> a, n, u;
    Fd fd(dir / "t.cdx");
    auto f = CdxFile::create(fd.fd, "t.cdx");
    {
        CdxKeyList keys(10);
        for (uint32_t r = 1; r <= 3000; ++r) {
            const Entry e{padKey(randomKey(rng, 10, "AB C"), 10, CdxKeyType::Character), r};
            a.insert(e);
            keys.add(e.key, e.recno);
        }
        f->addTag({"A", "A", "", 10}, std::move(keys));
    }
    f->addTag({"N", "N", "", 8, CdxKeyType::Binary}, CdxKeyList(8, CdxKeyType::Binary));
    f->addTag({"U", "U", "", 4, CdxKeyType::Character, true}, CdxKeyList(4));
    f->beginBatch();
    uint32_t rec = 3000;
    for (int op = 0; op < 60000; ++op) {
        const int what = static_cast<int>(rng() % 100);
        if (what < 55) {  // a new record's key
            const Entry e{padKey(randomKey(rng, 10, "AB C"), 10, CdxKeyType::Character), ++rec};
            EXPECT_TRUE(f->insertKey(0, e.key, e.recno));
            a.insert(e);
        } else if (what < 60 && !a.empty()) {  // a pair that is there already
            auto it = a.begin();
            std::advance(it, static_cast<long>(rng() % a.size()));
            f->insertKey(0, it->key, it->recno);
        } else if (what < 63 && !a.empty()) {  // a removal, maybe of a key not merged yet
            auto it = a.end();
            std::advance(it, -1 - static_cast<long>(rng() % std::min<size_t>(a.size(), 50)));
            const Entry e = *it;
            a.erase(it);
            ASSERT_TRUE(f->removeKey(0, e.key, e.recno));
        } else if (what < 93) {  // ascending keys, as a date or a counter gives them
            const Entry e{encodeNumberKey(rec * 0.25), ++rec};
            f->insertKey(1, e.key, e.recno);
            n.insert(e);
        } else {  // a unique tag is asked at once
            const std::string k = padKey(std::to_string(rng() % 3000), 4, CdxKeyType::Character);
            const uint32_t r = ++rec;
            const bool fresh = std::none_of(u.begin(), u.end(), [&](const Entry& e) { return e.key == k; });
            ASSERT_EQ(f->insertKey(2, k, r), fresh);
            if (fresh) u.insert({k, r});
        }
        if (op % 9973 == 0) {  // this file's reads see the batch
            ASSERT_EQ(differs(testing::walk(*f, 0), a), "") << "op " << op;
            ASSERT_EQ(f->keyCount(1), n.size());
        }
    }
    CdxCursor c(*f, 0);
    ASSERT_TRUE(c.last());
    EXPECT_EQ(c.key(), std::prev(a.end())->key);
    f->endBatch();
    const std::vector<std::set<Entry>*> models = {&a, &n, &u};
    for (int t = 0; t < 3; ++t) {
        EXPECT_EQ(differs(testing::walk(*f, t), *models[static_cast<size_t>(t)]), "") << t;
    }
    Fd fd2(dir / "t.cdx");
    auto g = CdxFile::open(fd2.fd, "t.cdx");
    g->setKeyType(1, CdxKeyType::Binary);
    for (int t = 0; t < 3; ++t) {
        EXPECT_EQ(differs(testing::walk(*g, t), *models[static_cast<size_t>(t)]), "") << t;
    }
    const CdxCheckResult r = g->check();
    ASSERT_TRUE(r.ok()) << r.errors.front();
    EXPECT_TRUE(r.warnings.empty()) << r.warnings.front();
}

// A batch on a file nobody else reads (a table open exclusive) whose keys change more of the
// pages the file had than the page cache holds: it writes them as it goes instead of keeping
// them all until its end, and the tag stays whole.
TEST(CdxUpdate, AnOwnedFilesBatchStaysWithinTheCacheBound) {
    TempDir dir;
    const CacheBound bound(size_t(1) << 20);
    std::mt19937 rng(11);
    std::set<Entry> model;
    Fd fd(dir / "t.cdx");
    auto f = CdxFile::create(fd.fd, "t.cdx");
    CdxKeyList keys(12);
    uint32_t rec = 0;
    for (; rec < 60000; ) {
        const Entry e{padKey(std::to_string(rng() % 1000000000), 12, CdxKeyType::Character), ++rec};
        model.insert(e);
        keys.add(e.key, e.recno);
    }
    f->addTag({"A", "A", "", 12}, std::move(keys));
    f->setOwned(true);
    const uint32_t counter = f->changeCounter();
    size_t most = 0;
    f->beginBatch();
    const std::vector<Entry> before(model.begin(), model.end());
    for (int i = 0; i < 120000; ++i) {
        // now and then a pair the tag has, or one the run gave a moment ago
        const Entry e = i % 97 == 0   ? before[rng() % before.size()]
                        : i % 89 == 0 ? Entry{padKey(std::to_string(rng() % 1000000000), 12, CdxKeyType::Character), rec}
                                      : Entry{padKey(std::to_string(rng() % 1000000000), 12, CdxKeyType::Character), ++rec};
        f->insertKey(0, e.key, e.recno);
        if (i % 89 == 0 && i % 97 != 0) {
            f->insertKey(0, e.key, e.recno);
        }
        model.insert(e);
        most = std::max(most, indexCacheUse());
    }
    EXPECT_LT(most, size_t(3) << 19);
    EXPECT_GT(f->changeCounter(), counter);  // written before the end
    f->endBatch();
    EXPECT_EQ(differs(testing::walk(*f, 0), model), "");
    const CdxCheckResult r = f->check();
    ASSERT_TRUE(r.ok()) << r.errors.front();
    // Read afresh from the file, and changed key by key afterwards.
    Fd fd2(dir / "t.cdx");
    auto g = CdxFile::open(fd2.fd, "t.cdx");
    EXPECT_EQ(differs(testing::walk(*g, 0), model), "");
    for (int i = 0; i < 3000; ++i) {
        const Entry e{padKey(std::to_string(rng() % 1000000000), 12, CdxKeyType::Character), ++rec};
        g->insertKey(0, e.key, e.recno);
        model.insert(e);
        if (i % 3 == 0) {
            const Entry& gone = before[rng() % before.size()];
            EXPECT_EQ(g->removeKey(0, gone.key, gone.recno), model.erase(gone) == 1);
        }
    }
    EXPECT_EQ(differs(testing::walk(*g, 0), model), "");
    const CdxCheckResult r2 = g->check();
    ASSERT_TRUE(r2.ok()) << r2.errors.front();
}

// Runs on a file nobody else reads write a tag anew when their keys change every leaf; the
// pages of the tree replaced go into the free list (a few hundred here), from which the next
// updates, key by key in another process, take their pages before the file grows.
TEST(CdxUpdate, RewrittenTagsGiveTheirOldPagesToTheFreeList) {
    TempDir dir;
    std::mt19937 rng(5);
    std::set<Entry> model;
    uint32_t rec = 0;
    const auto randomEntry = [&] {
        return Entry{padKey(std::to_string(rng() % 1000000000), 10, CdxKeyType::Character), ++rec};
    };
    {
        Fd fd(dir / "t.cdx");
        auto f = CdxFile::create(fd.fd, "t.cdx");
        f->addTag({"A", "A", "", 10}, CdxKeyList(10));
        f->setOwned(true);
        for (int run = 0; run < 2; ++run) {
            f->beginBatch();
            for (int i = 0; i < 20000; ++i) {
                const Entry e = randomEntry();
                f->insertKey(0, e.key, e.recno);
                model.insert(e);
            }
            f->endBatch();
        }
        EXPECT_EQ(differs(testing::walk(*f, 0), model), "");
    }
    const auto size = std::filesystem::file_size(dir / "t.cdx");
    Fd fd(dir / "t.cdx");
    auto g = CdxFile::open(fd.fd, "t.cdx");
    for (int i = 0; i < 200; ++i) {  // each may split a full leaf: fewer than the free pages
        const Entry e = randomEntry();
        g->insertKey(0, e.key, e.recno);
        model.insert(e);
    }
    EXPECT_EQ(differs(testing::walk(*g, 0), model), "");
    EXPECT_EQ(std::filesystem::file_size(dir / "t.cdx"), size);  // the splits took free pages
    const CdxCheckResult r = g->check();
    ASSERT_TRUE(r.ok()) << r.errors.front();
}

TEST(CdxKeys, EncodingsSortLikeTheirValues) {
    const std::vector<double> values = {-1e300, -1e10, -2.5, -1, -0.5, -1e-300, 0, 1e-300, 0.5, 1, 2.5, 1e10, 1e300};
    for (size_t i = 0; i < values.size(); ++i) {
        EXPECT_EQ(decodeNumberKey(encodeNumberKey(values[i])), values[i]);
        if (i) {
            EXPECT_LT(encodeNumberKey(values[i - 1]), encodeNumberKey(values[i]));
        }
    }
    EXPECT_EQ(encodeNumberKey(-0.0), encodeNumberKey(0.0));
    EXPECT_EQ(encodeNumberKey(1.0), std::string("\xBF\xF0\0\0\0\0\0\0", 8));
    EXPECT_EQ(encodeNumberKey(-1.0), std::string("\x40\x0F\xFF\xFF\xFF\xFF\xFF\xFF", 8));
    const Date d = Date::fromYmd(2024, 3, 1);
    EXPECT_EQ(encodeDateKey(d), encodeNumberKey(d.julian()));
    EXPECT_LT(encodeDateKey(Date()), encodeDateKey(Date::fromYmd(1900, 1, 1)));
    EXPECT_LT(encodeDateKey(Date::fromYmd(2024, 2, 29)), encodeDateKey(d));
    for (int32_t v : {-5, -1, 0, 1, 16, 1 << 30}) EXPECT_EQ(decodeIntegerKey(encodeIntegerKey(v)), v);
    EXPECT_LT(encodeIntegerKey(-1), encodeIntegerKey(0));
    EXPECT_EQ(encodeIntegerKey(1), std::string("\x80\0\0\x01", 4));
    EXPECT_EQ(encodeLogicalKey(true), "T");
    EXPECT_EQ(padKey("AB", 4, CdxKeyType::Character), "AB  ");
    EXPECT_EQ(padKey("ABCDE", 4, CdxKeyType::Binary), "ABCD");
}

}  // namespace
}  // namespace ctb::dbf
