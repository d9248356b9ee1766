// The company windows' start: selecting the generated company of a year's
// entries (its folder made current, its globals loaded, the settings
// checked, the opening recovery with nothing to recover, as "Seleziona
// Azienda" does after the choice), and opening the companies register over
// 1,000 companies (offscreen, the list shown).
//
//     bench_company [entries = 100000] [program folder = /tmp/ctb-gen-<entries>]
//
// The folder is generated when it holds no company yet (gen_company.h) and
// kept for the next run.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench_util.h"
#include "browse/wbrowse.h"
#include "company/aziende.h"
#include "company/azisel.h"
#include "company/context.h"
#include "tables/genarc.h"
#include "tables/intent.h"
#include "company/ui/aziende.h"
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
    std::fprintf(stderr, "bench_company: %s failed\n", what.c_str());
    std::exit(1);
}
void useProgramFolder(const fs::path& dir) {
    setProgramSettings({dir.string() + "/", programSettings().title});
    globals().set("AZI_DBF", Value(dir.string() + "/"));
    need(company::restoreLastCompany().ok(), "AZI_CHK");
}
}  // namespace

int main(int argc, char** argv) {
    const int entries = argc > 1 ? std::atoi(argv[1]) : 100'000;
    const fs::path dir = argc > 2 ? fs::absolute(argv[2]) : fs::path("/tmp/ctb-gen-" + std::to_string(entries));
    fs::create_directories(dir);
    prompts().alert = prompts().info = prompts().stop = [](const std::string& t, const std::string&) {
        std::fprintf(stderr, "%s\n", t.c_str());
    };
    declareGlobals();
    useProgramFolder(dir);
    if (!fs::exists(dir / "AZ1" / "PRINOTA.DBF")) {
        bench::GenOptions opt;
        opt.entries = entries;
        auto t0 = Clock::now();
        auto r = bench::generateCompany(opt);
        need(r.ok(), "generating the company: " + r.message());
        std::printf("company of %d entries generated in %.1f s\n", r->posted, ms(t0, Clock::now()) / 1000);
    }

    // Selecting it: fresh each round (no company before), as after a start.
    for (int run = 0; run < 5; ++run) {
        company::noCompany();
        auto t0 = Clock::now();
        Status s = company::selectCompany(1, "ROSSI & BIANCHI COMMERCIO SRL").status;
        auto t1 = Clock::now();
        need(s.ok(), "selecting the company: " + s.message);
        std::printf("select the company of %d entries: %.2f ms\n", entries, ms(t0, t1));
    }
    // The start-up of the program with that company remembered: its
    // restore and the company tables' check with the recovery.
    for (int run = 0; run < 3; ++run) {
        tables::leaveCompany();
        resetCompanyValues();
        auto t0 = Clock::now();
        need(company::restoreLastCompany().ok(), "AZI_CHK");
        need(tables::prepareCompanyTables(company::current().folder()).ok(), "GEN_AZIDBF");
        auto t1 = Clock::now();
        std::printf("start-up restore of that company: %.2f ms\n", ms(t0, t1));
    }
    company::noCompany();

    // 1,000 companies in a program folder of their own.
    const fs::path many = dir / "mille";
    fs::create_directories(many);
    useProgramFolder(many);
    {
        dbf::Area a = dbf::open(company::aziendeFile());
        need(a.used(), "AZIENDE");
        if (a.recCount() < 1000) {
            need(a.beginBatch(), "append lock");
            for (int i = int(a.recCount()) + 1; i <= 1000; ++i)
                need(a.append() && a.put("CODAZI", Value(i)) &&
                         a.put("DESAZI", Value("AZIENDA DI PROVA " + std::to_string((i * 7919) % 1000))) &&
                         a.put("VIA", Value("VIA ROMA " + std::to_string(i))) && a.put("CITTA", Value("MILANO")) &&
                         a.put("PROV", Value("MI")) && a.put("CAP", Value("20121")),
                     "append");
            need(a.commit() && a.endBatch(), "commit");
        }
        a.close();
    }
    auto parent = bench::offscreenParent();
    for (int run = 0; run < 5; ++run) {
        auto t0 = Clock::now();
        need(company::ui::companiesWindow(), "AZI_BRW");
        auto d = registers::lastListWindow();
        need(d && d->brw(), "the list");
        d->brw()->Display();
        kit::UpdateWindow(d->wnd()->hWnd);
        auto t1 = Clock::now();
        std::printf("open the companies register over 1,000 companies: %.2f ms (%s)\n", ms(t0, t1),
                    d->wnd()->GetText().c_str());
        kit::DestroyWindow(d->wnd()->hWnd);
        dbf::closeAll();
    }
    kit::DestroyWindow(parent->hWnd);
    return 0;
}
