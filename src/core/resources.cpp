/*
 * Keeps weak lists of live fonts and solid brushes, so New can hand back an equal object with its
 * use count raised instead of making a new handle; expired entries are pruned on each New. nCount
 * counts uses: Raise adds one, End removes one, and at zero the handle is deleted and g_deleted
 * raised for resourcesDeleted. Wrapped fonts and adopted brushes never enter the caches, and a
 * wrapped font's handle is never deleted. An icon is loaded from a file when one exists, else from
 * a named resource.
 */
#include "core/resources.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <vector>

#include "kit/bitmap.h"
#include "kit/gdi.h"

namespace ctb::core {

namespace {
// This is the total number of releases counted by the three End methods; an icon counts even when
// it has no handle.
int g_deleted = 0;

// The cache holds weak pointers, so it never keeps a font alive; an entry expires once every owner
// drops it.
std::vector<std::weak_ptr<TFont>>& fontCache() {
    static std::vector<std::weak_ptr<TFont>> c;
    return c;
}
std::vector<std::weak_ptr<TBrush>>& brushCache() {
    static std::vector<std::weak_ptr<TBrush>> c;
    return c;
}

// Faces are compared case-insensitively, byte by byte.
bool sameFace(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}
}  // namespace

int resourcesDeleted() { return g_deleted; }

std::shared_ptr<TFont> TFont::New(const std::string& face, int width, int height, bool bold, bool italic,
                                  bool underline, bool strikeOut, int charSet, int weight) {
    // An explicit weight wins; otherwise bold gives 700 and plain 400. lBold is later taken from
    // the weight (700 or more).
    int w = weight ? weight : (bold ? 700 : 400);
    auto& cache = fontCache();
    cache.erase(std::remove_if(cache.begin(), cache.end(), [](auto& p) { return p.expired(); }), cache.end());
    for (auto& wp : cache) {
        auto f = wp.lock();
        // A font is reused only while it is in use (nCount > 0) and owned (lDestroy), with every
        // attribute equal; once its count has reached 0, it isn't handed out again even if the
        // object is still alive.
        if (f && f->nCount > 0 && f->lDestroy && sameFace(f->cFaceName, face) && f->nWidth == width &&
            f->nHeight == height && f->nWeight == w && f->lItalic == italic && f->lUnderline == underline &&
            f->lStrikeOut == strikeOut && f->nCharSet == charSet) {
            ++f->nCount;
            return f;
        }
    }
    auto f = std::make_shared<TFont>();
    f->cFaceName = face;
    f->nWidth = width;
    f->nHeight = height;
    f->nWeight = w;
    f->lBold = w >= 700;
    f->lItalic = italic;
    f->lUnderline = underline;
    f->lStrikeOut = strikeOut;
    f->nCharSet = charSet;
    f->hFont = kit::CreateFont(height, width, 0, 0, w, italic, underline, strikeOut, kit::DWORD(charSet), 0, 0,
                               0, 0, face);
    f->nCount = 1;
    cache.push_back(f);
    return f;
}

std::shared_ptr<TFont> TFont::Wrap(kit::HFONT h) {
    auto f = std::make_shared<TFont>();
    f->hFont = h;
    f->nCount = 1;
    // The handle isn't deleted on the last End, and the font isn't cached, so New never hands it
    // out.
    f->lDestroy = false;
    kit::LOGFONT lf;
    if (h && kit::GetObject(h, lf)) {
        f->cFaceName = lf.lfFaceName;
        f->nHeight = lf.lfHeight;
        f->nWidth = lf.lfWidth;
        // A weight of 0 is taken as 400.
        f->nWeight = lf.lfWeight ? lf.lfWeight : 400;
        f->lBold = f->nWeight >= 700;
        f->lItalic = lf.lfItalic;
        f->lUnderline = lf.lfUnderline;
        f->nCharSet = lf.lfCharSet;
    }
    return f;
}

std::shared_ptr<TFont> TFont::Raise() {
    ++nCount;
    return shared_from_this();
}

void TFont::End() {
    if (nCount <= 0) return;
    // At zero an owned font's handle is deleted and counted, and the handle is cleared either way;
    // later Ends are ignored by the first check.
    if (--nCount == 0 && hFont) {
        if (lDestroy) {
            kit::DeleteObject(hFont);
            ++g_deleted;
        }
        hFont = nullptr;
    }
}

std::shared_ptr<TBrush> TBrush::New(kit::COLORREF color) {
    auto& cache = brushCache();
    cache.erase(std::remove_if(cache.begin(), cache.end(), [](auto& p) { return p.expired(); }), cache.end());
    for (auto& wp : cache) {
        auto b = wp.lock();
        // Only solid brushes of the same color are reused; pattern brushes never are.
        if (b && b->nCount > 0 && !b->lPattern && b->nRGBColor == color) {
            ++b->nCount;
            return b;
        }
    }
    auto b = std::make_shared<TBrush>();
    b->nRGBColor = color;
    b->hBrush = kit::CreateSolidBrush(color);
    b->nCount = 1;
    cache.push_back(b);
    return b;
}

std::shared_ptr<TBrush> TBrush::Adopt(kit::HBRUSH h) {
    auto b = std::make_shared<TBrush>();
    b->hBrush = h;
    b->nCount = 1;
    // lPattern keeps an adopted brush out of reuse; unlike a wrapped font, End still deletes its
    // handle.
    b->lPattern = true;
    return b;
}

std::shared_ptr<TBrush> TBrush::Raise() {
    ++nCount;
    return shared_from_this();
}

void TBrush::End() {
    if (nCount <= 0) return;
    if (--nCount == 0 && hBrush) {
        kit::DeleteObject(hBrush);
        ++g_deleted;
        hBrush = nullptr;
    }
}

std::shared_ptr<TIcon> TIcon::New(const std::string& name) {
    auto i = std::make_shared<TIcon>();
    i->cResName = name;
    // the picture itself: a file of that name, else the program's picture
    // of that name (none: no icon, the window keeps the program's)
    std::error_code ec;
    // ec keeps filesystem errors from throwing; an error counts as no file.
    if (!name.empty() && std::filesystem::is_regular_file(name, ec)) i->hIcon = kit::LoadIconFile(name);
    else if (!name.empty()) i->hIcon = kit::LoadIcon(name);
    return i;
}

void TIcon::End() {
    if (nCount <= 0) return;
    // The release is counted at zero whether or not the icon has a handle; nCount starts at 1 as
    // declared in the class.
    if (--nCount == 0) {
        ++g_deleted;
        if (hIcon) (void)kit::DestroyIcon(hIcon);   // a stale handle is refused: nothing to report
        hIcon = nullptr;
    }
}

}  // namespace ctb::core
