#pragma once

#include "platform/bluetooth/ble_peripheral.h"

#include <QUuid>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace voltaro {

class BleCentral;

// Callbacks of a central. All arrive on the main queue, after the call that caused them returned.
class BleCentralDelegate {
public:
    virtual ~BleCentralDelegate() = default;
    virtual void centralDidUpdateState(BleCentral&) { }
    virtual void centralDidDiscover(
        BleCentral&, const std::shared_ptr<BlePeripheral>&, const BleAdvertisementData&, int /*rssi*/)
    {
    }
    virtual void centralDidConnect(BleCentral&, const std::shared_ptr<BlePeripheral>&) { }
    virtual void centralDidFailToConnect(
        BleCentral&, const std::shared_ptr<BlePeripheral>&, const std::optional<BleError>&)
    {
    }
    virtual void centralDidDisconnect(
        BleCentral&, const std::shared_ptr<BlePeripheral>&, const std::optional<BleError>&)
    {
    }
};

// The BLE central role: adapter state, scanning, connections and retrieval of known devices.
// A central reports its state once after creation and on every change.
class BleCentral {
public:
    virtual ~BleCentral() = default;

    virtual BleManagerState state() const = 0;
    // While the state is `unsupported`: whether the system's Bluetooth service answers at all
    // (without it no adapter can be seen, whatever is plugged in). A change is reported like a
    // change of state.
    virtual bool bluetoothServiceRunning() const { return true; }

    // No filter (nullopt) reports every advertising device. Without duplicates a device is
    // reported once per scan; with them, on every advertisement. A new call replaces the scan.
    virtual void scanForPeripherals(const std::optional<std::vector<BleUuid>>& serviceUUIDs, bool allowDuplicates) = 0;
    virtual void stopScan() = 0;
    virtual bool isScanning() const = 0;

    // The central sets no time-out of its own on a connection request: the callers' time-outs end
    // one by cancelling it, and the system may fail it by itself (BlueZ gives up on a device that
    // does not answer). Cancel ends a pending request as well as a live link.
    virtual void connect(const std::shared_ptr<BlePeripheral>& peripheral) = 0;
    virtual void cancelPeripheralConnection(const std::shared_ptr<BlePeripheral>& peripheral) = 0;

    // Peripherals known by identifier, in the order asked; unknown identifiers are left out.
    virtual std::vector<std::shared_ptr<BlePeripheral>> retrievePeripherals(const std::vector<QUuid>& identifiers) = 0;
    using PeripheralsHandler = std::function<void(std::vector<std::shared_ptr<BlePeripheral>>)>;
    // Peripherals the system holds connected that offer one of the services. Asking the system
    // takes a round trip: `done` gets them on the main queue, after this call returned (an empty
    // list when the system could not be asked).
    virtual void retrieveConnectedPeripherals(const std::vector<BleUuid>& serviceUUIDs, PeripheralsHandler done) = 0;

    void setDelegate(std::weak_ptr<BleCentralDelegate> delegate) { delegate_ = std::move(delegate); }
    std::shared_ptr<BleCentralDelegate> delegate() const { return delegate_.lock(); }
    bool hasDelegate() const { return !delegate_.expired(); }

private:
    std::weak_ptr<BleCentralDelegate> delegate_;
};

// Where new centrals come from: the BlueZ backend in production, the simulated one in tests and
// in the demo. One per AppContext.
class BleBackend {
public:
    using Factory = std::function<std::shared_ptr<BleCentral>()>;

    static BleBackend& shared();

    // A new central from the installed factory (the BlueZ backend when none was installed).
    std::shared_ptr<BleCentral> makeCentral();
    void setFactory(Factory factory) { factory_ = std::move(factory); }

private:
    Factory factory_;
};

} // namespace voltaro
