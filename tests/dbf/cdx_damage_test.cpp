// Damaged compound indexes: a clear error naming the file, nothing written, no crash.

#include "cdx_test_util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

namespace ctb::dbf {
namespace {

using testing::Fd;
using testing::TempDir;

// Reads four bytes at `at` as a little-endian value with no bounds check, so at + 3 must lie
// inside b; bytes 00 08 00 00 give 0x800.
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
// Big-endian counterpart of le32, used here for the child pointers of interior nodes.
uint32_t be32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at + 3]) | uint32_t(b[at + 2]) << 8 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at]) << 24;
}
void putLe32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = uint8_t(v >> (8 * i));
}
void putBe32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(3 - i)] = uint8_t(v >> (8 * i));
}

// The CodeBase fixture: tag headers at 0x400 (CODICE, key 6), 0x800 (DATACOD, key 14, three
// levels), 0xC00 (IMPORTO, key 8); all three roots are interior nodes.
const std::vector<uint8_t>& original() {
    // Read once, on the first call, and kept; every case and round copies it, so one patch never
    // reaches the next.
    static const std::vector<uint8_t> b = testing::readFile(testing::fixturePath("codebase/fox26_n1000/TEST.cdx"));
    return b;
}
uint32_t rootOf(const std::vector<uint8_t>& b, uint32_t header) { return le32(b, header); }
// Offsets as this code reads an interior node: a 12-byte header, then entries of keyLen + 8 bytes,
// each a key, four bytes and a big-endian child pointer; for keyLen 6 and i 2 the pointer is at
// node + 12 + 28 + 6 + 4 = node + 50.
uint32_t kidOf(const std::vector<uint8_t>& b, uint32_t node, int keyLen, int i) {
    return be32(b, node + 12 + static_cast<size_t>(i) * (keyLen + 8) + keyLen + 4);
}
// Same offset as kidOf without reading it, so a patch can overwrite the pointer there.
size_t kidAt(uint32_t node, int keyLen, int i) { return node + 12 + static_cast<size_t>(i) * (keyLen + 8) + keyLen + 4; }

// Drives every read path on each tag (forward and backward walks, a seek and a key count), so
// damage met by any of them surfaces; the results are thrown away.
void walkAll(CdxFile& f) {
    for (int t = 0; t < f.tagCount(); ++t) {
        CdxCursor c(f, t);
        for (bool ok = c.first(); ok; ok = c.next()) {
        }
        for (bool ok = c.last(); ok; ok = c.prev()) {
        }
        c.seek("5");
        f.keyCount(t);
    }
}

// One case: patch alters the copied bytes, message must appear in the error text, and atOpen says
// whether open itself must throw.
struct Damage {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> patch;
    const char* message;  // part of the error text
    bool atOpen;
};

TEST(CdxDamage, DamagedPagesGiveAClearErrorAndWriteNothing) {
    const std::vector<Damage> cases = {
        {"tag root outside the file", [](auto& b) { putLe32(b, 0x400, 0x100000); }, "fuori dal file", false},
        {"tag root not on a page", [](auto& b) { putLe32(b, 0x400, 0x2210); }, "puntatore di pagina", false},
        {"directory root outside the file", [](auto& b) { putLe32(b, 0, 0x7FFFFE00); }, "fuori dal file", true},
        {"child pointing back to the root",
         [](auto& b) {
             // DATACOD has three levels, so the root's first two children are interior; each one's
             // first child pointer is set back to the root.
             const uint32_t root = rootOf(b, 0x800);
             for (int i = 0; i < 2; ++i) putBe32(b, kidAt(kidOf(b, root, 14, i), 14, 0), root);
         },
         "ciclo", false},
        {"leaf linked back to an earlier leaf",
         [](auto& b) {
             const uint32_t root = rootOf(b, 0x400);
             // Leaves chain through a little-endian page pointer at offset 8; child 3's link is
             // pointed at child 1, a page earlier in key order.
             putLe32(b, kidOf(b, root, 6, 3) + 8, kidOf(b, root, 6, 1));
         },
         "fuori ordine", false},
        {"leaf linked to itself",
         [](auto& b) {
             const uint32_t leaf = kidOf(b, rootOf(b, 0x400), 6, 2);
             putLe32(b, leaf + 8, leaf);
         },
         "se stessa", false},
        {"bad node attribute", [](auto& b) { b[kidOf(b, rootOf(b, 0xC00), 8, 0) + 1] = 0x04; }, "attributo", false},
        {"key count beyond the page",
         [](auto& b) {
             const uint32_t leaf = kidOf(b, rootOf(b, 0xC00), 8, 1);
             // Bytes 2 and 3 hold the key count little-endian; 0xFF then 0x7F make it 0x7FFF.
             b[leaf + 2] = 0xFF;
             b[leaf + 3] = 0x7F;
         },
         "troppe chiavi", false},
        {"file cut short", [](auto& b) { b.resize(700); }, "troppo corto", true},
    };
    TempDir dir;
    for (const Damage& d : cases) {
        SCOPED_TRACE(d.what);
        std::vector<uint8_t> bytes = original();
        d.patch(bytes);
        const auto path = dir / "DAMAGED.CDX";
        testing::writeFile(path, bytes);
        {
            Fd fd(path);
            try {
                // Open must throw in atOpen cases; otherwise check must report the damage and the
                // walk must throw, so reaching ADD_FAILURE means no CdxError came at all.
                auto f = CdxFile::open(fd.fd, path.string());
                EXPECT_FALSE(d.atOpen) << "opened";
                const CdxCheckResult r = f->check();
                EXPECT_FALSE(r.ok());
                walkAll(*f);
                ADD_FAILURE() << "no error";
            } catch (const CdxError& e) {
                const std::string msg = e.what();
                EXPECT_NE(msg.find(path.string()), std::string::npos) << msg;
                EXPECT_NE(msg.find(d.message), std::string::npos) << msg;
            }
            if (!d.atOpen) {
                // an update that meets the damage fails before anything is written
                auto f = CdxFile::open(fd.fd, path.string());
                // Keys beyond both ends of the key order, and removals of the first and last
                // CODICE entries with their records, so each op reaches a leaf at an end of the
                // tree.
                const std::vector<std::function<void(int)>> ops = {
                    [&](int t) { f->insertKey(t, "99999999", 77); },
                    [&](int t) { f->insertKey(t, "00000000", 78); },
                    [&](int t) { f->removeKey(t, "000013", 1); },
                    [&](int t) { f->removeKey(t, "999108", 506); },
                };
                // An op that succeeds is not checked; one that throws must leave the file byte for
                // byte as read just before it.
                for (int t = 0; t < f->tagCount(); ++t)
                    for (const auto& op : ops) {
                        const auto before = testing::readFile(path);
                        try {
                            op(t);
                        } catch (const CdxError&) {
                            EXPECT_EQ(testing::readFile(path), before) << "tag " << t;
                        }
                    }
            }
        }
    }
}

// Random byte damage anywhere in a real file: every failure is a CdxError, never a crash or
// an endless walk.
TEST(CdxDamage, RandomByteDamageNeverCrashes) {
    TempDir dir;
    // Fixed seed: mt19937 is fully specified, so each run damages the same bytes.
    std::mt19937 rng(2024);
    const auto path = dir / "RANDOM.CDX";
    int errors = 0;
    const char* env = std::getenv("CTB_CDX_DAMAGE_ROUNDS");  // more rounds by hand
    const int rounds = env ? std::atoi(env) : 150;
    for (int round = 0; round < rounds; ++round) {
        std::vector<uint8_t> bytes = original();
        // One to six bytes changed per round.
        const int flips = 1 + static_cast<int>(rng() % 6);
        for (int i = 0; i < flips; ++i) {
            // mostly node headers and entries, where damage matters most
            const size_t page = rng() % (bytes.size() / 512);
            // Only whole 512-byte pages are picked; two rounds in three the offset falls in the
            // page's first 40 bytes, else anywhere in it, so page 2 and offset 17 hit byte 1041.
            const size_t at = page * 512 + (rng() % 3 ? rng() % 40 : rng() % 512);
            bytes[at] = static_cast<uint8_t>(rng());
        }
        testing::writeFile(path, bytes);
        Fd fd(path);
        // Any exception other than CdxError escapes and fails the test.
        try {
            auto f = CdxFile::open(fd.fd, path.string());
            f->check();
            walkAll(*f);
            for (int t = 0; t < f->tagCount(); ++t) f->insertKey(t, "12345678", 5);
        } catch (const CdxError&) {
            ++errors;
        }
    }
    // At least one round must be caught, so the damage is actually being detected.
    EXPECT_GT(errors, 0);
}

}  // namespace
}  // namespace ctb::dbf
