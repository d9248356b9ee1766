// Helpers shared by the benchmark programs: timing, memory, failures, the
// recording printer, windows shown offscreen.
#pragma once

#include <errno.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "core/window.h"
#include "kit/printer.h"
#include "kit/window.h"

namespace ctb::bench {

using Clock = std::chrono::steady_clock;

// Seconds since `t0`.
inline double since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }
// Processor time of the process so far (seconds): what a loaded machine
// disturbs less than the clock.
inline double cpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// The best time of `rounds` runs of `fn`, seconds.
inline double best(const std::function<void()>& fn, int rounds = 5) {
    double b = 1e9;
    for (int k = 0; k < rounds; ++k) {
        auto t0 = Clock::now();
        fn();
        b = std::min(b, since(t0));
    }
    return b;
}

// Resident memory now and at its peak, kB.
inline long rssKb() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}
inline long peakKb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// Stops the benchmark with "<program>: <what> failed" unless `ok`.
inline void need(bool ok, const std::string& what) {
    if (ok) return;
    std::fprintf(stderr, "%s: %s failed\n", program_invocation_short_name, what.c_str());
    std::exit(1);
}

// The offscreen platform (unless one is set), the application, and a
// recording printer "Bench" at 600 dpi with 100-dot unprintable margins as
// the only one installed.
inline void installBenchPrinter() {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    kit::InitApplication();
    kit::FakePrinter fp;
    fp.name = "Bench";
    fp.dpiX = fp.dpiY = 600;
    fp.offsetX = fp.offsetY = 100;
    kit::InstallFakePrinters({fp});
}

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

// The first window below `parent` (at any depth) whose text is `text`.
inline kit::HWND childWithText(kit::HWND parent, const std::string& text) {
    for (kit::HWND c = kit::GetWindow(parent, kit::GW_CHILD); c; c = kit::GetWindow(c, kit::GW_HWNDNEXT)) {
        if (kit::GetWindowText(c) == text) return c;
        if (kit::HWND in = childWithText(c, text)) return in;
    }
    return nullptr;
}

}  // namespace ctb::bench
