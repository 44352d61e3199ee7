/*
 * Stands in for a Bluetooth peripheral in tests that only list, name or pick one. It answers with
 * the identifier and name it was built with and reports itself as disconnected throughout. Every
 * request made of it does nothing and sends no reply, so code that waits for services or values
 * will not get any from it.
 */
#pragma once

#include "platform/bluetooth/ble_peripheral.h"

#include <QString>
#include <QUuid>
#include <memory>
#include <optional>

namespace voltaro::test {

// A peripheral that is only an identity: an identifier and an advertised name.
class StubPeripheral final : public BlePeripheral {
public:
    StubPeripheral(QUuid id, std::optional<QString> name)
        : id_(id)
        , name_(std::move(name))
    {
    }
    static std::shared_ptr<StubPeripheral> make(const QString& uuid, std::optional<QString> name)
    {
        // QUuid::fromString gives a null identifier for malformed text, so a mistyped one shows up
        // as a null id rather than as an error here.
        return std::make_shared<StubPeripheral>(QUuid::fromString(uuid), std::move(name));
    }

    QUuid identifier() const override { return id_; }
    std::optional<QString> name() const override { return name_; }
    BlePeripheralState state() const override { return BlePeripheralState::disconnected; }
    // No value, as opposed to an empty list, since discovery never takes place.
    std::optional<std::vector<std::shared_ptr<BleService>>> services() const override { return std::nullopt; }
    void discoverServices(const std::optional<std::vector<BleUuid>>&) override { }
    void discoverCharacteristics(
        const std::optional<std::vector<BleUuid>>&, const std::shared_ptr<BleService>&) override
    {
    }
    void discoverDescriptors(const std::shared_ptr<BleCharacteristic>&) override { }
    void setNotifyValue(bool, const std::shared_ptr<BleCharacteristic>&) override { }
    void readValue(const std::shared_ptr<BleCharacteristic>&) override { }
    void writeValue(const QByteArray&, const std::shared_ptr<BleCharacteristic>&, BleWriteType) override { }
    void readRSSI() override { }

private:
    QUuid id_;
    std::optional<QString> name_;
};

} // namespace voltaro::test
