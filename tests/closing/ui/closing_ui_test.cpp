// "Chiusura Gestione" and "Selezione Gestione" as the user meets them: the
// closing password (chosen on first use, a wrong or cancelled one ends
// silently), the missing settings' box, No at either question and a
// cancelled date change nothing; a confirmed closing ends with its box,
// and the archived year is chosen in the list by keys and left again.
#include <gtest/gtest.h>

#include <filesystem>

#include "closing/closing_fixture.h"
#include "closing/ui/routines.h"
#include "kit/messages.h"
#include "kit/msgbox.h"
#include "rt/routines.h"
#include "support/window_fixture.h"

namespace ctb::testing {
namespace {

namespace fs = std::filesystem;
using namespace ctb::kit;

class ClosingUiTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        company.emplace();
        company->postYear();
        kit::installPrompts();   // the boxes reach the harness again (the seeded company silences them)
        dbf::closeAll();
        before = liveRecords(company->company(), "PRINOTA2");
        registerRoutine("CMB_DATA", [this](std::span<const Value>) { return Value(date); });
        ASSERT_TRUE(closing::setClosingPassword("giusta"));
    }
    void TearDown() override {
        unregisterRoutine("CMB_DATA");
        KitTest::TearDown();
        company.reset();
    }
    // Types into the password dialog's field, then confirms.
    static void typeAndConfirm(HWND dlg, const std::string& text) {
        HWND edit = nullptr;
        for (HWND c = GetWindow(dlg, GW_CHILD); c && !edit; c = GetWindow(c, GW_HWNDNEXT))
            if (GetClassName(c) == "EDIT") edit = c;
        if (edit) SetFocus(edit);
        kt::typeText(text, edit);
        EXPECT_TRUE(clickChild(dlg, "&CONFERMA"));
    }
    void expectUnchanged() {
        dbf::closeAll();
        EXPECT_EQ(liveRecords(company->company(), "PRINOTA2"), before);
        EXPECT_FALSE(fs::exists(company->company() / "2026"));
    }
    std::optional<ClosingCompany> company;
    std::vector<std::string> before;
    Date date = kClosing;
};

TEST_F(ClosingUiTest, RefusalsChangeNothing) {
    // A wrong password and a cancelled one: nothing said.
    harness->onDialog([](HWND d) { typeAndConfirm(d, "sbagliata"); });
    EXPECT_FALSE(closing::ui::closeYearDialog());
    harness->onDialog([](HWND d) { EXPECT_TRUE(clickChild(d, "&ANNULLA")); });
    EXPECT_FALSE(closing::ui::closeYearDialog());
    EXPECT_TRUE(harness->boxes().empty());
    expectUnchanged();

    // No at the first question, then at the second.
    harness->onDialog([](HWND d) { typeAndConfirm(d, "giusta"); });
    harness->no();
    EXPECT_FALSE(closing::ui::closeYearDialog());
    ASSERT_FALSE(harness->boxes().empty());
    EXPECT_EQ(harness->boxes().back().text, "PROCEDERE CON LA CHIUSURA GESTIONE ?");
    harness->onDialog([](HWND d) { typeAndConfirm(d, "giusta"); });
    harness->yes();
    harness->no();
    EXPECT_FALSE(closing::ui::closeYearDialog());
    ASSERT_FALSE(harness->boxes().empty());
    EXPECT_EQ(harness->boxes().back().text, "CONFERMI CHIUSURA GESTIONE AL 31-12-2026 ?");
    expectUnchanged();

    // The date change cancelled.
    date = Date();
    harness->onDialog([](HWND d) { typeAndConfirm(d, "giusta"); });
    harness->yes();
    harness->ok();
    EXPECT_FALSE(closing::ui::closeYearDialog());
    ASSERT_FALSE(harness->boxes().empty());
    EXPECT_EQ(harness->boxes().back().text, "Cambio anno contabile annullato !");
    expectUnchanged();

    // Settings missing: one box with all of them, before any question.
    {
        CurrentCompany missing(company->contextWith([](company::CompanySettings& s) {
            s.openingAccount = records::AccountCode();
            s.resultAccount = records::AccountCode();
        }));
        harness->clearRecord();
        harness->onDialog([](HWND d) { typeAndConfirm(d, "giusta"); });
        harness->ok();
        EXPECT_FALSE(closing::ui::closeYearDialog());
        ASSERT_EQ(harness->boxes().size(), 1u);
        const std::string& t = harness->boxes().back().text;
        EXPECT_NE(t.find("Conto Apertura Conti non impostato\rConto Utile/Perdita non impostato\r"), std::string::npos)
            << t;
        expectUnchanged();
    }
    // An opening posting reason that does not exist: said before any question.
    {
        CurrentCompany unknownReason(company->contextWith([](company::CompanySettings& s) { s.openingReason = 77; }));
        harness->clearRecord();
        harness->onDialog([](HWND d) { typeAndConfirm(d, "giusta"); });
        harness->ok();
        EXPECT_FALSE(closing::ui::closeYearDialog());
        ASSERT_EQ(harness->boxes().size(), 1u);
        EXPECT_EQ(harness->boxes().back().text, "Causale Apertura Conti 77 inesistente: chiusura gestione non eseguita.");
        expectUnchanged();
    }
}

TEST_F(ClosingUiTest, ClosingThenTheArchivedYearAndBack) {
    date = kClosing;
    harness->onDialog([](HWND d) { typeAndConfirm(d, "giusta"); });
    harness->yes();
    harness->yes();
    harness->ok();
    EXPECT_TRUE(closing::ui::closeYearDialog());
    EXPECT_EQ(harness->boxes().back().text, "CHIUSURA GESTIONE AL 31-12-2026 COMPLETATA CON SUCCESSO !");
    EXPECT_TRUE(closing::yearArchived(company->company().string() + "/", 2026));

    // The closing into the archived year is refused before its last question.
    harness->onDialog([](HWND d) { typeAndConfirm(d, "giusta"); });
    harness->yes();
    harness->ok();
    EXPECT_FALSE(closing::ui::closeYearDialog());
    EXPECT_NE(harness->boxes().back().text.find("gi\xE0 archiviata"), std::string::npos);

    harness->onDialog([](HWND) {
        kt::pressKey(VK_DOWN);
        kt::pressKey(VK_RETURN);
    });
    EXPECT_TRUE(closing::ui::chooseArchive());
    EXPECT_EQ(globals().text("PRG_GES"), "GESTIONE 2026");
    EXPECT_EQ(company::current().folder(), company->company() / "2026");

    harness->onDialog([](HWND dlg) {
        kt::pressKey(VK_HOME);
        EXPECT_TRUE(clickChild(dlg, "&SELEZIONA"));
    });
    EXPECT_TRUE(closing::ui::chooseArchive());
    EXPECT_EQ(globals().text("PRG_GES"), "");
    EXPECT_EQ(company::current().folder(), company->company());

    harness->onDialog([](HWND) { kt::pressKey(VK_ESCAPE); });
    EXPECT_FALSE(closing::ui::chooseArchive());
    EXPECT_EQ(globals().text("PRG_GES"), "");
    dbf::closeAll();
}

}  // namespace
}  // namespace ctb::testing
