// The window part of the test helpers (links the kit): a fixture that runs
// every GUI test under the kit's harness and destroys the windows a test
// kept, also when an assertion ended the test early.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kit/dialog.h"
#include "kit/msgbox.h"
#include "kit/testing.h"
#include "kit/window.h"

namespace kt = ctb::kit::testing;

// Every GUI test runs with the harness; a box or dialog nobody scripted fails it.
class KitTest : public ::testing::Test {
protected:
    void SetUp() override {
        harness = std::make_unique<kt::Harness>([](const std::string& s) { ADD_FAILURE() << s; });
    }
    void TearDown() override {
        for (auto h : created)
            if (ctb::kit::IsWindow(h)) ctb::kit::DestroyWindow(h);
        kt::pump();
        EXPECT_EQ(harness->pending(), 0u) << "scripted answers left unused";
        harness.reset();
    }
    ctb::kit::HWND keep(ctb::kit::HWND h) {
        created.push_back(h);
        return h;
    }
    std::unique_ptr<kt::Harness> harness;
    std::vector<ctb::kit::HWND> created;
};

// The first window under `parent` (children, their children ...) whose
// text is `text`; nullptr when none.
inline ctb::kit::HWND findChildByText(ctb::kit::HWND parent, const std::string& text) {
    using namespace ctb::kit;
    for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        if (GetWindowText(c) == text) return c;
        if (HWND in = findChildByText(c, text)) return in;
    }
    return nullptr;
}

// Clicks the button (or any window) with that text under `parent`.
inline bool clickChild(ctb::kit::HWND parent, const std::string& text) {
    ctb::kit::HWND h = findChildByText(parent, text);
    if (!h) return false;
    kt::click(h, 4, 4);
    return true;
}

// A log of the messages a procedure saw.
struct MsgLog {
    std::vector<std::string> lines;
    void add(const std::string& s) { lines.push_back(s); }
    std::string joined() const {
        std::string r;
        for (auto& l : lines) r += (r.empty() ? "" : " ") + l;
        return r;
    }
};
