// Window drawing through the recording context, the gradient band of the
// error dialog, and the layered look.
#include <gtest/gtest.h>

#include "core/errordlg.h"
#include "core/resources.h"
#include "core/window.h"
#include "kit/gdi.h"
#include "kit/gdi_record.h"
#include "kit/window.h"

using namespace ctb;
using namespace ctb::core;

namespace {
// Creates a 300 by 200 top-level window sized in pixels and shows it. The caller destroys it.
WindowPtr shown() {
    TWindow::NewArgs a;
    a.lPixel = true;
    a.nBottom = 200;
    a.nRight = 300;
    auto w = TWindow::New(a);
    kit::ShowWindow(w->hWnd, kit::SW_SHOWNORMAL);
    return w;
}
}  // namespace

// Coordinates are given row first and recorded as x, y. Say(10, 20) lands at {20, 10}. Box(5, 6,
// 50, 60) becomes the rectangle {6, 5, 61, 51}, with right and bottom one past the end. Circle(10,
// 10, 20) becomes the ellipse box {10, 10, 30, 30}.
TEST(WindowDraw, SayBoxLineAndCircle) {
    auto w = shown();
    kit::DrawLog log;
    kit::RecordWindow(w->hWnd, &log);
    w->nClrText = kit::RGB(0, 0, 128);
    // The decimal keeps its trailing zero when drawn, so the text to look for is "12.50".
    w->Say(10, 20, Value::number(*Decimal::parse("12.50")), {}, {}, nullptr, true, true);
    w->Box(5, 6, 50, 60);
    w->Line(1, 2, 30, 40);
    w->Circle(10, 10, 20);
    kit::RecordWindow(w->hWnd, nullptr);
    const kit::DrawRecord* t = log.findText("12.50");
    ASSERT_NE(t, nullptr) << "texts drawn: " << log.texts().size();
    EXPECT_EQ(t->pos, (kit::POINT{20, 10}));
    EXPECT_EQ(t->color, kit::RGB(0, 0, 128));
    EXPECT_EQ(t->bkMode, kit::TRANSPARENT);
    auto rects = log.ofKind(kit::DrawRecord::Kind::Rectangle);
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0].rect, (kit::RECT{6, 5, 61, 51}));
    auto lines = log.ofKind(kit::DrawRecord::Kind::Line);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].points.front(), (kit::POINT{2, 1}));
    EXPECT_EQ(lines[0].points.back(), (kit::POINT{40, 30}));
    auto ellipses = log.ofKind(kit::DrawRecord::Kind::Ellipse);
    ASSERT_EQ(ellipses.size(), 1u);
    EXPECT_EQ(ellipses[0].rect, (kit::RECT{10, 10, 30, 30}));
    EXPECT_EQ(w->nPaintCount, 0);   // every call gave its context back
    kit::DestroyWindow(w->hWnd);
}

// A rectangle 10 pixels tall, from 1 to 11, is filled in 10 one-pixel bands. Red steps 100 / 10 =
// 10 per band, so the first band is already 10 and the last is 100.
TEST(WindowDraw, DegradePaintsOneBandPerPixel) {
    kit::DrawLog log;
    kit::HDC dc = kit::CreateRecordingDC(&log, 100, 100);
    DEGRADE(dc, kit::RECT{1, 1, 50, 11}, kit::RGB(0, 0, 0), kit::RGB(100, 0, 0));
    auto fills = log.ofKind(kit::DrawRecord::Kind::Fill);
    ASSERT_EQ(fills.size(), 10u);
    EXPECT_EQ(fills[0].rect, (kit::RECT{1, 1, 50, 2}));
    EXPECT_EQ(fills[0].brush.lbColor, kit::RGB(10, 0, 0));
    EXPECT_EQ(fills[9].brush.lbColor, kit::RGB(100, 0, 0));
    kit::DeleteDC(dc);
}

TEST(WindowDraw, AlphaLevelOnTopWindowsOnly) {
    auto w = shown();
    // A level of 300 is clamped to 255 and sets flags 2. Setting a colour key masks 0x1FF00FF down
    // to 0xFF00FF and gives flags 1. Clearing both values removes the layered style.
    w->hAlphaLevel = Value(300);
    w->SetAlphaLevel();
    EXPECT_TRUE(kit::GetWindowExStyle(w->hWnd) & kit::WS_EX_LAYERED);
    EXPECT_EQ(w->layered_.level, 255);
    EXPECT_EQ(w->layered_.flags, 2);
    w->hAlphaColor = Value(int64_t(0x1FF00FF));
    w->SetAlphaLevel();
    EXPECT_EQ(w->layered_.colour, 0xFF00FFu);
    EXPECT_EQ(w->layered_.flags, 1);
    w->hAlphaLevel = Value();
    w->hAlphaColor = Value();
    w->SetAlphaLevel();
    EXPECT_FALSE(kit::GetWindowExStyle(w->hWnd) & kit::WS_EX_LAYERED);

    TWindow::NewArgs a;
    a.lPixel = true;
    a.nBottom = 20;
    a.nRight = 20;
    a.oWnd = w.get();
    // A child window ignores the alpha level: it gets no layered style, and its layered state
    // stays off.
    auto child = TWindow::New(a);
    child->hAlphaLevel = Value(100);
    child->SetAlphaLevel();
    EXPECT_FALSE(kit::GetWindowExStyle(child->hWnd) & kit::WS_EX_LAYERED);
    EXPECT_FALSE(child->layered_.on);
    kit::DestroyWindow(w->hWnd);
}
