// The error dialog driven as a user would: each button by a click, the
// focus moved by Tab and kept across repaints, the log shown by the program
// itself when no outside viewer opens it.
#include <gtest/gtest.h>

#include "core/errordlg.h"
#include "core/errorsys.h"
#include "kit/testing.h"
#include "kit/window.h"

using namespace ctb;
using namespace ctb::core;
namespace kt = ctb::kit::testing;

namespace {

kit::HWND childWithText(kit::HWND dlg, const std::string& text) {
    for (kit::HWND c : kit::GetChildren(dlg))
        if (kit::GetWindowText(c) == text) return c;
    return nullptr;
}

ErrorDialogRequest request() {
    ErrorDialogRequest r;
    r.title = "Contabilita'";
    r.text = "Error BASE/1081  Argument error: +\r\n";
    r.canRetry = true;
    r.canDefault = true;
    r.logPath = "/nessuna/cartella/Errore.log";
    r.report = "Contabilita'\r\n-------------\r\ndescrizione errore\r\n\x1A";
    return r;
}

}  // namespace

// A click on a choice the error does not allow changes nothing: the dialog
// stays until TERMINA.
TEST(ErrorDialog, ADisabledChoiceIsNotTaken) {
    kt::Harness h([](const std::string& s) { ADD_FAILURE() << s; });
    for (const char* button : {kBtnRetry, kBtnDefault}) {
        auto req = request();
        req.canRetry = req.canDefault = false;
        bool stayed = false;
        h.onDialog([&](kit::HWND dlg) {
            kit::HWND b = childWithText(dlg, button);
            ASSERT_NE(b, nullptr) << button;
            EXPECT_FALSE(kit::IsWindowEnabled(b));
            kt::click(b, 5, 5);
            stayed = kit::IsWindow(dlg);
            kt::click(childWithText(dlg, kBtnQuit), 5, 5);
        });
        EXPECT_EQ(showErrorDialog(req), ErrorChoice::None) << button;
        EXPECT_TRUE(stayed) << button;
    }
}

TEST(ErrorDialog, TabMovesTheFocusAndTheLogIsShownWithoutAViewer) {
    kt::Harness h([](const std::string& s) { ADD_FAILURE() << s; });
    std::vector<std::string> opened;
    auto oldOpen = setOpenFileFunction([&opened](const std::string& p) {
        opened.push_back(p);
        return false;   // no program on this desktop opens it
    });
    std::string viewerCaption, viewerText;
    bool stillOpen = false;
    h.onDialog([&](kit::HWND dlg) {
        kit::HWND quit = childWithText(dlg, kBtnQuit);
        EXPECT_EQ(kit::GetFocus(), quit);
        kt::pressKey(kit::VK_TAB);
        kit::HWND moved = kit::GetFocus();
        EXPECT_NE(moved, quit);
        kit::InvalidateRect(dlg, nullptr, true);
        kit::UpdateWindow(dlg);
        kt::pump();
        EXPECT_EQ(kit::GetFocus(), moved) << "a repaint took the focus back";
        kt::click(childWithText(dlg, kBtnShowLog), 5, 5);
        kt::pump();   // the program's own box shows the log
        stillOpen = kit::IsWindow(dlg);
        kt::click(quit, 5, 5);
    });
    h.onDialog([&](kit::HWND viewer) {
        viewerCaption = kit::GetWindowText(viewer);
        for (kit::HWND c : kit::GetChildren(viewer))
            if (kit::GetWindowText(c).find("descrizione errore") != std::string::npos) viewerText = kit::GetWindowText(c);
        kt::click(childWithText(viewer, "OK"), 5, 5);
    });
    EXPECT_EQ(showErrorDialog(request()), ErrorChoice::None);
    EXPECT_EQ(opened, std::vector<std::string>{"/nessuna/cartella/Errore.log"});
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(viewerCaption, "/nessuna/cartella/Errore.log");
    EXPECT_NE(viewerText.find("descrizione errore"), std::string::npos);
    EXPECT_EQ(viewerText.find('\x1A'), std::string::npos);
    setOpenFileFunction(oldOpen);
}
