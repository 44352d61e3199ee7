#include "fleet/fleet_link_store.h"

#include "common/voltaro_logger.h"
#include "fleet/fleet_endpoint.h"
#include "fleet/fleet_pairing_policy.h"
#include "platform/runtime/app_context.h"
#include "platform/runtime/clock.h"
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

// The key as last read, kept in memory: every link check asks for it, and a locked or slow keyring
// can hold a read for up to a minute. Only this process writes the key (pairing, unlink), and
// those writes update the copy. A keyring that could not be read, or a legacy key that could not
// move into it, is tried again after kRetrySeconds, not at every check.
struct DeviceKeyCache {
    static constexpr double kRetrySeconds = 60;

    bool known = false; // `key` is what the stores hold
    std::optional<QString> key;
    bool legacyInClear = false; // `key` is the defaults file's, waiting to move into the keyring
    bool toldLegacyInClear = false;
    bool locked = false; // the last read found the keyring locked
    double retryAt = 0; // uptime
};

DeviceKeyCache& cache()
{
    return AppContext::current().get<DeviceKeyCache>();
}

} // namespace

std::optional<QString> linkedDeviceID()
{
    return nonEmptyString(kDeviceIdKey);
}

KeyRead readDeviceKey()
{
    DeviceKeyCache& c = cache();
    const double now = Clock::uptime();
    const bool retryDue = now >= c.retryAt;
    if (c.known && !(c.legacyInClear && retryDue))
        return KeyRead {c.key, false};
    if (!c.known && c.locked && !retryDue)
        return KeyRead {std::nullopt, true};

    const auto stored = secrets().read(kDeviceKeyKey);
    if (!stored.ok()) {
        c.retryAt = now + DeviceKeyCache::kRetrySeconds;
        if (c.known) // a legacy key in use stays in use
            return KeyRead {c.key, false};
        c.locked = true;
        return KeyRead {std::nullopt, true};
    }
    c.locked = false;
    c.known = true;
    c.legacyInClear = false;
    if (stored.value() && !stored.value()->isEmpty()) {
        c.key = QString::fromUtf8(*stored.value());
        return KeyRead {c.key, false};
    }
    // An older version kept the key in the defaults store: move it into the secret store.
    c.key = nonEmptyString(kDeviceKeyKey);
    if (!c.key)
        return {};
    const auto moved = secrets().write(kDeviceKeyKey, c.key->toUtf8());
    if (moved.ok()) {
        UserDefaults::standard().removeObject(kDeviceKeyKey);
        return KeyRead {c.key, false};
    }
    // Still in the clear settings file: it keeps the link working, and the move is tried again.
    c.legacyInClear = true;
    c.retryAt = now + DeviceKeyCache::kRetrySeconds;
    if (!std::exchange(c.toldLegacyInClear, true))
        VoltaroLogger::error(QStringLiteral("Fleet: the device key is still in the settings file %1, readable "
                                            "without the keyring: the keyring refused it (%2); trying again")
                                 .arg(UserDefaults::standard().filePath(), moved.error().description()),
            LogCategory::notification);
    return KeyRead {c.key, false};
}

std::optional<QString> linkedDeviceKey()
{
    return readDeviceKey().key;
}

Result<void> storeLinkedDeviceKey(const QString& key)
{
    auto written = secrets().write(kDeviceKeyKey, key.toUtf8());
    if (written.ok()) {
        UserDefaults::standard().removeObject(kDeviceKeyKey);
        DeviceKeyCache& c = cache();
        c = DeviceKeyCache {.known = true, .key = key, .toldLegacyInClear = c.toldLegacyInClear};
    }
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
    // Forgotten here even when the keyring keeps its copy: the link is gone either way.
    cache() = DeviceKeyCache {};
    cache().known = true;
    if (!secrets().remove(kDeviceKeyKey).ok())
        VoltaroLogger::error(
            QStringLiteral("Fleet: could not remove the device key from the keyring"), LogCategory::notification);
}

} // namespace voltaro::FleetLinkStore
