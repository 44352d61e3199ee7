#pragma once

#include "platform/runtime/clock.h"
#include "platform/runtime/timer.h"

#include <memory>
#include <optional>

namespace voltaro {

// The process-wide record of a post-switch voltage check, reset whenever a power-mode switch begins.
struct PostSwitchState {
    std::shared_ptr<Timer> timer;
    std::optional<Date> start;
    int targetPdmo = 0;
    bool retried = false;
    double emaVoltage = 0.0;
    Date lastUpdateAt = Clock::distantPast();

    // Stops a running check; the target, the smoothed voltage and its time stay.
    void reset();

    // The instance of the current AppContext.
    static PostSwitchState& shared();
};

} // namespace voltaro
