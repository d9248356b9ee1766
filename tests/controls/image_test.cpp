// Picture controls: named pictures, damaged bytes, scrolling, and the
// FreeImage library loaded at run time (skipped when it is not installed).
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "controls/image.h"
#include "core/dialog.h"
#include "kit/bitmap.h"
#include "kit/gdi.h"
#include "kit/gdi_record.h"
#include "kit/testing.h"
#include "kit/window.h"
#include "paint_log.h"

using namespace ctb;
using namespace ctb::core;
using namespace ctb::controls;
namespace kt = ctb::kit::testing;
namespace fs = std::filesystem;

namespace {

// Format codes that are compared with the nFormat a picture reports and passed as the target
// format to the conversion and save calls.
constexpr int kFifJpeg = 2, kFifPng = 13;

// A 400 x 300 pixel window that the picture controls are placed on; when the Host goes out of
// scope, its window is destroyed if it still has a handle.
struct Host {
    WindowPtr win;
    Host() {
        TWindow::NewArgs a;
        a.lPixel = true;
        a.nBottom = 300;
        a.nRight = 400;
        win = TWindow::New(a);
    }
    ~Host() {
        if (win->hWnd) kit::DestroyWindow(win->hWnd);
    }
};

fs::path tempDir() {
    // The process id in the name keeps concurrent test runs apart. create_directories does nothing
    // when the folder already exists, so every call returns the same folder; only the FreeImage
    // decode test removes it, at its end.
    auto d = fs::temp_directory_path() / ("ctb_img_" + std::to_string(::getpid()));
    fs::create_directories(d);
    return d;
}

std::string readAll(const fs::path& p) {
    // Reads the file as raw bytes; a file that cannot be opened gives an empty string.
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The bytes of a BMP file of w x h.
std::string bmpBytes(int w, int h) {
    // Every pixel has the same colour. CreateBitmap takes the 32-bit pixels, SaveBitmapFile writes
    // them as a BMP, and the file is read back. Each call overwrites the same b.bmp, and its bytes
    // are returned by value before the next call; a failed save is recorded as a failure of the
    // calling test.
    std::vector<std::uint32_t> px(size_t(w) * h, 0xFF336699u);
    kit::HBITMAP b = kit::CreateBitmap(w, h, 1, 32, px.data());
    fs::path f = tempDir() / "b.bmp";
    EXPECT_TRUE(kit::SaveBitmapFile(b, f.string()));
    kit::DeleteObject(b);
    return readAll(f);
}

using controls_test::paintLog;

bool freeImageInstalled() {
    // Only checks that the library can be loaded, then closes it at once; RTLD_LOCAL keeps its
    // symbols out of the global namespace. The FreeImage tests skip when this returns false.
    void* h = dlopen("libfreeimage.so.3", RTLD_NOW | RTLD_LOCAL);
    if (h) dlclose(h);
    return h != nullptr;
}

}  // namespace

// A 28 x 28 control named AZI_GET loads a picture 28 pixels wide and is transparent. Given nothing
// but the window, a control is 100 x 100 with no picture.
TEST(PictureControl, NamedPicturesAndDefaultSize) {
    Host h;
    TBitmap::NewArgs a;
    a.oWnd = h.win.get();
    a.lPixel = true;
    a.nRow = 5;
    a.nCol = 5;
    a.nWidth = 28;
    a.nHeight = 28;
    a.cResName = "AZI_GET";
    a.lNoBorder = true;
    auto b = TBitmap::New(a);
    ASSERT_NE(b->hBitmap, nullptr);
    EXPECT_EQ(kit::BitmapSize(b->hBitmap).cx, 28);
    EXPECT_TRUE(b->lTransparent);
    TBitmap::NewArgs none;
    none.oWnd = h.win.get();
    auto e = TBitmap::New(none);
    EXPECT_EQ(e->nCtlWidth, 100);
    EXPECT_EQ(e->nCtlHeight, 100);
    EXPECT_EQ(e->hBitmap, nullptr);
    // Every picture the main window and the bar menus name is shipped.
    for (const char* n : {"SLZ_BAR", "PNOTA_BAR", "CORRI_BAR", "ELEPN_BAR", "PART_BAR", "LQIVA_BAR", "AGIM_BAR",
                          "KT_XBBTOP", "KT_XBBSIN", "KT_XBBDES", "KT_XBBDOW", "KT_XBBFLT", "SYSLOGO", "161", "169",
                          "321", "327", "AZI_MENU", "CGE_MENU"}) {
        kit::HBITMAP p = kit::LoadBitmap(n);
        EXPECT_NE(p, nullptr) << n;
        if (p) kit::DeleteObject(p);
    }
    // SYSLOGO is 300 pixels wide, wider than the 60-pixel control in the dialog test below, which
    // scrolls it sideways.
    EXPECT_EQ(kit::BitmapSize(kit::LoadBitmap("SYSLOGO")).cx, 300);
}

TEST(PictureControl, DamagedBytesGiveNoPicture) {
    Host h;
    TBitmap::NewArgs a;
    a.oWnd = h.win.get();
    auto b = TBitmap::New(a);
    // An 8 x 4 picture that both the byte check and the loader accept; each damaged copy below
    // starts from these bytes.
    std::string good = bmpBytes(8, 4);
    EXPECT_TRUE(pictureBytesLookSound(good));
    EXPECT_TRUE(b->LoadFromString(good));
    EXPECT_EQ(kit::BitmapSize(b->hBitmap).cx, 8);
    std::string truncated = good.substr(0, good.size() - 10);
    std::string huge = good;
    // In the BMP header, bytes 18 to 21 hold the width, little-endian.
    huge[18] = '\xFF';
    huge[19] = '\xFF';
    huge[20] = '\xFF';
    huge[21] = '\x7F';   // width 2^31 - 1
    std::string badOffset = good;
    // Bytes 10 and 11 are the low half of the offset where the pixels start; 0xFFFF puts that
    // offset at 65535 or more, past the end of this small file.
    badOffset[10] = '\xFF';
    badOffset[11] = '\xFF';
    // A PNG signature followed by a header chunk and zero bytes, refused like the others.
    std::string png("\x89PNG\r\n\x1a\n", 8);
    png += std::string("\0\0\0\x0dIHDR\0\0\0\0\0\0\0\x01", 16) + std::string(30, '\0');
    for (const std::string& bad : {truncated, huge, badOffset, std::string("BM"), std::string("garbage"), png}) {
        EXPECT_FALSE(pictureBytesLookSound(bad));
        EXPECT_FALSE(b->LoadFromString(bad));
    }
    // An empty string is refused too, and every refused load leaves the 8-pixel-wide picture in
    // place.
    EXPECT_FALSE(b->LoadFromString(""));
    EXPECT_EQ(kit::BitmapSize(b->hBitmap).cx, 8);   // the good picture stays
}

// The control is 50 x 50, and the picture is 40 wide and 100 rows taller than what the control
// shows. Here nX holds the vertical offset: GoBottom sets it to -101, ScrollUp at that end leaves
// it there, ScrollDown moves it one row back to -100, and PageUp adds a page of visibleHeight - 1
// rows.
TEST(PictureControl, ScrollingToTheBottom) {
    Host h;
    TBitmap::NewArgs a;
    a.oWnd = h.win.get();
    a.lPixel = true;
    a.nWidth = 50;
    a.nHeight = 50;
    a.lScroll = true;
    a.lNoBorder = true;
    auto b = TBitmap::New(a);
    ASSERT_TRUE(b->LoadFromString(bmpBytes(40, 100 + b->visibleHeight())));
    b->GoBottom();
    EXPECT_EQ(b->nX, -101);
    b->ScrollUp();
    EXPECT_EQ(b->nX, -101);
    b->ScrollDown();
    EXPECT_EQ(b->nX, -100);
    b->PageUp();
    EXPECT_EQ(b->nX, -100 + b->visibleHeight() - 1);
}

// The library name points at a file that does not exist. A BMP, even with an upper-case extension,
// still loads without the library and shows no box. The PNG fails twice, FITYPEFROMMEMORY gives -1
// and the conversion fails, yet the missing component is reported in one box only. The real name
// is set back at the end for the tests that follow.
TEST(FreeImage, MissingLibraryIsReportedOnceAndBmpNeedsNone) {
    kt::Harness h;
    h.ok();
    setFreeImageFile("libctb-no-such-freeimage.so");
    auto bmp = tempDir() / "x.BMP";
    std::ofstream(bmp, std::ios::binary) << bmpBytes(3, 3);
    kit::HBITMAP direct = FILOADIMG(bmp.string());
    EXPECT_NE(direct, nullptr);
    EXPECT_TRUE(h.boxes().empty());
    auto png = fs::path(kit::ResourceDir()) / "bitmaps" / "go-jump-32.png";
    EXPECT_EQ(FILOADIMG(png.string()), nullptr);
    EXPECT_EQ(FILOADIMG(png.string()), nullptr);
    EXPECT_EQ(FITYPEFROMMEMORY("abc"), -1);
    EXPECT_FALSE(FICONVERTIMAGEFILE(bmp.string(), (tempDir() / "y.png").string(), kFifPng));
    ASSERT_EQ(h.boxes().size(), 1u);
    EXPECT_EQ(h.boxes()[0].text, "Componente FREEIMAGE.DLL non trovato !");
    setFreeImageFile("libfreeimage.so.3");
}

TEST(FreeImage, DecodesScalesAndSavesThroughAPrivateFolder) {
    if (!freeImageInstalled()) GTEST_SKIP() << "libfreeimage.so.3 is not installed";
    kt::Harness h;
    setFreeImageFile("libfreeimage.so.3");
    // When the library loads, LOADFREEIMAGE's result must be above 32.
    EXPECT_GT(LOADFREEIMAGE(), 32u);
    auto png = fs::path(kit::ResourceDir()) / "bitmaps" / "go-jump-32.png";
    kit::HBITMAP p = FILOADIMG(png.string());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(kit::BitmapSize(p).cx, 32);
    EXPECT_TRUE(kit::BitmapHasAlpha(p));
    // A 400 x 200 picture in memory, only a maximum width: 100 x 50.
    auto dir = tempDir();
    std::ofstream(dir / "wide.bmp", std::ios::binary) << bmpBytes(400, 200);
    ASSERT_TRUE(FICONVERTIMAGEFILE((dir / "wide.bmp").string(), (dir / "wide.png").string(), kFifPng));
    Host host;
    TImage::NewArgs a;
    a.oWnd = host.win.get();
    auto img = TImage::New(a);
    // With a maximum width of 100, the 400-pixel width is divided by 4, so the 200 rows become 50
    // and the proportions stay.
    ASSERT_TRUE(img->LoadFromMemory(readAll(dir / "wide.png"), 100));
    EXPECT_EQ(kit::BitmapSize(img->hBitmap).cx, 100);
    EXPECT_EQ(kit::BitmapSize(img->hBitmap).cy, 50);
    EXPECT_EQ(img->nFormat, kFifPng);
    // The first 40 bytes of the PNG are not a whole picture; the failed load keeps the 100-wide
    // one.
    std::string damaged = readAll(dir / "wide.png").substr(0, 40);
    EXPECT_FALSE(img->LoadFromMemory(damaged));
    EXPECT_EQ(kit::BitmapSize(img->hBitmap).cx, 100);
    // Saved as JPEG; nothing is left in the temporary folder (one of the
    // test's own: the shared one changes under other programs).
    fs::path tmp = dir / "tmp";
    fs::create_directories(tmp);
    // The old TMPDIR is copied into keep, since the pointer from getenv may not survive setenv. It
    // is restored afterwards, or unset when there was none.
    const char* oldTmp = std::getenv("TMPDIR");
    std::string keep = oldTmp ? oldTmp : "";
    ::setenv("TMPDIR", tmp.c_str(), 1);
    ASSERT_TRUE(img->SaveImage((dir / "out.jpg").string(), kFifJpeg));
    EXPECT_GT(fs::file_size(dir / "out.jpg"), 100u);
    // The private folder must be empty after the save, so any temporary file the save made has
    // been removed.
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp), {}), 0);
    if (oldTmp) ::setenv("TMPDIR", keep.c_str(), 1);
    else ::unsetenv("TMPDIR");
    EXPECT_TRUE(h.boxes().empty());
    fs::remove_all(dir);
}

// A silent LOADFREEIMAGE with a bad name returns 0 and shows no box. The failure is not
// remembered: the next call, which reports, tries again and shows one box. With the name setting
// cleared, the silent call with freeimage.dll loads.
TEST(FreeImage, JpegFromRowsKeepsTheTopOnTopAndASilentLoadTriesAgain) {
    if (!freeImageInstalled()) GTEST_SKIP() << "libfreeimage.so.3 is not installed";
    kt::Harness h;
    h.ok();
    setFreeImageFile("libctb-no-such-freeimage.so");
    EXPECT_EQ(LOADFREEIMAGE("freeimage.dll", false), 0u);
    EXPECT_TRUE(h.boxes().empty());
    EXPECT_EQ(LOADFREEIMAGE(), 0u) << "a reporting call tries again";
    EXPECT_EQ(h.boxes().size(), 1u);
    setFreeImageFile("");
    ASSERT_GT(LOADFREEIMAGE("freeimage.dll", false), 32u);
    // 10 x 8, rows padded to 32 bytes: the top three rows black, the rest white
    const int w = 10, ht = 8, stride = 32;
    // Each row needs 3 bytes per pixel, 30 bytes here, so a stride of 32 leaves two bytes of
    // padding; the first 3 rows are 0 and the rest 0xFF.
    std::vector<std::uint8_t> rows(std::size_t(stride) * ht, 0xFF);
    std::fill(rows.begin(), rows.begin() + 3 * stride, 0);
    std::string jpg = FIJPEGFROMBITS(rows.data(), w, ht, stride);
    ASSERT_GT(jpg.size(), 4u);
    // A JPEG starts with the FF D8 marker.
    EXPECT_EQ(jpg.substr(0, 2), "\xFF\xD8");
    int format = -1;
    kit::HBITMAP b = FILOADFROMMEMORY(jpg, format);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(format, kFifJpeg);
    EXPECT_EQ(kit::BitmapSize(b).cx, w);
    EXPECT_EQ(kit::BitmapSize(b).cy, ht);
    kit::HDC dc = kit::CreateCompatibleDC(nullptr);
    kit::HGDIOBJ old = kit::SelectObject(dc, static_cast<kit::HGDIOBJ>(b));
    // Only the low byte of each pixel is read. Under 0x40 counts as dark and over 0xC0 as light,
    // which leaves room for JPEG's loss. A dark top row shows the rows were not written bottom up.
    EXPECT_LT(kit::GetPixel(dc, 5, 0) & 0xFF, 0x40u) << "the top row stays on top";
    EXPECT_GT(kit::GetPixel(dc, 5, ht - 1) & 0xFF, 0xC0u);
    kit::SelectObject(dc, old);
    kit::DeleteDC(dc);
    kit::DeleteObject(b);
    // A stride of 29 is one byte less than 10 pixels of 3 bytes, so no JPEG is made.
    EXPECT_TRUE(FIJPEGFROMBITS(rows.data(), w, ht, w * 3 - 1).empty()) << "rows shorter than the picture";
}

// The picture is 80 pixels wider and 30 taller than the visible area, so the horizontal range ends
// at 81, one more than the overflow, just as GoBottom reaches -101 for 100 extra rows. Here nY
// holds the horizontal offset, and the bar position mirrors -nY after each step.
TEST(PictureControl, ScrollingSidewaysAndTheChildrenFollow) {
    Host h;
    TBitmap::NewArgs a;
    a.oWnd = h.win.get();
    a.lPixel = true;
    a.nWidth = 60;
    a.nHeight = 60;
    a.lScroll = true;
    a.lNoBorder = true;
    auto b = TBitmap::New(a);
    int vw = b->visibleWidth(), vh = b->visibleHeight();
    ASSERT_TRUE(b->LoadFromString(bmpBytes(vw + 80, vh + 30)));
    b->ScrollAdjust();
    int lo = -1, hi = -1;
    kit::GetScrollRange(b->hWnd, kit::SB_HORZ, &lo, &hi);
    EXPECT_EQ(hi, 81) << "the part that does not fit, by steps of 1";
    // A child control on the picture.
    TBitmap::NewArgs c;
    c.oWnd = b.get();
    c.lPixel = true;
    c.nRow = 20;
    c.nCol = 20;
    c.nWidth = 10;
    c.nHeight = 10;
    auto child = TBitmap::New(c);
    // The bar's notifications: line right/left, page right, end, start.
    struct Step {
        kit::UINT code;
        int nY, childLeft;
    } steps[] = {{kit::SB_LINEDOWN, -1, 10},
                 {kit::SB_LINEDOWN, -2, 0},
                 {kit::SB_LINEUP, -1, 10},
                 {kit::SB_PAGEDOWN, -std::min(81, 1 + vw - 1), 10},
                 {kit::SB_BOTTOM, -81, 10},
                 {kit::SB_PAGEDOWN, -81, 10},
                 {kit::SB_TOP, 0, 10}};
    for (const auto& s : steps) {
        kit::SendMessage(b->hWnd, kit::WM_HSCROLL, kit::MAKEWPARAM(s.code, 0), 0);
        EXPECT_EQ(b->nY, s.nY) << "code " << s.code;
        EXPECT_EQ(child->nLeft, s.childLeft) << "code " << s.code;
        EXPECT_EQ(kit::GetScrollPos(b->hWnd, kit::SB_HORZ), -b->nY);
    }
    // Down one line: the child moves up with the picture.
    kit::SendMessage(b->hWnd, kit::WM_VSCROLL, kit::MAKEWPARAM(kit::SB_LINEDOWN, 0), 0);
    EXPECT_EQ(b->nX, -1);
    // The child started at row 20 and follows the picture up one row; GoTop puts it back.
    EXPECT_EQ(child->nTop, 19);
    b->GoTop();
    EXPECT_EQ(child->nTop, 20);
}

TEST(PictureControl, AlphaLevelFromItsCallbackAndTheDesignersProperties) {
    Host h;
    // Anything the harness passes to this callback fails the test.
    kt::Harness harness([](const std::string& s) { ADD_FAILURE() << s; });
    TBitmap::NewArgs a;
    a.oWnd = h.win.get();
    auto b = TBitmap::New(a);
    // With no callback the level is 255. A callback's 128 is returned and kept in hAlphaLevel. A
    // level passed in wins and the callback is not asked again, so asked stays at 1.
    EXPECT_EQ(b->nAlphaLevel(), 255);
    int asked = 0;
    b->bAlphaLevel = [&] { return ++asked, 128; };
    EXPECT_EQ(b->nAlphaLevel(), 128);
    EXPECT_EQ(b->hAlphaLevel, 128);
    EXPECT_EQ(b->nAlphaLevel(90), 90) << "a level given wins";
    EXPECT_EQ(asked, 1);

    EXPECT_EQ(b->aProperties(),
              (std::vector<std::string>{"cBmpFile", "lStretch", "nTop", "nLeft", "nWidth", "nHeight", "nZoom"}));
    // The designer file is written inside its own block, so the stream is closed and flushed
    // before the inspector loads it.
    fs::path f = tempDir() / "designer.bmp";
    {
        std::ofstream out(f, std::ios::binary);
        out << bmpBytes(12, 7);
    }
    EXPECT_TRUE(b->setProperty("lStretch", Value(true)));
    EXPECT_EQ(b->getProperty("lStretch").asBool(), true);
    EXPECT_FALSE(b->Inspect("nZoom")) << "only the file has an inspector";
    // The cBmpFile inspector opens an "open" common dialog. When the harness answers it with the
    // file, the control takes that name and its 12-pixel width. When the answer is nullopt, the
    // inspector counts as cancelled, returns false and keeps the picture.
    auto inspect = b->Inspect("cBmpFile");
    ASSERT_TRUE(inspect);
    harness.onCommonDialog("open", f.string());
    EXPECT_TRUE(inspect());
    EXPECT_EQ(b->getProperty("cBmpFile").asText(), f.string());
    EXPECT_EQ(kit::BitmapSize(b->hBitmap).cx, 12);
    harness.onCommonDialog("open", std::nullopt);
    EXPECT_FALSE(inspect()) << "cancelled";
    EXPECT_EQ(kit::BitmapSize(b->hBitmap).cx, 12);
}

// The picture is made on the dialog before ActivateDialog. Once the dialog is up, the picture must
// have a visible window and must have drawn a bitmap, as the paint log shows.
TEST(PictureControl, APictureMadeBeforeItsDialogIsShownWithIt) {
    kt::Harness harness([](const std::string& s) { ADD_FAILURE() << s; });
    TDialog::NewArgs d;
    d.cCaption = "Aziende";
    d.nWidth = 300;
    d.nHeight = 200;
    auto dlg = TDialog::New(d);
    TBitmap::NewArgs a;
    a.oWnd = dlg.get();
    a.lPixel = true;
    a.nRow = 4;
    a.nCol = 4;
    a.nWidth = 60;
    a.nHeight = 40;
    a.cResName = "SYSLOGO";
    a.lNoBorder = true;
    a.lScroll = true;
    auto b = TBitmap::New(a);
    bool shown = false;
    int clicked = 0;
    kit::DrawLog log;
    harness.onDialog([&](kit::HWND) {
        shown = b->hWnd && kit::IsWindowVisible(b->hWnd);
        if (b->hWnd) log = paintLog(b->hWnd);
        // Its bars scroll it, clicked ...
        kit::RECT wr{};
        kit::GetWindowRect(b->hWnd, &wr);
        // The click aims at the vertical bar, near its lower end; only a negative nX is required.
        kt::clickScreen({wr.right - 4, wr.bottom - 20});
        kt::pump();
        clicked = b->nX;
        // GoTop resets nX, so the single line-down notifications below leave both offsets at -1.
        b->GoTop();
        // ... and by their notifications.
        kit::SendMessage(b->hWnd, kit::WM_VSCROLL, kit::MAKEWPARAM(kit::SB_LINEDOWN, 0), 0);
        kit::SendMessage(b->hWnd, kit::WM_HSCROLL, kit::MAKEWPARAM(kit::SB_LINEDOWN, 0), 0);
        dlg->End(1);
    });
    dlg->ActivateDialog({});
    EXPECT_TRUE(shown);
    EXPECT_FALSE(log.ofKind(kit::DrawRecord::Kind::Bitmap).empty()) << log.dump();
    EXPECT_LT(clicked, 0) << "the click on the bar scrolled it";
    EXPECT_EQ(b->nX, -1);
    EXPECT_EQ(b->nY, -1);
}

// A picture made in design mode on a window shows the resize handles; the
// bottom-right one dragged makes it larger both ways; they go with it.  Made
// outside design mode it has none.
TEST(PictureControl, DesignModeShowsResizeHandles) {
    // Made without lDesign, the picture has no handles. With lDesign and at column 120, dragging
    // its bottom-right handle from (3,3) to (13,23) adds 10 to the width and 20 to the height.
    // That gives right 120 + 60 - 1 + 10 = 189 and bottom 20 + 40 - 1 + 20 = 79, while top and
    // left stay.
    Host h;
    kit::ShowWindow(h.win->hWnd, kit::SW_SHOWNORMAL);
    TBitmap::NewArgs a;
    a.oWnd = h.win.get();
    a.lPixel = true;
    a.nRow = 20;
    a.nCol = 30;
    a.nWidth = 60;
    a.nHeight = 40;
    EXPECT_EQ(TBitmap::New(a)->oDots, nullptr);
    a.nCol = 120;
    a.lDesign = true;
    auto b = TBitmap::New(a);
    ASSERT_NE(b->oDots, nullptr);
    auto corner = b->oDots->aDots[4];
    ASSERT_TRUE(corner && corner->hWnd);
    kit::SendMessage(corner->hWnd, kit::WM_LBUTTONDOWN, 1, kit::MAKELPARAM(3, 3));
    kit::SendMessage(corner->hWnd, kit::WM_MOUSEMOVE, 1, kit::MAKELPARAM(13, 23));
    kit::SendMessage(corner->hWnd, kit::WM_LBUTTONUP, 0, kit::MAKELPARAM(13, 23));
    b->CoorsUpdate();
    EXPECT_EQ(b->nTop, 20);
    EXPECT_EQ(b->nLeft, 120);
    EXPECT_EQ(b->nBottom, 20 + 40 - 1 + 20);
    EXPECT_EQ(b->nRight, 120 + 60 - 1 + 10);
    const kit::HWND handle = corner->hWnd;
    // Destroying the picture's window takes the handle window with it.
    kit::DestroyWindow(b->hWnd);
    EXPECT_FALSE(kit::IsWindow(handle));
}
