// GTF <-> RTF: what we write reads back, common RTF from other editors
// reads, and LibreOffice opens what we write.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "fget/gtf.h"
#include "fget/rtf.h"

using namespace ctb::fget;

namespace {

// Builds a document with three fonts and four lines that exercises the writer: every font flag
// used at least once, three colours, RTF's special characters (braces and backslash), bytes above
// 0x7F, an empty run on its own line, and a last line whose crlf is false.
GtfDoc sampleDoc() {
    GtfDoc d;
    d.fonts = {GtfFont{"Arial", -16, 0, false, false, false, false},
               GtfFont{"Times New Roman", -20, 0, true, true, false, false},
               GtfFont{"Courier New", -13, 0, false, false, true, true}};
    d.lines = {GtfLine{0, {{"Plain ", 0, 0}, {"bold italic", 1, 0x0000FF}, {" {braces} \\ back", 0, 0}}, true},
               GtfLine{1, {{"centred caff\xE8 \x80", 2, 0x00FF00}}, true},
               GtfLine{2, {{"", 0, 0}}, true},
               GtfLine{2, {{"right", 0, 0x123456}}, false}};
    return d;
}

}  // namespace

// Compares the GTF text of the document before and after an RTF trip, so any font, colour,
// alignment or final-break difference shows as a string mismatch.
TEST(Rtf, WhatWeWriteReadsBack) {
    GtfDoc d = sampleDoc();
    std::string rtf = gtfToRtf(d);
    ASSERT_TRUE(isRtf(rtf));
    GtfDoc back = rtfToGtfDoc(rtf);
    EXPECT_EQ(writeGtf(back), writeGtf(d));
}

// Expects the two conversions to be exact inverses for every negative pixel height from 1 to 199,
// so a round trip never drifts by rounding; 16 px is 16 × 72 / 96 = 12 points, which is 24
// half-points.
TEST(Rtf, SizesRoundTrip) {
    for (int px = 1; px < 200; ++px) EXPECT_EQ(heightOfHalfPoints(halfPointsOfHeight(-px)), -px) << px;
    EXPECT_EQ(halfPointsOfHeight(-16), 24);   // 12 points
}

TEST(Rtf, ReadsWhatOtherEditorsWrite) {
    struct Case {
        const char* name;
        std::string rtf;
        std::string text;   // GTFTOTXT of the result
    } cases[] = {
        {"plain", "{\\rtf1 Hello world}", "Hello world"},
        {"paragraphs", "{\\rtf1\\ansi one\\par two\\line three\\par}", "one\r\ntwo\r\nthree\r\n"},
        {"escapes", "{\\rtf1 a\\{b\\}c\\\\d\\'e8\\~e}", "a{b}c\\d\xE8\xA0" "e"},
        {"unicode", "{\\rtf1\\uc1 euro \\u8364\\'80 snow \\u9731? x\\u-3843?}", "euro \x80 snow ? x?"},
        {"skipped destinations",
         "{\\rtf1{\\fonttbl{\\f0\\fswiss{\\*\\panose 0000}Arial;}}{\\stylesheet{\\s0 Normal;}}{\\info{\\title T}}"
         "{\\*\\generator Writer;}{\\header hdr}text{\\*\\bkmkstart b}{\\field{\\*\\fldinst HYPERLINK x}{\\fldrslt link}}}",
         "textlink"},
        {"binary", "{\\rtf1 a{\\pict\\bin3 {{{}b}", "ab"},
        {"symbols", "{\\rtf1 \\ldblquote q\\rdblquote \\emdash\\tab x}", "\x93q\x94\x97\tx"},
        {"control bytes", std::string("{\\rtf1 a\x05" "b\x07" "c\\'0fd\\'10e\\'11f}"), "abcdef"},
    };
    // SCOPED_TRACE tags each failure with the case name, so one loop reports every failing case
    // separately.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GTFTOTXT(writeGtf(rtfToGtfDoc(c.rtf))).value_or("<refused>"), c.text);
    }
}

// Two fonts and a colour table whose first entry is empty, then three paragraphs: a centred one
// switching each attribute on and off, a right-aligned one with a group changing font, size and
// colour, and a justified one after \plain.
TEST(Rtf, ReadsFormatting) {
    const std::string rtf =
        "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fnil Arial;}{\\f1\\froman Times New Roman;}}"
        "{\\colortbl;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}"
        "\\pard\\qc\\f0\\fs24 a\\b b\\b0\\i c\\i0\\ul d\\ulnone\\strike e\\strike0\\cf1 f\\cf0\\par"
        "\\pard\\qr{\\f1\\fs40\\cf2 g}h\\par"
        "\\pard\\qj\\plain i}";
    // The fallback font and default colour 7 are passed in so the test can see where each applies;
    // \fs24 is 24 half-points and is read back as -16 px.
    GtfDoc d = rtfToGtfDoc(rtf, GtfFont{"Fallback", -13}, 7);
    ASSERT_EQ(d.lines.size(), 3u);
    EXPECT_EQ(d.lines[0].align, 1);
    EXPECT_EQ(d.lines[1].align, 2);
    // \qj is expected to come back as alignment 0, the same as left.
    EXPECT_EQ(d.lines[2].align, 0);
    const auto& l0 = d.lines[0].runs;
    ASSERT_EQ(l0.size(), 6u);
    auto f = [&](const GtfRun& r) { return d.fonts[size_t(r.font)]; };
    EXPECT_EQ(f(l0[0]), (GtfFont{"Arial", -16, 0, false, false, false, false}));
    EXPECT_TRUE(f(l0[1]).bold);
    EXPECT_TRUE(f(l0[2]).italic && !f(l0[2]).bold);
    EXPECT_TRUE(f(l0[3]).underline);
    EXPECT_TRUE(f(l0[4]).strikeOut && !f(l0[4]).underline);
    // \cf1 is red 255, which reaches GTF as 0x0000FF: red in the low byte, as in a COLORREF.
    EXPECT_EQ(l0[5].color, 0x0000FFu);
    EXPECT_EQ(l0[4].color, 7u);   // auto colour: the default
    // \fs40 is 20 points, 20 × 96 / 72 ≈ 26.7 px, expected rounded to -27.
    EXPECT_EQ(f(d.lines[1].runs[0]), (GtfFont{"Times New Roman", -27, 0, false, false, false, false}));
    EXPECT_EQ(d.lines[1].runs[0].color, 0xFF0000u);
    EXPECT_EQ(f(d.lines[1].runs[1]).face, "Arial");   // the group ended
    EXPECT_EQ(f(d.lines[2].runs[0]).face, "Arial");   // \plain: the default font \deff0
}

// LibreOffice opens the RTF we write and finds its text.
TEST(Rtf, OpensInLibreOffice) {
    // The last executable path found wins; the test skips rather than fails when none is found or
    // when Writer's library is not readable.
    const char* candidates[] = {"/usr/bin/soffice", "/usr/local/bin/soffice", "/usr/bin/libreoffice"};
    std::string soffice;
    for (const char* c : candidates)
        if (access(c, X_OK) == 0) soffice = c;
    if (soffice.empty()) GTEST_SKIP() << "soffice (LibreOffice) is not installed";
    if (access("/usr/lib/libreoffice/program/libswlo.so", R_OK) != 0)
        GTEST_SKIP() << "LibreOffice Writer (libreoffice-writer-nogui) is not installed";
    namespace fs = std::filesystem;
    // The process id in the folder name keeps concurrent runs apart; the same folder also receives
    // the LibreOffice profile and the converted text.
    fs::path dir = fs::temp_directory_path() / ("ctb_rtf_" + std::to_string(getpid()));
    fs::create_directories(dir);
    fs::path in = dir / "sample.rtf";
    std::ofstream(in, std::ios::binary) << gtfToRtf(sampleDoc());
    // The child runs soffice with a user installation under the temp folder rather than the user's
    // own profile; _exit(127) ends a child whose exec failed without running the parent's
    // destructors or atexit handlers.
    pid_t pid = fork();
    if (pid == 0) {
        std::string profile = "-env:UserInstallation=file://" + (dir / "profile").string();
        execl(soffice.c_str(), soffice.c_str(), profile.c_str(), "--headless", "--convert-to", "txt:Text (encoded):UTF8",
              "--outdir", dir.c_str(), in.c_str(), (char*)nullptr);
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A non-zero exit or a death by signal fails here, before the output file is read.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::ifstream out(dir / "sample.txt", std::ios::binary);
    std::stringstream ss;
    ss << out.rdbuf();
    std::string txt = ss.str();
    // Each line's text is searched for, not compared whole, so only its presence is required; the
    // second search expects the high bytes of the sample as UTF-8.
    EXPECT_NE(txt.find("Plain bold italic {braces} \\ back"), std::string::npos) << txt;
    EXPECT_NE(txt.find("centred caff\xC3\xA8 \xE2\x82\xAC"), std::string::npos) << txt;
    EXPECT_NE(txt.find("right"), std::string::npos) << txt;
    // Reached only when the asserts above passed; a failed ASSERT leaves the folder behind.
    fs::remove_all(dir);
}
