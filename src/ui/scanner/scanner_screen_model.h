#pragma once

#include "ble/scanner_session.h"
#include "platform/runtime/notification_center.h"
#include "platform/runtime/published.h"
#include "ui/scanner/scanner_services.h"
#include "ui/scanner/scanner_state.h"

#include <QSet>
#include <QString>
#include <QUuid>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace voltaro {

class Timer;

// The scanner screen's state: which of the nine states it shows, its status title and subtitle,
// the dongles of the current scan and which of them is under test, failed or confirmed, and the
// user's actions. It follows the connection flow only through the flow's notifications (every
// effect queued on the main queue), derives its state afresh from the orchestration each time the
// screen appears, and reaches the link and the orchestration only through ScannerServices.
// Widget-free; main thread only.
class ScannerScreenModel : public std::enable_shared_from_this<ScannerScreenModel> {
public:
    static constexpr double failedStateTimeout = 10.0;
    static constexpr double failedDeviceRemovalDelay = 0.8;
    static inline const QString startScanningTitle = QStringLiteral("Start Scanning");
    static inline const QString rescanTitle = QStringLiteral("Rescan");
    static inline const QString offlineModeRequestKey = QStringLiteral("showOfflineModePopupOnControlTab");
    static inline const QString dontShowAdvertisingKey = QStringLiteral("dontShowAdvertisingSection");

    // Subscribes to the flow's notifications for the model's lifetime.
    static std::shared_ptr<ScannerScreenModel> create(std::shared_ptr<ScannerServices> services);
    ~ScannerScreenModel();
    ScannerScreenModel(const ScannerScreenModel&) = delete;
    ScannerScreenModel& operator=(const ScannerScreenModel&) = delete;

    // Bumped after every change of the state below; views redraw from it.
    Published<std::uint64_t> changes {0};

    // --- state ---
    ScannerState currentState() const { return currentState_; }
    const std::optional<QString>& customStatusText() const { return customStatusText_; }
    const QString& retryTitle() const { return retryTitle_; }
    bool showManualPopup() const { return showManualPopup_; }
    bool showKnownDevicesManagement() const { return showKnownDevicesManagement_; }
    bool isActuallyTesting() const { return isActuallyTesting_; }
    const QString& deviceRSSI() const { return deviceRSSI_; }
    const QSet<QUuid>& failedDeviceIDs() const { return failedDeviceIDs_; }
    const QSet<QUuid>& confirmedDeviceIDs() const { return confirmedDeviceIDs_; }
    const std::vector<DiscoveredDevice>& discoveredDevices() const { return discoveredDevices_; }
    const std::optional<QUuid>& testingDeviceID() const { return testingDeviceID_; }
    const std::optional<QUuid>& manuallyConnectingDeviceID() const { return manuallyConnectingDeviceID_; }
    bool failedStateTimerRunning() const;
    ScannerServices& services() const { return *services_; }

    // --- state moves ---
    // The only way the state changes.
    void updateState(ScannerState state);
    static std::optional<ScannerState> scannerState(const QString& statusText);
    // `checkerSerial`: the serial of the verification that sent the text, 0 for one that is gone,
    // none when the text came from no verification.
    void applyConnectionStatus(const QString& text, std::optional<std::uint64_t> checkerSerial);
    void applyEngineLabelText(const QString& text);
    void handleFailedStateTimeout();
    void removeFailedDevice(const QUuid& id);
    // A change to a dongle (from none or another) clears the custom text and moves to connecting.
    void setManuallyConnectingDeviceID(std::optional<QUuid> id);
    void appear();
    void disappear();
    // What the scan's device-list and failed-test notifications do, on the current turn.
    void applyDeviceList(const std::vector<DiscoveredDevice>& devices);
    void applyTestFailure(std::optional<QUuid> id);

    QString currentStatusTitle() const;
    QString currentStatusSubtitle() const;
    QString connectedDeviceIconName() const;

    // --- actions ---
    enum class ActionArea { disconnect, cancel, idleButtons, none };
    ActionArea actionArea() const;
    bool isConnectionActive() const;
    bool showsRetryTitle() const;
    QString startButtonTitle() const;
    void start(); // the idle Start button and the failed panel's Rescan
    void cancelFlow(); // the action area's Cancel
    void cancelAndClear(); // the failed panel's Cancel
    void disconnect();
    void tryOfflineMode();
    void openManualConnection();
    void openKnownDevices();
    void closeManualConnection();
    void closeKnownDevices();
    void requestManualScan(); // the picking column's Rescan

    // --- the device area ---
    enum class DeviceArea { cards, noDevicesPanel, nothing };
    DeviceArea deviceArea() const;
    bool showsFailedPanel() const; // under the cards
    bool showsNoDevicesPanel() const;
    // The name, with the identifier's last three characters when another listed dongle shares it.
    QString displayName(const DiscoveredDevice& device) const;
    std::vector<DiscoveredDevice> visibleDevices() const;
    void handleCardTap(const DiscoveredDevice& device);

    // --- arrangement ---
    enum class Arrangement { wide, picking, status };
    Arrangement arrangement(bool isWideLayout) const;
    bool showsAdvertisingSection() const;
    // 0.6, 0.8 or 1.0 for a screen height below 750, below 850, or from 850.
    static double heightBandScale(double screenHeight);

private:
    explicit ScannerScreenModel(std::shared_ptr<ScannerServices> services);
    void subscribe();
    void changed();
    void clearCustomText() { customStatusText_.reset(); }
    void stopFailedStateTimer();

    std::shared_ptr<ScannerServices> services_;
    ScannerState currentState_ = ScannerState::waitingToStart;
    std::optional<QString> customStatusText_;
    QString retryTitle_ = startScanningTitle;
    bool showManualPopup_ = false;
    bool showKnownDevicesManagement_ = false;
    bool isActuallyTesting_ = false;
    QString deviceRSSI_;
    QSet<QUuid> failedDeviceIDs_;
    QSet<QUuid> confirmedDeviceIDs_;
    std::shared_ptr<Timer> failedStateTimer_;
    std::vector<DiscoveredDevice> discoveredDevices_;
    std::optional<QUuid> testingDeviceID_;
    std::optional<QUuid> manuallyConnectingDeviceID_;
    std::vector<ObserverToken> observers_;
};

// The last four characters of the identifier's upper-case form, as console lines name a dongle.
QString deviceTag(const QUuid& id);

} // namespace voltaro
