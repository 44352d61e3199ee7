#pragma once

#include "ble/scanner_session.h"
#include "common/global_helpers.h"

namespace voltaro {

// Interim, until the dongle icons are wired to the Bluetooth link and the screens: the icon lookup
// knows no seen peripheral or advertisement (it falls back to the stored records), and scanner
// entries carry no icon name.
class NoDeviceIconsYet : public DeviceIconSource, public DeviceIconNaming {
public:
    std::optional<PeripheralIconInfo> seenPeripheral(const QUuid&) const override { return std::nullopt; }
    std::optional<QStringList> advertisedServiceUUIDs(const QUuid&) const override { return std::nullopt; }
    QString deviceIconName(const QUuid&) const override { return QString(); }
};

} // namespace voltaro
