// The grid driven like a user: keys, clicks, the wheel, the column menu,
// header sorting, column drag and resize, Ctrl+C; the column set and its
// saved state; painting read back from the recording context.
#include <gtest/gtest.h>

#include <filesystem>

#include "grid/xbrowse.h"
#include "grid_util.h"
#include "kit/clipboard.h"
#include "kit/gdi.h"
#include "kit/gdi_record.h"
#include "kit/menu.h"
#include "kit/messages.h"
#include "kit/testing.h"
#include "rt/clock.h"

using namespace ctb;
using namespace ctb::grid;
using namespace ctb::grid::testing;
namespace kt = ctb::kit::testing;

namespace {

class GridInput : public ::testing::Test {
protected:
    void SetUp() override { parent = parentWindow(); }
    void TearDown() override {
        destroy(b);
        destroy(parent);
        ctb::resetClock();
    }
    // A created grid over n rows showing `rows` rows, with the focus.
    void make(long n, int rows = 5, int marquee = 5) {
        data = rowsOf(n);
        b = TXBrowse::New(parent.get());
        b->nRight = 399;
        b->nMarqueeStyle = marquee;
        b->nColDividerStyle = 1;
        b->nRowDividerStyle = 1;
        b->SetArray(data);
        b->bChangeRow = [this](TXBrowse&, bool row) { changes += row; };
        b->CreateFromCode();
        sizeClient(*b, 380, heightFor(*b, rows));
        b->SetFocus();
        b->Refresh();
    }
    std::vector<std::string> firstCells() const {
        std::vector<std::string> out;
        for (size_t i = 1; i < b->aShown.size(); ++i) out.push_back(b->aShown[i][0]);
        return out;
    }
    std::string selected() const { return b->aShown[size_t(b->nShownSelected)][0]; }
    int cellY(int row) const { return b->HeaderHeight() + (row - 1) * b->nRowHeight + b->nRowHeight / 2; }
    int colX(int pos) { return b->colLeft(pos) + 5; }

    core::WindowPtr parent;
    std::shared_ptr<TXBrowse> b;
    std::shared_ptr<Array> data;
    int changes = 0;
};

TEST_F(GridInput, KeysMoveRowsPagesAndEnds) {
    make(20);
    kt::Harness h;
    EXPECT_EQ(firstCells(), (std::vector<std::string>{"R1", "R2", "R3", "R4", "R5"}));
    kt::pressKey(kit::VK_UP);   // on the first row: nothing
    EXPECT_EQ(changes, 0);
    for (int i = 0; i < 6; ++i) kt::pressKey(kit::VK_DOWN);
    EXPECT_EQ(selected(), "R7");
    EXPECT_EQ(b->nRowSel, 5);
    EXPECT_EQ(firstCells().front(), "R3");
    kt::pressKey(kit::VK_NEXT);
    EXPECT_EQ(selected(), "R12");
    kt::pressKey(kit::VK_END);
    EXPECT_EQ(selected(), "R20");
    EXPECT_EQ(firstCells(), (std::vector<std::string>{"R16", "R17", "R18", "R19", "R20"}));
    int before = changes;
    int pastEof = 0;
    b->bPastEof = [&] { ++pastEof; };
    kt::pressKey(kit::VK_DOWN);
    EXPECT_EQ(changes, before);
    EXPECT_EQ(pastEof, 1);
    kt::pressKey(kit::VK_PRIOR);
    EXPECT_EQ(selected(), "R15");
    kt::pressKey(kit::VK_HOME);
    EXPECT_EQ(selected(), "R1");
    EXPECT_EQ(b->nRowSel, 1);
    // Page Down with fewer rows than a page: the last row at its ordinal.
    destroy(b);
    make(3, 5);
    kt::pressKey(kit::VK_NEXT);
    EXPECT_EQ(b->nArrayAt, 3);
    EXPECT_EQ(b->nRowSel, 3);
}

TEST_F(GridInput, ClickWheelAndKineticDrag) {
    make(100, 5);
    kt::Harness h;
    kt::click(b->hWnd, colX(2), cellY(3));
    EXPECT_EQ(b->nArrayAt, 3);
    EXPECT_EQ(b->nColSel, 2);
    // The wheel moves three rows a notch.
    kit::POINT pt{colX(1), cellY(2)};
    kit::ClientToScreen(b->hWnd, &pt);
    b->SendMsg(kit::WM_MOUSEWHEEL, kit::MAKEWPARAM(0, short(-120)), kit::MAKELPARAM(pt.x, pt.y));
    EXPECT_EQ(b->nArrayAt, 6);
    // A quick drag upward glides on: later rows, the glide on the test clock.
    ctb::setVirtualSleep(true);
    double t0 = ctb::seconds();
    b->LButtonDown(cellY(5), colX(1), kit::MK_LBUTTON);
    b->MouseMove(cellY(4), colX(1), kit::MK_LBUTTON);
    b->MouseMove(cellY(3), colX(1), kit::MK_LBUTTON);
    b->MouseMove(cellY(1), colX(1), kit::MK_LBUTTON);
    long afterDrag = b->nArrayAt;
    b->LButtonUp(cellY(1), colX(1), 0);
    EXPECT_GT(b->nArrayAt, afterDrag + 10);
    EXPECT_GT(ctb::seconds(), t0);   // the glide paused between steps
    EXPECT_GE(b->nRowSel, 1);
    EXPECT_LE(b->nRowSel, 5);
}

TEST_F(GridInput, HeaderClickSortsDragMovesResizeWidens) {
    make(5, 5, 2);
    b->aCols[1]->cSortOrder = "2";
    kt::Harness h;
    int hy = b->HeaderHeight() / 2;
    // Sorting by element 2: ascending, then descending.
    kt::click(b->hWnd, colX(2), hy);
    EXPECT_EQ(b->aCols[1]->cOrder, "A");
    kt::click(b->hWnd, colX(2), hy);
    EXPECT_EQ(b->aCols[1]->cOrder, "D");
    EXPECT_EQ(firstCells().front(), "R5");
    // Dragging the first header onto the third column moves it there.
    b->LButtonDown(hy, colX(1), kit::MK_LBUTTON);
    b->MouseMove(hy, colX(3), kit::MK_LBUTTON);
    b->LButtonUp(hy, colX(3), 0);
    EXPECT_EQ(b->aCols[2]->cHeader, "A");
    EXPECT_EQ(b->aCols[0]->cHeader, "B");
    // Resizing: the edge of column 1 dragged 30 pixels right.
    int edge = b->colLeft(1) + b->aCols[0]->nWidth;
    int w0 = b->aCols[0]->nWidth;
    b->LButtonDown(cellY(1), edge, kit::MK_LBUTTON);
    b->MouseMove(cellY(1), edge + 30, kit::MK_LBUTTON);
    b->LButtonUp(cellY(1), edge + 30, 0);
    EXPECT_EQ(b->aCols[0]->nWidth, w0 + 30);
    // Never narrower than 10.
    edge = b->colLeft(1) + b->aCols[0]->nWidth;
    b->LButtonDown(cellY(1), edge, kit::MK_LBUTTON);
    b->MouseMove(cellY(1), b->colLeft(1) + 3, kit::MK_LBUTTON);
    b->LButtonUp(cellY(1), b->colLeft(1) + 3, 0);
    EXPECT_GE(b->aCols[0]->nWidth, 10);
}

TEST_F(GridInput, ColumnMenuHidesAndShowsButKeepsTheLast) {
    make(3);
    kt::Harness h;
    std::vector<UINT> flags;
    h.onPopup([&](kit::HMENU m) {
        for (int i = 0; i < kit::GetMenuItemCount(m); ++i) flags.push_back(kit::GetMenuState(m, UINT(i), kit::MF_BYPOSITION));
        return UINT(2);   // column B
    });
    kt::click(b->hWnd, colX(1), b->HeaderHeight() / 2, true);
    ASSERT_EQ(flags.size(), 3u);
    EXPECT_TRUE(flags[0] & kit::MF_CHECKED);
    EXPECT_TRUE(b->aCols[1]->lHide);
    EXPECT_EQ(b->aDisplay, (std::vector<int>{1, 3}));
    b->aCols[2]->Hide();
    // Only A is shown: its item is grey and hiding it does nothing.
    flags.clear();
    h.onPopup([&](kit::HMENU m) {
        for (int i = 0; i < kit::GetMenuItemCount(m); ++i) flags.push_back(kit::GetMenuState(m, UINT(i), kit::MF_BYPOSITION));
        return UINT(1);
    });
    b->RButtonDown(b->HeaderHeight() / 2, colX(1), 0);
    EXPECT_TRUE(flags[0] & kit::MF_GRAYED);
    EXPECT_FALSE(b->aCols[0]->lHide);
    EXPECT_EQ(b->aDisplay, (std::vector<int>{1}));
}

TEST_F(GridInput, CtrlCCopiesTheRowWithoutTabsOrLineBreaksInside) {
    make(3);
    (*data)[1].asArray()[0] = Value("a\tb\r\nc");
    b->Refresh();
    kt::Harness h;
    kt::pressKey(kit::VK_DOWN);
    kt::pressKey('C', kt::Ctrl);
    EXPECT_EQ(kit::GetClipboardText().value_or(""), "a b ; c\t2\tx2\t");
    // Accented letters survive (cp1252 bytes).
    (*data)[1].asArray()[0] = Value("citt\xE0");
    EXPECT_EQ(b->Copy(), "citt\xE0\t2\tx2\t");
    EXPECT_EQ(kit::GetClipboardText().value_or(""), "citt\xE0\t2\tx2\t");
}

TEST_F(GridInput, PasteIntoAnEmptyArrayMakesTheRowsAndLeavesTheClipboard) {
    b = TXBrowse::New(parent.get());
    b->SetArray(std::make_shared<Array>());
    b->CreateFromCode();
    ASSERT_TRUE(kit::SetClipboardText("1\t2\r\n3\t4\r\n"));
    b->lCanPaste = true;
    b->SetFocus();
    kt::Harness h;
    kt::pressKey('V', kt::Ctrl);
    ASSERT_EQ(b->aArrayData->size(), 2u);
    EXPECT_EQ(b->aCols.size(), 2u);
    EXPECT_TRUE(b->ArrCell(2, 2).isNumber());
    EXPECT_EQ(b->ArrCell(2, 2).asDecimal().toInt64(), 4);
    EXPECT_EQ(kit::GetClipboardText().value_or(""), "1\t2\r\n3\t4\r\n");
}

TEST_F(GridInput, ColumnSetAndSavedState) {
    make(3);
    b->aCols[0]->nWidth = 70;
    std::string saved = b->SaveState();
    EXPECT_EQ(saved.rfind("XS1:", 0), 0u);
    b->aCols[0]->lHide = true;
    b->aCols[0]->nWidth = 33;
    b->MoveCol(1, 3);
    EXPECT_EQ(b->aCols[2]->nCreationOrder, 1);
    b->RestoreState(saved);
    EXPECT_EQ(b->aCols[0]->nCreationOrder, 1);
    EXPECT_FALSE(b->aCols[0]->lHide);
    EXPECT_EQ(b->aCols[0]->nWidth, 70);
    // Text that does not parse, or carries anything but data, restores nothing.
    b->aCols[0]->nWidth = 44;
    b->RestoreState("XS1:{{\"_nWidths\",{1,2,3}}");
    b->RestoreState("XS1:{{\"_nWidths\",SYSTEM(\"x\")}}");
    EXPECT_EQ(b->aCols[0]->nWidth, 44);
    // An old-form state with fewer parts than columns changes nothing.
    b->OldRestoreState("20;1:50:A::");
    EXPECT_EQ(b->aCols[0]->nWidth, 44);
    b->OldRestoreState("21;2:50:B::;1:60:A:H:;3:70:C::");
    EXPECT_EQ(b->aCols[0]->cHeader, "B");
    EXPECT_TRUE(b->aCols[1]->lHide);
    EXPECT_EQ(b->nRowHeight, 21);

    // InsCol renumbers, AddCol does not touch the others; a header finds its column.
    auto c = b->InsCol(1);
    EXPECT_EQ(b->aCols[0]->nCreationOrder, 1);
    EXPECT_EQ(b->aCols[1]->nCreationOrder, 2);
    b->AddCol()->cHeader = "DARE";
    EXPECT_EQ(b->oCol(Value("dare")), b->aCols.back());
    EXPECT_EQ(b->GetColsData("cHeader").size(), b->aCols.size());
    // A drag across the frozen boundary is ignored.
    b->nFreeze = 1;
    b->GetDisplayCols();
    std::string first = b->aCols[0]->cHeader;
    b->MoveCol(1, 3, true, true);
    EXPECT_EQ(b->aCols[0]->cHeader, first);
    // Different groups do not mix unless regrouping is allowed.
    b->aCols[2]->cGrpHdr = "G";
    b->MoveCol(3, 4);
    EXPECT_EQ(b->aCols[2]->cGrpHdr, "G");
}

TEST_F(GridInput, PaintsMarqueeFiveAndCompleteColumnLines) {
    make(3, 6);
    b->lColDividerComplete = true;
    kit::DrawLog log;
    kit::RecordWindow(b->hWnd, &log);
    b->Display();
    kit::RecordWindow(b->hWnd, nullptr);
    // The selected row in the focused selection colours, the others not
    // (the selected row is painted last).
    auto lastText = [&](const std::string& t) -> const kit::DrawRecord* {
        const kit::DrawRecord* found = nullptr;
        for (const auto& r : log.records())
            if (r.kind == kit::DrawRecord::Kind::Text && r.utf8 == t) found = &r;
        return found;
    };
    const auto* r1 = lastText("R1");
    const auto* r2 = log.findText("R2");
    ASSERT_TRUE(r1 && r2) << log.dump();
    EXPECT_EQ(r1->color, kit::RGB(255, 255, 255));
    EXPECT_EQ(r2->color, kit::COLORREF(0));
    // Column lines reach the footer top although only 3 rows exist.
    int bottom = b->BrwHeight() - b->FooterHeight();
    int full = 0;
    for (const auto& l : log.ofKind(kit::DrawRecord::Kind::Line))
        if (l.points.size() == 2 && l.points[0].x == l.points[1].x && l.points[0].y == b->HeaderHeight() &&
            l.points[1].y == bottom)
            ++full;
    EXPECT_EQ(full, 3);
    // Without the focus the row takes the unfocused selection colours.
    auto other = TXBrowse::New(parent.get());
    other->nTop = 400;
    other->nBottom = 450;
    other->CreateFromCode();
    other->SetFocus();
    ASSERT_NE(kit::GetFocus(), b->hWnd);
    log.clear();
    kit::RecordWindow(b->hWnd, &log);
    b->Display();
    kit::RecordWindow(b->hWnd, nullptr);
    r1 = lastText("R1");
    ASSERT_TRUE(r1);
    EXPECT_EQ(r1->color, kit::COLORREF(0));
    // Numbers of an array grid are drawn right-aligned.
    const auto* n2 = log.findText("2");
    ASSERT_TRUE(n2);
    EXPECT_TRUE(n2->flags & kit::DT_RIGHT);
    destroy(other);
}

TEST_F(GridInput, FooterTotalsAndDeviation) {
    make(4);
    b->lFooter = true;
    auto& c = b->aCols[1];
    c->setFooterType(kSum);
    b->MakeTotals();
    EXPECT_EQ(c->footerStr(), "10");
    c->setFooterType(kStdDev);
    b->MakeTotals();
    EXPECT_EQ(c->footerStr().substr(0, 4), "1.29");
    c->setFooterType(kMax);
    b->MakeTotals();
    EXPECT_EQ(c->footerStr(), "4");
    // One value: deviation 0.
    destroy(b);
    make(1);
    b->aCols[1]->setFooterType(kStdDev);
    b->MakeTotals();
    EXPECT_EQ(b->aCols[1]->footerStr(), "0.00");
}

TEST_F(GridInput, TypingSearchesTheSortedArrayColumn) {
    auto rows = std::make_shared<Array>();
    for (const char* n : {"Rossi", "Bianchi", "Romano", "Verdi", "Ricci"}) rows->push_back(Value(Array{Value(n)}));
    b = TXBrowse::New(parent.get());
    b->SetArray(rows, true);
    b->CreateFromCode();
    b->SetFocus();
    kt::Harness h;
    kt::typeText("ro");
    EXPECT_EQ(b->cSeek, "ro");
    EXPECT_EQ(b->ArrCell(b->nArrayAt, 1).asText(), "Romano");
    kt::pressKey(kit::VK_BACK);
    EXPECT_EQ(b->cSeek, "r");
    EXPECT_EQ(b->ArrCell(b->nArrayAt, 1).asText(), "Ricci");
    // A quote or a star is a character like any other: no match, a beep.
    int beeps = kit::BeepCount();
    kt::typeText("\"*");
    EXPECT_EQ(b->cSeek, "r");
    EXPECT_GT(kit::BeepCount(), beeps);
    // A grid without a search callback keeps no typed text.
    b->bSeek = nullptr;
    b->cSeek.clear();
    kt::typeText("v");
    EXPECT_EQ(b->cSeek, "");
}

}  // namespace
