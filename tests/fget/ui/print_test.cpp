// Printing the formatted text on the kit's fake printers: the job, the
// printer fonts, colours, alignments, baselines, lines wider than the page
// and page breaks, read back from the pages the fake printer kept.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/menu.h"
#include "core/window.h"
#include "fget/gtf.h"
#include "fget/ui/tfget.h"
#include "note_window.h"
#include "kit/gdi.h"
#include "kit/printer.h"
#include "kit/shell.h"
#include "kit/testing.h"
#include "kit/window.h"
#include "print/pdf.h"
#include "print/printer.h"

using namespace ctb;
using namespace ctb::fget;
namespace kt = ctb::kit::testing;
using kit::DrawRecord;

namespace {

// The first alert expected when no printer is installed, shown before "Printer not ready!".
constexpr const char* kNoPrinter =
    "Nessuna Stampante installata !\r\nChiudere il programma ed installare una stampante.";

// Each test gets one fake printer, "Ufficio", at 300 dpi with offsets of 50 and 60 dots, plus a
// note window for the control; the harness reports anything it was not prepared for as a failure.
struct PrintFixture : ::testing::Test {
    kt::Harness harness{[](const std::string& s) { ADD_FAILURE() << "unexpected: " << s; }};
    core::WindowPtr wnd;

    void SetUp() override {
        kit::FakePrinter office;
        office.name = "Ufficio";
        office.dpiX = office.dpiY = 300;
        office.offsetX = 50;
        office.offsetY = 60;
        kit::InstallFakePrinters({office});
        wnd = fget_test::noteWindow(10, 10, 400, 500);
    }
    // The window is destroyed and messages pumped while the fake printers still exist; the last
    // check fails if the harness still has pending items, such as a queued answer no box used.
    void TearDown() override {
        if (wnd && wnd->hWnd) kit::DestroyWindow(wnd->hWnd);
        kt::pump();
        kit::RemoveFakePrinters();
        EXPECT_EQ(harness.pending(), 0u);
    }

    // Builds a 400×300 pixel control at 5,5 and loads the document through its GTF text; hscroll
    // turns wrapping off, which the wider-than-page test relies on.
    std::shared_ptr<TFGet> control(const GtfDoc& d, bool hscroll = false) {
        TFGet::NewArgs a;
        a.oWnd = wnd.get();
        a.lPixel = true;
        a.nRow = 5;
        a.nCol = 5;
        a.nWidth = 400;
        a.nHeight = 300;
        a.lHScroll = hscroll;
        auto g = TFGet::New(a);
        g->cText(writeGtf(d));
        return g;
    }

    // Measures of a font on the fake printer, taken independently of the
    // control: {height, ascent}.
    struct Metrics {
        int height, ascent;
    };
    // Reads metrics straight from a printer DC with a font made through the kit, so expected
    // positions do not depend on the control's own measuring; the font is selected out and deleted
    // before the DC is deleted.
    static Metrics metrics(const std::string& face, int height, bool bold = false) {
        kit::HDC dc = kit::CreatePrinterDC(kit::CurrentPrinterSettings());
        kit::HFONT f = kit::CreateFont(height, 0, 0, 0, bold ? kit::FW_BOLD : kit::FW_NORMAL, false, false, false,
                                       kit::ANSI_CHARSET, 0, 0, 0, 0, face);
        auto old = kit::SelectObject(dc, kit::HGDIOBJ(f));
        kit::TEXTMETRIC tm;
        kit::GetTextMetrics(dc, &tm);
        kit::SelectObject(dc, old);
        kit::DeleteObject(f);
        kit::DeleteDC(dc);
        return {tm.tmHeight, tm.tmAscent};
    }
    // A4 at 300 dpi is 2480×3508 dots; each margin equals the fake printer's offset, leaving
    // 2380×3388 dots to print on.
    static int pageWidth() { return 2480 - 2 * 50; }    // A4 at 300 dpi less the margins
    static int pageHeight() { return 3508 - 2 * 60; }

    // Keeps only text records, as pointers into the page, so the page vector must outlive the
    // result.
    static std::vector<const DrawRecord*> texts(const std::vector<DrawRecord>& page) {
        std::vector<const DrawRecord*> out;
        for (const auto& r : page)
            if (r.kind == DrawRecord::Kind::Text) out.push_back(&r);
        return out;
    }
};

// Two runs in different fonts on one line, then a centred and a right-aligned line, the last
// without a final break.
GtfDoc sample() {
    GtfDoc d;
    d.fonts = {GtfFont{"Arial", -16}, GtfFont{"Times New Roman", -24, 0, true}};
    d.lines = {GtfLine{0, {{"Titolo ", 0, 0}, {"grande", 1, 0x0000FF}}, true},
               GtfLine{1, {{"centrato", 0, 0x008000}}, true},
               GtfLine{2, {{"a destra", 0, 0}}, false}};
    return d;
}

}  // namespace

// Expects one finished job of one page holding one text record per run, in reading order.
TEST_F(PrintFixture, PrintsFontsColoursAlignmentsOnTheBaseline) {
    auto g = control(sample());
    g->Print();
    ASSERT_EQ(kit::FakeJobs().size(), 1u);
    const kit::FakeJob& job = kit::FakeJobs()[0];
    EXPECT_EQ(job.docName, "Notes");
    EXPECT_EQ(job.printer, "Ufficio");
    EXPECT_TRUE(job.ended);
    ASSERT_EQ(job.pages.size(), 1u);
    auto t = texts(job.pages[0]);
    ASSERT_EQ(t.size(), 4u);

    // Fonts scaled from the screen's 96 dots per inch to the printer's 300.
    struct Want {
        const char* text;
        const char* face;
        int height, weight;
        kit::COLORREF color;
    } want[] = {{"Titolo ", "Arial", -50, kit::FW_NORMAL, 0},
                {"grande", "Times New Roman", -75, kit::FW_BOLD, 0x0000FF},
                {"centrato", "Arial", -50, kit::FW_NORMAL, 0x008000},
                {"a destra", "Arial", -50, kit::FW_NORMAL, 0}};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(want[i].text);
        EXPECT_EQ(t[i]->text, want[i].text);
        EXPECT_EQ(std::string(t[i]->font.lfFaceName), want[i].face);
        // Heights scale by 300 / 96: -16 px becomes -50 and -24 becomes -75.
        EXPECT_EQ(t[i]->font.lfHeight, want[i].height);
        EXPECT_EQ(t[i]->font.lfWeight, want[i].weight);
        EXPECT_EQ(t[i]->color, want[i].color);
        EXPECT_EQ(t[i]->bkMode, kit::TRANSPARENT);
    }
    Metrics small = metrics("Arial", -50), big = metrics("Times New Roman", -75, true);
    // Line 1: both runs on one baseline, the second right after the first.
    EXPECT_EQ(t[0]->pos.x, 0);
    // The runs' tops differ but top plus ascent is equal, so both sit on one baseline; the taller
    // run's top is at 0.
    EXPECT_EQ(t[0]->pos.y + small.ascent, t[1]->pos.y + big.ascent);
    EXPECT_EQ(t[1]->pos.y, 0);
    EXPECT_NEAR(t[1]->pos.x, t[0]->box.right, 1);
    // Line 2 below the tallest font of line 1, centred on the page.
    int line1 = std::max(small.height, big.height);
    EXPECT_EQ(t[2]->pos.y, line1);
    // Centring is checked by the middle of the run's box against half the printable width, within
    // 1.5 dots for rounding.
    EXPECT_NEAR((t[2]->box.left + t[2]->box.right) / 2.0, pageWidth() / 2.0, 1.5);
    // Line 3 right-aligned to the printable width.
    EXPECT_EQ(t[3]->pos.y, line1 + small.height);
    EXPECT_NEAR(t[3]->box.right, pageWidth(), 1);
}

// Sixty lines at -40 px, -125 at 300 dpi since 40 × 300 / 96 = 125, need more than one page; no
// line may cross the foot.
TEST_F(PrintFixture, ALineThatWouldPassTheFootStartsANewPage) {
    GtfDoc d;
    d.fonts = {GtfFont{"Arial", -40}};
    std::string all;
    for (int i = 1; i <= 60; ++i) {
        std::string line = "Riga " + std::to_string(i);
        d.lines.push_back(GtfLine{0, {{line, 0, 0}}, i < 60});
        all += line;
    }
    auto g = control(d);
    g->Print();
    ASSERT_EQ(kit::FakeJobs().size(), 1u);
    const auto& pages = kit::FakeJobs()[0].pages;
    Metrics m = metrics("Arial", -125);
    // Lines per page is how many whole heights fit in the printable height; the page count is 60
    // divided by that, rounded up.
    int perPage = pageHeight() / m.height;
    ASSERT_EQ(int(pages.size()), (60 + perPage - 1) / perPage);
    std::string printed;
    for (size_t p = 0; p < pages.size(); ++p) {
        auto t = texts(pages[p]);
        ASSERT_FALSE(t.empty());
        EXPECT_EQ(t.front()->pos.y, 0) << "page " << p + 1 << " starts at its top";
        // Every page but the last is full; the last holds the remainder.
        EXPECT_EQ(int(t.size()), p + 1 < pages.size() ? perPage : 60 - perPage * int(p));
        for (size_t i = 0; i < t.size(); ++i) {
            EXPECT_EQ(t[i]->pos.y, int(i) * m.height);
            EXPECT_LE(t[i]->pos.y + m.height, pageHeight());
            printed += t[i]->text;
        }
    }
    // Joining all pages' text checks that no line was dropped or repeated at a break.
    EXPECT_EQ(printed, all) << "every line once, in order";
}

TEST_F(PrintFixture, ALineWiderThanThePageGoesOnBelow) {
    // With a horizontal scroll bar the control never wraps: these lines are
    // far wider than the page, one with blanks and one word without.
    GtfDoc d;
    // The first line is split into two runs at character 100, which can fall inside a word, so
    // cutting must also work across a run boundary.
    d.fonts = {GtfFont{"Arial", -20}, GtfFont{"Courier New", -20}};
    std::string words;
    for (int i = 0; i < 40; ++i) words += (i ? " parola" : "parola") + std::to_string(i);
    std::string word(150, 'W');
    d.lines = {GtfLine{0, {{words.substr(0, 100), 0, 0}, {words.substr(100), 1, 0xFF0000}}, true},
               GtfLine{0, {{word, 0, 0}}, false}};
    auto g = control(d, true);
    // Two control lines confirm the control did not wrap; any wrapping happens only on the page.
    ASSERT_EQ(g->GetLineCount(), 2);
    g->Print();
    ASSERT_EQ(kit::FakeJobs().size(), 1u);
    auto t = texts(kit::FakeJobs()[0].pages.at(0));
    // Rows are left-aligned: each starts again at x 0, lower than the last.
    std::vector<std::string> rows;
    int lastX = -1, lastTop = -1;
    for (const DrawRecord* r : t) {
        EXPECT_LE(r->box.right, pageWidth() + 1) << r->text;
        EXPECT_GE(r->box.left, 0);
        // A record at or left of the previous one's x opens a new row that must lie lower than the
        // last; the first record always opens one.
        if (r->pos.x <= lastX || rows.empty()) {
            EXPECT_GT(r->box.top, lastTop) << r->text;
            rows.emplace_back();
            lastTop = r->box.top;
        }
        rows.back() += r->text;
        lastX = r->pos.x;
    }
    // Cut after a blank (the blanks at the cut not printed), never inside a
    // word; the word without blanks cut by characters.
    ASSERT_GT(rows.size(), 4u);
    std::string wordsBack, wordBack;
    for (const auto& r : rows) {
        EXPECT_NE(r.back(), ' ') << r;
        // Rows beginning with 'W' belong to the blank-free line, which must come after every row
        // of the first line.
        if (r[0] == 'W') {
            wordBack += r;
        } else {
            EXPECT_TRUE(wordBack.empty()) << "in order";
            // Rows are rejoined with one space each, which restores the single-spaced words only
            // if each cut removed exactly its blank.
            wordsBack += (wordsBack.empty() ? "" : " ") + r;
        }
    }
    EXPECT_EQ(wordsBack, words) << "nothing lost or doubled";
    EXPECT_EQ(wordBack, word);
}

// Two cases: no printer at all, expecting the install alert then "Printer not ready!", and a
// printer whose DC cannot be created, expecting only the second; neither may start a job.
TEST_F(PrintFixture, WithoutAPrinterContextOnlyTheAlert) {
    struct Case {
        const char* what;
        std::vector<kit::FakePrinter> printers;
        std::vector<std::string> boxes;
    };
    kit::FakePrinter broken;
    broken.failCreate = true;
    Case cases[] = {{"no printer installed", {}, {kNoPrinter, "Printer not ready!"}},
                    {"the printer cannot be opened", {broken}, {"Printer not ready!"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        kit::InstallFakePrinters(c.printers);
        auto g = control(sample());
        // The record is cleared and one OK queued per expected box, so only the boxes shown by
        // Print are compared.
        harness.clearRecord();
        for (size_t i = 0; i < c.boxes.size(); ++i) harness.ok();
        g->Print();
        std::vector<std::string> shown;
        for (const auto& b : harness.boxes()) shown.push_back(b.text);
        EXPECT_EQ(shown, c.boxes);
        EXPECT_TRUE(kit::FakeJobs().empty());
    }
}

// The popup callback returns the id of the "&Stampa" item from the control's own menu; the click
// opens the popup and that choice must print the sample's four runs.
TEST_F(PrintFixture, ThePopupMenuPrints) {
    auto g = control(sample());
    kit::SetFocus(g->hWnd);
    kt::pump();
    harness.onPopup([&](kit::HMENU) {
        for (auto& it : g->oPopup->aMenuItems)
            if (it && it->cPrompt == "&Stampa") return kit::UINT(it->nId);
        return kit::UINT(0);
    });
    kt::click(g->hWnd, 10, 10, true);
    ASSERT_EQ(kit::FakeJobs().size(), 1u);
    EXPECT_EQ(texts(kit::FakeJobs()[0].pages.at(0)).size(), 4u);
}

// A page of the formatted text made into a PDF and a picture, for looking
// at it: CTB_FGET_PRINT_DIR=<folder> keeps "note.pdf" and "note-1.png" there.
TEST_F(PrintFixture, APageThroughThePdf) {
    // Skipped unless a folder is given; PrintOn draws the control into the TPrinter made here,
    // which is then saved as a PDF.
    const char* dir = std::getenv("CTB_FGET_PRINT_DIR");
    if (!dir) GTEST_SKIP() << "set CTB_FGET_PRINT_DIR=<folder> to keep a printed page as PDF and PNG";
    GtfDoc d = sample();
    d.fonts.push_back(GtfFont{"Courier New", -14, 0, false, true, true});
    std::string text;
    for (int i = 0; i < 12; ++i) text += "Testo che va a capo alla larghezza del controllo. ";
    // The old last line gets a break so the long paragraph added after it starts on its own line;
    // that paragraph wraps at the control's width.
    d.lines.back().crlf = true;
    d.lines.push_back(GtfLine{0, {{text, 0, 0x800000}, {"corsivo sottolineato", 2, 0x000080}}, false});
    auto g = control(d);
    auto prn = print::TPrinter::New("Notes", false, true);
    g->PrintOn(*prn);
    std::string pdf = (std::filesystem::path(dir) / "note.pdf").string();
    ASSERT_TRUE(print::KTSAVEPREVIEWTOPDF(prn, pdf, false));
    std::string pdftoppm = kit::FindProgram("pdftoppm");
    if (pdftoppm.empty()) GTEST_SKIP() << "pdftoppm not installed";
    int code = -1;
    // pdftoppm at 60 dpi writes one PNG per page from the prefix "note", e.g. note-1.png; exit
    // code 0 is required.
    kit::RunProgram({pdftoppm, "-r", "60", "-png", pdf, (std::filesystem::path(dir) / "note").string()}, true, &code);
    EXPECT_EQ(code, 0);
    // The printer is ended only after the PDF and picture are made.
    prn->End();
}
