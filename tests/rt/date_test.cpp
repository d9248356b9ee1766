/*
 * Checks the calendar type and the test clock. Dates go to and from Julian day numbers,
 * year-month-day, display text and the eight-character dtos form. An empty date formats as blanks,
 * sorts before every real date and stays empty under arithmetic. Parsing accepts several
 * separators and compact forms, and it keeps blank input apart from invalid input. The clock test
 * fixes the time and lets virtual sleeps move it forward.
 */
#include <gtest/gtest.h>

#include "rt/clock.h"
#include "rt/date.h"
#include "support/guards.h"

using ctb::Date;

TEST(Date, JulianDayAndCalendar) {
    Date d = Date::fromYmd(2000, 1, 1);
    // 1 January 2000 is Julian day 2451545, and that Saturday is day 7 of the week.
    EXPECT_EQ(d.julian(), 2451545);
    EXPECT_EQ(d.dow(), 7);   // Saturday
    EXPECT_EQ(Date::fromYmd(2024, 2, 29).toString(), "29-02-2024");
    // Impossible days and months give an empty date instead of an error.
    EXPECT_TRUE(Date::fromYmd(2023, 2, 29).empty());
    // 1900 is a century year not divisible by 400, so it has no 29 February and the two dates are
    // one day apart.
    EXPECT_TRUE(Date::fromYmd(2024, 13, 1).empty());
    Date x = Date::fromJulian(2460000);
    EXPECT_EQ(Date::fromYmd(x.year(), x.month(), x.day()), x);
    EXPECT_EQ(Date::fromYmd(1900, 3, 1) - Date::fromYmd(1900, 2, 28), 1);   // 1900 not leap
}

TEST(Date, EmptyDate) {
    Date e;
    EXPECT_TRUE(e.empty());
    // The empty date keeps its separators in text form, while dtos is eight spaces.
    EXPECT_EQ(e.toString(), "  -  -    ");
    EXPECT_EQ(e.dtos(), "        ");
    EXPECT_TRUE(e.addDays(5).empty());
    EXPECT_LT(e, Date::fromYmd(1, 1, 1));
}

TEST(Date, ParseTable) {
    // The accepted forms are '-', '/' or '.' separators, padding spaces, and compact 8- or 6-digit
    // forms. Two-digit years go to 20yy, so "99" becomes 2099 and "00" becomes 2000.
    struct Case { const char* in; const char* out; } ok[] = {
        {"05-03-2024", "05-03-2024"}, {"5-3-24", "05-03-2024"}, {"31/12/99", "31-12-2099"},
        {"01.01.00", "01-01-2000"}, {" 7-11-2025 ", "07-11-2025"}, {"29022024", "29-02-2024"},
        {"150824", "15-08-2024"},
    };
    for (auto& c : ok) {
        auto d = Date::parse(c.in);
        ASSERT_TRUE(d.has_value()) << c.in;
        EXPECT_EQ(d->toString(), c.out) << c.in;
    }
    // Blank input parses to an empty date, which is not a failure.
    for (const char* blank : {"", "   ", "  -  -    ", "  /  /  "}) {
        auto d = Date::parse(blank);
        ASSERT_TRUE(d.has_value()) << blank;
        EXPECT_TRUE(d->empty());
    }
    // Rejected inputs include a day past the month's end, a missing part, an extra part and a
    // three-digit year.
    for (const char* bad : {"31-04-2024", "29-02-2023", "12-2024", "aa-bb-cccc", "1-1-2024-1", "01-01-202"})
        EXPECT_FALSE(Date::parse(bad).has_value()) << bad;
}

TEST(Date, DtosRoundTrip) {
    Date d = Date::fromYmd(2025, 7, 4);
    EXPECT_EQ(d.dtos(), "20250704");
    EXPECT_EQ(Date::fromDtos("20250704"), d);
    EXPECT_TRUE(Date::fromDtos("        ").empty());
    // An eight-digit string naming a day that does not exist gives an empty date.
    EXPECT_TRUE(Date::fromDtos("20250231").empty());
}

TEST(Date, MonthArithmeticClampsTheDay) {
    auto d = [](int y, int m, int dd) { return Date::fromYmd(y, m, dd); };
    // Adding months keeps the day where possible and otherwise clamps it to the last day of the
    // target month, such as 31-01 to 28-02 or 29-02.
    EXPECT_EQ(d(2023, 1, 31).addMonths(1), d(2023, 2, 28));
    EXPECT_EQ(d(2024, 1, 31).addMonths(1), d(2024, 2, 29));
    EXPECT_EQ(d(2024, 3, 31).addMonths(-1), d(2024, 2, 29));
    EXPECT_EQ(d(2024, 11, 15).addMonths(3), d(2025, 2, 15));
    EXPECT_EQ(d(2024, 2, 29).addYears(1), d(2025, 2, 28));
    EXPECT_EQ(d(2024, 12, 31).addDays(1), d(2025, 1, 1));
    EXPECT_EQ(d(2024, 2, 10).endOfMonth(), d(2024, 2, 29));
}

TEST(Clock, FixedTodayAndVirtualSleep) {
    ctb::testing::ScopedClock clock;
    // 86399000 ms is 23:59:59.000, one second before midnight.
    ctb::setFixedNow(ctb::Timestamp{Date::fromYmd(2024, 12, 31), 86399000});
    ctb::setVirtualSleep(true);
    double t0 = ctb::seconds();
    // Virtual sleep advances the fixed clock instead of waiting. It moves 86399000 + 2000 =
    // 86401000 ms, which crosses midnight into 01-01-2025 at 1000 ms.
    ctb::sleepSeconds(2.0);
    EXPECT_GE(ctb::seconds() - t0, 2.0);
    EXPECT_EQ(Date::today(), Date::fromYmd(2025, 1, 1));
    EXPECT_EQ(ctb::now().msOfDay, 1000);
    // resetClock brings back the real clock, so today is a real, non-empty date again.
    ctb::resetClock();
    EXPECT_FALSE(Date::today().empty());
}
