// Window contexts: the backing image of every kit window, the paint cycle,
// window scrolling, window pictures.
//
// A window draws into its backing image; the kit's widget shows the image
// (the `present` hook) after each WM_PAINT.  Drawing done outside a paint
// cycle asks the widget for a repaint of the area changed and remembers it
// as "shown only": that repaint sends no WM_PAINT (needsPaint), and a
// WM_PAINT covering more leaves the area out of BeginPaint's clip, so what
// was drawn stays (as on screen with the platform) and the window procedure
// is not made to draw it again.  An invalidation of the area by the program
// (noteInvalidated) cancels that.
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

#include <unordered_map>

#include "kit/gdi_p.h"
#include "kit/window.h"

namespace ctb::kit {

using namespace gdi;

namespace {

struct WindowState {
    std::shared_ptr<QImage> backing = std::make_shared<QImage>();
    QRegion shownOnly;   // drawn outside paint cycles, waiting for the blit
    DrawObserver* observer = nullptr;
    bool painted = false;  // BeginPaint ran during the WM_PAINT being handled
};

// Taking a window's picture makes Qt paint it again; that repaint only
// shows what is there (no window procedure draws, as with a screen grab).
int grabbing = 0;

std::unordered_map<HWND, WindowState>& windows() {
    static std::unordered_map<HWND, WindowState> w;
    return w;
}

QWidget* widget(HWND h) { return h && IsWindow(h) ? widgetOf(h) : nullptr; }

// The backing image follows the widget's size; what was drawn stays.
WindowState* stateOf(HWND h) {
    QWidget* w = widget(h);
    if (!w) return nullptr;
    WindowState& s = windows()[h];
    QSize size = w->size().expandedTo(QSize(1, 1));
    if (s.backing->size() != size) {
        QImage img(size, QImage::Format_RGB32);
        img.fill(qcolor(GetSysColor(COLOR_WINDOW)));
        if (!s.backing->isNull()) {
            QPainter p(&img);
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.drawImage(0, 0, *s.backing);
        }
        *s.backing = std::move(img);  // contexts already out see the new image
    }
    return &s;
}

// The part of the window the WM_PAINT being handled repaints, if any.
std::optional<QRect> paintArea(HWND h) {
    RECT r;
    if (!GetUpdateRect(h, &r)) return std::nullopt;
    return qrect(r);
}

class WindowSurface : public ImageSurface {
public:
    WindowSurface(std::shared_ptr<QImage> img, HWND h) : ImageSurface(std::move(img)), h_(h) {}

    // Pixels changed: shown at the next blit of the widget.  During a
    // WM_PAINT the area being repainted is shown by the kit right after.
    void changed(const QRect& r) override {
        QWidget* w = widget(h_);
        auto it = windows().find(h_);
        if (!w || it == windows().end()) return;
        QRegion show = QRegion(r).intersected(QRect(QPoint(0, 0), image_->size()));
        if (auto painting = paintArea(h_)) show = show.subtracted(QRegion(*painting));
        if (show.isEmpty()) return;
        it->second.shownOnly += show;
        w->update(show);
    }

    int caps(int index) const override { return screenCaps(index); }

private:
    HWND h_;
};

// The screen context: measuring only (it draws nowhere).
class ScreenSurface : public MemorySurface {
public:
    ScreenSurface() : MemorySurface(std::make_shared<QImage>(1, 1, QImage::Format_RGB32)) {}
};

}  // namespace

namespace gdi {

int screenCaps(int index) {
    const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
    switch (index) {
    case HORZRES: case PHYSICALWIDTH: return w;
    case VERTRES: case PHYSICALHEIGHT: return h;
    case HORZSIZE: return w * 254 / 960;  // 96 pixels per inch
    case VERTSIZE: return h * 254 / 960;
    case LOGPIXELSX: case LOGPIXELSY: return 96;
    case BITSPIXEL: return 32;
    case PLANES: return 1;
    case NUMCOLORS: return -1;
    case RASTERCAPS: return 0x0001 | 0x0008 | 0x0800;  // bitblt, bitmap64, stretchblt
    default: return 0;
    }
}

}  // namespace gdi

namespace {

HDC windowDC(HWND h, WindowState& s, bool paint, const QRegion& area) {
    HDC dc = createSurfaceDC(std::make_shared<WindowSurface>(s.backing, h));
    auto o = findDC(dc);
    o->window = h;
    o->paintCycle = paint;
    o->baseClip = area;
    // A paint cycle with nothing to paint draws nothing: nothing to record.
    o->observer = paint && area.isEmpty() ? nullptr : s.observer;
    return dc;
}

void present(HWND h, QPainter& p, const QRect& dirty) {
    WindowState* s = stateOf(h);
    if (!s) return;
    if (!s->painted && !grabbing) {
        // The window procedure left WM_PAINT to the default handling: the
        // background is erased (WM_ERASEBKGND) and the area validated.
        QRegion area = QRegion(dirty).subtracted(s->shownOnly);
        s->shownOnly -= QRegion(dirty);
        if (!area.isEmpty()) {
            HDC dc = windowDC(h, *s, true, area);
            SendMessage(h, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
            removeObject(dc);
        }
    }
    s->painted = false;
    p.drawImage(dirty, *s->backing, dirty);
}

LRESULT eraseBackground(HWND h, HDC dc) {
    RECT rc;
    if (!GetClientRect(h, &rc)) return 0;
    HBRUSH brush = GetClassBackground(h);
    if (!brush) brush = GetSysColorBrush(COLOR_WINDOW);
    FillRect(dc, &rc, brush);
    return 1;
}

void forget(HWND h) { windows().erase(h); }

}  // namespace

namespace gdi {

void installPaintBridge() {
    PaintBridge b;
    b.present = present;
    b.erase = eraseBackground;
    b.destroyed = forget;
    b.qfont = [](HFONT h, QFont& out) {
        auto f = find<FontObj>(h, Kind::Font);
        if (!f) return false;
        out = f->qfont;
        return true;
    };
    b.bitmapFromImage = [](const QImage& img) -> HBITMAP {
        if (img.isNull()) return nullptr;
        return makeBitmap(img.hasAlphaChannel() ? img.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                                                : img.convertToFormat(QImage::Format_RGB32));
    };
    b.needsPaint = [](HWND h, const QRect& r) {
        if (grabbing) return false;
        auto it = windows().find(h);
        return it == windows().end() || !QRegion(r).subtracted(it->second.shownOnly).isEmpty();
    };
    b.pixmap = [](HGDIOBJ h, QPixmap& out) {
        auto bmp = findBitmap(h);
        if (!bmp || bmp->image->isNull()) return false;
        out = QPixmap::fromImage(*bmp->image);
        return true;
    };
    setPaintBridge(std::move(b));
}

namespace {
// Installed as soon as this file is part of the program.
[[maybe_unused]] const bool bridgeInstalled = (installPaintBridge(), true);
}  // namespace

void noteInvalidated(HWND h, const RECT* r) {
    auto it = windows().find(h);
    if (it == windows().end()) return;
    if (r) it->second.shownOnly -= QRegion(qrect(*r));
    else it->second.shownOnly = QRegion();
}

QImage grabWindowImage(HWND h) {
    QWidget* w = widget(h);
    if (!w) return {};
    ++grabbing;
    QImage img = w->grab().toImage();
    --grabbing;
    return img;
}

}  // namespace gdi

HDC GetDC(HWND h) {
    if (!h) return createSurfaceDC(std::make_shared<ScreenSurface>());
    WindowState* s = stateOf(h);
    if (!s) return nullptr;
    return windowDC(h, *s, false, QRegion());
}

HDC GetWindowDC(HWND h) { return GetDC(h); }

int ReleaseDC(HWND h, HDC hdc) {
    auto dc = findDC(hdc);
    if (!dc || dc->window != h || dc->paintCycle) return 0;
    removeObject(hdc);
    return 1;
}

HWND WindowFromDC(HDC hdc) {
    auto dc = findDC(hdc);
    return dc ? dc->window : nullptr;
}

HDC BeginPaint(HWND h, PAINTSTRUCT* ps) {
    WindowState* s = stateOf(h);
    if (!s) return nullptr;
    QRect whole(QPoint(0, 0), s->backing->size());
    QRegion area;
    if (grabbing) {
        s->painted = true;  // area stays empty: nothing to paint
    } else if (auto painting = paintArea(h)) {
        s->painted = true;
        // What was only waiting to be shown needs no painting.
        area = QRegion(painting->intersected(whole)).subtracted(s->shownOnly);
        s->shownOnly -= QRegion(*painting);
    } else {
        area = QRegion(whole);
    }
    HDC dc = windowDC(h, *s, true, area);
    BOOL erase = 1;
    if (!area.isEmpty()) erase = SendMessage(h, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) ? 0 : 1;
    if (ps) {
        ps->hdc = dc;
        ps->fErase = erase;
        ps->rcPaint = area.isEmpty() ? RECT{} : rect(area.boundingRect());
    }
    return dc;
}

BOOL EndPaint(HWND h, const PAINTSTRUCT* ps) {
    if (!ps) return 0;
    auto dc = findDC(ps->hdc);
    if (!dc || dc->window != h || !dc->paintCycle) return 0;
    // Painted outside WM_PAINT: show it.
    if (!paintArea(h)) {
        if (QWidget* w = widget(h)) {
            auto it = windows().find(h);
            if (it != windows().end()) it->second.shownOnly += dc->baseClip;
            w->update(dc->baseClip);
        }
    }
    removeObject(ps->hdc);
    return 1;
}

int ScrollWindowEx(HWND h, int dx, int dy, const RECT* scroll, const RECT* clip, HRGN update, RECT* updateRect,
                   UINT flags) {
    WindowState* s = stateOf(h);
    if (!s) return RGN_ERROR;
    HDC dc = GetDC(h);
    HRGN uncovered = CreateRectRgn(0, 0, 0, 0);
    ScrollDC(dc, dx, dy, scroll, clip, uncovered, nullptr);
    ReleaseDC(h, dc);
    RECT box{};
    int kind = GetRgnBox(uncovered, &box);
    if (update) CombineRgn(update, uncovered, nullptr, RGN_COPY);
    if (updateRect) *updateRect = box;
    if ((flags & SW_INVALIDATE) && kind != NULLREGION) {
        noteInvalidated(h, &box);
        InvalidateRect(h, &box, (flags & SW_ERASE) != 0);
    }
    if ((flags & SW_SCROLLCHILDREN) && (dx || dy)) {
        QRect area = scroll ? qrect(*scroll) : QRect(QPoint(0, 0), s->backing->size());
        for (HWND child : GetChildren(h)) {
            RECT wr;
            if (!GetWindowRect(child, &wr)) continue;
            POINT tl{wr.left, wr.top};
            ScreenToClient(h, &tl);
            if (!scroll || area.intersects(QRect(tl.x, tl.y, wr.right - wr.left, wr.bottom - wr.top)))
                MoveWindow(child, tl.x + dx, tl.y + dy, wr.right - wr.left, wr.bottom - wr.top, true);
        }
    }
    DeleteObject(uncovered);
    return kind;
}

BOOL ScrollWindow(HWND h, int dx, int dy, const RECT* scroll, const RECT* clip) {
    UINT flags = SW_INVALIDATE | SW_ERASE | (scroll ? 0u : UINT(SW_SCROLLCHILDREN));
    return ScrollWindowEx(h, dx, dy, scroll, clip, nullptr, nullptr, flags) != RGN_ERROR ? 1 : 0;
}

void RecordWindow(HWND h, DrawObserver* observer) {
    if (WindowState* s = stateOf(h)) s->observer = observer;
}

DrawPixels GrabWindow(HWND h) { return toPixels(grabWindowImage(h)); }

bool SaveWindowImage(HWND h, const std::string& path) {
    QImage img = grabWindowImage(h);
    return !img.isNull() && img.save(QString::fromStdString(path));
}

}  // namespace ctb::kit
