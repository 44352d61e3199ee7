#pragma once

#include "platform/bluetooth/ble_peripheral.h"

#include <QString>
#include <QUuid>
#include <memory>
#include <optional>

namespace voltaro {

// One dongle found by a scan, as the connection orchestration hands it to verification.
struct VoltaroDeviceScanResult {
    QUuid uuid;
    std::optional<QString> name;
    int rssi = 0;
    bool isPowerDiscoveryDevice = false; // the USB-PD notebook model
    std::shared_ptr<BlePeripheral> peripheral;
};

} // namespace voltaro
