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

std::optional<bool> BatteryManagerReadings::macBatteryCharging()
{
    return manager_.macBatteryCharging();
}

std::optional<bool> BatteryManagerReadings::macExternalPower()
{
    return manager_.macExternalPower();
}

EngineBatteryReadings::SmartBatteryCondition BatteryManagerReadings::smartBatteryCondition()
{
    const SmartBatteryReading reading = readSmartBatteryTemperature(manager_.provider());
    return {reading.temperature, reading.health};
}

MacPowerPort BatteryManagerReadings::selectedMacPowerPort()
{
    const auto port = manager_.selectedMacPowerPort();
    if (!port)
        return MacPowerPort::none;
    switch (*port) {
    case MacSelectedPowerPort::magSafe:
        return MacPowerPort::magSafe;
    case MacSelectedPowerPort::usbC:
        return MacPowerPort::usbC;
    case MacSelectedPowerPort::acAdapter:
        return MacPowerPort::other;
    }
    return MacPowerPort::none;
}

} // namespace voltaro
