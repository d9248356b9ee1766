// The master registers' windows: each list window opened over the
// generated company (500 customers, its chart, posting reasons, VAT codes
// and registers) and over 100,000 customers; the chart's hierarchical
// picker built over 2,000 accounts; a picker's incremental search (one
// seek per key typed) over 100,000 customers.  Offscreen.
//
//     bench_registers [program folder = /tmp/ctb-gen-registers]
//
// The folder is generated when it holds no company yet and kept.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "rt/paths.h"
#include "accounts/chart.h"
#include "accounts/ui/causali.h"
#include "accounts/ui/codiva.h"
#include "accounts/ui/piacon.h"
#include "bench_util.h"
#include "browse/wbrowse.h"
#include "company/azisel.h"
#include "company/clienti.h"
#include "company/context.h"
#include "tables/genarc.h"
#include "company/ui/clienti.h"
#include "gen_company.h"
#include "kit/window.h"
#include "registers/regwindow.h"
#include "rt/globals.h"
#include "rt/prompt.h"
#include "rt/settings.h"

using namespace ctb;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {
double ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }
void need(bool ok, const std::string& what) {
    if (ok) return;
    std::fprintf(stderr, "bench_registers: %s failed\n", what.c_str());
    std::exit(1);
}

// Opens a list window by its routine, paints its list, closes it: the
// best of five rounds, milliseconds.
double openList(const std::function<bool()>& open, std::string& title) {
    double best = 1e9;
    for (int run = 0; run < 5; ++run) {
        auto t0 = Clock::now();
        need(open(), "opening a list window");
        auto d = registers::lastListWindow();
        need(d && d->brw(), "the list");
        d->brw()->Display();
        kit::UpdateWindow(d->wnd()->hWnd);
        best = std::min(best, ms(t0, Clock::now()));
        title = d->wnd()->GetText();
        kit::DestroyWindow(d->wnd()->hWnd);
        dbf::closeAll();
    }
    return best;
}

// Appends records to a table of the current folder until it holds `n`.
void fill(const char* table, long n, const std::function<void(dbf::Area&, long)>& put) {
    dbf::Area a = dbf::open(table);
    need(a.used(), table);
    if (long(a.recCount()) < n) {
        need(a.beginBatch(), "append lock");
        for (long i = long(a.recCount()) + 1; i <= n; ++i) {
            need(a.append(), "append");
            put(a, i);
        }
        need(a.commit() && a.endBatch(), "commit");
    }
    a.close();
}
}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const fs::path dir = argc > 1 ? fs::absolute(argv[1]) : fs::path("/tmp/ctb-gen-registers");
    bench::openGeneratedCompany(dir, 2000, "bench_registers");

    auto parent = bench::offscreenParent();
    std::string title;
    struct {
        const char* name;
        std::function<bool()> open;
    } lists[] = {
        {"customers", [] { return company::ui::partiesWindow(company::Party::Customer); }},
        {"suppliers", [] { return company::ui::partiesWindow(company::Party::Supplier); }},
        {"chart of accounts", [] { return accounts::ui::chartWindow(); }},
        {"posting reasons", [] { return accounts::ui::reasonsWindow(); }},
        {"VAT codes", [] { return accounts::ui::vatCodesWindow(); }},
        {"VAT registers", [] { return accounts::ui::vatRegistersWindow(); }},
    };
    for (auto& l : lists) {
        const double t = openList(l.open, title);
        std::printf("open the %s list (generated company): %.2f ms  [%s]\n", l.name, t, title.c_str());
    }

    // 100,000 customers and a chart of 2,000 accounts in a folder of their own.
    const fs::path big = dir / "big";
    fs::create_directories(big);
    company::makeCurrent(company::current().inFolder(big));
    setDataFolder(big);   // the register windows name their tables without a folder
    for (const char* p : {"CLI", "FOR", "PIA", "CAU", "IVA", "REGIVA", "PRGIVA", "CES", "PNOTA"})
        tables::runCreate(p, big, true);
    auto t0 = Clock::now();
    fill("CLIENTI", 100'000, [](dbf::Area& a, long i) {
        char name[64];
        std::snprintf(name, sizeof name, "CLIENTE %c%c%c %06ld", 'A' + int(i * 7 % 26), 'A' + int(i * 13 % 26),
                      'A' + int(i * 17 % 26), i);
        need(a.put("CODCLI", Value(int64_t(i))) && a.put("DESCLI", Value(std::string(name))) &&
                 a.put("VIA", Value("VIA ROMA " + std::to_string(i))) && a.put("CITTA", Value("MILANO")),
             "customer");
    });
    fill("PIACON", 2000, [](dbf::Area& a, long i) {
        // 5 categories x 20 groups x 19 accounts and the group records.
        const long k = i - 1, cat = k / 400 + 1, grp = k % 400 / 20 + 1, sub = k % 20;
        char code[8];
        std::snprintf(code, sizeof code, "%ld%02ld%03ld", cat, grp, sub);
        need(a.put("CODCON", Value(std::string(code))) && a.put("TIPCON", Value(sub ? "1" : "0")) &&
                 a.put(sub ? "DESCON" : "DESGRU", Value("CONTO " + std::string(code))),
             "account");
    });
    need(tables::rebuildCompanyIndexes(big).ok(), "the indexes");
    std::printf("100,000 customers and 2,000 accounts ready in %.1f s\n", ms(t0, Clock::now()) / 1000);

    const double t = openList([] { return company::ui::partiesWindow(company::Party::Customer); }, title);
    std::printf("open the customers list over 100,000 customers: %.2f ms  [%s]\n", t, title.c_str());

    double best = 1e9;
    size_t rows = 0;
    for (int run = 0; run < 5; ++run) {
        auto a0 = Clock::now();
        dbf::Area a = dbf::open("PIACON");
        rows = accounts::chartRows(a).size();
        a.close();
        best = std::min(best, ms(a0, Clock::now()));
    }
    std::printf("the chart picker's rows over 2,000 accounts: %.2f ms (%zu rows)\n", best, rows);

    // Incremental search: each key typed seeks the text so far.
    {
        dbf::Area a = dbf::open("CLIENTI");
        const std::string typed = "CLIENTE MQW";
        auto s0 = Clock::now();
        int seeks = 0;
        for (int run = 0; run < 100; ++run)
            for (size_t n = 1; n <= typed.size(); ++n, ++seeks) (void)company::seekParty(a, typed.substr(0, n));
        const double per = ms(s0, Clock::now()) / seeks;
        std::printf("a picker's incremental search over 100,000 customers: %.4f ms per key\n", per);
        a.close();
    }
    kit::DestroyWindow(parent->hWnd);
    return 0;
}
