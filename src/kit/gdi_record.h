// Recording of what is drawn on a device context: every text and shape as a
// plain record (device coordinates, the font in force, the bytes as given),
// for tests and for page recorders.  A recording context draws on an image
// of its own as well, so its pixels can be checked too.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kit/gdi.h"

namespace ctb::kit {

// Pixels of a bitmap drawn, 0xAARRGGBB rows top-down.
struct DrawPixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> argb;
};

struct DrawRecord {
    enum class Kind {
        // pos = reference point (TextOut, ExtTextOut: align = the text
        // alignment in force, flags = ExtTextOut options, clip = its
        // rectangle); one record per line drawn by DrawText (drawText set,
        // pos = the line's top-left, flags = the format, clip = the box);
        // box = where the text landed
        Text,
        Line,        // points: from, to (the end point itself not drawn)
        Polyline,
        Polygon,
        Rectangle,   // rect
        RoundRect,   // rect, corner = ellipse size of the corners
        Ellipse,     // rect
        Fill,        // rect filled with brush (FillRect, FillRgn bounds, PatBlt)
        Frame,       // FrameRect
        Invert,      // rect inverted (InvertRect, DSTINVERT, focus rectangles)
        FocusRect,
        Edge,        // DrawEdge: rect, flags = edge | (border flags << 16)
        FrameControl,
        Gradient,    // rect from color to bkColor; flags 1 = vertical
        Pixel,       // pos, color
        FloodFill,   // pos, color, flags = type
        Bitmap,      // rect = destination, source = source rectangle, pixels
        Scroll,      // rect scrolled by (pos.x, pos.y)
    };
    Kind kind = Kind::Text;
    POINT pos;
    RECT rect;
    RECT box;
    RECT source;
    SIZE corner;
    std::vector<POINT> points;
    std::string text;        // the bytes as given (code page of the font)
    std::string utf8;        // the same text decoded
    LOGFONT font;            // font in force
    LOGPEN pen;              // pen in force (shapes)
    LOGBRUSH brush;          // brush in force (shapes) or given (fills)
    COLORREF color = 0;      // text colour, pixel colour, gradient start
    COLORREF bkColor = 0;    // background colour, gradient end
    int bkMode = OPAQUE;
    UINT align = 0;          // text alignment
    bool drawText = false;   // a line of DrawText
    UINT flags = 0;          // per kind (ExtTextOut options, blit raster op...)
    RECT clip;               // ExtTextOut / DrawText rectangle when given
    std::vector<int> dx;     // text: advance of each character when known
    std::shared_ptr<DrawPixels> pixels;
};

// Receives every drawing operation of the contexts it is attached to.
class DrawObserver {
public:
    virtual ~DrawObserver() = default;
    virtual void record(const DrawRecord& r) = 0;
    // Whether a text's record needs its UTF-8 (`DrawRecord::utf8`) as well
    // as its bytes: a page file keeps the bytes alone.
    virtual bool needsUtf8() const { return true; }
};

// The log most tests want: a list of records with a few finders.
class DrawLog : public DrawObserver {
public:
    void record(const DrawRecord& r) override { records_.push_back(r); }
    const std::vector<DrawRecord>& records() const { return records_; }
    void clear() { records_.clear(); }
    // Texts drawn, decoded to UTF-8, in order.
    std::vector<std::string> texts() const;
    // First text record whose decoded text equals utf8, or null.
    const DrawRecord* findText(std::string_view utf8) const;
    std::vector<DrawRecord> ofKind(DrawRecord::Kind kind) const;
    // One line per record, for failure messages.
    std::string dump() const;

private:
    std::vector<DrawRecord> records_;
};

// Draws recorded operations again on a context (a page on the screen, on a
// printer, on an image): positions, sizes, font heights and pen widths are
// multiplied by the scale factors, then moved by (dx, dy).  Pattern brushes
// replay as their colour; flood fills are left out.
bool PlayRecords(HDC dc, const std::vector<DrawRecord>& records, double scaleX = 1.0, double scaleY = 1.0,
                 int dx = 0, int dy = 0);

// A context that draws on a white image of its own of width x height and
// reports every operation to the observer (which must outlive it).
// Delete it with DeleteDC.
HDC CreateRecordingDC(DrawObserver* observer, int width, int height);
// A context for a page of width x height device units at dpi units per
// inch that only records (no pixels): what printed pages are made of.
HDC CreatePageRecordingDC(DrawObserver* observer, int width, int height, int dpi);
// Attaches an observer to an existing context (null detaches).
void SetDCObserver(HDC dc, DrawObserver* observer);
// Every context taken later on the window (GetDC, BeginPaint) reports to
// the observer; null stops it.
void RecordWindow(HWND window, DrawObserver* observer);

// The pixels of a context (its bitmap, or the window's backing image), or
// an empty result when it has none.
DrawPixels GrabDC(HDC dc);
// The window as it shows on screen, child windows included.
DrawPixels GrabWindow(HWND window);
// Saves the window's picture; the format comes from the extension
// (".png", ".bmp"...).  False when the window is unknown or writing fails.
bool SaveWindowImage(HWND window, const std::string& path);

}  // namespace ctb::kit
