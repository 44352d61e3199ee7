/*
 * Answers the control engine's battery questions from the BatteryManager given at construction,
 * keeping no reading of its own. Most calls pass straight through; the battery condition and the
 * power port are converted to the engine's types. The manager is held by reference and must
 * outlive this object.
 */
#include "app/battery_manager_readings.h"

#include "battery/battery_manager.h"
#include "battery/power_source_readings.h"

namespace voltaro {

void BatteryManagerReadings::updateCachedValues()
{
    manager_.updateCachedValues();
}

double BatteryManagerReadings::cacheAge() const
{
    return manager_.cacheAge();
}

int BatteryManagerReadings::batteryLevel()
{
    return manager_.batteryLevel();
}

bool BatteryManagerReadings::isCharging()
{
    return manager_.isCharging();
}

int BatteryManagerReadings::cachedBatteryLevel() const
{
    return manager_.cachedBatteryLevel();
}

bool BatteryManagerReadings::cachedIsCharging() const
{
    return manager_.cachedIsCharging();
}

std::optional<bool> BatteryManagerReadings::hostBatteryChargingState()
{
    return manager_.hostBatteryChargingState();
}

std::optional<bool> BatteryManagerReadings::hostExternalPower()
{
    return manager_.hostExternalPower();
}

EngineBatteryReadings::SmartBatteryCondition BatteryManagerReadings::smartBatteryCondition()
{
    // Read through the manager's provider, not through its cached values.
    const SmartBatteryReading reading = readSmartBatteryTemperature(manager_.provider());
    return {reading.temperature, reading.health};
}

HostPowerPort BatteryManagerReadings::selectedHostPowerPort()
{
    const auto port = manager_.selectedHostPowerPort();
    if (!port)
        return HostPowerPort::none;
    // An AC adapter comes out as other. With no default case, a value outside these three reaches
    // the final return and counts as none.
    switch (*port) {
    case SelectedPowerPort::magneticConnector:
        return HostPowerPort::magneticConnector;
    case SelectedPowerPort::usbC:
        return HostPowerPort::usbC;
    case SelectedPowerPort::acAdapter:
        return HostPowerPort::other;
    }
    return HostPowerPort::none;
}

} // namespace voltaro
