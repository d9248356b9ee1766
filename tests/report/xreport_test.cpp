// The report commands, TXReport and its spreadsheet export: the cells the
// export writes (read back from the file's records), and the file opened
// by LibreOffice when it is installed.
#include <unistd.h>

#include <cstring>
#include <map>
#include <optional>
#include <sstream>

#include "kit/commdlg.h"
#include "kit/shell.h"
#include "report/rptcmds.h"
#include "report_fixture.h"
#include "rt/codepage.h"
#include "rt/date.h"
#include "support/guards.h"
#include "support/temp_company.h"
#include "support/scripted_prompts.h"
#include "xls_util.h"

using namespace ctb;
using namespace ctb::report;
using namespace ctb::report::testing;

namespace {

// One cell of the file: its record type, text or number, attribute bytes.
struct Cell {
    int type = 0;          // 1 blank, 2 integer, 3 number, 4 label, 5 boolean
    std::string text;      // label bytes (Windows-1252)
    double number = 0;
    // cellsOf unpacks these from the attribute bytes: font from the top two bits of byte 5 and
    // format index from its low six bits; border from bits 3 to 6 of byte 6 and alignment from its
    // low three bits.
    int font = 0, format = 0, border = 0, align = 0;
};
using Sheet = std::map<std::pair<int, int>, Cell>;   // (row, column) from 1

// Only records of types 1 to 5 become cells, keyed by the 16-bit row and column at bytes 0 and 2,
// moved from 0-based to 1-based. A label's length is byte 7 and its text follows it. An integer is
// 16 bits at byte 7, and a number is the 8 raw bytes there. When breaks is given, each 0x001B
// record adds its listed rows, also plus one.
Sheet cellsOf(const std::string& bytes, std::vector<int>* breaks = nullptr) {
    Sheet out;
    for (const auto& r : report::testing::records(bytes)) {
        // Going through unsigned char keeps bytes above 0x7F from turning into large values when
        // widened.
        auto u8 = [&](size_t k) { return unsigned(static_cast<unsigned char>(r.data[k])); };
        // Low byte first: the bytes 0x12 0x00 read as 18.
        auto u16 = [&](size_t k) { return u8(k) | (u8(k + 1) << 8); };
        if (r.type == 0x001B && breaks)
            for (unsigned i = 0; i < u16(0); ++i) breaks->push_back(int(u16(2 + 2 * i)) + 1);
        // The page-break record lies outside 1 to 5, so after its rows are taken it is dropped
        // here instead of being read as a cell.
        if (r.type < 1 || r.type > 5) continue;
        Cell c;
        c.type = r.type;
        c.font = int(u8(5) >> 6);
        c.format = int(u8(5) & 0x3F);
        c.border = int(u8(6) & 0x78);
        c.align = int(u8(6) & 0x07);
        if (r.type == 4) c.text = r.data.substr(8, u8(7));
        if (r.type == 2) c.number = u16(7);
        if (r.type == 3) std::memcpy(&c.number, r.data.data() + 7, 8);
        // A later record for the same cell replaces the earlier one.
        out[{int(u16(0)) + 1, int(u16(2)) + 1}] = c;
    }
    return out;
}

}  // namespace

// Each test gets a program runner and a file-dialog hook in place of the real ones. An export
// records the programs it would open in opened and the dialogs it would show in asked, and it
// takes its file name from saveAs. TearDown clears both hooks before the base class tears down.
class XReportTest : public ReportTest {
protected:
    void SetUp() override {
        ReportTest::SetUp();
        kit::setProgramRunner([this](const std::vector<std::string>& argv) {
            opened.push_back(argv);
            return 0;
        });
        // The file dialog of the export answers `saveAs` (none: cancelled).
        kit::setCommonDialogHook([this](const std::string& kind, const std::string& title)
                                     -> std::optional<std::optional<std::string>> {
            // Recorded as kind and title, e.g. "save Export EXCEL" for the spreadsheet export.
            asked.push_back(kind + " " + title);
            // The outer optional is always set. The inner one is saveAs as it stands when the
            // dialog is asked, so a test can change saveAs between two exports.
            return std::optional<std::string>(saveAs);
        });
    }
    void TearDown() override {
        kit::setCommonDialogHook({});
        kit::setProgramRunner({});
        ReportTest::TearDown();
    }
    std::vector<std::vector<std::string>> opened;
    // Empty until a test sets it, so an export made before then is cancelled.
    std::optional<std::string> saveAs;
    std::vector<std::string> asked;

    // The ledger of the tests: company and title lines, date header, page
    // footer, four columns (account, description, amount with total, date),
    // grouped by account with a footer.
    std::shared_ptr<TXReport> ledger(bool screen = true) {
        // The report stays open for the RPTADDCOLUMN and RPTADDGROUP calls below until RPTEND
        // closes it. The footer captures this and reads page each time it is printed.
        auto r = RPTBEGIN({.aTitle = {[] { return Value("Rossi S.r.l."); }, [] { return Value("Mastrino Contabile"); }},
                           .aHeader = {[] { return Value("Data: 15-12-2026"); }},
                           .aFooter = {[this] { return Value("Pag. " + std::to_string(page)); }},
                           .lPrinter = !screen,
                           .lScreen = screen,
                           .cName = "Mastrino Contabile",
                           .cHAlign = "LEFT",
                           .cFAlign = "RIGHT"});
        RPTADDCOLUMN({.aTitle = {[] { return Value("Conto"); }}, .aData = {[this] { return key(); }}, .nSize = 6});
        // The text is built in code page 850 with the row number, so the export has to write it in
        // Windows-1252, as the export test checks.
        RPTADDCOLUMN({.aTitle = {[] { return Value("Descrizione"); }},
                      .aData = {[this] { return Value(cp850("Città perché ") + std::to_string(at + 1)); }},
                      .nSize = 20});
        // Keeps the whole part of the row's amount and adds .25: amounts 1, 2 and 3 give 1.25,
        // 2.25 and 3.25.
        RPTADDCOLUMN({.aTitle = {[] { return Value("Importo"); }},
                      .aData = {[this] { return Value(*Decimal::parse(std::to_string(amount().asDecimal().toInt64()) + ".25")); }},
                      .nSize = 12,
                      .aPicture = {"@E 999,999,999.99"},
                      .lTotal = true});
        RPTADDCOLUMN({.aTitle = {[] { return Value("Data"); }},
                      .aData = {[] { return Value(Date::fromYmd(2026, 12, 15)); }},
                      .nSize = 10,
                      .aPicture = {"@D"}});
        // Rows break on their key, so keys A, A, B make two groups. Each group opens with "Conto"
        // and its key and closes with its totals.
        RPTADDGROUP({.bGroup = [this] { return key(); },
                     .bHeader = [this] { return Value("Conto " + key().asText()); },
                     .bFooter = [] { return Value("Totale conto"); }});
        auto rep = RPTEND();
        rep->lGrid = rep->lJoin = rep->lSeparator = true;
        rep->cGrandTotal = "TOTALI DEL PERIODO:";
        bind(*rep);
        rep->bPreInit = [this](TReport&) { at = 0; };   // back on the first row before every run
        return rep;
    }
    // The footer reads this at print time; the tests leave it at 1.
    int page = 1;
};

TEST_F(XReportTest, CommandsNestAndAddColumnsThenGroupsInOrder) {
    auto outer = RPTBEGIN({.lPrinter = true, .cName = "Esterno"});
    // Goes to the outer report, the only one open.
    RPTADDCOLUMN({.aData = {[] { return Value("a"); }}});
    auto inner = RPTBEGIN({.lPrinter = true, .cName = "Interno"});
    // While the inner report is open, columns and groups go to it and not to the outer one.
    RPTADDCOLUMN({.aData = {[] { return Value("b"); }}});
    RPTADDCOLUMN({.aData = {[] { return Value("c"); }}});
    RPTADDGROUP({.bGroup = [] { return Value(1); }});
    EXPECT_EQ(inner->aColumns.size(), 0u) << "added only by RPTEND";
    // RPTEND closes the innermost open report and returns it. With none open it returns nullptr,
    // and RPTADDCOLUMN then has nothing to add to.
    EXPECT_EQ(RPTEND(), inner);
    // With the inner report closed, this column goes to the outer one, after "a". Its cAlign
    // "CENTER" becomes kPadCenter.
    RPTADDCOLUMN({.aData = {[] { return Value("d"); }}, .cAlign = "CENTER"});
    EXPECT_EQ(RPTEND(), outer);
    EXPECT_EQ(RPTEND(), nullptr);
    EXPECT_EQ(RPTADDCOLUMN({}), nullptr);
    ASSERT_EQ(inner->aColumns.size(), 2u);
    EXPECT_EQ(inner->aGroups.size(), 1u);
    ASSERT_EQ(outer->aColumns.size(), 2u);
    EXPECT_EQ(outer->aColumns[1]->Data(1).asText(), "d");
    EXPECT_EQ(outer->aColumns[1]->nPad, kPadCenter);
    EXPECT_EQ(outer->aColumns[0]->oRpt, outer.get());
    // Defaults of the creation: title centred, header and footer left.
    EXPECT_EQ(outer->oTitle->nPad, kPadCenter);
    EXPECT_EQ(outer->oHeader->nPad, kPadLeft);
    // For an alignment word PadOf does not take, it falls back to the default passed in;
    // "centered" still gives the centre.
    EXPECT_EQ(PadOf("qualcosa", kPadLeft), kPadLeft);
    EXPECT_EQ(PadOf("centered", kPadLeft), kPadCenter);
}

TEST_F(XReportTest, PreInitRunsBeforeEveryRunAndNumbersArePrintedWithTheirPicture) {
    rows(3);
    auto r = TXReport::New({.lPrinter = true});
    r->AddColumn(r->MakeColumn({.aData = {[&] { return amount(); }}, .nSize = 10, .aPicture = {"@E 999,999.99"}}));
    bind(*r);
    int preInit = 0;
    r->bPreInit = [&](TReport&) {
        ++preInit;
        at = 0;
    };
    // The test starts past the first row. Only bPreInit brings at back to 0, so "1,00" on the page
    // shows it ran before any row was read.
    at = 2;
    // Prints 1234 at row 1, column 1, right-aligned in 10 characters. Under "@E 999,999.99" it
    // appears as "1.234,00": dot for thousands, comma for decimals.
    r->Activate({.bStartPage = [&](TReport& rep) { rep.Say(1, Value(int64_t(1234)), 1, kPadRight, 10); }});
    EXPECT_EQ(preInit, 1);
    const auto& page = jobs().at(0).pages.at(0);
    EXPECT_NE(text(page, "1,00"), nullptr) << "rows from the first, after bPreInit";
    EXPECT_NE(text(page, "1.234,00"), nullptr) << "Say formats a number with the column's picture";
}

TEST_F(XReportTest, ExportWritesTheReportAsCells) {
    ScratchDir dir;
    saveAs = dir.file("MASTRINO_CONTABILE.XLS");   // where the user saves the sheet
    rows(3, {"A", "B"}, 2);   // A: 1, 2  B: 3
    auto r = ledger();
    ctb::testing::ScriptedPrompts sp;
    // The export runs from the preview callback, which then ends the device itself.
    r->bPreview = [&sp](TReport& rep) {
        rep.SaveXLS();   // what "Export Excel" of the preview does
        // The wait box came and went around the writing.
        ASSERT_EQ(sp.count("wait"), 1);
        // The text of the wait box shown during the writing.
        EXPECT_EQ(sp.last("wait")->text, "Esportazione EXCEL ...");
        EXPECT_EQ(sp.waitsClosed, 1);
        rep.oDevice->End();
    };
    r->Activate();
    // Only one dialog is asked: a save dialog titled "Export EXCEL".
    EXPECT_EQ(asked, std::vector<std::string>{"save Export EXCEL"});
    EXPECT_EQ(r->cLastExport, dir.file("MASTRINO_CONTABILE.XLS"));
    ASSERT_TRUE(std::filesystem::exists(dir.file("MASTRINO_CONTABILE.XLS")));
    ASSERT_EQ(opened.size(), 1u) << "opened with its program";
    // The last argument is the file path, so the opened program gets the saved sheet.
    EXPECT_NE(opened[0].back().find("MASTRINO_CONTABILE.XLS"), std::string::npos);

    std::vector<int> breaks;
    Sheet s = cellsOf(readFile(dir.file("MASTRINO_CONTABILE.XLS")), &breaks);
    auto cell = [&](int row, int col) { return s[{row, col}]; };
    auto label = [&](int row, int col) { return s.count({row, col}) ? s[{row, col}].text : std::string("<none>"); };
    // Header left in column 1, the two title lines centred in column 2.
    EXPECT_EQ(label(1, 1), "Data: 15-12-2026");
    EXPECT_EQ(cell(1, 1).align, 1);
    EXPECT_EQ(label(2, 2), "Rossi S.r.l.");
    EXPECT_EQ(label(3, 2), "Mastrino Contabile");
    EXPECT_EQ(cell(3, 2).align, 2);
    // One line of column titles: top and bottom borders; amounts to the right.
    EXPECT_EQ(label(5, 1), "Conto");
    // 96 is 0x60, the two border bits of the title line.
    EXPECT_EQ(cell(5, 1).border, 96);
    EXPECT_EQ(cell(5, 3).align, 3);
    // Group A: header, two rows, totals with the footer text in column 1.
    EXPECT_EQ(label(8, 1), "Conto A");
    EXPECT_EQ(label(9, 1), "A");
    EXPECT_EQ(label(9, 2), cp1252("Città perché 1")) << "the file holds Windows-1252";
    EXPECT_EQ(cell(9, 3).type, 3);
    EXPECT_DOUBLE_EQ(cell(9, 3).number, 1.25);
    EXPECT_EQ(cell(10, 3).number, 2.25);
    EXPECT_EQ(label(11, 1), "Totale conto");
    // 32 is 0x20, so the totals line keeps only one of the two borders the titles have.
    EXPECT_EQ(cell(11, 1).border, 32);
    // Group A's total: 1.25 + 2.25.
    EXPECT_DOUBLE_EQ(cell(11, 3).number, 3.5);
    EXPECT_EQ(cell(11, 2).type, 1) << "blank cell with the border";
    EXPECT_EQ(cell(11, 2).border, 32);
    // Group B.
    EXPECT_EQ(label(14, 1), "Conto B");
    EXPECT_EQ(label(15, 1), "B");
    // Group B has one row (15), so its totals line at 16 repeats 3.25.
    EXPECT_DOUBLE_EQ(cell(16, 3).number, 3.25);
    // Final totals: the grand-total text over column 1, the amount total.
    EXPECT_EQ(label(18, 1), "TOTALI DEL PERIODO:");
    // 1.25 + 2.25 + 3.25.
    EXPECT_DOUBLE_EQ(cell(18, 3).number, 6.75);
    EXPECT_EQ(s.count({19, 1}), 0u) << "nothing after the totals";
    // One page break, after the last row: the record holds 18, read back as 19.
    EXPECT_EQ(breaks, std::vector<int>{19});
    // Number formats: the amount mask and the date mask, in that order.
    const auto& formats = xlsFormats();
    ASSERT_EQ(formats.size(), 2u);
    EXPECT_EQ(formats[0], "#,##0.00");
    EXPECT_EQ(formats[1], "dd/mm/yyyy");
    EXPECT_EQ(cell(9, 3).format, 1);
    EXPECT_EQ(cell(11, 3).format, 1) << "totals take the total picture";
    EXPECT_EQ(cell(9, 4).format, 2);
    EXPECT_EQ(cell(9, 4).type, 2) << "dates are day numbers";
    // Days since 30 December 1899: 15 December 2026 gives 46371, which fits the 16-bit integer
    // record.
    EXPECT_EQ(cell(9, 4).number, Date::fromYmd(2026, 12, 15).julian() - Date::fromYmd(1899, 12, 30).julian());
    EXPECT_TRUE(r->lExport) << "stays in export mode";
}

// A list shows its amounts as text: in the sheet they are numbers with the
// amount mask ("10.000,00" is 10000); other text stays text.  Cancelling
// the file dialog writes nothing.
TEST_F(XReportTest, ListAmountsShownAsTextAreNumbersInTheSheet) {
    ScratchDir dir;
    rows(1);
    auto r = RPTBEGIN({.lScreen = true, .cName = "Elenco"});
    // With no cAlign the column is left-aligned, so "1,5" stays a label even though it reads as a
    // number.
    RPTADDCOLUMN({.aData = {[] { return Value("1,5"); }}, .nSize = 8});
    // These columns are right-aligned. The first three texts read as amounts, with dot thousands
    // and comma decimals. "12,5" has one decimal, "1.23,00" a wrong grouping, and the date is no
    // amount, so those three stay labels.
    for (const char* shown : {"10.000,00", "-5,50", "1.234.567,89", "12,5", "1.23,00", "16-12-2026"})
        RPTADDCOLUMN({.aData = {[shown] { return Value(shown); }}, .nSize = 12, .cAlign = "RIGHT"});
    // Under a numeric picture with no decimals, "1.234" becomes the whole number 1234 with the
    // mask "#,##0".
    RPTADDCOLUMN({.aData = {[] { return Value("1.234"); }}, .nSize = 12, .aPicture = {"@E 999,999"}});
    RPTEND();
    bind(*r);
    r->bPreview = [&](TReport& rep) {
        // saveAs is still empty here, so the dialog is cancelled and the folder stays empty.
        rep.SaveXLS();   // cancelled
        EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
        saveAs = dir.file("ELENCO.XLS");
        rep.SaveXLS();
        rep.oDevice->End();
    };
    r->bPreInit = [this](TReport&) { at = 0; };
    r->Activate();
    // Both exports asked for a file, the cancelled one included.
    EXPECT_EQ(asked.size(), 2u);
    ASSERT_TRUE(std::filesystem::exists(dir.file("ELENCO.XLS")));
    Sheet s = cellsOf(readFile(dir.file("ELENCO.XLS")));
    // The data row is found by its "1,5" label instead of by a fixed row number.
    int dataRow = 0;
    for (auto& [pos, c] : s)
        if (c.text == "1,5") dataRow = pos.first;
    ASSERT_GT(dataRow, 0);
    auto cell = [&](int col) { return s[{dataRow, col}]; };
    const auto& formats = xlsFormats();
    // Turns a mask into the 1-based index that cells use. It gives -1 when the mask is absent,
    // which no cell's six-bit format can equal.
    auto formatOf = [&](const std::string& mask) {
        for (size_t i = 0; i < formats.size(); ++i)
            if (formats[i] == mask) return int(i) + 1;
        return -1;
    };
    EXPECT_EQ(cell(1).type, 4) << "left-aligned text stays text";
    for (auto [col, number] : {std::pair{2, 10000.0}, std::pair{3, -5.5}, std::pair{4, 1234567.89}}) {
        // 10000 is whole, so either an integer or a number record is accepted.
        EXPECT_TRUE(cell(col).type == 2 || cell(col).type == 3) << col << " a number (whole or not)";
        EXPECT_DOUBLE_EQ(cell(col).number, number) << col;
        EXPECT_EQ(cell(col).format, formatOf("#,##0.00")) << col;
    }
    for (int col : {5, 6, 7}) EXPECT_EQ(cell(col).type, 4) << "not an amount: " << cell(col).text;
    EXPECT_EQ(cell(8).type, 2) << "a numeric picture's text: a whole number";
    EXPECT_DOUBLE_EQ(cell(8).number, 1234);
    EXPECT_EQ(cell(8).format, formatOf("#,##0"));
}

TEST_F(XReportTest, ExportPutsPageTotalsOnlyAtTheEnd) {
    ScratchDir dir;
    saveAs = dir.file("MASTRINO_CONTABILE.XLS");   // where the user saves the sheet
    rows(300);
    auto r = ledger();
    // Without groups, the only totals left are the page totals and the final ones.
    r->aGroups.clear();
    r->cPageTotal = "Riporto";
    int pages = 0;
    r->bPreview = [&](TReport& rep) {
        // Counted before exporting: at least three pages means the printed report has page totals
        // for the export to leave out.
        pages = int(rep.oDevice->aMeta.size());
        rep.SaveXLS();
        rep.oDevice->End();
    };
    r->Activate();
    EXPECT_GE(pages, 3);
    Sheet s = cellsOf(readFile(dir.file("MASTRINO_CONTABILE.XLS")));
    int totals = 0, riporto = 0, data = 0;
    for (auto& [pos, c] : s) {
        totals += c.text == "TOTALI DEL PERIODO:";
        riporto += c.text == "Riporto";
        data += c.text == "A";
    }
    EXPECT_EQ(totals, 1);
    EXPECT_EQ(riporto, 0);
    // All 300 rows, each labelled with its key A.
    EXPECT_EQ(data, 300);
}

TEST_F(XReportTest, LibreOfficeOpensTheExport) {
    std::string soffice = kit::FindProgram("soffice");
    if (soffice.empty()) GTEST_SKIP() << "soffice (LibreOffice) non installato";
    ScratchDir dir;
    saveAs = dir.file("MASTRINO_CONTABILE.XLS");   // where the user saves the sheet
    rows(3, {"A", "B"}, 2);
    auto r = ledger();
    r->bPreview = [](TReport& rep) {
        rep.SaveXLS();
        rep.oDevice->End();
    };
    r->Activate();
    // A separate LibreOffice profile in the scratch folder, so the headless run uses its own
    // profile.
    std::string profile = "-env:UserInstallation=file://" + dir.file("profilo");
    int code = -1;
    // Puts back the real runner, in place of the fixture's one that only records.
    kit::setProgramRunner({});
    auto res = kit::RunProgram({soffice, profile, "--headless", "--convert-to", "csv:Text - txt - csv (StarCalc):44,34,76",
                                "--outdir", dir.path().string(), dir.file("MASTRINO_CONTABILE.XLS")},
                               true, &code);
    ASSERT_EQ(res, kit::ShellResult::Ok);
    ASSERT_EQ(code, 0);
    std::vector<std::string> lines;
    // The conversion writes the CSV next to the sheet, under the same name with .csv.
    std::stringstream csv(readFile(dir.file("MASTRINO_CONTABILE.csv")));
    for (std::string l; std::getline(csv, l);) lines.push_back(l);
    ASSERT_GE(lines.size(), 18u);
    // lines[k] holds sheet row k + 1: lines[0] the header, lines[8] the first row of group A,
    // lines[10] its totals, lines[17] the grand total.
    EXPECT_EQ(lines[0].substr(0, 16), "Data: 15-12-2026");
    EXPECT_NE(lines[8].find("A,Città perché 1,"), std::string::npos) << lines[8];
    EXPECT_NE(lines[10].find("Totale conto"), std::string::npos) << lines[10];
    EXPECT_NE(lines[17].find("TOTALI DEL PERIODO:"), std::string::npos) << lines[17];
    EXPECT_NE(lines[17].find("6"), std::string::npos) << lines[17];
}
