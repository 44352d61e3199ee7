#pragma once

#include "platform/runtime/date.h"

namespace voltaro {

// Wall and monotonic time of the current runtime. Nothing else reads the system clocks.
class Clock {
public:
    static Date now();
    // Seconds of a monotonic clock that stops while the system is suspended.
    static double uptime();
    // Seconds of a monotonic clock that keeps counting while the system is suspended: for windows
    // measured in elapsed real time, which neither a wall-clock change nor a sleep may bend.
    static double boottime();
    static constexpr Date distantPast() { return Date::distantPast(); }
    static constexpr Date distantFuture() { return Date::distantFuture(); }
};

} // namespace voltaro
