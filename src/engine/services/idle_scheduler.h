#pragma once

#include "engine/services/engine_scheduler.h"

namespace voltaro {

// The charging scheduler as the engine sees it while no schedule can run: never active, nothing
// pending, no estimates. A base for the engine's test doubles, which override only what they need;
// the application runs the real scheduler.
class IdleScheduler : public EngineScheduler {
public:
    bool schedulerActive() const override { return false; }
    bool schedulerPending() const override { return false; }
    SchedulerPhase currentPhase() const override { return SchedulerPhase::inactive; }
    int schedulerBaseLevel() const override { return 0; }
    int schedulerTopupLevel() const override { return 0; }
    bool schedulerStoppedForcefully() const override { return false; }
    bool isMicroChargingSessionActive() const override { return false; }
    int estimatedChargeSeconds(int, int) const override { return 0; }
    double wattHours() const override { return wattHours_; }
    void setWattHours(double value) override { wattHours_ = value; }
    std::optional<Date> findNextSchedule(bool, double, bool) const override { return std::nullopt; }
    void checkScheduler(bool) override { }
    void smoothProfileDurationOutliers() override { }
    void startSchedulerCheckTimer() override { }
    void flushPendingListenerNotifications() override { }
    void setListener(std::weak_ptr<ChargingSchedulerEngineListener>) override { }
    void setControlEngine(std::weak_ptr<ControlEngine>) override { }

protected:
    double wattHours_ = 0;
};

} // namespace voltaro
