// The layout of every window of the program as it opens: controls inside
// their window and their frames, captions that fit (measured with each
// control's font), list headings that do not run into one another.  Each
// window is opened by its menu routine through the harness over a seeded
// company and measured while up; a register's list window (or grid window:
// agenda, journal list) is measured and then its record dialog, opened by
// its "Nuovo" button; the archive check's box is measured while it works.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <optional>

#include "accounts/ui/routines.h"
#include "app/ui/configdlg.h"
#include "app/ui/indici.h"
#include "assets/ui/cespiti.h"
#include "books/ui/routines.h"
#include "closing/ui/routines.h"
#include "core/mainframe.h"
#include "core/controls.h"
#include "core/meterbar.h"
#include "tables/genarc.h"
#include "company/ui/agenda.h"
#include "company/ui/aziende.h"
#include "company/ui/comuni.h"
#include "dbf/engine.h"
#include "export/ui/ipsoa.h"
#include "journal/pnota.h"
#include "kit/msgbox.h"
#include "journal/ui/corrispe.h"
#include "journal/ui/pnotabrw.h"
#include "journal/ui/pnotaget.h"
#include "ledger/mastrino.h"
#include "ledger/ui/routines.h"
#include "registers/regwindow.h"
#include "registers/xbrw.h"
#include "reports/ui/routines.h"
#include "rt/password.h"
#include "rt/prompt.h"
#include "rt/routines.h"
#include "support/guards.h"
#include "support/layout_check.h"
#include "support/preview_fixture.h"
#include "support/seeded_company.h"
#include "vat/ui/liqiva.h"

using namespace ctb;
using namespace ctb::kit;

namespace {

class WindowLayout : public ctb::testing::LayoutTest {
protected:
    static void SetUpTestSuite() {
        journal::registerJournalRoutines();
        company::ui::registerComuniRoutines();
        company::ui::registerAgendaRoutines();
        app::registerConfigRoutines();
        company::ui::registerAziendeRoutines();
        accounts::ui::registerRegisterRoutines();
        journal::ui::registerJournalListRoutines();
        journal::ui::registerReceiptsRoutines();
        journal::ui::registerEntryDialogRoutines();
        assets::ui::registerAssetRoutines();
        ipsoa::ui::registerExportRoutines();
        vat::ui::registerVatRoutines();
        ledger::ui::registerLedgerRoutines();
        books::ui::registerBooksRoutines();
        reports::ui::registerReportRoutines();
        closing::ui::registerClosingRoutines();
    }
    void SetUp() override {
        LayoutTest::SetUp();
        company.emplace();
    }
    void TearDown() override {
        if (auto d = registers::lastListWindow())
            if (d->wnd()) DestroyWindow(d->wnd()->hWnd);
        dbf::closeAll();
        LayoutTest::TearDown();
        company.reset();
    }
    // The register's "Nuovo" button on the bar of `list`.
    static HWND newButton(HWND list) {
        for (HWND c : GetChildren(list)) {
            if (GetClassName(c) == "TBTNBMP" && GetWindowText(c).rfind("Nuov", 0) == 0) return c;
            if (HWND in = newButton(c)) return in;
        }
        return nullptr;
    }
    // The button's action, as a click on it runs it.
    static void clickBar(HWND b) {
        if (auto* btn = dynamic_cast<controls::TBtnBmp*>(core::OWNDFROMHWND(b).get())) (void)btn->Click();
    }
    std::optional<ctb::testing::SeededCompany> company;
};

// The dialogs the menu opens, by their routines.
struct DialogRoutine {
    const char* routine;
    std::vector<Value> args;
};
const std::vector<DialogRoutine>& dialogRoutines() {
    static const std::vector<DialogRoutine> rows = {
        {"CMB_DATA", {}},    {"PNOTA_GET", {Value(1)}}, {"CORRISPE", {}},  {"PART_RIO", {}},
        {"PAPE_CLFR", {}},   {"LIQ_IVA", {}},           {"BILA_BRW", {}},  {"STA_RGIVA", {}},
        {"STA_LBGIO", {}},   {"STA_PNT", {}},   {"STA_ALLCF", {}},
        {"RIE_IRPEF", {}},   {"RIE_IRAP", {}},          {"CERT_RAC", {}},  {"STA_COSRI", {}},
        {"EXP_IPS", {}},     {"SEL_GES", {}},           {"CMB_GES", {}},
    };
    return rows;
}

TEST_F(WindowLayout, EveryDialogIsLaidOutInsideItsFrames) {
    for (const auto& r : dialogRoutines()) {
        SCOPED_TRACE(r.routine);
        ASSERT_TRUE(findRoutine(r.routine)) << r.routine;
        EXPECT_EQ(harness->pending(), 0u) << "no dialog before " << r.routine;
        bool opened = false;
        for (const std::string& f : measured([&] { (void)callRoutine(r.routine, r.args); },
                                             [&](HWND) { opened = true; }))
            ADD_FAILURE() << r.routine << ": " << f;
        EXPECT_TRUE(opened) << r.routine << " opens no dialog";
        kt::pump();
    }
}

// A group frame's caption is drawn on its top edge: no control lies over
// it; a drop-down list shows its items whole.
TEST_F(WindowLayout, GroupCaptionsAndListItemsAreWhole) {
    for (const auto& r : dialogRoutines()) {
        SCOPED_TRACE(r.routine);
        std::vector<std::string> faults;
        harness->onDialog([&](HWND dlg) {
            for (std::string& f : ctb::testing::groupCaptionFaults(dlg))
                faults.push_back(GetWindowText(dlg) + ": " + f);
            kt::pressKey(VK_ESCAPE);
        });
        (void)callRoutine(r.routine, r.args);
        for (const std::string& f : faults) ADD_FAILURE() << r.routine << ": " << f;
        kt::pump();
    }
}

TEST_F(WindowLayout, EveryListWindowAndItsRecordDialog) {
    // The main window of a 1280x800 screen, the list windows its children
    // at the size they open in.
    core::TWindow::NewArgs fa;
    fa.lPixel = true;
    fa.nBottom = 781;
    fa.nRight = 1280;
    fa.cTitle = "Contabilit\xE0";
    auto frame = core::TMdiFrame::New(fa);
    ShowWindow(frame->hWnd, SW_SHOWNORMAL);
    MoveWindow(frame->hWnd, 0, 0, 1280, 781);
    kt::pump();
    core::setMainFrame(frame);
    struct Unset {
        ~Unset() { core::setMainFrame(nullptr); }
    } unset;
    // The program folder's own tables (companies, agenda).
    ASSERT_GT(tables::prepareProgramTables(true), 0);
    for (const char* routine : {"CLI_BRW", "FOR_BRW", "CES_BRW", "PIA_BRW", "CAU_BRW", "IVA_BRW",
                                "REGIVA_BRW", "PRGIVA_BRW", "AZI_BRW", "AGIM_BRW", "PNOTA_BRW"}) {
        SCOPED_TRACE(routine);
        ASSERT_TRUE(findRoutine(routine)) << routine;
        (void)callRoutine(routine, {});
        kt::pump();
        // A register's list window, or a grid window (agenda, journal list).
        HWND list = nullptr;
        if (auto d = registers::lastListWindow(); d && d->wnd()) list = d->wnd()->hWnd;
        if (auto x = registers::lastXbrwWindow(); x && x->wnd() && x->wnd()->hWnd) list = x->wnd()->hWnd;
        if (!list) {
            ADD_FAILURE() << routine << ": no list window";
            continue;
        }
        for (const std::string& f : ctb::testing::layoutFaults(list)) ADD_FAILURE() << routine << ": " << f;
        HWND b = newButton(list);
        EXPECT_TRUE(b) << routine << ": no \"Nuovo\" button";
        if (b) {
            bool opened = false;
            for (const std::string& f : measured([&] { clickBar(b); }, [&](HWND) { opened = true; }))
                ADD_FAILURE() << routine << ": " << f;
            EXPECT_TRUE(opened) << routine << ": \"Nuovo\" opens no dialog";
        }
        DestroyWindow(list);
        kt::pump();
        // The last child closed may have asked the program to end: no
        // loop runs to take the request, and the next dialog's would.
        DiscardQuit();
    }
    DestroyWindow(frame->hWnd);
    kt::pump();
}

// The progress boxes measured at every text and step they show: the VAT
// settlement's (the longest month's title), the ledger's (an account and a
// customer with descriptions as long as their fields, on more than one
// line) and the box itself given a text longer than the screen is wide.
TEST_F(WindowLayout, EveryProgressBoxShowsItsWholeText) {
    const Prompts before = prompts();
    core::installMeterBar();   // the scans' boxes, as the program shows them
    std::map<std::string, std::set<std::string>> faults;
    std::set<std::string> texts;
    core::setMeterBarWatch([&](const core::MeterBar& m) {
        if (!m.oDialog || !m.oDialog->hWnd) return;
        const std::string caption = GetWindowText(m.oDialog->hWnd);
        texts.insert(GetWindowText(m.oSay->hWnd));
        for (std::string& f : ctb::testing::layoutFaults(m.oDialog->hWnd)) faults[caption].insert(std::move(f));
    });
    kt::setToday(Date::fromYmd(2026, 9, 20));
    ctb::testing::installOfficePrinter();
    print::InstallPrinting();
    harness->onDialog([](HWND dlg) { ASSERT_TRUE(clickChild(dlg, "&CONFERMA")); });
    (void)callRoutine("LIQ_IVA", {});
    for (auto& p : print::OpenPreviews()) p->Close();
    kt::pump();
    kit::RemoveFakePrinters();

    ledger::LedgerSelection sel;
    sel.ACODCON = ctb::testing::kClienti;
    sel.ADESCON = "CREDITI VERSO CLIENTI NAZIONALI ED ESTERI";
    sel.ACODCF = 5;
    sel.ADESCF = "BIANCHI COSTRUZIONI E RISTRUTTURAZIONI SRL";
    sel.NPER = 3;
    sel.AINIZ = Date::fromYmd(2026, 1, 1);
    sel.AFINE = Date::fromYmd(2026, 12, 31);
    ASSERT_TRUE(ledger::buildLedger(company::current(), sel).ok());

    std::string words;
    for (int i = 0; i < 40; ++i) words += "PAROLA" + std::to_string(i) + " ";
    core::MeterBar m = core::METERBAR("Prova", words);
    m.End();
    core::setMeterBarWatch({});
    prompts().meterShow = before.meterShow;
    prompts().meterSet = before.meterSet;
    prompts().meterHide = before.meterHide;
    kt::resetClock();

    EXPECT_TRUE(texts.count("LIQUIDAZIONE IVA PERIODICA DEL MESE DI SETTEMBRE 2026")) << ::testing::PrintToString(texts);
    bool ledgerSeen = false;
    for (const std::string& t : texts) ledgerSeen |= t.find("BIANCHI COSTRUZIONI E RISTRUTTURAZIONI SRL") != std::string::npos;
    EXPECT_TRUE(ledgerSeen) << ::testing::PrintToString(texts);
    EXPECT_TRUE(texts.count(words));
    for (const auto& [caption, fs] : faults)
        for (const std::string& f : fs) ADD_FAILURE() << caption << ": " << f;
}

// The utility windows: "Configurazione" behind the administrator password,
// and the "Verifica Archivi" box measured at every text it shows while it
// works.
TEST_F(WindowLayout, ConfigurationAndTheArchiveCheckBox) {
    ASSERT_TRUE(setAdminPassword("chiave"));
    harness->onDialog([](HWND) {
        kt::typeText("chiave");
        kt::pressKey(VK_RETURN);
    });
    bool opened = false;
    for (const std::string& f : measured([] { (void)callRoutine("CFG_PRG", {}); }, [&](HWND) { opened = true; }))
        ADD_FAILURE() << "Configurazione: " << f;
    EXPECT_TRUE(opened) << "Configurazione opens no dialog";

    ASSERT_GT(tables::prepareProgramTables(true), 0);   // the program folder's own tables
    kit::installPrompts();   // the check's questions and report as boxes
    app::installMaintenanceBox();
    auto& ui = tables::maintenanceUi();
    const auto say = ui.say;
    std::set<std::string> faults;
    int measures = 0;
    ui.say = [&](const std::string& text) {
        say(text);
        for (const auto& w : core::GETALLWIN())
            if (w && w->hWnd && w->isDialog() && w->cTitle() == "Verifica Archivi") {
                ++measures;
                for (std::string& f : ctb::testing::layoutFaults(w->hWnd)) faults.insert(std::move(f));
            }
    };
    harness->yes().ok();   // "Confermi Verifica Archivi ...", the closing report
    EXPECT_TRUE(app::checkArchives());
    tables::maintenanceUi() = {};
    EXPECT_GT(measures, 0) << "the box was never seen";
    for (const std::string& f : faults) ADD_FAILURE() << "Verifica Archivi: " << f;
}

}  // namespace
