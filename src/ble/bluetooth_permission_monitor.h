#pragma once

#include "platform/bluetooth/ble_types.h"
#include "platform/runtime/published.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace voltaro {

enum class BluetoothAvailability { ready, permissionDenied, bluetoothOff, resetting, unsupported, unknown };

// The case name ("ready", "permissionDenied", ...).
QString bluetoothAvailabilityName(BluetoothAvailability availability);

// Turns the central's state into a small availability value, announces every change with
// "bluetoothAvailabilityChanged" and supplies the banner that explains an unreachable dongle.
class BluetoothPermissionMonitor {
public:
    static inline const QString availabilityChangedNotification = QStringLiteral("bluetoothAvailabilityChanged");
    static inline const QString availabilityKey = QStringLiteral("availability");

    static BluetoothPermissionMonitor& shared();

    Published<BluetoothAvailability> availability {BluetoothAvailability::unknown};

    // `serviceRunning`: the central's word on the system's Bluetooth service, which tells the two
    // causes of `unsupported` apart. A change of it alone is announced to `availability`'s
    // subscribers as well (the value repeats).
    void update(BleManagerState state, bool serviceRunning = true);
    static BluetoothAvailability availabilityFor(BleManagerState state);
    // False while the Bluetooth service itself (BlueZ) is missing.
    bool bluetoothServiceRunning() const { return serviceRunning_; }

    // What the banner shows; nothing when it stays hidden.
    struct BannerContent {
        QString icon;
        QString title;
        QString message;
        QString buttonLabel;
        bool showButton = false;
        QString tint; // "red", "orange", "grey"
    };
    static std::optional<BannerContent> bannerContent(BluetoothAvailability availability, bool serviceRunning = true);

    // Starts the desktop's Bluetooth settings: the first installed of a fixed list of programs,
    // started directly with fixed arguments (no shell).
    void openBluetoothSettings();
    using Launcher = std::function<bool(const QString& program, const QStringList& arguments)>;
    using ProgramFinder = std::function<QString(const QString& name)>;
    void setLauncherForTesting(Launcher launcher, ProgramFinder finder);

private:
    bool serviceRunning_ = true;
    Launcher launcher_;
    ProgramFinder finder_;
};

} // namespace voltaro
