// Inside of the drawing layer (Qt types; included by the kit's own sources
// only, never by a public header).
//
// Every GDI object lives in one table under a number that is never reused;
// the handles given out are those numbers.  A device context draws through a
// Surface: a QPaintDevice and, when it has one, the QImage behind it (needed
// for pixel reads, inversions and flood fills).  Painters are opened per
// operation on image surfaces, so two contexts on one image never clash; a
// surface may instead keep one painter for its whole life (printers).
#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QRegion>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "kit/gdi.h"
#include "kit/gdi_record.h"

class QWidget;

namespace ctb::kit::gdi {

enum class Kind { Font, Pen, Brush, Bitmap, Region, DC };

struct Object {
    explicit Object(Kind k) : kind(k) {}
    virtual ~Object() = default;
    Kind kind;
    bool stock = false;
    // Its handle in the object table (the last one given), 0 once removed
    // or never entered: a selection asks for the handle it replaces.
    std::uintptr_t handle = 0;
};

struct FontObj : Object {
    FontObj() : Object(Kind::Font) {}
    LOGFONT lf;
    QFont qfont;
    int aveCharWidth = -1;  // measured once (GetTextMetrics)
    // Kept once for the font: its metrics (finding them takes the font
    // cache's lock), and the widths of the texts measured so far (a page
    // repeats most of its texts: dates, accounts, captions), so that a text
    // is shaped once whatever the number of times it is drawn.
    mutable std::optional<QFontMetrics> metrics;
    mutable std::unordered_map<QString, int> widths;
    mutable int ascent = -1, descent = -1;
    // The advances of the first 256 characters, in 64ths of a unit (0 until
    // measured, -1 for one without an advance of its own): a text made of
    // them is as wide as their sum rounded, which is what shaping gives when
    // each character stands for one glyph (no kerning: see font.cpp).  Each
    // pair of characters met is shaped once, and a text holding a pair whose
    // shaped width is not the sum of its two (a ligature) is shaped; the
    // first texts so measured are shaped as well, and a font whose sum ever
    // differs is shaped always (`shapeAlways`).
    mutable std::array<int, 256> advances = {};
    mutable std::vector<std::uint64_t> pairsChecked, pairsShaped;   // 256 x 256 bits each
    // The same facts by byte of the font's code page, once established
    // above: each byte's advance (0 not yet known, -1 not to be summed)
    // and the pairs of bytes known to be as wide as their advances.
    mutable std::array<int, 256> byteAdvances = {};
    mutable std::vector<std::uint64_t> bytePairsSummed;   // 256 x 256 bits
    mutable int summedChecked = 0;
    mutable bool shapeAlways = false;
};

struct PenObj : Object {
    PenObj() : Object(Kind::Pen) {}
    LOGPEN lp;
};

struct BitmapObj : Object {
    BitmapObj() : Object(Kind::Bitmap) {}
    std::shared_ptr<QImage> image;  // RGB32, or ARGB32_Premultiplied with alpha
    bool mono = false;
    int selectedIn = 0;             // memory contexts holding it
};

struct BrushObj : Object {
    BrushObj() : Object(Kind::Brush) {}
    LOGBRUSH lb;
    QImage pattern;                 // BS_PATTERN
    std::uintptr_t patternHandle = 0;
};

struct RegionObj : Object {
    RegionObj() : Object(Kind::Region) {}
    QRegion region;
};

// What a context draws on.
class Surface {
public:
    virtual ~Surface() = default;
    virtual QPaintDevice* device() = 0;
    virtual QImage* image() { return nullptr; }
    // A painter kept open for the surface's life, or null to open one per
    // operation.
    virtual QPainter* persistentPainter() { return nullptr; }
    virtual QSize size() const = 0;
    virtual int caps(int index) const;
    // A surface that only records (pages being recorded): drawing calls
    // succeed and paint nothing.
    virtual bool drawsNothing() const { return false; }
    // Device pixels changed by an operation.
    virtual void changed(const QRect&) {}
};

// A surface over a shared image (memory contexts, windows, recordings).
class ImageSurface : public Surface {
public:
    explicit ImageSurface(std::shared_ptr<QImage> image) : image_(std::move(image)) {}
    QPaintDevice* device() override { return image_.get(); }
    QImage* image() override { return image_.get(); }
    QSize size() const override { return image_->size(); }
    const std::shared_ptr<QImage>& shared() const { return image_; }

protected:
    std::shared_ptr<QImage> image_;
};

// What a screen context answers to GetDeviceCaps; window and memory contexts
// answer the same, whatever the size of what they draw on.
int screenCaps(int index);

// Memory contexts: the selected bitmap's pixels, the screen's capabilities.
class MemorySurface : public ImageSurface {
public:
    using ImageSurface::ImageSurface;
    int caps(int index) const override { return screenCaps(index); }
};

// A surface over any paint device with one painter for the context's whole
// life (a printer page, a picture being recorded).  Pixels cannot be read
// back while it paints; the device's metrics answer GetDeviceCaps, with the
// physical offsets given.
class DeviceSurface : public Surface {
public:
    explicit DeviceSurface(QPaintDevice* device, QPoint physicalOffset = QPoint());
    ~DeviceSurface() override;
    QPaintDevice* device() override { return painter_.isActive() ? device_ : nullptr; }
    QPainter* persistentPainter() override { return painter_.isActive() ? &painter_ : nullptr; }
    QSize size() const override { return QSize(device_->width(), device_->height()); }
    int caps(int index) const override;
    // Ends the painter (before the device is used elsewhere).
    void finish() { if (painter_.isActive()) painter_.end(); }

private:
    QPaintDevice* device_;
    QPainter painter_;
    QPoint offset_;
};

struct DcState {
    std::shared_ptr<FontObj> font;
    std::shared_ptr<PenObj> pen;
    std::shared_ptr<BrushObj> brush;
    COLORREF textColor = 0;
    COLORREF bkColor = 0xFFFFFF;
    int bkMode = OPAQUE;
    UINT textAlign = 0;
    int rop2 = R2_COPYPEN;
    int stretchMode = BLACKONWHITE;
    QPoint brushOrg;
    QPoint viewportOrg;
    QPoint windowOrg;
    QPoint position;                  // logical
    std::optional<QRegion> clip;      // device coordinates
};

struct DcObj : Object {
    DcObj() : Object(Kind::DC) {}
    ~DcObj() override;
    std::shared_ptr<Surface> surface;
    std::shared_ptr<BitmapObj> bitmap;  // memory contexts: the selected bitmap
    bool memory = false;
    HWND window = nullptr;              // window contexts
    bool paintCycle = false;            // made by BeginPaint
    DcState st;
    std::vector<DcState> saved;
    DrawObserver* observer = nullptr;
    QRegion baseClip;                   // paint contexts: the area to repaint
    QPoint recordShift;                 // added to recorded positions (buffers)

    QPoint offset() const { return st.viewportOrg - st.windowOrg; }
    QPoint toDevice(int x, int y) const { return QPoint(x, y) + offset(); }
    QRect toDevice(const RECT& r) const;
    // The clip in force (device), combined with the paint area; nullopt = none.
    std::optional<QRegion> effectiveClip() const;
};

// ---- object table -----------------------------------------------------------------------

std::uintptr_t addObject(std::shared_ptr<Object> obj);
std::shared_ptr<Object> findObject(const void* handle);
// The table's own pointer of a handle (null when none): a look-up that
// copies no reference until the caller keeps one.
const std::shared_ptr<Object>* objectOf(const void* handle);
template <class T>
std::shared_ptr<T> find(const void* handle, Kind kind) {
    const std::shared_ptr<Object>* o = objectOf(handle);
    if (!o || (*o)->kind != kind) return nullptr;
    return std::static_pointer_cast<T>(*o);
}
inline std::shared_ptr<DcObj> findDC(HDC dc) { return find<DcObj>(dc, Kind::DC); }
// The context of a handle for the length of one call that neither deletes
// it nor lets anything else run (no reference kept: the setters and the
// text calls made for every printed text).
inline DcObj* dcOf(HDC dc) {
    const std::shared_ptr<Object>* o = objectOf(dc);
    return o && (*o)->kind == Kind::DC ? static_cast<DcObj*>(o->get()) : nullptr;
}
inline std::shared_ptr<BitmapObj> findBitmap(const void* h) { return find<BitmapObj>(h, Kind::Bitmap); }
inline std::shared_ptr<BrushObj> findBrush(const void* h) { return find<BrushObj>(h, Kind::Brush); }
inline std::shared_ptr<RegionObj> findRegion(const void* h) { return find<RegionObj>(h, Kind::Region); }
void removeObject(const void* handle);
inline std::uintptr_t handleOf(const Object* obj) { return obj ? obj->handle : 0; }  // 0 when not in the table

template <class H>
H toHandle(std::uintptr_t id) { return reinterpret_cast<H>(id); }

std::shared_ptr<FontObj> stockFont(int which);
std::shared_ptr<PenObj> stockPen(int which);
std::shared_ptr<BrushObj> stockBrush(int which);

// A bitmap object over an image, entered in the table.
HBITMAP makeBitmap(QImage image, bool mono = false);
std::shared_ptr<BitmapObj> newBitmapObj(QImage image, bool mono = false);

// A new context over a surface (printers, page recorders).
HDC createSurfaceDC(std::shared_ptr<Surface> surface);

// ---- conversions ----------------------------------------------------------------------------

inline QColor qcolor(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }
inline COLORREF colorref(QRgb c) { return RGB(qRed(c), qGreen(c), qBlue(c)); }
inline QRect qrect(const RECT& r) { return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top); }
inline RECT rect(const QRect& r) { return RECT{r.left(), r.top(), r.right() + 1, r.bottom() + 1}; }

QFont makeQFont(const LOGFONT& lf);
// The average character width as the platform reports it: the widths of the
// lower-case letters and the blank weighted by how often they occur in text
// (the classic definition the program's layouts were made with), not the
// mean over every glyph of the font.
double averageWidth(const QFont& f);
QString decodeText(const LOGFONT& lf, std::string_view bytes);
// The character (UTF-16 unit) of each byte in the code page of a font, so
// that a text's characters are had without decoding it; none when a byte
// stands for more than one unit (then decodeText).
using FontChars = std::array<char16_t, 256>;
const FontChars* fontChars(const LOGFONT& lf);
std::string utf8Of(const LOGFONT& lf, std::string_view bytes);
QBrush qbrush(const BrushObj& b, const DcState& st);
QPen qpen(const PenObj& p);

// ---- painting --------------------------------------------------------------------------------

// Runs f with a painter set up for the context: clip, origin translation.
// Returns false (and runs nothing) when the context cannot paint.
bool withPainter(DcObj& dc, const std::function<void(QPainter&)>& f);
// Composition mode for a line raster operation.
void applyRop2(QPainter& p, int rop2);
// Marks device pixels as changed (window contexts schedule a blit).
void touched(DcObj& dc, const QRect& deviceRect);
// Sends a record to the context's observer, shifted in place by the
// context's record shift (taken, not copied: some millions a book).
void emitRecord(DcObj& dc, DrawRecord&& r);
DrawRecord baseRecord(const DcObj& dc, DrawRecord::Kind kind);

// Draws an image on the context at the logical rectangle dest (scaled to
// it), with a composition mode and a constant opacity, and records it as a
// bitmap drawn from the source rectangle.
bool blitImage(DcObj& dc, const QRect& dest, const QImage& img, QPainter::CompositionMode mode,
               double opacity, bool smooth, const QRect& source, DWORD rop);

// Makes the pixels of the key colour fully transparent (image in ARGB32).
void clearKey(QImage& argb, QRgb key);

// ---- windows ------------------------------------------------------------------------------------

// The program invalidated part of a window: what was drawn there outside a
// paint cycle is to be painted again (the kit's InvalidateRect calls this).
void noteInvalidated(HWND window, const RECT* rect);
// Hooks the kit's widgets with the drawing side (present, erase, destroyed);
// done once when the program starts, again harmlessly.
void installPaintBridge();
// The window's picture as shown, children included.
QImage grabWindowImage(HWND window);

// ---- misc ------------------------------------------------------------------------------------

// A QGuiApplication exists (fonts need it); makes none.
bool guiAvailable();
// The pixels of an image as plain ARGB rows.
DrawPixels toPixels(const QImage& image);

}  // namespace ctb::kit::gdi
