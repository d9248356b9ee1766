// Calendar dates as Julian day numbers (0 = the empty date), shown and typed
// as "dd-mm-yyyy"; two-digit years are read as 2000-2099.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ctb {

class Date {
public:
    constexpr Date() = default;   // the empty date

    static Date fromYmd(int y, int m, int d);   // invalid -> empty date
    static constexpr Date fromJulian(int32_t jd) { Date r; r.jd_ = jd < 0 ? 0 : jd; return r; }
    static Date today();                         // from the injectable clock (rt/clock.h)

    int32_t julian() const { return jd_; }
    bool empty() const { return jd_ == 0; }
    int year() const;
    int month() const;
    int day() const;
    int dow() const;                             // 1 = Sunday ... 7 = Saturday; 0 when empty

    std::string dtos() const;                    // "YYYYMMDD", 8 blanks when empty
    static Date fromDtos(std::string_view s);    // invalid or blank -> empty date
    std::string toString() const;                // "dd-mm-yyyy", empty -> "  -  -    "
    // "dd-mm-yyyy" or "dd-mm-yy" ("/" or "." also accepted, surrounding blanks
    // ignored); blanks or the empty mask -> empty date; invalid -> nullopt.
    static std::optional<Date> parse(std::string_view s);

    Date addDays(int n) const;                   // the empty date stays empty
    Date addMonths(int n) const;                 // clamps the day to the month's last
    Date addYears(int n) const { return addMonths(12 * n); }
    Date endOfMonth() const;
    int operator-(Date o) const { return jd_ - o.jd_; }

    static bool isLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
    static int daysInMonth(int y, int m);

    friend constexpr bool operator==(Date a, Date b) = default;
    friend constexpr auto operator<=>(Date a, Date b) = default;

private:
    void ymd(int& y, int& m, int& d) const;
    int32_t jd_ = 0;
};

// A date with the time of day in milliseconds.
struct Timestamp {
    Date date;
    int64_t msOfDay = 0;
    bool empty() const { return date.empty() && msOfDay == 0; }
    friend constexpr bool operator==(const Timestamp&, const Timestamp&) = default;
    friend constexpr auto operator<=>(const Timestamp&, const Timestamp&) = default;
    // "dd-mm-yyyy hh:mm:ss" (with ".mmm" when there are milliseconds).
    std::string toString() const;
};

}  // namespace ctb
