// TGet typed as a user types: keys injected through the kit's harness, so
// they travel Qt event -> messages -> the field's procedure.
#include <gtest/gtest.h>

#include "controls/get.h"
#include "core/controls.h"
#include "core/dialog.h"
#include "core/kitctrls.h"
#include "kit/clipboard.h"
#include "kit/testing.h"
#include "kit/window.h"
#include "rt/codepage.h"

using namespace ctb;
using namespace ctb::core;
using namespace ctb::controls;
namespace kt = ctb::kit::testing;

namespace {

// Parses s and dereferences the result unchecked, so only text that parses may be passed; dec is
// the number of decimals the Value keeps, e.g. num("0", 2) for the two-decimal amount pictures
// below.
Value num(const char* s, int dec) { return Value::number(*Decimal::parse(s), -1, dec); }

// Builds the get/set block a TGet uses to reach its variable: called with a Value it stores a copy
// into v and returns it, called with null it returns v unchanged. The lambda holds v by reference,
// so the Value must outlive the field; each test declares its Values before the dialog, so they
// are destroyed after it.
TGet::Binding bindTo(Value& v) {
    return [&v](const Value* n) { return n ? (v = *n) : v; };
}

// Every test that shows a dialog builds it here: a 400 x 200 dialog that the fields below are
// placed on by pointer.
std::shared_ptr<TDialog> dialog() {
    TDialog::NewArgs a;
    a.cCaption = "Prova";
    a.nWidth = 400;
    a.nHeight = 200;
    return TDialog::New(a);
}

// Places a field in pixels at column 10, 120 wide and 20 high, bound to v; more runs after these
// defaults, so a test can override any of them, as the design-mode test does with nCol = 30.
std::shared_ptr<TGet> field(TWindow* d, int row, Value& v, const std::string& picture,
                            std::function<void(TGet::NewArgs&)> more = {}) {
    TGet::NewArgs a;
    a.oWnd = d;
    a.lPixel = true;
    a.nRow = row;
    a.nCol = 10;
    a.nWidth = 120;
    a.nHeight = 20;
    a.bSetGet = bindTo(v);
    a.cPicture = picture;
    if (more) more(a);
    return TGet::New(a);
}

void typeInto(const std::shared_ptr<TGet>& g, std::string_view text) {
    // Focus first and pump, so the focus change is handled before the first key arrives; the
    // second pump lets every typed character reach the field before the caller reads its text.
    kit::SetFocus(g->hWnd);
    kt::pump();
    kt::typeText(text);
    kt::pump();
}

}  // namespace

// The picture is 14 characters wide, and @E uses the comma for decimals and the dot for thousands.
// While the field has the focus, "1234,5" shows as 12 characters (nine integer places, the comma
// and two decimals) with no thousands dots: "     1234,50". After Tab the full picture "
// 1.234,50" is shown and 1234.5 is stored.
TEST(Get, AmountTypedWithTheCommaStoresAndShowsTheFullPicture) {
    kt::Harness h;
    Value amount = num("0", 2), other("    ");
    auto d = dialog();
    auto g = field(d.get(), 10, amount, "@E 999,999,999.99");
    // The second field, with an empty picture, is there to take the focus on Tab; several tests
    // below use the same pair.
    auto g2 = field(d.get(), 40, other, "");
    std::string shownWhileEditing, shownAfter;
    // The callback runs while the dialog is up, inside ActivateDialog, and records what it sees
    // into locals. End(1) closes the dialog so that ActivateDialog returns and the expectations
    // after it can read those locals.
    h.onDialog([&](kit::HWND) {
        typeInto(g, "1234,5");
        shownWhileEditing = kit::GetWindowText(g->hWnd);
        kt::pressKey(kit::VK_TAB);
        kt::pump();
        shownAfter = kit::GetWindowText(g->hWnd);
        EXPECT_EQ(kit::GetFocus(), g2->hWnd);
        d->End(1);
    });
    d->ActivateDialog({});
    EXPECT_EQ(shownWhileEditing, "     1234,50");
    EXPECT_EQ(shownAfter, "      1.234,50");
    EXPECT_EQ(amount.asDecimal(), *Decimal::parse("1234.5"));
}

// An amount typed the Italian way is read with its thousands dot; a dot
// that leaves no three digits after it keeps the focus with a message; one
// integer digit too many refuses the amount whole, naming the largest.
TEST(Get, AmountsWithThousandsDotsAndTooWideAreReadOrRefused) {
    kt::Harness h;
    h.ok();
    Value amount = num("0", 2), other("    ");
    auto d = dialog();
    auto g = field(d.get(), 10, amount, "@E 999,999,999.99");
    auto g2 = field(d.get(), 40, other, "");
    std::string thousand, afterDot, afterWide;
    kit::HWND focusAfterDot = nullptr, amountField = nullptr;
    Decimal keptAfterWide;
    h.onDialog([&](kit::HWND) {
        amountField = g->hWnd;
        // The dot comes before a group of three digits, so it is read as a thousands separator:
        // Tab takes 1000 and shows it in the full picture "      1.000,00".
        typeInto(g, "1.000,00");
        kt::pressKey(kit::VK_TAB);
        kt::pump();
        thousand = kit::GetWindowText(g->hWnd);
        // "1.00": the dot's group is short; Tab keeps the focus and what was typed.
        typeInto(g, "1.00");
        kt::pressKey(kit::VK_TAB);
        kt::pump();
        focusAfterDot = kit::GetFocus();
        afterDot = kit::GetWindowText(g->hWnd);
        // Continuing after the kept 100, these keys give 1000,5, which Tab stores as 1000.5; this
        // is the value the wide attempt below must leave untouched.
        kt::typeText("0,5");
        kt::pressKey(kit::VK_TAB);
        kt::pump();
        // Ten integer digits: refused whole.
        typeInto(g, "1234567891");
        // Read before Tab, the field still shows the earlier 1000,50, so none of the ten digits
        // were kept.
        afterWide = kit::GetWindowText(g->hWnd);
        kt::pressKey(kit::VK_TAB);
        kt::pump();
        keptAfterWide = amount.asDecimal();
        d->End(1);
    });
    d->ActivateDialog({});
    EXPECT_EQ(thousand, "      1.000,00");
    EXPECT_EQ(focusAfterDot, amountField);
    EXPECT_EQ(afterDot, "100      ,  ");
    EXPECT_EQ(afterWide, "     1000,50");
    EXPECT_EQ(keptAfterWide, *Decimal::parse("1000.5"));
    // There are two boxes, in order: one for the short group after the dot, one for the too-wide
    // amount, whose text names the picture's largest value.
    ASSERT_EQ(h.boxes().size(), 2u);
    EXPECT_EQ(h.boxes()[0].caption, "Importo non valido");
    EXPECT_EQ(h.boxes()[0].text, "Il punto separa le migliaia: dopo ogni punto vanno tre cifre (1.000,00).\r"
                                 "Per i decimali si usa la virgola.");
    EXPECT_EQ(h.boxes()[1].text, "Importo troppo grande: il campo contiene al massimo 999.999.999,99.");
}

// The field with the focus is found among the windows; a control that is
// no edit field, or no focus at all, gives none.
TEST(Get, ReadVarFindsTheFocusedField) {
    kt::Harness h;
    Value a("    "), b("    ");
    auto d = dialog();
    auto g1 = field(d.get(), 10, a, "");
    auto g2 = field(d.get(), 40, b, "");
    auto btn = TButton::New(d.get(), {.nRow = 5, .nCol = 10, .cCaption = "&OK"});
    std::vector<TGet*> found;
    h.onDialog([&](kit::HWND) {
        // The focus is moved to g2, g1 and the button in that order, and READVAR is asked after
        // each pump. Pointers are compared by address, so the expected list is g2, g1, then null
        // for the button, which is no edit field.
        for (kit::HWND w : {g2->hWnd, g1->hWnd, btn->hWnd}) {
            kit::SetFocus(w);
            kt::pump();
            found.push_back(READVAR().get());
        }
        d->End(1);
    });
    d->ActivateDialog({});
    EXPECT_EQ(found, (std::vector<TGet*>{g2.get(), g1.get(), nullptr}));
}

// The code picture is six places wide, so its zero shows as five spaces and a 0. The town field's
// @K! picture makes the first typed key replace the whole text, upper-cased: "m" over "ROMA      "
// gives "M" and nine spaces.
TEST(Get, ZeroCodeShowsItsZeroAndCodesUpperCase) {
    kt::Harness h;
    Value code = num("0", 0), town("ROMA      ");
    auto d = dialog();
    auto g = field(d.get(), 10, code, "@ZE 999999");
    auto t = field(d.get(), 40, town, "@K!");
    std::string zero, afterFirstKey, afterMove;
    h.onDialog([&](kit::HWND) {
        zero = kit::GetWindowText(g->hWnd);
        typeInto(t, "m");
        afterFirstKey = kit::GetWindowText(t->hWnd);
        kt::pressKey(kit::VK_TAB);
        kt::pump();
        kit::SetFocus(t->hWnd);
        kt::pump();
        // Back in the town field, Home and Right come before any typed key. The expected "MX"
        // shows that the text was not cleared again and that x was upper-cased into the second
        // place.
        kt::pressKey(kit::VK_HOME);
        kt::pressKey(kit::VK_RIGHT);
        kt::typeText("x");
        kt::pump();
        afterMove = kit::GetWindowText(t->hWnd);
        // The focus leaves the town field before the dialog ends, and the edit is then read back
        // through the town Value.
        kit::SetFocus(g->hWnd);
        kt::pump();
        d->End(1);
    });
    d->ActivateDialog({});
    EXPECT_EQ(zero, "     0");
    EXPECT_EQ(afterFirstKey, "M         ");
    EXPECT_EQ(afterMove, "MX        ");
    EXPECT_EQ(town.asText(), "MX        ");
}

// Typed into a date field with no picture, the eight digits fill the day, month and year of the
// dd-mm-yyyy text "31-02-2026". Tab refuses this nonexistent date with at least one beep and one
// box, keeping both the focus and the text. Home then "28" overwrites the day, and the second Tab
// stores 28 February 2026.
TEST(Get, BadDateIsRefusedWithAMessageAndKeepsWhatWasTyped) {
    kt::Harness h;
    Value date{Date()}, other("    ");
    auto d = dialog();
    auto g = field(d.get(), 10, date, "");
    auto g2 = field(d.get(), 40, other, "");
    // This local named field shadows the helper function inside the test, so both fields must be
    // made above it, as they are.
    kit::HWND focusAfter = nullptr, field = nullptr;
    int beeps = 0;
    std::string shown;
    h.ok();
    h.onDialog([&](kit::HWND) {
        field = g->hWnd;
        typeInto(g, "31022026");
        // Beeps are counted as a difference from this point, so any earlier beep does not count.
        int before = kit::BeepCount();
        kt::pressKey(kit::VK_TAB);
        kt::pump();
        beeps = kit::BeepCount() - before;
        focusAfter = kit::GetFocus();
        shown = kit::GetWindowText(g->hWnd);
        // Corrected in place, the date is taken and the focus moves on.
        kt::pressKey(kit::VK_HOME);
        kt::typeText("28");
        kt::pressKey(kit::VK_TAB);
        kt::pump();
        EXPECT_EQ(kit::GetFocus(), g2->hWnd);
        d->End(1);
    });
    d->ActivateDialog({});
    EXPECT_GE(beeps, 1);
    EXPECT_EQ(focusAfter, field);
    EXPECT_EQ(shown, "31-02-2026");
    ASSERT_EQ(h.boxes().size(), 1u);
    EXPECT_EQ(h.boxes()[0].text, "La data 31-02-2026 non esiste.\rCorreggerla o cancellarla.");
    EXPECT_EQ(h.boxes()[0].caption, "Data non valida");
    ASSERT_TRUE(date.isDate());
    EXPECT_EQ(date.asDate(), Date::fromYmd(2026, 2, 28));
}

// a's VALID returns accept, so the first Tab is refused and the focus stays. After accept is set,
// Enter moves to b, whose WHEN now sees "12  ". Down then goes to c, Up back to b and Shift+Tab
// back to a, which gives the five focus handles checked at the end; the four-place picture pads
// "12" to "12  ".
TEST(Get, ValidAndWhenGovernTheMoves) {
    kt::Harness h;
    Value a("    "), b("    "), c("    ");
    auto d = dialog();
    bool accept = false;
    auto ga = field(d.get(), 10, a, "9999", [&](TGet::NewArgs& x) { x.bValid = [&](TGet&) { return accept; }; });
    auto gb = field(d.get(), 40, b, "", [&](TGet::NewArgs& x) {
        // Enabled only once the first field holds something.
        x.bWhen = [&](TGet&) { return a.asText().find_first_not_of(' ') != std::string::npos; };
    });
    auto gc = field(d.get(), 70, c, "");
    std::vector<kit::HWND> focus, fields;
    h.onDialog([&](kit::HWND) {
        fields = {ga->hWnd, gb->hWnd, gc->hWnd};
        typeInto(ga, "12");
        kt::pressKey(kit::VK_TAB);   // refused: stays
        kt::pump();
        focus.push_back(kit::GetFocus());
        accept = true;
        kt::pressKey(kit::VK_RETURN);   // accepted; WHEN now enables the second field
        kt::pump();
        focus.push_back(kit::GetFocus());
        kt::pressKey(kit::VK_DOWN);
        kt::pump();
        focus.push_back(kit::GetFocus());
        kt::pressKey(kit::VK_UP);
        kt::pump();
        focus.push_back(kit::GetFocus());
        kt::pressKey(kit::VK_TAB, kt::Shift);
        kt::pump();
        focus.push_back(kit::GetFocus());
        d->End(1);
    });
    // AEvalWhen runs each WHEN once before the dialog is shown; a is still blank at that point, so
    // b's block returns false.
    d->AEvalWhen();
    d->ActivateDialog({});
    ASSERT_EQ(focus.size(), 5u);
    EXPECT_EQ(focus, (std::vector<kit::HWND>{fields[0], fields[1], fields[2], fields[1], fields[0]}));
    EXPECT_EQ(a.asText(), "12  ");
}

// Typing, Delete, Backspace, Ctrl+V and Shift+Insert all leave the read-only field's "ABC " as it
// was. An explicit Cut shows the one "Can't cut" box, yet Down still moves the focus on.
TEST(Get, ReadOnlyIgnoresEditingButMovesAndCutAlerts) {
    kt::Harness h;
    Value a("ABC "), b("    ");
    auto d = dialog();
    auto ga = field(d.get(), 10, a, "", [](TGet::NewArgs& x) { x.lReadOnly = true; });
    auto gb = field(d.get(), 40, b, "");
    h.ok();
    h.onDialog([&](kit::HWND) {
        typeInto(ga, "zz");
        kt::pressKey(kit::VK_DELETE);
        kt::pressKey(kit::VK_BACK);
        // The clipboard is made available and filled first, so the two paste keys fail only
        // because the field is read-only.
        kit::setClipboardUnavailable(false);
        kit::SetClipboardText("PASTE");
        kt::pressKey('V', kt::Ctrl);
        kt::pressKey(kit::VK_INSERT, kt::Shift);
        kt::pump();
        EXPECT_EQ(kit::GetWindowText(ga->hWnd), "ABC ");
        ga->Cut();
        kt::pressKey(kit::VK_DOWN);
        kt::pump();
        EXPECT_EQ(kit::GetFocus(), gb->hWnd);
        d->End(1);
    });
    d->ActivateDialog({});
    EXPECT_EQ(a.asText(), "ABC ");
    ASSERT_EQ(h.boxes().size(), 1u);
    EXPECT_EQ(h.boxes()[0].text, "The get is read only!");
    EXPECT_EQ(h.boxes()[0].caption, "Can't cut");
}

// In the password field each character shows as an asterisk: "ab" is "**", and pasting "xyz" makes
// "*****". The bound value gets the real characters, padded to its 10 places. With the clipboard
// unavailable, Paste and then Copy on the other field each show a box, in that order, and leave
// its text blank.
TEST(Get, ClipboardFailuresAndPasswordPaste) {
    kt::Harness h;
    Value pwd("          "), text("          ");
    auto d = dialog();
    auto gp = field(d.get(), 10, pwd, "", [](TGet::NewArgs& x) { x.lPassword = true; });
    auto gt = field(d.get(), 40, text, "");
    h.ok().ok();
    h.onDialog([&](kit::HWND) {
        typeInto(gp, "ab");
        EXPECT_EQ(kit::GetWindowText(gp->hWnd), "**");
        kit::SetClipboardText("xyz");
        kt::pressKey('V', kt::Ctrl);
        kt::pump();
        EXPECT_EQ(kit::GetWindowText(gp->hWnd), "*****");
        kit::setClipboardUnavailable(true);
        kit::SetFocus(gt->hWnd);
        kt::pump();
        gt->Paste();
        gt->SelectAll();
        gt->Copy();
        kit::setClipboardUnavailable(false);
        d->End(1);
    });
    d->ActivateDialog({});
    // The flag is set back after the dialog too, so the unavailable state cannot carry into later
    // tests whatever happened in the callback.
    kit::setClipboardUnavailable(false);
    // The clipboard's text, never the mask characters.
    EXPECT_EQ(pwd.asText(), "abxyz     ");
    ASSERT_EQ(h.boxes().size(), 2u);
    EXPECT_EQ(h.boxes()[0].text, "The clipboard is not available!");
    EXPECT_EQ(h.boxes()[1].text, "The clipboard is not available now!");
    EXPECT_EQ(text.asText(), "          ");
}

// The field holds two places, so of "abc" only "ab" is kept. The third key neither beeps nor moves
// the focus to the next field, and the value is read after the focus is moved away by hand.
TEST(Get, TypingPastTheEndKeepsTheFocusSilently) {
    kt::Harness h;
    Value a("  "), b("  ");
    auto d = dialog();
    auto ga = field(d.get(), 10, a, "");
    auto gb = field(d.get(), 40, b, "");
    h.onDialog([&](kit::HWND) {
        int before = kit::BeepCount();
        typeInto(ga, "abc");
        EXPECT_EQ(kit::GetFocus(), ga->hWnd);
        EXPECT_EQ(kit::BeepCount(), before);
        kit::SetFocus(gb->hWnd);
        kt::pump();
        d->End(1);
    });
    d->ActivateDialog({});
    EXPECT_EQ(a.asText(), "ab");
}

// cp1252 turns the UTF-8 literal into the single-byte code page the field's text uses, and
// cp1252ToUtf8 turns it back for the check; @! upper-cases è to È in the first of three places.
TEST(Get, UpperCaseAccentsAndScrolls) {
    kt::Harness h;
    Value t("   "), dt(Date::fromYmd(2013, 1, 31)), leap(Date::fromYmd(2012, 2, 29));
    auto d = dialog();
    auto gt = field(d.get(), 10, t, "@!");
    auto gd = field(d.get(), 40, dt, "");
    auto gl = field(d.get(), 70, leap, "");
    h.onDialog([&](kit::HWND) {
        typeInto(gt, cp1252("è"));
        kit::SetFocus(gd->hWnd);
        kt::pump();
        // In the dd-mm-yyyy text, position 4 falls in the month, so Inc moves 31 January 2013 to
        // February, and the day is cut to 28, that month's last day.
        gd->SetPos(4);
        gd->Inc();
        kit::SetFocus(gl->hWnd);
        kt::pump();
        // Position 7 falls in the year, so Inc moves 29 February 2012 to 2013. That year has no 29
        // February, so the day becomes 28; LASTDAY below confirms that February 2012 has 29 days.
        gl->SetPos(7);
        gl->Inc();
        d->End(1);
    });
    d->ActivateDialog({});
    EXPECT_EQ(cp1252ToUtf8(t.asText()), "È  ");
    EXPECT_EQ(dt.asDate(), Date::fromYmd(2013, 2, 28));
    EXPECT_EQ(leap.asDate(), Date::fromYmd(2013, 2, 28));
    EXPECT_EQ(LASTDAY(Date::fromYmd(2012, 2, 3)), 29);
}

// No dialog is shown, so no harness is needed. The RC line and the generated source both end with
// CR LF and carry the field's pixel position and size. Without a variable name the source names
// the field oGet plus its id; with a name and a picture it adds a quoted PICTURE clause.
TEST(Get, SaveToRcLine) {
    Value v("ab");
    auto d = dialog();
    auto g = field(d.get(), 10, v, "");
    EXPECT_EQ(g->SaveToRC(3), "   EDITTEXT " + std::to_string(g->nId) + ", 10, 10, 120, 20\r\n");
    EXPECT_EQ(g->cGenPrg(), "   @ 10, 10 GET oGet" + std::to_string(g->nId) + " OF oWnd SIZE 120, 20 PIXEL\r\n");
    Value n = num("1", 2);
    auto amount = field(d.get(), 40, n, "@E 999,999.99");
    amount->cVarName = "nImporto";
    EXPECT_EQ(amount->cGenPrg(), "   @ 40, 10 GET nImporto PICTURE \"@E 999,999.99\" OF oWnd SIZE 120, 20 PIXEL\r\n");
}

// Giving bAction makes the field create its button, oBtn. A click on it runs the action once, and
// the action writes PICK through cText into the bound value. The VALID block is never called and
// the focus stays in the field.
TEST(Get, ActionButtonRunsWithoutTheValidCheck) {
    kt::Harness h;
    Value a("    "), b("    ");
    auto d = dialog();
    int actions = 0, valids = 0;
    auto ga = field(d.get(), 10, a, "", [&](TGet::NewArgs& x) {
        x.bAction = [&](TGet& g) {
            ++actions;
            g.cText(Value("PICK"));
        };
        x.bValid = [&](TGet&) {
            ++valids;
            return true;
        };
    });
    auto gb = field(d.get(), 40, b, "");
    h.onDialog([&](kit::HWND) {
        ASSERT_NE(ga->oBtn, nullptr);
        kit::SetFocus(ga->hWnd);
        kt::pump();
        kt::click(ga->oBtn->hWnd, 3, 3);
        kt::pump();
        EXPECT_EQ(kit::GetFocus(), ga->hWnd);
        d->End(1);
    });
    d->ActivateDialog({});
    EXPECT_EQ(actions, 1);
    EXPECT_EQ(valids, 0);
    EXPECT_EQ(a.asText(), "PICK");
}

// The value starts at 5, with 7 as its highest. With the keys, Page Down gives 6 and Page Up gives
// 5. On the bar, the top end gives 6 and the bottom end 5; two more top clicks reach 7, and a
// third is refused with one beep, leaving 7.
TEST(Get, SpinnerStepsByKeysAndByItsVisibleBar) {
    kt::Harness h;
    Value n = num("5", 0);
    auto d = dialog();
    auto g = field(d.get(), 10, n, "999", [](TGet::NewArgs& a) {
        a.lSpinner = true;
        a.bMax = [] { return num("7", 0); };
    });
    std::vector<std::string> seen;
    int beeps = 0;
    h.onDialog([&](kit::HWND) {
        kit::SetFocus(g->hWnd);
        kt::pump();
        auto now = [&] { return n.asDecimal().toString(); };
        kt::pressKey(kit::VK_NEXT);
        seen.push_back(now());          // Page Down increments
        kt::pressKey(kit::VK_PRIOR);
        seen.push_back(now());          // Page Up decrements
        // The bar stands beside the edit, inside the field's width.
        kit::RECT whole{}, client{};
        kit::GetWindowRect(g->hWnd, &whole);
        kit::GetClientRect(g->hWnd, &client);
        // The window width minus the client width must leave at least 12 pixels, room for the bar
        // inside the 120-pixel field. The clicks below aim 4 pixels in from its right edge and 3
        // from its top or bottom.
        EXPECT_GE(whole.width() - client.width(), 12) << "a scroll bar beside the text";
        kt::clickScreen({whole.right - 4, whole.top + 3});
        kt::pump();
        seen.push_back(now());          // its up arrow increments
        kt::clickScreen({whole.right - 4, whole.bottom - 3});
        kt::pump();
        seen.push_back(now());          // its down arrow decrements
        kt::clickScreen({whole.right - 4, whole.top + 3});
        kt::clickScreen({whole.right - 4, whole.top + 3});
        kt::pump();
        int before = kit::BeepCount();
        kt::clickScreen({whole.right - 4, whole.top + 3});
        kt::pump();
        beeps = kit::BeepCount() - before;
        seen.push_back(now());          // not beyond its highest value
        d->End(1);
    });
    d->ActivateDialog({});
    EXPECT_EQ(seen, (std::vector<std::string>{"6", "5", "6", "5", "7"}));
    EXPECT_EQ(beeps, 1);
}

// A push button's action sees what the focused field holds, whether the
// button is pressed by Enter (the default button) or clicked, and wherever
// the field sits (on the dialog, on a folder page); a field whose check
// refuses what it holds keeps the action from running.
TEST(Get, AButtonActionSeesTheFocusedFieldsText) {
    // Each case runs with its own harness, dialog and field. Typing ROMA into the six-place field
    // and pressing gives one action that sees "ROMA  ". Then VALID is made to refuse, X is typed
    // and the press is repeated; the action must not run, so seen stays one entry long.
    struct Case {
        bool onPage, enter;   // Enter on a page moves to the page's next field: clicks only
    } cases[] = {{false, true}, {false, false}, {true, false}};
    for (auto [onPage, enter] : cases) {
        // SCOPED_TRACE tags each failure with its case, e.g. "page click".
        SCOPED_TRACE(std::string(onPage ? "page " : "dialog ") + (enter ? "Enter" : "click"));
        kt::Harness h;
        Value a("      ");
        bool accept = true;
        std::vector<std::string> seen;
        auto d = dialog();
        TDialog* parent = d.get();
        std::shared_ptr<TFolder> folder;
        if (onPage) {
            folder = TFolder::New(d.get(), {.nRow = 2, .nCol = 2, .aPrompts = {"Uno"}, .nWidth = 300,
                                            .nHeight = 100, .lPixel = true});
            // On a page, the field's parent is the folder's first page dialog, while the button
            // below stays on the dialog itself.
            parent = folder->aDialogs[0].get();
        }
        auto g = field(parent, 20, a, "", [&](TGet::NewArgs& x) { x.bValid = [&](TGet&) { return accept; }; });
        // lDefault makes this the button that Enter presses in the Enter case.
        auto ok = TButton::New(d.get(), {.nRow = 150, .nCol = 10, .cCaption = "&Salva",
                                         .bAction = [&](TControl&) {
                                             seen.push_back(a.asText());
                                             return Value();
                                         },
                                         .nWidth = 50, .nHeight = 16, .lPixel = true, .lDefault = true});
        auto press = [&] {
            if (enter) kt::pressKey(kit::VK_RETURN);
            else kt::click(ok->hWnd, 4, 4);
            kt::pump();
        };
        h.onDialog([&](kit::HWND) {
            typeInto(g, "ROMA");
            press();
            accept = false;   // refused: the action does not run
            kit::SetFocus(g->hWnd);
            kt::pump();
            kt::typeText("X");
            press();
            d->End(1);
        });
        d->ActivateDialog({});
        EXPECT_EQ(seen, std::vector<std::string>{"ROMA  "});
    }
}

// A field made in design mode on a window shows the resize handles around
// it; the right-hand one dragged widens it; the handles go with the field.
TEST(Get, DesignModeShowsResizeHandles) {
    // The window is shown before the field is made; the field is placed at column 30 with lDesign,
    // so it gets its resize handles, oDots.
    auto win = TWindow::New({.nTop = 0, .nLeft = 0, .nBottom = 299, .nRight = 399, .lPixel = true});
    kit::ShowWindow(win->hWnd, kit::SW_SHOWNORMAL);
    Value v("testo");
    auto g = field(win.get(), 20, v, "", [](TGet::NewArgs& a) {
        a.nCol = 30;
        a.lDesign = true;
    });
    ASSERT_NE(g->oDots, nullptr);
    auto right = g->oDots->aDots[3];
    ASSERT_TRUE(right && right->hWnd);
    // The drag on the right-hand handle goes from x 3 to x 33, which is 30 pixels. After
    // CoorsUpdate the left edge stays at 30, and the right edge moves from 30 + 120 - 1 = 149 to
    // 179.
    kit::SendMessage(right->hWnd, kit::WM_LBUTTONDOWN, 1, kit::MAKELPARAM(3, 3));
    kit::SendMessage(right->hWnd, kit::WM_MOUSEMOVE, 1, kit::MAKELPARAM(33, 3));
    kit::SendMessage(right->hWnd, kit::WM_LBUTTONUP, 0, kit::MAKELPARAM(33, 3));
    g->CoorsUpdate();
    EXPECT_EQ(g->nLeft, 30);
    EXPECT_EQ(g->nRight, 30 + 120 - 1 + 30);
    const HWND handle = right->hWnd;
    // Destroying the field's window must also destroy the handle window, which is checked through
    // the saved handle.
    kit::DestroyWindow(g->hWnd);
    EXPECT_FALSE(kit::IsWindow(handle));
    kit::DestroyWindow(win->hWnd);
}
