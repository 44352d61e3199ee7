#pragma once

#include "platform/runtime/timer.h"

#include <memory>

namespace voltaro {

// Reacts to the delivery of the "com.voltaro.powerStateCheck" local notification: lets a running
// control engine act at once, or gets the connection orchestration to look for the dongle while
// the host charges without one.
class BackgroundPowerMonitor {
public:
    static inline const QString powerCheckIdentifier = QStringLiteral("com.voltaro.powerStateCheck");

    static BackgroundPowerMonitor& shared();

    void handlePowerCheckNotification();
    void handleNotCharging();
    void handleChargingWithConnection();
    void handleChargingWithoutConnection();

    const double checkIntervalSeconds = 300.0;
    bool isMonitoring() const { return isMonitoring_; }

private:
    std::shared_ptr<Timer> timer_;
    bool isMonitoring_ = false;
};

} // namespace voltaro
