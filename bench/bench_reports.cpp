// The annual reports over the generated company: the balance sheet and
// income statement of the year, the IRPEF and IRAP summaries, the
// customers' annual list, and the withholding-tax certificates of the 200
// suppliers (one fee with tax withheld per supplier added to the journal
// the first time).  Each computed, then played into the preview's page
// files on a fake 600 dpi printer (the offscreen platform).
//
//     bench_reports [entries = 100000] [program folder = /tmp/ctb-gen-reports] [--fees]
//
// The folder is generated when it holds no company yet and kept.  With
// --fees the fees are added and nothing is measured (the scenario test of
// the reports uses it for a company with certificates to print).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "dbf/engine.h"
#include "bench_util.h"
#include "gen_company.h"
#include "kit/printer.h"
#include "kit/window.h"
#include "print/printer.h"
#include "reports/ui/reports.h"
#include "rt/globals.h"
#include "rt/text.h"
#include "vat/ui/liqiva.h"

using namespace ctb;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using bench::since;

namespace {

// Computes a report, then records it into the preview's page files.
template <class F>
void measure(const char* what, F&& compute) {
    auto t0 = Clock::now();
    Result<reports::Report> r = compute();
    const double tCompute = since(t0);
    if (!r) {
        std::printf("%s: %s\n", what, r.message().c_str());
        return;
    }
    t0 = Clock::now();
    auto prn = print::TPrinter::New(r->title, false, true);
    std::vector<std::shared_ptr<core::TFont>> fonts;
    for (const auto& f : r->fonts) fonts.push_back(prn->Font(f.face, f.points, f.bold));
    vat::ui::playPages(*prn, r->pages, fonts);
    const double tPlay = since(t0);
    prn->End();
    std::printf("%s: %zu pages, computed %.3f s, recorded %.3f s, total %.3f s\n", what, r->pages.size(), tCompute,
                tPlay, tCompute + tPlay);
}

// One fee with tax withheld for each supplier, appended to the journal once.
void addFees(int suppliers) {
    reports::CertificateRequest all;
    if (reports::certificateRows(company::current(), all).ok()) return;
    const std::string rit = alltrim(globals().text("CNT_CONRIT")), forn = alltrim(globals().text("CNT_CONFOR"));
    dbf::Area head = dbf::open("PRINOTA"), rows = dbf::open("PRINOTA2");
    (void)head.setOrder(0);
    int last = 0;
    for (head.goTop(); !head.eof(); head.skip()) last = std::max(last, int(head.get("PNTNUM").asDecimal().toInt64()));
    const Date day = Date::fromYmd(Date::today().year(), 11, 30);
    for (int s = 1; s <= suppliers; ++s) {
        const int n = ++last;
        (void)head.append();
        (void)head.put("PNTNUM", Value(n));
        (void)head.put("PNTDEL", Value(day));
        (void)head.put("DOCNUM", Value("P" + std::to_string(s)));
        (void)head.put("DOCDEL", Value(day));
        struct R {
            std::string conto, segno, pos;
            int clifor, codiva;
            const char *amount, *vat;
        };
        for (const R& r : {R{forn, "A", "F", s, 0, "1220", "0"}, R{"301001", "D", "C", 0, 22, "1000", "220"},
                           R{"104001", "D", "I", 0, 0, "220", "0"}, R{rit, "D", "D", 0, 0, "200", "0"},
                           R{"101001", "A", "D", 0, 0, "200", "0"}}) {
            (void)rows.append();
            (void)rows.put("PNTNUM", Value(n));
            (void)rows.put("PNTDEL", Value(day));
            (void)rows.put("CONTO", Value(r.conto));
            (void)rows.put("SEGNO", Value(r.segno));
            (void)rows.put("POS", Value(r.pos));
            (void)rows.put("CLIFOR", Value(r.clifor));
            (void)rows.put("CODIVA", Value(r.codiva));
            (void)rows.put("ALIIVA", Value(r.codiva));
            (void)rows.put("IMPORTO", Value(*Decimal::parse(r.amount)));
            (void)rows.put("IMPOSTA", Value(*Decimal::parse(r.vat)));
        }
    }
    head.close();
    rows.close();
}

}  // namespace

int main(int argc, char** argv) {
    const auto [entries, dir] = bench::companyArgs(argc, argv, "/tmp/ctb-gen-reports");
    bench::installBenchPrinter();
    bench::openGeneratedCompany(dir, entries, "bench_reports");
    if (argc > 3 && std::string(argv[3]) == "--fees") {
        addFees(200);
        dbf::closeAll();
        return 0;
    }

    const int year = Date::today().year();
    const Date first = Date::fromYmd(year, 1, 1), last = Date::fromYmd(year, 12, 31);
    reports::BalanceRequest b;
    b.ADATA = last;
    b.N_ANNO = year;
    measure("balance sheet and income statement of the year", [&] { return reports::computeBalancePages(company::current(), b); });
    reports::SummaryRequest s;
    s.ADATA = last;
    measure("IRPEF summary", [&] { return reports::computeSummaryPages(company::current(), 1, s); });
    measure("IRAP summary", [&] { return reports::computeSummaryPages(company::current(), 2, s); });
    reports::AnnualRequest c{first, last, "C"};
    measure("customers' annual list", [&] { return reports::computeAnnualPages(company::current(), c); });
    reports::AnnualRequest f{first, last, "F"};
    measure("suppliers' annual list", [&] { return reports::computeAnnualPages(company::current(), f); });
    addFees(200);
    reports::CertificateRequest all;
    measure("certificates of the suppliers", [&] { return reports::computeCertificatePages(company::current(), all); });
    return 0;
}
