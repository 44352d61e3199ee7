#pragma once

#include "scheduler/scheduler_host.h"

namespace voltaro {

// The charging scheduler's view of the host battery (the shared BatteryManager), the Bluetooth link
// (the shared BLEManager) and the connection orchestration's current engine. No firmware update
// engine is built yet, so none ever holds the dongle.
class SchedulerHostServices final : public SchedulerHost {
public:
    int batteryLevel() override;
    std::optional<int> latestBatteryLevel() override;
    bool isCharging() override;
    DongleLink dongleLink() const override;
    std::optional<std::uint64_t> connectionServiceEngineSerial() const override;
    std::optional<int> connectionServiceSelectedDevice() const override;
    bool firmwareUpdateInProgress() const override { return false; }
    bool isHardwareLimiterActive() const override;
};

} // namespace voltaro
