// Drawing methods of TWindow: each takes the window's device context, draws
// and gives it back.
#include <algorithm>
#include <filesystem>

#include "core/resources.h"
#include "core/valtext.h"
#include "core/window.h"
#include "kit/bitmap.h"
#include "kit/gdi.h"
#include "kit/gdi_record.h"

namespace ctb::core {

using namespace ctb::kit;

namespace {
// Holds the window's device context for one drawing call.
struct DcScope {
    TWindow& w;
    HDC dc;
    // The device context is taken here and given back in the destructor, so every return below,
    // the early one on a null context included, releases it.
    explicit DcScope(TWindow& win) : w(win), dc(win.GetDC()) {}
    ~DcScope() { w.ReleaseDC(); }
};
}  // namespace

// Row and column are character cells unless lPixel is set. A zero cell size falls back to 8 by 16,
// so row 2, col 5 draws at x 40, y 32. Text and background colours default to nClrText and
// nClrPane.
void TWindow::Say(int row, int col, const Value& v, std::optional<COLORREF> clrText, std::optional<COLORREF> clrBack,
                  std::shared_ptr<TFont> font, bool lPixel, bool lTransparent, std::optional<unsigned> align) {
    DcScope s(*this);
    if (!s.dc) return;
    std::shared_ptr<TFont> f = font ? font : GetFont();
    // A font is selected only when it has a handle; only then is the previous one put back at the
    // end.
    HGDIOBJ oldFont = f && f->hFont ? SelectObject(s.dc, HGDIOBJ(f->hFont)) : nullptr;
    int x = col, y = row;
    if (!lPixel) {
        int ch = nChrHeight ? nChrHeight : 16, cw = nChrWidth ? nChrWidth : 8;
        x = col * cw;
        y = row * ch;
    }
    SetTextColor(s.dc, clrText.value_or(nClrText));
    SetBkColor(s.dc, clrBack.value_or(nClrPane));
    SetBkMode(s.dc, lTransparent ? TRANSPARENT : OPAQUE);
    UINT oldAlign = 0;
    // The old alignment is kept only when one is given, and it is restored right after the text is
    // drawn.
    if (align) oldAlign = SetTextAlign(s.dc, *align);
    TextOut(s.dc, x, y, cValToChar(v));
    if (align) SetTextAlign(s.dc, oldAlign);
    if (oldFont) SelectObject(s.dc, oldFont);
}

void TWindow::Box(int top, int left, int bottom, int right) {
    DcScope s(*this);
    if (!s.dc) return;
    HPEN pen = CreatePen(PS_SOLID, 1, nClrText);
    HGDIOBJ oldPen = SelectObject(s.dc, HGDIOBJ(pen));
    HGDIOBJ oldBrush = SelectObject(s.dc, GetStockObject(NULL_BRUSH));
    // Rectangle leaves out the right and bottom edges, so the +1 makes both coordinates inclusive.
    // The null brush leaves the inside unpainted.
    Rectangle(s.dc, left, top, right + 1, bottom + 1);
    SelectObject(s.dc, oldBrush);
    SelectObject(s.dc, oldPen);
    // The pen is deleted only after the old pen is selected back in.
    DeleteObject(pen);
}

void TWindow::Line(int top, int left, int bottom, int right) {
    DcScope s(*this);
    if (!s.dc) return;
    HPEN pen = CreatePen(PS_SOLID, 1, nClrText);
    HGDIOBJ oldPen = SelectObject(s.dc, HGDIOBJ(pen));
    MoveToEx(s.dc, left, top, nullptr);
    LineTo(s.dc, right, bottom);
    SelectObject(s.dc, oldPen);
    DeleteObject(pen);
}

void TWindow::Circle(int row, int col, int size) {
    DcScope s(*this);
    if (!s.dc) return;
    // Whatever pen and brush the context already holds are used. Row and column give the top-left
    // pixel, and size is the diameter.
    Ellipse(s.dc, col, row, col + size, row + size);
}

void TWindow::SetPixel(int x, int y, COLORREF c) {
    DcScope s(*this);
    if (s.dc) kit::SetPixel(s.dc, x, y, c);
}

void TWindow::SayRect(int top, int left, int bottom, int right, COLORREF clr) {
    DcScope s(*this);
    if (!s.dc) return;
    HBRUSH b = CreateSolidBrush(clr);
    // FillRect leaves out the right and bottom edges, unlike Box.
    RECT r{left, top, right, bottom};
    FillRect(s.dc, &r, b);
    DeleteObject(b);
}

int TWindow::GetWidth(const std::string& text, std::shared_ptr<TFont> font) {
    DcScope s(*this);
    if (!s.dc) return 0;
    std::shared_ptr<TFont> f = font ? font : GetFont();
    HGDIOBJ old = f && f->hFont ? SelectObject(s.dc, HGDIOBJ(f->hFont)) : nullptr;
    int w = GetTextExtent(s.dc, text).cx;
    if (old) SelectObject(s.dc, old);
    return w;
}

int TWindow::nGetChrHeight() {
    GetFont();
    return nChrHeight;
}

void TWindow::Gradient(const Value& colors) {
    Value steps = colors.isNil() ? aGradColors : colors;
    // A nil argument redraws the stored steps. The argument is stored only when it is an array.
    if (!steps.isArray() || steps.asArray().empty() || !hWnd) return;
    RECT r = GetCliRect();
    // The bitmap is kept at least 1 by 1 when the client area is empty.
    int w = std::max(1, r.width()), h = std::max(1, r.height());
    HDC screen = GetDC();
    HDC mem = CreateCompatibleDC(screen);
    HBITMAP bmp = CreateCompatibleBitmap(screen, w, h);
    HGDIOBJ old = SelectObject(mem, HGDIOBJ(bmp));
    // Steps: {fraction, from colour, to colour}, top to bottom.
    double at = 0;
    for (auto& step : steps.asArray()) {
        if (!step.isArray() || step.asArray().size() < 3) continue;
        auto& a = step.asArray();
        // A step whose fraction is not a number takes the whole height. With h 200, fractions 0.25
        // then 0.75 give bands 0 to 50 and 50 to 200.
        double frac = a[0].isNumber() ? a[0].asDecimal().toDouble() : 1.0;
        COLORREF c1 = a[1].isNumber() ? COLORREF(a[1].asDecimal().toInt64()) : 0;
        COLORREF c2 = a[2].isNumber() ? COLORREF(a[2].asDecimal().toInt64()) : 0;
        // y1 is capped at h, so fractions adding up past 1 are cut at the bottom.
        int y0 = int(at * h), y1 = std::min(h, int((at + frac) * h));
        if (y1 > y0) GradientFillRect(mem, RECT{0, y0, w, y1}, c1, c2, true);
        at += frac;
    }
    SelectObject(mem, old);
    DeleteDC(mem);
    // This pairs with GetDC above, because this method uses no DcScope.
    ReleaseDC();
    HBRUSH pattern = CreatePatternBrush(bmp);
    DeleteObject(bmp);
    // The previous brush is ended before the pattern replaces it as oBrush.
    if (oBrush) oBrush->End();
    oBrush = TBrush::Adopt(pattern);
    if (colors.isArray()) aGradColors = colors;
    Refresh();
}

TWindow& TWindow::SetAlphaLevel() {
    if (isChildWindow() || !hWnd) return *this;
    DWORD ex = GetWindowExStyle(hWnd);
    // When both colour and level are nil, the layered style is removed and layered_ is reset.
    if (hAlphaColor.isNil() && hAlphaLevel.isNil()) {
        if (ex & WS_EX_LAYERED) SetWindowExStyle(hWnd, ex & ~DWORD(WS_EX_LAYERED));
        layered_ = {};
        return *this;
    }
    SetWindowExStyle(hWnd, ex | WS_EX_LAYERED);
    LayeredLook l;
    l.on = true;
    l.colour = hAlphaColor.isNumber() ? COLORREF(hAlphaColor.asDecimal().toInt64()) & 0xFFFFFF : 0;
    // The level is clamped to 0..255, so 300 becomes 255; without a number it is 255. The colour
    // is cut to 24 bits.
    l.level = hAlphaLevel.isNumber() ? int(std::clamp<int64_t>(hAlphaLevel.asDecimal().toInt64(), 0, 255)) : 255;
    l.flags = hAlphaColor.isNumber() ? 1 : 2;
    layered_ = l;
    return *this;
}

bool TWindow::SaveToBmp(const std::string& file) {
    if (!hWnd) return false;
    std::string name = file;
    auto dot = name.rfind('.');
    // ".bmp" is added when there is no dot, or the last dot lies in a directory part: "out.d/shot"
    // becomes "out.d/shot.bmp", while "shot.png" stays as it is.
    if (dot == std::string::npos || name.find('/', dot) != std::string::npos) name += ".bmp";
    bool ok = SaveWindowImage(hWnd, name);
    std::error_code ec;
    // The result is true only if the save reported success and the file then exists. The
    // error_code keeps exists from throwing.
    return ok && std::filesystem::exists(name, ec);
}

// Only a class style bit is recorded here; an existing window is not changed.
void TWindow::Shadow() { nClassStyleExtra_ |= CS_DROPSHADOW; }

void TWindow::ToolWindow() {
    // The style is kept in nExStyle, and a live window gets it applied at once as well.
    nExStyle |= WS_EX_TOOLWINDOW;
    if (hWnd) {
        SetWindowExStyle(hWnd, GetWindowExStyle(hWnd) | WS_EX_TOOLWINDOW);
        SetWindowPos(hWnd, nullptr, 0, 0, 0, 0, 55);
    }
}

}  // namespace ctb::core
