#pragma once

#include "platform/runtime/main_queue.h"

#include <QMetaObject>
#include <memory>

namespace voltaro {

class SleepWakeRegistration;

// Stands in for the service's pushes, which this platform cannot receive: while linked, asks for
// a status report on a period (60 s on external power, 300 s on battery), at once after a resume
// and when the network comes back. Its reports skip the change and heartbeat rules but wait for
// a report in flight and for the 15 s gate after a failure; the replies carry what a push would.
class FleetPoller {
public:
    static constexpr double kExternalPowerPeriod = 60;
    static constexpr double kBatteryPeriod = 300;

    FleetPoller();
    ~FleetPoller();
    FleetPoller(const FleetPoller&) = delete;
    FleetPoller& operator=(const FleetPoller&) = delete;

    // Starts the period and listens for resumes (when the context has a sleep-wake monitor).
    void start();
    void stop();

    // A report now, and the period starts again from here.
    void pollNow();
    void networkReturned() { pollNow(); }
    // Polls when the system's network reachability comes back online (the desktop's network
    // service, where it has one).
    void watchNetworkReachability();

private:
    void schedule();

    WorkItem next_;
    std::unique_ptr<SleepWakeRegistration> sleepWake_;
    bool started_ = false;
    QMetaObject::Connection reachability_;
    bool wasOnline_ = true;
};

} // namespace voltaro
