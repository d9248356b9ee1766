// The companies register and the company selection through their windows:
// F1 in the register (the dialog's name check, its five tabs, the source
// company asked after the dialog closed, the folder made), the selection by
// code and through the picker, a change of the current company's record
// refreshing its settings, and F3 deleting the current company.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <vector>

#include "support/layout_check.h"
#include "browse/wbrowse.h"
#include "company/aziende.h"
#include "company/azisel.h"
#include "company/context.h"
#include "tables/intent.h"
#include "company/ui/aziende.h"
#include "core/kitctrls.h"
#include "core/window.h"
#include "kit/gdi.h"
#include "kit/gdi_record.h"
#include "kit/messages.h"
#include "registers/listprint.h"
#include "registers/register.h"
#include "registers/regwindow.h"
#include "rt/globals.h"
#include "rt/settings.h"
#include "rt/text.h"
#include "support/guards.h"
#include "support/temp_company.h"
#include "support/window_fixture.h"

using namespace ctb;
using namespace ctb::company;
using namespace ctb::tables;
using namespace ctb::kit;

namespace {

namespace fs = std::filesystem;


// Where a label's text ends on the screen, measured with the label's own font.
int textRight(HWND label) {
    RECT r;
    GetWindowRect(label, &r);
    HDC dc = GetDC(label);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessage(label, WM_GETFONT)));
    const SIZE sz = GetTextExtent(dc, GetWindowText(label));
    SelectObject(dc, old);
    ReleaseDC(label, dc);
    return int(r.left + sz.cx);
}

// The edit fields (not labels) of a label's page whose top lies on the label's row, left to right.
std::vector<RECT> editsOnRow(HWND label) {
    RECT l;
    GetWindowRect(label, &l);
    std::vector<RECT> out;
    for (HWND c = GetWindow(GetParent(label), GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        RECT r;
        GetWindowRect(c, &r);
        if (GetClassName(c) != "STATIC" && r.top < l.bottom + 4 && r.bottom > l.top - 4) out.push_back(r);
    }
    std::sort(out.begin(), out.end(), [](const RECT& a, const RECT& b) { return a.left < b.left; });
    return out;
}

class AziendeUiTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        char tmpl[] = "/tmp/ctbaziuiXXXXXX";
        root = mkdtemp(tmpl);
        program.emplace(Company(0, root));   // the program's folder, no company
        prgDir.emplace(root.string() + "/", "Contabilita");
        ASSERT_TRUE(declareGlobals());
        resetCompanyValues();
        ASSERT_TRUE(restoreLastCompany());
        ui::registerAziendeRoutines();
        companyUi().showCompany = [this](const std::string& caption, const std::string&) { shown = caption; };
    }
    void TearDown() override {
        if (desc && desc->wnd()) DestroyWindow(desc->wnd()->hWnd);
        desc.reset();
        companyUi().showCompany = {};
        companyUi().closeAllWindows = {};
        leaveCompany();
        dbf::closeAll();
        KitTest::TearDown();
        program.reset();
        resetCompanyValues();
        prgDir.reset();
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    void openRegister() {
        ASSERT_TRUE(ui::companiesWindow());
        desc = registers::lastListWindow();
        ASSERT_TRUE(desc);
    }
    long create(const std::string& name) {
        AziendaRecord r;
        r.ADESAZI = padTo(name, 50);
        auto c = createCompany(r, 0);
        EXPECT_TRUE(c.ok()) << c.message();
        return c.ok() ? c->code : 0;
    }
    long current() { return long(globals().get("AZI_COD").asDecimal().toInt64()); }

    fs::path root;
    std::optional<ctb::testing::CurrentCompany> program;
    std::optional<ctb::testing::ScopedProgramSettings> prgDir;
    registers::DescPtr desc;
    std::string shown;
};

TEST_F(AziendeUiTest, F1CreatesTheCompanyAndItsFolder) {
    openRegister();
    EXPECT_EQ(desc->wnd()->GetText(), "ARCHIVIO AZIENDE - [ 0 Aziende ]");
    // Saving closes every window of the frame first.
    companyUi().closeAllWindows = [this] {
        if (desc && desc->wnd()) DestroyWindow(desc->wnd()->hWnd);
    };
    int pages = 0;
    harness->onDialog([&pages](HWND dlg) {
        EXPECT_EQ(GetWindowText(dlg), "Nuova Azienda");
        // A field of each of the five tabs.
        for (const char* label : {"PARTITA IVA", "GESTIONE PRO-RATA: (S/N):", "Causale Riscossione",
                                  "Conto Apertura Conti", "NOMINATIVO"})
            pages += findChildByText(dlg, label) != nullptr;
        EXPECT_TRUE(clickChild(dlg, "&SALVA"));   // no name: refused, the dialog stays
        kt::typeText("caff\xE8 rossi");
        EXPECT_TRUE(clickChild(dlg, "&SALVA"));
    });
    harness->ok();   // "RAGIONE SOCIALE non indicata !"
    bool registerClosed = false;
    harness->onDialog([&](HWND dlg) {
        registerClosed = !desc->wnd();
        EXPECT_EQ(GetWindowText(dlg), "Creazione Nuova Azienda");
        kt::pressKey(VK_RETURN);   // company 0: nothing copied
    });
    harness->ok();   // "Azienda Creata !"
    kt::pressKey(VK_F1, kt::None, desc->brw()->hWnd);
    ASSERT_GE(harness->boxes().size(), 2u);
    EXPECT_EQ(harness->boxes()[0].text, "RAGIONE SOCIALE non indicata !");
    EXPECT_EQ(harness->boxes().back().text, "Azienda Creata !");
    EXPECT_EQ(harness->boxes().back().caption, "Aziende");
    EXPECT_EQ(pages, 5);
    EXPECT_TRUE(fs::exists(root / "AZ1" / "CLIENTI.DBF"));
    EXPECT_TRUE(fs::exists(root / "AZ1" / "PRINOTA2.CDX"));
    dbf::Area a = dbf::open(aziendeFile());
    ASSERT_TRUE(a.used() && a.goTop());
    EXPECT_EQ(rtrim(a.get("DESAZI").asText()), "CAFF\xC8 ROSSI");   // upper case, the accent as typed
    a.close();
    EXPECT_TRUE(registerClosed);   // every window closed before the source company was asked
}

TEST_F(AziendeUiTest, CityRowAndProRataLabelsClearTheirFields) {
    openRegister();
    bool seen = false;
    harness->onDialog([&seen](HWND dlg) {
        HWND city = findChildByText(dlg, "COMUNE"), prov = findChildByText(dlg, "PROV."),
             cap = findChildByText(dlg, "C.A.P."), address = findChildByText(dlg, "INDIRIZZO"),
             ratper = findChildByText(dlg, "% DETRAIBILITA'");
        ASSERT_TRUE(city && prov && cap && address && ratper);
        const std::vector<std::string> bad = ctb::testing::outside(dlg);   // nothing cut off
        EXPECT_TRUE(bad.empty()) << ::testing::PrintToString(bad);
        RECT c, a, p;
        GetWindowRect(city, &c);
        GetWindowRect(address, &a);
        GetWindowRect(prov, &p);
        EXPECT_EQ(c.left, a.left);   // the labels of the page in one column
        // City, province and postcode fields, each label's text between its neighbours.
        const std::vector<RECT> row = editsOnRow(city);
        ASSERT_EQ(row.size(), 3u);
        EXPECT_LE(row[0].right, p.left);
        EXPECT_LE(textRight(prov), row[1].left);
        EXPECT_LE(textRight(cap), row[2].left);
        // The pro-rata percentage: the label's text ends before its field.
        const std::vector<RECT> prorata = editsOnRow(ratper);
        ASSERT_FALSE(prorata.empty());
        EXPECT_LE(textRight(ratper), prorata.back().left);
        seen = true;
        kt::pressKey(VK_ESCAPE);
    });
    kt::pressKey(VK_F1, kt::None, desc->brw()->hWnd);
    EXPECT_TRUE(seen);
}

TEST_F(AziendeUiTest, SelectionByCodeOrThroughThePicker) {
    ASSERT_EQ(create("ALFA"), 1);
    ASSERT_EQ(create("BETA"), 2);
    // The exact code: chosen without the picker.
    harness->onDialog([](HWND dlg) {
        EXPECT_EQ(GetWindowText(dlg), "Seleziona Azienda");
        kt::typeText("1");
        kt::pressKey(VK_RETURN);
    });
    harness->ok();   // the missing settings of ALFA
    EXPECT_TRUE(ui::chooseCompany());
    EXPECT_EQ(current(), 1);
    EXPECT_EQ(harness->dialogs().size(), 1u);
    EXPECT_EQ(shown, "1 - ALFA");
    EXPECT_EQ(company::current().folder(), root / "AZ1");   // the context, not the process, moved
    // A name: the picker on the nearest name; Down and Enter choose BETA.
    harness->onDialog([](HWND) {
        kt::typeText("A");
        kt::pressKey(VK_RETURN);
    });
    harness->onDialog([](HWND dlg) {
        EXPECT_EQ(GetWindowText(dlg), "Archivio Aziende");
        kt::pressKey(VK_DOWN);
        kt::pressKey(VK_RETURN);
    });
    harness->ok();
    EXPECT_TRUE(ui::chooseCompany());
    EXPECT_EQ(current(), 2);
    EXPECT_EQ(shown, "2 - BETA");
    // Moving and closing the picker chooses nothing.
    harness->onDialog([](HWND) {
        kt::typeText("A");
        kt::pressKey(VK_RETURN);
    });
    harness->onDialog([](HWND) {
        kt::pressKey(VK_UP);
        kt::pressKey(VK_ESCAPE);
    });
    EXPECT_FALSE(ui::chooseCompany());
    EXPECT_EQ(current(), 2);
}

// A field opens showing the start of its value: the opening reason's
// description, padded to its 40 characters in a field narrower than that,
// shows "APERTURA CONTI" from its first letter, drawn as the same field
// given the bare words (which fit) draws them.
TEST_F(AziendeUiTest, APaddedDescriptionOpensShowingItsStart) {
    AziendaRecord r;
    r.ADESAZI = padTo("ALFA", 50);
    r.AAPEDCA = padTo("APERTURA CONTI", 40);
    ASSERT_TRUE(createCompany(r, 0).ok());
    openRegister();
    bool seen = false;
    harness->onDialog([&](HWND dlg) {
        HWND field = findChildByText(dlg, padTo("APERTURA CONTI", 40));
        ASSERT_TRUE(field);
        seen = true;
        RECT fr{};
        GetWindowRect(field, &fr);
        const int width = fr.right - fr.left;
        EXPECT_LT(width, ctb::testing::layout_detail::captionWidth(field, padTo("APERTURA CONTI", 40)))
            << "the field holds its whole value: nothing to scroll";
        kt::pump();
        const DrawPixels opened = GrabWindow(field);
        SetWindowText(field, "APERTURA CONTI");
        kt::pump();
        const DrawPixels bare = GrabWindow(field);
        EXPECT_EQ(opened.width, bare.width);
        EXPECT_TRUE(opened.argb == bare.argb) << "the field does not show the start of its value";
        kt::pressKey(VK_ESCAPE);
    });
    kt::pressKey(VK_F2, kt::None, desc->brw()->hWnd);
    EXPECT_TRUE(seen);
}

TEST_F(AziendeUiTest, ChangingTheCurrentCompanyRefreshesItsSettings) {
    ASSERT_EQ(create("ALFA"), 1);
    ASSERT_EQ(create("BETA"), 2);
    ASSERT_TRUE(selectCompany(1, "ALFA").ok());   // the missing settings are its notice, not shown here
    harness->clearRecord();
    openRegister();
    // The list in name order: ALFA first.  F2, a letter typed into the name.
    harness->onDialog([](HWND dlg) {
        EXPECT_EQ(GetWindowText(dlg), "Modifica Azienda");
        kt::typeText("Z");
        EXPECT_TRUE(clickChild(dlg, "&AGGIORNA"));
    });
    harness->ok();   // "Modifiche Salvate !"
    kt::pressKey(VK_F2, kt::None, desc->brw()->hWnd);
    EXPECT_EQ(harness->boxes().back().text, "Modifiche Salvate !");
    EXPECT_EQ(globals().text("AZI_DES").substr(0, 1), "Z");
    EXPECT_EQ(shown.substr(0, 5), "1 - Z");
}

TEST_F(AziendeUiTest, ListPrintOfTheFirstFourColumns) {
    ASSERT_EQ(create("BETA"), 1);
    ASSERT_EQ(create("ALFA"), 2);
    openRegister();
    registers::ListReport printed;
    bool preview = false;
    auto previous = registers::setListPrinter([&](const registers::ListReport& r, bool p) {
        printed = r;
        preview = p;
        return true;
    });
    EXPECT_TRUE(ui::printCompanyList(desc, true));
    registers::setListPrinter(previous);
    EXPECT_TRUE(preview);
    EXPECT_EQ(printed.title1, "ARCHIVIO AZIENDE - [ 2 Aziende ]");
    ASSERT_EQ(printed.columns.size(), 4u);
    EXPECT_EQ(printed.columns[0].header, "Nominativo");
    EXPECT_EQ(printed.columns[1].header, "Codice");
    EXPECT_TRUE(printed.columns[1].right);
    std::vector<std::string> line;
    ASSERT_TRUE(printed.nextLine(line));   // name order, from the first
    EXPECT_EQ(line[0], "ALFA");
    EXPECT_EQ(line[1], "2");
    ASSERT_TRUE(printed.nextLine(line));
    EXPECT_EQ(line[0], "BETA");
    EXPECT_FALSE(printed.nextLine(line));
}

TEST_F(AziendeUiTest, F3DeletesTheCurrentCompany) {
    ASSERT_EQ(create("ALFA"), 1);
    ASSERT_TRUE(selectCompany(1, "ALFA").ok());   // the missing settings are its notice, not shown here
    openRegister();
    harness->onDialog([](HWND dlg) {
        EXPECT_EQ(GetWindowText(dlg), "Cancella Azienda");
        EXPECT_TRUE(clickChild(dlg, "&CANCELLA"));
    });
    harness->yes();   // "Sei sicuro di voler cancellare l'azienda ?"
    harness->ok();    // "Azienda Cancellata !"
    kt::pressKey(VK_F3, kt::None, desc->brw()->hWnd);
    ASSERT_FALSE(harness->boxes().empty());
    EXPECT_EQ(harness->boxes().back().text, "Azienda Cancellata !");
    EXPECT_FALSE(fs::exists(root / "AZ1"));
    EXPECT_EQ(current(), 0);
    EXPECT_EQ(shown, "Nessuna Azienda Selezionata");
    EXPECT_EQ(ctb::company::current().code(), 0);
    EXPECT_EQ(ctb::company::current().folder(), root);   // the program works in its own folder again
    EXPECT_TRUE(desc->wnd());   // the register stays open, without the company
}

}  // namespace
