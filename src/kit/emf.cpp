// Page files: EMF writer (an observer of a recording context), reader and
// player.
#include "kit/emf.h"

#include <QFontMetrics>
#include <QGlyphRun>
#include <QRawFont>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QSemaphore>
#include <QThreadPool>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "kit/font.h"
#include "kit/gdi_p.h"
#include "rt/codepage.h"

namespace ctb::kit {

using namespace gdi;

namespace {

// ---- record numbers and fixed values of the format -------------------------------------------

enum : std::uint32_t {
    // Record type numbers as they are stored in the file. The writer emits only these types, and
    // the reader acts on these and skips every other type by its size.
    EMR_HEADER = 1, EMR_POLYGON = 3, EMR_POLYLINE = 4, EMR_EOF = 14, EMR_SETPIXELV = 15,
    EMR_SETBKMODE = 18, EMR_SETTEXTALIGN = 22, EMR_SETTEXTCOLOR = 24, EMR_SETBKCOLOR = 25,
    EMR_MOVETOEX = 27, EMR_SELECTOBJECT = 37, EMR_CREATEPEN = 38, EMR_CREATEBRUSHINDIRECT = 39,
    EMR_DELETEOBJECT = 40, EMR_ELLIPSE = 42, EMR_RECTANGLE = 43, EMR_ROUNDRECT = 44,
    EMR_LINETO = 54, EMR_STRETCHDIBITS = 81, EMR_EXTCREATEFONTINDIRECTW = 82, EMR_EXTTEXTOUTW = 84,
};
// When this bit is set in a selected handle index, the index names a stock object rather than a
// slot of the handle table. The reader masks the bit off to learn which stock object is meant.
constexpr std::uint32_t STOCK = 0x80000000u;
constexpr std::uint32_t EMF_SIGNATURE = 0x464D4520u;  // " EMF"
// The writer keeps one table slot for each kind of object and reuses it, so a page never has more
// than three created objects at once. HANDLES, written as the header's handle count, is one more
// than the highest slot.
constexpr std::uint32_t SLOT_FONT = 1, SLOT_PEN = 2, SLOT_BRUSH = 3, HANDLES = 4;
// The fixed header the writer produces, before any description. Counted: type and size 8, two
// rectangles 32, signature through palette entries 28, device and millimetre sizes 16,
// pixel-format and OpenGL fields 12, micrometre size 8, which makes 108.
constexpr std::size_t HEADER_SIZE = 108;

// Each QChar becomes two bytes, low byte first, with no terminator added. Characters outside the
// basic plane stay as the two surrogate units that QString already holds.
std::string utf16le(const QString& s) {
    std::string out;
    out.reserve(std::size_t(s.size()) * 2);
    for (QChar c : s) {
        out.push_back(char(c.unicode() & 0xFF));
        out.push_back(char(c.unicode() >> 8));
    }
    return out;
}

// Four bytes of v, low byte first (one store on a little-endian machine).
inline void put32(char* out, std::uint32_t v) {
    // The branch not taken is discarded at compile time, so on little-endian hosts each value
    // costs a single four-byte copy.
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out, &v, 4);
    } else {
        out[0] = char(v);
        out[1] = char(v >> 8);
        out[2] = char(v >> 16);
        out[3] = char(v >> 24);
    }
}

// A growing byte buffer for one file image. Every value is stored little-endian whatever the host
// order, so the same page gives the same bytes on any machine.
class Bytes {
public:
    void u32(std::uint32_t v) {
        char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
        data_.append(b, 4);
    }
    void i32(int v) { u32(std::uint32_t(v)); }
    // Several values at once, four bytes each, low byte first.
    void u32s(std::initializer_list<std::uint32_t> values) {
        // The buffer is resized once and then written in place, so a record's fixed part costs one
        // growth check instead of one per value.
        const std::size_t at = data_.size();
        data_.resize(at + 4 * values.size());
        char* out = data_.data() + at;
        for (std::uint32_t v : values) {
            put32(out, v);
            out += 4;
        }
    }
    // The float's four bytes are copied bit for bit into an integer, which is then stored like any
    // other integer.
    void f32(float f) {
        std::uint32_t v;
        std::memcpy(&v, &f, 4);
        u32(v);
    }
    // Left, top, right, bottom in that order, which is the layout of a rectangle in every record
    // written here.
    void rect(const RECT& r) {
        i32(r.left);
        i32(r.top);
        i32(r.right);
        i32(r.bottom);
    }
    void raw(std::string_view s) { data_.append(s); }
    // A text's characters, two bytes each, low byte first.
    void utf16(const QString& s) {
        const std::size_t at = data_.size();
        data_.resize(at + 2 * std::size_t(s.size()));
        char* out = data_.data() + at;
        for (QChar c : s) {
            *out++ = char(c.unicode() & 0xFF);
            *out++ = char(c.unicode() >> 8);
        }
    }
    // A text's bytes as the characters `chars` gives, two bytes each.
    void utf16(std::string_view bytes, const std::array<char16_t, 256>& chars) {
        const std::size_t at = data_.size();
        data_.resize(at + 2 * bytes.size());
        char* out = data_.data() + at;
        // Each byte indexes the 256-entry table directly, so no decoding state is carried from one
        // byte to the next.
        for (unsigned char b : bytes) {
            const char16_t c = chars[b];
            *out++ = char(c & 0xFF);
            *out++ = char(c >> 8);
        }
    }
    // n integers that `value(i)` gives, four bytes each, low byte first.
    template <class Value>
    void i32s(std::size_t n, const Value& value) {
        const std::size_t at = data_.size();
        data_.resize(at + 4 * n);
        char* out = data_.data() + at;
        for (std::size_t i = 0; i < n; ++i) {
            put32(out, std::uint32_t(value(i)));
            out += 4;
        }
    }
    // Integers, four bytes each, low byte first.
    void i32s(const std::vector<int>& v) {
        const std::size_t at = data_.size();
        data_.resize(at + 4 * v.size());
        char* out = data_.data() + at;
        for (int d : v) {
            put32(out, std::uint32_t(d));
            out += 4;
        }
    }
    // Every record must end on a four-byte boundary, so up to three zero bytes are added. For
    // example, a buffer of 86 bytes becomes 88.
    void pad4() {
        while (data_.size() % 4) data_.push_back('\0');
    }
    std::size_t size() const { return data_.size(); }
    // Overwrites four bytes that are already written, low byte first. It fills in a record's size
    // once its end is known, so `at + 3` must lie inside the buffer.
    void patch(std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) data_[at + i] = char(v >> (8 * i));
    }
    std::string& str() { return data_; }

private:
    std::string data_;
};

// ---- fonts -------------------------------------------------------------------------------------

// QFonts of logical fonts, shared by the threads that render pages (the
// kit's font mapping keeps caches of its own, so it is called under a lock).
class FontCache {
public:
    // Searches linearly by whole LOGFONT equality under the lock. A new font is made once and kept
    // for the life of the program, so later threads reuse it; a page uses few fonts, so the list
    // stays short.
    QFont font(const LOGFONT& lf) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& [k, f] : fonts_)
            if (k == lf) return f;
        QFont f = makeQFont(lf);
        fonts_.emplace_back(lf, f);
        return f;
    }

private:
    std::mutex mutex_;
    std::vector<std::pair<LOGFONT, QFont>> fonts_;
};

// One cache for the whole process, built on first use.
FontCache& fontCache() {
    static FontCache cache;
    return cache;
}

// ---- writer ------------------------------------------------------------------------------------

class EmfWriter : public DrawObserver {
public:
    // A page's records (about 50 KB for one of a book) grow in room kept
    // from the start instead of being copied at each doubling.
    EmfWriter() { body_.str().reserve(64 * 1024); }
    // Called for each drawing operation of the observed context. It emits the records for that
    // operation, preceded by any font, pen, brush or text-state records it needs.
    void record(const DrawRecord& r) override;
    // Text arrives as bytes in the font's code page, not as UTF-8.
    bool needsUtf8() const override { return false; }
    // The whole file: header, records, end.
    std::string finish(const RECT& bounds, const RECT& frame, SIZE device, SIZE mm, std::string_view description);
    // The same in its three parts, the records kept where they are (a page
    // file is written from them without copying them first).
    struct Parts {
        std::string head;
        std::string_view body;
        std::string tail;
    };
    // The body is a view into this writer's buffer. It stays valid only while the writer lives and
    // records nothing more.
    Parts parts(const RECT& bounds, const RECT& frame, SIZE device, SIZE mm, std::string_view description);
    int count() const { return records_; }

private:
    // Writes the type and a zero size, which end() later patches. begin and end must pair with no
    // other record started between them, because start_ holds the start of only one record.
    void begin(std::uint32_t type) {
        start_ = body_.size();
        body_.u32s({type, 0u});
    }
    // Example: a record begun at 200 whose data reaches 286 is padded to 288, and its size field
    // at 204 is set to 88.
    void end() {
        body_.pad4();
        body_.patch(start_ + 4, std::uint32_t(body_.size() - start_));
        ++records_;
    }
    // A record whose body consists only of four-byte values.
    void simple(std::uint32_t type, std::initializer_list<std::uint32_t> values) {
        begin(type);
        body_.u32s(values);
        end();
    }
    void font(const LOGFONT& lf);
    void pen(const LOGPEN& lp);
    void nullPen();
    void brush(const LOGBRUSH& lb);
    void textState(const DrawRecord& r, UINT align);
    void rectangle(const RECT& r);
    void text(const DrawRecord& r);
    void bitmap(const DrawRecord& r);
    void points(std::uint32_t type, const std::vector<POINT>& pts);

    Bytes body_;
    std::size_t start_ = 0;
    int records_ = 0;
    // The Set flags say whether a font, pen or brush has been selected, with its last value kept
    // in font_, pen_ or brush_. The Made flags say whether an object was created in that slot and
    // must be deleted before the slot is reused.
    bool fontSet_ = false, penSet_ = false, brushSet_ = false;
    bool fontMade_ = false, penMade_ = false, brushMade_ = false;
    LOGFONT font_;
    LOGPEN pen_;
    LOGBRUSH brush_;
    // The text state last written. colorSet_ and alignSet_ stay false until the first text is
    // written.
    bool colorSet_ = false;
    COLORREF text_ = 0, bk_ = 0;
    int bkMode_ = 0;
    UINT align_ = 0;
    bool alignSet_ = false;
    // The advances of the characters of each font used, those of the first
    // 256 code points kept once (INT_MIN until measured).
    struct Advances {
        QFontMetrics metrics;
        std::array<int, 256> low;
        std::array<int, 256> byByte;   // by byte of the font's code page
    };
    // A character's advance: kept for the first 256, asked for the others.
    static int advanceOf(Advances& a, char16_t c) {
        // Code points from 256 up are not cached and are measured on every use.
        if (c >= a.low.size()) return a.metrics.horizontalAdvance(QChar(c));
        int& w = a.low[c];
        if (w == INT_MIN) w = a.metrics.horizontalAdvance(QChar(c));
        return w;
    }
    // Every font this writer has measured, in the order of first use. The list is searched
    // linearly by LOGFONT.
    std::vector<std::pair<LOGFONT, Advances>> metrics_;
    Advances* current_ = nullptr;   // those of font_ (none until a text needs them; no entry is added meanwhile)
    std::vector<int> dx_;
};

// Nothing is written when the requested font is already in force. Otherwise the slot's old font is
// first replaced by a stock font and deleted; then the new font is created in the same slot and
// selected, so no object is ever deleted while selected.
void EmfWriter::font(const LOGFONT& lf) {
    if (fontSet_ && lf == font_) return;
    if (fontMade_) {
        simple(EMR_SELECTOBJECT, {STOCK | 13u});
        simple(EMR_DELETEOBJECT, {SLOT_FONT});
    }
    begin(EMR_EXTCREATEFONTINDIRECTW);
    body_.u32(SLOT_FONT);
    body_.i32(lf.lfHeight);
    body_.i32(lf.lfWidth);
    body_.i32(lf.lfEscapement);
    body_.i32(lf.lfOrientation);
    body_.i32(lf.lfWeight);
    // The eight one-byte fields of LOGFONT, in their order, which follow the five integers.
    std::string flags = {char(lf.lfItalic), char(lf.lfUnderline), char(lf.lfStrikeOut), char(lf.lfCharSet),
                         char(lf.lfOutPrecision), char(lf.lfClipPrecision), char(lf.lfQuality),
                         char(lf.lfPitchAndFamily)};
    body_.raw(flags);
    // At most LF_FACESIZE - 1 characters are taken, then zero-filled to LF_FACESIZE characters.
    // The name therefore always ends in a NUL, where the reader cuts it.
    std::string face = utf16le(QString::fromStdString(lf.lfFaceName).left(LF_FACESIZE - 1));
    face.resize(LF_FACESIZE * 2, '\0');
    body_.raw(face);
    end();
    simple(EMR_SELECTOBJECT, {SLOT_FONT});
    font_ = lf;
    fontSet_ = fontMade_ = true;
    // The advances cached for the previous font no longer apply. text() then finds the entry of
    // the new font or creates one.
    current_ = nullptr;
}

// Works like font(): an unchanged pen emits nothing, and a changed one is created in its slot
// after the old one is deselected and deleted. Only the x of the width is taken from the LOGPEN;
// the y is written as zero.
void EmfWriter::pen(const LOGPEN& lp) {
    if (penSet_ && lp == pen_) return;
    if (penMade_) {
        simple(EMR_SELECTOBJECT, {STOCK | 7u});
        simple(EMR_DELETEOBJECT, {SLOT_PEN});
    }
    simple(EMR_CREATEPEN, {SLOT_PEN, lp.lopnStyle, std::uint32_t(lp.lopnWidth.x), 0u, lp.lopnColor});
    simple(EMR_SELECTOBJECT, {SLOT_PEN});
    pen_ = lp;
    penSet_ = penMade_ = true;
}

// Selects a stock pen without creating or deleting anything. penMade_ is left as it is, so the pen
// still held in its slot is deleted when the next pen() replaces it.
void EmfWriter::nullPen() {
    LOGPEN none{PS_NULL, POINT{0, 0}, 0};
    if (penSet_ && pen_ == none) return;
    simple(EMR_SELECTOBJECT, {STOCK | 8u});
    pen_ = none;
    penSet_ = true;
}

// A pattern brush is stored as a solid brush of its colour, and the hatch value is cleared unless
// the brush is hatched. Brushes that draw the same then compare equal and emit no new records.
void EmfWriter::brush(const LOGBRUSH& given) {
    LOGBRUSH lb = given;
    if (lb.lbStyle == BS_PATTERN) lb = LOGBRUSH{BS_SOLID, given.lbColor, 0};
    if (lb.lbStyle != BS_HATCHED) lb.lbHatch = 0;
    if (brushSet_ && lb == brush_) return;
    if (brushMade_) {
        simple(EMR_SELECTOBJECT, {STOCK | 0u});
        simple(EMR_DELETEOBJECT, {SLOT_BRUSH});
    }
    simple(EMR_CREATEBRUSHINDIRECT, {SLOT_BRUSH, lb.lbStyle, lb.lbColor, std::uint32_t(lb.lbHatch)});
    simple(EMR_SELECTOBJECT, {SLOT_BRUSH});
    brush_ = lb;
    brushSet_ = brushMade_ = true;
}

// The text colour, background colour, background mode and alignment are each written only when
// they differ from the last value written. The first text writes all four.
void EmfWriter::textState(const DrawRecord& r, UINT align) {
    if (!colorSet_ || r.color != text_) simple(EMR_SETTEXTCOLOR, {r.color});
    if (!colorSet_ || r.bkColor != bk_) simple(EMR_SETBKCOLOR, {r.bkColor});
    if (!colorSet_ || r.bkMode != bkMode_) simple(EMR_SETBKMODE, {std::uint32_t(r.bkMode)});
    colorSet_ = true;
    text_ = r.color;
    bk_ = r.bkColor;
    bkMode_ = r.bkMode;
    if (!alignSet_ || align != align_) simple(EMR_SETTEXTALIGN, {align});
    alignSet_ = true;
    align_ = align;
}

void EmfWriter::rectangle(const RECT& r) {
    begin(EMR_RECTANGLE);
    body_.rect(r);
    end();
}

void EmfWriter::text(const DrawRecord& r) {
    font(r.font);
    // DrawText output records its own reference point at the top left. Other texts keep their
    // alignment minus the update-current-position bit, since the recorded point is already where
    // the text goes.
    UINT align = r.drawText ? UINT(TA_LEFT | TA_TOP) : (r.align & ~UINT(TA_UPDATECP));
    textState(r, align);
    UINT options = r.flags;
    RECT clip = r.clip;
    // For DrawText the only option is clipping, and only when there is a clip rectangle and
    // DT_NOCLIP is not set.
    if (r.drawText) options = (!(clip == RECT{}) && !(r.flags & DT_NOCLIP)) ? UINT(ETO_CLIPPED) : 0u;
    // Only the opaque and clipped options are kept. When neither remains, the clip rectangle is
    // zeroed, since it then has no effect.
    options &= (ETO_OPAQUE | ETO_CLIPPED);
    if (!options) clip = RECT{};

    // The font's advances (the font in force is r.font: the one of the last
    // text unless font() changed it).
    if (!current_) {
        // metrics_ grows only here, while current_ is null, and current_ is set to the new back
        // element right after. So current_ never points into storage that a growth of the vector
        // has moved.
        for (auto& [lf, m] : metrics_)
            if (lf == r.font) current_ = &m;
        if (!current_) {
            // Both the code-point table and the byte table start at INT_MIN, which means not yet
            // measured.
            metrics_.emplace_back(r.font, Advances{QFontMetrics(fontCache().font(r.font)), {}, {}});
            current_ = &metrics_.back().second;
            current_->low.fill(INT_MIN);
            current_->byByte.fill(INT_MIN);
        }
    }
    Advances* a = current_;
    // Fonts with a one-byte code page take this path. Each byte is converted through the font's
    // table, and each byte value is measured at most once per font.
    if (const FontChars* chars = fontChars(r.font)) {
        // One character a byte: the record written from the bytes, each
        // byte's advance found once for the font.
        const std::string& t = r.text;
        const std::size_t n = t.size();
        // The recorded advances are used only when there is exactly one per byte; otherwise the
        // advances are measured from the font.
        const bool drawn = r.dx.size() == n;
        const std::uint32_t offString = 76;
        // The string starts right after the 76-byte fixed part, and the advances follow it, padded
        // to four bytes. For example, 5 bytes become 10 bytes of UTF-16, padded to 12, so offDx is
        // 88.
        const std::uint32_t offDx = offString + std::uint32_t((2 * n + 3) / 4 * 4);
        auto u = [](int v) { return std::uint32_t(v); };
        begin(EMR_EXTTEXTOUTW);
        body_.u32s({u(r.box.left), u(r.box.top), u(r.box.right), u(r.box.bottom), 1u, 0u, 0u, u(r.pos.x),
                    u(r.pos.y), std::uint32_t(n), offString, options, u(clip.left), u(clip.top), u(clip.right),
                    u(clip.bottom), offDx});
        body_.utf16(t, *chars);
        body_.pad4();
        if (drawn) {
            body_.i32s(r.dx);
        } else {
            body_.i32s(n, [&](std::size_t i) {
                const unsigned char b = static_cast<unsigned char>(t[i]);
                int& w = a->byByte[b];
                // A byte's advance is that of the character the table gives for it. It is measured
                // through advanceOf and then remembered under the byte.
                if (w == INT_MIN) w = advanceOf(*a, (*chars)[b]);
                return w;
            });
        }
        end();
        return;
    }

    // Multi-byte or Unicode text is decoded to a QString and written as its UTF-16 units, with one
    // advance per unit.
    QString s = decodeText(r.font, r.text);
    // The advances as drawn, else those of the font (in a buffer kept for
    // the next text).
    const std::vector<int>* advances = &r.dx;
    // dx_ is kept between calls so that its storage is reused rather than reallocated for each
    // text.
    if (r.dx.size() != std::size_t(s.size())) {
        std::vector<int>& dx = dx_;
        advances = &dx_;
        dx.clear();
        for (QChar c : s) dx.push_back(advanceOf(*a, c.unicode()));
    }

    const std::uint32_t offString = 76;
    // The same layout as the one-byte path, with the character count taken from the decoded
    // string.
    const std::uint32_t offDx = offString + std::uint32_t((2 * std::size_t(s.size()) + 3) / 4 * 4);
    auto u = [](int v) { return std::uint32_t(v); };
    begin(EMR_EXTTEXTOUTW);
    // The record's fixed part in one go: bounds, GM_COMPATIBLE, exScale and
    // eyScale (0.0f, unused in this mode), reference point, characters,
    // offset of the string, options, clip, offset of the advances.
    body_.u32s({u(r.box.left), u(r.box.top), u(r.box.right), u(r.box.bottom), 1u, 0u, 0u, u(r.pos.x), u(r.pos.y),
                std::uint32_t(s.size()), offString, options, u(clip.left), u(clip.top), u(clip.right),
                u(clip.bottom), offDx});
    body_.utf16(s);
    body_.pad4();
    body_.i32s(*advances);
    end();
}

// The bounds are the smallest rectangle around the points; an empty list writes the empty
// rectangle {0, 0, -1, -1}. The record holds the bounds, the count, then x and y of each point.
void EmfWriter::points(std::uint32_t type, const std::vector<POINT>& pts) {
    RECT b{0, 0, -1, -1};
    if (!pts.empty()) {
        b = RECT{pts[0].x, pts[0].y, pts[0].x, pts[0].y};
        for (POINT p : pts) {
            b.left = std::min(b.left, p.x);
            b.top = std::min(b.top, p.y);
            b.right = std::max(b.right, p.x);
            b.bottom = std::max(b.bottom, p.y);
        }
    }
    begin(type);
    body_.rect(b);
    body_.u32(std::uint32_t(pts.size()));
    for (POINT p : pts) {
        body_.i32(p.x);
        body_.i32(p.y);
    }
    end();
}

void EmfWriter::bitmap(const DrawRecord& r) {
    const DrawPixels& px = *r.pixels;
    // Four bytes a pixel; width times height times four is computed in 32 bits.
    std::uint32_t bits = std::uint32_t(px.width) * std::uint32_t(px.height) * 4;
    begin(EMR_STRETCHDIBITS);
    // The fixed part holds the bounds, the destination origin, a source origin of 0,0 and the
    // source size. It then gives the header's offset (80, right after the 80-byte fixed part), the
    // pixels' offset (120, after the 40-byte header), their sizes, the usage, the raster operation
    // and the destination size.
    body_.rect(r.rect);
    body_.i32(r.rect.left);
    body_.i32(r.rect.top);
    body_.i32(0);
    body_.i32(0);
    body_.i32(px.width);
    body_.i32(px.height);
    body_.u32(80);       // offBmiSrc
    body_.u32(40);       // cbBmiSrc
    body_.u32(120);      // offBitsSrc
    body_.u32(bits);
    body_.u32(0);        // DIB_RGB_COLORS
    body_.u32(SRCCOPY);
    body_.i32(r.rect.right - r.rect.left);
    body_.i32(r.rect.bottom - r.rect.top);
    // BITMAPINFOHEADER: 32 bits, bottom-up rows
    body_.u32(40);
    body_.i32(px.width);
    body_.i32(px.height);
    // Planes (1) go in the low half of one value and bits per pixel (32) in its high half.
    body_.u32(1 | (32u << 16));
    body_.u32(0);  // BI_RGB
    body_.u32(bits);
    body_.u32(0);
    body_.u32(0);
    body_.u32(0);
    body_.u32(0);
    // Rows go from the bottom of the picture to its top, to match the positive height. Each ARGB
    // value is stored as four little-endian bytes, that is B, G, R, A, which is the order the
    // reader takes them in.
    for (int y = px.height - 1; y >= 0; --y)
        for (int x = 0; x < px.width; ++x) body_.u32(px.argb[std::size_t(y) * px.width + x]);
    end();
}

void EmfWriter::record(const DrawRecord& r) {
    using K = DrawRecord::Kind;
    switch (r.kind) {
    case K::Text:
        text(r);
        break;
    case K::Line:
    case K::Polyline:
        // Lines with fewer than two points draw nothing, so they are dropped before any pen is
        // selected.
        if (r.points.size() < 2) break;
        pen(r.pen);
        // A two-point line becomes a MoveTo and a LineTo, which the reader turns back into a
        // single Line.
        if (r.points.size() == 2) {
            simple(EMR_MOVETOEX, {std::uint32_t(r.points[0].x), std::uint32_t(r.points[0].y)});
            simple(EMR_LINETO, {std::uint32_t(r.points[1].x), std::uint32_t(r.points[1].y)});
        } else {
            points(EMR_POLYLINE, r.points);
        }
        break;
    case K::Polygon:
        pen(r.pen);
        brush(r.brush);
        points(EMR_POLYGON, r.points);
        break;
    case K::Rectangle:
    case K::Ellipse:
        pen(r.pen);
        brush(r.brush);
        begin(r.kind == K::Rectangle ? EMR_RECTANGLE : EMR_ELLIPSE);
        body_.rect(r.rect);
        end();
        break;
    case K::RoundRect:
        pen(r.pen);
        brush(r.brush);
        begin(EMR_ROUNDRECT);
        body_.rect(r.rect);
        body_.i32(r.corner.cx);
        body_.i32(r.corner.cy);
        end();
        break;
    case K::Fill:
    case K::Gradient: {
        // A fill is a rectangle drawn with the null pen, which paints one
        // unit less on the right and at the bottom.
        LOGBRUSH b = r.brush;
        // A gradient is kept only as a solid fill of its first colour.
        if (r.kind == K::Gradient) b = LOGBRUSH{BS_SOLID, r.color, 0};
        // A null brush paints nothing, so no record is written.
        if (b.lbStyle == BS_NULL) break;
        nullPen();
        brush(b);
        // Example: a fill of {10, 10, 20, 20} is written as a rectangle {10, 10, 21, 21}. The
        // reader sees a rectangle under a null pen, subtracts one from right and bottom, and gets
        // the fill back.
        rectangle(RECT{r.rect.left, r.rect.top, r.rect.right + 1, r.rect.bottom + 1});
        break;
    }
    case K::Frame: {
        nullPen();
        brush(r.brush);
        const RECT& f = r.rect;
        // Each side is written as a strip two units across. Read back, each becomes a Fill one
        // unit shorter on the right and bottom; the top strip, for example, becomes {left, top,
        // right, top + 1}.
        rectangle(RECT{f.left, f.top, f.right + 1, f.top + 2});
        rectangle(RECT{f.left, f.bottom - 1, f.right + 1, f.bottom + 1});
        rectangle(RECT{f.left, f.top, f.left + 2, f.bottom + 1});
        rectangle(RECT{f.right - 1, f.top, f.right + 1, f.bottom + 1});
        break;
    }
    case K::Pixel:
        // SetPixelV uses no pen or brush, so none is selected first.
        simple(EMR_SETPIXELV, {std::uint32_t(r.pos.x), std::uint32_t(r.pos.y), r.color});
        break;
    case K::Bitmap:
        if (r.pixels && r.pixels->width > 0 && r.pixels->height > 0) bitmap(r);
        break;
    default:
        // Screen-only operations (inversions, focus frames, scrolling,
        // 3D edges, flood fills) have no place on a printed page.
        break;
    }
}

// The description becomes UTF-16 with one NUL character added, and the header size counts it
// padded to four bytes. For example, a five-character description gives 12 bytes, an nDesc of six
// characters, an offset of 108 and a header record of 120 bytes.
EmfWriter::Parts EmfWriter::parts(const RECT& bounds, const RECT& frame, SIZE device, SIZE mm,
                                  std::string_view description) {
    std::string desc = utf16le(QString::fromUtf8(description.data(), qsizetype(description.size())));
    if (!desc.empty()) desc.append(2, '\0');
    std::size_t descPadded = (desc.size() + 3) / 4 * 4;
    const std::size_t eofSize = 20;
    // The file's total size: the header with its description, every record, and the 20-byte end
    // record.
    std::size_t total = HEADER_SIZE + descPadded + body_.size() + eofSize;

    Bytes h;
    h.u32(EMR_HEADER);
    h.u32(std::uint32_t(HEADER_SIZE + descPadded));
    h.rect(bounds);
    h.rect(frame);
    h.u32(EMF_SIGNATURE);
    h.u32(0x10000);
    h.u32(std::uint32_t(total));
    // The record count includes the header and end records as well as those of the body.
    h.u32(std::uint32_t(records_ + 2));
    h.u32(HANDLES);  // nHandles (16 bits) and the reserved word
    h.u32(std::uint32_t(desc.size() / 2));
    // With no description, both its character count and its offset are written as zero.
    h.u32(desc.empty() ? 0u : std::uint32_t(HEADER_SIZE));
    h.u32(0);  // palette entries
    h.i32(device.cx);
    h.i32(device.cy);
    h.i32(mm.cx);
    h.i32(mm.cy);
    h.u32(0);  // pixel format: none
    h.u32(0);
    h.u32(0);  // not OpenGL
    // The same size again, in micrometres.
    h.i32(mm.cx * 1000);
    h.i32(mm.cy * 1000);
    h.raw(desc);
    h.pad4();
    Bytes e;
    // The end record: no palette entries, their offset 16, and the record's own size repeated as
    // its last field.
    e.u32(EMR_EOF);
    e.u32(eofSize);
    e.u32(0);
    e.u32(16);
    e.u32(eofSize);
    // h and e are local buffers and are moved out; the body stays in body_ and is only viewed, not
    // copied.
    return Parts{std::move(h.str()), body_.str(), std::move(e.str())};
}

std::string EmfWriter::finish(const RECT& bounds, const RECT& frame, SIZE device, SIZE mm,
                              std::string_view description) {
    Parts p = parts(bounds, frame, device, mm, description);
    std::string out = std::move(p.head);
    // The whole file needs one allocation; the body is copied once, here.
    out.reserve(out.size() + p.body.size() + p.tail.size());
    out.append(p.body);
    out.append(p.tail);
    return out;
}

// ---- reader ------------------------------------------------------------------------------------

class Reader {
public:
    explicit Reader(std::string_view d) : d_(d) {}
    // The check is written as a subtraction after testing `at`, so `at + n` is never computed and
    // cannot wrap around.
    bool has(std::size_t at, std::size_t n) const { return at <= d_.size() && n <= d_.size() - at; }
    // Reads little-endian on any host. There is no bounds check here: callers check with has()
    // first.
    std::uint32_t u32(std::size_t at) const {
        const auto* p = reinterpret_cast<const unsigned char*>(d_.data()) + at;
        return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
    }
    int i32(std::size_t at) const { return int(u32(at)); }
    RECT rect(std::size_t at) const { return RECT{i32(at), i32(at + 4), i32(at + 8), i32(at + 12)}; }
    // There is no bounds check here either; callers must already have checked 2 * chars bytes from
    // `at`.
    QString utf16(std::size_t at, std::size_t chars) const {
        QString s;
        s.reserve(qsizetype(chars));
        for (std::size_t i = 0; i < chars; ++i) {
            const auto* p = reinterpret_cast<const unsigned char*>(d_.data()) + at + 2 * i;
            s.append(QChar(char16_t(p[0] | (p[1] << 8))));
        }
        return s;
    }
    std::string_view data() const { return d_; }

private:
    std::string_view d_;
};

// Converts back from Unicode to the one-byte code page that the writer and the drawing code use.
// OEM fonts go to code page 850 and every other charset to 1252; a character with no byte there
// becomes '?'.
std::string encodeFor(const LOGFONT& lf, const QString& s) {
    std::string out;
    out.reserve(std::size_t(s.size()));
    const bool oem = lf.lfCharSet == OEM_CHARSET;
    for (QChar c : s) {
        int b = oem ? unicodeToCp850(c.unicode()) : unicodeToCp1252(c.unicode());
        out.push_back(b < 0 ? '?' : char(b));
    }
    return out;
}

// One entry of the handle table as the reader rebuilds it. Only the member named by kind has a
// meaning.
struct ObjectSlot {
    enum { None, Font, Pen, Brush } kind = None;
    LOGFONT font;
    LOGPEN pen;
    LOGBRUSH brush;
};

// The font in force before any font is selected, and again whenever a stock system font is
// selected.
LOGFONT stockLogFont() {
    LOGFONT lf;
    lf.lfHeight = -16;
    lf.lfWeight = 700;
    lf.lfFaceName = "System";
    return lf;
}

std::optional<EmfPage> parseEmf(std::string_view data, std::string* error) {
    // Stores the reason when the caller asked for one, and answers no page.
    auto fail = [&](const std::string& why) -> std::optional<EmfPage> {
        if (error) *error = why;
        return std::nullopt;
    };
    Reader rd(data);
    // 88 bytes are the least needed to read every header field used below, up to the millimetre
    // size.
    if (!rd.has(0, 88) || rd.u32(0) != EMR_HEADER || rd.u32(40) != EMF_SIGNATURE)
        return fail(cp1252("il file non è un metafile EMF"));
    EmfPage page;
    EmfHeader& h = page.header;
    h.bounds = rd.rect(8);
    h.frame = rd.rect(24);
    h.bytes = rd.u32(48);
    h.records = rd.u32(52);
    std::uint32_t nDesc = rd.u32(60), offDesc = rd.u32(64);
    h.device = SIZE{rd.i32(72), rd.i32(76)};
    h.millimeters = SIZE{rd.i32(80), rd.i32(84)};
    // The description is read only when it fits in the data. Its NUL separators and terminator
    // become spaces, which are then trimmed away.
    if (nDesc && offDesc && rd.has(offDesc, std::size_t(nDesc) * 2)) {
        QString d = rd.utf16(offDesc, nDesc);
        d.replace(QChar(0), QChar(' '));
        h.description = d.trimmed().toStdString();
    }

    // Created objects by handle index. A create record with an index already in use replaces the
    // older object, matching the writer's reuse of its slots.
    std::map<std::uint32_t, ObjectSlot> objects;
    // The drawing state as a fresh context has it. The state records change it in file order, and
    // each drawing record takes a copy of all of it.
    LOGFONT font = stockLogFont();
    LOGPEN pen{PS_SOLID, POINT{1, 0}, 0};
    LOGBRUSH brush{BS_SOLID, RGB(255, 255, 255), 0};
    COLORREF textColor = 0, bkColor = RGB(255, 255, 255);
    int bkMode = OPAQUE;
    UINT align = 0;
    POINT cur;
    bool ended = false;

    auto base = [&](DrawRecord::Kind kind) {
        DrawRecord r;
        r.kind = kind;
        r.font = font;
        r.pen = pen;
        r.brush = brush;
        r.color = textColor;
        r.bkColor = bkColor;
        r.bkMode = bkMode;
        r.align = align;
        return r;
    };

    // Records start where the header record says it ends, which is past any description.
    std::size_t at = rd.u32(4);
    // The loop ends only at the end record. Running out of data first is an error, so a truncated
    // file is rejected rather than read in part.
    while (!ended) {
        if (!rd.has(at, 8)) return fail(cp1252("il file EMF è troncato"));
        std::uint32_t type = rd.u32(at), size = rd.u32(at + 4);
        // Each record must hold at least its type and size, be a multiple of four, and lie wholly
        // in the data. Since size is then at least 8, every pass moves forward.
        if (size < 8 || size % 4 || !rd.has(at, size)) return fail(cp1252("il file EMF ha un record non valido"));
        // A record too short for its type's fields is passed over without an error.
        auto need = [&](std::size_t n) { return size >= n; };
        switch (type) {
        case EMR_EOF:
            ended = true;
            break;
        case EMR_SETTEXTCOLOR:
            if (need(12)) textColor = rd.u32(at + 8);
            break;
        case EMR_SETBKCOLOR:
            if (need(12)) bkColor = rd.u32(at + 8);
            break;
        case EMR_SETBKMODE:
            if (need(12)) bkMode = rd.i32(at + 8);
            break;
        case EMR_SETTEXTALIGN:
            if (need(12)) align = rd.u32(at + 8);
            break;
        case EMR_MOVETOEX:
            if (need(16)) cur = POINT{rd.i32(at + 8), rd.i32(at + 12)};
            break;
        case EMR_LINETO:
            // A LineTo draws from the current position and then moves it to its end point, so
            // consecutive LineTos become a connected chain of Line records.
            if (need(16)) {
                DrawRecord r = base(DrawRecord::Kind::Line);
                POINT to{rd.i32(at + 8), rd.i32(at + 12)};
                r.points = {cur, to};
                cur = to;
                page.records.push_back(std::move(r));
            }
            break;
        case EMR_EXTCREATEFONTINDIRECTW:
            // 12 bytes of type, size and handle index come first, then the 92-byte LOGFONT: five
            // integers, eight single bytes and 64 bytes of face name.
            if (need(12 + 92)) {
                ObjectSlot o;
                o.kind = ObjectSlot::Font;
                std::size_t f = at + 12;
                o.font.lfHeight = rd.i32(f);
                o.font.lfWidth = rd.i32(f + 4);
                o.font.lfEscapement = rd.i32(f + 8);
                o.font.lfOrientation = rd.i32(f + 12);
                o.font.lfWeight = rd.i32(f + 16);
                const char* b = data.data() + f + 20;
                o.font.lfItalic = BYTE(b[0]);
                o.font.lfUnderline = BYTE(b[1]);
                o.font.lfStrikeOut = BYTE(b[2]);
                o.font.lfCharSet = BYTE(b[3]);
                o.font.lfOutPrecision = BYTE(b[4]);
                o.font.lfClipPrecision = BYTE(b[5]);
                o.font.lfQuality = BYTE(b[6]);
                o.font.lfPitchAndFamily = BYTE(b[7]);
                // The face name is cut at its first NUL; a name filling all LF_FACESIZE characters
                // is taken whole.
                QString face = rd.utf16(f + 28, LF_FACESIZE);
                qsizetype nul = face.indexOf(QChar(0));
                if (nul >= 0) face.truncate(nul);
                o.font.lfFaceName = face.toStdString();
                objects[rd.u32(at + 8)] = o;
            }
            break;
        case EMR_CREATEPEN:
            if (need(28)) {
                ObjectSlot o;
                o.kind = ObjectSlot::Pen;
                // Reads style, width x and colour; the width's y, at offset 20, is not read.
                o.pen = LOGPEN{rd.u32(at + 12), POINT{rd.i32(at + 16), 0}, rd.u32(at + 24)};
                objects[rd.u32(at + 8)] = o;
            }
            break;
        case EMR_CREATEBRUSHINDIRECT:
            if (need(24)) {
                ObjectSlot o;
                o.kind = ObjectSlot::Brush;
                o.brush = LOGBRUSH{rd.u32(at + 12), rd.u32(at + 16), rd.u32(at + 20)};
                objects[rd.u32(at + 8)] = o;
            }
            break;
        case EMR_DELETEOBJECT:
            // Erasing an index that holds nothing does nothing. The current state keeps any copy
            // it took when the object was selected.
            if (need(12)) objects.erase(rd.u32(at + 8));
            break;
        case EMR_SELECTOBJECT:
            if (need(12)) {
                std::uint32_t ih = rd.u32(at + 8);
                // The stock objects listed here are mapped to fixed values; any other stock index
                // leaves the state as it is.
                if (ih & STOCK) {
                    switch (ih & 0x7FFFFFFF) {
                    case WHITE_BRUSH: brush = LOGBRUSH{BS_SOLID, RGB(255, 255, 255), 0}; break;
                    case BLACK_BRUSH: brush = LOGBRUSH{BS_SOLID, 0, 0}; break;
                    case NULL_BRUSH: brush = LOGBRUSH{BS_NULL, 0, 0}; break;
                    case WHITE_PEN: pen = LOGPEN{PS_SOLID, POINT{1, 0}, RGB(255, 255, 255)}; break;
                    case BLACK_PEN: pen = LOGPEN{PS_SOLID, POINT{1, 0}, 0}; break;
                    case NULL_PEN: pen = LOGPEN{PS_NULL, POINT{0, 0}, 0}; break;
                    case SYSTEM_FONT:
                    case DEVICE_DEFAULT_FONT: font = stockLogFont(); break;
                    default: break;
                    }
                } else if (auto it = objects.find(ih); it != objects.end()) {
                    if (it->second.kind == ObjectSlot::Font) font = it->second.font;
                    else if (it->second.kind == ObjectSlot::Pen) pen = it->second.pen;
                    else if (it->second.kind == ObjectSlot::Brush) brush = it->second.brush;
                }
            }
            break;
        case EMR_RECTANGLE:
        case EMR_ELLIPSE:
        case EMR_ROUNDRECT:
            if (need(24)) {
                RECT box = rd.rect(at + 8);
                // A rectangle under the null pen is how the writer stores a fill, so it is read
                // back as a Fill with its right and bottom reduced by one.
                if (type == EMR_RECTANGLE && pen.lopnStyle == PS_NULL) {
                    DrawRecord r = base(DrawRecord::Kind::Fill);
                    r.rect = RECT{box.left, box.top, box.right - 1, box.bottom - 1};
                    page.records.push_back(std::move(r));
                    break;
                }
                DrawRecord r = base(type == EMR_RECTANGLE ? DrawRecord::Kind::Rectangle
                                    : type == EMR_ELLIPSE  ? DrawRecord::Kind::Ellipse
                                                           : DrawRecord::Kind::RoundRect);
                r.rect = box;
                // The corner sizes are read only when the record is long enough to hold them;
                // otherwise they keep the record's default.
                if (type == EMR_ROUNDRECT && need(32)) r.corner = SIZE{rd.i32(at + 24), rd.i32(at + 28)};
                page.records.push_back(std::move(r));
            }
            break;
        case EMR_POLYLINE:
        case EMR_POLYGON:
            if (need(28)) {
                std::uint32_t n = rd.u32(at + 24);
                // The point count must fit in the record's remaining bytes at eight bytes per
                // point, or the file is rejected. For example, a record of 52 bytes holds (52 -
                // 28) / 8 = 3 points.
                if (n > (size - 28) / 8) return fail(cp1252("il file EMF ha un record non valido"));
                DrawRecord r = base(type == EMR_POLYLINE ? DrawRecord::Kind::Polyline : DrawRecord::Kind::Polygon);
                for (std::uint32_t i = 0; i < n; ++i)
                    r.points.push_back(POINT{rd.i32(at + 28 + 8 * i), rd.i32(at + 32 + 8 * i)});
                page.records.push_back(std::move(r));
            }
            break;
        case EMR_SETPIXELV:
            if (need(20)) {
                DrawRecord r = base(DrawRecord::Kind::Pixel);
                r.pos = POINT{rd.i32(at + 8), rd.i32(at + 12)};
                r.color = rd.u32(at + 16);
                page.records.push_back(std::move(r));
            }
            break;
        case EMR_EXTTEXTOUTW:
            if (need(76)) {
                DrawRecord r = base(DrawRecord::Kind::Text);
                r.box = rd.rect(at + 8);
                r.pos = POINT{rd.i32(at + 36), rd.i32(at + 40)};
                std::uint32_t n = rd.u32(at + 44), offString = rd.u32(at + 48);
                r.flags = rd.u32(at + 52);
                // The clip rectangle matters only with one of these options and is zeroed
                // otherwise, just as the writer does.
                r.clip = (r.flags & (ETO_CLIPPED | ETO_OPAQUE)) ? rd.rect(at + 56) : RECT{};
                std::uint32_t offDx = rd.u32(at + 72);
                // The string must lie inside the record, and each test is ordered so that no
                // subtraction wraps. A text that fails these tests rejects the whole file.
                if (n > size || offString > size || std::size_t(n) * 2 > size - offString)
                    return fail(cp1252("il file EMF ha un testo non valido"));
                QString s = rd.utf16(at + offString, n);
                // Advances that do not fit in the record are left out; the text is then measured
                // when it is drawn.
                if (offDx && offDx <= size && std::size_t(n) * 4 <= size - offDx)
                    for (std::uint32_t i = 0; i < n; ++i) r.dx.push_back(rd.i32(at + offDx + 4 * i));
                // The text is kept both as code-page bytes, through the font selected at this
                // point, and as UTF-8 for drawing.
                r.text = encodeFor(font, s);
                r.utf8 = s.toStdString();
                page.records.push_back(std::move(r));
            }
            break;
        case EMR_STRETCHDIBITS:
            // 80 bytes make up the fixed part. A bitmap that fails any of the checks below is
            // skipped, but the rest of the file is still read.
            if (need(80)) {
                int xd = rd.i32(at + 24), yd = rd.i32(at + 28);
                std::uint32_t offBmi = rd.u32(at + 48), cbBmi = rd.u32(at + 52);
                std::uint32_t offBits = rd.u32(at + 56), cbBits = rd.u32(at + 60);
                int cxd = rd.i32(at + 72), cyd = rd.i32(at + 76);
                // The header and the pixels must each lie inside the record, and the header must
                // be at least the 40 bytes of a BITMAPINFOHEADER.
                if (cbBmi < 40 || offBmi > size || cbBmi > size - offBmi || offBits > size || cbBits > size - offBits)
                    break;
                std::size_t bi = at + offBmi;
                int w = rd.i32(bi + 4), hgt = rd.i32(bi + 8);
                int bpp = int(rd.u32(bi + 12) >> 16);
                std::uint32_t compression = rd.u32(bi + 16);
                // A positive height means the rows are stored bottom-up, a negative one top-down.
                bool bottomUp = hgt > 0;
                int hh = std::abs(hgt);
                // Only uncompressed 24- and 32-bit pictures up to 30000 pixels a side are read.
                if (w <= 0 || hh <= 0 || compression != 0 || (bpp != 32 && bpp != 24) || w > 30000 || hh > 30000)
                    break;
                // Rows are padded to four bytes. For example, 3 pixels at 24 bits take 9 bytes, so
                // the stride is 12.
                std::size_t stride = (std::size_t(w) * (bpp / 8) + 3) / 4 * 4;
                if (stride * std::size_t(hh) > cbBits) break;
                auto px = std::make_shared<DrawPixels>();
                px->width = w;
                px->height = hh;
                px->argb.resize(std::size_t(w) * hh);
                const auto* bits = reinterpret_cast<const unsigned char*>(data.data()) + at + offBits;
                for (int y = 0; y < hh; ++y) {
                    // Rows are stored into argb top-down, whatever order the file uses.
                    const unsigned char* row = bits + stride * std::size_t(bottomUp ? hh - 1 - y : y);
                    for (int x = 0; x < w; ++x) {
                        const unsigned char* p = row + x * (bpp / 8);
                        // Each pixel's bytes are B, G, R and, at 32 bits, A; 24-bit pixels are
                        // made opaque.
                        std::uint32_t a = bpp == 32 ? p[3] : 0xFF;
                        px->argb[std::size_t(y) * w + x] = (a << 24) | (std::uint32_t(p[2]) << 16) |
                                                          (std::uint32_t(p[1]) << 8) | p[0];
                    }
                }
                DrawRecord r = base(DrawRecord::Kind::Bitmap);
                r.rect = RECT{xd, yd, xd + cxd, yd + cyd};
                r.source = RECT{0, 0, w, hh};
                // The raster operation is kept in flags.
                r.flags = rd.u32(at + 68);
                r.pixels = std::move(px);
                page.records.push_back(std::move(r));
            }
            break;
        default:
            break;  // records this system never writes are passed over
        }
        at += size;
    }
    return page;
}

// ---- painting ---------------------------------------------------------------------------------

// Glyphs blended straight into the bytes of a page drawn one byte a pixel.
//
// The drawing engine blends a glyph into such a picture through its generic
// path (each span widened to 64-bit colours and narrowed back): half of a
// PDF page's time.  Here each glyph's coverage is taken once per thread
// from the engine itself -- the glyph drawn alone in black on a white page
// of the same size, at the very position it is drawn at -- and blended
// with the engine's arithmetic, round((level * a + d * (255 - a)) / 255),
// which a second drawing on grey confirms for every glyph kept (a font the
// engine blends otherwise is left to the engine).  The engine places a
// glyph by its position in 64ths of a pixel, so a glyph's coverage is the
// same, shifted by whole pixels, wherever that fraction (and which half of
// the 64th the position lies in) is the same: that is the key a coverage is
// kept under.  The bytes are the engine's, pixel for pixel.
namespace greyglyphs {

// The one-byte-a-pixel picture that glyphs are blended into, its rows `stride` bytes apart.
struct Target {
    std::uint8_t* rows = nullptr;
    int width = 0, height = 0, stride = 0;
};

// A pixel's place in 64ths: the whole pixel, the 64th within it and
// whether the position lies in the 64th's upper half.
struct Place {
    int pixel;
    int key;   // 0..127
};
inline bool placeOf(double v, int limit, Place& out) {
    if (!(v >= 0) || v >= limit) return false;
    const double f = v * 64;   // exact: a power of two
    const double whole = std::floor(f);
    const long n = long(whole);
    out.pixel = int(n >> 6);
    out.key = int(n & 63) << 1 | (f - whole >= 0.5 ? 1 : 0);
    return true;
}

// A coverage is kept per font number, glyph, and the two fractional keys. The whole-pixel part is
// left out because the coverage only shifts with it.
struct Key {
    int face;
    quint32 glyph;
    int x, y;   // Place::key of each axis
    friend bool operator==(const Key&, const Key&) = default;
};
struct KeyHash {
    // The y key is at most 127, so shifting x left by 8 keeps the two keys apart in the mixed
    // value.
    std::size_t operator()(const Key& k) const {
        std::uint64_t h = std::uint64_t(k.face) * 0x9E3779B97F4A7C15ull ^ k.glyph;
        h = h * 0x100000001B3ull ^ std::uint64_t(k.x << 8 | k.y);
        return std::size_t(h ^ h >> 29);
    }
};

// A glyph's coverage (0 none .. 255 whole) over its box, the box relative
// to the whole pixel of its position, rows `span` bytes apart (the width
// rounded up to sixteen, the rest no coverage); `engine` when the engine
// draws it.
struct Mask {
    bool engine = false;
    int left = 0, top = 0, width = 0, height = 0, span = 0;
    std::vector<std::uint8_t> cover;
};

// round((level * a + d * (255 - a)) / 255): the sum is below 65,153, where
// (x + 1 + (x >> 8)) >> 8 is x / 255.  No coverage leaves d as it is.
inline std::uint8_t blend(unsigned level, unsigned a, unsigned d) {
    // Adding 127 makes the division round to nearest. Level 0 at coverage 128 over grey 128 gives
    // x = 16383, and (16383 + 1 + 63) >> 8 = 64, which is 63.75 rounded.
    const unsigned x = level * a + d * (255 - a) + 127;
    return std::uint8_t((x + 1 + (x >> 8)) >> 8);
}

#if defined(__SSE2__)
// Sixteen pixels at once, the same arithmetic in sixteen-bit lanes.
inline void blend16(__m128i level, const std::uint8_t* cover, std::uint8_t* d) {
    const __m128i zero = _mm_setzero_si128(), full = _mm_set1_epi16(255), half = _mm_set1_epi16(127),
                  one = _mm_set1_epi16(1);
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cover));
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
    auto lanes = [&](__m128i a, __m128i dd) {
        // The largest sum, 255 * 255 + 127 = 65152, and 65152 + 1 + 254 both fit in an unsigned
        // sixteen-bit lane, and the shifts are logical. So the lanes give the same bytes as
        // blend().
        __m128i x = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(level, a), _mm_mullo_epi16(dd, _mm_sub_epi16(full, a))), half);
        return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(x, one), _mm_srli_epi16(x, 8)), 8);
    };
    // The sixteen bytes are widened into two halves of eight lanes each, then packed back after
    // blending.
    const __m128i lo = lanes(_mm_unpacklo_epi8(c, zero), _mm_unpacklo_epi8(v, zero));
    const __m128i hi = lanes(_mm_unpackhi_epi8(c, zero), _mm_unpackhi_epi8(v, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_packus_epi16(lo, hi));
}
#endif

// The coverages taken so far, for every thread (a glyph's drawing does not
// depend on the thread that draws it): each thread takes a glyph from the
// engine once for all of them.  Each thread keeps those it has used in a
// table of its own, so the lock is taken once per glyph and thread.
constexpr std::size_t kMasksAtMost = 60000;   // some thousands a book
struct SharedMasks {
    std::mutex m;
    std::vector<LOGFONT> faces;
    std::vector<int> confirmed;   // each face's glyphs confirmed on grey; -1: blended otherwise
    // Coverages by key, shared by every thread's Glyphs. The mutex m guards this table and the two
    // vectors above.
    std::unordered_map<Key, std::shared_ptr<const Mask>, KeyHash> masks;
};
SharedMasks& sharedMasks() {
    static SharedMasks s;
    return s;
}

class Glyphs {
public:
    // A number for a font, the same on every thread for as long as the
    // program runs.
    static int face(const LOGFONT& lf) {
        // The index in faces is the number. Fonts are never removed, so the numbers stay valid and
        // agree across threads.
        SharedMasks& s = sharedMasks();
        std::lock_guard<std::mutex> lock(s.m);
        for (std::size_t i = 0; i < s.faces.size(); ++i)
            if (s.faces[i] == lf) return int(i);
        s.faces.push_back(lf);
        s.confirmed.push_back(0);
        return int(s.faces.size() - 1);
    }

    // Draws the glyphs of `run` (positions from `origin`) on `p`, whose
    // picture is `t`, in `level`: the kept coverages blended here, any
    // other glyph drawn by the engine alone, in the run's order.
    void draw(QPainter& p, const Target& t, int faceId, int pixelSize, QPointF origin, const QRawFont& raw,
              const QList<quint32>& ids, const QList<QPointF>& pos, unsigned level) {
        // The thread's own table is dropped whole once it grows past the limit; the shared table
        // keeps what it holds.
        if (masks_.size() > kMasksAtMost) masks_.clear();
        for (qsizetype i = 0; i < ids.size(); ++i) {
            const QPointF at = origin + pos[i];   // as the engine adds them
            Place px, py;
            const Mask* m = nullptr;
            // Only glyphs placed inside the picture get a coverage; all others go to the engine.
            if (placeOf(at.x(), t.width, px) && placeOf(at.y(), t.height, py)) {
                const Key key{faceId, ids[i], px.key, py.key};
                auto it = masks_.find(key);
                if (it == masks_.end()) {
                    // A null answer, for a window that leaves the page, is not stored, so the
                    // glyph is tried again at its next use.
                    if (auto found = shared(key, t, pixelSize, origin, raw, ids[i], pos[i], px, py))
                        it = masks_.emplace(key, std::move(found)).first;
                }
                if (it != masks_.end()) m = it->second.get();
            }
            // A blit refused because the box leaves the picture also falls through to the engine.
            if (m && !m->engine && blit(t, *m, px.pixel, py.pixel, level)) continue;
            QGlyphRun one;
            one.setRawFont(raw);
            one.setGlyphIndexes({ids[i]});
            one.setPositions({pos[i]});
            p.drawGlyphRun(origin, one);
        }
    }

private:
    // The coverage under `key`: another thread's, or taken here and shared.
    std::shared_ptr<const Mask> shared(const Key& key, const Target& t, int pixelSize, QPointF origin,
                                       const QRawFont& raw, quint32 glyph, QPointF pos, const Place& px,
                                       const Place& py) {
        SharedMasks& s = sharedMasks();
        {
            std::lock_guard<std::mutex> lock(s.m);
            auto it = s.masks.find(key);
            // A coverage found under the lock is returned at once. The lock is not held while
            // learning, since taking a coverage paints with the engine.
            if (it != s.masks.end()) return it->second;
        }
        // learn() fills the mask. A false answer means no mask at all, which is different from a
        // mask marked for the engine.
        auto made = std::make_shared<Mask>();
        if (!learn(t, pixelSize, origin, raw, key.face, glyph, pos, px, py, *made)) return nullptr;
        std::lock_guard<std::mutex> lock(s.m);
        // Past the limit, the coverage is used by this thread but not shared.
        if (s.masks.size() >= kMasksAtMost) return made;
        return s.masks.emplace(key, std::move(made)).first->second;   // the first one taken, if two were
    }

    static bool blit(const Target& t, const Mask& m, int x, int y, unsigned level) {
        // x and y are the whole pixel of the glyph's position, and the mask's box is relative to
        // that pixel.
        const int x0 = x + m.left, y0 = y + m.top;
        if (x0 < 0 || y0 < 0 || x0 + m.width > t.width || y0 + m.height > t.height) return false;
        // Sixteen at a time when the padding of the rows stays on the
        // picture's own rows (its pixels then blended with no coverage).
#if defined(__SSE2__)
        const bool wide = x0 + m.span <= t.stride;
        const __m128i lv = _mm_set1_epi16(short(level));
#else
        const bool wide = false;
#endif
        for (int r = 0; r < m.height; ++r) {
            const std::uint8_t* c = m.cover.data() + std::size_t(r) * std::size_t(m.span);
            std::uint8_t* d = t.rows + std::size_t(y0 + r) * std::size_t(t.stride) + x0;
#if defined(__SSE2__)
            if (wide) {
                // Writes span bytes, past the glyph's width; the extra coverage is zero, so those
                // picture bytes come back unchanged.
                for (int k = 0; k < m.span; k += 16) blend16(lv, c + k, d + k);
                continue;
            }
#endif
            // Otherwise only the glyph's width is blended, one pixel at a time.
            for (int k = 0; k < m.width; ++k) d[k] = blend(level, c[k], d[k]);
        }
        return true;
    }

    // The glyph's coverage at that place, from the engine: drawn alone in
    // black on white (then, for a font's first glyphs, on grey to confirm
    // the blending).  False when it cannot be taken here (too near the
    // page's edge); a glyph reaching the edge of the window looked at, or of
    // a font the engine blends otherwise, is kept as the engine's to draw.
    bool learn(const Target& t, int pixelSize, QPointF origin, const QRawFont& raw, int face, quint32 glyph,
               QPointF pos, const Place& px, const Place& py, Mask& out) {
        // A scratch page the size of the target, kept per thread and white wherever no glyph is
        // being learnt. It is remade only when the target size changes.
        if (scratch_.width() != t.width || scratch_.height() != t.height) {
            scratch_ = QImage(t.width, t.height, QImage::Format_Grayscale8);
            scratch_.fill(0xFF);   // white between glyphs
        }
        // The window examined around the position: one glyph size plus 4 to the left, one and a
        // half above, two to the right and one below. Example: size 20 at (100, 200) gives x 76 to
        // 144 and y 166 to 224.
        const int wx0 = px.pixel - pixelSize - 4, wx1 = px.pixel + 2 * pixelSize + 4;
        const int wy0 = py.pixel - 3 * pixelSize / 2 - 4, wy1 = py.pixel + pixelSize + 4;
        // A window leaving the page cannot be taken here; answering false keeps the glyph from
        // being stored.
        if (wx0 < 0 || wy0 < 0 || wx1 > t.width || wy1 > t.height) return false;
        const int confirmed = confirmedOf(face);
        // For a face already found to blend otherwise, every glyph is marked for the engine
        // without painting.
        if (confirmed < 0) {
            out.engine = true;
            return true;
        }
        const int ww = wx1 - wx0, wh = wy1 - wy0;
        std::uint8_t* const bits = scratch_.bits();
        const std::size_t bpl = std::size_t(scratch_.bytesPerLine());
        auto row = [&](int y) { return bits + std::size_t(wy0 + y) * bpl + std::size_t(wx0); };
        // Paints the glyph alone exactly as draw() would, at the same origin and position, so the
        // coverage matches the engine pixel for pixel.
        auto paint = [&] {
            QPainter sp(&scratch_);
            sp.setClipRect(QRect(wx0, wy0, ww, wh));   // the rest of the scratch page stays white
            sp.setRenderHint(QPainter::TextAntialiasing, true);
            sp.setRenderHint(QPainter::Antialiasing, false);
            sp.setPen(QColor(0, 0, 0));
            QGlyphRun one;
            one.setRawFont(raw);
            one.setGlyphIndexes({glyph});
            one.setPositions({pos});
            sp.drawGlyphRun(origin, one);
        };
        paint();
        // the box of what it drew: black on white, every coverage shows
        int left = ww, right = -1, top = -1, bottom = -1;
        // Finds the box of non-white pixels row by row; rows that are all white are skipped.
        for (int y = 0; y < wh; ++y) {
            const std::uint8_t* s = row(y);
            int first = 0, last = ww - 1;
            while (first < ww && s[first] == 0xFF) ++first;
            // This row has a non-white pixel, so the backward scan for its last one needs no
            // bound: it stops at that pixel at the latest.
            if (first == ww) continue;
            while (s[last] == 0xFF) --last;
            left = std::min(left, first);
            right = std::max(right, last);
            if (top < 0) top = y;
            bottom = y;
        }
        if (right >= 0) {
            out.left = wx0 + left - px.pixel;
            out.top = wy0 + top - py.pixel;
            out.width = right - left + 1;
            out.height = bottom - top + 1;
            out.span = (out.width + 15) & ~15;
            out.cover.assign(std::size_t(out.span) * std::size_t(out.height), 0);
            for (int y = 0; y < out.height; ++y) {
                std::uint8_t* s = row(top + y) + left;
                std::uint8_t* c = out.cover.data() + std::size_t(y) * std::size_t(out.span);
                // Coverage is the darkness on white. The painted bytes are reset to white right
                // away, so the scratch page is white again.
                for (int x = 0; x < out.width; ++x) c[x] = std::uint8_t(255 - s[x]);
                std::memset(s, 0xFF, std::size_t(out.width));
            }
        }
        // A glyph touching the window's edge may have been cut by the clip, so it is not trusted.
        // A blank glyph counts as sound, with an empty box.
        bool sound = right < 0 || (left > 0 && top > 0 && right < ww - 1 && bottom < wh - 1);
        // Only the first kConfirmedGlyphs coverages of each face are checked on grey.
        if (sound && right >= 0 && confirmed < kConfirmedGlyphs) {
            constexpr std::uint8_t grey = 0x80;
            for (int y = 0; y < wh; ++y) std::memset(row(y), grey, std::size_t(ww));
            paint();
            for (int y = 0; y < wh && sound; ++y) {
                const std::uint8_t* s = row(y);
                const int cy = y - top;
                for (int x = 0; x < ww && sound; ++x) {
                    const int cx = x - left;
                    const unsigned a = cy >= 0 && cy < out.height && cx >= 0 && cx < out.width
                                           ? out.cover[std::size_t(cy) * std::size_t(out.span) + std::size_t(cx)]
                                           : 0;
                    // Every pixel of the window, inside the box or not, must equal what blend()
                    // gives for black over grey at that coverage. One mismatch makes the coverage
                    // unsound.
                    sound = s[x] == blend(0, a, grey);
                }
            }
            // The window is reset to white for the next glyph.
            for (int y = 0; y < wh; ++y) std::memset(row(y), 0xFF, std::size_t(ww));
            confirm(face, sound);
        }
        // An unsound coverage is replaced by a mask that marks the engine as the glyph's painter.
        // That mask is stored, so the test is not repeated for this key.
        if (!sound) {
            out = Mask{};
            out.engine = true;
        }
        return true;
    }

    // A font's first glyphs are drawn on grey as well: the blending is the
    // font's (the engine blends some fonts with gamma correction).
    static constexpr int kConfirmedGlyphs = 8;
    static int confirmedOf(int face) {
        SharedMasks& s = sharedMasks();
        std::lock_guard<std::mutex> lock(s.m);
        return s.confirmed[std::size_t(face)];
    }
    static void confirm(int face, bool sound) {
        SharedMasks& s = sharedMasks();
        std::lock_guard<std::mutex> lock(s.m);
        int& n = s.confirmed[std::size_t(face)];
        // Once a face is -1 it stays -1. Each sound check adds one, and checks stop once the count
        // reaches kConfirmedGlyphs.
        if (n >= 0) n = sound ? n + 1 : -1;
    }

    std::unordered_map<Key, std::shared_ptr<const Mask>, KeyHash> masks_;
    QImage scratch_;
};

// One instance per thread, so its table and scratch page are used by that thread alone.
Glyphs& glyphs() {
    thread_local Glyphs g;
    return g;
}

}  // namespace greyglyphs

// Plays records on a QPainter, mapping logical units as v * scale + offset on each axis.
class Painter {
public:
    Painter(QPainter& p, double sx, double sy, double dx, double dy) : p_(p), sx_(sx), sy_(sy), dx_(dx), dy_(dy) {}
    double x(double v) const { return v * sx_ + dx_; }
    double y(double v) const { return v * sy_ + dy_; }
    QRectF rc(const RECT& r) const { return QRectF(QPointF(x(r.left), y(r.top)), QPointF(x(r.right), y(r.bottom))); }
    QPointF pt(POINT p) const { return QPointF(x(p.x), y(p.y)); }

    // PS_NULL gives no pen at all. Styles not listed in the switch draw solid.
    QPen pen(const LOGPEN& lp) const {
        if (lp.lopnStyle == PS_NULL) return QPen(Qt::NoPen);
        QPen pen(qcolor(lp.lopnColor));
        // The pen width scales by the smaller of the two scales and is never thinner than one
        // pixel. Flat caps end each line exactly at its points.
        pen.setWidthF(std::max(1.0, lp.lopnWidth.x * std::min(sx_, sy_)));
        pen.setCapStyle(Qt::FlatCap);
        switch (lp.lopnStyle) {
        case PS_DASH: pen.setStyle(Qt::DashLine); break;
        case PS_DOT: pen.setStyle(Qt::DotLine); break;
        case PS_DASHDOT: pen.setStyle(Qt::DashDotLine); break;
        case PS_DASHDOTDOT: pen.setStyle(Qt::DashDotDotLine); break;
        default: break;
        }
        return pen;
    }
    QBrush brush(const LOGBRUSH& lb) const {
        switch (lb.lbStyle) {
        case BS_NULL: return QBrush(Qt::NoBrush);
        case BS_HATCHED: {
            static const Qt::BrushStyle styles[] = {Qt::HorPattern, Qt::VerPattern, Qt::FDiagPattern,
                                                    Qt::BDiagPattern, Qt::CrossPattern, Qt::DiagCrossPattern};
            // Hatch indices above 5 use the last style.
            return QBrush(qcolor(lb.lbColor), styles[std::min<std::uintptr_t>(lb.lbHatch, 5)]);
        }
        default: return QBrush(qcolor(lb.lbColor));
        }
    }

    void text(const DrawRecord& r);
    void play(const DrawRecord& r);
    // The picture's bytes, when it is one byte a pixel: its glyphs are
    // blended here (greyglyphs).
    void blendGlyphsInto(const greyglyphs::Target& t) { grey_ = t; }

private:
    // A font as this painter uses it (raw fonts are not shared between
    // threads: each painter keeps its own).
    struct Face {
        LOGFONT lf;
        QFont font;
        QFontMetrics metrics;
        QRawFont raw;
        int ascent, height;   // asked of the metrics once: each question takes the font cache's lock
        int id;               // greyglyphs' number for it
    };
    // Faces are held through unique_ptr, so the reference returned stays valid when faces_ grows.
    Face& faceFor(const LOGFONT& lf) {
        for (auto& f : faces_)
            if (f->lf == lf) return *f;
        QFont font = fontCache().font(lf);
        QFontMetrics metrics(font);
        const int ascent = metrics.ascent(), height = metrics.height();
        // A font gets a greyglyphs number only when this painter blends into a grey picture;
        // otherwise its id is -1.
        const int id = grey_.rows ? greyglyphs::Glyphs::face(lf) : -1;
        faces_.push_back(
            std::make_unique<Face>(Face{lf, font, metrics, QRawFont::fromFont(font), ascent, height, id}));
        return *faces_.back();
    }

    QPainter& p_;
    double sx_, sy_, dx_, dy_;
    std::vector<std::unique_ptr<Face>> faces_;
    greyglyphs::Target grey_;
};

void Painter::text(const DrawRecord& r) {
    LOGFONT lf = r.font;
    // The height is scaled by the vertical scale, keeping its sign and never reaching zero.
    // Example: -16 at 2.5 gives -40, while -1 at 0.1 rounds to 0 and is raised back to -1.
    if (lf.lfHeight) {
        int h = std::max(1, int(std::lround(std::abs(lf.lfHeight) * sy_)));
        lf.lfHeight = lf.lfHeight < 0 ? -h : h;
    }
    lf.lfWidth = int(std::lround(lf.lfWidth * sx_));
    Face& face = faceFor(lf);
    const QFontMetrics& fm = face.metrics;
    QString s = QString::fromUtf8(r.utf8.data(), qsizetype(r.utf8.size()));
    std::vector<double> adv;
    double width = 0;
    // When there is one recorded advance per character, the advances are scaled and summed for the
    // width; otherwise the font measures the string.
    if (r.dx.size() == std::size_t(s.size())) {
        for (int d : r.dx) {
            adv.push_back(d * sx_);
            width += d * sx_;
        }
    } else {
        width = fm.horizontalAdvance(s);
    }
    double px = x(r.pos.x), py = y(r.pos.y);
    double x0 = px;
    // TA_CENTER's bits include TA_RIGHT's, so masking with TA_CENTER tells left, right and centre
    // apart.
    switch (r.align & TA_CENTER) {
    case TA_RIGHT: x0 = px - width; break;
    case TA_CENTER: x0 = px - width / 2; break;
    default: break;
    }
    double top = py;
    // TA_BASELINE includes TA_BOTTOM's bit, so it has to be tested first.
    if ((r.align & TA_BASELINE) == TA_BASELINE) top = py - face.ascent;
    else if (r.align & TA_BOTTOM) top = py - face.height;

    p_.save();
    bool hasClip = !(r.clip == RECT{});
    // The opaque background fills the clip rectangle before the clip is set. Both are undone by
    // restore().
    if (hasClip && (r.flags & ETO_OPAQUE)) p_.fillRect(rc(r.clip), qcolor(r.bkColor));
    if (hasClip && (r.flags & ETO_CLIPPED)) p_.setClipRect(rc(r.clip), Qt::IntersectClip);
    // Escapement is in tenths of a degree counterclockwise. On a page whose y axis points down,
    // that is a negative rotation about the reference point.
    if (lf.lfEscapement % 3600 != 0) {
        p_.translate(px, py);
        p_.rotate(-lf.lfEscapement / 10.0);
        p_.translate(-px, -py);
    }
    // An opaque background covers the text's cell: its measured width, and the font's height down
    // from the top.
    if (r.bkMode == OPAQUE && width > 0) p_.fillRect(QRectF(x0, top, width, face.height), qcolor(r.bkColor));
    p_.setFont(face.font);
    p_.setPen(qcolor(r.color));
    double base = top + face.ascent;
    if (adv.empty()) {
        p_.drawText(QPointF(x0, base), s);
    } else {
        // One glyph run per text, every glyph at its recorded advance;
        // characters the font lacks go through the font fallback one by one.
        QList<quint32> glyphs = face.raw.isValid() ? face.raw.glyphIndexesForString(s) : QList<quint32>();
        bool complete = glyphs.size() == s.size();
        // Glyph index 0 means the font lacks the character. Spaces draw nothing, so a missing
        // glyph for a space does not count.
        for (qsizetype i = 0; complete && i < s.size(); ++i)
            if (glyphs[i] == 0 && !s[i].isSpace()) complete = false;
        if (complete) {
            QList<quint32> ids;
            QList<QPointF> pos;
            double cx = 0;
            for (qsizetype i = 0; i < s.size(); ++i) {
                if (!s[i].isSpace()) {
                    ids.append(glyphs[i]);
                    // Each glyph's left edge falls on a whole pixel. Example: x0 of 10.4 and an
                    // advance sum of 7.3 give round(17.7) = 18, stored as 7.6 from x0.
                    pos.append(QPointF(std::round(x0 + cx) - x0, 0));
                }
                cx += adv[std::size_t(i)];
            }
            if (!ids.isEmpty()) {
                QGlyphRun run;
                run.setRawFont(face.raw);
                run.setGlyphIndexes(ids);
                run.setPositions(pos);
                if (lf.lfUnderline) run.setUnderline(true);
                if (lf.lfStrikeOut) run.setStrikeOut(true);
                // Glyphs larger than the engine keeps drawn images of go
                // to the engine, and so do clipped, turned or lined texts.
                constexpr int kBlendedGlyphsAtMost = 60;
                const bool blended = grey_.rows && face.id >= 0 && face.height <= kBlendedGlyphsAtMost &&
                                     !(hasClip && (r.flags & ETO_CLIPPED)) && lf.lfEscapement % 3600 == 0 &&
                                     !lf.lfUnderline && !lf.lfStrikeOut;
                // Blending happens only for grey pictures, and those are drawn only for pages
                // whose colours all have equal red, green and blue. So the green component is the
                // grey level.
                if (blended)
                    greyglyphs::glyphs().draw(p_, grey_, face.id, face.height, QPointF(x0, base), face.raw, ids, pos,
                                              GetGValue(r.color));
                else
                    p_.drawGlyphRun(QPointF(x0, base), run);
            }
        } else {
            // When glyphs are missing, each character is drawn on its own so the engine's font
            // fallback can find it, at the same rounded positions.
            double cx = x0;
            for (qsizetype i = 0; i < s.size(); ++i) {
                if (!s[i].isSpace()) p_.drawText(QPointF(std::round(cx), base), QString(s[i]));
                cx += adv[std::size_t(i)];
            }
        }
    }
    p_.restore();
}

void Painter::play(const DrawRecord& r) {
    using K = DrawRecord::Kind;
    switch (r.kind) {
    case K::Text:
        text(r);
        break;
    case K::Line:
    case K::Polyline:
    case K::Polygon: {
        QPolygonF poly;
        for (POINT q : r.points) poly << pt(q);
        p_.setPen(pen(r.pen));
        if (r.kind == K::Polygon) {
            p_.setBrush(brush(r.brush));
            p_.drawPolygon(poly);
        } else {
            p_.drawPolyline(poly);
        }
        break;
    }
    case K::Rectangle:
    case K::RoundRect:
    case K::Ellipse: {
        // The outline is pulled in by one device pixel on the right and at the bottom.
        QRectF b = rc(r.rect).adjusted(0, 0, -1, -1);
        p_.setPen(pen(r.pen));
        p_.setBrush(brush(r.brush));
        if (r.kind == K::Rectangle) p_.drawRect(b);
        else if (r.kind == K::Ellipse) p_.drawEllipse(b);
        else p_.drawRoundedRect(b, r.corner.cx * sx_ / 2, r.corner.cy * sy_ / 2);
        break;
    }
    case K::Fill:
        if (r.brush.lbStyle != BS_NULL) p_.fillRect(rc(r.rect), brush(r.brush));
        break;
    case K::Frame: {
        QRectF b = rc(r.rect);
        QBrush br = brush(r.brush);
        // Each side is a strip one device pixel wide, drawn inside the rectangle.
        p_.fillRect(QRectF(b.left(), b.top(), b.width(), 1), br);
        p_.fillRect(QRectF(b.left(), b.bottom() - 1, b.width(), 1), br);
        p_.fillRect(QRectF(b.left(), b.top(), 1, b.height()), br);
        p_.fillRect(QRectF(b.right() - 1, b.top(), 1, b.height()), br);
        break;
    }
    case K::Gradient: {
        QRectF b = rc(r.rect);
        // Bit 0 of the flags picks a top-to-bottom gradient, otherwise left to right. It runs from
        // the text colour to the background colour.
        QLinearGradient g(b.topLeft(), (r.flags & 1) ? b.bottomLeft() : b.topRight());
        g.setColorAt(0, qcolor(r.color));
        g.setColorAt(1, qcolor(r.bkColor));
        p_.fillRect(b, g);
        break;
    }
    case K::Pixel:
        // The pixel covers at least one device pixel, and more when the page is scaled up.
        p_.fillRect(QRectF(x(r.pos.x), y(r.pos.y), std::max(1.0, sx_), std::max(1.0, sy_)), qcolor(r.color));
        break;
    case K::Bitmap: {
        if (!r.pixels || r.pixels->width <= 0 || r.pixels->height <= 0) break;
        // The image wraps the record's pixel buffer without a copy, four bytes a pixel.
        QImage img(reinterpret_cast<const uchar*>(r.pixels->argb.data()), r.pixels->width, r.pixels->height,
                   r.pixels->width * 4, QImage::Format_ARGB32);
        p_.setRenderHint(QPainter::SmoothPixmapTransform, true);
        // Smooth scaling is asked for only while pictures are drawn.
        p_.drawImage(rc(r.rect), img);
        break;
    }
    default:
        break;
    }
}

// Records scaled to where they are played (for the observers of a context).
DrawRecord scaled(const DrawRecord& in, double sx, double sy, int dx, int dy) {
    DrawRecord r = in;
    auto X = [&](int v) { return int(std::lround(v * sx)) + dx; };
    auto Y = [&](int v) { return int(std::lround(v * sy)) + dy; };
    auto R = [&](RECT& q) {
        // A zero rectangle is left as it is, so an absent clip stays absent after the shift.
        if (q == RECT{}) return;
        q = RECT{X(q.left), Y(q.top), X(q.right), Y(q.bottom)};
    };
    r.pos = POINT{X(in.pos.x), Y(in.pos.y)};
    R(r.rect);
    R(r.box);
    R(r.clip);
    for (auto& p : r.points) p = POINT{X(p.x), Y(p.y)};
    if (r.font.lfHeight) {
        int h = std::max(1, int(std::lround(std::abs(r.font.lfHeight) * sy)));
        r.font.lfHeight = r.font.lfHeight < 0 ? -h : h;
    }
    // Each advance is scaled and rounded on its own, so their sum can differ from the scaled total
    // by the rounding.
    for (int& d : r.dx) d = int(std::lround(d * sx));
    return r;
}

// ---- handles -----------------------------------------------------------------------------------

struct MetaFile {
    std::string path;
    std::optional<EmfPage> page;
    // Set after the first read whether or not it succeeded, so a bad file is parsed only once.
    bool loaded = false;
};

// A page being recorded: the open file and the writer observing the context, with the header
// values fixed when recording starts.
struct Recording {
    int fd = -1;
    std::string path;
    EmfWriter writer;
    RECT bounds;
    RECT frame;
    SIZE device;
    SIZE mm;
    std::string description;
};

struct Tables {
    // Handle numbers count up from 1 and are never reused, so a null handle never names a file.
    std::uintptr_t next = 1;
    std::map<std::uintptr_t, std::shared_ptr<MetaFile>> files;
    std::map<HDC, std::unique_ptr<Recording>> recordings;
};

Tables& tables() {
    static Tables t;
    return t;
}

// The table keeps the file entry alive until DeleteEnhMetaFile removes it.
HENHMETAFILE addMetaFile(std::shared_ptr<MetaFile> mf) {
    auto& t = tables();
    std::uintptr_t id = t.next++;
    t.files[id] = std::move(mf);
    return reinterpret_cast<HENHMETAFILE>(id);
}

// An unknown handle gives null.
std::shared_ptr<MetaFile> findMetaFile(HENHMETAFILE h) {
    auto& t = tables();
    auto it = t.files.find(reinterpret_cast<std::uintptr_t>(h));
    return it == t.files.end() ? nullptr : it->second;
}

// The first request reads and parses the file; later requests reuse the result.
const EmfPage* pageOf(MetaFile& mf) {
    if (!mf.loaded) {
        mf.page = ReadEmf(mf.path);
        mf.loaded = true;
    }
    return mf.page ? &*mf.page : nullptr;
}

// A page being recorded: the reference device's capabilities, no pixels.
class RecordSurface : public Surface {
public:
    // Copies each listed capability from the reference context, or from the screen when there is
    // no reference.
    RecordSurface(HDC reference) {
        for (int i : {HORZSIZE, VERTSIZE, HORZRES, VERTRES, BITSPIXEL, PLANES, NUMCOLORS, RASTERCAPS, LOGPIXELSX,
                      LOGPIXELSY, SIZEPALETTE, PHYSICALWIDTH, PHYSICALHEIGHT, PHYSICALOFFSETX, PHYSICALOFFSETY})
            caps_[i] = reference ? GetDeviceCaps(reference, i) : screenCaps(i);
    }
    // The context has no paint device; drawsNothing tells the kit there are no pixels to paint.
    QPaintDevice* device() override { return nullptr; }
    QSize size() const override { return QSize(caps_.at(HORZRES), caps_.at(VERTRES)); }
    bool drawsNothing() const override { return true; }
    int caps(int index) const override {
        auto it = caps_.find(index);
        // Capabilities that were not copied fall back to the Surface base class.
        return it == caps_.end() ? Surface::caps(index) : it->second;
    }

private:
    std::map<int, int> caps_;
};

// Repeats until every byte is written, retrying calls that a signal interrupted. Any other error
// stops it, with errno set.
bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(std::size_t(n));
    }
    return true;
}

// Three pieces one after the other, in one call when the system takes them whole.
bool writeAll(int fd, std::array<std::string_view, 3> pieces) {
    std::size_t first = 0;   // the first piece not yet written whole
    while (first < pieces.size()) {
        iovec v[3];
        int count = 0;
        for (std::size_t i = first; i < pieces.size(); ++i)
            v[count++] = iovec{const_cast<char*>(pieces[i].data()), pieces[i].size()};
        ssize_t n = ::writev(fd, v, count);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // Drops the pieces the call wrote whole and trims the one it stopped in. Example: with
        // pieces of 100, 5000 and 20 bytes and 3000 written, the last 2100 bytes of the second
        // piece and the whole third remain.
        for (; first < pieces.size() && std::size_t(n) >= pieces[first].size(); ++first) n -= ssize_t(pieces[first].size());
        if (first < pieces.size()) pieces[first].remove_prefix(std::size_t(n));
    }
    return true;
}

}  // namespace

// ---- public -------------------------------------------------------------------------------------

bool WriteEmf(const std::string& path, const EmfPage& page, std::string* error) {
    EmfWriter w;
    for (const auto& r : page.records) w.record(r);
    std::string bytes = w.finish(page.header.bounds, page.header.frame, page.header.device,
                                 page.header.millimeters, page.header.description);
    // O_EXCL means an existing file is never overwritten, and mode 0600 makes the file readable by
    // its owner only.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (error) *error = std::strerror(errno);
        return false;
    }
    bool ok = writeAll(fd, bytes);
    // errno is saved before close(), which could change it.
    int err = errno;
    if (::close(fd) != 0) ok = false;
    // A file that could not be written whole is removed. The error falls back to EIO when no errno
    // was set.
    if (!ok) {
        ::unlink(path.c_str());
        if (error) *error = std::strerror(err ? err : EIO);
    }
    return ok;
}

std::optional<EmfPage> ReadEmf(const std::string& path, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = "file non trovato";
        return std::nullopt;
    }
    // Read whole in one go (a page file is tens of kilobytes; a character at
    // a time took a tenth of a millisecond a page).
    std::string data;
    // The size comes from seeking to the end, and gcount trims the buffer if fewer bytes arrived.
    // An empty file reaches the parser as no data and fails its header check.
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    if (size > 0) {
        data.resize(std::size_t(size));
        in.read(data.data(), size);
        data.resize(std::size_t(in.gcount()));
    }
    return parseEmf(data, error);
}

namespace {
// Plays a page on a white picture already in place (rows of `format`).
bool renderOn(const EmfPage& page, uchar* rows, int width, int height, int stride, QImage::Format format) {
    const RECT& b = page.header.bounds;
    const int bw = b.right - b.left, bh = b.bottom - b.top;
    // The image paints straight into the caller's rows.
    QImage img(rows, width, height, stride, format);
    if (img.isNull()) return false;
    QPainter p(&img);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    // Shapes are drawn without antialiasing; only text is smoothed.
    p.setRenderHint(QPainter::Antialiasing, false);
    // The page's bounds are stretched over the whole picture, with their top-left corner moved to
    // 0,0.
    double sx = double(width) / bw, sy = double(height) / bh;
    Painter painter(p, sx, sy, -b.left * sx, -b.top * sy);
    // Only grey pictures get the direct glyph blending; in colour pictures every glyph is left to
    // the engine.
    if (format == QImage::Format_Grayscale8) painter.blendGlyphsInto(greyglyphs::Target{rows, width, height, stride});
    for (const auto& r : page.records) painter.play(r);
    return true;
}

bool renderable(const EmfPage& page, int width, int height) {
    const RECT& b = page.header.bounds;
    // Sizes are limited to 20000 a side and empty bounds are refused, so the scales computed in
    // renderOn never divide by zero.
    return width > 0 && height > 0 && width <= 20000 && height <= 20000 && b.right > b.left && b.bottom > b.top;
}

bool greyColour(COLORREF c) { return GetRValue(c) == GetGValue(c) && GetGValue(c) == GetBValue(c); }
}  // namespace

bool RenderEmfInto(const EmfPage& page, int width, int height, RgbPicture& out) {
    if (!renderable(page, width, height)) return false;
    out.width = width;
    out.height = height;
    // Rows are padded to four bytes. For example, width 101 gives 303 bytes and a stride of 304.
    out.stride = (width * 3 + 3) / 4 * 4;
    out.bgr.assign(std::size_t(out.stride) * height, 0xFF);  // white; the capacity is kept
    // painted in place: the picture's rows are the image's
    return renderOn(page, out.bgr.data(), width, height, out.stride, QImage::Format_BGR888);
}

// True when every colour the records use is a grey, with equal red, green and blue. Any kind not
// listed in the switch counts as colour.
bool EmfIsGrey(const EmfPage& page) {
    using K = DrawRecord::Kind;
    for (const auto& r : page.records) {
        switch (r.kind) {
        case K::Text:
            if (!greyColour(r.color) || !greyColour(r.bkColor)) return false;
            break;
        case K::Line:
        case K::Polyline:
            if (!greyColour(r.pen.lopnColor)) return false;
            break;
        case K::Polygon:
        case K::Rectangle:
        case K::RoundRect:
        case K::Ellipse:
            if (!greyColour(r.pen.lopnColor) || !greyColour(r.brush.lbColor)) return false;
            break;
        case K::Fill:
        case K::Frame:
            if (!greyColour(r.brush.lbColor)) return false;
            break;
        case K::Pixel:
            if (!greyColour(r.color)) return false;
            break;
        default:   // pictures, gradients, system colours: drawn in colour
            return false;
        }
    }
    return true;
}

bool RenderEmfGreyInto(const EmfPage& page, int width, int height, GreyPicture& out) {
    if (!renderable(page, width, height) || !EmfIsGrey(page)) return false;
    out.width = width;
    out.height = height;
    out.stride = (width + 3) / 4 * 4;
    out.grey.assign(std::size_t(out.stride) * height, 0xFF);
    return renderOn(page, out.grey.data(), width, height, out.stride, QImage::Format_Grayscale8);
}

// Runs `work` once on each of `workers` pool threads and waits for all of them. The same function
// runs concurrently, so it must hand out its own jobs; with zero workers the call returns at once.
void RunOnPaintThreads(std::size_t workers, const std::function<void()>& work) {
    QThreadPool* pool = QThreadPool::globalInstance();
    if (pool->maxThreadCount() < int(workers)) pool->setMaxThreadCount(int(workers));
    QSemaphore finished;
    for (std::size_t i = 0; i < workers; ++i)
        pool->start([&work, &finished] {
            work();
            finished.release();
        });
    finished.acquire(int(workers));
}

std::optional<RgbPicture> RenderEmf(const EmfPage& page, int width, int height) {
    RgbPicture out;
    if (!RenderEmfInto(page, width, height, out)) return std::nullopt;
    return out;
}

HDC CreateEnhMetaFile(HDC reference, const std::string& path, const RECT* frame, std::string_view description) {
    // A reference, when given, must be a screen or memory context.
    if (reference && GetObjectType(reference) != OBJ_DC && GetObjectType(reference) != OBJ_MEMDC) return nullptr;
    // The file is created at once and exclusively, so a name clash fails before any drawing is
    // recorded.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    auto surface = std::make_shared<RecordSurface>(reference);
    HDC dc = createSurfaceDC(surface);
    auto rec = std::make_unique<Recording>();
    rec->fd = fd;
    rec->path = path;
    // The bounds and device size are in the reference's pixels. The default frame is the
    // millimetre size in hundredths of a millimetre, the unit of the header's frame.
    int w = surface->caps(HORZRES), h = surface->caps(VERTRES);
    rec->bounds = RECT{0, 0, w, h};
    rec->device = SIZE{w, h};
    rec->mm = SIZE{surface->caps(HORZSIZE), surface->caps(VERTSIZE)};
    rec->frame = frame ? *frame : RECT{0, 0, rec->mm.cx * 100, rec->mm.cy * 100};
    rec->description = std::string(description);
    // From here on, each drawing on the context reaches the writer.
    if (auto d = findDC(dc)) d->observer = &rec->writer;
    tables().recordings[dc] = std::move(rec);
    return dc;
}

HENHMETAFILE CloseEnhMetaFile(HDC dc) {
    auto& t = tables();
    auto it = t.recordings.find(dc);
    if (it == t.recordings.end()) return nullptr;
    // The recording leaves the table first, and the observer is detached before the context is
    // deleted, so nothing more is recorded.
    std::unique_ptr<Recording> rec = std::move(it->second);
    t.recordings.erase(it);
    if (auto d = findDC(dc)) d->observer = nullptr;
    DeleteDC(dc);
    const EmfWriter::Parts file = rec->writer.parts(rec->bounds, rec->frame, rec->device, rec->mm, rec->description);
    // Head, the writer's own body and tail are written in as few calls as possible, without
    // joining them first.
    bool ok = writeAll(rec->fd, {file.head, file.body, file.tail});
    if (::close(rec->fd) != 0) ok = false;
    if (!ok) {
        ::unlink(rec->path.c_str());
        return nullptr;
    }
    auto mf = std::make_shared<MetaFile>();
    mf->path = rec->path;
    // The file is not read back here; it is parsed when it is first asked for.
    return addMetaFile(std::move(mf));
}

HENHMETAFILE GetEnhMetaFile(const std::string& path) {
    auto mf = std::make_shared<MetaFile>();
    mf->path = path;
    // The file is parsed at once, so one that is not a valid page gives no handle.
    if (!pageOf(*mf)) return nullptr;
    return addMetaFile(std::move(mf));
}

BOOL DeleteEnhMetaFile(HENHMETAFILE h) {
    // Only the handle and its parsed page are dropped; the file stays on disk.
    return tables().files.erase(reinterpret_cast<std::uintptr_t>(h)) ? 1 : 0;
}

bool GetEnhMetaFileHeader(HENHMETAFILE h, EmfHeader* header) {
    auto mf = findMetaFile(h);
    const EmfPage* page = mf ? pageOf(*mf) : nullptr;
    if (!page) return false;
    if (header) *header = page->header;
    return true;
}

const EmfPage* EnhMetaFilePage(HENHMETAFILE h) {
    auto mf = findMetaFile(h);
    return mf ? pageOf(*mf) : nullptr;
}

BOOL PlayEnhMetaFile(HDC h, HENHMETAFILE mfh, const RECT* rect) {
    auto dc = findDC(h);
    auto mf = findMetaFile(mfh);
    const EmfPage* page = mf ? pageOf(*mf) : nullptr;
    if (!dc || !page || !rect) return 0;
    const RECT& b = page->header.bounds;
    int bw = b.right - b.left, bh = b.bottom - b.top;
    if (bw <= 0 || bh <= 0) return 0;
    // The page's bounds are mapped onto `rect`. Example: bounds 0 to 1000 wide drawn into a rect
    // from 100 to 600 give sx 0.5 and ox 100.
    double sx = double(rect->right - rect->left) / bw, sy = double(rect->bottom - rect->top) / bh;
    double ox = rect->left - b.left * sx, oy = rect->top - b.top * sy;
    withPainter(*dc, [&](QPainter& p) {
        p.setRenderHint(QPainter::TextAntialiasing, true);
        Painter painter(p, sx, sy, ox, oy);
        for (const auto& r : page->records) painter.play(r);
    });
    // The area drawn on is marked, in device coordinates.
    touched(*dc, dc->toDevice(*rect));
    // When the context is itself observed, for example while being recorded, each record is passed
    // on scaled to where it was drawn and shifted by the context's offset.
    if (dc->observer) {
        QPoint shift = dc->offset();
        for (const auto& r : page->records)
            emitRecord(*dc, scaled(r, sx, sy, int(std::lround(ox)) + shift.x(), int(std::lround(oy)) + shift.y()));
    }
    return 1;
}

}  // namespace ctb::kit
