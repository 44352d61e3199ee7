#pragma once

#include <QString>

namespace voltaro {

class ControlEngine;
struct Notification;

// The engine's handlers of system sleep and wake. Before sleep the laptop dongle gets a timer plan
// that holds the limit while the host cannot be watched; after wake the drain of the sleep is
// learnt, the stale link is broken and re-made within a few seconds, or the engine hands over to a
// fresh scan.
class SleepWakeHandlers {
public:
    static constexpr double kWakeReconnectDelay = 0.5;
    static constexpr double kWakeReconnectTimeout = 5.0;
    static constexpr double kRecoveryWindow = 30.0;
    static constexpr double kDefaultSleepDrainPctPerHour = 1.5;
    static inline const QString kSleepStartKey = QStringLiteral("voltaro.sleepStart");
    static inline const QString kSleepDrainKey = QStringLiteral("voltaro.sleepDrainPctPerHour");

    void systemWillSleep(ControlEngine& engine, const Notification& notification);
    void systemDidWakeFromSleep(ControlEngine& engine, const Notification& notification);
};

} // namespace voltaro
