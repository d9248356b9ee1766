// The grid's other exports: a new table made from the columns (names,
// types, widths, the values and their bytes), an existing table never
// overwritten, and the printed report of the rows (accented texts, totals,
// groups, no printer) with its spreadsheet export read by LibreOffice.
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "grid/xbrowse.h"
#include "grid/xbrwexport.h"
#include "grid/xbrwsrcx.h"
#include "export_util.h"
#include "kit/commdlg.h"
#include "grid_util.h"
#include "kit/gdi_record.h"
#include "kit/printer.h"
#include "kit/shell.h"
#include "kit/testing.h"
#include "print/printer.h"
#include "report/report.h"
#include "rt/codepage.h"
#include "rt/text.h"
#include "support/csv.h"
#include "support/guards.h"
#include "support/preview_fixture.h"

using namespace ctb;
using namespace ctb::grid;
using namespace ctb::grid::testing;
namespace kt = ctb::kit::testing;
namespace fs = std::filesystem;

namespace {

class GridToDbf : public ::testing::Test {
protected:
    void SetUp() override { parent = parentWindow(); }
    void TearDown() override {
        destroy(b);
        destroy(parent);
        dbf::closeAll();
    }
    void make() {
        auto data = std::make_shared<Array>();
        data->push_back(Value(Array{Value(cp1252("Forlì")), Value(*Decimal::parse("1234.5")),
                                    Value(Date::fromYmd(2026, 3, 15)), Value(true), Value("x")}));
        data->push_back(Value(Array{Value(cp1252("Cantù")), Value(*Decimal::parse("-20.25")), Value(Date()),
                                    Value(false), Value("")}));
        data->push_back(Value(Array{Value("Roma"), Value(*Decimal::parse("0.75")), Value(Date::fromYmd(2025, 1, 2)),
                                    Value(true), Value("y")}));
        b = exportGrid(parent.get(), data, {"Ragione sociale", "Importo", "Citt\xE0", "Pagato", ""});
    }
    ctb::testing::ScopedTmpDir tmp{"ctb-grid-todbf"};
    core::WindowPtr parent;
    std::shared_ptr<TXBrowse> b;
};

}  // namespace

TEST_F(GridToDbf, TheTableHasAFieldPerColumnAndEveryRow) {
    make();
    b->GoDown();
    std::vector<std::pair<long, long>> progress;
    const std::string file = (tmp.path() / "ESPORT").string();
    ASSERT_TRUE(b->ToDbf(file, [&](long n, long t) {
        progress.emplace_back(n, t);
        return true;
    }));
    EXPECT_EQ(b->nArrayAt, 2);
    EXPECT_EQ(progress.front(), (std::pair<long, long>{0, 3}));
    EXPECT_EQ(progress.back(), (std::pair<long, long>{3, 3}));
    dbf::Area a = dbf::open(file);
    ASSERT_TRUE(a.used());
    auto st = a.structure();
    ASSERT_EQ(st.size(), 5u);
    std::vector<std::string> names;
    for (const auto& f : st) names.push_back(f.name);
    EXPECT_EQ(names, (std::vector<std::string>{"RAGIONE_SO", "IMPORTO", "CITTA", "PAGATO", "COL05"}));
    EXPECT_EQ(st[1].type, 'N');
    EXPECT_EQ(st[1].dec, 2);
    EXPECT_EQ(st[2].type, 'D');
    EXPECT_EQ(st[3].type, 'L');
    EXPECT_EQ(st[4].type, 'C');
    EXPECT_EQ(a.recCount(), 3u);
    ASSERT_TRUE(a.goTop());
    EXPECT_EQ(rtrim(a.get(0).asText()), cp1252("Forlì"));   // the same bytes as the grid's
    EXPECT_EQ(a.get(1).asDecimal().toString(2), "1234.50");
    EXPECT_EQ(a.get(2).asDate(), Date::fromYmd(2026, 3, 15));
    EXPECT_TRUE(a.get(3).asBool());
    a.skip(1);
    EXPECT_EQ(a.get(1).asDecimal().toString(2), "-20.25");
    EXPECT_TRUE(a.get(2).asDate().empty());
    EXPECT_FALSE(a.get(3).asBool());
    a.close();

    // A second export to the same name: refused, the table kept whole.
    kt::Harness h;
    h.ok();
    EXPECT_FALSE(b->ToDbf(file));
    ASSERT_EQ(h.boxes().size(), 1u);
    EXPECT_NE(h.boxes()[0].text.find("esiste"), std::string::npos);
    a = dbf::open(file);
    EXPECT_EQ(a.recCount(), 3u);
}

// With the prompt: the structure is shown and may be changed; giving up
// makes nothing; the new table is offered for viewing.
TEST_F(GridToDbf, ThePromptShowsTheStructureAndOffersTheTable) {
    make();
    auto saved = dbfPrompts();
    std::string title, viewed;
    bool accept = false;
    dbfPrompts().editStructure = [&](const std::string& t, std::vector<dbf::FieldInfo>& fields) {
        title = t;
        fields[0].name = "CLIENTE";
        fields[0].len = 3;   // "Roma" no longer fits: left blank
        return accept;
    };
    dbfPrompts().viewTable = [&](const std::string& f) { viewed = f; };
    const std::string file = (tmp.path() / "PROMPT").string();
    EXPECT_FALSE(b->ToDbf(file, {}, {}, true));
    EXPECT_FALSE(fs::exists(file + ".dbf"));
    EXPECT_EQ(title, file + ".dbf:STRUCTURE");
    accept = true;
    kt::Harness h;
    h.yes();
    ASSERT_TRUE(b->ToDbf(file, {}, {}, true));
    EXPECT_EQ(viewed, file + ".dbf");
    ASSERT_EQ(h.boxes().size(), 1u);
    EXPECT_EQ(h.boxes()[0].text, "View " + file + ".dbf?");
    dbf::Area a = dbf::open(file);
    EXPECT_EQ(a.fieldIndex("CLIENTE"), 0);
    ASSERT_TRUE(a.goTo(3));
    EXPECT_EQ(rtrim(a.get(0).asText()), "");
    EXPECT_EQ(a.get(1).asDecimal().toString(2), "0.75");
    dbfPrompts() = saved;
}

// The structure's checks: names, types, widths and decimals, each fault
// told with its row; widths of dates, logicals and memos are their kind's.
TEST(DbfStructure, FieldsAreCheckedRowByRow) {
    using F = dbf::FieldInfo;
    std::vector<F> good{{"cliente", 'c', 30, 2}, {"DATA", 'D', 3, 1}, {"IMP_1", 'N', 12, 2}, {"OK", 'l', 9, 0},
                        {"NOTE", 'M', 4, 0}};
    EXPECT_TRUE(checkDbfStructure(good).ok());
    EXPECT_EQ(good[0].name, "CLIENTE");
    EXPECT_EQ(good[0].type, 'C');
    EXPECT_EQ(good[0].dec, 0);
    EXPECT_EQ(good[1].len, 8);
    EXPECT_EQ(good[3].len, 1);
    EXPECT_EQ(good[4].len, 10);
    struct Case {
        F field;
        const char* says;
    } bad[] = {{{"", 'C', 10, 0}, "Riga 2: il nome \"\" non"},
               {{"1ABC", 'C', 10, 0}, "Riga 2: il nome \"1ABC\""},
               {{"ABCDEFGHIJK", 'C', 10, 0}, "non è valido"},
               {{"A-B", 'C', 10, 0}, "non è valido"},
               {{"A\"B", 'C', 10, 0}, "non è valido"},
               {{"uno", 'C', 10, 0}, "Riga 2: il nome UNO è già usato alla riga 1"},
               {{"DUE", 'X', 10, 0}, "Riga 2: il tipo \"X\" non è valido"},
               {{"DUE", 'C', 0, 0}, "campo C va da 1 a 254"},
               {{"DUE", 'C', 255, 0}, "campo C va da 1 a 254"},
               {{"DUE", 'N', 21, 0}, "campo N va da 1 a 20"},
               {{"DUE", 'N', 5, 4}, "i decimali"}};
    for (const auto& c : bad) {
        SCOPED_TRACE(c.says);
        std::vector<F> fields{{"UNO", 'C', 5, 0}, c.field};
        long row = 0;
        const Status st = checkDbfStructure(fields, &row);
        EXPECT_EQ(st.fail, Fail::Invalid);
        EXPECT_EQ(row, 2);
        EXPECT_NE(st.message.find(cp1252(c.says)), std::string::npos) << cp1252ToUtf8(st.message);
    }
}

// With the prompt, the structure window: a name typed in the grid (upper
// case forced), a wrong one refused with its row while the window stays,
// then the table made with the names chosen.
TEST_F(GridToDbf, TheStructureWindowEditsTheFieldsBeforeTheTableIsMade) {
    make();
    auto saved = dbfPrompts();
    dbfPrompts().editStructure = editDbfStructure;
    dbfPrompts().viewTable = viewDbfTable;
    const std::string file = (tmp.path() / "FINESTRA").string();
    kt::Harness h;
    std::string caption;
    std::string structure;
    h.onDialog([&](kit::HWND dlg) {
        structure = kit::GetWindowText(dlg);
        kt::typeText("9nome");                 // not a valid name
        kt::pressKey(kit::VK_RETURN);
        kt::pump();
        EXPECT_TRUE(clickChild(dlg, "&Crea"));
        kt::pump();
        EXPECT_TRUE(kit::IsWindow(dlg));        // refused: the window stays
        kt::pressKey(kit::VK_LEFT);
        kt::typeText("cliente");
        kt::pressKey(kit::VK_RETURN);
        kt::pump();
        EXPECT_TRUE(clickChild(dlg, "&Crea"));
    });
    // "View ...?": the new table in a grid of its own.
    std::vector<std::string> viewed;
    h.onDialog([&](kit::HWND dlg) {
        caption = kit::GetWindowText(dlg);
        for (kit::HWND c = kit::GetWindow(dlg, kit::GW_CHILD); c; c = kit::GetWindow(c, kit::GW_HWNDNEXT))
            if (auto g = std::dynamic_pointer_cast<TXBrowse>(core::OWNDFROMHWND(c)))
                for (const auto& row : g->aShown) viewed.push_back(rtrim(row.empty() ? "" : row[0]));
        EXPECT_TRUE(clickChild(dlg, "&Chiudi"));
    });
    h.ok().yes();
    ASSERT_TRUE(b->ToDbf(file, {}, {}, true));
    EXPECT_EQ(structure, file + ".dbf:STRUCTURE");
    EXPECT_EQ(caption, file + ".dbf");
    EXPECT_EQ(viewed, (std::vector<std::string>{"CLIENTE", cp1252("Forlì"), cp1252("Cantù"), "Roma"}));
    EXPECT_FALSE(dbf::area("XBRTODBF").used());
    ASSERT_EQ(h.boxes().size(), 2u);
    EXPECT_NE(h.boxes()[0].text.find("Riga 1"), std::string::npos);
    dbf::Area a = dbf::open(file);
    ASSERT_TRUE(a.used());
    EXPECT_EQ(a.fieldIndex("CLIENTE"), 0);
    EXPECT_EQ(a.recCount(), 3u);
    dbfPrompts() = saved;
}

namespace {

class GridReport : public GridToDbf {
protected:
    void SetUp() override {
        kit::InitApplication();
        ctb::testing::installOfficePrinter();
        GridToDbf::SetUp();
    }
    void TearDown() override {
        GridToDbf::TearDown();
        kit::RemoveFakePrinters();
    }
    static std::vector<std::string> textsOf(const kit::FakeJob& job) {
        std::vector<std::string> out;
        for (const auto& page : job.pages)
            for (const auto& r : page)
                if (r.kind == kit::DrawRecord::Kind::Text) out.push_back(alltrim(r.utf8));
        return out;
    }
    static bool has(const std::vector<std::string>& texts, const std::string& t) {
        return std::find(texts.begin(), texts.end(), t) != texts.end();
    }
};

}  // namespace

// Printed straight: title, headers, the rows with accents, the total.
TEST_F(GridReport, PrintsTheRowsWithTheirTotals) {
    make();
    ASSERT_TRUE(b->Report("Clienti", false));
    ASSERT_EQ(kit::FakeJobs().size(), 1u);
    auto texts = textsOf(kit::FakeJobs()[0]);
    EXPECT_TRUE(has(texts, "Clienti"));
    EXPECT_TRUE(has(texts, "Ragione sociale"));
    EXPECT_TRUE(has(texts, "Forlì"));
    EXPECT_TRUE(has(texts, "Cantù"));
    EXPECT_TRUE(has(texts, "1.234,50"));
    EXPECT_TRUE(has(texts, "1.215,00"));
}

// Grouped by a column: each group's header is the column's header and the
// cell text.
TEST_F(GridReport, GroupsByAColumn) {
    make();
    ASSERT_TRUE(b->Report("Clienti", false, true, {}, {Value(4)}));
    auto texts = textsOf(kit::FakeJobs()[0]);
    EXPECT_TRUE(has(texts, "Pagato .T."));
}

// A tree prints its leaves, grouped by the items above them, with every
// branch opened; afterwards the branches the user had closed are closed
// again and the same item is current.
TEST_F(GridReport, ATreePrintsItsLeavesGroupedByTheLevelsAbove) {
    auto data = std::make_shared<Array>();
    const char* rows[][3] = {{"Nord", "Milano", "10"}, {"Sud", "Napoli", "20"}, {"Nord", "Torino", "30"},
                             {"Sud", "Bari", "40"}};
    for (auto& r : rows) data->push_back(Value(Array{Value(r[0]), Value(r[1]), Value(r[2])}));
    b = TXBrowse::New(parent.get());
    b->nRight = 600;
    b->nBottom = 300;
    b->SetArray(data);
    b->aCols[2]->cHeader = "Valore";
    b->SetTree(2);
    b->CreateFromCode();
    b->GoTop();
    b->aCols[0]->bLDClickData(0, 0, 0, *b->aCols[0]);   // "Nord" closed
    b->GoDown();                                        // on "Sud"
    ASSERT_EQ(b->oTreeItem->cPrompt, "Sud");
    ASSERT_EQ(b->KeyCount(), 4);
    ASSERT_TRUE(b->Report("Zone", false));
    auto texts = textsOf(kit::FakeJobs()[0]);
    std::vector<std::string> shown;
    for (const auto& t : texts)
        if (t == "Nord" || t == "Sud" || t == "Milano" || t == "Torino" || t == "Napoli" || t == "Bari" ||
            t == "10" || t == "20" || t == "30" || t == "40")
            shown.push_back(t);
    // Each group's header, its leaves with their row's values, its footer.
    EXPECT_EQ(shown, (std::vector<std::string>{"Nord", "Milano", "10", "Torino", "30", "Nord", "Sud", "Napoli",
                                               "20", "Bari", "40", "Sud"}));
    EXPECT_FALSE(b->oTree->First()->lOpened);
    EXPECT_EQ(b->KeyCount(), 4);
    EXPECT_EQ(b->oTreeItem->cPrompt, "Sud");
    // Rows chosen: only those print, each under its group (their numbers
    // were taken with "Nord" closed).
    b->nMarqueeStyle = 7;
    b->aSelected = {Value(3L), Value(4L)};   // Napoli, Bari
    ASSERT_TRUE(b->Report("Zone", false));
    texts = textsOf(kit::FakeJobs()[1]);
    shown.clear();
    for (const auto& t : texts)
        if (t == "Nord" || t == "Sud" || t == "Milano" || t == "Napoli" || t == "Bari") shown.push_back(t);
    EXPECT_EQ(shown, (std::vector<std::string>{"Sud", "Napoli", "Bari", "Sud"}));
    EXPECT_EQ(b->oTreeItem->cPrompt, "Sud");
}

// No printer: false, nothing printed.
TEST_F(GridReport, NoPrinterAnswersFalse) {
    make();
    kit::InstallFakePrinters({});
    kt::Harness h;
    h.ok().ok();
    EXPECT_FALSE(b->Report("Clienti", false));
    EXPECT_TRUE(kit::FakeJobs().empty());
}

// The report's spreadsheet export keeps the grid's accented letters.
TEST_F(GridReport, TheSpreadsheetOfTheReportKeepsAccents) {
    std::string soffice = kit::FindProgram("soffice");
    if (soffice.empty()) GTEST_SKIP() << "LibreOffice (soffice) non installato";
    make();
    std::string xls;
    {
        // The export asks where to save the sheet: the user picks the test's folder.
        kit::setCommonDialogHook([&](const std::string&, const std::string&)
                                     -> std::optional<std::optional<std::string>> {
            return std::optional<std::string>((tmp.path() / "Clienti.xls").string());
        });
        struct Unhook {
            ~Unhook() { kit::setCommonDialogHook({}); }
        } unhook;
        ASSERT_TRUE(b->Report("Clienti", true, true, [&](report::TReport& r, TXBrowse&, int phase) {
            if (phase == 1)
                r.bPreview = [&](report::TReport& rep) {
                    rep.SaveXLS();
                    rep.oDevice->End();
                };
            return false;
        }));
    }
    for (const auto& e : fs::directory_iterator(tmp.path()))
        if (lower(e.path().extension().string()) == ".xls") xls = e.path().string();
    ASSERT_FALSE(xls.empty());
    int code = -1;
    auto r = kit::RunProgram({soffice, "-env:UserInstallation=file://" + (tmp.path() / "profilo").string(),
                              "--headless", "--convert-to", "csv:Text - txt - csv (StarCalc):44,34,76", "--outdir",
                              tmp.path().string(), xls},
                             true, &code);
    ASSERT_EQ(r, kit::ShellResult::Ok);
    std::ifstream in(fs::path(xls).replace_extension(".csv"));
    std::stringstream s;
    s << in.rdbuf();
    EXPECT_NE(s.str().find("Forlì"), std::string::npos) << s.str();
    EXPECT_NE(s.str().find("Cantù"), std::string::npos);
}

// The report printed for real: straight to the PDF printer of CUPS
// (cups-pdf), whose file must show up with one page carrying the rows.
// Skipped when no such printer is installed.
TEST_F(GridToDbf, TheReportReachesTheCupsPdfPrinter) {
    kit::InitApplication();
    std::string printer;
    for (const auto& n : kit::PrinterList())
        if (upper(kit::PrinterDriver(n)).find("CUPS-PDF") != std::string::npos) printer = n;
    if (printer.empty()) GTEST_SKIP() << "nessuna stampante PDF di CUPS installata (la prepara tools/setup-deps.sh)";
    if (kit::FindProgram("pdfinfo").empty() || kit::FindProgram("pdftoppm").empty())
        GTEST_SKIP() << "poppler-utils (pdfinfo, pdftoppm) non installato";
    const passwd* pw = getpwuid(getuid());
    ASSERT_NE(pw, nullptr);
    const fs::path out = fs::path(pw->pw_dir) / "PDF";   // where cups-pdf writes the user's files
    auto listed = [&] {
        std::set<std::string> names;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(out, ec)) names.insert(e.path().filename().string());
        return names;
    };
    const auto before = listed();
    const kit::PrinterSettings saved = kit::CurrentPrinterSettings();
    kit::PrinterSettings s = saved;
    s.name = printer;
    kit::SetCurrentPrinterSettings(s);
    make();
    const std::string tag = "Griglia" + std::to_string(getpid());
    const bool printed = b->Report(tag, false);
    kit::SetCurrentPrinterSettings(saved);
    ASSERT_TRUE(printed);
    // The file appears once the scheduler and the converter are done.
    fs::path pdf;
    for (int i = 0; i < 600 && pdf.empty(); ++i) {
        for (const auto& n : listed())
            if (!before.count(n) && n.find(tag) != std::string::npos && n.ends_with(".pdf")) pdf = out / n;
        if (pdf.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_FALSE(pdf.empty()) << "cups-pdf non ha scritto il file in " << out;
    auto run = [](const std::string& cmd) {
        std::string text;
        if (FILE* f = popen(cmd.c_str(), "r")) {
            char buf[4096];
            size_t n;
            while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
            pclose(f);
        }
        return text;
    };
    // Written whole: pdfinfo reads it (retried while the converter finishes).
    std::string info;
    for (int i = 0; i < 100 && info.find("Pages:") == std::string::npos; ++i) {
        info = run("pdfinfo '" + pdf.string() + "' 2>/dev/null");
        if (info.find("Pages:") == std::string::npos) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const size_t at = info.find("Pages:");
    ASSERT_NE(at, std::string::npos) << info;
    EXPECT_EQ(std::atoi(info.c_str() + at + 6), 1) << info;
    // The page carries ink where the title and the rows are (top third),
    // and nothing in the middle of the empty lower part.
    const fs::path pgm = tmp.path() / "pagina";
    run("pdftoppm -r 40 -gray -singlefile '" + pdf.string() + "' '" + pgm.string() + "' 2>/dev/null");
    std::ifstream in(pgm.string() + ".pgm", std::ios::binary);
    std::string magic;
    int w = 0, h = 0, maxv = 0;
    in >> magic >> w >> h >> maxv;
    in.get();
    std::vector<unsigned char> px(size_t(w) * size_t(h));
    in.read(reinterpret_cast<char*>(px.data()), std::streamsize(px.size()));
    ASSERT_EQ(magic, "P5");
    auto dark = [&](int y0, int y1) {
        long n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = 0; x < w; ++x) n += px[size_t(y) * size_t(w) + size_t(x)] < 128;
        return n;
    };
    EXPECT_GT(dark(0, h / 3), 200);
    EXPECT_EQ(dark(h / 2, h * 3 / 4), 0);
    fs::remove(pdf);
}

// By hand on a display (skipped unless CTB_GRID_DEMO is set):
//   CTB_GRID_DEMO=1 QT_QPA_PLATFORM=xcb DISPLAY=:72 test_grid --gtest_filter=Demo.TableStructure*
// the structure window of an export to a table, then the new table.
TEST(Demo, TableStructureOnADisplay) {
    if (!std::getenv("CTB_GRID_DEMO")) GTEST_SKIP() << "CTB_GRID_DEMO non impostata";
    ctb::testing::ScopedTmpDir tmp{"ctb-grid-demo-dbf"};
    auto parent = parentWindow();
    auto data = std::make_shared<Array>();
    data->push_back(Value(Array{Value(cp1252("Forlì")), Value(*Decimal::parse("1234.5")), Value(Date::fromYmd(2026, 3, 15))}));
    data->push_back(Value(Array{Value("Roma"), Value(*Decimal::parse("0.75")), Value(Date::fromYmd(2025, 1, 2))}));
    auto b = TXBrowse::New(parent.get());
    b->SetArray(data);
    b->aCols[0]->cHeader = "Ragione sociale";
    b->aCols[1]->cHeader = "Importo";
    b->aCols[1]->cEditPicture = "@E 999,999,999.99";
    b->aCols[2]->cHeader = "Data";
    b->CreateFromCode();
    const std::string file = (tmp.path() / "ESPORT").string();
    std::cout << "ToDbf: " << b->ToDbf(file, {}, {}, true) << std::endl;
    destroy(b);
    destroy(parent);
    dbf::closeAll();
}
