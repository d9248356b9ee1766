// What a window draws when it paints once, recorded.
#pragma once

#include "kit/gdi.h"
#include "kit/gdi_record.h"
#include "kit/testing.h"
#include "kit/window.h"

namespace controls_test {

inline ctb::kit::DrawLog paintLog(ctb::kit::HWND h) {
    ctb::kit::DrawLog log;
    ctb::kit::RecordWindow(h, &log);
    ctb::kit::InvalidateRect(h, nullptr, true);
    ctb::kit::UpdateWindow(h);
    ctb::kit::testing::pump();
    ctb::kit::RecordWindow(h, nullptr);
    return log;
}

}  // namespace controls_test
