// The protocol renumbering from the VAT registers' list window: the
// administrator password, the question, then the box of what was done (or
// of why nothing was), with the command's caption.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "accounts/ui/codiva.h"
#include "controls/bar.h"
#include "core/window.h"
#include "dbf/engine.h"
#include "kit/messages.h"
#include "registers/regwindow.h"
#include "rt/password.h"
#include "support/seeded_company.h"
#include "support/temp_company.h"
#include "support/window_fixture.h"
#include "support/scripted_prompts.h"

using namespace ctb;
using namespace ctb::kit;

namespace {

const std::string kCaption = "Rinumerazione Protocolli Registro";
const std::string kHead = "Rinumerazione Protocolli del\rRegistro  1  -  ACQUISTI ";
const std::string kQuestion = kHead + "\r\rPROCEDERE ?";
using Box = std::pair<std::string, std::string>;
using Boxes = std::vector<Box>;

class Renumbering : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        company.emplace();
        boxes.emplace();   // after the harness: the boxes are recorded, not shown
        ASSERT_TRUE(setAdminPassword("capo"));
        ASSERT_TRUE(accounts::ui::vatRegistersWindow());
        desc = registers::lastListWindow();
        ASSERT_TRUE(desc && desc->wnd());
        auto* bar = dynamic_cast<controls::TBar*>(desc->wnd()->oBar.get());
        ASSERT_NE(bar, nullptr);
        for (auto& c : bar->aControls)
            if (auto b = std::dynamic_pointer_cast<controls::TBtnBmp>(c); b && b->cCaption == "Rinum.Prot.") button = b;
        ASSERT_TRUE(button);
    }
    void TearDown() override {
        if (desc && desc->wnd()) DestroyWindow(desc->wnd()->hWnd);
        desc.reset();
        button.reset();
        dbf::closeAll();
        boxes.reset();
        KitTest::TearDown();
        company.reset();
    }
    // The button pressed with `password` typed in its dialog.
    Value press(const std::string& password) {
        harness->onDialog([password](HWND) {
            kt::typeText(password);
            kt::pressKey(VK_RETURN);
        });
        boxes->shown.clear();
        return button->bAction(*button);
    }

    // The boxes of the last press, kind and text; the command's own carry
    // its caption.
    std::vector<std::pair<std::string, std::string>> shown() const {
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& b : boxes->shown) {
            if (b.kind != "retryCancel") EXPECT_EQ(b.caption, kCaption) << b.text;
            out.emplace_back(b.kind, b.text);
        }
        return out;
    }

    std::optional<ctb::testing::SeededCompany> company;
    std::optional<ctb::testing::ScriptedPrompts> boxes;
    registers::DescPtr desc;
    std::shared_ptr<controls::TBtnBmp> button;
};

TEST_F(Renumbering, APasswordTheQuestionThenTheOutcome) {
    // A wrong password: nothing asked, nothing said.
    EXPECT_EQ(press("sbagliata"), Value(false));
    EXPECT_TRUE(boxes->shown.empty());

    // No: the question alone, and nothing renumbered.
    const int before = ctb::testing::SeededCompany::nextProtocol(2026, 1, "A");
    boxes->answer = false;
    EXPECT_EQ(press("capo"), Value(true));
    EXPECT_EQ(shown(), (Boxes{{"yesNo", kQuestion}}));
    EXPECT_EQ(ctb::testing::SeededCompany::nextProtocol(2026, 1, "A"), before);

    // Yes: the list's own handle on the registers' table does not stand in
    // the way; the outcome, and the list on its table and record again.
    const uint32_t rec = desc->area().recNo();
    boxes->answer = true;
    EXPECT_EQ(press("capo"), Value(true));
    EXPECT_EQ(shown(), (Boxes{{"yesNo", kQuestion}, {"info", kHead + "\r\rCOMPLETATA CON SUCCESSO"}}));
    EXPECT_EQ(ctb::testing::SeededCompany::nextProtocol(2026, 1, "A"), 1);   // no entries in the register
    ASSERT_TRUE(desc->area().used());
    EXPECT_EQ(desc->area().recNo(), rec);
}

// Yes while the registers' table is open elsewhere: the busy table's
// Retry/Cancel, then the error box saying nothing was changed.
TEST_F(Renumbering, ARegisterTableHeldElsewhereEndsInTheErrorBox) {
    dbf::Area held = dbf::open("REGIVA");
    ASSERT_TRUE(held.used());
    boxes->answer = true;   // PROCEDERE ?
    dbf::locks::setBusyQuestion([this](const std::string& t, const std::string& c) {
        boxes->shown.push_back({"retryCancel", t, c});
        return false;
    });
    EXPECT_EQ(press("capo"), Value(true));
    const auto boxesShown = shown();
    ASSERT_EQ(boxesShown.size(), 3u);
    EXPECT_EQ(boxesShown[0], (Box{"yesNo", kQuestion}));
    EXPECT_EQ(boxesShown[1].first, "retryCancel");
    EXPECT_EQ(boxesShown[2], (Box{"stop", kHead + "\r\rNON ESEGUITA: l'archivio dei registri IVA \xE8 occupato da "
                                                  "un altro utente !\rNessun protocollo modificato."}));
    held.close();
}

}  // namespace
