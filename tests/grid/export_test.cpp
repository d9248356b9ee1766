// The grid's spreadsheet exports: the workbook LibreOffice reads back
// (values, formats, sums, subtotals, accents, a text starting with "="),
// which program is tried and what the user is told when none is there,
// the clipboard left alone, progress, the selection, the save-as copies,
// and the number formats and language words.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/resources.h"
#include "grid/xbrowse.h"
#include "grid/xbrwexport.h"
#include "export_util.h"
#include "grid_util.h"
#include "kit/bitmap.h"
#include "kit/clipboard.h"
#include "kit/gdi.h"
#include "kit/shell.h"
#include "kit/testing.h"
#include "rt/codepage.h"
#include "rt/text.h"
#include "support/csv.h"
#include "support/guards.h"

using namespace ctb;
using namespace ctb::grid;
using namespace ctb::grid::testing;
namespace kt = ctb::kit::testing;
namespace fs = std::filesystem;

namespace {

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The programs played: which are there, what was started and run.
struct FakePrograms {
    bool excel = false, calc = false;
    int excelProbes = 0, calcProbes = 0;
    bool opens = true;   // the desktop has a program for the sheet
    std::vector<std::vector<std::string>> started, ran;
    std::vector<std::pair<std::string, bool>> told;   // (text, alert)
    SheetPrograms saved = sheetPrograms();
    FakePrograms(bool e, bool c) : excel(e), calc(c) {
        auto& p = sheetPrograms();
        p.opener = [this](const std::string&) { return opens; };
        p.tell = [this](const std::string& text, bool alert) { told.emplace_back(text, alert); };
        p.excelPresent = [this] {
            ++excelProbes;
            return excel;
        };
        p.calcPresent = [this] {
            ++calcProbes;
            return calc;
        };
        p.start = [this](const std::vector<std::string>& argv) {
            started.push_back(argv);
            return true;
        };
        // Save-as copies really run LibreOffice when it is there.
        p.run = [this](const std::vector<std::string>& argv) {
            ran.push_back(argv);
            return realSheetPrograms().run(argv);
        };
        resetXbrwExport();
    }
    ~FakePrograms() {
        sheetPrograms() = saved;
        resetXbrwExport();
    }
};

class GridExport : public ::testing::Test {
protected:
    void SetUp() override {
        setXbrwExportDir((tmp.path() / "fogli").string());
        parent = parentWindow();
    }
    void TearDown() override {
        destroy(b);
        destroy(parent);
        setXbrwExportDir("");
    }
    // Name, amount, date, flag, note; amounts totalled.
    void makeArray(std::shared_ptr<Array> data) {
        b = exportGrid(parent.get(), std::move(data), {"Nome", "Importo", "Data", "Pagato", "Nota"});
    }
    static std::shared_ptr<Array> sample() {
        auto data = std::make_shared<Array>();
        auto row = [&](const std::string& name, const char* amount, Date d, bool paid, const std::string& note) {
            data->push_back(Value(Array{Value(name), Value(*Decimal::parse(amount)), Value(d), Value(paid), Value(note)}));
        };
        row(cp1252("Forlì"), "1234.5", Date::fromYmd(2026, 3, 15), true, "=1+1");
        row(cp1252("Cantù perché"), "-20.25", Date::fromYmd(2025, 12, 31), false, "=SUM(A1:A2)");
        row("Roma", "0.75", Date(), true, cp1252("però"));
        return data;
    }
    // The workbook as LibreOffice shows it (UTF-8 CSV); skipped without it.
    std::vector<std::vector<std::string>> asCsv(const std::string& xlsx) {
        std::string soffice = kit::FindProgram("soffice");
        if (soffice.empty()) return {};
        fs::path out = tmp.path() / "csv";
        fs::create_directories(out);
        int code = -1;
        auto r = kit::RunProgram({soffice, "-env:UserInstallation=file://" + (tmp.path() / "profilo").string(),
                                  "--headless", "--convert-to", "csv:Text - txt - csv (StarCalc):44,34,76",
                                  "--outdir", out.string(), xlsx},
                                 true, &code);
        EXPECT_EQ(r, kit::ShellResult::Ok);
        EXPECT_EQ(code, 0);
        return ctb::testing::parseCsv(readFile(out / (fs::path(xlsx).stem().string() + ".csv")));
    }

    ctb::testing::ScopedTmpDir tmp{"ctb-grid-export"};
    core::WindowPtr parent;
    std::shared_ptr<TXBrowse> b;
};

}  // namespace

// The user is told where the sheet is: its name and folder, then it opens;
// when no program of the desktop opens it, the box says so with the path
// and nothing is started (never silence).
TEST_F(GridExport, TheUserIsToldTheSheetsNameAndFolder) {
    FakePrograms progs(true, true);
    makeArray(sample());
    std::string file = b->ToExcel();
    ASSERT_FALSE(file.empty());
    const fs::path p = fs::absolute(file);
    ASSERT_EQ(progs.told.size(), 1u);
    EXPECT_FALSE(progs.told[0].second);
    EXPECT_NE(progs.told[0].first.find(p.filename().string()), std::string::npos) << progs.told[0].first;
    EXPECT_NE(progs.told[0].first.find(p.parent_path().string()), std::string::npos) << progs.told[0].first;
    EXPECT_EQ(progs.started.size(), 1u);

    progs.opens = false;
    progs.told.clear();
    progs.started.clear();
    file = b->ToCalc();
    ASSERT_FALSE(file.empty());
    ASSERT_EQ(progs.told.size(), 1u);
    EXPECT_TRUE(progs.told[0].second);
    EXPECT_NE(progs.told[0].first.find(fs::path(file).filename().string()), std::string::npos);
    EXPECT_NE(progs.told[0].first.find("Nessun programma"), std::string::npos);
    EXPECT_TRUE(progs.started.empty());
}

// Values, formats and the sum as LibreOffice reads them; accents intact; a
// text starting with "=" stays text; the grid is back on its row.
TEST_F(GridExport, TheWorkbookOpensInLibreOfficeWithValuesFormatsAndSums) {
    if (kit::FindProgram("soffice").empty()) GTEST_SKIP() << "LibreOffice (soffice) non installato";
    FakePrograms progs(true, true);
    makeArray(sample());
    b->GoDown();
    std::string file = b->ToExcel();
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(b->nArrayAt, 2);
    ASSERT_EQ(progs.started.size(), 1u);
    EXPECT_EQ(progs.started[0], (std::vector<std::string>{"xdg-open", file}));
    auto rows = asCsv(file);
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"Nome", "Importo", "Data", "Pagato", "Nota"}));
    EXPECT_EQ(rows[1], (std::vector<std::string>{"Forlì", "1,234.50", "15-03-2026", "TRUE", "=1+1"}));
    EXPECT_EQ(rows[2], (std::vector<std::string>{"Cantù perché", "-20.25", "31-12-2025", "FALSE", "=SUM(A1:A2)"}));
    EXPECT_EQ(rows[3], (std::vector<std::string>{"Roma", "0.75", "", "TRUE", "però"}));
    EXPECT_EQ(rows[4][1], "1,215.00");
}

// Grouped by a column: a subtotal after each group and the grand total.
TEST_F(GridExport, GroupedExportHasSubtotalsPerGroup) {
    if (kit::FindProgram("soffice").empty()) GTEST_SKIP() << "LibreOffice (soffice) non installato";
    FakePrograms progs(true, true);
    auto data = std::make_shared<Array>();
    for (auto [town, amount] : std::vector<std::pair<const char*, int>>{{"Bari", 10}, {"Bari", 5}, {"Como", 7}})
        data->push_back(Value(Array{Value(town), Value(amount), Value(Date::fromYmd(2026, 1, 1)), Value(true),
                                    Value("")}));
    makeArray(data);
    std::string file = b->ToExcel({}, Value(1));
    auto rows = asCsv(file);
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_EQ(rows[3][0], "Totale Bari");
    EXPECT_EQ(rows[3][1], "15.00");
    EXPECT_EQ(rows[5][0], "Totale Como");
    EXPECT_EQ(rows[5][1], "7.00");
    EXPECT_EQ(rows[6][0], "Totale complessivo");
    EXPECT_EQ(rows[6][1], "22.00");
}

// A table grid: the fields' values with their types, an OEM column's text
// read in code page 850, the selection exported alone, the clipboard
// untouched by every export.
TEST_F(GridExport, TableColumnsOemTextSelectionAndTheClipboardLeftAlone) {
    if (kit::FindProgram("soffice").empty()) GTEST_SKIP() << "LibreOffice (soffice) non installato";
    FakePrograms progs(true, true);
    std::string file = (tmp.path() / "CLIENTI").string();
    std::vector<dbf::FieldInfo> fields{{"NOME", 'C', 20, 0}, {"SALDO", 'N', 10, 2}, {"NATO", 'D', 8, 0}};
    ASSERT_TRUE(dbf::createTable(file, fields));
    dbf::Area a = dbf::open(file);
    const char* names[] = {"Niccolò", "Zoë", "Ugo"};
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(a.append());
        ASSERT_TRUE(a.put("NOME", Value(cp1252(names[i]))));
        ASSERT_TRUE(a.put("SALDO", Value(*Decimal::parse(std::to_string(i + 1) + "000.5"))));
        ASSERT_TRUE(a.put("NATO", Value(Date::fromYmd(1990 + i, 2, 3))));
    }
    a.unlock();
    ASSERT_TRUE(a.goTop());
    dbf::select(a);
    b = TXBrowse::New(parent.get());
    b->nRight = 500;
    b->SetRDD(true);
    auto note = b->AddCol();
    note->cHeader = cp850("Città");
    note->oDataFont = core::TFont::New("Courier", 0, -12, false, false, false, false, kit::OEM_CHARSET);
    note->oHeaderFont = note->oDataFont;
    note->bStrData = [] { return Value(cp850("Città")); };
    b->CreateFromCode();

    ASSERT_TRUE(kit::SetClipboardText("appunti dell'utente"));
    // No column is totalled: no row of sums.
    auto rows = asCsv(b->ToExcel());
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"NOME", "SALDO", "NATO", "Città"}));
    EXPECT_EQ(rows[1], (std::vector<std::string>{"Niccolò", "1,000.50", "03-02-1990", "Città"}));
    EXPECT_EQ(rows[3][0], "Ugo");
    EXPECT_EQ(kit::GetClipboardText().value_or(""), "appunti dell'utente");

    b->hMultiSelect = Value(true);
    ASSERT_TRUE(a.goTo(3));
    b->aSelected = {Value(int64_t(3)), Value(int64_t(1))};
    rows = asCsv(b->ToCalc());
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1][0], "Ugo");
    EXPECT_EQ(rows[2][0], "Niccolò");
    EXPECT_EQ(a.recNo(), 3u);
    EXPECT_EQ(kit::GetClipboardText().value_or(""), "appunti dell'utente");
    dbf::closeAll();
}

// Which program is tried and what is said: with neither, every attempt
// says so; with only Calc, ToExcel goes to Calc and stops asking for Excel.
TEST_F(GridExport, MissingProgramsAreSaidOnEveryAttempt) {
    makeArray(sample());
    {
        FakePrograms progs(false, false);
        kt::Harness h;
        h.ok().ok().ok().ok();
        EXPECT_EQ(b->ToExcel(), "");
        EXPECT_EQ(b->ToExcel(), "");
        EXPECT_EQ(b->ToExcel(), "");
        EXPECT_EQ(b->ToCalc(), "");
        ASSERT_EQ(h.boxes().size(), 4u);
        EXPECT_EQ(h.boxes()[0].text, "No spreadsheet software installed");
        EXPECT_EQ(h.boxes()[1].text, "Excel not installed");
        EXPECT_EQ(h.boxes()[2].text, "Excel not installed");
        EXPECT_EQ(h.boxes()[3].text, "No spreadsheet software installed");
        EXPECT_TRUE(progs.started.empty());
        EXPECT_FALSE(fs::exists(tmp.path() / "fogli") && !fs::is_empty(tmp.path() / "fogli"));
    }
    {
        FakePrograms progs(false, true);
        std::string first = b->ToExcel();
        std::string second = b->ToExcel();
        EXPECT_EQ(progs.excelProbes, 1);
        ASSERT_EQ(progs.started.size(), 2u);
        EXPECT_EQ(progs.started[0].back(), first);
        EXPECT_EQ(progs.started[1][1], "--calc");
        EXPECT_NE(first, second);
    }
    {
        // No rows (a filter that keeps none): nothing starts, nothing is
        // written, and each attempt tells the user so.
        FakePrograms progs(true, true);
        auto sheets = [&] {
            std::error_code ec;
            return std::distance(fs::directory_iterator(tmp.path() / "fogli", ec), fs::directory_iterator());
        };
        const auto before = sheets();
        b->SetArray(std::make_shared<Array>());
        EXPECT_EQ(b->ToExcel(), "");
        EXPECT_EQ(b->ToCalc(), "");
        EXPECT_FALSE(b->ToDbf((tmp.path() / "vuota").string(), {}, {}, false));
        EXPECT_EQ(progs.excelProbes + progs.calcProbes, 0);
        EXPECT_TRUE(progs.started.empty());
        ASSERT_EQ(progs.told.size(), 3u);
        for (auto& [text, alert] : progs.told) EXPECT_EQ(text, "Nessun dato da esportare.");
        EXPECT_EQ(sheets(), before);
        EXPECT_FALSE(fs::exists(tmp.path() / "vuota.dbf") || fs::exists(tmp.path() / "VUOTA.DBF"));
    }
}

// Progress every 2 rows for 250; a false answer stops the rows, the sheet
// is still written and opened.
TEST_F(GridExport, ProgressStepsAndStops) {
    FakePrograms progs(true, false);
    makeArray(rowsOf(250));
    std::vector<long> seen;
    std::string file = b->ToExcel([&](long n, long total) {
        EXPECT_EQ(total, 250);
        seen.push_back(n);
        return true;
    });
    ASSERT_FALSE(file.empty());
    ASSERT_GE(seen.size(), 126u);
    for (size_t i = 0; i < 126; ++i) EXPECT_EQ(seen[i], long(i) * 2);
    seen.clear();
    file = b->ToExcel([&](long n, long) {
        seen.push_back(n);
        return n < 10;
    });
    EXPECT_FALSE(file.empty());
    EXPECT_EQ(seen, (std::vector<long>{0, 2, 4, 6, 8, 10, 10}));
    EXPECT_EQ(progs.started.size(), 2u);
}

// A column of image files: each picture lands on its cell (nothing
// through the clipboard), a missing file leaves the cell empty.
TEST_F(GridExport, PicturesOfAnImageColumnAreInTheSheet) {
    FakePrograms progs(true, false);
    const std::string png = kit::ResourceDir() + "/bitmaps/accessories-calculator-32.png";
    ASSERT_TRUE(fs::exists(png)) << png;
    auto data = std::make_shared<Array>();
    data->push_back(Value(Array{Value("uno"), Value(png)}));
    data->push_back(Value(Array{Value("due"), Value("/non/esiste.png")}));
    b = TXBrowse::New(parent.get());
    b->SetArray(data);
    b->aCols[1]->cDataType = "F";
    b->CreateFromCode();
    ASSERT_TRUE(kit::SetClipboardText("mio"));
    std::string file = b->ToExcel();
    ASSERT_FALSE(file.empty());
    const std::string zip = readFile(file);
    EXPECT_NE(zip.find("xl/media/image1"), std::string::npos);
    EXPECT_EQ(zip.find("xl/media/image2"), std::string::npos);
    if (!kit::FindProgram("soffice").empty()) {
        auto rows = asCsv(file);   // LibreOffice opens it
        ASSERT_EQ(rows.size(), 3u);
        EXPECT_EQ(rows[2][0], "due");
    }
    EXPECT_EQ(kit::GetClipboardText().value_or(""), "mio");
    // The pictures made for the sheet are gone once it is written.
    for (const auto& e : fs::directory_iterator(fs::path(file).parent_path()))
        EXPECT_NE(e.path().extension(), ".bmp") << e.path();
}

// Calc's save-as copies through LibreOffice: PDF, XLS and HTML beside the
// names given, the HTML with the accented texts.
TEST_F(GridExport, CalcSavesAsPdfXlsAndHtml) {
    if (kit::FindProgram("soffice").empty()) GTEST_SKIP() << "LibreOffice (soffice) non installato";
    FakePrograms progs(false, true);
    makeArray(sample());
    const std::string base = (tmp.path() / "copia").string();
    std::string file = b->ToCalc({}, {}, 1, {{"pdf", base}, {"XLS", base}, {"html", base}});
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(progs.ran.size(), 3u);
    EXPECT_EQ(readFile(base + ".PDF").substr(0, 5), "%PDF-");
    EXPECT_GT(fs::file_size(base + ".XLS"), 0u);
    EXPECT_NE(readFile(base + ".HTML").find("Forlì"), std::string::npos);
    ASSERT_EQ(progs.started.size(), 1u);
    EXPECT_EQ(progs.started[0].back(), file);
}

TEST(GridExportFormats, NumberFormatsOfPictures) {
    struct Case {
        const char* picture;
        bool english;
        const char* want;
    } cases[] = {
        {"", true, "#,##0"},
        {"", false, "#.##0"},
        {"@E 999,999,999.99", false, "#.##0,00"},
        {"@E 999,999,999.99", true, "#,##0.00"},
        {"@Z 9999", true, "#,##0"},
        {"$999.9", true, "$#,##0.0"},
        {"###.### pz", true, "#,##0.000 \"pz\""},
    };
    for (const auto& c : cases) EXPECT_EQ(CLP2XLNUMPIC(c.picture, c.english), c.want) << c.picture;
    EXPECT_EQ(calcNumberFormat("@E 999,999.99"), "#,##0.00");
    EXPECT_EQ(calcNumberFormat("9999"), "#,##0");
}

TEST(GridExportFormats, LanguageWordsAndSumText) {
    struct Case {
        int id;
        const char *t, *sum;
        bool english;
    } cases[] = {{1040, "VERO", "SOMMA(", false},
                 {2057, "TRUE", "SUBTOTAL(9,", true},
                 {3082, "VERDADERO", "SUBTOTALES(9;", false},
                 {1031, "WAHR", "SUMME(", false},
                 {9999, "=(1=1)", "", false}};
    for (const auto& c : cases) {
        resetXbrwExport();
        SETEXCELLANGUAGE(c.id);
        EXPECT_EQ(xbrwExportState().cTrue, c.t);
        EXPECT_EQ(xbrwExportState().cSumText, c.sum);
        EXPECT_EQ(xbrwExportState().lEnglish, c.english);
        SETEXCELLANGUAGE(1033);   // looked up once
        EXPECT_EQ(xbrwExportState().cTrue, c.t);
    }
    resetXbrwExport();
    EXPECT_EQ(languageIdOfLocale("it_IT.UTF-8"), 1040);
    EXPECT_EQ(languageIdOfLocale("pt_BR"), 1046);
    EXPECT_EQ(languageIdOfLocale("C"), 0);
}
