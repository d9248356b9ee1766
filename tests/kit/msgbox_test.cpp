/*
 * Exercises the kit's message boxes through the test harness. Answers queued on the harness are
 * taken by the boxes in call order. Every box shown, scripted or real, is recorded with its text,
 * caption, type flags and answer. A box with no scripted answer is reported to the harness's
 * callback and answered No. With real boxes switched on, an onDialog hook drives each dialog with
 * keystrokes.
 */
#include "support/window_fixture.h"

#include "rt/prompt.h"

using namespace ctb::kit;

using KitMsgBox = KitTest;

TEST_F(KitMsgBox, ScriptedAnswersAndRecordedBoxes) {
    // Four answers are queued, one for each box below in call order; the fourth, OK, is what the
    // recorded MsgInfo box shows as its answer.
    harness->yes().no().retry().ok();
    EXPECT_TRUE(MsgYesNo("Cancellare la riga ?"));
    EXPECT_FALSE(MsgNoYes("Confermi ?", "Contabilit\xe0"));
    EXPECT_TRUE(MsgRetryCancel("Archivio occupato"));
    MsgInfo("Fatto");
    const auto& b = harness->boxes();
    ASSERT_EQ(b.size(), 4u);
    EXPECT_EQ(b[0].text, "Cancellare la riga ?");
    // No caption was passed, so MsgYesNo supplies its default title.
    EXPECT_EQ(b[0].caption, "Select an option");
    EXPECT_EQ(b[0].type & MB_TYPEMASK, MB_YESNO);
    EXPECT_EQ(b[1].caption, "Contabilit\xe0");
    EXPECT_EQ(b[1].type & MB_DEFMASK, MB_DEFBUTTON2);  // No preselected
    EXPECT_EQ(b[2].type & MB_TYPEMASK, MB_RETRYCANCEL);
    EXPECT_EQ(b[3].caption, "Information");
    EXPECT_TRUE(b[3].scripted);
    EXPECT_EQ(b[3].answer, IDOK);
}

TEST_F(KitMsgBox, DefaultTitles) {
    harness->ok().ok().ok();
    MsgInfo("a");
    MsgAlert("b");
    MsgStop("c");
    ASSERT_EQ(harness->boxes().size(), 3u);
    EXPECT_EQ(harness->boxes()[0].caption, "Information");
    EXPECT_EQ(harness->boxes()[1].caption, "Alert");
    EXPECT_EQ(harness->boxes()[2].caption, "Stop");
}

TEST_F(KitMsgBox, UnexpectedBoxIsReportedAndAnsweredNo) {
    // The fixture's harness is dropped so the one below, with its own report callback, is the only
    // one active; a fresh harness is put back at the end for the fixture.
    harness.reset();
    std::vector<std::string> reports;
    {
        kt::Harness h([&](const std::string& s) { reports.push_back(s); });
        EXPECT_FALSE(MsgYesNo("Sovrascrivo ?"));
        EXPECT_EQ(h.unexpected().size(), 1u);
    }
    // Checked after the scope closes, so the count covers everything reported before the inner
    // harness was gone.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("Sovrascrivo ?"), std::string::npos);
    harness = std::make_unique<kt::Harness>();
}

TEST_F(KitMsgBox, RuntimePromptsGoThroughTheKitBoxes) {
    harness->yes();
    // The runtime's prompt, not a kit call, is recorded by the same harness, showing it is built
    // on the kit boxes.
    EXPECT_TRUE(ctb::msgYesNo("Fine Lavoro ?", "Contabilit\xe0"));
    ASSERT_EQ(harness->boxes().size(), 1u);
    EXPECT_EQ(harness->boxes()[0].text, "Fine Lavoro ?");
}

TEST_F(KitMsgBox, RealBoxRunsAsADialogDrivenByKeys) {
    harness->realBoxes(true);
    harness->onDialog([](HWND dlg) {
        kt::pressKey(VK_ESCAPE);   // a Yes/No box has no Cancel: Escape does nothing
        EXPECT_TRUE(IsWindow(dlg));
        kt::pressKey(VK_RETURN);   // the preselected No
    });
    EXPECT_FALSE(MsgNoYes("Cancellare ?"));
    // Alt+S picks the answer that makes MsgNoYes return true.
    harness->onDialog([](HWND) { kt::pressKey('S', kt::Alt); });
    EXPECT_TRUE(MsgNoYes("Cancellare ?"));
    harness->onDialog([](HWND) { kt::pressKey(VK_ESCAPE); });  // OK alone: Escape answers OK
    MsgInfo("Fatto");
    // Real boxes are recorded just like scripted ones.
    EXPECT_EQ(harness->boxes().size(), 3u);
}

TEST_F(KitMsgBox, OemAnsiRoundTrip) {
    std::string oem = "\x85";  // a grave in code page 850
    EXPECT_EQ(OemToAnsi(oem), "\xe0");
    EXPECT_EQ(AnsiToOem("\xe0"), oem);
}
