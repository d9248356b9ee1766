// The VAT settlement over the generated company: a monthly settlement (the
// journal scanned, the pages written, the progressive record stored), the
// same under ventilation (the period's ventilation entry replaced), the
// register-mode pass of a month the VAT register print uses, and the annual
// settlement.  Best of five rounds each.
//
//     bench_vat [entries = 100000] [program folder = /tmp/ctb-gen-vat]
//
// The folder is generated when it holds no company yet and kept.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "company/azisel.h"
#include "tables/fields.h"
#include "dbf/engine.h"
#include "bench_util.h"
#include "gen_company.h"
#include "journal/pnota.h"
#include "rt/globals.h"
#include "rt/prompt.h"
#include "rt/settings.h"
#include "rt/text.h"
#include "vat/settle.h"

using namespace ctb;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using bench::best;
using bench::need;

namespace {
// A revenue account of the chart: the gross receipts ventilated in the bench.
std::string revenueAccount() {
    dbf::Area a = dbf::open("PIACON");
    std::string out;
    for (a.goTop(); !a.eof() && out.empty(); a.skip()) {
        const std::string code = alltrim(tables::fText(a, a.fieldIndex("CODCON")));
        if (code.starts_with("4") && alltrim(tables::fText(a, a.fieldIndex("TIPCON"))) == "1") out = code;
    }
    a.close();
    return out;
}
}  // namespace

int main(int argc, char** argv) {
    const auto [entries, dir] = bench::companyArgs(argc, argv, "/tmp/ctb-gen-vat");
    bench::openGeneratedCompany(dir, entries, "bench_vat");
    dbf::Area rows = dbf::open("PRINOTA2");
    const uint32_t nrows = rows.recCount();
    rows.close();

    const company::Company ctx = company::current();
    vat::SettlementSettings s = vat::SettlementSettings::of(ctx.settings());
    vat::SettlementRun run;
    run.year = run.pageYear = 2026;
    run.period = vat::regularPeriod(3);
    size_t pages = 0;
    const double monthly = best([&] {
        vat::SettlementRun r = run;
        auto out = vat::settlePeriod(ctx, r, s);
        need(out.ok() && out->stored, "monthly settlement: " + out.message());
        pages = out->pages.size();
    });
    std::printf("monthly settlement, March (%u journal rows): %.3f s, %zu pages\n", nrows, monthly, pages);

    vat::SettlementSettings v = s;
    v.ventilation = true;
    v.receiptsAccount = revenueAccount();
    int posted = 0;
    const double ventilated = best([&] {
        vat::SettlementRun r = run;
        auto out = vat::settlePeriod(ctx, r, v);
        need(out.ok() && out->stored, "ventilated settlement: " + out.message());
        posted = out->ventilationPosted;
    });
    std::printf("monthly settlement under ventilation (account %s, entry replaced: %d): %.3f s\n",
                v.receiptsAccount.c_str(), posted, ventilated);

    const double reg = best([&] {
        vat::SettlementRun r = run;
        int page = 1;
        vat::PageWriter w(page, 2026, {});
        auto out = vat::settleRangeOnPages(ctx, r, s, Date::fromYmd(2026, 3, 1), Date::fromYmd(2026, 3, 31), w);
        need(out.ok(), "register mode: " + out.message());
    });
    std::printf("register-mode pass of a month: %.3f s\n", reg);

    const double annual = best([&] {
        vat::SettlementRun r = run;
        r.mode = vat::SettlementMode::Annual;
        auto out = vat::settleYear(ctx, r, s);
        need(out.ok() && out->stored, "annual settlement: " + out.message());
    });
    std::printf("annual settlement: %.3f s\n", annual);
    return 0;
}
