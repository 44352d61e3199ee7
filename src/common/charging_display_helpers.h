#pragma once

#include "platform/runtime/date.h"

#include <QString>
#include <cstdint>
#include <optional>

namespace voltaro {

struct PausedChargingExplanation {
    bool chargingIsOurs = false;
    QString reason;
};

// Whether charging seen during a pause is the dongle's own trickle or power from elsewhere.
PausedChargingExplanation explainPausedCharging(bool enginePaused, bool passthroughPause, bool firmwareReportsAAUT1);

struct SampleFreshness {
    bool fresh = false;
    double age = 0.0; // seconds; negative for a sample from the future
};

// A sample is fresh for a window that follows the expected interval between samples.
SampleFreshness isSampleFresh(Date now, Date sampleTime, double expectedInterval);

// The battery's level as people read it, with `decimals` places: cut, never rounded up, as the
// battery reports its whole percent and charge control decides on that one. The window, the
// notices and the terminal's lines then agree (76.95 % is "76%", or "76.9%", never "77.0%").
int wholeBatteryPercent(double percent);
QString batteryLevelText(double percent, int decimals = 0);

// "Target Reached: 77% (80% − 3%)", "Base Target: 80%", ...
QString targetReachedLabel(std::int64_t activeLimit, std::int64_t allowedChargeDrop,
    std::optional<std::int64_t> batteryLevel, bool isBaseTarget);

} // namespace voltaro
