// Shared drawing resources of the window classes: fonts, brushes, icons and
// cursors.  Equal fonts and solid brushes are shared: New hands out the
// existing object with its use count raised, and End releases one use; the
// drawing object is deleted when the last use is released.
#pragma once

#include <memory>
#include <string>

#include "kit/types.h"

namespace ctb::core {

class TFont : public std::enable_shared_from_this<TFont> {
public:
    kit::HFONT hFont = nullptr;
    int nCount = 0;
    std::string cFaceName;
    int nWidth = 0, nHeight = 0;
    int nWeight = 400;
    bool lBold = false, lItalic = false, lUnderline = false, lStrikeOut = false;
    int nCharSet = 0;
    bool lDestroy = true;   // false: a wrapped font the program does not own

    // Shared: an equal live font is reused with its count raised.
    static std::shared_ptr<TFont> New(const std::string& face, int width, int height,
                                      bool bold = false, bool italic = false, bool underline = false,
                                      bool strikeOut = false, int charSet = 0, int weight = 0);
    // Wraps a font handle the window already has (not deleted on release).
    static std::shared_ptr<TFont> Wrap(kit::HFONT h);
    // One more use of this font.
    std::shared_ptr<TFont> Raise();
    void End();   // releases one use
};

class TBrush : public std::enable_shared_from_this<TBrush> {
public:
    kit::HBRUSH hBrush = nullptr;
    int nCount = 0;
    kit::COLORREF nRGBColor = 0;
    bool lPattern = false;
    static std::shared_ptr<TBrush> New(kit::COLORREF color);
    // Takes ownership of a brush handle (pattern brushes of gradients).
    static std::shared_ptr<TBrush> Adopt(kit::HBRUSH h);
    std::shared_ptr<TBrush> Raise();
    void End();
};

class TIcon {
public:
    kit::HICON hIcon = nullptr;
    std::string cResName;
    int nCount = 1;
    // A file of that name when it exists, else the named resource.
    static std::shared_ptr<TIcon> New(const std::string& name);
    void End();
};

class TCursor {
public:
    kit::HCURSOR hCursor = nullptr;
    int nCount = 1;
    void End() { if (nCount > 0) --nCount; }
};

// Releases counted by tests: number of drawing objects deleted by End.
int resourcesDeleted();

}  // namespace ctb::core
