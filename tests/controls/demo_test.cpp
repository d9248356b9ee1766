// The controls on a real display, for trying them by hand (Xvfb + xdotool):
//   CTB_CONTROLS_DEMO=30 QT_QPA_PLATFORM=xcb DISPLAY=:99 test_controls --gtest_filter=Demo.*
// keeps a dialog with an amount field, a date field with a spinner, an
// owner-drawn list and a scrolling picture open for that many seconds, then
// prints the values.  Skipped unless CTB_CONTROLS_DEMO is set.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <iostream>

#include "controls/combo.h"
#include "controls/get.h"
#include "controls/image.h"
#include "core/dialog.h"
#include "kit/window.h"

using namespace ctb;
using namespace ctb::core;
using namespace ctb::controls;

TEST(Demo, ControlsOnADisplay) {
    const char* secs = std::getenv("CTB_CONTROLS_DEMO");
    if (!secs) GTEST_SKIP() << "set CTB_CONTROLS_DEMO=<seconds> to try the controls by hand";
    Value amount = Value::number(*Decimal::parse("1234.5"), -1, 2), day(Date::fromYmd(2013, 1, 31)),
          month("Prima Nota");
    TDialog::NewArgs d;
    d.cCaption = "Prova dei controlli";
    d.nWidth = 760;
    d.nHeight = 420;
    auto dlg = TDialog::New(d);
    auto bind = [](Value& v) { return [&v](const Value* n) { return n ? (v = *n) : v; }; };
    TGet::NewArgs a;
    a.oWnd = dlg.get();
    a.lPixel = true;
    a.nRow = 20;
    a.nCol = 20;
    a.nWidth = 120;
    a.nHeight = 22;
    a.bSetGet = bind(amount);
    a.cPicture = "@E 999,999,999.99";
    a.lRight = true;
    auto gAmount = TGet::New(a);
    a.nRow = 60;
    a.bSetGet = bind(day);
    a.cPicture = "";
    a.lRight = false;
    a.lSpinner = true;
    auto gDay = TGet::New(a);
    TComboBox::NewArgs c;
    c.oWnd = dlg.get();
    c.lPixel = true;
    c.nRow = 100;
    c.nCol = 20;
    c.nWidth = 180;
    c.nHeight = 120;
    c.aItems = {"Seleziona Azienda", "Prima Nota", "Agenda Impegni"};
    c.aBitmaps = {"SLZ_MENU", "PNOTA_MENU", "AGIM_MEN"};
    c.bSetGet = bind(month);
    auto combo = TComboBox::New(c);
    TBitmap::NewArgs b;
    b.oWnd = dlg.get();
    b.lPixel = true;
    b.nRow = 20;
    b.nCol = 220;
    b.nWidth = 150;
    b.nHeight = 100;
    b.cResName = "SYSLOGO";
    b.lScroll = true;
    auto picture = TBitmap::New(b);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(secs));
    TDialog::DlgActivateArgs act;
    act.lModal = false;
    dlg->ActivateDialog(act);
    kit::SetTimer(dlg->hWnd, 1, 100);
    kit::RunModalLoop([&] { return std::chrono::steady_clock::now() > until; });
    std::cout << "VALUES: " << amount.asDecimal().toString() << " " << day.asDate().toString() << " "
              << (month.isText() ? month.asText() : "?") << " offsets " << picture->nX << "," << picture->nY << "\n";
    dlg->End(1);
}
