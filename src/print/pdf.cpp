// The PDF writer, the page pictures and the PDF export of the preview.
#include "print/pdf.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>

#include <zlib.h>
#if CTB_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

#include "controls/image.h"
#include "kit/commdlg.h"
#include "kit/emf.h"
#include "kit/msgbox.h"
#include "kit/shell.h"
#include "kit/window.h"
#include "print/printer.h"
#include "rt/clock.h"
#include "rt/codepage.h"

namespace ctb::print {

namespace {

std::string fmt(const char* f, ...) __attribute__((format(printf, 1, 2)));
std::string fmt(const char* f, ...) {
    va_list ap;
    va_start(ap, f);
    va_list ap2;
    va_copy(ap2, ap);
    int n = std::vsnprintf(nullptr, 0, f, ap);
    va_end(ap);
    std::string s(std::size_t(std::max(0, n)), '\0');
    std::vsnprintf(s.data(), s.size() + 1, f, ap2);
    va_end(ap2);
    return s;
}

// The text after the content stream's header: its length less the 21
// bytes of "\r\nendstream\r\nendobj\r\n" is the stream's length.
std::string contentBody(double w, double h, int k) {
    return fmt("\r\nq\r\n%.1f 0 0 %.1f 0 0 cm\r\n/Image%d Do\r\nQ \r\nendstream\r\nendobj\r\n", w, h, k);
}

// Grey rows compressed by libdeflate at level 1 (a page of the journal book
// 78 KB, in less time than zlib's level 3 took for 88 KB); without it, by
// zlib at level 3 (level 6 gives 76 KB in two and a half times the time).
// Either way a zlib stream, as FlateDecode reads it.
constexpr int kPageDeflateLevel = 1;
constexpr int kPageZlibLevel = 3;

// The zlib stream of `in`, or false.
bool deflateRows(const std::vector<std::uint8_t>& in, std::string& out) {
#if CTB_HAVE_LIBDEFLATE
    struct Compressor {
        libdeflate_compressor* c = libdeflate_alloc_compressor(kPageDeflateLevel);
        ~Compressor() { libdeflate_free_compressor(c); }
    };
    thread_local Compressor one;   // one a worker, used again page after page
    // Compressed into a buffer of the worst case kept by the worker, then
    // copied at its size: a page's bound (some 1.4 MB) is not allocated,
    // faulted in and given back for each page.
    thread_local std::string scratch;
    if (!one.c) return false;
    scratch.resize(libdeflate_zlib_compress_bound(one.c, in.size()));
    const size_t n = libdeflate_zlib_compress(one.c, in.data(), in.size(), scratch.data(), scratch.size());
    out.assign(scratch.data(), n);
    return n > 0;
#else
    uLongf len = compressBound(uLong(in.size()));
    out.resize(len);
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &len, in.data(), uLong(in.size()), kPageZlibLevel) != Z_OK)
        return false;
    out.resize(len);
    return true;
#endif
}


std::string pageFailed(int page) {
    return "Impossibile creare l'immagine della pagina " + std::to_string(page) + " per il PDF";
}

}  // namespace

// ---- JPEG size ----------------------------------------------------------------------------------

std::optional<std::pair<int, int>> JpegSize(const std::string& j) {
    auto byte = [&](std::size_t i) { return std::uint8_t(j[i]); };
    if (j.size() < 4 || byte(0) != 0xFF || byte(1) != 0xD8) return std::nullopt;
    std::size_t p = 2;
    while (p + 4 <= j.size()) {
        if (byte(p) != 0xFF) return std::nullopt;
        std::uint8_t m = byte(p + 1);
        if (m == 0xFF) {  // fill byte
            ++p;
            continue;
        }
        if (m == 0xD8 || (m >= 0xD0 && m <= 0xD7) || m == 0x01) {
            p += 2;
            continue;
        }
        if (m == 0xD9 || m == 0xDA) return std::nullopt;  // end or scan before any frame
        std::size_t len = std::size_t(byte(p + 2)) << 8 | byte(p + 3);
        if (len < 2 || p + 2 + len > j.size()) return std::nullopt;
        bool sof = m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
        if (sof) {
            if (len < 7) return std::nullopt;
            int h = int(byte(p + 5)) << 8 | byte(p + 6);
            int w = int(byte(p + 7)) << 8 | byte(p + 8);
            if (w <= 0 || h <= 0) return std::nullopt;
            return std::make_pair(w, h);
        }
        p += 2 + len;
    }
    return std::nullopt;
}

// ---- page pictures ------------------------------------------------------------------------------

std::pair<int, int> PagePictureSize(const kit::EmfHeader& h) {
    const long fw = long(h.frame.right) - h.frame.left, fh = long(h.frame.bottom) - h.frame.top;
    if (fw > 0 && fh > 0)
        return {int(std::lround(fw * kPagePictureDpi / 2540.0)), int(std::lround(fh * kPagePictureDpi / 2540.0))};
    // no frame: the reference device's units, at most the same resolution
    return {std::min<int>(h.bounds.right, 2 * kPagePictureDpi * 12), std::min<int>(h.bounds.bottom, 2 * kPagePictureDpi * 12)};
}

namespace {
// The page rendered at kPagePictureDpi; `grey` gets its grey rows (width
// bytes apart) when it has no colour.  False when it cannot be rendered.
bool renderPage(const std::string& pageFile, kit::RgbPicture& picture, std::vector<std::uint8_t>& grey, int& greyStride,
                bool& colour) {
    auto page = kit::ReadEmf(pageFile);
    if (!page) return false;
    auto [w, h] = PagePictureSize(page->header);
    if (!kit::RenderEmfInto(*page, w, h, picture)) return false;
    greyStride = (picture.width + 3) & ~3;
    grey.resize(std::size_t(greyStride) * std::size_t(picture.height));
    colour = false;
    for (int y = 0; y < picture.height && !colour; ++y) {
        const std::uint8_t* row = picture.bgr.data() + std::size_t(y) * std::size_t(picture.stride);
        std::uint8_t* out = grey.data() + std::size_t(y) * std::size_t(greyStride);
        for (int x = 0; x < picture.width; ++x) {
            const std::uint8_t b = row[3 * x], g = row[3 * x + 1], r = row[3 * x + 2];
            if (std::abs(int(b) - g) > 2 || std::abs(int(g) - r) > 2) {
                colour = true;
                break;
            }
            out[x] = g;
        }
    }
    return true;
}
}  // namespace

namespace {
// Whether n bytes of picture are all white (n a multiple of 4, at most 16).
template <int n>
inline bool white(const std::uint8_t* p) {
    static_assert(n % 4 == 0 && n <= 16);
    std::uint32_t w[n / 4];
    std::memcpy(w, p, n);
    std::uint32_t all = ~0u;
    for (std::uint32_t v : w) all &= v;
    return all == ~0u;
}

// Four shades of a level of grey, 0 black .. 3 white.
inline unsigned shade(std::uint8_t g) { return (unsigned(g) * 3 + 127) / 255; }

// Whether a level of grey lies between black and white.
inline bool betweenLevel(unsigned g) { return g > 16 && g < 239; }

// Rows of a grey picture in four shades into `out` (rowBytes apart), and
// how many of their pixels lie between black and white.  `level(row, x)`
// gives a pixel's grey, or -1 when the pixel has colour (then false).  Runs
// of white go four pixels at a time: most of a page of text.
template <int pixelBytes, class Level>
bool packShades(const std::uint8_t* pixels, int w, int h, int stride, std::uint8_t* out, std::size_t rowBytes,
                std::size_t& between, Level level) {
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* row = pixels + std::size_t(y) * std::size_t(stride);
        std::uint8_t* o = out + std::size_t(y) * rowBytes;
        for (int x = 0; x < w; x += 4) {
            if (x + 4 <= w && white<4 * pixelBytes>(row + pixelBytes * x)) {
                o[x / 4] = 0xFF;
                continue;
            }
            unsigned byte = 0;
            for (int i = 0; i < 4 && x + i < w; ++i) {
                const int g = level(row, x + i);
                if (g < 0) return false;
                between += betweenLevel(unsigned(g));
                byte |= shade(std::uint8_t(g)) << (6 - 2 * i);
            }
            o[x / 4] = std::uint8_t(byte);
        }
    }
    return true;
}

// Each level of grey as its shade in the place of each of the four pixels
// of a byte (the first pixel in the high bits), and whether it lies between
// black and white.
struct ShadeTables {
    std::uint8_t at[4][256];
    std::uint8_t between[256];
};
const ShadeTables& shadeTables() {
    static const ShadeTables t = [] {
        ShadeTables s{};
        for (unsigned g = 0; g < 256; ++g) {
            for (int i = 0; i < 4; ++i) s.at[i][g] = std::uint8_t(shade(std::uint8_t(g)) << (6 - 2 * i));
            s.between[g] = betweenLevel(g);
        }
        return s;
    }();
    return t;
}

// Whether 64 bytes of picture are all white.
inline bool white64(const std::uint8_t* p) {
    std::uint64_t w[8];
    std::memcpy(w, p, sizeof w);
    return (w[0] & w[1] & w[2] & w[3] & w[4] & w[5] & w[6] & w[7]) == ~std::uint64_t(0);
}

// packShades for a picture of one byte a pixel (never colour): white skipped
// sixty-four and sixteen pixels at a time, the other pixels' shades looked
// up, four to a byte.  The same bytes and count as packShades<1>.
void packGreyShades(const std::uint8_t* pixels, int w, int h, int stride, std::uint8_t* out, std::size_t rowBytes,
                    std::size_t& between) {
    const ShadeTables& t = shadeTables();
    const int whole = w & ~3;   // pixels in whole bytes; the rest share the last byte
    std::size_t mid = 0;
    auto group = [&](const std::uint8_t* p) -> std::uint8_t {
        std::uint32_t v;
        std::memcpy(&v, p, 4);
        if (v == ~0u) return 0xFF;
        mid += unsigned(t.between[p[0]]) + t.between[p[1]] + t.between[p[2]] + t.between[p[3]];
        return std::uint8_t(t.at[0][p[0]] | t.at[1][p[1]] | t.at[2][p[2]] | t.at[3][p[3]]);
    };
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* row = pixels + std::size_t(y) * std::size_t(stride);
        std::uint8_t* o = out + std::size_t(y) * rowBytes;
        int x = 0;
        while (x + 16 <= whole) {
            if (x + 64 <= whole && white64(row + x)) {
                std::memset(o + x / 4, 0xFF, 16);
                x += 64;
                continue;
            }
            if (white<16>(row + x)) {
                std::memset(o + x / 4, 0xFF, 4);
            } else {
                o[x / 4] = group(row + x);
                o[x / 4 + 1] = group(row + x + 4);
                o[x / 4 + 2] = group(row + x + 8);
                o[x / 4 + 3] = group(row + x + 12);
            }
            x += 16;
        }
        for (; x < whole; x += 4) o[x / 4] = group(row + x);
        if (x < w) {   // the last byte, short of pixels: the missing ones black, as ever
            unsigned byte = 0;
            for (int i = 0; x + i < w; ++i) {
                mid += t.between[row[x + i]];
                byte |= t.at[i][row[x + i]];
            }
            o[x / 4] = std::uint8_t(byte);
        }
    }
    between += mid;
}

// The picture of a page without colour: its grey rows, in four shades for
// text, else 256, compressed without loss.
PagePicture greyPicture(const std::uint8_t* pixels, int w, int h, int stride, int pixelBytes,
                        std::vector<std::uint8_t>& rows, std::size_t between) {
    PagePicture out;
    out.width = w;
    out.height = h;
    // Text: at most a tenth of the pixels between black and white.
    const std::size_t all = std::size_t(w) * std::size_t(h);
    out.bits = between * 10 <= all ? 2 : 8;
    if (out.bits == 8) {   // shaded areas: every pixel's level as it is
        rows.resize(all);
        for (int y = 0; y < h; ++y) {
            const std::uint8_t* in = pixels + std::size_t(y) * std::size_t(stride);
            std::uint8_t* o = rows.data() + std::size_t(y) * std::size_t(w);
            for (int x = 0; x < w; ++x) o[x] = in[pixelBytes * x + (pixelBytes == 3 ? 1 : 0)];
        }
    }
    if (!deflateRows(rows, out.bytes)) return PagePicture{};
    out.jpeg = false;
    out.components = 1;
    return out;
}
}  // namespace

PagePicture PagePictureOf(const std::string& pageFile) {
    thread_local kit::GreyPicture grey;
    thread_local kit::RgbPicture picture;
    thread_local std::vector<std::uint8_t> rows;
    auto page = kit::ReadEmf(pageFile);
    if (!page) return {};
    auto [pw, ph] = PagePictureSize(page->header);
    const std::size_t rowBytes = (std::size_t(std::max(pw, 0)) + 3) / 4;
    rows.resize(rowBytes * std::size_t(std::max(ph, 0)));
    std::size_t between = 0;
    // A page that names no colour is drawn in grey: a third of the memory
    // to fill, draw and read.
    if (kit::RenderEmfGreyInto(*page, pw, ph, grey)) {
        packGreyShades(grey.grey.data(), grey.width, grey.height, grey.stride, rows.data(), rowBytes, between);
        return greyPicture(grey.grey.data(), grey.width, grey.height, grey.stride, 1, rows, between);
    }
    if (!kit::RenderEmfInto(*page, pw, ph, picture)) return {};
    const bool noColour =
        packShades<3>(picture.bgr.data(), picture.width, picture.height, picture.stride, rows.data(), rowBytes,
                      between, [](const std::uint8_t* row, int x) {
                          const std::uint8_t b = row[3 * x], g = row[3 * x + 1], r = row[3 * x + 2];
                          return std::abs(int(b) - g) > 2 || std::abs(int(g) - r) > 2 ? -1 : int(g);
                      });
    if (noColour)
        return greyPicture(picture.bgr.data(), picture.width, picture.height, picture.stride, 3, rows, between);
    PagePicture out;
    out.width = picture.width;
    out.height = picture.height;
    out.bytes = controls::FIJPEGFROMBITS(picture.bgr.data(), picture.width, picture.height, picture.stride,
                                         kPageJpegFlags);
    return out;
}

std::string EMF2JPEG(const std::string& pageFile) {
    // One picture per thread, used again page after page.
    thread_local kit::RgbPicture picture;
    thread_local std::vector<std::uint8_t> grey;
    int gs = 0;
    bool colour = false;
    if (!renderPage(pageFile, picture, grey, gs, colour)) return {};
    if (!colour) return controls::FIJPEGFROMGREY(grey.data(), picture.width, picture.height, gs, kPageJpegFlags);
    return controls::FIJPEGFROMBITS(picture.bgr.data(), picture.width, picture.height, picture.stride, kPageJpegFlags);
}

int JpegComponents(const std::string& j) {
    auto byte = [&](std::size_t i) { return std::uint8_t(j[i]); };
    if (j.size() < 4 || byte(0) != 0xFF || byte(1) != 0xD8) return 0;
    std::size_t p = 2;
    while (p + 4 <= j.size()) {
        if (byte(p) != 0xFF) return 0;
        std::uint8_t m = byte(p + 1);
        if (m == 0xFF) {
            ++p;
            continue;
        }
        if (m == 0xD8 || (m >= 0xD0 && m <= 0xD7) || m == 0x01) {
            p += 2;
            continue;
        }
        if (m == 0xD9 || m == 0xDA) return 0;
        std::size_t len = std::size_t(byte(p + 2)) << 8 | byte(p + 3);
        if (len < 2 || p + 2 + len > j.size()) return 0;
        if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) return len >= 8 ? byte(p + 9) : 0;
        p += 2 + len;
    }
    return 0;
}

// ---- writer ---------------------------------------------------------------------------------------

std::unique_ptr<PDFWRITER> PDFWRITER::New(const std::string& path, const std::string& orientation,
                                          std::string* error) {
    std::unique_ptr<PDFWRITER> w(new PDFWRITER());
    if (orientation == "L") {
        w->nPageWidth = 842.0;
        w->nPageHeight = 595.0;
    }
    w->aRefs = {0, 0};
    w->path_ = path;
    w->fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (w->fd_ < 0) {
        if (error) *error = "Impossibile creare il file " + fileNameText(path) + ": " + std::strerror(errno);
        return nullptr;
    }
    struct stat st{};
    if (::fstat(w->fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(w->fd_);
        w->fd_ = -1;
        w->path_.clear();  // not ours to remove
        if (error) *error = cp1252("Impossibile creare il file ") + fileNameText(path) + cp1252(": non è un file normale");
        return nullptr;
    }
    if (!w->put("%PDF-1.3\r\n")) {
        if (error) *error = w->error_;
        w->Abort();
        return nullptr;
    }
    return w;
}

PDFWRITER::~PDFWRITER() {
    if (fd_ >= 0) Abort();  // never closed: the file is incomplete
}

bool PDFWRITER::fail(const std::string& why) {
    if (error_.empty()) error_ = why;
    return false;
}

bool PDFWRITER::put(const std::string& bytes) {
    if (fd_ < 0) return fail(cp1252("Il file PDF non è aperto"));
    std::string_view rest(bytes);
    while (!rest.empty()) {
        ssize_t n = ::write(fd_, rest.data(), rest.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail("Errore di scrittura del file " + fileNameText(path_) + ": " + std::strerror(errno));
        }
        rest.remove_prefix(std::size_t(n));
    }
    nDocLen += long(bytes.size());
    return true;
}

void PDFWRITER::Abort() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!path_.empty()) ::unlink(path_.c_str());
}

bool PDFWRITER::WritePage(const std::string& j) {
    if (!error_.empty()) return false;
    PagePicture pic;
    if (!j.empty()) {
        auto size = JpegSize(j);
        if (!size) return fail(pageFailed(nPage) + ": immagine JPEG senza dimensioni");
        pic.bytes = j;
        pic.width = size->first;
        pic.height = size->second;
        pic.components = JpegComponents(j) == 1 ? 1 : 3;
    }
    return WritePage(pic);
}

bool PDFWRITER::WritePage(const PagePicture& pic) {
    if (!error_.empty()) return false;
    const bool empty = pic.bytes.empty();
    const std::string& j = pic.bytes;
    const double W = nPageWidth, H = nPageHeight;
    aRefs.push_back(nDocLen);
    if (!empty) cKids += " " + std::to_string(nObject + 1) + " 0 R";
    int n = nObject;
    if (!put(fmt("%d 0 obj\r\n<<\r\n/Type /Page /Parent 1 0 R\r\n/Resources %d 0 R\r\n/MediaBox [ 0 0 %.2f %.2f ]\r\n"
                 "/Contents %d 0 R\r\n>>\r\nendobj\r\n",
                 n + 1, n + 2, W, H, n + 3)))
        return false;
    aRefs.push_back(nDocLen);
    nObject += 3;
    if (!empty) {
        nNextObj += 1;
        nImageAt = nNextObj;
    }
    if (!put(fmt("%d 0 obj\r\n<<\r\n/ColorSpace << /DeviceRGB /DeviceGray >>\r\n/ProcSet [ /PDF /Text /ImageB "
                 "/ImageC ]\r\n/XObject\r\n<<\r\n/Image%d %d 0 R\r\n>>\r\n>>\r\nendobj\r\n",
                 nObject - 1, nPage, nImageAt)))
        return false;
    aRefs.push_back(nDocLen);
    std::string body = contentBody(W, H, nPage);
    streamLen_ = long(body.size()) - 21;
    if (!put(fmt("%d 0 obj << /Length %d 0 R \r\n\r\n>>\r\nstream\r\n", nObject, nObject + 1) + body)) return false;
    aRefs.push_back(nDocLen);
    nObject += 1;
    if (!put(fmt("%d 0 obj\r\n%ld\r\nendobj\r\n", nObject, streamLen_))) return false;
    if (!empty) {
        aRefs.push_back(nDocLen);
        if (!put(fmt("%d 0 obj\r\n<<\r\n/Type /XObject\r\n/Subtype /Image\r\n/Name /Image%d\r\n/Filter [ /%s "
                     "]\r\n/Width %d\r\n/Height %d\r\n/BitsPerComponent %d\r\n/ColorSpace/%s\r\n/Length "
                     "%zu\r\n>>\r\nstream\r\n",
                     nImageAt, nPage, pic.jpeg ? "DCTDecode" : "FlateDecode", pic.width, pic.height, pic.bits,
                     pic.components == 1 ? "DeviceGray" : "DeviceRGB", j.size()) +
                 j + "endstream\r\nendobj\r\n"))
            return false;
    }
    nObject = nNextObj;
    nNextObj = nObject + 4;
    return true;
}

bool PDFWRITER::AddMeta(const std::string& pageFile) {
    if (!error_.empty()) return false;
    ++nPage;
    PagePicture j = PagePictureOf(pageFile);
    if (j.bytes.empty()) return fail(pageFailed(nPage));
    return WritePage(j);
}

bool PDFWRITER::AddMetas(const std::vector<std::string>& files) {
    if (!error_.empty()) return false;
    const std::size_t count = files.size();
    if (count == 0) return true;
    // Page pictures are tens of megabytes: keep such blocks in the heap for
    // the next page instead of mapping fresh memory each time.
    static std::once_flag heapTuned;
    std::call_once(heapTuned, [] {
        mallopt(M_MMAP_THRESHOLD, 256 << 20);
        mallopt(M_TRIM_THRESHOLD, 512 << 20);
    });
    unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t workers = std::min<std::size_t>(cores, count);
    const std::size_t ahead = 2 * workers;  // pictures held at most: memory stays flat

    std::mutex m;
    std::condition_variable forSlot;   // workers: a page may be started
    std::condition_variable forPage;   // the writer: a page is done
    std::vector<std::optional<PagePicture>> done(count);
    std::size_t next = 0;      // next page to render
    std::size_t written = 0;   // pages written so far
    bool stop = false;

    auto work = [&] {
        while (true) {
            std::size_t i;
            {
                std::unique_lock<std::mutex> lock(m);
                forSlot.wait(lock, [&] { return stop || next >= count || next < written + ahead; });
                if (stop || next >= count) return;
                i = next++;
            }
            PagePicture j = PagePictureOf(files[i]);
            bool awaited;
            {
                std::lock_guard<std::mutex> lock(m);
                done[i] = std::move(j);
                awaited = i == written;
            }
            if (awaited) forPage.notify_one();   // only the writer waits there, for that page
        }
    };
    // The workers run on the drawing engine's own threads (kit/emf.h), from
    // a thread of their own while this one writes.
    std::thread pool([&] { kit::RunOnPaintThreads(workers, work); });

    bool ok = true;
    for (std::size_t i = 0; i < count && ok; ++i) {
        PagePicture j;
        {
            std::unique_lock<std::mutex> lock(m);
            forPage.wait(lock, [&] { return done[i].has_value(); });
            j = std::move(*done[i]);
            done[i].reset();
        }
        ++nPage;
        ok = j.bytes.empty() ? fail(pageFailed(nPage)) : WritePage(j);
        {
            std::lock_guard<std::mutex> lock(m);
            written = i + 1;
            if (!ok) stop = true;
        }
        forSlot.notify_one();   // one more page may be started
    }
    {
        std::lock_guard<std::mutex> lock(m);
        stop = true;
    }
    forSlot.notify_all();
    pool.join();
    return ok;
}

bool PDFWRITER::Close() {
    return Close(now());
}

bool PDFWRITER::Close(const Timestamp& created) {
    if (!error_.empty() || fd_ < 0) {
        Abort();
        return false;
    }
    bool ok = WritePage(PagePicture{});
    if (ok) {
        aRefs[1] = nDocLen;
        ok = put(fmt("1 0 obj\r\n<<\r\n/Type /Pages /Count %d\r\n/Kids [%s ]\r\n>>\r\nendobj\r\n", nPage,
                     cKids.c_str()));
    }
    if (ok) {
        aRefs.push_back(nDocLen);
        nObject += 1;
        int y = created.date.year(), mo = created.date.month(), d = created.date.day();
        long s = long(created.msOfDay / 1000);
        std::string date = fmt("%04d%02d%02d%02ld%02ld%02ld", y, mo, d, s / 3600, (s / 60) % 60, s % 60);
        ok = put(fmt("%d 0 obj\r\n<< /Title ()\r\n/Producer ()\r\n/Author ()\r\n/Creator ()\r\n/Subject ()\r\n"
                     "/Keywords ()\r\n/CreationDate (D:%s)\r\n>>\r\nendobj\r\n",
                     nObject, date.c_str()));
    }
    if (ok) {
        aRefs.push_back(nDocLen);
        nObject += 1;
        ok = put(fmt("%d 0 obj\r\n<< /Type /Catalog /Pages 1 0 R /Outlines %d 0 R >>\r\nendobj\r\n", nObject,
                     nObject + 1));
    }
    if (ok) {
        aRefs.push_back(nDocLen);
        nObject += 1;
        ok = put(fmt("%d 0 obj\r\n<< /Type /Outlines /Count 0 >>\r\nendobj\r\n\r\n", nObject));
    }
    if (ok) {
        long xref = nDocLen;
        std::string tail = fmt("xref\r\n0 %d\r\n", nObject + 1);
        tail += fmt("%010ld 65535 f\r\n", aRefs[0]);
        for (std::size_t i = 1; i < aRefs.size(); ++i) tail += fmt("%010ld 00000 n\r\n", aRefs[i]);
        tail += fmt("trailer << /Size %d /Root %d 0 R /Info %d 0 R >>\r\nstartxref\r\n%ld\r\n%s\r\n", nObject + 1,
                    nObject - 1, nObject - 2, xref, "%%EOF");
        ok = put(tail);
    }
    if (ok && ::close(fd_) != 0) {
        fd_ = -1;
        ok = fail("Errore di scrittura del file " + fileNameText(path_) + ": " + std::strerror(errno));
    }
    if (!ok) {
        Abort();
        return false;
    }
    fd_ = -1;
    return true;
}

// ---- export -----------------------------------------------------------------------------------

std::optional<std::string> KTSAVEPREVIEWTOPDF(const std::shared_ptr<TPrinter>& printer, const std::string& fileName,
                                              std::optional<bool> open,
                                              const std::optional<std::vector<std::string>>& pages,
                                              kit::HWND owner) {
    if (controls::LOADFREEIMAGE() <= 32) {
        kit::MSGALERT("FREEIMAGE.DLL non trovato !");
        return std::nullopt;
    }
    std::string name = fileName;
    if (name.empty()) {
        kit::FileDialogOptions o;
        o.title = "Export PDF";
        o.filters = {{"PDF File", "*.pdf"}};
        o.defaultExt = "pdf";
        o.overwritePrompt = false;
        auto chosen = kit::GetSaveFileName(owner, o);
        if (!chosen || chosen->empty()) return std::nullopt;
        name = *chosen;
    }
    {
        std::filesystem::path p(name);
        p.replace_extension(".pdf");
        name = p.string();
    }
    kit::HCURSOR old = kit::SetCursor(kit::LoadCursor(kit::StdCursor::Wait));
    std::string orientation = printer && printer->nHorzSize() > printer->nVertSize() ? "L" : "P";
    std::string error;
    bool ok = false;
    if (auto w = PDFWRITER::New(name, orientation, &error)) {
        const std::vector<std::string>& list = pages ? *pages : printer->aMeta;
        ok = w->AddMetas(list) && w->Close();
        if (!ok) {
            error = w->error();
            w->Abort();
        }
    }
    kit::SetCursor(old ? old : kit::LoadCursor(kit::StdCursor::Arrow));
    if (!ok) {
        kit::MSGSTOP(error.empty() ? std::string("Errore durante la creazione del PDF") : error, "Export PDF");
        return std::nullopt;
    }
    bool show = open ? *open : kit::MSGYESNO("Visualizzare " + fileNameText(name) + " (S/N) ?", "Export PDF");
    if (show) {
        // never silence: without a program of the desktop for PDF files,
        // or when it does not start, the user learns where the file is
        const std::string place = cp1252("Il PDF ") + kit::FilePlaceText(name);
        if (kit::DesktopHandler(name).empty())
            kit::MSGALERT(place + cp1252("\r\n\r\nNessun programma del desktop apre i file PDF: aprilo dalla "
                                         "cartella con il programma adatto."),
                          "Export PDF");
        else if (kit::ShellOpen(name) != kit::ShellResult::Ok)
            kit::MSGALERT(place + cp1252("\r\n\r\nxdg-open non parte: aprilo dalla cartella."), "Export PDF");
    }
    return name;
}

}  // namespace ctb::print
