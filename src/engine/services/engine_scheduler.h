#pragma once

#include "platform/runtime/date.h"

#include <memory>
#include <optional>

namespace voltaro {

class ControlEngine;
class ChargingSchedulerEngineListener;

// What the control engine needs of the charging scheduler.
class EngineScheduler {
public:
    enum class SchedulerPhase { inactive, chargeToBase, maintainAtBase, chargeToTopup, overnight };

    virtual ~EngineScheduler() = default;

    virtual bool schedulerActive() const = 0;
    virtual bool schedulerPending() const = 0;
    virtual SchedulerPhase currentPhase() const = 0;
    virtual int schedulerBaseLevel() const = 0;
    virtual int schedulerTopupLevel() const = 0;
    virtual bool schedulerStoppedForcefully() const = 0;
    virtual bool isMicroChargingSessionActive() const = 0;
    // Seconds to charge from one level to another on the device's profile; 0 when unknown.
    virtual int estimatedChargeSeconds(int from, int to) const = 0;
    // Whole seconds until the next top-up should start, never negative; 0 when none is due within
    // the scheduler's window.
    virtual int secondsUntilTopUpStart() const { return 0; }
    // The dongle's watt-hour counter as last reported.
    virtual double wattHours() const { return 0; }
    virtual void setWattHours(double value) { (void)value; }
    // The time of the next schedule, or none.
    virtual std::optional<Date> findNextSchedule(
        bool allowRecentPast, double lookbackSeconds, bool useGraceLookback) const = 0;

    virtual void checkScheduler(bool forcedStart) = 0;
    // A manual limit change ends the running or pending session and moves on to the next schedule.
    virtual void stopSchedulerAndSkipToNext() { }
    // A manual limit change outside a session drops a running grace period and plans anew.
    virtual void cancelGracePeriodAndSchedule() { }
    // Back to no schedule: flags, levels and the micro-charging timer cleared.
    virtual void clearSchedulerState() { }
    // The average charging power of the running session, for the external battery recorder.
    virtual double avgWatts() const { return 0; }
    virtual void smoothProfileDurationOutliers() = 0;
    virtual void startSchedulerCheckTimer() = 0;
    virtual void flushPendingListenerNotifications() = 0;

    virtual void setListener(std::weak_ptr<ChargingSchedulerEngineListener> listener) = 0;
    virtual void setControlEngine(std::weak_ptr<ControlEngine> engine) = 0;
};

const char* schedulerPhaseName(EngineScheduler::SchedulerPhase phase);

} // namespace voltaro
