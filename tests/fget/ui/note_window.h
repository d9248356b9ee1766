// The plain window the formatted text control is tried in.
#pragma once

#include "core/window.h"
#include "kit/window.h"

namespace fget_test {

// A shown window "Note", in pixels.
inline ctb::core::WindowPtr noteWindow(int top, int left, int bottom, int right) {
    ctb::core::TWindow::NewArgs a;
    a.cTitle = "Note";
    a.lPixel = true;
    a.nTop = top;
    a.nLeft = left;
    a.nBottom = bottom;
    a.nRight = right;
    auto wnd = ctb::core::TWindow::New(a);
    ctb::kit::ShowWindow(wnd->hWnd, ctb::kit::SW_SHOW);
    return wnd;
}

}  // namespace fget_test
