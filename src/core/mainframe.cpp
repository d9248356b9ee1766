/*
 * Keeps the main frame in a function-local static that exists before first use and is replaced by
 * setMainFrame. Height comes from the MDI client window, width from the frame's client area; each
 * falls back when its window is missing.
 */
#include "core/mainframe.h"

#include "core/controls.h"

namespace ctb::core {

namespace {
std::shared_ptr<TMdiFrame>& frameSlot() {
    static std::shared_ptr<TMdiFrame> frame;
    return frame;
}
}  // namespace

std::shared_ptr<TMdiFrame> mainFrame() { return frameSlot(); }

void setMainFrame(std::shared_ptr<TMdiFrame> frame) { frameSlot() = std::move(frame); }

int mainClientHeight() {
    const auto& f = frameSlot();
    if (f && f->oWndClient && f->oWndClient->hWnd) return f->oWndClient->GetCliRect().height();
    return 600;
}

int mainClientWidth() {
    const auto& f = frameSlot();
    if (f && f->hWnd) return f->GetCliRect().width();
    return 1024;
}

}  // namespace ctb::core
