// The formatted text control typed and clicked through the kit's harness:
// wrapping, paragraphs, undo, find, selection, clipboard forms, format
// commands, read-only use and the space check.
#include <gtest/gtest.h>

#include <string>

#include "core/menu.h"
#include "core/window.h"
#include "fget/gtf.h"
#include "fget/rtf.h"
#include "fget/ui/tfget.h"
#include "note_window.h"
#include "kit/clipformats.h"
#include "kit/messages.h"
#include "kit/testing.h"
#include "kit/window.h"
#include "rt/prompt.h"

using namespace ctb;
using namespace ctb::fget;
namespace kt = ctb::kit::testing;
using kit::UINT;

namespace {

// Each test gets a note window and a control whose bound value lives in value; bSetGet stores the
// text when given a value and returns value either way.
struct Fixture : ::testing::Test {
    kt::Harness harness{[](const std::string& s) { ADD_FAILURE() << "unexpected: " << s; }};
    core::WindowPtr wnd;
    std::string value;

    void SetUp() override {
        wnd = fget_test::noteWindow(10, 10, 400, 500);
        // lInsert is set on the class, not the control, so each test resets it to insert mode
        // rather than inherit another test's setting.
        TFGet::lInsert = true;
    }
    void TearDown() override {
        if (wnd && wnd->hWnd) kit::DestroyWindow(wnd->hWnd);
        kt::pump();
    }

    // vscroll and hscroll map onto lNoVScroll and lHScroll; focus is given and messages pumped
    // before returning, so keys sent next reach the control.
    std::shared_ptr<TFGet> control(int width, int height, bool vscroll = true, bool hscroll = false) {
        TFGet::NewArgs a;
        a.oWnd = wnd.get();
        a.lPixel = true;
        a.nRow = 5;
        a.nCol = 5;
        a.nWidth = width;
        a.nHeight = height;
        a.lNoVScroll = !vscroll;
        a.lHScroll = hscroll;
        a.bSetGet = [this](const Value* v) -> Value {
            if (v) value = v->asText();
            return Value(value);
        };
        auto g = TFGet::New(a);
        kit::SetFocus(g->hWnd);
        kt::pump();
        return g;
    }

    // text gives the whole content as plain text, "?" if GTFTOTXT refuses; lines gives each
    // display line from 1 to GetLineCount; selected turns an empty block into the GTF of "" before
    // converting.
    static std::string text(TFGet& g) { return GTFTOTXT(g.GetTextFormat()).value_or("?"); }
    static std::vector<std::string> lines(TFGet& g) {
        std::vector<std::string> r;
        for (int n = 1; n <= g.GetLineCount(); ++n) r.push_back(g.GetTextLine(n));
        return r;
    }
    static std::string selected(TFGet& g) { return GTFTOTXT(g.GetBlock().empty() ? TXTTOGTF("") : g.GetBlock()).value_or("?"); }
};

// Chooses a popup item by its prompt (submenus searched too).
UINT itemId(const std::shared_ptr<core::TMenu>& m, const std::string& prompt) {
    // Searches depth first; a submenu's result is returned only when non-zero, so the loop goes on
    // past submenus without the prompt, and 0 means not found.
    for (auto& it : m->aMenuItems) {
        if (!it) continue;
        if (it->cPrompt == prompt) return UINT(it->nId);
        if (it->oSubMenu)
            if (UINT id = itemId(it->oSubMenu, prompt)) return id;
    }
    return 0;
}

}  // namespace

// At 120 px the sentence must wrap; the GTF text has no break at wrap points, and each display
// line ends in the blank it was split after.
TEST_F(Fixture, TypingWrapsAtTheLastBlankAndByCharacters) {
    auto g = control(120, 200);
    kt::typeText("uno due tre quattro cinque sei sette");
    EXPECT_EQ(text(*g), "uno due tre quattro cinque sei sette");   // wrapped lines carry no break
    auto ls = lines(*g);
    ASSERT_GT(ls.size(), 2u);
    std::string joined;
    for (size_t i = 0; i < ls.size(); ++i) {
        joined += ls[i];
        if (i + 1 < ls.size()) EXPECT_EQ(ls[i].back(), ' ') << "split after a blank: " << ls[i];
        // Trailing blanks are left out of this width; the blank-free word lines below are checked
        // at their full width.
        EXPECT_LE(g->WidthTrimLine(g->GetLine(int(i) + 1)), g->nWidth_);
    }
    EXPECT_EQ(joined, "uno due tre quattro cinque sei sette");
    // Rows count from 1, columns from 0: the caret is on the last line at its length.
    EXPECT_EQ(g->GetRow(), int(ls.size()));   // the caret followed onto the last line
    EXPECT_EQ(g->GetCol(), int(ls.back().size()));

    // one word wider than the control: split by characters, none lost
    kt::pressKey(kit::VK_RETURN);
    std::string word(60, 'W');
    kt::typeText(word);
    ls = lines(*g);
    std::string tail;
    int wordLines = 0;
    // Only lines starting with 'W' belong to the long word, since the first paragraph's lines
    // start otherwise.
    for (size_t i = 0; i < ls.size(); ++i)
        if (!ls[i].empty() && ls[i][0] == 'W') {
            tail += ls[i];
            ++wordLines;
            EXPECT_LE(g->WidthLine(g->GetLine(int(i) + 1)), g->nWidth_);
        }
    EXPECT_EQ(tail, word);
    EXPECT_GT(wordLines, 1);
    // The Return key's break shows as CRLF in the text; the wrap points inside the word do not.
    EXPECT_EQ(text(*g), "uno due tre quattro cinque sei sette\r\n" + word);
}

TEST_F(Fixture, EnterSplitsAndBackspaceJoinsParagraphs) {
    auto g = control(300, 200);
    kt::typeText("abcdef");
    kt::pressKey(kit::VK_HOME);
    for (int i = 0; i < 3; ++i) kt::pressKey(kit::VK_RIGHT);
    // Return after three characters makes two paragraphs with the caret at row 2, column 0;
    // Backspace there joins them and leaves the caret at the join, column 3.
    kt::pressKey(kit::VK_RETURN);
    EXPECT_EQ(text(*g), "abc\r\ndef");
    EXPECT_EQ(g->GetRow(), 2);
    EXPECT_EQ(g->GetCol(), 0);
    kt::pressKey(kit::VK_BACK);
    EXPECT_EQ(text(*g), "abcdef");
    EXPECT_EQ(g->GetCol(), 3);
    // Delete at the end of a paragraph takes its break away
    kt::pressKey(kit::VK_END);
    kt::pressKey(kit::VK_RETURN);
    kt::typeText("gh");
    kt::pressKey(kit::VK_UP);
    kt::pressKey(kit::VK_END);
    // Up then End puts the caret at the end of the first paragraph, so Delete removes the break,
    // not a character.
    kt::pressKey(kit::VK_DELETE);
    EXPECT_EQ(text(*g), "abcdefgh");
    // Ctrl+Backspace and Ctrl+Delete: to the line start, to the line end
    kt::pressKey(kit::VK_HOME);
    kt::pressKey(kit::VK_RIGHT);
    kt::pressKey(kit::VK_RIGHT);
    // With the caret at column 2 of "abcdefgh", Ctrl+Delete leaves "ab"; Ctrl+Backspace then
    // removes those two.
    kt::pressKey(kit::VK_DELETE, kt::Ctrl);
    EXPECT_EQ(text(*g), "ab");
    kt::pressKey(kit::VK_BACK, kt::Ctrl);
    EXPECT_EQ(text(*g), "");
}

// The Left press puts "primo" and "X" in separate undo steps; the first Ctrl+Z removes the X, the
// second brings it back and the third removes it again, so repeated Ctrl+Z toggles one step.
TEST_F(Fixture, UndoTwiceReturnsToTheStateBeforeTheFirst) {
    auto g = control(300, 200);
    kt::typeText("primo");
    kt::pressKey(kit::VK_LEFT);   // a caret move ends the run of edits
    kt::typeText("X");
    EXPECT_EQ(text(*g), "primXo");
    kt::pressKey('Z', kt::Ctrl);
    EXPECT_EQ(text(*g), "primo");
    kt::pressKey('Z', kt::Ctrl);
    EXPECT_EQ(text(*g), "primXo");
    kt::pressKey('Z', kt::Ctrl);
    EXPECT_EQ(text(*g), "primo");
    // Column 4 is where the X was typed, after the Left press.
    EXPECT_EQ(g->GetCol(), 4);   // the caret came back with the content
}

TEST_F(Fixture, FindSelectsAcrossAWrappedBreak) {
    auto g = control(110, 200);
    g->cText(TXTTOGTF("alfa beta gamma delta epsilon zeta eta theta"));
    // a pair of words that the wrapping puts on two lines
    std::string target;
    // Only the first pair of display lines is used: the last word of line n, with the blank that
    // ends it, plus the first word of line n+1; the search starts at size - 2 to pass over that
    // trailing blank.
    for (int n = 1; n < g->GetLineCount() && target.empty(); ++n) {
        std::string a = g->GetTextLine(n), b = g->GetTextLine(n + 1);
        std::string last = a.substr(a.find_last_of(' ', a.size() - 2) == std::string::npos ? 0 : a.find_last_of(' ', a.size() - 2) + 1);
        target = last + b.substr(0, b.find(' '));
    }
    ASSERT_FALSE(target.empty());
    ASSERT_TRUE(g->Find(target));
    EXPECT_EQ(selected(*g), target);
    int marked = 0;
    for (int n = 1; n <= g->GetLineCount(); ++n)
        if (g->GetLine(n)->aBlock) ++marked;
    // The match marks exactly the two display lines it spans.
    EXPECT_EQ(marked, 2);
    // The pair occurs once, so searching again from the match finds nothing.
    EXPECT_FALSE(g->FindNext(target));
    EXPECT_FALSE(g->Find("assente"));
    EXPECT_TRUE(g->Find("alfa"));
    EXPECT_FALSE(g->Find("ALFA"));   // case-sensitive
}

TEST_F(Fixture, ShiftArrowsSelectAndTypingReplacesTheSelection) {
    auto g = control(300, 200);
    kt::typeText("hello world");
    kt::pressKey(kit::VK_LEFT, kt::Shift);
    kt::pressKey(kit::VK_LEFT, kt::Shift);
    kt::pressKey(kit::VK_LEFT, kt::Shift);
    // Three Shift+Left presses from the end select the last three characters; typing then replaces
    // them.
    EXPECT_EQ(selected(*g), "rld");
    kt::typeText("X");
    EXPECT_EQ(text(*g), "hello woX");
    kt::pressKey(kit::VK_HOME, kt::Shift);
    EXPECT_EQ(selected(*g), "hello woX");
    kt::pressKey(kit::VK_RIGHT);   // a move without Shift drops it
    // GetBlock is empty when nothing is selected, which selected() relies on.
    EXPECT_EQ(g->GetBlock(), "");
}

TEST_F(Fixture, MouseClickPlacesTheCaretAndDoubleClickSelectsAWord) {
    auto g = control(300, 200);
    g->cText(TXTTOGTF("parola altra"));
    kit::SetFocus(g->hWnd);
    // A click at x 2 falls before the first character; the double click 3 px short of the line's
    // right end falls inside the last word.
    kt::click(g->hWnd, 2, 3);
    EXPECT_EQ(g->GetCol(), 0);
    kt::doubleClick(g->hWnd, g->WidthLine(g->GetLine(1)) - 3, 3);
    EXPECT_EQ(selected(*g), "altra");
}

TEST_F(Fixture, CopyPutsTextGtfAndRtfOnTheClipboard) {
    auto g = control(300, 200);
    // The content has alignment 1, one font and colour 0xFF, which the GTF form on the clipboard
    // is checked for.
    g->cText(TXTTOGTF("uno\r\ndue", 1, GtfFont{"Arial", -16}, 0xFF));
    kit::SetFocus(g->hWnd);
    kt::pressKey('A' , kt::None);   // typing makes it the user's content
    kt::pressKey(kit::VK_BACK);
    g->SelectAll();
    kt::pressKey('C', kt::Ctrl);
    // The forms are looked up by the same names the control is expected to put its data under.
    UINT gtf = kit::RegisterClipboardFormat("GTF"), rtf = kit::RegisterClipboardFormat("Rich Text Format");
    EXPECT_EQ(kit::GetClipboardForm(kit::CF_TEXT), "uno\r\ndue");
    auto g1 = kit::GetClipboardForm(gtf);
    ASSERT_TRUE(g1);
    EXPECT_EQ(GTFTOTXT(*g1).value_or("<refused>"), "uno\r\ndue");
    auto parsed = parseGtf(*g1);
    ASSERT_TRUE(parsed.doc);
    EXPECT_EQ(parsed.doc->fonts.size(), 1u);   // only the fonts the block uses
    EXPECT_EQ(parsed.doc->lines[0].align, 1);
    EXPECT_EQ(parsed.doc->lines[0].runs[0].color, 0xFFu);
    auto r = kit::GetClipboardForm(rtf);
    ASSERT_TRUE(r);
    EXPECT_TRUE(isRtf(*r));
    // Reading the RTF form back must give exactly the GTF form.
    EXPECT_EQ(writeGtf(rtfToGtfDoc(*r)), *g1);

    // pasted into a second control: the same formatted text
    value.clear();
    auto g2 = control(300, 200);
    kt::pressKey('V', kt::Ctrl);
    // Returns false on a parse failure or any difference in line count, alignment, break, run
    // count, run text, colour or font.
    auto same = [](const std::string& a, const std::string& b) {
        // the same text, alignments, fonts and colours (the font tables may differ)
        auto da = parseGtf(a).doc, db = parseGtf(b).doc;
        if (!da || !db || da->lines.size() != db->lines.size()) return false;
        for (size_t i = 0; i < da->lines.size(); ++i) {
            const auto &la = da->lines[i], &lb = db->lines[i];
            if (la.align != lb.align || la.crlf != lb.crlf || la.runs.size() != lb.runs.size()) return false;
            for (size_t k = 0; k < la.runs.size(); ++k)
                if (la.runs[k].text != lb.runs[k].text || la.runs[k].color != lb.runs[k].color ||
                    !(da->fonts[size_t(la.runs[k].font)] == db->fonts[size_t(lb.runs[k].font)]))
                    return false;
        }
        return true;
    };
    EXPECT_TRUE(same(g2->GetTextFormat(), g->GetTextFormat())) << g2->GetTextFormat();
    // RTF alone (another editor's) is read as well
    kit::SetClipboardForms({{rtf, "{\\rtf1{\\fonttbl{\\f0 Arial;}}\\f0\\fs24\\b grassetto\\b0  normale}"}});
    kt::pressKey(kit::VK_END, kt::Ctrl);
    kt::pressKey('V', kt::Ctrl);
    // Of the two blanks after \b0, the first ends the control word, so one blank reaches the text.
    EXPECT_EQ(text(*g2), "uno\r\nduegrassetto normale");
}

TEST_F(Fixture, PastedPlainTextCannotCorruptTheFormat) {
    auto g = control(300, 200);
    kit::SetClipboardText(std::string("a\x05" "b\x07" "c\x0F" "d\x10" "e\x11" "f"));
    kt::pressKey('V', kt::Ctrl);
    // The control bytes in the pasted text are expected to be dropped, leaving GTF that parses
    // with no fault.
    EXPECT_EQ(text(*g), "abcdef");
    EXPECT_EQ(parseGtf(g->GetTextFormat()).fault, GtfFault::None);
}

TEST_F(Fixture, PasteWithAnArgumentLeavesTheClipboardAlone) {
    auto g = control(300, 200);
    kit::SetClipboardText("dell'utente");
    // Paste with an argument inserts that text, plain or GTF, without reading or writing the
    // clipboard; the GTF one brings its own font, so the table grows to two.
    g->Paste("argomento");
    EXPECT_EQ(text(*g), "argomento");
    EXPECT_EQ(kit::GetClipboardForm(kit::CF_TEXT), "dell'utente");
    UINT gtf = kit::RegisterClipboardFormat("GTF");
    EXPECT_FALSE(kit::ClipboardHasForm(gtf));
    g->Paste(TXTTOGTF(" formattato", 0, GtfFont{"Courier New", -13}, 0x00FF00));
    EXPECT_EQ(text(*g), "argomento formattato");
    EXPECT_EQ(parseGtf(g->GetTextFormat()).doc->fonts.size(), 2u);
}

TEST_F(Fixture, DamagedGtfIsRefusedAndTheContentKept) {
    auto g = control(300, 200);
    kt::typeText("mio testo");
    std::string before = g->GetTextFormat();
    std::string bad = TXTTOGTF("x");
    bad.replace(bad.find("\x0F" "1"), 2, "\x0F" "9");   // a font the table does not have
    // Three damaged inputs, through SetTextFormat, a Ctrl+V of a GTF form and Paste, must each
    // show the same alert and leave the content unchanged; one OK is queued for each alert.
    harness.ok().ok().ok();
    EXPECT_FALSE(g->SetTextFormat(bad));
    EXPECT_EQ(g->GetTextFormat(), before);
    // The pasted form is the damaged text with a second marker altered; replace works on a copy,
    // so bad is unchanged.
    kit::SetClipboardForms({{kit::RegisterClipboardFormat("GTF"), std::string(bad).replace(bad.find("\x10"), 2, "\x10" "z")}});
    kt::pressKey('V', kt::Ctrl);
    EXPECT_EQ(g->GetTextFormat(), before);
    g->Paste(std::string(TXTTOGTF("y")).replace(TXTTOGTF("y").find("\x11" "0"), 2, "\x11" "5"));
    EXPECT_EQ(g->GetTextFormat(), before);
    ASSERT_EQ(harness.boxes().size(), 3u);
    for (const auto& b : harness.boxes()) {
        EXPECT_EQ(b.text, "The data are not GTF (Get Text Format)!");
        EXPECT_EQ(b.caption, "Alert");
    }
}

// The bound value is unreadable GTF: building the control shows one alert, and focus leaving
// without an edit must not write the control's content over it.
TEST_F(Fixture, AStoredTextTheControlCannotReadIsNotOverwritten) {
    std::string bad = TXTTOGTF("memo");
    bad.replace(bad.find("\x10"), 2, "\x10" "q");
    value = bad;
    harness.ok();
    auto g = control(300, 200);
    EXPECT_EQ(harness.boxes().size(), 1u);
    kit::SetFocus(wnd->hWnd);   // focus leaves without an edit
    kt::pump();
    EXPECT_EQ(value, bad);
    // an edit goes back to the bound value on focus loss
    kit::SetFocus(g->hWnd);
    kt::typeText("nuovo");
    kit::SetFocus(wnd->hWnd);
    kt::pump();
    EXPECT_EQ(GTFTOTXT(value).value_or("<refused>"), "nuovo");
}

TEST_F(Fixture, ReadOnlyCopiesThroughTheMenuOnly) {
    auto g = control(300, 200);
    g->cText(TXTTOGTF("sola lettura"));
    g->lReadOnly = true;
    kit::SetFocus(g->hWnd);
    // Typing, Delete and Backspace change nothing while lReadOnly is set.
    kt::typeText("zz");
    kt::pressKey(kit::VK_DELETE);
    kt::pressKey(kit::VK_BACK);
    EXPECT_EQ(text(*g), "sola lettura");
    kit::SetClipboardText("prima");
    g->SelectAll();
    kt::pressKey('C', kt::Ctrl);   // goes to the inherited handling
    // The clipboard still holds "prima", so Ctrl+C copied nothing in read-only mode.
    EXPECT_EQ(kit::GetClipboardForm(kit::CF_TEXT), "prima");
    std::vector<std::pair<std::string, bool>> states;
    // Records each listed item's active state before choosing Copy, so one click checks which
    // items read-only leaves enabled and that Copy still works.
    harness.onPopup([&](kit::HMENU) -> UINT {
        auto m = g->oPopup;
        for (const char* p : {"&Annulla digitazione", "&Taglia", "&Copia", "&Incolla", "&Cancella", "&Carattere...",
                              "&Stampa", "&Seleziona Tutto"})
            for (auto& it : m->aMenuItems)
                if (it && it->cPrompt == p) states.emplace_back(p, it->lActive);
        return itemId(m, "&Copia");
    });
    kt::click(g->hWnd, 10, 10, true);
    EXPECT_EQ(kit::GetClipboardForm(kit::CF_TEXT), "sola lettura");
    std::vector<std::pair<std::string, bool>> expected = {
        {"&Annulla digitazione", false}, {"&Taglia", false}, {"&Copia", true}, {"&Incolla", false},
        {"&Cancella", false}, {"&Carattere...", false}, {"&Stampa", true}, {"&Seleziona Tutto", true}};
    EXPECT_EQ(states, expected);
}

TEST_F(Fixture, PopupMenuAlignsAndCuts) {
    auto g = control(300, 200);
    kt::typeText("centrato");
    harness.onPopup([&](kit::HMENU) { return itemId(g->oPopup, "&Centra"); });
    kt::click(g->hWnd, 10, 10, true);
    auto d = parseGtf(g->GetTextFormat());
    ASSERT_TRUE(d.doc);
    // Choosing the centring item sets alignment 1 on the typed line.
    EXPECT_EQ(d.doc->lines[0].align, 1);
    g->SelectAll();
    harness.onPopup([&](kit::HMENU) { return itemId(g->oPopup, "&Taglia"); });
    kt::click(g->hWnd, 40, 20, true);   // away from the first click: not a double click
    EXPECT_EQ(text(*g), "");
    EXPECT_EQ(kit::GetClipboardForm(kit::CF_TEXT), "centrato");
    harness.onPopup([&](kit::HMENU) { return itemId(g->oPopup, "&Annulla digitazione"); });
    kt::click(g->hWnd, 80, 30, true);
    // The undo item brings the cut text back.
    EXPECT_EQ(text(*g), "centrato");
}

TEST_F(Fixture, FontAndColourDialogsFormatTheSelection) {
    auto g = control(300, 200);
    kt::typeText("normale grassetto");
    // Nine Shift+Left presses select "grassetto", the last nine characters.
    for (int i = 0; i < 9; ++i) kt::pressKey(kit::VK_LEFT, kt::Shift);
    // The fake font dialog answers with face, point size, weight and two flags; 12 points comes
    // back as -16 px, weight 700 as bold, and the flags as italic on, underline off.
    harness.onCommonDialog("font", std::string("Times New Roman;12;700;1;0"));
    g->GetFontColor();
    auto d = parseGtf(g->GetTextFormat());
    ASSERT_TRUE(d.doc);
    ASSERT_EQ(d.doc->lines[0].runs.size(), 2u);
    EXPECT_EQ(d.doc->lines[0].runs[0].text, "normale ");
    const GtfFont& f = d.doc->fonts[size_t(d.doc->lines[0].runs[1].font)];
    EXPECT_EQ(f.face, "Times New Roman");
    EXPECT_EQ(f.height, -16);
    EXPECT_TRUE(f.bold && f.italic && !f.underline);
    // the colour dialog on a new selection
    kt::pressKey(kit::VK_HOME);
    // Home then seven Shift+Right presses select "normale" without its blank, splitting the first
    // run there.
    for (int i = 0; i < 7; ++i) kt::pressKey(kit::VK_RIGHT, kt::Shift);
    harness.onCommonDialog("color", std::string("255"));
    g->GetColor();
    d = parseGtf(g->GetTextFormat());
    EXPECT_EQ(d.doc->lines[0].runs[0].color, 255u);
    EXPECT_EQ(d.doc->lines[0].runs[0].text, "normale");
    // without a selection only what is typed next takes the format
    kt::pressKey(kit::VK_END);
    // With no selection the colour 65280 applies only to what is typed next, which becomes a run
    // of its own at the end.
    harness.onCommonDialog("color", std::string("65280"));
    g->GetColor();
    kt::typeText("!");
    d = parseGtf(g->GetTextFormat());
    EXPECT_EQ(d.doc->lines[0].runs.back().text, "!");
    EXPECT_EQ(d.doc->lines[0].runs.back().color, 65280u);
    // cancelled: nothing changes
    std::string before = g->GetTextFormat();
    // std::nullopt makes the fake dialog report a cancel.
    harness.onCommonDialog("font", std::nullopt);
    g->GetFontColor();
    EXPECT_EQ(g->GetTextFormat(), before);
}

TEST_F(Fixture, WithoutAVerticalScrollBarAnEditThatDoesNotFitIsUndone) {
    auto g = control(300, 40, false);
    kt::typeText("riga uno");
    int beeps = kit::BeepCount();
    int tries = 0;
    while (kit::BeepCount() == beeps && tries++ < 10) kt::pressKey(kit::VK_RETURN);
    EXPECT_GT(kit::BeepCount(), beeps);
    int total = 0;
    for (int n = 1; n <= g->GetLineCount(); ++n) total += g->HeightLine(g->GetLine(n));
    EXPECT_LE(total, 40);
    EXPECT_EQ(text(*g).substr(0, 8), "riga uno");
}

TEST_F(Fixture, WithAHorizontalScrollBarLinesNeverWrapAndStayLeft) {
    auto g = control(80, 100, true, true);
    kt::typeText("una riga molto lunga che non va a capo");
    EXPECT_EQ(g->GetLineCount(), 1);
    // With a horizontal scroll bar, right alignment is expected to be refused and the line kept at
    // alignment 0; the long line scrolled the view, so nLeftMargin is positive.
    g->SetAlign(2);
    EXPECT_EQ(parseGtf(g->GetTextFormat()).doc->lines[0].align, 0);
    EXPECT_GT(g->nLeftMargin, 0);   // scrolled to keep the caret in view
}

TEST_F(Fixture, DraggingTheMouseSelects) {
    auto g = control(300, 200);
    g->cText(TXTTOGTF("trascina qui"));
    kit::SetFocus(g->hWnd);
    kt::click(g->hWnd, 2, 3);   // press and release: the anchor stays at the start
    // The lParam holds y in the high word and x in the low word, here x 2, y 3; the move goes 20
    // px past the line's end, and the release at the start point must not shrink the selection the
    // move made.
    kit::SendMessage(g->hWnd, kit::WM_LBUTTONDOWN, 0, kit::LPARAM((3 << 16) | 2));
    kt::mouseMove(g->hWnd, g->WidthLine(g->GetLine(1)) + 20, 3);
    kit::SendMessage(g->hWnd, kit::WM_LBUTTONUP, 0, kit::LPARAM((3 << 16) | 2));
    EXPECT_EQ(selected(*g), "trascina qui");
}
