/*
 * Keeps the shown copy of the remembered devices and turns each entry into the texts and symbol
 * names a row displays. Loading replaces the copy; forgetting first tells the known-devices store,
 * then publishes the shortened list to whoever subscribes. The row and time helpers keep no state.
 */
#include "ui/scanner/known_devices_model.h"

#include "common/known_devices.h"
#include "common/voltaro_logger.h"
#include "platform/bluetooth/ble_address.h"
#include "platform/runtime/clock.h"

#include <QSet>
#include <cmath>

namespace voltaro {

void KnownDevicesModel::loadDevices()
{
    devices.set(readPreviouslyConnectedDevices());
    VoltaroLogger::debug(QStringLiteral("KnownDevicesManagementView: Loaded %1 devices").arg(devices.get().size()),
        LogCategory::scanner);
}

void KnownDevicesModel::deleteDevice(const PreviouslyConnectedDevice& device)
{
    VoltaroLogger::important(QStringLiteral("KnownDevicesManagementView: Deleting device '%1' (%2)")
                                 .arg(device.name, device.uuid.toString(QUuid::WithoutBraces).toUpper()),
        LogCategory::scanner);
    // Works on a copy, so that subscribers see one change, from the full list to the finished one.
    auto remaining = devices.get();
    std::erase_if(remaining, [&](const PreviouslyConnectedDevice& d) { return d.uuid == device.uuid; });
    forgetPreviouslyConnectedDevices({device.uuid});
    // Published last: subscribers may rebuild their rows in answer, and by then the identifier is
    // already forgotten.
    devices.set(std::move(remaining));
}

void KnownDevicesModel::clearAllDevices()
{
    VoltaroLogger::important(
        QStringLiteral("KnownDevicesManagementView: Clearing all %1 known devices").arg(devices.get().size()),
        LogCategory::scanner);
    // A set, so entries that share an identifier hand it over once: three entries with two
    // identifiers give two.
    QSet<QUuid> ids;
    for (const auto& d : devices.get())
        ids.insert(d.uuid);
    forgetPreviouslyConnectedDevices(ids);
    devices.set({});
}

QString KnownDevicesModel::headerText() const
{
    return QStringLiteral("Known Devices (%1)").arg(devices.get().size());
}

QString KnownDevicesModel::clearConfirmationMessage() const
{
    return QStringLiteral("This will remove all %1 known devices from the list. You'll need to scan for them again on "
                          "next connection.")
        .arg(devices.get().size());
}

KnownDevicesModel::Row KnownDevicesModel::row(const PreviouslyConnectedDevice& device)
{
    Row row;
    row.symbol = device.name.toLower().contains(QLatin1String("laptop"))
        ? QStringLiteral("laptopcomputer")
        : QStringLiteral("antenna.radiowaves.left.and.right");
    // A colour name, not a colour; the view resolves it against its palette.
    row.accent = device.hasPowerDeliveryCapability ? QStringLiteral("purple") : QStringLiteral("blue");
    row.showsPowerDeliveryTag = device.hasPowerDeliveryCapability;
    row.shortIdentifier = shortIdentifier(device.uuid);
    row.lastConnectedText = abbreviatedRelativeTime(device.lastConnected, Clock::now());
    return row;
}

QString KnownDevicesModel::shortIdentifier(const QUuid& uuid)
{
    // The head of an identifier made from a Bluetooth address is the same for every dongle; its
    // address is what tells two of them apart, and the tail is the part a maker does not share.
    if (const auto address = BleAddressMapping::addressForIdentifier(uuid))
        return BleAddressMapping::addressText(*address).right(8);
    // For example, an identifier ending in 123456789abc gives 56789ABC.
    return uuid.toString(QUuid::WithoutBraces).toUpper().right(8);
}

QString abbreviatedRelativeTime(Date then, Date now)
{
    const double delta = now.timeIntervalSince(then);
    const double seconds = std::fabs(delta);
    struct Unit {
        double length;
        const char* one;
        const char* many;
    };
    // Longest first, since the loop takes the first unit that fits. Months count as 30 days and
    // years as 365, so 364 days read "12 mo. ago".
    static const Unit units[] = {
        {365 * 86400.0, "yr.", "yr."},
        {30 * 86400.0, "mo.", "mo."},
        {7 * 86400.0, "wk.", "wk."},
        {86400.0, "day", "days"},
        {3600.0, "hr.", "hr."},
        {60.0, "min.", "min."},
        {1.0, "sec.", "sec."},
    };
    for (const auto& unit : units) {
        if (seconds < unit.length)
            continue;
        // Rounds down, never up: 45 days hold 1.5 months and read "1 mo. ago"; 330 seconds ahead
        // read "in 5 min.".
        const auto count = static_cast<long long>(std::floor(seconds / unit.length));
        const QString amount = QStringLiteral("%1 %2").arg(count).arg(QLatin1String(count == 1 ? unit.one : unit.many));
        return delta >= 0 ? amount + QStringLiteral(" ago") : QStringLiteral("in ") + amount;
    }
    // Reached when the distance is under one second, in either direction.
    return QStringLiteral("now");
}

} // namespace voltaro
