#pragma once

namespace voltaro {

// The application-level "AT+STAT" heartbeat that a running engine starts and stops. Registered in
// the AppContext by the application shell.
class BleHeartbeatControl {
public:
    virtual ~BleHeartbeatControl() = default;
    virtual void startBLEHeartbeatTimer() = 0;
    virtual void stopBLEHeartbeatTimer() = 0;
};

} // namespace voltaro
