// The record dialogs of the posting reasons and of the VAT codes laid out
// inside themselves: every control of every tab page lies within its page,
// so nothing is cut off at the right edge or hidden below the bottom (the
// credit column of the posting reason, the VAT code's description and its
// settlement check box).
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "accounts/ui/causali.h"
#include "accounts/ui/codiva.h"
#include "core/window.h"
#include "kit/messages.h"
#include "registers/regwindow.h"
#include "support/layout_check.h"
#include "support/seeded_company.h"

using namespace ctb;
using namespace ctb::kit;

namespace {

class DialogLayout : public ctb::testing::LayoutTest {
protected:
    void SetUp() override {
        LayoutTest::SetUp();
        company.emplace();
    }
    void TearDown() override {
        if (desc && desc->wnd()) DestroyWindow(desc->wnd()->hWnd);
        desc.reset();
        dbf::closeAll();
        LayoutTest::TearDown();
        company.reset();
    }
    // Opens the register with `browse`, then its new-record dialog with `get`;
    // returns what lies outside its parent (each of `labels` must be there).
    std::vector<std::string> check(const std::function<bool()>& browse,
                                   const std::function<bool(int, const registers::DescPtr&)>& get,
                                   const std::vector<std::string>& labels) {
        EXPECT_TRUE(browse());
        desc = registers::lastListWindow();
        EXPECT_TRUE(desc);
        return measured(
            [&] {
                if (desc) get(1, desc);
            },
            [&](HWND dlg) {
                for (const std::string& l : labels) EXPECT_TRUE(findChildByText(dlg, l)) << l;
            });
    }

    std::optional<ctb::testing::SeededCompany> company;
    registers::DescPtr desc;
};

TEST_F(DialogLayout, PostingReasonAndVatCodeDialogsKeepTheirControlsInside) {
    std::vector<std::string> bad =
        check(accounts::ui::reasonsWindow, accounts::ui::reasonDialog, {"A V E R E", "R I C A V I", "FORNITORE"});
    EXPECT_TRUE(bad.empty()) << ::testing::PrintToString(bad);
    bad = check(accounts::ui::vatCodesWindow, accounts::ui::vatCodeDialog, {"DESCRIZIONE", "Escludi dalla Liquidazione IVA"});
    EXPECT_TRUE(bad.empty()) << ::testing::PrintToString(bad);
}

}  // namespace
