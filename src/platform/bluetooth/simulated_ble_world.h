#pragma once

#include "platform/bluetooth/ble_types.h"

#include <QUuid>
#include <memory>
#include <optional>
#include <vector>

namespace voltaro {

class SimulatedBleCentral;
class SimulatedPeripheral;

// The radio surroundings of the simulated backend: the adapter's state and the peripherals in
// range. install() makes every new central of the current AppContext a simulated one.
class SimulatedBleWorld : public std::enable_shared_from_this<SimulatedBleWorld> {
public:
    // Creates a world, registers it in the current AppContext and installs the backend factory.
    static std::shared_ptr<SimulatedBleWorld> install(BleManagerState initialState = BleManagerState::poweredOn);
    // The installed world, if any.
    static SimulatedBleWorld* current();

    BleManagerState adapterState() const { return state_; }
    // Every central hears the change; leaving poweredOn ends all links and scans silently.
    void setAdapterState(BleManagerState state);

    std::shared_ptr<SimulatedPeripheral> addPeripheral(QUuid identifier, std::optional<QString> name = std::nullopt);
    void removePeripheral(const QUuid& identifier);
    std::shared_ptr<SimulatedPeripheral> peripheral(const QUuid& identifier) const;
    const std::vector<std::shared_ptr<SimulatedPeripheral>>& peripherals() const { return peripherals_; }

    std::shared_ptr<SimulatedBleCentral> makeCentral();
    std::vector<std::shared_ptr<SimulatedBleCentral>> centrals() const;

private:
    friend class SimulatedPeripheral;
    void deliverAdvertisement(const std::shared_ptr<SimulatedPeripheral>& peripheral);

    BleManagerState state_ = BleManagerState::poweredOn;
    std::vector<std::shared_ptr<SimulatedPeripheral>> peripherals_;
    std::vector<std::weak_ptr<SimulatedBleCentral>> centrals_;
};

} // namespace voltaro
