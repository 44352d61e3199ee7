#pragma once

#include <optional>

namespace voltaro {

// The application-level "AT+STAT" heartbeat that a running engine starts and stops. Registered in
// the AppContext by the application shell.
class BleHeartbeatControl {
public:
    virtual ~BleHeartbeatControl() = default;
    virtual void startBLEHeartbeatTimer() = 0;
    virtual void stopBLEHeartbeatTimer() = 0;
    // The interval of the running timer in seconds; none while no timer runs. Telemetry freshness
    // is measured against it.
    virtual std::optional<double> activeInterval() const { return std::nullopt; }
};

} // namespace voltaro
