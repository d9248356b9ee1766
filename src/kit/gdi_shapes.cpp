// Lines, shapes, fills, inversions, gradients, 3D frames, focus frames,
// pixels and flood fills.
#include <QLinearGradient>
#include <QPainterPath>

#include <deque>

#include "kit/gdi_p.h"

namespace ctb::kit {

using namespace gdi;

namespace {

using RK = DrawRecord::Kind;

// Brushes may be given as a system colour index + 1, as the platform allows
// for class backgrounds.
std::shared_ptr<BrushObj> brushArg(HBRUSH h) {
    auto v = reinterpret_cast<std::uintptr_t>(h);
    if (v >= 1 && v <= std::uintptr_t(COLOR_MENUBAR) + 1) return findBrush(GetSysColorBrush(int(v) - 1));
    return findBrush(h);
}

// Does nothing unless an observer is attached. The rectangle and every point are shifted by the
// context's offset, so callers pass logical coordinates and the record carries device ones.
// Records that need only a rectangle leave the point list empty.
void record(DcObj& dc, RK kind, const RECT& r, const std::vector<POINT>& pts = {}) {
    if (!dc.observer) return;
    DrawRecord rec = baseRecord(dc, kind);
    QPoint o = dc.offset();
    rec.rect = RECT{r.left + o.x(), r.top + o.y(), r.right + o.x(), r.bottom + o.y()};
    for (POINT p : pts) rec.points.push_back(POINT{p.x + o.x(), p.y + o.y()});
    emitRecord(dc, std::move(rec));
}

// A fill or frame with a brush, at a device rectangle.
void recordBrush(DcObj& dc, RK kind, const RECT& deviceRect, const LOGBRUSH& lb) {
    // Unlike record, the rectangle is stored exactly as given, so callers must convert it to
    // device coordinates first.
    if (!dc.observer) return;
    DrawRecord rec = baseRecord(dc, kind);
    rec.rect = deviceRect;
    rec.brush = lb;
    emitRecord(dc, std::move(rec));
}

// Swaps reversed edges so either corner order gives the same box, with the right and bottom edges
// exclusive. For example, (10, 5, 2, 9) becomes x 2..9 and y 5..8, a box 8 wide and 4 high.
QRect normalised(int left, int top, int right, int bottom) {
    if (right < left) std::swap(left, right);
    if (bottom < top) std::swap(top, bottom);
    return QRect(left, top, right - left, bottom - top);
}

// Pen-outlined, brush-filled figure inside (left, top)-(right, bottom).
bool figure(HDC h, RK kind, int left, int top, int right, int bottom, int cw = 0, int ch = 0) {
    auto dc = findDC(h);
    if (!dc) return false;
    QRect box = normalised(left, top, right, bottom);
    // An empty box paints nothing and emits no record, yet still reports success.
    if (box.width() < 1 || box.height() < 1) return true;
    const bool noPen = dc->st.pen->lp.lopnStyle == PS_NULL;
    bool ok = withPainter(*dc, [&](QPainter& p) {
        // R2_NOP leaves the surface alone, but withPainter's result still drives touched and the
        // record below.
        if (dc->st.rop2 == R2_NOP) return;
        applyRop2(p, dc->st.rop2);
        QBrush brush = qbrush(*dc->st.brush, dc->st);
        QPen pen = qpen(*dc->st.pen);
        // Black and white raster ops force the colour of whatever pen and brush are set. They keep
        // NoPen and NoBrush as they are, so a hollow figure stays hollow.
        if (dc->st.rop2 == R2_BLACK || dc->st.rop2 == R2_WHITE) {
            QColor c = dc->st.rop2 == R2_BLACK ? Qt::black : Qt::white;
            if (pen.style() != Qt::NoPen) pen.setColor(c);
            if (brush.style() != Qt::NoBrush) brush = QBrush(c);
        }
        // The outline runs on the figure's outer pixels; without a pen the
        // figure is one pixel smaller, as on the platform.
        int w = dc->st.pen->lp.lopnWidth.x;
        // With a one-pixel pen, Qt strokes the pixels along the edges of this width-1 by height-1
        // rectangle. So Rectangle(0, 0, 10, 10) outlines columns and rows 0..9, keeping right and
        // bottom exclusive.
        QRectF r = QRectF(box.left(), box.top(), box.width() - 1, box.height() - 1);
        if (!noPen && w > 1) {
            // For an inside-frame wide pen, each edge moves inward by half the width less half a
            // pixel, so the whole stroke stays in the box. A 5-pixel pen moves each edge in by
            // 2.0.
            double in = w / 2.0 - 0.5;
            if (dc->st.pen->lp.lopnStyle == PS_INSIDEFRAME) r = r.adjusted(in, in, -in, -in);
        }
        p.setPen(noPen ? QPen(Qt::NoPen) : pen);
        p.setBrush(brush);
        // A pen-less rectangle is filled on whole pixels. (0, 0, 10, 10) fills rows and columns
        // 0..8, the one-pixel-smaller size.
        if (noPen && kind == RK::Rectangle) {
            p.fillRect(QRect(box.left(), box.top(), box.width() - 1, box.height() - 1), brush);
            return;
        }
        switch (kind) {
        case RK::Ellipse: p.drawEllipse(r); break;
        // cw and ch are the full width and height of the corner ellipse, while Qt takes radii,
        // hence the halving.
        case RK::RoundRect: p.drawRoundedRect(r, cw / 2.0, ch / 2.0); break;
        default: p.drawRect(r); break;
        }
    });
    // The dirty area grows by the pen width plus one on every side, since a stroke spills past the
    // box by up to half the pen width. A 3-pixel pen gives a margin of 4.
    const int margin = std::max(1, dc->st.pen->lp.lopnWidth.x) + 1;
    if (ok) touched(*dc, box.adjusted(-margin, -margin, margin, margin).translated(dc->offset()));
    // The record is emitted whether or not painting succeeded. Rectangles and ellipses report a
    // corner of (0, 0).
    if (dc->observer) {
        DrawRecord rec = baseRecord(*dc, kind);
        rec.rect = rect(box.translated(dc->offset()));
        rec.corner = SIZE{cw, ch};
        emitRecord(*dc, std::move(rec));
    }
    return ok;
}

// Inverts the device pixels of a region of the context (within its clip).
void invertArea(DcObj& dc, const QRegion& area, bool dotted = false) {
    QRegion r = area;
    // The area arrives in device coordinates and is limited to the effective clip of the context.
    if (auto c = dc.effectiveClip()) r = r.intersected(*c);
    QImage* img = dc.surface ? dc.surface->image() : nullptr;
    if (img) {
        // Limiting the region to the image bounds keeps the scanline indexing below inside the
        // image. Each scanline is treated as 32-bit pixels.
        r = r.intersected(QRect(QPoint(0, 0), img->size()));
        for (const QRect& rc : r) {
            for (int y = rc.top(); y <= rc.bottom(); ++y) {
                auto* line = reinterpret_cast<QRgb*>(img->scanLine(y));
                for (int x = rc.left(); x <= rc.right(); ++x) {
                    // Dotted mode skips pixels where x + y is odd, flipping a checkerboard. XOR
                    // undoes itself, so inverting the same area twice restores it.
                    if (dotted && ((x + y) & 1)) continue;
                    // Flips the RGB bits and keeps alpha. For example, 0xFF336699 becomes
                    // 0xFFCC9966.
                    line[x] ^= 0x00FFFFFF;
                }
            }
        }
    } else {
        // Without an image, NotDestination composition inverts instead. The transform is reset
        // because the region is already in device coordinates.
        withPainter(dc, [&](QPainter& p) {
            p.resetTransform();
            p.setCompositionMode(QPainter::RasterOp_NotDestination);
            for (const QRect& rc : r) p.fillRect(rc, Qt::black);
        });
    }
    // Reports the bounding box of the clipped region, which may be empty.
    touched(dc, r.boundingRect());
}

void drawLine(DcObj& dc, QPoint a, QPoint b) {
    // A zero-length line paints nothing and marks nothing dirty.
    if (a == b) return;
    withPainter(dc, [&](QPainter& p) {
        if (dc.st.rop2 == R2_NOP) return;
        applyRop2(p, dc.st.rop2);
        QPen pen = qpen(*dc.st.pen);
        if (dc.st.rop2 == R2_BLACK) pen.setColor(Qt::black);
        if (dc.st.rop2 == R2_WHITE) pen.setColor(Qt::white);
        if (dc.st.pen->lp.lopnWidth.x <= 1) {
            // Both ends drawn (a flat cap leaves out whichever end is
            // further right or down), the end point taken off below.
            pen.setCapStyle(Qt::SquareCap);
            p.setPen(pen);
            // The end point itself is not drawn: stop one pixel short along
            // the longer axis.
            QPoint d = b - a;
            // For a = (0, 0) and b = (5, 2): n = 5, end = (4, 1.6), rounded to (4, 2). The line is
            // drawn from (0, 0) to (4, 2). When n is 1, only the start pixel is drawn.
            int n = std::max(std::abs(d.x()), std::abs(d.y()));
            QPointF end(a.x() + double(d.x()) * (n - 1) / n, a.y() + double(d.y()) * (n - 1) / n);
            QPoint e(int(std::lround(end.x())), int(std::lround(end.y())));
            if (n == 1) p.drawPoint(a);
            else p.drawLine(a, e);
        } else {
            p.setPen(pen);
            p.drawLine(a, b);
        }
    });
    // The dirty box spans both ends, widened by the pen width to cover square caps and wide
    // strokes.
    int w = std::max(1, dc.st.pen->lp.lopnWidth.x);
    touched(dc, QRect(a, b).normalized().adjusted(-w, -w, w, w).translated(dc.offset()));
}

}  // namespace

// Only moves the current position: nothing is drawn or recorded. The old position goes to previous
// when it is given.
BOOL MoveToEx(HDC h, int x, int y, POINT* previous) {
    auto dc = findDC(h);
    if (!dc) return 0;
    if (previous) *previous = POINT{dc->st.position.x(), dc->st.position.y()};
    dc->st.position = QPoint(x, y);
    return 1;
}

BOOL LineTo(HDC h, int x, int y) {
    auto dc = findDC(h);
    if (!dc) return 0;
    QPoint from = dc->st.position;
    // The end pixel is left out, and the position then moves to it. Chained LineTo calls therefore
    // paint each shared corner once, which matters under XOR-style raster ops.
    drawLine(*dc, from, QPoint(x, y));
    dc->st.position = QPoint(x, y);
    if (dc->observer) {
        // The record's rectangle spans the two ends in logical coordinates; record adds the
        // offset.
        RECT r{std::min(from.x(), x), std::min(from.y(), y), std::max(from.x(), x), std::max(from.y(), y)};
        record(*dc, RK::Line, r, {POINT{from.x(), from.y()}, POINT{x, y}});
    }
    return 1;
}

BOOL Polyline(HDC h, const POINT* pts, int count) {
    auto dc = findDC(h);
    if (!dc || !pts || count < 2) return 0;
    // Each segment leaves out its end pixel, so the last point is not drawn. The current position
    // does not change, and fewer than two points fail with nothing drawn.
    for (int i = 1; i < count; ++i) drawLine(*dc, QPoint(pts[i - 1].x, pts[i - 1].y), QPoint(pts[i].x, pts[i].y));
    // The record carries every point and an empty rectangle.
    if (dc->observer) record(*dc, RK::Polyline, RECT{}, std::vector<POINT>(pts, pts + count));
    return 1;
}

BOOL Polygon(HDC h, const POINT* pts, int count) {
    auto dc = findDC(h);
    if (!dc || !pts || count < 2) return 0;
    QPolygon poly;
    for (int i = 0; i < count; ++i) poly << QPoint(pts[i].x, pts[i].y);
    bool ok = withPainter(*dc, [&](QPainter& p) {
        applyRop2(p, dc->st.rop2);
        p.setPen(qpen(*dc->st.pen));
        p.setBrush(qbrush(*dc->st.brush, dc->st));
        // Odd-even filling leaves holes where the outline crosses itself. Unlike figure, there is
        // no early exit for R2_NOP, and no colour override for black or white.
        p.drawPolygon(poly, Qt::OddEvenFill);
    });
    // A fixed 2-pixel margin around the points' bounding box is marked dirty, whatever the pen
    // width.
    if (ok) touched(*dc, poly.boundingRect().adjusted(-2, -2, 2, 2).translated(dc->offset()));
    if (dc->observer) record(*dc, RK::Polygon, rect(poly.boundingRect()), std::vector<POINT>(pts, pts + count));
    return ok ? 1 : 0;
}

BOOL Rectangle(HDC dc, int left, int top, int right, int bottom) {
    return figure(dc, RK::Rectangle, left, top, right, bottom) ? 1 : 0;
}

// cw and ch are the full width and height of the ellipse that rounds each corner.
BOOL RoundRect(HDC dc, int left, int top, int right, int bottom, int cw, int ch) {
    return figure(dc, RK::RoundRect, left, top, right, bottom, cw, ch) ? 1 : 0;
}

BOOL Ellipse(HDC dc, int left, int top, int right, int bottom) {
    return figure(dc, RK::Ellipse, left, top, right, bottom) ? 1 : 0;
}

int FillRect(HDC h, const RECT* rc, HBRUSH hb) {
    auto dc = findDC(h);
    // The brush goes through brushArg, so a system colour index plus one works here.
    auto b = brushArg(hb);
    // A missing context, rectangle or brush fails with 0 before anything is painted.
    if (!dc || !rc || !b) return 0;
    QRect r = qrect(*rc);
    bool ok = true;
    // Only a positive-size rectangle with a non-null brush paints. The current pen and raster op
    // play no part. Other cases still return 1 and still emit a record.
    if (r.width() > 0 && r.height() > 0 && b->lb.lbStyle != BS_NULL) {
        ok = withPainter(*dc, [&](QPainter& p) { p.fillRect(r, qbrush(*b, dc->st)); });
        if (ok) touched(*dc, r.translated(dc->offset()));
    }
    // The record takes the rectangle as passed, converted to the device.
    recordBrush(*dc, RK::Fill, rect(dc->toDevice(*rc)), b->lb);
    return ok ? 1 : 0;
}

int FrameRect(HDC h, const RECT* rc, HBRUSH hb) {
    auto dc = findDC(h);
    auto b = brushArg(hb);
    if (!dc || !rc || !b) return 0;
    QRect r = qrect(*rc);
    // An empty rectangle returns success at once, and no record is emitted.
    if (r.width() <= 0 || r.height() <= 0) return 1;
    bool ok = withPainter(*dc, [&](QPainter& p) {
        QBrush br = qbrush(*b, dc->st);
        // Four one-pixel strips lie inside the rectangle. Qt's right() and bottom() are the last
        // inner pixels, and corner pixels are painted twice.
        p.fillRect(QRect(r.left(), r.top(), r.width(), 1), br);
        p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), br);
        p.fillRect(QRect(r.left(), r.top(), 1, r.height()), br);
        p.fillRect(QRect(r.right(), r.top(), 1, r.height()), br);
    });
    if (ok) touched(*dc, r.translated(dc->offset()));
    recordBrush(*dc, RK::Frame, rect(dc->toDevice(*rc)), b->lb);
    return ok ? 1 : 0;
}

BOOL FillRgn(HDC h, HRGN region, HBRUSH hb) {
    auto dc = findDC(h);
    auto rg = findRegion(region);
    auto b = brushArg(hb);
    if (!dc || !rg || !b) return 0;
    bool ok = withPainter(*dc, [&](QPainter& p) {
        QBrush br = qbrush(*b, dc->st);
        // The brush is painted rectangle by rectangle over the region's own rectangles.
        for (const QRect& r : rg->region) p.fillRect(r, br);
    });
    if (ok) touched(*dc, rg->region.boundingRect().translated(dc->offset()));
    recordBrush(*dc, RK::Fill, rect(rg->region.boundingRect().translated(dc->offset())), b->lb);
    return ok ? 1 : 0;
}

BOOL InvertRect(HDC h, const RECT* rc) {
    auto dc = findDC(h);
    if (!dc || !rc) return 0;
    // The pixels are inverted whatever the brush or raster op.
    invertArea(*dc, QRegion(dc->toDevice(*rc)));
    record(*dc, RK::Invert, *rc);
    return 1;
}

BOOL PatBlt(HDC h, int x, int y, int width, int height, DWORD rop) {
    auto dc = findDC(h);
    if (!dc) return 0;
    // Width and height may be negative. normalised turns (x, y, -4, 3) into a box from x-4 to x, 3
    // high.
    QRect r = normalised(x, y, x + width, y + height);
    RECT rc = rect(r);
    // Only five raster ops are handled. Any other returns 0 without drawing or recording.
    switch (rop) {
    case DSTINVERT:
        // invertArea works in device coordinates, hence the offset here. The record below takes
        // logical rc and adds the offset itself.
        invertArea(*dc, QRegion(r.translated(dc->offset())));
        record(*dc, RK::Invert, rc);
        return 1;
    case PATINVERT: {
        bool ok = withPainter(*dc, [&](QPainter& p) {
            // Each pixel becomes the brush colour XOR the destination.
            p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
            p.fillRect(r, qbrush(*dc->st.brush, dc->st));
        });
        if (ok) touched(*dc, r.translated(dc->offset()));
        record(*dc, RK::Invert, rc);
        return ok ? 1 : 0;
    }
    case BLACKNESS:
    case WHITENESS:
    case PATCOPY: {
        QBrush br = rop == PATCOPY ? qbrush(*dc->st.brush, dc->st)
                                   : QBrush(rop == BLACKNESS ? Qt::black : Qt::white);
        bool ok = withPainter(*dc, [&](QPainter& p) { p.fillRect(r, br); });
        if (ok) touched(*dc, r.translated(dc->offset()));
        if (dc->observer) {
            DrawRecord rec = baseRecord(*dc, RK::Fill);
            rec.rect = rect(r.translated(dc->offset()));
            // Black and white record a solid brush of that colour. PATCOPY keeps whatever
            // baseRecord set. flags holds the raster op so the three cases can be told apart.
            if (rop != PATCOPY) rec.brush = LOGBRUSH{BS_SOLID, rop == BLACKNESS ? 0u : 0xFFFFFFu, 0};
            rec.flags = rop;
            emitRecord(*dc, std::move(rec));
        }
        return ok ? 1 : 0;
    }
    default:
        return 0;
    }
}

COLORREF SetPixel(HDC h, int x, int y, COLORREF color) {
    auto dc = findDC(h);
    if (!dc) return CLR_INVALID;
    QPoint d = dc->toDevice(x, y);
    auto clip = dc->effectiveClip();
    // The clip test comes first: a pixel outside the clip paints nothing and returns CLR_INVALID.
    if (clip && !clip->contains(d)) return CLR_INVALID;
    QImage* img = dc->surface ? dc->surface->image() : nullptr;
    if (img) {
        if (!img->rect().contains(d)) return CLR_INVALID;
        // With a backing image, the pixel is written directly, once it is checked to lie inside
        // the image.
        img->setPixel(d, qcolor(color).rgb());
    } else if (!withPainter(*dc, [&](QPainter& p) { p.fillRect(QRect(x, y, 1, 1), qcolor(color)); })) {
        return CLR_INVALID;
    }
    touched(*dc, QRect(d, QSize(1, 1)));
    if (dc->observer) {
        DrawRecord rec = baseRecord(*dc, RK::Pixel);
        rec.pos = POINT{d.x(), d.y()};
        rec.color = color & 0xFFFFFF;
        emitRecord(*dc, std::move(rec));
    }
    // The returned colour keeps only the low 24 bits, so 0x01123456 returns 0x123456.
    return color & 0xFFFFFF;
}

// Reads only from a backing image: without one, or off the image, the result is CLR_INVALID.
// Unlike SetPixel, there is no clip test.
COLORREF GetPixel(HDC h, int x, int y) {
    auto dc = findDC(h);
    QImage* img = dc && dc->surface ? dc->surface->image() : nullptr;
    if (!img) return CLR_INVALID;
    QPoint d = dc->toDevice(x, y);
    if (!img->rect().contains(d)) return CLR_INVALID;
    return colorref(img->pixel(d));
}

// With FLOODFILLSURFACE, fills the connected area whose colour equals color. Otherwise it fills
// every connected pixel that differs from color, stopping at that border. Alpha is ignored
// throughout. The start must lie on the image, inside the clip, and match, or nothing is painted
// and 0 is returned.
BOOL ExtFloodFill(HDC h, int x, int y, COLORREF color, UINT type) {
    auto dc = findDC(h);
    QImage* img = dc && dc->surface ? dc->surface->image() : nullptr;
    if (!img) return 0;
    QPoint start = dc->toDevice(x, y);
    if (!img->rect().contains(start)) return 0;
    auto clip = dc->effectiveClip();
    if (clip && !clip->contains(start)) return 0;
    const QRgb target = qcolor(color).rgb() & 0xFFFFFF;
    auto matches = [&](QRgb px) {
        bool same = (px & 0xFFFFFF) == target;
        return type == FLOODFILLSURFACE ? same : !same;
    };
    if (!matches(img->pixel(start))) return 0;
    // The area to fill, found first, then painted with the brush.
    const int w = img->width();
    const int hgt = img->height();
    // A breadth-first search over four neighbours, with one seen flag per image pixel, so each
    // pixel is queued at most once. Pixels are marked before the clip test, so clipped ones are
    // never looked at again.
    std::vector<bool> seen(std::size_t(w) * std::size_t(hgt), false);
    std::deque<QPoint> todo{start};
    seen[std::size_t(start.y()) * w + start.x()] = true;
    std::vector<QPoint> area;
    while (!todo.empty()) {
        QPoint p = todo.front();
        todo.pop_front();
        area.push_back(p);
        // No diagonal neighbours, so a border joined only at corners still holds the fill in.
        const QPoint next[] = {{p.x() + 1, p.y()}, {p.x() - 1, p.y()}, {p.x(), p.y() + 1}, {p.x(), p.y() - 1}};
        for (QPoint q : next) {
            if (q.x() < 0 || q.y() < 0 || q.x() >= w || q.y() >= hgt) continue;
            std::size_t i = std::size_t(q.y()) * w + q.x();
            if (seen[i]) continue;
            seen[i] = true;
            if (clip && !clip->contains(q)) continue;
            if (matches(img->pixel(q))) todo.push_back(q);
        }
    }
    // Painted pixel by pixel: a solid colour, or the pattern of the brush
    // laid from the brush origin.
    const BrushObj& b = *dc->st.brush;
    const QRgb solid = qcolor(b.lb.lbColor).rgb();
    // Only BS_PATTERN brushes use their image; every other style paints lbColor solid.
    const QImage pattern = b.lb.lbStyle == BS_PATTERN ? b.pattern.convertToFormat(QImage::Format_RGB32) : QImage();
    const QPoint org = dc->st.brushOrg + dc->offset();
    QRect bounds;
    // A null brush paints nothing. bounds then stays empty, but the call still returns 1 and emits
    // a record.
    if (b.lb.lbStyle != BS_NULL) {
        for (const QPoint& q : area) {
            QRgb c = solid;
            if (!pattern.isNull()) {
                // The double modulo keeps the index positive for pixels left of or above the
                // origin. With width 8 and x - org.x = -3, (-3 % 8 + 8) % 8 = 5.
                int px = ((q.x() - org.x()) % pattern.width() + pattern.width()) % pattern.width();
                int py = ((q.y() - org.y()) % pattern.height() + pattern.height()) % pattern.height();
                c = pattern.pixel(px, py);
            }
            img->setPixel(q, c);
            bounds = bounds.united(QRect(q, QSize(1, 1)));
        }
    }
    // bounds is already in device coordinates, as the fill worked on image pixels.
    touched(*dc, bounds);
    if (dc->observer) {
        DrawRecord rec = baseRecord(*dc, RK::FloodFill);
        rec.pos = POINT{start.x(), start.y()};
        rec.color = color & 0xFFFFFF;
        rec.flags = type;
        rec.rect = rect(bounds);
        emitRecord(*dc, std::move(rec));
    }
    return 1;
}

// Border mode: fills outward from (x, y) until it reaches pixels of the border colour.
BOOL FloodFill(HDC dc, int x, int y, COLORREF border) { return ExtFloodFill(dc, x, y, border, FLOODFILLBORDER); }

// ---- gradients ---------------------------------------------------------------------------------

BOOL GradientFillRect(HDC h, const RECT& rc, COLORREF from, COLORREF to, bool vertical) {
    auto dc = findDC(h);
    if (!dc) return 0;
    QRect r = qrect(rc);
    bool ok = true;
    // An empty rectangle paints nothing but still returns 1 and emits a record.
    if (r.width() > 0 && r.height() > 0) {
        ok = withPainter(*dc, [&](QPainter& p) {
            // Pixel i of n takes from + (to - from) * i / n.
            QLinearGradient g = vertical
                                    ? QLinearGradient(0, r.top() + 0.5, 0, r.top() + r.height() + 0.5)
                                    : QLinearGradient(r.left() + 0.5, 0, r.left() + r.width() + 0.5, 0);
            // The half-pixel shift makes each pixel's centre sample at i / n. For n = 4, the
            // pixels take from, plus 0, 1/4, 2/4 and 3/4 of the step, so to itself is never
            // reached.
            g.setColorAt(0, qcolor(from));
            g.setColorAt(1, qcolor(to));
            p.fillRect(r, g);
        });
        if (ok) touched(*dc, r.translated(dc->offset()));
    }
    if (dc->observer) {
        DrawRecord rec = baseRecord(*dc, RK::Gradient);
        rec.rect = rect(dc->toDevice(rc));
        // The start colour goes in color and the end colour in bkColor. flags is 1 for vertical.
        rec.color = from & 0xFFFFFF;
        rec.bkColor = to & 0xFFFFFF;
        rec.flags = vertical ? 1 : 0;
        emitRecord(*dc, std::move(rec));
    }
    return ok ? 1 : 0;
}

BOOL GradientFill(HDC dc, const TRIVERTEX* v, UINT nv, const GRADIENT_RECT* rects, UINT nr, UINT mode) {
    // Only the two rectangle modes are handled; any other mode fails before drawing.
    if (!v || !rects || (mode != GRADIENT_FILL_RECT_H && mode != GRADIENT_FILL_RECT_V)) return 0;
    // Vertex channels are 16-bit and only the high byte is kept, so 0xFF00 gives 255.
    auto col = [](const TRIVERTEX& t) { return RGB(t.Red >> 8, t.Green >> 8, t.Blue >> 8); };
    for (UINT i = 0; i < nr; ++i) {
        // Each index is checked against nv. A bad one or a failed fill stops at once with 0,
        // leaving earlier rectangles painted. With nr of 0, nothing is drawn and the result is 1.
        if (rects[i].UpperLeft >= nv || rects[i].LowerRight >= nv) return 0;
        const TRIVERTEX& a = v[rects[i].UpperLeft];
        const TRIVERTEX& b = v[rects[i].LowerRight];
        RECT r{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
        // The colours belong to the corners as given, whatever their order.
        bool swapped = mode == GRADIENT_FILL_RECT_V ? a.y > b.y : a.x > b.x;
        COLORREF c1 = col(swapped ? b : a), c2 = col(swapped ? a : b);
        if (!GradientFillRect(dc, r, c1, c2, mode == GRADIENT_FILL_RECT_V)) return 0;
    }
    return 1;
}

// ---- 3D frames, focus, frame controls -------------------------------------------------------------

namespace {

// The end is exclusive; nothing is drawn unless x2 > x1.
void hline(QPainter& p, int x1, int x2, int y, COLORREF c) {
    if (x2 > x1) p.fillRect(QRect(x1, y, x2 - x1, 1), qcolor(c));
}
// The end is exclusive; nothing is drawn unless y2 > y1.
void vline(QPainter& p, int x, int y1, int y2, COLORREF c) {
    if (y2 > y1) p.fillRect(QRect(x, y1, 1, y2 - y1), qcolor(c));
}

// One ring of a 3D frame: top-left in one colour, bottom-right in the
// other (drawn last, so it owns the top-right and bottom-left corners).
void ring(QPainter& p, const QRect& r, UINT sides, COLORREF tl, COLORREF br) {
    // rr and b are exclusive edges, so the bottom and right lines sit at b-1 and rr-1.
    int l = r.left(), t = r.top(), rr = r.left() + r.width(), b = r.top() + r.height();
    if (sides & BF_TOP) hline(p, l, rr, t, tl);
    if (sides & BF_LEFT) vline(p, l, t, b, tl);
    if (sides & BF_BOTTOM) hline(p, l, rr, b - 1, br);
    if (sides & BF_RIGHT) vline(p, rr - 1, t, b, br);
}

}  // namespace

BOOL DrawEdge(HDC h, RECT* rc, UINT edge, UINT flags) {
    auto dc = findDC(h);
    if (!dc || !rc) return 0;
    QRect r = qrect(*rc);
    // Both masks keep their bits in place, so the tests below compare them directly against the
    // BDR_ masks.
    const UINT outer = edge & 0x3;
    const UINT inner = edge & 0xC;
    COLORREF light = GetSysColor(COLOR_3DLIGHT), hilite = GetSysColor(COLOR_BTNHIGHLIGHT);
    COLORREF shadow = GetSysColor(COLOR_BTNSHADOW), dark = GetSysColor(COLOR_3DDKSHADOW);
    COLORREF face = GetSysColor(COLOR_BTNFACE);
    // Counts the rings drawn, so BF_ADJUST knows how far to move the caller's rectangle.
    int rings = 0;
    bool ok = withPainter(*dc, [&](QPainter& p) {
        QRect cur = r;
        // Each ring moves only the sides named in flags, by one pixel.
        auto shrink = [&]() {
            cur.adjust((flags & BF_LEFT) ? 1 : 0, (flags & BF_TOP) ? 1 : 0, (flags & BF_RIGHT) ? -1 : 0,
                       (flags & BF_BOTTOM) ? -1 : 0);
            ++rings;
        };
        // Flat and mono frames draw at most two single-colour rings. The second ring, in face or
        // window colour, comes only when both outer and inner bits are set.
        if (flags & (BF_FLAT | BF_MONO)) {
            COLORREF c = (flags & BF_MONO) ? GetSysColor(COLOR_WINDOWFRAME) : shadow;
            if (outer || inner) {
                ring(p, cur, flags, c, c);
                shrink();
            }
            if (outer && inner) {
                COLORREF c2 = (flags & BF_MONO) ? GetSysColor(COLOR_WINDOW) : face;
                ring(p, cur, flags, c2, c2);
                shrink();
            }
        } else {
            // EDGE_RAISED draws light over dark, then highlight over shadow. That makes two rings,
            // so BF_ADJUST later moves each named side by 2.
            if (outer) {
                if (outer & BDR_RAISEDOUTER) ring(p, cur, flags, light, dark);
                else ring(p, cur, flags, shadow, hilite);
                shrink();
            }
            if (inner) {
                if (inner & BDR_RAISEDINNER) ring(p, cur, flags, hilite, shadow);
                else ring(p, cur, flags, dark, light);
                shrink();
            }
        }
        // BF_MIDDLE fills whatever interior is left after the rings.
        if ((flags & BF_MIDDLE) && cur.width() > 0 && cur.height() > 0)
            p.fillRect(cur, qcolor((flags & BF_MONO) ? GetSysColor(COLOR_WINDOW) : face));
    });
    if (ok) touched(*dc, r.translated(dc->offset()));
    if (dc->observer) {
        DrawRecord rec = baseRecord(*dc, RK::Edge);
        rec.rect = rect(r.translated(dc->offset()));
        // edge fills the low 16 bits and flags the high ones.
        rec.flags = edge | (flags << 16);
        emitRecord(*dc, std::move(rec));
    }
    // This is applied after painting, so the caller gets the inside of the frame, and only on the
    // named sides.
    if (flags & BF_ADJUST) {
        if (flags & BF_LEFT) rc->left += rings;
        if (flags & BF_TOP) rc->top += rings;
        if (flags & BF_RIGHT) rc->right -= rings;
        if (flags & BF_BOTTOM) rc->bottom -= rings;
    }
    return ok ? 1 : 0;
}

BOOL DrawFocusRect(HDC h, const RECT* rc) {
    auto dc = findDC(h);
    if (!dc || !rc) return 0;
    QRect r = dc->toDevice(*rc);
    // An empty rectangle returns success without inverting or recording.
    if (r.width() <= 0 || r.height() <= 0) return 1;
    QRegion ring(r);
    // The one-pixel ring has its inside removed only when both sides exceed 2. Smaller rectangles
    // are inverted whole.
    if (r.width() > 2 && r.height() > 2) ring = ring.subtracted(QRegion(r.adjusted(1, 1, -1, -1)));
    // Dotted XOR makes a second call with the same rectangle erase the focus rectangle.
    invertArea(*dc, ring, true);
    record(*dc, RK::FocusRect, *rc);
    return 1;
}

BOOL DrawFrameControl(HDC h, RECT* rc, UINT type, UINT state) {
    auto dc = findDC(h);
    if (!dc || !rc) return 0;
    QRect r = qrect(*rc);
    // A checked control is drawn the same as a pushed one.
    const bool pushed = state & (DFCS_PUSHED | DFCS_CHECKED);
    const bool flat = state & DFCS_FLAT;
    const bool inactive = state & DFCS_INACTIVE;
    RECT inner = *rc;
    // Each frame draws a full rectangle edge with BF_ADJUST, so inner shrinks to the face area
    // inside the border.
    auto frame = [&](UINT edge) { DrawEdge(h, &inner, edge, BF_RECT | BF_ADJUST | (flat ? UINT(BF_FLAT) : 0u)); };
    // One record for the whole control, not one per part of it.
    DrawObserver* obs = nullptr;
    // The observer is detached, so the nested FillRect and DrawEdge calls emit no records. No path
    // returns before it is swapped back below.
    std::swap(obs, dc->observer);
    bool ok = true;
    if (type == DFC_SCROLL) {
        FillRect(h, rc, GetSysColorBrush(COLOR_BTNFACE));
        frame(pushed && !flat ? EDGE_SUNKEN : EDGE_RAISED);
        // The low four bits choose the arrow. Down, and any value not listed, use the default
        // case.
        int dir = int(state & 0xF);
        QRect in = qrect(inner);
        // A pushed arrow shifts one pixel down and right.
        if (pushed) in.translate(1, 1);
        // The arrow's half-width is a third of the smaller inner side, at least 2. A 13 by 13
        // inner area gives size 4: an up arrow spans x from c.x-4 to c.x+4 and y from c.y-3 to
        // c.y+2.
        int size = std::max(2, std::min(in.width(), in.height()) / 3);
        QPoint c = in.center() + QPoint(1, 1);
        QPolygon tri;
        switch (dir) {
        case DFCS_SCROLLUP: tri << QPoint(c.x() - size, c.y() + size / 2) << QPoint(c.x() + size, c.y() + size / 2) << QPoint(c.x(), c.y() - size / 2 - 1); break;
        case DFCS_SCROLLLEFT: tri << QPoint(c.x() + size / 2, c.y() - size) << QPoint(c.x() + size / 2, c.y() + size) << QPoint(c.x() - size / 2 - 1, c.y()); break;
        case DFCS_SCROLLRIGHT: tri << QPoint(c.x() - size / 2, c.y() - size) << QPoint(c.x() - size / 2, c.y() + size) << QPoint(c.x() + size / 2 + 1, c.y()); break;
        default: tri << QPoint(c.x() - size, c.y() - size / 2) << QPoint(c.x() + size, c.y() - size / 2) << QPoint(c.x(), c.y() + size / 2 + 1); break;
        }
        ok = withPainter(*dc, [&](QPainter& p) {
            p.setPen(Qt::NoPen);
            p.setBrush(qcolor(inactive ? GetSysColor(COLOR_GRAYTEXT) : GetSysColor(COLOR_BTNTEXT)));
            p.drawPolygon(tri);
        });
    } else if (type == DFC_BUTTON && (state & 0x1F) == DFCS_BUTTONPUSH) {
        FillRect(h, rc, GetSysColorBrush(COLOR_BTNFACE));
        frame(pushed ? EDGE_SUNKEN : EDGE_RAISED);
    } else if (type == DFC_BUTTON) {
        // The low five bits of state pick the button kind.
        const bool radio = (state & 0x1F) == DFCS_BUTTONRADIO;
        int side = std::min(r.width(), r.height());
        // A square of the smaller side, left-aligned and centred vertically. A 13 wide by 20 high
        // rectangle gives side 13, starting 3 pixels below the top.
        QRect box(r.left(), r.top() + (r.height() - side) / 2, side, side);
        ok = withPainter(*dc, [&](QPainter& p) {
            QColor fill = qcolor(inactive ? GetSysColor(COLOR_BTNFACE) : GetSysColor(COLOR_WINDOW));
            QColor mark = qcolor(inactive ? GetSysColor(COLOR_GRAYTEXT) : GetSysColor(COLOR_WINDOWTEXT));
            if (radio) {
                p.setRenderHint(QPainter::Antialiasing, true);
                p.setPen(qcolor(GetSysColor(COLOR_BTNSHADOW)));
                p.setBrush(fill);
                p.drawEllipse(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5));
                if (state & DFCS_CHECKED) {
                    p.setPen(Qt::NoPen);
                    p.setBrush(mark);
                    p.drawEllipse(QRectF(box).adjusted(side * 0.3, side * 0.3, -side * 0.3, -side * 0.3));
                }
            } else {
                p.fillRect(box, fill);
                if (state & DFCS_CHECKED) {
                    // The check stroke is side/8 wide, at least 1. Its three points sit at fixed
                    // fractions of the box.
                    QPen pen(mark, std::max(1, side / 8));
                    p.setPen(pen);
                    p.drawPolyline(QPolygon({QPoint(box.left() + side / 4, box.top() + side / 2),
                                             QPoint(box.left() + side * 2 / 5, box.top() + side * 2 / 3),
                                             QPoint(box.left() + side * 3 / 4, box.top() + side / 4)}));
                }
            }
        });
        // Checkboxes get a sunken edge over the filled box. Radio buttons rely on their own
        // ellipse outline.
        if (!radio) {
            RECT b = rect(box);
            DrawEdge(h, &b, EDGE_SUNKEN, BF_RECT | (flat ? UINT(BF_FLAT) : 0u));
        }
    } else {
        // Any other control type gets only the face fill and a raised or sunken frame.
        FillRect(h, rc, GetSysColorBrush(COLOR_BTNFACE));
        frame(pushed ? EDGE_SUNKEN : EDGE_RAISED);
    }
    // The observer is restored before the one FrameControl record is emitted.
    std::swap(obs, dc->observer);
    // The whole rectangle is marked dirty. ok reflects only the painter calls in the scroll and
    // checkbox or radio branches; the FillRect and DrawEdge results are ignored.
    if (ok) touched(*dc, r.translated(dc->offset()));
    if (dc->observer) {
        DrawRecord rec = baseRecord(*dc, RK::FrameControl);
        rec.rect = rect(r.translated(dc->offset()));
        // type fills the low 8 bits and state the bits above.
        rec.flags = type | (state << 8);
        emitRecord(*dc, std::move(rec));
    }
    return ok ? 1 : 0;
}

}  // namespace ctb::kit
