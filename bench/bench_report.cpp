// The report engine: a report of N rows (5 columns, one group, page totals)
// recorded into page files as for the preview, then the same report
// exported to a spreadsheet file; time and memory (peak RSS) of each.
//
//     bench_report [rows = 100000]
//
// Runs on the offscreen platform with a fake 600 dpi A4 printer, without
// the progress dialog.  Run it on one core with `taskset -c 0`.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "bench_util.h"
#include "kit/commdlg.h"
#include "kit/printer.h"
#include "kit/shell.h"
#include "kit/window.h"
#include "print/printer.h"
#include "report/rptcmds.h"
#include "rt/date.h"
#include "rt/error.h"

using namespace ctb;
using namespace ctb::report;
using Clock = std::chrono::steady_clock;
using bench::peakKb;
using bench::rssKb;
using bench::since;

int main(int argc, char** argv) {
    const long rows = argc > 1 ? std::atol(argv[1]) : 100000;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    kit::InitApplication();
    kit::FakePrinter a4;
    a4.name = "Bench";
    a4.dpiX = a4.dpiY = 600;
    kit::InstallFakePrinters({a4});
    kit::setProgramRunner([](const std::vector<std::string>&) { return 0; });
    // Warnings of the writer (a report longer than the sheet) are counted.
    int warnings = 0;
    setErrorHandler([&](ErrorObject&) {
        ++warnings;
        return ErrorAnswer::Default;
    });
    auto dir = std::filesystem::temp_directory_path() / ("bench_report_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // The spreadsheet's save dialog answered with the bench's folder.
    kit::setCommonDialogHook([&dir](const std::string& kind, const std::string&) -> std::optional<std::optional<std::string>> {
        if (kind != "save") return std::nullopt;
        return std::optional<std::string>((dir / "MASTRINO_CONTABILE.XLS").string());
    });
    const long before = rssKb();

    // The rows: an account code changing every 50 rows, a description, a
    // date and two amounts.
    long at = 0;
    const Date day = Date::fromYmd(2026, 12, 15);
    auto code = [&] { return Value("C" + std::to_string(100000 + at / 50)); };
    auto r = RPTBEGIN({.aTitle = {[] { return Value("Rossi S.r.l."); }, [] { return Value("Mastrino contabile"); }},
                       .aHeader = {[] { return Value("Data: 15-12-2026"); }},
                       .aFooter = {[] { return Value("Pag."); }},
                       .lScreen = true,
                       .cName = "Mastrino contabile",
                       .cHAlign = "LEFT",
                       .cFAlign = "RIGHT"});
    RPTADDCOLUMN({.aTitle = {[] { return Value("Conto"); }}, .aData = {code}, .nSize = 8});
    RPTADDCOLUMN({.aTitle = {[] { return Value("Descrizione"); }},
                  .aData = {[&] { return Value("Movimento numero " + std::to_string(at + 1)); }},
                  .nSize = 30});
    RPTADDCOLUMN({.aTitle = {[] { return Value("Data"); }}, .aData = {[&] { return Value(day); }}, .nSize = 10,
                  .aPicture = {"@D"}});
    RPTADDCOLUMN({.aTitle = {[] { return Value("Dare"); }},
                  .aData = {[&] { return Value(Decimal::fromParts(at * 137 % 100000, 2)); }},
                  .nSize = 14,
                  .aPicture = {"@E 999,999,999.99"},
                  .lTotal = true});
    RPTADDCOLUMN({.aTitle = {[] { return Value("Avere"); }},
                  .aData = {[&] { return Value(Decimal::fromParts(at * 71 % 100000, 2)); }},
                  .nSize = 14,
                  .aPicture = {"@E 999,999,999.99"},
                  .lTotal = true});
    RPTADDGROUP({.bGroup = code, .bHeader = [&] { return Value("Conto " + code().asText()); },
                 .bFooter = [] { return Value("Totale conto"); }});
    auto rep = RPTEND();
    rep->lGrid = rep->lJoin = rep->lSeparator = true;
    rep->cPageTotal = "Riporto";
    rep->cGrandTotal = "TOTALI DEL PERIODO:";
    rep->bSkip = [&](long n) {
        long b = at;
        at = std::min(rows, at + n);
        return at - b;
    };
    rep->bWhile = [&] { return at < rows; };
    rep->bPreInit = [&](TReport&) { at = 0; };

    int pages = 0;
    double recordSeconds = 0, exportSeconds = 0;
    long recordPeak = 0;
    auto t = Clock::now();
    rep->bPreview = [&](TReport& x) {
        recordSeconds = since(t);
        recordPeak = peakKb();
        pages = int(x.oDevice->aMeta.size());
        auto e = Clock::now();
        x.SaveXLS();
        exportSeconds = since(e);
        x.oDevice->End();
    };
    rep->Activate();
    const auto xls = dir / "MASTRINO_CONTABILE.XLS";
    const auto bytes = std::filesystem::exists(xls) ? std::filesystem::file_size(xls) : 0;
    std::printf("report of %ld rows (5 columns, one group every 50 rows, page totals), fake 600 dpi A4\n", rows);
    std::printf("  recorded:  %d pages in %.2f s, peak RSS %ld MB (%ld MB before)\n", pages, recordSeconds,
                recordPeak / 1024, before / 1024);
    std::printf("  exported:  %s, %ld KB in %.2f s, peak RSS %ld MB\n", xls.filename().c_str(), long(bytes / 1024),
                exportSeconds, peakKb() / 1024);
    std::printf("  warnings of the spreadsheet writer: %d\n", warnings);
    std::filesystem::remove_all(dir);
    return 0;
}
