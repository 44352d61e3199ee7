#pragma once

#include "engine/services/schedule_info.h"
#include "platform/runtime/date.h"

#include <QString>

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
    // The time of the next schedule, or none. With `useGraceLookback` a passed occurrence counts
    // while it lies within the device's grace time; otherwise `lookbackSeconds` is the look-back
    // (NaN: the larger of an hour and the grace time).
    virtual std::optional<Date> findNextSchedule(
        bool allowRecentPast, double lookbackSeconds, bool useGraceLookback) const = 0;
    // The occurrence that governs now (a passed one counting within the grace time), or none.
    virtual std::optional<ScheduleInfo> currentScheduleInfo() const { return std::nullopt; }
    // Seconds of the grace time of a passed schedule that are left; 0 when none runs.
    virtual int remainingGraceSeconds() const { return 0; }
    // Seconds before a schedule's time at which its top-up to `targetLevel` has to start.
    virtual int startTopUpThreshold(int targetLevel) const
    {
        (void)targetLevel;
        return 0;
    }
    // The deadline of the user's stop of the schedule, or none.
    virtual std::optional<Date> schedulerPauseUntil() const { return std::nullopt; }
    // Stops the schedule until the current or next one has passed (true), or ends the stop.
    virtual void setSchedulerStoppedForcefully(bool stopped) { (void)stopped; }

    // The occurrence findNextSchedule finds, with its entry, day and seconds from now.
    virtual std::optional<ScheduleInfo> findNextScheduleInfo(
        bool allowRecentPast, double lookbackSeconds, bool useGraceLookback) const
    {
        (void)allowRecentPast;
        (void)lookbackSeconds;
        (void)useGraceLookback;
        return std::nullopt;
    }
    // The levels and the time text of the next schedule.
    virtual int nextBaseLevel() const { return 0; }
    virtual int nextTopUpLevel() const { return 0; }
    virtual QString nextScheduleTimeString() const { return QString(); }
    virtual void checkScheduler(bool forcedStart) = 0;
    // An automation's explicit limit takes over from the schedule: the scheduler is made inactive
    // and not pending, and stopping it forcefully pauses the device's schedule.
    virtual void setSchedulerActive(bool value) { (void)value; }
    virtual void setSchedulerPending(bool value) { (void)value; }
    // A manual limit change ends the running or pending session and moves on to the next schedule.
    virtual void stopSchedulerAndSkipToNext() { }
    // A manual limit change outside a session drops a running grace period and plans anew.
    virtual void cancelGracePeriodAndSchedule() { }
    // Forgets the phase, levels and micro-charging of the current session.
    virtual void clearSchedulerState() { }
    // On a wake-up: forces a top-up for a schedule that was missed while the host slept.
    virtual void detectStallAndRecover() { }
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
