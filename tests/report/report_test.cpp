// The report engine on a fake printer: layout figures read from the pages
// the job printed (margins, widths in "B" units, rules, page breaks,
// footers, running totals, groups, landscape, cancel).
#include <algorithm>
#include <map>

#include "core/resources.h"
#include "kit/emf.h"
#include "kit/gdi.h"
#include "report_fixture.h"

using namespace ctb;
using namespace ctb::report;
using ctb::kit::DrawRecord;

namespace {
Block line(std::string s) {
    return [s] { return Value(s); };
}
}  // namespace

TEST_F(ReportTest, LayoutMarginsWidthsAndEdges) {
    rows(3);
    auto r = twoColumns({.aTitle = {line("Titolo")}, .aHeader = {line("Data: 15-12-2026")},
                         .aFooter = {line("Pag.   1")}, .cFAlign = "RIGHT"});
    int b = 0, ten = 0, eight = 0;   // measured while the report's fonts live
    r->Activate({.bStartPage = [&](TReport& rep) {
        b = rep.TextWidth("B", 1);
        ten = rep.TextWidth(std::string(10, 'B'), 1);
        eight = rep.TextWidth(std::string(8, 'B'), 1);
    }});
    ASSERT_EQ(jobs().size(), 1u);
    const auto& page = jobs()[0].pages.at(0);

    // 300 dpi A4: margins 0.2 inch = 60 units; the standard font is Arial
    // 10 points made for the printer: 41 high, characters 18 wide.
    EXPECT_EQ(r->nWidth, 2480);
    EXPECT_EQ(r->nLeftMargin, 60);
    EXPECT_EQ(r->nTopMargin, 60);
    auto f = r->FontAt(1);
    EXPECT_EQ(f->nHeight, 41);
    EXPECT_EQ(f->nWidth, 18);
    ASSERT_GT(b, 0);
    EXPECT_EQ(r->nSeparator, b);
    EXPECT_EQ(r->nStdLineHeight, 41);
    EXPECT_EQ(r->aColumns[0]->nWidth, ten) << "ten widths of B";
    EXPECT_EQ(r->aColumns[1]->nWidth, eight);
    const int width = r->aColumns[0]->nWidth + b + r->aColumns[1]->nWidth;
    EXPECT_EQ(r->nRptWidth, width);
    EXPECT_EQ(r->nMargin, (2480 - 120 - width) / 2 + 60) << "centred between the margins";
    EXPECT_EQ(r->aCols[0], r->nMargin);
    EXPECT_EQ(r->aCols[1], r->nMargin + r->aColumns[0]->nWidth + b);

    // Header at the top margin, title below it, column titles below both.
    auto* header = text(page, "Data: 15-12-2026");
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->box.left, r->nMargin);
    EXPECT_EQ(header->box.top, 60);
    auto* title = text(page, "Titolo");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->box.top, 60 + 41);
    EXPECT_NEAR((title->box.left + title->box.right) / 2.0, r->nMargin + width / 2.0, 1.0) << "centred";
    EXPECT_EQ(r->nTitleRow, 60 + 41 + 41);
    // Footer "Pag." aligned right ends at the right edge of the block, its
    // bottom on the bottom margin.
    auto* footer = text(page, "Pag.   1");
    ASSERT_NE(footer, nullptr);
    EXPECT_EQ(footer->box.right, r->nMargin + width);
    EXPECT_EQ(footer->box.top, r->nHeight - 60 - 41);
    // Numbers align right in their column, texts left.
    auto* one = text(page, "1");
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->box.right, r->aCols[1] + r->aColumns[1]->nWidth);
    auto* a = text(page, "A");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->box.left, r->aCols[0]);
    // The first data row right under the column titles and their rules:
    // double rules of 10 pen widths (a 1-point pen is 4 units) above and below.
    const int rule = 10 * 4;
    EXPECT_EQ(r->oPenHorz.nWidth, 4);
    EXPECT_EQ(a->box.top, r->nTitleRow + rule + 41 + rule);
}

TEST_F(ReportTest, RulesAboveAndBelowTheTitlesAreDoubleAndJoinedAcrossGaps) {
    rows(1);
    auto r = twoColumns();
    r->lJoin = true;
    r->Activate();
    const auto& page = jobs().at(0).pages.at(0);
    const int s = 40, top = r->nTitleRow;
    std::map<int, int> perRow;   // horizontal lines by row
    for (auto* l : lines(page))
        if (l->points.size() == 2 && l->points[0].y == l->points[1].y) ++perRow[l->points[0].y];
    // Two columns: each rule line is drawn once per column.
    EXPECT_EQ(perRow[top + int(0.4 * s)], 2);
    EXPECT_EQ(perRow[top + int(0.6 * s)], 2);
    const int below = top + s + 41;
    EXPECT_EQ(perRow[below + int(0.4 * s)], 2);
    EXPECT_EQ(perRow[below + int(0.6 * s)], 2);
    // Joined: the rule of column 1 runs half a gap beyond its edges.
    const int j = r->nSeparator / 2;
    bool found = false;
    for (auto* l : lines(page))
        if (l->points[0].y == top + int(0.4 * s) && l->points[0].x == r->aCols[0] - j) {
            found = true;
            EXPECT_EQ(l->points[1].x, r->aCols[0] + r->aColumns[0]->nWidth + j);
        }
    EXPECT_TRUE(found);
}

TEST_F(ReportTest, PageBreaksAndRunningPageTotals) {
    rows(200);
    auto r = twoColumns({.aFooter = {[&] { return Value("Pag. " + std::to_string(0)); }}});
    r->oFooter->aLine = {[] { return Value("Piede"); }};
    r->cPageTotal = "Riporto";
    r->cGrandTotal = "TOTALE";
    r->Activate();
    const auto& pages = jobs().at(0).pages;
    ASSERT_GE(pages.size(), 3u);
    EXPECT_EQ(r->nPage, int(pages.size()));
    long printed = 0;
    for (size_t p = 0; p < pages.size(); ++p) {
        // Rows of this page: the numbers in column 2 that are not totals.
        long count = 0;
        int lastRow = 0;
        for (auto* t : texts(pages[p])) {
            if (t->utf8 != "A") continue;
            ++count;
            lastRow = std::max(lastRow, int(t->box.top));
        }
        EXPECT_LT(lastRow, r->nBottomRow) << "page " << p + 1;
        printed += count;
        // The total line below the rows: the running total since page 1.
        const long running = printed * (printed + 1) / 2;
        auto* total = text(pages[p], std::to_string(running));
        ASSERT_NE(total, nullptr) << "page " << p + 1 << " total " << running;
        EXPECT_GE(total->box.top, lastRow + 41);
        const bool last = p + 1 == pages.size();
        EXPECT_NE(text(pages[p], last ? "TOTALE" : "Riporto"), nullptr) << "page " << p + 1;
        EXPECT_EQ(text(pages[p], last ? "Riporto" : "TOTALE"), nullptr) << "page " << p + 1;
        EXPECT_NE(text(pages[p], "Piede"), nullptr) << "footer on every page";
        EXPECT_NE(text(pages[p], "Codice"), nullptr) << "titles on every page";
    }
    EXPECT_EQ(printed, 200);
}

TEST_F(ReportTest, WithoutPageTotalsOnlyTheLastPageHasTheTotal) {
    rows(200);
    auto r = twoColumns();
    r->lPageTotal = false;
    r->Activate();
    const auto& pages = jobs().at(0).pages;
    ASSERT_GE(pages.size(), 3u);
    EXPECT_NE(text(pages.back(), "20100"), nullptr);
    for (size_t p = 0; p + 1 < pages.size(); ++p) {
        // No number below the last row of the page other than rows.
        for (auto* t : texts(pages[p])) EXPECT_LT(t->box.top, r->nBottomRow) << t->utf8;
    }
}

TEST_F(ReportTest, GroupsPrintHeadersFootersAndTheirOwnTotals) {
    rows(7, {"A", "B", "C"}, 3);   // A:1,2,3  B:4,5,6  C:7
    auto r = twoColumns();
    std::vector<std::string> starts, ends;
    auto g = r->MakeGroup({.bGroup = [&] { return key(); },
                           .bHeader = [&] { return Value("Gruppo " + key().asText()); },
                           .bFooter = [] { return Value("Totale gruppo"); }});
    r->AddGroup(g);
    r->Activate({.bStartGroup = [&](TRGroup& gr, int) { starts.push_back(gr.cValue.asText()); },
                 .bEndGroup = [&](TRGroup& gr, int n) {
                     EXPECT_EQ(n, 1);
                     ends.push_back(gr.cValue.asText() + "=" + std::to_string(gr.aTotal[1].asDecimal().toInt64()));
                 }});
    EXPECT_EQ(starts, (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(ends, (std::vector<std::string>{"A=6", "B=15", "C=7"}));
    const auto& page = jobs().at(0).pages.at(0);
    // Order on the page: header, rows, footer with the group total.
    std::vector<std::string> seq;
    for (auto* t : texts(page))
        if (t->box.top >= r->nTitleRow + 121 && t->box.top < r->nBottomRow) seq.push_back(t->utf8);
    std::vector<std::string> want = {"Gruppo A", "A", "1", "A", "2", "A", "3", "Totale gruppo", "6",
                                     "Gruppo B", "B", "4", "B", "5", "B", "6", "Totale gruppo", "15",
                                     "Gruppo C", "C", "7", "Totale gruppo", "7", "28"};
    EXPECT_EQ(seq, want) << "the last is the grand total";
}

TEST_F(ReportTest, InnerGroupsEndWithTheirOuterGroup) {
    // Outer key changes from A to B while the inner key stays "x".
    rows(4, {"A", "B"}, 2);
    auto r = twoColumns();
    r->AddGroup(r->MakeGroup({.bGroup = [&] { return key(); }, .bFooter = line("")}));
    r->AddGroup(r->MakeGroup({.bGroup = [] { return Value("x"); }, .bFooter = line("")}));
    std::vector<std::string> ends;
    r->Activate({.bEndGroup = [&](TRGroup& g, int n) {
        ends.push_back(std::to_string(n) + ":" + std::to_string(g.aTotal[1].asDecimal().toInt64()));
    }});
    EXPECT_EQ(ends, (std::vector<std::string>{"2:3", "1:3", "2:7", "1:7"}));
}

TEST_F(ReportTest, SummaryPrintsNoDetailLines) {
    rows(6, {"A", "B"}, 3);
    auto r = twoColumns({.lSummary = true});
    r->AddGroup(r->MakeGroup({.bGroup = [&] { return key(); }, .bFooter = [&] { return Value("Tot"); }}));
    r->Activate();
    const auto& page = jobs().at(0).pages.at(0);
    EXPECT_EQ(text(page, "2"), nullptr) << "no detail";
    EXPECT_NE(text(page, "6"), nullptr) << "group A total";
    EXPECT_NE(text(page, "15"), nullptr) << "group B total";
    EXPECT_NE(text(page, "21"), nullptr) << "grand total";
}

TEST_F(ReportTest, GroupEjectStartsANewPage) {
    rows(4, {"A", "B"}, 2);
    auto r = twoColumns();
    r->AddGroup(r->MakeGroup({.bGroup = [&] { return key(); }, .lEject = true}));
    r->Activate();
    const auto& pages = jobs().at(0).pages;
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_NE(text(pages[0], "2"), nullptr);
    EXPECT_EQ(text(pages[0], "4"), nullptr);
    EXPECT_NE(text(pages[1], "4"), nullptr);
}

TEST_F(ReportTest, WideReportTurnsTheSheetOnceAndCutsWhatStillDoesNotFit) {
    struct Case {
        int size;
        bool fitsLandscape;
    } cases[] = {{100, true}, {400, false}};
    for (const auto& c : cases) {
        kit::InstallFakePrinters({[] {
            kit::FakePrinter f;
            f.dpiX = f.dpiY = 300;
            return f;
        }()});
        rows(2);
        auto r = TReport::New({.lPrinter = true, .cName = "Largo"});
        r->AddColumn(r->MakeColumn({.aData = {[&] { return key(); }}, .nSize = c.size}));
        bind(*r);
        r->Activate();
        ASSERT_EQ(jobs().size(), 1u);
        EXPECT_EQ(jobs()[0].settings.orientation, kit::DMORIENT_LANDSCAPE) << c.size;
        EXPECT_EQ(r->nWidth, 3508) << c.size;
        if (c.fitsLandscape) {
            EXPECT_EQ(r->nRptWidth, r->aColumns[0]->nWidth);
            EXPECT_GT(r->nMargin, 60);
        } else {
            EXPECT_EQ(r->nRptWidth, 3508);
            EXPECT_EQ(r->nMargin, 60);
        }
        EXPECT_EQ(kit::CurrentPrinterSettings().orientation, kit::DMORIENT_PORTRAIT)
            << "the printer goes back to portrait";
    }
}

TEST_F(ReportTest, CancelClosesTheLastPageWithoutTheEndCallback) {
    rows(500);
    auto r = twoColumns();
    auto progress = std::make_shared<CancelAt>(2);
    r->oRptWnd = progress;
    bool ended = false;
    r->Activate({.bEnd = [&](TReport&) { ended = true; }});
    EXPECT_TRUE(r->lBreak);
    EXPECT_FALSE(ended);
    EXPECT_EQ(progress->runs, 1);
    const auto& pages = jobs().at(0).pages;
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_TRUE(jobs()[0].ended);
    // The row under way when page 2 started is finished there; page 2
    // closes with its titles and the running total of every row printed.
    EXPECT_NE(text(pages[1], "Codice"), nullptr);
    long printed = 0;
    for (const auto& pg : pages)
        for (auto* t : texts(pg)) printed += t->utf8 == "A";
    ASSERT_GT(printed, 10);
    EXPECT_NE(text(pages[1], std::to_string(printed * (printed + 1) / 2)), nullptr);
    EXPECT_EQ(text(pages[1], std::to_string(printed + 1)), nullptr);
}

TEST_F(ReportTest, ARowThatDoesNotFitGoesOverWithoutItsSeparator) {
    rows(200);
    auto r = twoColumns();
    r->lSeparator = true;
    r->Activate();
    const auto& pages = jobs().at(0).pages;
    ASSERT_GE(pages.size(), 2u);
    // On page 2 the first row sits right under the titles: no separator above.
    auto firstRow = [&](const std::vector<DrawRecord>& page) {
        int top = 1 << 30;
        for (auto* t : texts(page))
            if (t->box.left == r->aCols[0] && t->utf8 == "A") top = std::min(top, int(t->box.top));
        return top;
    };
    EXPECT_EQ(firstRow(pages[1]), firstRow(pages[0]));
    EXPECT_EQ(firstRow(pages[0]), r->nTitleRow + 40 + 41 + 40);
    // Between two rows on a page: a separator of 4 pen widths.
    std::vector<int> tops;
    for (auto* t : texts(pages[0]))
        if (t->box.left == r->aCols[0] && t->utf8 == "A") tops.push_back(t->box.top);
    ASSERT_GE(tops.size(), 3u);
    EXPECT_EQ(tops[1] - tops[0], 41 + 16);
}

TEST_F(ReportTest, NothingHappensWithoutAPrinterOrWithoutColumns) {
    rows(3);
    {
        auto r = TReport::New({.lPrinter = true});
        bind(*r);
        r->Activate();
        EXPECT_FALSE(r->lCreated);
    }
    EXPECT_TRUE(jobs().empty());
    kit::InstallFakePrinters({});
    harness->ok();   // "Nessuna Stampante installata !"
    auto r = twoColumns();
    EXPECT_FALSE(r->lCreated);
    r->Activate();
    EXPECT_TRUE(jobs().empty());
}

TEST_F(ReportTest, CallbacksAreGuardedAgainstReentry) {
    rows(3);
    auto r = twoColumns();
    int starts = 0;
    // A start-line callback that prints a line of its own would recurse.
    r->Activate({.bStartLine = [&](TReport& rep) {
        ++starts;
        rep.NewLine();
    }});
    EXPECT_GE(starts, 3);
    EXPECT_LT(starts, 10);
}

TEST_F(ReportTest, PreviewRecordsPageFiles) {
    rows(150);
    auto r = TReport::New({.lScreen = true, .cName = "Anteprima prova"});
    r->AddColumn(r->MakeColumn({.aData = {[&] { return amount(); }}, .nSize = 6, .lTotal = true}));
    bind(*r);
    std::vector<std::string> files;
    r->bPreview = [&](TReport& rep) {
        files = rep.oDevice->aMeta;
        for (const auto& f : files) {
            auto pg = kit::ReadEmf(f);
            ASSERT_TRUE(pg.has_value()) << f;
        }
        rep.oDevice->End();
    };
    r->Activate();
    EXPECT_TRUE(r->lScreen);
    EXPECT_GE(files.size(), 2u);
    for (const auto& f : files) EXPECT_FALSE(std::filesystem::exists(f)) << "erased with the device";
    EXPECT_TRUE(jobs().empty()) << "nothing printed";
}
