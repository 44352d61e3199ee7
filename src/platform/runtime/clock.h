#pragma once

#include "platform/runtime/date.h"

namespace voltaro {

// Wall and monotonic time of the current runtime. Nothing else reads the system clocks.
class Clock {
public:
    static Date now();
    static double uptime();
    static constexpr Date distantPast() { return Date::distantPast(); }
    static constexpr Date distantFuture() { return Date::distantFuture(); }
};

} // namespace voltaro
