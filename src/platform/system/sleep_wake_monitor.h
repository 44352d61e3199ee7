#pragma once

#include <functional>
#include <memory>

namespace voltaro {

// What logind waits for the holders of a delay lock before a sleep, unless configured otherwise
// (InhibitDelayMaxSec).
inline constexpr double kDefaultSleepInhibitDelay = 5.0;

// The longest pre-sleep work may hold a sleep that the system waits `inhibitDelay` seconds for:
// the lock goes half a second before, so that the system never has to give up on it.
inline double sleepDeadlineWithin(double inhibitDelay)
{
    return inhibitDelay > 1.0 ? inhibitDelay - 0.5 : inhibitDelay / 2.0;
}

enum class SystemPowerEvent {
    willSleep, // the system is about to suspend
    didWake, // the system has resumed
    willShutDown, // the system is about to power off or restart
    shutdownCancelled, // a shutdown announced with willShutDown was called off
};

// Ends a registration when destroyed.
class SleepWakeRegistration {
public:
    virtual ~SleepWakeRegistration() = default;
};

// Held by work that has to be done before the system sleeps; dropping it lets the system sleep.
class SleepDeferral {
public:
    virtual ~SleepDeferral() = default;
};

// Tells registered handlers, on the main thread, that the system is about to sleep or has woken.
class SleepWakeMonitor {
public:
    using Handler = std::function<void(SystemPowerEvent)>;

    virtual ~SleepWakeMonitor() = default;
    // Null when the system offers no sleep and wake messages.
    virtual std::unique_ptr<SleepWakeRegistration> registerForSystemPowerEvents(Handler handler) = 0;
    // Called by a handler of willSleep (or willShutDown): holds the sleep (the shutdown) off until
    // the last deferral of it is dropped or the monitor's deadline passes, whichever comes first.
    // Null when there is nothing to hold it with (outside such a handler, or no lock was granted).
    virtual std::shared_ptr<SleepDeferral> deferSleep() = 0;

    // The instance of the current AppContext; a LogindSleepWakeMonitor unless one was installed.
    static SleepWakeMonitor& shared();
};

} // namespace voltaro
