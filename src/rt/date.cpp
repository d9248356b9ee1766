/*
 * Stores a Date as a Julian day number, with 0 as the empty date. fromYmd validates a date and
 * converts it to the day number; ymd converts it back. The accessors, both text forms and the
 * arithmetic all go through that pair. An empty date stays empty through the arithmetic and prints
 * as blanks or the empty mask.
 */
#include "rt/date.h"

#include <cstdio>

namespace ctb {

int Date::daysInMonth(int y, int m) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // An invalid month gives 0 days, so fromYmd rejects any day in it.
    if (m < 1 || m > 12) return 0;
    return m == 2 && isLeap(y) ? 29 : kDays[m - 1];
}

Date Date::fromYmd(int y, int m, int d) {
    if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1 || d > daysInMonth(y, m)) return Date();
    // Counts years from March so that February falls last; a is 1 only for January and February.
    // For 2000-03-01: a=0, yy=6800, mm=0, so 1 + 0 + 2,482,000 + 1,700 − 68 + 17 − 32,045 =
    // 2,451,605.
    int a = (14 - m) / 12;
    int yy = y + 4800 - a;
    int mm = m + 12 * a - 3;
    return fromJulian(d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045);
}

void Date::ymd(int& y, int& m, int& d) const {
    if (jd_ == 0) {
        y = m = d = 0;
        return;
    }
    // Inverse of fromYmd on the same March-based year; mm/10 is 1 only for January and February,
    // which moves them into the next calendar year.
    int a = jd_ + 32044;
    int b = (4 * a + 3) / 146097;
    int c = a - 146097 * b / 4;
    int dd = (4 * c + 3) / 1461;
    int e = c - 1461 * dd / 4;
    int mm = (5 * e + 2) / 153;
    d = e - (153 * mm + 2) / 5 + 1;
    m = mm + 3 - 12 * (mm / 10);
    y = 100 * b + dd - 4800 + mm / 10;
}

int Date::year() const { int y, m, d; ymd(y, m, d); return y; }
int Date::month() const { int y, m, d; ymd(y, m, d); return m; }
int Date::day() const { int y, m, d; ymd(y, m, d); return d; }
// 1 is Sunday: for day 2,451,605 (a Wednesday), (2,451,606 % 7) + 1 = 4.
int Date::dow() const { return jd_ == 0 ? 0 : (jd_ + 1) % 7 + 1; }

std::string Date::dtos() const {
    // Eight blanks keep the fixed width of a yyyymmdd key for an empty date.
    if (jd_ == 0) return std::string(8, ' ');
    int y, m, d;
    ymd(y, m, d);
    if (y >= 0 && y <= 9999) {  // digit by digit: this is in every key and field of a date
        std::string s(8, '0');
        for (int i = 3; i >= 0; --i, y /= 10) s[size_t(i)] = char('0' + y % 10);
        s[4] = char('0' + m / 10);
        s[5] = char('0' + m % 10);
        s[6] = char('0' + d / 10);
        s[7] = char('0' + d % 10);
        return s;
    }
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d", y, m, d);
    return buf;
}

namespace {
bool allDigits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}
int toInt(std::string_view s) {
    int v = 0;
    for (char c : s) v = v * 10 + (c - '0');
    return v;
}
}  // namespace

Date Date::fromDtos(std::string_view s) {
    // Needs exactly eight digits. Any other form, or an impossible date such as 20230230, gives
    // the empty date.
    if (s.size() != 8 || !allDigits(s)) return Date();
    return fromYmd(toInt(s.substr(0, 4)), toInt(s.substr(4, 2)), toInt(s.substr(6, 2)));
}

std::string Date::toString() const {
    if (jd_ == 0) return "  -  -    ";
    int y, m, d;
    ymd(y, m, d);
    if (y < 0 || y > 9999) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%02d-%02d-%04d", d, m, y);
        return buf;
    }
    // dd-mm-yyyy laid out by hand: a ledger shows one or two dates a row.
    std::string out = "00-00-0000";
    out[0] = char('0' + d / 10);
    out[1] = char('0' + d % 10);
    out[3] = char('0' + m / 10);
    out[4] = char('0' + m % 10);
    out[6] = char('0' + y / 1000);
    out[7] = char('0' + y / 100 % 10);
    out[8] = char('0' + y / 10 % 10);
    out[9] = char('0' + y % 10);
    return out;
}

std::optional<Date> Date::parse(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
    s = s.substr(b, e - b);
    // Blank, or the empty edit mask ("  -  -    ", "  /  /  ").
    bool emptyMask = true;
    for (char c : s)
        if (c != ' ' && c != '-' && c != '/' && c != '.') emptyMask = false;
    // Blank or mask-only input gives the empty date, which counts as a valid answer, unlike
    // nullopt.
    if (s.empty() || emptyMask) return Date();
    std::string_view parts[3];
    int n = 0;
    size_t start = 0;
    for (size_t i = 0; i <= s.size(); ++i) {
        if (i == s.size() || s[i] == '-' || s[i] == '/' || s[i] == '.') {
            if (n == 3) return std::nullopt;
            parts[n++] = s.substr(start, i - start);
            start = i + 1;
        }
    }
    int d, m, y;
    // Without separators, only six or eight digits are read as day, month and year. "050324" gives
    // 5 March 2024, and two-digit years always land in 2000–2099.
    if (n == 1 && allDigits(s) && (s.size() == 8 || s.size() == 6)) {   // "ddmmyyyy", "ddmmyy"
        d = toInt(s.substr(0, 2));
        m = toInt(s.substr(2, 2));
        std::string_view ys = s.substr(4);
        y = toInt(ys) + (ys.size() == 2 ? 2000 : 0);
    } else {
        if (n != 3) return std::nullopt;
        // A part may carry the blanks of a half-typed mask (" 5-03-2024").
        for (auto& p : parts) {
            while (!p.empty() && p.front() == ' ') p.remove_prefix(1);
            while (!p.empty() && p.back() == ' ') p.remove_suffix(1);
            // A part left blank fails here, because allDigits rejects an empty string.
            if (!allDigits(p) || p.size() > 4) return std::nullopt;
        }
        if (parts[0].size() > 2 || parts[1].size() > 2) return std::nullopt;
        if (parts[2].size() != 2 && parts[2].size() != 4) return std::nullopt;
        d = toInt(parts[0]);
        m = toInt(parts[1]);
        y = toInt(parts[2]) + (parts[2].size() == 2 ? 2000 : 0);
    }
    // An impossible day such as 31-04-2024 passes the digit checks and is rejected here.
    Date r = fromYmd(y, m, d);
    if (r.empty()) return std::nullopt;
    return r;
}

Date Date::addDays(int n) const {
    if (jd_ == 0) return Date();
    return fromJulian(jd_ + n);
}

Date Date::addMonths(int n) const {
    if (jd_ == 0) return Date();
    int y, m, d;
    ymd(y, m, d);
    // Works in months counted from year 0. For 31-01-2024 plus 1 month, February 2024 has 29 days,
    // so the day is clamped and gives 29-02-2024.
    int total = y * 12 + (m - 1) + n;
    int ny = total / 12, nm = total % 12 + 1;
    if (total < 0) return Date();
    int last = daysInMonth(ny, nm);
    return fromYmd(ny, nm, d > last ? last : d);
}

Date Date::endOfMonth() const {
    if (jd_ == 0) return Date();
    int y, m, d;
    ymd(y, m, d);
    return fromYmd(y, m, daysInMonth(y, m));
}

std::string Timestamp::toString() const {
    // A negative time prints as midnight. Milliseconds appear only when nonzero, and the leading
    // space separates the time from the date.
    int64_t ms = msOfDay < 0 ? 0 : msOfDay;
    char buf[32];
    if (ms % 1000)
        std::snprintf(buf, sizeof buf, " %02d:%02d:%02d.%03d", int(ms / 3600000), int(ms / 60000 % 60),
                      int(ms / 1000 % 60), int(ms % 1000));
    else
        std::snprintf(buf, sizeof buf, " %02d:%02d:%02d", int(ms / 3600000), int(ms / 60000 % 60),
                      int(ms / 1000 % 60));
    return date.toString() + buf;
}

}  // namespace ctb
