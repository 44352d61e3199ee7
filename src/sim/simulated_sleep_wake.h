#pragma once

#include "platform/system/sleep_wake_monitor.h"

#include <memory>
#include <vector>

namespace voltaro {

// The simulated laptop's sleep and wake: the application registers as it would with the login
// manager, and the simulated world decides when the laptop sleeps. Deferrals are granted and simply
// released; nothing here holds the simulated sleep off.
class SimulatedSleepWakeMonitor : public SleepWakeMonitor {
public:
    std::unique_ptr<SleepWakeRegistration> registerForSystemPowerEvents(Handler handler) override;
    std::shared_ptr<SleepDeferral> deferSleep() override;

    // Tells every registered handler, in registration order.
    void sleep();
    void wake();
    bool isAsleep() const { return asleep_; }

private:
    struct Entry {
        Handler handler;
        std::shared_ptr<bool> alive;
    };
    class Registration;
    void deliver(SystemPowerEvent event);

    std::vector<Entry> entries_;
    bool asleep_ = false;
    bool inWillSleep_ = false;
};

} // namespace voltaro
