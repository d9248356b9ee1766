// The layout of an open window as the user sees it, measured on the real
// controls: every control lies inside its parent's client area (a page, a
// dialog), a control that reaches into a group frame lies wholly inside it,
// and captions fit their controls (the text measured with the control's own
// font).  `layoutFaults` answers one line per fault, empty when the window
// is sound; a test opens a window through the harness and checks it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "kit/gdi.h"
#include "kit/messages.h"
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

inline void check(kit::HWND parent, std::vector<std::string>& out) {
    kit::RECT client{};
    kit::GetClientRect(parent, &client);
    kit::POINT origin{0, 0};
    kit::ClientToScreen(parent, &origin);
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
        // A pixel over is a border shared with the edge (the buttons of a bar).
        if (left < -1 || top < -1 || right > client.width() + 1 || bottom > client.height() + 1)
            out.push_back(name(c) + " passes its window's edge (" + std::to_string(left) + "," + std::to_string(top) +
                          "-" + std::to_string(right) + "," + std::to_string(bottom) + " in " +
                          std::to_string(client.width()) + "x" + std::to_string(client.height()) + ")");
        for (const auto& [f, fr] : frames) {
            if (f == c) continue;
            const bool meets = r.left < fr.right && fr.left < r.right && r.top < fr.bottom && fr.top < r.bottom;
            const bool inside = r.left >= fr.left && r.right <= fr.right && r.top >= fr.top && r.bottom <= fr.bottom;
            const bool holds = r.left <= fr.left && r.right >= fr.right && r.top <= fr.top && r.bottom >= fr.bottom;
            if (meets && !inside && !holds) out.push_back(name(c) + " spills over the frame " + name(f));
        }
        const std::string caption = shownCaption(kit::GetWindowText(c));
        const int room = captionRoom(c, r.right - r.left);
        if (room >= 0 && !caption.empty()) {
            const int need = captionWidth(c, caption);
            if (need > room)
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
