#pragma once

#include "engine/ble_heartbeat_control.h"

#include <memory>

namespace voltaro {

class Timer;

// The simulation rig's stand-in for the application shell's "AT+STAT" heartbeat, so that the
// simulated dongle's telemetry reaches the engine as it would in the application. The engine starts
// and stops it; each tick, and one at once on start, asks the dongle for its telemetry while the
// link is up. Registered by the rig only where no heartbeat is registered yet.
class SimulationRigHeartbeat final : public BleHeartbeatControl {
public:
    ~SimulationRigHeartbeat() override;

    void startBLEHeartbeatTimer() override;
    void stopBLEHeartbeatTimer() override;

private:
    std::shared_ptr<Timer> timer_;
};

} // namespace voltaro
