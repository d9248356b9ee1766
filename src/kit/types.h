// Basic types of the platform layer: handles, message parameters, colours
// and geometry.  No Qt here: every folder above the kit includes this.
#pragma once

#include <cstdint>

namespace ctb::kit {

// Handles are opaque.  A window handle names a live window only while the
// window exists; the kit checks every handle it is given (IsWindow), so a
// stale handle is harmless.  Handles are never reused within one run.
struct HWND__;
struct HDC__;
struct HFONT__;
struct HBRUSH__;
struct HPEN__;
struct HBITMAP__;
struct HICON__;
struct HCURSOR__;
struct HMENU__;
struct HRGN__;

using HWND = HWND__*;
using HDC = HDC__*;
using HFONT = HFONT__*;
using HBRUSH = HBRUSH__*;
using HPEN = HPEN__*;
using HBITMAP = HBITMAP__*;
using HICON = HICON__*;
using HCURSOR = HCURSOR__*;
using HMENU = HMENU__*;
using HRGN = HRGN__*;
using HGDIOBJ = void*;

using UINT = std::uint32_t;
using DWORD = std::uint32_t;
using WORD = std::uint16_t;
using BYTE = std::uint8_t;
using BOOL = int;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using INT_PTR = std::intptr_t;

// red + 256 * green + 65536 * blue
using COLORREF = std::uint32_t;

constexpr COLORREF RGB(int r, int g, int b) {
    return COLORREF(r & 0xFF) | (COLORREF(g & 0xFF) << 8) | (COLORREF(b & 0xFF) << 16);
}
constexpr int GetRValue(COLORREF c) { return int(c & 0xFF); }
constexpr int GetGValue(COLORREF c) { return int((c >> 8) & 0xFF); }
constexpr int GetBValue(COLORREF c) { return int((c >> 16) & 0xFF); }

struct POINT {
    int x = 0;
    int y = 0;
    friend bool operator==(const POINT&, const POINT&) = default;
};

struct SIZE {
    int cx = 0;
    int cy = 0;
    friend bool operator==(const SIZE&, const SIZE&) = default;
};

// Right and bottom are exclusive, as on the platform the system was written for.
struct RECT {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    friend bool operator==(const RECT&, const RECT&) = default;
};

// Word helpers for packed message parameters.
constexpr WORD LOWORD(std::uintptr_t v) { return WORD(v & 0xFFFF); }
constexpr WORD HIWORD(std::uintptr_t v) { return WORD((v >> 16) & 0xFFFF); }
constexpr std::int16_t GET_X_LPARAM(LPARAM v) { return std::int16_t(v & 0xFFFF); }
constexpr std::int16_t GET_Y_LPARAM(LPARAM v) { return std::int16_t((v >> 16) & 0xFFFF); }
constexpr std::int16_t GET_WHEEL_DELTA_WPARAM(WPARAM v) { return std::int16_t((v >> 16) & 0xFFFF); }
constexpr LPARAM MAKELPARAM(int lo, int hi) {
    return LPARAM(std::uint32_t((lo & 0xFFFF) | (std::uint32_t(hi & 0xFFFF) << 16)));
}
constexpr WPARAM MAKEWPARAM(int lo, int hi) {
    return WPARAM(std::uint32_t((lo & 0xFFFF) | (std::uint32_t(hi & 0xFFFF) << 16)));
}
constexpr LRESULT MAKELRESULT(int lo, int hi) { return LRESULT(MAKELPARAM(lo, hi)); }

}  // namespace ctb::kit
