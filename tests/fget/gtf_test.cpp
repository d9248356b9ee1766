// The GTF format: its bytes, its conversions to and from plain text, the
// strict reader and the writer's markers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fget/gtf.h"

using namespace ctb::fget;

namespace {

// The width defaults to 0 and the four flags to false, matching the order GtfFont expects.
GtfFont font(std::string face, int h, int w = 0, bool b = false, bool i = false, bool u = false, bool s = false) {
    return GtfFont{std::move(face), h, w, b, i, u, s};
}

}  // namespace

TEST(Gtf, BytesOfAPlainText) {
    std::string g = TXTTOGTF("Hello\r\nworld", 1, font("Arial", -16, 0, true), 255);
    // Layout read off the bytes: header "GTF", 0x05, "1", 0x07; per font seven fields each ended
    // by 0x05, the table closed by 0x07; then markers 0x11, 0x0F, 0x10 with a number ended by
    // 0x05, the text and a closing 0x07. Font 0 is written as "1", so the font marker is
    // one-based.
    EXPECT_EQ(g, std::string("GTF\x05" "1\x07"
                             "Arial\x05" "-16\x05" "0\x05" "1\x05" "0\x05" "0\x05" "0\x05" "\x07"
                             "\x11" "1\x05" "\x0F" "1\x05" "\x10" "255\x05"
                             "Hello\r\nworld\x07"));
}

TEST(Gtf, BytesOfATwoFontDocument) {
    GtfDoc d;
    // The second font's empty face is written as "system" in the expected bytes.
    d.fonts = {font("Arial", -13), font("", 14, 6, true, true, true, true)};
    // A line with a false flag is joined to the next with no separator; a true flag ends it with
    // CRLF, as after "gh" below.
    d.lines.push_back(GtfLine{0, {{"ab", 0, 0}, {"cd", 1, 0}, {"ef", 1, 0xFF}}, false});   // wrapped line
    d.lines.push_back(GtfLine{0, {{"gh", 1, 0xFF}}, true});
    d.lines.push_back(GtfLine{2, {{"ij", 1, 0xFF}}, false});
    // Markers appear only on change: "cd" brings only a font marker, "ef" only a colour marker,
    // "gh" none, "ij" only an alignment marker.
    EXPECT_EQ(writeGtf(d), std::string("GTF\x05" "1\x07"
                                       "Arial\x05" "-13\x05" "0\x05" "0\x05" "0\x05" "0\x05" "0\x05"
                                       "system\x05" "14\x05" "6\x05" "1\x05" "1\x05" "1\x05" "1\x05" "\x07"
                                       "\x11" "0\x05" "\x0F" "1\x05" "\x10" "0\x05" "ab"
                                       "\x0F" "2\x05" "cd" "\x10" "255\x05" "ef"
                                       "gh\r\n"
                                       "\x11" "2\x05" "ij"
                                       "\x07"));
}

// Each case goes text to GTF, back to text, through TXTTOGTF again, then through the strict parser
// and the writer.
TEST(Gtf, PlainTextConversions) {
    struct Case {
        std::string text;
        std::string plain;   // GTFTOTXT (TXTTOGTF (text))
    } cases[] = {
        {"", ""},
        {"abc", "abc"},
        {"one\r\ntwo\r\n", "one\r\ntwo\r\n"},
        {"\r\n\r\n", "\r\n\r\n"},
        {"caff\xE8 \x80 5", "caff\xE8 \x80 5"},
        {"lone\rcr and\nlf", "lone\rcr and\nlf"},
        // the format's control bytes cannot get into the body: removed
        {std::string("a\x05" "b\x07" "c\x0F" "d\x10" "e\x11" "f"), "abcdef"},
        {std::string("\x11" "9\x05" "x"), "9x"},
    };
    for (const auto& c : cases) {
        std::string g = TXTTOGTF(c.text);
        SCOPED_TRACE(c.text);
        EXPECT_EQ(GTFTOTXT(g).value_or("<refused>"), c.plain);
        // TXTTOGTF recognises input already in GTF and returns it as is.
        EXPECT_EQ(TXTTOGTF(g), g) << "GTF is returned unchanged";
        auto p = parseGtf(g);
        ASSERT_EQ(p.fault, GtfFault::None);
        EXPECT_EQ(writeGtf(*p.doc), g) << "read and written back byte for byte";
    }
}

TEST(Gtf, TextThatOnlyLooksLikeGtfIsWrapped) {
    // "GTF" and a field end without the whole header: plain text
    std::string t = std::string("GTF\x05" "rest");
    std::string g = TXTTOGTF(t);
    EXPECT_NE(g, t);
    EXPECT_EQ(GTFTOTXT(g).value_or("<refused>"), "GTFrest");
}

TEST(Gtf, NotGtfIsRefusedWithTheAlert) {
    // Both the text conversion and readGtf refuse plain text and other markup alike, with
    // Fail::Invalid and the same message.
    for (const ctb::Status& s : {GTFTOTXT("plain text").status(), readGtf("{\\rtf1 x}").status()}) {
        EXPECT_EQ(s.fail, ctb::Fail::Invalid);
        EXPECT_EQ(s.message, "The data are not GTF (Get Text Format)!");
    }
}

TEST(Gtf, DamagedGtfIsRefused) {
    // A valid header with one font; each case appends a body to it.
    const std::string head = std::string("GTF\x05" "1\x07" "Arial\x05" "-13\x05" "0\x05" "0\x05" "0\x05" "0\x05" "0\x05" "\x07");
    struct Case {
        std::string gtf;
        GtfFault fault;
    } cases[] = {
        {head + "\x0F" "2\x05" "x\x07", GtfFault::FontNumber},
        {head + "\x0F" "0\x05" "x\x07", GtfFault::FontNumber},
        {head + "\x0F" "a\x05" "x\x07", GtfFault::FontNumber},
        {head + "\x10" "red\x05" "x\x07", GtfFault::Color},
        {head + "\x10" "-1\x05" "x\x07", GtfFault::Color},
        {head + "\x10" "\x05" "x\x07", GtfFault::Color},
        {head + "\x10" "99999999999\x05" "x\x07", GtfFault::Color},
        {head + "\x11" "3\x05" "x\x07", GtfFault::Align},
        {head + "\x11" "01\x05" "x\x07", GtfFault::Align},
        {head + "\x11" "\x05" "x\x07", GtfFault::Align},
        {head + "\x11" "0" "x\x07", GtfFault::Damaged},       // marker without its field end
        {head + "x\x05" "y\x07", GtfFault::Damaged},           // stray field end
        {std::string("GTF\x05" "1\x07" "Arial\x05" "-13\x05" "\x07" "x\x07"), GtfFault::Damaged},   // short font
        {std::string("GTF\x05" "1\x07" "Arial\x05" "big\x05" "0\x05" "0\x05" "0\x05" "0\x05" "0\x05" "\x07" "x\x07"),
         GtfFault::Damaged},
        {"GTF\x05", GtfFault::Damaged},
        {"GTX\x05" "1\x07", GtfFault::NotGtf},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gtf);
        EXPECT_EQ(parseGtf(c.gtf).fault, c.fault);
        // readGtf folds every fault, whatever its kind, into the one alert message.
        EXPECT_EQ(readGtf(c.gtf).message(), "The data are not GTF (Get Text Format)!");
    }
}

TEST(Gtf, ReadingBuildsLinesRunsAndState) {
    // Two fonts; the body has three lines, and bytes after the closing 0x07 are not read.
    const std::string g = std::string("GTF\x05" "7\x07")   // the version is not examined
                          + "A\x05" "-13\x05" "0\x05" "0\x05" "0\x05" "0\x05" "0\x05"
                          + "B\x05" "20\x05" "0\x05" "1\x05" "0\x05" "0\x05" "0\x05" "\x07"
                          + "\x11" "1\x05" "\x0F" "1\x05" "\x10" "0\x05" "ab" "\x0F" "2\x05" "cd\r\n"
                          + "\r\n"
                          + "\x11" "2\x05" "ef" "\x10" "255\x05" "\x07" "ignored";
    auto p = parseGtf(g);
    ASSERT_EQ(p.fault, GtfFault::None);
    const auto& d = *p.doc;
    ASSERT_EQ(d.fonts.size(), 2u);
    ASSERT_EQ(d.lines.size(), 3u);
    // Alignment 1 applies; "cd" switches to font index 1 (marker "2"), and the CRLF after it sets
    // the line's flag true.
    EXPECT_EQ(d.lines[0], (GtfLine{1, {{"ab", 0, 0}, {"cd", 1, 0}}, true}));
    EXPECT_EQ(d.lines[1], (GtfLine{1, {{"", 1, 0}}, true}));   // empty paragraph: an empty run in force
    // The colour marker after "ef" has no text following, so the run keeps colour 0; with no CRLF
    // the flag is false.
    EXPECT_EQ(d.lines[2], (GtfLine{2, {{"ef", 1, 0}}, false}));
    EXPECT_EQ(GTFTOTXT(g).value_or("<refused>"), "abcd\r\n\r\nef");
}

TEST(Gtf, BodyWithoutTextLeavesOneEmptyLineInTheLastFormat) {
    std::string g = TXTTOGTF("", 0, font("Arial", -13), 0);
    // Puts an alignment marker and a colour marker just before the closing 0x07, with no text
    // after them.
    g.insert(g.size() - 1, "\x11" "2\x05" "\x10" "123\x05");
    auto p = parseGtf(g);
    ASSERT_TRUE(p.doc);
    ASSERT_EQ(p.doc->lines.size(), 1u);
    // The single line takes the format in force at the end: alignment 2, colour 123, font 0.
    EXPECT_EQ(p.doc->lines[0], (GtfLine{2, {{"", 0, 123}}, false}));
    // written back: the markers of the format in force, once
    EXPECT_EQ(writeGtf(*p.doc), std::string("GTF\x05" "1\x07" "Arial\x05" "-13\x05" "0\x05" "0\x05" "0\x05" "0\x05"
                                            "0\x05" "\x07" "\x11" "2\x05" "\x0F" "1\x05" "\x10" "123\x05" "\x07"));
}

TEST(Gtf, FontWidthRules) {
    struct Case {
        int height, width;
        // A width equal to 0.44 times the height, truncated or rounded, reads as width 0 with a
        // negative height; e.g. 16 gives 7.04, so 7 matches. Any other pair is kept: 14 gives
        // 6.16, so width 5 stays.
        int readHeight, readWidth;
    } cases[] = {
        {25, 11, -25, 0},     // 0.44 x 25: the default width
        {-25, 11, -25, 0},
        {16, 7, -16, 0},      // 7.04 truncated
        {18, 8, -18, 0},      // 7.92 rounded
        {25, 12, 25, 12},     // any other width is kept as written
        {-13, 0, -13, 0},
        {14, 5, 14, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.height) + "/" + std::to_string(c.width));
        auto p = parseGtf(TXTTOGTF("x", 0, font("Arial", c.height, c.width)));
        ASSERT_TRUE(p.doc);
        EXPECT_EQ(p.doc->fonts[0].height, c.readHeight);
        EXPECT_EQ(p.doc->fonts[0].width, c.readWidth);
    }
    // missing height and width read as 14 and 0
    auto p = parseGtf(std::string("GTF\x05" "1\x07" "\x05\x05\x05" "0\x05" "0\x05" "0\x05" "0\x05" "\x07" "x\x07"));
    ASSERT_TRUE(p.doc);
    EXPECT_EQ(p.doc->fonts[0], font("", 14, 0));
}

TEST(Gtf, WriterEmitsMarkersOnlyOnChanges) {
    GtfDoc d;
    d.fonts = {font("A", -13), font("B", -13)};
    // same format over lines and runs: one marker of each at the start
    d.lines = {GtfLine{1, {{"a", 0, 5}}, false}, GtfLine{1, {{"b", 0, 5}}, true}, GtfLine{1, {{"c", 0, 5}}, false}};
    std::string body = writeGtf(d);
    // Cuts everything up to the second 0x07, the header and the font table, leaving only the body.
    body = body.substr(body.find('\x07', body.find('\x07') + 1) + 1);
    EXPECT_EQ(body, std::string("\x11" "1\x05" "\x0F" "1\x05" "\x10" "5\x05" "ab\r\nc\x07"));
    // a font change alone brings only a font marker; a colour change only a colour marker
    d.lines = {GtfLine{0, {{"a", 0, 5}, {"b", 1, 5}, {"c", 1, 6}}, false}};
    body = writeGtf(d);
    body = body.substr(body.find('\x07', body.find('\x07') + 1) + 1);
    // "c" changes only the colour, 5 to 6, so only a colour marker precedes it.
    EXPECT_EQ(body, std::string("\x11" "0\x05" "\x0F" "1\x05" "\x10" "5\x05" "a" "\x0F" "2\x05" "b" "\x10" "6\x05" "c\x07"));
    // run text with control bytes is written without them
    d.lines = {GtfLine{0, {{std::string("x\x07y"), 0, 5}}, false}};
    // The 0x07 inside the run is dropped on writing, so reading back yields "xy".
    EXPECT_EQ(GTFTOTXT(writeGtf(d)).value_or("<refused>"), "xy");
}

TEST(Gtf, EmptyFontTableTakesTheFallback) {
    // With an empty font table, the parser takes the given font and colour as fallbacks.
    auto p = parseGtf(std::string("GTF\x05" "1\x07" "\x07" "hi\x07"), font("Courier New", -12), 77);
    ASSERT_TRUE(p.doc);
    ASSERT_EQ(p.doc->fonts.size(), 1u);
    EXPECT_EQ(p.doc->fonts[0].face, "Courier New");
    // With no markers in the body, the run uses font 0 (the fallback) and the fallback colour 77.
    EXPECT_EQ(p.doc->lines[0].runs[0], (GtfRun{"hi", 0, 77}));
}
