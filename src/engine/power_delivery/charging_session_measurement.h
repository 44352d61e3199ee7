#pragma once

#include "platform/runtime/date.h"

#include <optional>

namespace voltaro {

class ControlEngine;

// While the host charges: how long each percent takes and how much power flows (written into the
// selected device's charge profile), the start and end of each measured session, the once-a-minute
// live estimate that feeds the charge deadline, and the telemetry samples of the session for the
// charge history.
class ChargingSessionMeasurement {
public:
    static constexpr double kMinimumWatts = 0.5;
    static constexpr std::size_t kMaxSamples = 100;
    static constexpr std::size_t kKeptSamples = 50;

    static void startLiveEstimationTimer(ControlEngine& engine);
    static void liveEstimationTick(ControlEngine& engine);
    static void updateLiveChargingMeasurement(ControlEngine& engine);
    static void startChargingPowerMeasurement(ControlEngine& engine);
    static void updateChargingPowerMeasurement(ControlEngine& engine);
    static void stopChargingPowerMeasurement(ControlEngine& engine);
    static void recordChargeSessionSample(
        ControlEngine& engine, std::optional<double> volts, std::optional<double> amps, Date at);
};

} // namespace voltaro
