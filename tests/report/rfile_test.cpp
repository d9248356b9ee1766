// A report given an output file and neither printer nor screen: the text
// file it writes, read back byte for byte (code page 437, box-drawing
// rules and grid junctions, page breaks), and a file that cannot be
// written.
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "report/rptcmds.h"
#include "report_fixture.h"
#include "rt/codepage.h"

using namespace ctb;
using namespace ctb::report;

namespace {

Block fixed(std::string s) {
    return [s] { return Value(s); };
}

std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The file's bytes as UTF-8, for readable expectations.
std::string cp437ToUtf8(const std::string& bytes) {
    static const char32_t high[] = {0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
                                    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500,
                                    0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
                                    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553,
                                    0x256B, 0x256A, 0x2518, 0x250C};   // 0xB3 .. 0xDA
    std::string out;
    for (unsigned char b : bytes) {
        char32_t c = b;
        if (b >= 0xB3 && b <= 0xDA) c = high[b - 0xB3];
        else if (b == 0x82) c = 0xE9;   // é
        else if (b >= 0x80) c = U'?';
        if (c < 0x80) out += char(c);
        else if (c < 0x800) out += {char(0xC0 | (c >> 6)), char(0x80 | (c & 0x3F))};
        else out += {char(0xE0 | (c >> 12)), char(0x80 | ((c >> 6) & 0x3F)), char(0x80 | (c & 0x3F))};
    }
    return out;
}

}  // namespace

class TextFileReport : public ReportTest {
protected:
    // The report of the commands as the program's lists make it, written
    // to `file`: a code, a description and an amount with its total.
    std::shared_ptr<TXReport> list(const std::string& file, std::vector<std::string> descr) {
        descriptions = std::move(descr);
        auto r = RPTBEGIN({.aTitle = {fixed("Prova")},
                           .aHeader = {fixed("Data: 15-12-2026")},
                           .aFooter = {[this] { return Value("Pag. " + std::to_string(page)); }},
                           .cFile = file,
                           .cName = "Prova",
                           .cHAlign = "LEFT",
                           .cFAlign = "RIGHT"});
        RPTADDCOLUMN({.aTitle = {fixed("Codice")}, .aData = {[this] { return key(); }}, .nSize = 6, .lGrid = true});
        RPTADDCOLUMN({.aTitle = {fixed("Descrizione")},
                      .aData = {[this] { return Value(descriptions[size_t(at) % descriptions.size()]); }},
                      .nSize = 12,
                      .lGrid = true});
        RPTADDCOLUMN({.aTitle = {fixed("Importo")},
                      .aData = {[this] { return amount(); }},
                      .nSize = 8,
                      .aPicture = {"99999"},
                      .lTotal = true,
                      .lGrid = true});
        RPTEND();
        r->lJoin = r->lSeparator = true;
        r->cGrandTotal = "TOTALE";
        bind(*r);
        r->bStartPage = [this](TReport& rep) { page = rep.nPage; };
        return r;
    }
    std::vector<std::string> descriptions;
    int page = 0;
};

TEST_F(TextFileReport, ASmallListIsWrittenAsTextWithBoxDrawingRules) {
    rows(3, {"A1", "B22", "C333"}, 1);
    const auto file = tmp->path() / "lista.txt";
    // Texts under the default (OEM) font are code page 850; a description
    // longer than its column is cut at the column's edge.
    auto r = list(file.string(), {cp850("Perché"), cp850("UNITÀ DI MISURA")});
    r->Activate();
    EXPECT_FALSE(r->lPrinter);
    EXPECT_FALSE(r->lScreen);
    EXPECT_EQ(r->oDevice, nullptr) << "no printer is asked for";
    ASSERT_TRUE(std::filesystem::exists(file));

    // A4 at 10 characters an inch: 82 columns, margins of 2; the block of
    // 6 + 1 + 12 + 1 + 8 = 28 characters centred from column 27.
    const std::string pad(27, ' ');
    std::string expected = "\r\n" + pad + "Data: 15-12-2026\r\n" + pad + "           Prova\r\n" +
                           std::string(26, ' ') + "╒══════╤════════════╤════════╕\r\n" +
                           std::string(26, ' ') + "│Codice│Descrizione │ Importo│\r\n" +
                           std::string(26, ' ') + "╞══════╪════════════╪════════╡\r\n" +
                           std::string(26, ' ') + "│A1    │Perché      │       1│\r\n" +
                           std::string(26, ' ') + "├──────┼────────────┼────────┤\r\n" +
                           std::string(26, ' ') + "│B22   │UNITA DI MIS│       2│\r\n" +
                           std::string(26, ' ') + "├──────┼────────────┼────────┤\r\n" +
                           std::string(26, ' ') + "│C333  │Perché      │       3│\r\n" +
                           std::string(26, ' ') + "╘══════╧════════════╧════════╛\r\n" +
                           pad + "TOTALE                     6\r\n";
    for (int l = 13; l < 68; ++l) expected += "\r\n";
    expected += std::string(49, ' ') + "Pag. 1\r\n";
    EXPECT_EQ(cp437ToUtf8(readFile(file)), expected);
    EXPECT_TRUE(harness->boxes().empty());
}

TEST_F(TextFileReport, PagesAreSeparatedByAFormFeedWithRunningTotals) {
    rows(40);
    const auto file = tmp->path() / "lunga.txt";
    auto r = list(file.string(), {"x"});
    r->cPageTotal = "RIPORTO";
    r->Activate();
    const std::string bytes = readFile(file);
    std::vector<std::string> pages;
    std::stringstream ss(bytes);
    for (std::string p; std::getline(ss, p, '\f');) pages.push_back(p);
    ASSERT_EQ(pages.size(), 2u) << "70 lines a page, a data row and its separator taking two";
    EXPECT_NE(pages[0].find("Pag. 1\r\n"), std::string::npos);
    EXPECT_NE(pages[1].find("Pag. 2\r\n"), std::string::npos);
    // Rows 1 to 30 on the first page: its total is their running total,
    // the last page's the total of all of them.
    EXPECT_NE(pages[0].find("\xB3      30\xB3\r\n"), std::string::npos);
    EXPECT_EQ(pages[1].find("\xB3      30\xB3"), std::string::npos);
    EXPECT_NE(pages[0].find("RIPORTO                  465\r\n"), std::string::npos);
    EXPECT_NE(pages[1].find("TOTALE                   820\r\n"), std::string::npos);
}

TEST_F(TextFileReport, AFileThatCannotBeWrittenIsToldAndNothingIsLeft) {
    rows(2);
    harness->ok();
    const auto file = tmp->path() / "manca" / "lista.txt";
    auto r = list(file.string(), {"x"});
    r->Activate();
    ASSERT_EQ(harness->boxes().size(), 1u);
    EXPECT_EQ(harness->boxes()[0].text,
              "Impossibile scrivere il file di testo " + file.string() + " (la cartella non esiste).");
    EXPECT_FALSE(std::filesystem::exists(tmp->path() / "manca"));

    // A name taken by a folder: the finished text cannot be put in its
    // place; the folder stays as it was and no temporary file is left.
    const auto taken = tmp->path() / "preso.txt";
    std::filesystem::create_directories(taken / "dentro");
    harness->ok();
    list(taken.string(), {"x"})->Activate();
    ASSERT_EQ(harness->boxes().size(), 2u);
    EXPECT_EQ(harness->boxes()[1].text.rfind("Impossibile scrivere il file di testo " + taken.string(), 0), 0u);
    EXPECT_TRUE(std::filesystem::is_directory(taken / "dentro"));
    for (const auto& e : std::filesystem::directory_iterator(tmp->path()))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();

    // An older file of the name stays whole when the new one cannot be
    // made (a folder without write permission; root writes anyway).
    if (::geteuid() == 0) return;
    const auto kept = tmp->path() / "vecchio.txt";
    { std::ofstream(kept) << "prima"; }
    std::filesystem::permissions(tmp->path(), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::remove);
    harness->ok();
    list(kept.string(), {"x"})->Activate();
    std::filesystem::permissions(tmp->path(), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
    ASSERT_EQ(harness->boxes().size(), 3u);
    EXPECT_NE(harness->boxes()[2].text.find("(permesso negato)"), std::string::npos);
    EXPECT_EQ(readFile(kept), "prima");
}
