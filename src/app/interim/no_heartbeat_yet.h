#pragma once

#include "engine/ble_heartbeat_control.h"

namespace voltaro {

// Interim, until the application shell's "AT+STAT" heartbeat is built: starting and stopping it
// does nothing.
class NoHeartbeatYet : public BleHeartbeatControl {
public:
    void startBLEHeartbeatTimer() override { }
    void stopBLEHeartbeatTimer() override { }
};

} // namespace voltaro
