// Read-only work over the generated company, for a company folder on a
// network share beside the same on the local disk (bench/bench_share.sh
// read): the ledger of the busiest account and of an ordinary one, one
// customer's open items, the VAT settlement of a month and the check of
// the journal ("Verifica").  Each is run `rounds` times, the best printed.
//
//     bench_share_read <entries> <program folder> [work = all] [rounds = 3]
//
// work: all, busiest, ordinary, openitems, vat, verifica (one alone: for
// strace), none (the set-up alone: what strace counts of it).  The folder must hold the generated company (gen_company).
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "bench_util.h"
#include "gen_company.h"
#include "journal/journalcheck.h"
#include "ledger/mastrino.h"
#include "ledger/partite.h"
#include "rt/globals.h"
#include "rt/prompt.h"
#include "rt/text.h"
#include "vat/settle.h"

using namespace ctb;
using bench::need;

int main(int argc, char** argv) {
    const auto [entries, dir] = bench::companyArgs(argc, argv, "/tmp/ctb-gen-share-read");
    const std::string work = argc > 3 ? argv[3] : "all";
    const int rounds = argc > 4 ? std::atoi(argv[4]) : 3;
    bench::openGeneratedCompany(dir, entries, "bench_share_read");
    prompts().info = [](const std::string&, const std::string&) {};

    const std::string control = alltrim(globals().text("CNT_CONCLI"));
    auto [perAccount, perCustomer] = bench::journalRowCounts(control);
    std::string busiest, ordinary;
    long total = 0;
    for (auto& [acc, n] : perAccount) {
        total += n;
        if (acc != control && (busiest.empty() || n > perAccount[busiest])) busiest = acc;
    }
    for (auto& [acc, n] : perAccount)   // the busiest of those with at most 1 % of the rows
        if (acc != control && n * 100 <= total && (ordinary.empty() || n > perAccount[ordinary])) ordinary = acc;
    int customer = 0;
    for (auto& [code, n] : perCustomer)
        if (code != 0 && (customer == 0 || n > perCustomer[customer])) customer = code;
    need(!busiest.empty() && !ordinary.empty() && customer != 0, "accounts and a customer");

    auto run = [&](const char* name, const std::string& what, const std::function<void()>& fn) {
        if (work != "all" && work != name) return;
        const double t = bench::best(fn, rounds);
        std::printf("%-10s %-60s %10.1f ms\n", name, what.c_str(), t * 1000);
    };
    auto ledger = [&](const std::string& acc) {
        ledger::LedgerSelection s{.ACODCON = acc, .NPER = 1};
        need(!ledger::PART_GEN(s).rows.empty(), "the ledger of " + acc);
    };
    run("busiest", "ledger of " + busiest + " (" + std::to_string(perAccount[busiest]) + " rows)",
        [&] { ledger(busiest); });
    run("ordinary", "ledger of " + ordinary + " (" + std::to_string(perAccount[ordinary]) + " rows)",
        [&] { ledger(ordinary); });
    run("openitems", "open items of customer " + std::to_string(customer), [&] {
        need(!ledger::PAPE_GEN(1, customer, "", Date::fromYmd(2026, 12, 31)).all.empty(), "open items");
    });
    run("vat", "VAT settlement of March", [&] {
        vat::SettlementSettings s = vat::SettlementSettings::read();
        vat::SettlementRun r;
        r.AANNO = r.N_ANNO = 2026;
        r.NMESE = 3;
        auto out = vat::LIQ2_PER(r, s);
        need(out.ok(), "monthly settlement: " + out.message());
    });
    run("verifica", "check of the journal (Verifica)", [&] {
        auto out = journal::checkJournal();
        need(out.ok(), "Verifica: " + out.message());
    });
    return 0;
}
