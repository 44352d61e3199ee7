#pragma once

#include "platform/bluetooth/ble_uuid.h"

#include <QSet>
#include <QString>
#include <map>
#include <optional>
#include <vector>

namespace voltaro {

// The fixed identifiers by which the application recognises its dongle. A dongle model is named
// everywhere by its short service id: the four lower-case hex digits of a 16-bit UUID ("ffd6").
namespace DongleIdentity {

// "0000xxxx-0000-1000-8000-00805f9b34fb"
const QString& bleUUIDTemplate();
// "ffd6", "ffaa", in this order.
const std::vector<QString>& dongleServiceIDs();
const std::vector<QString>& dongleServiceUUIDStrings();
// The service filter of every scan, of service discovery and of the connected-device lookup.
const std::vector<BleUuid>& dongleServiceUUIDs();
const QString& commandCharacteristicUUIDString();
// The dongle has one characteristic for commands (written with response) and replies (notified).
const BleUuid& txCharacteristicUUID();
const BleUuid& rxCharacteristicUUID();
const std::map<QString, QString>& deviceTypeDisplayNames();
// The other services of the dongle family.
const QSet<QString>& ownServiceIDs();
const QSet<QString>& powerDeliveryServiceIDs();

// The display name of a short id, or nothing.
std::optional<QString> deviceTypeDisplayName(const QString& shortID);

// The short id of a service UUID text: the 16-bit part of a base UUID, the first group of any
// other 128-bit UUID, or the whole (lower-cased) text.
QString shortServiceID(const QString& uuidText);

} // namespace DongleIdentity

// True when the text (a stored device type, a short id or a full UUID text, any case) names a
// USB Power Delivery dongle.
bool isPowerDeliveryDeviceType(const std::optional<QString>& deviceType);

} // namespace voltaro
