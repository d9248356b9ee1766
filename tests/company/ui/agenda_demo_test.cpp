// The agenda on a real display, for trying it by hand (Xvfb + xdotool):
//   CTB_AGENDA_DEMO=60 QT_QPA_PLATFORM=xcb DISPLAY=:74 test_company_ui --gtest_filter=AgendaDemo.*
// opens the agenda window over a few appointments, with a fake A4 printer
// when none is installed (so that the list print reaches its preview), and
// keeps it open for that many seconds.  Skipped unless CTB_AGENDA_DEMO is set.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "company/agenda.h"
#include "tables/genarc.h"
#include "tables/schema.h"
#include "company/ui/agenda.h"
#include "core/window.h"
#include "kit/printer.h"
#include "kit/window.h"
#include "print/preview.h"
#include "report/rptdialog.h"
#include "support/temp_company.h"

using namespace ctb;
using namespace ctb::company;
using namespace ctb::tables;

TEST(AgendaDemo, TheAgendaOnADisplay) {
    const char* secs = std::getenv("CTB_AGENDA_DEMO");
    if (!secs) GTEST_SKIP() << "set CTB_AGENDA_DEMO=<seconds> to try the agenda by hand";
    kit::InitApplication();
    if (kit::PrinterList().empty()) kit::InstallFakePrinters({kit::FakePrinter{}});
    report::UseReportDialog();
    ctb::testing::TempCompany folder;
    const TableDef* t = findTable("IMPEGNI");
    ASSERT_GE(createTable(*t, {}, true), 1);
    const char* rows[][3] = {{"20-12-2026", "Riunione con Rossi", "presso lo studio"},
                             {"16-01-2027", "Versamento IVA", "dicembre"},
                             {"31-03-2027", "Bilancio d'esercizio", ""},
                             {"05-01-2020", "Rinnovo dominio", "annuale"}};
    for (auto& r : rows)
        ctb::testing::addRecord(agendaFile(), {{"SCADENZA", Value(*Date::parse(r[0]))},
                                               {"RIPETI", Value(std::string(r[0]) == "05-01-2020")},
                                               {"DES1", Value(std::string(r[1]))},
                                               {"DES2", Value(std::string(r[2]))}});
    ASSERT_TRUE(rebuildIndex(*t, {}).ok());
    ui::registerAgendaRoutines();
    ASSERT_TRUE(ui::agendaWindow());
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(secs));
    auto w = registers::lastXbrwWindow();
    if (w && w->wnd()) kit::SetTimer(w->wnd()->hWnd, 1, 100);
    kit::RunModalLoop([&] { return std::chrono::steady_clock::now() > until; });
    for (auto& p : print::OpenPreviews()) p->Close();
    if (w && w->wnd()) kit::DestroyWindow(w->wnd()->hWnd);
    report::UseReportDialog(false);
}
