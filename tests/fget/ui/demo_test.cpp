// The control on a real display, for trying it by hand (Xvfb + xdotool):
//   CTB_FGET_DEMO=30 QT_QPA_PLATFORM=xcb DISPLAY=:99 test_fget_ui --gtest_filter=Demo.*
// keeps a window with the control open for that many seconds, then prints
// its content as plain text.  Skipped unless CTB_FGET_DEMO is set.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <iostream>

#include "core/window.h"
#include "fget/gtf.h"
#include "fget/ui/tfget.h"
#include "note_window.h"
#include "kit/window.h"

using namespace ctb;
using namespace ctb::fget;

TEST(Demo, FormattedTextOnADisplay) {
    const char* secs = std::getenv("CTB_FGET_DEMO");
    if (!secs) GTEST_SKIP() << "set CTB_FGET_DEMO=<seconds> to try the control by hand";
    auto wnd = fget_test::noteWindow(20, 20, 340, 560);
    TFGet::NewArgs g;
    g.oWnd = wnd.get();
    g.lPixel = true;
    g.nRow = 10;
    g.nCol = 10;
    g.nWidth = 500;
    g.nHeight = 270;
    auto ctl = TFGet::New(g);
    GtfDoc d;
    d.fonts = {GtfFont{"Arial", -16}, GtfFont{"Times New Roman", -22, 0, true, true}, GtfFont{"Courier New", -14, 0, false, false, true}};
    d.lines = {GtfLine{1, {{"Nota di prova", 1, 0x800000}}, true},
               GtfLine{0, {{"Testo normale, ", 0, 0}, {"rosso", 0, 0x0000FF}, {" e ", 0, 0}, {"sottolineato", 2, 0x008000},
                           {": le righe lunghe vanno a capo all'ultimo spazio che entra nel controllo.", 0, 0}}, true},
               GtfLine{2, {{"allineato a destra", 0, 0}}, false}};
    ctl->cText(writeGtf(d));
    kit::SetFocus(ctl->hWnd);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(secs));
    kit::SetTimer(wnd->hWnd, 1, 100);
    kit::RunModalLoop([&] { return std::chrono::steady_clock::now() > until; });
    std::cout << "CONTENT:\n" << GTFTOTXT(ctl->GetTextFormat()).value_or("?") << "\n";
    kit::DestroyWindow(wnd->hWnd);
}
