#pragma once

#include "scheduler/scheduler_host.h"

namespace voltaro {

// The charging scheduler's view of the host battery (the shared BatteryManager), the Bluetooth link
// (the shared BLEManager), the connection orchestration's current engine and the firmware update flag.
class SchedulerHostServices final : public SchedulerHost {
public:
    int batteryLevel() override;
    std::optional<int> latestBatteryLevel() override;
    bool isCharging() override;
    DongleLink dongleLink() const override;
    std::optional<std::uint64_t> connectionServiceEngineSerial() const override;
    std::optional<int> connectionServiceSelectedDevice() const override;
    bool firmwareUpdateInProgress() const override;
    bool isHardwareLimiterActive() const override;
};

} // namespace voltaro
