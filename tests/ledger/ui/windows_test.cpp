// The ledger and open-items windows over a small company: the ledger's
// grid, its entry opened through the routine table and its print lines;
// the statement's two views, its entry opening and the collection dialog
// driven by keys until the invoice closes; the summary row refreshed when
// the statement opened from it closes.
#include <gtest/gtest.h>

#include <algorithm>

#include "dbf/engine.h"
#include "kit/menu.h"
#include "kit/messages.h"
#include "ledger/ui/incassi.h"
#include "ledger/ui/mastrino.h"
#include "ledger/ui/partite.h"
#include "ledger/ledger_fixture.h"
#include "registers/listprint.h"
#include "rt/routines.h"
#include "support/layout_check.h"
#include "support/window_fixture.h"
#include "support/scripted_prompts.h"

namespace ctb::testing {
namespace {

using namespace ctb::ledger;
using namespace ctb::ledger::ui;

// A stand-in for the entry dialog: records its calls, answers `saved`.
struct FakeEntryDialog {
    struct Call {
        int mode = 0;
        std::string title;
        int entryOnArea = 0;
    };
    std::vector<Call> calls;
    bool saved = true;
    FakeEntryDialog() {
        registerRoutine("PNOTA_GET", [this](std::span<const Value> a) {
            Call c;
            c.mode = a.size() > 0 && a[0].isNumber() ? int(a[0].asDecimal().toInt64()) : 0;
            c.title = a.size() > 1 && a[1].isText() ? a[1].asText() : "";
            if (a.size() > 3 && a[3].isArray() && a[3].asArray().size() > 1 && a[3].asArray()[1].isText()) {
                dbf::Area h = dbf::area(a[3].asArray()[1].asText());
                if (h && !h.eof()) c.entryOnArea = int(h.get("PNTNUM").asDecimal().toInt64());
            }
            calls.push_back(c);
            return Value(saved);
        });
    }
    ~FakeEntryDialog() { (void)unregisterRoutine("PNOTA_GET"); }
};

class LedgerWindows : public KitTest {
protected:
    static void SetUpTestSuite() { kit::InitApplication(); }
    void SetUp() override {
        KitTest::SetUp();
        co.emplace();
        prompts.emplace();
        prompts->answer = true;
        (void)unregisterRoutine("PNOTA_GET");
    }
    void TearDown() override {
        for (auto h : windows)
            if (kit::IsWindow(h)) kit::DestroyWindow(h);
        kt::pump();
        dbf::closeAll();
        prompts.reset();
        kt::resetClock();
        KitTest::TearDown();
        co.reset();
    }
    kit::HWND track(const std::shared_ptr<GridWindow>& v) {
        if (v && v->win) windows.push_back(v->win->hWnd);
        return v && v->win ? v->win->hWnd : nullptr;
    }
    // Customer 7's invoices 1 (600.00) and 2 (200.00) and their statement at
    // the end of the year; today (the collection's date) 5 February.
    std::shared_ptr<StatementWindow> twoInvoicesStatement();
    // Column `col`'s text on every row of the window, in order.
    static std::vector<std::string> column(GridWindow& v, size_t col) {
        std::vector<std::string> out;
        for (size_t i = 0; i < v.rowCount(); ++i) {
            v.goRow(i);
            out.push_back(v.cols[col]->bStrData().asText());
        }
        v.goRow(0);
        return out;
    }
    std::optional<LedgerCompany> co;
    std::optional<ScriptedPrompts> prompts;
    std::vector<kit::HWND> windows;
};

LedgerSelection march(const char* account, int code = 0) {
    LedgerSelection s;
    s.ACODCON = account;
    s.ADESCON = "CASSA";
    s.ACODCF = code;
    s.NPER = 2;
    s.AMESE = 3;
    s.AANNO = 2012;
    return s;
}

TEST_F(LedgerWindows, LedgerShowsOpeningRowRunningBalanceAndFooter) {
    post(day(2012, 2, 10), kCassa, kRicavi, "100.00");
    post(day(2012, 2, 20), kRicavi, kCassa, "30.00");
    const int e1 = post(day(2012, 3, 5), kCassa, kRicavi, "20.00");
    post(day(2012, 3, 9), kRicavi, kCassa, "50.00");
    auto w = openLedgerWindow(march(kCassa));
    ASSERT_TRUE(w && w->view);
    track(w->view);
    EXPECT_EQ(w->view->win->cTitle(), "MASTRINO CONTABILE - 101001  CASSA - Mese di Marzo 2012");
    ASSERT_EQ(w->view->rowCount(), 3u);
    const auto texts = column(*w->view, 0);
    EXPECT_EQ(texts[0], "29-02-2012\r\nRIPORTO SALDO PRECEDENTE:");
    EXPECT_NE(texts[1].find("\r\n"), std::string::npos);
    EXPECT_EQ(column(*w->view, 1), (std::vector<std::string>{"100,00", "20,00", ""}));
    EXPECT_EQ(column(*w->view, 2), (std::vector<std::string>{"30,00", "", "50,00"}));
    EXPECT_EQ(column(*w->view, 3), (std::vector<std::string>{"70,00", "90,00", "40,00"}));
    EXPECT_EQ(w->view->cols[0]->cFooter, "TOTALI DEL PERIODO:");
    EXPECT_EQ(w->view->cols[1]->cFooter, "120,00");
    EXPECT_EQ(w->view->cols[2]->cFooter, "80,00");
    EXPECT_EQ(w->view->cols[3]->cFooter, "40,00");

    // Enter on the opening row opens nothing; on a row without the entry
    // dialog the user is told.
    w->view->grid->SetFocus();
    kt::pressKey(kit::VK_RETURN, kt::None, w->view->grid->hWnd);
    kt::pump();
    EXPECT_EQ(prompts->count("info"), 0);
    w->view->goRow(1);
    kt::pressKey(kit::VK_RETURN, kt::None, w->view->grid->hWnd);
    kt::pump();
    ASSERT_NE(prompts->last("info"), nullptr);
    EXPECT_EQ(prompts->last("info")->text, kNoEntryDialog);

    // With the dialog: the entry in modify mode, the ledger rebuilt after a
    // save and the cursor on the same row.
    FakeEntryDialog dialog;
    post(day(2012, 3, 7), kCassa, kRicavi, "5.00");   // saved "meanwhile"
    ASSERT_TRUE(openLedgerEntry(*w));
    ASSERT_EQ(dialog.calls.size(), 1u);
    EXPECT_EQ(dialog.calls[0].mode, 2);
    EXPECT_EQ(dialog.calls[0].title, "Modifica Prima Nota");
    EXPECT_EQ(dialog.calls[0].entryOnArea, e1);
    EXPECT_EQ(w->view->rowCount(), 4u);
    EXPECT_EQ(w->view->current(), 1u);
    EXPECT_EQ(w->view->cols[3]->cFooter, "45,00");
}

TEST_F(LedgerWindows, LedgerWithoutRowsTellsAndOpensNothing) {
    LedgerSelection s = march(kCassa);
    s.NPER = 1;
    EXPECT_EQ(openLedgerWindow(s), nullptr);
    ASSERT_NE(prompts->last("info"), nullptr);
    EXPECT_NE(prompts->last("info")->text.find("Nessun Movimento Trovato !"), std::string::npos);
}

TEST_F(LedgerWindows, LedgerPrintHasTwoLinesARowAndTheTotals) {
    post(day(2012, 3, 5), kCassa, kRicavi, "20.00", 0, {}, "", "VENDITA");
    auto w = openLedgerWindow(march(kCassa));
    ASSERT_TRUE(w);
    track(w->view);
    registers::ListReport seen;
    std::vector<std::vector<std::string>> lines;
    auto old = registers::setListPrinter([&](const registers::ListReport& r, bool preview) {
        EXPECT_TRUE(preview);
        seen = r;
        std::vector<std::string> cells;
        while (seen.nextLine(cells)) lines.push_back(cells);
        return true;
    });
    EXPECT_TRUE(printLedger(*w, true));
    registers::setListPrinter(old);
    ASSERT_EQ(seen.columns.size(), 4u);
    EXPECT_EQ(seen.columns[0].header,
              "Data Reg.  Causale                  Data Doc.\rReg./Prot. Annotazioni              Num. Doc.");
    EXPECT_EQ(seen.columns[3].header, "SALDO\rProgressivo");
    ASSERT_EQ(lines.size(), 5u);   // opening row and one entry, two lines each, then the totals
    EXPECT_EQ(lines[1], (std::vector<std::string>{"RIPORTO SALDO PRECEDENTE:", "", "", "0,00"}));
    EXPECT_EQ(lines[2][1], "20,00");
    EXPECT_NE(lines[3][0].find("VENDITA"), std::string::npos);
    EXPECT_EQ(lines[3][3], "20,00");
    EXPECT_EQ(lines[4], (std::vector<std::string>{"TOTALI DEL PERIODO:", "20,00", "0,00", "20,00"}));
    EXPECT_EQ(w->view->current(), 0u);
}

OpenItemsSelection customer7(bool openOnly = true) {
    OpenItemsSelection s;
    s.ASITDEL = day(2012, 12, 31);
    s.ACLFR = 1;
    s.ASELE = 1;
    s.APAPE = openOnly;
    s.ACODCF = 7;
    s.ADESCF = "VERDI SNC";
    return s;
}

TEST_F(LedgerWindows, StatementSwitchesViewsAndOpensDocumentsReadOnly) {
    invoice(day(2012, 1, 10), "1000.00", 7, day(2012, 1, 10), "1");
    collection(day(2012, 1, 20), "1000.00", 7, day(2012, 1, 10), "1");
    invoice(day(2012, 1, 30), "200.00", 7, day(2012, 1, 30), "3");
    auto w = openStatementWindow(customer7());
    ASSERT_TRUE(w && w->view);
    track(w->view);
    EXPECT_EQ(w->view->win->cTitle(), "Partite Aperte Cliente al 31-12-2012 - [7] VERDI SNC");
    EXPECT_EQ(w->view->rowCount(), 1u);   // invoice 3 only
    EXPECT_EQ(column(*w->view, 1), (std::vector<std::string>{"200,00"}));
    EXPECT_EQ(w->view->cols[2]->cFooter, "200,00");
    kt::pressKey(kit::VK_SPACE, kt::None, w->view->grid->hWnd);
    kt::pump();
    EXPECT_FALSE(w->items.view);
    EXPECT_EQ(column(*w->view, 2), (std::vector<std::string>{"1.000,00", "0,00", "", "200,00"}));

    // The right-click menu: a document offers only to show its entry, a
    // payment also to delete it, a separator nothing.
    auto menuOn = [&](size_t row) {
        std::vector<std::string> items;
        w->view->goRow(row);
        harness->onPopup([&items](kit::HMENU m) -> kit::UINT {
            for (int i = 0; i < kit::GetMenuItemCount(m); ++i)
                items.push_back(kit::GetMenuString(m, kit::UINT(i), kit::MF_BYPOSITION));
            return 0;
        });
        (void)w->view->grid->bRClicked(40, 40, 0, *w->view->grid);
        kt::pump();
        return items;
    };
    EXPECT_EQ(menuOn(0), (std::vector<std::string>{"&Visualizza Prima Nota"}));
    EXPECT_EQ(menuOn(1), (std::vector<std::string>{"&Visualizza Prima Nota", "", "&Cancella Prima Nota"}));
    EXPECT_EQ(harness->pending(), 0u);
    w->view->goRow(2);
    (void)w->view->grid->bRClicked(40, 40, 0, *w->view->grid);   // the separator: no menu at all

    FakeEntryDialog dialog;
    w->view->goRow(0);
    EXPECT_TRUE(openStatementEntry(*w, 3));   // a document: shown, never deleted from here
    w->view->goRow(1);
    EXPECT_TRUE(openStatementEntry(*w, 3));
    w->view->goRow(2);
    EXPECT_FALSE(openStatementEntry(*w, 4));  // the separator opens nothing
    ASSERT_EQ(dialog.calls.size(), 2u);
    EXPECT_EQ(dialog.calls[0].mode, 4);
    EXPECT_EQ(dialog.calls[0].title, "Visualizza Prima Nota");
    EXPECT_EQ(dialog.calls[1].mode, 3);
    EXPECT_FALSE(w->items.view);   // the rebuild keeps the view
}

std::shared_ptr<StatementWindow> LedgerWindows::twoInvoicesStatement() {
    invoice(day(2012, 1, 10), "600.00", 7, day(2012, 1, 10), "1");
    invoice(day(2012, 1, 15), "200.00", 7, day(2012, 1, 15), "2");
    kt::setToday(day(2012, 2, 5));   // the collection's date, before the situation date
    auto w = openStatementWindow(customer7());
    if (w) track(w->view);
    return w;
}

TEST_F(LedgerWindows, CollectionDialogClosesTheInvoiceSelectedWithSpace) {
    auto w = twoInvoicesStatement();
    ASSERT_TRUE(w);
    ASSERT_EQ(w->view->rowCount(), 3u);
    std::vector<std::string> seenInDialog;
    harness->onDialog([&](kit::HWND dlg) {
        CollectionDialog* c = currentCollectionDialog();
        ASSERT_NE(c, nullptr);
        seenInDialog.push_back(kit::GetWindowText(dlg));
        kt::pressKey(kit::VK_SPACE);   // the grid has the focus, on the first document
        kt::pump();
        ASSERT_TRUE(c->docs[0].selected);
        EXPECT_EQ(c->docs[0].toCollect, D("600"));
        EXPECT_EQ(c->totals.totalLabel, "+ INCASSO \x80 600,00");
        ASSERT_TRUE(clickChild(dlg, "REGISTRA INCASSO IN PRIMA NOTA"));
        kt::pump();
    });
    EXPECT_TRUE(collectionDialog(*w));
    ASSERT_EQ(seenInDialog.size(), 1u);
    EXPECT_EQ(seenInDialog[0], "Incasso - Saldo: 800,00");
    EXPECT_EQ(prompts->last("noYes")->text, "CONFERMI INCASSO IN PRIMA NOTA ?");
    ASSERT_NE(prompts->last("info"), nullptr);   // after the question: what was posted
    EXPECT_EQ(prompts->last("info")->text, "PRIMA NOTA CONTABILE SALVATA !\rIncasso di \x80 600,00 - VERDI SNC: "
                                           "1 documento, registrazione n. 3");
    // Rebuilt: invoice 1 closed, only invoice 2 left open.
    EXPECT_EQ(column(*w->view, 1), (std::vector<std::string>{"200,00"}));
    int collections = 0;
    for (auto& h : allHeaders())
        if (h.CODCAU == kCauIncasso) {
            ++collections;
            EXPECT_EQ(alltrim(h.DOCNUM), "1");
            EXPECT_EQ(h.PNTDEL, day(2012, 2, 5));
        }
    EXPECT_EQ(collections, 1);
}

// The dialog was open while another station collected its first invoice:
// the confirmation is refused naming it, nothing is posted, the dialog stays
// with its list read again from the journal, and the statement is rebuilt.
TEST_F(LedgerWindows, AStaleCollectionDialogIsRefusedAndReadsItsDocumentsAgain) {
    auto w = twoInvoicesStatement();
    ASSERT_TRUE(w);
    harness->onDialog([&](kit::HWND dlg) {
        CollectionDialog* c = currentCollectionDialog();
        ASSERT_NE(c, nullptr);
        kt::pressKey(kit::VK_SPACE);
        kt::pump();
        ASSERT_TRUE(c->docs[0].selected);
        collection(day(2012, 2, 1), "600.00", 7, day(2012, 1, 10), "1");   // the other station
        ASSERT_TRUE(clickChild(dlg, "REGISTRA INCASSO IN PRIMA NOTA"));
        kt::pump();
        EXPECT_FALSE(c->posted);
        EXPECT_TRUE(c->refreshed);
        ASSERT_EQ(c->docs.size(), 1u);
        EXPECT_EQ(alltrim(c->docs[0].number), "2");
        EXPECT_FALSE(c->docs[0].selected);
        EXPECT_EQ(c->totals.total, Decimal());
        EXPECT_EQ(kit::GetWindowText(dlg), "Incasso - Saldo: 200,00");
        kit::DestroyWindow(dlg);
    });
    EXPECT_TRUE(collectionDialog(*w));
    ASSERT_NE(prompts->last("stop"), nullptr);
    EXPECT_EQ(prompts->last("stop")->text,
              "PRIMA NOTA NON GENERATA !\ril documento n. 1 del 10-01-2012 risulta gi\xe0 incassato !");
    for (auto& h : allHeaders()) EXPECT_NE(h.CODCAU, kCauIncasso);
    EXPECT_EQ(column(*w->view, 1), (std::vector<std::string>{"200,00"}));   // rebuilt
}

// Backspace types the amount of the current document: a part of it is
// collected and the document is selected; Escape in the field keeps the
// amount there was.
TEST_F(LedgerWindows, BackspaceTypesAPartialAmountEscapeKeepsTheOldOne) {
    invoice(day(2012, 1, 10), "600.00", 7, day(2012, 1, 10), "1");
    auto w = openStatementWindow(customer7());
    ASSERT_TRUE(w);
    track(w->view);
    harness->onDialog([&](kit::HWND dlg) {
        CollectionDialog* c = currentCollectionDialog();
        ASSERT_NE(c, nullptr);
        kt::pressKey(kit::VK_BACK);
        kt::pump();
        kt::typeText("250");
        kt::pressKey(kit::VK_RETURN);
        kt::pump();
        EXPECT_EQ(c->docs[0].toCollect, D("250"));
        EXPECT_TRUE(c->docs[0].selected);
        EXPECT_EQ(c->totals.totalLabel, "+ INCASSO \x80 250,00");
        kt::pressKey(kit::VK_BACK);
        kt::pump();
        kt::typeText("9");
        kt::pressKey(kit::VK_ESCAPE);
        kt::pump();
        EXPECT_EQ(c->docs[0].toCollect, D("250"));
        kit::DestroyWindow(dlg);
    });
    EXPECT_TRUE(collectionDialog(*w));
    EXPECT_EQ(prompts->count("noYes"), 0);   // nothing was posted
}

// The collection and the payment dialogs laid out whole: every caption
// (the posting button's too) inside its control, every column of the
// documents' list whole beside its vertical scroll bar.
TEST_F(LedgerWindows, TheCollectionAndPaymentDialogsShowWholeTexts) {
    invoice(day(2012, 1, 10), "600.00", 7, day(2012, 1, 10), "1");
    StatementWindow w;
    w.items = openItems(1, 7, "VERDI SNC", day(2012, 12, 31));
    for (int kind : {1, 2}) {
        SCOPED_TRACE(kind);
        w.items.kind = kind;
        std::vector<std::string> faults;
        bool opened = false;
        harness->onDialog([&](kit::HWND dlg) {
            opened = true;
            faults = layoutFaults(dlg);
            kit::DestroyWindow(dlg);
        });
        EXPECT_TRUE(collectionDialog(w));
        EXPECT_TRUE(opened);
        for (const std::string& f : faults) ADD_FAILURE() << f;
    }
}

TEST_F(LedgerWindows, NothingOpenToCollectIsToldBeforeAnyDialog) {
    invoice(day(2012, 1, 10), "100.00", 7, day(2012, 1, 10), "1");
    collection(day(2012, 1, 20), "150.00", 7);
    auto w = openStatementWindow(customer7());
    ASSERT_TRUE(w);
    track(w->view);
    EXPECT_FALSE(collectionDialog(*w));
    EXPECT_EQ(prompts->last("alert")->text, "NESSUNA PARTITA APERTA DA INCASSARE !");
}

TEST_F(LedgerWindows, SummaryRowLeavesTheOpenListWhenItsStatementClosesPaid) {
    invoice(day(2012, 1, 10), "300.00", 7, day(2012, 1, 10), "1");
    OpenItemsSelection s = customer7();
    s.ASELE = 2;
    auto sum = openSummaryWindow(s);
    ASSERT_TRUE(sum && sum->view);
    track(sum->view);
    EXPECT_EQ(sum->view->cols[2]->cHeader, "CREDITI");
    EXPECT_EQ(alltrim(column(*sum->view, 1).at(0)), "VERDI SNC");
    EXPECT_EQ(column(*sum->view, 4), (std::vector<std::string>{"300,00"}));
    auto st = openSummaryStatement(sum);
    ASSERT_TRUE(st && st->view);
    EXPECT_TRUE(st->items.view);
    collection(day(2012, 1, 20), "300.00", 7, day(2012, 1, 10), "1");
    ASSERT_TRUE(st->view->win->End());
    kt::pump();
    EXPECT_TRUE(sum->summary.open.empty());
    EXPECT_EQ(sum->view->rowCount(), 1u);   // the placeholder row
    EXPECT_EQ(column(*sum->view, 1), (std::vector<std::string>{""}));
    EXPECT_EQ(sum->view->cols[4]->cFooter, "0,00");
    EXPECT_EQ(openSummaryStatement(sum), nullptr);     // nothing behind the placeholder
}

}  // namespace
}  // namespace ctb::testing
