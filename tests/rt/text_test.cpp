// The one upper-casing of user text in the Windows code page, with its
// accented letters, and the case-blind tests built on it.
#include <gtest/gtest.h>

#include "rt/codepage.h"
#include "rt/text.h"

namespace ctb {
namespace {

TEST(UpperText, TableOfTheWindowsCodePage) {
    struct Case {
        const char* lower;
        const char* upper;
    };
    // UTF-8 here, the program's bytes (cp1252) in the test.
    const Case cases[] = {
        {"à", "À"}, {"è", "È"}, {"é", "É"}, {"ì", "Ì"}, {"ò", "Ò"}, {"ù", "Ù"},
        {"á", "Á"}, {"í", "Í"}, {"ó", "Ó"}, {"ú", "Ú"}, {"â", "Â"}, {"ê", "Ê"},
        {"ä", "Ä"}, {"ö", "Ö"}, {"ü", "Ü"}, {"ç", "Ç"}, {"ñ", "Ñ"}, {"ø", "Ø"},
        {"æ", "Æ"}, {"å", "Å"}, {"ý", "Ý"}, {"þ", "Þ"}, {"ð", "Ð"},
        {"š", "Š"}, {"œ", "Œ"}, {"ž", "Ž"}, {"ÿ", "Ÿ"},
        {"abcxyz", "ABCXYZ"},
        {"è già perché così", "È GIÀ PERCHÉ COSÌ"},
    };
    for (const Case& c : cases) {
        const std::string lo = cp1252(c.lower), up = cp1252(c.upper);
        EXPECT_EQ(upperText(lo), up) << c.lower;
        EXPECT_EQ(lowerText(up), lo) << c.upper;
        EXPECT_EQ(upperText(up), up) << c.upper;   // capitals stay
    }
}

TEST(UpperText, BytesWithoutACapitalStay) {
    // ß, µ, ÷, ×, the euro sign, digits, signs and code page 850 texts'
    // box characters have no other case.
    for (const char* s : {"ß", "µ", "÷", "×", "€", "0123456789 .,-/&", "«»°"}) {
        const std::string b = cp1252(s);
        EXPECT_EQ(upperText(b), b) << s;
        EXPECT_EQ(lowerText(b), b) << s;
    }
    // every byte maps somewhere consistent: upper of lower of an upper is itself
    for (int c = 0; c < 256; ++c) {
        const auto u = upperChar(static_cast<unsigned char>(c));
        EXPECT_EQ(upperChar(lowerChar(u)), u) << c;
        EXPECT_EQ(upperChar(u), u) << c;
    }
}

TEST(UpperText, CaseBlindComparisonsOfUserText) {
    const std::string stored = cp1252("Riunione: è già fissata alle 10");
    EXPECT_TRUE(containsNoCase(stored, cp1252("È GIÀ")));
    EXPECT_TRUE(containsNoCase(stored, cp1252("è già")));
    EXPECT_TRUE(containsNoCase(stored, ""));
    EXPECT_FALSE(containsNoCase(stored, cp1252("e gia")));   // accents are letters of their own
    EXPECT_TRUE(startsNoCase(cp1252("Città di Castello"), cp1252("CITTÀ")));
    EXPECT_FALSE(startsNoCase(cp1252("Cit"), cp1252("CITTÀ")));
    EXPECT_TRUE(equalsNoCase(cp1252("Forlì"), cp1252("FORLÌ")));
    EXPECT_FALSE(equalsNoCase(cp1252("Forlì "), cp1252("FORLÌ")));
    // the key helper stays ASCII-only: index keys on disk do not change
    EXPECT_EQ(upper(cp1252("è già")), cp1252("è GIà"));
}

}  // namespace
}  // namespace ctb

namespace ctb {
namespace {

// File names cross once between the file system's UTF-8 and the program's
// code page: "agenda-città.pdf" shows as the user typed it, and goes back
// to the same bytes on disk.
TEST(FileNameText, ConvertedOnceEachWay) {
    const std::string onDisk = "/home/anna/Dati Società/agenda-città.pdf";   // UTF-8 source
    const std::string shown = fileNameText(onDisk);
    EXPECT_EQ(shown, cp1252("/home/anna/Dati Società/agenda-città.pdf"));
    EXPECT_EQ(cp1252ToUtf8(shown), onDisk);
    EXPECT_EQ(textFileName(shown), onDisk);
    // a name already in the code page (not UTF-8) is kept, not garbled
    EXPECT_EQ(fileNameText(cp1252("città.xls")), cp1252("città.xls"));
    EXPECT_EQ(fileNameText("plain/ascii.txt"), "plain/ascii.txt");
}

}  // namespace
}  // namespace ctb
