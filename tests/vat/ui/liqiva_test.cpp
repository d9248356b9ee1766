// "Liquidazione I.V.A." driven through its routine: the dialog confirmed,
// the settlement page in the preview, the month stored.
#include <gtest/gtest.h>

#include "kit/emf.h"
#include "kit/printer.h"
#include "kit/testing.h"
#include "print/preview.h"
#include "print/services.h"
#include "rt/clock.h"
#include "rt/routines.h"
#include "support/preview_fixture.h"
#include "registers/regwindow.h"
#include "vat/ui/liqiva.h"
#include "vat/ui/prgiva.h"
#include "vat/vat_fixture.h"

namespace ctb::testing {
namespace {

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
    CurrentCompany monthly(currentWith([](company::CompanySettings& s) {
        s.settlementPeriod = "M";
        s.receiptsMode = "S";
    }));
    co.sale(Date::fromYmd(2026, 5, 3), "1000", "220");
    co.purchase(Date::fromYmd(2026, 5, 4), "500", "110");
    harness->onDialog([](kit::HWND dlg) { ASSERT_TRUE(clickChild(dlg, "&CONFERMA")); });
    EXPECT_TRUE(callRoutine("LIQ_IVA").asBool());
    auto previews = print::OpenPreviews();
    ASSERT_EQ(previews.size(), 1u);
    const auto pages = previewPages();
    ASSERT_GE(pages.size(), 1u);
    ASSERT_EQ(pages.size(), previews.back()->oDevice->aMeta.size());   // every page file read
    const auto seen = pageTexts(pages.front());
    auto has = [&](const std::string& t) { return std::find(seen.begin(), seen.end(), t) != seen.end(); };
    EXPECT_TRUE(has("LIQUIDAZIONE IVA PERIODICA DEL MESE DI MAGGIO 2026"));
    EXPECT_TRUE(has("IMPOSTA DA VERSARE:"));
    EXPECT_TRUE(has("110,00"));
    EXPECT_EQ(co.stored(2026).ADEB[4], D("110"));
}

}  // namespace
}  // namespace ctb::testing

namespace ctb::testing {
namespace {

// Whether a window under `parent` shows a text containing `part`.
bool showsText(kit::HWND parent, const std::string& part) {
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
    ASSERT_TRUE(vat::settlePeriod(co.ctx(), co.run, co.s).ok());
    ASSERT_TRUE(callRoutine("PRGIVA_BRW").asBool());
    auto d = registers::lastListWindow();
    ASSERT_TRUE(d && d->wnd());
    keep(d->wnd()->hWnd);
    EXPECT_EQ(d->wnd()->GetText(), "PROGRESSIVI IVA - [ 1 Progressivi ]");
    bool shown = false;
    harness->onDialog([&](kit::HWND dlg) {
        shown = showsText(dlg, "220,00") && showsText(dlg, "APRILE");
        ASSERT_TRUE(clickChild(dlg, "&ESCI"));
    });
    EXPECT_TRUE(vat::ui::progressivesDialog(registers::kShow, d));
    EXPECT_TRUE(shown);
}

}  // namespace
}  // namespace ctb::testing
