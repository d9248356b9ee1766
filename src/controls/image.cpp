/*
 * Checks picture bytes for plausible BMP, PNG, JPEG and GIF headers, opens the FreeImage shared
 * library on demand with dlopen, and builds the picture controls on both. Each FI wrapper looks up
 * its FreeImage function by name at call time and answers an empty result (-1, null, false or 0)
 * when the library or the symbol is absent. TBitmap owns one HBITMAP, places itself in its parent
 * or in its dialog's template, paints the picture stretched or zoomed at the offsets nX (vertical)
 * and nY (horizontal), and scrolls through Axis views of those offsets. TImage keeps TBitmap's
 * layout and painting but loads files and memory through FreeImage, and saves by writing a BMP to
 * a private temporary folder and converting it.
 */
#include "controls/image.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "core/dialog.h"
#include "core/resources.h"
#include "kit/bitmap.h"
#include "kit/clipboard.h"
#include "kit/commdlg.h"
#include "kit/gdi.h"
#include "kit/msgbox.h"
#include "kit/window.h"
#include "rt/text.h"
#include "rt/globals.h"
#include "rt/settings.h"

namespace ctb::controls {

using namespace ctb::kit;
namespace fs = std::filesystem;

// ---- picture bytes --------------------------------------------------------------------------

namespace {

// Little-endian 32-bit read; the caller must have checked that four bytes are there. Bytes
// 0x36,0,0,0 give 54.
std::uint32_t le32(const unsigned char* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}
std::uint16_t le16(const unsigned char* p) { return std::uint16_t(p[0] | (p[1] << 8)); }
// Big-endian reads, for the PNG and JPEG headers.
std::uint32_t be32(const unsigned char* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | std::uint32_t(p[3]);
}
std::uint16_t be16(const unsigned char* p) { return std::uint16_t((p[0] << 8) | p[1]); }

constexpr std::uint64_t kMaxSide = 32767;
constexpr std::uint64_t kMaxPixels = 64ull * 1024 * 1024;

// Rejects a zero side, a side above 32767 and an area above 67,108,864 pixels; the product is
// taken in 64 bits, so 32767 x 32767 (1,073,676,289) is refused instead of wrapping.
bool sizeOk(std::uint64_t w, std::uint64_t h) { return w >= 1 && h >= 1 && w <= kMaxSide && h <= kMaxSide && w * h <= kMaxPixels; }

bool bmpSound(const unsigned char* b, std::size_t n) {
    // 26 bytes are the least that hold the 14-byte file header and the fields of the smallest
    // (12-byte) DIB header.
    if (n < 26 || b[0] != 'B' || b[1] != 'M') return false;
    std::uint32_t fileSize = le32(b + 2), offset = le32(b + 10), dib = le32(b + 14);
    // The declared file size may not exceed the buffer, and the pixel offset must lie inside it
    // and past the smallest pair of headers.
    if (fileSize > n || offset >= n || offset < 14 + 12) return false;
    if (dib != 12 && dib != 40 && dib != 52 && dib != 56 && dib != 108 && dib != 124) return false;
    // The whole DIB header must fit, and the pixel data must start after it.
    if (14 + std::size_t(dib) > n || offset < 14 + dib) return false;
    std::int64_t w, h;
    unsigned bpp, compression = 0;
    // The 12-byte header keeps 16-bit width, height and bit count at 18, 20 and 24; the larger
    // ones keep signed 32-bit width and height at 18 and 22, the bit count at 28 and the
    // compression at 30.
    if (dib == 12) {
        w = le16(b + 18);
        h = le16(b + 20);
        bpp = le16(b + 24);
    } else {
        w = std::int32_t(le32(b + 18));
        h = std::int32_t(le32(b + 22));
        bpp = le16(b + 28);
        compression = le32(b + 30);
    }
    // A negative height marks rows stored top-down; only its size matters here.
    if (h < 0) h = -h;
    if (w <= 0 || !sizeOk(std::uint64_t(w), std::uint64_t(h))) return false;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return false;
    // Uncompressed (0) and bit-field (3) rows are padded to 4 bytes, so the whole array must fit:
    // w=10 at 24 bpp gives ((240+31)/32)*4 = 32 bytes a row, and h=5 needs offset+160 <= n.
    // Run-length data (1, 2) cannot be sized ahead and is let through; any other compression is
    // refused.
    if (compression == 0 || compression == 3) {
        std::uint64_t row = ((std::uint64_t(w) * bpp + 31) / 32) * 4;
        if (offset + row * std::uint64_t(h) > n) return false;
    } else if (compression != 1 && compression != 2) {
        return false;
    }
    return true;
}

bool pngSound(const unsigned char* b, std::size_t n) {
    static const unsigned char sig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    // 45 bytes are the 8-byte signature, the 25-byte IHDR chunk and the 12-byte end chunk.
    if (n < 45 || std::memcmp(b, sig, 8) != 0) return false;   // signature, IHDR, the end chunk
    // The first chunk must be IHDR with its 13-byte body; width and height follow at 16 and 20.
    if (be32(b + 8) != 13 || std::memcmp(b + 12, "IHDR", 4) != 0) return false;
    return sizeOk(be32(b + 16), be32(b + 20));
}

// Walks the marker segments after the start marker until a frame header gives the size; running
// out of bytes answers false.
bool jpegSound(const unsigned char* b, std::size_t n) {
    if (n < 4 || b[0] != 0xFF || b[1] != 0xD8) return false;
    std::size_t i = 2;
    while (i + 4 <= n) {
        if (b[i] != 0xFF) return false;
        unsigned char m = b[i + 1];
        // 0xFF fill bytes are skipped one at a time.
        if (m == 0xFF) {
            ++i;
            continue;
        }
        std::size_t len = be16(b + i + 2);
        // A segment length counts its own two bytes, so it is at least 2 and must fit in the
        // buffer.
        if (len < 2 || i + 2 + len > n) return false;
        // Frame-header markers are 0xC0 to 0xCF except 0xC4, 0xC8 and 0xCC; their body holds the
        // precision at i+4, the height at i+5 and the width at i+7.
        bool sof = m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
        if (sof) return len >= 8 && sizeOk(be16(b + i + 7), be16(b + i + 5));
        if (m == 0xDA) return false;   // image data before any frame header
        i += 2 + len;
    }
    return false;
}

bool gifSound(const unsigned char* b, std::size_t n) {
    // Only the two six-byte GIF version signatures pass; the screen width and height follow,
    // little-endian, at 6 and 8.
    if (n < 14 || (std::memcmp(b, "GIF87a", 6) != 0 && std::memcmp(b, "GIF89a", 6) != 0)) return false;
    return sizeOk(le16(b + 6), le16(b + 8));
}

}  // namespace

// Header checks only, no decoding: the bytes pass when any of the four formats accepts them.
bool pictureBytesLookSound(std::string_view bytes) {
    auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t n = bytes.size();
    return bmpSound(b, n) || pngSound(b, n) || jpegSound(b, n) || gifSound(b, n);
}

// ---- the library ------------------------------------------------------------------------------

namespace {

// Process-wide state of the library: the dlopen handle, whether a load was tried (to stop repeated
// attempts), and the file name to open.
struct Lib {
    void* handle = nullptr;
    bool tried = false;
    std::string soname = "libfreeimage.so.3";
};
Lib& lib() {
    static Lib l;
    return l;
}

// Looks the symbol up on every call; null when the library is not open or lacks it, so each caller
// tests the pointer.
template <class F>
F entry(const char* name) {
    if (!lib().handle) return nullptr;
    return reinterpret_cast<F>(dlsym(lib().handle, name));
}

// A call without the library: the error names the handle and the library.
bool loadedOrReport() {
    // A handle value above 32 counts as loaded, as LOADFREEIMAGE answers.
    if (LOADFREEIMAGE() > 32) return true;
    return false;
}

// Message-box title: the program's setting, or a fixed text when that is empty.
std::string title() {
    const std::string& t = programSettings().title;
    return t.empty() ? std::string("Contabilit\xE0") : t;
}

}  // namespace

std::string TImage::cResFile = "freeimage.dll";

// Closes the library, sets the name to open (empty restores the Lib default) and clears tried, so
// the next LOADFREEIMAGE tries again.
void setFreeImageFile(const std::string& soname) {
    UNLOADFREEIMAGE();
    lib().soname = soname.empty() ? Lib().soname : soname;
    lib().tried = false;
}

// An open library answers its handle at once. tried is set to report before the attempt, so a
// failure with report on is never retried, while a silent failure leaves it clear for a later
// call.
std::uintptr_t LOADFREEIMAGE(const std::string& file, bool report) {
    Lib& l = lib();
    if (l.handle) return reinterpret_cast<std::uintptr_t>(l.handle);
    if (l.tried) return 0;
    l.tried = report;
    // The Windows library name stands for the system's FreeImage.
    std::string name = file;
    std::string lower = ctb::lower(file);
    // An empty name or one ending ".dll" in any case is replaced by soname; other names go to
    // dlopen as they are.
    if (lower.empty() || lower.ends_with(".dll")) name = l.soname;
    // RTLD_NOW resolves every symbol now, so a library missing some fails here; RTLD_LOCAL keeps
    // its symbols out of the global scope.
    l.handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!l.handle) {
        if (report) MsgStop("Componente FREEIMAGE.DLL non trovato !", title());
        return 0;
    }
    // Success sets tried whatever report was; the library's initialise entry runs when exported.
    l.tried = true;
    if (auto init = reinterpret_cast<void (*)(int)>(dlsym(l.handle, "FreeImage_Initialise"))) init(0);
    std::uintptr_t h = reinterpret_cast<std::uintptr_t>(l.handle);
    return h > 32 ? h : 0;
}

// Calls the library's de-initialise entry when exported and closes it. tried stays set, so a later
// LOADFREEIMAGE answers 0 without reopening until setFreeImageFile clears it.
void UNLOADFREEIMAGE() {
    Lib& l = lib();
    if (!l.handle) return;
    if (auto deinit = reinterpret_cast<void (*)()>(dlsym(l.handle, "FreeImage_DeInitialise"))) deinit();
    dlclose(l.handle);
    l.handle = nullptr;
}

int FIGETFILETYPE(const std::string& file) {
    if (!loadedOrReport()) return -1;
    auto f = entry<int (*)(const char*, int)>("FreeImage_GetFileType");
    return f ? f(file.c_str(), 0) : -1;
}

void* FILOAD(int format, const std::string& file, int flags) {
    if (!loadedOrReport()) return nullptr;
    auto f = entry<void* (*)(int, const char*, int)>("FreeImage_Load");
    return f ? f(format, file.c_str(), flags) : nullptr;
}

// Never loads the library: a null image or a closed library does nothing.
void FIUNLOAD(void* image) {
    if (!image || !lib().handle) return;
    if (auto f = entry<void (*)(void*)>("FreeImage_Unload")) f(image);
}

// Answers a new image; the caller frees it as well as the source.
void* FICNV24(void* image) {
    if (!image || !loadedOrReport()) return nullptr;
    auto f = entry<void* (*)(void*)>("FreeImage_ConvertTo24Bits");
    return f ? f(image) : nullptr;
}

bool FISAVE(int format, void* image, const std::string& file, int flags) {
    if (!image || !loadedOrReport()) return false;
    auto f = entry<int (*)(int, void*, const char*, int)>("FreeImage_Save");
    return f && f(format, image, file.c_str(), flags) != 0;
}

int FIGETWIDTH(void* image) {
    if (!image || !loadedOrReport()) return 0;
    auto f = entry<unsigned (*)(void*)>("FreeImage_GetWidth");
    return f ? int(f(image)) : 0;
}

namespace {

// A bitmap of the kit from a decoded image (any depth: converted to 32 bits).
HBITMAP bitmapOf(void* image) {
    // All five entries must exist. The image is converted to a 32-bit copy, which is freed here;
    // the caller still frees the original.
    auto to32 = entry<void* (*)(void*)>("FreeImage_ConvertTo32Bits");
    auto width = entry<unsigned (*)(void*)>("FreeImage_GetWidth");
    auto height = entry<unsigned (*)(void*)>("FreeImage_GetHeight");
    auto pitch = entry<unsigned (*)(void*)>("FreeImage_GetPitch");
    auto bits = entry<unsigned char* (*)(void*)>("FreeImage_GetBits");
    if (!to32 || !width || !height || !pitch || !bits || !image) return nullptr;
    void* c = to32(image);
    if (!c) return nullptr;
    unsigned w = width(c), h = height(c), p = pitch(c);
    unsigned char* px = bits(c);
    HBITMAP out = nullptr;
    // The size limits are checked again before allocating w*h pixels, and the pitch must hold a
    // full row of w*4 bytes.
    if (px && sizeOk(w, h) && p >= w * 4) {
        std::vector<std::uint32_t> rows(std::size_t(w) * h);
        // Row y of the bitmap comes from library row h-1-y: with h=3, row 0 is copied from row 2.
        for (unsigned y = 0; y < h; ++y)   // the library keeps its rows bottom-up
            std::memcpy(&rows[std::size_t(y) * w], px + std::size_t(h - 1 - y) * p, std::size_t(w) * 4);
        out = CreateBitmap(int(w), int(h), 1, 32, rows.data());
    }
    FIUNLOAD(c);
    return out;
}

bool isBmpName(const std::string& file) {
    return file.size() > 4 && (file.substr(file.size() - 4) == ".bmp" || file.substr(file.size() - 4) == ".BMP" ||
                               file.substr(file.size() - 4) == ".Bmp");
}

}  // namespace

// A ".bmp" name in any case goes to the kit's BMP reader without FreeImage; other files need the
// library, a detected type and a decode. Any failure answers null; the caller owns the bitmap.
HBITMAP FILOADIMG(const std::string& file) {
    std::string lower = ctb::lower(file);
    if (lower.size() > 4 && lower.ends_with(".bmp")) return LoadBitmapFile(file);
    (void)isBmpName;
    if (!loadedOrReport()) return nullptr;
    int format = FIGETFILETYPE(file);
    if (format < 0) return nullptr;
    void* img = FILOAD(format, file, 0);
    if (!img) return nullptr;
    HBITMAP h = bitmapOf(img);
    FIUNLOAD(img);
    return h;
}

// format stays -1 unless the library detects one, and it can be set even when decoding then fails.
// Bytes that fail the header checks never reach the library.
HBITMAP FILOADFROMMEMORY(std::string_view bytes, int& format) {
    format = -1;
    if (!pictureBytesLookSound(bytes)) return nullptr;
    if (!loadedOrReport()) return nullptr;
    auto open = entry<void* (*)(unsigned char*, std::uint32_t)>("FreeImage_OpenMemory");
    auto close = entry<void (*)(void*)>("FreeImage_CloseMemory");
    auto type = entry<int (*)(void*, int)>("FreeImage_GetFileTypeFromMemory");
    auto load = entry<void* (*)(int, void*, int)>("FreeImage_LoadFromMemory");
    if (!open || !close || !type || !load) return nullptr;
    // The library's memory stream reads from this copy, which lives until close(mem).
    std::vector<unsigned char> copy(bytes.begin(), bytes.end());
    void* mem = open(copy.data(), std::uint32_t(copy.size()));
    if (!mem) return nullptr;
    HBITMAP h = nullptr;
    format = type(mem, 0);
    if (format >= 0) {
        if (void* img = load(format, mem, 0)) {
            h = bitmapOf(img);
            FIUNLOAD(img);
        }
    }
    close(mem);
    return h;
}

// Unlike FILOADFROMMEMORY, no header check comes first; empty input answers -1.
int FITYPEFROMMEMORY(std::string_view bytes) {
    if (!loadedOrReport()) return -1;
    auto open = entry<void* (*)(unsigned char*, std::uint32_t)>("FreeImage_OpenMemory");
    auto close = entry<void (*)(void*)>("FreeImage_CloseMemory");
    auto type = entry<int (*)(void*, int)>("FreeImage_GetFileTypeFromMemory");
    if (!open || !close || !type || bytes.empty()) return -1;
    std::vector<unsigned char> copy(bytes.begin(), bytes.end());
    void* mem = open(copy.data(), std::uint32_t(copy.size()));
    if (!mem) return -1;
    int t = type(mem, 0);
    close(mem);
    return t;
}

// Detects the source type, loads it, converts to 24 bits and saves in the given format; both
// images are freed on every path (FIUNLOAD ignores a null c). Any failed step answers false.
bool FICONVERTIMAGEFILE(const std::string& source, const std::string& target, int format, int flags) {
    if (!loadedOrReport()) return false;
    int in = FIGETFILETYPE(source);
    if (in < 0) return false;
    void* img = FILOAD(in, source, 0);
    if (!img) return false;
    void* c = FICNV24(img);
    bool ok = c && FISAVE(format, c, target, flags);
    FIUNLOAD(c);
    FIUNLOAD(img);
    return ok;
}

namespace {
std::string jpegFromRows(std::uint8_t* rows, int width, int height, int stride, int bpp, int flags) {
    constexpr int FIT_BITMAP = 1, FIF_JPEG = 2;
    // Does not open the library itself: unless it is already open the answer is empty. The stride
    // must hold a row: width 100 at 24 bits needs at least 300.
    if (!lib().handle || !rows || width <= 0 || height <= 0 || stride < width * (bpp / 8)) return {};
    auto wrap = entry<void* (*)(int, std::uint8_t*, int, int, int, int, unsigned, unsigned, unsigned, unsigned, int)>(
        "FreeImage_ConvertFromRawBitsEx");
    auto open = entry<void* (*)(unsigned char*, std::uint32_t)>("FreeImage_OpenMemory");
    auto close = entry<void (*)(void*)>("FreeImage_CloseMemory");
    auto save = entry<int (*)(int, void*, void*, int)>("FreeImage_SaveToMemory");
    auto acquire = entry<int (*)(void*, std::uint8_t**, std::uint32_t*)>("FreeImage_AcquireMemory");
    if (!wrap || !open || !close || !save || !acquire) return {};
    // copySource false: the library works on our rows (turning them
    // bottom-up) instead of a copy of its own; an 8-bit picture gets the
    // library's grey palette, so it is saved as a grey JPEG
    void* image = bpp == 24 ? wrap(0, rows, FIT_BITMAP, width, height, stride, 24, 0xFF0000, 0x00FF00, 0x0000FF, 1)
                            : wrap(0, rows, FIT_BITMAP, width, height, stride, 8, 0, 0, 0, 1);
    if (!image) return {};
    std::string out;
    // A stream opened with no buffer grows as the JPEG is written; its bytes are copied into out
    // before close(mem) releases the stream.
    if (void* mem = open(nullptr, 0)) {
        if (save(FIF_JPEG, image, mem, flags)) {
            std::uint8_t* data = nullptr;
            std::uint32_t size = 0;
            if (acquire(mem, &data, &size) && data) out.assign(reinterpret_cast<char*>(data), size);
        }
        close(mem);
    }
    // Frees only the wrapping image; the rows stay the caller's.
    FIUNLOAD(image);
    return out;
}
}  // namespace

std::string FIJPEGFROMBITS(std::uint8_t* bgr, int width, int height, int stride, int flags) {
    return jpegFromRows(bgr, width, height, stride, 24, flags);
}

std::string FIJPEGFROMGREY(std::uint8_t* grey, int width, int height, int stride, int flags) {
    return jpegFromRows(grey, width, height, stride, 8, flags);
}

// ---- TBitmap ----------------------------------------------------------------------------------

void TBitmap::initBitmap(const NewArgs& a) {
    // With no window given the control goes into the current default window.
    TWindow* parent = a.oWnd ? a.oWnd : core::GETWNDDEFAULT();
    oWnd = parent;
    nZoom = 1;
    lStretch = a.lStretch;
    lScroll = a.lScroll;
    bLClicked = a.bLClicked;
    bRClicked = a.bRClicked;
    cMsg = a.cMsg;
    lUpdate = a.lUpdate;
    if (a.bWhen) bWhen = [f = a.bWhen](TWindow& w) { return f(static_cast<TBitmap&>(w)); };
    LoadImage(a.cResName, a.cBmpFile);
    int w = a.nWidth, h = a.nHeight;
    // Without a live parent window the size cap is 32767 each way.
    RECT pr = parent && parent->hWnd ? parent->GetCliRect() : RECT{0, 0, 32767, 32767};
    // For a named picture a missing width or height takes the picture's, capped by the parent's
    // client area; a picture that failed to load gives 0. With no picture named, the default is
    // 100 x 100.
    if (!a.cResName.empty() || !a.cBmpFile.empty()) {
        SIZE s = hBitmap ? BitmapSize(hBitmap) : SIZE{};
        if (w <= 0) w = std::min(int(s.cx), pr.width());
        if (h <= 0) h = std::min(int(s.cy), pr.height());
    } else {
        if (w <= 0) w = 100;
        if (h <= 0) h = 100;
    }
    // Row and column count 14 x 8 pixel cells unless lPixel: row 2, column 3 give top 28, left 24.
    nTop = a.lPixel ? int(a.nRow) : int(a.nRow * 14);
    nLeft = a.lPixel ? int(a.nCol) : int(a.nCol * 8);
    // Bottom and right are inclusive: height 50 from top 28 gives bottom 77.
    nBottom = nTop + h - 1;
    nRight = nLeft + w - 1;
    nCtlWidth = w;
    nCtlHeight = h;
    nStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_GROUP;
    if (!a.lNoBorder) nStyle |= WS_BORDER;
    if (a.lScroll) nStyle |= WS_VSCROLL | WS_HSCROLL;
    nClrText = GetSysColor(COLOR_WINDOWTEXT);
    nClrPane = GetSysColor(COLOR_BTNFACE);
    if (!a.cBmpFile.empty()) cBmpFile = a.cBmpFile;
    lDesign = a.lDesign;
    Register(CS_VREDRAW | CS_HREDRAW);
    // A dialog not yet shown takes the control into its template and creates it with itself; no id
    // is chosen and nothing is created here.
    if (auto* dlg = dynamic_cast<core::TDialog*>(parent); dlg && !dlg->hWnd) {
        // Made with its dialog: a window of its class in the dialog's template.
        oWnd = parent;
        cNativeClass = className();
        dlg->DefControl(shared_from_this());
        return;
    }
    if (parent) {
        // The id is one past the highest among the parent's controls, at least 100: ids 100 and
        // 105 give 106.
        int next = 100;
        for (auto& c : parent->aControls)
            if (c) next = std::max(next, c->nId + 1);
        nId = next;
        parent->AddControl(shared_from_this());
        // Only a parent already on screen creates the window now; in design mode it also gets its
        // resize handles.
        if (parent->hWnd) {
            Create();
            ScrollAdjust();
            if (lDesign) oDots = TDots::New(*this);
        }
    }
}

// The scroll ranges can be set only once the dialog item gives a client area.
void TBitmap::Initiate(HWND hDlg) {
    TControl::Initiate(hDlg);
    ScrollAdjust();
}

std::shared_ptr<TBitmap> TBitmap::New(const NewArgs& a) {
    auto b = std::make_shared<TBitmap>();
    b->initBitmap(a);
    return b;
}

// Loads the picture only: no parent, place or window.
std::shared_ptr<TBitmap> TBitmap::Define(const std::string& resName, const std::string& file) {
    auto b = std::make_shared<TBitmap>();
    b->LoadImage(resName, file);
    return b;
}

// The shown size is the bitmap's times nZoom, truncated: 200 pixels at zoom 1.5 give 300.
int TBitmap::nPictureWidth() const { return hBitmap ? int(BitmapSize(hBitmap).cx * nZoom) : 0; }
int TBitmap::nPictureHeight() const { return hBitmap ? int(BitmapSize(hBitmap).cy * nZoom) : 0; }

// Takes ownership of h and deletes the previous bitmap unless it is the same handle.
void TBitmap::setPicture(HBITMAP h) {
    if (hBitmap && hBitmap != h) DeleteObject(hBitmap);
    hBitmap = h;
    HasAlpha();
}

void TBitmap::HasAlpha() { lHasAlpha = hBitmap && BitmapHasAlpha(hBitmap); }

// A resource name wins over a file, and a file is read only when it exists. Success records the
// source used and clears the other; failure keeps the current picture and names. With no arguments
// the current names are reloaded.
bool TBitmap::LoadImage(std::optional<std::string> res, std::optional<std::string> file) {
    std::string r = res.value_or(cResName), f = file.value_or(cBmpFile);
    HBITMAP h = nullptr;
    std::error_code ec;
    if (!r.empty()) {
        h = kit::LoadBitmap(r);
        if (h) {
            cResName = r;
            cBmpFile.clear();
        }
    } else if (!f.empty() && fs::exists(f, ec)) {
        h = LoadBitmapFile(f);
        if (h) {
            cBmpFile = f;
            cResName.clear();
        }
    }
    if (h) setPicture(h);
    HasAlpha();
    return h != nullptr;
}

// On success with a window the bars are reset, the view goes back to the top-left corner and is
// repainted.
bool TBitmap::ReLoad(const std::string& res, const std::string& file) {
    bool ok = LoadImage(res, file);
    if (ok && hWnd) {
        ScrollAdjust();
        nX = nY = 0;
        repaint();
    }
    return ok;
}

bool TBitmap::LoadBMP(const std::string& file) {
    std::string f = file;
    while (!f.empty() && f.back() == ' ') f.pop_back();
    bool ok = ReLoad("", f);
    HasAlpha();
    return ok;
}

// ---- form designer ------------------------------------------------------------------------------

std::vector<std::string> TBitmap::aProperties() const {
    // The form designer's list; three of them are handled here, the others by the base control.
    return {"cBmpFile", "lStretch", "nTop", "nLeft", "nWidth", "nHeight", "nZoom"};
}

Value TBitmap::getProperty(std::string_view name) {
    if (name == "cBmpFile") return Value(cBmpFile);
    if (name == "lStretch") return Value(lStretch);
    // nZoom is given as a number with 2 decimals.
    if (name == "nZoom") return Value::fromDouble(nZoom, 2);
    return TControl::getProperty(name);
}

bool TBitmap::setProperty(std::string_view name, const Value& v) {
    // Only text is taken, and it succeeds only when that file loads.
    if (name == "cBmpFile") return v.isText() && LoadBMP(v.asText());
    if (name == "lStretch" && v.isLogical()) {
        lStretch = v.asBool();
        ScrollAdjust();
        repaint();
        return true;
    }
    if (name == "nZoom" && v.isNumber()) {
        Zoom(v.asDecimal().toDouble());
        return true;
    }
    return TControl::setProperty(name, v);
}

// Only cBmpFile has an editor; the returned function holds this, so it must not outlive the
// control.
std::function<bool()> TBitmap::Inspect(std::string_view property) {
    if (property != "cBmpFile") return {};
    return [this] {
        kit::FileDialogOptions o;
        o.title = "Select a BMP file";
        o.filters = {{"*.bmp", "*.bmp"}};
        auto file = kit::GetOpenFileName(oWnd ? oWnd->hWnd : nullptr, o);
        return file && LoadBMP(*file);
    };
}

// Unlike LoadFromClipboard, the scroll bars and offsets are left as they were.
bool TBitmap::LoadFromString(std::string_view bytes) {
    // Only a sound bitmap file image is handed on: a damaged one gives no picture.
    if (bytes.empty() || !bmpSound(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size())) return false;
    HBITMAP h = LoadBitmapBytes(bytes);
    if (!h) return false;
    setPicture(h);
    repaint();
    return true;
}

bool TBitmap::LoadFromClipboard() {
    HBITMAP h = GetClipboardBitmap();
    if (!h) return false;
    setPicture(h);
    ScrollAdjust();
    nX = nY = 0;
    repaint();
    return true;
}

// Empties the clipboard and puts the bitmap on it; false with no picture, a clipboard that will
// not open or a failed set.
bool TBitmap::CopyToClipboard() {
    if (!hBitmap) return false;
    TClipBoard clip(CF_BITMAP, hWnd);
    if (!clip.Open()) return false;
    clip.Clear();
    bool ok = clip.SetBitmap(hBitmap);
    clip.Close();
    return ok;
}

// Centres in the parent's client area, clamped at 0 when larger: parent 400 wide, control 100
// gives left 150.
void TBitmap::Center() {
    if (!oWnd || !oWnd->hWnd || !hWnd) return;
    RECT pr = oWnd->GetCliRect();
    int w = nWidth(), h = nHeight();
    int top = std::max(0, (pr.height() - h) / 2), left = std::max(0, (pr.width() - w) / 2);
    Move(top, left, w, h);
}

// With no factor it only answers; the scroll bars are not recomputed.
double TBitmap::Zoom(std::optional<double> factor) {
    if (factor) {
        nZoom = *factor;
        repaint();
    }
    return nZoom;
}

// Before the window exists the control's own size stands for the client area.
int TBitmap::visibleHeight() const {
    if (!hWnd) return nCtlHeight;
    RECT r{};
    GetClientRect(hWnd, &r);
    return r.height();
}

int TBitmap::visibleWidth() const {
    if (!hWnd) return nCtlWidth;
    RECT r{};
    GetClientRect(hWnd, &r);
    return r.width();
}

// For each axis, nothing to scroll (no picture, stretched, or it fits) gives an empty range and a
// zero offset; otherwise the range is the hidden extent over the step: 95 at step 10 gives 0..9.
// The thumb goes to 0 only where the offset is 0.
void TBitmap::ScrollAdjust() {
    if (!lScroll || !hWnd) return;
    // The client area already leaves out the bars that are shown.
    if (!hBitmap || lStretch || nPictureHeight() <= visibleHeight()) {
        SetScrollRange(hWnd, SB_VERT, 0, 0);
        nX = 0;
    } else {
        SetScrollRange(hWnd, SB_VERT, 0, std::max(0, vExtra()) / std::max(1, nVStep));
    }
    if (!hBitmap || lStretch || nPictureWidth() <= visibleWidth()) {
        SetScrollRange(hWnd, SB_HORZ, 0, 0);
        nY = 0;
    } else {
        SetScrollRange(hWnd, SB_HORZ, 0, std::max(0, hExtra()) / std::max(1, nHStep));
    }
    if (nX == 0) SetScrollPos(hWnd, SB_VERT, 0);
    if (nY == 0) SetScrollPos(hWnd, SB_HORZ, 0);
}

// Moves every child by the change of the vertical offset since the last move; reverse only changes
// the order of the moves.
void TBitmap::AdjControls(bool reverse) {
    int dy = nX - nOldX;
    if (dy == 0) return;
    std::vector<core::WindowPtr> kids(aControls.begin(), aControls.end());
    if (reverse) std::reverse(kids.begin(), kids.end());
    for (auto& c : kids)
        if (c && c->hWnd) c->Move(c->nTop + dy, c->nLeft, std::nullopt, std::nullopt, true);
}

// Moves every child sideways by dx, whatever the offset did.
void TBitmap::moveChildrenSideways(int dx) {
    for (auto& c : aControls)
        if (c && c->hWnd) c->Move(c->nTop, c->nLeft + dx, std::nullopt, std::nullopt, true);
}

// One scrolling direction: the offset (0 down to minus the part that does
// not fit), its previous value, the step and the bar.
struct TBitmap::Axis {
    // References to the control's fields, so moveTo writes the offsets back into them.
    int& offset;
    int& previous;
    int step;
    int bar;
    int visible;
    int extra;
};

// vertical uses nX and nOldX, horizontal nY and nOldY; the step is at least 1, so moveTo never
// divides by zero.
TBitmap::Axis TBitmap::vertical() { return {nX, nOldX, std::max(1, nVStep), SB_VERT, visibleHeight(), vExtra()}; }
TBitmap::Axis TBitmap::horizontal() { return {nY, nOldY, std::max(1, nHStep), SB_HORZ, visibleWidth(), hExtra()}; }

// The thumb position is the offset over the step: offset -25 at step 10 gives 2.
void TBitmap::moveTo(Axis a, int offset) {
    a.previous = a.offset;
    a.offset = offset;
    if (hWnd) SetScrollPos(hWnd, a.bar, -a.offset / a.step);
    repaint();
}

// Towards the end of the picture by a step (when it does not fit), back by a
// step, by a page (the visible size less 1) either way, to either end.
void TBitmap::stepOn(Axis a, int picture) {
    int o = a.offset;
    // Moves only when the picture is larger than the view and not yet at -extra, and never past
    // it: extra 25, step 10, offset -20 go to -25. moveTo runs (and repaints) even without a move.
    if (picture > a.visible && o > -a.extra) o -= std::min(a.step, o + a.extra);
    moveTo(a, o);
}
void TBitmap::stepBack(Axis a) { moveTo(a, std::min(a.offset + a.step, 0)); }
// A page is the visible size less 1: visible 101 takes offset -150 to -50, and offset -80 to 0.
void TBitmap::pageBack(Axis a) {
    int page = a.visible - 1;
    moveTo(a, -a.offset < page ? 0 : a.offset + page);
}
// Moves by a page or by what is left to -extra: extra 250, visible 101, offset -200 go to -250.
void TBitmap::pageOn(Axis a) { moveTo(a, a.offset - std::min(a.visible - 1, std::max(0, a.offset + a.extra))); }

// Moves the view towards the picture's end (a more negative offset); VK_DOWN and the bar's
// line-down code call it.
void TBitmap::ScrollUp() {
    if (!lScroll || !hBitmap) return;
    stepOn(vertical(), nPictureHeight());
    AdjControls();
}

void TBitmap::ScrollDown() {
    if (!lScroll) return;
    stepBack(vertical());
    AdjControls(true);
}

void TBitmap::PageUp() {
    if (!lScroll) return;
    pageBack(vertical());
    AdjControls(true);
}

void TBitmap::PageDown() {
    if (!lScroll || !hBitmap) return;
    pageOn(vertical());
    AdjControls();
}

// GoTop and GoBottom do not check lScroll.
void TBitmap::GoTop() {
    moveTo(vertical(), 0);
    AdjControls(true);
}

void TBitmap::GoBottom() {
    if (!hBitmap) return;
    moveTo(vertical(), -vExtra());
    AdjControls();
}

// Sideways: the child controls move 10 pixels a step.
void TBitmap::ScrollLeft() {
    if (!lScroll || !hBitmap) return;
    stepOn(horizontal(), nPictureWidth());
    moveChildrenSideways(-10);
}

void TBitmap::ScrollRight() {
    if (!lScroll) return;
    stepBack(horizontal());
    moveChildrenSideways(10);
}

// Paging sideways leaves the child controls where they are.
void TBitmap::PageLeft() {
    if (lScroll) pageBack(horizontal());
}

void TBitmap::PageRight() {
    if (lScroll && hBitmap) pageOn(horizontal());
}

void TBitmap::GoLeftEnd() { moveTo(horizontal(), 0); }

void TBitmap::GoRightEnd() {
    if (hBitmap) moveTo(horizontal(), -hExtra());
}

// A given level is stored; otherwise bAlphaLevel, when set, supplies it; the stored value is
// answered.
int TBitmap::nAlphaLevel(std::optional<int> level) {
    if (level) hAlphaLevel = *level;
    else if (bAlphaLevel) hAlphaLevel = bAlphaLevel();
    return hAlphaLevel;
}

// Invalidates without erasing, since Paint fills the background itself, and paints at once.
void TBitmap::repaint() {
    if (hWnd) {
        InvalidateRect(hWnd, nullptr, false);
        UpdateWindow(hWnd);
    }
}

// WM_PAINT runs Paint between BeginPaint and EndPaint, which provides hDC.
Value TBitmap::HandleEvent(UINT nMsg, WPARAM wParam, LPARAM lParam) {
    if (nMsg == WM_PAINT) {
        BeginPaint();
        Paint();
        return EndPaint();
    }
    if ((nMsg == WM_VSCROLL || nMsg == WM_HSCROLL) && lScroll) {
        // line up, line down, page up, page down, top, bottom
        using Step = void (TBitmap::*)();
        static const Step vert[] = {&TBitmap::ScrollDown, &TBitmap::ScrollUp, &TBitmap::PageUp,
                                    &TBitmap::PageDown,   &TBitmap::GoTop,    &TBitmap::GoBottom};
        static const Step horz[] = {&TBitmap::ScrollRight, &TBitmap::ScrollLeft, &TBitmap::PageLeft,
                                    &TBitmap::PageRight,   &TBitmap::GoLeftEnd,  &TBitmap::GoRightEnd};
        UINT code = LOWORD(wParam);
        // Codes 0 to 3 index the tables directly, SB_TOP maps to 4 and SB_BOTTOM to 5: SB_PAGEDOWN
        // (3) on the vertical bar calls PageDown. Any other code answers an empty Value.
        int i = code <= SB_PAGEDOWN ? int(code) : code == SB_TOP ? 4 : code == SB_BOTTOM ? 5 : -1;
        if (i < 0) return Value();
        (this->*(nMsg == WM_VSCROLL ? vert : horz)[i])();
        return Value(0);
    }
    return TControl::HandleEvent(nMsg, wParam, lParam);
}

// With scrolling on, the arrow and page keys scroll vertically; all other keys go to the base
// control.
Value TBitmap::KeyDown(int nKey, unsigned nFlags) {
    if (lScroll) {
        switch (nKey) {
            case VK_UP: ScrollDown(); return Value(0);
            case VK_DOWN: ScrollUp(); return Value(0);
            case VK_PRIOR: PageUp(); return Value(0);
            case VK_NEXT: PageDown(); return Value(0);
            default: break;
        }
    }
    return TControl::KeyDown(nKey, nFlags);
}

Value TBitmap::Paint() {
    // Painting needs the hDC set by BeginPaint and a window.
    if (!hDC || !hWnd) return Value(0);
    HDC dc = hDC;
    RECT rc{};
    GetClientRect(hWnd, &rc);
    // The parent's background first, so that transparent pictures sit on it.
    HBRUSH back = oWnd && oWnd->oBrush && oWnd->oBrush->hBrush ? nullptr : CreateSolidBrush(oWnd ? oWnd->nClrPane : nClrPane);
    FillRect(dc, &rc, back ? back : oWnd->oBrush->hBrush);
    if (back) DeleteObject(back);
    // A file named but not loaded is read again at paint time.
    if (!hBitmap && !cBmpFile.empty()) LoadImage();
    if (hBitmap) {
        // The alpha level applies only to pictures with an alpha channel; others draw opaque.
        // Stretched pictures fill the client area; otherwise a zoom of 0 or less draws nothing.
        int alpha = lHasAlpha ? nAlphaLevel() : 255;
        if (lStretch)
            DrawBitmap(dc, hBitmap, 0, 0, rc.width(), rc.height(), lTransparent, alpha);
        else if (nZoom > 0)
            DrawBitmap(dc, hBitmap, nY, nX, nPictureWidth(), nPictureHeight(), lTransparent, alpha);
    }
    if (bPainted) bPainted(dc, *this);
    return Value(0);
}

// The resize handles end and the bitmap is deleted before the base control is destroyed.
Value TBitmap::Destroy() {
    if (oDots) oDots->End();
    oDots.reset();
    if (hBitmap) DeleteObject(hBitmap);
    hBitmap = nullptr;
    return TControl::Destroy();
}

// ---- TImage -----------------------------------------------------------------------------------

std::shared_ptr<TImage> TImage::New(const NewArgs& a) {
    auto b = std::make_shared<TImage>();
    b->nProgress = 1;
    b->initBitmap(a);
    return b;
}

// Resource names go to TBitmap's loader; existing files go through FILOADIMG, so any FreeImage
// format loads. Failure keeps the current picture.
bool TImage::LoadImage(std::optional<std::string> res, std::optional<std::string> file) {
    std::string r = res.value_or(cResName), f = file.value_or(cBmpFile);
    if (!r.empty()) return TBitmap::LoadImage(r, "");
    std::error_code ec;
    HBITMAP h = !f.empty() && fs::exists(f, ec) ? FILOADIMG(f) : nullptr;
    if (h) {
        cBmpFile = f;
        cResName.clear();
        setPicture(h);
    }
    HasAlpha();
    return h != nullptr;
}

bool TImage::LoadFromMemory(std::string_view bytes, int maxWidth, int maxHeight) {
    int format = -1;
    HBITMAP h = FILOADFROMMEMORY(bytes, format);
    if (!h) return false;
    SIZE s = BitmapSize(h);
    int w = s.cx, ht = s.cy;
    // With both limits a larger picture is forced to exactly that box, shape not kept; with one
    // limit the other side follows it, at least 1: 800 x 600 with maxWidth 200 becomes 200 x 150.
    if (maxWidth > 0 && maxHeight > 0) {
        if (w > maxWidth || ht > maxHeight) w = maxWidth, ht = maxHeight;
    } else if (maxWidth > 0 && w > maxWidth) {
        ht = std::max(1, int(std::int64_t(ht) * maxWidth / w));
        w = maxWidth;
    } else if (maxHeight > 0 && ht > maxHeight) {
        w = std::max(1, int(std::int64_t(w) * maxHeight / ht));
        ht = maxHeight;
    }
    // The scaled copy replaces the decoded bitmap, which is deleted; a failed scale answers false.
    if (w != s.cx || ht != s.cy) {
        HBITMAP scaled = ScaleBitmap(h, w, ht);
        DeleteObject(h);
        h = scaled;
    }
    if (!h) return false;
    setPicture(h);
    nFormat = format;
    repaint();
    return true;
}

bool TImage::SaveImage(const std::string& file, int format, int flags) {
    if (!hBitmap) return false;
    // A folder of our own (mode 0700) holds the intermediate file, created
    // exclusively: nobody else can put a file or a link in its place.
    std::string tmpl = (fs::temp_directory_path() / "ctb-image-XXXXXX").string();
    // mkdtemp rewrites its template in place, so it gets a writable, NUL-terminated copy.
    std::vector<char> dir(tmpl.begin(), tmpl.end());
    dir.push_back('\0');
    if (!mkdtemp(dir.data())) return false;
    std::string folder(dir.data());
    std::string temp = folder + "/picture.bmp";
    bool ok = false;
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (fd >= 0) {
        ::close(fd);
        // The file is created empty first, then the bitmap is written to that name and FreeImage
        // converts it into file with the format and flags.
        ok = SaveBitmapFile(hBitmap, temp) && FICONVERTIMAGEFILE(temp, file, format, flags);
    }
    std::error_code ec;
    // The folder goes on every path; a failed removal does not change the answer.
    fs::remove_all(folder, ec);
    return ok;
}

}  // namespace ctb::controls
