#pragma once

#include "platform/power/power_source_provider.h"

#include <optional>

namespace voltaro {

// A host whose battery and adapter are whatever tests and the simulated demo set. Every setter
// that changes the battery state or level reports the change like a real backend does.
class SimulatedPowerSource final : public PowerSourceProvider {
public:
    struct PdContract {
        int millivolts = 0;
        int milliwatts = 0;
    };

    SimulatedPowerSource() = default;

    // Battery; none models a host without a battery (a desktop) when `batteryPresent` is false.
    void setBatteryPresent(bool present);
    void setLevel(std::optional<int> percent); // none: the gauge gives no reading
    void setCharging(bool charging); // power flows into the battery
    void setExternalPower(bool connected); // an adapter feeds the host
    void setTemperature(std::optional<double> celsius);
    void setCapacities(std::optional<int> designCapacity, std::optional<int> fullChargeCapacity);
    // The adapter's own figures; each may be unknown.
    void setAdapter(std::optional<double> watts, std::optional<double> volts, std::optional<double> amps);
    // The USB-PD contract negotiated on the USB-C input; none while the host is not fed over USB-C.
    void setPdContract(std::optional<PdContract> contract);
    // Makes every query fail, as when the platform cannot be read.
    void setUnavailable(bool unavailable);

    std::optional<int> level() const { return level_; }
    bool charging() const { return charging_; }
    bool externalPower() const { return externalPower_; }

    std::optional<QVariantList> powerSourceList() override;
    std::optional<QVariantMap> externalPowerAdapterDetails() override;
    std::optional<std::vector<PowerInputPort>> powerInputPorts() override;
    std::optional<QVariantMap> smartBatteryProperties() override;
    DeviceBatteryState deviceBatteryState() override;
    double deviceBatteryLevel() override;

private:
    template <class F> void mutate(F change);
    // The battery's list is built when a figure in it changes, not on every read.
    std::optional<QVariantList> cachedList_;

    bool batteryPresent_ = true;
    std::optional<int> level_ = 50;
    bool charging_ = false;
    bool externalPower_ = false;
    std::optional<double> temperature_;
    std::optional<int> designCapacity_;
    std::optional<int> fullChargeCapacity_;
    std::optional<double> adapterWatts_;
    std::optional<double> adapterVolts_;
    std::optional<double> adapterAmps_;
    std::optional<PdContract> pdContract_;
    bool unavailable_ = false;
};

} // namespace voltaro
