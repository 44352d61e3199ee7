#pragma once

#include <QString>
#include <QUuid>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace voltaro {

class BlePeripheral;

// What the scan and selection screens read of the Bluetooth link and the connection
// orchestration, and the few calls they make into them. The screens decide nothing about
// Bluetooth: everything they do goes through here. `live()` is the application's link and
// orchestration; tests hand the models a stand-in.
class ScannerServices {
public:
    virtual ~ScannerServices() = default;

    static std::shared_ptr<ScannerServices> live();

    // --- the link ---
    // The link holds a peripheral and it is connected.
    virtual bool linkConnected() const = 0;
    // The link holds a peripheral, in any state.
    virtual bool hasLinkPeripheral() const = 0;
    virtual QString connectedDeviceDisplayName() const = 0;
    // The icon name of the link's peripheral (a default one without a peripheral).
    virtual QString connectedDeviceIconName() const = 0;
    // Asks the connected peripheral for its signal strength; the answer comes back as
    // "updateBluetoothPopup", or not at all when the platform cannot read it.
    virtual void requestSignalStrength() = 0;
    // The signal strength of the linked dongle's last advertisement that the link heard, if any.
    virtual std::optional<int> lastAdvertisedSignalStrength() const = 0;
    // Gives up the link's peripheral (when it holds one) with `reason`.
    virtual void cancelLinkAttempt(const QString& reason) = 0;
    virtual void setIntentionalDisconnect() = 0;
    // Empties the link's shared lists of discovered peripherals and their signal strengths.
    virtual void clearDiscoveredLists() = 0;
    virtual std::vector<std::shared_ptr<BlePeripheral>> discoveredPeripherals() const = 0;
    virtual std::vector<int> discoveredSignalStrengths() const = 0;
    // Scans the link's central for the USB-PD dongle family (nothing without a central).
    virtual void scanForPowerDeliveryDongles() = 0;
    virtual void stopCentralScan() = 0;
    virtual QString deviceIconName(const QUuid& deviceID) const = 0;

    // --- the orchestration ---
    virtual bool engineRunning() const = 0;
    virtual bool checkerRunning() const = 0;
    // The serial of the orchestration's current verification, if it has one.
    virtual std::optional<std::uint64_t> currentCheckerSerial() const = 0;
    virtual bool scannerRunning() const = 0;
    virtual void startConnectionFlow(const QString& reason, bool manual) = 0;
    virtual void startConnectionFlowIfIdle(const QString& reason, bool manual, std::optional<double> minInterval) = 0;
    virtual void cancelConnectionFlow() = 0;
    virtual void connectToDeviceManually(
        const std::shared_ptr<BlePeripheral>& peripheral, const std::optional<QString>& name)
        = 0;
};

} // namespace voltaro
