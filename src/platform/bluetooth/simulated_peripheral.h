#pragma once

#include "platform/bluetooth/ble_peripheral.h"
#include "platform/runtime/timer.h"

#include <QByteArray>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace voltaro {

class SimulatedBleCentral;
class SimulatedBleWorld;

// An in-process peripheral: the device side (advertising, GATT table, answers to writes) and the
// handle a central works with. Tests and the simulated dongle script the device side.
class SimulatedPeripheral final : public BlePeripheral {
public:
    enum class ConnectionBehaviour {
        accept, // connects after the connect delay
        refuse, // fails after the connect delay
        ignore, // never answers (out of range); the request stays pending
    };
    using WriteHandler = std::function<void(const QByteArray&)>;

    SimulatedPeripheral(std::weak_ptr<SimulatedBleWorld> world, QUuid identifier, std::optional<QString> name);
    ~SimulatedPeripheral() override;

    // BlePeripheral
    QUuid identifier() const override { return identifier_; }
    std::optional<QString> name() const override { return name_; }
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

    // Device side: advertising.
    void setName(std::optional<QString> name) { name_ = std::move(name); }
    void setAdvertisementData(BleAdvertisementData data) { advertisement_ = std::move(data); }
    const BleAdvertisementData& advertisementData() const { return advertisement_; }
    void setRSSI(int rssi) { rssi_ = rssi; }
    int rssi() const { return rssi_; }
    // Repeating advertisements every `interval` seconds (the first one after `interval`).
    void setAdvertising(bool advertising, double interval = 1.0);
    // Advertising is switched on (it pauses while connected, as the dongle's does).
    bool isAdvertising() const { return advertising_; }
    // One advertisement now; scanning centrals whose filter matches report it.
    void advertise();

    // Device side: connections.
    // A request left unanswered while ignoring is answered once the peripheral answers again (a
    // pending connection completes when the device is within reach once more).
    void setConnectionBehaviour(ConnectionBehaviour behaviour);
    void setConnectDelay(double seconds) { connectDelay_ = seconds; }
    // Held connected by some other program: listed by retrieveConnectedPeripherals().
    void setSystemConnected(bool connected) { systemConnected_ = connected; }
    bool isSystemConnected() const { return systemConnected_ || state_ == BlePeripheralState::connected; }
    // The link drops (out of range, power loss): centrals get a disconnect with an error.
    void dropLink();
    int connectRequestCount() const { return connectRequests_; }
    // Device side: told when a link opens (true) and when it ends, however it ends (false).
    using ConnectionHandler = std::function<void(bool connected)>;
    void setConnectionHandler(ConnectionHandler handler) { connectionHandler_ = std::move(handler); }

    // Device side: GATT table.
    void addService(BleUuid service);
    // Takes a service off the GATT table, as a firmware without it; a central that discovered it
    // before finds it gone at its next discovery.
    void removeService(BleUuid service);
    void addCharacteristic(BleUuid service, BleUuid characteristic);
    void setWriteHandler(BleUuid characteristic, WriteHandler handler);
    // The value a read returns (absent: the read reports no value).
    void setReadValue(BleUuid characteristic, std::optional<QByteArray> value);
    // Pushes a value to the central when it has notifications on.
    void notify(BleUuid characteristic, const QByteArray& value);
    // A write with response that the device refuses (as BlueZ reports a failed GATT write): the
    // central is told the write failed and the device never gets the value. Asked for every write;
    // null lets every write through.
    using WriteFailure = std::function<std::optional<BleError>(const QByteArray&)>;
    void setWriteFailure(WriteFailure failure) { writeFailure_ = std::move(failure); }
    // Every later service discovery fails with this error (nothing: succeeds again).
    void setServiceDiscoveryError(std::optional<BleError> error) { serviceDiscoveryError_ = std::move(error); }
    // What was written with or without response, in order: everything, or at least the last
    // kKeptWrites values once there were more.
    const std::vector<QByteArray>& writes() const { return writes_; }
    static constexpr std::size_t kKeptWrites = 1024;
    void clearWrites() { writes_.clear(); }
    bool isNotifying(BleUuid characteristic) const;

private:
    friend class SimulatedBleCentral;
    friend class SimulatedBleWorld;

    struct GattCharacteristic {
        BleUuid uuid;
        WriteHandler writeHandler;
        std::optional<QByteArray> readValue;
        std::shared_ptr<BleCharacteristic> handle;
    };
    struct GattService {
        BleUuid uuid;
        std::vector<GattCharacteristic> characteristics;
        std::shared_ptr<BleService> handle;
    };

    // Central side, called by SimulatedBleCentral.
    void requestConnection(const std::shared_ptr<SimulatedBleCentral>& central);
    void answerConnection();
    void cancelConnection(const std::shared_ptr<SimulatedBleCentral>& central);
    // The adapter went away: the link ends without callbacks.
    void resetLink();
    void becomeDisconnected();
    // While connected no advertisement goes out, so no timer runs either; after the link ends they
    // go on at the times they would have had.
    void pauseAdvertising();
    void resumeAdvertising();
    void startAdvertisingTimer(double delay);
    GattCharacteristic* findCharacteristic(const std::shared_ptr<BleCharacteristic>& handle);
    GattCharacteristic* findCharacteristic(BleUuid uuid);
    std::vector<std::shared_ptr<SimulatedBleCentral>> liveOwners() const;
    template <class F> void postToDelegate(F&& call);

    std::weak_ptr<SimulatedBleWorld> world_;
    QUuid identifier_;
    std::optional<QString> name_;
    BleAdvertisementData advertisement_;
    int rssi_ = -60;
    std::shared_ptr<Timer> advertisingTimer_;
    bool advertising_ = false;
    double advertisingInterval_ = 1.0;
    std::optional<double> pausedAdvertisement_; // uptime of the next advertisement when paused
    ConnectionBehaviour behaviour_ = ConnectionBehaviour::accept;
    double connectDelay_ = 0.1;
    bool systemConnected_ = false;
    BlePeripheralState state_ = BlePeripheralState::disconnected;
    WorkItem pendingConnect_;
    std::vector<std::weak_ptr<SimulatedBleCentral>> owners_;
    std::vector<GattService> gatt_;
    std::optional<std::vector<std::shared_ptr<BleService>>> discovered_;
    std::optional<BleError> serviceDiscoveryError_;
    WriteFailure writeFailure_;
    std::vector<QByteArray> writes_;
    int connectRequests_ = 0;
    ConnectionHandler connectionHandler_;
};

} // namespace voltaro
