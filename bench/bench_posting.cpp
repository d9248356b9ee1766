// Speed of the posting engine: entries of the 100.00 + 22.00 VAT kind (11.00
// of it non-deductible) posted in silent mode into a fresh company, as a
// generator posts them, then the rebuild of every company index.
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "rt/paths.h"
#include "company/context.h"
#include "tables/genarc.h"
#include "dbf/engine.h"
#include "journal/causale.h"
#include "journal/pnota.h"
#include "rt/globals.h"
#include "rt/settings.h"

using namespace ctb;
using namespace ctb::journal;

namespace {

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Processor time of the process (user + system), which a shared machine's
// load disturbs less than the clock on the wall.
double cpuNow() {
    struct rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + 1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

void add(const char* table, std::initializer_list<std::pair<const char*, Value>> fields) {
    dbf::Area a = dbf::open(table);
    if (!a.append()) std::abort();
    for (auto& [name, v] : fields)
        if (!a.put(name, v)) std::abort();
    a.close();
}

EntryBuffer entry(const EntryBuffer& reason, int i) {
    EntryBuffer e = reason;
    e.CR_X.resize(1);
    VatLine& l = e.CR_X[0];
    l.costAccount = "301001";
    l.vatCode = 23;
    l.vatRate = 22;
    l.taxable = Decimal(100);
    l.vat = Decimal(22);
    l.nonDeductPct = 50;
    l.nonDeductVat = Decimal(11);
    e.ATOTIVA = Decimal(22);
    e.ADOCTOT = Decimal(122);
    e.ACLIFOR = 3;
    e.APNTDEL = e.ADOCDEL = Date::fromYmd(2026, 1, 1).addDays(i % 365);
    e.ADOCNUM = std::to_string(i);
    e.ANOTE = "Fattura " + std::to_string(i);
    return e;
}

}  // namespace

int main(int argc, char** argv) {
    const int n = argc > 1 ? std::atoi(argv[1]) : 100'000;
    char tmpl[] = "/tmp/ctbbenchXXXXXX";
    const std::filesystem::path dir = mkdtemp(tmpl);
    setProgramSettings({dir.string() + "/", programSettings().title});
    // The folder is the company's: its tables are named without a folder.
    company::makeCurrent(company::Company(1, dir));
    setDataFolder(dir);
    for (const char* p : {"CLI", "FOR", "PIA", "CAU", "IVA", "REGIVA", "PRGIVA", "CES", "PNOTA"})
        tables::runCreate(p, dir, true);
    if (!tables::rebuildCompanyIndexes(dir)) {
        std::fprintf(stderr, "bench_posting: the company's indexes could not be made\n");
        return 1;
    }
    add("PIACON", {{"CODCON", Value("301001")}, {"DESCON", Value("MERCI C/ACQUISTI")}, {"TIPCON", Value("1")}});
    add("CAUCON", {{"CODCAU", Value(1)}, {"DESCAU", Value("FATTURA ACQUISTO")}, {"REGNUM", Value(1)},
                   {"REGTIP", Value("A")}, {"COS1", Value("301001")}, {"IVADA", Value("104001")},
                   {"CFAV", Value("201001")}});
    add("CODIVA", {{"CODIVA", Value(23)}, {"ALIQUOTA", Value(22)}, {"INDEDU", Value(50)}});
    add("REGIVA", {{"REGANNO", Value(2026)}, {"REGNUM", Value(1)}, {"REGTIP", Value("A")}, {"REGPROT", Value(1)}});
    add("FORNITO", {{"CODFOR", Value(3)}, {"DESFOR", Value("ROSSI SPA")}});
    globals().set("CNT_CONFOR", Value("201001"));

    EntryBuffer reason;
    if (!loadPostingReason(company::current(), reason, 1)) {
        std::fprintf(stderr, "bench_posting: posting reason 1 not found\n");
        return 1;
    }

    // A generator keeps the journal open across its entries.  The rate of
    // every 10,000 entries shows whether it stays flat as the journal grows.
    // CTB_BENCH_ONLY=open: that part alone; =exclusive: the exclusive part
    // alone, with all the entries, on the empty journal (for perf record, and
    // beside "open" with the same entries).
    const char* onlyEnv = std::getenv("CTB_BENCH_ONLY");
    const std::string only = onlyEnv ? onlyEnv : "";
    double t0 = now();
    const double cpu0 = cpuNow();
    int failed = 0;
    std::vector<double> marks{t0}, cpuMarks{cpu0};
    double keptPosted = 0;
    if (only != "exclusive") {
        JournalSession session(company::current());
        PostOptions opt;
        opt.session = &session;
        for (int i = 0; i < n; ++i) {
            EntryBuffer e = entry(reason, i);
            if (!postEntry(company::current(), PostMode::New, e, opt)) ++failed;
            if ((i + 1) % 10'000 == 0) {
                marks.push_back(now());
                cpuMarks.push_back(cpuNow());
            }
        }
        if (!session.publish()) ++failed;
        keptPosted = now() - t0;
    }
    const double posting = now() - t0;
    const double postingCpu = cpuNow() - cpu0;
    if (only != "exclusive") std::printf("entries posted (journal kept open)   %9d in %7.3f s  %10.0f entries/s (%.0f per processor second)\n",
                n, posting, n / posting, n / postingCpu);
    if (only != "exclusive")
        std::printf("    of which posting %.3f s (%.0f entries/s), closing the session (tables synced) %.3f s\n",
                    keptPosted, n / keptPosted, posting - keptPosted);
    if (marks.size() > 2) {
        for (auto* m : {&marks, &cpuMarks}) {
            const std::vector<double>& t = *m;
            std::printf("    each 10,000 (entries per %s second):", m == &marks ? "wall" : "processor");
            for (size_t i = 1; i < t.size(); ++i) std::printf(" %.0f", 10'000 / (t[i] - t[i - 1]));
            const double first = t[1] - t[0], last = t.back() - t[t.size() - 2];
            std::printf("; the last 10,000 took %+.1f %% of the first's time\n", 100.0 * (last - first) / first);
        }
    }
    std::fflush(stdout);
    auto leave = [&] {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
        return failed ? 1 : 0;
    };
    if (only == "open") return leave();

    // A batch that holds the journal exclusively (as the year-end closing).
    // The clock also stops before the session closes: closing syncs the
    // tables (100 MB and more here), a cost of its own beside 20,000 entries.
    const int batch = only == "exclusive" ? n : std::min(n, 20'000);
    t0 = now();
    double exclusivePosted = 0;
    {
        JournalSession session(company::current(), tables::quickRule(false), true);
        PostOptions opt;
        opt.session = &session;
        for (int i = 0; i < batch; ++i) {
            EntryBuffer e = entry(reason, i);
            if (!postEntry(company::current(), PostMode::New, e, opt)) ++failed;
        }
        if (!session.publish()) ++failed;
        exclusivePosted = now() - t0;
    }
    const double exclusive = now() - t0;
    auto printExclusive = [&] {
        std::printf("entries posted (journal exclusive)   %9d in %7.3f s  %10.0f entries/s\n", batch, exclusive,
                    batch / exclusive);
        std::printf("    of which posting %.3f s (%.0f entries/s), closing the session (tables synced) %.3f s\n",
                    exclusivePosted, batch / exclusivePosted, exclusive - exclusivePosted);
    };
    if (only == "exclusive") {
        printExclusive();
        return leave();
    }

    // The same with every entry synced to disk before the tables change (the
    // cost of a posting the user confirmed: one fsync of the intent log).
    const int synced = std::min(n, 2'000);
    t0 = now();
    {
        JournalSession session(company::current());
        PostOptions opt;
        opt.session = &session;
        opt.syncEach = true;
        for (int i = 0; i < synced; ++i) {
            EntryBuffer e = entry(reason, i);
            if (!postEntry(company::current(), PostMode::New, e, opt)) ++failed;
        }
    }
    const double syncedTime = now() - t0;

    // A single posting from a dialog opens and closes the tables itself.
    const int single = argc > 2 ? std::atoi(argv[2]) : std::min(n, 2'000);
    t0 = now();
    for (int i = 0; i < single; ++i) {
        EntryBuffer e = entry(reason, i);
        if (!postEntry(company::current(), PostMode::New, e)) ++failed;
    }
    const double singles = now() - t0;

    // The journal's indexes as an outside checker sees them after the runs
    // (no lost page, every tag agreeing with the records), before the rebuild.
    for (const char* t : {"PRINOTA", "PRINOTA2", "REGIVA"}) {
        dbf::Area a = dbf::open(t);
        const auto problems = a.checkIndexes();
        a.close();
        std::printf("index check of %-8s %s\n", t, problems.empty() ? "nothing found" : problems.front().c_str());
        if (!problems.empty()) ++failed;
    }

    // Time of each step of the rebuild, from the labels it shows.
    std::vector<std::pair<std::string, double>> steps;
    tables::maintenanceUi().say = [&](const std::string& text) { steps.emplace_back(text, now()); };
    t0 = now();
    const bool rebuilt = tables::rebuildCompanyIndexes(dir).ok();
    const double rebuild = now() - t0;
    if (!rebuilt) std::fprintf(stderr, "bench_posting: GEN_AZICDX failed\n");
    tables::maintenanceUi() = {};

    printExclusive();
    std::printf("entries posted (kept open, each synced)%7d in %7.3f s  %10.0f entries/s\n", synced,
                syncedTime, synced / syncedTime);
    std::printf("entries posted (tables opened each)  %9d in %7.3f s  %10.0f entries/s\n", single,
                singles, single / singles);
    std::printf("GEN_AZICDX on the result (%d headers, %d rows)  %7.3f s\n", n + batch + synced + single,
                5 * (n + batch + synced + single), rebuild);
    for (size_t i = 0; i < steps.size(); ++i) {
        const double end = i + 1 < steps.size() ? steps[i + 1].second : t0 + rebuild;
        std::printf("    %-55s %7.3f s\n", steps[i].first.c_str(), end - steps[i].second);
    }
    if (failed) std::printf("FAILED postings: %d\n", failed);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return failed ? 1 : 0;
}
