#include "fleet/fleet_link_store.h"

#include "common/voltaro_logger.h"
#include "fleet/fleet_endpoint.h"
#include "fleet/fleet_pairing_policy.h"
#include "platform/runtime/app_context.h"
#include "platform/storage/secret_store.h"
#include "platform/storage/user_defaults.h"

namespace voltaro::FleetLinkStore {

namespace {

std::optional<QString> nonEmptyString(const QString& key)
{
    auto value = UserDefaults::standard().stringForKey(key);
    if (!value || value->isEmpty())
        return std::nullopt;
    return value;
}

SecretStore& secrets()
{
    return AppContext::current().require<SecretStore>();
}

} // namespace

std::optional<QString> linkedDeviceID()
{
    return nonEmptyString(kDeviceIdKey);
}

KeyRead readDeviceKey()
{
    const auto stored = secrets().read(kDeviceKeyKey);
    if (!stored.ok())
        return KeyRead {std::nullopt, true};
    if (stored.value() && !stored.value()->isEmpty())
        return KeyRead {QString::fromUtf8(*stored.value()), false};
    // An older version kept the key in the defaults store: move it into the secret store once.
    auto legacy = nonEmptyString(kDeviceKeyKey);
    if (!legacy)
        return {};
    if (secrets().write(kDeviceKeyKey, legacy->toUtf8()).ok())
        UserDefaults::standard().removeObject(kDeviceKeyKey);
    else
        VoltaroLogger::error(
            QStringLiteral("Fleet: could not move the device key into the keyring"), LogCategory::notification);
    return KeyRead {legacy, false};
}

std::optional<QString> linkedDeviceKey()
{
    return readDeviceKey().key;
}

Result<void> storeLinkedDeviceKey(const QString& key)
{
    auto written = secrets().write(kDeviceKeyKey, key.toUtf8());
    if (written.ok())
        UserDefaults::standard().removeObject(kDeviceKeyKey);
    return written;
}

std::optional<QString> linkedDeviceName()
{
    return nonEmptyString(kDeviceNameKey);
}

QString apiBase()
{
    if (auto base = nonEmptyString(kApiBaseKey))
        return *base;
    return FleetPairingPolicy::defaultAPIBase(FleetEndpoint::current());
}

bool hasLink()
{
    return linkedDeviceID() && linkedDeviceKey();
}

bool linkUnknown()
{
    return linkedDeviceID() && readDeviceKey().locked;
}

void removeAll()
{
    UserDefaults& defaults = UserDefaults::standard();
    defaults.removeObject(kDeviceIdKey);
    defaults.removeObject(kApiBaseKey);
    defaults.removeObject(kDeviceNameKey);
    defaults.removeObject(kDeviceKeyKey);
    if (!secrets().remove(kDeviceKeyKey).ok())
        VoltaroLogger::error(
            QStringLiteral("Fleet: could not remove the device key from the keyring"), LogCategory::notification);
}

} // namespace voltaro::FleetLinkStore
