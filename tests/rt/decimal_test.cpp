/*
 * Checks the Decimal type in exact decimal arithmetic. Parsing accepts the program's own text form
 * and refuses malformed or over-long input. Addition, subtraction and multiplication are exact,
 * and inexact quotients are rounded half away from zero at twelve decimals. Rounding, truncation,
 * comparison, the text and field forms, and conversion to and from double are tested case by case.
 * Overflow and long chains of operations stay within the 30-decimal limit.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "rt/decimal.h"

using ctb::Decimal;

namespace {
// A parse failure marks the test as failed but returns zero, so the rest of the test still runs.
Decimal D(const char* s) {
    auto d = Decimal::parse(s);
    EXPECT_TRUE(d.has_value()) << s;
    return d.value_or(Decimal());
}
}  // namespace

TEST(Decimal, ParseAcceptsProgramFormAndRejectsGarbage) {
    struct Case { const char* in; const char* out; } ok[] = {
        {"-123.45", "-123.45"}, {"  12.50 ", "12.5"}, {"", "0"}, {"     ", "0"}, {"+7", "7"},
        {".5", "0.5"}, {"5.", "5"}, {"007", "7"}, {"-0.001", "-0.001"},
        {"99999999999999999999.99", "99999999999999999999.99"},
        // the widest field a table holds (19 characters after the sign) and one more
        {"9999999999999999999", "9999999999999999999"}, {"-9999999999999999999", "-9999999999999999999"},
        {"99999999999999999999", "99999999999999999999"}, {"0.00000000000000001", "0.00000000000000001"},
        {" -123456789012345.67", "-123456789012345.67"}, {"-0.00", "0"},
    };
    for (auto& c : ok) EXPECT_EQ(D(c.in).toString(), c.out) << c.in;
    // The comma decimal, exponents, doubled signs or points, and embedded spaces are all refused.
    for (const char* bad : {"1,5", "abc", "1.2.3", "-", "1e5", "12 3", "--1", "1-", ".", "-.", "1.2.", "12345678901234567.8."})
        EXPECT_FALSE(Decimal::parse(bad).has_value()) << bad;
    // A 40-digit number is refused, while the 38-digit numbers used further down parse.
    EXPECT_FALSE(Decimal::parse("1234567890123456789012345678901234567890").has_value());
}

TEST(Decimal, AdditionSubtractionMultiplicationAreExact) {
    EXPECT_EQ((D("0.1") + D("0.2")).toString(), "0.3");
    EXPECT_EQ(D("0.1") + D("0.2"), D("0.3"));
    EXPECT_EQ((D("1000000000000.01") - D("0.02")).toString(), "999999999999.99");
    EXPECT_EQ((D("1.10") * D("1.10")).toString(), "1.21");
    EXPECT_EQ((D("123456789.12") * D("-22")).toString(), "-2716049360.64");
    // Many small amounts summed stay exact.
    Decimal s;
    for (int i = 0; i < 1000; ++i) s += D("0.01");
    EXPECT_EQ(s, Decimal(10));
}

TEST(Decimal, DivisionKeepsTwelveDecimalsAndRejectsZero) {
    // 2/3 = 0.6666… is rounded at the twelfth decimal, so its last digit becomes 7.
    EXPECT_EQ((Decimal(1) / Decimal(3)).toString(), "0.333333333333");
    EXPECT_EQ((Decimal(2) / Decimal(3)).toString(), "0.666666666667");
    EXPECT_EQ((Decimal(10) / Decimal(4)).toString(), "2.5");
    // An exact quotient keeps all 18 of its decimals, so the twelve-decimal rounding applies only
    // to quotients that do not end.
    EXPECT_EQ((D("1.000000000000000001") / Decimal(1)).toString(), "1.000000000000000001");
    EXPECT_EQ((Decimal(-1) / Decimal(3)).toString(), "-0.333333333333");
    // Division by zero (a default Decimal) throws std::domain_error.
    EXPECT_THROW(Decimal(1) / Decimal(), std::domain_error);
    // 22% VAT extracted from a gross amount, then rounded like the settlement.
    Decimal net = D("122") / D("1.22");
    EXPECT_EQ(net.round(2).toString(2), "100.00");
}

TEST(Decimal, DivisionTieAtTheTwelfthDecimalRoundsAwayFromZero) {
    // 1 / 8192 = 0.0001220703125 exactly: the thirteenth decimal is a 5 with
    // nothing after it, so the twelfth goes up, on either sign.  The last case
    // is too wide to scale in one step and takes the digit-by-digit division.
    struct Case { const char* a; const char* b; const char* q; } cases[] = {
        {"1", "8192", "0.000122070313"},
        {"-1", "8192", "-0.000122070313"},
        {"1", "-8192", "-0.000122070313"},
        {"0.000000000001", "2", "0.000000000001"},
        {"-0.000000000003", "2", "-0.000000000002"},
        {"1000000000000000000000000001", "8192", "122070312500000000000000.000122070313"},
    };
    // For 0.000000000001 / 2 = 0.0000000000005, the tie rounds up to 0.000000000001. For
    // -0.000000000003 / 2 = -0.0000000000015, it rounds away from zero to -0.000000000002.
    for (auto& c : cases) EXPECT_EQ(D(c.a) / D(c.b), D(c.q)) << c.a << " / " << c.b;
}

TEST(Decimal, RoundHalfAwayFromZero) {
    struct Case { const char* in; int dec; const char* out; } cases[] = {
        {"1.005", 2, "1.01"}, {"-1.005", 2, "-1.01"}, {"2.675", 2, "2.68"}, {"0.125", 2, "0.13"},
        {"0.124999", 2, "0.12"}, {"-0.5", 0, "-1"}, {"0.5", 0, "1"}, {"1234.5", -1, "1230"},
        {"1235", -1, "1240"}, {"12.3", 4, "12.3"},
    };
    // A negative place count rounds to tens, so 1234.5 becomes 1230 and 1235 becomes 1240. Asking
    // for more places than the value has adds no zeros.
    for (auto& c : cases) EXPECT_EQ(D(c.in).round(c.dec).toString(), c.out) << c.in << " " << c.dec;
    // Percentages: 50 % of 2,01 is 1,01; 50 % of 100,05 is 50,03.
    EXPECT_EQ((D("2.01") * Decimal(50) / Decimal(100)).round(2).toString(2), "1.01");
    EXPECT_EQ((D("100.05") * Decimal(50) / Decimal(100)).round(2).toString(2), "50.03");
    // trunc cuts toward zero, so -7.999 becomes -7.99, not -8.00.
    EXPECT_EQ(D("-7.999").trunc(2).toString(), "-7.99");
}

TEST(Decimal, ComparisonIsByValue) {
    EXPECT_EQ(D("1.50"), D("1.5"));
    EXPECT_LT(D("-2"), D("-1.99"));
    // A value with 30 decimals is still kept and compares above zero.
    EXPECT_GT(D("0.000000000000000000000000000001"), Decimal());
    // The product is 1e38, which is one more than the 38-nines value.
    EXPECT_LT(D("99999999999999999999999999999999999999"), D("100000000000000000000000000000.5") * Decimal(1000000000));
}

TEST(Decimal, TextForms) {
    EXPECT_EQ(D("12.5").toString(2), "12.50");
    // toString(2) rounds first, so -0.004 gives "0.00" with no sign, while -0.005 rounds to -0.01.
    EXPECT_EQ(D("-0.004").toString(2), "0.00");
    EXPECT_EQ(D("-0.005").toString(2), "-0.01");
    EXPECT_EQ(D("1234.5").toString(0), "1235");
    EXPECT_EQ(D("1234.567").toField(10, 2), "   1234.57");
    EXPECT_EQ(D("-1234.5").toField(8, 2), "-1234.50");
    // When the value does not fit the field width, the whole field is filled with '*'.
    EXPECT_EQ(D("-1234.5").toField(7, 2), "*******");
    EXPECT_EQ(Decimal(0).toField(5, 0), "    0");
    // integerDigits counts the digits before the point, ignoring the sign.
    EXPECT_EQ(D("-123.9").integerDigits(), 3);
}

TEST(Decimal, DoubleConversions) {
    // The binary double for 2.675 lies just below 2.675, yet the result is 2.68, and 0.1 + 0.2
    // gives 0.3.
    EXPECT_EQ(Decimal::fromDouble(2.675, 2).toString(), "2.68");
    EXPECT_EQ(Decimal::fromDouble(0.1 + 0.2, 2).toString(), "0.3");
    EXPECT_EQ(Decimal::fromDouble(-1234567.891, 2).toString(), "-1234567.89");
    EXPECT_DOUBLE_EQ(D("1234.56").toDouble(), 1234.56);
    // toInt64 drops the fraction toward zero, so -12.99 becomes -12.
    EXPECT_EQ(D("-12.99").toInt64(), -12);
    EXPECT_THROW(Decimal::fromDouble(1e300, 2), std::overflow_error);
}

TEST(Decimal, LongChainsStayBounded) {
    // Repeated divisions and multiplications keep at most 30 decimals and do
    // not overflow.
    Decimal x(1);
    // Each round multiplies and divides by 7/3, which holds twelve decimals. The scale must stay
    // within kMaxScale, and the value rounds back to 1 at six decimals.
    for (int i = 0; i < 50; ++i) x = x * (Decimal(7) / Decimal(3)) / (Decimal(7) / Decimal(3));
    EXPECT_LE(x.scale(), Decimal::kMaxScale);
    EXPECT_EQ(x.round(6).toString(), "1");
    EXPECT_THROW(D("99999999999999999999999999999999999999") * Decimal(10), std::overflow_error);
    // Products beyond 38 digits keep their leading digits and round the last.
    EXPECT_EQ((D("874877488030078762238359652768") * D("0.000000003269724589")).toString(),
              "2860608434974501700497.4492356810315124");
    EXPECT_EQ((D("-579386615221397") * D("825961411847448493.011340885784")).toString(),
              "-478550986713779457451481506432725.21925");
    // The remainder takes the sign of the dividend, so -7.5 % 2 = -1.5. A dividend smaller in size
    // than the divisor comes back unchanged.
    EXPECT_EQ((D("39113863.553122985965") % D("-577027053095250044413596055654")).toString(),
              "39113863.553122985965");
    EXPECT_EQ((D("-7.5") % D("2")).toString(), "-1.5");
}
