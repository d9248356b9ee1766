// How keys are compressed in index leaves: a key that extends a shorter key after a blank
// ("ROSSI MARIO" after "ROSSI") shares only the shorter key's significant bytes, as other
// FoxPro-compatible engines write and expect it; leaves written the older way (sharing the
// blank too) are found by the check and rewritten by the index rebuild.

#include "cdx_test_util.h"
#include "dbf/helpers.h"
#include "dbf_test_util.h"
#include "rt/prompt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>

namespace ctb::dbf {
namespace {

using testing::Entry;
using testing::Fd;
using testing::fixturePath;

constexpr uint32_t kNomiLeaf = 0xA00;  // the tag's only leaf in the other engine's file
const std::vector<std::string> kNomi = {"ROSSI", "ROSSI MARIO", "ROSSI SPA", "VERDI", "VERDI ANNA"};

// What a leaf page says, whatever the bit layout of its entries (writers size the record
// number field differently): the key count, each entry's record number, duplicate and
// trailing counts, and the key bytes at the end of the page.
struct LeafEntries {
    std::vector<std::array<uint32_t, 3>> entries;
    std::string keys;
    bool operator==(const LeafEntries&) const = default;
};

void PrintTo(const LeafEntries& l, std::ostream* os) {
    for (const auto& e : l.entries) *os << "(" << e[0] << " dup " << e[1] << " trail " << e[2] << ") ";
    *os << "\"" << l.keys << "\"";
}

LeafEntries leafEntries(const std::vector<uint8_t>& file, uint32_t page) {
    LeafEntries out;
    const uint8_t* p = file.data() + page;
    const int count = p[2] | p[3] << 8;
    const int bytes = p[23], rbits = p[20], dbits = p[21], tbits = p[22];
    const int entryEnd = 24 + count * bytes;
    const int keyStart = entryEnd + (p[12] | p[13] << 8);
    EXPECT_LE(keyStart, 512);
    for (int i = 0; i < count; ++i) {
        uint64_t v = 0;
        for (int b = bytes - 1; b >= 0; --b) v = v << 8 | p[24 + i * bytes + b];
        out.entries.push_back({uint32_t(v & ((1u << rbits) - 1)), uint32_t(v >> rbits) & ((1u << dbits) - 1),
                               uint32_t(v >> (rbits + dbits)) & ((1u << tbits) - 1)});
    }
    out.keys.assign(reinterpret_cast<const char*>(p + keyStart), size_t(512 - keyStart));
    return out;
}

uint32_t rootOf(const std::filesystem::path& cdx) {
    Fd fd(cdx, O_RDONLY);
    return CdxFile::open(fd.fd, cdx.string())->tag(0).rootOffset;
}

// Rewrites an encoded leaf page the way this program wrote leaves before: each duplicate
// count taken against the whole previous key, trailing padding included.
void rewriteTheOldWay(std::vector<uint8_t>& file, uint32_t page, int kl, uint8_t pad) {
    uint8_t* p = file.data() + page;
    const int count = p[2] | p[3] << 8;
    const int bytes = p[23], rbits = p[20], dbits = p[21];
    std::vector<std::string> keys;
    std::vector<uint32_t> recs;
    std::vector<int> trails;
    int pos = 512;
    std::string prev;
    for (int i = 0; i < count; ++i) {
        uint64_t v = 0;
        for (int b = bytes - 1; b >= 0; --b) v = v << 8 | p[24 + i * bytes + b];
        const int dup = int(v >> rbits) & ((1 << dbits) - 1);
        const int trail = int(v >> (rbits + dbits)) & ((1 << p[22]) - 1);
        pos -= kl - dup - trail;
        std::string k = prev.substr(0, size_t(dup)) +
                        std::string(reinterpret_cast<const char*>(p + pos), size_t(kl - dup - trail)) +
                        std::string(size_t(trail), char(pad));
        keys.push_back(k);
        recs.push_back(uint32_t(v & ((1u << rbits) - 1)));
        trails.push_back(trail);
        prev = k;
    }
    pos = 512;
    for (int i = 0; i < count; ++i) {
        int dup = 0;
        if (i > 0)
            while (dup < kl - trails[size_t(i)] && keys[size_t(i - 1)][size_t(dup)] == keys[size_t(i)][size_t(dup)]) ++dup;
        const int len = kl - dup - trails[size_t(i)];
        pos -= len;
        std::memcpy(p + pos, keys[size_t(i)].data() + dup, size_t(len));
        const uint64_t v = recs[size_t(i)] | uint64_t(dup) << rbits | uint64_t(trails[size_t(i)]) << (rbits + dbits);
        for (int b = 0; b < bytes; ++b) p[24 + i * bytes + b] = uint8_t(v >> (8 * b));
    }
    const int free = pos - (24 + count * bytes);
    p[12] = uint8_t(free);
    p[13] = uint8_t(free >> 8);
}

TEST(CdxLeafForm, NomiLeafMatchesTheOtherEngineBuiltAtOnceAndKeyByKey) {
    const auto theirs = testing::readFile(fixturePath("codebase/nomi/NOMI.cdx"));
    ASSERT_GE(theirs.size(), kNomiLeaf + 512u);
    {
        Fd fd(fixturePath("codebase/nomi/NOMI.cdx"), O_RDONLY);
        auto f = CdxFile::open(fd.fd, "NOMI.cdx");
        ASSERT_EQ(f->tag(0).rootOffset, kNomiLeaf);
        EXPECT_TRUE(f->check().ok());
        std::vector<Entry> want;
        for (size_t i = 0; i < kNomi.size(); ++i) want.push_back({padKey(kNomi[i], 20, CdxKeyType::Character), uint32_t(i + 1)});
        EXPECT_EQ(testing::walk(*f, 0), want);
    }
    testing::TempDir dir;
    for (const bool atOnce : {true, false}) {
        SCOPED_TRACE(atOnce ? "built at once" : "key by key");
        const auto path = dir / (atOnce ? "a.cdx" : "b.cdx");
        Fd fd(path);
        auto f = CdxFile::create(fd.fd, path.string());
        CdxKeyList keys(20);
        if (atOnce) {
            for (size_t i = 0; i < kNomi.size(); ++i) keys.add(kNomi[i], uint32_t(i + 1));
        }
        const int t = f->addTag({"NOME", "NOME", "", 20}, std::move(keys));
        if (!atOnce) {
            for (size_t i = kNomi.size(); i-- > 0;) ASSERT_TRUE(f->insertKey(t, kNomi[i], uint32_t(i + 1)));
        }
        const uint32_t root = f->tag(t).rootOffset;
        EXPECT_TRUE(f->check().ok());
        EXPECT_EQ(leafEntries(testing::readFile(path), root), leafEntries(theirs, kNomiLeaf));
    }
}

// Keys where one extends another past its padding, of text and of binary tags, inserted in a
// shuffled order and removed again: no leaf shares bytes of a previous key's padding, and
// the check, which looks for exactly that, stays clean.
TEST(CdxLeafForm, NoLeafSharesThePreviousKeysPadding) {
    struct Case {
        const char* name;
        int keyLen;
        CdxKeyType type;
        std::vector<std::string> keys;
    };
    std::vector<std::string> text;
    for (const char* a : {"A", "AB", "ROSSI", "ROSSI MARIO", "VERDI"})
        for (const char* b : {"", " ", " A", " ANNA", "  X", " MARIO ROSSI"}) text.push_back(std::string(a) + b);
    std::vector<std::string> nums;
    for (double v : {0.0, 1.0, 1.5, 2.0, 2.0000000000000004, 256.0, 256.00390625, -2.0, -2.0000000000000004})
        nums.push_back(encodeNumberKey(v));
    for (int v : {0, 1, 256, 65536, 65537}) nums.push_back(encodeIntegerKey(v) + std::string(4, '\0'));
    const std::vector<Case> cases = {{"TEXT", 30, CdxKeyType::Character, text}, {"NUM", 8, CdxKeyType::Binary, nums}};
    testing::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir / (std::string(c.name) + ".cdx");
        Fd fd(path);
        auto f = CdxFile::create(fd.fd, path.string());
        std::vector<std::pair<std::string, uint32_t>> all;
        for (uint32_t rep = 0; rep < 40; ++rep)
            for (size_t i = 0; i < c.keys.size(); ++i) all.emplace_back(c.keys[i], rep * 100 + uint32_t(i) + 1);
        CdxKeyList half(c.keyLen, c.type);
        for (size_t i = 0; i < all.size(); i += 2) half.add(all[i].first, all[i].second);
        const int t = f->addTag({c.name, "X", "", c.keyLen, c.type}, std::move(half));
        EXPECT_TRUE(f->check().ok());
        uint32_t seed = 7;
        for (size_t i = all.size() - 1; i > 0; --i) {
            seed = seed * 1103515245u + 12345u;
            std::swap(all[i], all[(seed >> 8) % (i + 1)]);
        }
        for (const auto& [k, r] : all) f->insertKey(t, k, r);
        CdxCheckResult res = f->check();
        EXPECT_TRUE(res.ok()) << (res.errors.empty() ? "" : res.errors.front());
        EXPECT_EQ(res.keyCounts.at(0), all.size());
        for (size_t i = 0; i < all.size(); i += 3) ASSERT_TRUE(f->removeKey(t, all[i].first, all[i].second));
        res = f->check();
        EXPECT_TRUE(res.ok()) << (res.errors.empty() ? "" : res.errors.front());
    }
}

// A table whose index holds leaves of the old form: every key is still found here, the check
// says the index must be rebuilt, and the rebuild writes the leaves as the other engine does,
// keeping the letter case of the index file's name.
TEST(CdxLeafForm, OldLeavesAreFlaggedAndTheRebuildRewritesThem) {
    dbftest::Scratch dir;
    Prompts saved = prompts();
    prompts().waitShow = [](const std::string&, const std::string&) {};
    prompts().waitHide = [] {};
    const std::string table = dir / "NOMI";
    const std::vector<FieldInfo> fields = {{"NOME", 'C', 20, 0}};
    ASSERT_TRUE(createTable(table, fields));
    const std::vector<IndexDef> idx{{1, "NOME", std::nullopt}};
    {
        OpenOptions o;
        o.mode = OpenMode::Exclusive;
        Area a = open(table, o);
        for (const std::string& n : kNomi) {
            ASSERT_TRUE(a.append());
            ASSERT_TRUE(a.put("NOME", Value(n)));
        }
        a.close();
    }
    ASSERT_EQ(packAndReindex(table, idx, "Nomi"), 5);
    const std::string lower = dir / "NOMI.cdx";
    std::filesystem::rename(table + ".CDX", lower);
    auto bytes = testing::readFile(lower);
    const uint32_t root = rootOf(lower);
    ASSERT_EQ(leafEntries(bytes, root), leafEntries(testing::readFile(fixturePath("codebase/nomi/NOMI.cdx")), kNomiLeaf));
    rewriteTheOldWay(bytes, root, 20, ' ');
    ASSERT_NE(leafEntries(bytes, root), leafEntries(testing::readFile(fixturePath("codebase/nomi/NOMI.cdx")), kNomiLeaf));
    testing::writeFile(lower, bytes);
    {
        Area a = area(openTableAlias(table));
        ASSERT_TRUE(a.used());
        EXPECT_TRUE(a.setOrder(1));
        for (size_t i = 0; i < kNomi.size(); ++i) {
            EXPECT_TRUE(a.seek(Value(kNomi[i]))) << kNomi[i];
            EXPECT_EQ(a.recNo(), i + 1);
        }
        EXPECT_TRUE(std::filesystem::exists(lower));
        const auto problems = a.checkIndexes();
        ASSERT_EQ(problems.size(), 1u);
        EXPECT_NE(problems[0].find("ricostruire l'indice"), std::string::npos) << problems[0];
        a.close();
    }
    ASSERT_EQ(packAndReindex(table, idx, "Nomi"), 5);
    EXPECT_TRUE(std::filesystem::exists(lower));
    EXPECT_FALSE(std::filesystem::exists(table + ".CDX"));
    bytes = testing::readFile(lower);
    EXPECT_EQ(leafEntries(bytes, rootOf(lower)),
              leafEntries(testing::readFile(fixturePath("codebase/nomi/NOMI.cdx")), kNomiLeaf));
    Area a = area(openTableAlias(table));
    EXPECT_TRUE(a.checkIndexes().empty());
    a.close();
    prompts() = saved;
}

}  // namespace
}  // namespace ctb::dbf
