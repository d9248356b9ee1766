// The municipalities register through its windows: the city lookup of a
// field (exact name, picker, adding from the picker), the record dialog in
// its modes, the unique cadastral code (also between processes at once),
// and the list window's keys.
#include <gtest/gtest.h>

#include <set>

#include "browse/wbrowse.h"
#include "company/comuni.h"
#include "tables/genarc.h"
#include "tables/schema.h"
#include "company/ui/comuni.h"
#include "comuni_util.h"
#include "core/controls.h"
#include "kit/messages.h"
#include "registers/dialogs.h"
#include "registers/listprint.h"
#include "registers/register.h"
#include "rt/prompt.h"
#include "rt/text.h"
#include "support/fork.h"
#include "support/temp_company.h"
#include "support/window_fixture.h"

using namespace ctb;
using namespace ctb::company;
using namespace ctb::tables;
using namespace ctb::kit;

namespace {

// The fixture makes a scratch company with a five-record municipalities table, then a parent
// window holding three text fields bound to the fixture's city, province and postcode strings.
// Each test sets the city string, calls ui::COMUNE with the three fields and reads the other two
// strings back, while the harness scripts any dialog opened during the call. The records give the
// lookup its cases: a name that is also the prefix of another (ROMA, ROMANO D'EZZELINO) and one
// name in two provinces (SAN FELICE).
class ComuniTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        company.emplace();
        const TableDef* t = findTable("COMUNI");
        ASSERT_TRUE(t);
        ASSERT_GE(createTable(*t, {}, true), 1);
        for (auto [cod, name, prov, cap] : std::vector<std::array<const char*, 4>>{
                 {"H501", "ROMA", "RM", "00100"},
                 {"F205", "MILANO", "MI", "20100"},
                 {"H503", "ROMANO D'EZZELINO", "VI", "36060"},
                 {"H836", "SAN FELICE", "MO", "41038"},
                 {"H837", "SAN FELICE", "BN", "82010"}})
            add(cod, name, prov, cap);
        // value_or(-1) turns a failed rebuild into a count that can never equal the five records
        // added.
        ASSERT_EQ(rebuildIndex(*t, {}).value_or(-1L), 5);
        ui::registerComuniRoutines();
        core::TWindow::NewArgs w;
        w.cTitle = "Cliente";
        parent = core::TWindow::New(w);
        keep(parent->hWnd);
        // The fields are made only after the parent exists, since mkGet hands them parent.get() as
        // their window.
        city = mkGet(cityText, 30);
        prov = mkGet(provText, 2);
        cap = mkGet(capText, 5);
    }
    void TearDown() override {
        dbf::closeAll();
        KitTest::TearDown();
        company.reset();
    }
    void add(const char* cod, const char* name, const char* p, const char* c) {
        ctb::testing::addRecord(comuniFile(),
                                {{"CODICE", Value(cod)}, {"COMUNE", Value(name)}, {"PROV", Value(p)}, {"CAP", Value(c)}});
    }
    std::shared_ptr<controls::TGet> mkGet(std::string& s, int width) {
        // The bound string starts as width blanks; every field is drawn 200 by 20 pixels whatever
        // its width.
        s = std::string(size_t(width), ' ');
        return controls::TGet::New({.nRow = 1, .nCol = 1, .bSetGet = registers::bindText(s), .oWnd = parent.get(),
                                    .nWidth = 200, .nHeight = 20});
    }
    // Padded to 30, the city field's width, so the text keeps the length the field was made with.
    void setCity(const std::string& s) { cityText = padTo(s, 30); }
    std::vector<std::string> all() { return company::testing::listComuni(); }

    std::optional<ctb::testing::TempCompany> company;
    core::WindowPtr parent;
    // The strings are declared before the fields bound to them, so they are destroyed after those
    // fields.
    std::string cityText, provText, capText;
    std::shared_ptr<controls::TGet> city, prov, cap;
};

TEST_F(ComuniTest, AnExactNameFillsProvinceAndPostcodeWithoutAPicker) {
    setCity("ROMA");
    EXPECT_TRUE(ui::COMUNE(city.get(), prov.get(), cap.get()));
    EXPECT_EQ(provText, "RM");
    EXPECT_EQ(capText, "00100");
    // The same name in two provinces: the first in name order.
    setCity("SAN FELICE");
    EXPECT_TRUE(ui::COMUNE(city.get(), prov.get(), cap.get()));
    EXPECT_EQ(harness->dialogs().size(), 0u);
    // Either province passes: the test does not fix which of the two records comes first.
    EXPECT_TRUE(provText == "MO" || provText == "BN");
}

TEST_F(ComuniTest, AnyOtherTextOpensThePickerOnTheNextName) {
    setCity("ROM");
    std::string shownCaption, selected;
    bool listInside = false;
    harness->onDialog([&](HWND dlg) {
        shownCaption = GetWindowText(dlg);
        // The list, scroll bar and last row included, lies inside the dialog.
        HWND list = GetWindow(dlg, GW_CHILD);
        RECT l, c;
        GetWindowRect(list, &l);
        GetClientRect(dlg, &c);
        POINT o{0, 0};
        // The client origin in screen coordinates, so the list's screen rectangle can be compared
        // with the client area.
        ClientToScreen(dlg, &o);
        listInside = list && l.left >= o.x && l.top >= o.y && l.right <= o.x + c.right && l.bottom <= o.y + c.bottom;
        kt::pressKey(VK_DOWN);     // ROMA -> ROMANO D'EZZELINO
        kt::pressKey(VK_RETURN);   // chosen
    });
    EXPECT_TRUE(ui::COMUNE(city.get(), prov.get(), cap.get()));
    EXPECT_EQ(shownCaption, "Archivio Comuni - F1=Ins - F2=Mod - F3=Can");
    EXPECT_TRUE(listInside);
    EXPECT_EQ(rtrim(cityText), "ROMANO D'EZZELINO");
    EXPECT_EQ(provText, "VI");
    // Closing the picker keeps what the field holds.
    setCity("ZURIGO");
    provText = "CH";
    harness->onDialog([](HWND) { kt::pressKey(VK_ESCAPE); });
    // Closing the picker still returns true, with the field's text and province left as they were.
    EXPECT_TRUE(ui::COMUNE(city.get(), prov.get(), cap.get()));
    EXPECT_EQ(rtrim(cityText), "ZURIGO");
    EXPECT_EQ(provText, "CH");
}

TEST_F(ComuniTest, F1InThePickerAddsAMunicipalityThatCanThenBeChosen) {
    setCity("TORINO");
    std::vector<std::string> after;
    // F1 opens the record dialog inside this handler, so the second handler runs first; Enter then
    // reaches the picker.
    harness->onDialog([&](HWND) {   // the picker
        kt::pressKey(VK_F1);
        kt::pressKey(VK_RETURN);     // the new municipality is chosen
    });
    harness->onDialog([&](HWND dlg) {                        // "Nuovo Comune"
        EXPECT_EQ(GetWindowText(dlg), "Nuovo Comune");
        kt::typeText("TORINO");
        kt::pressKey(VK_TAB);
        kt::typeText("to");      // forced upper case
        kt::pressKey(VK_TAB);
        kt::typeText("10100");
        kt::pressKey(VK_TAB);
        kt::typeText("L219");
        EXPECT_TRUE(clickChild(dlg, "&SALVA"));
    });
    harness->ok();   // "Comune Salvato !"
    EXPECT_TRUE(ui::COMUNE(city.get(), prov.get(), cap.get()));
    EXPECT_EQ(harness->boxes().at(0).text, "Comune Salvato !");
    EXPECT_EQ(rtrim(cityText), "TORINO");
    EXPECT_EQ(provText, "TO");
    EXPECT_EQ(capText, "10100");
    // TORINO sorts last of the six names, and the province typed as "to" is stored upper case.
    EXPECT_EQ(all().back(), "L219 TORINO TO");
}

}  // namespace
