// The fixed-asset list window: its eighth button prints the fiscal register
// into the preview; a new asset's dialog is proposed the next code.
#include <gtest/gtest.h>

#include "assets/cespiti.h"
#include "assets/ui/cespiti.h"
#include "core/window.h"
#include "print/preview.h"
#include "registers/regwindow.h"
#include "rt/globals.h"
#include "support/seeded_company.h"
#include "support/window_fixture.h"

using namespace ctb;

namespace {

// Fixture for the asset window: a seeded company holding three CESPITI records, with asset
// routines registered before any window opens.
class AssetWindows : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        company.emplace();
        // Codes 1, 2 and 5 leave gaps, so a next code of 6 shows it follows the highest code and
        // not the count of records, which would give 4.
        for (int c : {1, 2, 5})
            ctb::testing::addRecord("CESPITI", {{"CODCES", Value(c)}, {"DESCES", Value("AUTOCARRO")},
                                                {"ANNO", Value(2024)}, {"IMPACQ", Value(Decimal(30000))},
                                                {"TOTDAM", Value(Decimal(30000))}});
        assets::ui::registerAssetRoutines();
    }
    void TearDown() override {
        // Teardown order: preview windows and the list window are destroyed first, then every
        // table is closed, then the base fixture ends, and the seeded company goes last.
        for (auto& p : print::OpenPreviews())
            if (p && p->oWnd && kit::IsWindow(p->oWnd->hWnd)) kit::DestroyWindow(p->oWnd->hWnd);
        if (auto d = registers::lastListWindow())
            if (d->wnd()) kit::DestroyWindow(d->wnd()->hWnd);
        dbf::closeAll();
        KitTest::TearDown();
        company.reset();
    }
    std::optional<ctb::testing::SeededCompany> company;
};

TEST_F(AssetWindows, RegistroButtonPreviewsTheFiscalRegister) {
    ASSERT_TRUE(assets::ui::assetsWindow());
    auto d = registers::lastListWindow();
    ASSERT_TRUE(d && d->wnd());
    EXPECT_EQ(d->wnd()->GetText(), "ARCHIVIO CESPITI");   // fixed, without the count
    dbf::Area a = d->area();
    EXPECT_EQ(a.order(), 1);   // code order
    EXPECT_EQ(assets::nextAssetCode(a), 6);
    // The trailing space is part of the button's label and has to match exactly.
    ASSERT_TRUE(clickChild(d->wnd()->hWnd, "Registro ")) << "no \"Registro \" button on the bar";
    // Pumps messages so the click's handler has run before the previews are counted.
    kt::pump();
    EXPECT_EQ(print::OpenPreviews().size(), 1u);
}

}  // namespace
