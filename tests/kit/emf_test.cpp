// Page files: recording on a printer's reference, reading back, playing on
// an image and on a printer; the fake printers; an outside reader.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "kit/emf.h"
#include "kit/gdi.h"
#include "kit/printer.h"
#include "kit/shell.h"
#include "kit/window.h"
#include "rt/codepage.h"

namespace ctb::kit {
namespace {

namespace fs = std::filesystem;

// Each test gets a single fake printer named Ufficio at 300 dpi with physical offsets of 50 and 60
// pixels. It also gets a scratch directory named after the process id, so parallel runs stay
// apart; TearDown removes both.
class Emf : public ::testing::Test {
protected:
    // InitApplication runs once for the whole suite, before any test.
    static void SetUpTestSuite() { InitApplication(); }
    void SetUp() override {
        FakePrinter fp;
        fp.name = "Ufficio";
        fp.dpiX = fp.dpiY = 300;
        fp.offsetX = 50;
        fp.offsetY = 60;
        InstallFakePrinters({fp});
        dir = fs::temp_directory_path() / ("emf_test_" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override {
        RemoveFakePrinters();
        fs::remove_all(dir);
    }
    // Path of a file inside this test's scratch directory.
    std::string file(const std::string& n) const { return (dir / n).string(); }

    // Records one page with a text in an OEM font, a line, a box and a fill.
    std::string recordPage(HDC printer, const std::string& name) {
        std::string path = file(name);
        // Recording against the printer's context gives the page that printer's size and
        // resolution. The description is read back as the header's description.
        HDC dc = CreateEnhMetaFile(printer, path, nullptr, "Registro IVA");
        EXPECT_NE(dc, nullptr);
        // The negative height -50 is the character height and weight 700 is bold. The text below
        // is given as code page 850 bytes for OEM_CHARSET, and the reader keeps those bytes and
        // also decodes them.
        HFONT f = CreateFont(-50, 0, 0, 0, 700, 0, 0, 0, OEM_CHARSET, 0, 0, 0, 0, "Courier New");
        HGDIOBJ old = SelectObject(dc, static_cast<HGDIOBJ>(f));
        SetBkMode(dc, TRANSPARENT);
        TextOut(dc, 300, 200, ctb::cp850("Città di Forlì"));
        // From here on, texts are placed by their right edge, so Pagina: 1 ends at x 2000.
        SetTextAlign(dc, TA_RIGHT | TA_TOP);
        TextOut(dc, 2000, 400, "Pagina: 1");
        HPEN pen = CreatePen(PS_SOLID, 3, RGB(0, 0, 0));
        SelectObject(dc, static_cast<HGDIOBJ>(pen));
        MoveToEx(dc, 100, 500, nullptr);
        LineTo(dc, 2000, 500);
        // A null brush makes the rectangle an outline only, and it reads back with BS_NULL.
        SelectObject(dc, GetStockObject(NULL_BRUSH));
        Rectangle(dc, 100, 600, 900, 800);
        RECT fill{1000, 600, 1200, 700};
        HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
        FillRect(dc, &fill, red);
        // The original font goes back before closing, so the created objects are no longer
        // selected when they are deleted below.
        SelectObject(dc, old);
        HENHMETAFILE mf = CloseEnhMetaFile(dc);
        EXPECT_NE(mf, nullptr);
        // Deleting the handle leaves the written file on disk, and the caller reads it by path.
        DeleteEnhMetaFile(mf);
        DeleteObject(static_cast<HGDIOBJ>(f));
        DeleteObject(static_cast<HGDIOBJ>(pen));
        DeleteObject(static_cast<HGDIOBJ>(red));
        return path;
    }

    fs::path dir;
};

std::string readAll(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    // Reads the whole file as bytes; a file that cannot be opened yields an empty string.
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::uint32_t u32at(const std::string& d, std::size_t at) {
    // Little-endian 32-bit value at the offset: bytes 01 00 00 00 give 1. The caller must keep at
    // + 3 inside the string.
    return std::uint32_t(std::uint8_t(d[at])) | std::uint32_t(std::uint8_t(d[at + 1])) << 8 |
           std::uint32_t(std::uint8_t(d[at + 2])) << 16 | std::uint32_t(std::uint8_t(d[at + 3])) << 24;
}

TEST_F(Emf, FakePrinterCapabilitiesFollowPaperOffsetsAndOrientation) {
    // Expected capabilities per orientation. The printable area is the paper less an offset on
    // each side, for example 2480 - 2 × 50 = 2380 wide in portrait, and landscape swaps both the
    // sizes and the offsets. The millimetre sizes follow at 300 dpi: 2380 / 300 × 25.4 ≈ 201.5,
    // rounded to 202.
    struct Case {
        int orientation, horzRes, vertRes, offX, offY, horzSize, vertSize;
    } cases[] = {
        {DMORIENT_PORTRAIT, 2480 - 100, 3508 - 120, 50, 60, 202, 287},
        {DMORIENT_LANDSCAPE, 3508 - 120, 2480 - 100, 60, 50, 287, 202},
    };
    for (const auto& c : cases) {
        PrinterSettings s;
        s.name = "Ufficio";
        s.orientation = c.orientation;
        HDC dc = CreatePrinterDC(s);
        ASSERT_NE(dc, nullptr);
        EXPECT_EQ(GetDeviceCaps(dc, HORZRES), c.horzRes);
        EXPECT_EQ(GetDeviceCaps(dc, VERTRES), c.vertRes);
        EXPECT_EQ(GetDeviceCaps(dc, PHYSICALOFFSETX), c.offX);
        EXPECT_EQ(GetDeviceCaps(dc, PHYSICALOFFSETY), c.offY);
        EXPECT_EQ(GetDeviceCaps(dc, HORZSIZE), c.horzSize);
        EXPECT_EQ(GetDeviceCaps(dc, VERTSIZE), c.vertSize);
        EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 300);
        DeleteDC(dc);
    }
    // The only installed fake printer is the default, and a name that is not installed gives no
    // context.
    EXPECT_EQ(DefaultPrinter(), "Ufficio");
    EXPECT_EQ(CreatePrinterDC(PrinterSettings{"Nessuna"}), nullptr);
}

TEST_F(Emf, RecordedPageReadsBackAsTextsAndShapes) {
    // Empty settings still yield a context, since Ufficio is the only printer installed.
    HDC printer = CreatePrinterDC(PrinterSettings{});
    ASSERT_NE(printer, nullptr);
    std::string path = recordPage(printer, "p1.emf");

    std::string bytes = readAll(path);
    ASSERT_GE(bytes.size(), 108u);
    EXPECT_EQ(u32at(bytes, 0), 1u);                 // EMR_HEADER
    // The header's signature sits at offset 40.
    EXPECT_EQ(bytes.substr(40, 4), " EMF");
    EXPECT_EQ(u32at(bytes, 16), 2380u);             // right edge: printable width
    EXPECT_EQ(u32at(bytes, 20), 3388u);             // bottom edge: printable height
    EXPECT_EQ(u32at(bytes, 48), bytes.size());      // nBytes
    struct stat st{};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The file is created readable and writable by its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    std::string err;
    auto page = ReadEmf(path, &err);
    ASSERT_TRUE(page) << err;
    EXPECT_EQ(page->header.description, "Registro IVA");
    // The frame is kept in hundredths of a millimetre, so 202 mm is 20200.
    EXPECT_EQ(page->header.frame.right, 202 * 100);
    std::vector<const DrawRecord*> texts, lines, rects, fills;
    for (const auto& r : page->records) {
        if (r.kind == DrawRecord::Kind::Text) texts.push_back(&r);
        if (r.kind == DrawRecord::Kind::Line) lines.push_back(&r);
        if (r.kind == DrawRecord::Kind::Rectangle) rects.push_back(&r);
        if (r.kind == DrawRecord::Kind::Fill) fills.push_back(&r);
    }
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0]->text, ctb::cp850("Città di Forlì"));  // the bytes as drawn
    // Alongside the raw bytes, the reader also gives the same text decoded to UTF-8.
    EXPECT_EQ(texts[0]->utf8, "Città di Forlì");
    EXPECT_EQ(texts[0]->pos.x, 300);
    EXPECT_EQ(texts[0]->pos.y, 200);
    EXPECT_EQ(texts[0]->font.lfFaceName, "Courier New");
    EXPECT_EQ(texts[0]->font.lfHeight, -50);
    EXPECT_EQ(texts[0]->font.lfWeight, 700);
    EXPECT_EQ(texts[0]->font.lfCharSet, OEM_CHARSET);
    // One advance per recorded byte.
    EXPECT_EQ(texts[0]->dx.size(), texts[0]->text.size());
    EXPECT_EQ(texts[1]->align & TA_RIGHT, UINT(TA_RIGHT));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]->points[0], (POINT{100, 500}));
    EXPECT_EQ(lines[0]->points[1], (POINT{2000, 500}));
    // The pen's width of 3 comes back as the logical pen's x width.
    EXPECT_EQ(lines[0]->pen.lopnWidth.x, 3);
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0]->rect, (RECT{100, 600, 900, 800}));
    EXPECT_EQ(rects[0]->brush.lbStyle, UINT(BS_NULL));
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills[0]->rect, (RECT{1000, 600, 1200, 700}));
    EXPECT_EQ(fills[0]->brush.lbColor, RGB(255, 0, 0));
    DeleteDC(printer);
}

TEST_F(Emf, PageFilesAreCreatedExclusively) {
    std::string path = file("taken.emf");
    { std::ofstream(path) << "occupato"; }
    HDC printer = CreatePrinterDC(PrinterSettings{});
    // A file already under the name is neither replaced nor written to.
    EXPECT_EQ(CreateEnhMetaFile(printer, path, nullptr, "x"), nullptr);
    EXPECT_EQ(readAll(path), "occupato");
    // a symbolic link planted under the name is not followed either
    std::string target = file("target");
    std::string link = file("link.emf");
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    EXPECT_EQ(CreateEnhMetaFile(printer, link, nullptr, "x"), nullptr);
    // Nothing was created at the link's target, so the link was not followed.
    EXPECT_FALSE(fs::exists(target));
    DeleteDC(printer);
}

TEST_F(Emf, DamagedFilesAreRefusedWithAReason) {
    HDC printer = CreatePrinterDC(PrinterSettings{});
    std::string good = readAll(recordPage(printer, "good.emf"));
    // Each damaged copy must fail with a non-empty reason from ReadEmf and must give no handle
    // from GetEnhMetaFile. The last case keeps all but the final 20 bytes of a good page.
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"not emf", std::string(200, 'x')},
        {"truncated", good.substr(0, good.size() / 2)},
        {"no end", good.substr(0, good.size() - 20)},
    };
    for (const auto& c : cases) {
        std::string p = file(std::string(c.name) + ".emf");
        { std::ofstream(p, std::ios::binary) << c.bytes; }
        std::string err;
        EXPECT_FALSE(ReadEmf(p, &err)) << c.name;
        EXPECT_FALSE(err.empty()) << c.name;
        EXPECT_EQ(GetEnhMetaFile(p), nullptr) << c.name;
    }
    // A missing file fails too, here with no reason pointer passed.
    EXPECT_FALSE(ReadEmf(file("missing.emf")));
    DeleteDC(printer);
}

// Dark pixels of a picture inside a rectangle.
int darkIn(const RgbPicture& p, int l, int t, int r, int b) {
    int n = 0;
    // The rectangle is clamped to the picture, and its right and bottom edges are excluded. A
    // pixel counts as dark when each of its three components is under 128.
    for (int y = std::max(0, t); y < std::min(p.height, b); ++y)
        for (int x = std::max(0, l); x < std::min(p.width, r); ++x) {
            // Rows are stride bytes apart, and each pixel is three bytes in blue, green, red
            // order.
            const std::uint8_t* px = p.bgr.data() + std::size_t(y) * p.stride + 3 * x;
            if (px[0] < 128 && px[1] < 128 && px[2] < 128) ++n;
        }
    return n;
}

TEST_F(Emf, PageRenderedOnAPictureShowsTheTextWhereItWasDrawn) {
    HDC printer = CreatePrinterDC(PrinterSettings{});
    auto page = ReadEmf(recordPage(printer, "img.emf"));
    ASSERT_TRUE(page);
    // half size, as the PDF pictures are made
    auto pic = RenderEmf(*page, 2380 / 2, 3388 / 2);
    ASSERT_TRUE(pic);
    EXPECT_EQ(pic->width, 1190);
    const DrawRecord* t = nullptr;
    for (const auto& r : page->records)
        if (r.kind == DrawRecord::Kind::Text && !t) t = &r;
    ASSERT_TRUE(t);
    // The text's box is in page units; halving it gives picture pixels, since the picture is half
    // the page.
    int l = t->box.left / 2, top = t->box.top / 2, r = t->box.right / 2, b = t->box.bottom / 2;
    EXPECT_GT(darkIn(*pic, l, top, r, b), 200);
    EXPECT_EQ(darkIn(*pic, 0, 0, 1190, top - 5), 0);               // nothing above the text
    EXPECT_EQ(darkIn(*pic, r + 10, top, 1190 / 2 + 300, b), 0);   // nor right of it
    EXPECT_GT(darkIn(*pic, 60, 248, 990, 253), 800);              // the rule at 500/2
    // the red fill: red, not dark
    const std::uint8_t* px = pic->bgr.data() + std::size_t(325) * pic->stride + 3 * 550;
    EXPECT_EQ(px[2], 255);
    EXPECT_EQ(px[1], 0);
    DeleteDC(printer);
}

// A page in shades of grey drawn in grey comes out pixel for pixel as the
// colour picture of it (its green component), at half size and at a size
// where every coordinate falls between pixels: texts of several faces and
// sizes and levels of grey (over one another, over a fill, large, cut by
// the page's edges), an opaque text, pens of several widths, shapes and
// fills.  The grey picture blends its glyphs itself: this is what keeps it
// to the drawing engine's pixels.  A page
// naming a colour, or holding a picture, is not drawn in grey.
TEST_F(Emf, GreyPageMatchesTheColourPicture) {
    HDC printer = CreatePrinterDC(PrinterSettings{});
    const std::string path = file("grey.emf");
    HDC dc = CreateEnhMetaFile(printer, path, nullptr, "Libro giornale");
    ASSERT_NE(dc, nullptr);
    // Three faces and sizes, used in turn by line % 3; the second is bold, italic and underlined.
    HFONT fonts[] = {CreateFont(-42, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, "Courier New"),
                     CreateFont(-37, 0, 0, 0, 700, 1, 1, 0, 0, 0, 0, 0, 0, "Arial"),
                     CreateFont(-90, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, "Times New Roman")};
    SetBkMode(dc, TRANSPARENT);
    for (int line = 0; line < 40; ++line) {
        SelectObject(dc, static_cast<HGDIOBJ>(fonts[line % 3]));
        // Grey levels run from 0 up to 195 in steps of 5, with equal red, green and blue, so the
        // page stays grey.
        SetTextColor(dc, RGB(line * 5, line * 5, line * 5));
        TextOut(dc, 120 + line * 7, 90 + line * 81, ctb::cp1252("Fattura n. 12/2026 - Città, più €"));
    }
    SetBkMode(dc, OPAQUE);
    SetBkColor(dc, RGB(200, 200, 200));
    // An opaque text also fills its background with the light grey set above.
    TextOut(dc, 1300, 333, "1.234.567,89");
    HPEN pens[] = {CreatePen(PS_SOLID, 1, RGB(0, 0, 0)), CreatePen(PS_SOLID, 5, RGB(90, 90, 90)),
                   CreatePen(PS_DOT, 1, RGB(0, 0, 0))};
    HBRUSH grey = CreateSolidBrush(RGB(220, 220, 220));
    for (int i = 0; i < 3; ++i) {
        SelectObject(dc, static_cast<HGDIOBJ>(pens[i]));
        MoveToEx(dc, 100, 255 + 400 * i, nullptr);
        LineTo(dc, 2200, 260 + 400 * i);
        SelectObject(dc, static_cast<HGDIOBJ>(grey));
        // Odd coordinates put shape edges between pixels at both sizes tried.
        Rectangle(dc, 151 + 500 * i, 1501, 503 + 500 * i, 1789);
        RoundRect(dc, 150 + 500 * i, 2000, 550 + 500 * i, 2321, 60, 60);
        Ellipse(dc, 150 + 500 * i, 2500, 450 + 500 * i, 2777);
    }
    RECT fill{1700, 3000, 2300, 3300};
    FillRect(dc, &fill, grey);
    const POINT steep[] = {{1900, 100}, {2000, 1400}, {2250, 1450}, {1950, 1460}};
    // A steep polyline, nearly vertical in its first segment.
    Polyline(dc, steep, 4);
    // texts over one another, over a fill, in a large face and cut by the
    // page's edges (glyphs the drawing engine then draws itself)
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 0));
    SelectObject(dc, static_cast<HGDIOBJ>(fonts[1]));
    TextOut(dc, 1705, 3050, "Sovrapposto 1.234,56");
    TextOut(dc, 1711, 3061, "Sovrapposto 1.234,56");
    SetTextColor(dc, RGB(120, 120, 120));
    TextOut(dc, 1716, 3055, "Sovrapposto 1.234,56");
    SelectObject(dc, static_cast<HGDIOBJ>(fonts[2]));
    // One text runs past the right edge, and one starts left of the page near its bottom, so both
    // are cut.
    TextOut(dc, GetDeviceCaps(printer, HORZRES) - 200, 700, "Fuori pagina");
    TextOut(dc, -40, GetDeviceCaps(printer, VERTRES) - 40, "Bordo");
    HFONT large = CreateFont(-400, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
    SelectObject(dc, static_cast<HGDIOBJ>(large));
    TextOut(dc, 300, 3300, "Totale");
    HENHMETAFILE mf = CloseEnhMetaFile(dc);
    ASSERT_NE(mf, nullptr);
    DeleteEnhMetaFile(mf);
    auto page = ReadEmf(path);
    ASSERT_TRUE(page);
    // Every colour on this page has equal components and no picture is drawn, so the page counts
    // as grey.
    ASSERT_TRUE(EmfIsGrey(*page));

    // Half size first, then 955 by 1359, a scale at which coordinates fall between pixels.
    for (auto [w, h] : {std::pair{1190, 1694}, std::pair{955, 1359}}) {
        RgbPicture colour;
        GreyPicture levels;
        ASSERT_TRUE(RenderEmfInto(*page, w, h, colour));
        ASSERT_TRUE(RenderEmfGreyInto(*page, w, h, levels));
        ASSERT_EQ(levels.height, h);
        int differ = 0, drawn = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const std::uint8_t g = levels.grey[std::size_t(y) * levels.stride + x];
                // Compares each grey level with the green byte of the colour pixel at the same
                // place, at offset 1 in the blue, green, red triple.
                differ += g != colour.bgr[std::size_t(y) * colour.stride + 3 * x + 1];
                // Counts pixels that are not white, so a blank picture cannot pass.
                drawn += g != 0xFF;
            }
        EXPECT_EQ(differ, 0) << w << " x " << h;
        EXPECT_GT(drawn, 10000) << w << " x " << h;
    }

    // colour anywhere, or a picture: drawn in colour
    DrawRecord red = page->records.front();
    // A copy of the first record with a colour whose components differ.
    red.color = RGB(200, 0, 0);
    DrawRecord picture = page->records.front();
    picture.kind = DrawRecord::Kind::Bitmap;
    for (const DrawRecord& extra : {red, picture}) {
        EmfPage more = *page;
        more.records.push_back(extra);
        GreyPicture none;
        EXPECT_FALSE(EmfIsGrey(more));
        // Adding either record makes the page not grey, and the grey render refuses it.
        EXPECT_FALSE(RenderEmfGreyInto(more, 1190, 1694, none));
    }
    for (HFONT f : fonts) DeleteObject(static_cast<HGDIOBJ>(f));
    DeleteObject(static_cast<HGDIOBJ>(large));
    for (HPEN pn : pens) DeleteObject(static_cast<HGDIOBJ>(pn));
    DeleteObject(static_cast<HGDIOBJ>(grey));
    DeleteDC(printer);
}

TEST_F(Emf, PlayingOnAPrinterScalesToTheRectangle) {
    HDC printer = CreatePrinterDC(PrinterSettings{});
    std::string path = recordPage(printer, "play.emf");
    HENHMETAFILE mf = GetEnhMetaFile(path);
    ASSERT_NE(mf, nullptr);
    EmfHeader h;
    ASSERT_TRUE(GetEnhMetaFileHeader(mf, &h));
    // The bounds span the printable area, 2380 by 3388 pixels.
    EXPECT_EQ(h.bounds, (RECT{0, 0, 2380, 3388}));
    ASSERT_GT(StartDoc(printer, "Prova"), 0);
    ASSERT_GT(StartPage(printer), 0);
    // Half the page in each direction, so all coordinates and sizes are halved: the text at 300,
    // 200 comes out at 150, 100, and its font height of -50 becomes -25.
    RECT half{0, 0, 1190, 1694};
    EXPECT_TRUE(PlayEnhMetaFile(printer, mf, &half));
    EndPage(printer);
    EndDoc(printer);
    // Each fake print job keeps its name and the drawing records of each page.
    ASSERT_EQ(FakeJobs().size(), 1u);
    const auto& job = FakeJobs()[0];
    EXPECT_EQ(job.docName, "Prova");
    ASSERT_EQ(job.pages.size(), 1u);
    const DrawRecord* t = nullptr;
    for (const auto& r : job.pages[0])
        if (r.kind == DrawRecord::Kind::Text && !t) t = &r;
    ASSERT_TRUE(t);
    EXPECT_EQ(t->pos.x, 150);
    EXPECT_EQ(t->pos.y, 100);
    EXPECT_EQ(t->font.lfHeight, -25);
    EXPECT_EQ(t->utf8, "Città di Forlì");
    DeleteEnhMetaFile(mf);
    DeleteDC(printer);
}

TEST_F(Emf, AnOutsideReaderOpensThePage) {
    std::string soffice = FindProgram("soffice");
    if (soffice.empty()) GTEST_SKIP() << "LibreOffice (soffice) non installato";
    HDC printer = CreatePrinterDC(PrinterSettings{});
    std::string path = recordPage(printer, "outside.emf");
    int code = -1;
    // A user profile under the scratch directory keeps the conversion apart from any profile of
    // the user running the test. The PNG goes into the same directory.
    ShellResult r = RunProgram({soffice, "--headless", "-env:UserInstallation=file://" + dir.string() + "/lo",
                                "--convert-to", "png", "--outdir", dir.string(), path},
                               true, &code);
    ASSERT_EQ(r, ShellResult::Ok);
    EXPECT_TRUE(fs::exists(dir / "outside.png"));
    // More than 1000 bytes shows the image file is not empty.
    EXPECT_GT(fs::file_size(dir / "outside.png"), 1000u);
    DeleteDC(printer);
}

// A text drawn in a font with one call records the same page as the calls
// it stands for, and leaves the context as they do: the mode and colour
// set, the alignment and the font put back.
TEST_F(Emf, TextInAFontRecordsAsTheCallsItStandsFor) {
    HDC printer = CreatePrinterDC(PrinterSettings{});
    HFONT base = CreateFont(-40, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
    HFONT bold = CreateFont(-50, 0, 0, 0, 700, 0, 0, 0, 0, 0, 0, 0, 0, "Lucida Console");
    const COLORREF grey = RGB(90, 90, 90);
    // Records six lines one way or the other into a file and returns its bytes; the two files must
    // match byte for byte.
    auto record = [&](const std::string& name, bool oneCall) {
        const std::string path = file(name);
        HDC dc = CreateEnhMetaFile(printer, path, nullptr, "Libro giornale");
        SelectObject(dc, static_cast<HGDIOBJ>(base));
        SetTextAlign(dc, TA_RIGHT | TA_BASELINE);
        for (int line = 0; line < 6; ++line) {
            const std::string text = "Riga " + std::to_string(line) + " 1.234,56";
            const int mode = line % 2 ? OPAQUE : TRANSPARENT;
            const COLORREF* ink = line % 3 ? nullptr : &grey;
            if (oneCall) {
                EXPECT_TRUE(TextOutInFont(dc, bold, mode, ink, 100, 80 * line, text));
            } else {
                HFONT old = SelectObject(dc, bold);
                SetBkMode(dc, mode);
                if (ink) SetTextColor(dc, *ink);
                // The text is placed by its left and top, and the earlier alignment is restored
                // afterwards.
                UINT prev = SetTextAlign(dc, TA_LEFT | TA_TOP);
                TextOut(dc, 100, 80 * line, text);
                SetTextAlign(dc, prev);
                SelectObject(dc, old);
            }
            // Drawn after each line in whatever font is then selected, to show that the base font
            // came back.
            TextOut(dc, 2000, 80 * line + 40, "in the font before");
        }
        EXPECT_EQ(GetTextAlign(dc), UINT(TA_RIGHT | TA_BASELINE));
        EXPECT_EQ(GetBkMode(dc), OPAQUE);
        EXPECT_EQ(GetTextColor(dc), grey);
        // Selecting base returns base, so it was already the font in use.
        EXPECT_EQ(SelectObject(dc, base), base);   // the font before is in force
        HENHMETAFILE mf = CloseEnhMetaFile(dc);
        EXPECT_NE(mf, nullptr);
        DeleteEnhMetaFile(mf);
        return readAll(path);
    };
    const std::string calls = record("calls.emf", false), one = record("one.emf", true);
    EXPECT_GT(calls.size(), 1000u);
    EXPECT_EQ(one, calls);
    // A null context makes the call fail.
    EXPECT_FALSE(TextOutInFont(nullptr, bold, OPAQUE, nullptr, 0, 0, "x"));
    DeleteObject(static_cast<HGDIOBJ>(base));
    DeleteObject(static_cast<HGDIOBJ>(bold));
    DeleteDC(printer);
}

}  // namespace
}  // namespace ctb::kit
