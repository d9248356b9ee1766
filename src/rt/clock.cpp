/*
 * Holds the clock state that tests can override: an optional fixed timestamp, a virtual-sleep flag
 * and an accumulated offset. now() and today() answer the fixed timestamp when one is set.
 * seconds() adds the offset to a steady clock. With virtual sleep, sleepSeconds() advances the
 * offset and the fixed timestamp instead of blocking.
 */
#include "rt/clock.h"

#include <chrono>
#include <ctime>
#include <thread>

namespace ctb {

namespace {
std::optional<Timestamp> gFixed;
bool gVirtualSleep = false;
double gVirtualOffset = 0;   // seconds slept virtually

double realSeconds() {
    using namespace std::chrono;
    // The start is captured on the first call, so seconds() counts from the first use of the
    // clock.
    static const auto start = steady_clock::now();
    return duration<double>(steady_clock::now() - start).count();
}
}  // namespace

Timestamp now() {
    if (gFixed) return *gFixed;
    using namespace std::chrono;
    auto tp = system_clock::now();
    std::time_t t = system_clock::to_time_t(tp);
    std::tm tm{};
    localtime_r(&t, &tm);
    auto ms = duration_cast<milliseconds>(tp.time_since_epoch()).count() % 1000;
    Timestamp r;
    r.date = Date::fromYmd(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    r.msOfDay = ((tm.tm_hour * 60 + tm.tm_min) * 60 + tm.tm_sec) * 1000LL + ms;
    return r;
}

Date today() { return now().date; }
Date Date::today() { return ctb::today(); }

double seconds() { return realSeconds() + gVirtualOffset; }

void sleepSeconds(double s) {
    if (s <= 0) return;
    if (gVirtualSleep) {
        gVirtualOffset += s;
        if (gFixed) {
            // Rounds to whole milliseconds and carries past midnight: msOfDay 86,399,000 plus 2 s
            // gives 86,401,000, so one day is added and msOfDay becomes 1,000.
            int64_t ms = gFixed->msOfDay + static_cast<int64_t>(s * 1000 + 0.5);
            gFixed->date = gFixed->date.addDays(static_cast<int>(ms / 86400000));
            gFixed->msOfDay = ms % 86400000;
        }
        return;
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(s));
}

void setFixedNow(std::optional<Timestamp> t) { gFixed = t; }
void setFixedToday(Date d) { gFixed = Timestamp{d, 0}; }
void setVirtualSleep(bool on) { gVirtualSleep = on; }
void resetClock() {
    gFixed.reset();
    gVirtualSleep = false;
    gVirtualOffset = 0;
}

}  // namespace ctb
