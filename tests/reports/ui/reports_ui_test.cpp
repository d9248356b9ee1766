// The annual reports driven through their routines: the dialogs confirmed
// or refused, the pages in the preview as the printer drew them.
#include <gtest/gtest.h>

#include <algorithm>

#include "kit/emf.h"
#include "kit/printer.h"
#include "kit/testing.h"
#include "print/preview.h"
#include "print/printer.h"
#include "print/services.h"
#include "reports/reports_fixture.h"
#include "reports/ui/routines.h"
#include "rt/clock.h"
#include "rt/routines.h"
#include "support/preview_fixture.h"
#include "support/scripted_prompts.h"

namespace ctb::testing {
namespace {

// Each test starts from the preview kit with the report routines registered and today pinned to
// 31-12-2026. That is the date in the balance heading the first test expects.
class ReportsUi : public PreviewKitTest {
protected:
    void SetUp() override {
        PreviewKitTest::SetUp();
        reports::ui::registerReportRoutines();
        setFixedToday(Date::fromYmd(2026, 12, 31));
    }
    static bool shows(const kit::EmfPage& p, const std::string& text) {
        // Only text records are matched, by their exact UTF-8 content.
        return std::any_of(p.records.begin(), p.records.end(), [&](const kit::DrawRecord& r) {
            return r.kind == kit::DrawRecord::Kind::Text && r.utf8 == text;
        });
    }
    static int count(const kit::EmfPage& p, kit::DrawRecord::Kind k) {
        return int(std::count_if(p.records.begin(), p.records.end(), [k](const kit::DrawRecord& r) { return r.kind == k; }));
    }
};

TEST_F(ReportsUi, BalanceConfirmedShowsBothPagesInThePreview) {
    ReportsCompany co;
    co.account("120001", "CASSA");
    co.account("420001", "VENDITE");
    co.entry(Date::fromYmd(2026, 3, 1), {{"120001", "D", "300"}, {"420001", "A", "300"}});
    // The dialog handler accepts the dialog by clicking its confirm button.
    harness->onDialog([](kit::HWND dlg) { ASSERT_TRUE(clickChild(dlg, "&CONFERMA")); });
    EXPECT_TRUE(callRoutine("BILA_BRW").asBool());
    auto pages = previewPages();
    // With sales of 300 and no costs, the report has a profit and two pages: the balance sheet and
    // the income statement.
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_TRUE(shows(pages[0], "SITUAZIONE PATRIMONIALE"));
    EXPECT_TRUE(shows(pages[0], "BILANCIO CONTABILE AL 31-12-2026"));
    EXPECT_TRUE(shows(pages[0], "UTILE D'ESERCIZIO"));
    EXPECT_TRUE(shows(pages[1], "CONTO ECONOMICO"));
    EXPECT_TRUE(shows(pages[1], "Pagina: 02/2026"));
}

TEST_F(ReportsUi, CertificatesDrawTheFormWithLinesAndNameTheEntryLeftOut) {
    ReportsCompany co;
    // Here no document date is passed, so the fixture uses the entry date, and the reference reads
    // "123 del 12-01-26".
    co.entry(Date::fromYmd(2026, 1, 12), {{kFornitori, "A", "1220", "F", 3},
                                          {kAcquisti, "D", "1000", "C", 0, 22, 22, "220"},
                                          {"220009", "D", "200"},
                                          {kCassa, "A", "200"}},
             "123");
    // Entry 2 has a withholding row but no supplier row, so it is left out of the certificates and
    // named in a message.
    co.entry(Date::fromYmd(2026, 1, 13), {{"220009", "D", "70"}, {kCassa, "A", "70"}});
    // ScriptedPrompts records every message box the routines show, so the test can count and read
    // them.
    ScriptedPrompts boxes;
    harness->onDialog([](kit::HWND dlg) { ASSERT_TRUE(clickChild(dlg, "&CONFERMA")); });
    EXPECT_TRUE(callRoutine("CERT_RAC").asBool());
    ASSERT_EQ(boxes.count("alert"), 1);   // the entry without supplier, named
    EXPECT_NE(boxes.last("alert")->text.find("Reg.N.      2 del 13-01-2026"), std::string::npos);
    auto pages = previewPages();
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_TRUE(shows(pages[0], "123 del 12-01-26"));
    EXPECT_TRUE(shows(pages[0], "RITENUTA"));
    // The minimum is 8 vertical bars, 3 table rules and 4 form rules. It is a lower bound, so
    // other line records can appear without failing the test.
    EXPECT_GE(count(pages[0], kit::DrawRecord::Kind::Line), 8 + 3 + 4);   // bars, table rules, form rules
    EXPECT_EQ(count(pages[0], kit::DrawRecord::Kind::RoundRect), 1);
}

TEST_F(ReportsUi, DialogsRefuseWhatIsMissing) {
    ReportsCompany co;
    ScriptedPrompts boxes;
    // "Singolo Fornitore" ticked, no supplier chosen.
    harness->onDialog([](kit::HWND dlg) {
        // The "Singolo Fornitore" control is ticked by a click 6 pixels from its left edge, at
        // mid-height, which lands on the box itself.
        kit::HWND box = findChildByText(dlg, "Singolo Fornitore");
        ASSERT_TRUE(box);
        kit::RECT r{};
        kit::GetClientRect(box, &r);
        kt::click(box, 6, (r.bottom - r.top) / 2);   // on the box itself
        kt::pump();
        // Confirming with no supplier chosen is refused with a message, and the dialog stays open,
        // so ESCI is then needed to close it.
        ASSERT_TRUE(clickChild(dlg, "&CONFERMA"));
        ASSERT_TRUE(clickChild(dlg, "&ESCI"));
    });
    EXPECT_TRUE(callRoutine("CERT_RAC").asBool());
    // Exactly one message means the refusal is the only box shown and nothing else was reported.
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, "ATTENZIONE: SELEZIONARE IL FORNITORE !");
    // No module chosen for the annual list.
    harness->onDialog([](kit::HWND dlg) {
        ASSERT_TRUE(clickChild(dlg, "&CONFERMA"));
        ASSERT_TRUE(clickChild(dlg, "&ESCI"));
    });
    // Confirming with no module chosen is refused in the same way, and the second message is
    // appended to the same ScriptedPrompts.
    EXPECT_TRUE(callRoutine("STA_ALLCF").asBool());
    ASSERT_EQ(boxes.shown.size(), 2u);
    EXPECT_EQ(boxes.shown[1].text, "Modulo Allegato non selezionato !");
    // Neither refused run opened a preview.
    EXPECT_TRUE(print::OpenPreviews().empty());
}

}  // namespace
}  // namespace ctb::testing
