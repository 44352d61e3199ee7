/*
 * Declares the simulated central and defines the template through which its delegate calls are
 * posted. The world calls in with adapter changes and advertisements, and peripherals post their
 * connection results through the same template, which is why both are friends. Central and world
 * refer to each other weakly, so neither keeps the other alive.
 */
#pragma once

#include "platform/bluetooth/ble_central.h"
#include "platform/runtime/main_queue.h"

#include <QSet>
#include <QUuid>
#include <memory>
#include <optional>
#include <vector>

namespace voltaro {

class SimulatedBleWorld;
class SimulatedPeripheral;

// A central of the simulated backend. Callbacks are posted to the main queue like a real stack's.
class SimulatedBleCentral final : public BleCentral, public std::enable_shared_from_this<SimulatedBleCentral> {
public:
    explicit SimulatedBleCentral(std::weak_ptr<SimulatedBleWorld> world);

    BleManagerState state() const override;
    void scanForPeripherals(const std::optional<std::vector<BleUuid>>& serviceUUIDs, bool allowDuplicates) override;
    void stopScan() override;
    bool isScanning() const override { return scanning_; }
    void connect(const std::shared_ptr<BlePeripheral>& peripheral) override;
    void cancelPeripheralConnection(const std::shared_ptr<BlePeripheral>& peripheral) override;
    std::vector<std::shared_ptr<BlePeripheral>> retrievePeripherals(const std::vector<QUuid>& identifiers) override;
    void retrieveConnectedPeripherals(const std::vector<BleUuid>& serviceUUIDs, PeripheralsHandler done) override;

    // What tests look at.
    const std::optional<std::vector<BleUuid>>& scanFilter() const { return scanFilter_; }
    bool scanAllowsDuplicates() const { return allowDuplicates_; }
    int scanStartCount() const { return scanStarts_; }
    int cancelCount(const QUuid& identifier) const;

private:
    friend class SimulatedBleWorld;
    friend class SimulatedPeripheral;
    void adapterStateChanged();
    void advertisementFrom(const std::shared_ptr<SimulatedPeripheral>& peripheral);
    // Defined below in this header because simulated_peripheral.cpp instantiates it too.
    template <class F> void postToDelegate(F&& call);

    std::weak_ptr<SimulatedBleWorld> world_;
    bool scanning_ = false;
    // Kept after a scan stops, until the next scan replaces it.
    std::optional<std::vector<BleUuid>> scanFilter_;
    bool allowDuplicates_ = false;
    int scanStarts_ = 0;
    // Filled only when duplicates are not allowed, and emptied at each scan start.
    QSet<QUuid> reportedThisScan_;
    std::vector<QUuid> cancels_;
};

template <class F> void SimulatedBleCentral::postToDelegate(F&& call)
{
    std::weak_ptr<SimulatedBleCentral> weak = weak_from_this();
    MainQueue::post([weak, call = std::forward<F>(call)]() {
        auto self = weak.lock();
        if (!self)
            return;
        // The delegate is looked up on delivery, so one set after posting still gets the call, and
        // one cleared before then does not.
        if (auto d = self->delegate())
            call(*self, *d);
    });
}

} // namespace voltaro
