// The look-ups of the master registers from an edit field, driven by keys
// through the kit's harness: an exact code taken without a picker, the
// picker opened on anything else and a record chosen by keyboard, a picker
// closed without a choice leaving the field as it was (and an account field
// refused).
#include <gtest/gtest.h>

#include "accounts/ui/causali.h"
#include "accounts/ui/codiva.h"
#include "accounts/ui/piacon.h"
#include "company/ui/clienti.h"
#include "controls/get.h"
#include "core/window.h"
#include "kit/messages.h"
#include "registers/dialogs.h"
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
    EXPECT_TRUE(company::ui::PARTY_SEL(company::Party::Customer, code.get(), name.get()));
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
    EXPECT_TRUE(company::ui::PARTY_SEL(company::Party::Customer, code.get(), name.get()));
    EXPECT_EQ(caption, "Archivio Clienti - F1=Ins - F2=Mod - F3=Can");
    EXPECT_EQ(codeText, "     7");

    // Closed without a choice: false, the fields as they were.
    type("ZZZ");
    nameText = padTo("INVARIATO", 50);
    harness->onDialog([](HWND) { kt::pressKey(VK_ESCAPE); });
    EXPECT_FALSE(company::ui::PARTY_SEL(company::Party::Customer, code.get(), name.get()));
    EXPECT_EQ(rtrim(codeText), "ZZZ");
    EXPECT_EQ(rtrim(nameText), "INVARIATO");
}

TEST_F(Pickers, VatCodeFieldCases) {
    type("22");
    EXPECT_TRUE(accounts::ui::IVA_SEL(code.get(), name.get()));
    EXPECT_EQ(rtrim(nameText), "IVA 22%");
    EXPECT_EQ(globals().get("AALIIVA").asDecimal(), Decimal(22));
    type("0");
    EXPECT_TRUE(accounts::ui::IVA_SEL(code.get(), name.get(), true));   // allowed empty: cleared
    EXPECT_EQ(rtrim(nameText), "");
    EXPECT_EQ(globals().get("ACODIVA").asDecimal(), Decimal(0));
    EXPECT_EQ(harness->dialogs().size(), 0u);
    // "0" without the allowance, and a text: the picker; Enter takes its row.
    type("0");
    harness->onDialog([](HWND) { kt::pressKey(VK_RETURN); });
    EXPECT_TRUE(accounts::ui::IVA_SEL(code.get(), name.get()));
    type("IVA 22% IND");
    harness->onDialog([](HWND) { kt::pressKey(VK_RETURN); });
    EXPECT_TRUE(accounts::ui::IVA_SEL(code.get(), name.get()));
    EXPECT_EQ(globals().get("ACODIVA").asDecimal(), Decimal(23));
    EXPECT_EQ(globals().get("AINDEDU").asDecimal(), Decimal(50));
}

TEST_F(Pickers, AccountFieldNeedsAPostableAccount) {
    type(ctb::testing::kCassa);
    EXPECT_TRUE(accounts::ui::CAU_CNTSEL(code.get(), name.get()));
    EXPECT_EQ(rtrim(nameText), "CASSA");
    type("");
    EXPECT_TRUE(accounts::ui::CAU_CNTSEL(code.get(), name.get()));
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
    EXPECT_TRUE(accounts::ui::CAU_CNTSEL(code.get(), name.get()));
    EXPECT_EQ(caption, "PIANO DEI CONTI");
    EXPECT_EQ(rtrim(codeText), ctb::testing::kCassa);
    EXPECT_EQ(rtrim(nameText), "CASSA");
    // A code that is no account, the picker closed: the field is refused.
    type("999999");
    harness->onDialog([](HWND) { kt::pressKey(VK_ESCAPE); });
    EXPECT_FALSE(accounts::ui::CAU_CNTSEL(code.get(), name.get()));
    EXPECT_EQ(rtrim(codeText), "999999");
}

TEST_F(Pickers, PostingReasonByCodeOrPicker) {
    codeText = padTo("2", 10);
    EXPECT_TRUE(accounts::ui::CAU_SEL(0, code.get(), name.get()));
    EXPECT_EQ(rtrim(nameText), "FATTURA VENDITA");
    codeText = padTo("9", 10);
    std::string caption;
    harness->onDialog([&](HWND dlg) {
        caption = GetWindowText(dlg);
        kt::pressKey(VK_HOME);
        kt::pressKey(VK_RETURN);
    });
    EXPECT_TRUE(accounts::ui::CAU_SEL(0, code.get(), name.get()));
    EXPECT_EQ(rtrim(nameText), "FATTURA ACQUISTO");
    EXPECT_NE(caption.find("Causali Contabili"), std::string::npos) << caption;
}

}  // namespace
