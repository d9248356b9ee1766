#include "kit_fixture.h"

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
    setClipboardUnavailable(true);
    EXPECT_FALSE(other.Open());
    setClipboardUnavailable(false);
    EXPECT_TRUE(other.Open());
    other.Clear();
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_TEXT));
}

TEST_F(KitServices, MailAndOpenUseArgumentVectors) {
    std::vector<std::vector<std::string>> runs;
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
    setProgramRunner({});
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0], (std::vector<std::string>{"xdg-email", "--utf8", "--subject", "Stampa; rm -rf ~", "--body",
                                                 "Perch\xc3\xa9", "--attach", "/tmp/stampa 1.pdf",
                                                 "ufficio@example.it"}));
    EXPECT_EQ(runs[1], (std::vector<std::string>{"xdg-open", "/tmp/LICENZA.PDF"}));
}

TEST_F(KitServices, MissingProgramIsReported) {
    EXPECT_EQ(RunProgram({"ctb-no-such-program-here"}), ShellResult::Missing);
    int rc = -5;
    EXPECT_EQ(RunProgram({"true"}, true, &rc), ShellResult::Ok);
    EXPECT_EQ(rc, 0);
}
