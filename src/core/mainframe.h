// The program's main window, handed by the window layer that builds it to
// the windows that open inside it or size themselves on it (no lookup by a
// global name).  Null before the frame is built and in programs without one.
#pragma once

#include <memory>

namespace ctb::core {

class TMdiFrame;

std::shared_ptr<TMdiFrame> mainFrame();
void setMainFrame(std::shared_ptr<TMdiFrame> frame);
// The height of the frame's MDI area, 600 without one.
int mainClientHeight();
// The width of the frame's client area, 1024 without one.
int mainClientWidth();

}  // namespace ctb::core
