// The kit's painters: the composite drawing operations the window classes
// call (text at a cell, boxes, 3D boxes, bitmaps, focus ellipses, double
// buffering, a window's picture on another context), built on gdi.h.
#pragma once

#include <string_view>

#include "kit/gdi.h"

namespace ctb::kit {

// Text at (row, col): text cells of the font (rows of the character height,
// columns of the average character width) unless pixel is set.  fore/back
// CLR_INVALID keep the context's colours; font 0 keeps its font; align -1
// keeps its alignment, else 0 left, 1 right, 2 centred on the column.  The
// context's state is left as it was.
BOOL WSay(HDC dc, int row, int col, std::string_view text, COLORREF fore, COLORREF back,
          HFONT font = nullptr, bool pixel = false, bool transparent = false, int align = -1);

// Outline of the box whose corners are (left, top) and (right, bottom),
// both included, with the context's pen; the inside is left alone.
BOOL WndBox(HDC dc, int top, int left, int bottom, int right);
// The same in the 3D look: light top-left and shadow bottom-right (raised),
// or the reverse (sunken).
BOOL WndBoxRaised(HDC dc, int top, int left, int bottom, int right);
BOOL WndBoxIn(HDC dc, int top, int left, int bottom, int right);

// A bitmap at (row, col), stretched to width x height when both are above 0;
// with transparent the colour of its top-left pixel is left out; alpha
// bitmaps are blended.
BOOL PalBmpDraw(HDC dc, int row, int col, HBITMAP bitmap, int width = 0, int height = 0,
                bool transparent = false);

// Dotted ellipse inscribed in rect, drawn by inverting (a second call
// removes it).
BOOL DrawFocusEllipse(HDC dc, const RECT& rect);

// Double buffering: DispBegin gives a memory context over a copy of the
// area of `screen`, with the same coordinates, font, colours and alignment;
// DispEnd puts it back on `screen` and frees it.
struct DispBuffer {
    HDC screen = nullptr;
    HDC memory = nullptr;
    HBITMAP bitmap = nullptr;
    HBITMAP previous = nullptr;
    RECT area;
};
DispBuffer DispBegin(HDC screen, const RECT& area);
void DispEnd(DispBuffer& buffer);

// The window's picture drawn on a context (a printer's), at (x, y), each
// pixel as scale x scale device units.
BOOL DrawWindowPicture(HDC dest, HWND window, int x, int y, int scale = 1);

// Measures with a font, without a context of one's own.
SIZE FontTextExtent(HFONT font, std::string_view text);
bool FontMetrics(HFONT font, TEXTMETRIC* tm);

}  // namespace ctb::kit
