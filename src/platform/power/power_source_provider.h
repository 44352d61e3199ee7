#pragma once

#include "platform/runtime/published.h"

#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace voltaro {

// The host's power sources, read the way the battery code consumes them. Descriptions are maps
// of text keys to values whose types carry meaning (integer, double, bool, text), so a reader can
// tell an integer reading from a floating-point one:
//   "Name" (text), "Type" ("InternalBattery" for a system battery, "DeviceBattery" for a
//   peripheral's), "Is Present" (bool), "Power Source State" ("AC Power" / "Battery Power"),
//   "Is Charging", "Is Charged" (bool), "Current" (integer mA, negative while discharging),
//   "Voltage" (integer mV; times "Current" the battery's power),
//   "Current Capacity", "Max Capacity" (integers), "Temperature" (integer, hundredths of a degree C).
// A value the platform does not offer is absent from the map, never zero.
using PowerSourceDescription = QVariantMap;

// The coarse battery state of the device battery service: 0 unknown, 1 unplugged, 2 charging,
// 3 full.
enum class DeviceBatteryState { unknown = 0, unplugged = 1, charging = 2, full = 3 };

// One power input of the host (a USB-C port, a barrel/AC adapter inlet).
struct PowerInputPort {
    struct Option {
        qint64 millivolts = 0;
        qint64 milliwatts = 0;
        bool operator==(const Option&) const = default;
    };
    std::optional<QString> type; // "USB-C", "AC adapter"
    std::optional<bool> connected; // something is plugged in; none when the platform does not say
    bool supplying = false; // the port feeds the host now
    std::vector<Option> winningOptions; // the power contract negotiated on the port, if known
    bool operator==(const PowerInputPort&) const = default;
};

enum class PowerSourceChange {
    batteryState, // charging/unplugged/full changed
    batteryLevel, // the battery percentage changed
};

class PowerSourceProvider {
public:
    using ChangeHandler = std::function<void(PowerSourceChange)>;

    PowerSourceProvider();
    virtual ~PowerSourceProvider();
    PowerSourceProvider(const PowerSourceProvider&) = delete;
    PowerSourceProvider& operator=(const PowerSourceProvider&) = delete;

    // The provider of the current AppContext: the installed one, else the Linux backend over /sys.
    static PowerSourceProvider& shared();

    // Every power source, in a stable order; none when the platform could not be queried at all.
    // Entries are normally PowerSourceDescription maps.
    virtual std::optional<QVariantList> powerSourceList() = 0;
    // The external adapter's details: "Voltage" (integer mV), "Current" (integer mA), "Watts"
    // (integer W), each only when known; none when no external power is connected.
    virtual std::optional<QVariantMap> externalPowerAdapterDetails() = 0;
    // The host's power inputs; none when the platform has no way to list them.
    virtual std::optional<std::vector<PowerInputPort>> powerInputPorts() = 0;
    // The system battery's gauge: "Temperature" (integer, hundredths of a degree C),
    // "DesignCapacity" and "NominalChargeCapacity" (integers, same unit); none without a battery.
    virtual std::optional<QVariantMap> smartBatteryProperties() = 0;

    // The device battery service.
    virtual DeviceBatteryState deviceBatteryState() = 0;
    virtual double deviceBatteryLevel() = 0; // 0...1, or -1 when unknown
    void setBatteryMonitoringEnabled(bool enabled);
    bool isBatteryMonitoringEnabled() const { return monitoringEnabled_; }

    // Battery state and level changes, delivered on the main thread while monitoring is enabled.
    [[nodiscard]] Subscription observeChanges(ChangeHandler handler);

protected:
    void emitChange(PowerSourceChange change);
    // Called when monitoring is switched on (first time or again); backends start watching here.
    virtual void monitoringEnabledChanged(bool /*enabled*/) { }

private:
    struct Listener {
        ChangeHandler handler;
        bool active = true;
    };
    struct Listeners {
        std::vector<std::shared_ptr<Listener>> entries;
    };
    std::shared_ptr<Listeners> listeners_ = std::make_shared<Listeners>();
    bool monitoringEnabled_ = false;
};

} // namespace voltaro
