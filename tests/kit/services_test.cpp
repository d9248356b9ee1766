/*
 * Checks the kit's system services through hooks that replace the real system. The clipboard is
 * opened exclusively, and a switch can make it unavailable. Mail and file opening are built as
 * argument vectors for xdg-email and xdg-open and handed to a replaceable program runner. Program
 * launch results are checked, common dialogs are answered from scripts keyed by dialog kind, and
 * the tooltip's visible state and text are queried.
 */
#include "support/window_fixture.h"

#include "kit/clipboard.h"
#include "kit/shell.h"

using namespace ctb::kit;

using KitServices = KitTest;

TEST_F(KitServices, ClipboardTextAndUnavailable) {
    TClipBoard cb;
    ASSERT_TRUE(cb.Open());
    EXPECT_TRUE(cb.SetText("Citt\xe0"));
    EXPECT_EQ(cb.GetText(), "Citt\xe0");
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
    TClipBoard other;
    EXPECT_FALSE(other.Open());  // held by the first
    cb.Close();
    // Even with nobody holding the clipboard, this switch makes Open fail until it is turned off.
    setClipboardUnavailable(true);
    EXPECT_FALSE(other.Open());
    setClipboardUnavailable(false);
    EXPECT_TRUE(other.Open());
    // Clear empties the clipboard, so text is no longer offered.
    other.Clear();
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_TEXT));
}

TEST_F(KitServices, MailAndOpenUseArgumentVectors) {
    std::vector<std::vector<std::string>> runs;
    // The runner records each argument vector instead of launching anything, and reports exit code
    // 0.
    setProgramRunner([&](const std::vector<std::string>& argv) {
        runs.push_back(argv);
        return 0;
    });
    MailMessage m;
    m.to = {"ufficio@example.it", "--evil"};
    m.subject = "Stampa; rm -rf ~";
    m.body = "Perch\xe9";
    m.attachments = {"/tmp/stampa 1.pdf"};
    EXPECT_EQ(SendMail(m), ShellResult::Ok);
    EXPECT_EQ(ShellOpen("/tmp/LICENZA.PDF"), ShellResult::Ok);
    // The runner is reset before the assertions, because a failing ASSERT_EQ returns at once and
    // would otherwise leave later code intercepted.
    setProgramRunner({});
    ASSERT_EQ(runs.size(), 2u);
    // Each value is its own element, so the subject's semicolon and the attachment's space pass
    // through unchanged; the recipient starting with dashes does not appear, and the other
    // recipient comes last.
    EXPECT_EQ(runs[0], (std::vector<std::string>{"xdg-email", "--utf8", "--subject", "Stampa; rm -rf ~", "--body",
                                                 "Perch\xc3\xa9", "--attach", "/tmp/stampa 1.pdf",
                                                 "ufficio@example.it"}));
    EXPECT_EQ(runs[1], (std::vector<std::string>{"xdg-open", "/tmp/LICENZA.PDF"}));
}

TEST_F(KitServices, MissingProgramIsReported) {
    EXPECT_EQ(RunProgram({"ctb-no-such-program-here"}), ShellResult::Missing);
    int rc = -5;
    // rc starts at -5, so reading 0 here proves the exit code was written back.
    EXPECT_EQ(RunProgram({"true"}, true, &rc), ShellResult::Ok);
    EXPECT_EQ(rc, 0);
}

#include "kit/commdlg.h"

TEST_F(KitServices, CommonDialogsAnswerFromTheScript) {
    // Answers are keyed by dialog kind: the color answer "255" comes back as RGB(255, 0, 0), and
    // the nullopt answer makes the open dialog return nullopt.
    harness->onCommonDialog("save", std::string("/tmp/bilancio.pdf")).onCommonDialog("color", std::string("255"));
    harness->onCommonDialog("open", std::nullopt);
    FileDialogOptions o;
    o.title = "Salva come";
    EXPECT_EQ(GetSaveFileName(nullptr, o), std::optional<std::string>("/tmp/bilancio.pdf"));
    EXPECT_EQ(ChooseColor(nullptr, 0), std::optional<COLORREF>(RGB(255, 0, 0)));
    EXPECT_EQ(GetOpenFileName(nullptr, o), std::nullopt);
}

TEST_F(KitServices, ToolTipShowsOneAtATime) {
    // The class may already be registered by an earlier test in the same process, so it is
    // registered only when missing.
    if (!IsClassRegistered("KITTIP")) {
        WindowClass wc;
        wc.name = "KITTIP";
        RegisterClass(wc);
    }
    HWND h = keep(CreateWindowEx(0, "KITTIP", "t", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, 0));
    ShowWindow(h, SW_SHOW);
    ShowToolTip(h, POINT{5, 5}, "Codice del conto", "Aiuto");
    EXPECT_TRUE(ToolTipVisible());
    EXPECT_EQ(ToolTipText(), "Codice del conto");
    HideToolTip();
    EXPECT_FALSE(ToolTipVisible());
}
