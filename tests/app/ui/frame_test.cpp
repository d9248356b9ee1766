// Start-up on an empty data folder: the globals, the status bar, the start
// block's routines and the close question "Fine Lavoro ?".
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app/ui/frame.h"
#include "core/errorsys.h"
#include "kit/gdi_record.h"
#include "kit/menu.h"
#include "kit/msgbox.h"
#include "kit/testing.h"
#include "kit/window.h"
#include "rt/globals.h"
#include "rt/password.h"
#include "rt/routines.h"
#include "support/temp_company.h"

using namespace ctb;
namespace kt = ctb::kit::testing;
namespace fs = std::filesystem;

TEST(StartUp, EmptyDataFolderShowsTheFrameAndAsksBeforeClosing) {
    auto dir = fs::temp_directory_path() / ("ctb_start_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    ::setenv("CONTABILITA_HOME", dir.c_str(), 1);
    kit::installPrompts();
    kt::Harness h;
    h.no().yes();

    std::vector<std::string> calls;
    for (const char* name : {"GEN_DBF", "GEN_AZIDBF", "AZI_VARCHK"})
        registerRoutine(name, [&calls, name](std::span<const Value>) {
            calls.push_back(name);
            return Value(true);
        });
    std::string azi, dbf, frameTitle;
    bool zoomed = false, hasMenu = false;
    // Routines of the bar that exist: the company rule decides the rest.
    for (const char* name : {"AZI_SEL", "AGIM_BRW", "PNOTA_GET"})
        registerRoutine(name, [](std::span<const Value>) { return Value(true); });
    std::vector<std::string> captions, popups, popupsWithCompany;
    std::vector<bool> enabled, enabledWithCompany, pictures;
    int grabbedWidth = 0;
    kit::COLORREF barPixel = 0;
    registerRoutine("AGIM_IMM", [&](std::span<const Value>) {
        calls.push_back("AGIM_IMM");
        auto& f = app::mainFrame();
        azi = f.oMsgAzi->cMsg;
        dbf = f.oMsgDbf->cMsg;
        frameTitle = kit::GetWindowText(f.oMainWin->hWnd);
        zoomed = kit::IsZoomed(f.oMainWin->hWnd);
        hasMenu = f.oMainWin->oMenu && kit::GetMenu(f.oMainWin->hWnd) == f.oMainWin->oMenu->hMenu;
        // The bar: seven buttons with their pictures; without a company only
        // the first and the last are enabled.
        kt::pump();
        for (auto* b : f.oMainBar->buttons()) {
            captions.push_back(b->cCaption);
            enabled.push_back(kit::IsWindowEnabled(b->hWnd));
            pictures.push_back(b->hBitmap[0] != nullptr);
        }
        auto menuTexts = [&] {
            std::vector<std::string> t;
            kit::HMENU m = kit::GetMenu(f.oMainWin->hWnd);
            for (int i = 0; i < kit::GetMenuItemCount(m); ++i)
                t.push_back(kit::GetMenuString(m, kit::UINT(i), kit::MF_BYPOSITION) +
                            ((kit::GetMenuState(m, kit::UINT(i), kit::MF_BYPOSITION) & kit::MF_GRAYED) ? "-" : "+"));
            return t;
        };
        popups = menuTexts();
        kit::DrawPixels px = kit::GrabWindow(f.oMainWin->hWnd);
        grabbedWidth = px.width;
        if (px.width > 400 && px.height > 30) barPixel = px.argb[size_t(px.width) * 30 + 380] & 0xFFFFFF;
        {
            // A company is opened: the menu is rebuilt and the bar follows.
            ctb::testing::CurrentCompany open(company::Company(1, dir / "AZ1"));
            app::setCompanyCaption("1 - PROVA");
            for (auto* b : f.oMainBar->buttons()) enabledWithCompany.push_back(kit::IsWindowEnabled(b->hWnd));
            popupsWithCompany = menuTexts();
        }
        app::setCompanyCaption(app::companyCaption());
        // The user closes the frame twice: No, then Yes.
        kit::PostMessage(f.oMainWin->hWnd, kit::WM_SYSCOMMAND, kit::SC_CLOSE, 0);
        kit::PostMessage(f.oMainWin->hWnd, kit::WM_SYSCOMMAND, kit::SC_CLOSE, 0);
        return Value(true);
    });

    EXPECT_TRUE(app::runProgram());

    EXPECT_TRUE(fs::is_directory(dir));
    EXPECT_EQ(calls, (std::vector<std::string>{"GEN_DBF", "AZI_VARCHK", "AGIM_IMM"}));
    EXPECT_EQ(azi, "Nessuna Azienda Selezionata");
    EXPECT_EQ(dbf, dir.string() + "/");
    EXPECT_TRUE(zoomed);
    EXPECT_TRUE(hasMenu);
    EXPECT_EQ(captions, (std::vector<std::string>{"Seleziona Azienda", " Prima   Nota ", "Corrispettivi Mensili",
                                                  "Elenco Prima Nota", "Mastrino Contabile", "Liquidazione IVA",
                                                  "Agenda Impegni"}));
    EXPECT_EQ(enabled, (std::vector<bool>{true, false, false, false, false, false, true}));
    EXPECT_EQ(enabledWithCompany, (std::vector<bool>{true, true, false, false, false, false, true}));
    EXPECT_EQ(pictures, std::vector<bool>(7, true));
    ASSERT_GE(popups.size(), 6u);
    EXPECT_EQ(popups[0], "Aziende+");
    EXPECT_EQ(popups[1], "Archivio-");
    EXPECT_EQ(popups[2], "Contabilit\xE0-");
    ASSERT_GE(popupsWithCompany.size(), 6u);
    EXPECT_EQ(popupsWithCompany[1], "Archivio+");
    EXPECT_GT(grabbedWidth, 400);
    EXPECT_NE(barPixel, 0xFFFFFFu);   // the bar is painted, not the white frame
    Globals& g = globals();
    EXPECT_EQ(g.get("AZI_COD").asDecimal(), Decimal(0));
    EXPECT_EQ(g.get("PRG_DIR").asText(), dir.string() + "/");
    EXPECT_EQ(g.get("PRG_TIT").asText(), frameTitle);
    EXPECT_EQ(g.get("PC_IMP").asText(), "@E 999,999,999.99");
    EXPECT_FALSE(g.get("C_PSWD").asBool());
    ASSERT_EQ(h.boxes().size(), 2u);
    for (const auto& b : h.boxes()) {
        EXPECT_EQ(b.text, "Fine Lavoro ?");
        EXPECT_EQ(b.caption, g.get("PRG_TIT").asText());
    }
    EXPECT_EQ(app::mainFrame().oMainWin->hWnd, nullptr);
    EXPECT_TRUE(h.unexpected().empty());
    for (const char* name : {"GEN_DBF", "GEN_AZIDBF", "AZI_VARCHK", "AGIM_IMM", "AZI_SEL", "AGIM_BRW", "PNOTA_GET"})
        unregisterRoutine(name);
    fs::remove_all(dir);
}

TEST(StartUp, DateCaption) {
    globals().set("MESE_A", Value(Array{Value("Gennaio"), Value("Febbraio"), Value("Marzo")}));
    EXPECT_EQ(app::dateCaption(Date::fromYmd(2026, 3, 2)), "Luned\xEC,  2  Marzo  2026");
}

TEST(StartUp, RefusedStartPasswordEndsTheProgramWithCodeZero) {
    auto dir = fs::temp_directory_path() / ("ctb_pswd_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const ctb::testing::ScopedProgramSettings program(dir.string() + "/");
    auto hash = hashPassword("giusta");
    ASSERT_TRUE(hash);
    ASSERT_TRUE(writeMemFile(dir / "CONFIG.MEM", {{"C_PSWD", Value(true)}, {"C_PASS", Value(*hash)}}));
    registerRoutine("AGIM_IMM", [](std::span<const Value>) {
        ADD_FAILURE() << "the appointments must not be listed after a refused password";
        return Value(true);
    });
    kt::Harness harness([](const std::string& s) { ADD_FAILURE() << s; });
    std::string caption;
    harness.onDialog([&](kit::HWND dlg) {
        caption = kit::GetWindowText(dlg);
        kt::typeText("sbagliata");
        kt::pressKey(kit::VK_RETURN);
    });
    auto old = core::setExitFunction([](int code) { throw core::ProgramExit{code}; });
    try {
        app::startWork();
        ADD_FAILURE() << "expected the program to end";
    } catch (const core::ProgramExit& e) {
        EXPECT_EQ(e.code, 0);
    }
    core::setExitFunction(old);
    EXPECT_EQ(caption, "PASSWORD");
    unregisterRoutine("AGIM_IMM");
    fs::remove_all(dir);
}

TEST(StartUp, AboutBoxAndSystemInformation) {
    kit::installPrompts();
    kt::Harness h;
    h.ok();   // the system-information box
    h.onDialog([](kit::HWND dlg) {
        for (kit::HWND k : kit::GetChildren(dlg))
            if (kit::GetWindowText(k) == "&Sistema") kt::click(k, 3, 3);
        kt::pump();
        for (kit::HWND k : kit::GetChildren(dlg))
            if (kit::GetWindowText(k) == "&OK") kt::click(k, 3, 3);
    });
    EXPECT_TRUE(app::aboutDialog());
    ASSERT_EQ(h.dialogs().size(), 1u);
    EXPECT_EQ(h.dialogs()[0].caption, "Informazioni sul programma");
    ASSERT_EQ(h.boxes().size(), 1u);
    const std::string& t = h.boxes()[0].text;
    for (const char* line : {"Database Engine: DBFCDX", "\rSistema Operativo: ", "\rRisoluzione Schermo: ",
                             "\rNome Utente: ", "\rPercorso programma: ", "\rPercorso degli archivi:  ",
                             "\rMemoria disponibile: "})
        EXPECT_NE(t.find(line), std::string::npos) << line;
}
