// TDialog driven with keys and clicks through the kit's harness: the
// closing condition on every close, Enter between fields, bWhen, validation
// of the focused field before a click, and the error dialog's buttons.
#include <gtest/gtest.h>

#include <array>

#include "core/controls.h"
#include "core/dialog.h"
#include "core/errordlg.h"
#include "core/meterbar.h"
#include "core/resources.h"
#include "kit/dialog.h"
#include "kit/gdi.h"
#include "kit/gdi_record.h"
#include "kit/testing.h"
#include "kit/window.h"

using namespace ctb;
using namespace ctb::core;
namespace kt = ctb::kit::testing;

namespace {

// Builds a 300 by 200 dialog holding two edit fields, prefilled "uno" and "due", 20 units apart.
// Either out pointer may be null, in which case that field is simply not handed back.
std::shared_ptr<TDialog> twoFieldDialog(std::shared_ptr<TMultiGet>* f1, std::shared_ptr<TMultiGet>* f2) {
    TDialog::NewArgs a;
    a.cCaption = "Prova";
    a.nWidth = 300;
    a.nHeight = 200;
    auto d = TDialog::New(a);
    auto e1 = TMultiGet::New(d.get(), {.nTop = 5, .nLeft = 5, .nWidth = 80, .nHeight = 12, .cText = "uno"});
    auto e2 = TMultiGet::New(d.get(), {.nTop = 25, .nLeft = 5, .nWidth = 80, .nHeight = 12, .cText = "due"});
    // Both fields have the multiline bit cleared before the dialog is shown, so they are
    // single-line edits; the Enter test below depends on this.
    e1->nStyle &= ~kit::DWORD(kit::ES_MULTILINE);
    e2->nStyle &= ~kit::DWORD(kit::ES_MULTILINE);
    if (f1) *f1 = e1;
    if (f2) *f2 = e2;
    return d;
}

}  // namespace

// A dialog given in text cells comes out in pixels. For example, 55 cells across becomes 434
// pixels, and a fractional 9.4 rows down becomes 141 pixels.
TEST(Dialog, TextCellsBecomePixels) {
    TDialog::NewArgs a;
    a.nTop = 0;
    a.nLeft = 0;
    a.nBottom = 9.4;
    a.nRight = 55;
    auto d = TDialog::New(a);
    EXPECT_EQ(d->nRight - d->nLeft, 434);
    EXPECT_EQ(d->nBottom - d->nTop, 141);
}

// Every way of closing asks bValid, and the count shows it. Escape asks once and the close box
// once, both refused. A bare End() asks a third time and returns false. The final Escape asks a
// fourth time and is allowed. After closing, the window handle is cleared and the dialog's slot
// reads 0.
TEST(Dialog, EscapeAndCloseBoxPassTheClosingCondition) {
    kt::Harness h;
    auto d = twoFieldDialog(nullptr, nullptr);
    bool allow = false;
    int asked = 0;
    d->bValid = [&](TWindow&) {
        ++asked;
        return allow;
    };
    // The checks made inside the callback run while the dialog is still up, which is why IsWindow
    // can see it stay open after each refusal.
    h.onDialog([&](kit::HWND dlg) {
        kt::pressKey(kit::VK_ESCAPE);
        EXPECT_TRUE(kit::IsWindow(dlg));
        kit::SendMessage(dlg, kit::WM_SYSCOMMAND, kit::SC_CLOSE, 0);
        EXPECT_TRUE(kit::IsWindow(dlg));
        EXPECT_FALSE(d->End());
        allow = true;
        kt::pressKey(kit::VK_ESCAPE);
    });
    d->ActivateDialog({});
    EXPECT_EQ(asked, 4);
    // Escape ends the dialog with result 2.
    EXPECT_EQ(d->resultCode(), 2);
    EXPECT_EQ(d->hWnd, nullptr);
    EXPECT_EQ(slotOf(d.get()), 0);
}

// With no default button, Enter in the first field moves the focus to the second field rather than
// closing the dialog. End(1) then closes it with result 1.
TEST(Dialog, EnterMovesToTheNextFieldWithoutADefaultButton) {
    kt::Harness h;
    std::shared_ptr<TMultiGet> f1, f2;
    auto d = twoFieldDialog(&f1, &f2);
    kit::HWND focusAfterEnter = nullptr, second = nullptr;
    h.onDialog([&](kit::HWND) {
        // The field's handle exists only while the dialog is shown, so it is read inside the
        // callback.
        second = f2->hWnd;
        kit::SetFocus(f1->hWnd);
        kt::pressKey(kit::VK_RETURN);
        focusAfterEnter = kit::GetFocus();
        d->End(1);
    });
    d->ActivateDialog({});
    EXPECT_NE(second, nullptr);
    EXPECT_EQ(focusAfterEnter, second);
    EXPECT_EQ(d->resultCode(), 1);
}

// When bWhen refuses, the dialog is never created. The harness records no dialogs, the result is
// still 2 as for a cancel, and the nesting count returns to 0.
TEST(Dialog, WhenRefusedItIsNeverShown) {
    kt::Harness h;
    auto d = twoFieldDialog(nullptr, nullptr);
    TDialog::DlgActivateArgs a;
    a.bWhen = [](TWindow&) { return false; };
    d->ActivateDialog(a);
    EXPECT_EQ(d->resultCode(), 2);
    EXPECT_TRUE(h.dialogs().empty());
    EXPECT_EQ(dialogNesting(), 0);
}

// While the focused field's bValid refuses, a click on an ordinary button does not run its action.
// The button marked lCancel still runs and can end the dialog.
TEST(Dialog, ClickIgnoredWhileTheFocusedFieldIsInvalidExceptCancel) {
    kt::Harness h;
    std::shared_ptr<TMultiGet> f1;
    auto d = twoFieldDialog(&f1, nullptr);
    int saves = 0, cancels = 0;
    auto save = TButton::New(d.get(), {.nRow = 50, .nCol = 5, .cCaption = "&Salva",
                                       .bAction = [&](TControl&) {
                                           ++saves;
                                           return Value();
                                       },
                                       .nWidth = 40, .nHeight = 12, .lPixel = true});
    auto cancel = TButton::New(d.get(), {.nRow = 50, .nCol = 50, .cCaption = "&Annulla",
                                         .bAction = [&](TControl&) {
                                             ++cancels;
                                             d->End(2);
                                             return Value();
                                         },
                                         .nWidth = 40, .nHeight = 12, .lPixel = true, .lCancel = true});
    f1->bValid = [](TWindow&) { return false; };
    h.onDialog([&](kit::HWND) {
        kit::SetFocus(f1->hWnd);
        // The pump lets the focus change settle before the click, so the dialog sees f1 as the
        // focused field.
        kt::pump();
        kt::click(save->hWnd, 5, 5);
        kt::pump();
        EXPECT_EQ(saves, 0);
        kt::click(cancel->hWnd, 5, 5);
    });
    d->ActivateDialog({});
    EXPECT_EQ(saves, 0);
    EXPECT_EQ(cancels, 1);
}

// A modeless dialog returns from ActivateDialog with its window alive and a slot above 0. End(1)
// reports success, but the handle is cleared only after the pending messages are pumped.
TEST(Dialog, ModelessDialogStaysUntilEnded) {
    kt::Harness h;
    auto d = twoFieldDialog(nullptr, nullptr);
    TDialog::DlgActivateArgs a;
    a.lModal = false;
    d->ActivateDialog(a);
    ASSERT_NE(d->hWnd, nullptr);
    EXPECT_GT(slotOf(d.get()), 0);
    EXPECT_TRUE(d->End(1));
    kt::pump();
    EXPECT_EQ(d->hWnd, nullptr);
    EXPECT_EQ(d->resultCode(), 1);
}

TEST(Dialog, EscapeSwitchOff) {
    kt::Harness h;
    // SETDIALOGESC returns the previous setting. It is put back at the end of the test so later
    // tests keep the usual Escape behaviour.
    bool old = SETDIALOGESC(false);
    auto d = twoFieldDialog(nullptr, nullptr);
    bool stillOpen = false;
    h.onDialog([&](kit::HWND dlg) {
        kt::pressKey(kit::VK_ESCAPE);
        // With the switch off, Escape leaves the window in place and the dialog not ended. End(1)
        // is then needed to close it.
        stillOpen = kit::IsWindow(dlg) && !d->ended();
        d->End(1);
    });
    d->ActivateDialog({});
    SETDIALOGESC(old);
    // Called with no argument, SETDIALOGESC only reads the current setting.
    EXPECT_EQ(SETDIALOGESC(), old);
    EXPECT_TRUE(stillOpen);
}

// Retry and Default are enabled exactly when the request allows them. Each press maps to its
// choice, and Quit gives None. The message is found as a child whose text contains "Error BASE".
// The dialog's caption is the request's title.
TEST(ErrorDialog, ButtonsFollowTheError) {
    struct Case {
        bool canRetry, canDefault;
        const char* press;
        ErrorChoice expected;
    } cases[] = {
        {true, true, kBtnRetry, ErrorChoice::Retry},
        {true, true, kBtnDefault, ErrorChoice::Default},
        {false, true, kBtnQuit, ErrorChoice::None},
    };
    for (const auto& c : cases) {
        kt::Harness h;
        bool retryEnabled = false, defaultEnabled = false;
        std::string text;
        h.onDialog([&](kit::HWND dlg) {
            // The first pass only reads the buttons' states and the message text. The second pass
            // clicks the button named in the case.
            for (kit::HWND k : kit::GetChildren(dlg)) {
                std::string t = kit::GetWindowText(k);
                if (t == kBtnRetry) retryEnabled = kit::IsWindowEnabled(k);
                if (t == kBtnDefault) defaultEnabled = kit::IsWindowEnabled(k);
                if (t.find("Error BASE") != std::string::npos) text = t;
            }
            for (kit::HWND k : kit::GetChildren(dlg))
                if (kit::GetWindowText(k) == c.press) kt::click(k, 3, 3);
        });
        // The fields are, in order: title, message, retry allowed, default allowed, and the log
        // path.
        ErrorDialogRequest r{"Titolo", "Error BASE/1  Prova\r\n", c.canRetry, c.canDefault, "/tmp/x/Errore.log"};
        EXPECT_EQ(showErrorDialog(r), c.expected) << c.press;
        EXPECT_EQ(retryEnabled, c.canRetry);
        EXPECT_EQ(defaultEnabled, c.canDefault);
        EXPECT_NE(text.find("Prova"), std::string::npos);
        ASSERT_EQ(h.dialogs().size(), 1u);
        EXPECT_EQ(h.dialogs()[0].caption, "Titolo");
    }
}

TEST(ErrorDialog, ShowLogOpensTheFileAndStaysOpen) {
    kt::Harness h;
    std::vector<std::string> opened;
    auto old = setOpenFileFunction([&](const std::string& p) {
        opened.push_back(p);
        return true;
    });
    bool open = false;
    h.onDialog([&](kit::HWND dlg) {
        for (kit::HWND k : kit::GetChildren(dlg))
            if (kit::GetWindowText(k) == kBtnShowLog) kt::click(k, 3, 3);
        kt::pump();
        open = kit::IsWindow(dlg);
        kt::pressKey(kit::VK_ESCAPE);
    });
    ErrorDialogRequest r{"T", "x", false, false, "/dati/Errore.log"};
    EXPECT_EQ(showErrorDialog(r), ErrorChoice::None);
    setOpenFileFunction(old);
    EXPECT_TRUE(open);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], "/dati/Errore.log");
}

// METERBAR shows its box at once without waiting, with the title as caption and the text in its
// label. The meter starts at 1, Set(50) moves the bar's position to 50, and End destroys the
// window.
TEST(MeterBar, ShowsAModelessBoxWithLabelAndMeter) {
    kt::Harness h;
    auto m = METERBAR("Titolo", "Ricostruzione in corso ...");
    ASSERT_NE(m.oDialog->hWnd, nullptr);
    EXPECT_TRUE(kit::IsWindowVisible(m.oDialog->hWnd));
    EXPECT_EQ(kit::GetWindowText(m.oDialog->hWnd), "Titolo");
    EXPECT_EQ(kit::GetWindowText(m.oSay->hWnd), "Ricostruzione in corso ...");
    EXPECT_EQ(m.oMeter->nValue, 1);
    m.Set(50);
    EXPECT_EQ(kit::SendMessage(m.oMeter->hWnd, kit::PBM_GETPOS, 0, 0), 50);
    m.End();
    EXPECT_EQ(m.oDialog->hWnd, nullptr);
}

// The "&Codice" label gives C as its mnemonic, and the mnemonic reaches the field created after
// the label. GetHotPos with a lowercase 'c' finds the same window that Alt+C focuses, even when
// another field had the focus.
TEST(Dialog, LabelMnemonicReachesTheFollowingField) {
    kt::Harness h;
    TDialog::NewArgs a;
    a.cCaption = "Mnemonici";
    a.nWidth = 300;
    a.nHeight = 200;
    auto d = TDialog::New(a);
    TSay::New(d.get(), {.nRow = 5, .nCol = 5, .cText = "&Codice", .nWidth = 40, .nHeight = 10, .lPixel = true});
    auto code = TMultiGet::New(d.get(), {.nTop = 5, .nLeft = 50, .nWidth = 60, .nHeight = 12});
    auto other = TMultiGet::New(d.get(), {.nTop = 25, .nLeft = 50, .nWidth = 60, .nHeight = 12});
    kit::HWND hot = nullptr, codeWnd = nullptr, focused = nullptr;
    h.onDialog([&](kit::HWND) {
        codeWnd = code->hWnd;
        hot = d->GetHotPos('c', nullptr);
        kit::SetFocus(other->hWnd);
        kt::pressKey('C', kt::Alt);
        focused = kit::GetFocus();
        d->End(1);
    });
    d->ActivateDialog({});
    EXPECT_EQ(hot, codeWnd);
    EXPECT_EQ(focused, codeWnd);
}

// bStart runs once even though the dialog is forced to repaint twice.
TEST(Dialog, StartRunsOnceAtTheFirstPainting) {
    kt::Harness h;
    auto d = twoFieldDialog(nullptr, nullptr);
    int starts = 0;
    d->bStart = [&] { ++starts; };
    h.onDialog([&](kit::HWND dlg) {
        kit::InvalidateRect(dlg, nullptr, true);
        kit::UpdateWindow(dlg);
        kit::InvalidateRect(dlg, nullptr, true);
        kit::UpdateWindow(dlg);
        d->End(1);
    });
    d->ActivateDialog({});
    EXPECT_EQ(starts, 1);
}

// A default gradient set with SETDLGGRADIENT makes dialogs created while it is set transparent.
// After the old value is restored, a new dialog is opaque.
TEST(Dialog, DefaultGradientMakesDialogsTransparent) {
    Value steps(Array{Value(Array{Value(1), Value(int64_t(kit::RGB(255, 255, 255))), Value(int64_t(kit::RGB(0, 0, 255)))})});
    Value old = SETDLGGRADIENT(steps);
    auto d = twoFieldDialog(nullptr, nullptr);
    EXPECT_TRUE(d->lTransparent);
    SETDLGGRADIENT(old);
    auto plain = twoFieldDialog(nullptr, nullptr);
    EXPECT_FALSE(plain->lTransparent);
}

// A label whose colours were set paints in them (asked of its dialog when it
// paints); one without colours keeps the default ones.
TEST(Dialog, LabelsPaintInTheColoursSetOnThem) {
    kt::Harness h;
    TDialog::NewArgs a;
    a.cCaption = "Colori";
    a.nWidth = 300;
    a.nHeight = 200;
    a.lPixel = true;
    auto d = TDialog::New(a);
    auto font = TFont::New("Arial", 0, 24, true);
    auto say = [&](int top) {
        return TSay::New(d.get(), {.nRow = double(top), .nCol = 5, .cText = "MWMW", .nWidth = 120, .nHeight = 30,
                                   .lPixel = true, .oFont = font});
    };
    auto red = say(5), plain = say(45), later = say(85);
    const kit::COLORREF yellow = kit::RGB(255, 255, 0), face = kit::GetSysColor(kit::COLOR_BTNFACE);
    red->SetColor(kit::RGB(255, 0, 0), yellow);
    TDialog::DlgActivateArgs act;
    act.lModal = false;
    d->ActivateDialog(act);
    ASSERT_NE(d->hWnd, nullptr);
    later->SetColor(kit::RGB(0, 0, 128), face);   // set after the dialog is up
    kt::pump();

    struct Seen {
        kit::COLORREF corner = 0;
        int reddish = 0, navyish = 0, dark = 0;
    };
    auto look = [](TSay& s) {
        kit::DrawPixels px = kit::GrabWindow(s.hWnd);
        Seen seen;
        // An empty grab returns all zero counts, so the assertions below fail instead of reading
        // past the buffer.
        if (px.width == 0) return seen;
        // Each pixel is packed as 0xAARRGGBB. For example, 0xFFFF0000 splits into {255, 0, 0}.
        auto rgb = [](std::uint32_t p) { return std::array<int, 3>{int(p >> 16 & 255), int(p >> 8 & 255), int(p & 255)}; };
        // Index width − 1 is the last pixel of the first row, the top right corner, where only the
        // background shows.
        auto c = rgb(px.argb[size_t(px.width - 1)]);
        seen.corner = kit::RGB(c[0], c[1], c[2]);
        for (std::uint32_t p : px.argb) {
            auto [r, g, b] = rgb(p);
            if (r > 200 && g < 60 && b < 60) ++seen.reddish;
            // Navy (0, 0, 128) falls in the 90 to 170 blue range but not in the dark test, which
            // needs blue below 40. So l.dark == 0 shows that no default dark text was drawn.
            if (r < 40 && g < 40 && b > 90 && b < 170) ++seen.navyish;
            if (r < 40 && g < 40 && b < 40) ++seen.dark;
        }
        return seen;
    };
    Seen r = look(*red), p = look(*plain), l = look(*later);
    EXPECT_EQ(r.corner, yellow);
    EXPECT_GT(r.reddish, 20);
    EXPECT_EQ(r.dark, 0);
    EXPECT_NE(p.corner, yellow);
    EXPECT_EQ(p.reddish, 0);
    EXPECT_GT(p.dark, 20);
    EXPECT_GT(l.navyish, 20);
    EXPECT_EQ(l.dark, 0);
    EXPECT_TRUE(d->End(1));
    kt::pump();
}
