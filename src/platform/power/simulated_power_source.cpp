/*
 * Plays a host with at most one battery and one USB-C input from values held in memory. Setters
 * that can move the battery state or level go through mutate, which compares both readings around
 * the edit and emits what differs; the others store their values silently. Readers build their
 * answers from the same fields on request. Only the battery list is cached, so a setter that feeds
 * it has to drop the cache.
 */
#include "platform/power/simulated_power_source.h"

#include <cmath>

namespace voltaro {

// The cache is dropped before emitting, so a handler that reads the list sees the new values.
// State goes out before level: with external power on and charging off, moving from 80 to 100
// percent turns charging into full and 0.8 into 1.0, so both events fire.
template <class F> void SimulatedPowerSource::mutate(F change)
{
    const auto previousState = deviceBatteryState();
    const double previousLevel = deviceBatteryLevel();
    change();
    cachedList_.reset();
    if (deviceBatteryState() != previousState)
        emitChange(PowerSourceChange::batteryState);
    if (deviceBatteryLevel() != previousLevel)
        emitChange(PowerSourceChange::batteryLevel);
}

void SimulatedPowerSource::setBatteryPresent(bool present)
{
    mutate([&] { batteryPresent_ = present; });
}

void SimulatedPowerSource::setLevel(std::optional<int> percent)
{
    mutate([&] { level_ = percent; });
}

void SimulatedPowerSource::setCharging(bool charging)
{
    mutate([&] { charging_ = charging; });
}

void SimulatedPowerSource::setExternalPower(bool connected)
{
    mutate([&] { externalPower_ = connected; });
}

void SimulatedPowerSource::setUnavailable(bool unavailable)
{
    mutate([&] { unavailable_ = unavailable; });
}

void SimulatedPowerSource::setTemperature(std::optional<double> celsius)
{
    // Temperature affects neither state nor level, so no event is due; only the cached list has to
    // be rebuilt.
    if (celsius != temperature_)
        cachedList_.reset();
    temperature_ = celsius;
}

void SimulatedPowerSource::setCapacities(std::optional<int> designCapacity, std::optional<int> fullChargeCapacity)
{
    // The cached list holds neither capacity, so it stays valid.
    designCapacity_ = designCapacity;
    fullChargeCapacity_ = fullChargeCapacity;
}

void SimulatedPowerSource::setAdapter(
    std::optional<double> watts, std::optional<double> volts, std::optional<double> amps)
{
    adapterWatts_ = watts;
    adapterVolts_ = volts;
    adapterAmps_ = amps;
}

void SimulatedPowerSource::setPdContract(std::optional<PdContract> contract)
{
    pdContract_ = contract;
}

std::optional<QVariantList> SimulatedPowerSource::powerSourceList()
{
    if (unavailable_)
        return std::nullopt;
    // An empty list means a host without a battery; none means the query itself failed.
    if (!batteryPresent_)
        return QVariantList {};
    if (cachedList_)
        return cachedList_;
    PowerSourceDescription d;
    d.insert(QStringLiteral("Name"), QStringLiteral("BAT0"));
    d.insert(QStringLiteral("Type"), QStringLiteral("InternalBattery"));
    d.insert(QStringLiteral("Is Present"), true);
    d.insert(QStringLiteral("Power Source State"),
        externalPower_ ? QStringLiteral("AC Power") : QStringLiteral("Battery Power"));
    d.insert(QStringLiteral("Is Charging"), charging_);
    // An unset level compares unequal to 100, so it does not count as charged.
    d.insert(QStringLiteral("Is Charged"), externalPower_ && !charging_ && level_ == 100);
    if (level_) {
        d.insert(QStringLiteral("Current Capacity"), static_cast<qint64>(*level_));
        d.insert(QStringLiteral("Max Capacity"), static_cast<qint64>(100));
    }
    // Rounded to whole hundredths of a degree: 25.37 becomes 2537.
    if (temperature_)
        d.insert(QStringLiteral("Temperature"), static_cast<qint64>(std::llround(*temperature_ * 100)));
    cachedList_ = QVariantList {d};
    return cachedList_;
}

std::optional<QVariantMap> SimulatedPowerSource::externalPowerAdapterDetails()
{
    if (unavailable_ || !externalPower_)
        return std::nullopt;
    // Stays empty when power is connected but no reading is set, which differs from none.
    QVariantMap details;
    if (adapterVolts_)
        details.insert(QStringLiteral("Voltage"), static_cast<qint64>(std::llround(*adapterVolts_ * 1000)));
    if (adapterAmps_)
        details.insert(QStringLiteral("Current"), static_cast<qint64>(std::llround(*adapterAmps_ * 1000)));
    if (adapterWatts_)
        details.insert(QStringLiteral("Watts"), static_cast<qint64>(std::llround(*adapterWatts_)));
    return details;
}

std::optional<std::vector<PowerInputPort>> SimulatedPowerSource::powerInputPorts()
{
    if (unavailable_)
        return std::nullopt;
    PowerInputPort usbC;
    usbC.type = QStringLiteral("USB-C");
    usbC.connected = externalPower_;
    usbC.supplying = externalPower_;
    // A contract set while unplugged is kept and shows up once external power connects.
    if (externalPower_ && pdContract_)
        usbC.winningOptions.push_back({pdContract_->millivolts, pdContract_->milliwatts});
    return std::vector<PowerInputPort> {usbC};
}

std::optional<QVariantMap> SimulatedPowerSource::smartBatteryProperties()
{
    if (unavailable_ || !batteryPresent_)
        return std::nullopt;
    QVariantMap properties;
    if (temperature_)
        properties.insert(QStringLiteral("Temperature"), static_cast<qint64>(std::llround(*temperature_ * 100)));
    if (designCapacity_)
        properties.insert(QStringLiteral("DesignCapacity"), static_cast<qint64>(*designCapacity_));
    if (fullChargeCapacity_)
        properties.insert(QStringLiteral("NominalChargeCapacity"), static_cast<qint64>(*fullChargeCapacity_));
    return properties;
}

DeviceBatteryState SimulatedPowerSource::deviceBatteryState()
{
    if (unavailable_ || !batteryPresent_)
        return DeviceBatteryState::unknown;
    if (!externalPower_)
        return DeviceBatteryState::unplugged;
    if (level_ == 100 && !charging_)
        return DeviceBatteryState::full;
    // Reached on external power below 100 percent or with an unset level, even when charging_ is
    // false.
    return DeviceBatteryState::charging;
}

double SimulatedPowerSource::deviceBatteryLevel()
{
    if (unavailable_ || !batteryPresent_ || !level_)
        return -1;
    // The floating-point divisor keeps the fraction: 45 gives 0.45, where an integer one would
    // give 0.
    return *level_ / 100.0;
}

} // namespace voltaro
