// The drawing log of tests; drawing recorded operations again.
#include "kit/gdi_record.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace ctb::kit {

// There is one entry per Text record, so a DrawText of several lines gives several entries.
std::vector<std::string> DrawLog::texts() const {
    std::vector<std::string> out;
    for (const auto& r : records_)
        if (r.kind == DrawRecord::Kind::Text) out.push_back(r.utf8);
    return out;
}

// The pointer points into the log's vector and stays valid only until the next record or clear.
const DrawRecord* DrawLog::findText(std::string_view utf8) const {
    for (const auto& r : records_)
        if (r.kind == DrawRecord::Kind::Text && r.utf8 == utf8) return &r;
    return nullptr;
}

// Copies every record of the kind, in recorded order.
std::vector<DrawRecord> DrawLog::ofKind(DrawRecord::Kind kind) const {
    std::vector<DrawRecord> out;
    for (const auto& r : records_)
        if (r.kind == kind) out.push_back(r);
    return out;
}

std::string DrawLog::dump() const {
    // The array is indexed by the kind's value, so the names follow the enum's order, one per
    // kind.
    static const char* names[] = {"Text", "Line", "Polyline", "Polygon", "Rectangle", "RoundRect",
                                  "Ellipse", "Fill", "Frame", "Invert", "FocusRect", "Edge",
                                  "FrameControl", "Gradient", "Pixel", "FloodFill", "Bitmap", "Scroll"};
    std::ostringstream os;
    for (const auto& r : records_) {
        os << names[int(r.kind)];
        if (r.kind == DrawRecord::Kind::Text) {
            os << " (" << r.pos.x << "," << r.pos.y << ") \"" << r.utf8 << "\" " << r.font.lfFaceName << " "
               << r.font.lfHeight;
        } else {
            os << " [" << r.rect.left << "," << r.rect.top << "," << r.rect.right << "," << r.rect.bottom << "]";
            for (const auto& p : r.points) os << " (" << p.x << "," << p.y << ")";
        }
        os << "\n";
    }
    return os.str();
}

}  // namespace ctb::kit

// ---- replay ----------------------------------------------------------------------------------

namespace ctb::kit {

namespace {

// Replays records with a scale and an offset. It keeps the last font, pen and brush it made, with
// their descriptions, so runs of records in the same style share one object. Every object made is
// kept in made_ and deleted by the destructor.
class Player {
public:
    Player(HDC dc, double sx, double sy, int dx, int dy) : dc_(dc), sx_(sx), sy_(sy), dx_(dx), dy_(dy) {}
    ~Player() {
        for (HGDIOBJ o : made_) DeleteObject(o);
    }

    // Each value is scaled, rounded half away from zero, then offset: v 10 at scale 1.5 with
    // offset 4 gives 19.
    int x(int v) const { return int(std::lround(v * sx_)) + dx_; }
    int y(int v) const { return int(std::lround(v * sy_)) + dy_; }
    POINT pt(POINT p) const { return POINT{x(p.x), y(p.y)}; }
    RECT rc(const RECT& r) const { return RECT{x(r.left), y(r.top), x(r.right), y(r.bottom)}; }

    void font(const LOGFONT& lf) {
        LOGFONT f = lf;
        // A height of 0 stays 0; other heights are scaled, keep their sign and are at least 1 in
        // size, so -12 at scale 0.5 becomes -6. A font is created only when its description
        // differs from the last one made, so a font used earlier is made again.
        if (f.lfHeight) {
            int h = std::max(1, int(std::lround(std::abs(f.lfHeight) * sy_)));
            f.lfHeight = f.lfHeight < 0 ? -h : h;
        }
        f.lfWidth = int(std::lround(f.lfWidth * sx_));
        if (!(font_ && f == fontLf_)) {
            font_ = CreateFontIndirect(f);
            made_.push_back(font_);
            fontLf_ = f;
        }
        SelectObject(dc_, font_);
    }

    void pen(const LOGPEN& lp) {
        LOGPEN p = lp;
        // Widths 0 and 1 are kept as they are; wider ones are scaled but never fall below 1, so 3
        // at scale 0.25 gives 1.
        if (p.lopnWidth.x > 1) p.lopnWidth.x = std::max(1, int(std::lround(p.lopnWidth.x * sx_)));
        if (!(pen_ && p == penLp_)) {
            pen_ = CreatePen(int(p.lopnStyle), p.lopnWidth.x, p.lopnColor);
            made_.push_back(pen_);
            penLp_ = p;
        }
        SelectObject(dc_, pen_);
    }

    // Also returns the handle, which FillRect and FrameRect take as an argument.
    HBRUSH brush(const LOGBRUSH& lb) {
        LOGBRUSH b = lb;
        if (b.lbStyle == BS_PATTERN) b = LOGBRUSH{BS_SOLID, lb.lbColor, 0};
        if (!(brush_ && b == brushLb_)) {
            brush_ = CreateBrushIndirect(b);
            made_.push_back(brush_);
            brushLb_ = b;
        }
        SelectObject(dc_, brush_);
        return brush_;
    }

    void colours(const DrawRecord& r) {
        SetTextColor(dc_, r.color);
        SetBkColor(dc_, r.bkColor);
        SetBkMode(dc_, r.bkMode);
    }

    void play(const DrawRecord& r);

private:
    HDC dc_;
    double sx_, sy_;
    int dx_, dy_;
    std::vector<HGDIOBJ> made_;
    HFONT font_ = nullptr;
    LOGFONT fontLf_;
    HPEN pen_ = nullptr;
    LOGPEN penLp_;
    HBRUSH brush_ = nullptr;
    LOGBRUSH brushLb_;
};

void Player::play(const DrawRecord& r) {
    using K = DrawRecord::Kind;
    switch (r.kind) {
    case K::Text: {
        font(r.font);
        colours(r);
        POINT p = pt(r.pos);
        RECT clip = rc(r.clip);
        // A clip equal to a value-initialized RECT counts as none given.
        bool hasClip = !(r.clip == RECT{});
        // A DrawText line records its top-left, so alignment is forced to left/top and the clip
        // applies unless the format had DT_NOCLIP. A TextOut record keeps its alignment minus
        // TA_UPDATECP, so it is drawn at the recorded point rather than the current position, with
        // its options only when it had a rectangle.
        if (r.drawText) {
            SetTextAlign(dc_, TA_LEFT | TA_TOP);
            UINT opts = hasClip && !(r.flags & DT_NOCLIP) ? UINT(ETO_CLIPPED) : 0u;
            ExtTextOut(dc_, p.x, p.y, opts, opts ? &clip : nullptr, r.text.data(), UINT(r.text.size()), nullptr);
        } else {
            SetTextAlign(dc_, r.align & ~UINT(TA_UPDATECP));
            ExtTextOut(dc_, p.x, p.y, hasClip ? r.flags : 0, hasClip ? &clip : nullptr, r.text.data(),
                       UINT(r.text.size()), nullptr);
        }
        break;
    }
    case K::Line:
    case K::Polyline: {
        pen(r.pen);
        // Each pair of neighbours is drawn as its own segment, so n points give n - 1 lines and
        // fewer than two points draw nothing.
        for (std::size_t i = 0; i + 1 < r.points.size(); ++i) {
            POINT a = pt(r.points[i]), b = pt(r.points[i + 1]);
            MoveToEx(dc_, a.x, a.y, nullptr);
            LineTo(dc_, b.x, b.y);
        }
        break;
    }
    case K::Polygon: {
        pen(r.pen);
        brush(r.brush);
        std::vector<POINT> pts;
        for (POINT p : r.points) pts.push_back(pt(p));
        Polygon(dc_, pts.data(), int(pts.size()));
        break;
    }
    case K::Rectangle:
    case K::RoundRect:
    case K::Ellipse: {
        pen(r.pen);
        brush(r.brush);
        RECT b = rc(r.rect);
        if (r.kind == K::Rectangle) Rectangle(dc_, b.left, b.top, b.right, b.bottom);
        else if (r.kind == K::Ellipse) Ellipse(dc_, b.left, b.top, b.right, b.bottom);
        else RoundRect(dc_, b.left, b.top, b.right, b.bottom, int(std::lround(r.corner.cx * sx_)),
                       int(std::lround(r.corner.cy * sy_)));
        break;
    }
    case K::Fill:
    case K::Frame: {
        RECT b = rc(r.rect);
        HBRUSH br = brush(r.brush);
        if (r.kind == K::Fill) FillRect(dc_, &b, br);
        else FrameRect(dc_, &b, br);
        break;
    }
    case K::Invert: {
        RECT b = rc(r.rect);
        InvertRect(dc_, &b);
        break;
    }
    case K::FocusRect: {
        RECT b = rc(r.rect);
        DrawFocusRect(dc_, &b);
        break;
    }
    case K::Edge: {
        RECT b = rc(r.rect);
        // The flags unpack as they were recorded: the edge in the low 16 bits, the border flags
        // above them.
        DrawEdge(dc_, &b, r.flags & 0xFFFF, r.flags >> 16);
        break;
    }
    case K::FrameControl: {
        RECT b = rc(r.rect);
        // The low 8 bits are the control type and the rest its state.
        DrawFrameControl(dc_, &b, r.flags & 0xFF, r.flags >> 8);
        break;
    }
    case K::Gradient:
        GradientFillRect(dc_, rc(r.rect), r.color, r.bkColor, r.flags & 1);
        break;
    case K::Pixel: {
        POINT p = pt(r.pos);
        SetPixel(dc_, p.x, p.y, r.color);
        break;
    }
    case K::Bitmap: {
        // Records without pixels or with an empty size draw nothing. The whole pixel set is the
        // source: if every pixel has alpha 0xFF it is copied stretched, otherwise it is blended
        // with per-pixel alpha at full constant opacity.
        if (!r.pixels || r.pixels->width <= 0 || r.pixels->height <= 0) break;
        HBITMAP bmp = CreateBitmap(r.pixels->width, r.pixels->height, 1, 32, r.pixels->argb.data());
        HDC mem = CreateCompatibleDC(dc_);
        HBITMAP old = SelectObject(mem, bmp);
        RECT b = rc(r.rect);
        bool opaque = std::all_of(r.pixels->argb.begin(), r.pixels->argb.end(),
                                  [](std::uint32_t v) { return (v >> 24) == 0xFF; });
        if (opaque) {
            StretchBlt(dc_, b.left, b.top, b.right - b.left, b.bottom - b.top, mem, 0, 0, r.pixels->width,
                       r.pixels->height, SRCCOPY);
        } else {
            BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
            AlphaBlend(dc_, b.left, b.top, b.right - b.left, b.bottom - b.top, mem, 0, 0, r.pixels->width,
                       r.pixels->height, blend);
        }
        // The old bitmap is selected back before the context and the bitmap are deleted.
        SelectObject(mem, old);
        DeleteDC(mem);
        DeleteObject(bmp);
        break;
    }
    case K::Scroll: {
        RECT b = rc(r.rect);
        // The scroll amounts are scaled like sizes, without the offset; the scaled rectangle
        // serves as both the scroll area and the clip area.
        ScrollDC(dc_, int(std::lround(r.pos.x * sx_)), int(std::lround(r.pos.y * sy_)), &b, &b, nullptr, nullptr);
        break;
    }
    case K::FloodFill:
        break;
    }
}

}  // namespace

bool PlayRecords(HDC dc, const std::vector<DrawRecord>& records, double scaleX, double scaleY, int dx, int dy) {
    // Handles that are not contexts and non-positive scales are refused before any state is
    // touched; after that the call returns true whatever the individual draws return.
    if (GetObjectType(dc) != OBJ_DC && GetObjectType(dc) != OBJ_MEMDC) return false;
    if (scaleX <= 0 || scaleY <= 0) return false;
    int saved = SaveDC(dc);
    {
        Player player(dc, scaleX, scaleY, dx, dy);
        for (const auto& r : records) player.play(r);
        RestoreDC(dc, saved);  // before the player deletes what it selected
    }
    return true;
}

}  // namespace ctb::kit
