// The look-ups of the master registers from an edit field, driven by keys
// through the kit's harness: an exact code taken without a picker, the
// picker opened on anything else and a record chosen by keyboard, a picker
// closed without a choice leaving the field as it was (and an account field
// refused).
#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

#include "accounts/ui/causali.h"
#include "accounts/ui/codiva.h"
#include "accounts/ui/piacon.h"
#include "company/ui/clienti.h"
#include "controls/get.h"
#include "core/window.h"
#include "kit/messages.h"
#include "browse/wbrowse.h"
#include "registers/dialogs.h"
#include "registers/regwindow.h"
#include "rt/globals.h"
#include "rt/text.h"
#include "support/seeded_company.h"
#include "support/window_fixture.h"

using namespace ctb;
using namespace ctb::kit;

namespace {

class Pickers : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        company.emplace();
        ctb::testing::addRecord("CLIENTI", {{"CODCLI", Value(7)}, {"DESCLI", Value("VERDI SNC")},
                                            {"VIA", Value("VIA PO 2")}, {"CITTA", Value("TORINO")}});
        core::TWindow::NewArgs w;
        w.cTitle = "Prima Nota";
        parent = core::TWindow::New(w);
        keep(parent->hWnd);
        code = mkGet(codeText, 10);
        name = mkGet(nameText, 50);
    }
    void TearDown() override {
        dbf::closeAll();
        KitTest::TearDown();
        company.reset();
    }
    std::shared_ptr<controls::TGet> mkGet(std::string& s, int width) {
        s = std::string(size_t(width), ' ');
        return controls::TGet::New({.nRow = 1, .nCol = 1, .bSetGet = registers::bindText(s), .oWnd = parent.get(),
                                    .nWidth = 200, .nHeight = 20});
    }
    void type(const std::string& s) { codeText = padTo(s, 10); }

    std::optional<ctb::testing::SeededCompany> company;
    core::WindowPtr parent;
    std::string codeText, nameText;
    std::shared_ptr<controls::TGet> code, name;
};

TEST_F(Pickers, CustomersExactCodeOrPickerByKeyboard) {
    type("7");
    EXPECT_TRUE(company::ui::chooseParty(company::Party::Customer, code.get(), name.get()));
    EXPECT_EQ(harness->dialogs().size(), 0u);
    EXPECT_EQ(codeText, "     7");   // six characters, right-aligned
    EXPECT_EQ(rtrim(nameText), "VERDI SNC");

    // A name fragment: the picker on the nearest name; Down, Enter.
    type("BIA");
    std::string caption;
    harness->onDialog([&](HWND dlg) {
        caption = GetWindowText(dlg);
        kt::pressKey(VK_DOWN);     // BIANCHI SRL -> VERDI SNC
        kt::pressKey(VK_RETURN);
    });
    EXPECT_TRUE(company::ui::chooseParty(company::Party::Customer, code.get(), name.get()));
    EXPECT_EQ(caption, "Archivio Clienti - F1=Ins - F2=Mod - F3=Can");
    EXPECT_EQ(codeText, "     7");

    // Closed without a choice: false, the fields as they were.
    type("ZZZ");
    nameText = padTo("INVARIATO", 50);
    harness->onDialog([](HWND) { kt::pressKey(VK_ESCAPE); });
    EXPECT_FALSE(company::ui::chooseParty(company::Party::Customer, code.get(), name.get()));
    EXPECT_EQ(rtrim(codeText), "ZZZ");
    EXPECT_EQ(rtrim(nameText), "INVARIATO");
}

TEST_F(Pickers, VatCodeFieldCases) {
    // The code taken is told to the caller's callback.
    std::optional<accounts::VatCode> taken;
    auto told = [&taken](const accounts::VatCode& v) { taken = v; };
    type("22");
    EXPECT_TRUE(accounts::ui::chooseVatCode(code.get(), name.get(), false, told));
    EXPECT_EQ(rtrim(nameText), "IVA 22%");
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->ALIQUOTA, 22);
    type("0");
    EXPECT_TRUE(accounts::ui::chooseVatCode(code.get(), name.get(), true, told));   // allowed empty: cleared
    EXPECT_EQ(rtrim(nameText), "");
    EXPECT_EQ(taken->CODIVA, 0);
    EXPECT_EQ(harness->dialogs().size(), 0u);
    // "0" without the allowance, and a text: the picker; Enter takes its row.
    type("0");
    harness->onDialog([](HWND) { kt::pressKey(VK_RETURN); });
    EXPECT_TRUE(accounts::ui::chooseVatCode(code.get(), name.get()));
    type("IVA 22% IND");
    harness->onDialog([](HWND) { kt::pressKey(VK_RETURN); });
    EXPECT_TRUE(accounts::ui::chooseVatCode(code.get(), name.get(), false, told));
    EXPECT_EQ(taken->CODIVA, 23);
    EXPECT_EQ(taken->INDEDU, 50);
}

TEST_F(Pickers, AccountFieldNeedsAPostableAccount) {
    type(ctb::testing::kCassa);
    EXPECT_TRUE(accounts::ui::acceptAccountField(code.get(), name.get()));
    EXPECT_EQ(rtrim(nameText), "CASSA");
    type("");
    EXPECT_TRUE(accounts::ui::acceptAccountField(code.get(), name.get()));
    EXPECT_EQ(harness->dialogs().size(), 0u);
    // A group: the chart's picker starts on it; Enter there does nothing,
    // Down reaches its account and Enter chooses it.
    type("101000");
    std::string caption;
    harness->onDialog([&](HWND dlg) {
        caption = GetWindowText(dlg);
        kt::pressKey(VK_RETURN);
        kt::pressKey(VK_DOWN);
        kt::pressKey(VK_RETURN);
    });
    EXPECT_TRUE(accounts::ui::acceptAccountField(code.get(), name.get()));
    EXPECT_EQ(caption, "PIANO DEI CONTI");
    EXPECT_EQ(rtrim(codeText), ctb::testing::kCassa);
    EXPECT_EQ(rtrim(nameText), "CASSA");
    // A code that is no account, the picker closed: the field is refused.
    type("999999");
    harness->onDialog([](HWND) { kt::pressKey(VK_ESCAPE); });
    EXPECT_FALSE(accounts::ui::acceptAccountField(code.get(), name.get()));
    EXPECT_EQ(rtrim(codeText), "999999");
}

// Each data row shown (its trimmed cells joined by "|") with its text colour.
using ShownRows = std::vector<std::pair<std::string, kit::COLORREF>>;
ShownRows shownColours(browse::TWBrowse& b) {
    b.Display();
    ShownRows out;
    for (size_t r = 1; r < b.aShown.size(); ++r) {
        std::string text;
        for (const std::string& cell : b.aShown[r]) text += alltrim(cell) + "|";
        out.emplace_back(text, b.aShownClr.at(r - 1));
    }
    return out;
}
// The colour of the first row that begins with `cell` (white when none is shown).
kit::COLORREF colourOf(const ShownRows& rows, const std::string& cell) {
    for (const auto& [text, colour] : rows)
        if (text.starts_with(cell + "|") || text.find("|" + cell + "|") != std::string::npos) return colour;
    ADD_FAILURE() << cell << " not shown";
    return kit::RGB(255, 255, 255);
}

// The chart's groups and the codes left out of the settlement in blue, in
// the list windows and in the pickers; the chart picker's categories in red.
TEST_F(Pickers, ListsColourTheirRows) {
    const kit::COLORREF black = kit::RGB(0, 0, 0), blue = kit::RGB(0, 0, 128), red = kit::RGB(128, 0, 0);
    ctb::testing::addRecord("CODIVA", {{"CODIVA", Value(41)}, {"DESIVA", Value("ESCLUSO ART. 15")},
                                       {"NOLIQ", Value(true)}});
    ASSERT_TRUE(accounts::ui::vatCodesWindow());
    auto vat = shownColours(*registers::lastListWindow()->oBrw.lock());
    EXPECT_EQ(colourOf(vat, "41"), blue);
    EXPECT_EQ(colourOf(vat, "22"), black);
    ASSERT_TRUE(accounts::ui::chartWindow());
    auto chart = shownColours(*registers::lastListWindow()->oBrw.lock());
    EXPECT_EQ(colourOf(chart, "101000"), blue);
    EXPECT_EQ(colourOf(chart, ctb::testing::kCassa), black);

    ShownRows picked;
    auto readPicker = [&picked](HWND dlg) {
        for (HWND c = GetWindow(dlg, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
            if (auto* l = dynamic_cast<browse::TWBrowse*>(core::OWNDFROMHWND(c).get())) picked = shownColours(*l);
        kt::pressKey(VK_ESCAPE);
    };
    type("ESCLUSO");
    harness->onDialog(readPicker);
    (void)accounts::ui::chooseVatCode(code.get(), name.get());
    EXPECT_EQ(colourOf(picked, "41"), blue);
    type("999999");
    harness->onDialog(readPicker);
    (void)accounts::ui::acceptAccountField(code.get(), name.get());
    EXPECT_EQ(colourOf(picked, "A T T I V I T A '"), red);
    EXPECT_EQ(colourOf(picked, "1.01.000"), blue);   // the group's line begins with its dotted code
    EXPECT_EQ(colourOf(picked, "1.01.001   CASSA"), black);
}

TEST_F(Pickers, PostingReasonByCodeOrPicker) {
    codeText = padTo("2", 10);
    EXPECT_TRUE(accounts::ui::choosePostingReason(0, code.get(), name.get()));
    EXPECT_EQ(rtrim(nameText), "FATTURA VENDITA");
    codeText = padTo("9", 10);
    std::string caption;
    harness->onDialog([&](HWND dlg) {
        caption = GetWindowText(dlg);
        kt::pressKey(VK_HOME);
        kt::pressKey(VK_RETURN);
    });
    EXPECT_TRUE(accounts::ui::choosePostingReason(0, code.get(), name.get()));
    EXPECT_EQ(rtrim(nameText), "FATTURA ACQUISTO");
    EXPECT_NE(caption.find("Causali Contabili"), std::string::npos) << caption;
}

}  // namespace
