// The agenda window end to end (add, modify, delete, search, an empty due
// date refused) and the due appointments shown at start-up on a set day.
#include <gtest/gtest.h>

#include "browse/wbrowse.h"
#include "company/agenda.h"
#include "tables/genarc.h"
#include "tables/schema.h"
#include "company/ui/agenda.h"
#include "core/mainframe.h"
#include "core/controls.h"
#include "core/window.h"
#include "grid/xbrowse.h"
#include "kit/messages.h"
#include "registers/xbrw.h"
#include "rt/routines.h"
#include "rt/text.h"
#include "support/guards.h"
#include "support/temp_company.h"
#include "support/window_fixture.h"

using namespace ctb;
using namespace ctb::company;
using namespace ctb::tables;
using namespace ctb::kit;

namespace {

Date d(const char* text) { return *Date::parse(text); }

class AgendaWindow : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        company.emplace();
        const TableDef* t = findTable("IMPEGNI");
        ASSERT_GE(createTable(*t, {}, true), 1);
        add("12-03-2013", false, "Telefonare a Rossi", "per il bilancio");
        add("20-12-2026", true, "Scadenza IVA", "");
        add("05-01-2020", true, "Rinnovo dominio", "");
        ASSERT_EQ(rebuildIndex(*t, {}).value_or(-1L), 3);
        ui::registerAgendaRoutines();
    }
    void TearDown() override {
        if (p && p->wnd()) DestroyWindow(p->wnd()->hWnd);
        p.reset();
        dbf::closeAll();
        KitTest::TearDown();
        company.reset();
    }
    void add(const char* due, bool yearly, const char* des1, const char* des2) {
        ctb::testing::addRecord(agendaFile(), {{"SCADENZA", Value(d(due))},
                                               {"RIPETI", Value(yearly)},
                                               {"DES1", Value(std::string(des1))},
                                               {"DES2", Value(std::string(des2))}});
    }
    void openWindow() {
        ASSERT_TRUE(callRoutine("AGIM_BRW", {}).asBool());
        p = registers::lastXbrwWindow();
        ASSERT_TRUE(p);
    }
    // The rows the grid shows: due date, description, repetition.
    std::vector<std::string> shown() {
        auto* g = p->grid();
        g->Refresh();
        std::vector<std::string> out;
        for (size_t i = 1; i < g->aShown.size(); ++i)
            out.push_back(alltrim(g->aShown[i][0]) + "|" + alltrim(g->aShown[i][1]) + "|" + alltrim(g->aShown[i][2]));
        return out;
    }
    void search(const std::string& text) {
        harness->onDialog([text](HWND dlg) {
            EXPECT_EQ(GetWindowText(dlg), "Ricerca Agenda Impegni");
            kt::typeText(text);
            EXPECT_TRUE(clickChild(dlg, "&CERCA"));
        });
        kt::pressKey(VK_F8, kt::None, p->grid()->hWnd);
    }
    std::optional<ctb::testing::TempCompany> company;
    registers::XbrwPtr p;
};

TEST_F(AgendaWindow, AddModifyDeleteAndSearch) {
    openWindow();
    EXPECT_EQ(p->wnd()->GetText(), "Agenda Impegni");
    EXPECT_EQ(p->grid()->aShown.at(0), (std::vector<std::string>{"Scadenza", "Descrizione", "Ripeti"}));
    EXPECT_EQ(shown(), (std::vector<std::string>{"12-03-2013|Telefonare a Rossi per il bilancio|",
                                                 "05-01-2020|Rinnovo dominio|Ripetizione",
                                                 "20-12-2026|Scadenza IVA|Ripetizione"}));
    HWND g = p->grid()->hWnd;
    // F1: an empty due date is refused; then a yearly appointment is saved.
    harness->onDialog([](HWND dlg) {
        EXPECT_EQ(GetWindowText(dlg), "Nuova Agenda Impegni");
        EXPECT_TRUE(clickChild(dlg, "&SALVA"));   // the empty date keeps the dialog open
        EXPECT_TRUE(IsWindow(dlg));
        kt::typeText("01022027");
        kt::pressKey(VK_TAB);
        kt::typeText("Assemblea soci");
        kt::pressKey(VK_TAB);
        kt::typeText("ore 10");
        EXPECT_TRUE(clickChild(dlg, "Ripetizione Impegno Annuale"));
        EXPECT_TRUE(clickChild(dlg, "&SALVA"));
    });
    harness->ok();
    kt::pressKey(VK_F1, kt::None, g);
    EXPECT_EQ(harness->boxes().back().text, "Agenda Impegni Salvata !");
    EXPECT_EQ(shown().back(), "01-02-2027|Assemblea soci ore 10|Ripetizione");
    // F2 on the first row: the second line changed.
    kt::pressKey(VK_HOME, kt::None, g);
    harness->onDialog([](HWND dlg) {
        EXPECT_EQ(GetWindowText(dlg), "Modifica Agenda Impegni");
        kt::pressKey(VK_TAB);
        kt::pressKey(VK_TAB);
        kt::pressKey(VK_END, kt::Shift);
        kt::pressKey(VK_DELETE);
        kt::typeText("entro venerdi");
        EXPECT_TRUE(clickChild(dlg, "&AGGIORNA"));
    });
    harness->ok();
    kt::pressKey(VK_F2, kt::None, g);
    EXPECT_EQ(harness->boxes().back().text, "Modifiche Salvate !");
    EXPECT_EQ(shown().front(), "12-03-2013|Telefonare a Rossi entro venerdi|");
    // Text search: the first description line in any case; a date; a
    // number shows everything (no numeric column); a quote is a character.
    search("rossi");
    EXPECT_EQ(shown(), (std::vector<std::string>{"12-03-2013|Telefonare a Rossi entro venerdi|"}));
    search("20-12-2026");
    EXPECT_EQ(shown(), (std::vector<std::string>{"20-12-2026|Scadenza IVA|Ripetizione"}));
    search("12");
    EXPECT_EQ(shown().size(), 4u);
    search("\"ROSSI");
    EXPECT_TRUE(shown().empty());
    search("");
    EXPECT_EQ(shown().size(), 4u);
    // F3 deletes the current appointment.
    kt::pressKey(VK_END, kt::None, g);
    harness->onDialog([](HWND dlg) {
        EXPECT_EQ(GetWindowText(dlg), "Cancella Agenda Impegni");
        EXPECT_TRUE(clickChild(dlg, "&CANCELLA"));
    });
    harness->ok();
    kt::pressKey(VK_F3, kt::None, g);
    EXPECT_EQ(harness->boxes().back().text, "Agenda Impegni Cancellata !");
    EXPECT_EQ(shown().size(), 3u);
    EXPECT_EQ(shown().back(), "20-12-2026|Scadenza IVA|Ripetizione");
}

// Inside the program's frame the agenda is an MDI child: it opens from a
// click of a bar button and its grid takes the focus.
TEST_F(AgendaWindow, OpensAsAChildOfTheFrame) {
    core::TWindow::NewArgs fa;
    fa.lPixel = true;
    fa.nBottom = 600;
    fa.nRight = 900;
    fa.cTitle = "Frame";
    auto frame = core::TMdiFrame::New(fa);
    ShowWindow(frame->hWnd, SW_SHOWNORMAL);
    core::setMainFrame(frame);
    struct Unset {
        ~Unset() { core::setMainFrame(nullptr); }
    } unset;
    openWindow();
    EXPECT_TRUE(dynamic_cast<core::TMdiChild*>(p->wnd()));
    kt::pump();
    EXPECT_EQ(GetFocus(), p->grid()->hWnd);
    EXPECT_EQ(shown().size(), 3u);
    DestroyWindow(p->wnd()->hWnd);
    DestroyWindow(frame->hWnd);
    // Closing the main window may have asked the program to end: the
    // request is taken here, so that the next test's loops run.
    PostQuitMessage(0);
    (void)RunMessageLoop();
}

TEST_F(AgendaWindow, DueAppointmentsAtStart) {
    ctb::testing::ScopedClock clock;
    // 27 December: the yearly 5 January falls next year, within ten days.
    kt::setToday(d("27-12-2026"));
    std::vector<std::string> rows;
    harness->onDialog([&rows](HWND dlg) {
        EXPECT_EQ(GetWindowText(dlg), "IMPEGNI IMMINENTI dal 27-12-2026 al 06-01-2027");
        for (HWND c = GetWindow(dlg, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
            if (auto* l = dynamic_cast<browse::TWBrowse*>(core::OWNDFROMHWND(c).get())) {
                l->Display();
                for (const auto& r : l->aShown) rows.push_back(alltrim(r.at(0)) + "|" + alltrim(r.at(1)));
            }
        EndDialog(dlg, IDOK);
    });
    EXPECT_TRUE(callRoutine("AGIM_IMM", {}).asBool());
    EXPECT_EQ(rows, (std::vector<std::string>{"Scadenza|Descrizione", "05-01-2027|Rinnovo dominio"}));
    // Nothing due: no dialog.
    kt::setToday(d("01-06-2026"));
    EXPECT_TRUE(ui::showDueAppointments());
    EXPECT_EQ(harness->dialogs().size(), 1u);
}

}  // namespace
