// The layout of an open window as the user sees it, measured on the real
// controls: every control lies inside its parent's client area (a page, a
// dialog), a control that reaches into a group frame lies wholly inside it,
// and captions fit their controls (the text measured with the control's own
// font).  A list's column headings fit their columns (the part of a column
// the list shows, when it runs past the list's right edge), so none runs
// into the next one; a bar button's caption fits beside or under its
// picture.  `layoutFaults` answers one line per fault, empty when the
// window is sound; a test opens a window through the harness and checks it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "browse/wbrowse.h"
#include "controls/bar.h"
#include "core/kitctrls.h"
#include "core/resources.h"
#include "core/window.h"
#include "grid/xbrowse.h"
#include "grid/xbrwcol.h"
#include "kit/bitmap.h"
#include "kit/gdi.h"
#include "kit/messages.h"
#include "kit/testing.h"
#include "kit/window.h"
#include "support/window_fixture.h"

namespace ctb::testing {

namespace layout_detail {

inline std::string shownCaption(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&' && i + 1 < text.size()) ++i;   // the mnemonic mark, not drawn
        if (text[i] == '\t') break;
        out += text[i];
    }
    return out;
}

inline int captionWidth(kit::HWND h, const std::string& text) {
    kit::HDC dc = kit::GetDC(h);
    if (!dc) return 0;
    auto font = kit::HGDIOBJ(kit::SendMessage(h, kit::WM_GETFONT, 0, 0));
    kit::HGDIOBJ old = font ? kit::SelectObject(dc, font) : nullptr;
    const int w = kit::GetTextExtent(dc, text).cx;
    if (old) kit::SelectObject(dc, old);
    kit::ReleaseDC(h, dc);
    return w;
}

// The width of `text` in `font` (the window's own when none), measured on `h`.
inline int textWidth(kit::HWND h, const std::shared_ptr<core::TFont>& font, const std::string& text) {
    kit::HDC dc = kit::GetDC(h);
    if (!dc) return 0;
    kit::HGDIOBJ old = font && font->hFont ? kit::SelectObject(dc, kit::HGDIOBJ(font->hFont)) : nullptr;
    const int w = kit::GetTextExtent(dc, text).cx;
    if (old) kit::SelectObject(dc, old);
    kit::ReleaseDC(h, dc);
    return w;
}

// The lines of a heading or caption (CR LF between them).
inline std::string rtrimmed(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

inline std::vector<std::string> textLines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (true) {
        const size_t e = text.find("\r\n", start);
        out.push_back(text.substr(start, e == std::string::npos ? std::string::npos : e - start));
        if (e == std::string::npos) break;
        start = e + 2;
    }
    return out;
}

inline std::string name(kit::HWND h) {
    return kit::GetClassName(h) + " \"" + kit::GetWindowText(h) + "\"";
}

// Room a caption has inside its control, or -1 when it is not measured.
inline int captionRoom(kit::HWND h, int width) {
    const std::string cls = kit::GetClassName(h);
    const kit::DWORD style = kit::GetWindowStyle(h);
    if (cls == "BUTTON") {
        switch (style & kit::BS_TYPEMASK) {
        case kit::BS_GROUPBOX: return width - 12;
        case kit::BS_CHECKBOX:
        case kit::BS_AUTOCHECKBOX:
        case kit::BS_RADIOBUTTON:
        case kit::BS_AUTORADIOBUTTON: return width - 18;
        default: return width - 4;
        }
    }
    if (cls == "STATIC") return width;
    return -1;
}

// A label that wraps (a STATIC of the left, centred or right kind) and is
// tall enough for more than one line holds its caption when the caption,
// wrapped a word at a time at the label's width, takes no more lines than
// the label's height holds in its font.
inline bool fitsWrapped(kit::HWND h, const std::string& caption, const kit::RECT& r) {
    if (kit::GetClassName(h) != "STATIC") return false;
    const kit::DWORD type = kit::GetWindowStyle(h) & kit::SS_TYPEMASK;
    if (type != kit::SS_LEFT && type != kit::SS_CENTER && type != kit::SS_RIGHT) return false;
    kit::HDC dc = kit::GetDC(h);
    if (!dc) return false;
    auto font = kit::HGDIOBJ(kit::SendMessage(h, kit::WM_GETFONT, 0, 0));
    kit::HGDIOBJ old = font ? kit::SelectObject(dc, font) : nullptr;
    kit::TEXTMETRIC tm{};
    kit::GetTextMetrics(dc, &tm);
    const int lineH = std::max(1, int(tm.tmHeight + tm.tmExternalLeading));
    const int width = r.right - r.left, space = kit::GetTextExtent(dc, " ").cx;
    int lines = 1, used = 0;
    bool fits = true;
    size_t at = 0;
    while (at < caption.size()) {
        const size_t end = std::min(caption.find(' ', at), caption.size());
        if (end > at) {
            const int w = kit::GetTextExtent(dc, std::string_view(caption).substr(at, end - at)).cx;
            if (w > width) fits = false;   // a word wider than the label is cut
            if (used > 0 && used + space + w > width) {
                ++lines;
                used = w;
            } else {
                used += (used > 0 ? space : 0) + w;
            }
        }
        at = end + 1;
    }
    if (old) kit::SelectObject(dc, old);
    kit::ReleaseDC(h, dc);
    return fits && lines > 1 && lines * lineH <= r.bottom - r.top;
}

// The headings of a list: each column from the first shown is painted
// from its left edge, 2 pixels inside on either side, the last one to the
// list's right edge; a column the right edge cuts shows its heading in the
// part left, and the columns past the edge are reached by scrolling.
inline void checkHeadings(kit::HWND h, browse::TWBrowse& b, std::vector<std::string>& out) {
    const int right = b.GetCliRect().width();
    int x = 0;
    for (size_t c = size_t(std::max(b.nColPos, 1)); c <= b.aHeaders.size() && x < right; ++c) {
        const int w = c <= b.aColSizes.size() ? b.aColSizes[c - 1] : 80;
        const int end = c == b.aHeaders.size() ? right : std::min(x + w, right);
        const std::string& head = b.aHeaders[c - 1];
        const int need = textWidth(h, b.oFont, head), room = end - x - 4;
        if (!head.empty() && need > room)
            out.push_back(name(h) + " heading \"" + head + "\" does not fit its column (" + std::to_string(need) +
                          " pixels in " + std::to_string(room) + ")");
        x += w;
    }
}

inline void checkHeadings(kit::HWND h, grid::TXBrowse& b, std::vector<std::string>& out) {
    if (!b.lHeader) return;
    for (int i : b.aDisplay) {
        if (i < 1 || size_t(i) > b.aCols.size()) continue;
        auto& col = *b.aCols[size_t(i - 1)];
        if (col.lHide) continue;
        auto font = col.oHeaderFont ? col.oHeaderFont : b.oFont;
        const int room = col.nWidth - 6 - (col.cOrder == "A" || col.cOrder == "D" ? 21 : 0);
        for (const std::string& line : textLines(col.cHeader)) {
            const int need = textWidth(h, font, line);
            if (!line.empty() && need > room)
                out.push_back(name(h) + " heading \"" + line + "\" does not fit its column (" +
                              std::to_string(need) + " pixels in " + std::to_string(room) + ")");
        }
    }
}

// A list whose columns together are wider than the list shows a
// horizontal scroll bar, so that the columns past its right edge are seen
// to be there and reached by the mouse as well as by the keys.  A list of
// one column shows it from its start to the list's edge (nothing to
// scroll).  A grid built without a horizontal bar shows every column whole
// beside its vertical bar.
inline void checkColumnSum(kit::HWND h, int columns, int width, std::vector<std::string>& out) {
    if (columns > width && !kit::testing::scrollBarShown(h, kit::SB_HORZ))
        out.push_back(name(h) + " has columns " + std::to_string(columns) + " pixels wide in " +
                      std::to_string(width) + " and no horizontal scroll bar");
}

inline void checkColumnSum(kit::HWND h, browse::TWBrowse& b, std::vector<std::string>& out) {
    if (b.aHeaders.size() < 2) return;
    int sum = 0;
    for (size_t c = 0; c < b.aHeaders.size(); ++c) sum += c < b.aColSizes.size() ? b.aColSizes[c] : 80;
    checkColumnSum(h, sum, b.GetCliRect().width(), out);
}

inline void checkColumnSum(kit::HWND h, grid::TXBrowse& b, std::vector<std::string>& out) {
    int sum = b.lRecordSelector ? b.nRecSelWidth : 0;
    for (const auto& col : b.aCols)
        if (col && !col->lHide) sum += col->nWidth + 2;
    const int width = b.GetCliRect().width();
    if (b.lHScroll) return checkColumnSum(h, sum, width, out);
    if (sum > width)
        out.push_back(name(h) + " has columns " + std::to_string(sum) + " pixels wide in " + std::to_string(width) +
                      " and no horizontal scroll bar: the last ones are cut");
}

// A bar button's caption: beside its picture (left or right of it) or
// under or over it, each word on a line of the button's width.  The bar's
// font is the one painted when the bar has one.
inline void checkCaption(kit::HWND h, controls::TBtnBmp& b, std::vector<std::string>& out) {
    if (b.cCaption.empty() || b.cCaption == "...") return;
    std::shared_ptr<core::TFont> font = b.oWnd && b.oWnd->oFont ? b.oWnd->oFont : b.oFont;
    if (b.oWnd && (!font || font->cFaceName != "Tahoma")) font = core::TFont::New("Tahoma", 0, 11);
    kit::RECT r = b.GetCliRect();
    const int w = r.width();
    int capW = 0;
    for (const std::string& line : textLines(b.cCaption)) capW = std::max(capW, textWidth(h, font, rtrimmed(line)));
    const kit::SIZE bmp = b.hBitmap[0] ? kit::BitmapSize(b.hBitmap[0]) : kit::SIZE{0, 0};
    const int popup = b.hasPopup() ? 12 : 0;
    int room = w - 12 - popup;
    if (b.nLayout == 2 && bmp.cx && !b.lAdjust) {
        const int picLeft = w / 2 - (int(bmp.cx) + capW) / 2 + 4;
        room = w - 6 - popup - (picLeft + int(bmp.cx) + 4);
    } else if (b.nLayout == 4 && bmp.cx && !b.lAdjust) {
        const int picLeft = w / 2 - int(bmp.cx) / 2 + capW / 2 - 4;
        room = picLeft - 4 - 6;
    }
    if (b.nLayout == 1 || b.nLayout == 3) {
        // Wrapped at the button's width: each word must fit a line.
        std::string word;
        for (char ch : b.cCaption + " ") {
            if (ch != ' ' && ch != '\r' && ch != '\n') {
                word += ch;
                continue;
            }
            if (!word.empty() && textWidth(h, font, word) > room)
                out.push_back(name(h) + " clips the word \"" + word + "\" of its caption (" +
                              std::to_string(textWidth(h, font, word)) + " pixels in " + std::to_string(room) + ")");
            word.clear();
        }
        return;
    }
    if (capW > room)
        out.push_back(name(h) + " clips its caption \"" + b.cCaption + "\" (" + std::to_string(capW) +
                      " pixels in " + std::to_string(room) + ")");
}

inline void check(kit::HWND parent, std::vector<std::string>& out) {
    kit::RECT client{};
    kit::GetClientRect(parent, &client);
    kit::POINT origin{0, 0};
    kit::ClientToScreen(parent, &origin);
    // A folder page is drawn with the folder's frame at its edges: what is
    // on it keeps inside the frame's line.
    const kit::HWND holder = kit::GetParent(parent);
    const bool page = holder && dynamic_cast<core::TFolder*>(core::OWNDFROMHWND(holder).get());
    const int inset = page ? 2 : -1;
    const auto kids = kit::GetChildren(parent);
    std::vector<std::pair<kit::HWND, kit::RECT>> frames;
    for (kit::HWND c : kids) {
        if (!kit::IsWindowVisible(c)) continue;
        kit::RECT r{};
        kit::GetWindowRect(c, &r);
        if (kit::GetClassName(c) == "BUTTON" && (kit::GetWindowStyle(c) & kit::BS_TYPEMASK) == kit::BS_GROUPBOX)
            frames.push_back({c, r});
    }
    for (kit::HWND c : kids) {
        if (!kit::IsWindowVisible(c)) continue;
        kit::RECT r{};
        kit::GetWindowRect(c, &r);
        const int left = r.left - origin.x, top = r.top - origin.y, right = r.right - origin.x,
                  bottom = r.bottom - origin.y;
        // Elsewhere a pixel over is a border shared with the edge (the buttons of a bar).
        if (left < inset || top < inset || right > client.width() - inset || bottom > client.height() - inset)
            out.push_back(name(c) + (page ? " runs over its page's frame (" : " passes its window's edge (") +
                          std::to_string(left) + "," + std::to_string(top) +
                          "-" + std::to_string(right) + "," + std::to_string(bottom) + " in " +
                          std::to_string(client.width()) + "x" + std::to_string(client.height()) + ")");
        for (const auto& [f, fr] : frames) {
            if (f == c) continue;
            const bool meets = r.left < fr.right && fr.left < r.right && r.top < fr.bottom && fr.top < r.bottom;
            const bool inside = r.left >= fr.left && r.right <= fr.right && r.top >= fr.top && r.bottom <= fr.bottom;
            const bool holds = r.left <= fr.left && r.right >= fr.right && r.top <= fr.top && r.bottom >= fr.bottom;
            if (meets && !inside && !holds) out.push_back(name(c) + " spills over the frame " + name(f));
        }
        core::WindowPtr obj = core::OWNDFROMHWND(c);
        if (auto* brw = dynamic_cast<browse::TWBrowse*>(obj.get())) {
            checkHeadings(c, *brw, out);
            checkColumnSum(c, *brw, out);
        }
        if (auto* grd = dynamic_cast<grid::TXBrowse*>(obj.get())) {
            checkHeadings(c, *grd, out);
            checkColumnSum(c, *grd, out);
        }
        auto* btn = dynamic_cast<controls::TBtnBmp*>(obj.get());
        if (btn) checkCaption(c, *btn, out);
        const std::string caption = shownCaption(kit::GetWindowText(c));
        const int room = btn ? -1 : captionRoom(c, r.right - r.left);
        if (room >= 0 && !caption.empty()) {
            const int need = captionWidth(c, caption);
            if (need > room && !fitsWrapped(c, caption, r))
                out.push_back(name(c) + " clips its caption (" + std::to_string(need) + " pixels in " +
                              std::to_string(room) + ")");
        }
        check(c, out);
    }
}

}  // namespace layout_detail

// Every window under `parent` whose rectangle leaves its parent's, with its class, text and overhang.
inline std::vector<std::string> outside(kit::HWND parent) {
    std::vector<std::string> out;
    kit::RECT p;
    kit::GetWindowRect(parent, &p);
    for (kit::HWND c = kit::GetWindow(parent, kit::GW_CHILD); c; c = kit::GetWindow(c, kit::GW_HWNDNEXT)) {
        kit::RECT r;
        kit::GetWindowRect(c, &r);
        if (r.left < p.left || r.top < p.top || r.right > p.right || r.bottom > p.bottom)
            out.push_back(kit::GetClassName(c) + " '" + kit::GetWindowText(c) + "' overhangs left/top/right/bottom by " +
                          std::to_string(p.left - r.left) + "/" + std::to_string(p.top - r.top) + "/" +
                          std::to_string(r.right - p.right) + "/" + std::to_string(r.bottom - p.bottom));
        for (std::string& s : outside(c)) out.push_back(std::move(s));
    }
    return out;
}

// The captions of group frames: each caption is drawn on the frame's top
// edge, from 8 pixels in, as wide and high as its text in the frame's font.
// Another control lying over that band covers it (or is covered by it).
inline void checkGroupCaptions(kit::HWND parent, std::vector<std::string>& out) {
    const auto kids = kit::GetChildren(parent);
    for (kit::HWND f : kids) {
        if (!kit::IsWindowVisible(f)) continue;
        const bool frame = kit::GetClassName(f) == "BUTTON" &&
                           (kit::GetWindowStyle(f) & kit::BS_TYPEMASK) == kit::BS_GROUPBOX;
        if (!frame) {
            checkGroupCaptions(f, out);
            continue;
        }
        const std::string caption = layout_detail::shownCaption(kit::GetWindowText(f));
        if (caption.empty()) continue;
        kit::HDC dc = kit::GetDC(f);
        if (!dc) continue;
        auto font = kit::HGDIOBJ(kit::SendMessage(f, kit::WM_GETFONT, 0, 0));
        kit::HGDIOBJ old = font ? kit::SelectObject(dc, font) : nullptr;
        const kit::SIZE size = kit::GetTextExtent(dc, caption);
        if (old) kit::SelectObject(dc, old);
        kit::ReleaseDC(f, dc);
        kit::RECT fr{};
        kit::GetWindowRect(f, &fr);
        const kit::RECT band{fr.left + 8, fr.top, fr.left + 8 + int(size.cx) + 4, fr.top + int(size.cy)};
        if (band.bottom >= fr.bottom)
            out.push_back(layout_detail::name(f) + " is lower than its caption (" + std::to_string(fr.bottom - fr.top) +
                          " pixels for " + std::to_string(size.cy) + ")");
        for (kit::HWND c : kids) {
            if (c == f || !kit::IsWindowVisible(c)) continue;
            kit::RECT r{};
            kit::GetWindowRect(c, &r);
            const bool holds = r.left <= fr.left && r.right >= fr.right && r.top <= fr.top && r.bottom >= fr.bottom;
            if (holds) continue;
            if (r.left < band.right && band.left < r.right && r.top < band.bottom && band.top < r.bottom)
                out.push_back(layout_detail::name(c) + " lies over the caption of " + layout_detail::name(f) + " (" +
                              std::to_string(band.bottom - r.top) + " pixels)");
        }
    }
}

// The items of a drop-down list shown whole in its field: the longest item
// in the list's font, beside the arrow button (20 pixels) and the margins.
inline void checkComboItems(kit::HWND parent, std::vector<std::string>& out) {
    for (kit::HWND c : kit::GetChildren(parent)) {
        if (!kit::IsWindowVisible(c)) continue;
        if (kit::GetClassName(c) != "COMBOBOX") {
            checkComboItems(c, out);
            continue;
        }
        kit::RECT r{};
        kit::GetWindowRect(c, &r);
        const int room = r.right - r.left - 20 - 8;
        const int n = int(kit::SendMessage(c, kit::CB_GETCOUNT, 0, 0));
        for (int i = 0; i < n; ++i) {
            std::string item;
            kit::SendMessage(c, kit::CB_GETLBTEXT, kit::WPARAM(i), kit::LPARAM(&item));
            const int need = layout_detail::captionWidth(c, item);
            if (need > room)
                out.push_back(layout_detail::name(c) + " cuts its item \"" + item + "\" (" + std::to_string(need) +
                              " pixels in " + std::to_string(room) + ")");
        }
    }
}

inline std::vector<std::string> groupCaptionFaults(kit::HWND window) {
    std::vector<std::string> out;
    checkGroupCaptions(window, out);
    checkComboItems(window, out);
    return out;
}

inline std::vector<std::string> layoutFaults(kit::HWND window) {
    std::vector<std::string> out;
    layout_detail::check(window, out);
    return out;
}

// The fixture of the layout tests: a modal window opened through the
// harness is measured while up and closed with Escape.
class LayoutTest : public KitTest {
protected:
    // The faults of the dialog `open` shows (each prefixed by its title).
    // `also` looks at the dialog before it closes.
    std::vector<std::string> measured(const std::function<void()>& open,
                                      const std::function<void(kit::HWND)>& also = {}) {
        std::vector<std::string> faults;
        harness->onDialog([&faults, &also](kit::HWND dlg) {
            if (also) also(dlg);
            for (std::string& f : layoutFaults(dlg)) faults.push_back(kit::GetWindowText(dlg) + ": " + f);
            kt::pressKey(kit::VK_ESCAPE);
        });
        open();
        return faults;
    }
};

}  // namespace ctb::testing
