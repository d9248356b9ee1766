// The municipalities list window on a real display, for trying it by hand
// (Xvfb + xdotool): the window has no menu entry in the program, so this is
// the way to reach its button bar, keys F1-F8, search and list preview.
//   CTB_COMUNI_DEMO=60 QT_QPA_PLATFORM=xcb DISPLAY=:99 test_company_ui --gtest_filter=Demo.*
// keeps the window open on three municipalities in a scratch program folder
// for that many seconds, then prints what the table holds.  Without an
// installed printer the preview pages on a recording printer.  Skipped unless
// CTB_COMUNI_DEMO is set.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <iostream>

#include "company/comuni.h"
#include "tables/genarc.h"
#include "tables/schema.h"
#include "company/ui/comuni.h"
#include "comuni_util.h"
#include "core/window.h"
#include "kit/msgbox.h"
#include "kit/printer.h"
#include "kit/window.h"
#include "registers/regwindow.h"
#include "support/temp_company.h"

using namespace ctb;
using namespace ctb::company;
using namespace ctb::tables;

TEST(Demo, ComuniListWindowOnADisplay) {
    const char* secs = std::getenv("CTB_COMUNI_DEMO");
    if (!secs) GTEST_SKIP() << "set CTB_COMUNI_DEMO=<seconds> to try the municipalities window by hand";
    ctb::testing::TempCompany folder;
    const TableDef* t = findTable("COMUNI");
    ASSERT_GE(createTable(*t, {}, true), 1);
    for (auto [cod, name, prov, cap] : std::vector<std::array<const char*, 4>>{
             {"H501", "ROMA", "RM", "00100"}, {"F205", "MILANO", "MI", "20100"}, {"L219", "TORINO", "TO", "10100"}})
        ctb::testing::addRecord(comuniFile(), {{"CODICE", Value(cod)}, {"COMUNE", Value(name)},
                                               {"PROV", Value(prov)}, {"CAP", Value(cap)}});
    ASSERT_EQ(rebuildIndex(*t, {}).value_or(-1L), 3);
    kit::installPrompts();   // messages and questions as real boxes
    // The preview needs a printer's page: a recording one when none is installed.
    if (kit::PrinterList().empty()) kit::InstallFakePrinters({kit::FakePrinter{}});
    ui::registerComuniRoutines();
    ASSERT_TRUE(ui::townsWindow());
    auto d = registers::lastListWindow();
    ASSERT_TRUE(d);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(secs));
    kit::SetTimer(d->wnd()->hWnd, 1, 100);
    kit::RunModalLoop([&] { return std::chrono::steady_clock::now() > until || !registers::lastListWindow(); });
    if (auto w = registers::lastListWindow()) w->wnd()->End();
    dbf::closeAll();
    for (const std::string& r : company::testing::listComuni()) std::cout << "COMUNE: " << r << "\n";
}
