// Helpers of the grid tests: a parent window, a grid over an array sized
// to show an exact number of rows.
#pragma once

#include <gtest/gtest.h>

#include "grid/xbrowse.h"
#include "kit/window.h"

namespace ctb::grid::testing {

inline core::WindowPtr parentWindow() {
    core::TWindow::NewArgs w;
    w.cTitle = "Griglia";
    w.lPixel = true;
    w.nBottom = 500;
    w.nRight = 700;
    auto parent = core::TWindow::New(w);
    kit::ShowWindow(parent->hWnd, kit::SW_SHOWNORMAL);
    return parent;
}

// Rows {"R<i>", i, "x<i mod 3>"} for i = 1..n.
inline std::shared_ptr<Array> rowsOf(long n) {
    auto data = std::make_shared<Array>();
    for (long i = 1; i <= n; ++i)
        data->push_back(Value(Array{Value("R" + std::to_string(i)), Value(i), Value("x" + std::to_string(i % 3))}));
    return data;
}

// Client height for exactly `rows` data rows (plus half a row).
inline int heightFor(TXBrowse& b, int rows) {
    return b.HeaderHeight() + b.FooterHeight() + rows * b.nRowHeight + b.nRowHeight / 2;
}

// Makes the grid's client area exactly that size.
inline void sizeClient(TXBrowse& b, int width, int height) {
    kit::RECT w = b.GetRect(), c = b.GetCliRect();
    b.Move(std::nullopt, std::nullopt, width + (w.right - w.left) - c.width(), height + (w.bottom - w.top) - c.height());
}

inline void destroy(const std::shared_ptr<core::TWindow>& w) {
    if (w && w->hWnd) kit::DestroyWindow(w->hWnd);
}

// A fixture with a parent window and the grid under test, both destroyed
// at the end.
class GridFixture : public ::testing::Test {
protected:
    void SetUp() override { parent = parentWindow(); }
    void TearDown() override {
        destroy(b);
        destroy(parent);
    }
    core::WindowPtr parent;
    std::shared_ptr<TXBrowse> b;
};

}  // namespace ctb::grid::testing
