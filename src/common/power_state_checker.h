#pragma once

#include "common/power_state.h"
#include "platform/runtime/timer.h"

#include <memory>

namespace voltaro {

class PowerStateChecker;

class PowerStateCheckerDelegate {
public:
    virtual ~PowerStateCheckerDelegate() = default;
};

// A verification component the control engine keeps a slot for; nothing creates one yet.
class PowerStateChecker {
public:
    ~PowerStateChecker() { stop(); }

    // Invalidates and drops the verification timer, if any.
    void stop()
    {
        if (verificationTimer) {
            verificationTimer->invalidate();
            verificationTimer.reset();
        }
    }

    PowerState expectedPowerState = PowerState::waitingForChange;
    bool shouldTransitionToIdle = false;
    std::weak_ptr<PowerStateCheckerDelegate> delegate;
    std::shared_ptr<Timer> verificationTimer;
    int currentAttempt = 0;
    int maxAttempts = 0;
    double checkInterval = 0.0;
    double retryInterval = 0.0;
};

} // namespace voltaro
