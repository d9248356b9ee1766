// Helpers of the grid tests: a parent window, a grid over an array sized
// to show an exact number of rows.
#pragma once

#include <gtest/gtest.h>

#include <climits>
#include <map>

#include "grid/xbrowse.h"
#include "kit/gdi_record.h"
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

// What one paint of the grid draws.
inline kit::DrawLog paintLog(TXBrowse& b) {
    kit::DrawLog log;
    kit::RecordWindow(b.hWnd, &log);
    b.Display();
    kit::RecordWindow(b.hWnd, nullptr);
    return log;
}

// The pictures a paint drew with their left and right edges between left
// and right, by screen row from 0; the last one of a row (the current row
// is drawn again after the others).
inline std::map<int, kit::DrawRecord> picturesByRow(TXBrowse& b, const kit::DrawLog& log, int left = 0,
                                                    int right = INT_MAX) {
    std::map<int, kit::DrawRecord> rows;
    for (const auto& r : log.ofKind(kit::DrawRecord::Kind::Bitmap))
        if (r.rect.top >= b.HeaderHeight() && r.rect.left >= left && r.rect.right <= right)
            rows[(r.rect.top - b.HeaderHeight()) / b.nRowHeight] = r;
    return rows;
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
