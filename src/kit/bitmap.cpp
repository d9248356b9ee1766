// BMP files and images in memory, named bitmap resources, bitmap helpers.
#include "kit/bitmap.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImageReader>
#include <QPainter>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "kit/gdi_p.h"
#include "rt/text.h"

namespace ctb::kit {

using namespace gdi;
namespace fs = std::filesystem;

namespace {

// Function-local static holding the folder set by SetResourceDir; while it is empty, ResourceDir
// falls back to the environment, the application folder and then the built-in default.
std::string& resourceOverride() {
    static std::string dir;
    return dir;
}

// A stored path as it is on disk: "\" is a separator and each part is
// matched without regard to case when the exact name is not there.
std::string resolvePath(std::string path) {
    // Backslashes become '/' so that a path stored with Windows separators splits into its parts
    // under std::filesystem here.
    for (char& c : path)
        if (c == '\\') c = '/';
    std::error_code ec;
    if (fs::exists(path, ec)) return path;
    fs::path p(path);
    // An absolute path is walked from its root and a relative one from the current directory, one
    // part at a time.
    fs::path cur = p.is_absolute() ? p.root_path() : fs::path(".");
    for (const auto& part : p.relative_path()) {
        fs::path exact = cur / part;
        if (fs::exists(exact, ec)) {
            cur = exact;
            continue;
        }
        bool found = false;
        // On an unreadable folder the error_code form sets ec and yields no entries, so found
        // stays false; when several entries differ only by case, the first in iteration order
        // wins.
        for (const auto& e : fs::directory_iterator(cur, ec)) {
            if (iequals(e.path().filename().string(), part.string())) {
                cur = e.path();
                found = true;
                break;
            }
        }
        // An empty string means not found; every caller here tests for empty.
        if (!found) return std::string();
    }
    // Example: "Bitmaps\\Logo.BMP" with "bitmaps/logo.bmp" on disk matches "bitmaps" in ".", then
    // "logo.bmp" inside it, giving "./bitmaps/logo.bmp".
    return cur.string();
}

// BMP fields are little-endian; reading byte by byte works whatever the host order or alignment.
std::uint32_t le32(const unsigned char* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}
std::uint16_t le16(const unsigned char* p) { return std::uint16_t(p[0] | (p[1] << 8)); }

// Counts trailing zero bits, so 0xFF00 gives 8; a zero mask gives 0.
int shiftOf(std::uint32_t mask) {
    int s = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++s;
    }
    return s;
}

// 32-bit BMP files: read here so that their alpha channel is kept (the
// image reader takes plain 32-bit files as opaque).  Returns a null image
// for any other kind of file, or for a damaged one.
QImage read32BitBmp(std::string_view bytes) {
    const auto* d = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    // 54 bytes is the 14-byte file header plus the shortest (40-byte) info header, which holds
    // every field read below.
    if (n < 54 || d[0] != 'B' || d[1] != 'M') return {};
    std::uint32_t offBits = le32(d + 10);
    std::uint32_t hdr = le32(d + 14);
    if (hdr < 40 || 14 + std::size_t(hdr) > n) return {};
    auto width = std::int32_t(le32(d + 18));
    auto height = std::int32_t(le32(d + 22));
    std::uint16_t bpp = le16(d + 28);
    std::uint32_t comp = le32(d + 30);
    if (bpp != 32 || (comp != 0 && comp != 3)) return {};
    // A positive height means the rows are stored bottom-up and a negative one top-down; width
    // must be positive.
    if (width <= 0 || height == 0 || width > 32767 || std::abs(height) > 32767) return {};
    // Defaults for uncompressed 32-bit data: each pixel read as a little-endian word has red in
    // bits 16-23 and alpha in the top byte.
    std::uint32_t rm = 0xFF0000, gm = 0xFF00, bm = 0xFF, am = 0xFF000000;
    if (comp == 3) {
        // With bitfields compression the masks follow a 40-byte header, and the longer headers
        // hold them at that same offset; alpha is taken only when the header is at least 56 bytes
        // long.
        const std::size_t at = 14 + 40;  // after a short header, or inside a longer one
        if (at + 12 > n) return {};
        rm = le32(d + at);
        gm = le32(d + at + 4);
        bm = le32(d + at + 8);
        am = (hdr >= 56 && at + 16 <= n) ? le32(d + at + 12) : 0;
    }
    const int h = std::abs(height);
    const std::size_t row = std::size_t(width) * 4;
    // Rows of 32-bit pixels need no padding, so width 16 and height -8 give 64-byte rows and need
    // offBits + 512 bytes.
    if (offBits > n || std::size_t(offBits) + row * std::size_t(h) > n) return {};
    QImage img(width, h, QImage::Format_ARGB32);
    bool anyAlpha = false;
    // Scales a masked field to 0-255: for a 10-bit mask 0x3FF, m is 1023, so 1023 maps to 255 and
    // 512 to 127.
    auto channel = [](std::uint32_t v, std::uint32_t mask) -> int {
        if (!mask) return 0;
        std::uint32_t m = mask >> shiftOf(mask);
        return int(((v & mask) >> shiftOf(mask)) * 255 / (m ? m : 1));
    };
    for (int y = 0; y < h; ++y) {
        // Bottom-up files store the image's last row first.
        int srcRow = height > 0 ? h - 1 - y : y;
        const unsigned char* s = d + offBits + std::size_t(srcRow) * row;
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < width; ++x) {
            std::uint32_t v = le32(s + std::size_t(x) * 4);
            int a = am ? channel(v, am) : 0;
            if (a) anyAlpha = true;
            line[x] = qRgba(channel(v, rm), channel(v, gm), channel(v, bm), a);
        }
    }
    // Files whose alpha bytes are all zero would otherwise draw fully transparent, so they are
    // made opaque and given RGB32, which has no alpha channel.
    if (!anyAlpha) {
        // No alpha byte set anywhere: an ordinary opaque bitmap.
        for (int y = 0; y < h; ++y) {
            auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
            for (int x = 0; x < width; ++x) line[x] |= 0xFF000000;
        }
        return img.convertToFormat(QImage::Format_RGB32);
    }
    // The pixels were stored straight; the conversion multiplies colour by alpha.
    return img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// The own reader goes first so 32-bit BMP alpha survives. An image whose alpha is 255 everywhere
// becomes RGB32, so hasAlphaChannel is false and DrawBitmap takes its opaque or corner-key path
// instead of blending.
QImage decode(std::string_view bytes) {
    QImage img = read32BitBmp(bytes);
    if (!img.isNull()) return img;
    img.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), int(bytes.size()));
    if (img.isNull()) return img;
    if (img.hasAlphaChannel()) {
        img = img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        bool opaque = true;
        for (int y = 0; y < img.height() && opaque; ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
            for (int x = 0; x < img.width(); ++x)
                if (qAlpha(line[x]) != 255) {
                    opaque = false;
                    break;
                }
        }
        if (opaque) img = img.convertToFormat(QImage::Format_RGB32);
        return img;
    }
    return img.convertToFormat(QImage::Format_RGB32);
}

// A missing path, an empty file or undecodable bytes all give a null image.
QImage readImage(const std::string& path) {
    std::string real = resolvePath(path);
    if (real.empty()) return {};
    std::ifstream in(real, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return bytes.empty() ? QImage() : decode(bytes);
}

// A resource name is a plain name, never a path.
bool plainName(std::string_view name) {
    // Separators and ".." are refused, so a name can only select a file directly in the resource
    // folder.
    return !name.empty() && name.find_first_of("/\\") == std::string_view::npos &&
           name.find("..") == std::string_view::npos;
}

// Null when the handle is not known to findBitmap.
std::shared_ptr<QImage> imageOf(HBITMAP h) {
    auto b = findBitmap(h);
    return b ? b->image : nullptr;
}

}  // namespace

// Order: SetResourceDir, then CONTABILITA_SHARE, then "share/contabilita" or "share" beside the
// executable's folder if it has a "bitmaps" subfolder, then the built-in folder. Example: a binary
// in /opt/x/bin first tries /opt/x/share/contabilita.
std::string ResourceDir() {
    if (!resourceOverride().empty()) return resourceOverride();
    std::error_code ec;
    if (const char* env = std::getenv("CONTABILITA_SHARE"); env && *env) return env;
    if (QCoreApplication::instance()) {
        fs::path bin = QCoreApplication::applicationDirPath().toStdString();
        for (fs::path cand : {bin.parent_path() / "share" / "contabilita", bin.parent_path() / "share"})
            if (fs::is_directory(cand / "bitmaps", ec)) return cand.string();
    }
#ifdef CTB_SOURCE_SHARE_DIR
    return CTB_SOURCE_SHARE_DIR;
#else
    return "share";
#endif
}

void SetResourceDir(const std::string& dir) { resourceOverride() = dir; }

// pictures.txt lines read "name file". Blank and '#' lines are skipped, and the name is matched
// without regard to case. The first matching line decides: a missing or non-plain file name gives
// empty without trying later lines.
std::string ResourceFile(std::string_view name) {
    if (!plainName(name)) return {};
    fs::path dir = fs::path(ResourceDir()) / "bitmaps";
    std::ifstream in(dir / "pictures.txt");
    std::string line;
    while (std::getline(in, line)) {
        size_t b = line.find_first_not_of(" \t");
        if (b == std::string::npos || line[b] == '#') continue;
        size_t e = line.find_first_of(" \t", b);
        if (e == std::string::npos || !iequals(std::string_view(line).substr(b, e - b), name)) continue;
        size_t fb = line.find_first_not_of(" \t", e);
        if (fb == std::string::npos) return {};
        // '\r' is a stop character too, so lines ending in CRLF still yield a clean file name.
        size_t fe = line.find_first_of(" \t\r", fb);
        std::string file = line.substr(fb, fe == std::string::npos ? std::string::npos : fe - fb);
        // Only files of the folder itself.
        if (!plainName(file)) return {};
        return resolvePath((dir / file).string());
    }
    return {};
}

// "<name>.bmp" in the bitmaps folder is tried first, then the pictures.txt mapping.
HBITMAP LoadBitmap(std::string_view name) {
    if (!plainName(name)) return nullptr;
    fs::path dir = fs::path(ResourceDir()) / "bitmaps";
    std::string path = resolvePath((dir / (std::string(name) + ".bmp")).string());
    if (path.empty()) path = ResourceFile(name);
    return path.empty() ? nullptr : LoadBitmapFile(path);
}

// A numeric id is looked up as its decimal name, e.g. 12 as "12.bmp"; zero and negative ids give
// null.
HBITMAP LoadBitmap(int id) { return id > 0 ? LoadBitmap(std::to_string(id)) : nullptr; }

HBITMAP LoadBitmapFile(const std::string& path) {
    QImage img = readImage(path);
    return img.isNull() ? nullptr : makeBitmap(std::move(img));
}

HBITMAP LoadBitmapBytes(std::string_view bytes) {
    if (bytes.empty()) return nullptr;
    QImage img = decode(bytes);
    if (img.isNull()) return nullptr;
    return makeBitmap(std::move(img));
}

// Images with alpha are written as 32-bit ARGB BMPs, the others as 24-bit RGB.
bool SaveBitmapFile(HBITMAP h, const std::string& path) {
    auto img = imageOf(h);
    if (!img) return false;
    QImage out = img->hasAlphaChannel() ? img->convertToFormat(QImage::Format_ARGB32)
                                        : img->convertToFormat(QImage::Format_RGB888);
    return out.save(QString::fromStdString(path), "BMP");
}

SIZE BitmapSize(HBITMAP h) {
    auto img = imageOf(h);
    return img ? SIZE{img->width(), img->height()} : SIZE{};
}

bool BitmapHasAlpha(HBITMAP h) {
    auto img = imageOf(h);
    return img && img->hasAlphaChannel();
}

// The top-left pixel is the colour used as the transparent key by DisabledBitmap, iconFrom and
// DrawBitmap.
COLORREF BitmapCornerColor(HBITMAP h) {
    auto img = imageOf(h);
    if (!img || img->isNull()) return CLR_INVALID;
    return colorref(img->pixel(0, 0));
}

HBITMAP ScaleBitmap(HBITMAP h, int width, int height) {
    auto img = imageOf(h);
    if (!img || width <= 0 || height <= 0) return nullptr;
    return makeBitmap(img->scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

HBITMAP DisabledBitmap(HBITMAP h) {
    auto b = findBitmap(h);
    if (!b) return nullptr;
    // Grey, lightened towards the button face; the corner colour (the
    // transparent one) stays as it is so transparency still works.
    QImage img = b->image->convertToFormat(QImage::Format_ARGB32);
    // Only the RGB bits are compared with the corner, so corner-coloured pixels keep their colour
    // whatever their alpha.
    QRgb corner = img.isNull() ? 0 : img.pixel(0, 0);
    QColor face = qcolor(GetSysColor(COLOR_BTNFACE));
    for (int y = 0; y < img.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            QRgb px = line[x];
            if ((px & 0xFFFFFF) == (corner & 0xFFFFFF)) continue;
            int g = qGray(px);
            // Two thirds face lightness, one third pixel grey: grey 90 on a face of lightness 240
            // gives (90 + 480) / 3 = 190.
            int v = (g + 2 * face.lightness()) / 3;
            line[x] = qRgba(v, v, v, qAlpha(px));
        }
    }
    // The result keeps the source's kind (alpha or opaque), so DrawBitmap picks the same drawing
    // path for it.
    return makeBitmap(b->image->hasAlphaChannel() ? img.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                                                  : img.convertToFormat(QImage::Format_RGB32));
}

namespace {

// The pixels of a picture with transparency: alpha kept, or the corner
// colour made transparent when the picture has no alpha of its own.
HICON iconFrom(QImage img, bool keyCorner) {
    // An icon handle is a bitmap handle cast; DrawIcon and DestroyIcon cast it back.
    if (img.isNull()) return nullptr;
    QImage a = img.convertToFormat(QImage::Format_ARGB32);
    // Only .bmp files are keyed on their corner; other formats keep whatever transparency they
    // carry.
    if (keyCorner && !img.hasAlphaChannel()) clearKey(a, a.pixel(0, 0));
    return reinterpret_cast<HICON>(makeBitmap(a.convertToFormat(QImage::Format_ARGB32_Premultiplied)));
}

// Longer than four characters, so a bare ".bmp" does not count.
bool isBmp(const std::string& path) {
    return path.size() > 4 && iequals(std::string_view(path).substr(path.size() - 4), ".bmp");
}

}  // namespace

HICON LoadIconFile(const std::string& path) { return iconFrom(readImage(path), isBmp(path)); }

// An empty name gives the drawn default icon. Otherwise the search runs icons/.ico, icons/.bmp,
// bitmaps/.ico, bitmaps/.bmp, and last the pictures.txt mapping.
HICON LoadIcon(std::string_view name) {
    if (name.empty()) return DefaultAppIcon();
    if (!plainName(name)) return nullptr;
    fs::path dir(ResourceDir());
    for (const char* place : {"icons", "bitmaps"})
        for (const char* ext : {".ico", ".bmp"}) {
            std::string path = resolvePath((dir / place / (std::string(name) + ext)).string());
            if (!path.empty()) return LoadIconFile(path);
        }
    std::string pic = ResourceFile(name);
    return pic.empty() ? nullptr : LoadIconFile(pic);
}

HICON DefaultAppIcon() {
    // A plain window picture: a framed sheet with a title bar.
    QImage img(32, 32, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    {
        QPainter p(&img);
        p.setPen(QColor(64, 64, 64));
        p.setBrush(Qt::white);
        p.drawRect(2, 4, 27, 23);
        p.fillRect(3, 5, 26, 5, qcolor(GetSysColor(COLOR_ACTIVECAPTION)));
    }
    return reinterpret_cast<HICON>(makeBitmap(img));
}

BOOL DrawIcon(HDC dc, int x, int y, HICON icon) {
    return DrawBitmap(dc, reinterpret_cast<HBITMAP>(icon), x, y) ? 1 : 0;
}

// Handles unknown to findBitmap are not deleted and give 0.
BOOL DestroyIcon(HICON icon) { return findBitmap(icon) ? DeleteObject(icon) : 0; }

bool DrawBitmap(HDC h, HBITMAP hb, int x, int y, int width, int height, bool transparent, int alpha) {
    auto dc = findDC(h);
    auto img = imageOf(hb);
    if (!dc || !img || img->isNull()) return false;
    // The given size is used only when both width and height are positive; otherwise the image's
    // own size.
    int w = width > 0 && height > 0 ? width : img->width();
    int hgt = width > 0 && height > 0 ? height : img->height();
    QRect dest(x, y, w, hgt);
    QRect src(QPoint(0, 0), img->size());
    // Alpha becomes an opacity fraction, e.g. 128 gives about 0.5.
    alpha = std::clamp(alpha, 0, 255);
    // Images with an alpha channel are always blended and ignore the transparent flag.
    if (img->hasAlphaChannel())
        return blitImage(*dc, dest, *img, QPainter::CompositionMode_SourceOver, alpha / 255.0, true, src, SRCCOPY);
    if (transparent) {
        // The corner colour is keyed out on a copy, which is scaled to the target size before
        // drawing.
        QImage a = img->convertToFormat(QImage::Format_ARGB32);
        clearKey(a, a.pixel(0, 0));
        if (a.size() != dest.size()) a = a.scaled(dest.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
        return blitImage(*dc, dest, a, QPainter::CompositionMode_SourceOver, alpha / 255.0, false, src, SRCCOPY);
    }
    // Opaque images pass on whether the DC's stretch mode is HALFTONE.
    return blitImage(*dc, dest, *img, QPainter::CompositionMode_SourceOver, alpha / 255.0,
                     dc->st.stretchMode == HALFTONE, src, SRCCOPY);
}

}  // namespace ctb::kit
