// Bitmaps: BMP files, BMP images held in memory, and the program's named
// bitmap resources, read from the "bitmaps" folder of the resource folder.
#pragma once

#include <string>
#include <string_view>

#include "kit/gdi.h"

namespace ctb::kit {

// The resource folder: $CONTABILITA_SHARE when set, else the installation's
// share/contabilita next to the program's bin folder, else the build's share
// folder.  SetResourceDir overrides it (tests); an empty path restores the
// search.
std::string ResourceDir();
void SetResourceDir(const std::string& dir);

// A named bitmap resource ("AZI_GET", "KT_XBBTOP"...): the file NAME.bmp in
// the resource folder's "bitmaps" folder, the name matched without regard
// to case.  0 when there is none.
// Else the file the table "pictures.txt" of that folder gives for the name
// (lines "NAME FILE ...", "#" comments; PNG pictures keep their alpha).
HBITMAP LoadBitmap(std::string_view name);
// The file of a named picture through that table ("" when none).
std::string ResourceFile(std::string_view name);
// Resources named by a number are the files of its digits ("161.bmp").
HBITMAP LoadBitmap(int id);
// A BMP file (1, 4, 8, 16, 24 or 32 bits, RLE included; 32-bit files keep
// their alpha channel).  The name is matched without regard to case and "\"
// counts as a separator.  0 when the file is missing or damaged.
HBITMAP LoadBitmapFile(const std::string& path);
// A bitmap from the bytes of a BMP file (or of any image format the kit
// reads: PNG, JPEG...).  0 when the bytes are not an image.
HBITMAP LoadBitmapBytes(std::string_view bytes);
// Writes a 24-bit BMP file (32-bit when the bitmap has an alpha channel).
bool SaveBitmapFile(HBITMAP bitmap, const std::string& path);

SIZE BitmapSize(HBITMAP bitmap);
// The bitmap has an alpha channel that is not fully opaque.
bool BitmapHasAlpha(HBITMAP bitmap);
// The colour of the top-left pixel, the transparent colour of the program's
// bitmaps; CLR_INVALID for an empty bitmap.
COLORREF BitmapCornerColor(HBITMAP bitmap);
// A new bitmap scaled to width x height (smooth).
HBITMAP ScaleBitmap(HBITMAP bitmap, int width, int height);
// A new bitmap in the greyed look of a disabled button.
HBITMAP DisabledBitmap(HBITMAP bitmap);

// Icons: pictures with transparency (window icons, menus, DrawIcon).
// LoadIcon reads NAME.ico from the resource folder's "icons" folder, else
// NAME.bmp there or in "bitmaps" with its corner colour transparent; an empty
// name, or a name not found, gives the default application icon only when
// the name is empty (else 0).  Icons are bitmap objects: the blits and
// DeleteObject work on them too.
HICON LoadIcon(std::string_view name);
HICON LoadIconFile(const std::string& path);
HICON DefaultAppIcon();
BOOL DrawIcon(HDC dc, int x, int y, HICON icon);
BOOL DestroyIcon(HICON icon);

// Draws the bitmap at (x, y), stretched to width x height when both are
// above 0: alpha bitmaps blended with the constant alpha, else with the
// colour of their top-left pixel transparent when transparent is set, else
// copied.
bool DrawBitmap(HDC dc, HBITMAP bitmap, int x, int y, int width = 0, int height = 0,
                bool transparent = false, int alpha = 255);

}  // namespace ctb::kit
