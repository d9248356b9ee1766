#include <gtest/gtest.h>
#include "kit/window.h"
using namespace ctb::kit;
TEST(KitWindow, Smoke) {
    HWND h = CreateWindowEx(0, "EDIT", "abc", WS_VISIBLE, 0, 0, 100, 20, nullptr, 0);
    ASSERT_TRUE(h);
    EXPECT_EQ(GetWindowText(h), "abc");
}
