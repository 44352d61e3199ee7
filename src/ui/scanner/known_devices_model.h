#pragma once

#include "common/previously_connected_device.h"
#include "platform/runtime/published.h"

#include <QString>
#include <QUuid>
#include <vector>

namespace voltaro {

// The known-dongles sheet: a copy of the stored list taken when the sheet comes on screen, kept in
// step with each forget. Forgetting goes through the known-devices service, which completes (all
// stores written) before the shown list changes. Widget-free; main thread only.
class KnownDevicesModel {
public:
    Published<std::vector<PreviouslyConnectedDevice>> devices;
    Published<bool> showClearConfirmation {false};

    void loadDevices();
    // Every shown entry with this identifier goes; the identifier is forgotten once.
    void deleteDevice(const PreviouslyConnectedDevice& device);
    // Forgets exactly the shown entries, in one call.
    void clearAllDevices();

    QString headerText() const; // "Known Devices (N)"
    QString clearConfirmationMessage() const;

    // What a row shows of a dongle.
    struct Row {
        QString symbol; // "laptopcomputer" for a name holding "laptop" in any case, else the antenna
        QString accent; // "purple" for a power-delivery dongle, else "blue"
        bool showsPowerDeliveryTag;
        QString shortIdentifier; // what tells two dongles of one name apart, eight characters
        QString lastConnectedText; // "5 min. ago"
    };
    static Row row(const PreviouslyConnectedDevice& device);
    // The last three bytes of the dongle's Bluetooth address ("DD:EE:FF") when the identifier was
    // made from one, else the identifier's last eight hex digits, upper case.
    static QString shortIdentifier(const QUuid& uuid);
};

// The time since `then` in abbreviated units ("now", "12 sec. ago", "5 min. ago", "3 hr. ago",
// "2 days ago", "1 wk. ago", "4 mo. ago", "1 yr. ago"); a time ahead of `now` counts forward ("in 5 min.").
QString abbreviatedRelativeTime(Date then, Date now);

} // namespace voltaro
