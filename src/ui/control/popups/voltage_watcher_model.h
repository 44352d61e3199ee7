#pragma once

#include "platform/runtime/user_info.h"

#include <QString>

namespace voltaro {

// The charging power alert's readings: the dongle's output voltage against the 6 V it needs.
class VoltageWatcherModel {
public:
    static constexpr double requiredVolts = 6.0;

    double currentVoltage = 0.0;
    int timeRemaining = 20;

    // "%.1fV".
    static QString voltageText(double volts);
    // Judged on the unrounded value: 5.97 V reads "6.0V" and is still too low.
    static bool isSufficient(double volts) { return volts >= requiredVolts; }

    // An update carrying "voltage" (double) and "timeRemaining" (integer); anything else is ignored.
    bool applyUpdate(const UserInfo& info);
};

} // namespace voltaro
