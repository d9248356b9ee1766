// The statutory books through their routines: each dialog confirmed puts its
// print in the preview; the VAT register's dialog refuses a missing type and
// stays open; a stale journal book is renumbered before it prints, or not
// printed at all.
#include <gtest/gtest.h>

#include "books/books_fixture.h"
#include "books/journalbook.h"
#include "books/ui/books.h"
#include "books/ui/routines.h"
#include "kit/emf.h"
#include "kit/printer.h"
#include "kit/testing.h"
#include "print/preview.h"
#include "print/services.h"
#include "report/rptdialog.h"
#include "rt/clock.h"
#include "rt/routines.h"
#include "support/preview_fixture.h"
#include "support/scripted_prompts.h"

namespace ctb::testing {
namespace {

class BooksUiTest : public PreviewKitTest {
protected:
    void SetUp() override {
        PreviewKitTest::SetUp();
        books::ui::registerBooksRoutines();
        setFixedToday(Date::fromYmd(2026, 3, 20));
    }
    void TearDown() override {
        report::UseReportDialog(false);
        PreviewKitTest::TearDown();
    }
    // The texts of every page of the last preview; empty when none is open.
    static std::vector<std::string> previewTexts(size_t* pages = nullptr) {
        std::vector<std::string> seen;
        auto previews = print::OpenPreviews();
        if (previews.empty()) return seen;
        auto& meta = previews.back()->oDevice->aMeta;
        if (pages) *pages = meta.size();
        for (auto& page : previewPages())
            for (auto& t : pageTexts(page)) seen.push_back(t);
        return seen;
    }
    // The lines of the last preview's pages that are not horizontal, and
    // whether a blank text went into them.
    static size_t previewSlopes(bool* blankText) {
        size_t n = 0;
        *blankText = false;
        for (auto& page : previewPages())
            for (auto& r : page.records) {
                if (r.kind == kit::DrawRecord::Kind::Text && r.utf8.empty()) *blankText = true;
                if (r.kind == kit::DrawRecord::Kind::Line && r.points.size() == 2 && r.points[0].y != r.points[1].y)
                    ++n;
            }
        return n;
    }
    static bool contains(const std::vector<std::string>& t, const std::string& part) {
        for (auto& s : t)
            if (s.find(part) != std::string::npos) return true;
        return false;
    }
    void confirmEachDialog() {
        harness->onDialog([](kit::HWND dlg) { ASSERT_TRUE(clickChild(dlg, "&CONFERMA")); });
    }
};

TEST_F(BooksUiTest, EachPrintFromItsRoutineReachesThePreview) {
    BooksCompany co;
    co.sale(Date::fromYmd(2026, 3, 5), 1, "122.00", {{"100.00", "22.00", 22}});
    co.entry({.date = Date::fromYmd(2026, 3, 6), .note = "versamento"},
             {{.conto = kCassa, .segno = "D", .amount = "50.00"}, {.conto = kRicavi, .segno = "A", .amount = "50.00"}});
    const struct {
        const char* routine;
        const char* title;
        const char* body;
        size_t slopes;   // the journal's two vertical rules and the stroke; the listing's stroke
    } cases[] = {{"STA_LBGIO", "LIBRO GIORNALE DAL 01-03-2026 AL 31-03-2026", "TOTALE PROGRESSIVO:", 3},
                 {"STA_COSRI", "COSTI E RICAVI DAL 01-03-2026 AL 31-03-2026", "versamento", 1}};
    for (auto& c : cases) {
        confirmEachDialog();
        EXPECT_TRUE(callRoutine(c.routine).asBool()) << c.routine;
        kit::testing::pump();
        const auto seen = previewTexts();
        EXPECT_TRUE(contains(seen, c.title)) << c.routine;
        EXPECT_TRUE(contains(seen, c.body)) << c.routine;
        // The lines that are not horizontal reach the page; blank texts do not.
        bool blank = true;
        EXPECT_EQ(previewSlopes(&blank), c.slopes) << c.routine;
        EXPECT_FALSE(blank) << c.routine;
        for (auto& p : print::OpenPreviews()) p->Close();
        kit::testing::pump();
    }
}

// The listing goes through the report engine, whose preview is modal: the
// routine returns only once the preview is closed, so the pages are read and
// the preview closed from inside its loop, as a user would.
TEST_F(BooksUiTest, ListingFromItsRoutineRunsToTheModalPreview) {
    BooksCompany co;
    co.sale(Date::fromYmd(2026, 3, 5), 1, "122.00", {{"100.00", "22.00", 22}});
    co.entry({.date = Date::fromYmd(2026, 3, 6), .note = "versamento"},
             {{.conto = kCassa, .segno = "D", .amount = "50.00"}, {.conto = kRicavi, .segno = "A", .amount = "50.00"}});
    // As in the program: the report's progress dialog, which ends by itself.
    report::UseReportDialog(true);
    confirmEachDialog();
    harness->onDialog([](kit::HWND) {});
    std::vector<std::string> seen;
    size_t pages = 0;
    auto watching = std::make_shared<bool>(true);
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [&, watching, weak = std::weak_ptr<std::function<void()>>(poll)] {
        if (!*watching) return;
        if (print::OpenPreviews().empty()) {
            if (auto again = weak.lock()) kit::PostCallback(*again);
            return;
        }
        *watching = false;
        seen = previewTexts(&pages);
        print::OpenPreviews().back()->Close();
    };
    kit::PostCallback(*poll);
    EXPECT_TRUE(callRoutine("STA_PNT").asBool());
    *watching = false;
    ASSERT_EQ(harness->dialogs().size(), 2u);
    EXPECT_EQ(harness->dialogs()[1].caption, "Stampa Prima Nota");   // the progress, gone before the preview
    kit::testing::pump();
    EXPECT_TRUE(print::OpenPreviews().empty());
    EXPECT_EQ(pages, 1u);
    EXPECT_TRUE(contains(seen, "Stampa Prima Nota dal 01-03-2026 al 31-03-2026"));
    EXPECT_TRUE(contains(seen, "versamento"));
    EXPECT_TRUE(contains(seen, "122,00"));
}

TEST_F(BooksUiTest, RegisterDialogRefusesAMissingTypeAndStaysOpen) {
    BooksCompany co;
    ScriptedPrompts prompts;
    harness->onDialog([](kit::HWND dlg) {
        ASSERT_TRUE(clickChild(dlg, "&CONFERMA"));   // no type chosen: refused
        ASSERT_TRUE(clickChild(dlg, "&ESCI"));
    });
    EXPECT_TRUE(callRoutine("STA_RGIVA").asBool());
    ASSERT_NE(prompts.last("info"), nullptr);
    EXPECT_EQ(prompts.last("info")->text, "Tipo di Registro IVA non selezionato !");
    EXPECT_TRUE(print::OpenPreviews().empty());
}

TEST_F(BooksUiTest, RegisterRunShowsTheRegisterAndTheWarningOfEntriesWithoutProtocol) {
    BooksCompany co;
    co.sale(Date::fromYmd(2026, 3, 5), 1, "122.00", {{"100.00", "22.00", 22}});
    co.sale(Date::fromYmd(2026, 3, 6), 0, "61.00", {{"50.00", "11.00", 22}});
    ScriptedPrompts prompts;
    books::RegisterChoice c{Date::fromYmd(2026, 3, 1), Date::fromYmd(2026, 3, 31), "V", 1, 1, 2026};
    EXPECT_TRUE(books::ui::printVatRegisters(c));
    kit::testing::pump();
    size_t pages = 0;
    const auto seen = previewTexts(&pages);
    EXPECT_EQ(pages, 2u);
    EXPECT_TRUE(contains(seen, "REGISTRO IVA VENDITE N. 1 DAL 01-03-2026 AL 31-03-2026"));
    EXPECT_TRUE(contains(seen, "RIEPILOGO REGISTRO IVA"));
    ASSERT_NE(prompts.last("alert"), nullptr);
    EXPECT_NE(prompts.last("alert")->text.find("senza numero di protocollo"), std::string::npos);
}

TEST_F(BooksUiTest, StaleJournalBookIsRenumberedBeforeItPrintsOrNotPrinted) {
    BooksCompany co;
    const Date d10 = Date::fromYmd(2026, 3, 10), d12 = Date::fromYmd(2026, 3, 12);
    co.entry({.date = d10}, {{.conto = kCassa, .amount = "5"}, {.conto = kRicavi, .segno = "A", .amount = "5"}});
    co.entry({.date = d12}, {{.conto = kCassa, .amount = "7"}, {.conto = kRicavi, .segno = "A", .amount = "7"}});
    // Posted in the past after the numbering: no line numbers, the later rows out of step.
    co.entry({.date = Date::fromYmd(2026, 3, 11)},
             {{.conto = kCassa, .amount = "1", .prognum = 0}, {.conto = kRicavi, .segno = "A", .amount = "1", .prognum = 0}});
    books::BookChoice c{books::BookKind::Journal, Date::fromYmd(2026, 3, 1), Date::fromYmd(2026, 3, 31), 1, 2026};
    {
        ScriptedPrompts refuse;
        refuse.answer = false;
        EXPECT_FALSE(books::ui::printBookRun(c));
        EXPECT_EQ(refuse.count("yesNo"), 1);
        EXPECT_TRUE(print::OpenPreviews().empty());
        EXPECT_FALSE(*books::journalNumbered(co.context(), {}));
    }
    ScriptedPrompts accept;
    accept.answer = true;
    EXPECT_TRUE(books::ui::printBookRun(c));
    kit::testing::pump();
    EXPECT_EQ(accept.count("yesNo"), 1);
    EXPECT_TRUE(*books::journalNumbered(co.context(), {}));
    const auto seen = previewTexts();
    // The rows of the 11th now carry 3 and 4, those of the 12th 5 and 6.
    for (const char* n : {"1", "2", "3", "4", "5", "6"}) EXPECT_TRUE(std::find(seen.begin(), seen.end(), n) != seen.end()) << n;
    // A sound book is printed without a question.
    for (auto& p : print::OpenPreviews()) p->Close();
    kit::testing::pump();
    ScriptedPrompts again;
    EXPECT_TRUE(books::ui::printBookRun(c));
    EXPECT_EQ(again.count("yesNo"), 0);
}

}  // namespace
}  // namespace ctb::testing
