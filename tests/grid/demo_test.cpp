// The grid on a real display, for trying it by hand (Xvfb + xdotool):
//   CTB_GRID_DEMO=30 QT_QPA_PLATFORM=xcb DISPLAY=:63 test_grid --gtest_filter=Demo.*
// keeps a window with a grid of 500 rows open for that many seconds (two
// frozen columns, a footer with totals, marquee 5, dividers 1, a button
// "Esporta" sending the rows to the desktop's spreadsheet program), then
// prints where it stood and the workbook written.  Demo.EditingOnADisplay
// is the same grid with editable cells (text, list, number with formulas,
// date), group headers, fast editing and marquee 2.  Skipped unless
// CTB_GRID_DEMO is set.  Demo.PicturesOnADisplay shows a tree grid (open,
// closed and leaf pictures; Enter or a double click opens and closes), a
// grid with a check column (Space toggles), amounts in the kit's number
// format (CTB_GRID_NUMFMT=A for the American one) and a column of lists
// (a double click opens a list in a window of its own).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <iostream>

#include "core/controls.h"
#include "core/resources.h"
#include "grid/xbrowse.h"
#include "grid/xbrwsrcx.h"
#include "kit/numfmt.h"
#include "grid_util.h"
#include "kit/window.h"
#include "rt/valhelp.h"

using namespace ctb;
using namespace ctb::grid;

namespace {

// A shown window at (10, 10) of that size in pixels, in Arial 14.
core::WindowPtr demoWindow(const std::string& title, int bottom, int right) {
    core::TWindow::NewArgs w;
    w.cTitle = title;
    w.lPixel = true;
    w.nTop = 10;
    w.nLeft = 10;
    w.nBottom = bottom;
    w.nRight = right;
    auto wnd = core::TWindow::New(w);
    wnd->oFont = core::TFont::New("Arial", 0, -14);
    kit::ShowWindow(wnd->hWnd, kit::SW_SHOWNORMAL);
    return wnd;
}

void runDemo(bool editing) {
    const char* secs = std::getenv("CTB_GRID_DEMO");
    auto wnd = demoWindow("Griglia di prova", 520, 760);
    auto data = std::make_shared<Array>();
    const char* towns[] = {"Milano", "Torino", "Napoli", "Forl\xEC", "Cant\xF9", "Bologna", "Genova"};
    for (int i = 1; i <= 500; ++i)
        data->push_back(Value(Array{Value(i), Value(std::string("Cliente ") + std::to_string(i)), Value(towns[i % 7]),
                                    Value(Decimal::fromParts(i * 1234 % 100000, 2)), Value(Date::fromYmd(2026, 1 + i % 12, 1 + i % 28))}));
    auto b = TXBrowse::New(wnd.get());
    b->nTop = 10;
    b->nLeft = 10;
    b->nBottom = 420;
    b->nRight = 720;
    b->SetArray(data);
    const char* heads[] = {"Num.", "Ragione sociale", "Citt\xE0", "Saldo", "Data"};
    for (size_t i = 0; i < b->aCols.size(); ++i) b->aCols[i]->cHeader = heads[i];
    b->aCols[3]->cEditPicture = "@E 9,999,999.99";
    b->aCols[3]->setFooterType(kSum);
    b->aCols[3]->lTotal = true;
    b->aCols[1]->cFooter = "Totale";
    b->aCols[1]->cSortOrder = "2";
    b->nFreeze = 2;
    b->lFooter = true;
    b->nMarqueeStyle = 5;
    b->nColDividerStyle = 1;
    b->nRowDividerStyle = 1;
    b->lColDividerComplete = true;
    if (editing) {
        b->nMarqueeStyle = 2;
        b->lFastEdit = true;
        b->lFormulaEdit = true;
        b->aCols[1]->nEditType = 1;
        b->aCols[2]->nEditType = 2;
        b->aCols[2]->aEditListTxt = {"Milano", "Torino", "Napoli", "Forl\xEC", "Cant\xF9", "Bologna", "Genova"};
        b->aCols[3]->nEditType = 1;
        b->aCols[4]->nEditType = 6;
    }
    if (editing) {
        b->SetGroupHeader("Cliente", 2, 3);
        b->SetGroupHeader("Movimento", 4, 5);
    }
    b->CreateFromCode();
    b->MakeTotals();
    std::string workbook;
    core::TButton::New(wnd.get(), {.nRow = 435, .nCol = 10, .cCaption = "&Esporta",
                                   .bAction = [&](core::TControl&) {
                                       workbook = b->ToExcel();
                                       return Value();
                                   },
                                   .nWidth = 120, .nHeight = 30, .lPixel = true});
    b->Refresh();
    b->SetFocus();
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(secs));
    kit::SetTimer(wnd->hWnd, 1, 100);
    kit::RunModalLoop([&] { return std::chrono::steady_clock::now() > until; });
    std::cout << "ROW " << b->nArrayAt << " SCREEN ROW " << b->nRowSel << " COLUMN " << b->nColSel << " FIRST HEADER "
              << b->aCols[0]->cHeader << " WORKBOOK " << workbook << "\n";
    for (int i = 1; i <= 3; ++i) {
        const Array& r = (*data)[size_t(i - 1)].asArray();
        std::cout << "DATA " << i << ": " << r[1].asText() << " | " << r[2].asText() << " | " << CVALTOCHAR(r[3])
                  << " | " << CVALTOCHAR(r[4]) << "\n";
    }
    kit::DestroyWindow(wnd->hWnd);
}

}  // namespace

TEST(Demo, GridOnADisplay) {
    if (!std::getenv("CTB_GRID_DEMO")) GTEST_SKIP() << "set CTB_GRID_DEMO=<seconds> to try the grid by hand";
    runDemo(false);
}

TEST(Demo, EditingOnADisplay) {
    if (!std::getenv("CTB_GRID_DEMO")) GTEST_SKIP() << "set CTB_GRID_DEMO=<seconds> to try the grid by hand";
    runDemo(true);
}

TEST(Demo, PicturesOnADisplay) {
    const char* secs = std::getenv("CTB_GRID_DEMO");
    if (!secs) GTEST_SKIP() << "set CTB_GRID_DEMO=<seconds> to try the grid by hand";
    if (const char* f = std::getenv("CTB_GRID_NUMFMT")) (void)XBRNUMFORMAT(Value(f));
    auto wnd = demoWindow("Immagini della griglia", 430, 790);
    auto tree = std::make_shared<TXTree>();
    auto* nord = tree->Add("Nord");
    auto* mi = nord->Add("Milano");
    mi->Add("Centro");
    mi->Add("Navigli");
    nord->Add("Torino");
    auto* sud = tree->Add("Sud");
    sud->Add("Napoli");
    sud->lOpened = false;
    tree->Add("Isole");
    auto t = TXBrowse::New(wnd.get());
    t->nTop = 10;
    t->nLeft = 10;
    t->nBottom = 370;
    t->nRight = 250;
    t->nMarqueeStyle = 5;
    t->SetTree({}, tree);
    t->CreateFromCode();
    auto data = std::make_shared<Array>();
    for (int i = 1; i <= 12; ++i) {
        Value flag = i % 4 == 0 ? Value() : Value(i % 3 != 0);
        data->push_back(Value(Array{Value(std::string("Voce ") + std::to_string(i)), flag,
                                    Value(Decimal::fromParts(i * 123456789LL % 1000000000, 2)),
                                    Value(Array{Value(Array{Value("riga"), Value(i)}), Value(Array{Value("altra"), Value(i * 2)})})}));
    }
    auto g = TXBrowse::New(wnd.get());
    g->nTop = 10;
    g->nLeft = 260;
    g->nBottom = 370;
    g->nRight = 770;
    g->nMarqueeStyle = 3;
    g->nColDividerStyle = g->nRowDividerStyle = 4;
    g->SetArray(data);
    const char* heads[] = {"Voce", "Attivo", "Importo", "Dettaglio"};
    for (size_t i = 0; i < g->aCols.size(); ++i) g->aCols[i]->cHeader = heads[i];
    g->aCols[1]->SetCheck({}, Value(true));
    g->aCols[2]->cEditPicture = kit::NumPicture(13, 2);
    g->CreateFromCode();
    g->Refresh();
    t->SetFocus();
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(secs));
    kit::SetTimer(wnd->hWnd, 1, 100);
    kit::RunModalLoop([&] { return std::chrono::steady_clock::now() > until; });
    std::cout << "TREE ITEM " << (t->oTreeItem ? t->oTreeItem->cPrompt : "-") << " CHECK 1 "
              << CVALTOCHAR((*data)[0].asArray()[1]) << " LIST BROWSE " << (g->oCellBrw.lock() ? "open" : "none") << "\n";
    if (auto s = g->oCellBrw.lock()) kit::DestroyWindow(s->oWnd->hWnd);
    kit::DestroyWindow(wnd->hWnd);
}
