// Drawing on windows: the paint cycle, drawing outside it, window scrolling,
// recording a window's painting, grabbing its picture; bitmaps from files
// and resources and the blits that draw them; contexts over other devices.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include <QImage>
#include <QWidget>

#include "kit/bitmap.h"
#include "kit/gdi.h"
#include "kit/gdi_p.h"
#include "kit/gdi_record.h"
#include "support/window_fixture.h"

using namespace ctb::kit;
namespace fs = std::filesystem;

namespace {

// Expected colours, built with RGB so they compare directly with the results of GetPixel,
// GetSysColor and at.
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kGreen = RGB(0, 255, 0);

// Reads pixel (x, y) from a grab stored row by row at index y * width + x, so (5, 5) in a 190-wide
// grab is element 955. It keeps only the red, green and blue bytes of the ARGB word and rebuilds a
// COLORREF that compares equal to RGB values.
COLORREF at(const DrawPixels& px, int x, int y) {
    std::uint32_t v = px.argb.at(std::size_t(y) * std::size_t(px.width) + std::size_t(x));
    return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
}

// A window that paints itself blue with a text, counting its paints.
class PaintedWindow : public KitTest {
protected:
    // The class is registered only by the first test that runs, so its window procedure lives on
    // across later fixtures. For that reason the procedure captures nothing and counts paints in a
    // static member.
    void SetUp() override {
        KitTest::SetUp();
        if (!IsClassRegistered("GDITESTWND")) {
            WindowClass wc;
            wc.name = "GDITESTWND";
            wc.proc = makeWndProc([](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
                if (m != WM_PAINT) return DefWindowProc(h, m, w, l);
                ++paints;
                PAINTSTRUCT ps;
                HDC dc = BeginPaint(h, &ps);
                RECT rc;
                GetClientRect(h, &rc);
                HBRUSH blue = CreateSolidBrush(kBlue);
                FillRect(dc, &rc, blue);
                DeleteObject(blue);
                SetBkMode(dc, TRANSPARENT);
                // Drawn at (4, 60) with a transparent background so no text box covers the blue
                // fill. RecordingAWindowLogsItsPainting looks for this text at that position.
                TextOut(dc, 4, 60, "Saldo");
                EndPaint(h, &ps);
                return 0;
            });
            RegisterClass(wc);
        }
        // Reset before the window exists, so each test counts only the paints of its own window.
        paints = 0;
        wnd = keep(CreateWindowEx(0, "GDITESTWND", "Disegno", WS_OVERLAPPEDWINDOW, 10, 10, 200, 100, nullptr, 0));
        ASSERT_TRUE(wnd);
        ShowWindow(wnd, SW_SHOW);
        // Runs the pending messages so the first WM_PAINT has drawn before the test body starts.
        kt::pump();
    }
    // Takes a fresh grab on every call, so it reflects whatever was drawn since the previous
    // check.
    COLORREF shown(int x, int y) { return at(GrabWindow(wnd), x, y); }
    static inline int paints = 0;
    HWND wnd = nullptr;
};

TEST_F(PaintedWindow, WhatThePaintMessageDrawsIsShown) {
    EXPECT_GT(paints, 0);
    DrawPixels px = GrabWindow(wnd);
    RECT rc;
    GetClientRect(wnd, &rc);
    // The client rect starts at (0, 0), so its right and bottom edges are the client width and
    // height the grab must match.
    EXPECT_EQ(px.width, rc.right);
    EXPECT_EQ(px.height, rc.bottom);
    EXPECT_EQ(at(px, 5, 5), kBlue);
    std::string png = (fs::temp_directory_path() / "ctb_gdi_window.png").string();
    ASSERT_TRUE(SaveWindowImage(wnd, png));
    // More than 100 bytes is only a coarse sign that an encoded image was written.
    EXPECT_GT(fs::file_size(png), 100u);
    fs::remove(png);
}

TEST_F(PaintedWindow, DrawingOutsideThePaintMessageStaysUntilInvalidated) {
    const int before = paints;
    HDC dc = GetDC(wnd);
    ASSERT_TRUE(dc);
    HBRUSH red = CreateSolidBrush(kRed);
    RECT r{10, 10, 30, 30};
    FillRect(dc, &r, red);
    DeleteObject(red);
    // ReleaseDC gives 1 when the context obtained by GetDC is released.
    EXPECT_EQ(ReleaseDC(wnd, dc), 1);
    kt::pump();
    EXPECT_EQ(shown(15, 15), kRed);
    EXPECT_EQ(shown(40, 15), kBlue);
    EXPECT_EQ(paints, before);  // shown without asking the window to paint

    // Erasing and invalidating everything makes the window run WM_PAINT, whose blue fill covers
    // the red square.
    InvalidateRect(wnd, nullptr, true);
    kt::pump();
    EXPECT_EQ(shown(15, 15), kBlue);
}

TEST_F(PaintedWindow, PaintingOutsideWmPaintCoversTheClientArea) {
    PAINTSTRUCT ps;
    // BeginPaint is called outside any WM_PAINT while nothing is invalid, yet the paint rect still
    // spans the whole client area.
    HDC dc = BeginPaint(wnd, &ps);
    RECT rc;
    GetClientRect(wnd, &rc);
    EXPECT_EQ(ps.rcPaint, rc);
    HBRUSH green = CreateSolidBrush(kGreen);
    FillRect(dc, &rc, green);
    DeleteObject(green);
    EndPaint(wnd, &ps);
    kt::pump();
    EXPECT_EQ(shown(50, 50), kGreen);
}

TEST_F(PaintedWindow, ScrollingMovesThePictureAndRepaintsTheUncoveredStrip) {
    HDC dc = GetDC(wnd);
    HBRUSH red = CreateSolidBrush(kRed);
    // A two-row red line at rows 50 and 51 marks where the picture moves. A red strip at the
    // bottom shows whether the uncovered rows are drawn again.
    RECT line{0, 50, 100, 52};
    FillRect(dc, &line, red);
    RECT bottom{0, 90, 100, 100};
    FillRect(dc, &bottom, red);
    DeleteObject(red);
    ReleaseDC(wnd, dc);
    kt::pump();

    RECT uncovered;
    // With dy of -10 the content moves up 10 rows, so row 50 lands on row 40. The uncovered rect
    // comes back as the last 10 client rows, and SW_INVALIDATE makes WM_PAINT fill them blue.
    ScrollWindowEx(wnd, 0, -10, nullptr, nullptr, nullptr, &uncovered, SW_INVALIDATE);
    kt::pump();
    RECT rc;
    GetClientRect(wnd, &rc);
    EXPECT_EQ(uncovered, (RECT{0, rc.bottom - 10, rc.right, rc.bottom}));
    EXPECT_EQ(shown(20, 40), kRed);    // the line moved up
    EXPECT_EQ(shown(20, 50), kBlue);
    EXPECT_EQ(shown(20, rc.bottom - 5), kBlue);  // the strip uncovered was painted again
}

TEST_F(PaintedWindow, RecordingAWindowLogsItsPainting) {
    DrawLog log;
    // Recording is on only between the two RecordWindow calls. The full invalidate in between
    // forces a paint that logs both the fill and the text.
    RecordWindow(wnd, &log);
    InvalidateRect(wnd, nullptr, true);
    kt::pump();
    RecordWindow(wnd, nullptr);
    const DrawRecord* t = log.findText("Saldo");
    // The whole log is printed when the text is missing.
    ASSERT_NE(t, nullptr) << log.dump();
    EXPECT_EQ(t->pos, (POINT{4, 60}));
    EXPECT_FALSE(log.ofKind(DrawRecord::Kind::Fill).empty());
}

// A class with a background brush and no paint handler relies on default painting to erase the
// client area with that brush.
TEST_F(KitTest, DefaultPaintingErasesWithTheClassBackground) {
    WindowClass wc;
    wc.name = "GDIPLAINWND";
    wc.background = GetSysColorBrush(COLOR_BTNFACE);
    RegisterClass(wc);
    HWND h = keep(CreateWindowEx(0, "GDIPLAINWND", "", WS_OVERLAPPEDWINDOW, 0, 0, 80, 60, nullptr, 0));
    ShowWindow(h, SW_SHOW);
    kt::pump();
    EXPECT_EQ(at(GrabWindow(h), 10, 10), GetSysColor(COLOR_BTNFACE));
}

// ---- bitmaps -----------------------------------------------------------------------------------

class Bitmaps : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        // The process id keeps concurrent test runs from sharing a folder. The bitmaps subfolder
        // is where named bitmap resources are looked up.
        dir = fs::temp_directory_path() / ("ctb_gdi_bmp_" + std::to_string(::getpid()));
        fs::create_directories(dir / "bitmaps");
    }
    void TearDown() override {
        // Clears the resource folder before deleting it, so later tests do not look up resources
        // in a removed directory.
        SetResourceDir("");
        fs::remove_all(dir);
        KitTest::TearDown();
    }
    // A 4 x 2 bitmap: magenta corner (the transparent colour), red, green, blue.
    HBITMAP sample() {
        const std::uint32_t px[8] = {0xFFFF00FF, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF,
                                     0xFFFF00FF, 0xFFFF00FF, 0xFF00FF00, 0xFF0000FF};
        // 32-bit pixels given as 0xAARRGGBB, top row first. Row 0 is magenta, red, green, blue and
        // row 1 is magenta, magenta, green, blue, so (0, 0) and (0, 1) carry the corner colour.
        return CreateBitmap(4, 2, 1, 32, px);
    }
    fs::path dir;
};

// A memory context of w x h filled white.
struct Canvas {
    HDC dc;
    HBITMAP bmp;
    // The bitmap initialiser uses dc, which works only because dc is declared before bmp.
    Canvas(int w, int h) : dc(CreateCompatibleDC(nullptr)), bmp(CreateCompatibleBitmap(dc, w, h)) {
        SelectObject(dc, bmp);
        RECT r{0, 0, w, h};
        FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    }
    ~Canvas() {
        // The context is deleted before the bitmap selected into it.
        DeleteDC(dc);
        DeleteObject(bmp);
    }
};

TEST_F(Bitmaps, BmpFilesRoundTripAndNamesIgnoreCaseAndBackslashes) {
    HBITMAP b = sample();
    fs::path file = dir / "bitmaps" / "Logo.bmp";
    ASSERT_TRUE(SaveBitmapFile(b, file.string()));
    // Upper-case folder and file names reach the file saved as bitmaps/Logo.bmp.
    HBITMAP back = LoadBitmapFile((dir / "BITMAPS" / "LOGO.BMP").string());
    ASSERT_TRUE(back);
    EXPECT_EQ(BitmapSize(back), (SIZE{4, 2}));
    EXPECT_EQ(BitmapCornerColor(back), RGB(255, 0, 255));
    EXPECT_FALSE(BitmapHasAlpha(back));
    // A path written with backslashes reaches the same file.
    std::string dos = dir.string() + "\\bitmaps\\logo.bmp";
    HBITMAP viaBackslash = LoadBitmapFile(dos);
    EXPECT_TRUE(viaBackslash);

    // Named resources come from the resource folder's bitmaps.
    SetResourceDir(dir.string());
    // A resource name resolves to bitmaps/<name>.bmp inside the resource folder, whatever its
    // case. A numeric id resolves to bitmaps/<id>.bmp, as 161.bmp shows.
    HBITMAP res = LoadBitmap("LOGO");
    ASSERT_TRUE(res);
    EXPECT_EQ(BitmapSize(res), (SIZE{4, 2}));
    EXPECT_FALSE(LoadBitmap("MISSING"));
    fs::copy_file(file, dir / "bitmaps" / "161.bmp");
    HBITMAP numbered = LoadBitmap(161);
    EXPECT_TRUE(numbered);
    DeleteObject(numbered);
    EXPECT_FALSE(LoadBitmap("../bitmaps/logo"));  // a name, never a path
    for (HBITMAP h : {b, back, viaBackslash, res}) DeleteObject(h);
}

TEST_F(Bitmaps, DamagedOrMissingFilesGiveNoBitmap) {
    fs::path bad = dir / "bad.bmp";
    // A "BM" signature followed by junk too short to hold a header.
    std::ofstream(bad, std::ios::binary) << "BM\x10\x00\x00\x00garbage";
    EXPECT_FALSE(LoadBitmapFile(bad.string()));
    EXPECT_FALSE(LoadBitmapFile((dir / "none.bmp").string()));
    EXPECT_FALSE(LoadBitmapBytes(""));
    // A 32-bit header that promises more pixels than the file holds.
    std::string truncated("BM", 2);
    // A 54-byte header with every field zero except those set below. Offset 10 holds the pixel
    // data offset and 14 the info header size of 40. Offsets 18 and 22 hold width and height, 26
    // the planes and 28 the bit count. At 100 x 100 and 32 bits, 40000 pixel bytes are promised
    // and none follow.
    truncated.resize(54, '\0');
    truncated[10] = 54;
    truncated[14] = 40;
    truncated[18] = 100;  // width
    truncated[22] = 100;  // height
    truncated[26] = 1;
    truncated[28] = 32;
    EXPECT_FALSE(LoadBitmapBytes(truncated));
}

TEST_F(Bitmaps, ThirtyTwoBitFilesKeepTheirAlpha) {
    // Two pixels, bottom-up, BGRA: opaque red, half-transparent blue.
    std::string f("BM", 2);
    // Both helpers write little-endian, as BMP fields are stored.
    auto put32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) f.push_back(char((v >> (8 * i)) & 0xFF));
    };
    auto put16 = [&](std::uint16_t v) {
        f.push_back(char(v & 0xFF));
        f.push_back(char(v >> 8));
    };
    // File size 62 is the 54 header bytes plus 8 pixel bytes. Then come a reserved word, pixel
    // offset 54 and info size 40. Width is 2 and height 1, a positive height meaning bottom-up
    // rows. Planes are 1, bits 32, compression 0 and image size 8, with the remaining fields zero.
    put32(54 + 8);
    put32(0);
    put32(54);
    put32(40);
    put32(2);
    put32(1);
    put16(1);
    put16(32);
    put32(0);
    put32(8);
    put32(0);
    put32(0);
    put32(0);
    put32(0);
    // Written little-endian, each word becomes blue, green, red, alpha bytes. The second pixel is
    // blue 255 with alpha 0x80.
    put32(0xFFFF0000);
    put32(0x800000FF);
    HBITMAP b = LoadBitmapBytes(f);
    ASSERT_TRUE(b);
    EXPECT_TRUE(BitmapHasAlpha(b));
    Canvas c(2, 1);
    DrawBitmap(c.dc, b, 0, 0);
    EXPECT_EQ(GetPixel(c.dc, 0, 0), kRed);
    COLORREF mixed = GetPixel(c.dc, 1, 0);
    EXPECT_NEAR(GetBValue(mixed), 255, 1);
    // Alpha 128 over white leaves red near 255 * (1 - 128/255), about 127.
    EXPECT_NEAR(GetRValue(mixed), 127, 2);  // half blue over white
    DeleteObject(b);
}

TEST_F(Bitmaps, StretchTransparentAndAlphaBlits) {
    HBITMAP b = sample();
    HDC src = CreateCompatibleDC(nullptr);
    HBITMAP old = SelectObject(src, b);
    Canvas c(16, 8);

    // Doubling 4 x 2 to 8 x 4 makes each target pixel read source (x / 2, y / 2). Target (3, 1)
    // reads source (1, 0), which is red, and target (7, 3) reads source (3, 1), which is blue.
    StretchBlt(c.dc, 0, 0, 8, 4, src, 0, 0, 4, 2, SRCCOPY);
    EXPECT_EQ(GetPixel(c.dc, 0, 0), RGB(255, 0, 255));
    EXPECT_EQ(GetPixel(c.dc, 3, 1), kRed);    // source pixel (1, 0) doubled
    EXPECT_EQ(GetPixel(c.dc, 7, 3), kBlue);
    EXPECT_EQ(GetPixel(c.dc, 8, 0), kWhite);  // nothing beyond the target

    // Target (8, 0) maps to source (0, 0), which is magenta and so skipped, while (9, 0) takes red
    // from source (1, 0).
    TransparentBlt(c.dc, 8, 0, 4, 2, src, 0, 0, 4, 2, RGB(255, 0, 255));
    EXPECT_EQ(GetPixel(c.dc, 8, 0), kWhite);  // key colour left out
    EXPECT_EQ(GetPixel(c.dc, 9, 0), kRed);

    // The fields are blend op, flags, constant alpha 128 and alpha format 0, so only the constant
    // alpha applies. Red at 128 over white keeps red at 255 and brings green to about 127.
    BLENDFUNCTION half{AC_SRC_OVER, 0, 128, 0};
    AlphaBlend(c.dc, 12, 4, 4, 2, src, 0, 0, 4, 2, half);
    EXPECT_NEAR(GetGValue(GetPixel(c.dc, 13, 4)), 127, 2);  // red at half over white
    EXPECT_EQ(GetRValue(GetPixel(c.dc, 13, 4)), 255);

    // The program's transparent drawing: the corner colour is the key.
    DrawBitmap(c.dc, b, 0, 6, 4, 2, true);
    EXPECT_EQ(GetPixel(c.dc, 0, 6), kWhite);
    EXPECT_EQ(GetPixel(c.dc, 2, 6), kGreen);

    // The original bitmap is put back before the context and the bitmap are deleted.
    SelectObject(src, old);
    DeleteDC(src);
    DeleteObject(b);
}

TEST_F(Bitmaps, MonochromeMasksFollowTheColoursOfTheContexts) {
    HBITMAP b = sample();
    HDC src = CreateCompatibleDC(nullptr);
    SelectObject(src, b);
    // A mask: white where the source has its background colour.
    HDC maskDC = CreateCompatibleDC(nullptr);
    HBITMAP mask = CreateBitmap(4, 2, 1, 1, nullptr);
    SelectObject(maskDC, mask);
    // When colour is copied to monochrome, pixels equal to the source background colour become
    // white and all others black. Magenta (0, 0) therefore turns white and red (1, 0) turns black.
    SetBkColor(src, RGB(255, 0, 255));
    BitBlt(maskDC, 0, 0, 4, 2, src, 0, 0, SRCCOPY);
    EXPECT_EQ(GetPixel(maskDC, 0, 0), kWhite);
    EXPECT_EQ(GetPixel(maskDC, 1, 0), RGB(0, 0, 0));

    // Drawn on colour, black takes the text colour and white the background.
    Canvas c(4, 2);
    SetTextColor(c.dc, kGreen);
    SetBkColor(c.dc, kBlue);
    // When monochrome is copied to colour, white takes the target background colour (blue) and
    // black the text colour (green).
    BitBlt(c.dc, 0, 0, 4, 2, maskDC, 0, 0, SRCCOPY);
    EXPECT_EQ(GetPixel(c.dc, 0, 0), kBlue);
    EXPECT_EQ(GetPixel(c.dc, 1, 0), kGreen);
    DeleteDC(maskDC);
    DeleteDC(src);
    DeleteObject(mask);
    DeleteObject(b);
}

// ---- contexts over other paint devices ---------------------------------------------------------

TEST_F(KitTest, DeviceContextKeepsOnePainterForTheDeviceAndReportsItsMetrics) {
    QImage page(800, 600, QImage::Format_RGB32);
    page.fill(Qt::white);
    // 11811 dots per metre times 0.0254 metres per inch is about 300.
    page.setDotsPerMeterX(11811);  // 300 dpi
    page.setDotsPerMeterY(11811);
    auto surface = std::make_shared<gdi::DeviceSurface>(&page, QPoint(25, 30));
    HDC dc = gdi::createSurfaceDC(surface);
    ASSERT_TRUE(dc);
    EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 800);
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 300);
    EXPECT_EQ(GetDeviceCaps(dc, PHYSICALOFFSETX), 25);
    // HORZSIZE is in millimetres: 800 / 300 inches times 25.4 gives about 67.7.
    EXPECT_NEAR(GetDeviceCaps(dc, HORZSIZE), 68, 1);  // 800 / 300 inches

    HBRUSH red = CreateSolidBrush(kRed);
    RECT r{10, 10, 20, 20};
    // Clipping to x < 15 limits the fill of columns 10 to 19 to columns 10 to 14. Clearing the
    // clip and moving the viewport origin by 100 puts the second fill at columns 110 to 119.
    IntersectClipRect(dc, 0, 0, 15, 600);
    EXPECT_TRUE(FillRect(dc, &r, red));
    SelectClipRgn(dc, nullptr);
    SetViewportOrgEx(dc, 100, 0, nullptr);
    EXPECT_TRUE(FillRect(dc, &r, red));
    DeleteObject(red);
    surface->finish();
    // After finish, drawing fails, so the black fill never reaches the page.
    EXPECT_FALSE(FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))));  // the page is done
    DeleteDC(dc);

    // QImage::pixel returns 0xAARRGGBB, and the mask drops the alpha byte.
    auto c = [&](int x, int y) { return page.pixel(x, y) & 0xFFFFFF; };
    EXPECT_EQ(c(12, 12), 0xFF0000u);
    EXPECT_EQ(c(16, 12), 0xFFFFFFu);  // clipped
    EXPECT_EQ(c(112, 12), 0xFF0000u);  // origin moved, clip gone
}

TEST_F(KitTest, PatternBrushesTileFromTheBrushOrigin) {
    // A 2 x 2 checker with red at (0, 0) and (1, 1) and blue at (1, 0) and (0, 1). Tiling repeats
    // it every two pixels, so (2, 2) matches (0, 0) and (3, 0) matches (1, 0).
    const std::uint32_t px[4] = {0xFFFF0000, 0xFF0000FF, 0xFF0000FF, 0xFFFF0000};
    HBITMAP tile = CreateBitmap(2, 2, 1, 32, px);
    HBRUSH pattern = CreatePatternBrush(tile);
    DeleteObject(tile);  // the brush keeps its own copy
    ASSERT_TRUE(pattern);
    Canvas c(8, 8);
    RECT all{0, 0, 8, 8};
    FillRect(c.dc, &all, pattern);
    EXPECT_EQ(GetPixel(c.dc, 0, 0), kRed);
    EXPECT_EQ(GetPixel(c.dc, 0, 0), GetPixel(c.dc, 2, 2));
    EXPECT_EQ(GetPixel(c.dc, 1, 0), GetPixel(c.dc, 3, 0));
    EXPECT_NE(GetPixel(c.dc, 0, 0), GetPixel(c.dc, 1, 0));
    COLORREF first = GetPixel(c.dc, 0, 0);
    // A brush origin of (1, 0) shifts the tiling one pixel right, so column 1 now shows the colour
    // column 0 had.
    SetBrushOrgEx(c.dc, 1, 0, nullptr);
    FillRect(c.dc, &all, pattern);
    EXPECT_EQ(GetPixel(c.dc, 1, 0), first);
    DeleteObject(pattern);
}

TEST_F(Bitmaps, IconsKeepTransparency) {
    HBITMAP b = sample();
    fs::create_directories(dir / "icons");
    ASSERT_TRUE(SaveBitmapFile(b, (dir / "icons" / "azienda.bmp").string()));
    DeleteObject(b);
    SetResourceDir(dir.string());
    // Icon names resolve to icons/<name>.bmp in the resource folder. The corner colour of the
    // bitmap is drawn as transparent.
    HICON icon = LoadIcon("AZIENDA");
    ASSERT_TRUE(icon);
    Canvas c(4, 2);
    DrawIcon(c.dc, 0, 0, icon);
    EXPECT_EQ(GetPixel(c.dc, 0, 0), kWhite);  // the corner colour is transparent
    EXPECT_EQ(GetPixel(c.dc, 1, 0), kRed);
    EXPECT_TRUE(DestroyIcon(icon));
    EXPECT_FALSE(LoadIcon("NONE"));
    HICON app = DefaultAppIcon();
    // The test reads the size of the default icon by passing its handle to BitmapSize.
    EXPECT_EQ(BitmapSize(reinterpret_cast<HBITMAP>(app)), (SIZE{32, 32}));
    DestroyIcon(app);
}

TEST_F(KitTest, NativeControlsTakeTheFontSentToThem) {
    HWND top = keep(CreateWindowEx(0, "#32770", "", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, 0));
    HWND edit = CreateWindowEx(0, "EDIT", "", WS_CHILD | WS_VISIBLE, 5, 5, 150, 24, top, 1);
    // A negative height asks for a character height of 17 pixels, and this request appears as
    // pixelSize 17.
    HFONT f = CreateFont(-17, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, "Times New Roman");
    SendMessage(edit, WM_SETFONT, reinterpret_cast<WPARAM>(f), 1);
    QFont shown = widgetOf(edit)->font();
    // Checked against the family the control actually shows, which differs from the requested face
    // name.
    EXPECT_EQ(shown.family(), "Liberation Serif");
    EXPECT_EQ(shown.pixelSize(), 17);
    EXPECT_TRUE(shown.bold());
    DeleteObject(f);
}

}  // namespace
