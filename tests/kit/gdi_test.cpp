// Drawing: objects, memory contexts, shapes and their pixels, text and its
// extents, DrawText layout, the recording context, code pages of fonts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/font.h"
#include "kit/gdi.h"
#include "kit/gdi_paint.h"
#include "kit/gdi_record.h"
#include "kit/window.h"
#include "rt/codepage.h"

namespace ctb::kit {
namespace {

// Checks the kit's drawing calls by drawing and then reading back pixels, metrics, return values
// or logged records. The Gdi fixture runs InitApplication once for the suite, and the Recording
// fixture inherits that step. MemDC gives each pixel test its own memory context backed by a
// bitmap that starts white, and px reads single pixels from it for comparison with the colour
// constants below. Recording tests draw into a 400 by 300 recording context that adds a DrawRecord
// to a DrawLog for each drawing call. GrabDC still returns that context's pixels, so a test can
// check both the log and the picture.
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);

class Gdi : public ::testing::Test {
protected:
    // Static and run once before the suite's first test, so fonts and system colours are available
    // to every test, including the Recording tests that derive from this fixture.
    static void SetUpTestSuite() { InitApplication(); }
};

// A memory context with a white colour bitmap of its own.
struct MemDC {
    HDC dc = nullptr;
    HBITMAP bmp = nullptr;
    HGDIOBJ old = nullptr;
    // The bitmap is made compatible with the new memory context. Selecting it stores the context's
    // default bitmap in old, and filling it with the white stock brush makes every untouched pixel
    // read kWhite, which most pixel assertions depend on.
    MemDC(int w, int h) {
        dc = CreateCompatibleDC(nullptr);
        bmp = CreateCompatibleBitmap(dc, w, h);
        old = SelectObject(dc, static_cast<HGDIOBJ>(bmp));
        RECT all{0, 0, w, h};
        FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    }
    // Reselects the default bitmap first so bmp is no longer selected when it is deleted, then
    // deletes the context itself.
    ~MemDC() {
        SelectObject(dc, old);
        DeleteObject(bmp);
        DeleteDC(dc);
    }
    // Reading outside the bitmap gives CLR_INVALID, as the flood fill test checks at x 20 of a
    // 20-pixel-wide context.
    COLORREF px(int x, int y) const { return GetPixel(dc, x, y); }
};

// A negative height asks for the em height in pixels, while a positive one asks for the cell
// height, as the metrics test shows. The caller owns the returned font and must delete it.
HFONT arial(int height, BYTE charset = ANSI_CHARSET, int weight = FW_NORMAL) {
    return CreateFont(height, 0, 0, 0, weight, 0, 0, 0, charset, 0, 0, 0, 0, "Arial");
}

// ---- objects and contexts ------------------------------------------------------------------

TEST_F(Gdi, SelectObjectAnswersThePreviousObjectAndStaleHandlesAreRefused) {
    MemDC m(10, 10);
    HFONT f1 = arial(-12), f2 = arial(-20);
    // The first selection hands back the font the context started with. It is kept so it can be
    // reselected before f1 is deleted.
    HFONT first = SelectObject(m.dc, f1);
    EXPECT_NE(first, nullptr);  // the context's default font
    EXPECT_EQ(SelectObject(m.dc, f2), f1);
    EXPECT_EQ(GetCurrentObject(m.dc, OBJ_FONT), static_cast<HGDIOBJ>(f2));

    // A font deleted while selected keeps working in that context.
    EXPECT_TRUE(DeleteObject(f2));
    // A type of 0 marks the handle as no longer a live object. The context can still measure text
    // because f2 stays selected in it.
    EXPECT_EQ(GetObjectType(f2), 0u);
    EXPECT_GT(GetTextExtent(m.dc, "abc").cx, 0);
    SelectObject(m.dc, first);
    DeleteObject(f1);

    // Stock objects survive deletion; a deleted context is refused.
    HGDIOBJ white = GetStockObject(WHITE_BRUSH);
    // DeleteObject reports success on a stock brush, yet the handle still reads back as a brush
    // afterwards.
    EXPECT_TRUE(DeleteObject(white));
    EXPECT_EQ(GetObjectType(white), UINT(OBJ_BRUSH));
    HDC gone = CreateCompatibleDC(nullptr);
    DeleteDC(gone);
    // Calls on a deleted context fail: TextOut returns false and SetTextColor returns CLR_INVALID.
    // An integer that was never handed out as a handle has object type 0.
    EXPECT_FALSE(TextOut(gone, 0, 0, "x"));
    EXPECT_EQ(SetTextColor(gone, kRed), CLR_INVALID);
    EXPECT_EQ(GetObjectType(reinterpret_cast<HGDIOBJ>(std::uintptr_t(12345))), 0u);
}

TEST_F(Gdi, MemoryContextsAnswerTheScreensCapabilities) {
    MemDC m(10, 10);
    // A memory context created without a device reports the screen's size and 96 pixels per
    // logical inch. The screen context from GetDC(nullptr) reports the same size, and releasing it
    // returns 1.
    EXPECT_EQ(GetDeviceCaps(m.dc, HORZRES), GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(GetDeviceCaps(m.dc, VERTRES), GetSystemMetrics(SM_CYSCREEN));
    EXPECT_EQ(GetDeviceCaps(m.dc, LOGPIXELSY), 96);
    HDC screen = GetDC(nullptr);
    EXPECT_EQ(GetDeviceCaps(screen, HORZRES), GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(ReleaseDC(nullptr, screen), 1);
}

TEST_F(Gdi, BitmapSelectedInOneMemoryContextAtATime) {
    HDC a = CreateCompatibleDC(nullptr), b = CreateCompatibleDC(nullptr);
    HBITMAP bmp = CreateCompatibleBitmap(a, 4, 4);
    // The first selection returns a's default bitmap. While a holds bmp, b's attempt returns
    // nullptr; after a takes back oldA, b accepts bmp.
    HBITMAP oldA = SelectObject(a, bmp);
    EXPECT_NE(oldA, nullptr);
    EXPECT_EQ(SelectObject(b, bmp), nullptr);
    SelectObject(a, oldA);
    EXPECT_NE(SelectObject(b, bmp), nullptr);
    DeleteDC(a);
    DeleteDC(b);
    DeleteObject(bmp);
}

TEST_F(Gdi, SaveDCAndRestoreDC) {
    MemDC m(4, 4);
    SetTextColor(m.dc, kRed);
    SetBkMode(m.dc, TRANSPARENT);
    // SaveDC returns the level to restore. RestoreDC brings back the text colour, background mode
    // and viewport origin from that level, and a second restore to the same level fails because
    // that state has already been removed.
    int level = SaveDC(m.dc);
    SetTextColor(m.dc, kBlue);
    SetBkMode(m.dc, OPAQUE);
    SetViewportOrgEx(m.dc, 5, 5, nullptr);
    EXPECT_TRUE(RestoreDC(m.dc, level));
    EXPECT_EQ(GetTextColor(m.dc), kRed);
    EXPECT_EQ(GetBkMode(m.dc), TRANSPARENT);
    POINT org;
    GetViewportOrgEx(m.dc, &org);
    EXPECT_EQ(org, (POINT{0, 0}));
    EXPECT_FALSE(RestoreDC(m.dc, level));  // already popped
}

TEST_F(Gdi, LogicalObjectsReadBack) {
    // Escapement is in tenths of a degree, so 900 is stored unchanged. The arguments that follow
    // set bold, italic, underline and the OEM character set, and each reads back through
    // GetObject.
    HFONT f = CreateFont(-15, 0, 900, 0, FW_BOLD, 1, 1, 0, OEM_CHARSET, 0, 0, 0, FF_MODERN, "Lucida Console");
    LOGFONT lf;
    ASSERT_TRUE(GetObject(f, lf));
    EXPECT_EQ(lf.lfHeight, -15);
    EXPECT_EQ(lf.lfEscapement, 900);
    EXPECT_EQ(lf.lfWeight, FW_BOLD);
    EXPECT_EQ(lf.lfItalic, 1);
    EXPECT_EQ(lf.lfUnderline, 1);
    EXPECT_EQ(lf.lfCharSet, OEM_CHARSET);
    EXPECT_EQ(lf.lfFaceName, "Lucida Console");
    DeleteObject(f);

    // A pen width of 0 reads back as 1.
    HPEN pen = CreatePen(PS_DOT, 0, kBlue);
    LOGPEN lp;
    ASSERT_TRUE(GetObject(pen, lp));
    EXPECT_EQ(lp.lopnStyle, UINT(PS_DOT));
    EXPECT_EQ(lp.lopnWidth.x, 1);
    EXPECT_EQ(lp.lopnColor, kBlue);
    DeleteObject(pen);

    // Without initial bits, the bitmap still reports the requested width and height.
    HBITMAP bmp = CreateBitmap(7, 3, 1, 32, nullptr);
    BITMAP bm;
    ASSERT_TRUE(GetObject(bmp, bm));
    EXPECT_EQ(bm.bmWidth, 7);
    EXPECT_EQ(bm.bmHeight, 3);
    DeleteObject(bmp);
}

// ---- shapes and pixels -----------------------------------------------------------------------

TEST_F(Gdi, RectangleOutlinesWithThePenAndFillsWithTheBrushRightAndBottomExcluded) {
    MemDC m(20, 20);
    HBRUSH red = CreateSolidBrush(kRed);
    HBRUSH old = SelectObject(m.dc, red);
    // The default black pen outlines columns and rows 2 through 9, and the red brush fills inside
    // that outline. Column and row 10, the right and bottom coordinates passed in, stay white.
    Rectangle(m.dc, 2, 2, 10, 10);
    EXPECT_EQ(m.px(2, 2), kBlack);
    EXPECT_EQ(m.px(9, 9), kBlack);
    EXPECT_EQ(m.px(9, 2), kBlack);
    EXPECT_EQ(m.px(5, 5), kRed);
    EXPECT_EQ(m.px(10, 10), kWhite);
    EXPECT_EQ(m.px(10, 5), kWhite);

    // Without a pen the figure is one pixel smaller.
    SelectObject(m.dc, static_cast<HPEN>(GetStockObject(NULL_PEN)));
    // With the null pen only the brush paints, covering 12 through 14. A pen outline would have
    // reached 15.
    Rectangle(m.dc, 12, 12, 16, 16);
    EXPECT_EQ(m.px(12, 12), kRed);
    EXPECT_EQ(m.px(14, 14), kRed);
    EXPECT_EQ(m.px(15, 15), kWhite);
    SelectObject(m.dc, old);
    DeleteObject(red);
}

TEST_F(Gdi, LineToLeavesOutTheEndPointAndMovesThePosition) {
    MemDC m(20, 20);
    // The line from x 0 to 10 paints 0 through 9. The current position becomes (10,5), so the next
    // LineTo starts by painting that pixel and ends at row 14.
    MoveToEx(m.dc, 0, 5, nullptr);
    LineTo(m.dc, 10, 5);
    EXPECT_EQ(m.px(0, 5), kBlack);
    EXPECT_EQ(m.px(9, 5), kBlack);
    EXPECT_EQ(m.px(10, 5), kWhite);
    LineTo(m.dc, 10, 15);
    EXPECT_EQ(m.px(10, 5), kBlack);  // start of the second line
    EXPECT_EQ(m.px(10, 14), kBlack);
    EXPECT_EQ(m.px(10, 15), kWhite);
    POINT pos;
    GetCurrentPositionEx(m.dc, &pos);
    EXPECT_EQ(pos, (POINT{10, 15}));
}

TEST_F(Gdi, FillsFramesEllipsesAndClipping) {
    MemDC m(30, 30);
    HBRUSH blue = CreateSolidBrush(kBlue);
    // FillRect leaves out the right and bottom coordinates, so only 5 through 7 turn blue.
    RECT r{5, 5, 8, 8};
    FillRect(m.dc, &r, blue);
    EXPECT_EQ(m.px(5, 5), kBlue);
    EXPECT_EQ(m.px(7, 7), kBlue);
    EXPECT_EQ(m.px(8, 8), kWhite);

    RECT f{10, 10, 15, 15};
    // FrameRect draws a one-pixel border with the brush, here at columns 10 and 14, and leaves the
    // inside untouched.
    FrameRect(m.dc, &f, blue);
    EXPECT_EQ(m.px(10, 12), kBlue);
    EXPECT_EQ(m.px(14, 12), kBlue);
    EXPECT_EQ(m.px(12, 12), kWhite);

    // A system colour index + 1 stands for its brush.
    RECT s{0, 25, 2, 27};
    // The brush argument is the system colour index plus one, not a created brush, so the fill
    // takes the button-face system colour.
    FillRect(m.dc, &s, reinterpret_cast<HBRUSH>(std::uintptr_t(COLOR_BTNFACE + 1)));
    EXPECT_EQ(m.px(0, 25), GetSysColor(COLOR_BTNFACE));

    HBRUSH old = SelectObject(m.dc, blue);
    // The blue brush fills the ellipse inside the box from 16 to 30 by 0 to 14. Its centre (23,7)
    // turns blue, while the box's corner lies outside the curve.
    Ellipse(m.dc, 16, 0, 30, 14);
    EXPECT_EQ(m.px(23, 7), kBlue);
    EXPECT_EQ(m.px(16, 0), kWhite);  // corner outside the ellipse

    // Clipping to 0..2 lets the full-size black fill reach only those pixels, and GetClipBox
    // reports the same box. SelectClipRgn with nullptr then removes the clip.
    IntersectClipRect(m.dc, 0, 0, 3, 3);
    RECT big{0, 0, 30, 30};
    FillRect(m.dc, &big, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    EXPECT_EQ(m.px(2, 2), kBlack);
    EXPECT_EQ(m.px(3, 3), kWhite);
    RECT box;
    GetClipBox(m.dc, &box);
    EXPECT_EQ(box, (RECT{0, 0, 3, 3}));
    SelectClipRgn(m.dc, nullptr);
    SelectObject(m.dc, old);
    DeleteObject(blue);
}

TEST_F(Gdi, InversionsUndoThemselves) {
    MemDC m(12, 12);
    RECT r{1, 1, 11, 11};
    // Inverting white gives black, and inverting the same rectangle again gives white back.
    InvertRect(m.dc, &r);
    EXPECT_EQ(m.px(5, 5), kBlack);
    InvertRect(m.dc, &r);
    EXPECT_EQ(m.px(5, 5), kWhite);

    // The focus frame is dotted, so the ten top-row pixels from 1 to 10 hold five dark ones, and
    // the inside stays white. Drawing the frame again removes it completely.
    DrawFocusRect(m.dc, &r);
    int dark = 0;
    for (int x = 1; x < 11; ++x) dark += m.px(x, 1) == kBlack;
    EXPECT_EQ(dark, 5);  // dotted: every other pixel
    EXPECT_EQ(m.px(5, 5), kWhite);
    DrawFocusRect(m.dc, &r);
    for (int x = 0; x < 12; ++x) EXPECT_EQ(m.px(x, 1), kWhite);
}

TEST_F(Gdi, GradientsAndEdges) {
    MemDC m(40, 40);
    // With true the gradient runs top to bottom over 40 rows. Row 0 is black, row 20 has about 128
    // of red, and row 39 is above 240.
    GradientFillRect(m.dc, RECT{0, 0, 10, 40}, kBlack, kWhite, true);
    EXPECT_EQ(m.px(5, 0), kBlack);
    EXPECT_NEAR(GetRValue(m.px(5, 20)), 128, 1);  // halfway: 20 of 40 rows
    EXPECT_GT(GetRValue(m.px(5, 39)), 240);

    // Vertex channels are 16-bit, and the test expects 0xFF00 to give a full 8-bit red. The
    // horizontal fill runs from red at x 10 to blue at x 30, so column 10 is exactly red and
    // column 29 is nearly blue.
    TRIVERTEX v[2] = {{10, 0, 0xFF00, 0, 0, 0}, {30, 10, 0, 0, 0xFF00, 0}};
    GRADIENT_RECT gr{0, 1};
    GradientFill(m.dc, v, 2, &gr, 1, GRADIENT_FILL_RECT_H);
    EXPECT_EQ(m.px(10, 5), kRed);
    EXPECT_GT(GetBValue(m.px(29, 5)), 240);

    RECT e{10, 20, 30, 40};
    // The raised edge draws an outer ring (light top-left, dark shadow bottom-right) and an inner
    // ring (highlight and shadow), then fills the middle with the button face. BF_ADJUST shrinks e
    // by those two rings: 10,20,30,40 becomes 12,22,28,38.
    DrawEdge(m.dc, &e, EDGE_RAISED, BF_RECT | BF_MIDDLE | BF_ADJUST);
    EXPECT_EQ(m.px(10, 20), GetSysColor(COLOR_3DLIGHT));
    EXPECT_EQ(m.px(29, 39), GetSysColor(COLOR_3DDKSHADOW));
    EXPECT_EQ(m.px(11, 21), GetSysColor(COLOR_BTNHIGHLIGHT));
    EXPECT_EQ(m.px(28, 38), GetSysColor(COLOR_BTNSHADOW));
    EXPECT_EQ(m.px(20, 30), GetSysColor(COLOR_BTNFACE));
    EXPECT_EQ(e, (RECT{12, 22, 28, 38}));
}

TEST_F(Gdi, FloodFillAndPixels) {
    MemDC m(20, 20);
    // With the null brush, Rectangle draws only the black outline.
    SelectObject(m.dc, static_cast<HBRUSH>(GetStockObject(NULL_BRUSH)));
    Rectangle(m.dc, 2, 2, 12, 12);  // black outline, white inside
    HBRUSH red = CreateSolidBrush(kRed);
    HBRUSH old = SelectObject(m.dc, red);
    // The fill starts inside the box and spreads until it meets black pixels, using the selected
    // red brush. The outline and everything beyond it keep their colours.
    EXPECT_TRUE(FloodFill(m.dc, 5, 5, kBlack));
    EXPECT_EQ(m.px(3, 3), kRed);
    EXPECT_EQ(m.px(10, 10), kRed);
    EXPECT_EQ(m.px(2, 2), kBlack);
    EXPECT_EQ(m.px(15, 15), kWhite);  // outside the border
    // SetPixel returns the colour it actually set.
    EXPECT_EQ(SetPixel(m.dc, 19, 19, kBlue), kBlue);
    EXPECT_EQ(m.px(19, 19), kBlue);
    EXPECT_EQ(GetPixel(m.dc, 20, 0), CLR_INVALID);
    SelectObject(m.dc, old);
    DeleteObject(red);
}

TEST_F(Gdi, ScrollDCMovesPixelsAndReportsTheUncoveredStrip) {
    MemDC m(10, 10);
    SetPixel(m.dc, 3, 5, kRed);
    RECT uncovered;
    // The region is created empty so that ScrollDC can fill it with the uncovered area.
    HRGN rgn = CreateRectRgn(0, 0, 0, 0);
    // Scrolling by -2 moves content up two rows, so the red pixel goes from row 5 to row 3. The
    // bottom two rows, 8 and 9, are left uncovered, and both the rectangle and the region's box
    // report them.
    ASSERT_TRUE(ScrollDC(m.dc, 0, -2, nullptr, nullptr, rgn, &uncovered));
    EXPECT_EQ(m.px(3, 3), kRed);
    EXPECT_EQ(uncovered, (RECT{0, 8, 10, 10}));
    RECT box;
    GetRgnBox(rgn, &box);
    EXPECT_EQ(box, uncovered);
    DeleteObject(rgn);
}

// ---- text ------------------------------------------------------------------------------------

TEST_F(Gdi, TextExtentsAreStableAndAddUpCharacterByCharacter) {
    std::vector<SIZE> runs;
    // Each pass uses a fresh context and a fresh font. The long string must measure the same in
    // all three passes, which shows the widths do not depend on a particular context or font
    // handle.
    for (int i = 0; i < 3; ++i) {
        MemDC m(10, 10);
        HFONT f = arial(-13);
        HFONT old = SelectObject(m.dc, f);
        runs.push_back(GetTextExtent(m.dc, "Prima Nota AVWAY 1.234,56"));
        // No kerning: a pair measures as its two characters.
        EXPECT_EQ(GetTextExtent(m.dc, "AV").cx, GetTextExtent(m.dc, "A").cx + GetTextExtent(m.dc, "V").cx);
        EXPECT_EQ(GetTextExtent(m.dc, "").cx, 0);
        SelectObject(m.dc, old);
        DeleteObject(f);
    }
    EXPECT_EQ(runs[0], runs[1]);
    EXPECT_EQ(runs[1], runs[2]);
    EXPECT_GT(runs[0].cx, 100);
}

// A font measures numbers (amounts, dates, codes) and texts of the first 256
// characters from their characters' advances once it has checked its first
// ones against shaping: the widths are those shaping gives, at screen and
// printer sizes alike, ligatures, accented letters and characters beyond
// the first 256 included.
TEST_F(Gdi, NumbersMeasureAsShapedOnceTheFontStopsChecking) {
    // Builds 240 strings from i: plain integers, negative amounts with a decimal comma, grouped
    // amounts and date-like strings with spaces and a percent sign.
    std::vector<std::string> numbers;
    for (int i = 0; i < 60; ++i) {
        const long v = (i * 7919L * 7919L) % 100000000L;
        numbers.push_back(std::to_string(v));
        numbers.push_back("-" + std::to_string(v / 100) + "," + std::to_string(10 + i));
        numbers.push_back(std::to_string(v % 1000) + "." + std::to_string(100 + i) + ".000,00");
        numbers.push_back(std::to_string(1 + i % 28) + "-0" + std::to_string(1 + i % 9) + "-2026  " +
                          std::to_string(i) + " %");
    }
    // Accented and symbol words go through cp1252 so that they are Windows-1252 bytes, which is
    // how an ANSI font reads its text. The list also covers ligature pairs, kerning pairs, a tab
    // and surrounding blanks.
    const std::vector<std::string> words = {
        "fi", "ffi", "fl", "Ufficio affitti fiscali", "AVWAY Te Yo LT", ctb::cp1252("Città più perché Forlì"),
        ctb::cp1252("€ 1.234,56 – «RIPORTO»"), "GIROCONTO FATTURA N. 12/2026", "a\tb", "  blanks  ", "x"};
    // Three faces, five heights and two weights make 30 combinations, and each repeats the whole
    // comparison.
    for (const char* face : {"Arial", "Courier New", "Times New Roman"})
        for (int height : {-8, -13, -37, -75, -113})
            for (int weight : {FW_NORMAL, FW_BOLD}) {
                MemDC m(10, 10);
                // The lambda creates identical fonts, so any difference in width can only come
                // from how much text a font has already measured.
                auto font = [&] { return CreateFont(height, 0, 0, 0, weight, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, face); };
                HFONT hot = font();
                HGDIOBJ old = SelectObject(m.dc, hot);
                // Six hundred measurements are made first, so the widths recorded next come from a
                // font well past its first texts.
                for (int i = 0; i < 300; ++i) (void)GetTextExtent(m.dc, std::to_string(i * 7919 % 100000) + ",00");
                for (int i = 0; i < 300; ++i) (void)GetTextExtent(m.dc, "Riga " + std::to_string(i * 7919 % 100000));
                std::vector<long> measured;
                for (const std::string& n : numbers) measured.push_back(GetTextExtent(m.dc, n).cx);
                std::vector<long> measuredWords;
                for (const std::string& w : words) measuredWords.push_back(GetTextExtent(m.dc, w).cx);
                SelectObject(m.dc, old);
                DeleteObject(hot);
                // Stepping by five compares 48 of the 240 numbers. Each uses a brand-new font that
                // has measured nothing before, and that font is deleted straight afterwards.
                for (size_t i = 0; i < numbers.size(); i += 5) {
                    HFONT fresh = font();   // its first text is shaped
                    old = SelectObject(m.dc, fresh);
                    EXPECT_EQ(measured[i], GetTextExtent(m.dc, numbers[i]).cx) << face << " " << height << " " << numbers[i];
                    SelectObject(m.dc, old);
                    DeleteObject(fresh);
                }
                for (size_t i = 0; i < words.size(); ++i) {
                    HFONT fresh = font();
                    old = SelectObject(m.dc, fresh);
                    EXPECT_EQ(measuredWords[i], GetTextExtent(m.dc, words[i]).cx) << face << " " << height << " " << words[i];
                    SelectObject(m.dc, old);
                    DeleteObject(fresh);
                }
            }
}

TEST_F(Gdi, TextMetricsFollowTheFontHeight) {
    MemDC m(10, 10);
    HFONT em = arial(-13);
    HFONT old = SelectObject(m.dc, em);
    TEXTMETRIC tm;
    ASSERT_TRUE(GetTextMetrics(m.dc, &tm));
    // Arial's metrics, which its stand-in shares: cell 15 for a 13-pixel em.
    EXPECT_EQ(tm.tmHeight, 15);
    EXPECT_EQ(tm.tmAscent + tm.tmDescent, tm.tmHeight);
    EXPECT_EQ(tm.tmInternalLeading, 2);
    // The same widths as Arial on the platform the layouts were made on:
    // the weighted average of the letters, and whole-pixel advances.
    EXPECT_EQ(tm.tmAveCharWidth, 6);
    EXPECT_EQ(GetTextExtent(m.dc, "Prima Nota").cx, 65);
    EXPECT_EQ(GetTextExtent(m.dc, "0").cx, 7);
    EXPECT_EQ(GetTextExtent(m.dc, "x").cy, tm.tmHeight);
    // Bit 1 of the pitch-and-family byte set means variable pitch, and it is clear for the
    // monospaced face below.
    EXPECT_TRUE(tm.tmPitchAndFamily & 1);  // variable pitch

    // The second argument sets the character width, and a width of 3 makes the same text measure
    // under 50 pixels instead of 65.
    HFONT narrow = CreateFont(-13, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
    SelectObject(m.dc, narrow);
    EXPECT_LT(GetTextExtent(m.dc, "Prima Nota").cx, 50);  // lfWidth asks for a narrower face
    DeleteObject(narrow);

    HFONT cell = arial(16);  // a positive height is the cell
    SelectObject(m.dc, cell);
    GetTextMetrics(m.dc, &tm);
    EXPECT_NEAR(tm.tmHeight, 16, 1);

    HFONT mono = CreateFont(-12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "Courier New");
    SelectObject(m.dc, mono);
    GetTextMetrics(m.dc, &tm);
    EXPECT_FALSE(tm.tmPitchAndFamily & 1);
    // In a fixed-pitch face, four narrow letters and four wide letters have the same advance.
    EXPECT_EQ(GetTextExtent(m.dc, "iiii").cx, GetTextExtent(m.dc, "WWWW").cx);
    char face[32];
    GetTextFace(m.dc, 32, face);
    // GetTextFace returns the face name that was asked for, not the installed family it maps to.
    EXPECT_STREQ(face, "Courier New");
    SelectObject(m.dc, old);
    DeleteObject(em);
    DeleteObject(cell);
    DeleteObject(mono);
}

TEST_F(Gdi, FaceNamesMapToInstalledFontsWithTheSameMetrics) {
    struct Case {
        const char* face;
        BYTE pitch;
        const char* family;
    };
    const Case cases[] = {
        {"Arial", 0, "Liberation Sans"},
        {"ARIAL", 0, "Liberation Sans"},
        {"Times New Roman", 0, "Liberation Serif"},
        {"Courier New", 0, "Liberation Mono"},
        {"Courier", 0, "Liberation Mono"},
        {"Lucida Console", 0, "Liberation Mono"},
        {"Tahoma", 0, "Liberation Sans"},
        {"MS Sans Serif", 0, "Liberation Sans"},
        {"Verdana", 0, "DejaVu Sans"},
        {"", 0, "Liberation Sans"},
        {"No Such Face", FF_ROMAN, "Liberation Serif"},
        {"No Such Face", FIXED_PITCH, "Liberation Mono"},
        {"No Such Face", FF_SWISS, "Liberation Sans"},
        {"DejaVu Sans Mono", 0, "DejaVu Sans Mono"},  // installed: kept
    };
    // Mapping ignores the case of the name. An empty or unknown name falls back on the pitch and
    // family bits in pitch, and a family that is already installed is kept as it is.
    for (const auto& c : cases) EXPECT_EQ(MappedFontFamily(c.face, c.pitch), c.family) << c.face;
}

TEST_F(Gdi, TextOutAlignsOnTheReferencePointAndPaintsTheBackgroundWhenOpaque) {
    MemDC m(200, 40);
    HFONT f = arial(-13);
    HFONT old = SelectObject(m.dc, f);
    SIZE ext = GetTextExtent(m.dc, "Totale");
    SetBkColor(m.dc, kBlue);
    SetBkMode(m.dc, OPAQUE);
    // With TA_RIGHT the x of 150 becomes the right edge, so the opaque background spans from 150 -
    // cx to 149, over cy rows from y 5.
    SetTextAlign(m.dc, TA_RIGHT | TA_TOP);
    TextOut(m.dc, 150, 5, "Totale");
    // The blue box ends at the reference point and is as wide as the text.
    EXPECT_EQ(m.px(149, 5), kBlue);
    EXPECT_EQ(m.px(150, 5), kWhite);
    EXPECT_EQ(m.px(150 - ext.cx, 5 + ext.cy - 1), kBlue);
    EXPECT_EQ(m.px(150 - ext.cx - 1, 5), kWhite);

    SetBkMode(m.dc, TRANSPARENT);
    SetTextAlign(m.dc, TA_LEFT | TA_TOP);
    TextOut(m.dc, 0, 22, "Totale");
    // Counts pixels inside the text's extent: none may be blue in transparent mode, and more than
    // ten dark ones show that glyphs were painted.
    int blue = 0, dark = 0;
    for (int y = 22; y < 22 + ext.cy; ++y)
        for (int x = 0; x < ext.cx; ++x) {
            COLORREF c = m.px(x, y);
            blue += c == kBlue;
            dark += GetRValue(c) < 128;
        }
    EXPECT_EQ(blue, 0);
    EXPECT_GT(dark, 10);

    // TA_UPDATECP draws at the current position and advances it.
    SetTextAlign(m.dc, TA_UPDATECP);
    MoveToEx(m.dc, 3, 0, nullptr);
    TextOut(m.dc, 0, 0, "Tot");
    POINT pos;
    GetCurrentPositionEx(m.dc, &pos);
    EXPECT_EQ(pos.x, 3 + GetTextExtent(m.dc, "Tot").cx);
    SelectObject(m.dc, old);
    DeleteObject(f);
}

// ---- the recording context and DrawText ------------------------------------------------------

class Recording : public Gdi {
protected:
    // Text and shapes are measured with the -13 em font selected here, which the WSay test checks
    // is back in place after calls that use their own font.
    void SetUp() override {
        dc = CreateRecordingDC(&log, 400, 300);
        font = arial(-13);
        SelectObject(dc, font);
    }
    // The context is deleted before the font that is still selected in it.
    void TearDown() override {
        DeleteDC(dc);
        DeleteObject(font);
    }
    // Collects one DrawRecord for each drawing call on dc. MoveToEx adds nothing, which is why the
    // next test expects four records.
    DrawLog log;
    HDC dc = nullptr;
    HFONT font = nullptr;
};

TEST_F(Recording, LogsTextWithPositionFontAndBytesAndShapesInDeviceCoordinates) {
    // The viewport origin (10,20) is added to every logical point. So text at (5,6) is logged at
    // (15,26), the rectangle at 10,20,60,50, and the line at (11,22) to (50,22).
    SetViewportOrgEx(dc, 10, 20, nullptr);
    TextOut(dc, 5, 6, "Saldo");
    Rectangle(dc, 0, 0, 50, 30);
    MoveToEx(dc, 1, 2, nullptr);
    LineTo(dc, 40, 2);
    RECT r{0, 0, 10, 10};
    FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));

    ASSERT_EQ(log.records().size(), 4u) << log.dump();
    const DrawRecord& t = log.records()[0];
    EXPECT_EQ(t.kind, DrawRecord::Kind::Text);
    EXPECT_EQ(t.pos, (POINT{15, 26}));
    EXPECT_EQ(t.text, "Saldo");
    EXPECT_EQ(t.font.lfFaceName, "Arial");
    EXPECT_EQ(t.font.lfHeight, -13);
    EXPECT_EQ(t.box.right - t.box.left, GetTextExtent(dc, "Saldo").cx);
    EXPECT_EQ(log.records()[1].kind, DrawRecord::Kind::Rectangle);
    EXPECT_EQ(log.records()[1].rect, (RECT{10, 20, 60, 50}));
    EXPECT_EQ(log.records()[2].points, (std::vector<POINT>{{11, 22}, {50, 22}}));
    EXPECT_EQ(log.records()[3].kind, DrawRecord::Kind::Fill);
    EXPECT_EQ(log.records()[3].brush.lbColor, RGB(128, 128, 128));
    EXPECT_EQ(log.texts(), std::vector<std::string>{"Saldo"});
    // It draws as well.
    DrawPixels px = GrabDC(dc);
    ASSERT_EQ(px.width, 400);
    // Row 49, column 59 is the bottom-right outline pixel of the rectangle at device coordinates
    // 10,20 to 60,50, with the right and bottom edges left out.
    EXPECT_EQ(px.argb[std::size_t(49) * 400 + 59] & 0xFFFFFF, 0u);  // the rectangle's corner
}

TEST_F(Recording, OemFontTextIsCodePage850Bytes) {
    // The same word gives different bytes in code page 850 and in Windows-1252, so the test can
    // tell which code page the text was read in.
    std::string oemBytes = cp850("Città");
    std::string ansiBytes = cp1252("Città");
    ASSERT_NE(oemBytes, ansiBytes);
    HFONT oem = arial(-13, OEM_CHARSET);
    HFONT old = SelectObject(dc, oem);
    TextOut(dc, 0, 0, oemBytes);
    SIZE oemSize = GetTextExtent(dc, oemBytes);
    SelectObject(dc, old);
    TextOut(dc, 0, 20, oemBytes);  // the same bytes read as Windows-1252
    SIZE ansiSize = GetTextExtent(dc, ansiBytes);
    DeleteObject(oem);

    // A record keeps the raw bytes and the font. texts() decodes them by the font's character set,
    // so only the OEM-font line comes out as the original word.
    ASSERT_EQ(log.texts().size(), 2u);
    EXPECT_EQ(log.texts()[0], "Città");
    EXPECT_EQ(log.records()[0].text, oemBytes);
    EXPECT_EQ(log.records()[0].font.lfCharSet, OEM_CHARSET);
    EXPECT_NE(log.texts()[1], "Città");
    // The same characters measure the same whether they are sent as OEM bytes in the OEM font or
    // as ANSI bytes in the ANSI font.
    EXPECT_EQ(oemSize, ansiSize);
    EXPECT_EQ(FontTextToUtf8(log.records()[0].font, oemBytes), "Città");
    EXPECT_EQ(Utf8ToFontText(log.records()[0].font, "Città"), oemBytes);
}

TEST_F(Recording, DrawTextWrapsAlignsAndMeasures) {
    const int lh = GetTextExtent(dc, "X").cy;
    const int w = GetTextExtent(dc, "conto cassa").cx;

    RECT calc{0, 0, 1000, 0};
    // DT_CALCRECT returns the height and sets the box to exactly one line around the text. It
    // draws nothing, so no record is logged.
    EXPECT_EQ(DrawText(dc, "conto cassa", &calc, DT_SINGLELINE | DT_CALCRECT), lh);
    EXPECT_EQ(calc, (RECT{0, 0, w, lh}));
    EXPECT_TRUE(log.records().empty());  // measuring draws nothing

    // The box is two pixels wider than "conto cassa", so the following " conto" cannot fit on that
    // line. Wrapping gives two lines, the \r\n forces a third, and the return value is 3 * lh.
    RECT wrap{0, 0, w + 2, 200};
    int h = DrawText(dc, "conto cassa conto banca\r\nfine", &wrap, DT_WORDBREAK);
    EXPECT_EQ(h, 3 * lh);
    ASSERT_EQ(log.texts(), (std::vector<std::string>{"conto cassa", "conto banca", "fine"}));
    EXPECT_EQ(log.records()[1].pos.y, lh);
    EXPECT_EQ(log.records()[2].pos.y, 2 * lh);

    log.clear();
    RECT right{0, 0, 300, 40};
    // The & prefix is dropped from the output. The record keeps the flags and the box, and
    // vertical centring puts the line at (40 - lh) / 2, for example 12 when lh is 15.
    DrawText(dc, "&Salva", &right, DT_RIGHT | DT_VCENTER | DT_SINGLELINE);
    ASSERT_EQ(log.texts(), std::vector<std::string>{"Salva"});
    const DrawRecord& r = log.records()[0];
    EXPECT_TRUE(r.drawText);
    EXPECT_EQ(r.flags, UINT(DT_RIGHT | DT_VCENTER | DT_SINGLELINE));
    EXPECT_EQ(r.box.right, 300);
    EXPECT_EQ(r.pos.y, (40 - lh) / 2);

    log.clear();
    RECT amp{0, 0, 300, 40};
    // Without DT_NOPREFIX a doubled ampersand prints as one. With the flag it prints unchanged.
    DrawText(dc, "A && B", &amp, DT_SINGLELINE);
    DrawText(dc, "A && B", &amp, DT_SINGLELINE | DT_NOPREFIX);
    EXPECT_EQ(log.texts(), (std::vector<std::string>{"A & B", "A && B"}));

    log.clear();
    RECT narrow{0, 0, GetTextExtent(dc, "Descrizione").cx, 20};
    // The box is only as wide as "Descrizione". The text is cut and ends in "...", and the result
    // still fits the box width.
    DrawText(dc, "Descrizione lunghissima", &narrow, DT_SINGLELINE | DT_END_ELLIPSIS);
    ASSERT_EQ(log.texts().size(), 1u);
    const std::string e = log.texts()[0];
    EXPECT_EQ(e.substr(e.size() - 3), "...");
    EXPECT_LE(GetTextExtent(dc, e).cx, narrow.right);
}

TEST_F(Recording, DrawTextFlagsTable) {
    const int lh = GetTextExtent(dc, "X").cy;
    const int ave = [&] {
        TEXTMETRIC tm;
        GetTextMetrics(dc, &tm);
        return tm.tmAveCharWidth;
    }();
    struct Case {
        const char* text;
        int width;   // of the box; 0 = wide
        int height;  // of the box; 0 = tall
        UINT format;
        std::vector<std::string> lines;
    };
    const int narrow = GetTextExtent(dc, "C:\\archivi").cx;
    // A width or height of 0 becomes 1000 in the loop. A word wider than its box stays whole on
    // its own line. Both line-break forms split lines, and DT_SINGLELINE turns a break into a
    // space. With DT_EDITCONTROL and a box one and a half lines tall, only the first full line is
    // drawn. In "&&&Apri" the pair gives & and the third & prefixes A. The path ellipsis keeps the
    // head that fits plus the last path part, and the word ellipsis cuts at the word before
    // "corr".
    const std::vector<Case> cases = {
        {"uno due tre", GetTextExtent(dc, "uno due").cx, 0, DT_WORDBREAK, {"uno due", "tre"}},
        {"lunghissimaparola x", 20, 0, DT_WORDBREAK, {"lunghissimaparola", "x"}},
        {"riga1\r\nriga2\nriga3", 0, 0, 0, {"riga1", "riga2", "riga3"}},
        {"riga1\r\nriga2", 0, 0, DT_SINGLELINE, {"riga1 riga2"}},
        {"a b c d e f", GetTextExtent(dc, "a b").cx, lh + lh / 2, DT_WORDBREAK | DT_EDITCONTROL, {"a b"}},
        {"&&&Apri", 0, 0, 0, {"&Apri"}},
        {"C:\\archivi\\contabilita\\pnota.dbf", narrow + GetTextExtent(dc, "...\\pnota.dbf").cx, 0,
         DT_SINGLELINE | DT_PATH_ELLIPSIS, {"C:\\archivi...\\pnota.dbf"}},
        {"Conto corrente", GetTextExtent(dc, "Conto corr...").cx, 0, DT_SINGLELINE | DT_WORD_ELLIPSIS,
         {"Conto..."}},
    };
    for (const auto& c : cases) {
        log.clear();
        RECT box{0, 0, c.width ? c.width : 1000, c.height ? c.height : 1000};
        DrawText(dc, c.text, &box, c.format);
        EXPECT_EQ(log.texts(), c.lines) << c.text;
    }
    // Tabs jump to stops eight average characters apart.
    log.clear();
    RECT box{0, 0, 1000, 100};
    RECT calc = box;
    DrawText(dc, "a\tb", &calc, DT_EXPANDTABS | DT_CALCRECT | DT_SINGLELINE);
    // The "a" lies inside the first tab stop at 8 * ave, so the line ends at that stop plus the
    // width of "b".
    EXPECT_EQ(calc.right, 8 * ave + GetTextExtent(dc, "b").cx);
    // Vertically at the bottom: the answer is where the text ends.
    RECT low{0, 0, 100, 50};
    // With DT_BOTTOM in a box 50 high, the returned height is the box bottom, 50.
    EXPECT_EQ(DrawText(dc, "fondo", &low, DT_SINGLELINE | DT_BOTTOM), 50);
}

TEST_F(Recording, DrawTextCentresEachLineAndClipsToTheBox) {
    RECT box{100, 0, 200, 100};
    DrawText(dc, "a\nbbbbbb", &box, DT_CENTER);
    ASSERT_EQ(log.records().size(), 2u);
    for (const auto& r : log.records()) {
        // Both the short line and the long line are centred on x 150, the middle of 100..200, to
        // within a pixel.
        int mid = (r.box.left + r.box.right) / 2;
        EXPECT_NEAR(mid, 150, 1);
    }
    // Clipped: nothing lands outside the box.
    log.clear();
    RECT small{0, 200, 20, 220};
    SetBkMode(dc, OPAQUE);
    SetBkColor(dc, kBlue);
    DrawText(dc, "WWWWWWWWWW", &small, DT_SINGLELINE);
    DrawPixels px = GrabDC(dc);
    // The last row of the text cell at the top of the box only gets background. Column 19, inside
    // the 20-pixel box, is blue, and column 20, just outside it, stays white.
    const int below = 200 + GetTextExtent(dc, "W").cy - 1;  // under the baseline: background only
    EXPECT_EQ(px.argb[std::size_t(below) * 400 + 19] & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(px.argb[std::size_t(below) * 400 + 20] & 0xFFFFFF, 0xFFFFFFu);
}

TEST_F(Recording, EscapementTurnsTheText) {
    // Escapement and orientation of 900 turn the text 90 degrees, so it runs upward from the
    // reference point.
    HFONT up = CreateFont(-13, 0, 900, 900, 0, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
    HFONT old = SelectObject(dc, up);
    TextOut(dc, 50, 100, "Verticale");
    SelectObject(dc, old);
    DeleteObject(up);
    ASSERT_EQ(log.records().size(), 1u);
    const RECT& b = log.records()[0].box;
    // Drawn upwards from the reference point: taller than wide.
    EXPECT_GT(b.bottom - b.top, b.right - b.left);
    EXPECT_LE(b.bottom, 100);
}

TEST_F(Recording, WSayPlacesTextInCellsAndLeavesTheContextAsItWas) {
    TEXTMETRIC tm;
    GetTextMetrics(dc, &tm);
    SetTextColor(dc, kBlue);
    // The first two arguments are row and column in character cells, so row 2 and column 3 give y
    // 2 * tmHeight and x 3 * tmAveCharWidth. A given background colour makes the text opaque.
    WSay(dc, 2, 3, "Conto", kRed, kWhite);
    // With CLR_INVALID colours and these trailing arguments, the text is logged right-aligned with
    // its box ending at 200 and a transparent background.
    WSay(dc, 40, 200, "Fine", CLR_INVALID, CLR_INVALID, nullptr, true, true, 1);
    ASSERT_EQ(log.records().size(), 2u);
    EXPECT_EQ(log.records()[0].pos, (POINT{3 * tm.tmAveCharWidth, 2 * tm.tmHeight}));
    EXPECT_EQ(log.records()[0].color, kRed);
    EXPECT_EQ(log.records()[0].bkMode, OPAQUE);
    EXPECT_EQ(log.records()[1].box.right, 200);  // right-aligned on the column
    EXPECT_EQ(log.records()[1].bkMode, TRANSPARENT);
    // WSay puts back the text colour and alignment it changed, so the earlier kBlue and alignment
    // 0 remain.
    EXPECT_EQ(GetTextColor(dc), kBlue);
    EXPECT_EQ(GetTextAlign(dc), 0u);

    HFONT big = arial(-30);
    WSay(dc, 0, 0, "Grande", CLR_INVALID, CLR_INVALID, big, true);
    EXPECT_EQ(log.records()[2].font.lfHeight, -30);
    // FontTextExtent measures with the font itself, no context needed, and agrees with the width
    // of the box WSay drew with that font. Afterwards the fixture's font is selected again.
    EXPECT_EQ(FontTextExtent(big, "Grande").cx, log.records()[2].box.right - log.records()[2].box.left);
    EXPECT_EQ(GetCurrentObject(dc, OBJ_FONT), static_cast<HGDIOBJ>(font));
    DeleteObject(big);
}

TEST_F(Recording, BoxesDoubleBufferingAndFocusEllipses) {
    WndBox(dc, 10, 10, 20, 30);
    DrawPixels px = GrabDC(dc);
    // Reads from px, which is captured by reference and copied out by GrabDC. It must be grabbed
    // again after drawing before black can see the change.
    auto black = [&](int x, int y) { return (px.argb[std::size_t(y) * 400 + std::size_t(x)] & 0xFFFFFF) == 0; };
    // The box includes both corners: its outline covers x 10 to 30 and y 10 to 20 inclusive. Pixel
    // (20,15) inside it and (31,20) just past it stay unpainted.
    EXPECT_TRUE(black(10, 10));
    EXPECT_TRUE(black(30, 20));  // both corners included
    EXPECT_TRUE(black(30, 10));
    EXPECT_FALSE(black(20, 15));
    EXPECT_FALSE(black(31, 20));

    log.clear();
    RECT area{100, 100, 200, 150};
    // buf.memory is an off-screen context for area, drawn on in screen coordinates. Nothing
    // reaches dc until DispEnd copies it across.
    DispBuffer buf = DispBegin(dc, area);
    ASSERT_NE(buf.memory, nullptr);
    RECT r{110, 110, 120, 120};
    FillRect(buf.memory, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    TextOut(buf.memory, 150, 120, "Buffer");
    EXPECT_FALSE(black(115, 115));  // not on screen yet
    DispEnd(buf);
    px = GrabDC(dc);
    EXPECT_TRUE(black(115, 115));
    // Recorded once, in the screen's coordinates.
    ASSERT_EQ(log.texts(), std::vector<std::string>{"Buffer"});
    EXPECT_EQ(log.findText("Buffer")->pos, (POINT{150, 120}));

    RECT e{300, 200, 340, 230};
    // The focus ellipse is drawn so that a second call on the same rectangle removes every dark
    // pixel again.
    DrawFocusEllipse(dc, e);
    px = GrabDC(dc);
    int dark = 0;
    for (int y = 200; y < 230; ++y)
        for (int x = 300; x < 340; ++x) dark += black(x, y);
    EXPECT_GT(dark, 20);
    DrawFocusEllipse(dc, e);
    px = GrabDC(dc);
    dark = 0;
    for (int y = 200; y < 230; ++y)
        for (int x = 300; x < 340; ++x) dark += black(x, y);
    EXPECT_EQ(dark, 0);
}

TEST_F(Recording, PlayingTheRecordsAgainDrawsTheSamePicture) {
    SetTextColor(dc, kBlue);
    TextOut(dc, 10, 10, "Registro IVA");
    SetTextAlign(dc, TA_RIGHT);
    TextOut(dc, 390, 10, "Pagina: 1");
    SetTextAlign(dc, TA_LEFT);
    RECT box{10, 40, 120, 80};
    DrawText(dc, "Totale imponibile", &box, DT_WORDBREAK | DT_CENTER);
    HPEN thick = CreatePen(PS_SOLID, 3, kRed);
    HPEN oldPen = SelectObject(dc, thick);
    MoveToEx(dc, 10, 100, nullptr);
    LineTo(dc, 390, 100);
    SelectObject(dc, oldPen);
    DeleteObject(thick);
    RoundRect(dc, 200, 120, 300, 200, 20, 20);
    RECT fill{20, 220, 60, 260};
    FillRect(dc, &fill, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
    GradientFillRect(dc, RECT{100, 220, 180, 260}, kRed, kBlue, false);
    // Four 32-bit pixels for the 2 by 2 bitmap, which is stretched to 20 by 20 at (300,220).
    const std::uint32_t px[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF000000};
    HBITMAP bmp = CreateBitmap(2, 2, 1, 32, px);
    HDC src = CreateCompatibleDC(nullptr);
    SelectObject(src, bmp);
    StretchBlt(dc, 300, 220, 20, 20, src, 0, 0, 2, 2, SRCCOPY);
    DeleteDC(src);
    DeleteObject(bmp);

    DrawPixels original = GrabDC(dc);
    // A recording context without a log only draws. Replaying every record into one the same size
    // must reproduce every pixel.
    HDC again = CreateRecordingDC(nullptr, 400, 300);
    ASSERT_TRUE(PlayRecords(again, log.records()));
    DrawPixels replayed = GrabDC(again);
    ASSERT_EQ(original.argb.size(), replayed.argb.size());
    std::size_t differ = 0;
    for (std::size_t i = 0; i < original.argb.size(); ++i) differ += original.argb[i] != replayed.argb[i];
    EXPECT_EQ(differ, 0u);

    // At half size the page lands at half the coordinates.
    DrawLog half;
    HDC small = CreateRecordingDC(&half, 200, 150);
    // Scaling by a half maps (10,10) to (5,5), and the -13 height to -6.5, which comes out as -7.
    PlayRecords(small, log.records(), 0.5, 0.5);
    const DrawRecord* t = half.findText("Registro IVA");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->pos, (POINT{5, 5}));
    EXPECT_EQ(t->font.lfHeight, -7);  // -13 halved, rounded
    DrawPixels sp = GrabDC(small);
    // At half size the bitmap lands at (150,110) and is 10 pixels wide, so each source pixel
    // covers 5 by 5. Pixel (152,112) therefore falls in the top-left source pixel.
    EXPECT_EQ(sp.argb[std::size_t(112) * 200 + 152] & 0xFFFFFF, 0xFF0000u);  // the bitmap's red, scaled
    DeleteDC(again);
    DeleteDC(small);
}

TEST_F(Gdi, PageRecordingContextMeasuresInDeviceUnitsAndOnlyRecords) {
    DrawLog log;
    // A page context 4800 by 6800 at 600 pixels per inch is 8 inches wide, and 8 * 25.4 = 203.2
    // millimetres reads back as 203.
    HDC page = CreatePageRecordingDC(&log, 4800, 6800, 600);
    ASSERT_TRUE(page);
    EXPECT_EQ(GetDeviceCaps(page, LOGPIXELSY), 600);
    EXPECT_EQ(GetDeviceCaps(page, HORZRES), 4800);
    EXPECT_EQ(GetDeviceCaps(page, HORZSIZE), 203);
    // A 10-point font for the printer: 10 * 600 / 72 units.
    HFONT f = CreateFont(-(10 * 600 / 72), 0, 0, 0, 0, 0, 0, 0, OEM_CHARSET, 0, 0, 0, 0, "Courier New");
    SelectObject(page, f);
    SIZE s = GetTextExtent(page, "0123456789");
    // At 0.6 em, 83 units give about 50 per digit, so ten digits measure close to 500.
    EXPECT_NEAR(s.cx, 10 * 50, 10);  // Courier: 0.6 em per character
    EXPECT_TRUE(TextOut(page, 100, 200, cp850("Società")));
    EXPECT_TRUE(Rectangle(page, 0, 0, 4800, 6800));
    ASSERT_EQ(log.records().size(), 2u);
    EXPECT_EQ(log.texts()[0], "Società");
    // The page context only records: its text is logged, decoded from the OEM bytes, but it keeps
    // no pixels.
    EXPECT_TRUE(GrabDC(page).argb.empty());
    DeleteDC(page);
    DeleteObject(f);
}

}  // namespace
}  // namespace ctb::kit
