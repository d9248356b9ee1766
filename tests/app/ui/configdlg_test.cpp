// The configuration dialog behind the administrator password (chosen at
// the first use), its save into CONFIG.MEM and the menu options, the start
// password (any case, never empty, chosen when missing), and the date of
// the change of accounting year.
#include <gtest/gtest.h>

#include <fstream>

#include "app/config.h"
#include "app/ui/configdlg.h"
#include "kit/messages.h"
#include "rt/clock.h"
#include "rt/globals.h"
#include "rt/password.h"
#include "rt/text.h"
#include "support/guards.h"
#include "support/temp_company.h"
#include "support/window_fixture.h"

using namespace ctb;
using namespace ctb::app;
using namespace ctb::kit;

namespace {

class ConfigDialogTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        company.emplace();
    }
    void TearDown() override {
        KitTest::TearDown();
        company.reset();
    }
    static void typeAndConfirm(const std::string& text) {
        kt::typeText(text);
        kt::pressKey(VK_RETURN);
    }
    std::string fileBytes() {
        std::ifstream f(configFile(), std::ios::binary);
        return {std::istreambuf_iterator<char>(f), {}};
    }
    std::optional<ctb::testing::TempCompany> company;
};

TEST_F(ConfigDialogTest, FirstUseChoosesTheAdministratorPasswordThenSavesTheSettings) {
    ASSERT_FALSE(storedAdminPassword());
    harness->onDialog([](HWND) { typeAndConfirm("chiave"); });
    harness->onDialog([](HWND) { typeAndConfirm("CHIAVE"); });
    harness->onDialog([](HWND dlg) {
        EXPECT_EQ(GetWindowText(dlg), "Configurazione");
        kt::typeText("Studio Rossi");
        HWND box = findChildByText(dlg, "ABILITA EXPORT DATI IPSOA");   // on the second tab
        ASSERT_TRUE(box);
        SendMessage(box, BM_CLICK, 0, 0);
        EXPECT_TRUE(clickChild(dlg, "&SALVA"));
    });
    harness->ok();   // "Configurazione Salvata !"
    EXPECT_TRUE(configurationDialog());
    ASSERT_TRUE(storedAdminPassword());
    EXPECT_TRUE(passwordMatches(*storedAdminPassword(), "chiave"));
    EXPECT_EQ(harness->boxes().back().text, "Configurazione Salvata !");
    EXPECT_EQ(harness->boxes().back().caption, "Configurazione");
    InstallConfig c = readConfig();
    EXPECT_EQ(rtrim(c.rag1), "Studio Rossi");
    EXPECT_TRUE(c.expIps);
    EXPECT_EQ(globals().get("EXP_IPS"), Value(true));
    // The administrator password is asked from now on; a wrong one opens nothing.
    harness->onDialog([](HWND) { typeAndConfirm("altra"); });
    EXPECT_FALSE(configurationDialog());
    EXPECT_EQ(fileBytes().find("chiave"), std::string::npos);
}

TEST_F(ConfigDialogTest, StartPasswordTypedInTheDialogIsStoredHashedAndFieldsStayOnTheirPage) {
    ASSERT_TRUE(setAdminPassword("chiave"));
    harness->onDialog([](HWND) { typeAndConfirm("CHIAVE"); });
    std::vector<std::string> outside;
    bool enabledBefore = true, enabledAfter = false;
    harness->onDialog([&](HWND dlg) {
        // Every field of the first page lies inside the page.
        HWND first = GetParent(findChildByText(dlg, "RAGIONE SOCIALE"));
        ASSERT_TRUE(first);
        RECT page;
        GetWindowRect(first, &page);
        for (HWND c = GetWindow(first, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
            RECT r;
            GetWindowRect(c, &r);
            if (r.left < page.left || r.right > page.right || r.bottom > page.bottom)
                outside.push_back(GetWindowText(c));
        }
        // The password field is editable only while its box is checked.
        HWND box = findChildByText(dlg, "ATTIVA PASSWORD AD INIZIO PROGRAMMA");
        ASSERT_TRUE(box);
        HWND pass = nullptr;
        for (HWND c = GetWindow(GetParent(box), GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
            if (GetClassName(c) == "EDIT") pass = c;
        ASSERT_TRUE(pass);
        enabledBefore = IsWindowEnabled(pass);
        SendMessage(box, BM_CLICK, 0, 0);
        enabledAfter = IsWindowEnabled(pass);
        SetFocus(pass);
        kt::typeText("apri");
        EXPECT_TRUE(clickChild(dlg, "&SALVA"));   // the field still has the focus
        if (IsWindow(dlg)) clickChild(dlg, "&ESCI");   // refused: leave without saving
    });
    harness->ok();   // "Configurazione Salvata !"
    EXPECT_TRUE(configurationDialog());
    EXPECT_EQ(outside, std::vector<std::string>{});
    EXPECT_FALSE(enabledBefore);
    EXPECT_TRUE(enabledAfter);
    InstallConfig c = readConfig();
    EXPECT_TRUE(c.askPassword);
    EXPECT_TRUE(isHashedPassword(c.password));
    EXPECT_TRUE(passwordMatches(c.password, "Apri"));
    EXPECT_EQ(upper(fileBytes()).find("APRI"), std::string::npos);
}

TEST_F(ConfigDialogTest, AnEmptyAdministratorPasswordIsNeverChosen) {
    harness->onDialog([](HWND) { typeAndConfirm("   "); });
    harness->ok();   // "La password non può essere vuota."
    EXPECT_FALSE(configurationDialog());
    EXPECT_FALSE(storedAdminPassword());
}

TEST_F(ConfigDialogTest, StartPasswordAcceptsTheRightOneInAnyCaseOnly) {
    InstallConfig c = readConfig();
    c.askPassword = true;
    ASSERT_TRUE(writeConfig(c, std::string("Segreto")));
    c = readConfig();
    struct Case {
        const char* typed;
        bool passes;
    } cases[] = {{"segreto", true}, {"  SEGRETO ", true}, {"sbagliata", false}, {"", false}};
    for (const Case& k : cases) {
        harness->onDialog([&](HWND) { typeAndConfirm(k.typed); });
        EXPECT_EQ(startPassword(c), k.passes) << k.typed;
    }
    harness->onDialog([](HWND) { kt::pressKey(VK_ESCAPE); });
    EXPECT_FALSE(startPassword(c));   // cancelled
    c.askPassword = false;
    EXPECT_TRUE(startPassword(c));    // not asked at all
}

// An emptied settings file at start: nobody enters while no administrator
// password is set (nothing asked); with one, only that password lets in.
TEST_F(ConfigDialogTest, ADamagedFileAsksTheAdministratorPasswordOrLetsNobodyIn) {
    { std::ofstream(configFile(), std::ios::trunc); }
    MemResult read;
    const InstallConfig c = readConfig(&read);
    EXPECT_FALSE(startPassword(c, startRule(c, read)));
    ASSERT_TRUE(setAdminPassword("capo"));
    const StartRule rule = startRule(c, read);
    harness->onDialog([](HWND) { typeAndConfirm("sbagliata"); });
    EXPECT_FALSE(startPassword(c, rule));
    harness->onDialog([](HWND) { typeAndConfirm("CAPO"); });
    EXPECT_TRUE(startPassword(c, rule));
    EXPECT_EQ(std::filesystem::file_size(configFile()), 0u);   // left for the dialog to save whole
}

TEST_F(ConfigDialogTest, AStartPasswordAskedButNeverSetIsChosenAtStart) {
    InstallConfig c = readConfig();
    c.askPassword = true;
    ASSERT_TRUE(writeConfig(c));
    harness->onDialog([](HWND) { typeAndConfirm("avvio"); });
    harness->onDialog([](HWND) { typeAndConfirm("avvio"); });
    EXPECT_TRUE(startPassword(readConfig()));
    InstallConfig saved = readConfig();
    EXPECT_TRUE(isHashedPassword(saved.password));
    EXPECT_TRUE(passwordMatches(saved.password, "AVVIO"));
    // Two typings that differ set nothing and stop the start.
    InstallConfig none = readConfig();
    none.password.clear();
    harness->onDialog([](HWND) { typeAndConfirm("uno"); });
    harness->onDialog([](HWND) { typeAndConfirm("due"); });
    harness->ok();
    EXPECT_FALSE(startPassword(none));
}

TEST_F(ConfigDialogTest, YearChangeDateIsTodayUnlessCancelled) {
    kt::setToday(Date::fromYmd(2026, 12, 31));
    harness->onDialog([](HWND) { kt::pressKey(VK_RETURN); });
    EXPECT_EQ(askYearChangeDate(), Date::fromYmd(2026, 12, 31));
    harness->onDialog([](HWND) {
        kt::typeText("01012027");
        kt::pressKey(VK_ESCAPE);
    });
    EXPECT_TRUE(askYearChangeDate().empty());
    kt::resetClock();
}

}  // namespace
