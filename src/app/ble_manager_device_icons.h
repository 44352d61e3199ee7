#pragma once

#include "ble/scanner_session.h"
#include "common/global_helpers.h"

namespace voltaro {

// The dongle icons from what the shared BLEManager has seen: its discovered peripherals (with the
// services found on them) and the service UUIDs each advertised. A manager not created yet has
// seen nothing; asking does not create one.
class BLEManagerDeviceIcons : public DeviceIconSource, public DeviceIconNaming {
public:
    std::optional<PeripheralIconInfo> seenPeripheral(const QUuid& identifier) const override;
    std::optional<QStringList> advertisedServiceUUIDs(const QUuid& identifier) const override;
    QString deviceIconName(const QUuid& deviceID) const override;
};

} // namespace voltaro
