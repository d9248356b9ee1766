// The journal-entry dialog driven by keys: a transfer typed into the free
// rows cell by cell and saved; a stored purchase shown with its VAT line;
// a delete that the engine could not do keeps the dialog open, a real one
// closes it.
#include <gtest/gtest.h>

#include "browse/wbrowse.h"
#include "core/window.h"
#include "journal/entrycalc.h"
#include "journal/entry_builders.h"
#include "journal/journal_fixture.h"
#include "journal/ui/pnotabrw.h"
#include "journal/ui/pnotaget.h"
#include "rt/routines.h"
#include "rt/settings.h"
#include "support/window_fixture.h"
#include "support/scripted_prompts.h"

namespace ctb::testing {
namespace {

using namespace ctb::journal;

const Date kDay = Date::fromYmd(2026, 5, 4);

// The visible lists of the dialog, in creation order.
std::vector<browse::TWBrowse*> visibleGrids(kit::HWND parent) {
    std::vector<browse::TWBrowse*> out;
    for (kit::HWND c = kit::GetWindow(parent, kit::GW_CHILD); c; c = kit::GetWindow(c, kit::GW_HWNDNEXT)) {
        if (auto w = core::OWNDFROMHWND(c); w && w->isKindOf("TWBROWSE") && kit::IsWindowVisible(c))
            out.push_back(static_cast<browse::TWBrowse*>(w.get()));
        for (auto* in : visibleGrids(c)) out.push_back(in);
    }
    return out;
}

std::string cells(const browse::TWBrowse& b, size_t row) {
    std::string line;
    if (row >= b.aShown.size()) return line;
    for (const std::string& c : b.aShown[row]) line += (line.empty() ? "" : "|") + ctb::alltrim(c);
    return line;
}

// The edit field created right after a label.
kit::HWND fieldAfter(kit::HWND dlg, const std::string& label) {
    kit::HWND l = findChildByText(dlg, label);
    return l ? kit::GetWindow(l, kit::GW_HWNDNEXT) : nullptr;
}

class EntryDialogTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        co.emplace();
        declareGlobals();
        journal::ui::registerJournalListRoutines();
    }
    void TearDown() override {
        dbf::closeAll();
        KitTest::TearDown();
        co.reset();
    }
    // A cell editor: types the text (nothing: accepts what it holds) and Enter.
    void cell(const std::string& text = {}) {
        harness->onDialog([text](kit::HWND) {
            if (!text.empty()) kt::typeText(text);
            kt::pressKey(kit::VK_RETURN);
        });
    }
    // The posting reason typed into its field and left with Tab.
    static void typeReason(kit::HWND dlg, int code) {
        kit::HWND reason = fieldAfter(dlg, "CAUSALE");
        ASSERT_TRUE(reason);
        kit::SetFocus(reason);
        kt::typeText(std::to_string(code));
        kt::pressKey(kit::VK_TAB);
        kt::pump();
    }
    // Enter on the grid: the cells queued with cell() are typed in turn;
    // the grid is shown again.
    static void walk(browse::TWBrowse* g) {
        g->SetFocus();
        kt::pressKey(kit::VK_RETURN, kt::None, g->hWnd);
        kt::pump();
        kt::pump();
        g->Display();
    }
    std::optional<JournalCompany> co;
};

TEST_F(EntryDialogTest, ATransferTypedCellByCellIsSavedWithItsRows) {
    ScriptedPrompts sp;
    sp.answer = false;   // no further entry
    harness->onDialog([this](kit::HWND dlg) {
        EXPECT_EQ(kit::GetWindowText(dlg), "Nuova Prima Nota");
        typeReason(dlg, 4);
        EXPECT_NE(findChildByText(dlg, "GIROCONTO"), nullptr);
        auto grids = visibleGrids(dlg);
        ASSERT_EQ(grids.size(), 1u);   // the free rows alone: no VAT register
        browse::TWBrowse* g = grids[0];
        g->Display();
        EXPECT_EQ(cells(*g, 1), "CASSA|RICAVI DI VENDITA|||");   // the reason's template
        // Row 1: both template accounts kept, the amount and a note typed;
        // then row 2 opens by itself and two empty accounts end the walk.
        cell();
        cell();
        cell("250,50");
        cell("INCASSO");
        cell();
        cell();
        walk(g);
        EXPECT_EQ(cells(*g, 1), "CASSA|RICAVI DI VENDITA||250,50|INCASSO");
        EXPECT_NE(findChildByText(dlg, "RICAVI DI VENDITA  -  \x80            0,00"), nullptr);   // the balance label
        EXPECT_TRUE(clickChild(dlg, "&SALVA"));
    });
    const std::vector<Value> args{Value(1)};
    EXPECT_TRUE(callRoutine("PNOTA_GET", args).asBool());
    ASSERT_NE(sp.last("info"), nullptr);
    EXPECT_EQ(sp.last("info")->text, "PRIMA NOTA SALVATA !");
    EXPECT_EQ(sp.last("yesNo")->text, "ALTRA REGISTRAZIONE IN PRIMA NOTA ?");
    const std::vector<HeaderRecord> h = headers();
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0].CODCAU, kCauGiroconto);
    EXPECT_EQ(h[0].IMPORTO, D("250.50"));
    std::vector<std::string> rows;
    for (const RowRecord& r : rowsOf(h[0].PNTDEL, h[0].PNTNUM))
        rows.push_back(r.POS + r.SEGNO + r.CONTO + " " + (r.IMPORTO == D("250.50") ? "250.50 " : "?") +
                       ctb::alltrim(r.DESCR));
    EXPECT_EQ(rows, (std::vector<std::string>{"DD101001 250.50 INCASSO", "DA401001 250.50 INCASSO"}));
}

// A document number already registered under the reason: the question in
// the Yes/No box with No preselected; No keeps the field.
TEST_F(EntryDialogTest, ADocumentAlreadyRegisteredIsAskedAbout) {
    ScriptedPrompts sp;
    sp.answer = false;
    PostOptions opt;
    EntryBuffer stored = purchaseInvoice(co->context(), kDay, "A/1");
    ASSERT_TRUE(saveEntry(co->context(), PostMode::New, stored, opt));
    harness->onDialog([](kit::HWND dlg) {
        // Each field typed and left with Tab.
        auto type = [dlg](const char* label, const char* text) {
            kit::HWND f = fieldAfter(dlg, label);
            EXPECT_TRUE(f) << label;
            kit::SetFocus(f);
            kt::typeText(text);
            kt::pressKey(kit::VK_TAB);
            kt::pump();
            return f;
        };
        type("CAUSALE", "1");
        type("DATA DOC.", "04052026");
        kit::HWND doc = type("NUM. DOC.", "A/1");
        EXPECT_EQ(kit::GetFocus(), doc);
        kt::pressKey(kit::VK_ESCAPE);
    });
    (void)callRoutine("PNOTA_GET", std::vector<Value>{Value(1)});
    ASSERT_NE(sp.last("noYes"), nullptr);
    EXPECT_EQ(sp.last("noYes")->caption, "Prima Nota");
    EXPECT_EQ(sp.last("noYes")->text.find("ATTENZIONE: Doc. A/1 del "), 0u) << sp.last("noYes")->text;
    EXPECT_EQ(headers().size(), 1u);
}

TEST_F(EntryDialogTest, AStoredEntryIsShownAndDeletedOnlyByTheEngine) {
    ScriptedPrompts sp;
    PostOptions opt;
    EntryBuffer p = purchaseInvoice(co->context(), kDay, "A/1");
    ASSERT_TRUE(saveEntry(co->context(), PostMode::New, p, opt));

    auto open = [] {
        ui::EntryDialogContext ctx;
        ctx.header = dbf::open("PRINOTA");
        return ctx;
    };
    // Shown: the VAT line on the cost account, the supplier, the totals.
    ui::EntryDialogContext ctx = open();
    harness->onDialog([](kit::HWND dlg) {
        EXPECT_EQ(kit::GetWindowText(dlg), "Mostra Prima Nota");
        auto grids = visibleGrids(dlg);
        ASSERT_EQ(grids.size(), 2u);   // VAT lines and free rows
        grids[0]->Display();
        EXPECT_EQ(cells(*grids[0], 1), "MERCI C/ACQUISTI||23|22|100,00|22,00|50");
        EXPECT_NE(findChildByText(dlg, "ROSSI SPA"), nullptr);
        EXPECT_EQ(findChildByText(dlg, "&CANCELLA"), nullptr);
        // Nothing is editable: Enter on a line opens no editor.
        kt::pressKey(kit::VK_RETURN, kt::None, grids[0]->hWnd);
        EXPECT_TRUE(clickChild(dlg, "&ESCI"));
    });
    EXPECT_FALSE(ui::entryDialog(4, "Mostra Prima Nota", &ctx));
    ctx.header.close();

    // By name, with the entry's key (as the ledger and the open items call it).
    harness->onDialog([](kit::HWND dlg) {
        EXPECT_EQ(kit::GetWindowText(dlg), "Mostra Prima Nota");
        EXPECT_NE(findChildByText(dlg, "ROSSI SPA"), nullptr);
        EXPECT_TRUE(clickChild(dlg, "&ESCI"));
    });
    const std::vector<Value> byKey{Value(4), Value("Mostra Prima Nota"), Value(),
                                   Value(Array{Value(kDay), Value(headers().at(0).PNTNUM)})};
    EXPECT_FALSE(callRoutine("PNOTA_GET", byKey).asBool());
    // A key not stored opens nothing and says so.
    const std::vector<Value> missing{Value(4), Value("Mostra Prima Nota"), Value(), Value(Array{Value(kDay), Value(99)})};
    EXPECT_FALSE(callRoutine("PNOTA_GET", missing).asBool());
    EXPECT_EQ(sp.count("stop"), 1);
    sp.shown.clear();

    // Changed: a posting reason of another VAT register is refused and the
    // entry keeps its own.
    ctx = open();
    harness->onDialog([&sp](kit::HWND dlg) {
        kit::HWND reason = fieldAfter(dlg, "CAUSALE");
        ASSERT_TRUE(reason);
        kit::SetFocus(reason);
        kt::typeText(std::to_string(kCauVendita));
        kt::pressKey(kit::VK_TAB);
        kt::pump();
        ASSERT_NE(sp.last("stop"), nullptr);
        EXPECT_NE(sp.last("stop")->text.find("CAUSALE NON UTILIZZABILE"), std::string::npos);
        EXPECT_EQ(ctb::alltrim(kit::GetWindowText(reason)), std::to_string(kCauAcquisto));
        EXPECT_NE(findChildByText(dlg, "FATTURA ACQUISTO"), nullptr);
        EXPECT_TRUE(clickChild(dlg, "&AGGIORNA"));
    });
    EXPECT_TRUE(ui::entryDialog(2, "Modifica Prima Nota", &ctx));
    ctx.header.close();
    EXPECT_EQ(headers().at(0).CODCAU, kCauAcquisto);
    sp.shown.clear();

    // Deleted meanwhile by another station: the engine refuses, the dialog stays.
    sp.answer = true;   // "CANCELLARE LA REGISTRAZIONE ... ?" Yes
    ctx = open();
    harness->onDialog([&sp, this](kit::HWND dlg) {
        EntryBuffer gone;
        dbf::Area a = dbf::open("PRINOTA");
        ASSERT_TRUE(loadEntry(co->context(), a, gone));
        a.close();
        ASSERT_TRUE(postEntry(co->context(), PostMode::Delete, gone));
        EXPECT_TRUE(clickChild(dlg, "&CANCELLA"));
        EXPECT_TRUE(kit::IsWindow(dlg));
        EXPECT_EQ(sp.count("stop"), 1);
        EXPECT_TRUE(clickChild(dlg, "&ESCI"));
    });
    EXPECT_FALSE(ui::entryDialog(3, "Cancella Prima Nota", &ctx));
    ctx.header.close();
    EXPECT_EQ(liveCount("PRINOTA"), 0u);

    // A real delete closes it.
    EntryBuffer q = purchaseInvoice(co->context(), kDay, "A/2");
    ASSERT_TRUE(saveEntry(co->context(), PostMode::New, q, opt));
    ctx = open();
    harness->onDialog([](kit::HWND dlg) { EXPECT_TRUE(clickChild(dlg, "&CANCELLA")); });
    EXPECT_TRUE(ui::entryDialog(3, "Cancella Prima Nota", &ctx));
    ctx.header.close();
    EXPECT_EQ(sp.last("info")->text, "PRIMA NOTA CANCELLATA !");
    EXPECT_EQ(liveCount("PRINOTA"), 0u);
    EXPECT_EQ(liveCount("PRINOTA2"), 0u);
}

// "&CANCELLA" on an entry the dialog shows unbalanced asks the delete
// question only; No keeps the entry and the dialog.
TEST_F(EntryDialogTest, DeletingAnUnbalancedEntryAsksTheDeleteQuestionOnly) {
    ScriptedPrompts sp;
    EntryBuffer t = transfer(co->context(), kDay, "100.00");
    t.DA_X.at(0).creditAccount = std::string(6, ' ');
    PostOptions opt;
    opt.oneSided = true;   // stored unbalanced, as an old entry may be
    ASSERT_TRUE(postEntry(co->context(), PostMode::New, t, opt));
    ui::EntryDialogContext ctx;
    ctx.header = dbf::open("PRINOTA");
    const std::string question = "CANCELLARE LA REGISTRAZIONE Nr. " + std::to_string(t.APNTNUM) + " del 04-05-2026 ?";
    harness->onDialog([&](kit::HWND dlg) {
        EXPECT_TRUE(clickChild(dlg, "&CANCELLA"));
        EXPECT_TRUE(kit::IsWindow(dlg));   // No: nothing deleted
        sp.answer = true;
        EXPECT_TRUE(clickChild(dlg, "&CANCELLA"));
    });
    EXPECT_TRUE(ui::entryDialog(3, "Cancella Prima Nota", &ctx));
    ctx.header.close();
    std::vector<std::string> asked;
    for (const auto& b : sp.shown)
        if (b.kind == "noYes" || b.kind == "yesNo") asked.push_back(b.text);
    EXPECT_EQ(asked, (std::vector<std::string>{question, question}));
    EXPECT_EQ(liveCount("PRINOTA"), 0u);
}

// Amounts typed in the grids as a user types them: "1.000,00" in a VAT
// line is a thousand; a free row typed negative goes to the other side.
TEST_F(EntryDialogTest, AmountsTypedTheItalianWayAndNegativeRows) {
    ScriptedPrompts sp;
    harness->onDialog([this](kit::HWND dlg) {
        typeReason(dlg, kCauVendita);
        auto grids = visibleGrids(dlg);
        ASSERT_EQ(grids.size(), 2u);
        browse::TWBrowse* g = grids[0];
        cell();             // no cost account
        cell();             // the template's revenue account
        cell("22");
        cell("1.000,00");
        cell();             // the VAT computed
        cell();
        cell();             // the next line's accounts left empty: the walk ends
        walk(g);
        EXPECT_EQ(cells(*g, 1), "RICAVI DI VENDITA|22|22|1.000,00|220,00|");   // no cost account
        kt::pressKey(kit::VK_ESCAPE);
    });
    (void)callRoutine("PNOTA_GET", std::vector<Value>{Value(1)});

    harness->onDialog([this](kit::HWND dlg) {
        typeReason(dlg, kCauGiroconto);
        browse::TWBrowse* g = visibleGrids(dlg).at(0);
        cell();
        cell();
        cell("-250,50");
        cell("STORNO");
        cell();
        cell();
        walk(g);
        EXPECT_EQ(cells(*g, 1), "RICAVI DI VENDITA|CASSA||250,50|STORNO");
        kt::pressKey(kit::VK_ESCAPE);
    });
    (void)callRoutine("PNOTA_GET", std::vector<Value>{Value(1)});
    EXPECT_EQ(headers().size(), 0u);
}

}  // namespace
}  // namespace ctb::testing
