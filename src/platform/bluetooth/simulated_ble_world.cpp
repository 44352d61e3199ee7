/*
 * Holds the simulated adapter and its peripherals and links them to the centrals. install() hooks
 * the world into the backend's factory, so that new centrals come from makeCentral(). Peripherals
 * send their advertisements through deliverAdvertisement(), which hands them to the live centrals
 * while the adapter is on. Peripherals are owned here, centrals only observed.
 */
#include "platform/bluetooth/simulated_ble_world.h"

#include "platform/bluetooth/ble_central.h"
#include "platform/bluetooth/simulated_ble_central.h"
#include "platform/bluetooth/simulated_peripheral.h"
#include "platform/runtime/app_context.h"

#include <algorithm>

namespace voltaro {

std::shared_ptr<SimulatedBleWorld> SimulatedBleWorld::install(BleManagerState initialState)
{
    auto world = std::make_shared<SimulatedBleWorld>();
    world->state_ = initialState;
    AppContext::current().set<SimulatedBleWorld>(world);
    std::weak_ptr<SimulatedBleWorld> weak = world;
    // The factory holds the world weakly and so does not keep it alive; once the world is gone it
    // yields null.
    BleBackend::shared().setFactory([weak]() -> std::shared_ptr<BleCentral> {
        if (auto w = weak.lock())
            return w->makeCentral();
        return nullptr;
    });
    return world;
}

SimulatedBleWorld* SimulatedBleWorld::current()
{
    return AppContext::current().find<SimulatedBleWorld>();
}

void SimulatedBleWorld::setAdapterState(BleManagerState state)
{
    const bool wasOn = state_ == BleManagerState::poweredOn;
    state_ = state;
    // Runs before the centrals are notified, so a central reacting to the new state finds the
    // links already gone.
    if (wasOn && state != BleManagerState::poweredOn) {
        for (const auto& p : peripherals_)
            p->resetLink();
    }
    for (const auto& central : centrals())
        central->adapterStateChanged();
}

std::shared_ptr<SimulatedPeripheral> SimulatedBleWorld::addPeripheral(QUuid identifier, std::optional<QString> name)
{
    auto p = std::make_shared<SimulatedPeripheral>(weak_from_this(), identifier, std::move(name));
    peripherals_.push_back(p);
    return p;
}

void SimulatedBleWorld::removePeripheral(const QUuid& identifier)
{
    auto it = std::find_if(
        peripherals_.begin(), peripherals_.end(), [&](const auto& p) { return p->identifier() == identifier; });
    if (it == peripherals_.end())
        return;
    // Held here because erase() may drop the last other reference.
    auto p = *it;
    peripherals_.erase(it);
    // Must precede dropLink(): a disconnect resumes advertising as long as it is enabled.
    p->setAdvertising(false);
    if (p->state() != BlePeripheralState::disconnected)
        p->dropLink();
}

std::shared_ptr<SimulatedPeripheral> SimulatedBleWorld::peripheral(const QUuid& identifier) const
{
    for (const auto& p : peripherals_)
        if (p->identifier() == identifier)
            return p;
    return nullptr;
}

std::shared_ptr<SimulatedBleCentral> SimulatedBleWorld::makeCentral()
{
    auto central = std::make_shared<SimulatedBleCentral>(weak_from_this());
    centrals_.push_back(central);
    // The report is posted, so a delegate set right after this method returns can still receive
    // it.
    central->adapterStateChanged(); // a new central reports its state once
    return central;
}

std::vector<std::shared_ptr<SimulatedBleCentral>> SimulatedBleWorld::centrals() const
{
    // Strong references are collected first, so the callers' loops work on centrals that cannot
    // vanish midway.
    std::vector<std::shared_ptr<SimulatedBleCentral>> live;
    for (const auto& weak : centrals_)
        if (auto c = weak.lock())
            live.push_back(c);
    return live;
}

void SimulatedBleWorld::deliverAdvertisement(const std::shared_ptr<SimulatedPeripheral>& peripheral)
{
    if (state_ != BleManagerState::poweredOn)
        return;
    for (const auto& central : centrals())
        central->advertisementFrom(peripheral);
}

} // namespace voltaro
