#pragma once

#include "ota/ota_mailbox.h"
#include "ota/ota_transport.h"
#include "platform/bluetooth/ble_central.h"

#include <QChar>
#include <QHash>
#include <QSet>
#include <QUuid>
#include <map>
#include <memory>
#include <optional>

namespace voltaro {

// The firmware engine's own Bluetooth central (Qt Bluetooth on BlueZ, or the simulated backend),
// separate from the application's link: one per check, update run or search, dropped when done.
// Callbacks arrive on the main queue. It never logs; what it has to say is in its errors.
class BleOtaTransport final : public OtaTransport,
                              public BleCentralDelegate,
                              public std::enable_shared_from_this<BleOtaTransport> {
public:
    // A dongle advertising its update mode.
    struct UpdateModeDevice {
        QUuid peripheralId;
        std::optional<QChar> product; // 'A', 'C' or 'P' from the manufacturer data
    };
    struct UpdateModeTest {
        bool isUpdateMode = false;
        std::optional<QChar> product;
    };

    static std::shared_ptr<BleOtaTransport> create();
    ~BleOtaTransport() override;

    Task<std::shared_ptr<OtaConnection>> connect(QString peripheralId, double timeout) override;
    // For a short look beside the application (reading one characteristic): a link found already
    // up is borrowed, not taken over. Closing leaves it up and gives the peripheral back to its
    // owner, and what the owner's own traffic brings meanwhile is passed on to it.
    void borrowLinksAlreadyUp() { borrowLinks_ = true; }

    // The first dongle seen advertising update mode within `timeout`, or none (Bluetooth unusable,
    // nothing found, cancelled).
    Task<std::optional<UpdateModeDevice>> findUpdateModeDevice(double timeout);
    static UpdateModeTest isUpdateModeAdvertisement(const BleAdvertisementData& data);

    // BleCentralDelegate
    void centralDidUpdateState(BleCentral& central) override;
    void centralDidDiscover(BleCentral& central, const std::shared_ptr<BlePeripheral>& peripheral,
        const BleAdvertisementData& data, int rssi) override;
    void centralDidConnect(BleCentral& central, const std::shared_ptr<BlePeripheral>& peripheral) override;
    void centralDidFailToConnect(BleCentral& central, const std::shared_ptr<BlePeripheral>& peripheral,
        const std::optional<BleError>& error) override;
    void centralDidDisconnect(BleCentral& central, const std::shared_ptr<BlePeripheral>& peripheral,
        const std::optional<BleError>& error) override;

    class Link;

private:
    BleOtaTransport() = default;
    bool borrowLinks_ = false;
    Task<void> waitPoweredOn(double timeout);
    Task<std::shared_ptr<BlePeripheral>> scanForPeripheral(QUuid identifier, double timeout);
    void stopScanTarget(const QUuid& identifier);
    void stopUpdateModeFinder();
    void updateScanning();

    std::shared_ptr<BleCentral> central_;
    std::shared_ptr<OtaLatch> poweredOn_ = OtaLatch::create();
    std::map<QUuid, std::shared_ptr<Link>> links_;
    std::map<QUuid, std::shared_ptr<OtaMailbox<std::shared_ptr<BlePeripheral>>>> scanTargets_;
    std::shared_ptr<OtaMailbox<UpdateModeDevice>> updateModeFinder_;
};

} // namespace voltaro
