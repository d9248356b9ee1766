// The grid's background picture: a colour, a gradient or an image
// (stretched, resized or tiled) under transparent cells.  The picture is
// laid out once for the grid's size and each paint copies the part it
// needs.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "grid/xbrowse.h"
#include "kit/bitmap.h"
#include "kit/gdi.h"

namespace ctb::grid {

using namespace ctb::kit;

namespace {

HBITMAP loadImage(const std::string& name) {
    if (name.find('.') == std::string::npos) return LoadBitmap(std::string_view(name));
    if (HBITMAP h = LoadBitmapFile(name)) return h;
    std::ifstream in(name, std::ios::binary);   // PNG, JPEG ...
    if (!in) return nullptr;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return LoadBitmapBytes(bytes.str());
}

}  // namespace

void TXBrowse::dropBackdrop() {
    if (backdrop_.bmp) DeleteObject(backdrop_.bmp);
    if (backImage_) DeleteObject(backImage_);
    backdrop_ = Backdrop{};
    backImage_ = nullptr;
}

void TXBrowse::SetBackground() {
    dropBackdrop();
    lTransparent = false;
    if (lCreated) Refresh();
}

void TXBrowse::SetBackground(const std::vector<GradStop>& grad, int mode) {
    if (grad.empty()) return SetBackground();
    dropBackdrop();
    backdrop_.grad = grad;
    backdrop_.mode = mode;
    lTransparent = true;
    MakeBrush();
}

void TXBrowse::SetBackground(COLORREF colour) {
    dropBackdrop();
    backdrop_.colour = colour;
    lTransparent = true;
    MakeBrush();
}

bool TXBrowse::SetBackground(const std::string& image, int mode) {
    HBITMAP h = loadImage(image);
    if (!h) return false;   // nothing to show: the grid stays as it was
    dropBackdrop();
    backdrop_.bmp = h;
    backdrop_.image = image;
    backdrop_.mode = mode;
    lTransparent = true;
    MakeBrush();
    return true;
}

void TXBrowse::SetBackgroundMode(int mode) {
    if (!backdrop_.bmp && backdrop_.grad.empty()) return;
    int want = backdrop_.bmp ? mode : (mode == 0 ? 2 : 1);
    if (want == backdrop_.mode) return;
    backdrop_.mode = want;
    lTransparent = true;
    MakeBrush();
}

void TXBrowse::MakeBrush() {
    if (backImage_) DeleteObject(backImage_);
    backImage_ = nullptr;
    if (lCreated) Refresh();
}

bool TXBrowse::hasBackdrop() const { return backdrop_.bmp || backdrop_.colour || !backdrop_.grad.empty(); }

void TXBrowse::paintBackdrop(HDC dc, const RECT& r) {
    int w = BrwWidth(), h = BrwHeight();
    if (w <= 0 || h <= 0 || r.right <= r.left || r.bottom <= r.top) return;
    if (backImage_) {
        SIZE s = BitmapSize(backImage_);
        if (s.cx != w || s.cy != h) {
            DeleteObject(backImage_);
            backImage_ = nullptr;
        }
    }
    if (!backImage_) {
        // Laid out once for the grid's size.
        backImage_ = CreateCompatibleBitmap(dc, w, h);
        HDC mem = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(mem, backImage_);
        RECT all{0, 0, w, h};
        if (backdrop_.colour) {
            HBRUSH br = CreateSolidBrush(*backdrop_.colour);
            FillRect(mem, &all, br);
            DeleteObject(br);
        } else if (!backdrop_.grad.empty()) {
            bool vertical = backdrop_.mode < 2;
            int extent = vertical ? h : w, at = 0;
            double acc = 0;
            for (size_t i = 0; i < backdrop_.grad.size(); ++i) {
                const GradStop& g = backdrop_.grad[i];
                acc += g.frac;
                int end = i + 1 == backdrop_.grad.size() ? extent : std::min(extent, int(extent * acc + 0.5));
                if (end > at) {
                    RECT part = vertical ? RECT{0, at, w, end} : RECT{at, 0, end, h};
                    GradientFillRect(mem, part, g.from, g.to, vertical);
                }
                at = end;
            }
        } else if (backdrop_.bmp) {
            SIZE s = BitmapSize(backdrop_.bmp);
            HDC src = CreateCompatibleDC(dc);
            HGDIOBJ so = SelectObject(src, backdrop_.bmp);
            if (backdrop_.mode == 1 || backdrop_.mode == 2) {
                StretchBlt(mem, 0, 0, w, h, src, 0, 0, s.cx, s.cy, SRCCOPY);
            } else if (s.cx > 0 && s.cy > 0) {
                for (int y = 0; y < h; y += s.cy)
                    for (int x = 0; x < w; x += s.cx) BitBlt(mem, x, y, s.cx, s.cy, src, 0, 0, SRCCOPY);
            }
            SelectObject(src, so);
            DeleteDC(src);
        }
        SelectObject(mem, old);
        DeleteDC(mem);
    }
    HDC mem = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(mem, backImage_);
    BitBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, mem, r.left, r.top, SRCCOPY);
    SelectObject(mem, old);
    DeleteDC(mem);
}

// A text colour that reads on the picture under a cell: the luma of a
// pixel every 10 pixels along the cell's middle line, averaged; when it
// is within 150 of the text colour's, white on a dark picture, black on a
// light one; else the text colour.
COLORREF CONTRASTCOLOR(HDC dc, int left, int top, int width, int height, COLORREF text) {
    auto luma = [](COLORREF c) { return 0.299 * (c & 0xFF) + 0.587 * ((c >> 8) & 0xFF) + 0.114 * ((c >> 16) & 0xFF); };
    double sum = 0;
    int n = 0;
    int y = top + height / 2;
    for (int x = left + 10; x <= left + width; x += 10) {
        COLORREF c = GetPixel(dc, x, y);
        if (c == CLR_INVALID) continue;
        sum += luma(c);
        ++n;
    }
    if (n == 0) return text;
    double avg = sum / n;
    if (std::abs(avg - luma(text)) < 150) return avg < 150 ? RGB(255, 255, 255) : RGB(0, 0, 0);
    return text;
}

}  // namespace ctb::grid
