/*
 * Plays the central's part in the simulated backend: it keeps the scan's state, filters the
 * advertisements handed over by the world and passes connection requests to the peripheral, which
 * owns the link state. Delegate calls are posted, so none is made from inside the call that caused
 * it. The adapter's state is read from the world at each use, and scans and connection requests
 * are ignored unless it is poweredOn.
 */
#include "platform/bluetooth/simulated_ble_central.h"

#include "platform/bluetooth/simulated_ble_world.h"
#include "platform/bluetooth/simulated_peripheral.h"
#include "platform/runtime/main_queue.h"

#include <algorithm>

namespace voltaro {

SimulatedBleCentral::SimulatedBleCentral(std::weak_ptr<SimulatedBleWorld> world)
    : world_(std::move(world))
{
}

BleManagerState SimulatedBleCentral::state() const
{
    // A central that outlives its world reports unsupported, so its scan and connect requests do
    // nothing.
    auto world = world_.lock();
    return world ? world->adapterState() : BleManagerState::unsupported;
}

void SimulatedBleCentral::adapterStateChanged()
{
    // The scan is not resumed when the adapter comes back; scanForPeripherals() must be called
    // again.
    if (state() != BleManagerState::poweredOn)
        scanning_ = false;
    postToDelegate([](BleCentral& c, BleCentralDelegate& d) { d.centralDidUpdateState(c); });
}

void SimulatedBleCentral::scanForPeripherals(
    const std::optional<std::vector<BleUuid>>& serviceUUIDs, bool allowDuplicates)
{
    if (state() != BleManagerState::poweredOn)
        return;
    scanning_ = true;
    scanFilter_ = serviceUUIDs;
    allowDuplicates_ = allowDuplicates;
    // Calling this during a scan begins a new one, so peripherals already reported can be reported
    // again.
    reportedThisScan_.clear();
    ++scanStarts_;
}

void SimulatedBleCentral::stopScan()
{
    scanning_ = false;
}

void SimulatedBleCentral::advertisementFrom(const std::shared_ptr<SimulatedPeripheral>& peripheral)
{
    if (!scanning_)
        return;
    const BleAdvertisementData& ad = peripheral->advertisementData();
    // No filter and an empty filter both let everything through. Otherwise one shared UUID is
    // enough: filter {A, B} accepts an advertisement with {B, C} and rejects one with {C}.
    if (scanFilter_ && !scanFilter_->empty()) {
        const bool matches = std::any_of(ad.serviceUUIDs.begin(), ad.serviceUUIDs.end(), [&](const BleUuid& u) {
            return std::find(scanFilter_->begin(), scanFilter_->end(), u) != scanFilter_->end();
        });
        if (!matches)
            return;
    }
    // Comes after the filter, so a rejected advertisement does not use up the peripheral's one
    // report.
    if (!allowDuplicates_) {
        if (reportedThisScan_.contains(peripheral->identifier()))
            return;
        reportedThisScan_.insert(peripheral->identifier());
    }
    const int rssi = peripheral->rssi();
    std::shared_ptr<BlePeripheral> handle = peripheral;
    postToDelegate(
        [handle, ad, rssi](BleCentral& c, BleCentralDelegate& d) { d.centralDidDiscover(c, handle, ad, rssi); });
}

void SimulatedBleCentral::connect(const std::shared_ptr<BlePeripheral>& peripheral)
{
    auto sim = std::dynamic_pointer_cast<SimulatedPeripheral>(peripheral);
    if (!sim || state() != BleManagerState::poweredOn)
        return;
    sim->requestConnection(shared_from_this());
}

void SimulatedBleCentral::cancelPeripheralConnection(const std::shared_ptr<BlePeripheral>& peripheral)
{
    auto sim = std::dynamic_pointer_cast<SimulatedPeripheral>(peripheral);
    if (!sim)
        return;
    // Recorded even when there is no link to end, so cancelCount() counts requests, not
    // disconnections.
    cancels_.push_back(sim->identifier());
    sim->cancelConnection(shared_from_this());
}

int SimulatedBleCentral::cancelCount(const QUuid& identifier) const
{
    return static_cast<int>(std::count(cancels_.begin(), cancels_.end(), identifier));
}

std::vector<std::shared_ptr<BlePeripheral>> SimulatedBleCentral::retrievePeripherals(
    const std::vector<QUuid>& identifiers)
{
    std::vector<std::shared_ptr<BlePeripheral>> found;
    auto world = world_.lock();
    if (!world)
        return found;
    // Follows the order of the identifiers; unknown ones are skipped, so the result may be
    // shorter.
    for (const QUuid& id : identifiers)
        if (auto p = world->peripheral(id))
            found.push_back(p);
    return found;
}

void SimulatedBleCentral::retrieveConnectedPeripherals(
    const std::vector<BleUuid>& serviceUUIDs, PeripheralsHandler done)
{
    // Answered on the next turn, as the system's answer would come.
    MainQueue::post([weak = weak_from_this(), serviceUUIDs, done = std::move(done)]() {
        std::vector<std::shared_ptr<BlePeripheral>> found;
        auto self = weak.lock();
        auto world = self ? self->world_.lock() : nullptr;
        // World and adapter are looked at when the answer is given, not when it is asked for. If
        // either is unavailable, done still runs, with an empty list.
        if (world && self->state() == BleManagerState::poweredOn) {
            for (const auto& p : world->peripherals()) {
                if (!p->isSystemConnected())
                    continue;
                // An empty serviceUUIDs matches nothing here, unlike an empty scan filter.
                const bool offers = std::any_of(p->gatt_.begin(), p->gatt_.end(), [&](const auto& s) {
                    return std::find(serviceUUIDs.begin(), serviceUUIDs.end(), s.uuid) != serviceUUIDs.end();
                });
                if (offers)
                    found.push_back(p);
            }
        }
        done(std::move(found));
    });
}

} // namespace voltaro
