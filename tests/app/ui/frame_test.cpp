// Start-up on an empty data folder: the globals, the status bar, the start
// block's routines and the close question "Fine Lavoro ?".
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>

#include "app/ui/frame.h"
#include "core/errorsys.h"
#include "core/resources.h"
#include "kit/gdi.h"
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

// Start-up runs end to end through runProgram; the routines it calls are replaced by lambdas, and
// the last one inspects the frame while it is up and then closes it.
TEST(StartUp, EmptyDataFolderShowsTheFrameAndAsksBeforeClosing) {
    // The process id in the folder name keeps test processes that run side by side from sharing a
    // folder.
    auto dir = fs::temp_directory_path() / ("ctb_start_" + std::to_string(::getpid()));
    // Removing any leftover folder makes the start truly empty; the check below on is_directory
    // then proves that start-up created the folder.
    fs::remove_all(dir);
    ::setenv("CONTABILITA_HOME", dir.c_str(), 1);
    kit::installPrompts();
    kt::Harness h;
    // Answers are queued in order: the first "Fine Lavoro ?" gets No and the frame stays open, and
    // the second gets Yes, which ends the loop.
    h.no().yes();

    // calls records the order in which routines run; GEN_AZIDBF is registered but is expected
    // never to appear, because no company is open.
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
    std::vector<std::string> captions, popups, popupsWithCompany, opened;
    std::vector<bool> captionFits;
    int buttonsEnd = 0;
    std::vector<bool> enabled, enabledWithCompany, pictures;
    int grabbedWidth = 0;
    kit::COLORREF barPixel = 0;
    // AGIM_IMM is the last routine in the expected order, so by then the frame, its bar and its
    // menu exist and can be read.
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
        // Each top-level title is read with "+" if it is enabled and "-" if it is grayed, for
        // example "&Aziende+"; the lambda is called again once a company is open.
        auto menuTexts = [&] {
            std::vector<std::string> t;
            kit::HMENU m = kit::GetMenu(f.oMainWin->hWnd);
            for (int i = 0; i < kit::GetMenuItemCount(m); ++i)
                t.push_back(kit::GetMenuString(m, kit::UINT(i), kit::MF_BYPOSITION) +
                            ((kit::GetMenuState(m, kit::UINT(i), kit::MF_BYPOSITION) & kit::MF_GRAYED) ? "-" : "+"));
            return t;
        };
        popups = menuTexts();
        // The date caption whole beside the buttons on a screen 1024 pixels
        // wide and up, the longest date of the year at its largest.
        {
            const std::string longest = app::dateCaption(Date::fromYmd(2026, 9, 30));   // "Mercoledì, 30  Settembre"
            // end is the x where the last button stops; the caption box must start at or after it.
            const int end = app::barButtonsEnd(*f.oMainBar);
            kit::HDC dc = kit::GetDC(f.oMainBar->hWnd);
            for (int width : {1024, 1280, 1920}) {
                const app::DateCaptionPlace at = app::dateCaptionPlace(dc, longest, width, end);
                // The height is clamped to at least 1, so a place that chose height 0 still gets a
                // font to measure with.
                auto font = core::TFont::New("Arial", 0, std::max(at.height, 1), true);
                // The old object is selected back before End so the font is not left selected in
                // the bar's DC.
                kit::HGDIOBJ old = kit::SelectObject(dc, kit::HGDIOBJ(font->hFont));
                const int need = kit::GetTextExtent(dc, longest).cx;
                kit::SelectObject(dc, old);
                font->End();
                // A width passes only if the chosen height is at least 20, the box lies between
                // the buttons and the screen edge, and it is wide enough for the text measured in
                // that font.
                captionFits.push_back(at.height >= 20 && at.box.left >= end && at.box.right <= width &&
                                      need <= at.box.right - at.box.left);
            }
            kit::ReleaseDC(f.oMainBar->hWnd, dc);
            buttonsEnd = end;
        }
        // Alt and a title's letter opens that title (the letters typed as a
        // user would, on the frame).
        {
            kit::HMENU m = kit::GetMenu(f.oMainWin->hWnd);
            for (int i = 0; i < kit::GetMenuItemCount(m); ++i) {
                const std::string t = kit::GetMenuString(m, kit::UINT(i), kit::MF_BYPOSITION);
                const size_t amp = t.find('&');
                // Titles with no '&', or with '&' as their last character, have no access letter
                // and are skipped.
                if (amp == std::string::npos || amp + 1 >= t.size()) continue;
                // toupper makes the key code the capital letter, so "&rchivio" is pressed as 'R'.
                const char letter = char(std::toupper((unsigned char)t[amp + 1]));
                kit::SetFocus(f.oMainWin->hWnd);
                kt::pressKey(kit::UINT(letter), kt::Alt);
                // The entry is "+" only if the popup shown is that same title's submenu, so a
                // wrong popup opening also fails.
                opened.push_back(std::string(1, letter) + (kit::ShownPopupMenu() == kit::GetSubMenu(m, i) ? "+" : "-"));
                // At most three Escapes close any nested popups; the bound keeps a popup that
                // never closes from looping forever.
                for (int k = 0; k < 3 && kit::ShownPopupMenu(); ++k) kt::pressKey(kit::VK_ESCAPE);
                kt::pressKey(kit::VK_ESCAPE);
            }
        }
        kit::DrawPixels px = kit::GrabWindow(f.oMainWin->hWnd);
        grabbedWidth = px.width;
        // The size check keeps index width*30+380 inside argb (row 30, column 380; at width 1280
        // that is 38780). The mask drops the alpha byte so the value can be compared with white.
        if (px.width > 400 && px.height > 30) barPixel = px.argb[size_t(px.width) * 30 + 380] & 0xFFFFFF;
        {
            // A company is opened: the menu is rebuilt and the bar follows.
            ctb::testing::CurrentCompany open(company::Company(1, dir / "AZ1"));
            app::setCompanyCaption("1 - PROVA");
            for (auto* b : f.oMainBar->buttons()) enabledWithCompany.push_back(kit::IsWindowEnabled(b->hWnd));
            popupsWithCompany = menuTexts();
        }
        // The scoped company has closed here, so the caption is set again from companyCaption().
        app::setCompanyCaption(app::companyCaption());
        // The user closes the frame twice: No, then Yes.
        kit::PostMessage(f.oMainWin->hWnd, kit::WM_SYSCOMMAND, kit::SC_CLOSE, 0);
        kit::PostMessage(f.oMainWin->hWnd, kit::WM_SYSCOMMAND, kit::SC_CLOSE, 0);
        return Value(true);
    });

    EXPECT_TRUE(app::runProgram());

    // The folder was removed before the run, so it exists only because start-up made it.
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
    // ASSERT rather than EXPECT, so that indexing popups below never runs past its end.
    ASSERT_GE(popups.size(), 6u);
    EXPECT_EQ(popups[0], "&Aziende+");
    EXPECT_EQ(popups[1], "A&rchivio-");
    EXPECT_EQ(popups[2], "&Contabilit\xE0-");
    ASSERT_GE(popupsWithCompany.size(), 6u);
    EXPECT_EQ(popupsWithCompany[1], "A&rchivio+");
    // Every title but "?" has a letter of its own, and Alt with it opens that
    // title (those needing a company stay shut without one).
    EXPECT_EQ(opened, (std::vector<std::string>{"A+", "R-", "C-", "S-", "G+", "U+", "F+"}));
    EXPECT_GT(buttonsEnd, 7 * 69);
    // buttonsEnd is streamed to show where the caption had to start when a width fails.
    EXPECT_EQ(captionFits, std::vector<bool>(3, true)) << "buttons end at " << buttonsEnd;
    EXPECT_GT(grabbedWidth, 400);
    EXPECT_NE(barPixel, 0xFFFFFFu);   // the bar is painted, not the white frame
    Globals& g = globals();
    EXPECT_EQ(g.get("AZI_COD").asDecimal(), Decimal(0));
    EXPECT_EQ(g.get("PRG_DIR").asText(), dir.string() + "/");
    EXPECT_EQ(g.get("PRG_TIT").asText(), frameTitle);
    EXPECT_EQ(g.get("PC_IMP").asText(), "@E 999,999,999.99");
    EXPECT_FALSE(g.get("C_PSWD").asBool());
    // Only the two close questions appear: start-up on an empty folder shows no other box.
    ASSERT_EQ(h.boxes().size(), 2u);
    for (const auto& b : h.boxes()) {
        EXPECT_EQ(b.text, "Fine Lavoro ?");
        EXPECT_EQ(b.caption, g.get("PRG_TIT").asText());
    }
    // The Yes answer destroyed the frame, so its handle is null.
    EXPECT_EQ(app::mainFrame().oMainWin->hWnd, nullptr);
    EXPECT_TRUE(h.unexpected().empty());
    // The first four lambdas capture this test's locals by reference, so all of them are removed
    // before those locals go out of scope.
    for (const char* name : {"GEN_DBF", "GEN_AZIDBF", "AZI_VARCHK", "AGIM_IMM", "AZI_SEL", "AGIM_BRW", "PNOTA_GET"})
        unregisterRoutine(name);
    fs::remove_all(dir);
}

TEST(StartUp, DateCaption) {
    // Only three months are given, enough for a March date.
    globals().set("MESE_A", Value(Array{Value("Gennaio"), Value("Febbraio"), Value("Marzo")}));
    // The day 2 is padded to two places, which gives the double space before it.
    EXPECT_EQ(app::dateCaption(Date::fromYmd(2026, 3, 2)), "Luned\xEC,  2  Marzo  2026");
}

TEST(StartUp, RefusedStartPasswordEndsTheProgramWithCodeZero) {
    auto dir = fs::temp_directory_path() / ("ctb_pswd_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const ctb::testing::ScopedProgramSettings program(dir.string() + "/");
    auto hash = hashPassword("giusta");
    ASSERT_TRUE(hash);
    // C_PSWD set to true with a stored hash makes startWork ask for the start password.
    ASSERT_TRUE(writeMemFile(dir / "CONFIG.MEM", {{"C_PSWD", Value(true)}, {"C_PASS", Value(*hash)}}));
    registerRoutine("AGIM_IMM", [](std::span<const Value>) {
        ADD_FAILURE() << "the appointments must not be listed after a refused password";
        return Value(true);
    });
    // Any prompt the test did not arrange is reported as a failure.
    kt::Harness harness([](const std::string& s) { ADD_FAILURE() << s; });
    std::string caption;
    harness.onDialog([&](kit::HWND dlg) {
        caption = kit::GetWindowText(dlg);
        kt::typeText("sbagliata");
        kt::pressKey(kit::VK_RETURN);
    });
    // The exit function is swapped for one that throws, so the program's exit unwinds back into
    // the test instead of ending the process; the old one is put back at 206.
    auto old = core::setExitFunction([](int code) { throw core::ProgramExit{code}; });
    try {
        app::startWork();
        // This is reached only if startWork returned without calling the exit function.
        ADD_FAILURE() << "expected the program to end";
    } catch (const core::ProgramExit& e) {
        EXPECT_EQ(e.code, 0);
    }
    core::setExitFunction(old);
    EXPECT_EQ(caption, "PASSWORD");
    unregisterRoutine("AGIM_IMM");
    fs::remove_all(dir);
}

// The box opens on "&OK", the button drawn as the default: Enter closes it
// and shows nothing more.
TEST(StartUp, EnterClosesTheAboutBox) {
    kit::installPrompts();
    kt::Harness h;
    std::string focused;
    h.onDialog([&](kit::HWND) {
        focused = kit::GetWindowText(kit::GetFocus());
        kt::pressKey(kit::VK_RETURN);
    });
    EXPECT_TRUE(app::aboutDialog());
    EXPECT_EQ(focused, "&OK");
    // Enter closed the box without raising a second box or dialog.
    EXPECT_TRUE(h.boxes().empty());
    EXPECT_EQ(h.pending(), 0u);
}

TEST(StartUp, AboutBoxAndSystemInformation) {
    kit::installPrompts();
    kt::Harness h;
    h.ok();   // the system-information box
    h.onDialog([](kit::HWND dlg) {
        for (kit::HWND k : kit::GetChildren(dlg))
            if (kit::GetWindowText(k) == "&Sistema") kt::click(k, 3, 3);
        // The pump lets the system-information box appear and take the queued OK before "&OK"
        // closes the about box.
        kt::pump();
        for (kit::HWND k : kit::GetChildren(dlg))
            if (kit::GetWindowText(k) == "&OK") kt::click(k, 3, 3);
    });
    EXPECT_TRUE(app::aboutDialog());
    ASSERT_EQ(h.dialogs().size(), 1u);
    EXPECT_EQ(h.dialogs()[0].caption, "Informazioni sul programma");
    ASSERT_EQ(h.boxes().size(), 1u);
    const std::string& t = h.boxes()[0].text;
    // Each line after the first is expected after a '\r'; the values vary from machine to machine,
    // so only the labels are checked.
    for (const char* line : {"Database Engine: DBFCDX", "\rSistema Operativo: ", "\rRisoluzione Schermo: ",
                             "\rNome Utente: ", "\rPercorso programma: ", "\rPercorso degli archivi:  ",
                             "\rMemoria disponibile: "})
        EXPECT_NE(t.find(line), std::string::npos) << line;
}
