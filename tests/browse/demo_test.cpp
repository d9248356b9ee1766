// A browse on a real display, for trying the cell editor by hand:
//   CTB_BROWSE_DEMO=20 QT_QPA_PLATFORM=xcb DISPLAY=:61 test_browse --gtest_filter=Demo.*
// shows a list whose cells are edited by a double click (Enter confirms,
// Escape cancels); prints the rows at the end.  Skipped unless
// CTB_BROWSE_DEMO is set.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <iostream>

#include "browse/wbrowse.h"
#include "browse_util.h"
#include "kit/window.h"

using namespace ctb;
using namespace ctb::browse;

TEST(Demo, BrowseCellEditOnADisplay) {
    const char* secs = std::getenv("CTB_BROWSE_DEMO");
    if (!secs) GTEST_SKIP() << "set CTB_BROWSE_DEMO=<seconds> to try the cell editor by hand";
    auto parent = ctb::browse::testing::parentWindow();
    auto rows = std::make_shared<Array>();
    std::vector<std::vector<std::string>> cells = {
        {"C001", "Rossi S.r.l.", "1.200,00"}, {"C002", "Bianchi & C.", "350,50"}, {"C003", "Verdi Città", "0,00"}};
    for (size_t i = 0; i < cells.size(); ++i) rows->push_back(Value(int64_t(i)));
    TWBrowse::NewArgs a;
    a.oWnd = parent.get();
    a.lPixel = true;
    a.nRow = 10;
    a.nCol = 10;
    a.nWidth = 460;
    a.nHeight = 200;
    a.cAlias = "ARRAY";
    a.aHeaders = {"Codice", "Ragione sociale", "Fido"};
    a.aColSizes = {80, 220, 120};
    a.bLine = [&](TWBrowse& br) {
        std::vector<Value> out;
        if (br.nAt >= 1 && br.nAt <= long(cells.size()))
            for (const auto& c : cells[size_t(br.nAt) - 1]) out.push_back(Value(c));
        return out;
    };
    auto b = TWBrowse::New(a);
    b->SetArray(rows);
    b->lCellStyle = true;
    b->bLDblClick = [&](int, int x, unsigned, core::TWindow&) {
        int col = b->nAtCol(x);
        Value v = Value(cells[size_t(b->nAt) - 1][size_t(col) - 1]);
        if (b->lEditCol(v, {.nCol = col, .cPicture = col == 1 ? "@K!" : ""})) {
            cells[size_t(b->nAt) - 1][size_t(col) - 1] = v.asText();
            b->DrawSelect();
        }
        return Value();
    };
    b->Display();
    kit::SetFocus(b->hWnd);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(secs));
    kit::SetTimer(parent->hWnd, 1, 100);
    kit::RunModalLoop([&] { return std::chrono::steady_clock::now() > until; });
    for (const auto& r : cells) std::cout << r[0] << " | " << r[1] << " | " << r[2] << "\n";
    ctb::browse::testing::destroy(b);
    ctb::browse::testing::destroy(parent);
}
