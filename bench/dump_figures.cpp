// Every figure the domain computes on the generated company, printed as
// text, so a change meant to keep the figures can be checked byte for byte:
// the periodic VAT settlement of each month (its pages, the notices, the
// progressive record it stores), the annual settlement, the ledger of every
// account and of each customer on the control account, every customer's open
// items, and the general journal book.
//
//     dump_figures [entries = 5000] [program folder = /tmp/ctb-dump-figures] > figures.txt
//
// The folder is generated when it holds no company yet; the settlements
// store their progressive records in it, so a run compared with another
// starts from a freshly generated folder (remove it first).
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench_util.h"
#include "books/bookpages.h"
#include "books/journalbook.h"
#include "company/context.h"
#include "dbf/engine.h"
#include "gen_company.h"
#include "journal/pnota.h"
#include "ledger/mastrino.h"
#include "ledger/partite.h"
#include "rt/prompt.h"
#include "rt/text.h"
#include "vat/settle.h"

using namespace ctb;
using bench::need;

namespace {
void printPages(const char* what, const std::vector<vat::PrintPage>& pages) {
    std::printf("== %s: %zu pages\n", what, pages.size());
    for (size_t p = 0; p < pages.size(); ++p) {
        std::printf("-- page %zu\n", p + 1);
        for (const vat::PrintItem& i : pages[p].items)
            std::printf("%d %.3f %.3f %.3f %.3f %d %d %d %.3f|%s\n", int(i.kind), i.row, i.col, i.row2, i.col2,
                        int(i.align), i.font, i.corner, i.clip, i.text.c_str());
    }
}

void printTable(const company::Company& co, const char* table) {
    dbf::Area a = co.open(table, false, tables::RetryRule{});
    std::printf("== table %s: %u records\n", table, a.recCount());
    for (a.goTop(); !a.eof(); a.skip())
        std::printf("%c%s\n", a.deleted() ? '*' : ' ', std::string(a.recordBytes()).c_str());
    a.close();
}
}  // namespace

int main(int argc, char** argv) {
    const char* args[] = {argv[0], argc > 1 ? argv[1] : "5000", argc > 2 ? argv[2] : "/tmp/ctb-dump-figures"};
    const auto [entries, dir] = bench::companyArgs(3, const_cast<char**>(args), "/tmp/ctb-dump-figures");
    // The routines entered before the company, as the program does at its
    // start: entering the company then loads its list of posting reasons,
    // whose descriptions the ledgers and open items show.
    journal::registerJournalRoutines();
    bench::openGeneratedCompany(dir, entries, "dump_figures");
    prompts().info = [](const std::string&, const std::string&) {};
    prompts().noYes = prompts().yesNo = [](const std::string&, const std::string&) { return true; };
    const company::Company co = company::current();

    // The settlements, month by month, then the year.
    const vat::SettlementSettings s = vat::SettlementSettings::of(co.settings());
    for (int month = 1; month <= 12; ++month) {
        vat::SettlementRun run;
        run.year = run.pageYear = 2026;
        run.period = vat::regularPeriod(month);
        auto out = vat::settlePeriod(co, run, s);
        need(out.ok(), "settlement of month " + std::to_string(month) + ": " + out.message());
        const std::string what = "settlement of month " + std::to_string(month) + " (" + out->title + ")";
        printPages(what.c_str(), out->pages);
        for (const auto& n : out->notices) std::printf("notice %d|%s\n", int(n.kind), n.text.c_str());
        std::printf("stored %d, ventilation posted %d removed %d\n", int(out->stored), out->ventilationPosted,
                    out->ventilationRemoved);
    }
    {
        vat::SettlementRun run;
        run.year = run.pageYear = 2026;
        run.mode = vat::SettlementMode::Annual;
        auto out = vat::settleYear(co, run, s);
        need(out.ok(), "annual settlement: " + out.message());
        printPages("annual settlement", out->pages);
        for (const auto& n : out->notices) std::printf("notice %d|%s\n", int(n.kind), n.text.c_str());
    }
    printTable(co, "PRGIVA");

    // Every account's ledger, and each customer's on the control account.
    const std::string control = co.settings().customersAccount.text();
    auto [perAccount, perCustomer] = bench::journalRowCounts(control);
    auto ledger = [&](const std::string& acc, int customer) {
        ledger::LedgerSelection sel{.ACODCON = acc, .ACODCF = customer, .NPER = 3, .AANNO = 2026,
                                    .AINIZ = Date::fromYmd(2026, 1, 1), .AFINE = Date::fromYmd(2026, 12, 31)};
        auto r = ledger::buildLedger(co, sel);
        need(r.ok(), "ledger of " + acc + ": " + r.message());
        std::printf("== ledger %s %d: %s\n", acc.c_str(), customer, r->title.c_str());
        for (const std::string& line : ledger::ledgerPrintLines(*r)) std::printf("%s\n", line.c_str());
    };
    for (const auto& [acc, n] : perAccount) ledger(acc, 0);
    for (const auto& [code, n] : perCustomer) {
        if (code == 0) continue;
        ledger(control, code);
        auto items = ledger::buildOpenItems(co, 1, code, "", Date::fromYmd(2026, 12, 31));
        need(items.ok(), "open items: " + items.message());
        std::printf("== open items of customer %d\n", code);
        for (const std::string& line : ledger::statementLines(*items)) std::printf("%s\n", line.c_str());
    }

    // The general journal book of the year.
    books::PageCollector pages;
    books::BookChoice c{.kind = books::BookKind::Journal, .D_INI = Date::fromYmd(2026, 1, 1),
                        .D_FIN = Date::fromYmd(2026, 12, 31), .N_PAG = 1, .N_ANNO = 2026};
    auto book = books::printBook(co, c, pages.sink());
    need(book.ok(), "journal book: " + book.message());
    printPages("journal book", pages.pages);
    return 0;
}
