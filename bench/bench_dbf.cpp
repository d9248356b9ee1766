// The table engine beside SQLite doing the same work, on one table of fields
// CODICE C 6, DESCR C 30, DATA D, IMPORTO N 12.2, FLAG L, NOTE M with tags on
// the code, on DTOS(DATA)+CODICE and on the amount:
//   1. appends in shared mode with locks and the three tags maintained,
//      against inserts in one transaction with the same three indexes;
//   2. CREA_CDX (pack and three tags) on 1,000,000 records, against creating
//      the three indexes;
//   3. random soft seeks on the 1,000,000-key tag of the code (and prefix
//      seeks of a date on the second tag), against indexed lookups;
//   4. a walk of the 1,000,000 records in key order reading each record,
//      against a select ordered by the code.
//
// Usage: bench_dbf [records = 1000000] [appends = 100000] [folder = a temporary one]
// CTB_BENCH_ONLY=append|crea|seek|walk runs that part of the engine alone
// (without SQLite), for profiling.
// The rows are those of the generator described with the CodeBase fixtures.
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dbf/engine.h"
#include "dbf/helpers.h"
#include "rt/date.h"
#include "rt/decimal.h"
#include "rt/error.h"

using namespace ctb;
using namespace ctb::dbf;
namespace fs = std::filesystem;

namespace {

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

struct Row {
    std::string codice, descr, data;   // data as YYYYMMDD
    std::string importo;               // "-1234.56"
    bool flag = false;
    std::string note;
};

// The generator of the fixture rows: one splitmix64 stream.
class Gen {
public:
    Row row(uint64_t i) {
        static const char* const kWords[] = {"ALFA",   "BRAVO",   "CHARLIE", "DELTA",  "ECHO",   "FOXTROT", "GOLF",
                                             "HOTEL",  "INDIA",   "JULIET",  "KILO",   "LIMA",   "MIKE",    "NOVEMBER",
                                             "OSCAR",  "PAPA",    "QUEBEC",  "ROMEO",  "SIERRA", "TANGO",   "UNIFORM",
                                             "VICTOR", "WHISKEY", "XRAY",    "YANKEE", "ZULU"};
        Row r;
        char buf[32];
        std::snprintf(buf, sizeof buf, "%06llu", static_cast<unsigned long long>((i * 7919 + 13) % 1000000));
        r.codice = buf;
        uint64_t nw = 2 + below(3);
        for (uint64_t k = 0; k < nw; ++k) {
            std::string w = kWords[below(26)];
            if (r.descr.size() + w.size() + 1 > 30) break;
            if (!r.descr.empty()) r.descr += ' ';
            r.descr += w;
        }
        Date d = Date::fromYmd(1970, 1, 1).addDays(static_cast<int>(10957 + below(9497)));
        r.data = d.dtos();
        int64_t cents = static_cast<int64_t>(below(2000000000)) - 100000000;
        r.importo = Decimal::fromParts(cents, 2).toString(2);
        r.flag = below(2) != 0;
        if (i % 3 == 0) {
            size_t len = 20 + below(300);
            r.note = "Nota " + std::to_string(i) + ":";
            while (r.note.size() < len && r.note.size() < 388) r.note += std::string(" ") + kWords[below(26)];
        }
        return r;
    }
    uint64_t next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    uint64_t below(uint64_t n) { return next() % n; }

private:
    uint64_t state_ = 20240601;
};

const std::vector<FieldInfo> kFields = {{"CODICE", 'C', 6, 0},   {"DESCR", 'C', 30, 0}, {"DATA", 'D', 8, 0},
                                        {"IMPORTO", 'N', 12, 2}, {"FLAG", 'L', 1, 0},   {"NOTE", 'M', 10, 0}};
const std::vector<IndexDef> kTags = {{1, "CODICE", std::nullopt},
                                     {2, "DTOS(DATA)+CODICE", std::nullopt},
                                     {3, "IMPORTO", std::nullopt}};

bool putRow(Area& a, const Row& r) {
    bool ok = a.put(0, Value(r.codice)) && a.put(1, Value(r.descr)) && a.put(2, Value(Date::fromDtos(r.data))) &&
              a.put(3, Value::number(*Decimal::parse(r.importo), 12, 2)) && a.put(4, Value(r.flag));
    if (ok && !r.note.empty()) ok = a.put(5, Value(r.note));
    return ok;
}

void die(const char* what) {
    std::fprintf(stderr, "bench_dbf: %s\n", what);
    std::exit(1);
}

// ------------------------------------------------------------------ SQLite

struct Sql {
    sqlite3* db = nullptr;
    explicit Sql(const std::filesystem::path& file) {
        std::filesystem::remove(file);
        if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) die("sqlite open");
        exec("PRAGMA cache_size = -262144");   // 256 MB: the whole table stays in memory, as the engine's pages do
        exec("CREATE TABLE t(codice TEXT, descr TEXT, data TEXT, importo NUMERIC, flag INTEGER, note TEXT)");
    }
    ~Sql() { sqlite3_close(db); }
    void exec(const char* sql) {
        char* err = nullptr;
        if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
            std::fprintf(stderr, "sqlite: %s (%s)\n", err ? err : "?", sql);
            std::exit(1);
        }
    }
    void createIndexes() {
        exec("CREATE INDEX t_codice ON t(codice)");
        exec("CREATE INDEX t_datacod ON t(data, codice)");
        exec("CREATE INDEX t_importo ON t(importo)");
    }
    void insert(Gen& g, uint64_t from, uint64_t n) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?1,?2,?3,?4,?5,?6)", -1, &st, nullptr);
        exec("BEGIN");
        for (uint64_t i = from; i < from + n; ++i) {
            Row r = g.row(i);
            sqlite3_bind_text(st, 1, r.codice.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(st, 2, r.descr.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(st, 3, r.data.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_double(st, 4, std::atof(r.importo.c_str()));
            sqlite3_bind_int(st, 5, r.flag);
            if (r.note.empty()) sqlite3_bind_null(st, 6);
            else sqlite3_bind_text(st, 6, r.note.c_str(), -1, SQLITE_TRANSIENT);
            if (sqlite3_step(st) != SQLITE_DONE) die("sqlite insert");
            sqlite3_reset(st);
        }
        exec("COMMIT");
        sqlite3_finalize(st);
    }
};

struct Result {
    std::string what, unit;
    double ours = 0, sqlite = 0;
    std::string target;
};

void print(const std::vector<Result>& rs) {
    std::printf("\n%-58s %16s %16s  %s\n", "", "engine", "SQLite", "target");
    for (const auto& r : rs)
        std::printf("%-58s %12.2f %-3s %12.2f %-3s  %s\n", r.what.c_str(), r.ours, r.unit.c_str(), r.sqlite,
                    r.unit.c_str(), r.target.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    const uint64_t records = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000;
    const uint64_t appends = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 100000;
    std::filesystem::path dir = argc > 3 ? std::filesystem::path(argv[3])
                                         : std::filesystem::temp_directory_path() /
                                               ("ctb_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
    std::vector<Result> results;
    const char* only = std::getenv("CTB_BENCH_ONLY");
    auto want = [&](const char* part) { return only == nullptr || std::string(only) == part; };
    const bool withSql = only == nullptr;
    std::printf("bench_dbf: %llu records, %llu appends, folder %s\n", static_cast<unsigned long long>(records),
                static_cast<unsigned long long>(appends), dir.c_str());

    // 1. Appends in shared mode, with locks and three tags.
    if (want("append")) {
        if (!createTable("APP", kFields)) die("create APP");
        if (CREA_CDX("APP", kTags, "bench") < 0) die("CREA_CDX APP");
        Area a = open("APP");
        if (!a) die("open APP shared");
        Gen g;
        std::vector<Row> rows;
        rows.reserve(appends);
        for (uint64_t i = 0; i < appends; ++i) rows.push_back(g.row(i));
        double t0 = now();
        // One batch, as SQLite gets one transaction.
        if (!a.beginBatch()) die("beginBatch");
        for (const Row& r : rows) {
            if (!a.append() || !putRow(a, r)) die("append");
        }
        a.endBatch();
        a.unlock();
        double t = now() - t0;
        a.close();
        double s = 0;
        if (withSql) {
            Sql sql(dir / "app.sqlite");
            sql.createIndexes();
            Gen g2;
            double s0 = now();
            sql.insert(g2, 0, appends);
            s = now() - s0;
        }
        results.push_back({"appends, shared, locked, 3 tags (records/s)", "/s", appends / t, appends / s,
                           ">= SQLite"});
    }

    // 2. The 1,000,000-record table: written without tags, some records
    //    deleted, then CREA_CDX packs it and builds the three tags.
    if (only && std::string(only) == "append") {
        print(results);
        return 0;
    }
    uint64_t extra = records / 1000;
    // With a folder given, a table built by an earlier run is used again
    // (CTB_BENCH_ONLY=seek or walk then measures that part alone).
    const bool reuse = only != nullptr && argc > 3 && std::string(only) != "crea" && fs::exists(dir / "BIG.CDX");
    if (!reuse) {
        if (!createTable("BIG", kFields)) die("create BIG");
        OpenOptions excl;
        excl.mode = OpenMode::Exclusive;
        Area a = open("BIG", excl);
        if (!a) die("open BIG");
        Gen g;
        double t0 = now();
        for (uint64_t i = 0; i < records + extra; ++i) {
            Row r = g.row(i % records);
            if (!a.append() || !putRow(a, r)) die("append BIG");
            if (i >= records) a.deleteRecord();
        }
        a.commit();
        a.close();
        std::printf("written %llu records in %.2f s\n", static_cast<unsigned long long>(records + extra), now() - t0);
    }
    Sql big(dir / "big.sqlite");
    if (withSql) {
        Gen g;
        big.insert(g, 0, records);
    }
    if (!reuse) {
        double t0 = now();
        long n = CREA_CDX("BIG", kTags, "bench");
        double t = now() - t0;
        if (n != static_cast<long>(records)) die("CREA_CDX BIG count");
        double s0 = now();
        if (withSql) big.createIndexes();
        double s = now() - s0;
        results.push_back({"CREA_CDX: pack + 3 tags on the records (s)", "s", t, s, "< 3 s (SQLite: 3 indexes)"});
    }

    // 3. Random soft seeks.
    const int seeks = 1000000;
    if (want("seek")) {
        Area a = open("BIG");
        if (!a || !a.setOrder(1)) die("open BIG shared");
        Gen g;
        std::vector<std::string> keys(seeks);
        for (auto& k : keys) {
            char buf[16];
            std::snprintf(buf, sizeof buf, "%06llu", static_cast<unsigned long long>(g.below(1000000)));
            k = buf;
        }
        long found = 0;
        double t0 = now();
        for (const auto& k : keys) found += a.seek(Value(k));
        double t = now() - t0;
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(big.db, "SELECT rowid FROM t WHERE codice >= ?1 ORDER BY codice LIMIT 1", -1, &st, nullptr);
        long sfound = 0;
        double s0 = now();
        for (const auto& k : withSql ? keys : std::vector<std::string>{}) {
            sqlite3_bind_text(st, 1, k.c_str(), static_cast<int>(k.size()), SQLITE_STATIC);
            if (sqlite3_step(st) == SQLITE_ROW) ++sfound;
            sqlite3_reset(st);
        }
        double s = now() - s0;
        sqlite3_finalize(st);
        results.push_back({"random soft seek on the code tag (us/seek)", "us", t * 1e6 / seeks, s * 1e6 / seeks,
                           "< 2 us"});
        if (found == 0 || (withSql && sfound == 0)) die("seeks found nothing");

        // Prefix seeks of a date on DTOS(DATA)+CODICE (mostly misses stopping on the next key).
        if (!a.setOrder(2)) die("order 2");
        std::vector<std::string> dates(seeks);
        for (auto& d : dates) d = Date::fromYmd(1970, 1, 1).addDays(static_cast<int>(10957 + g.below(9497))).dtos();
        t0 = now();
        for (const auto& d : dates) a.seek(Value(d));
        t = now() - t0;
        sqlite3_prepare_v2(big.db, "SELECT rowid FROM t WHERE data >= ?1 ORDER BY data, codice LIMIT 1", -1, &st,
                           nullptr);
        s0 = now();
        for (const auto& d : withSql ? dates : std::vector<std::string>{}) {
            sqlite3_bind_text(st, 1, d.c_str(), static_cast<int>(d.size()), SQLITE_STATIC);
            sqlite3_step(st);
            sqlite3_reset(st);
        }
        s = now() - s0;
        sqlite3_finalize(st);
        results.push_back({"random soft seek of a date on DTOS(DATA)+CODICE (us/seek)", "us", t * 1e6 / seeks,
                           s * 1e6 / seeks, ""});
        a.close();
    }

    // 4. Walk in key order reading each record.
    if (want("walk")) {
        Area a = open("BIG");
        if (!a || !a.setOrder(1)) die("open BIG shared");
        size_t sink = 0;
        uint64_t n = 0;
        double t0 = now();
        for (a.goTop(); !a.eof(); a.skip(1)) {
            sink += a.get(0).asText().size() + a.get(1).asText().size();
            sink += static_cast<size_t>(a.get(2).asDate().julian());
            sink += static_cast<size_t>(a.get(3).asDecimal().sign() + 1) + a.get(4).asBool();
            ++n;
        }
        double t = now() - t0;
        a.close();
        if (n != records) die("walk count");
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(big.db, "SELECT codice, descr, data, importo, flag FROM t ORDER BY codice", -1, &st, nullptr);
        uint64_t sn = 0;
        double s0 = now();
        while (withSql && sqlite3_step(st) == SQLITE_ROW) {
            sink += static_cast<size_t>(sqlite3_column_bytes(st, 0) + sqlite3_column_bytes(st, 1) +
                                        sqlite3_column_bytes(st, 2));
            sink += static_cast<size_t>(sqlite3_column_double(st, 3) > 0) + static_cast<size_t>(sqlite3_column_int(st, 4));
            ++sn;
        }
        double s = now() - s0;
        sqlite3_finalize(st);
        results.push_back({"walk in key order reading each record (records/s)", "/s", n / t, sn / s,
                           ">= 2,000,000/s"});
        if (sink == 42) std::printf(" ");
    }

    print(results);
    closeAll();
    if (argc <= 3) std::filesystem::remove_all(dir);
    return 0;
}
