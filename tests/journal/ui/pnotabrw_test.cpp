// The journal list window: the entries as its columns show them, the
// "Verifica" button with its alert and printed error list, and the
// deferred-VAT list, with nothing to list and with entries in it.
#include <gtest/gtest.h>

#include "controls/bar.h"
#include "kit/emf.h"
#include "kit/printer.h"
#include "print/preview.h"
#include "print/printer.h"
#include "print/services.h"
#include "grid/xbrowse.h"
#include "journal/entrycalc.h"
#include "journal/ui/pnotabrw.h"
#include "journal/journal_fixture.h"
#include "registers/listprint.h"
#include "registers/xbrw.h"
#include "rt/routines.h"
#include "rt/settings.h"
#include "support/preview_fixture.h"
#include "support/scripted_prompts.h"

namespace ctb::testing {
namespace {

using namespace ctb::journal;

// The day of the fixture's purchase invoice; the dates the tests expect, such as "04-05-2026",
// come from it.
const Date kDay = Date::fromYmd(2026, 5, 4);

// Each test starts from a new company holding one saved purchase invoice, "A/1", which is entry 1
// with protocol 7; w holds the list window a test opens, so TearDown can destroy it.
class JournalList : public PreviewKitTest {
protected:
    void SetUp() override {
        PreviewKitTest::SetUp();
        co.emplace();
        declareGlobals();   // the layout pictures of the columns
        ui::registerJournalListRoutines();
        PostOptions opt;
        EntryBuffer p = purchaseInvoice(co->context(), kDay, "A/1");
        // A fatal failure here ends SetUp, and gtest then skips the test body.
        ASSERT_TRUE(saveEntry(co->context(), PostMode::New, p, opt));
    }
    void TearDown() override {
        // The list window is destroyed and the tables are closed before the base fixture is torn
        // down; the company is dropped last.
        if (w && w->wnd()) kit::DestroyWindow(w->wnd()->hWnd);
        w.reset();
        dbf::closeAll();
        PreviewKitTest::TearDown();
        co.reset();
    }
    // Refreshes the grid, then joins each shown row's trimmed cells with "|"; it starts from index
    // 1, so the first entry of aShown never reaches the result.
    std::vector<std::string> shown() {
        auto* g = w->grid();
        g->Refresh();
        std::vector<std::string> out;
        for (size_t i = 1; i < g->aShown.size(); ++i) {
            std::string line;
            for (const std::string& cell : g->aShown[i]) line += (line.empty() ? "" : "|") + alltrim(cell);
            out.push_back(line);
        }
        return out;
    }
    std::optional<JournalCompany> co;
    registers::XbrwPtr w;
};

TEST_F(JournalList, ShowsTheEntriesAndVerifiesTheJournal) {
    ScriptedPrompts sp;
    // The routine returns true and leaves its window reachable through lastXbrwWindow.
    ASSERT_TRUE(callRoutine("PNOTA_BRW", {}).asBool());
    w = registers::lastXbrwWindow();
    ASSERT_TRUE(w);
    EXPECT_EQ(shown(), std::vector<std::string>{"04-05-2026|1|7|FATTURA ACQUISTO|122,00|3|Doc. A/1 del 04-05-2026 - ROSSI SPA"});

    // A row on a missing account, then "Verifica".
    addRecord("PRINOTA2", {{"PNTNUM", Value(9)}, {"PNTDEL", Value(kDay)}, {"CONTO", Value("999999")},
                           {"SEGNO", Value("D")}, {"IMPORTO", Value(D("1.00"))}});
    // The list has one extra button, "Verifica"; it is held weakly, so lock() gives null once the
    // button is gone.
    ASSERT_EQ(w->aExtra.size(), 1u);
    auto verify = w->aExtra[0].lock();
    ASSERT_TRUE(verify);
    // A click at 4,4 falls inside the button.
    kt::click(verify->hWnd, 4, 4);
    ASSERT_NE(sp.last("alert"), nullptr);
    EXPECT_EQ(sp.last("alert")->text, "ATTENZIONE: SONO STATI RISCONTRATI ERRORI !");
    // The error list in the preview: one page, its header and the two lines.
    auto previews = print::OpenPreviews();
    ASSERT_EQ(previews.size(), 1u);
    // One metafile in the preview's device means one printed page.
    ASSERT_EQ(previews.back()->oDevice->aMeta.size(), 1u);
    const auto pages = previewPages();
    ASSERT_EQ(pages.size(), 1u);
    // The header's date is today's, so that line is built at run time; entry 9 appears twice, once
    // for its missing account and once for its dare and avere totals.
    EXPECT_EQ(pageTexts(pages.front()), (std::vector<std::string>{
                        "data report: " + Date::today().toString(), "Elenco Errori Registrazioni in Prima Nota",
                        "Reg.N.      9 del 04-05-2026 - conto 999999 inesistente !",
                        "Reg.N.      9 del 04-05-2026 - dare:           1,00 - avere:           0,00"}));
}

TEST_F(JournalList, VerifyingASoundJournalSaysSoAndListsNothing) {
    ScriptedPrompts sp;
    ASSERT_TRUE(callRoutine("PNOTA_BRW", {}).asBool());
    w = registers::lastXbrwWindow();
    ASSERT_TRUE(w);
    ASSERT_EQ(w->aExtra.size(), 1u);
    auto verify = w->aExtra[0].lock();
    ASSERT_TRUE(verify);
    kt::click(verify->hWnd, 4, 4);
    // Exactly one prompt is shown, the info box, so a sound journal raises no alert.
    ASSERT_EQ(sp.shown.size(), 1u);
    EXPECT_EQ(sp.shown[0].kind, "info");
    EXPECT_EQ(sp.shown[0].text, "NESSUN ERRORE RISCONTRATO\r\rVerifica Registrazioni in Prima Nota completata");
    EXPECT_EQ(sp.shown[0].caption, "Verifica Registrazioni in Prima Nota");
    EXPECT_TRUE(print::OpenPreviews().empty());
}

TEST_F(JournalList, TheSearchSeeksAnEntryNumberOrAProtocol) {
    ScriptedPrompts sp;
    PostOptions opt;
    EntryBuffer second = purchaseInvoice(co->context(), kDay, "A/2");   // entry 2, protocol 8
    ASSERT_TRUE(saveEntry(co->context(), PostMode::New, second, opt));
    ASSERT_TRUE(callRoutine("PNOTA_BRW", {}).asBool());
    w = registers::lastXbrwWindow();
    ASSERT_TRUE(w);
    // Gives the list area's active order and the PNTNUM of the record it sits on; the order shows
    // which index the search used.
    auto current = [this] {
        dbf::Area a = w->area();
        return std::pair{a.order(), int(a.get("PNTNUM").asDecimal().toInt64())};
    };
    ASSERT_EQ(current().second, 1);
    // By entry number: checking "REGISTRAZIONE" clears "PROTOCOLLO".
    harness->onDialog([](kit::HWND dlg) {
        EXPECT_EQ(kit::GetWindowText(dlg), "Ricerca x Protocollo / Registrazione");
        kt::typeText("2");
        EXPECT_TRUE(clickChild(dlg, "REGISTRAZIONE"));
        EXPECT_TRUE(clickChild(dlg, "&CONFERMA"));
    });
    kt::pressKey(kit::VK_F8, kt::None, w->grid()->hWnd);
    // Order 2 and entry 2: the search by entry number found the second entry.
    EXPECT_EQ(current(), (std::pair{2, 2}));
    // By protocol, the default.
    harness->onDialog([](kit::HWND dlg) {
        kt::typeText("7");
        EXPECT_TRUE(clickChild(dlg, "&CONFERMA"));
    });
    kt::pressKey(kit::VK_F8, kt::None, w->grid()->hWnd);
    // Protocol 7 belongs to the fixture's entry, so the search lands on entry 1 under order 9.
    EXPECT_EQ(current(), (std::pair{9, 1}));
}

TEST_F(JournalList, TheDeferredVatListWithNothingToListSaysSo) {
    ScriptedPrompts sp;
    // The routine returns false when it finds no entry to list; only the plain invoice exists
    // here.
    EXPECT_FALSE(callRoutine("ELE_IVASOSP", {}).asBool());
    ASSERT_NE(sp.last("info"), nullptr);
    EXPECT_EQ(sp.last("info")->text, "Nessun Movimento con IVA Sospesa Trovato !");
    EXPECT_EQ(sp.last("info")->caption, "Elenco movimenti con IVA Sospesa");
}

TEST_F(JournalList, TheDeferredVatListListsEachEntryOnce) {
    ScriptedPrompts sp;
    PostOptions opt;
    // Two deferred invoices, each with all its rows flagged; the plain
    // invoice of the fixture stays out.
    for (auto [day, doc] : {std::pair{5, "A/8"}, std::pair{6, "A/9"}}) {
        EntryBuffer e = purchaseInvoice(co->context(), Date::fromYmd(2026, 5, day), doc);
        // The flag marks the invoice as deferred VAT before it is saved.
        e.AIVASOSP = true;
        ASSERT_TRUE(saveEntry(co->context(), PostMode::New, e, opt));
    }

    // The report's preview is modal: it is read, then closed, from its loop.
    std::vector<std::string> texts;
    size_t pageCount = 0;
    int tries = 0;
    // Reposts itself until a preview is open, at most 1000 times; if none opens, pageCount stays 0
    // and texts stays empty, so the checks below fail instead of waiting for ever.
    std::function<void()> look = [&] {
        auto previews = print::OpenPreviews();
        if (previews.empty()) {
            if (++tries < 1000) kit::PostCallback(look);
            return;
        }
        const auto pages = previewPages();
        pageCount = pages.size();
        // Only the first page's texts are kept; the check on pageCount ensures there is no second
        // page.
        if (!pages.empty()) texts = pageTexts(pages.front());
        previews.back()->Close();
    };
    kit::PostCallback(look);
    EXPECT_TRUE(callRoutine("ELE_IVASOSP", {}).asBool());
    // The "nothing found" box was not shown this time.
    EXPECT_EQ(sp.last("info"), nullptr);
    EXPECT_EQ(pageCount, 1u);
    std::vector<std::string> notes;
    bool titled = false;
    for (const std::string& t : texts) {
        if (t == "Elenco movimenti con IVA Sospesa") titled = true;
        // Lines starting "Doc. A/" are the entries' descriptions; "A/1" is missing from them, and
        // each deferred invoice appears exactly once.
        if (t.starts_with("Doc. A/")) notes.push_back(t);
    }
    EXPECT_TRUE(titled);
    EXPECT_EQ(notes, (std::vector<std::string>{"Doc. A/8 del 05-05-2026 - ROSSI SPA",
                                               "Doc. A/9 del 06-05-2026 - ROSSI SPA"}));
}

}  // namespace
}  // namespace ctb::testing
