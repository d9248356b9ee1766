// The table engine beside SQLite doing the same work on the same rows, one table of fields
// CODICE C 6, DESCR C 30, DATA D, IMPORTO N 12.2, FLAG L, NOTE M (a memo on every third
// row) with three tags (CODICE, DTOS(DATA)+CODICE, IMPORTO) against three SQLite indexes:
//
//   batch   appends in a shared batch (Area::beginBatch/endBatch) / inserts in one transaction
//   excl    appends to a table open exclusive / inserts in one transaction, exclusive locking
//   locked  appends in shared mode, each record locked, its keys written at once / one
//           transaction per insert (autocommit)
//   seek    random soft seeks of a code, reading the record found / indexed lookups (inside
//           one read transaction, as the engine's reads take no lock)
//   walk    the whole table in code order reading five fields / SELECT ... ORDER BY codice
//   crea    packAndReindex (pack + three tags) / creating the three indexes
//   memory  peak resident memory of the process doing batch, seek and walk, less what it
//           held before (both sides the same rows, the same page cache bound)
//
// Fair by construction: rows are made outside both clocks (in chunks, so they take no memory
// worth counting), every clock stops after the work is on disk as far as each side puts it
// there (endBatch / close / COMMIT), each side runs in a process of its own forked for it,
// and the sides alternate round by round (engine first in odd rounds, SQLite first in even
// ones), as do the batch and the exclusive appends within a side (batch first in odd rounds);
// the figures are the median of the rounds. The engine's exclusive appends are also set
// against its own shared batch ("exclusive vs shared batch", medians of both). Before each
// timed work the files written before it are synced to the disk (outside the clocks), so no
// work is timed while the kernel writes back what another left in the page cache.
//
// Durability, the same on both sides: nothing is forced to the disk (the engine writes
// through the page cache; SQLite runs synchronous=OFF with its rollback journal), so both
// survive a killed process and neither a power cut. Memory, the same on both sides: the
// files are read through a mapping (the engine's table, SQLite's mmap_size), and
// CTB_BENCH_CACHE_MB (64) megabytes bound SQLite's cache_size and the engine's index page
// cache (setIndexCacheLimit).
//
// Usage: bench_dbf [sizes = 100000,1000000,4000000] [rounds = 3] [folder = a temporary one]
// CTB_BENCH_ONLY=batch|excl|locked|seek|walk|read|crea runs that work of the engine alone at the
// first size, once, in this process (for perf); read is seek then walk in one process, as in
// the whole run.
#include <sqlite3.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "dbf/cdx.h"
#include "dbf/engine.h"
#include "dbf/helpers.h"
#include "rt/date.h"
#include "rt/decimal.h"

using namespace ctb;
using namespace ctb::dbf;
namespace fs = std::filesystem;

namespace {

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "bench_dbf: %s\n", what.c_str());
    std::_Exit(1);
}

// A clock that runs only between start() and stop().
struct Clock {
    double total = 0, from = 0;
    void start() { from = now(); }
    void stop() { total += now() - from; }
};

struct Row {
    std::string codice, descr, data;   // data as YYYYMMDD
    std::string importo;               // "-1234.56"
    bool flag = false;
    std::string note;
};

// The generator of the CodeBase fixture rows: one splitmix64 stream.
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

// Rows handed out in chunks made while the clock is stopped.
class Rows {
public:
    Rows(uint64_t n, Clock& c) : n_(n), clock_(c) {}
    const Row* next() {
        if (at_ == chunk_.size()) {
            if (made_ == n_) return nullptr;
            clock_.stop();
            chunk_.clear();
            for (uint64_t i = 0; i < 8192 && made_ < n_; ++i) chunk_.push_back(gen_.row(made_++));
            at_ = 0;
            clock_.start();
        }
        return &chunk_[at_++];
    }

private:
    uint64_t n_, made_ = 0;
    Clock& clock_;
    Gen gen_;
    std::vector<Row> chunk_;
    size_t at_ = 0;
};

const std::vector<FieldInfo> kFields = {{"CODICE", 'C', 6, 0},   {"DESCR", 'C', 30, 0}, {"DATA", 'D', 8, 0},
                                        {"IMPORTO", 'N', 12, 2}, {"FLAG", 'L', 1, 0},   {"NOTE", 'M', 10, 0}};
const std::vector<IndexDef> kTags = {{1, "CODICE", std::nullopt},
                                     {2, "DTOS(DATA)+CODICE", std::nullopt},
                                     {3, "IMPORTO", std::nullopt}};

int cacheMB() {
    const char* s = std::getenv("CTB_BENCH_CACHE_MB");
    return s ? std::max(1, std::atoi(s)) : 64;
}

void putRow(Area& a, const Row& r) {
    bool ok = a.put(0, Value(r.codice)) && a.put(1, Value(r.descr)) && a.put(2, Value(Date::fromDtos(r.data))) &&
              a.put(3, Value::number(*Decimal::parse(r.importo), 12, 2)) && a.put(4, Value(r.flag));
    if (ok && !r.note.empty()) ok = a.put(5, Value(r.note));
    if (!ok) die("put");
}

long kib(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(field);
    while (std::getline(in, line))
        if (line.compare(0, n, field) == 0) return std::atol(line.c_str() + n + 1);
    return 0;
}

std::vector<std::string> randomCodes(size_t n) {
    Gen g;
    std::vector<std::string> keys(n);
    for (auto& k : keys) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%06llu", static_cast<unsigned long long>(g.below(1000000)));
        k = buf;
    }
    return keys;
}

constexpr size_t kSeeks = 1000000;

long gRssBefore = 0;   // resident memory of a measuring process before its work

// The peak resident memory so far, less what the process held before its work.
void noteMemory(std::map<std::string, double>& f) { f["memory"] = double(kib("VmHWM:") - gRssBefore) / 1024.0; }

using Figures = std::map<std::string, double>;

// ------------------------------------------------------------------ engine

// The folder the measuring processes work in; every file is named in it.
fs::path gDir;
std::string inDir(const char* name) { return (gDir / name).string(); }

void newTable(const std::string& name) {
    for (const char* ext : {".DBF", ".CDX", ".FPT"}) fs::remove(name + ext);
    if (!createTable(name, kFields)) die("create table");
    if (packAndReindex(name, kTags, "bench") < 0) die("CREA_CDX");
}

// After a run, outside the clocks: the index as an outside checker sees it
// (no lost page, every tag agreeing with the records).  Up to 1,000,000
// records, or always with CTB_BENCH_CHECK=1 (the walk of 4,000,000 takes long).
void checkAfter(const char* work, uint64_t n) {
    const char* env = std::getenv("CTB_BENCH_CHECK");
    if (n > 1'000'000 && !(env && *env == '1')) return;
    Area a = open(inDir("T"));
    if (!a) die("open for the check");
    const auto problems = a.checkIndexes();
    a.close();
    if (problems.empty()) {
        std::fprintf(stderr, "index check after %s (%llu records): nothing found\n", work, (unsigned long long)n);
        return;
    }
    for (const std::string& p : problems) std::fprintf(stderr, "index check after %s: %s\n", work, p.c_str());
    die("the index check found problems");
}

void engineAppends(const char* work, uint64_t n, Figures& out) {
    newTable(inDir("T"));
    Clock c;
    Rows rows(n, c);
    c.start();
    if (std::strcmp(work, "excl") == 0) {
        OpenOptions o;
        o.mode = OpenMode::Exclusive;
        Area a = open(inDir("T"), o);
        if (!a) die("open exclusive");
        while (const Row* r = rows.next()) {
            if (!a.append()) die("append");
            putRow(a, *r);
        }
        a.close();
    } else {
        Area a = open(inDir("T"));
        if (!a) die("open shared");
        const bool batch = std::strcmp(work, "batch") == 0;
        if (batch && !a.beginBatch()) die("beginBatch");
        while (const Row* r = rows.next()) {
            if (!a.append()) die("append");
            putRow(a, *r);
        }
        if (batch && !a.endBatch()) die("endBatch");
        a.close();
    }
    c.stop();
    out[work] = double(n) / c.total;
    checkAfter(work, n);
}

void engineRead(uint64_t n, Figures& out, bool seeks = true, bool walk = true) {
    const auto keys = randomCodes(seeks ? kSeeks : 0);
    Area a = open(inDir("T"));
    if (!a || !a.setOrder(1)) die("open T");
    size_t sink = 0, found = 0;
    double t0 = now();
    for (const auto& k : keys) {
        found += a.seek(Value(k));
        if (!a.eof()) sink += a.get(0).asText().size() + a.get(1).asText().size() + size_t(a.get(4).asBool());
    }
    if (seeks) out["seek"] = (now() - t0) * 1e6 / double(keys.size());
    uint64_t walked = 0;
    t0 = now();
    for (a.goTop(); walk && !a.eof(); a.skip(1)) {
        sink += a.get(0).asText().size() + a.get(1).asText().size();
        sink += size_t(a.get(2).asDate().julian());
        sink += size_t(a.get(3).asDecimal().sign() + 1) + a.get(4).asBool();
        ++walked;
    }
    if (walk) out["walk"] = double(walked) / (now() - t0);
    a.close();
    if ((walk && walked != n) || (seeks && found == 0)) die("walk count");
    if (sink == 42) std::printf(" ");
}

void engineCrea(uint64_t n, Figures& out) {
    double t0 = now();
    if (packAndReindex(inDir("T"), kTags, "bench") != long(n)) die("CREA_CDX count");
    out["crea"] = now() - t0;
}

// ------------------------------------------------------------------ SQLite

struct Sql {
    sqlite3* db = nullptr;
    explicit Sql(const fs::path& file, bool fresh) {
        if (fresh) {
            fs::remove(file);
            fs::remove(file.string() + "-journal");
        }
        if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) die("sqlite open");
        exec("PRAGMA synchronous = OFF");
        exec("PRAGMA mmap_size = 2000000000");   // reads through a mapping of the file, as the engine's
        exec(("PRAGMA cache_size = -" + std::to_string(cacheMB() * 1024)).c_str());
        if (fresh) {
            exec("CREATE TABLE t(codice TEXT, descr TEXT, data TEXT, importo NUMERIC, flag INTEGER, note TEXT)");
            createIndexes();
        }
    }
    ~Sql() { sqlite3_close(db); }
    void exec(const char* sql) {
        char* err = nullptr;
        if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK)
            die(std::string("sqlite: ") + (err ? err : "?") + " (" + sql + ")");
    }
    void createIndexes() {
        exec("CREATE INDEX t_codice ON t(codice)");
        exec("CREATE INDEX t_datacod ON t(data, codice)");
        exec("CREATE INDEX t_importo ON t(importo)");
    }
};

void sqlAppends(const char* work, uint64_t n, Figures& out) {
    Sql s(inDir("t.sqlite"), true);
    Clock c;
    Rows rows(n, c);
    const bool perRow = std::strcmp(work, "locked") == 0;
    if (std::strcmp(work, "excl") == 0) s.exec("PRAGMA locking_mode = EXCLUSIVE");
    c.start();
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(s.db, "INSERT INTO t VALUES(?1,?2,?3,?4,?5,?6)", -1, &st, nullptr);
    if (!perRow) s.exec("BEGIN");
    while (const Row* r = rows.next()) {
        sqlite3_bind_text(st, 1, r->codice.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(st, 2, r->descr.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(st, 3, r->data.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_double(st, 4, std::atof(r->importo.c_str()));
        sqlite3_bind_int(st, 5, r->flag);
        if (r->note.empty())
            sqlite3_bind_null(st, 6);
        else
            sqlite3_bind_text(st, 6, r->note.c_str(), -1, SQLITE_STATIC);
        if (sqlite3_step(st) != SQLITE_DONE) die("sqlite insert");
        sqlite3_reset(st);
    }
    if (!perRow) s.exec("COMMIT");
    sqlite3_finalize(st);
    c.stop();
    out[work] = double(n) / c.total;
}

void sqlRead(uint64_t n, Figures& out) {
    const auto keys = randomCodes(kSeeks);
    Sql s(inDir("t.sqlite"), false);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(s.db,
                       "SELECT codice, descr, flag FROM t WHERE codice >= ?1 ORDER BY codice LIMIT 1", -1,
                       &st, nullptr);
    size_t sink = 0, found = 0;
    s.exec("BEGIN");   // one read transaction: no lock round per statement (the engine reads without locks)
    double t0 = now();
    for (const auto& k : keys) {
        sqlite3_bind_text(st, 1, k.c_str(), int(k.size()), SQLITE_STATIC);
        if (sqlite3_step(st) == SQLITE_ROW) {
            ++found;
            sink += size_t(sqlite3_column_bytes(st, 0) + sqlite3_column_bytes(st, 1) + sqlite3_column_int(st, 2));
        }
        sqlite3_reset(st);
    }
    out["seek"] = (now() - t0) * 1e6 / double(keys.size());
    sqlite3_finalize(st);
    sqlite3_prepare_v2(s.db, "SELECT codice, descr, data, importo, flag FROM t ORDER BY codice", -1, &st, nullptr);
    uint64_t walked = 0;
    t0 = now();
    while (sqlite3_step(st) == SQLITE_ROW) {
        sink += size_t(sqlite3_column_bytes(st, 0) + sqlite3_column_bytes(st, 1) + sqlite3_column_bytes(st, 2));
        sink += size_t(sqlite3_column_double(st, 3) > 0) + size_t(sqlite3_column_int(st, 4));
        ++walked;
    }
    out["walk"] = double(walked) / (now() - t0);
    sqlite3_finalize(st);
    s.exec("COMMIT");
    if (walked != n || found == 0) die("sqlite walk count");
    if (sink == 42) std::printf(" ");
}

void sqlCrea(Figures& out) {
    Sql s(inDir("t.sqlite"), false);
    s.exec("DROP INDEX t_codice");
    s.exec("DROP INDEX t_datacod");
    s.exec("DROP INDEX t_importo");
    double t0 = now();
    s.createIndexes();
    out["crea"] = now() - t0;
}

// ------------------------------------------------------------------ runs

// Waits until what earlier work left in the page cache is on the disk (a 4M batch leaves
// some 500 MB, written back 30 s later: in the middle of the next work otherwise).
void quiesce() {
    const int fd = ::open(gDir.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return;
    if (syncfs(fd) != 0) std::perror("syncfs");
    ::close(fd);
}

// Runs `fn` in a child process in folder `dir`; returns what it put in its figures.
template <class Fn>
Figures inChild(const fs::path& dir, Fn fn) {
    int fds[2];
    if (pipe(fds) != 0) die("pipe");
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid < 0) die("fork");
    if (pid == 0) {
        ::close(fds[0]);
        gDir = dir;
        Figures f;
        gRssBefore = kib("VmRSS:");
        quiesce();
        fn(f);
        if (!f.count("memory")) noteMemory(f);
        std::ostringstream os;
        for (const auto& [k, v] : f) os << k << ' ' << v << '\n';
        const std::string s = os.str();
        if (write(fds[1], s.data(), s.size()) != ssize_t(s.size())) std::_Exit(2);
        std::_Exit(0);
    }
    ::close(fds[1]);
    std::string text;
    char buf[4096];
    for (ssize_t r; (r = read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, size_t(r));
    ::close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) die("a measuring process failed");
    Figures f;
    std::istringstream is(text);
    std::string k;
    double v;
    while (is >> k >> v) f[k] = v;
    return f;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Work {
    const char* key;
    const char* label;
    const char* unit;
    bool higherIsBetter;
};

const Work kWorks[] = {
    {"batch", "appends in a shared batch, 3 tags (records/s)", "/s", true},
    {"excl", "appends, exclusive, 3 tags (records/s)", "/s", true},
    {"locked", "appends, shared, each record locked (records/s)", "/s", true},
    {"seek", "random soft seek + read of the record (us)", "us", false},
    {"walk", "walk in key order reading 5 fields (records/s)", "/s", true},
    {"crea", "CREA_CDX: pack + 3 tags (s)", "s", false},
    {"memory", "peak resident memory, batch+seek+walk (MB)", "MB", false},
};

std::string fmt(double v, const char* unit) {
    char buf[64];
    if (std::strcmp(unit, "/s") == 0) {
        std::snprintf(buf, sizeof buf, "%.0f", v);
        const std::string digits = buf;
        std::string out;
        for (size_t i = 0; i < digits.size(); ++i) {
            if (i && (digits.size() - i) % 3 == 0) out += ',';
            out += digits[i];
        }
        return out + "/s";
    }
    std::snprintf(buf, sizeof buf, std::strcmp(unit, "us") == 0 ? "%.2f us" : "%.1f %s", v, unit);
    return buf;
}

std::string sizeName(uint64_t n) {
    if (n % 1000000 == 0) return std::to_string(n / 1000000) + "M";
    if (n % 1000 == 0) return std::to_string(n / 1000) + "k";
    return std::to_string(n);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<uint64_t> sizes;
    {
        std::string s = argc > 1 ? argv[1] : "100000,1000000,4000000";
        std::stringstream ss(s);
        for (std::string part; std::getline(ss, part, ',');) sizes.push_back(std::strtoull(part.c_str(), nullptr, 10));
    }
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const fs::path dir = argc > 3 ? fs::absolute(argv[3]) : fs::temp_directory_path() / ("ctb_bench_" + std::to_string(getpid()));
    fs::create_directories(dir);
    setIndexCacheLimit(size_t(cacheMB()) << 20);

    if (const char* only = std::getenv("CTB_BENCH_ONLY")) {
        gDir = dir;
        Figures f;
        const std::string w = only;
        const uint64_t n = sizes.front();
        if (w == "batch" || w == "excl" || w == "locked") engineAppends(only, n, f);
        if (w == "seek" || w == "walk" || w == "read") {
            if (!fs::exists(dir / "T.CDX")) engineAppends("batch", n, f);
            engineRead(n, f, w != "walk", w != "seek");
        }
        if (w == "crea") {
            if (!fs::exists(dir / "T.CDX")) engineAppends("batch", n, f);
            engineCrea(n, f);
        }
        for (const auto& [k, v] : f) std::printf("%s %.3f\n", k.c_str(), v);
        return 0;
    }

    char host[256] = "?";
    gethostname(host, sizeof host);
    const std::time_t t = std::time(nullptr);
    char date[32];
    std::strftime(date, sizeof date, "%d-%m-%Y %H:%M", std::gmtime(&t));
    std::printf("bench_dbf %s UTC on %s (%ld CPUs online), %d rounds, SQLite %s\n", date, host,
                sysconf(_SC_NPROCESSORS_ONLN), rounds, sqlite3_libversion());
    std::printf("durability: neither side forces data to disk (engine: page cache; SQLite: synchronous=OFF, "
                "rollback journal); files read through a mapping, page cache bound %d MB, on both sides\n",
                cacheMB());
    const uint64_t lockedRows = 20000;
    std::printf("per-record locking measured on %llu appends; ratios are engine vs SQLite, above 1 the engine "
                "is ahead\n",
                static_cast<unsigned long long>(lockedRows));

    std::map<uint64_t, std::map<std::string, std::pair<double, double>>> table;   // size -> work -> (ours, sqlite)
    for (uint64_t n : sizes) {
        std::map<std::string, std::vector<double>> ours, theirs;
        auto keep = [](std::map<std::string, std::vector<double>>& m, const Figures& f) {
            for (const auto& [k, v] : f) m[k].push_back(v);
        };
        for (int r = 0; r < rounds; ++r) {
            for (int side = 0; side < 2; ++side) {
                const bool engine = (side == 0) == (r % 2 == 0);
                const auto exclusive = [&] {
                    return inChild(dir, [&](Figures& f) {
                        engine ? engineAppends("excl", n, f) : sqlAppends("excl", n, f);
                    });
                };
                Figures excl;
                if (r % 2 == 1) excl = exclusive();
                Figures main = inChild(dir, [&](Figures& f) {
                    if (engine) {
                        engineAppends("batch", n, f);
                        quiesce();
                        engineRead(n, f);
                        noteMemory(f);
                        quiesce();
                        engineCrea(n, f);
                    } else {
                        sqlAppends("batch", n, f);
                        quiesce();
                        sqlRead(n, f);
                        noteMemory(f);
                        quiesce();
                        sqlCrea(f);
                    }
                });
                if (r % 2 == 0) excl = exclusive();
                main["excl"] = excl["excl"];
                if (n == sizes.front()) {
                    Figures locked = inChild(dir, [&](Figures& f) {
                        engine ? engineAppends("locked", lockedRows, f) : sqlAppends("locked", lockedRows, f);
                    });
                    main["locked"] = locked["locked"];
                }
                keep(engine ? ours : theirs, main);
            }
        }
        std::printf("\n%s records (median of %d rounds)\n", sizeName(n).c_str(), rounds);
        std::printf("%-52s %16s %16s %8s\n", "", "engine", "SQLite", "ratio");
        for (const Work& w : kWorks) {
            if (!ours.count(w.key)) continue;
            const double a = median(ours[w.key]), b = median(theirs[w.key]);
            const double ratio = w.higherIsBetter ? a / b : b / a;
            table[n][w.key] = {a, b};
            std::printf("%-52s %16s %16s %7.2fx\n", w.label, fmt(a, w.unit).c_str(), fmt(b, w.unit).c_str(), ratio);
        }
        if (ours.count("excl") && ours.count("batch")) {
            const double e = median(ours["excl"]), b = median(ours["batch"]);
            std::printf("exclusive vs shared batch (engine): %.2fx (%s vs %s)\n", e / b, fmt(e, "/s").c_str(),
                        fmt(b, "/s").c_str());
        }
        std::fflush(stdout);
    }

    // The same as a Markdown table, for the README.
    std::printf("\n| work |");
    for (uint64_t n : sizes) std::printf(" %s |", sizeName(n).c_str());
    std::printf("\n|---|");
    for (size_t i = 0; i < sizes.size(); ++i) std::printf("---:|");
    std::printf("\n");
    for (const Work& w : kWorks) {
        std::printf("| %s |", w.label);
        for (uint64_t n : sizes) {
            auto it = table[n].find(w.key);
            if (it == table[n].end()) {
                std::printf(" |");
                continue;
            }
            const auto [a, b] = it->second;
            std::printf(" %.2fx (%s vs %s) |", w.higherIsBetter ? a / b : b / a, fmt(a, w.unit).c_str(),
                        fmt(b, w.unit).c_str());
        }
        std::printf("\n");
    }
    std::printf("| appends, exclusive vs shared batch (engine) |");
    for (uint64_t n : sizes) {
        const auto& t = table[n];
        if (!t.count("excl") || !t.count("batch")) {
            std::printf(" |");
            continue;
        }
        const double e = t.at("excl").first, b = t.at("batch").first;
        std::printf(" %.2fx (%s vs %s) |", e / b, fmt(e, "/s").c_str(), fmt(b, "/s").c_str());
    }
    std::printf("\n");
    if (argc <= 3) fs::remove_all(dir);
    return 0;
}
