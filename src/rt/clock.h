// The injectable clock: today's date, the time of day and a monotonic
// seconds counter.  Tests fix "now" and may make sleeping virtual.
#pragma once

#include <optional>

#include "rt/date.h"

namespace ctb {

Date today();
Timestamp now();                   // local date and time
double seconds();                  // monotonic, seconds since an arbitrary start
void sleepSeconds(double s);

// Test controls.  A fixed now makes today() and now() answer it; with
// virtual sleeping sleepSeconds() returns at once and advances seconds()
// (and a fixed now) by the time slept.
void setFixedNow(std::optional<Timestamp> t);
void setFixedToday(Date d);        // fixed now at midnight of d
void setVirtualSleep(bool on);
void resetClock();                 // back to the real clock
}  // namespace ctb
