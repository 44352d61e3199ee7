#pragma once

#include "platform/bluetooth/ble_peripheral.h"

#include <QBluetoothDeviceInfo>
#include <QLowEnergyController>
#include <QLowEnergyService>
#include <QObject>
#include <deque>
#include <map>
#include <memory>

namespace voltaro {

class BluezBleCentral;

// A peripheral reached through Qt's LE controller on BlueZ. Every connection attempt gets a new
// controller: a controller that has seen an error or a disconnect is not reused.
class BluezPeripheral final : public BlePeripheral {
public:
    BluezPeripheral(std::weak_ptr<BluezBleCentral> central, const QBluetoothDeviceInfo& info);
    ~BluezPeripheral() override;

    QUuid identifier() const override { return identifier_; }
    std::optional<QString> name() const override;
    BlePeripheralState state() const override { return state_; }
    std::optional<std::vector<std::shared_ptr<BleService>>> services() const override { return discovered_; }
    void discoverServices(const std::optional<std::vector<BleUuid>>& serviceUUIDs) override;
    void discoverCharacteristics(const std::optional<std::vector<BleUuid>>& characteristicUUIDs,
        const std::shared_ptr<BleService>& service) override;
    void discoverDescriptors(const std::shared_ptr<BleCharacteristic>& characteristic) override;
    void setNotifyValue(bool enabled, const std::shared_ptr<BleCharacteristic>& characteristic) override;
    void readValue(const std::shared_ptr<BleCharacteristic>& characteristic) override;
    void writeValue(
        const QByteArray& data, const std::shared_ptr<BleCharacteristic>& characteristic, BleWriteType type) override;
    void readRSSI() override;

    // The device's name, empty when it has none: BlueZ shows the address (dashes for colons) as the
    // alias of a nameless device, and Qt reports the alias as the name.
    static QString deviceName(const QBluetoothDeviceInfo& info);

    // Called by the central.
    void updateInfo(const QBluetoothDeviceInfo& info);
    void startConnection();
    void cancelConnection();

private:
    struct ServiceLink {
        std::shared_ptr<BleService> handle;
        QLowEnergyService* service = nullptr; // owned by the controller
        std::optional<std::vector<BleUuid>> wanted;
        std::map<BleUuid, std::shared_ptr<BleCharacteristic>> characteristics;
        bool detailsDiscovered = false;
        // Operations in flight, oldest first: Qt names neither the write nor the subscription
        // that an error belongs to, and GATT runs them one after the other.
        std::deque<std::shared_ptr<BleCharacteristic>> writes;
        std::deque<std::shared_ptr<BleCharacteristic>> subscriptions;
        std::deque<std::shared_ptr<BleCharacteristic>> reads;
        // BlueZ updates the value (a change) before it answers a read with the same bytes.
        std::map<BleUuid, QByteArray> changedDuringRead;
    };

    void disposeController();
    void openController();
    // BlueZ keeps a link it was asked to close up for about two seconds and would hand it to a new
    // attempt as connected; a new attempt waits until BlueZ shows the device disconnected.
    void awaitOldLinkEnd(int checksLeft);
    void finishServiceDiscovery();
    void attachService(ServiceLink& link);
    ServiceLink* linkFor(const std::shared_ptr<BleCharacteristic>& characteristic);
    QLowEnergyCharacteristic qtCharacteristic(
        const std::shared_ptr<BleCharacteristic>& characteristic, QLowEnergyService** service);
    template <class F> void post(F&& call);
    template <class F> void postToCentral(F&& call);

    std::weak_ptr<BluezBleCentral> central_;
    QBluetoothDeviceInfo info_;
    QUuid identifier_;
    BlePeripheralState state_ = BlePeripheralState::disconnected;
    QLowEnergyController* controller_ = nullptr;
    QObject context_; // receiver of the current controller's signals
    bool oldLinkClosing_ = false;
    std::optional<std::vector<BleUuid>> serviceFilter_;
    bool servicesDiscoveryRequested_ = false;
    std::map<BleUuid, ServiceLink> links_;
    std::optional<std::vector<std::shared_ptr<BleService>>> discovered_;
};

} // namespace voltaro
