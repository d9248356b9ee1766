// Drawing: device contexts, GDI objects (fonts, pens, brushes, bitmaps,
// regions), text, shapes, blits, system colours and metrics.
//
// The calls keep the names and the argument order of the desktop platform
// the window classes were written for, so that drawing code reads as
// expected; the implementation is ours, on QPainter.  Everything here runs
// on the user-interface thread.
//
// Handles are numbers that are never reused in one run: a stale or unknown
// handle is refused (the call returns 0/false) instead of crashing.  Stock
// objects and system-colour brushes are never deleted.  Deleting an object
// that a device context still has selected is allowed: the context keeps
// drawing with it until something else is selected, then it is gone.
//
// Text crossing into these calls is bytes in the Windows code page (1252),
// or in code page 850 when the selected font has the OEM character set.
//
// Coordinates are pixels of the context's device (printer contexts: device
// units of the printer), after the context's viewport/window origin.
// Rectangles exclude their right and bottom edges.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kit/messages.h"
#include "kit/types.h"

namespace ctb::kit {

// ---- logical objects -----------------------------------------------------------------

inline constexpr int LF_FACESIZE = 32;

struct LOGFONT {
    int lfHeight = 0;        // < 0: character height (em); > 0: cell height; 0: default
    int lfWidth = 0;         // average character width, 0 = natural
    int lfEscapement = 0;    // tenths of a degree, counter-clockwise
    int lfOrientation = 0;
    int lfWeight = 0;        // 0 = normal (400), 700 = bold
    BYTE lfItalic = 0;
    BYTE lfUnderline = 0;
    BYTE lfStrikeOut = 0;
    BYTE lfCharSet = 0;      // OEM_CHARSET: text bytes are code page 850
    BYTE lfOutPrecision = 0;
    BYTE lfClipPrecision = 0;
    BYTE lfQuality = 0;
    BYTE lfPitchAndFamily = 0;
    std::string lfFaceName;  // as the program names it ("Arial", "Tahoma"...)
    friend bool operator==(const LOGFONT&, const LOGFONT&) = default;
};

struct LOGPEN {
    UINT lopnStyle = 0;
    POINT lopnWidth;  // x = width
    COLORREF lopnColor = 0;
    friend bool operator==(const LOGPEN&, const LOGPEN&) = default;
};

struct LOGBRUSH {
    UINT lbStyle = 0;         // BS_SOLID, BS_NULL, BS_HATCHED, BS_PATTERN
    COLORREF lbColor = 0;
    std::uintptr_t lbHatch = 0;  // hatch style, or the pattern bitmap handle
    friend bool operator==(const LOGBRUSH&, const LOGBRUSH&) = default;
};

struct BITMAP {
    int bmType = 0;
    int bmWidth = 0;
    int bmHeight = 0;
    int bmWidthBytes = 0;
    WORD bmPlanes = 1;
    WORD bmBitsPixel = 0;
    void* bmBits = nullptr;
};

struct TEXTMETRIC {
    int tmHeight = 0;
    int tmAscent = 0;
    int tmDescent = 0;
    int tmInternalLeading = 0;
    int tmExternalLeading = 0;
    int tmAveCharWidth = 0;
    int tmMaxCharWidth = 0;
    int tmWeight = 0;
    int tmOverhang = 0;
    int tmDigitizedAspectX = 96;
    int tmDigitizedAspectY = 96;
    BYTE tmFirstChar = 0x20;
    BYTE tmLastChar = 0xFF;
    BYTE tmDefaultChar = 0x1F;
    BYTE tmBreakChar = 0x20;
    BYTE tmItalic = 0;
    BYTE tmUnderlined = 0;
    BYTE tmStruckOut = 0;
    BYTE tmPitchAndFamily = 0;
    BYTE tmCharSet = 0;
};

struct PAINTSTRUCT {
    HDC hdc = nullptr;
    BOOL fErase = 0;
    RECT rcPaint;
};

struct TRIVERTEX {
    int x = 0;
    int y = 0;
    std::uint16_t Red = 0;  // 0x0000-0xFF00, as the platform has them
    std::uint16_t Green = 0;
    std::uint16_t Blue = 0;
    std::uint16_t Alpha = 0;
};

struct GRADIENT_RECT {
    UINT UpperLeft = 0;
    UINT LowerRight = 0;
};

struct BLENDFUNCTION {
    BYTE BlendOp = 0;              // AC_SRC_OVER
    BYTE BlendFlags = 0;
    BYTE SourceConstantAlpha = 255;
    BYTE AlphaFormat = 0;          // AC_SRC_ALPHA: per-pixel alpha of the source
};

// ---- constants --------------------------------------------------------------------------

enum : int {
    // font weights
    FW_DONTCARE = 0, FW_THIN = 100, FW_LIGHT = 300, FW_NORMAL = 400, FW_MEDIUM = 500,
    FW_SEMIBOLD = 600, FW_BOLD = 700, FW_HEAVY = 900,
};

enum : BYTE {
    ANSI_CHARSET = 0, DEFAULT_CHARSET = 1, SYMBOL_CHARSET = 2, OEM_CHARSET = 255,
    // pitch and family
    DEFAULT_PITCH = 0, FIXED_PITCH = 1, VARIABLE_PITCH = 2,
    FF_DONTCARE = 0x00, FF_ROMAN = 0x10, FF_SWISS = 0x20, FF_MODERN = 0x30,
    FF_SCRIPT = 0x40, FF_DECORATIVE = 0x50,
};

// pens
enum : UINT {
    PS_SOLID = 0, PS_DASH = 1, PS_DOT = 2, PS_DASHDOT = 3, PS_DASHDOTDOT = 4,
    PS_NULL = 5, PS_INSIDEFRAME = 6,
};

// brushes
enum : UINT {
    BS_SOLID = 0, BS_NULL = 1, BS_HOLLOW = 1, BS_HATCHED = 2, BS_PATTERN = 3,
    HS_HORIZONTAL = 0, HS_VERTICAL = 1, HS_FDIAGONAL = 2, HS_BDIAGONAL = 3,
    HS_CROSS = 4, HS_DIAGCROSS = 5,
};

// stock objects
enum : int {
    WHITE_BRUSH = 0, LTGRAY_BRUSH = 1, GRAY_BRUSH = 2, DKGRAY_BRUSH = 3, BLACK_BRUSH = 4,
    NULL_BRUSH = 5, HOLLOW_BRUSH = 5, WHITE_PEN = 6, BLACK_PEN = 7, NULL_PEN = 8,
    OEM_FIXED_FONT = 10, ANSI_FIXED_FONT = 11, ANSI_VAR_FONT = 12, SYSTEM_FONT = 13,
    DEVICE_DEFAULT_FONT = 14, SYSTEM_FIXED_FONT = 16, DEFAULT_GUI_FONT = 17,
};

// object kinds (GetObjectType, GetCurrentObject)
enum : UINT {
    OBJ_PEN = 1, OBJ_BRUSH = 2, OBJ_DC = 3, OBJ_FONT = 6, OBJ_BITMAP = 7,
    OBJ_REGION = 8, OBJ_MEMDC = 10,
};

// background modes, text alignment
enum : int { TRANSPARENT = 1, OPAQUE = 2 };
enum : UINT {
    TA_NOUPDATECP = 0, TA_UPDATECP = 1,
    TA_LEFT = 0, TA_RIGHT = 2, TA_CENTER = 6,
    TA_TOP = 0, TA_BOTTOM = 8, TA_BASELINE = 24,
    GDI_ERROR = 0xFFFFFFFF,
};

// ExtTextOut options
enum : UINT { ETO_OPAQUE = 0x0002, ETO_CLIPPED = 0x0004 };

// DrawText formats
enum : UINT {
    DT_TOP = 0x0, DT_LEFT = 0x0, DT_CENTER = 0x1, DT_RIGHT = 0x2, DT_VCENTER = 0x4,
    DT_BOTTOM = 0x8, DT_WORDBREAK = 0x10, DT_SINGLELINE = 0x20, DT_EXPANDTABS = 0x40,
    DT_TABSTOP = 0x80, DT_NOCLIP = 0x100, DT_EXTERNALLEADING = 0x200, DT_CALCRECT = 0x400,
    DT_NOPREFIX = 0x800, DT_INTERNAL = 0x1000, DT_EDITCONTROL = 0x2000,
    DT_PATH_ELLIPSIS = 0x4000, DT_END_ELLIPSIS = 0x8000, DT_MODIFYSTRING = 0x10000,
    DT_RTLREADING = 0x20000, DT_WORD_ELLIPSIS = 0x40000, DT_HIDEPREFIX = 0x100000,
};

// raster operations (BitBlt, StretchBlt, PatBlt)
enum : DWORD {
    SRCCOPY = 0x00CC0020, SRCPAINT = 0x00EE0086, SRCAND = 0x008800C6,
    SRCINVERT = 0x00660046, SRCERASE = 0x00440328, NOTSRCCOPY = 0x00330008,
    NOTSRCERASE = 0x001100A6, MERGECOPY = 0x00C000CA, MERGEPAINT = 0x00BB0226,
    PATCOPY = 0x00F00021, PATPAINT = 0x00FB0A09, PATINVERT = 0x005A0049,
    DSTINVERT = 0x00550009, BLACKNESS = 0x00000042, WHITENESS = 0x00FF0062,
};

// line raster operations (SetROP2)
enum : int {
    R2_BLACK = 1, R2_NOT = 6, R2_XORPEN = 7, R2_NOTXORPEN = 10, R2_NOP = 11,
    R2_COPYPEN = 13, R2_WHITE = 16,
};

// stretch modes
enum : int { BLACKONWHITE = 1, WHITEONBLACK = 2, COLORONCOLOR = 3, HALFTONE = 4 };

// gradient modes, alpha blending
enum : UINT { GRADIENT_FILL_RECT_H = 0, GRADIENT_FILL_RECT_V = 1 };
enum : BYTE { AC_SRC_OVER = 0, AC_SRC_ALPHA = 1 };

// flood fill
enum : UINT { FLOODFILLBORDER = 0, FLOODFILLSURFACE = 1 };

// DrawEdge
enum : UINT {
    BDR_RAISEDOUTER = 0x1, BDR_SUNKENOUTER = 0x2, BDR_RAISEDINNER = 0x4, BDR_SUNKENINNER = 0x8,
    EDGE_RAISED = 0x5, EDGE_SUNKEN = 0xA, EDGE_ETCHED = 0x6, EDGE_BUMP = 0x9,
    BF_LEFT = 0x1, BF_TOP = 0x2, BF_RIGHT = 0x4, BF_BOTTOM = 0x8,
    BF_TOPLEFT = 0x3, BF_BOTTOMRIGHT = 0xC, BF_RECT = 0xF,
    BF_MIDDLE = 0x800, BF_SOFT = 0x1000, BF_ADJUST = 0x2000, BF_FLAT = 0x4000, BF_MONO = 0x8000,
};

// DrawFrameControl
enum : UINT {
    DFC_CAPTION = 1, DFC_MENU = 2, DFC_SCROLL = 3, DFC_BUTTON = 4,
    DFCS_SCROLLUP = 0x0, DFCS_SCROLLDOWN = 0x1, DFCS_SCROLLLEFT = 0x2, DFCS_SCROLLRIGHT = 0x3,
    DFCS_SCROLLCOMBOBOX = 0x5,
    DFCS_BUTTONCHECK = 0x0, DFCS_BUTTONRADIO = 0x4, DFCS_BUTTONPUSH = 0x10,
    DFCS_INACTIVE = 0x100, DFCS_PUSHED = 0x200, DFCS_CHECKED = 0x400, DFCS_FLAT = 0x4000,
};

// region combination and results
enum : int {
    RGN_AND = 1, RGN_OR = 2, RGN_XOR = 3, RGN_DIFF = 4, RGN_COPY = 5,
    RGN_ERROR = 0, NULLREGION = 1, SIMPLEREGION = 2, COMPLEXREGION = 3,
};

// ScrollWindowEx flags
enum : UINT { SW_SCROLLCHILDREN = 0x1, SW_INVALIDATE = 0x2, SW_ERASE = 0x4 };

// GetDeviceCaps
enum : int {
    HORZSIZE = 4, VERTSIZE = 6, HORZRES = 8, VERTRES = 10, BITSPIXEL = 12, PLANES = 14,
    NUMCOLORS = 24, RASTERCAPS = 38, LOGPIXELSX = 88, LOGPIXELSY = 90, SIZEPALETTE = 104,
    PHYSICALWIDTH = 110, PHYSICALHEIGHT = 111, PHYSICALOFFSETX = 112, PHYSICALOFFSETY = 113,
};

// system colour indexes beyond those of messages.h
enum : int {
    COLOR_ACTIVEBORDER = 10, COLOR_INACTIVEBORDER = 11, COLOR_INACTIVECAPTIONTEXT = 19,
    COLOR_HOTLIGHT = 26, COLOR_GRADIENTACTIVECAPTION = 27, COLOR_GRADIENTINACTIVECAPTION = 28,
    COLOR_MENUHILIGHT = 29, COLOR_MENUBAR = 30,
    COLOR_DESKTOP = 1, COLOR_3DFACE = 15, COLOR_3DSHADOW = 16, COLOR_3DHIGHLIGHT = 20,
    COLOR_3DHILIGHT = 20, COLOR_BTNHILIGHT = 20,
};

// GetSystemMetrics
enum : int {
    SM_CXSCREEN = 0, SM_CYSCREEN = 1, SM_CXVSCROLL = 2, SM_CYHSCROLL = 3, SM_CYCAPTION = 4,
    SM_CXBORDER = 5, SM_CYBORDER = 6, SM_CXDLGFRAME = 7, SM_CYDLGFRAME = 8, SM_CYVTHUMB = 9,
    SM_CXHTHUMB = 10, SM_CXICON = 11, SM_CYICON = 12, SM_CXCURSOR = 13, SM_CYCURSOR = 14,
    SM_CYMENU = 15, SM_CXFULLSCREEN = 16, SM_CYFULLSCREEN = 17, SM_CYVSCROLL = 20,
    SM_CXHSCROLL = 21, SM_CXMIN = 28, SM_CYMIN = 29, SM_CXSIZE = 30, SM_CYSIZE = 31,
    SM_CXFRAME = 32, SM_CYFRAME = 33, SM_CXMINTRACK = 34, SM_CYMINTRACK = 35,
    SM_CXDOUBLECLK = 36, SM_CYDOUBLECLK = 37, SM_CXEDGE = 45, SM_CYEDGE = 46,
    SM_CXSMICON = 49, SM_CYSMICON = 50, SM_CYSMCAPTION = 51, SM_CXMAXIMIZED = 61,
    SM_CYMAXIMIZED = 62, SM_CXFOCUSBORDER = 83, SM_CYFOCUSBORDER = 84,
};

// ---- objects ------------------------------------------------------------------------------

HFONT CreateFont(int height, int width, int escapement, int orientation, int weight,
                 DWORD italic, DWORD underline, DWORD strikeOut, DWORD charSet,
                 DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                 DWORD pitchAndFamily, std::string_view faceName);
HFONT CreateFontIndirect(const LOGFONT& lf);
HPEN CreatePen(int style, int width, COLORREF color);
HBRUSH CreateSolidBrush(COLORREF color);
HBRUSH CreateHatchBrush(int hatch, COLORREF color);
// The brush keeps its own copy of the bitmap's pixels.
HBRUSH CreatePatternBrush(HBITMAP bitmap);
HBRUSH CreateBrushIndirect(const LOGBRUSH& lb);
HGDIOBJ GetStockObject(int which);
HBRUSH GetSysColorBrush(int index);
BOOL DeleteObject(HGDIOBJ object);
UINT GetObjectType(HGDIOBJ object);  // 0 for an unknown or deleted handle

bool GetObject(HFONT font, LOGFONT& out);
bool GetObject(HPEN pen, LOGPEN& out);
bool GetObject(HBRUSH brush, LOGBRUSH& out);
bool GetObject(HBITMAP bitmap, BITMAP& out);

// ---- device contexts --------------------------------------------------------------------

// A memory context, compatible with the given one (or the screen for 0).
// It starts with a 1 x 1 monochrome bitmap selected; select a bitmap into
// it to draw on that bitmap.
HDC CreateCompatibleDC(HDC reference);
BOOL DeleteDC(HDC dc);

// Window contexts: every window keeps a backing image of its client area;
// drawing lands there and reaches the screen at once (a blit, no WM_PAINT),
// so drawing outside a paint message is kept until the window repaints.
// GetDC/ReleaseDC may be nested and interleaved with a paint cycle.
// BeginPaint sends WM_ERASEBKGND and answers a context clipped to the part
// to repaint (outside WM_PAINT: the whole client area).  GetDC(0) is a
// context of the screen, for measuring.
HDC GetDC(HWND window);
HDC GetWindowDC(HWND window);
int ReleaseDC(HWND window, HDC dc);
HDC BeginPaint(HWND window, PAINTSTRUCT* ps);
BOOL EndPaint(HWND window, const PAINTSTRUCT* ps);
HWND WindowFromDC(HDC dc);

int SaveDC(HDC dc);
BOOL RestoreDC(HDC dc, int saved);  // saved < 0: relative to the newest
int GetDeviceCaps(HDC dc, int index);

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
HFONT SelectObject(HDC dc, HFONT font);
HPEN SelectObject(HDC dc, HPEN pen);
HBRUSH SelectObject(HDC dc, HBRUSH brush);
HBITMAP SelectObject(HDC dc, HBITMAP bitmap);
HGDIOBJ GetCurrentObject(HDC dc, UINT type);

COLORREF SetTextColor(HDC dc, COLORREF color);
COLORREF GetTextColor(HDC dc);
COLORREF SetBkColor(HDC dc, COLORREF color);
COLORREF GetBkColor(HDC dc);
int SetBkMode(HDC dc, int mode);
int GetBkMode(HDC dc);
UINT SetTextAlign(HDC dc, UINT align);
UINT GetTextAlign(HDC dc);
int SetROP2(HDC dc, int rop);
int GetROP2(HDC dc);
int SetStretchBltMode(HDC dc, int mode);
BOOL SetBrushOrgEx(HDC dc, int x, int y, POINT* previous);
BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT* previous);
BOOL GetViewportOrgEx(HDC dc, POINT* origin);
BOOL OffsetViewportOrgEx(HDC dc, int dx, int dy, POINT* previous);
BOOL SetWindowOrgEx(HDC dc, int x, int y, POINT* previous);
BOOL GetWindowOrgEx(HDC dc, POINT* origin);

// ---- regions and clipping ----------------------------------------------------------------

HRGN CreateRectRgn(int left, int top, int right, int bottom);
HRGN CreateRectRgnIndirect(const RECT& rect);
int CombineRgn(HRGN dest, HRGN a, HRGN b, int mode);
BOOL SetRectRgn(HRGN region, int left, int top, int right, int bottom);
int OffsetRgn(HRGN region, int dx, int dy);
int GetRgnBox(HRGN region, RECT* box);
BOOL PtInRegion(HRGN region, int x, int y);
BOOL RectInRegion(HRGN region, const RECT* rect);
BOOL FillRgn(HDC dc, HRGN region, HBRUSH brush);

int SelectClipRgn(HDC dc, HRGN region);  // 0 = no clipping; the region is copied
int IntersectClipRect(HDC dc, int left, int top, int right, int bottom);
int ExcludeClipRect(HDC dc, int left, int top, int right, int bottom);
int GetClipBox(HDC dc, RECT* box);
BOOL PtVisible(HDC dc, int x, int y);
BOOL RectVisible(HDC dc, const RECT* rect);

// ---- text ---------------------------------------------------------------------------------

BOOL TextOut(HDC dc, int x, int y, const char* bytes, int length);
BOOL TextOut(HDC dc, int x, int y, std::string_view bytes);
// A text drawn at (x, y) from its top-left corner in `font`, background
// mode `bkMode` and, when given, colour `color`, with one look-up of the
// context: what SelectObject(font), SetBkMode, SetTextColor,
// SetTextAlign(TA_LEFT | TA_TOP), TextOut, then the alignment and the font
// selected back (when the font replaced had a handle) do.  The mode and
// the colour stay set.  A printer's text, drawn some hundreds of times a
// page.
BOOL TextOutInFont(HDC dc, HFONT font, int bkMode, const COLORREF* color, int x, int y, std::string_view bytes);
BOOL ExtTextOut(HDC dc, int x, int y, UINT options, const RECT* rect,
                const char* bytes, UINT length, const int* dx);
// Returns the height of the text drawn (with DT_CALCRECT: of the text
// measured, and rect is set to the text's box); 0 on failure.
int DrawText(HDC dc, const char* bytes, int length, RECT* rect, UINT format);
int DrawText(HDC dc, std::string_view bytes, RECT* rect, UINT format);

BOOL GetTextExtentPoint32(HDC dc, const char* bytes, int length, SIZE* size);
BOOL GetTextExtentPoint(HDC dc, const char* bytes, int length, SIZE* size);
SIZE GetTextExtent(HDC dc, std::string_view bytes);
// How many characters fit in maxExtent (fit), and the extent of each prefix.
BOOL GetTextExtentExPoint(HDC dc, const char* bytes, int length, int maxExtent,
                          int* fit, int* prefixExtents, SIZE* size);
BOOL GetTextMetrics(HDC dc, TEXTMETRIC* tm);
int GetTextFace(HDC dc, int count, char* face);

// ---- lines and shapes --------------------------------------------------------------------

BOOL MoveToEx(HDC dc, int x, int y, POINT* previous);
BOOL LineTo(HDC dc, int x, int y);  // the end point itself is not drawn
BOOL GetCurrentPositionEx(HDC dc, POINT* position);
BOOL Polyline(HDC dc, const POINT* points, int count);
BOOL Polygon(HDC dc, const POINT* points, int count);
BOOL Rectangle(HDC dc, int left, int top, int right, int bottom);
BOOL RoundRect(HDC dc, int left, int top, int right, int bottom, int cornerWidth, int cornerHeight);
BOOL Ellipse(HDC dc, int left, int top, int right, int bottom);
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
int FrameRect(HDC dc, const RECT* rect, HBRUSH brush);
BOOL InvertRect(HDC dc, const RECT* rect);
BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop);
COLORREF SetPixel(HDC dc, int x, int y, COLORREF color);
COLORREF GetPixel(HDC dc, int x, int y);  // CLR_INVALID outside or without pixels
BOOL ExtFloodFill(HDC dc, int x, int y, COLORREF color, UINT type);
BOOL FloodFill(HDC dc, int x, int y, COLORREF border);
inline constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;

// Two-colour linear gradients; GradientFillRect is the plain form.
BOOL GradientFill(HDC dc, const TRIVERTEX* vertices, UINT vertexCount,
                  const GRADIENT_RECT* rects, UINT rectCount, UINT mode);
BOOL GradientFillRect(HDC dc, const RECT& rect, COLORREF from, COLORREF to, bool vertical);

// 3D frames in the system's button colours; with BF_ADJUST rect shrinks by
// the frame drawn.
BOOL DrawEdge(HDC dc, RECT* rect, UINT edge, UINT flags);
// Dotted focus frame drawn by inverting, so a second call removes it.
BOOL DrawFocusRect(HDC dc, const RECT* rect);
// Scroll arrows, combo button, check boxes, push buttons in the classic look.
BOOL DrawFrameControl(HDC dc, RECT* rect, UINT type, UINT state);

// ---- bitmaps and blits ---------------------------------------------------------------------

HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
// bits: rows of 32-bit 0xAARRGGBB pixels top-down, or null for black.
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits);

BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC src, int sx, int sy, DWORD rop);
BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC src,
                int sx, int sy, int sw, int sh, DWORD rop);
// Copies all but the pixels of the key colour.
BOOL TransparentBlt(HDC dest, int x, int y, int width, int height, HDC src,
                    int sx, int sy, int sw, int sh, COLORREF key);
BOOL AlphaBlend(HDC dest, int x, int y, int width, int height, HDC src,
                int sx, int sy, int sw, int sh, BLENDFUNCTION blend);

// Moves the pixels of a rectangle of the context by (dx, dy), within clip;
// the area uncovered is reported in update (a region) and/or updateRect.
BOOL ScrollDC(HDC dc, int dx, int dy, const RECT* scroll, const RECT* clip,
              HRGN update, RECT* updateRect);
// The same on a window's client area; the uncovered area is invalidated
// with SW_INVALIDATE (and erased with SW_ERASE).
int ScrollWindowEx(HWND window, int dx, int dy, const RECT* scroll, const RECT* clip,
                   HRGN update, RECT* updateRect, UINT flags);
BOOL ScrollWindow(HWND window, int dx, int dy, const RECT* scroll, const RECT* clip);

// ---- system colours and metrics ----------------------------------------------------------

COLORREF GetSysColor(int index);
int GetSystemMetrics(int index);

}  // namespace ctb::kit
