#pragma once

#include "platform/system/sleep_wake_monitor.h"

#include <memory>
#include <vector>

namespace voltaro {

// The simulated laptop's sleep and wake: the application registers as it would with the login
// manager, and the simulated world decides when the laptop sleeps. Deferrals are granted and
// counted as logind would (holdsTheSleep()); nothing here holds the simulated sleep off.
class SimulatedSleepWakeMonitor : public SleepWakeMonitor {
public:
    // Within the sleep's delay, a deferral of this sleep is still held: a real system would not yet
    // be asleep.
    bool holdsTheSleep() const;
    // logind's InhibitDelayMaxSec; the monitor lets the sleep go a little before it, as the real one does.
    void setInhibitDelay(double seconds) { inhibitDelay_ = seconds; }

    std::unique_ptr<SleepWakeRegistration> registerForSystemPowerEvents(Handler handler) override;
    std::shared_ptr<SleepDeferral> deferSleep() override;

    // Tells every registered handler, in registration order.
    void sleep();
    void wake();
    bool isAsleep() const { return asleep_; }
    // logind's PrepareForShutdown: the system is about to power off (holdsTheSleep() tells whether it
    // is still held), or the shutdown is called off.
    void shutDown();
    void cancelShutdown();

private:
    struct Entry {
        Handler handler;
        std::shared_ptr<bool> alive;
    };
    class Registration;
    void deliver(SystemPowerEvent event);

    std::vector<Entry> entries_;
    bool asleep_ = false;
    bool shuttingDown_ = false;
    bool inWillSleep_ = false;
    std::shared_ptr<int> deferrals_ = std::make_shared<int>(0); // of the current sleep
    double willSleepUptime_ = 0;
    double inhibitDelay_ = kDefaultSleepInhibitDelay;
};

} // namespace voltaro
