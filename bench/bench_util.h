// Helpers of the benchmark programs that show windows offscreen.
#pragma once

#include <cstdlib>
#include <filesystem>

#include "core/window.h"
#include "kit/window.h"

namespace ctb::bench {

// The offscreen platform (unless one is set) and a shown 800 x 600 window
// to put controls on.
inline core::WindowPtr offscreenParent() {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    core::TWindow::NewArgs w;
    w.lPixel = true;
    w.nBottom = 600;
    w.nRight = 800;
    auto parent = core::TWindow::New(w);
    kit::ShowWindow(parent->hWnd, kit::SW_SHOWNORMAL);
    return parent;
}

// The bench's folder: the argument when given, else one in the temporary
// folder; made when missing.
inline std::filesystem::path benchFolder(int argc, char** argv, int index, const char* name) {
    std::filesystem::path dir =
        argc > index ? std::filesystem::path(argv[index]) : std::filesystem::temp_directory_path() / name;
    std::filesystem::create_directories(dir);
    return dir;
}

}  // namespace ctb::bench
