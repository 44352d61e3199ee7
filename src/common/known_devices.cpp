/*
 * Keeps the previously connected dongles as one JSON document in UserDefaults, and the ids of
 * forgotten ones in memory only. The list is not cached: an add or a forget reads it, edits it and
 * writes it back whole. Forgetting also marks the ids, so later adds are refused until a freshly
 * verified one lifts the mark, and clears them from the settings records. The free functions at
 * the end pass straight on to the shared instance.
 */
#include "common/known_devices.h"

#include "common/ble_wake_anchor.h"
#include "common/settings_store.h"
#include "common/voltaro_logger.h"
#include "platform/format/json.h"
#include "platform/runtime/app_context.h"
#include "platform/runtime/clock.h"
#include "platform/storage/user_defaults.h"

#include <algorithm>

namespace voltaro {

namespace {

const QString kKnownDevicesKey = QStringLiteral("VoltaroPreviouslyConnectedDevices");

} // namespace

KnownDevices& KnownDevices::shared()
{
    return AppContext::current().get<KnownDevices>();
}

std::vector<PreviouslyConnectedDevice> KnownDevices::readPreviouslyConnectedDevices()
{
    VoltaroLogger::debug(
        QStringLiteral("Reading previously connected devices from the settings file"), LogCategory::scanner);
    const auto data = UserDefaults::standard().dataForKey(kKnownDevicesKey);
    if (!data) {
        VoltaroLogger::debug(QStringLiteral("No previously connected devices found"), LogCategory::scanner);
        return {};
    }
    try {
        auto devices = json::decodeDocument<std::vector<PreviouslyConnectedDevice>>(*data);
        VoltaroLogger::important(
            QStringLiteral("Loaded %1 previously connected devices").arg(devices.size()), LogCategory::scanner);
        return devices;
    } catch (const json::DecodeError& e) {
        VoltaroLogger::error(
            QStringLiteral("Failed to decode previously connected devices: ") + QString::fromUtf8(e.what()),
            LogCategory::scanner);
        // A list that cannot be decoded counts as empty, so callers see the same result as when
        // nothing is stored.
        return {};
    }
}

void KnownDevices::writePreviouslyConnectedDevices(const std::vector<PreviouslyConnectedDevice>& devices)
{
    VoltaroLogger::debug(QStringLiteral("Writing %1 previously connected devices to UserDefaults").arg(devices.size()),
        LogCategory::scanner);
    QByteArray data;
    // Encoded before UserDefaults is touched: a failure here leaves the stored list as it was.
    try {
        data = json::encodeDocument(devices);
    } catch (const json::EncodeError& e) {
        VoltaroLogger::error(
            QStringLiteral("Failed to encode previously connected devices: ") + QString::fromUtf8(e.what()),
            LogCategory::scanner);
        return;
    }
    auto& defaults = UserDefaults::standard();
    defaults.set(kKnownDevicesKey, data);
    defaults.synchronize();
    VoltaroLogger::debug(QStringLiteral("Successfully saved previously connected devices"), LogCategory::scanner);
}

void KnownDevices::addToPreviouslyConnectedDevices(const QUuid& uuid, const QString& name,
    bool hasPowerDeliveryCapability, const std::optional<QString>& serviceUUID, bool freshlyVerified)
{
    // Must come before the check below. For a forgotten dongle, an unverified add returns with
    // nothing written, while a verified one lifts the mark, so later unverified adds pass too.
    if (freshlyVerified)
        forgottenDeviceIDs_.remove(uuid);
    if (forgottenDeviceIDs_.contains(uuid))
        return;

    auto devices = readPreviouslyConnectedDevices();
    PreviouslyConnectedDevice entry {uuid, name, Clock::now(), hasPowerDeliveryCapability, serviceUUID};
    // Taking out the old entry first keeps one per uuid and moves a reconnected dongle to the
    // front with its new details.
    std::erase_if(devices, [&](const PreviouslyConnectedDevice& d) { return d.uuid == uuid; });
    devices.insert(devices.begin(), entry);
    // The newest entry is in front, so trimming cuts the oldest. With A stored, adding B gives B,
    // A: 2 > 1, and only B stays.
    if (devices.size() > static_cast<std::size_t>(maxEntries)) {
        devices.resize(maxEntries);
        VoltaroLogger::debug(
            QStringLiteral("Trimmed previously connected devices list to %1").arg(maxEntries), LogCategory::scanner);
    }
    // One arg() call: a name holding "%1" must not take the place of a later number.
    QString line = QStringLiteral("Added '%1' to previously connected devices at position #0 (total: %2)")
                       .arg(name, QString::number(devices.size()));
    if (serviceUUID)
        line += QStringLiteral(" (service: %1)").arg(*serviceUUID);
    VoltaroLogger::important(line, LogCategory::scanner);
    writePreviouslyConnectedDevices(devices);
}

void KnownDevices::forgetPreviouslyConnectedDevices(const QSet<QUuid>& uuids)
{
    BLEWakeAnchor::shared();
    if (uuids.isEmpty())
        return;
    // Marked even when the dongle is not on the list, so that a later unverified add cannot bring
    // it in.
    forgottenDeviceIDs_.unite(uuids);

    auto devices = readPreviouslyConnectedDevices();
    std::erase_if(devices, [&](const PreviouslyConnectedDevice& d) { return uuids.contains(d.uuid); });
    writePreviouslyConnectedDevices(devices);

    // Runs before the settings are looked at, as the returns below would otherwise skip it.
    if (renamedDevicesRemover_)
        renamedDevicesRemover_(uuids);

    auto& store = SettingsStore::shared();
    // A working copy: the store sees the edits only through setSettings(). When it holds no
    // records, they are read through readSettings() instead.
    SettingsArray settings = store.settings();
    if (settings.empty())
        settings = store.readSettings();
    if (settings.empty())
        return;
    bool changed = false;
    for (auto& record : settings) {
        if (record.deviceAddress && uuids.contains(*record.deviceAddress)) {
            record.bindDeviceAddress(std::nullopt); // its PIN goes with it
            changed = true;
        }
        // Tested apart from the address above, since a record can name a forgotten dongle in
        // either field or in both.
        if (record.lastConnectedDeviceUUID && uuids.contains(*record.lastConnectedDeviceUUID)) {
            record.lastConnectedDeviceUUID.reset();
            changed = true;
        }
    }
    // No record named these dongles, so the settings are not rewritten.
    if (!changed)
        return;
    store.setSettings(settings);
    store.writeSettings(store.settings());
}

std::vector<PreviouslyConnectedDevice> readPreviouslyConnectedDevices()
{
    return KnownDevices::shared().readPreviouslyConnectedDevices();
}

void writePreviouslyConnectedDevices(const std::vector<PreviouslyConnectedDevice>& devices)
{
    KnownDevices::shared().writePreviouslyConnectedDevices(devices);
}

// Only this free form has defaults: a call that leaves out freshlyVerified counts as unverified
// and cannot lift a forget mark.
void addToPreviouslyConnectedDevices(const QUuid& uuid, const QString& name, bool hasPowerDeliveryCapability,
    const std::optional<QString>& serviceUUID, bool freshlyVerified)
{
    KnownDevices::shared().addToPreviouslyConnectedDevices(
        uuid, name, hasPowerDeliveryCapability, serviceUUID, freshlyVerified);
}

void forgetPreviouslyConnectedDevices(const QSet<QUuid>& uuids)
{
    KnownDevices::shared().forgetPreviouslyConnectedDevices(uuids);
}

} // namespace voltaro
