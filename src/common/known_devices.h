#pragma once

#include "common/previously_connected_device.h"

#include <QSet>
#include <QString>
#include <QUuid>
#include <functional>
#include <optional>
#include <vector>

namespace voltaro {

// The known-dongles list, stored under "VoltaroPreviouslyConnectedDevices", and the dongles the
// user forgot during this run. The list holds at most one entry. Main thread only.
class KnownDevices {
public:
    static constexpr int maxEntries = 1;

    // The instance of the current AppContext.
    static KnownDevices& shared();

    std::vector<PreviouslyConnectedDevice> readPreviouslyConnectedDevices();
    void writePreviouslyConnectedDevices(const std::vector<PreviouslyConnectedDevice>& devices);
    void addToPreviouslyConnectedDevices(const QUuid& uuid, const QString& name, bool hasPowerDeliveryCapability,
        const std::optional<QString>& serviceUUID, bool freshlyVerified);
    // Forgets the dongles: off the list, out of the settings records, and not taken back this run
    // except by a freshly verified add.
    void forgetPreviouslyConnectedDevices(const QSet<QUuid>& uuids);

    const QSet<QUuid>& forgottenDeviceIDs() const { return forgottenDeviceIDs_; }
    bool isForgotten(const QUuid& uuid) const { return forgottenDeviceIDs_.contains(uuid); }

    // How user-given names of forgotten dongles are dropped; the Bluetooth link installs it.
    using RenamedDevicesRemover = std::function<void(const QSet<QUuid>&)>;
    void setRenamedDevicesRemover(RenamedDevicesRemover remover) { renamedDevicesRemover_ = std::move(remover); }

private:
    QSet<QUuid> forgottenDeviceIDs_;
    RenamedDevicesRemover renamedDevicesRemover_;
};

// The global operations, on KnownDevices::shared().
std::vector<PreviouslyConnectedDevice> readPreviouslyConnectedDevices();
void writePreviouslyConnectedDevices(const std::vector<PreviouslyConnectedDevice>& devices);
void addToPreviouslyConnectedDevices(const QUuid& uuid, const QString& name, bool hasPowerDeliveryCapability,
    const std::optional<QString>& serviceUUID = std::nullopt, bool freshlyVerified = false);
void forgetPreviouslyConnectedDevices(const QSet<QUuid>& uuids);

} // namespace voltaro
