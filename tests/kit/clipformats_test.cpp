// Several forms of one content on the clipboard at once.
#include <gtest/gtest.h>

#include "kit/clipformats.h"

using namespace ctb::kit;

TEST(ClipboardForms, SetTogetherReadApart) {
    UINT rtf = RegisterClipboardFormat("Rich Text Format");
    UINT own = RegisterClipboardFormat("GTF");
    // Registered names match without regard to case, so this differently cased name returns the
    // same id as the one above.
    EXPECT_EQ(RegisterClipboardFormat("rich text FORMAT"), rtf);
    EXPECT_NE(rtf, own);
    // Registered formats get ids from 0xC000 up, kept apart from predefined ids such as CF_TEXT.
    EXPECT_GE(own, 0xC000u);
    std::string bytes("GTF\x05" "1\x07" "caff\xE8", 10);
    // All three forms go in with one call, and each one reads back by its own id.
    ASSERT_TRUE(SetClipboardForms({{CF_TEXT, "caff\xE8\r\nx"}, {own, bytes}, {rtf, "{\\rtf1 x}"}}));
    EXPECT_EQ(GetClipboardForm(CF_TEXT), "caff\xE8\r\nx");
    EXPECT_EQ(GetClipboardForm(own), bytes);
    EXPECT_EQ(GetClipboardForm(rtf), "{\\rtf1 x}");
    EXPECT_TRUE(ClipboardHasForm(own));
    // plain text replaces every form
    SetClipboardText("plain");
    EXPECT_FALSE(ClipboardHasForm(own));
    EXPECT_FALSE(GetClipboardForm(rtf).has_value());
    EXPECT_EQ(GetClipboardForm(CF_TEXT), "plain");
}
