// Bitmaps on contexts: creation, BitBlt, StretchBlt, TransparentBlt,
// AlphaBlend, ScrollDC.
#include "kit/gdi_p.h"

namespace ctb::kit {

using namespace gdi;

namespace gdi {

// Draws img into dest with the given composition mode, opacity and smoothing, marks the area
// touched, and, when the context has an observer, also emits a Bitmap record carrying the source
// rectangle, the raster code and a copy of the pixels. The record is emitted whether or not the
// painter drew.
bool blitImage(DcObj& dc, const QRect& dest, const QImage& img, QPainter::CompositionMode mode,
               double opacity, bool smooth, const QRect& source, DWORD rop) {
    // An empty destination or a null image counts as success, with nothing drawn and no record
    // emitted.
    if (dest.width() <= 0 || dest.height() <= 0 || img.isNull()) return true;
    bool ok = withPainter(dc, [&](QPainter& p) {
        p.setCompositionMode(mode);
        p.setOpacity(opacity);
        p.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
        // A same-size image is drawn unscaled at the top-left corner; any other size is scaled to
        // fill dest.
        if (img.size() == dest.size()) p.drawImage(dest.topLeft(), img);
        else p.drawImage(dest, img);
    });
    // dest is shifted by the context's offset for both the touched area and the record.
    if (ok) touched(dc, dest.translated(dc.offset()));
    if (dc.observer) {
        DrawRecord r = baseRecord(dc, DrawRecord::Kind::Bitmap);
        r.rect = rect(dest.translated(dc.offset()));
        r.source = rect(source);
        r.flags = rop;
        r.pixels = std::make_shared<DrawPixels>(toPixels(img));
        emitRecord(dc, std::move(r));
    }
    return ok;
}

// Clears every pixel whose RGB equals the key's RGB, ignoring alpha on both sides, to 0
// (transparent in an ARGB32 image). For example, pixel 0x80FF00FF and key 0xFFFF00FF both reduce
// to 0xFF00FF, so that pixel is cleared.
void clearKey(QImage& a, QRgb key) {
    key &= 0xFFFFFF;
    for (int y = 0; y < a.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(a.scanLine(y));
        for (int x = 0; x < a.width(); ++x)
            if ((line[x] & 0xFFFFFF) == key) line[x] = 0;
    }
}

}  // namespace gdi

namespace {

// Only a memory context whose selected bitmap has the mono flag counts as monochrome; a window
// context never does.
bool isMono(const DcObj& dc) { return dc.memory && dc.bitmap && dc.bitmap->mono; }

// The source pixels of a blit, in the colours the destination takes them:
// a monochrome source draws its black in the destination's text colour and
// its white in the background colour; a colour source drawn on a monochrome
// bitmap becomes white where it has the source's background colour, black
// elsewhere (the usual way to make a mask).
std::optional<QImage> sourcePiece(const DcObj& dest, const DcObj& src, const QRect& deviceRect) {
    // Without a surface image the blit cannot read pixels, so callers fail.
    QImage* img = src.surface ? src.surface->image() : nullptr;
    if (!img) return std::nullopt;
    // Parts of deviceRect lying outside the image come back as zero pixels.
    QImage piece = img->copy(deviceRect);
    if (isMono(src) && !isMono(dest)) {
        piece = piece.convertToFormat(QImage::Format_RGB32);
        QRgb fg = qcolor(dest.st.textColor).rgb(), bg = qcolor(dest.st.bkColor).rgb();
        for (int y = 0; y < piece.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(piece.scanLine(y));
            // Any pixel with a nonzero RGB counts as white and takes bkColor; only pure black
            // takes textColor.
            for (int x = 0; x < piece.width(); ++x) line[x] = (line[x] & 0xFFFFFF) ? bg : fg;
        }
    } else if (!isMono(src) && isMono(dest)) {
        piece = piece.convertToFormat(QImage::Format_RGB32);
        QRgb key = qcolor(src.st.bkColor).rgb() & 0xFFFFFF;
        for (int y = 0; y < piece.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(piece.scanLine(y));
            // Only an exact RGB match with the source's background colour becomes opaque white.
            for (int x = 0; x < piece.width(); ++x) line[x] = (line[x] & 0xFFFFFF) == key ? 0xFFFFFFFF : 0xFF000000;
        }
    }
    return piece;
}

// Maps raster codes to Qt raster operations. SRCCOPY and any code not listed (MERGECOPY,
// PATPAINT...) fall back to plain source-over.
QPainter::CompositionMode modeOf(DWORD rop) {
    switch (rop) {
    case SRCPAINT: return QPainter::RasterOp_SourceOrDestination;
    case SRCAND: return QPainter::RasterOp_SourceAndDestination;
    case SRCINVERT: return QPainter::RasterOp_SourceXorDestination;
    case NOTSRCCOPY: return QPainter::RasterOp_NotSource;
    case SRCERASE: return QPainter::RasterOp_SourceAndNotDestination;
    case NOTSRCERASE: return QPainter::RasterOp_NotSourceAndNotDestination;
    case MERGEPAINT: return QPainter::RasterOp_NotSourceOrDestination;
    default: return QPainter::CompositionMode_SourceOver;
    }
}

// These codes never read a source, so stretch hands them to PatBlt.
bool patternOnly(DWORD rop) {
    return rop == PATCOPY || rop == PATINVERT || rop == DSTINVERT || rop == BLACKNESS || rop == WHITENESS;
}

bool stretch(HDC hd, int x, int y, int w, int hgt, HDC hs, int sx, int sy, int sw, int sh, DWORD rop) {
    auto dest = findDC(hd);
    if (!dest) return false;
    // Checked before the source is looked up, so a pattern-only blit succeeds even with a null or
    // stale source handle.
    if (patternOnly(rop)) return PatBlt(hd, x, y, w, hgt, rop) != 0;
    auto src = findDC(hs);
    // A zero size on either side fails rather than drawing nothing.
    if (!src || sw == 0 || sh == 0 || w == 0 || hgt == 0) return false;
    // The source rectangle is normalised: sx = 10 with sw = -4 gives left 6 and width 4, converted
    // to device pixels.
    QRect srcRect = QRect(src->toDevice(std::min(sx, sx + sw), std::min(sy, sy + sh)), QSize(std::abs(sw), std::abs(sh)));
    auto piece = sourcePiece(*dest, *src, srcRect);
    if (!piece) return false;
    // Negative sizes mirror.
    bool flipX = (w < 0) != (sw < 0), flipY = (hgt < 0) != (sh < 0);
    if (flipX || flipY) *piece = piece->mirrored(flipX, flipY);
    // x = 50 with w = -20 gives a destination from 30 to 50.
    QRect d(std::min(x, x + w), std::min(y, y + hgt), std::abs(w), std::abs(hgt));
    QPainter::CompositionMode mode = modeOf(rop);
    // With an alpha source, SRCCOPY replaces the destination pixels, alpha included, instead of
    // blending over them.
    if (rop == SRCCOPY && piece->hasAlphaChannel()) mode = QPainter::CompositionMode_Source;
    // Smoothing is on only in HALFTONE stretch mode.
    bool smooth = dest->st.stretchMode == HALFTONE;
    return blitImage(*dest, d, *piece, mode, 1.0, smooth, srcRect, rop);
}

}  // namespace

// A null context means the screen; an unknown nonzero handle, a negative size or a size above
// 32767 fails. A zero size still yields a 1 x 1 image.
HBITMAP CreateCompatibleBitmap(HDC h, int width, int height) {
    if (h && !findDC(h)) return nullptr;
    if (width < 0 || height < 0 || width > 32767 || height > 32767) return nullptr;
    // Always a colour bitmap, even for a memory context that still has its
    // first monochrome bitmap selected: a two-colour result there is never
    // what the caller wants.
    QImage img(std::max(width, 1), std::max(height, 1), QImage::Format_RGB32);
    img.fill(Qt::black);
    return makeBitmap(std::move(img));
}

// Planes other than 1 and sizes outside 1..32767 fail.
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits) {
    if (width <= 0 || height <= 0 || width > 32767 || height > 32767 || planes != 1) return nullptr;
    if (bitsPerPixel == 1) {
        QImage img(width, height, QImage::Format_RGB32);
        img.fill(Qt::black);
        if (bits) {
            const auto* b = static_cast<const unsigned char*>(bits);
            // 1-bit rows are padded to 16-bit words, so width 20 takes ((20+15)/16)*2 = 4 bytes.
            // Bit 0x80 of a row's first byte is x = 0, and a set bit becomes white.
            int rowBytes = ((width + 15) / 16) * 2;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    if (b[y * rowBytes + x / 8] & (0x80 >> (x % 8))) img.setPixel(x, y, 0xFFFFFFFF);
        }
        return makeBitmap(std::move(img), true);
    }
    // Besides 1 bit, only 24 and 32 bits per pixel are accepted.
    if (bitsPerPixel != 32 && bitsPerPixel != 24) return nullptr;
    QImage img(width, height, QImage::Format_ARGB32);
    if (bits) {
        const auto* px = static_cast<const std::uint32_t*>(bits);
        bool alpha = false;
        for (int y = 0; y < height; ++y) {
            auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
            for (int x = 0; x < width; ++x) {
                // 24-bit data is read here as 32-bit words too, width words per row with no
                // padding.
                std::uint32_t v = px[std::size_t(y) * width + x];
                // 24-bit pixels are forced opaque, so they never switch the image to alpha.
                if (bitsPerPixel == 24) v |= 0xFF000000;
                if ((v >> 24) != 0xFF) alpha = true;
                line[x] = v;
            }
        }
        // A single pixel below full alpha keeps the whole image with premultiplied alpha;
        // otherwise the alpha is dropped.
        img = alpha ? img.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                    : img.convertToFormat(QImage::Format_RGB32);
    } else {
        img = QImage(width, height, QImage::Format_RGB32);
        img.fill(Qt::black);
    }
    return makeBitmap(std::move(img));
}

// The source size equals the destination size; a negative width therefore applies to both and
// never mirrors.
BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC src, int sx, int sy, DWORD rop) {
    return stretch(dest, x, y, width, height, src, sx, sy, width, height, rop) ? 1 : 0;
}

BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC src, int sx, int sy, int sw, int sh,
                DWORD rop) {
    return stretch(dest, x, y, width, height, src, sx, sy, sw, sh, rop) ? 1 : 0;
}

BOOL TransparentBlt(HDC hd, int x, int y, int w, int h, HDC hs, int sx, int sy, int sw, int sh, COLORREF key) {
    auto dest = findDC(hd);
    auto src = findDC(hs);
    // Sizes must be positive here, so TransparentBlt cannot mirror.
    if (!dest || !src || w <= 0 || h <= 0 || sw <= 0 || sh <= 0) return 0;
    QRect srcRect(src->toDevice(sx, sy), QSize(sw, sh));
    auto piece = sourcePiece(*dest, *src, srcRect);
    if (!piece) return 0;
    // The key is matched on the source pixels, before any scaling, so no
    // blended edge of the key colour is left.
    QImage a = piece->convertToFormat(QImage::Format_ARGB32);
    clearKey(a, qcolor(key).rgb());
    // Nearest-pixel scaling keeps cleared pixels fully transparent with hard edges.
    if (a.size() != QSize(w, h)) a = a.scaled(w, h, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    return blitImage(*dest, QRect(x, y, w, h), a, QPainter::CompositionMode_SourceOver, 1.0, false, srcRect,
                     SRCCOPY)
               ? 1
               : 0;
}

BOOL AlphaBlend(HDC hd, int x, int y, int w, int h, HDC hs, int sx, int sy, int sw, int sh, BLENDFUNCTION bf) {
    auto dest = findDC(hd);
    auto src = findDC(hs);
    // Only AC_SRC_OVER is supported; any other BlendOp fails.
    if (!dest || !src || w <= 0 || h <= 0 || sw <= 0 || sh <= 0 || bf.BlendOp != AC_SRC_OVER) return 0;
    QRect srcRect(src->toDevice(sx, sy), QSize(sw, sh));
    auto piece = sourcePiece(*dest, *src, srcRect);
    if (!piece) return 0;
    QImage img = *piece;
    // Without per-pixel alpha the source counts as opaque.
    if (!(bf.AlphaFormat & AC_SRC_ALPHA)) img = img.convertToFormat(QImage::Format_RGB32);
    // The constant alpha becomes opacity: 128 gives 128 / 255, about 0.5. Scaling is always
    // smoothed.
    return blitImage(*dest, QRect(x, y, w, h), img, QPainter::CompositionMode_SourceOver,
                     bf.SourceConstantAlpha / 255.0, true, srcRect, SRCCOPY)
               ? 1
               : 0;
}

BOOL ScrollDC(HDC h, int dx, int dy, const RECT* scroll, const RECT* clip, HRGN update, RECT* updateRect) {
    auto dc = findDC(h);
    QImage* img = dc && dc->surface ? dc->surface->image() : nullptr;
    if (!img) return 0;
    // A null scroll rectangle means the whole image. Both rectangles are converted to device
    // pixels, then clipped to the image.
    QRect area = scroll ? dc->toDevice(*scroll) : img->rect();
    if (clip) area = area.intersected(dc->toDevice(*clip));
    area = area.intersected(img->rect());
    QRegion uncovered(area);
    if (!area.isEmpty() && (dx || dy)) {
        QImage copy = img->copy(area);
        // target is the part of the area still covered by moved pixels. For example, an area of
        // 100 x 100 at the origin with dy = 10 gives a target of rows 10..100, which leaves rows
        // 0..10 uncovered.
        QRect target = area.translated(dx, dy).intersected(area);
        {
            QPainter p(img);
            p.setCompositionMode(QPainter::CompositionMode_Source);
            // Clipping to the area keeps pixels shifted past its edge from landing outside it.
            p.setClipRect(area);
            p.drawImage(area.topLeft() + QPoint(dx, dy), copy);
        }
        uncovered = uncovered.subtracted(QRegion(target));
        touched(*dc, area);
    } else {
        // With no movement or an empty area, nothing is reported as uncovered.
        uncovered = QRegion();
    }
    // The uncovered area goes back to context coordinates by removing the offset.
    uncovered.translate(-dc->offset());
    // An unknown update handle is ignored; updateRect becomes an empty RECT when nothing is
    // uncovered.
    if (auto rg = findRegion(update)) rg->region = uncovered;
    if (updateRect) *updateRect = uncovered.isEmpty() ? RECT{} : rect(uncovered.boundingRect());
    if (dc->observer) {
        DrawRecord r = baseRecord(*dc, DrawRecord::Kind::Scroll);
        // The record keeps the area in device pixels, along with the shift.
        r.rect = rect(area);
        r.pos = POINT{dx, dy};
        emitRecord(*dc, std::move(r));
    }
    // Once the context has an image this succeeds, even when nothing moved.
    return 1;
}

}  // namespace ctb::kit
