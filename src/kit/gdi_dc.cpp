// Device contexts: creation, state, object selection, clipping, and the
// painter every drawing call goes through.
#include <QBitmap>

#include "kit/font.h"
#include "kit/gdi_p.h"

namespace ctb::kit {
namespace gdi {

// Gives up this context's hold on its bitmap. selectedIn counts the memory contexts holding a
// bitmap, and SelectObject refuses a non-stock bitmap whose count is above zero, so lowering the
// count lets another context select it.
DcObj::~DcObj() {
    if (bitmap) --bitmap->selectedIn;
}

// Keeps width and height and shifts the top-left corner by offset(). For example, with offset (10,
// 5), RECT{2, 3, 12, 8} becomes a 10 x 5 QRect at (12, 8).
QRect DcObj::toDevice(const RECT& r) const {
    QPoint o = offset();
    return QRect(r.left + o.x(), r.top + o.y(), r.right - r.left, r.bottom - r.top);
}

// Outside a paint cycle only the caller's clip applies, and none means the whole surface. During a
// paint cycle the result is further limited to baseClip, so even a context with no clip selected
// cannot paint outside it.
std::optional<QRegion> DcObj::effectiveClip() const {
    if (!paintCycle) return st.clip;
    if (!st.clip) return baseClip;
    return st.clip->intersected(baseClip);
}

namespace {

// Wipes every field back to its default, then selects the stock system font, black pen and white
// brush. baseRecord relies on these three never being null.
void initState(DcState& st) {
    st = DcState{};
    st.font = stockFont(SYSTEM_FONT);
    st.pen = stockPen(BLACK_PEN);
    st.brush = stockBrush(WHITE_BRUSH);
}

// The 1 x 1 monochrome bitmap a fresh memory context starts with (one
// stock object shared by all).
std::shared_ptr<BitmapObj> defaultMonoBitmap() {
    // Built once on first use. Marking it stock lets SelectObject put it into any number of memory
    // contexts at once, and makes DeleteObject leave it in the table.
    static std::shared_ptr<BitmapObj> bmp = [] {
        QImage one(1, 1, QImage::Format_RGB32);
        one.fill(Qt::black);
        auto b = newBitmapObj(one, true);
        b->stock = true;
        addObject(b);
        return b;
    }();
    return bmp;
}

}  // namespace

// The painter begins on the device here and the destructor calls finish(), so one painter serves
// the surface for its whole life.
DeviceSurface::DeviceSurface(QPaintDevice* device, QPoint physicalOffset) : device_(device), offset_(physicalOffset) {
    painter_.begin(device_);
}

DeviceSurface::~DeviceSurface() { finish(); }

// Size and resolution come from the paint device. Physical size adds the offset on both sides: a
// 1000-pixel-wide device with offset x 50 reports PHYSICALWIDTH 1100. Other indexes fall back to
// Surface::caps.
int DeviceSurface::caps(int index) const {
    switch (index) {
    case HORZSIZE: return device_->widthMM();
    case VERTSIZE: return device_->heightMM();
    case LOGPIXELSX: return device_->logicalDpiX();
    case LOGPIXELSY: return device_->logicalDpiY();
    case PHYSICALOFFSETX: return offset_.x();
    case PHYSICALOFFSETY: return offset_.y();
    case PHYSICALWIDTH: return device_->width() + 2 * offset_.x();
    case PHYSICALHEIGHT: return device_->height() + 2 * offset_.y();
    default: return Surface::caps(index);
    }
}

// The new context starts with default state and is registered in the object table; the returned
// handle is its table id.
HDC createSurfaceDC(std::shared_ptr<Surface> surface) {
    auto dc = std::make_shared<DcObj>();
    dc->surface = std::move(surface);
    initState(dc->st);
    return toHandle<HDC>(addObject(dc));
}

// Only three binary raster operations have a painter counterpart. Every other mode, including
// plain copy, draws with ordinary source-over.
void applyRop2(QPainter& p, int rop2) {
    switch (rop2) {
    case R2_XORPEN: p.setCompositionMode(QPainter::RasterOp_SourceXorDestination); break;
    case R2_NOTXORPEN: p.setCompositionMode(QPainter::RasterOp_NotSourceXorDestination); break;
    case R2_NOT: p.setCompositionMode(QPainter::RasterOp_NotDestination); break;
    default: p.setCompositionMode(QPainter::CompositionMode_SourceOver); break;
    }
}

// A null style draws nothing, and the dashed styles get fixed dash patterns. Flat caps and miter
// joins keep thick line ends and corners from reaching past the given points.
QPen qpen(const PenObj& p) {
    if (p.lp.lopnStyle == PS_NULL) return QPen(Qt::NoPen);
    QPen pen(qcolor(p.lp.lopnColor));
    int w = p.lp.lopnWidth.x;
    pen.setWidth(w <= 1 ? 0 : w);  // 0: cosmetic one-pixel pen
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    switch (p.lp.lopnStyle) {
    case PS_DASH: pen.setDashPattern({6, 2}); break;
    case PS_DOT: pen.setDashPattern({1, 1}); break;
    case PS_DASHDOT: pen.setDashPattern({3, 1, 1, 1}); break;
    case PS_DASHDOTDOT: pen.setDashPattern({3, 1, 1, 1, 1, 1}); break;
    default: break;
    }
    // For example, a PS_DASH pen of width 3 comes out as a solid three-pixel line.
    if (w > 1 && p.lp.lopnStyle != PS_SOLID && p.lp.lopnStyle != PS_INSIDEFRAME)
        pen.setStyle(Qt::SolidLine);  // styled pens are one pixel wide only
    return pen;
}

// A hatch index above 5 is clamped to the last style, so any stored value picks a valid entry.
// Pattern brushes draw the image copied when the brush was created.
QBrush qbrush(const BrushObj& b, const DcState& st) {
    switch (b.lb.lbStyle) {
    case BS_NULL: return QBrush(Qt::NoBrush);
    case BS_HATCHED: {
        static const Qt::BrushStyle styles[] = {Qt::HorPattern, Qt::VerPattern, Qt::BDiagPattern,
                                                Qt::FDiagPattern, Qt::CrossPattern,
                                                Qt::DiagCrossPattern};
        return QBrush(qcolor(b.lb.lbColor), styles[std::min<std::uintptr_t>(b.lb.lbHatch, 5)]);
    }
    case BS_PATTERN: return QBrush(b.pattern);
    default: return QBrush(qcolor(b.lb.lbColor));
    }
}

// Returns false when there is no surface, the device is empty, or a painter cannot begin. Returns
// true without calling f when the surface draws nothing, so drawing calls that also emit records
// still succeed on page-only surfaces.
bool withPainter(DcObj& dc, const std::function<void(QPainter&)>& f) {
    if (!dc.surface) return false;
    if (dc.surface->drawsNothing()) return true;
    QPainter* kept = dc.surface->persistentPainter();
    std::optional<QPainter> local;
    QPainter* p = kept;
    // Without a persistent painter, a local one is begun for this call and ends when `local` goes
    // out of scope.
    if (!p) {
        QPaintDevice* dev = dc.surface->device();
        if (!dev || dev->width() <= 0 || dev->height() <= 0) return false;
        local.emplace();
        if (!local->begin(dev)) return false;
        p = &*local;
    } else {
        // This save() and the matching restore() keep the clip, translation and hints set below
        // from leaking into later calls that share the persistent painter.
        p->save();
    }
    // The clip is set before translate because clip regions are held in device coordinates and
    // must not be moved by the offset; f then draws in logical coordinates.
    auto clip = dc.effectiveClip();
    if (clip) p->setClipRegion(*clip);
    p->translate(dc.offset());
    p->setBrushOrigin(dc.st.brushOrg);
    p->setRenderHint(QPainter::Antialiasing, false);
    p->setRenderHint(QPainter::TextAntialiasing, true);
    f(*p);
    if (kept) p->restore();
    return true;
}

// Passes the device-space rectangle that was drawn on to the surface's changed().
void touched(DcObj& dc, const QRect& deviceRect) {
    if (dc.surface) dc.surface->changed(deviceRect);
}

// Copies the current font, pen, brush and text settings by value, so changing the context later
// does not alter a record already made.
DrawRecord baseRecord(const DcObj& dc, DrawRecord::Kind kind) {
    DrawRecord r;
    r.kind = kind;
    r.font = dc.st.font->lf;
    r.pen = dc.st.pen->lp;
    r.brush = dc.st.brush->lb;
    r.color = dc.st.textColor;
    r.bkColor = dc.st.bkColor;
    r.bkMode = dc.st.bkMode;
    r.align = dc.st.textAlign;
    return r;
}

// Records are produced only for a context with an observer. A non-null recordShift moves every
// coordinate; for example, shift (5, -2) takes pos (10, 10) to (15, 8). All-zero rectangles are
// left as they are, and the pos of a Scroll record is not shifted.
void emitRecord(DcObj& dc, DrawRecord&& r) {
    if (!dc.observer) return;
    if (!dc.recordShift.isNull()) {
        const int dx = dc.recordShift.x(), dy = dc.recordShift.y();
        auto shiftRect = [&](RECT& rc) {
            if (rc == RECT{}) return;
            rc = RECT{rc.left + dx, rc.top + dy, rc.right + dx, rc.bottom + dy};
        };
        if (r.kind != DrawRecord::Kind::Scroll) r.pos = POINT{r.pos.x + dx, r.pos.y + dy};
        shiftRect(r.rect);
        shiftRect(r.box);
        shiftRect(r.clip);
        for (auto& p : r.points) p = POINT{p.x + dx, p.y + dy};
    }
    dc.observer->record(r);
}

}  // namespace gdi

using namespace gdi;

// A non-null reference must be a known context, otherwise the result is null; the reference has no
// other effect. The new context draws into the shared 1 x 1 stock bitmap's image, and that bitmap
// counts this context in selectedIn.
HDC CreateCompatibleDC(HDC reference) {
    if (reference && !findDC(reference)) return nullptr;
    auto dc = std::make_shared<DcObj>();
    dc->memory = true;
    dc->bitmap = defaultMonoBitmap();
    ++dc->bitmap->selectedIn;
    dc->surface = std::make_shared<MemorySurface>(dc->bitmap->image);
    initState(dc->st);
    return toHandle<HDC>(addObject(dc));
}

// Erasing the table entry lets the DcObj be destroyed once no other reference remains; its
// destructor releases the selected bitmap.
BOOL DeleteDC(HDC h) {
    auto dc = findDC(h);
    if (!dc || dc->window) return 0;  // window contexts go back with ReleaseDC
    removeObject(h);
    return 1;
}

// Pushes a copy of the whole state and returns the new stack depth, which is 1 after the first
// save.
int SaveDC(HDC h) {
    auto dc = findDC(h);
    if (!dc) return 0;
    dc->saved.push_back(dc->st);
    return int(dc->saved.size());
}

// A positive argument is an absolute level; a negative one counts back from the top. With 3 saved,
// -1 means level 3 and -3 means level 1. The chosen state is restored, and it and everything above
// it are dropped, leaving level - 1 entries. Zero or an out-of-range level fails.
BOOL RestoreDC(HDC h, int saved) {
    auto dc = findDC(h);
    if (!dc) return 0;
    int n = int(dc->saved.size());
    int level = saved < 0 ? n + 1 + saved : saved;
    if (level < 1 || level > n) return 0;
    dc->st = dc->saved[std::size_t(level - 1)];
    dc->saved.resize(std::size_t(level - 1));
    return 1;
}

int GetDeviceCaps(HDC h, int index) {
    auto dc = findDC(h);
    return dc && dc->surface ? dc->surface->caps(index) : 0;
}

// Returns the handle of the previously selected object of the same kind. A region instead sets the
// clip, and a DC handle is refused.
HGDIOBJ SelectObject(HDC h, HGDIOBJ object) {
    DcObj* dc = dcOf(h);
    const std::shared_ptr<Object>* found = objectOf(object);
    if (!dc || !found) return nullptr;
    const std::shared_ptr<Object>& o = *found;
    std::uintptr_t prev = 0;
    // The object already selected stays as it is.
    switch (o->kind) {
    case Kind::Font:
        prev = handleOf(dc->st.font.get());
        if (dc->st.font.get() != o.get()) dc->st.font = std::static_pointer_cast<FontObj>(o);
        break;
    case Kind::Pen:
        prev = handleOf(dc->st.pen.get());
        if (dc->st.pen.get() != o.get()) dc->st.pen = std::static_pointer_cast<PenObj>(o);
        break;
    case Kind::Brush:
        prev = handleOf(dc->st.brush.get());
        if (dc->st.brush.get() != o.get()) dc->st.brush = std::static_pointer_cast<BrushObj>(o);
        break;
    case Kind::Bitmap: {
        if (!dc->memory) return nullptr;
        auto bmp = std::static_pointer_cast<BitmapObj>(o);
        // A bitmap can be selected into one memory context at a time.
        if (bmp->selectedIn > 0 && bmp != dc->bitmap && !bmp->stock) return nullptr;
        prev = handleOf(dc->bitmap.get());
        // Swapping bitmaps moves the selectedIn count from the old bitmap to the new one. The
        // memory surface is rebuilt on the new image so drawing lands in it.
        if (bmp != dc->bitmap) {
            --dc->bitmap->selectedIn;
            dc->bitmap = bmp;
            ++bmp->selectedIn;
            dc->surface = std::make_shared<MemorySurface>(bmp->image);
        }
        break;
    }
    case Kind::Region: {
        SelectClipRgn(h, static_cast<HRGN>(object));
        // The result is the SIMPLEREGION constant cast to a handle, whatever kind the resulting
        // clip has.
        return reinterpret_cast<HGDIOBJ>(std::uintptr_t(SIMPLEREGION));
    }
    case Kind::DC:
        return nullptr;
    }
    return reinterpret_cast<HGDIOBJ>(prev);
}

// Typed overloads forward to the generic SelectObject and cast the previous handle back.
HFONT SelectObject(HDC dc, HFONT font) { return static_cast<HFONT>(SelectObject(dc, static_cast<HGDIOBJ>(font))); }
HPEN SelectObject(HDC dc, HPEN pen) { return static_cast<HPEN>(SelectObject(dc, static_cast<HGDIOBJ>(pen))); }
HBRUSH SelectObject(HDC dc, HBRUSH brush) { return static_cast<HBRUSH>(SelectObject(dc, static_cast<HGDIOBJ>(brush))); }
HBITMAP SelectObject(HDC dc, HBITMAP bitmap) { return static_cast<HBITMAP>(SelectObject(dc, static_cast<HGDIOBJ>(bitmap))); }

// The lookup is done by kind; OBJ_BITMAP reads the context's memory bitmap.
HGDIOBJ GetCurrentObject(HDC h, UINT type) {
    auto dc = findDC(h);
    if (!dc) return nullptr;
    const Object* o = nullptr;
    switch (type) {
    case OBJ_FONT: o = dc->st.font.get(); break;
    case OBJ_PEN: o = dc->st.pen.get(); break;
    case OBJ_BRUSH: o = dc->st.brush.get(); break;
    case OBJ_BITMAP: o = dc->bitmap.get(); break;
    default: break;
    }
    return reinterpret_cast<HGDIOBJ>(handleOf(o));
}

// Expands to a Set/Get pair for one state field. The setter stores the value unchecked and returns
// the old one; both return `bad` for an unknown handle.
#define CTB_DC_SETTER(Type, Name, field, bad)      \
    Type Set##Name(HDC h, Type v) {                 \
        DcObj* dc = dcOf(h);                        \
        if (!dc) return bad;                        \
        Type old = dc->st.field;                    \
        dc->st.field = v;                           \
        return old;                                 \
    }                                               \
    Type Get##Name(HDC h) {                         \
        auto dc = findDC(h);                        \
        return dc ? dc->st.field : bad;             \
    }

CTB_DC_SETTER(COLORREF, TextColor, textColor, CLR_INVALID)
CTB_DC_SETTER(COLORREF, BkColor, bkColor, CLR_INVALID)
CTB_DC_SETTER(UINT, TextAlign, textAlign, GDI_ERROR)
CTB_DC_SETTER(int, ROP2, rop2, 0)
#undef CTB_DC_SETTER

int SetBkMode(HDC h, int mode) {
    // Only TRANSPARENT and OPAQUE are accepted. Anything else returns 0 and leaves the mode
    // unchanged.
    DcObj* dc = dcOf(h);
    if (!dc || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
    int old = dc->st.bkMode;
    dc->st.bkMode = mode;
    return old;
}

int GetBkMode(HDC h) {
    auto dc = findDC(h);
    return dc ? dc->st.bkMode : 0;
}

// The mode is stored without checking its value.
int SetStretchBltMode(HDC h, int mode) {
    auto dc = findDC(h);
    if (!dc) return 0;
    int old = dc->st.stretchMode;
    dc->st.stretchMode = mode;
    return old;
}

namespace {

// Shared by the origin setters: the member pointer picks the field, and the old value is reported
// before the change. In relative mode, viewport (10, 10) offset by (5, -3) becomes (15, 7).
BOOL setPoint(HDC h, QPoint DcState::*field, int x, int y, POINT* previous, bool relative) {
    auto dc = findDC(h);
    if (!dc) return 0;
    QPoint& p = dc->st.*field;
    if (previous) *previous = POINT{p.x(), p.y()};
    p = relative ? p + QPoint(x, y) : QPoint(x, y);
    return 1;
}

// Fails when out is null, as well as for an unknown handle.
BOOL getPoint(HDC h, QPoint DcState::*field, POINT* out) {
    auto dc = findDC(h);
    if (!dc || !out) return 0;
    QPoint p = dc->st.*field;
    *out = POINT{p.x(), p.y()};
    return 1;
}

}  // namespace

BOOL SetBrushOrgEx(HDC h, int x, int y, POINT* previous) { return setPoint(h, &DcState::brushOrg, x, y, previous, false); }
BOOL SetViewportOrgEx(HDC h, int x, int y, POINT* previous) { return setPoint(h, &DcState::viewportOrg, x, y, previous, false); }
BOOL OffsetViewportOrgEx(HDC h, int dx, int dy, POINT* previous) { return setPoint(h, &DcState::viewportOrg, dx, dy, previous, true); }
BOOL SetWindowOrgEx(HDC h, int x, int y, POINT* previous) { return setPoint(h, &DcState::windowOrg, x, y, previous, false); }
BOOL GetViewportOrgEx(HDC h, POINT* origin) { return getPoint(h, &DcState::viewportOrg, origin); }
BOOL GetWindowOrgEx(HDC h, POINT* origin) { return getPoint(h, &DcState::windowOrg, origin); }
BOOL GetCurrentPositionEx(HDC h, POINT* position) { return getPoint(h, &DcState::position, position); }

// ---- clipping --------------------------------------------------------------------------------

namespace {

// With no clip, the whole surface counts, so a zero-size surface gives NULLREGION. A region made
// of one rectangle is SIMPLEREGION; anything else is COMPLEXREGION.
int clipKind(const DcObj& dc) {
    auto c = dc.effectiveClip();
    QRegion r = c ? *c : QRegion(QRect(QPoint(0, 0), dc.surface ? dc.surface->size() : QSize()));
    if (r.isEmpty()) return NULLREGION;
    return r.rectCount() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

QRegion wholeSurface(const DcObj& dc) {
    return QRegion(QRect(QPoint(0, 0), dc.surface ? dc.surface->size() : QSize()));
}

}  // namespace

// A null region clears the context's clip. Otherwise the region's value is copied, so later
// changes to the region object do not affect the context. The returned kind includes baseClip
// during a paint cycle.
int SelectClipRgn(HDC h, HRGN region) {
    auto dc = findDC(h);
    if (!dc) return RGN_ERROR;
    if (!region) {
        dc->st.clip.reset();
    } else {
        auto r = findRegion(region);
        if (!r) return RGN_ERROR;
        dc->st.clip = r->region;  // regions are in device coordinates
    }
    return clipKind(*dc);
}

// With no clip yet, this starts from the whole surface. With offset 0 on a 100 x 100 surface,
// IntersectClipRect(10, 10, 50, 50) leaves a 40 x 40 region at (10, 10).
int IntersectClipRect(HDC h, int left, int top, int right, int bottom) {
    auto dc = findDC(h);
    if (!dc) return RGN_ERROR;
    QRegion r(dc->toDevice(RECT{left, top, right, bottom}));
    dc->st.clip = dc->st.clip ? dc->st.clip->intersected(r) : wholeSurface(*dc).intersected(r);
    return clipKind(*dc);
}

// Excluding (0, 0, 10, 10) from a whole 100 x 100 surface leaves an L-shaped region, so the call
// returns COMPLEXREGION.
int ExcludeClipRect(HDC h, int left, int top, int right, int bottom) {
    auto dc = findDC(h);
    if (!dc) return RGN_ERROR;
    QRegion r(dc->toDevice(RECT{left, top, right, bottom}));
    dc->st.clip = (dc->st.clip ? *dc->st.clip : wholeSurface(*dc)).subtracted(r);
    return clipKind(*dc);
}

// The box is moved back to logical coordinates by subtracting the offset, and an empty box is
// written as an all-zero RECT. A null box still returns the kind.
int GetClipBox(HDC h, RECT* box) {
    auto dc = findDC(h);
    if (!dc) return RGN_ERROR;
    auto c = dc->effectiveClip();
    QRect b = c ? c->boundingRect() : wholeSurface(*dc).boundingRect();
    b.translate(-dc->offset());
    if (box) *box = b.isEmpty() ? RECT{} : rect(b);
    return clipKind(*dc);
}

// The point is tested in device space against the effective clip, or against the whole surface
// when there is none.
BOOL PtVisible(HDC h, int x, int y) {
    auto dc = findDC(h);
    if (!dc) return 0;
    auto c = dc->effectiveClip();
    QPoint p = dc->toDevice(x, y);
    return (c ? c->contains(p) : wholeSurface(*dc).contains(p)) ? 1 : 0;
}

// True when any part of the rectangle overlaps the visible area, not only when all of it does.
BOOL RectVisible(HDC h, const RECT* rc) {
    auto dc = findDC(h);
    if (!dc || !rc) return 0;
    auto c = dc->effectiveClip();
    QRect r = dc->toDevice(*rc);
    return (c ? c->intersects(r) : wholeSurface(*dc).intersects(r)) ? 1 : 0;
}

// ---- recording --------------------------------------------------------------------------------

namespace {

// An image surface under its own name; it adds no behaviour.
class RecordingSurface : public ImageSurface {
public:
    using ImageSurface::ImageSurface;
};

// A page: its size and resolution, no pixels.
class PageSurface : public Surface {
public:
    // Holds the page size in pixels and its dots per inch; there is no paint device.
    PageSurface(int w, int h, int dpi) : size_(w, h), dpi_(dpi) {}
    QPaintDevice* device() override { return nullptr; }
    QSize size() const override { return size_; }
    // Makes withPainter succeed without painting, so a page context only yields records.
    bool drawsNothing() const override { return true; }
    int caps(int index) const override {
        switch (index) {
        // Converts pixels to millimetres: 2550 pixels at 300 dpi gives 2550 * 25.4 / 300 = 215.9,
        // truncated to 215.
        case HORZSIZE: return int(size_.width() * 25.4 / dpi_);
        case VERTSIZE: return int(size_.height() * 25.4 / dpi_);
        case LOGPIXELSX:
        case LOGPIXELSY: return dpi_;
        default: return Surface::caps(index);
        }
    }

private:
    QSize size_;
    int dpi_;
};

}  // namespace

// Rejects non-positive size or resolution. The observer is attached right after the context is
// created.
HDC CreatePageRecordingDC(DrawObserver* observer, int width, int height, int dpi) {
    if (width <= 0 || height <= 0 || dpi <= 0) return nullptr;
    HDC h = createSurfaceDC(std::make_shared<PageSurface>(width, height, dpi));
    if (auto dc = findDC(h)) dc->observer = observer;
    return h;
}

// Sizes below 1 are raised to 1. The white image means drawing here both paints pixels and emits
// records.
HDC CreateRecordingDC(DrawObserver* observer, int width, int height) {
    QImage img(std::max(1, width), std::max(1, height), QImage::Format_RGB32);
    img.fill(Qt::white);
    HDC h = createSurfaceDC(std::make_shared<RecordingSurface>(std::make_shared<QImage>(std::move(img))));
    if (auto dc = findDC(h)) dc->observer = observer;
    return h;
}

// A null observer stops recording, because emitRecord then returns at once.
void SetDCObserver(HDC h, DrawObserver* observer) {
    if (auto dc = findDC(h)) dc->observer = observer;
}

// Returns an empty result when the surface is missing or has no image.
DrawPixels GrabDC(HDC h) {
    auto dc = findDC(h);
    if (!dc || !dc->surface || !dc->surface->image()) return {};
    return toPixels(*dc->surface->image());
}

namespace gdi {

// Converts to ARGB32 so each pixel is one QRgb, then copies line by line into a row-major buffer:
// pixel (x, y) lands at y * width + x. The size is multiplied in size_t.
DrawPixels toPixels(const QImage& image) {
    DrawPixels px;
    QImage img = image.convertToFormat(QImage::Format_ARGB32);
    px.width = img.width();
    px.height = img.height();
    px.argb.resize(std::size_t(px.width) * std::size_t(px.height));
    for (int y = 0; y < px.height; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        std::copy(line, line + px.width, px.argb.begin() + std::ptrdiff_t(y) * px.width);
    }
    return px;
}

}  // namespace gdi
}  // namespace ctb::kit
