// Two programs writing one table's keys at once: this process with its own
// protocol (single updates and shared batches, lock-free reads), a second
// one playing another FoxPro-compatible engine (the same record, append and
// index lock bytes; the index's change counter looked at only when it takes
// the index lock; its cached pages trusted while the counter is unchanged;
// each tag's root read at its open and after its own updates only).  Three
// ways: both append; this one appends while the other rewrites keyed
// fields; both append and rewrite.  Memo texts name their record.  After
// the rounds (200 each; CTB_FOREIGN_ROUNDS sets another number for a longer
// run by hand) every tag is checked key by key by both programs: each
// record once, under its present key, in key order, its memo its own.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dbf/dbffile.h"
#include "dbf/engine.h"
#include "dbf_test_util.h"
#include "key_check.h"
#include "support/fork.h"

namespace ctb::dbf {
namespace {

using dbftest::Scratch;
using dbftest::text;

const std::vector<FieldInfo> kFields = {
    {"CODICE", 'C', 8, 0}, {"NOME", 'C', 12, 0}, {"CITTA", 'C', 6, 0}, {"NOTE", 'M', 10, 0}};
// Tags over the keyed fields, some of them sharing a field, so that one
// rewrite moves keys in several tags at once.
const dbftest::TagList kTags = {
    {"CODICE", "CODICE"},       {"NOME", "NOME"},           {"CITTA", "CITTA"},
    {"NOMECOD", "NOME+CODICE"}, {"CITNOME", "CITTA+NOME"},  {"CODCIT", "CODICE+CITTA"},
    {"NOMECIT", "NOME+CITTA"}};
constexpr uint32_t kStart = 300;   // records before the rounds

int rounds() {
    const char* env = std::getenv("CTB_FOREIGN_ROUNDS");
    const int n = env ? std::atoi(env) : 0;
    return n > 0 ? n : 200;
}

// Who does what in each round.
enum class Work { BothAppend, WeAppendTheyRewrite, Mixed };
bool weRewrite(Work w) { return w == Work::Mixed; }
bool theyAppend(Work w) { return w != Work::WeAppendTheyRewrite; }
bool theyRewrite(Work w) { return w != Work::BothAppend; }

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
bool rewrite(Area& a, Rng& g, uint32_t rec, char who) {
    if (!a.goTo(rec)) return false;
    bool had = false;
    for (int t = 0; t < 20000 && !(had = a.lock()); ++t) usleep(100);
    if (!had) return false;
    bool ok = a.put("NOME", Value(field(g, 12, "ABCDEFGHIJ ")));
    if (g.next() % 2) ok = ok && a.put("CODICE", Value(field(g, 8, "0123456789")));
    if (g.next() % 3 == 0) ok = ok && a.put("CITTA", Value(field(g, 6, "MRTN")));
    if (g.next() % 4 == 0) ok = ok && a.put("NOTE", Value(dbftest::ownedMemo(who, rec, int(g.next() % 400))));
    ok = ok && a.commit();
    a.unlock();
    return ok;
}

bool appendOne(Area& a, Rng& g, char who) {
    bool had = false;
    for (int t = 0; t < 2000 && !(had = a.append()); ++t) usleep(500);
    return had && a.put("CODICE", Value(field(g, 8, "0123456789"))) && a.put("NOME", Value(field(g, 12, "ABCDEFGHIJ "))) &&
           a.put("CITTA", Value(field(g, 6, "MRTN"))) &&
           (g.next() % 3 != 0 || a.put("NOTE", Value(dbftest::ownedMemo(who, a.recNo(), int(g.next() % 300)))));
}

// The other engine's rounds: appends and rewrites, one record at a time.
int foreignRounds(const std::string& table, Work w) {
    setForeignEngineForTests(true);
    Area a = open(table);
    if (!a.used()) return 2;
    Rng g{77};
    for (int round = 0; round < rounds(); ++round) {
        for (int i = 0; theyAppend(w) && i < 3; ++i) {
            if (!appendOne(a, g, 'F') || !a.commit()) return 3;
            a.unlock();
        }
        for (int i = 0; theyRewrite(w) && i < 3; ++i)
            if (!rewrite(a, g, 1 + g.next() % a.recCount(), 'F')) return 4;
    }
    a.close();
    return 0;
}

// The other engine's check of the table afterwards.
int foreignCheck(const std::string& table, uint32_t records) {
    setForeignEngineForTests(true);
    Area a = open(table);
    if (!a.used()) return 2;
    const std::string problems = dbftest::keyProblems(a, kTags, records, "NOTE");
    a.close();
    if (problems.empty()) return 0;
    std::fprintf(stderr, "l'altro programma:\n%s", problems.c_str());
    return 3;
}

std::string keyOf(Area& a, const std::string& expr) { return text(a.eval(expr)); }

class ForeignEngineStress : public ::testing::TestWithParam<Work> {};

TEST_P(ForeignEngineStress, KeysAndMemosOfBothProgramsStayRightInEveryTag) {
    const Work w = GetParam();
    Scratch dir;
    const std::string table = dir / "DOPPIO";
    ASSERT_TRUE(createTable(table, kFields));
    {
        Area a = open(table, dbftest::exclusive());
        for (const auto& [tag, expr] : kTags) ASSERT_TRUE(a.createTag(tag, expr));
        Rng g{5};
        for (uint32_t i = 0; i < kStart; ++i) ASSERT_TRUE(appendOne(a, g, 'P'));
        a.close();
    }
    const pid_t other = ctb::testing::spawn([&] { return foreignRounds(table, w); });
    Area a = open(table);
    ASSERT_TRUE(a.used());
    ASSERT_TRUE(a.setOrder("NOMECOD"));
    Rng g{11};
    uint32_t ours = 0;
    for (int round = 0; round < rounds(); ++round) {
        if (round % 2 == 0) {
            // A shared batch: appends and rewrites of its own records (a
            // batch holds the index lock: it waits for no record the other
            // program holds while it waits for the index), written at its end.
            ASSERT_TRUE(a.beginBatch());
            const uint32_t from = a.recCount() + 1;
            for (int i = 0; i < 4; ++i) ASSERT_TRUE(appendOne(a, g, 'P'));
            for (int i = 0; weRewrite(w) && i < 2; ++i) ASSERT_TRUE(rewrite(a, g, from + g.next() % 4, 'P')) << round;
            ASSERT_TRUE(a.endBatch());
            a.unlock();
            ours += 4;
        } else {
            ASSERT_TRUE(appendOne(a, g, 'P'));
            ASSERT_TRUE(a.commit());
            a.unlock();
            ++ours;
            for (int i = 0; weRewrite(w) && i < 2; ++i)
                ASSERT_TRUE(rewrite(a, g, 1 + g.next() % a.recCount(), 'P')) << round;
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
    ASSERT_EQ(ctb::testing::waitFor(other), 0);
    const uint32_t records = kStart + ours + (theyAppend(w) ? uint32_t(rounds()) * 3 : 0);
    EXPECT_EQ(dbftest::keyProblems(a, kTags, records, "NOTE"), "");
    a.close();
    EXPECT_EQ(ctb::testing::waitFor(ctb::testing::spawn([&] { return foreignCheck(table, records); })), 0);
}

INSTANTIATE_TEST_SUITE_P(Ways, ForeignEngineStress,
                         ::testing::Values(Work::BothAppend, Work::WeAppendTheyRewrite, Work::Mixed),
                         [](const ::testing::TestParamInfo<Work>& i) {
                             return i.param == Work::BothAppend          ? std::string("BothAppend")
                                    : i.param == Work::WeAppendTheyRewrite ? std::string("WeAppendTheyRewrite")
                                                                           : std::string("Mixed");
                         });

}  // namespace
}  // namespace ctb::dbf
