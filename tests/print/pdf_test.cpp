// The PDF writer: byte-for-byte layout against golden files, the JPEG size,
// failures, and a real export checked by outside readers.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <cstdio>

#include <zlib.h>

#include "controls/image.h"
#include "kit/emf.h"
#include "kit/shell.h"
#include "print/pdf.h"
#include "print_fixture.h"
#include "rt/clock.h"

using namespace ctb;
using namespace ctb::print;
namespace fs = std::filesystem;

namespace {

// Reads the whole file as raw bytes. A missing or unreadable file gives an empty string, not an
// error, so callers assert non-empty on every fixture they load.
std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Golden PDFs and the sample JPEG sit in the "pdf" subfolder of the fixtures folder that the build
// passes in as CTB_TEST_FIXTURES.
const fs::path kFixtures = fs::path(CTB_TEST_FIXTURES) / "pdf";

// A fixed creation time keeps every written file byte-identical between runs. The time part is
// milliseconds since midnight: ((14*60+7)*60+9)*1000 = 50,829,000 ms, that is 14:07:09, which
// reappears as D:20240305140709 in the file.
Timestamp fixedClock() {
    return Timestamp{Date::fromYmd(2024, 3, 5), ((14 * 60 + 7) * 60 + 9) * 1000LL};
}

}  // namespace

// Each case writes the same JPEG on 1 or 3 portrait pages, or 1 landscape page, and compares the
// whole file with its golden copy.
TEST_F(PrintTest, PdfLayoutMatchesTheGoldenFiles) {
    const std::string jpeg = readAll(kFixtures / "small.jpg");
    ASSERT_FALSE(jpeg.empty());
    struct Case {
        const char* golden;
        int pages;
        const char* orientation;
    } cases[] = {{"one_page.pdf", 1, "P"}, {"three_pages.pdf", 3, "P"}, {"landscape.pdf", 1, "L"}};
    for (const auto& c : cases) {
        fs::path out = tmp / c.golden;
        std::string err;
        // On failure New returns an empty pointer and fills err, which the assertion prints.
        auto w = PDFWRITER::New(out.string(), c.orientation, &err);
        ASSERT_TRUE(w) << err;
        for (int i = 0; i < c.pages; ++i) {
            // The page number is advanced before each WritePage; every page goes through this same
            // order in this test.
            ++w->nPage;
            ASSERT_TRUE(w->WritePage(jpeg));
        }
        // Close receives the timestamp, so the CreationDate in the file comes from fixedClock and
        // not from the real clock. On failure error() carries the reason.
        ASSERT_TRUE(w->Close(fixedClock())) << w->error();
        std::string got = readAll(out), want = readAll(kFixtures / c.golden);
        ASSERT_FALSE(want.empty());
        // The sizes are compared first so that a mismatch reports two lengths. The whole-content
        // check that follows uses EXPECT_TRUE so that binary bytes are not printed.
        EXPECT_EQ(got.size(), want.size()) << c.golden;
        EXPECT_TRUE(got == want) << c.golden << ": differs from the layout";
    }
    // a few landmarks of the three-page file, as the layout names them
    std::string three = readAll(tmp / "three_pages.pdf");
    // The three page objects are five object numbers apart (2, 7, 12). Each page therefore takes
    // five objects in this layout.
    EXPECT_NE(three.find("/Kids [ 2 0 R 7 0 R 12 0 R ]"), std::string::npos);
    // The cross-reference table covers 24 objects, 0 to 23, matching /Size 24 in the trailer.
    // Entry 0 is the free head with generation 65535. Every line ends in CR LF.
    EXPECT_NE(three.find("xref\r\n0 24\r\n0000000000 65535 f\r\n"), std::string::npos);
    // The first object starts at byte 10, right after the 10-byte header "%PDF-1.3\r\n" that the
    // export test checks.
    EXPECT_NE(three.find("0000000010 00000 n\r\n"), std::string::npos);
    EXPECT_NE(three.find("trailer << /Size 24 /Root 22 0 R /Info 21 0 R >>"), std::string::npos);
    EXPECT_NE(three.find("/CreationDate (D:20240305140709)"), std::string::npos);
}

// JpegSize must find the size only in a start-of-frame segment it reaches by walking segment by
// segment. It must give nothing for any input where that walk fails.
TEST_F(PrintTest, JpegSizeComesOnlyFromAStartOfFrame) {
    const std::string jpeg = readAll(kFixtures / "small.jpg");
    auto size = JpegSize(jpeg);
    ASSERT_TRUE(size);
    EXPECT_EQ(*size, std::make_pair(16, 8));
    // marker bytes inside an earlier segment do not count
    std::string decoy = std::string("\xFF\xD8\xFF\xE1\x00\x0C", 6) + std::string("\xFF\xC0\x00\x11\x08\x7F\x7F\x7F\x7F\x03", 10) +
                        jpeg.substr(2);
    // The decoy has frame-like bytes hidden inside an earlier segment's length. The walk must jump
    // over them and still report the real picture's 16 by 8.
    ASSERT_TRUE(JpegSize(decoy));
    EXPECT_EQ(*JpegSize(decoy), std::make_pair(16, 8));
    struct Bad {
        const char* what;
        std::string bytes;
    } bad[] = {
        {"empty", ""},
        {"not a JPEG", "GIF89a and more bytes"},
        {"no frame", std::string("\xFF\xD8\xFF\xD9", 4)},
        {"marker at the very end", std::string("\xFF\xD8\xFF\xC0", 4)},
        {"segment running past the end", std::string("\xFF\xD8\xFF\xC0\x00\x11\x08\x00", 8)},
    };
    // Empty input, a non-JPEG signature, a stream with no frame and two truncated frames must all
    // give an empty result rather than a size.
    for (const auto& b : bad) EXPECT_FALSE(JpegSize(b.bytes)) << b.what;
    // a page picture without a frame stops the writer instead of writing garbage
    auto w = PDFWRITER::New((tmp / "bad.pdf").string());
    ASSERT_TRUE(w);
    ++w->nPage;
    // A picture with no readable frame makes WritePage fail. Close then fails too, and no
    // half-written file is left behind.
    EXPECT_FALSE(w->WritePage("GIF89a and more bytes"));
    EXPECT_FALSE(w->Close(fixedClock()));
    EXPECT_FALSE(fs::exists(tmp / "bad.pdf"));
}

TEST_F(PrintTest, PdfFailuresLeaveNoFile) {
    std::string err;
    // A path inside folders that do not exist fails with "Impossibile creare il file" in err. The
    // next call gives a folder as the path.
    EXPECT_FALSE(PDFWRITER::New((tmp / "no" / "such" / "folder.pdf").string(), "P", &err));
    EXPECT_NE(err.find("Impossibile creare il file"), std::string::npos);
    EXPECT_FALSE(PDFWRITER::New(tmp.string(), "P", &err)) << "a folder";
    // LOADFREEIMAGE must return a value above 32, which this test takes as the library having
    // loaded. Without it no page picture can be made.
    ASSERT_GT(controls::LOADFREEIMAGE("freeimage.dll", false), 32u) << "FreeImage (libfreeimage3) is needed";
    // a page whose picture cannot be made stops the export with a message
    auto p = recorded(2);
    { std::ofstream(p->aMeta[1], std::ios::trunc) << "rovinato"; }
    // Queues one answer for the single message box the failed export is expected to show.
    harness->ok();
    // With the file name given and false as the third argument, the export asks no name and offers
    // no viewing. The only box is therefore the error.
    auto out = KTSAVEPREVIEWTOPDF(p, (tmp / "rotto.pdf").string(), false);
    EXPECT_FALSE(out);
    ASSERT_EQ(harness->boxes().size(), 1u);
    EXPECT_EQ(harness->boxes()[0].text, "Impossibile creare l'immagine della pagina 2 per il PDF");
    EXPECT_FALSE(fs::exists(tmp / "rotto.pdf"));
    p->End();
}

TEST_F(PrintTest, PdfWithoutTheImageLibrary) {
    // A library file that does not exist makes loading fail. Two boxes follow, so two answers are
    // queued on the next line.
    controls::setFreeImageFile("libnon-esiste.so");
    harness->ok().ok();
    auto p = recorded(1);
    auto out = KTSAVEPREVIEWTOPDF(p, (tmp / "x.pdf").string(), false);
    // The library file name is reset before any expectation, so a failed check here still leaves
    // later tests with the normal library.
    controls::setFreeImageFile("");
    EXPECT_FALSE(out);
    ASSERT_EQ(harness->boxes().size(), 2u);
    EXPECT_EQ(harness->boxes()[0].text, "Componente FREEIMAGE.DLL non trovato !");
    EXPECT_EQ(harness->boxes()[1].text, "FREEIMAGE.DLL non trovato !");
    EXPECT_FALSE(fs::exists(tmp / "x.pdf"));
    p->End();
}

TEST_F(PrintTest, RealExportPassesOutsideReaders) {
    ASSERT_GT(controls::LOADFREEIMAGE("freeimage.dll", false), 32u) << "FreeImage (libfreeimage3) is needed";
    auto p = recorded(3);
    // the name is asked for; its extension becomes .pdf; the file is opened on request
    harness->onCommonDialog("save", (tmp / "registro.txt").string());
    // Answers "yes" to the question about viewing the file, so the export goes on to open it.
    harness->yes();
    auto out = KTSAVEPREVIEWTOPDF(p);
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, (tmp / "registro.pdf").string());
    ASSERT_EQ(harness->boxes().size(), 1u);
    EXPECT_EQ(harness->boxes()[0].text, "Visualizzare " + *out + " (S/N) ?");
    EXPECT_EQ(harness->boxes()[0].caption, "Export PDF");
    // the desktop is asked for its program for PDF files, which opens it
    ASSERT_EQ(programs.size(), 2u);
    EXPECT_EQ(programs[0], (std::vector<std::string>{"xdg-mime", "query", "default", "application/pdf"}));
    EXPECT_EQ(programs[1], (std::vector<std::string>{"xdg-open", *out}));
    std::string pdf = readAll(*out);
    EXPECT_EQ(pdf.substr(0, 10), "%PDF-1.3\r\n");
    {
        auto page = kit::ReadEmf(p->aMeta.front());
        ASSERT_TRUE(page);
        // The page picture is the page's frame at 240 dots per inch. The frame is in hundredths of
        // a millimetre (2540 per inch). A 21000-wide frame gives 21000 * 240 / 2540 ≈ 1984 pixels.
        auto [w, h] = PagePictureSize(page->header);
        // the page's size at 240 dots per inch, in grey (no colour on it)
        EXPECT_NEAR(w, page->header.frame.right * 240.0 / 2540, 2);
        EXPECT_NE(pdf.find("/Width " + std::to_string(w) + "\r\n/Height " + std::to_string(h) + "\r\n"),
                  std::string::npos);
        // The picture object is Flate-compressed and in DeviceGray, because these recorded pages
        // carry no colour.
        EXPECT_NE(pdf.find("/FlateDecode ]\r\n/Width " + std::to_string(w)), std::string::npos);
        EXPECT_NE(pdf.find("/ColorSpace/DeviceGray"), std::string::npos);
    }
    EXPECT_NE(pdf.find("/Count 3"), std::string::npos);
    p->End();
    EXPECT_TRUE(leftovers().empty());

    // An empty runner restores real program launching, so qpdf and pdftoppm actually check the
    // file.
    kit::setProgramRunner({});  // the outside readers really run
    std::string qpdf = kit::FindProgram("qpdf");
    if (qpdf.empty()) {
        GTEST_SKIP() << "qpdf not installed";
    }
    int code = -1;
    ASSERT_EQ(kit::RunProgram({qpdf, "--check", *out}, true, &code), kit::ShellResult::Ok);
    EXPECT_EQ(code, 0) << "qpdf --check";
    std::string pdftoppm = kit::FindProgram("pdftoppm");
    if (pdftoppm.empty()) GTEST_SKIP() << "pdftoppm not installed";
    // pdftoppm renders each page at 20 dpi into PNG files named from the "pagina" prefix. Three
    // pages must give exactly three PNGs in the temporary folder.
    ASSERT_EQ(kit::RunProgram({pdftoppm, "-r", "20", "-png", *out, (tmp / "pagina").string()}, true, &code),
              kit::ShellResult::Ok);
    EXPECT_EQ(code, 0);
    int pngs = 0;
    for (auto& e : fs::directory_iterator(tmp))
        if (e.path().extension() == ".png") ++pngs;
    EXPECT_EQ(pngs, 3);
}

// The picture of a page as the PDF holds it, against the page rendered in
// colour: a page of text keeps four shades of each pixel's grey, a page with
// a large grey area keeps its 256, a page with colour is a JPEG.  The page's
// width in pixels is not a multiple of four (the last byte of each row
// holds fewer than four pixels).
TEST_F(PrintTest, PagePicturesKeepEveryPixelOfThePage) {
    ASSERT_GT(controls::LOADFREEIMAGE("freeimage.dll", false), 32u) << "FreeImage (libfreeimage3) is needed";
    auto p = ctb::print::TPrinter::New("Libro Giornale", false, true);
    auto font = p->Font("Arial", 9);
    // Each page gets 40 text lines, a rule and a box. A non-zero fill adds a solid square of that
    // side in the given colour, starting at (300, 300).
    auto page = [&](int fill, kit::COLORREF colour) {
        p->StartPage();
        for (int line = 0; line < 40; ++line)
            p->Say(150 + line * 61, 90 + line * 13, "Riga " + std::to_string(line) + " GIROCONTO 1.234,56", font);
        p->Line(120, 80, 2700, 80);
        p->Box(100, 60, 2800, 1990);
        if (fill) {
            kit::HBRUSH b = kit::CreateSolidBrush(colour);
            p->FillRect({300, 300, 300 + fill, 300 + fill}, b);
            kit::DeleteObject(static_cast<kit::HGDIOBJ>(b));
        }
        p->EndPage();
    };
    // Text only gives 2-bit grey. A 1500-unit grey square gives 8-bit grey. A small red square
    // brings colour, so that page becomes a JPEG.
    page(0, 0);
    page(1500, kit::RGB(128, 128, 128));
    page(200, kit::RGB(200, 30, 30));
    ASSERT_EQ(p->aMeta.size(), 3u);
    struct Case {
        int bits;
        bool jpeg;
    } const cases[] = {{2, false}, {8, false}, {8, true}};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE("page " + std::to_string(i + 1));
        const PagePicture pic = PagePictureOf(p->aMeta[i]);
        ASSERT_FALSE(pic.bytes.empty());
        EXPECT_EQ(pic.jpeg, cases[i].jpeg);
        if (cases[i].jpeg) continue;
        EXPECT_EQ(pic.bits, cases[i].bits);
        auto emf = kit::ReadEmf(p->aMeta[i]);
        ASSERT_TRUE(emf);
        const auto [w, h] = PagePictureSize(emf->header);
        ASSERT_NE(w % 4, 0) << "a width of whole bytes would not try the rows' last byte";
        auto colour = kit::RenderEmf(*emf, w, h);
        ASSERT_TRUE(colour);
        // At 2 bits, four pixels share a byte and each row is rounded up to whole bytes. A width
        // of 1985 gives (1985+3)/4 = 497 bytes, and the last byte holds only one pixel.
        const std::size_t rowBytes = pic.bits == 2 ? (std::size_t(w) + 3) / 4 : std::size_t(w);
        std::string rows(rowBytes * std::size_t(h), '\0');
        // The buffer is sized to exactly what the rows should take. uncompress reports the real
        // length, which must fill the buffer with nothing missing.
        uLongf len = uLongf(rows.size());
        ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(rows.data()), &len,
                             reinterpret_cast<const Bytef*>(pic.bytes.data()), uLong(pic.bytes.size())),
                  Z_OK);
        ASSERT_EQ(len, rows.size());
        int differ = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // The green channel of the colour rendering serves as the reference grey for each
                // pixel.
                const unsigned g = colour->bgr[std::size_t(y) * colour->stride + 3 * std::size_t(x) + 1];
                const unsigned char b = static_cast<unsigned char>(rows[std::size_t(y) * rowBytes + std::size_t(x) / (pic.bits == 2 ? 4 : 1)]);
                // The leftmost pixel of each byte sits in the two top bits. x%4 = 0 shifts by 6,
                // and x%4 = 3 shifts by 0.
                const unsigned got = pic.bits == 2 ? (b >> (6 - 2 * (x % 4))) & 3u : b;
                // For 2-bit pages the reference grey is rounded to 0..3 by (g*3+127)/255. For
                // example, 128 gives 511/255 = 2, 42 gives 0 and 255 gives 3.
                differ += got != (pic.bits == 2 ? (g * 3 + 127) / 255 : g);
            }
        EXPECT_EQ(differ, 0);
    }
    p->End();
}

// A list of 1,000 rows (17 pages of 60 lines) makes a PDF whose text pages
// stay small (at most 100 KB each: a year's journal book stays a
// reasonable file) and that an outside checker finds sound.
TEST_F(PrintTest, AThousandRowListMakesSmallSoundPages) {
    // 1000 rows at 60 a page make 16 full pages plus one of 40 rows, so 17 pages.
    ASSERT_GT(controls::LOADFREEIMAGE("freeimage.dll", false), 32u) << "FreeImage (libfreeimage3) is needed";
    auto p = ctb::print::TPrinter::New("Elenco Impegni", false, true);
    auto font = p->Font("Courier New", 10);
    const int rows = 1000, perPage = 60;
    int pages = 0;
    for (int r = 0; r < rows; ++r) {
        // A new page starts every 60 rows. The previous page is ended first, except before the
        // very first row.
        if (r % perPage == 0) {
            if (r) p->EndPage();
            p->StartPage();
            ++pages;
            p->Say(80, 100, "Pagina " + std::to_string(pages) + "   ELENCO IMPEGNI", font);
        }
        const int line = r % perPage;
        char text[128];
        std::snprintf(text, sizeof text, "%05d  %02d-%02d-2026  Riunione con il cliente numero %d, sede di Milano", r + 1,
                      1 + r % 28, 1 + r % 12, r + 1);
        p->Say(160 + line * 50, 100, text, font);
    }
    // Closes the last page, the one holding rows 961 to 1000.
    p->EndPage();
    auto out = KTSAVEPREVIEWTOPDF(p, (tmp / "elenco.pdf").string(), false);
    ASSERT_TRUE(out);
    const auto size = fs::file_size(*out);
    // /Count must equal the number of pages the loop started.
    EXPECT_EQ(readAll(*out).find("/Count " + std::to_string(pages)) != std::string::npos, true);
    // The whole file must stay within 100 KB per page. The line below prints the actual sizes for
    // reference.
    EXPECT_LE(size, std::uintmax_t(pages) * 100 * 1024) << size / pages << " bytes a page";
    std::cout << "PDF of " << rows << " rows: " << pages << " pages, " << size / 1024 << " KB, "
              << size / pages / 1024 << " KB a page\n";
    p->End();

    // Real programs again, so qpdf checks the file for real. Without qpdf the test stops here as
    // skipped.
    kit::setProgramRunner({});
    std::string qpdf = kit::FindProgram("qpdf");
    if (qpdf.empty()) GTEST_SKIP() << "qpdf not installed: the check of the file is skipped";
    int code = -1;
    ASSERT_EQ(kit::RunProgram({qpdf, "--check", *out}, true, &code), kit::ShellResult::Ok);
    EXPECT_EQ(code, 0) << "qpdf --check";
}
