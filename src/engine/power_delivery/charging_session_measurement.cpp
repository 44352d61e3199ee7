/*
 * Turns the watts seen while the host charges into seconds, watts and watt-hours per battery
 * percent, kept in the current power profile. A session opens a window at the present level;
 * updates add power samples until the level rises, then write that window out and open the next.
 * The repeating live tick drives updates and also hands the engine a charge estimate for its
 * deadline. Window and session state lives in the engine, so updates and stops do nothing until a
 * start has succeeded. Samples for the charge session sampler take a separate path.
 */
#include "engine/power_delivery/charging_session_measurement.h"

#include "common/analytics_manager.h"
#include "common/global_voltaro_state.h"
#include "common/settings_store.h"
#include "common/voltaro_logger.h"
#include "engine/core/engine_process_state.h"
#include "engine/power_delivery/power_delivery_support.h"
#include "engine/services/charge_session_sampler.h"
#include "engine/services/engine_battery_readings.h"
#include "engine/services/engine_scheduler.h"
#include "platform/runtime/clock.h"

#include <cmath>
#include <limits>
#include <numeric>

namespace voltaro {

using namespace power_delivery;

namespace {

QString appliedModeText(const ControlEngine& engine)
{
    const auto mode = engine.lastAppliedPowerMode.get();
    return mode ? powerModeDisplayName(*mode) : QStringLiteral("unknown");
}

// Both conditions must hold: a charging flag without more than kMinimumWatts does not count, and
// exactly that many watts is still too few. The cache is refreshed first because the flag is read
// from it.
bool hostChargingWithPower(ControlEngine& engine)
{
    power_command::refreshBatteryCacheIfStale(*engine.batteryEngine);
    return engine.batteryEngine->cachedIsCharging() && engine.watts.get() > ChargingSessionMeasurement::kMinimumWatts;
}

int freshLevel(ControlEngine& engine)
{
    power_command::refreshBatteryCacheIfStale(*engine.batteryEngine);
    return engine.batteryEngine->cachedBatteryLevel();
}

// Level, time and samples are replaced together so that they describe the same window. The reading
// of this moment seeds the samples, so the list is not empty when an average is taken.
void startWindow(ControlEngine& engine, int level, Date now)
{
    engine.percentStartLevel = level;
    engine.percentStartTime = now;
    engine.percentPowerSamples = {engine.watts.get()};
}

// Writes one closed window into the profile points from `from` up to `to` - 1.
void writeProfilePoints(
    const ControlEngine& engine, int from, int to, std::int64_t duration, double watts, double wattHours)
{
    // The profile index is checked here because the callback below uses it without a check of its
    // own.
    const SettingsStruct* record = selectedRecord(engine);
    if (!record || record->currentPowerProfile < 0
        || static_cast<std::size_t>(record->currentPowerProfile) >= record->devicePowerProfiles.size())
        return;
    SettingsStore::shared().modify(static_cast<std::size_t>(engine.currentSelectedDevice), [&](SettingsStruct& device) {
        auto& points = device.devicePowerProfiles[static_cast<std::size_t>(device.currentPowerProfile)].data;
        // Point i stands for the step from i to i + 1 percent, so a rise from 40 to 43 fills
        // points 40, 41 and 42 with the same values. A level past the end of the points is
        // dropped.
        for (int i = std::max(from, 0); i < to; ++i) {
            if (static_cast<std::size_t>(i) >= points.size())
                break;
            points[static_cast<std::size_t>(i)].duration = duration;
            points[static_cast<std::size_t>(i)].watts = watts;
            points[static_cast<std::size_t>(i)].wattHours = wattHours;
        }
    });
}

} // namespace

void ChargingSessionMeasurement::startLiveEstimationTimer(ControlEngine& engine)
{
    // The old timer is stopped first; otherwise a second start would leave two repeating ticks
    // running.
    invalidate(engine.liveEstimationTimer);
    engine.liveEstimationTimer = Timer::scheduled(engine.config.liveEstimationInterval, true,
        weakly(engine, [](ControlEngine& strong) { liveEstimationTick(strong); }));
}

void ChargingSessionMeasurement::liveEstimationTick(ControlEngine& engine)
{
    // Runs ahead of the checks below, so power is still sampled when those end the tick early. It
    // may also stop this timer, in which case the current tick still runs to its end.
    updateLiveChargingMeasurement(engine);
    power_command::refreshBatteryCacheIfStale(*engine.batteryEngine);
    if (!engine.controlEngineRunning.get() || !engine.lastDesiredChargingState.get()
        || !engine.batteryEngine->cachedIsCharging() || EngineProcessState::shared().hardwareModeActive
        || GlobalVoltaroState::shared().manualSwitchModeEnabled.get() || engine.powerBlipInProgress())
        return;
    const ChargingSnapshot snapshot = engine.makeChargingSnapshot();
    // Stays empty when no scheduler is active; the engine is called all the same and receives the
    // missing estimate.
    std::optional<int> estimate;
    if (const auto& scheduler = EngineProcessState::shared().activeChargingScheduler)
        estimate = scheduler->estimatedChargeSeconds(snapshot.soc, snapshot.activeLimit());
    engine.sendChargeDeadlineIfNeeded(snapshot, estimate);
}

void ChargingSessionMeasurement::updateLiveChargingMeasurement(ControlEngine& engine)
{
    if (hostChargingWithPower(engine)) {
        updateChargingPowerMeasurement(engine);
        return;
    }
    // The open measurement is left to the battery-check tick.
    invalidate(engine.liveEstimationTimer);
}

void ChargingSessionMeasurement::startChargingPowerMeasurement(ControlEngine& engine)
{
    if (!hostChargingWithPower(engine))
        return;
    const int level = freshLevel(engine);
    // Set only after the charging check has passed. Updates and stops return at once without it.
    engine.chargingSessionActive = true;
    startWindow(engine, level, Clock::now());
    const auto& scheduler = EngineProcessState::shared().activeChargingScheduler;
    AnalyticsManager::logEvent(QStringLiteral("charging_session_started"),
        AnalyticsParameters {{QStringLiteral("target_soc"), std::int64_t {engine.getActiveLimit()}},
            {QStringLiteral("current_soc"), std::int64_t {level}}, {QStringLiteral("pd_mode"), appliedModeText(engine)},
            {QStringLiteral("scheduler_active"), scheduler && scheduler->schedulerActive()}});
    VoltaroLogger::debug(QStringLiteral("Started charging power measurement - Level: %1%, Power: %2W")
                             .arg(level)
                             .arg(formatC("%.1f", engine.watts.get())),
        LogCategory::control);
}

void ChargingSessionMeasurement::updateChargingPowerMeasurement(ControlEngine& engine)
{
    if (!engine.chargingSessionActive)
        return;
    if (!hostChargingWithPower(engine)) {
        stopChargingPowerMeasurement(engine);
        return;
    }
    const int level = freshLevel(engine);
    const Date now = Clock::now();
    // Added before the level is compared, so the reading that closes a window counts in its
    // average. The same reading then seeds the next window.
    engine.percentPowerSamples.push_back(engine.watts.get());
    // Only a rise closes a window. If the level falls or stays, the window goes on from its old
    // start until that start is exceeded.
    if (engine.percentStartLevel && *engine.percentStartLevel < level) {
        const int start = *engine.percentStartLevel;
        if (engine.percentStartTime) {
            const double seconds = now.timeIntervalSince(*engine.percentStartTime);
            const auto& samples = engine.percentPowerSamples;
            const double average
                = std::accumulate(samples.begin(), samples.end(), 0.0) / static_cast<double>(samples.size());
            // A window whose length cannot be counted in whole seconds writes nothing.
            if (std::isfinite(seconds)
                && std::fabs(seconds) < static_cast<double>(std::numeric_limits<std::int64_t>::max() / 2)) {
                const auto elapsed = static_cast<std::int64_t>(seconds);
                const int gained = level - start;
                // Whole-second division drops the remainder: 400 s over a gain of 3 gives 133 s
                // per percent. At an average of 20 W the energy is then 133 / 3600 * 20, about
                // 0.74 Wh per percent.
                const std::int64_t perPercent = elapsed / gained;
                const double energy = static_cast<double>(perPercent) / 3600.0 * average;
                writeProfilePoints(engine, start, level, perPercent, average, energy);
                engine.lastMeasuredPowerPerPercent.set(average);
                engine.lastMeasuredDurationPerPercent.set(static_cast<int>(perPercent));
                VoltaroLogger::important(
                    QStringLiteral("📊 Power measurement - Level %1% → %2% (+%3%), Duration: %4s/%, "
                                   "Power: %5W, Energy: %6Wh/%")
                        .arg(start)
                        .arg(level)
                        .arg(gained)
                        .arg(perPercent)
                        .arg(formatC("%.1f", average), formatC("%.2f", energy)),
                    LogCategory::control);
            }
        }
        // Reuses the time that closed the last window, so no seconds are lost between the two. It
        // also runs when nothing could be written, which discards the unusable window.
        startWindow(engine, level, now);
    }
    // Bounds the list while the level stands still for long. The oldest readings go, so the
    // average then covers the newest samples while the duration still counts from the window's
    // start.
    if (engine.percentPowerSamples.size() > kMaxSamples)
        engine.percentPowerSamples.erase(engine.percentPowerSamples.begin(),
            engine.percentPowerSamples.end() - static_cast<std::ptrdiff_t>(kKeptSamples));
}

// Ends the session without writing the open window to the profile, since its percent was not
// completed.
void ChargingSessionMeasurement::stopChargingPowerMeasurement(ControlEngine& engine)
{
    if (!engine.chargingSessionActive)
        return;
    const int level = freshLevel(engine);
    const std::int64_t duration = engine.percentStartTime
        ? static_cast<std::int64_t>(Clock::now().timeIntervalSince(*engine.percentStartTime))
        : 0;
    AnalyticsManager::logEvent(QStringLiteral("charging_session_stopped"),
        AnalyticsParameters {
            {QStringLiteral("reason"), ControlEngine::powerChangeReasonText(engine.lastPowerChangeReason.get())},
            {QStringLiteral("final_soc"), std::int64_t {level}}, {QStringLiteral("duration_seconds"), duration},
            {QStringLiteral("power_mode"), appliedModeText(engine)}});
    VoltaroLogger::debug(QStringLiteral("Stopped charging power measurement session"), LogCategory::control);
    // Cleared only after the event is logged, because the event's duration is taken from the
    // window's start time.
    engine.chargingSessionActive = false;
    engine.percentStartLevel.reset();
    engine.percentStartTime.reset();
    engine.percentPowerSamples.clear();
}

void ChargingSessionMeasurement::recordChargeSessionSample(
    ControlEngine& engine, std::optional<double> volts, std::optional<double> amps, Date at)
{
    auto* sink = AppContext::current().find<ChargeSessionSampler>();
    // Asked before the battery condition is read, so a call that is not due costs no reading.
    if (!sink || !sink->isSampleDue(at))
        return;
    const EngineBatteryReadings::SmartBatteryCondition battery = engine.batteryEngine->smartBatteryCondition();
    ChargeSessionSample sample;
    sample.volts = volts;
    sample.amps = amps;
    sample.batteryTempC = battery.temperature;
    // The host has no thermal-pressure signal: the level stays absent.
    sample.healthPct = battery.healthPercent;
    // The source is named only when there is a health figure for it to describe.
    if (battery.healthPercent)
        sample.healthSource = ChargeHealthSource::measured;
    sink->addSample(sample, at);
}

} // namespace voltaro
