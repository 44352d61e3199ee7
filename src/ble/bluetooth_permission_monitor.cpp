/*
 * Turns the state reported by the Bluetooth manager into an availability value, keeps it together
 * with whether the system's Bluetooth service runs, and tells the rest of the program when it
 * changes. State enters through update(), which maps it with availabilityFor() and posts a
 * notification only when the mapped value differs from the stored one. The banner text is worked
 * out from the two values passed in, not from the stored ones. Opening the settings page is
 * independent of that state and goes through a finder and a launcher that can be replaced.
 */
#include "ble/bluetooth_permission_monitor.h"

#include "common/voltaro_logger.h"
#include "platform/runtime/app_context.h"
#include "platform/runtime/notification_center.h"

#include <QProcess>
#include <QStandardPaths>

namespace voltaro {

QString bluetoothAvailabilityName(BluetoothAvailability availability)
{
    switch (availability) {
    case BluetoothAvailability::ready:
        return QStringLiteral("ready");
    case BluetoothAvailability::permissionDenied:
        return QStringLiteral("permissionDenied");
    case BluetoothAvailability::bluetoothOff:
        return QStringLiteral("bluetoothOff");
    case BluetoothAvailability::resetting:
        return QStringLiteral("resetting");
    case BluetoothAvailability::unsupported:
        return QStringLiteral("unsupported");
    case BluetoothAvailability::unknown:
        return QStringLiteral("unknown");
    }
    // The switch has no default label, so a compiler that checks enum switches can point out an
    // enumerator added later. This return serves a value outside the enumeration.
    return QStringLiteral("unknown");
}

BluetoothPermissionMonitor& BluetoothPermissionMonitor::shared()
{
    return AppContext::current().get<BluetoothPermissionMonitor>();
}

BluetoothAvailability BluetoothPermissionMonitor::availabilityFor(BleManagerState state)
{
    switch (state) {
    case BleManagerState::unknown:
        return BluetoothAvailability::unknown;
    case BleManagerState::resetting:
        return BluetoothAvailability::resetting;
    case BleManagerState::unsupported:
        return BluetoothAvailability::unsupported;
    case BleManagerState::unauthorized:
        return BluetoothAvailability::permissionDenied;
    case BleManagerState::poweredOff:
        return BluetoothAvailability::bluetoothOff;
    case BleManagerState::poweredOn:
        return BluetoothAvailability::ready;
    }
    return BluetoothAvailability::unknown;
}

// Handles two inputs that can change separately. With poweredOff and a changed service flag the
// availability stays bluetoothOff: the flag is stored and logged, the value is assigned again, and
// no notification goes out. When both change, the flag is stored first and the normal change path
// follows. A repeated call with equal arguments does nothing.
void BluetoothPermissionMonitor::update(BleManagerState state, bool serviceRunning)
{
    const BluetoothAvailability next = availabilityFor(state);
    const BluetoothAvailability previous = availability.get();
    if (serviceRunning != serviceRunning_) {
        // Stored before availability is assigned below, so whoever reacts to that assignment
        // already finds the new cause.
        serviceRunning_ = serviceRunning;
        VoltaroLogger::essential(QStringLiteral("BluetoothPermissionMonitor: Bluetooth service ")
                + (serviceRunning ? QStringLiteral("running") : QStringLiteral("not running")),
            LogCategory::ble);
        if (next == previous) {
            availability = next; // the same value: what shows it reads the cause again
            return;
        }
    }
    if (next == previous)
        return;
    // Assigned before the notification is posted, so an observer that reads availability instead
    // of the user info gets the new value too.
    availability = next;
    VoltaroLogger::essential(QStringLiteral("BluetoothPermissionMonitor: ") + bluetoothAvailabilityName(previous)
            + QStringLiteral(" → ") + bluetoothAvailabilityName(next),
        LogCategory::ble);
    UserInfo info;
    info.set(availabilityKey, next);
    NotificationCenter::shared().post(availabilityChangedNotification, info);
}

// An empty result means no banner. The flag matters for unsupported alone, where it selects
// between two texts; in each banner here an empty button text goes with false.
std::optional<BluetoothPermissionMonitor::BannerContent> BluetoothPermissionMonitor::bannerContent(
    BluetoothAvailability availability, bool serviceRunning)
{
    switch (availability) {
    case BluetoothAvailability::permissionDenied:
        return BannerContent {QStringLiteral("exclamationmark.shield.fill"),
            QStringLiteral("Bluetooth permission needed"),
            QStringLiteral("Voltaro needs Bluetooth to find your device."), QStringLiteral("Open Settings"), true,
            QStringLiteral("red")};
    case BluetoothAvailability::bluetoothOff:
        return BannerContent {QStringLiteral("antenna.radiowaves.left.and.right.slash"),
            QStringLiteral("Bluetooth is off"), QStringLiteral("Turn on Bluetooth so Voltaro can find your device."),
            QStringLiteral("Open Settings"), true, QStringLiteral("orange")};
    case BluetoothAvailability::unsupported:
        // Two causes: BlueZ itself missing, or BlueZ without an adapter.
        if (!serviceRunning)
            return BannerContent {QStringLiteral("xmark.octagon.fill"), QStringLiteral("Bluetooth service not running"),
                QStringLiteral("The system's Bluetooth service (BlueZ) is not running. Start it (bluetooth.service) "
                               "so Voltaro can find your device."),
                QString(), false, QStringLiteral("grey")};
        return BannerContent {QStringLiteral("xmark.octagon.fill"), QStringLiteral("Bluetooth not available"),
            QStringLiteral("No Bluetooth adapter was found on this computer. Voltaro needs one to reach your device."),
            QString(), false, QStringLiteral("grey")};
    // A reset or a state not yet known shows nothing, just like ready, so an empty result does not
    // prove that Bluetooth works.
    case BluetoothAvailability::ready:
    case BluetoothAvailability::resetting:
    case BluetoothAvailability::unknown:
        return std::nullopt;
    }
    return std::nullopt;
}

// Each function is replaced on its own; passing an empty one brings back the default in
// openBluetoothSettings().
void BluetoothPermissionMonitor::setLauncherForTesting(Launcher launcher, ProgramFinder finder)
{
    launcher_ = std::move(launcher);
    finder_ = std::move(finder);
}

// Tries the candidates in order and stops at the first that starts. If gnome-control-center is
// found but fails to launch, systemsettings is tried next; the error is logged only after all four
// are missing or failed.
void BluetoothPermissionMonitor::openBluetoothSettings()
{
    // The Bluetooth pages of the common desktops, most specific first.
    struct Candidate {
        QString program;
        QStringList arguments;
    };
    const Candidate candidates[] = {
        {QStringLiteral("gnome-control-center"), {QStringLiteral("bluetooth")}},
        {QStringLiteral("systemsettings"), {QStringLiteral("kcm_bluetooth")}},
        {QStringLiteral("blueman-manager"), {}},
        {QStringLiteral("blueberry"), {}},
    };
    const ProgramFinder find
        = finder_ ? finder_ : [](const QString& name) { return QStandardPaths::findExecutable(name); };
    const Launcher launch = launcher_ ? launcher_ : [](const QString& program, const QStringList& arguments) {
        return QProcess::startDetached(program, arguments);
    };
    for (const auto& candidate : candidates) {
        const QString path = find(candidate.program);
        if (path.isEmpty())
            continue;
        // With the default launcher, true means that the process was started, not that its
        // Bluetooth page appeared.
        if (launch(path, candidate.arguments))
            return;
    }
    VoltaroLogger::error(
        QStringLiteral("SettingsDeepLink: No Bluetooth settings program could be started"), LogCategory::ble);
}

} // namespace voltaro
