#pragma once

#include <optional>

namespace voltaro {

// The port that supplies the laptop host.
enum class HostPowerPort { none, magneticConnector, usbC, other };

// What the control engine needs of the host battery readings. The plain getters refresh the cache
// first when it is 0.5 s old or older.
class EngineBatteryReadings {
public:
    virtual ~EngineBatteryReadings() = default;

    // Unconditional refresh of the cached readings.
    virtual void updateCachedValues() = 0;
    // Seconds since the cache was last refreshed.
    virtual double cacheAge() const = 0;

    virtual int batteryLevel() = 0; // -1 while no level has been accepted
    virtual bool isCharging() = 0;
    virtual int cachedBatteryLevel() const = 0;
    virtual bool cachedIsCharging() const = 0;

    // Laptop host readings; none where unknown.
    virtual std::optional<bool> hostBatteryChargingState() = 0;
    virtual std::optional<bool> hostExternalPower() = 0;
    virtual HostPowerPort selectedHostPowerPort() = 0;
    // The smart battery's temperature (degrees Celsius) and health (percent), where known.
    struct SmartBatteryCondition {
        std::optional<double> temperature;
        std::optional<double> healthPercent;
    };
    virtual SmartBatteryCondition smartBatteryCondition() { return {}; }
};

} // namespace voltaro
