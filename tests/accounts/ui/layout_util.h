// A layout check of the dialogs' tests: the controls that leave their parent.
#pragma once

#include <string>
#include <vector>

#include "kit/window.h"

namespace ctb::testing {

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

}  // namespace ctb::testing
