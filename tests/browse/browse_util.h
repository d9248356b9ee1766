// Helpers of the browse tests: a parent window, a browse sized to show an
// exact number of rows.
#pragma once

#include <gtest/gtest.h>

#include "browse/wbrowse.h"
#include "kit/window.h"

namespace ctb::browse::testing {

inline core::WindowPtr parentWindow() {
    core::TWindow::NewArgs w;
    w.cTitle = "Lista";
    w.lPixel = true;
    w.nBottom = 400;
    w.nRight = 500;
    auto parent = core::TWindow::New(w);
    kit::ShowWindow(parent->hWnd, kit::SW_SHOWNORMAL);
    return parent;
}

// Makes the browse exactly `rows` data rows high and paints it.
inline void fitRows(TWBrowse& b, int rows) {
    int h = b.nRowHeight();
    kit::RECT w = b.GetRect(), c = b.GetCliRect();
    b.Move(std::nullopt, std::nullopt, 300, (rows + 1) * h + (w.bottom - w.top) - c.height() + h / 2);
    ASSERT_EQ(b.nRowCount(), rows);
    b.Display();
}

inline void destroy(const std::shared_ptr<core::TWindow>& w) {
    if (w && w->hWnd) kit::DestroyWindow(w->hWnd);
}

}  // namespace ctb::browse::testing
