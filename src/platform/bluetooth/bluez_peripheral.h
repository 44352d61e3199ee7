#pragma once

#include "platform/bluetooth/ble_peripheral.h"

#include <QBluetoothDeviceInfo>
#include <QLowEnergyController>
#include <QLowEnergyService>
#include <QObject>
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
    };

    void disposeController();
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
    std::optional<std::vector<BleUuid>> serviceFilter_;
    bool servicesDiscoveryRequested_ = false;
    std::map<BleUuid, ServiceLink> links_;
    std::optional<std::vector<std::shared_ptr<BleService>>> discovered_;
};

} // namespace voltaro
