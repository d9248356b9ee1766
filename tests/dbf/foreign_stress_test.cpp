// Two programs writing one table's keys at once: this process with its own
// protocol (single updates and shared batches, lock-free reads), a second
// one playing another FoxPro-compatible engine (the same record, append and
// index lock bytes; the index's change counter looked at only when it takes
// the index lock; its cached pages trusted while the counter is unchanged).
// Both append and rewrite keyed fields for 200 rounds; afterwards every tag
// is walked and compared with the records: each record once, under its
// present key, in key order.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "dbf/dbffile.h"
#include "dbf/engine.h"
#include "dbf_test_util.h"
#include "support/fork.h"

namespace ctb::dbf {
namespace {

using dbftest::Scratch;
using dbftest::text;

const std::vector<FieldInfo> kFields = {{"CODICE", 'C', 8, 0}, {"NOME", 'C', 12, 0}, {"CITTA", 'C', 6, 0}};
// Tags over the keyed fields, some of them sharing a field, so that one
// rewrite moves keys in several tags at once.
const std::vector<std::pair<std::string, std::string>> kTags = {
    {"CODICE", "CODICE"},       {"NOME", "NOME"},           {"CITTA", "CITTA"},
    {"NOMECOD", "NOME+CODICE"}, {"CITNOME", "CITTA+NOME"},  {"CODCIT", "CODICE+CITTA"},
    {"NOMECIT", "NOME+CITTA"}};
constexpr int kRounds = 200;

struct Rng {
    uint64_t s;
    uint32_t next() {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        return uint32_t(s >> 33);
    }
};

std::string field(Rng& g, int len, const char* alphabet) {
    std::string v;
    const int n = 1 + int(g.next() % unsigned(len));
    for (int i = 0; i < n; ++i) v += alphabet[g.next() % std::strlen(alphabet)];
    return v;
}

// Gives a record new keyed fields (the record locked, waiting for the other
// program as long as it holds it).
bool rewrite(Area& a, Rng& g, uint32_t rec) {
    if (!a.goTo(rec)) return false;
    bool had = false;
    for (int t = 0; t < 20000 && !(had = a.lock()); ++t) usleep(100);
    if (!had) return false;
    bool ok = a.put("NOME", Value(field(g, 12, "ABCDEFGHIJ ")));
    if (g.next() % 2) ok = ok && a.put("CODICE", Value(field(g, 8, "0123456789")));
    if (g.next() % 3 == 0) ok = ok && a.put("CITTA", Value(field(g, 6, "MRTN")));
    ok = ok && a.commit();
    a.unlock();
    return ok;
}

bool appendOne(Area& a, Rng& g) {
    bool had = false;
    for (int t = 0; t < 2000 && !(had = a.append()); ++t) usleep(500);
    return had && a.put("CODICE", Value(field(g, 8, "0123456789"))) && a.put("NOME", Value(field(g, 12, "ABCDEFGHIJ "))) &&
           a.put("CITTA", Value(field(g, 6, "MRTN")));
}

// The other engine's rounds: appends and rewrites, one record at a time.
int foreignRounds(const std::string& table) {
    setForeignEngineForTests(true);
    Area a = open(table);
    if (!a.used()) return 2;
    Rng g{77};
    for (int round = 0; round < kRounds; ++round) {
        for (int i = 0; i < 3; ++i) {
            if (!appendOne(a, g) || !a.commit()) return 3;
            a.unlock();
        }
        for (int i = 0; i < 3; ++i)
            if (!rewrite(a, g, 1 + g.next() % a.recCount())) return 4;
    }
    a.close();
    return 0;
}

std::string keyOf(Area& a, const std::string& expr) { return text(a.eval(expr)); }

TEST(ForeignEngineStress, KeysOfBothProgramsStayOnePerRecordInEveryTag) {
    Scratch dir;
    const std::string table = dir / "DOPPIO";
    ASSERT_TRUE(createTable(table, kFields));
    {
        Area a = open(table, dbftest::exclusive());
        for (const auto& [tag, expr] : kTags) ASSERT_TRUE(a.createTag(tag, expr));
        Rng g{5};
        for (int i = 0; i < 300; ++i) {
            ASSERT_TRUE(appendOne(a, g));
        }
        a.close();
    }
    const pid_t other = ctb::testing::spawn([&] { return foreignRounds(table); });
    Area a = open(table);
    ASSERT_TRUE(a.used());
    ASSERT_TRUE(a.setOrder("NOMECOD"));
    Rng g{11};
    for (int round = 0; round < kRounds; ++round) {
        if (round % 2 == 0) {
            // A shared batch: appends and rewrites of its own records (a
            // batch holds the index lock: it waits for no record the other
            // program holds while it waits for the index), written at its end.
            ASSERT_TRUE(a.beginBatch());
            const uint32_t from = a.recCount() + 1;
            for (int i = 0; i < 4; ++i) ASSERT_TRUE(appendOne(a, g));
            for (int i = 0; i < 2; ++i) ASSERT_TRUE(rewrite(a, g, from + g.next() % 4)) << round;
            ASSERT_TRUE(a.endBatch());
            a.unlock();
        } else {
            ASSERT_TRUE(appendOne(a, g));
            ASSERT_TRUE(a.commit());
            a.unlock();
            for (int i = 0; i < 2; ++i) ASSERT_TRUE(rewrite(a, g, 1 + g.next() % a.recCount())) << round;
        }
        // A read without the index lock: a record's key (held still by its
        // lock) is found in the controlling order.
        const uint32_t r = 1 + g.next() % a.recCount();
        ASSERT_TRUE(a.goTo(r));
        if (a.lock()) {
            const std::string k = keyOf(a, "NOME+CODICE");
            ASSERT_TRUE(a.seek(Value(k))) << "round " << round << ": " << k;
            a.unlock();
        }
    }
    const int code = ctb::testing::waitFor(other);
    ASSERT_EQ(code, 0);
    const auto problems = a.checkIndexes();
    EXPECT_TRUE(problems.empty()) << problems.front();
    const uint32_t n = a.recCount();
    EXPECT_EQ(n, 300u + kRounds * 3 + kRounds / 2 * 4 + kRounds / 2);
    for (const auto& [tag, expr] : kTags) {
        ASSERT_TRUE(a.setOrder(tag));
        std::vector<int> seen(n + 1, 0);
        std::string prev;
        uint32_t walked = 0, misplaced = 0, twice = 0;
        for (bool on = a.goTop(); on && !a.eof(); a.skip(1)) {
            const uint32_t rec = a.recNo();
            const std::string k = keyOf(a, expr);
            if (walked && k < prev) ++misplaced;
            if (seen[rec]++) ++twice;
            prev = k;
            ++walked;
        }
        EXPECT_EQ(walked, n) << tag;
        EXPECT_EQ(twice, 0u) << tag;
        EXPECT_EQ(misplaced, 0u) << tag;
        // Each record is found under its present key.
        uint32_t missing = 0;
        for (uint32_t rec = 1; rec <= n; ++rec) {
            ASSERT_TRUE(a.goTo(rec));
            const std::string k = keyOf(a, expr);
            bool found = a.seek(Value(k));
            while (found && !a.eof() && a.recNo() != rec && keyOf(a, expr) == k) a.skip(1);
            if (!found || a.eof() || a.recNo() != rec) ++missing;
        }
        EXPECT_EQ(missing, 0u) << tag;
    }
    a.close();
}

}  // namespace
}  // namespace ctb::dbf
