#include "fleet/fleet_link_store.h"

#include "common/notification_names.h"
#include "common/voltaro_logger.h"
#include "fleet/fleet_endpoint.h"
#include "fleet/fleet_pairing_policy.h"
#include "platform/runtime/app_context.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/main_queue.h"
#include "platform/runtime/notification_center.h"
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
// can take a minute to answer (an unlock prompt). The keyring is asked without waiting: until it
// answers, the key is unknown, as with a locked keyring. Only this process writes the key
// (pairing, unlink), and those writes update the copy. A keyring that could not be read, or a
// legacy key that could not move into it, is tried again after kRetrySeconds, not at every check.
struct DeviceKeyCache {
    static constexpr double kRetrySeconds = 60;

    bool known = false; // `key` is what the stores hold
    std::optional<QString> key;
    bool legacyInClear = false; // `key` is the defaults file's, waiting to move into the keyring
    bool toldLegacyInClear = false;
    bool locked = false; // the last read found the keyring locked
    double retryAt = 0; // uptime
    bool asking = false; // a read is on its way
    bool moving = false; // the legacy key is on its way into the keyring
    std::uint64_t writes = 0; // an answer asked for before the last write is out of date
    bool toldRemoveFailed = false;
};

DeviceKeyCache& cache()
{
    return AppContext::current().get<DeviceKeyCache>();
}

// What the keyring answered.
void keyAnswered(DeviceKeyCache& c, const Result<std::optional<QByteArray>>& stored)
{
    const double now = Clock::uptime();
    if (!stored.ok()) {
        c.retryAt = now + DeviceKeyCache::kRetrySeconds;
        if (!c.known) // a legacy key in use stays in use
            c.locked = true;
        return;
    }
    c.locked = false;
    c.known = true;
    c.legacyInClear = false;
    if (stored.value() && !stored.value()->isEmpty()) {
        c.key = QString::fromUtf8(*stored.value());
    } else if ((c.key = nonEmptyString(kDeviceKeyKey))) {
        // An older version kept the key in the defaults store: move it into the secret store. Until
        // the keyring has it, the key stays in the settings file and keeps the link working.
        c.legacyInClear = true;
        if (c.moving)
            return;
        c.moving = true;
        c.retryAt = now + DeviceKeyCache::kRetrySeconds;
        std::weak_ptr<DeviceKeyCache> weak = AppContext::current().getShared<DeviceKeyCache>();
        const std::uint64_t writes = c.writes;
        secrets().writeLater(kDeviceKeyKey, c.key->toUtf8(), [weak, writes](Result<void> moved) {
            auto m = weak.lock();
            if (!m)
                return;
            m->moving = false;
            if (m->writes != writes) // pairing or an unlink set the key meanwhile
                return;
            if (moved.ok()) {
                m->legacyInClear = false;
                UserDefaults::standard().removeObject(kDeviceKeyKey);
                return;
            }
            // Still in the clear settings file, and the move is tried again.
            m->retryAt = Clock::uptime() + DeviceKeyCache::kRetrySeconds;
            if (!std::exchange(m->toldLegacyInClear, true))
                VoltaroLogger::error(QStringLiteral("Fleet: the device key is still in the settings file %1, readable "
                                                    "without the keyring: the keyring refused it (%2); trying again")
                                         .arg(UserDefaults::standard().filePath(), moved.error().description()),
                    LogCategory::notification);
        });
    }
}

// Takes the key out of the keyring, again a minute on while the keyring refuses (said once), until
// a pairing stores a new one.
void removeKey(std::uint64_t writes)
{
    std::weak_ptr<DeviceKeyCache> weak = AppContext::current().getShared<DeviceKeyCache>();
    secrets().removeLater(kDeviceKeyKey, [weak, writes](Result<void> removed) {
        auto c = weak.lock();
        if (!c || c->writes != writes)
            return;
        if (removed.ok()) {
            if (std::exchange(c->toldRemoveFailed, false))
                VoltaroLogger::notice(
                    QStringLiteral("Fleet: removed the device key from the keyring"), LogCategory::notification);
            return;
        }
        if (!std::exchange(c->toldRemoveFailed, true))
            VoltaroLogger::error(QStringLiteral("Fleet: could not remove the device key from the keyring (%1); trying "
                                                "again every minute")
                                     .arg(removed.error().description()),
                LogCategory::notification);
        MainQueue::after(DeviceKeyCache::kRetrySeconds, [weak, writes] {
            if (auto again = weak.lock(); again && again->writes == writes)
                removeKey(writes);
        });
    });
}

void askKeyring(DeviceKeyCache& c)
{
    if (c.asking)
        return;
    c.asking = true;
    std::weak_ptr<DeviceKeyCache> weak = AppContext::current().getShared<DeviceKeyCache>();
    auto later = std::make_shared<bool>(false); // the answer did not come inside the call
    const std::uint64_t writes = c.writes;
    secrets().readLater(kDeviceKeyKey, [weak, later, writes](Result<std::optional<QByteArray>> stored) {
        auto answered = weak.lock();
        if (!answered)
            return;
        if (answered->writes != writes) // pairing or an unlink set the key (and the cache) meanwhile
            return;
        answered->asking = false;
        const bool wasKnown = answered->known;
        keyAnswered(*answered, stored);
        // A link stored by an earlier run became usable: its watchers look again.
        if (*later && !wasKnown && answered->key && linkedDeviceID())
            NotificationCenter::shared().post(Notifications::fleetLinkChanged);
    });
    *later = true;
}

} // namespace

std::optional<QString> linkedDeviceID()
{
    return nonEmptyString(kDeviceIdKey);
}

KeyRead readDeviceKey()
{
    DeviceKeyCache& c = cache();
    const bool retryDue = Clock::uptime() >= c.retryAt;
    if (c.known && !(c.legacyInClear && retryDue))
        return KeyRead {c.key, false};
    if (c.known || !c.locked || retryDue)
        askKeyring(c); // may answer at once
    if (c.known)
        return KeyRead {c.key, false};
    return KeyRead {std::nullopt, true};
}

std::optional<QString> linkedDeviceKey()
{
    return readDeviceKey().key;
}

namespace {

void keyStored(DeviceKeyCache& c, const QString& key)
{
    UserDefaults::standard().removeObject(kDeviceKeyKey);
    c = DeviceKeyCache {.known = true, .key = key, .toldLegacyInClear = c.toldLegacyInClear, .writes = c.writes + 1};
}

} // namespace

Result<void> storeLinkedDeviceKey(const QString& key)
{
    auto written = secrets().write(kDeviceKeyKey, key.toUtf8());
    if (written.ok())
        keyStored(cache(), key);
    return written;
}

void storeLinkedDeviceKeyLater(const QString& key, std::function<void(Result<void>)> done)
{
    std::weak_ptr<DeviceKeyCache> weak = AppContext::current().getShared<DeviceKeyCache>();
    secrets().writeLater(kDeviceKeyKey, key.toUtf8(), [weak, key, done = std::move(done)](Result<void> written) {
        if (auto c = weak.lock(); c && written.ok())
            keyStored(*c, key);
        done(std::move(written));
    });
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
    const std::uint64_t writes = cache().writes;
    cache() = DeviceKeyCache {};
    cache().known = true;
    cache().writes = writes + 1;
    removeKey(writes + 1);
}

} // namespace voltaro::FleetLinkStore
