// "Liquidazione I.V.A." driven through its routine: the dialog confirmed,
// the settlement page in the preview, the month stored.
#include <gtest/gtest.h>

#include "core/controls.h"
#include "core/dialog.h"
#include "core/meterbar.h"
#include "kit/emf.h"
#include "kit/printer.h"
#include "kit/testing.h"
#include "print/preview.h"
#include "print/services.h"
#include "rt/clock.h"
#include "rt/routines.h"
#include "support/layout_check.h"
#include "support/preview_fixture.h"
#include "registers/regwindow.h"
#include "vat/ui/liqiva.h"
#include "vat/ui/prgiva.h"
#include "vat/vat_fixture.h"

namespace ctb::testing {
namespace {

// Registers the VAT routines so callRoutine finds LIQ_IVA and PRGIVA_BRW, and fixes today at 20
// May 2026; the first test confirms the dialog as it opens and expects May's page.
class LiqIvaTest : public PreviewKitTest {
protected:
    void SetUp() override {
        PreviewKitTest::SetUp();
        vat::ui::registerVatRoutines();
        setFixedToday(Date::fromYmd(2026, 5, 20));
    }
};

TEST_F(LiqIvaTest, MonthConfirmedShowsThePageAndStoresTheSlot) {
    VatCompany co;
    // The routine reads the current company's settings, here monthly settlement with receipts kept
    // separate.
    CurrentCompany monthly(co.contextWith([](company::CompanySettings& s) {
        s.settlementFrequency = company::SettlementFrequency::Monthly;
        s.receiptsMode = company::ReceiptsMode::Separation;
    }));
    co.sale(Date::fromYmd(2026, 5, 3), "1000", "220");
    co.purchase(Date::fromYmd(2026, 5, 4), "500", "110");
    // The dialog is confirmed with its initial period, so the page shown is the fixed date's
    // month.
    harness->onDialog([](kit::HWND dlg) { ASSERT_TRUE(clickChild(dlg, "&CONFERMA")); });
    EXPECT_TRUE(callRoutine("LIQ_IVA").asBool());
    auto previews = print::OpenPreviews();
    ASSERT_EQ(previews.size(), 1u);
    const auto pages = previewPages();
    ASSERT_GE(pages.size(), 1u);
    // The preview's pages must match its device's page files one to one.
    ASSERT_EQ(pages.size(), previews.back()->oDevice->aMeta.size());   // every page file read
    const auto seen = pageTexts(pages.front());
    auto has = [&](const std::string& t) { return std::find(seen.begin(), seen.end(), t) != seen.end(); };
    EXPECT_TRUE(has("LIQUIDAZIONE IVA PERIODICA DEL MESE DI MAGGIO 2026"));
    EXPECT_TRUE(has("IMPOSTA DA VERSARE:"));
    // Sales VAT of 220 minus purchases VAT of 110 leaves 110, stored in slot 4, May.
    EXPECT_TRUE(has("110,00"));
    EXPECT_EQ(co.stored(2026).debit[4], D("110"));
}

// The progress box of the run: shown with the period's title whole on its
// label while the journal is read, its meter moving on to the end, and
// closed before the page shows.
TEST_F(LiqIvaTest, TheProgressBoxShowsThePeriodAndAdvances) {
    VatCompany co;
    CurrentCompany monthly(co.contextWith([](company::CompanySettings& s) {
        s.settlementFrequency = company::SettlementFrequency::Monthly;
        s.receiptsMode = company::ReceiptsMode::Separation;
    }));
    for (int day = 1; day <= 12; ++day) co.sale(Date::fromYmd(2026, 9, day), "100", "22");
    struct Seen {
        bool shown;
        std::string caption, text;
        int value;
        std::vector<std::string> faults;
    };
    std::vector<Seen> seen;
    // Each meter update that has a box records whether the box is visible, its caption, the label
    // text, the meter value and any layout faults.
    core::setMeterBarWatch([&](const core::MeterBar& m) {
        const kit::HWND box = m.oDialog ? m.oDialog->hWnd : nullptr;
        if (!box) return;
        seen.push_back({kit::IsWindowVisible(box), kit::GetWindowText(box), kit::GetWindowText(m.oSay->hWnd),
                        m.oMeter->nValue, layoutFaults(box)});
    });
    // Set to September, so the label must show the September title.
    setFixedToday(Date::fromYmd(2026, 9, 20));
    harness->onDialog([](kit::HWND dlg) { ASSERT_TRUE(clickChild(dlg, "&CONFERMA")); });
    const bool ran = callRoutine("LIQ_IVA").asBool();
    // The watch is cleared before the checks so it stops writing into seen once this run is over.
    core::setMeterBarWatch({});
    EXPECT_TRUE(ran);
    ASSERT_GE(seen.size(), 2u);   // shown, then moved on (every 4096 rows read and at the end)
    int last = 0;
    for (const Seen& s : seen) {
        EXPECT_TRUE(s.shown);
        EXPECT_EQ(s.caption, "Liquidazione I.V.A. Periodica");
        EXPECT_EQ(s.text, "LIQUIDAZIONE IVA PERIODICA DEL MESE DI SETTEMBRE 2026");
        EXPECT_GE(s.value, last);
        last = s.value;
        EXPECT_TRUE(s.faults.empty()) << ::testing::PrintToString(s.faults);
    }
    // The meter starts at 1 and ends at 100, never going back in between.
    EXPECT_EQ(seen.front().value, 1);
    EXPECT_EQ(seen.back().value, 100);
    for (const auto& w : core::GETALLWIN())   // closed before the page shows
        EXPECT_FALSE(w && w->hWnd && w->cTitle() == "Liquidazione I.V.A. Periodica" && kit::IsWindowVisible(w->hWnd));
    EXPECT_EQ(print::OpenPreviews().size(), 1u);
}

}  // namespace
}  // namespace ctb::testing

namespace ctb::testing {
namespace {

// Whether a window under `parent` shows a text containing `part`.
bool showsText(kit::HWND parent, const std::string& part) {
    // Searches depth first through the children and their siblings; the first match returns.
    for (kit::HWND c = kit::GetWindow(parent, kit::GW_CHILD); c; c = kit::GetWindow(c, kit::GW_HWNDNEXT)) {
        if (kit::GetWindowText(c).find(part) != std::string::npos) return true;
        if (showsText(c, part)) return true;
    }
    return false;
}

TEST_F(LiqIvaTest, ProgressivesWindowShowsTheStoredSlot) {
    VatCompany co;
    co.sale(Date::fromYmd(2026, 4, 3), "1000", "220");
    co.run.period = vat::regularPeriod(4);
    // April is settled directly, so the progressives hold April's debit of 220 before the window
    // opens.
    ASSERT_TRUE(vat::settlePeriod(co.ctx(), co.run, co.s).ok());
    ASSERT_TRUE(callRoutine("PRGIVA_BRW").asBool());
    auto d = registers::lastListWindow();
    ASSERT_TRUE(d && d->wnd());
    keep(d->wnd()->hWnd);
    EXPECT_EQ(d->wnd()->GetText(), "PROGRESSIVI IVA - [ 1 Progressivi ]");
    bool shown = false;
    harness->onDialog([&](kit::HWND dlg) {
        // The dialog must show both 220,00 and APRILE; it is closed through ESCI either way.
        shown = showsText(dlg, "220,00") && showsText(dlg, "APRILE");
        ASSERT_TRUE(clickChild(dlg, "&ESCI"));
    });
    // kShow opens the progressives of the list window for viewing only.
    EXPECT_TRUE(vat::ui::progressivesDialog(registers::kShow, d));
    EXPECT_TRUE(shown);
}

}  // namespace
}  // namespace ctb::testing
