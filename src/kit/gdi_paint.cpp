// The kit's composite painters.
#include "kit/gdi_paint.h"

#include "kit/bitmap.h"
#include "kit/gdi_p.h"

namespace ctb::kit {

using namespace gdi;

// Every change falls between SaveDC and RestoreDC, so one restore undoes them all, and the metrics
// are read only after the font is selected. Example: row 2, col 3 with tmAveCharWidth 7 and
// tmHeight 16 draws at (21, 32).
BOOL WSay(HDC dc, int row, int col, std::string_view text, COLORREF fore, COLORREF back, HFONT font, bool pixel,
          bool transparent, int align) {
    if (!findDC(dc)) return 0;
    int saved = SaveDC(dc);
    if (font) SelectObject(dc, font);
    if (fore != CLR_INVALID) SetTextColor(dc, fore);
    if (back != CLR_INVALID) SetBkColor(dc, back);
    // The background mode is set on every call, so the context's own mode is never kept:
    // transparent false means opaque.
    SetBkMode(dc, transparent ? TRANSPARENT : OPAQUE);
    int x = col, y = row;
    if (!pixel) {
        TEXTMETRIC tm;
        GetTextMetrics(dc, &tm);
        x = col * tm.tmAveCharWidth;
        y = row * tm.tmHeight;
    }
    if (align >= 0) {
        UINT h = align == 1 ? TA_RIGHT : align == 2 ? TA_CENTER : TA_LEFT;
        // TA_CENTER covers both horizontal bits, so masking it drops the old horizontal choice and
        // keeps the vertical and update-position flags.
        SetTextAlign(dc, (GetTextAlign(dc) & ~UINT(TA_CENTER)) | h);
    }
    BOOL ok = TextOut(dc, x, y, text);
    RestoreDC(dc, saved);
    return ok;
}

BOOL WndBox(HDC dc, int top, int left, int bottom, int right) {
    if (!findDC(dc)) return 0;
    POINT pts[5] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}, {left, top}};
    // Polyline leaves out the last end point, which is the first point again.
    return Polyline(dc, pts, 5);
}

namespace {

BOOL box3d(HDC dc, int top, int left, int bottom, int right, bool raised) {
    if (!findDC(dc)) return 0;
    // RECT leaves out its right and bottom edges, so adding one includes the given corner: left 0
    // and right 10 give eleven pixels.
    RECT r{left, top, right + 1, bottom + 1};
    return DrawEdge(dc, &r, raised ? BDR_RAISEDINNER : BDR_SUNKENOUTER, BF_RECT);
}

}  // namespace

BOOL WndBoxRaised(HDC dc, int top, int left, int bottom, int right) { return box3d(dc, top, left, bottom, right, true); }
BOOL WndBoxIn(HDC dc, int top, int left, int bottom, int right) { return box3d(dc, top, left, bottom, right, false); }

BOOL PalBmpDraw(HDC dc, int row, int col, HBITMAP bitmap, int width, int height, bool transparent) {
    return DrawBitmap(dc, bitmap, col, row, width, height, transparent) ? 1 : 0;
}

BOOL DrawFocusEllipse(HDC h, const RECT& rc) {
    auto dc = findDC(h);
    if (!dc) return 0;
    QRect r = dc->toDevice(rc);
    if (r.width() <= 0 || r.height() <= 0) return 1;
    // The outline pixels of the ellipse, every other one inverted.
    QImage mask(r.size(), QImage::Format_RGB32);
    mask.fill(Qt::black);
    {
        QPainter p(&mask);
        p.setPen(QPen(Qt::white, 0));
        p.drawEllipse(QRect(0, 0, r.width() - 1, r.height() - 1));
    }
    QImage* img = dc->surface ? dc->surface->image() : nullptr;
    // A recording-only surface has no image but still succeeds: the loop is skipped, while the
    // change and the record are still reported. Any other surface without an image fails.
    if (!img && !(dc->surface && dc->surface->drawsNothing())) return 0;
    auto clip = dc->effectiveClip();
    for (int y = 0; img && y < mask.height(); ++y) {
        const auto* m = reinterpret_cast<const QRgb*>(mask.constScanLine(y));
        int dy = r.top() + y;
        if (dy < 0 || dy >= img->height()) continue;
        auto* line = reinterpret_cast<QRgb*>(img->scanLine(dy));
        for (int x = 0; x < mask.width(); ++x) {
            int dx = r.left() + x;
            // Only white mask pixels on the image whose device x + y is even are flipped. Because
            // the parity is taken in device coordinates, a second call flips the same pixels back.
            // Example: (3, 5) sums to 8 and is inverted, (3, 4) is not.
            if (!(m[x] & 0xFFFFFF) || dx < 0 || dx >= img->width() || ((dx + dy) & 1)) continue;
            if (clip && !clip->contains(QPoint(dx, dy))) continue;
            line[dx] ^= 0x00FFFFFF;
        }
    }
    touched(*dc, r);
    if (dc->observer) {
        DrawRecord rec = baseRecord(*dc, DrawRecord::Kind::FocusRect);
        rec.rect = rect(r);
        rec.flags = 1;  // elliptic
        emitRecord(*dc, std::move(rec));
    }
    return 1;
}

// An unknown screen gives a buffer without a memory context, for which DispEnd does nothing. Clip,
// raster operation and stretch mode are not copied, so they stay those of a new context.
DispBuffer DispBegin(HDC screen, const RECT& area) {
    DispBuffer b;
    b.screen = screen;
    b.area = area;
    auto src = findDC(screen);
    if (!src) return b;
    int w = std::max(1, area.right - area.left), h = std::max(1, area.bottom - area.top);
    b.memory = CreateCompatibleDC(screen);
    b.bitmap = CreateCompatibleBitmap(screen, w, h);
    b.previous = SelectObject(b.memory, b.bitmap);
    // The buffer starts as what the screen shows there.
    BitBlt(b.memory, 0, 0, w, h, screen, area.left, area.top, SRCCOPY);
    auto mem = findDC(b.memory);
    mem->st.font = src->st.font;
    mem->st.pen = src->st.pen;
    mem->st.brush = src->st.brush;
    mem->st.textColor = src->st.textColor;
    mem->st.bkColor = src->st.bkColor;
    mem->st.bkMode = src->st.bkMode;
    mem->st.textAlign = src->st.textAlign;
    mem->st.brushOrg = src->st.brushOrg;
    mem->observer = src->observer;
    // Memory device (0, 0) is the area's top-left on the screen, so the records land at screen
    // device positions. Example: area.left 100, a screen offset of (10, 0) and a draw at memory x
    // 5 record at x 115.
    mem->recordShift = src->recordShift + QPoint(area.left, area.top) + src->offset();
    // Same coordinates as on the screen context.
    SetViewportOrgEx(b.memory, -area.left, -area.top, nullptr);
    return b;
}

// What the buffer received was already recorded through it, so for the copy back its observer is
// removed, and the screen's too when it is the same one; the screen's is restored afterwards.
// Resetting the origin makes the copy read from the bitmap's (0, 0).
void DispEnd(DispBuffer& b) {
    if (!b.memory) return;
    auto mem = findDC(b.memory);
    DrawObserver* obs = mem ? mem->observer : nullptr;
    if (mem) mem->observer = nullptr;  // the copy back is no drawing of its own
    SetViewportOrgEx(b.memory, 0, 0, nullptr);
    auto scr = findDC(b.screen);
    DrawObserver* scrObs = scr ? scr->observer : nullptr;
    if (scr && scrObs == obs) scr->observer = nullptr;
    BitBlt(b.screen, b.area.left, b.area.top, b.area.right - b.area.left, b.area.bottom - b.area.top, b.memory, 0,
           0, SRCCOPY);
    if (scr) scr->observer = scrObs;
    // The old bitmap goes back before the context and the bitmap are deleted; clearing the handles
    // makes a second DispEnd return at once.
    SelectObject(b.memory, b.previous);
    DeleteDC(b.memory);
    DeleteObject(b.bitmap);
    b.memory = nullptr;
    b.bitmap = nullptr;
}

BOOL DrawWindowPicture(HDC h, HWND window, int x, int y, int scale) {
    auto dc = findDC(h);
    if (!dc || scale < 1) return 0;
    QImage img = grabWindowImage(window);
    if (img.isNull()) return 0;
    // Each grabbed pixel becomes an unsmoothed scale x scale block: a 200 x 100 window at scale 3
    // covers 600 x 300.
    QRect dest(x, y, img.width() * scale, img.height() * scale);
    return blitImage(*dc, dest, img.convertToFormat(QImage::Format_RGB32), QPainter::CompositionMode_SourceOver,
                     1.0, false, img.rect(), SRCCOPY)
               ? 1
               : 0;
}

SIZE FontTextExtent(HFONT font, std::string_view text) {
    HDC dc = GetDC(nullptr);
    SelectObject(dc, font);
    SIZE s = GetTextExtent(dc, text);
    ReleaseDC(nullptr, dc);
    return s;
}

// A handle that is not a font returns false before any screen context is taken.
bool FontMetrics(HFONT font, TEXTMETRIC* tm) {
    if (!find<FontObj>(font, Kind::Font)) return false;
    HDC dc = GetDC(nullptr);
    SelectObject(dc, font);
    bool ok = GetTextMetrics(dc, tm) != 0;
    ReleaseDC(nullptr, dc);
    return ok;
}

}  // namespace ctb::kit
