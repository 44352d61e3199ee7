#pragma once

#include "platform/bluetooth/ble_uuid.h"

#include <QByteArray>
#include <QString>
#include <map>
#include <optional>
#include <vector>

namespace voltaro {

// The adapter as the application sees it. The numbering is fixed: callers log raw values, and a
// backend may report a value outside the named ones.
enum class BleManagerState : int {
    unknown = 0,
    resetting = 1,
    unsupported = 2,
    unauthorized = 3,
    poweredOff = 4,
    poweredOn = 5,
};

// The link state of one peripheral as seen by this process.
enum class BlePeripheralState : int {
    disconnected = 0,
    connecting = 1,
    connected = 2,
    disconnecting = 3,
};

enum class BleWriteType { withResponse, withoutResponse };

struct BleError {
    QString localizedDescription;
};

// What one advertisement carried.
struct BleAdvertisementData {
    std::optional<QString> localName;
    std::vector<BleUuid> serviceUUIDs;
    std::vector<BleUuid> overflowServiceUUIDs;
    std::vector<BleUuid> solicitedServiceUUIDs;
    std::map<quint16, QByteArray> manufacturerData; // company id -> payload
};

// "poweredOn", "unauthorized", ...; any other value gives "unknown".
QString bleManagerStateName(BleManagerState state);

} // namespace voltaro
