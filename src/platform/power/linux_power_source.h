#pragma once

#include "platform/power/power_event_source.h"
#include "platform/power/power_source_provider.h"
#include "platform/runtime/timer.h"

#include <QString>
#include <memory>

namespace voltaro {

// The power sources of a Linux host, read from sysfs: batteries and supplies under
// class/power_supply, USB-C ports and partners under class/typec, and the partners' advertised
// USB-PD capabilities under class/usb_power_delivery. The root is a parameter so that tests read
// fixture trees. Change events come from the event source (udev by default); since not every
// battery reports each percent, the state is also compared every `kPollInterval` seconds.
//
// A host with several system batteries (BAT0 and BAT1) reads as one internal battery: energy (or
// charge) summed over the present batteries, the way the desktop's power daemon shows them, so
// the level, the state and their change events follow every battery that is in use.
class LinuxPowerSource final : public PowerSourceProvider {
public:
    static constexpr double kPollInterval = 30.0;

    explicit LinuxPowerSource(
        QString sysfsRoot = QStringLiteral("/sys"), std::unique_ptr<PowerEventSource> events = nullptr);
    ~LinuxPowerSource() override;

    std::optional<QVariantList> powerSourceList() override;
    std::optional<QVariantMap> externalPowerAdapterDetails() override;
    std::optional<std::vector<PowerInputPort>> powerInputPorts() override;
    std::optional<QVariantMap> smartBatteryProperties() override;
    DeviceBatteryState deviceBatteryState() override;
    double deviceBatteryLevel() override;

    QString sysfsRoot() const { return root_; }

protected:
    void monitoringEnabledChanged(bool enabled) override;

private:
    void checkForChanges();

    QString root_;
    std::unique_ptr<PowerEventSource> events_;
    bool eventsStarted_ = false;
    std::shared_ptr<Timer> pollTimer_;
    DeviceBatteryState lastState_ = DeviceBatteryState::unknown;
    double lastLevel_ = -1;
};

} // namespace voltaro
