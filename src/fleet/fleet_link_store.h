#pragma once

#include "platform/runtime/result.h"

#include <QString>
#include <functional>
#include <optional>

namespace voltaro {

// The stored link: the device id, name and API base in the defaults store, the device key in the
// secret store only. The link is present when id and key are both non-empty.
namespace FleetLinkStore {

inline const QString kDeviceIdKey = QStringLiteral("fleet_device_id");
inline const QString kDeviceKeyKey = QStringLiteral("fleet_device_key");
inline const QString kDeviceNameKey = QStringLiteral("fleet_device_name");
inline const QString kApiBaseKey = QStringLiteral("fleet_api_base");

struct KeyRead {
    std::optional<QString> key;
    bool locked = false; // the keyring could not be read: the key is unknown, not absent
};

std::optional<QString> linkedDeviceID();
// Reads the key; a legacy value in the defaults store moves to the secret store once.
KeyRead readDeviceKey();
// The key, or none (also when the keyring is locked).
std::optional<QString> linkedDeviceKey();
Result<void> storeLinkedDeviceKey(const QString& key);
// The same without waiting for the keyring (an unlock prompt may take a minute): `done` gets the
// outcome on the main queue, and the link uses the key from then on.
void storeLinkedDeviceKeyLater(const QString& key, std::function<void(Result<void>)> done);
std::optional<QString> linkedDeviceName();
// The stored base, or the built-in default.
QString apiBase();

// Device id and key both present.
bool hasLink();
// A device id is stored and the keyring is locked: the link may well exist.
bool linkUnknown();

// Removes the four values (and any legacy key in the defaults store). The keyring's copy goes
// without waiting for it; while it refuses, it is tried again.
void removeAll();

} // namespace FleetLinkStore

} // namespace voltaro
