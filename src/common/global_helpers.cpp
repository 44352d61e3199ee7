/*
 * Holds the dongle's capability word, posts control label texts and finds the image for a dongle.
 * The icon lookup runs in steps: a service UUID is shortened, iconKey() turns it into a model key,
 * and existingImageName() checks that the assets hold it. The device overloads feed this chain
 * from the advertisement, the discovered services and the stored record, in that order, and end at
 * the generic symbol. Capabilities and the image lookup live in the AppContext, so each context
 * has its own.
 */
#include "common/global_helpers.h"

#include "common/notification_names.h"
#include "common/settings_store.h"
#include "platform/runtime/app_context.h"
#include "platform/runtime/notification_center.h"

#include <QFile>
#include <QSet>

namespace voltaro {

namespace {

struct HelperState {
    std::int64_t deviceCapabilities = 0;
    std::function<bool(const QString&)> imageExists;
};

HelperState& state()
{
    return AppContext::current().get<HelperState>();
}

bool imageExists(const QString& name)
{
    // An installed lookup replaces the resource check entirely; its "no" is not followed by a look
    // at the files.
    if (const auto& lookup = state().imageExists)
        return lookup(name);
    return QFile::exists(QStringLiteral(":/images/") + name + QStringLiteral(".png"))
        || QFile::exists(QStringLiteral(":/images/") + name + QStringLiteral(".svg"));
}

// The family's other models (the two USB-PD models map through the table below).
const QSet<QString>& ownServiceIDs()
{
    // "ffaa", "ffd6", "ffd7" and "ffd8" are left out because iconKey() maps them before it looks
    // here.
    static const QSet<QString> ids = {QStringLiteral("ffd0"), QStringLiteral("ffd1"), QStringLiteral("ffd2"),
        QStringLiteral("ffd3"), QStringLiteral("ffd4"), QStringLiteral("ffd5"), QStringLiteral("ffe0"),
        QStringLiteral("ffee"), QStringLiteral("ffef")};
    return ids;
}

std::optional<QString> shortServiceID(const QString& uuidText)
{
    const QString text = uuidText.toLower();
    static const QString baseSuffix = QStringLiteral("-0000-1000-8000-00805f9b34fb");
    // A 128-bit text counts only when it is a 16-bit id in the Bluetooth base UUID; characters 4
    // to 7 are then the id, so "0000FFD6-..." gives "ffd6".
    if (text.startsWith(QStringLiteral("0000")) && text.endsWith(baseSuffix) && text.size() >= 8)
        return text.mid(4, 4);
    if (text.size() == 4) {
        for (QChar c : text)
            if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))))
                return std::nullopt;
        return text;
    }
    return std::nullopt;
}

DeviceIconSource& iconSource()
{
    return AppContext::current().require<DeviceIconSource>();
}

std::optional<SettingsStruct> recordForDevice(const QUuid& identifier)
{
    auto& store = SettingsStore::shared();
    if (auto index = store.indexOfDevice(identifier))
        return store.settings()[*index];
    return std::nullopt;
}

std::optional<QString> iconFromRecord(const std::optional<SettingsStruct>& record, const std::optional<QString>& name)
{
    if (!record)
        return std::nullopt;
    // The record's deviceType goes to iconKey() without shortServiceID(), so only a value already
    // in the short form leads to an image.
    return existingImageName(iconKey(record->deviceType, name));
}

} // namespace

std::int64_t deviceCapabilities()
{
    return state().deviceCapabilities;
}

void setDeviceCapabilities(std::int64_t capabilities)
{
    state().deviceCapabilities = capabilities;
}

bool deviceHasCapability(std::int64_t mask)
{
    // One shared bit is enough: mask 6 passes with capabilities 4, and mask 0 never does.
    return (mask & state().deviceCapabilities) > 0;
}

bool controlLabelsWatched()
{
    return NotificationCenter::shared().hasObservers(Notifications::controlVClabelObservers);
}

void updateControlLabel(const QString& key, const QString& value)
{
    if (!controlLabelsWatched())
        return;
    UserInfo info;
    info.set(key, value);
    NotificationCenter::shared().post(Notifications::controlVClabelObservers, std::move(info));
}

std::optional<QString> iconKey(const std::optional<QString>& serviceID, const std::optional<QString>& name)
{
    if (!serviceID)
        return std::nullopt;
    const QString id = serviceID->toLower();
    if (id.isEmpty())
        return std::nullopt;
    // This has to come before the table below, which holds "ffd1" and would return it unchanged
    // whatever the name.
    if (id == QLatin1String("ffd1") && name && name->contains(QStringLiteral("Voltaro C"), Qt::CaseInsensitive))
        return QStringLiteral("ffd2");
    if (id == QLatin1String("ffd6") || id == QLatin1String("ffaa"))
        return QStringLiteral("ffd6");
    if (id == QLatin1String("ffd8"))
        return QStringLiteral("ffd5");
    if (id == QLatin1String("ffd7"))
        return QStringLiteral("ffd4");
    if (ownServiceIDs().contains(id))
        return id;
    return std::nullopt;
}

std::optional<QString> existingImageName(const std::optional<QString>& name)
{
    if (!name || name->isEmpty())
        return std::nullopt;
    if (imageExists(*name))
        return *name;
    // The exact spelling wins, then lower case, then upper; a form equal to the given name is
    // skipped, as it has just failed.
    const QString lower = name->toLower();
    if (lower != *name && imageExists(lower))
        return lower;
    const QString upper = name->toUpper();
    if (upper != *name && imageExists(upper))
        return upper;
    return std::nullopt;
}

std::optional<QString> deviceIconName(const QStringList& serviceUUIDs, const std::optional<QString>& deviceName)
{
    for (const QString& uuid : serviceUUIDs) {
        // A service with no key or no image does not end the search, so the order of the UUIDs
        // matters only among those that lead to an image.
        const auto key = iconKey(shortServiceID(uuid), deviceName);
        if (!key || key->isEmpty())
            continue;
        if (auto image = existingImageName(key))
            return image;
    }
    return std::nullopt;
}

QString deviceIconName(const QUuid& deviceID)
{
    const auto record = recordForDevice(deviceID);
    auto& source = iconSource();
    const auto peripheral = source.seenPeripheral(deviceID);
    std::optional<QString> name;
    // The name seen over the air goes before the stored one, which may be older; iconKey() uses it
    // only to tell two "ffd1" models apart.
    if (peripheral && peripheral->name)
        name = peripheral->name;
    else if (record)
        name = record->deviceName;
    if (auto advertised = source.advertisedServiceUUIDs(deviceID))
        if (auto icon = deviceIconName(*advertised, name))
            return *icon;
    // For a seen peripheral the other overload finishes the search, with its discovered services
    // and then the record. The record step below therefore serves only dongles not seen.
    if (peripheral)
        return deviceIconName(peripheral);
    if (auto icon = iconFromRecord(record, name))
        return *icon;
    return genericDeviceIconName;
}

QString deviceIconName(const std::optional<PeripheralIconInfo>& peripheral)
{
    if (!peripheral)
        return genericDeviceIconName;
    const auto record = recordForDevice(peripheral->identifier);
    std::optional<QString> name = peripheral->name;
    if (!name && record)
        name = record->deviceName;
    if (auto advertised = iconSource().advertisedServiceUUIDs(peripheral->identifier))
        if (auto icon = deviceIconName(*advertised, name))
            return *icon;
    // Discovered services come second, as a fallback for when the remembered advertisement is
    // missing or leads to no image.
    if (auto icon = deviceIconName(peripheral->discoveredServiceUUIDs, name))
        return *icon;
    if (auto icon = iconFromRecord(record, name))
        return *icon;
    return genericDeviceIconName;
}

void setImageAssetLookup(std::function<bool(const QString&)> exists)
{
    // An empty function brings the default resource check back.
    state().imageExists = std::move(exists);
}

} // namespace voltaro
