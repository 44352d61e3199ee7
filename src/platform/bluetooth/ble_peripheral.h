/*
 * Models a remote device as a tree: a peripheral lists its services and a service its
 * characteristics through shared pointers, while the links back up are weak. Users ask the
 * abstract peripheral to discover, read, write or subscribe; these requests return nothing, and
 * the delegate's callbacks carry the outcome with an optional error. Discovery goes from the top
 * down, because asking for characteristics takes a service object and asking for descriptors takes
 * a characteristic.
 */
#pragma once

#include "platform/bluetooth/ble_types.h"

#include <QUuid>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace voltaro {

class BlePeripheral;
class BleService;

// One GATT characteristic of a discovered service. Backends fill the fields; users read them.
class BleCharacteristic {
public:
    // The link to the service is weak because the service's list holds this object; two strong
    // links would keep both alive for good.
    BleCharacteristic(BleUuid uuid, std::weak_ptr<BleService> service)
        : uuid_(uuid)
        , service_(std::move(service))
    {
    }

    const BleUuid& uuid() const { return uuid_; }
    // Null once the service is gone, so test the result before using it.
    std::shared_ptr<BleService> service() const { return service_.lock(); }
    const std::optional<QByteArray>& value() const { return value_; }
    bool isNotifying() const { return isNotifying_; }
    QString description() const;

    // Backend side.
    void setValue(std::optional<QByteArray> value) { value_ = std::move(value); }
    void setNotifying(bool notifying) { isNotifying_ = notifying; }

private:
    BleUuid uuid_;
    std::weak_ptr<BleService> service_;
    // Absent until a backend sets a value, which is not the same as a present but empty array.
    std::optional<QByteArray> value_;
    bool isNotifying_ = false;
};

// One GATT service of a peripheral. `characteristics()` is empty until they were discovered.
class BleService {
public:
    BleService(BleUuid uuid, std::weak_ptr<BlePeripheral> peripheral)
        : uuid_(uuid)
        , peripheral_(std::move(peripheral))
    {
    }

    const BleUuid& uuid() const { return uuid_; }
    // Null once nobody holds the peripheral any more: keeping a service does not keep its device.
    std::shared_ptr<BlePeripheral> peripheral() const { return peripheral_.lock(); }
    // Returned by reference, and setCharacteristics() replaces what it refers to; copy the list
    // before a step that may discover again.
    const std::optional<std::vector<std::shared_ptr<BleCharacteristic>>>& characteristics() const
    {
        return characteristics_;
    }

    // Backend side.
    void setCharacteristics(std::optional<std::vector<std::shared_ptr<BleCharacteristic>>> list)
    {
        characteristics_ = std::move(list);
    }

private:
    BleUuid uuid_;
    std::weak_ptr<BlePeripheral> peripheral_;
    std::optional<std::vector<std::shared_ptr<BleCharacteristic>>> characteristics_;
};

// Callbacks of one peripheral. All arrive on the main queue.
class BlePeripheralDelegate {
public:
    virtual ~BlePeripheralDelegate() = default;
    // The bodies are empty so that a delegate overrides just the callbacks it needs.
    virtual void peripheralDidDiscoverServices(const std::shared_ptr<BlePeripheral>&, const std::optional<BleError>&) {
    }
    virtual void peripheralDidDiscoverCharacteristics(
        const std::shared_ptr<BlePeripheral>&, const std::shared_ptr<BleService>&, const std::optional<BleError>&)
    {
    }
    virtual void peripheralDidDiscoverDescriptors(const std::shared_ptr<BlePeripheral>&,
        const std::shared_ptr<BleCharacteristic>&, const std::optional<BleError>&)
    {
    }
    virtual void peripheralDidUpdateNotificationState(const std::shared_ptr<BlePeripheral>&,
        const std::shared_ptr<BleCharacteristic>&, const std::optional<BleError>&)
    {
    }
    // The callback passes no bytes of its own; they are read from value() of the characteristic.
    virtual void peripheralDidUpdateValue(const std::shared_ptr<BlePeripheral>&,
        const std::shared_ptr<BleCharacteristic>&, const std::optional<BleError>&)
    {
    }
    virtual void peripheralDidWriteValue(const std::shared_ptr<BlePeripheral>&,
        const std::shared_ptr<BleCharacteristic>&, const std::optional<BleError>&)
    {
    }
    // The signature always passes a number, so look at the error before using it.
    virtual void peripheralDidReadRSSI(const std::shared_ptr<BlePeripheral>&, int, const std::optional<BleError>&) { }
};

// A remote device. Identity is the identifier (for BlueZ derived from the address, see
// ble_address.h); objects may be shared between lists, compare them by identifier.
class BlePeripheral : public std::enable_shared_from_this<BlePeripheral> {
public:
    virtual ~BlePeripheral() = default;

    virtual QUuid identifier() const = 0;
    virtual std::optional<QString> name() const = 0;
    virtual BlePeripheralState state() const = 0;
    // Absent until services were discovered on the current link.
    virtual std::optional<std::vector<std::shared_ptr<BleService>>> services() const = 0;

    virtual void discoverServices(const std::optional<std::vector<BleUuid>>& serviceUUIDs) = 0;
    virtual void discoverCharacteristics(
        const std::optional<std::vector<BleUuid>>& characteristicUUIDs, const std::shared_ptr<BleService>& service)
        = 0;
    virtual void discoverDescriptors(const std::shared_ptr<BleCharacteristic>& characteristic) = 0;
    virtual void setNotifyValue(bool enabled, const std::shared_ptr<BleCharacteristic>& characteristic) = 0;
    virtual void readValue(const std::shared_ptr<BleCharacteristic>& characteristic) = 0;
    virtual void writeValue(
        const QByteArray& data, const std::shared_ptr<BleCharacteristic>& characteristic, BleWriteType type)
        = 0;
    virtual void readRSSI() = 0;

    // The peripheral does not keep its delegate alive: somebody else must own it, or delegate()
    // gives null.
    void setDelegate(std::weak_ptr<BlePeripheralDelegate> delegate) { delegate_ = std::move(delegate); }
    std::shared_ptr<BlePeripheralDelegate> delegate() const { return delegate_.lock(); }
    // Only a momentary answer. To call the delegate, keep the pointer that delegate() returns and
    // test it, since the object can expire between the two calls.
    bool hasDelegate() const { return !delegate_.expired(); }

    // "<BlePeripheral: 0FA1..., name = Voltaro, state = connected>"
    QString description() const;

private:
    std::weak_ptr<BlePeripheralDelegate> delegate_;
};

QString blePeripheralStateName(BlePeripheralState state);

} // namespace voltaro
