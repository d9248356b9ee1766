#include <gtest/gtest.h>

#include "rt/codepage.h"

using namespace ctb;

TEST(CodePage, ItalianLettersInBothPages) {
    // à è é ì ò ù and the euro sign.
    EXPECT_EQ(cp850("àèéìòù"), "\x85\x8A\x82\x8D\x95\x97");
    EXPECT_EQ(cp1252("àèéìòù€"), "\xE0\xE8\xE9\xEC\xF2\xF9\x80");
    EXPECT_EQ(cp850ToUtf8("Contabilit\x85"), "Contabilità");
    EXPECT_EQ(cp1252ToUtf8("Citt\xE0"), "Città");
    EXPECT_EQ(cp850("€"), "?");           // not in code page 850
    EXPECT_EQ(utf8ToCp1252("a\xFF" "b"), "a?b");   // invalid UTF-8 byte
}

TEST(CodePage, EveryByteSurvivesARoundTrip) {
    std::string all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    EXPECT_EQ(utf8ToCp850(cp850ToUtf8(all)), all);
    EXPECT_EQ(utf8ToCp1252(cp1252ToUtf8(all)), all);
}

TEST(CodePage, OemAnsi) {
    EXPECT_EQ(oemToAnsi("\x85\x8A"), "\xE0\xE8");
    EXPECT_EQ(ansiToOem("\xE0\xE8"), "\x85\x8A");
    EXPECT_EQ(oemToAnsi("\xC4\xB3\xC5"), "-|+");   // box drawing
    EXPECT_EQ(ansiToOem("\x80"), "?");             // euro has no OEM place
    // Letters present in both pages go and come back unchanged.
    std::string latin = cp850("ÀÈÉÌÒÙàèéìòùçÇñÑüÜ°§£");
    EXPECT_EQ(ansiToOem(oemToAnsi(latin)), latin);
    EXPECT_EQ(oemToAnsi("plain ASCII 123"), "plain ASCII 123");
}
