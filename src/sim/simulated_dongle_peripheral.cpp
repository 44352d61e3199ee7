/*
 * Bridges a dongle and its peripheral in both directions: bytes a central writes go into the
 * dongle, and the dongle's notifications and link drops go back out through the peripheral. The
 * constructor installs the callbacks before it starts advertising, and the destructor removes them
 * before it disconnects the dongle, because both objects are shared and can outlive this one.
 */
#include "sim/simulated_dongle_peripheral.h"

#include "platform/bluetooth/simulated_ble_world.h"
#include "platform/bluetooth/simulated_peripheral.h"
#include "sim/simulated_dongle.h"

namespace voltaro {

namespace {
// A dongle whose name is empty advertises none, as a dongle without a configured name does.
std::optional<QString> advertisedName(const QString& name)
{
    return name.isEmpty() ? std::nullopt : std::optional<QString>(name);
}
} // namespace

BleUuid SimulatedDonglePeripheral::serviceUuid(const QString& model)
{
    return BleUuid::fromString(model);
}

BleUuid SimulatedDonglePeripheral::commandCharacteristicUuid()
{
    return BleUuid::fromShort(0xFFE1);
}

// Reads the settings through the dongle_ member, since the parameter has already been moved from;
// this relies on dongle_ being declared first.
SimulatedDonglePeripheral::SimulatedDonglePeripheral(
    std::shared_ptr<SimulatedDongle> dongle, SimulatedBleWorld& world, QUuid identifier, double advertisingInterval)
    : dongle_(std::move(dongle))
    , world_(world.weak_from_this())
    , peripheral_(world.addPeripheral(identifier, advertisedName(dongle_->settings().name)))
    , service_(serviceUuid(dongle_->config().model))
{
    const BleUuid characteristic = commandCharacteristicUuid();
    peripheral_->addService(service_);
    peripheral_->addCharacteristic(service_, characteristic);
    followName();

    peripheral_->setWriteHandler(characteristic, [this](const QByteArray& bytes) {
        dongle_->write(bytes);
        followName(); // a rename shows in the next advertisement
    });
    dongle_->onNotify = [this, characteristic](const QByteArray& bytes) { peripheral_->notify(characteristic, bytes); };
    dongle_->onLinkDropped = [this] { peripheral_->dropLink(); };
    peripheral_->setConnectionHandler([this](bool connected) {
        if (!connected) {
            dongle_->disconnect();
            return;
        }
        // A dongle told to refuse after the attempt began lets go at once.
        if (!dongle_->connect())
            peripheral_->dropLink();
    });
    setRefuseConnection(dongle_->faults().refuseConnection);
    peripheral_->setAdvertising(true, advertisingInterval);
}

SimulatedDonglePeripheral::~SimulatedDonglePeripheral()
{
    peripheral_->setAdvertising(false);
    peripheral_->setConnectionHandler(nullptr);
    peripheral_->setWriteHandler(commandCharacteristicUuid(), nullptr);
    dongle_->onNotify = nullptr;
    dongle_->onLinkDropped = nullptr;
    dongle_->disconnect();
    // The world is held weakly, so it may be destroyed first, and there is then nothing to remove
    // the peripheral from.
    if (auto world = world_.lock())
        world->removePeripheral(peripheral_->identifier());
}

void SimulatedDonglePeripheral::setRefuseConnection(bool refuse)
{
    // Both sides are set: the peripheral turns new attempts away, and the dongle's flag catches an
    // attempt that was already under way.
    dongle_->faults().refuseConnection = refuse;
    peripheral_->setConnectionBehaviour(
        refuse ? SimulatedPeripheral::ConnectionBehaviour::refuse : SimulatedPeripheral::ConnectionBehaviour::accept);
}

void SimulatedDonglePeripheral::followName()
{
    const std::optional<QString> name = advertisedName(dongle_->settings().name);
    // Both names are compared because the peripheral was created with its name already, and a test
    // of that alone would leave the first advertisement data unset.
    if (peripheral_->name() == name && peripheral_->advertisementData().localName == name)
        return;
    peripheral_->setName(name);
    BleAdvertisementData advertisement;
    advertisement.localName = name;
    advertisement.serviceUUIDs = {service_};
    peripheral_->setAdvertisementData(std::move(advertisement));
}

} // namespace voltaro
