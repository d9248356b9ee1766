// The year-end closing of the generated company at 31 December (every entry
// of the year archived, openings for its customers, suppliers and
// accounts), with how often each meter moved in each step; then the switch
// to the archived year and back (best of five).
//
//     bench_closing [entries = 100000] [program folder = /tmp/ctb-gen-closing] [switch]
//
// The company folder is kept aside once ("AZ1.ORIG") and put back before
// each run, so the folder can be used again.  With "switch" the company
// closed by the last run is kept and only switched once to its archived
// year and back (for counting the round trips of a switch).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "closing/closing.h"
#include "dbf/coherent.h"
#include "dbf/engine.h"
#include "bench_util.h"
#include "gen_company.h"
#include "rt/globals.h"
#include "rt/paths.h"

using namespace ctb;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using bench::need;
using bench::since;

namespace {
// The switch as the program's windows have it: the data folder follows the year in use.
const closing::ArchiveSwitchUi followed{{}, {}, [](const fs::path& f) { setDataFolder(f); }};

long count(const fs::path& dir, const char* table) {
    const dbf::ReadView view;   // on a share the table read once, in large pieces
    dbf::Area a = dbf::open((dir / table).string(), {.openIndex = false});
    long n = 0;
    for (uint32_t r = 1; r <= a.recCount(); ++r)
        if (a.goTo(r) && !a.deleted()) ++n;
    a.close();
    return n;
}
}  // namespace

int main(int argc, char** argv) {
    const auto [entries, dir] = bench::companyArgs(argc, argv, "/tmp/ctb-gen-closing");
    bench::openGeneratedCompany(dir, entries, "bench_closing");
    closing::installClosingRecovery();
    const fs::path company = fs::path(globals().text("AZI_DBF")).lexically_normal().parent_path();
    const fs::path orig = company.string() + ".ORIG";
    dbf::closeAll();
    if (argc > 3 && std::string(argv[3]) == "switch") {
        auto choices = closing::archiveChoices(company.string() + "/");
        need(choices.size() >= 2, "an archived year (run the closing first)");
        auto t1 = Clock::now();
        need(closing::useArchive(company::current(), choices[1], followed).ok(), "switch to the archived year");
        const double there = since(t1);
        auto t2 = Clock::now();
        need(closing::useArchive(company::current(), choices[0], followed).ok(), "switch back");
        std::printf("switch to the archived year: %.1f ms; back: %.1f ms (one run)\n", there * 1000,
                    since(t2) * 1000);
        return 0;
    }
    if (!fs::exists(orig)) {
        fs::copy(company, orig, fs::copy_options::recursive);
    } else {
        fs::remove_all(company);
        fs::copy(orig, company, fs::copy_options::recursive);
    }
    const long before = count(company, "PRINOTA");

    int steps = 0, moves[8] = {}, step = 0;
    Clock::time_point began[9];
    closing::ClosingProgress p;
    p.step = [&](int s) {
        step = s;
        ++steps;
        began[s] = Clock::now();
    };
    p.meter = [&](double) { ++moves[step]; };
    const auto t0 = Clock::now();
    Status st = closing::closeYear(company::current(), Date::fromYmd(2026, 12, 31), p);
    const double closingSeconds = since(t0);
    began[8] = Clock::now();
    need(st.ok(), "closing: " + st.message);
    std::printf("closing of %ld entries at 31-12-2026: %.2f s (lower meter: %d steps; upper meter moves by step:",
                before, closingSeconds, steps);
    for (int s = 1; s <= 7; ++s) std::printf(" %d", moves[s]);
    std::printf(")\nseconds by step:");
    for (int s = 1; s <= 7; ++s)
        std::printf(" %d: %.2f", s, std::chrono::duration<double>(began[s + 1] - began[s]).count());
    std::printf("\n");
    std::printf("archive 2026: %ld entries; company: %ld opening entries\n", count(company / "2026", "PRINOTA"),
                count(company, "PRINOTA"));

    auto choices = closing::archiveChoices(company.string() + "/");
    need(choices.size() >= 2 && choices[1].number == 2026, "archive list");
    double there = 1e9, back = 1e9;
    for (int k = 0; k < 5; ++k) {
        auto t1 = Clock::now();
        need(closing::useArchive(company::current(), choices[1], followed).ok(), "switch to 2026");
        there = std::min(there, since(t1));
        auto t2 = Clock::now();
        need(closing::useArchive(company::current(), choices[0], followed).ok(), "switch back");
        back = std::min(back, since(t2));
    }
    std::printf("switch to GESTIONE 2026: %.1f ms; back to GESTIONE IN CORSO: %.1f ms (best of 5)\n", there * 1000,
                back * 1000);
    return 0;
}
