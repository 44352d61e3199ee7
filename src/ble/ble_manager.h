#pragma once

#include "ble/ble_message_sender.h"
#include "platform/bluetooth/ble_central.h"
#include "platform/runtime/date.h"
#include "platform/runtime/main_queue.h"
#include "platform/runtime/notification_center.h"
#include "platform/runtime/published.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QUuid>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace voltaro {

// The application's one BLE central: the link to the dongle (which peripheral is wanted, which is
// connected, which were given up, the link number), discovery of its command characteristic,
// the write path under the firmware gate, the intake of replies and the recovery of the link.
// Main thread only; every callback of the Bluetooth layer arrives on the main queue.
class BLEManager : public BleCentralDelegate,
                   public BlePeripheralDelegate,
                   public std::enable_shared_from_this<BLEManager> {
public:
    static inline const QString peripheralConnectionFailedNotification
        = QStringLiteral("peripheralConnectionFailedNotification");
    static inline const QString stateRestoredNotification = QStringLiteral("BLEStateRestored");
    static inline const QString renamedDevicesKey = QStringLiteral("voltaro.renamedDevices");
    static constexpr int maxAdvertisedServiceEntries = 50;
    static constexpr double restorationTimeout = 15.0;
    static constexpr double autoReconnectDelay = 2.0;

    struct ChargeDeadlineReport {
        QUuid id;
        std::uint64_t generation = 0;
        bool supported = false;
    };
    struct FirmwareReport {
        QUuid id;
        std::uint64_t generation = 0;
        std::int64_t version = 0;
    };
    struct LinkRename {
        QUuid id;
        std::uint64_t generation = 0;
        QString name;
    };

    // The instance of the current AppContext, set up on first use (its central comes from
    // BleBackend::shared()).
    static BLEManager& shared();
    static std::shared_ptr<BLEManager> sharedPtr();

    BLEManager() = default;
    ~BLEManager() override;

    // --- link state ---
    std::shared_ptr<BleCentral> centralManager;
    bool connectionInProgress = false;
    std::shared_ptr<BlePeripheral> intendedPeripheral;
    QSet<QUuid> abandonedPeripheralIDs;
    QByteArray data;
    Published<std::shared_ptr<BlePeripheral>> blePeripheral;
    Published<bool> isBLEConnected {false};
    std::uint64_t connectionGeneration = 0;
    std::optional<Date> lastRxAt;
    bool hardwareLimiterActive = false;
    std::shared_ptr<BlePeripheral> savedBlePeripheral;
    QString characteristicASCIIValue; // the last text received; each post carries its own
    std::vector<std::shared_ptr<BlePeripheral>> peripherals;
    std::vector<int> RSSIs;
    std::shared_ptr<BleCharacteristic> txCharacteristic;
    std::shared_ptr<BleCharacteristic> rxCharacteristic;
    bool intentionalDisconnect = false;
    std::int64_t unintentionalDisconnectCounter = 0;
    std::shared_ptr<BLEMessageSender> messageSender;
    std::optional<ChargeDeadlineReport> chargeDeadlineReport;
    std::optional<FirmwareReport> firmwareReport;
    std::optional<LinkRename> currentLinkRename;

    // --- connection ---
    void ensureDelegatesAlive(const QString& reason);
    void connectToPeripheral(const std::shared_ptr<BlePeripheral>& peripheral);
    void cancelConnectionAttempt(const std::shared_ptr<BlePeripheral>& peripheral, const QString& reason);
    void cancelIntendedPeripheral(const QString& reason, std::optional<QUuid> unlessMatching = std::nullopt);
    // Cuts the link to `peripheral`; writes on it that the dongle has not acknowledged yet go out
    // first (up to kWriteDrainTimeout), so that the last commands before letting go still arrive.
    void cutLink(const std::shared_ptr<BlePeripheral>& peripheral);
    static constexpr double kWriteDrainTimeout = 1.0;
    bool isPeripheralConnected() const;
    // Connected and the command characteristic of this link discovered: a write can go out now.
    bool isLinkReady() const;
    // The characteristic belongs to the services `peripheral` discovered on its present link.
    static bool onCurrentLink(
        const std::shared_ptr<BlePeripheral>& peripheral, const std::shared_ptr<BleCharacteristic>& characteristic);
    std::optional<std::vector<BleUuid>> advertisedServiceUUIDs(const QUuid& identifier) const;
    // When `dongle` was last heard on the air (an advertisement, a connection made, a text it sent),
    // on the monotonic clock; now while it is linked; none when not heard this run.
    std::optional<double> lastHeardUptime(const QUuid& dongle) const;

    // --- write path and names ---
    void sendMessage(const QString& text, const QString& origin);
    // Gate, then one write with response; true when the bytes went out to the dongle. `done` runs
    // when the dongle acknowledged the write (no error) or the Bluetooth stack reports it failed
    // (the error); a write whose link ends first gets neither.
    using WriteCompletion = std::function<void(const std::optional<BleError>&)>;
    bool writeValue(const QString& text, WriteCompletion done = {});
    // What the output and timer commands the dongle acknowledged left it with, whatever link they
    // went out on: the output, and the timer (0 none, 1 on-timer, 2 off-timer); each empty until a
    // command told it. Forgotten when a write goes to another dongle. For the line that says how a
    // run left the dongle.
    struct WrittenDongleState {
        std::optional<bool> outputOn;
        std::optional<int> timerMode;
    };
    const WrittenDongleState& writtenDongleState() const { return written_; }
    // Writes on the current link that the dongle has not acknowledged yet.
    bool hasWritesOnTheirWay() const;
    // `text` is written on the current link and not yet acknowledged.
    bool hasWriteOnItsWay(const QString& text) const;
    bool unitSupportsChargeDeadline() const;
    bool sendChargeDeadlineCommand(const QString& text);
    std::optional<std::int64_t> firmwareVersionForCurrentLink() const;
    QString currentDeviceDisplayName() const;
    void saveRenamedDevice(const QString& name, const QUuid& identifier);
    void removeRenamedDevices(const QSet<QUuid>& identifiers);

    // --- Bluetooth state ---
    // Asks the central which dongles the system already holds connected; `then` gets them unless
    // the Bluetooth state changed before the answer came (the new state is handled on its own).
    void checkForAlreadyConnectedPeripherals(std::function<void(std::vector<std::shared_ptr<BlePeripheral>>)> then);
    void handleAlreadyConnectedPeripherals(const std::vector<std::shared_ptr<BlePeripheral>>& list);

    // --- discovery helpers ---
    void discoveryFailed(const std::shared_ptr<BlePeripheral>& peripheral, const std::optional<BleError>& error);
    void autoReconnect(const std::shared_ptr<BlePeripheral>& peripheral);
    void setPersistentPowerState();
    QString currentDeviceTypeDisplayName() const;

    // --- BleCentralDelegate ---
    void centralDidUpdateState(BleCentral& central) override;
    void centralDidDiscover(BleCentral& central, const std::shared_ptr<BlePeripheral>& peripheral,
        const BleAdvertisementData& advertisement, int rssi) override;
    void centralDidConnect(BleCentral& central, const std::shared_ptr<BlePeripheral>& peripheral) override;
    void centralDidFailToConnect(BleCentral& central, const std::shared_ptr<BlePeripheral>& peripheral,
        const std::optional<BleError>& error) override;
    void centralDidDisconnect(BleCentral& central, const std::shared_ptr<BlePeripheral>& peripheral,
        const std::optional<BleError>& error) override;

    // --- BlePeripheralDelegate ---
    void peripheralDidDiscoverServices(
        const std::shared_ptr<BlePeripheral>& peripheral, const std::optional<BleError>& error) override;
    void peripheralDidDiscoverCharacteristics(const std::shared_ptr<BlePeripheral>& peripheral,
        const std::shared_ptr<BleService>& service, const std::optional<BleError>& error) override;
    void peripheralDidDiscoverDescriptors(const std::shared_ptr<BlePeripheral>& peripheral,
        const std::shared_ptr<BleCharacteristic>& characteristic, const std::optional<BleError>& error) override;
    void peripheralDidUpdateNotificationState(const std::shared_ptr<BlePeripheral>& peripheral,
        const std::shared_ptr<BleCharacteristic>& characteristic, const std::optional<BleError>& error) override;
    void peripheralDidUpdateValue(const std::shared_ptr<BlePeripheral>& peripheral,
        const std::shared_ptr<BleCharacteristic>& characteristic, const std::optional<BleError>& error) override;
    void peripheralDidWriteValue(const std::shared_ptr<BlePeripheral>& peripheral,
        const std::shared_ptr<BleCharacteristic>& characteristic, const std::optional<BleError>& error) override;
    void peripheralDidReadRSSI(
        const std::shared_ptr<BlePeripheral>& peripheral, int rssi, const std::optional<BleError>& error) override;

private:
    void setup();
    void dropLink();
    void handleBluetoothPoweredOn();
    void adoptConnectedDonglesAtLaunch(const std::vector<std::shared_ptr<BlePeripheral>>& restored);
    void handOver(const QString& reason);
    // Bluetooth came on and the system holds no dongle of ours: the connection flow takes over.
    void handOverWithoutConnectedDongle();
    void linkDownReset();
    void recordAdvertisedServices(const QUuid& identifier, const BleAdvertisementData& advertisement);
    bool passesLinkCheck(const std::shared_ptr<BlePeripheral>& peripheral) const;
    // The control engine's currentSelectedDevice, or 0 without an engine.
    static int selectedDeviceIndex();
    static bool isValidDeviceIndex(int index);

    std::vector<std::pair<QUuid, std::vector<BleUuid>>> advertisedServiceUUIDs_; // oldest first
    void noteHeard(const QUuid& identifier);
    QHash<QUuid, double> lastHeard_;
    ObserverToken activeObserver_;
    // An adopted dongle to hand over once its rebuilt link is announced.
    std::optional<QUuid> handOverWhenAnnounced_;
    std::uint64_t bluetoothStateUpdates_ = 0; // an answer asked for under an older state is dropped
    // Writes with response on link `writesGeneration_` not acknowledged yet, oldest first (the
    // stack answers them in order), and a cut that waits for them.
    struct UnacknowledgedWrite {
        QString text;
        WriteCompletion done;
    };
    std::deque<UnacknowledgedWrite> unacknowledgedWrites_;
    std::uint64_t writesGeneration_ = 0;
    WrittenDongleState written_;
    std::optional<QUuid> writtenTo_;
    void noteAcknowledged(const QUuid& dongle, const QString& text);
    std::shared_ptr<BlePeripheral> pendingCut_;
    std::uint64_t pendingCutGeneration_ = 0;
    WorkItem pendingCutDeadline_;
    void finishPendingCut();
};

} // namespace voltaro
