/*
 * Checks the value helpers against tables of inputs and expected results: text renderings of every
 * value kind, blanks of a kind, the first non-nil value, value decoding, colour channel
 * arithmetic, colour values written back as source code, and trailing-zero trimming. Each table
 * case is checked on its own, so one failure names its input.
 */
#include <gtest/gtest.h>

#include "rt/valhelp.h"

using namespace ctb;

namespace {
// Parses the text to a Decimal and calls .value() without a check, so every literal passed here
// must parse.
Value num(const char* s) { return Value(Decimal::parse(s).value()); }
// Packs the channels red-lowest, as the colour helpers expect: rgb(1, 2, 3) is 1 + 512 + 196608 =
// 197121.
int64_t rgb(int r, int g, int b) { return r + 256LL * g + 65536LL * b; }
// An object whose class name is what CVALTOCHAR is expected to print for an object value.
struct Form : Object {
    std::string className() const override { return "TDIALOG"; }
};
}  // namespace

// Dates print day-month-year, and an empty date prints as blank fields; a timestamp with an empty
// date prints only its time, so 61000 ms gives 00:01:01; numbers keep their declared decimals, so
// 3.14159 with 2 gives 3.14.
TEST(ValueHelpers, CValToCharTable) {
    struct Case { Value in; const char* out; } cases[] = {
        {num("12.50"), "12.50"},
        {Value(), ""},
        {Value("abc  "), "abc  "},
        {Value(true), ".T."},
        {Value(false), ".F."},
        {Value(Date::fromYmd(2024, 3, 5)), "05-03-2024"},
        {Value(Date()), "  -  -    "},
        {Value(Timestamp{Date::fromYmd(2024, 3, 5), 3600000 + 2000}), "05-03-2024 01:00:02"},
        {Value(Timestamp{Date(), 61000}), "00:01:01"},
        {Value::number(Decimal(-7), 10, 0), "-7"},
        {Value::number(Decimal::parse("3.14159").value(), 10, 2), "3.14"},
        {Value::array(3), "{ ... }"},
        {Value([](std::span<const Value>) { return Value(); }), "{|| ... }"},
        {Value(std::shared_ptr<Object>(std::make_shared<Form>())), "TDIALOG"},
    };
    for (auto& c : cases) EXPECT_EQ(CVALTOCHAR(c.in), c.out) << c.out;
}

// The blank keeps the kind and shape: text of the same length in spaces, a zero that still prints
// with the original 2 decimals, false, empty dates. An array has no blank and gives nil.
TEST(ValueHelpers, UValBlank) {
    EXPECT_EQ(UVALBLANK(Value("abc")).asText(), "   ");
    Value z = UVALBLANK(num("12.34"));
    EXPECT_TRUE(z.asDecimal().isZero());
    EXPECT_EQ(CVALTOCHAR(z), "0.00");
    EXPECT_FALSE(UVALBLANK(Value(true)).asBool());
    EXPECT_TRUE(UVALBLANK(Value(Date::fromYmd(2024, 1, 1))).asDate().empty());
    EXPECT_TRUE(UVALBLANK(Value(Timestamp{Date::fromYmd(2024, 1, 1), 5})).asTimestamp().empty());
    EXPECT_TRUE(UVALBLANK(Value::array(2)).isNil());
}

// The first argument that is not nil wins; an array argument is searched through its elements, as
// arr gives "x".
TEST(ValueHelpers, IfNil) {
    EXPECT_EQ(IFNIL({Value(), Value(), Value(5), Value(7)}).asDecimal(), Decimal(5));
    EXPECT_TRUE(IFNIL({Value(), Value()}).isNil());
    EXPECT_FALSE(IFNIL({Value(), Value(false)}).asBool());   // false is not nil
    Value arr(Array{Value(), Value("x")});
    EXPECT_EQ(IFNIL({arr}).asText(), "x");
}

// The first argument is the key, followed by value/result pairs and an optional trailing default;
// without a match and without a default the result is nil. The pairs may come as one array in
// second place, or key and pairs together as the only array. Matching follows exactEquals:
// trailing spaces are ignored, a longer text or another type does not match.
TEST(ValueHelpers, KtDecodeTable) {
    struct Case { std::vector<Value> args; Value expect; } cases[] = {
        {{Value(2), Value(1), Value("STRETCH"), Value(2), Value("RESIZE"), Value("TILED")}, Value("RESIZE")},
        {{Value(3), Value(1), Value("STRETCH"), Value(2), Value("RESIZE"), Value("TILED")}, Value("TILED")},
        {{Value("x"), Value("a"), Value(1)}, Value()},
        {{Value("x"), Value("a"), Value(1), Value("d")}, Value("d")},
        {{Value("A  "), Value("A"), Value(1)}, Value(1)},         // exact comparison
        {{Value("AB"), Value("A"), Value(1)}, Value()},
        {{Value(1), Value("1"), Value("text"), Value(0)}, Value(0)},   // type must match
        {{Value(2), Value(Array{Value(1), Value("a"), Value(2), Value("b")})}, Value("b")},
        {{Value(9), Value(Array{Value(1), Value("a")}), Value("none")}, Value("none")},
        {{Value(Array{Value(1), Value(1), Value("one")})}, Value("one")},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        Value got = decodeValue(cases[i].args);
        EXPECT_TRUE(got.exactEquals(cases[i].expect)) << "case " << i << ": " << CVALTOCHAR(got);
    }
}

// Each channel is shifted, then clamped to 0..255: 250 + 10 gives 255 and 10 - 20 gives 0. In
// NRGBRESET std::nullopt leaves the channel as it is, and a set value is clamped the same way.
TEST(ValueHelpers, ColourChannels) {
    EXPECT_EQ(NRGBADD(rgb(250, 10, 10), 10, -20), rgb(255, 0, 10));
    EXPECT_EQ(NRGBADD(rgb(1, 2, 3)), rgb(1, 2, 3));
    EXPECT_EQ(NRGBADD(rgb(100, 100, 100), -200, 0, 300), rgb(0, 100, 255));
    EXPECT_EQ(NRGBRESET(rgb(1, 2, 3), std::nullopt, 300), rgb(1, 255, 3));
    EXPECT_EQ(NRGBRESET(rgb(1, 2, 3), -5, std::nullopt, 9), rgb(0, 2, 9));
}

// Named colours print by name, others as RGB() with each channel right-aligned in four places. In
// arrays each name is padded to a fixed width and a leading fraction is kept as a number. A block
// giving one colour prints as a plain block; red gives different colours for false and true, so it
// is written as an If() over its argument, across lines.
TEST(ValueHelpers, CClrToCodeTable) {
    Value red = [](std::span<const Value> a) { return Value(a[0].asBool() ? 255 : 0); };
    Value same = [](std::span<const Value>) { return Value(65535); };
    struct Case { Value in; std::string out; } cases[] = {
        {Value(255), "CLR_HRED"},
        {Value(12632256), "CLR_HGRAY"},
        {Value(0), "CLR_BLACK"},
        {Value(rgb(1, 2, 3)), "RGB(   1,   2,   3 )"},
        {Value(rgb(255, 128, 0)), "RGB( 255, 128,   0 )"},
        {Value(Array{Value(255)}), "{ CLR_HRED }"},
        {Value(Array{Value(255), Value(0)}), "{ CLR_HRED,              CLR_BLACK              }"},
        {Value(Array{Value(Decimal::parse("0.5").value()), Value(255), Value(0)}),
         "{ 0.5,    CLR_HRED,              CLR_BLACK              }"},
        {same, "{ || CLR_YELLOW }"},
        {red, "{ | lInvert | If( ! lInvert, ;\r\n   CLR_BLACK,;\r\n   CLR_HRED ;\r\n) }"},
    };
    for (auto& c : cases) EXPECT_EQ(CCLRTOCODE(c.in), c.out);
    // An array of arrays prints one inner array per line, joined with the continuation mark ";"
    // and CR LF.
    Value steps(Array{Value(Array{Value(Decimal::parse("0.25").value()), Value(255), Value(0)}),
                      Value(Array{Value(Decimal::parse("0.75").value()), Value(0), Value(255)})});
    EXPECT_EQ(CCLRTOCODE(steps),
              "{ ;\r\n"
              "   { 0.25,   CLR_HRED,              CLR_BLACK              }, ;\r\n"
              "   { 0.75,   CLR_BLACK,             CLR_HRED               }  ;\r\n"
              "}");
}

// Trailing zeros are dropped even without a decimal point, so "100" gives "1" and "000" gives an
// empty string.
TEST(ValueHelpers, TrimZero) {
    EXPECT_EQ(TRIMZERO("1.2500"), "1.25");
    EXPECT_EQ(TRIMZERO("100"), "1");
    EXPECT_EQ(TRIMZERO("000"), "");
    EXPECT_EQ(TRIMZERO("abc"), "abc");
}
