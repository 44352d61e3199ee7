#pragma once

#include "engine/services/engine_battery_readings.h"

namespace voltaro {

class BatteryManager;

// The host battery readings of the shared BatteryManager, as the control engine reads them.
class BatteryManagerReadings : public EngineBatteryReadings {
public:
    explicit BatteryManagerReadings(BatteryManager& manager)
        : manager_(manager)
    {
    }

    void updateCachedValues() override;
    double cacheAge() const override;
    int batteryLevel() override;
    bool isCharging() override;
    int cachedBatteryLevel() const override;
    bool cachedIsCharging() const override;
    std::optional<bool> hostBatteryChargingState() override;
    std::optional<bool> hostExternalPower() override;
    HostPowerPort selectedHostPowerPort() override;
    SmartBatteryCondition smartBatteryCondition() override;

private:
    BatteryManager& manager_;
};

} // namespace voltaro
