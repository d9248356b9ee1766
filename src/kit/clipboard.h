// The clipboard: text (cp1252 bytes) and bitmaps.  Opening may fail (the
// clipboard is held elsewhere); callers report that as they see fit.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "kit/window.h"

namespace ctb::kit {

inline constexpr UINT CF_TEXT = 1;
inline constexpr UINT CF_BITMAP = 2;

bool OpenClipboard(HWND owner);
bool CloseClipboard();
bool EmptyClipboard();
bool IsClipboardFormatAvailable(UINT format);
// These work with the clipboard open (OpenClipboard) or not.
bool SetClipboardText(std::string_view text);
std::optional<std::string> GetClipboardText();
bool SetClipboardBitmap(HBITMAP bitmap);          // through the drawing side's pictures
HBITMAP GetClipboardBitmap();                     // a new bitmap, or null

// For tests: make OpenClipboard fail as when another program holds it.
void setClipboardUnavailable(bool unavailable);

// The clipboard object of the window classes: open, use, close.
class TClipBoard {
public:
    explicit TClipBoard(UINT format = CF_TEXT, HWND owner = nullptr) : format_(format), owner_(owner) {}
    ~TClipBoard() { Close(); }
    bool Open();
    void Close();
    bool Clear();
    bool IsOpen() const { return open_; }
    bool SetText(std::string_view text);
    std::string GetText();
    bool SetBitmap(HBITMAP bitmap);
    HBITMAP GetBitmap();
    bool Available() const { return IsClipboardFormatAvailable(format_); }
    UINT nFormat() const { return format_; }

private:
    UINT format_;
    HWND owner_;
    bool open_ = false;
};

// A rectangle object: top, left, bottom, right.
struct TRect {
    int nTop = 0, nLeft = 0, nBottom = 0, nRight = 0;
    TRect() = default;
    TRect(int top, int left, int bottom, int right) : nTop(top), nLeft(left), nBottom(bottom), nRight(right) {}
    explicit TRect(const RECT& r) : nTop(r.top), nLeft(r.left), nBottom(r.bottom), nRight(r.right) {}
    int nWidth() const { return nRight - nLeft; }
    int nHeight() const { return nBottom - nTop; }
    RECT toRect() const { return RECT{nLeft, nTop, nRight, nBottom}; }
    static TRect ofClient(HWND h) {
        RECT r{};
        GetClientRect(h, &r);
        return TRect(r);
    }
    static TRect ofWindow(HWND h) {
        RECT r{};
        GetWindowRect(h, &r);
        return TRect(r);
    }
};

}  // namespace ctb::kit
