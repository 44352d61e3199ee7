#pragma once

#include "engine/services/ble_heartbeat_control.h"

#include <memory>

namespace voltaro {

class Timer;

// Interim, until the application shell's heartbeat is built: a plain "AT+STAT" heartbeat, so that
// the dongle's telemetry reaches the engine. The engine starts and stops it; each tick (every
// heartbeatTimerInterval of the current record, 3 s by default), and one at once on start, asks
// the dongle for its telemetry while the link is up.
class PlainStatHeartbeat final : public BleHeartbeatControl {
public:
    ~PlainStatHeartbeat() override;

    void startBLEHeartbeatTimer() override;
    void stopBLEHeartbeatTimer() override;
    std::optional<double> heartbeatInterval() const override;

private:
    std::shared_ptr<Timer> timer_;
};

} // namespace voltaro
