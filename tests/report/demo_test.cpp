// A report on a real display, for trying it by hand (Xvfb + xdotool):
//   CTB_REPORT_DEMO=20 QT_QPA_PLATFORM=xcb DISPLAY=:61 test_report --gtest_filter=Demo.*
// runs a slowed-down report of 400 rows with its progress dialog (about 4
// seconds), then keeps its preview open for that many seconds.  Skipped
// unless CTB_REPORT_DEMO is set.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "kit/printer.h"
#include "kit/window.h"
#include "print/preview.h"
#include "report/rptcmds.h"
#include "report/rptdialog.h"
#include "rt/date.h"

using namespace ctb;
using namespace ctb::report;

TEST(Demo, ReportWithItsProgressAndPreview) {
    // The variable holds how many seconds the preview stays open. std::atoi below turns a
    // non-numeric value into 0, which closes the preview at once.
    const char* secs = std::getenv("CTB_REPORT_DEMO");
    if (!secs) GTEST_SKIP() << "set CTB_REPORT_DEMO=<seconds> to try the report by hand";
    // The application must exist before printers, the progress dialog or preview windows are used.
    kit::InitApplication();
    // Without an installed printer the report prints on a fake A4 one.
    if (kit::PrinterList().empty()) kit::InstallFakePrinters({kit::FakePrinter{}});
    // Turns on the progress dialog for this report. The last line turns it off again.
    UseReportDialog();
    // This is the row cursor. Every column block, the group key, bSkip and bWhile read it by
    // reference, so it must live through Activate and the modal loop.
    long at = 0;
    const long rows = 400;
    // The key changes every 12 rows: at 0 to 11 gives C1000 and at 12 gives C1001. The 400 rows
    // (at 0 to 399) therefore make 34 groups.
    auto code = [&] { return Value("C" + std::to_string(1000 + at / 12)); };
    // The footer block and bStartPage share this counter. bStartPage stores each new page number
    // here, and the footer reads it.
    auto page = std::make_shared<int>(0);
    auto r = TReport::New({.aTitle = {[] { return Value("Rossi S.r.l."); }, [] { return Value("Mastrino contabile"); }},
                           .aHeader = {[] { return Value("Data: " + Date::today().toString()); }},
                           .aFooter = {[page] { return Value("Pag. " + std::to_string(*page)); }},
                           .lScreen = true,
                           .cName = "Mastrino contabile",
                           .cFAlign = "RIGHT"});
    r->AddColumn(r->MakeColumn({.aTitle = {[] { return Value("Conto"); }}, .aData = {code}, .nSize = 8}));
    r->AddColumn(r->MakeColumn({.aTitle = {[] { return Value("Descrizione"); }},
                                .aData = {[&] { return Value("Movimento numero " + std::to_string(at + 1)); }},
                                .nSize = 30}));
    // The amount varies with the row. For example, at = 100 gives 137100 % 100000 = 37100 as the
    // digits, with scale 2.
    r->AddColumn(r->MakeColumn({.aTitle = {[] { return Value("Importo"); }},
                                .aData = {[&] { return Value(Decimal::fromParts(at * 1371 % 100000, 2)); }},
                                .nSize = 14,
                                .aPicture = {"@E 999,999,999.99"},
                                .lTotal = true}));
    r->AddGroup(r->MakeGroup({.bGroup = code, .bHeader = [&] { return Value("Conto " + code().asText()); },
                              .bFooter = [] { return Value("Totale conto"); }}));
    r->lGrid = r->lJoin = r->lSeparator = true;
    r->cPageTotal = "Riporto";
    r->cGrandTotal = "TOTALI DEL PERIODO:";
    // The cursor never moves past the last row, so the step count returned is the one actually
    // taken, and 0 at the end. The 10 ms pause per call makes the 400 rows last about 4 seconds.
    r->bSkip = [&](long n) {
        long b = at;
        at = std::min(rows, at + n);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return at - b;
    };
    r->bWhile = [&] { return at < rows; };
    r->Activate({.bStartPage = [page](TReport& x) { *page = x.nPage; }});
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(secs));
    // A 100 ms timer on each open preview keeps messages arriving while the loop below waits for
    // its deadline.
    for (auto& p : print::OpenPreviews())
        if (p->oWnd && p->oWnd->hWnd) kit::SetTimer(p->oWnd->hWnd, 1, 100);
    kit::RunModalLoop([&] { return std::chrono::steady_clock::now() > until; });
    // Closes the previews so none outlives the test.
    for (auto& p : print::OpenPreviews()) p->Close();
    UseReportDialog(false);
}
