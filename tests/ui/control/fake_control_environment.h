/*
 * Stands in for the application behind the control view model: a test writes plain fields, the
 * overrides hand them back, and calls that would act on the application are only counted or
 * recorded. No field follows from another, so a test has to set a combination that fits together
 * itself, for instance scheduler along with active.
 */
#pragma once

#include "ui/control/model/control_view_model.h"

namespace voltaro::test {

// What the control view model reads of the application, set directly by the tests.
struct FakeControlEnvironment : ControlViewModelEnvironment {
    std::optional<int> engineIndex;
    bool running = false;
    std::optional<PowerMode> powerMode;
    bool reconnecting = false;
    std::optional<USBPowerReading> sample;
    // Mutable because powerSample is const and still has to count its reads.
    mutable int sampleReads = 0;
    std::optional<Peripheral> link;
    int batteryLevel = 50;
    bool charging = false;
    int cacheRefreshes = 0;
    bool hardwareMode = false;
    bool passthrough = false;
    std::optional<std::int64_t> step;
    // Answers two queries: empty gives no scheduler and no state, while a state of 0 still counts
    // as a scheduler being there.
    std::optional<int> scheduler; // its state; none: no scheduler
    bool active = false, pending = false, inWindow = false;
    int stops = 0;
    std::vector<bool> checks;

    std::optional<int> engineSelectedDevice() const override { return engineIndex; }
    bool engineRunning() const override { return running; }
    std::optional<PowerMode> lastAppliedPowerMode() const override { return powerMode; }
    bool silentReconnecting() const override { return reconnecting; }
    std::optional<USBPowerReading> powerSample(Date) const override
    {
        ++sampleReads;
        return sample;
    }
    std::optional<Peripheral> peripheral() const override { return link; }
    // A constant, so neither virtual time nor updateBatteryCache changes the age the view model
    // sees.
    double batteryCacheAge() const override { return 1.0; }
    void updateBatteryCache() override { ++cacheRefreshes; }
    int cachedBatteryLevel() const override { return batteryLevel; }
    bool cachedIsCharging() const override { return charging; }
    bool hardwareModeActive() const override { return hardwareMode; }
    bool passthroughInForce() const override { return passthrough; }
    std::optional<std::int64_t> desktopChargeLimitStep() const override { return step; }
    bool hasScheduler() const override { return scheduler.has_value(); }
    std::optional<int> schedulerState() const override { return scheduler; }
    bool schedulerActive() const override { return active; }
    bool schedulerPending() const override { return pending; }
    bool inBaseEnforcementWindow() const override { return inWindow; }
    void stopSchedulerAndSkipToNext() override { ++stops; }
    // Keeps each argument in call order, so a test can check how often and with which forcedStart
    // it was called.
    void checkScheduler(bool forcedStart) override { checks.push_back(forcedStart); }
};

} // namespace voltaro::test
