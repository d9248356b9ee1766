// TPrinter on the fake printers: unit conversions, Say alignments, the page
// life cycle and its page files, the choice of printer, failure texts.
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <regex>
#include <set>

#include "kit/emf.h"
#include "kit/msgbox.h"
#include "print_fixture.h"

using namespace ctb;
using namespace ctb::print;
namespace fs = std::filesystem;

namespace {
// The exact message box text that NoPrinterInstalled expects when the printer list is empty.
const char* const kNoPrinter = "Nessuna Stampante installata !\r\nChiudere il programma ed installare una stampante.";
}

TEST_F(PrintTest, UnitConversionsUseThePrintableAreaAndTheOffsets) {
    auto p = TPrinter::New();  // Ufficio: 300 dpi, 2380 x 3388, 202 x 287 mm, offsets 50, 60
    ASSERT_NE(p->hDC, nullptr);
    EXPECT_EQ(p->nHorzRes(), 2380);
    EXPECT_EQ(p->nVertRes(), 3388);
    EXPECT_EQ(p->nHorzSize(), 202);
    EXPECT_EQ(p->nVertSize(), 287);
    EXPECT_EQ(p->nXOffset, 50);
    EXPECT_EQ(p->nYOffset, 60);
    EXPECT_EQ(p->cModel, "Ufficio,FAKE,fake:");
    // Each expected value is the length in mm times pixels per mm of printable area, minus the
    // offset. For 1.4 cm the row is 14 * 3388 / 287 ≈ 165.27, minus 60 ≈ 105.27, and the column is
    // 15 * 2380 / 202 ≈ 176.73, minus 50 ≈ 126.73.
    struct Case {
        const char* what;
        double row, col, wantRow, wantCol;
    } cases[] = {
        {"cm", 1.4, 1.5, 1.4 * 10 * 3388 / 287.0 - 60, 1.5 * 10 * 2380 / 202.0 - 50},
        {"cm", 0.01, 0.01, 0, 0},  // inside the offsets: clamped at 0
        {"mm", 14, 15, 14 * 3388 / 287.0 - 60, 15 * 2380 / 202.0 - 50},
        {"inch", 1, 2, 3388 / (287 / 25.4) - 60, 2 * 2380 / (202 / 25.4) - 50},
    };
    for (const auto& c : cases) {
        // Copies are passed because the conversions also write their results back into the
        // arguments, which the two EXPECT_EQ below check.
        double r = c.row, col = c.col;
        std::pair<double, double> got = std::string(c.what) == "cm"   ? p->Cmtr2Pix(r, col)
                                        : std::string(c.what) == "mm" ? p->Mmtr2Pix(r, col)
                                                                      : p->Inch2Pix(r, col);
        EXPECT_NEAR(got.first, c.wantRow, 1e-9) << c.what << " " << c.row;
        EXPECT_NEAR(got.second, c.wantCol, 1e-9) << c.what << " " << c.row;
        EXPECT_EQ(r, got.first) << "converted in place";
        EXPECT_EQ(col, got.second);
    }
    // The third element is converted as a row: 2 cm is 20 * 3388 / 287 - 60 ≈ 176.10.
    auto rect = p->CmRect2Pix({1, 1, 2, 2});
    EXPECT_NEAR(rect[2], 20 * 3388 / 287.0 - 60, 1e-9);
    auto size = p->SizeInch2Pix(1, 2);  // {width, height}, no offsets
    EXPECT_NEAR(size.first, 2 * 2380 / (202 / 25.4), 1e-9);
    EXPECT_NEAR(size.second, 3388 / (287 / 25.4), 1e-9);
    // Back-conversions use the dpi, not the size ratio: 600 pixels at 300 dpi is 2 inches, 50.8
    // mm, and 300 pixels is 1.0 inch.
    EXPECT_NEAR(p->Pix2Mmtr(300, 600).second, 50.8, 1e-9);
    EXPECT_NEAR(p->Pix2Inch(300, 600).first, 1.0, 1e-9);
    // The physical width is 2480 pixels, 100 more than the printable 2380, which at 300 dpi is
    // 2480 * 25.4 / 300 ≈ 209.97 mm.
    EXPECT_NEAR(p->GetPhySize().first, 2480 * 25.4 / 300, 1e-9);
    p->End();
}

TEST_F(PrintTest, SayAlignsWithAndWithoutWidth) {
    auto p = TPrinter::New("Allineamenti");  // direct mode: drawn on the fake job
    // 10 points at 300 dpi is 10 * 300 / 72 ≈ 41.7, rounded to 42. The height is negative, meaning
    // a character height rather than a cell height.
    auto font = p->Font("Courier New", 10);  // 42 units high at 300 dpi
    EXPECT_EQ(font->nHeight, -42);
    int w = p->GetTextWidth("Totale", font);
    ASSERT_GT(w, 0);
    p->StartPage();
    // Per the expected positions below, the last argument picks the alignment: 0 left, 1 right so
    // that the text ends at column 1000, 2 centered on column 1000.
    p->Say(100, 1000, "Totale", font, std::nullopt, std::nullopt, 1, 0);
    p->Say(200, 1000, "Totale", font, std::nullopt, std::nullopt, 1, 1);
    p->Say(300, 1000, "Totale", font, std::nullopt, std::nullopt, 1, 2);
    p->Say(400, 10, "Totale", font, std::nullopt, std::nullopt, 1, 1);  // wider than its column
    p->Say(500, 1000, "Totale", font, 400.0, std::nullopt, 1, 0);
    p->Say(600, 1000, "Totale", font, 400.0, std::nullopt, 1, 1);
    p->Say(700, 1000, "Totale", font, 400.0, kit::RGB(255, 0, 0), 1, 2);
    p->Say(800, 1000, "dopo");  // no font: the last measured one
    p->EndPage();
    p->End();
    ASSERT_EQ(jobs().size(), 1u);
    ASSERT_EQ(jobs()[0].pages.size(), 1u);
    std::vector<kit::DrawRecord> texts;
    for (const auto& r : jobs()[0].pages[0])
        if (r.kind == kit::DrawRecord::Kind::Text) texts.push_back(r);
    ASSERT_EQ(texts.size(), 8u);
    // With no width, alignment moves x itself and the text stays TA_LEFT: 1000 - w, 1000 - w / 2,
    // clamped at 0 when the text is wider. With a width of 400, x stays inside the clip box 1000
    // to 1400 and the alignment flag carries it instead, so centered text sits at 1200.
    struct Want {
        int x, y;
        kit::UINT align;
        kit::RECT clip;
    } want[] = {
        {1000, 100, kit::TA_LEFT, {}},
        {1000 - w, 200, kit::TA_LEFT, {}},
        {1000 - w / 2, 300, kit::TA_LEFT, {}},
        {0, 400, kit::TA_LEFT, {}},
        {1000, 500, kit::TA_LEFT, {1000, 500, 1400, 563}},
        {1400, 600, kit::TA_RIGHT, {1000, 600, 1400, 663}},
        {1200, 700, kit::TA_CENTER, {1000, 700, 1400, 763}},
        {1000, 800, kit::TA_LEFT, {}},
    };
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(texts[i].pos.x, want[i].x) << i;
        EXPECT_EQ(texts[i].pos.y, want[i].y) << i;
        // Masking with TA_CENTER keeps only the horizontal bits, since TA_RIGHT's bit is part of
        // TA_CENTER.
        EXPECT_EQ(texts[i].align & kit::TA_CENTER, want[i].align) << i;
        EXPECT_EQ(texts[i].clip, want[i].clip) << i;
        EXPECT_EQ(texts[i].bkMode, kit::TRANSPARENT) << i;
    }
    EXPECT_EQ(texts[6].color, kit::RGB(255, 0, 0));
    // The font-less Say at row 800 reused the 10-point font, in OEM_CHARSET.
    EXPECT_EQ(texts[7].font.lfHeight, -42);
    EXPECT_EQ(texts[7].font.lfCharSet, kit::OEM_CHARSET);
}

TEST_F(PrintTest, RecordedPagesLiveInAPrivateFolderUntilTheEnd) {
    auto p = recorded(3);
    ASSERT_EQ(p->aMeta.size(), 3u);
    EXPECT_EQ(p->nPage, 3);
    struct stat st{};
    ASSERT_EQ(::stat(p->cDir.c_str(), &st), 0);
    // The pages' folder is private to the owner (0700) and sits directly in the test's TMPDIR.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(fs::path(p->cDir).parent_path(), tmp);
    std::set<std::string> names;
    for (const auto& f : p->aMeta) {
        EXPECT_TRUE(fs::exists(f));
        // in the folder, or (where the file system places it apart) in the
        // pages' own folder inside it, private as well
        const fs::path in = fs::path(f).parent_path();
        if (in != fs::path(p->cDir)) {
            EXPECT_EQ(in.parent_path(), fs::path(p->cDir));
            EXPECT_TRUE(in.filename().string().starts_with("pagine-")) << in;
            ASSERT_EQ(::stat(in.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0700u);
        }
        // Each page file is named by 24 lowercase hex digits plus .emf, and the set below checks
        // that the three names are distinct.
        EXPECT_TRUE(std::regex_match(fs::path(f).filename().string(), std::regex("[0-9a-f]{24}\\.emf")));
        names.insert(f);
    }
    EXPECT_EQ(names.size(), 3u);
    auto page = kit::ReadEmf(p->aMeta[1]);
    ASSERT_TRUE(page);
    // Page bounds equal the portrait printable area of Ufficio, 2380 x 3388, and the description
    // carries the document name.
    EXPECT_EQ(page->header.bounds, (kit::RECT{0, 0, 2380, 3388}));
    EXPECT_EQ(page->header.description, "Registro IVA");
    bool found = false;
    for (const auto& r : page->records) found |= r.utf8 == "Pagina 2";
    EXPECT_TRUE(found);
    std::vector<std::string> files = p->aMeta;
    // End must release the context, empty aMeta and delete every page file and folder.
    p->End();
    EXPECT_EQ(p->hDC, nullptr);
    EXPECT_TRUE(p->aMeta.empty());
    for (const auto& f : files) EXPECT_FALSE(fs::exists(f));
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(PrintTest, APrinterDroppedWithoutEndStillErasesItsPages) {
    std::string dir;
    {
        auto p = recorded(2);
        dir = p->cDir;
        p->StartPage();  // a page left open
        EXPECT_TRUE(fs::exists(dir));
    }
    EXPECT_FALSE(fs::exists(dir));
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(PrintTest, PageCommandsPreviewOnlyWhatWasRecorded) {
    // nothing drawn: no preview, the printer is ended
    auto empty = PRINTBEGIN("Vuoto", false, true);
    EXPECT_EQ(CurrentPrinter(), empty);
    PRINTEND();
    EXPECT_EQ(CurrentPrinter(), nullptr);
    EXPECT_EQ(empty->hDC, nullptr);
    EXPECT_TRUE(OpenPreviews().empty());

    auto p = PRINTBEGIN("LIQUIDAZIONE IVA - GENNAIO", false, true);
    PAGEBEGIN();
    p->Say(100, 100, "Riga");
    PAGEEND();
    // A second page with nothing drawn on it still counts, so the preview shows 2 pages.
    PAGEBEGIN();
    PAGEEND();
    std::vector<std::string> files = p->aMeta;
    PRINTEND();
    ASSERT_EQ(OpenPreviews().size(), 1u);
    auto prv = OpenPreviews()[0];
    EXPECT_EQ(kit::GetWindowText(prv->oWnd->hWnd), "LIQUIDAZIONE IVA - GENNAIO");
    EXPECT_EQ(prv->PageCount(), 2);
    // The preview holds on to the page files: they remain while it is open and are deleted when it
    // closes.
    for (const auto& f : files) EXPECT_TRUE(fs::exists(f));
    prv->Close();
    EXPECT_TRUE(prv->lExit);
    EXPECT_TRUE(OpenPreviews().empty());
    for (const auto& f : files) EXPECT_FALSE(fs::exists(f));
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(PrintTest, PageFailureTexts) {
    // Two OK answers are scripted for the two message boxes raised below. TearDown fails if either
    // one goes unused.
    harness->ok().ok();
    auto p = TPrinter::New("Guasto", false, true);
    p->EndPage();  // no page started
    p->StartPage();
    // The last entry of aMeta is the page just started, so unlinking it loses that page's file
    // while it is still being recorded.
    std::string lost = p->aMeta.back();
    ::unlink(lost.c_str());  // the file vanishes while the page is recorded
    p->EndPage();
    ASSERT_EQ(harness->boxes().size(), 2u);
    EXPECT_EQ(harness->boxes()[0].text, "The temporal metafile could not be created");
    EXPECT_EQ(harness->boxes()[0].caption, "Printer object Error");
    EXPECT_EQ(harness->boxes()[1].text,
              "Could not create temporary file: " + lost +
                  "\r\n\r\nPlease check your free space on your hard drive \r\nand the amount of files handles "
                  "available.");
    EXPECT_EQ(harness->boxes()[1].caption, "Print preview error");
    EXPECT_TRUE(p->aMeta.empty()) << "nothing downstream may look for the lost file";
    p->Preview();  // no pages: ended, no preview
    EXPECT_TRUE(OpenPreviews().empty());
    EXPECT_EQ(p->hDC, nullptr);
}

TEST_F(PrintTest, PrinterChoiceRules) {
    struct Case {
        const char* what;
        PrinterArg arg;
        std::optional<std::string> dialog;  // the print dialog's answer when it must show
        std::string want;                   // printer used ("" = none)
    } cases[] = {
        {"default", PrinterArg{}, std::nullopt, "Ufficio"},
        {"by number", PrinterArg{2}, std::nullopt, "Magazzino Laser"},
        {"equal, any case", PrinterArg{std::string("UFFICIO")}, std::nullopt, "Ufficio"},
        {"contained", PrinterArg{std::string("laser")}, std::nullopt, "Magazzino Laser"},
        {"number 0", PrinterArg{0}, std::string("Ufficio"), "Ufficio"},
        {"number past the list", PrinterArg{3}, std::string("Magazzino Laser"), "Magazzino Laser"},
        {"no match", PrinterArg{std::string("Plotter")}, std::optional<std::string>(), ""},
    };
    for (const auto& c : cases) {
        // The dialog shows only when a printer argument was given and no printer matched: number
        // 0, a number past the list, or a name matching nothing. A nullopt answer cancels the
        // dialog.
        bool asks = !std::holds_alternative<std::monostate>(c.arg) && (c.dialog || c.want.empty());
        if (asks) harness->onCommonDialog("print", c.dialog);
        auto p = PRINTBEGIN("Prova", false, true, c.arg);
        EXPECT_EQ(p->hDC == nullptr, c.want.empty()) << c.what;
        if (!c.want.empty()) {
            EXPECT_EQ(p->settings.name, c.want) << c.what;
            EXPECT_EQ(p->cModel.substr(0, c.want.size() + 1), c.want + ",") << c.what;
        } else {
            // After a cancel there is no context but nOrient is 1, unlike NoPrinterInstalled where
            // it stays 0.
            EXPECT_EQ(p->nOrient, 1) << c.what << ": cancelled";
        }
        PRINTEND();
        EXPECT_EQ(harness->pending(), 0u) << c.what;
    }
    EXPECT_TRUE(harness->boxes().empty()) << "a cancelled dialog shows nothing";
    EXPECT_EQ(kit::DefaultPrinter(), "Ufficio") << "the system's default printer is never changed";
    // The argument is the model string name,driver,port. It changes the settings seen through
    // CurrentPrinterSettings, while DefaultPrinter stays Ufficio.
    SETPRINTDEFAULT("Magazzino Laser,FAKE,fake:");
    EXPECT_EQ(kit::CurrentPrinterSettings().name, "Magazzino Laser");
    EXPECT_EQ(kit::DefaultPrinter(), "Ufficio");
    EXPECT_EQ(AGETPRINTERS(), (std::vector<std::string>{"Ufficio", "Magazzino Laser"}));
}

TEST_F(PrintTest, NoPrinterInstalled) {
    // Replaces the fixture's two printers with an empty list. TearDown still removes the fake
    // printers.
    kit::InstallFakePrinters({});
    harness->ok();
    auto p = PRINTBEGIN("Prova", false, true);
    ASSERT_EQ(harness->boxes().size(), 1u);
    EXPECT_EQ(harness->boxes()[0].text, kNoPrinter);
    EXPECT_EQ(p->hDC, nullptr);
    // With no printer, nOrient stays 0, and the page commands below draw and record nothing.
    EXPECT_EQ(p->nOrient, 0);
    PAGEBEGIN();  // nothing happens
    p->Say(1, 1, "x");
    PAGEEND();
    EXPECT_TRUE(p->aMeta.empty());
    PRINTEND();
    EXPECT_TRUE(OpenPreviews().empty());
}

TEST_F(PrintTest, OrientationChangesRebuildAndEndRestoresIt) {
    auto p = TPrinter::New("Orientamento", false, true);
    p->StartPage();
    p->EndPage();
    EXPECT_EQ(p->nOrient, 1);
    // Changing orientation after a recorded page marks the printer modified and rebuilds the
    // context in landscape, so horizontal and vertical resolution swap.
    p->SetLandscape();
    EXPECT_TRUE(p->lModified);
    EXPECT_EQ(p->GetOrientation(), 2);
    EXPECT_EQ(p->nHorzRes(), 3388);  // the new context is landscape
    EXPECT_EQ(p->aMeta.size(), 1u) << "pages recorded so far stay";
    p->StartPage();
    p->EndPage();
    auto page = kit::ReadEmf(p->aMeta[1]);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->header.bounds.right, 3388);
    p->End();
    // End restores portrait, so a landscape change does not carry into later prints.
    EXPECT_EQ(kit::CurrentPrinterSettings().orientation, kit::DMORIENT_PORTRAIT);
}
