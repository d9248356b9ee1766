// The picture formatter and the picture buffer: the pictures the program
// gives its fields, typing through the buffer, dates, overflow.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rt/codepage.h"
#include "rt/picture.h"

namespace ctb {
namespace {

Value num(const char* s, int dec) { return Value::number(*Decimal::parse(s), -1, dec); }

struct FormatCase {
    const char* picture;
    Value value;
    const char* output;   // formatPicture
    const char* buffer;   // bufferForm
};

TEST(Picture, FormatsThePicturesOfTheProgram) {
    const FormatCase cases[] = {
        {"@E 999,999,999.99", num("1234567.8", 2), "  1.234.567,80", "  1.234.567,80"},
        {"@E 999999999.99", num("1234567.8", 2), "  1234567,80", "  1234567,80"},
        {"@E 999,999,999.99", num("-1234.5", 2), "     -1.234,50", "     -1.234,50"},
        {"@E 999,999,999.99", num("0", 2), "          0,00", "          0,00"},
        {"@E 999,999,999.99", num("0.5", 2), "          0,50", "          0,50"},
        {"@E 999,999", num("12345", 0), " 12.345", " 12.345"},
        {"@E 999,999", num("-12", 0), "    -12", "    -12"},
        {"@E 999999", num("12345", 0), " 12345", " 12345"},
        {"@ZE 999999", num("0", 0), "      ", "     0"},
        {"@ZE 99", num("7", 0), " 7", " 7"},
        // whole-number pictures of nines alone (laid out at once)
        {"999999", num("-99999", 0), "-99999", "-99999"},
        {"@E 999999", num("12.5", 2), "    13", "    13"},
        {"@E 999999", num("-0.4", 1), "     0", "     0"},
        {"@Z 999", num("0.4", 1), "  0", "  0"},
        {"@ZE 999999", num("0.00", 2), "      ", "     0"},
        {"@E 9999", num("2013", 0), "2013", "2013"},
        {"@E 99 %", num("22", 0), "22 %", "22 %"},
        {"@E 999 %", num("4", 0), "  4 %", "  4 %"},
        {"999,999.99", num("1234.5", 2), "  1,234.50", "  1,234.50"},
        {"@K 99999", num("12", 0), "   12", "   12"},
        {"", num("12.5", 2), "        12.50", "        12.50"},
        {"@!", Value(cp1252("città è")), "CITTÀ È", "CITTÀ È"},
        {"@K!", Value("roma"), "ROMA", "ROMA"},
        {"9999", Value("0123"), "0123", "0123"},
        {"@R 999-999", Value("123456"), "123-456", "123-456"},
        {"@D", Value(Date::fromYmd(2013, 2, 28)), "28-02-2013", "28-02-2013"},
        {"", Value(Date()), "  -  -    ", "  -  -    "},
        {"", Value(true), "T", "T"},
    };
    for (const auto& c : cases) {
        std::string out = formatPicture(c.value, c.picture).text;
        std::string buf = bufferForm(c.value, c.picture).text;
        EXPECT_EQ(cp1252ToUtf8(out), c.output) << c.picture;
        EXPECT_EQ(cp1252ToUtf8(buf), c.buffer) << c.picture;
        EXPECT_EQ(transform(c.value, c.picture), out) << c.picture;
    }
}

TEST(Picture, OverflowIsRefusedWithAMessageNeverCut) {
    PictureText t = formatPicture(num("1234567", 0), "@E 999,999");
    EXPECT_EQ(t.text, "*******");
    EXPECT_FALSE(t.ok());
    EXPECT_NE(t.error.find("1234567"), std::string::npos) << t.error;
    EXPECT_NE(t.error.find("@E 999,999"), std::string::npos) << t.error;
    // The minus sign needs its own place.
    EXPECT_FALSE(formatPicture(num("-999999", 0), "@E 999,999").ok());
    for (const char* whole : {"@E 999999", "999999"}) {
        EXPECT_EQ(formatPicture(num("1234567", 0), whole).text, "******") << whole;
        EXPECT_FALSE(formatPicture(num("-999999", 0), whole).ok()) << whole;
    }
    EXPECT_TRUE(formatPicture(num("-99999", 0), "@E 999,999").ok());
    // An edit buffer over a value that does not fit keeps the message.
    Value v = num("1234567", 0);
    Get g([&](const Value* n) { return n ? v = *n : v; }, "X", "@E 999,999");
    g.SetFocus();
    EXPECT_FALSE(g.Overflow.empty());
    EXPECT_EQ(g.Buffer, "*******");
    g.KillFocus();
    EXPECT_EQ(v.asDecimal(), Decimal(1234567));   // nothing typed: nothing stored
}

TEST(Picture, EditingPictureDropsThousandsPlaces) {
    EXPECT_EQ(editingPicture("@E 999,999,999.99"), "@E 999999999.99");
    EXPECT_EQ(editingPicture("@E 999,999"), "@E 999999");
    EXPECT_EQ(editingPicture("@K!"), "@K!");
    EXPECT_EQ(editingPicture(""), "");
}

// A buffer over one variable.
struct Field {
    Value v;
    Get g;
    Field(Value init, const char* picture)
        : v(std::move(init)), g([this](const Value* n) { return n ? v = *n : v; }, "V", picture) {}
    void type(std::string_view s) {
        for (char c : s) {
            if (Get::InsertMode)
                g.Insert(static_cast<unsigned char>(c));
            else
                g.Overstrike(static_cast<unsigned char>(c));
        }
    }
};

TEST(PictureBuffer, AmountTypedWithTheCommaJumpsToTheDecimals) {
    Field f(num("0", 2), "@E 999999999.99");
    f.g.SetFocus();
    EXPECT_EQ(f.g.Buffer, "        0,00");
    EXPECT_TRUE(f.g.Clear);
    EXPECT_EQ(f.g.DecPos, 10);
    f.type("1234");
    EXPECT_EQ(f.g.Buffer, "1234     ,  ");
    f.type(",");
    EXPECT_EQ(f.g.Buffer, "     1234,00");
    EXPECT_EQ(f.g.Pos, 11);
    f.type("5");
    f.g.KillFocus();
    EXPECT_EQ(f.v.asDecimal(), *Decimal::parse("1234.5"));
    EXPECT_EQ(formatPicture(f.v, "@E 999,999,999.99").text, "      1.234,50");
}

// Amounts typed the Italian way: the dot groups thousands, the comma starts
// the decimals; what cannot be read as typed is refused with a message,
// never read with a digit lost.
TEST(PictureBuffer, AmountsTypedWithThousandsDotsAndTooManyDigits) {
    const std::string dot = "Il punto separa le migliaia: dopo ogni punto vanno tre cifre (1.000,00).\r"
                            "Per i decimali si usa la virgola.";
    const std::string wide = "Importo troppo grande: il campo contiene al massimo 999.999.999,99.";
    struct Case {
        const char* typed;
        const char* value;        // read on leaving; nullptr: not readable
        std::string refusal;      // of the last character typed
    } cases[] = {
        {"1.000,00", "1000.00", ""},
        {"1.000", "1000.00", ""},
        {"12.345.678,9", "12345678.90", ""},
        {"100.000.000,00", "100000000.00", ""},
        {"123456789,50", "123456789.50", ""},   // the widest amount the field holds
        {"-1.250,5", "-1250.50", ""},
        {"1.00", nullptr, ""},                  // left so: unreadable
        {"1.00,", nullptr, dot},
        {"1.0000", "1000.00", dot},             // the fourth digit refused
        {"1000.", "1000.00", dot},
        {".", "0.00", dot},
        {"12,5.", "12.50", dot},
        {"1234567891", "0.00", wide},           // the amount refused whole
        {"1000000000", "0.00", wide},
    };
    for (const Case& c : cases) {
        Field f(num("0", 2), "@ZE 999999999.99");
        f.g.SetFocus();
        f.type(c.typed);
        EXPECT_EQ(f.g.Refusal, c.refusal) << c.typed;
        EXPECT_EQ(f.g.Unreadable().empty(), c.value != nullptr) << c.typed;
        if (c.value) EXPECT_EQ(f.g.UnTransform().asDecimal(), *Decimal::parse(c.value)) << c.typed;
    }
    // After the refusal of a wide amount the field is as it was, and the
    // next key starts a new amount.
    Field f(num("5", 2), "@E 999999999.99");
    f.g.SetFocus();
    f.type("1234567891");
    EXPECT_EQ(f.g.Buffer, "        5,00");
    EXPECT_FALSE(f.g.Changed);
    f.type("7,5");
    EXPECT_TRUE(f.g.Refusal.empty());
    f.g.KillFocus();
    EXPECT_EQ(f.v.asDecimal(), *Decimal::parse("7.5"));
    // A caret moved resets the groups: the digits before it are the group.
    Field g(num("0", 2), "@E 999999999.99");
    g.g.SetFocus();
    g.type("1.0");
    g.g.BackSpace();
    EXPECT_TRUE(g.g.Unreadable().empty());
    g.type("2,5");
    EXPECT_EQ(g.g.UnTransform().asDecimal(), *Decimal::parse("12.5"));
    // The largest amount of a field, as the user writes it.
    Field code(num("0", 0), "@E 999999");
    code.g.SetFocus();
    EXPECT_EQ(code.g.LargestText(), "999.999");
    // Without "E" the dot is the decimal point, as before.
    Field plain(num("0", 2), "999999.99");
    plain.g.SetFocus();
    plain.type("12.5");
    EXPECT_EQ(plain.g.UnTransform().asDecimal(), *Decimal::parse("12.5"));
}

TEST(PictureBuffer, NegativeAmountsAndRefusedCharacters) {
    Field f(num("0", 2), "@E 999999999.99");
    f.g.SetFocus();
    f.type("-12");
    EXPECT_EQ(f.g.UnTransform().asDecimal(), Decimal(-12));
    f.g.Overstrike('x');
    EXPECT_TRUE(f.g.Rejected);
    f.type(",5");
    f.g.KillFocus();
    EXPECT_EQ(f.v.asDecimal(), *Decimal::parse("-12.5"));
    // A minus after the decimal separator acts as the separator.
    Field g(num("7", 2), "@E 999999999.99");
    g.g.SetFocus();
    g.g.Right();
    g.g.End();
    g.g.Pos = 11;
    g.g.Overstrike('-');
    EXPECT_EQ(g.g.Pos, 11);
    EXPECT_FALSE(g.g.Rejected);
}

TEST(PictureBuffer, KClearsOnTheFirstKeyOnlyWhenNoMoveCameFirst) {
    Field f(Value("ROMA"), "@K!");
    f.g.SetFocus();
    f.type("m");
    EXPECT_EQ(f.g.Buffer, "M   ");
    f.g.KillFocus();
    EXPECT_EQ(f.v.asText(), "M   ");

    Field g(Value("ROMA"), "@K!");
    g.g.SetFocus();
    g.g.Right();
    g.type("x");
    EXPECT_EQ(g.g.Buffer, "RXMA");
}

TEST(PictureBuffer, TemplatesFilterTypedCharacters) {
    Field digits(Value("    "), "9999");
    digits.g.SetFocus();
    digits.g.Overstrike('a');
    EXPECT_TRUE(digits.g.Rejected);
    digits.type("12");
    EXPECT_EQ(digits.g.Buffer, "12  ");

    Field up(Value("   "), "@!");
    up.g.SetFocus();
    up.type(cp1252("è"));
    EXPECT_EQ(cp1252ToUtf8(up.g.Buffer), "È  ");

    Field literal(Value("     "), "@R 99-999");
    literal.g.SetFocus();
    literal.type("12345");
    EXPECT_EQ(literal.g.Buffer, "12-345");
    EXPECT_TRUE(literal.g.TypeOut);
    literal.g.KillFocus();
    EXPECT_EQ(literal.v.asText(), "12345");
}

TEST(PictureBuffer, DatesBadDaysAndBlanks) {
    Field f(Value(Date()), "");
    f.g.SetFocus();
    EXPECT_EQ(f.g.Buffer, "  -  -    ");
    EXPECT_FALSE(f.g.BadDate);
    f.type("31022013");
    EXPECT_EQ(f.g.Buffer, "31-02-2013");
    EXPECT_TRUE(f.g.BadDate);
    EXPECT_TRUE(f.g.UnTransform().asDate().empty());
    f.g.Home();
    f.type("28");
    EXPECT_FALSE(f.g.BadDate);
    f.g.KillFocus();
    EXPECT_EQ(f.v.asDate(), Date::fromYmd(2013, 2, 28));

    Field letters(Value(Date()), "@D");
    letters.g.SetFocus();
    letters.g.Overstrike('a');
    EXPECT_TRUE(letters.g.Rejected);
    letters.type("0101");   // the year left blank
    EXPECT_TRUE(letters.g.BadDate);
    letters.type("13");      // two-digit years are 2000-2099
    EXPECT_FALSE(letters.g.BadDate);
    EXPECT_EQ(letters.g.UnTransform().asDate(), Date::fromYmd(2013, 1, 1));
}

TEST(PictureBuffer, MovesDeleteAndInsert) {
    Field f(Value("AB CD     "), "");
    f.g.SetFocus();
    f.g.End();
    EXPECT_EQ(f.g.Pos, 6);
    f.g.WordLeft();
    EXPECT_EQ(f.g.Pos, 4);
    f.g.WordLeft();
    EXPECT_EQ(f.g.Pos, 1);
    f.g.Left();
    EXPECT_TRUE(f.g.TypeOut);
    f.g.WordRight();
    EXPECT_EQ(f.g.Pos, 4);
    f.g.Delete();
    EXPECT_EQ(f.g.Buffer, "AB D      ");
    f.g.BackSpace();
    EXPECT_EQ(f.g.Buffer, "ABD       ");
    EXPECT_EQ(f.g.Pos, 3);
    Get::InsertMode = true;
    f.type("x");
    Get::InsertMode = false;
    EXPECT_EQ(f.g.Buffer, "ABxD      ");

    // Insert never pushes a character out of a full field.
    Field full(Value("ABCD"), "");
    full.g.SetFocus();
    Get::InsertMode = true;
    full.g.Insert('Z');
    Get::InsertMode = false;
    EXPECT_TRUE(full.g.Rejected);
    EXPECT_EQ(full.g.Buffer, "ABCD");
}

TEST(PictureBuffer, CodesEditWithoutSeparatorsAndLogicals) {
    Field f(num("12345", 0), "@E 999999");
    f.g.SetFocus();
    EXPECT_EQ(f.g.Buffer, " 12345");
    f.type("77");
    EXPECT_EQ(f.g.Buffer, "77    ");
    f.g.KillFocus();
    EXPECT_EQ(f.v.asDecimal(), Decimal(77));

    Field l(Value(false), "");
    l.g.SetFocus();
    l.g.Overstrike('q');
    EXPECT_TRUE(l.g.Rejected);
    l.g.Overstrike('s');
    l.g.KillFocus();
    EXPECT_TRUE(l.v.asBool());
}

// An amount given as text is read as the edit field reads it typed: the
// same figures, the same refusals, never a part of it lost.
TEST(AmountText, ReadAsTheFieldReadsItTyped) {
    const std::string pic = "@E 999,999,999.99";
    struct Case {
        const char* text;
        const char* value;    // nullptr: refused
        const char* message;  // the start of the refusal's message
    };
    const std::vector<Case> cases = {
        {"1.000,00", "1000.00", ""},
        {"1.000", "1000.00", ""},
        {"1000", "1000.00", ""},
        {"  12,5 ", "12.50", ""},
        {"-100,00", "-100.00", ""},
        {"999.999.999,99", "999999999.99", ""},
        {"", "0.00", ""},
        {"1.00", nullptr, "Il punto"},
        {"1.0000", nullptr, "Il punto"},
        {"1234567891,50", nullptr, "Importo troppo grande: il campo contiene al massimo 999.999.999,99."},
        {"1000000000,00", nullptr, "Importo troppo grande"},
        {"12,345", nullptr, "\"12,345\" non \xE8 un importo."},
        {"12a", nullptr, "\"12a\" non \xE8 un importo."},
        {"1 000", nullptr, "\"1 000\" non \xE8 un importo."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Result<Decimal> r = readAmount(c.text, pic);
        if (c.value) {
            ASSERT_TRUE(r.ok()) << r.message();
            EXPECT_EQ(r->toString(2), c.value);
        } else {
            ASSERT_FALSE(r.ok()) << r->toString(2);
            EXPECT_EQ(r.message().rfind(c.message, 0), 0u) << r.message();
        }
    }
    // The field's own width: a table's N(8,2) holds 99.999,99.
    EXPECT_EQ(amountPicture(8, 2), "@E 99,999.99");
    EXPECT_EQ(amountPicture(12, 2), "@E 999,999,999.99");
    EXPECT_EQ(readAmount("100.000", amountPicture(8, 2)).message(),
              "Importo troppo grande: il campo contiene al massimo 99.999,99.");
    EXPECT_EQ(italianPicture("999999.99"), "@E 999999.99");
    EXPECT_EQ(italianPicture("@Z 999,999.99"), "@EZ 999,999.99");
    EXPECT_EQ(italianPicture("@E 99.99"), "@E 99.99");
}

}  // namespace
}  // namespace ctb
