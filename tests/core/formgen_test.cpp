// The form designer's services: generated program text, resource script,
// the control table, title editing, colour and font choice, VBX loading.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "core/controls.h"
#include "core/dialog.h"
#include "core/menu.h"
#include "core/resources.h"
#include "core/window.h"
#include "dbf/engine.h"
#include "kit/bitmap.h"
#include "kit/menu.h"
#include "kit/messages.h"
#include "kit/testing.h"
#include "kit/window.h"
#include "rt/paths.h"
#include "support/guards.h"

using namespace ctb;
using namespace ctb::core;
namespace kt = ctb::kit::testing;
namespace fs = std::filesystem;

namespace {
// The corners are given in pixels. The generated program turns them into rows and columns by
// dividing by 16 and 8; for example, top 32 becomes row 2 and left 80 becomes column 10.
WindowPtr makeWindow(const std::string& title) {
    TWindow::NewArgs a;
    a.cTitle = title;
    a.lPixel = true;
    a.nTop = 32;
    a.nLeft = 80;
    a.nBottom = 320;
    a.nRight = 640;
    return TWindow::New(a);
}

struct TempDir {
    // The process id keeps parallel runs apart; the destructor removes everything created inside.
    fs::path dir = fs::temp_directory_path() / ("ctb_formgen_" + std::to_string(::getpid()));
    TempDir() { fs::create_directories(dir); }
    ~TempDir() { fs::remove_all(dir); }
};
}  // namespace

TEST(FormProgram, WindowMenuAndDialogText) {
    auto w = makeWindow("Anagrafica clienti");
    auto m = TMenu::New();
    auto sub = m->AddPopup("&File");
    sub->AddItem("&Apri");
    m->AddItem("&Esci");
    w->SetMenu(m);
    // The geometry is refreshed before generating, so the coordinates read back from w match those
    // in the text.
    w->CoorsUpdate();
    std::string prg = w->cGenPrg();
    // The program starts with a rule of 76 dashes between two "//" pairs. rfind at 0 checks that
    // it is a prefix.
    std::string sep = "//" + std::string(76, '-') + "//";
    EXPECT_EQ(prg.rfind(sep, 0), 0u);
    EXPECT_NE(prg.find("DEFINE WINDOW oWnd TITLE \"Anagrafica clienti\""), std::string::npos);
    char coords[64];
    // Each coordinate is padded to width 3, as in the generated FROM/TO clause.
    std::snprintf(coords, sizeof coords, "FROM %3d, %3d TO %3d, %3d", w->nTop / 16, w->nLeft / 8, w->nBottom / 16,
                  w->nRight / 8);
    EXPECT_NE(prg.find(coords), std::string::npos) << prg;
    EXPECT_NE(prg.find("MENU BuildMenu()"), std::string::npos);
    EXPECT_NE(prg.find("ACTIVATE WINDOW oWnd\r\n"), std::string::npos);
    EXPECT_EQ(m->cGenPrg(),
              "MENU oMenu\r\n   MENUITEM \"&File\"\r\n   MENU\r\n      MENUITEM \"&Apri\"\r\n   ENDMENU\r\n"
              "   MENUITEM \"&Esci\"\r\nENDMENU\r\n");
    // The window's program embeds the menu's own text unchanged.
    EXPECT_NE(prg.find(m->cGenPrg()), std::string::npos);

    // Written to a file when one is named.
    TempDir t;
    auto file = (t.dir / "form.prg").string();
    // With a file name, the same text is written to the file byte for byte.
    w->cGenPrg(file);
    std::ifstream in(file, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), prg);

    w->Maximize();
    kt::pump();
    // After the window is maximized and messages are pumped, the activation line gains MAXIMIZED.
    EXPECT_NE(w->cGenPrg().find("ACTIVATE WINDOW oWnd MAXIMIZED"), std::string::npos);
    kit::DestroyWindow(w->hWnd);

    TDialog::NewArgs da;
    da.cCaption = "Scelta";
    auto d = TDialog::New(da);
    TSay::New(d.get(), {.nRow = 1, .nCol = 1, .cText = "Codice", .nWidth = 60, .nHeight = 14});
    std::string dprg = d->cGenPrg();
    EXPECT_NE(dprg.find("DEFINE DIALOG oDlg TITLE \"Scelta\""), std::string::npos) << dprg;
    EXPECT_NE(dprg.find("SAY \"Codice\" OF oDlg"), std::string::npos) << dprg;
    EXPECT_NE(dprg.find("ACTIVATE DIALOG oDlg"), std::string::npos);
    // A dialog's program uses oDlg and never mentions a window.
    EXPECT_EQ(dprg.find("oWnd"), std::string::npos);
    EXPECT_EQ(dprg.find("WINDOW"), std::string::npos);
}

TEST(FormProgram, ResourceScript) {
    auto w = makeWindow("piano dei conti");
    w->SetFont(TFont::New("Arial", 0, -12));
    w->CoorsUpdate();
    std::string rc = w->SaveToRC();
    // The resource name comes from the title: "piano dei conti" yields PIANO, followed by top,
    // left, width and height.
    std::string head = "PIANO DIALOG " + std::to_string(w->nTop) + ", " + std::to_string(w->nLeft) + ", " +
                       std::to_string(w->nWidth()) + ", " + std::to_string(w->nHeight()) + "\r\n";
    EXPECT_EQ(rc, head + "STYLE DS_MODALFRAME | WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU\r\n"
                         "CAPTION \"piano dei conti\"\r\nFONT 8, \"Arial\"\r\n{\r\n}\r\n");
    kit::DestroyWindow(w->hWnd);
}

TEST(FormTable, CreatesAndAsksBeforeOverwriting) {
    TempDir t;
    auto w = makeWindow("  Clienti e fornitori");
    {
        // The table named without a folder is made in the data folder.
        ctb::testing::ScopedSetting<fs::path> data(dataFolder(), t.dir, [](const fs::path& p) { setDataFolder(p); });
        kt::Harness h;
        ASSERT_TRUE(w->GenDbf());   // "  Client" trimmed
        EXPECT_TRUE(fs::exists(t.dir / "Client.dbf"));
        auto a = dbf::open("Client.dbf");
        ASSERT_TRUE(a.used());
        // The control table has 15 fields, the last a logical FNTITALIC, and STYLE is 15 wide.
        ASSERT_EQ(a.fieldCount(), 15);
        auto last = a.fieldInfo(a.fieldCount() - 1);
        EXPECT_EQ(last.name, "FNTITALIC");
        EXPECT_EQ(last.type, 'L');
        EXPECT_EQ(a.fieldInfo(a.fieldIndex("STYLE")).len, 15);
        // A record is added so that a real overwrite shows up later as an empty table.
        ASSERT_TRUE(a.append());
        EXPECT_TRUE(a.put("CONTROL", Value("TBUTTON")));
        a.close();
        auto before = fs::file_size(t.dir / "Client.dbf");

        // Answering No returns false and leaves the file's size unchanged.
        h.no();
        EXPECT_FALSE(w->GenDbf());
        ASSERT_EQ(h.boxes().size(), 1u);
        EXPECT_EQ(h.boxes()[0].text,
                  "Client.dbf\r\nThis file already exists\r\nDo you want to overwrite it ?");
        EXPECT_EQ(fs::file_size(t.dir / "Client.dbf"), before);

        // Answering Yes recreates the table with no records.
        h.yes();
        EXPECT_TRUE(w->GenDbf());
        auto b = dbf::open("Client.dbf");
        ASSERT_TRUE(b.used());
        EXPECT_EQ(b.recCount(), 0u);
        b.close();
        EXPECT_TRUE(h.unexpected().empty());
    }
    kit::DestroyWindow(w->hWnd);
}

TEST(FormTitle, OkAppliesCancelRestores) {
    auto w = makeWindow("Vecchio");
    kt::Harness h;
    h.onDialog([&](kit::HWND dlg) {
        // The edit control has id 101. Enter confirms the dialog, and the returned text loses only
        // its trailing spaces, while the window title is trimmed on both sides.
        kit::HWND edit = kit::GetDlgItem(dlg, 101);
        kit::SetWindowText(edit, "  Nuovo titolo   ");
        kt::pressKey(kit::VK_RETURN, kt::None, edit);
    });
    EXPECT_EQ(w->EditTitle(), "  Nuovo titolo");
    EXPECT_EQ(w->GetText(), "Nuovo titolo");
    ASSERT_FALSE(h.dialogs().empty());
    EXPECT_EQ(h.dialogs().back().caption, "window Title");

    h.onDialog([&](kit::HWND dlg) {
        EXPECT_EQ(kit::GetWindowText(kit::GetDlgItem(dlg, 101)), "Proposto");
        // The proposed text prefills the edit; Escape leaves the title as it was.
        kt::pressKey(kit::VK_ESCAPE);
    });
    w->EditTitle("Proposto");
    EXPECT_EQ(w->GetText(), "Nuovo titolo");
    EXPECT_TRUE(h.unexpected().empty());
    kit::DestroyWindow(w->hWnd);
}

TEST(FormLook, ColourAndFontFromTheDialogs) {
    auto w = makeWindow("Colori");
    kt::Harness h;
    // The colour answer is a decimal colour value. SelColor(true) sets the text colour and
    // SelColor() sets the pane colour. A nullopt answer cancels: the call returns false and
    // nothing changes.
    h.onCommonDialog("color", std::string("255"));
    EXPECT_TRUE(w->SelColor(true));
    EXPECT_EQ(w->nClrText, 255u);
    h.onCommonDialog("color", std::string("65280"));
    EXPECT_TRUE(w->SelColor());
    EXPECT_EQ(w->nClrPane, 65280u);
    EXPECT_EQ(w->nClrText, 255u);
    h.onCommonDialog("color", std::nullopt);
    EXPECT_FALSE(w->SelColor());
    EXPECT_EQ(w->nClrPane, 65280u);

    h.onCommonDialog("font", std::string("Courier New;12;700;1;0"));
    EXPECT_TRUE(w->SelFont());
    ASSERT_TRUE(w->oFont);
    EXPECT_EQ(w->oFont->cFaceName, "Courier New");
    EXPECT_TRUE(w->oFont->lBold);
    EXPECT_TRUE(w->oFont->lItalic);
    // Cancelling the font dialog keeps the font already chosen.
    h.onCommonDialog("font", std::nullopt);
    EXPECT_FALSE(w->SelFont());
    EXPECT_EQ(w->oFont->cFaceName, "Courier New");
    // Every scripted common-dialog answer has been consumed.
    EXPECT_EQ(h.pending(), 0u);
    kit::DestroyWindow(w->hWnd);
}

TEST(FormDesigner, SavedNamesAndResolution) {
    auto w = makeWindow("Nomi");
    // Properties and events are numbered from 1; index 0 or one past the end gives an empty name.
    EXPECT_EQ(w->Property(1), "cTitle");
    EXPECT_EQ(w->Property(w->PropCount()), w->aProperties().back());
    EXPECT_EQ(w->Property(w->PropCount() + 1), "");
    EXPECT_EQ(w->Event(1), "OnClick");
    EXPECT_EQ(w->EveCount(), int(w->aEvents().size()));
    EXPECT_EQ(w->Event(0), "");
    EXPECT_GT(w->nVertRes(), 0);
    EXPECT_GT(w->nHorzRes(), 0);
    kit::DestroyWindow(w->hWnd);
}

TEST(FormDesigner, FastEditShowsTheSourcePopup) {
    auto w = makeWindow("Designer");
    kt::Harness h;
    std::vector<std::string> prompts;
    // Collects the prompts of the popup that is shown; returning 0 picks no item.
    h.onPopup([&](kit::HMENU hm) {
        if (auto* m = TMenu::GetPopup(hm))
            for (auto& it : m->aMenuItems) prompts.push_back(it->cPrompt);
        return kit::UINT(0);
    });
    w->FastEdit(10, 10);
    EXPECT_EQ(prompts, std::vector<std::string>{"Source code..."});
    kit::DestroyWindow(w->hWnd);
}

TEST(Vbx, LoadFailureIsReported) {
    kt::Harness h;
    // One box per loader call, each reporting error code 2 for the same library.
    h.ok().ok().ok();
    EXPECT_FALSE(VBXINIT());
    EXPECT_FALSE(VBXINITDIALOG());
    EXPECT_FALSE(VBXTERM());
    ASSERT_EQ(h.boxes().size(), 3u);
    for (auto& b : h.boxes()) EXPECT_EQ(b.text, "Error code: 2 loading BIVBX10.DLL");
    auto w = makeWindow("Vbx");
    // With no library loaded, firing an event yields nil.
    EXPECT_TRUE(w->VbxFireEvent(0).isNil());
    kit::DestroyWindow(w->hWnd);
}

TEST(MenuSources, LoadedFromTheResourceFolder) {
    TempDir t;
    fs::create_directories(t.dir / "menus");
    {
        std::ofstream f(t.dir / "menus" / "Contab.mnu", std::ios::binary);
        f << "MENU\r\n   MENUITEM \"&Archivi\"\r\n   MENU\r\n      MENUITEM \"&Clienti\" ID 501 CHECKED\r\n"
             "      SEPARATOR\r\n      MENUITEM \"&Fornitori\" ID 502 GRAYED\r\n   ENDMENU\r\n"
             "   MENUITEM \"&Esci\" ID 900 BREAK\r\nENDMENU\r\n";
        std::ofstream bad(t.dir / "menus" / "BAD.MNU", std::ios::binary);
        bad << "MENU\r\n   MENUITEM \"&Senza fine\r\n";
    }
    std::string oldDir = kit::ResourceDir();
    kit::SetResourceDir(t.dir.string());
    // Lookup ignores case, so "CONTAB" and "contab" both load Contab.mnu. An unterminated quote
    // gives nullptr, as does a missing file. Passing true builds the menu as a popup.
    auto m = TMenu::ReDefine("CONTAB");
    auto popup = TMenu::ReDefine("contab", true);
    EXPECT_EQ(TMenu::ReDefine("BAD"), nullptr);
    EXPECT_EQ(TMenu::ReDefine("NESSUNO"), nullptr);
    // Cleared before the ASSERTs so an early return does not leave the deleted folder set as the
    // resource folder.
    kit::SetResourceDir("");
    ASSERT_TRUE(m);
    ASSERT_EQ(m->aMenuItems.size(), 2u);
    auto& archivi = *m->aMenuItems[0];
    EXPECT_EQ(archivi.cPrompt, "&Archivi");
    ASSERT_TRUE(archivi.oSubMenu);
    auto& sub = archivi.oSubMenu->aMenuItems;
    ASSERT_EQ(sub.size(), 3u);
    EXPECT_EQ(sub[0]->nId, 501);
    EXPECT_TRUE(sub[0]->lChecked);
    EXPECT_TRUE(sub[1]->lSeparator);
    EXPECT_FALSE(sub[2]->lActive);
    EXPECT_TRUE(m->aMenuItems[1]->lBreak);
    // GetMenuItem finds an id inside a nested submenu and returns the same item object.
    EXPECT_EQ(m->GetMenuItem(502), sub[2].get());
    EXPECT_FALSE(m->lPopup);
    ASSERT_TRUE(popup);
    EXPECT_TRUE(popup->lPopup);
    // The loaded menu reads back as the text it came from.
    EXPECT_NE(m->cGenPrg().find("      MENUITEM \"&Clienti\"\r\n"), std::string::npos);
}

TEST(MenuSources, SystemMenuSavedFormAndHighlight) {
    auto w = makeWindow("Menu");
    // Creating the system menu also stores it in the window's oSysMenu.
    auto sys = TMenu::NewSys(w.get());
    EXPECT_TRUE(sys->lSysMenu);
    EXPECT_EQ(w->oSysMenu, sys);

    auto m = TMenu::New(false, w.get());
    m->cVarName = "oMenu";
    m->AddItem("&Primo");
    m->AddSeparator();
    m->AddItem("&Secondo");
    std::string saved = m->Save();
    // The saved form starts with 'O'; Load takes the text after the header that the slice skips.
    ASSERT_EQ(saved[0], 'O');
    auto back = TMenu::New();
    back->Load(std::string_view(saved).substr(1 + 2 + 2 + 5));   // "O", length, class name
    ASSERT_EQ(back->aMenuItems.size(), 3u);
    EXPECT_EQ(back->aMenuItems[2]->cPrompt, "&Secondo");
    EXPECT_TRUE(back->aMenuItems[1]->lSeparator);
    EXPECT_EQ(back->cVarName, "oMenu");
    // Loading and saving again reproduces the bytes exactly. In the text form, the separator
    // appears as nil.
    EXPECT_EQ(back->Save(), saved);
    EXPECT_EQ(m->SaveToText(),
              "OBJECT oMenu AS TMENU\r\n\r\n   ::aItems = Array( 3 )\r\n\r\n   ::aItems[ 1 ] = \"&Primo\"\r\n"
              "   ::aItems[ 2 ] = nil\r\n   ::aItems[ 3 ] = \"&Secondo\"\r\n\r\nENDOBJECT");

    // After Refresh, both highlighting and unhighlighting item 1 report success.
    m->Refresh();
    EXPECT_TRUE(m->Hilite(1));
    EXPECT_TRUE(m->UnHilite(1));
    kit::DestroyWindow(w->hWnd);
}
