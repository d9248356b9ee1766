// The layout of the program's dialogs as they open: controls inside their
// window and their frames, captions that fit (measured with each control's
// font).  Each window is opened through the harness and measured while up;
// add a window by adding a row that opens it.
#include <gtest/gtest.h>

#include <functional>

#include "app/ui/configdlg.h"
#include "rt/clock.h"
#include "support/layout_check.h"
#include "support/temp_company.h"
#include "support/window_fixture.h"

using namespace ctb;
using namespace ctb::kit;

namespace {

class DialogLayout : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        company.emplace();
    }
    void TearDown() override {
        KitTest::TearDown();
        company.reset();
    }
    // Opens a modal window through `open`, measures it and closes it with Escape.
    std::vector<std::string> measured(const std::function<void()>& open) {
        std::vector<std::string> faults;
        harness->onDialog([&](HWND dlg) {
            faults = ctb::testing::layoutFaults(dlg);
            kt::pressKey(VK_ESCAPE);
        });
        open();
        return faults;
    }
    std::optional<ctb::testing::TempCompany> company;
};

TEST_F(DialogLayout, EveryListedDialogIsLaidOutInsideItsFrames) {
    struct Row {
        const char* what;
        std::function<void()> open;
    } rows[] = {
        {"Cambio Anno Contabile", [] { (void)app::CMB_DATA(); }},
    };
    for (const auto& r : rows) {
        for (const std::string& f : measured(r.open)) ADD_FAILURE() << r.what << ": " << f;
    }
}

}  // namespace
