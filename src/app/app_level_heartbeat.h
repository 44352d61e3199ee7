#pragma once

#include "engine/services/ble_heartbeat_control.h"

#include <memory>
#include <optional>

namespace voltaro {

class Timer;

// The process-wide "AT+STAT" heartbeat: while a running engine holds a connected dongle, it asks
// the dongle for its telemetry every heartbeatTimerInterval of the current record (3 s without
// one), and once at once on start. The engine starts and stops it; the hidden settings restart it
// after a new interval is saved. At most one timer exists.
class AppLevelHeartbeat final : public BleHeartbeatControl {
public:
    static constexpr double kDefaultInterval = 3.0;

    ~AppLevelHeartbeat() override;

    void startBLEHeartbeatTimer() override;
    void stopBLEHeartbeatTimer() override;
    // Starts anew (picking up a new interval) only while the dongle is connected and the engine
    // runs; otherwise leaves any timer as it is.
    void restartBLEHeartbeatTimer();
    std::optional<double> activeInterval() const override;

    // The interval a stored value gives: 1...60 s as it stands; a value outside is brought into
    // that range, and one that is not a number takes the default, so the timer can never spin.
    static double usableInterval(double stored);
    // The current record's interval, made usable; the default without a record.
    static double currentInterval();

private:
    static void tick();

    std::shared_ptr<Timer> timer_;
    double interval_ = kDefaultInterval;
};

} // namespace voltaro
