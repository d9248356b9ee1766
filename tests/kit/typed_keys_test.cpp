// Typed characters reach a window as the keys they are typed with: shifted
// punctuation never arrives as a navigation key.
#include <gtest/gtest.h>

#include <vector>

#include "kit/testing.h"
#include "kit/window.h"

using namespace ctb::kit;
namespace kt = ctb::kit::testing;

TEST(TypedKeys, PunctuationIsNeverANavigationKey) {
    // These are static because the procedure below captures nothing; they are cleared first
    // because statics keep their contents across runs in one process.
    static std::vector<WPARAM> downs;
    static std::string chars;
    downs.clear();
    chars.clear();
    WindowClass cls;
    cls.name = "TypedKeysProbe";
    cls.proc = makeWndProc([](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m == WM_KEYDOWN) downs.push_back(w);
        if (m == WM_CHAR) chars += char(w);
        return DefWindowProc(h, m, w, l);
    });
    RegisterClass(cls);
    HWND h = CreateWindowEx(0, "TypedKeysProbe", "probe", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 200, 100,
                            nullptr, 0);
    ASSERT_TRUE(h);
    SetFocus(h);
    // Each of these characters shares its code with a virtual key: '!' is 0x21, as is VK_PRIOR,
    // and '%' is 0x25, as is VK_LEFT. A typist that sent the character code as the key code would
    // be caught by the loop below.
    const std::string typed = "!\"#$%&'()-.:?@_{|}~";
    kt::typeText(typed, h);
    EXPECT_EQ(chars, typed);
    for (WPARAM vk : downs)
        for (UINT nav : {VK_PRIOR, VK_NEXT, VK_END, VK_HOME, VK_LEFT, VK_UP, VK_RIGHT, VK_DOWN, VK_INSERT, VK_DELETE})
            EXPECT_NE(vk, nav) << "a typed character arrived as navigation key " << nav;
    DestroyWindow(h);
}
