// Compound indexes written by other FoxPro-compatible tools: every fixture opens, lists its
// tags and walks in key order; the CodeBase tags hold exactly the keys of the generated rows.

#include "cdx_test_util.h"
#include "dbf_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

namespace ctb::dbf {
namespace {

using testing::Entry;
using testing::Fd;
using testing::fixturePath;

// Expected header fields of one tag, the key type to set before reading it, and how many keys it
// holds.
struct TagExpect {
    std::string name;
    std::string expr;
    std::string forExpr;
    int keyLen;
    CdxKeyType type;
    bool unique;
    uint64_t keys;
};

struct FileExpect {
    std::string file;
    std::vector<TagExpect> tags;
    // Whether check should give warnings; the test compares the presence of any warning with this
    // flag.
    bool unreferencedPages;
};

// Tags are listed in the order each file holds them, since the test matches them by position.
const std::vector<FileExpect> kFiles = {
    {"dbf/calls.CDX",
     {{"CALL_ID", "call_id", "", 4, CdxKeyType::Binary, true, 16},
      {"CONTACT_ID", "contact_id", "", 4, CdxKeyType::Binary, false, 16}},
     true},
    {"dbf/contacts.CDX",
     {{"CONTACT_ID", "contact_id", "", 4, CdxKeyType::Binary, true, 5},
      {"TYPE_ID", "contact_type_id", "", 4, CdxKeyType::Binary, false, 5}},
     true},
    {"dbf/setup.CDX", {{"KEY_NAME", "key_name", "", 50, CdxKeyType::Character, true, 3}}, false},
    {"dbf/types.CDX", {{"TYPE_ID", "contact_type_id", "", 4, CdxKeyType::Binary, true, 2}}, false},
    {"dbf/FOXPRO-DB-TEST.DCX",
     {{"OBJECTNAME", "STR(parentid)+objecttype+LOWER(objectname)", ".NOT.DELETED()", 148, CdxKeyType::Character,
       false, 56},
      {"OBJECTTYPE", "STR(parentid)+objecttype", ".NOT.DELETED()", 20, CdxKeyType::Character, false, 56}},
     false},
    {"codebase/fox26_n1000/TEST.cdx",
     {{"CODICE", "CODICE", "", 6, CdxKeyType::Character, false, 1000},
      {"DATACOD", "DTOS(DATA)+CODICE", "", 14, CdxKeyType::Character, false, 1000},
      {"IMPORTO", "IMPORTO", "", 8, CdxKeyType::Binary, false, 1000}},
     false},
    {"codebase/vfp30_n1000/TEST.cdx",
     {{"CODICE", "CODICE", "", 6, CdxKeyType::Character, false, 1000},
      {"DATACOD", "DTOS(DATA)+CODICE", "", 14, CdxKeyType::Character, false, 1000},
      {"IMPORTO", "IMPORTO", "", 8, CdxKeyType::Binary, false, 1000}},
     false},
};

TEST(CdxFixtures, EveryFileOpensListsItsTagsAndWalksInOrder) {
    for (const FileExpect& fe : kFiles) {
        SCOPED_TRACE(fe.file);
        Fd fd(fixturePath(fe.file), O_RDONLY);
        // A missing fixture stops this file here rather than opening a bad descriptor.
        ASSERT_GE(fd.fd, 0);
        auto f = CdxFile::open(fd.fd, fe.file);
        // Asserted, not expected: the loop below indexes fe.tags by tag number.
        ASSERT_EQ(f->tagCount(), static_cast<int>(fe.tags.size()));
        for (int i = 0; i < f->tagCount(); ++i) {
            const TagExpect& te = fe.tags[static_cast<size_t>(i)];
            SCOPED_TRACE(te.name);
            const CdxTagInfo& info = f->tag(i);
            EXPECT_EQ(info.name, te.name);
            EXPECT_EQ(info.keyExpr, te.expr);
            EXPECT_EQ(info.forExpr, te.forExpr);
            EXPECT_EQ(info.keyLen, te.keyLen);
            EXPECT_EQ(info.unique, te.unique);
            EXPECT_FALSE(info.descending);
            EXPECT_EQ(f->findTag(te.name), i);
            // The key type comes from the table and is set before the tag is counted and walked.
            f->setKeyType(i, te.type);
            EXPECT_EQ(f->keyCount(i), te.keys);
            auto fwd = testing::walk(*f, i);
            ASSERT_EQ(fwd.size(), te.keys);
            // Sorted, and adjacent_find shows no two equal entries sit side by side.
            EXPECT_TRUE(std::is_sorted(fwd.begin(), fwd.end()));
            EXPECT_EQ(std::adjacent_find(fwd.begin(), fwd.end()), fwd.end());
            auto back = testing::walkBack(*f, i);
            // The backward walk, reversed, must give the forward walk exactly.
            std::reverse(back.begin(), back.end());
            EXPECT_EQ(back, fwd);
            // Every key comes back at the full key length, padding included.
            for (const Entry& e : fwd) EXPECT_EQ(e.key.size(), static_cast<size_t>(te.keyLen));
        }
        const CdxCheckResult r = f->check();
        // On failure the first error is printed, or nothing when the list is empty.
        EXPECT_TRUE(r.ok()) << (r.errors.empty() ? "" : r.errors.front());
        EXPECT_EQ(!r.warnings.empty(), fe.unreferencedPages);
        ASSERT_EQ(r.keyCounts.size(), fe.tags.size());
        // check counts keys on its own; each of its counts must match the table as well.
        for (size_t i = 0; i < fe.tags.size(); ++i) EXPECT_EQ(r.keyCounts[i], fe.tags[i].keys);
    }
}

TEST(CdxFixtures, VisualFoxProIntegerAndTextKeys) {
    {
        Fd fd(fixturePath("dbf/calls.CDX"), O_RDONLY);
        auto f = CdxFile::open(fd.fd, "calls.CDX");
        // Tag 0 is the unique CALL_ID, holding 1 to 16 in order.
        f->setKeyType(0, CdxKeyType::Binary);
        auto keys = testing::walk(*f, 0);
        ASSERT_EQ(keys.size(), 16u);
        for (int i = 0; i < 16; ++i) {
            EXPECT_EQ(decodeIntegerKey(keys[static_cast<size_t>(i)].key), i + 1);
            // The stored key must be byte for byte what encodeIntegerKey gives, not only decode to
            // the same number.
            EXPECT_EQ(keys[static_cast<size_t>(i)].key, encodeIntegerKey(i + 1));
        }
        CdxCursor c(*f, 0);
        EXPECT_TRUE(c.seek(encodeIntegerKey(7)));
        // keyNo counts from 1, so the seventh key sits at number 7.
        EXPECT_EQ(c.keyNo(), 7u);
    }
    {
        Fd fd(fixturePath("dbf/setup.CDX"), O_RDONLY);
        auto f = CdxFile::open(fd.fd, "setup.CDX");
        auto keys = testing::walk(*f, 0);
        ASSERT_EQ(keys.size(), 3u);
        // Keys come back padded to the 50-byte key length.
        EXPECT_EQ(keys[0].key, padKey("CALLS", 50, CdxKeyType::Character));
        EXPECT_EQ(keys[1].key, padKey("CONTACTS", 50, CdxKeyType::Character));
        EXPECT_EQ(keys[2].key, padKey("CONTACT_TYPES", 50, CdxKeyType::Character));
        CdxCursor c(*f, 0);
        EXPECT_TRUE(c.seek("CONTACT"));  // prefix: first key beginning with it
        // CONTACTS and CONTACT_TYPES both begin with the prefix; the seek lands on CONTACTS, which
        // comes first in key order.
        EXPECT_EQ(c.key().substr(0, 8), "CONTACTS");
    }
    {
        // two-level tree with 148-byte keys and a condition
        Fd fd(fixturePath("dbf/FOXPRO-DB-TEST.DCX"), O_RDONLY);
        auto f = CdxFile::open(fd.fd, "FOXPRO-DB-TEST.DCX");
        EXPECT_EQ(f->tag(0).rootOffset, 0xA00u);
        auto keys = testing::walk(*f, 0);
        ASSERT_EQ(keys.size(), 56u);
        std::vector<uint32_t> recs;
        for (const Entry& e : keys) recs.push_back(e.recno);
        std::sort(recs.begin(), recs.end());
        EXPECT_EQ(std::find(recs.begin(), recs.end(), 52u), recs.end());  // deleted records
        EXPECT_EQ(std::find(recs.begin(), recs.end(), 54u), recs.end());
        CdxCursor c(*f, 0);
        // n runs 1, 12, 23, 34, 45, 56: the first and last keys and four between, each reached
        // directly and checked against the walk's record at that position.
        for (uint64_t n = 1; n <= 56; n += 11) {
            ASSERT_TRUE(c.gotoKeyNo(n));
            EXPECT_EQ(c.recno(), keys[n - 1].recno);
            EXPECT_EQ(c.keyNo(), n);
        }
    }
}

// A tag built here from the keys of a Visual FoxPro tag gives the very leaf page Visual
// FoxPro wrote: entry width, bit split, masks, free space, compressed keys.
TEST(CdxFixtures, LeavesWrittenHereMatchVisualFoxProBytes) {
    // Where a tag's root leaf sits in the fixture, and the key type to read it with.
    struct Leaf {
        std::string file;
        int tag;
        uint32_t page;
        CdxKeyType type;
    };
    const std::vector<Leaf> leaves = {
        {"dbf/calls.CDX", 0, 0xA00, CdxKeyType::Binary},    {"dbf/calls.CDX", 1, 0x1600, CdxKeyType::Binary},
        {"dbf/contacts.CDX", 0, 0xA00, CdxKeyType::Binary}, {"dbf/contacts.CDX", 1, 0x1600, CdxKeyType::Binary},
        {"dbf/setup.CDX", 0, 0xA00, CdxKeyType::Character}, {"dbf/types.CDX", 0, 0xA00, CdxKeyType::Binary},
        {"dbf/FOXPRO-DB-TEST.DCX", 1, 0x1000, CdxKeyType::Character},
    };
    testing::TempDir dir;
    for (const Leaf& l : leaves) {
        SCOPED_TRACE(l.file + " tag " + std::to_string(l.tag));
        const auto theirs = testing::readFile(fixturePath(l.file));
        Fd fd(fixturePath(l.file), O_RDONLY);
        auto f = CdxFile::open(fd.fd, l.file);
        f->setKeyType(l.tag, l.type);
        const CdxTagInfo info = f->tag(l.tag);
        ASSERT_EQ(info.rootOffset, l.page);
        // The tag's keys as walked, in order, become the input of a bulk build.
        CdxKeyList keys(info.keyLen, l.type);
        for (const Entry& e : testing::walk(*f, l.tag)) keys.add(e.key, e.recno);
        Fd out(dir / "copy.cdx");
        auto g = CdxFile::create(out.fd, "copy.cdx");
        CdxTagDef def{info.name, info.keyExpr, info.forExpr, info.keyLen, l.type};
        // addTag builds the tag in the new file from the key list and definition alone, so every
        // byte that matches the fixture comes from those.
        const int t = g->addTag(def, std::move(keys));
        const uint32_t root = g->tag(t).rootOffset;
        const auto ours = testing::readFile(dir / "copy.cdx");
        // The root page must lie whole inside the file before its bytes are compared.
        ASSERT_GE(ours.size(), root + 512u);
        EXPECT_EQ(ours[root] & 3, theirs[l.page] & 3);  // root leaf (VFP also sets bit 2)
        // header and entries, then the key bytes at the end of the page (what lies in the free
        // space between them is left over from earlier contents in Visual FoxPro's pages)
        const uint32_t count = theirs[l.page + 2] | theirs[l.page + 3] << 8;
        // The leaf header is 24 bytes; byte 23 gives the entry width and bytes 2 and 3 the key
        // count, so 16 keys with 6-byte entries end the entries at 24 + 96 = 120.
        const uint32_t entryEnd = 24 + count * theirs[l.page + 23];
        // Bytes 12 and 13 give the free space; keys start after it, so with entries ending at 120
        // and 300 free the key bytes run from 420 to 512.
        const uint32_t keyStart = entryEnd + (theirs[l.page + 12] | theirs[l.page + 13] << 8);
        ASSERT_LE(keyStart, 512u);
        // From byte 2, past the attribute compared above, through the last entry.
        EXPECT_TRUE(std::equal(ours.begin() + root + 2, ours.begin() + root + entryEnd, theirs.begin() + l.page + 2));
        EXPECT_TRUE(std::equal(ours.begin() + root + keyStart, ours.begin() + root + 512, theirs.begin() + l.page + keyStart));
        // the tag header: key length, options, expressions and their lengths
        const uint32_t h = g->tag(t).headerOffset;
        const uint32_t th = info.headerOffset;
        EXPECT_EQ(ours[h + 12], theirs[th + 12]);
        // Bits 0 and 2 of the options byte are masked on both sides.
        EXPECT_EQ(ours[h + 14] & ~0x05, theirs[th + 14] & ~0x05);  // unique/candidate not asked here
        // From byte 502 to the end of the 1024-byte header.
        EXPECT_TRUE(std::equal(ours.begin() + h + 502, ours.begin() + h + 1024, theirs.begin() + th + 502));
        // The file header and directory can only match when this tag is the file's only one.
        if (f->tagCount() == 1) {
            // one tag: the same file header and tag directory leaf as well
            EXPECT_TRUE(std::equal(ours.begin(), ours.begin() + 8, theirs.begin()));
            // Bytes 8 to 11 are left out of the comparison.
            EXPECT_TRUE(std::equal(ours.begin() + 12, ours.begin() + 1024, theirs.begin() + 12));
            // Directory leaf at 0x400: its low attribute bits, then bytes 0x402 to 0x41A, and the
            // last 10 bytes before 0x600.
            EXPECT_EQ(ours[0x400] & 3, theirs[0x400] & 3);
            EXPECT_TRUE(std::equal(ours.begin() + 0x402, ours.begin() + 0x400 + 27, theirs.begin() + 0x402));
            EXPECT_TRUE(std::equal(ours.begin() + 0x600 - 10, ours.begin() + 0x600, theirs.begin() + 0x600 - 10));
        }
    }
}

TEST(CdxFixtures, CodeBaseTagsHoldExactlyTheGeneratedKeys) {
    // The generator must reproduce the fixture's first row before any key is compared.
    const auto rows = dbftest::codebaseRows(1000);
    ASSERT_EQ(rows[0].codice, "000013");
    ASSERT_EQ(rows[0].data, "20150313");
    std::vector<Entry> code, datacod, amount;
    for (size_t i = 0; i < rows.size(); ++i) {
        const auto rec = static_cast<uint32_t>(i + 1);
        code.push_back({rows[i].codice, rec});
        // The DATACOD key is the date text followed by the code, as DTOS(DATA)+CODICE builds it.
        datacod.push_back({rows[i].data + rows[i].codice, rec});
        // Amounts are parsed as doubles and encoded with encodeNumberKey, the form the IMPORTO tag
        // is compared in.
        amount.push_back({encodeNumberKey(std::stod(rows[i].importo)), rec});
    }
    // Sorted with Entry's own ordering; the walks must then match element by element, record
    // numbers included.
    std::sort(code.begin(), code.end());
    std::sort(datacod.begin(), datacod.end());
    std::sort(amount.begin(), amount.end());

    Fd fd(fixturePath("codebase/fox26_n1000/TEST.cdx"), O_RDONLY);
    auto f = CdxFile::open(fd.fd, "TEST.cdx");
    // IMPORTO is set to binary before its walk; the other two tags are read as opened.
    f->setKeyType(2, CdxKeyType::Binary);
    EXPECT_EQ(testing::walk(*f, 0), code);
    EXPECT_EQ(testing::walk(*f, 1), datacod);
    EXPECT_EQ(testing::walk(*f, 2), amount);

    // first and last keys as the README lists them
    EXPECT_EQ(code[0], (Entry{"000013", 1}));
    EXPECT_EQ(code[1], (Entry{"000409", 885}));
    EXPECT_EQ(code[2], (Entry{"001314", 380}));
    EXPECT_EQ(code.back(), (Entry{"999108", 506}));
    EXPECT_EQ(datacod[0], (Entry{"20000105538901", 953}));
    EXPECT_EQ(datacod.back(), (Entry{"20251217038703", 511}));
    EXPECT_EQ(amount[0].recno, 59u);
    EXPECT_DOUBLE_EQ(decodeNumberKey(amount[0].key), -991104.59);
    EXPECT_EQ(amount.back().recno, 882u);
    EXPECT_DOUBLE_EQ(decodeNumberKey(amount.back().key), 18969057.30);

    // seeks on the three tags
    CdxCursor c(*f, 0);
    EXPECT_TRUE(c.seek("999108"));
    EXPECT_EQ(c.recno(), 506u);
    // The largest code is the last key, number 1000.
    EXPECT_EQ(c.keyNo(), 1000u);
    CdxCursor d(*f, 1);
    // A prefix seek on the year lands on a key of that year.
    EXPECT_TRUE(d.seek("2025"));
    EXPECT_EQ(d.key().substr(0, 4), "2025");
    CdxCursor a(*f, 2);
    EXPECT_TRUE(a.seek(encodeNumberKey(18969057.30)));
    EXPECT_EQ(a.recno(), 882u);
    // 99999999.0 lies above the largest amount, so no key is at or after it: the seek fails and
    // leaves the cursor at the end.
    EXPECT_FALSE(a.seek(encodeNumberKey(99999999.0)));
    EXPECT_TRUE(a.atEnd());
}

}  // namespace
}  // namespace ctb::dbf
