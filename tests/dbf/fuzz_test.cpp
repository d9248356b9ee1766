// Mutation fuzzing of the file readers (see fuzz_util.h): every reader fails
// cleanly on damaged files, never runs away and changes nothing.
#include <gtest/gtest.h>

#include <cstdio>

#include "dbf/engine.h"
#include "fuzz_util.h"
#include "rt/globals.h"

namespace ctb::fuzz {
namespace {

namespace fs = std::filesystem;

// Two MEM seed files feed the driver: one holding seven entries of differing value kinds (text,
// logical, two numbers, date, timestamp, empty text) and one holding only the first; mutation
// offsets lean 60% toward the first 256 bytes.
TEST(Fuzz, MemFiles) {
    Scratch s("ctb_fuzz_memseed");
    std::vector<MemEntry> entries = {
        {"C_RAG1", Value("Ditta di prova S.r.l.")},
        {"C_PSWD", Value(true)},
        {"AZI_COD", Value::number(Decimal(12), 5, 0)},
        {"CNT_RATPER", Value::number(*Decimal::parse("12.50"), 6, 2)},
        {"PRG_DATA", Value(Date::fromYmd(2024, 3, 5))},
        {"T_STAMP", Value(Timestamp{Date::fromYmd(2024, 3, 5), 3600000})},
        {"C_EMPTY", Value(std::string())},
    };
    ASSERT_TRUE(writeMemFile(s.dir / "A.MEM", entries));
    ASSERT_TRUE(writeMemFile(s.dir / "B.MEM", {entries[0]}));
    // The mutant is always written as X.MEM with no companions, and since `writes` stays false,
    // `drive` fails the test if reading changes it.
    Case c{"X.MEM", {readAll(s.dir / "A.MEM"), readAll(s.dir / "B.MEM")}, {}};
    // With the default budget this reads both seeds and then 200 mutants; even a budget of one
    // mutant gives three runs, enough for the check below.
    long runs = drive(c, 1, readMem, 256);
    EXPECT_GT(runs, 2);
    std::printf("[ fuzz     ] mem: %ld inputs\n", runs);
}

// A set of table files: the table, its memo and its index (names as found).
struct TableSet {
    std::string dbf, memo, cdx;   // file names; "" when absent
    // The contents of the named files; memoData and cdxData stay empty when their name is empty.
    std::string dbfData, memoData, cdxData;
};

TableSet load(const fs::path& dir, const std::string& dbf, const std::string& memo, const std::string& cdx) {
    TableSet t{dbf, memo, cdx, readAll(dir / dbf), {}, {}};
    if (!memo.empty()) t.memoData = readAll(dir / memo);
    if (!cdx.empty()) t.cdxData = readAll(dir / cdx);
    return t;
}

// A table written by this engine: memo, three tags, one of them conditional,
// some records deleted.
TableSet ownTable(const fs::path& dir) {
    using namespace ctb::dbf;
    const std::vector<FieldInfo> fields = {{"CODICE", 'C', 6, 0},   {"DESCR", 'C', 30, 0}, {"DATA", 'D', 8, 0},
                                           {"IMPORTO", 'N', 12, 2}, {"FLAG", 'L', 1, 0},   {"NOTE", 'M', 10, 0}};
    std::string path = (dir / "OWN.DBF").string();
    EXPECT_TRUE(createTable(path, fields));
    OpenOptions o;
    o.mode = OpenMode::Exclusive;
    Area a = open(path, o);
    EXPECT_TRUE(a);
    // Sixty records with varied fields: code (i*7919+13)%1000 zero-padded, e.g. i=1 gives
    // "000932"; day 1 to 28, so every month's date exists; amounts from -900 (i=0) to 1283 (i=59).
    for (int i = 0; i < 60; ++i) {
        EXPECT_TRUE(a.append());
        char code[8];
        std::snprintf(code, sizeof code, "%06d", (i * 7919 + 13) % 1000);
        EXPECT_TRUE(a.put(0, Value(code)));
        EXPECT_TRUE(a.put(1, Value(std::string("DESCRIZIONE ") + code)));
        EXPECT_TRUE(a.put(2, Value(Date::fromYmd(2020 + i % 5, 1 + i % 12, 1 + i % 28))));
        EXPECT_TRUE(a.put(3, Value::number(Decimal(i * 37 - 900), 12, 2)));
        EXPECT_TRUE(a.put(4, Value(i % 2 == 0)));
        if (i % 3 == 0) { EXPECT_TRUE(a.put(5, Value(std::string(static_cast<size_t>(10 + i * 7), 'x')))); }
        // Records 1, 12, 23, 34, 45 and 56 (i a multiple of 11) are deleted, so the tag filtering
        // on DELETED() has something to leave out.
        if (i % 11 == 0) { EXPECT_TRUE(a.deleteRecord()); }
    }
    EXPECT_TRUE(a.createTag("CODICE", "CODICE"));
    EXPECT_TRUE(a.createTag("DATACOD", "DTOS(DATA)+CODICE", ".NOT. DELETED()"));
    EXPECT_TRUE(a.createTag("IMPORTO", "IMPORTO"));
    a.close();
    // The memo and index are loaded under the table's base name with FPT and CDX extensions.
    return load(dir, "OWN.DBF", "OWN.FPT", "OWN.CDX");
}

std::vector<TableSet> tableSets(const fs::path& scratch) {
    const fs::path fx = fs::path(CTB_TEST_FIXTURES) / "dbf";
    const fs::path cb = fs::path(CTB_TEST_FIXTURES) / "codebase" / "fox26_n1000";
    // Some fixture sets lack a memo or an index, so a driver mutating that member skips them.
    std::vector<TableSet> sets = {
        load(fx, "dbase_03.dbf", "", ""),
        load(fx, "setup.dbf", "", "setup.CDX"),
        load(fx, "types.dbf", "", "types.CDX"),
        load(fx, "calls.dbf", "calls.FPT", "calls.CDX"),
        load(fx, "contacts.dbf", "contacts.FPT", "contacts.CDX"),
        load(cb, "TEST.dbf", "TEST.fpt", "TEST.cdx"),
    };
    sets.push_back(ownTable(scratch));
    return sets;
}

// Mutates one member of each set (selected by `pick`) for a share of the budget.
void fuzzTables(const char* what, std::string TableSet::*name, std::string TableSet::*data, size_t hot,
                const std::function<void(const fs::path&)>& reader, bool writes = false) {
    // Each test builds its own copy of the engine's table in a folder named after `what`.
    Scratch own(std::string("ctb_fuzz_own_") + what);
    std::vector<TableSet> sets = tableSets(own.dir);
    int used = 0;
    // Each set with the mutated member gets 1/used of the budget: for memos four sets qualify, so
    // each gets 50 of the default 200 mutants.
    for (const TableSet& t : sets)
        if (!(t.*name).empty()) ++used;
    long runs = 0;
    uint64_t seed = 1;
    for (const TableSet& t : sets) {
        if ((t.*name).empty()) continue;
        Case c;
        c.mutatedName = t.*name;
        c.seeds = {t.*data};
        c.writes = writes;
        // Every other named member of the set goes along unchanged; the mutated one is left out by
        // comparing names.
        for (auto [n, d] : {std::pair{t.dbf, t.dbfData}, std::pair{t.memo, t.memoData}, std::pair{t.cdx, t.cdxData}})
            if (!n.empty() && n != c.mutatedName) c.companions.emplace_back(n, d);
        SCOPED_TRACE(c.mutatedName);
        // The reader always gets the table's path, whichever member is mutated, so memos and
        // indexes are reached through their table; each set gets its own seed.
        runs += drive(c, seed++, [&](const fs::path& p) { reader(p.parent_path() / t.dbf); }, hot, 1.0 / used);
    }
    // Each set runs at least its seed and one mutant, so runs must exceed the number of sets.
    EXPECT_GT(runs, used);
    std::printf("[ fuzz     ] %s: %ld inputs\n", what, runs);
}

TEST(Fuzz, TableHeadersAndRecords) {
    // The `hot` argument bounds where most mutations land: 2048 bytes for tables, 1024 for memos,
    // 4096 for indexes.
    fuzzTables("dbf", &TableSet::dbf, &TableSet::dbfData, 2048, readTable);
}

TEST(Fuzz, MemoFiles) {
    fuzzTables("fpt", &TableSet::memo, &TableSet::memoData, 1024, readTable);
}

TEST(Fuzz, IndexFilesThroughTheTable) {
    fuzzTables("cdx", &TableSet::cdx, &TableSet::cdxData, 4096, readTable);
}

TEST(Fuzz, IndexFilesAlone) {
    fuzzTables("cdxonly", &TableSet::cdx, &TableSet::cdxData, 4096,
               [](const fs::path& dbf) {
                   // the index beside the table, whatever the case of its name
                   for (const auto& e : fs::directory_iterator(dbf.parent_path())) {
                       std::string ext = e.path().extension().string();
                       // Only all-upper or all-lower extensions match; the table itself is never
                       // opened.
                       if (ext == ".CDX" || ext == ".cdx") readCdx(e.path());
                   }
               });
}

// Damaged tables, memos and indexes written to (appends, changes, deletions):
// refused or done, never a crash.
TEST(Fuzz, WritesToDamagedTables) {
    // With `writes` set, companions are rewritten before every input and nothing is compared
    // afterwards.
    fuzzTables("wdbf", &TableSet::dbf, &TableSet::dbfData, 2048, writeTable, true);
}

TEST(Fuzz, WritesToDamagedMemos) {
    fuzzTables("wfpt", &TableSet::memo, &TableSet::memoData, 1024, writeTable, true);
}

TEST(Fuzz, WritesToDamagedIndexes) {
    fuzzTables("wcdx", &TableSet::cdx, &TableSet::cdxData, 4096, writeTable, true);
}

TEST(Fuzz, ExpressionTexts) {
    std::vector<std::string> seeds = {
        "DTOS(DATA)+CODICE",
        "STR(IMPORTO,12,2)-DESCR",
        "IIF(!Empty(DESCR),UPPER(DESCR),CODICE)",
        ".NOT.DELETED() .AND. FLAG",
        "SUBSTR(DESCR, -3, 2) $ 'ABC' .OR. IMPORTO / 0 > 1 ** 2",
        "TAB_1->CODICE + #DESCR + LOWER(#) + [x] + 'y'",
        "PADL(ID, 8, '0') + DTOC({^2024-01-31}) + STRZERO(VAL(CODICE), 6)",
        "REPLICATE('-', 5) + SPACE(2) + RIGHT(LEFT(NOTE, 3), 2)",
    };
    Rng rng(7);
    // A fixed number of texts (cheap to compile: ten per file mutant), or
    // time-boxed under `make fuzz`.
    const bool timed = budgetSeconds() > 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(budgetSeconds());
    const size_t total = seeds.size() + static_cast<size_t>(budgetInputs()) * 10;
    long runs = 0, compiled = 0;
    for (size_t i = 0; i < seeds.size() || (timed ? std::chrono::steady_clock::now() < deadline : i < total); ++i) {
        // Mutations lean toward the first 64 characters and may splice in another seed.
        std::string text = i < seeds.size() ? seeds[i] : mutate(seeds[rng.below(seeds.size())], rng, seeds, 64);
        // An exception counts as a clean refusal; only texts that compile and run raise
        // `compiled`.
        try {
            compileAndRun(text);
            ++compiled;
        } catch (const std::exception&) {
        }
        ++runs;
    }
    // At least as many texts must compile as there are seeds.
    EXPECT_GE(compiled, static_cast<long>(seeds.size()));
    EXPECT_GT(runs, 100);
    std::printf("[ fuzz     ] expressions: %ld texts, %ld compiled\n", runs, compiled);
}

}  // namespace
}  // namespace ctb::fuzz
