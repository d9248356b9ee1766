// Names the control classes share from the kit and the window core.
#pragma once

#include "core/controls.h"

namespace ctb::controls {

using kit::COLORREF;
using kit::HDC;
using kit::HWND;
using kit::LPARAM;
using kit::UINT;
using kit::WPARAM;
using core::TControl;
using core::TWindow;

}  // namespace ctb::controls
