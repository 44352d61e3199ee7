#pragma once

#include "platform/bluetooth/ble_central.h"
#include "platform/bluetooth/ble_scan_registry.h"
#include "platform/bluetooth/bluez_adapter_watch.h"
#include "platform/runtime/main_queue.h"

#include <QBluetoothDeviceInfo>
#include <QBluetoothLocalDevice>
#include <QDBusMessage>
#include <QHash>
#include <QObject>
#include <memory>
#include <optional>

namespace voltaro {

class BluezPeripheral;

// The BLE central on BlueZ through Qt Bluetooth (its D-Bus LE backend). Thin: the application's
// rules live in src/ble; this only turns Qt's objects and signals into the BleCentral callbacks.
class BluezBleCentral final : public BleCentral, public std::enable_shared_from_this<BluezBleCentral> {
public:
    static std::shared_ptr<BluezBleCentral> create();
    ~BluezBleCentral() override;

    BleManagerState state() const override { return state_; }
    bool bluetoothServiceRunning() const override { return serviceRunning_; }
    void scanForPeripherals(const std::optional<std::vector<BleUuid>>& serviceUUIDs, bool allowDuplicates) override;
    void stopScan() override;
    bool isScanning() const override { return scanToken_.has_value(); }
    void connect(const std::shared_ptr<BlePeripheral>& peripheral) override;
    void cancelPeripheralConnection(const std::shared_ptr<BlePeripheral>& peripheral) override;
    std::vector<std::shared_ptr<BlePeripheral>> retrievePeripherals(const std::vector<QUuid>& identifiers) override;
    void retrieveConnectedPeripherals(const std::vector<BleUuid>& serviceUUIDs, PeripheralsHandler done) override;

    // Qt picks a raw-socket LE backend when it cannot tell the BlueZ version (for instance when
    // bluetoothd is not on the PATH); that backend cannot work unprivileged. Called before any
    // Qt Bluetooth object exists.
    static void preferDbusBackend();

    // Looks for an adapter again when none was found: Qt reports no change while there is no
    // adapter (BlueZ not running, or a USB adapter plugged in later). Announces a new state.
    void recheckAdapter();

    // Used by BluezPeripheral.
    template <class F> void postToDelegate(F&& call);

private:
    BluezBleCentral() = default;
    void start();
    void attachLocalDevice();
    void refreshState(bool announce);
    void handleSighting(const QBluetoothDeviceInfo& info);
    std::shared_ptr<BluezPeripheral> peripheralFor(const QBluetoothDeviceInfo& info);
    // The connected devices of a GetManagedObjects reply that offer one of the services.
    std::vector<std::shared_ptr<BlePeripheral>> connectedPeripherals(
        const QDBusMessage& reply, const std::vector<BleUuid>& serviceUUIDs);

    QObject context_;
    std::unique_ptr<QBluetoothLocalDevice> local_;
    std::unique_ptr<BluezAdapterWatch> adapterWatch_;
    bool accessRefused_ = false;
    BleManagerState state_ = BleManagerState::unknown;
    bool serviceRunning_ = true;
    std::optional<BleScanRegistry::Token> scanToken_;
    std::optional<std::vector<BleUuid>> scanFilter_;
    bool allowDuplicates_ = false;
    BleSightingFilter sightings_;
    QHash<QUuid, std::shared_ptr<BluezPeripheral>> known_;
};

template <class F> void BluezBleCentral::postToDelegate(F&& call)
{
    std::weak_ptr<BluezBleCentral> weak = weak_from_this();
    MainQueue::post([weak, call = std::forward<F>(call)]() {
        auto self = weak.lock();
        if (!self)
            return;
        if (auto d = self->delegate())
            call(*self, *d);
    });
}

} // namespace voltaro
