#pragma once

#include "platform/bluetooth/ble_uuid.h"

#include <QString>
#include <QUuid>
#include <memory>

namespace voltaro {

class SimulatedBleWorld;
class SimulatedDongle;
class SimulatedPeripheral;

// Puts a SimulatedDongle on the air of the simulated Bluetooth backend: a peripheral that advertises
// the dongle's model service under its name and offers the one command characteristic, written with
// response and notifying the replies. The dongle follows the links that centrals open and close, and
// a link the dongle drops ends for the central too.
class SimulatedDonglePeripheral {
public:
    SimulatedDonglePeripheral(std::shared_ptr<SimulatedDongle> dongle, SimulatedBleWorld& world, QUuid identifier,
        double advertisingInterval = 1.0);
    // Takes the dongle off the air.
    ~SimulatedDonglePeripheral();
    SimulatedDonglePeripheral(const SimulatedDonglePeripheral&) = delete;
    SimulatedDonglePeripheral& operator=(const SimulatedDonglePeripheral&) = delete;

    // The service a dongle of this model ("ffd6", "ffaa") offers and the command characteristic.
    static BleUuid serviceUuid(const QString& model);
    static BleUuid commandCharacteristicUuid();

    // Connection attempts fail from now on (or succeed again).
    void setRefuseConnection(bool refuse);

    const std::shared_ptr<SimulatedPeripheral>& peripheral() const { return peripheral_; }
    SimulatedDongle& dongle() { return *dongle_; }

private:
    void followName();

    std::shared_ptr<SimulatedDongle> dongle_;
    std::weak_ptr<SimulatedBleWorld> world_;
    std::shared_ptr<SimulatedPeripheral> peripheral_;
    BleUuid service_;
};

} // namespace voltaro
