#include "ui/scanner/scanner_screen_model.h"

#include "common/connection_status_texts.h"
#include "common/notification_names.h"
#include "platform/runtime/console.h"
#include "platform/runtime/main_queue.h"
#include "platform/runtime/timer.h"
#include "platform/storage/user_defaults.h"
#include "verify/voltaro_device_checker.h"

#include <algorithm>
#include <map>

namespace voltaro {

namespace {

const QString kStatusLabel = QStringLiteral("lblActionStatusLabel");

QString trueFalse(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString upperId(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

bool equalsAny(const QString& text, std::initializer_list<const char*> candidates)
{
    return std::any_of(candidates.begin(), candidates.end(), [&](const char* c) { return text == QLatin1String(c); });
}

bool containsAny(const QString& text, std::initializer_list<const char*> candidates)
{
    return std::any_of(
        candidates.begin(), candidates.end(), [&](const char* c) { return text.contains(QLatin1String(c)); });
}

} // namespace

QString deviceTag(const QUuid& id)
{
    return upperId(id).right(4);
}

std::shared_ptr<ScannerScreenModel> ScannerScreenModel::create(std::shared_ptr<ScannerServices> services)
{
    std::shared_ptr<ScannerScreenModel> model(new ScannerScreenModel(std::move(services)));
    model->subscribe();
    return model;
}

ScannerScreenModel::ScannerScreenModel(std::shared_ptr<ScannerServices> services)
    : services_(std::move(services))
{
}

ScannerScreenModel::~ScannerScreenModel()
{
    stopFailedStateTimer();
}

void ScannerScreenModel::changed()
{
    changes.set(changes.get() + 1);
}

void ScannerScreenModel::subscribe()
{
    auto& center = NotificationCenter::shared();
    const std::weak_ptr<ScannerScreenModel> weak = weak_from_this();
    // Every effect runs on a later turn of the main queue, never inside the post.
    auto queued = [weak](std::function<void(ScannerScreenModel&)> body) {
        MainQueue::post([weak, body = std::move(body)] {
            if (auto self = weak.lock())
                body(*self);
        });
    };

    observers_.push_back(center.addObserver(Notifications::updateUILabel, [queued](const Notification& n) {
        const auto label = n.userInfo.get<QString>(NotificationKeys::labelName);
        const auto text = n.userInfo.get<QString>(NotificationKeys::text);
        if (!label || *label != kStatusLabel || !text)
            return;
        queued([text = *text](ScannerScreenModel& m) { m.applyEngineLabelText(text); });
    }));
    observers_.push_back(
        center.addObserver(Notifications::controlViewConnectionStatusUpdate, [queued](const Notification& n) {
            const auto text = n.userInfo.get<QString>(NotificationKeys::statusText);
            if (!text)
                return;
            const auto checker = n.userInfo.get<std::weak_ptr<VoltaroDeviceChecker>>(NotificationKeys::checker);
            queued([text = *text, checker](ScannerScreenModel& m) {
                std::optional<std::uint64_t> serial;
                if (checker) {
                    const auto locked = checker->lock();
                    serial = locked ? locked->serial() : 0; // a checker that is gone is never the current one
                }
                m.applyConnectionStatus(text, serial);
            });
        }));
    observers_.push_back(center.addObserver(Notifications::scannerDidUpdateDeviceList, [queued](const Notification& n) {
        const auto devices = n.userInfo.get<std::vector<DiscoveredDevice>>(NotificationKeys::devices);
        if (!devices)
            return;
        queued([devices = *devices](ScannerScreenModel& m) { m.applyDeviceList(devices); });
    }));
    observers_.push_back(center.addObserver(Notifications::deviceTestingStarted, [queued](const Notification& n) {
        const auto id = n.userInfo.get<QUuid>(NotificationKeys::deviceID);
        if (!id)
            return;
        queued([id = *id](ScannerScreenModel& m) {
            consoleLine(QStringLiteral("UI: Device testing started: ") + deviceTag(id));
            m.testingDeviceID_ = id;
            m.isActuallyTesting_ = true;
            m.changed();
        });
    }));
    observers_.push_back(center.addObserver(Notifications::deviceTestingEnded, [queued](const Notification& n) {
        const auto id = n.userInfo.get<QUuid>(NotificationKeys::deviceID);
        const auto success = n.userInfo.get<bool>(NotificationKeys::success);
        if (!id || !success)
            return;
        queued([id = *id, success = *success](ScannerScreenModel& m) {
            consoleLine(QStringLiteral("UI: Device testing ended: ") + deviceTag(id) + QStringLiteral(", success: ")
                + trueFalse(success));
            m.testingDeviceID_.reset();
            m.isActuallyTesting_ = false;
            if (success)
                m.confirmedDeviceIDs_.insert(id);
            else
                m.failedDeviceIDs_.insert(id);
            m.changed();
        });
    }));
    observers_.push_back(
        center.addObserver(Notifications::scannerDidFailTestForDevice, [queued](const Notification& n) {
            const auto id = n.userInfo.get<QUuid>(NotificationKeys::peripheralID);
            queued([id](ScannerScreenModel& m) { m.applyTestFailure(id); });
        }));
    observers_.push_back(center.addObserver(Notifications::scannerDidStartVerification, [queued](const Notification&) {
        queued([](ScannerScreenModel& m) {
            if (m.services_->checkerRunning() && m.currentState_ != ScannerState::verifying
                && m.currentState_ != ScannerState::connected)
                m.updateState(ScannerState::connecting);
        });
    }));
    observers_.push_back(center.addObserver(Notifications::scannerSuccessfulConnection, [queued](const Notification&) {
        queued([](ScannerScreenModel& m) {
            if (m.services_->linkConnected() && m.services_->engineRunning()) {
                m.updateState(ScannerState::connected);
                m.services_->requestSignalStrength();
            }
            m.manuallyConnectingDeviceID_.reset();
            m.changed();
        });
    }));
    observers_.push_back(center.addObserver(Notifications::controlEngineStopped, [queued](const Notification&) {
        queued([](ScannerScreenModel& m) {
            consoleLine(QStringLiteral("UI: ControlEngine stopped - clearing device info"));
            m.manuallyConnectingDeviceID_.reset();
            if (!m.services_->linkConnected()) {
                m.deviceRSSI_.clear();
                m.updateState(ScannerState::waitingToStart);
            }
            m.changed();
        });
    }));
    observers_.push_back(center.addObserver(Notifications::peripheralDisconnected, [queued](const Notification&) {
        queued([](ScannerScreenModel& m) {
            consoleLine(QStringLiteral("UI: Peripheral disconnected - clearing device info"));
            m.manuallyConnectingDeviceID_.reset();
            m.deviceRSSI_.clear();
            m.updateState(ScannerState::waitingToStart);
        });
    }));
    observers_.push_back(center.addObserver(Notifications::updateBluetoothPopup, [queued](const Notification& n) {
        const auto rssi = n.userInfo.get<QString>(NotificationKeys::rssi);
        if (!rssi)
            return;
        queued([rssi = *rssi](ScannerScreenModel& m) {
            m.deviceRSSI_ = rssi;
            m.changed();
        });
    }));
}

// --- state moves ---

void ScannerScreenModel::updateState(ScannerState state)
{
    currentState_ = state;
    if (state == ScannerState::waitingToStart || state == ScannerState::scanning || state == ScannerState::connected
        || state == ScannerState::failed)
        clearCustomText();
    stopFailedStateTimer();
    if (state == ScannerState::failed) {
        const std::weak_ptr<ScannerScreenModel> weak = weak_from_this();
        failedStateTimer_ = Timer::scheduled(failedStateTimeout, false, [weak] {
            MainQueue::post([weak] {
                if (auto self = weak.lock())
                    self->handleFailedStateTimeout();
            });
        });
    }
    changed();
}

bool ScannerScreenModel::failedStateTimerRunning() const
{
    return failedStateTimer_ && failedStateTimer_->isValid();
}

void ScannerScreenModel::stopFailedStateTimer()
{
    if (failedStateTimer_)
        failedStateTimer_->invalidate();
    failedStateTimer_.reset();
}

void ScannerScreenModel::handleFailedStateTimeout()
{
    if (currentState_ != ScannerState::failed || services_->linkConnected())
        return;
    updateState(ScannerState::waitingToStart);
    retryTitle_ = startScanningTitle;
    changed();
}

std::optional<ScannerState> ScannerScreenModel::scannerState(const QString& statusText)
{
    const QString t = statusText.toLower();
    if (t.startsWith(QLatin1String("checking ")))
        return ScannerState::connectingToLast;
    if (containsAny(t, {"reconnecting to", "connecting to device"}))
        return ScannerState::connecting;
    if (t.contains(ConnectionStatusTexts::connectedToPrefix.toLower().trimmed()))
        return ScannerState::connected;
    if (equalsAny(t, {"plug in to start", "waiting to retry", "max scan attempts reached"}))
        return ScannerState::waitingToStart;
    if (t == QLatin1String("disconnected") || containsAny(t, {"device disconnected", "disconnected. retrying"}))
        return ScannerState::disconnected;
    if (containsAny(t, {"failed", "timed out", "no new voltaro found"}))
        return ScannerState::failed;
    if (t == ConnectionStatusTexts::scanning.toLower()
        || equalsAny(t, {"device not found. scanning...", "starting scan...", "retrying scan..."}))
        return ScannerState::scanning;
    return std::nullopt;
}

void ScannerScreenModel::applyConnectionStatus(const QString& text, std::optional<std::uint64_t> checkerSerial)
{
    if (checkerSerial && services_->currentCheckerSerial() != checkerSerial)
        return; // from a verification that has been replaced
    if (text.startsWith(ConnectionStatusTexts::phasePrefix)) {
        if (services_->checkerRunning() && services_->linkConnected()) {
            updateState(ScannerState::verifying);
            customStatusText_ = text;
            changed();
        }
        return;
    }
    if (currentState_ == ScannerState::connected)
        return;
    if (currentState_ == ScannerState::verifying && !checkerSerial)
        return;
    const QString lower = text.toLower();
    const QString verifyingLast = ConnectionStatusTexts::verifyingLastPrefix.toLower().section(QLatin1Char(' '), 0, 1);
    if (checkerSerial && services_->checkerRunning()
        && (lower.contains(ConnectionStatusTexts::connectingToPrefix.toLower()) || lower.contains(verifyingLast))) {
        clearCustomText();
        updateState(ScannerState::connecting);
        return;
    }
    const auto mapped = scannerState(text);
    if (!mapped) {
        if (services_->linkConnected() && services_->engineRunning() && !text.isEmpty()) {
            updateState(ScannerState::connected);
            services_->requestSignalStrength();
        } else {
            customStatusText_ = text;
            changed();
        }
        return;
    }
    updateState(*mapped);
    if (text.contains(QLatin1Char('\n')) || lower.contains(verifyingLast))
        customStatusText_ = text;
    else
        clearCustomText();
    if (*mapped == ScannerState::connected) {
        if (services_->linkConnected())
            services_->requestSignalStrength();
    } else {
        deviceRSSI_.clear();
    }
    changed();
}

void ScannerScreenModel::applyEngineLabelText(const QString& text)
{
    if (services_->linkConnected())
        return;
    if (!containsAny(text.toLower(), {"failed", "timed out", "replug"}))
        return;
    updateState(ScannerState::failed);
    customStatusText_ = text; // after the move, which cleared it
    changed();
}

void ScannerScreenModel::applyDeviceList(const std::vector<DiscoveredDevice>& devices)
{
    consoleLine(
        QStringLiteral("UI: Device list updated - %1 devices (testing: %2, testingID: %3, confirmed: %4)")
            .arg(devices.size())
            .arg(trueFalse(isActuallyTesting_), testingDeviceID_ ? deviceTag(*testingDeviceID_) : QStringLiteral("nil"))
            .arg(confirmedDeviceIDs_.size()));
    discoveredDevices_ = devices;
    if (!devices.empty() && currentState_ == ScannerState::waitingToStart)
        updateState(ScannerState::scanning);
    changed();
}

void ScannerScreenModel::applyTestFailure(std::optional<QUuid> id)
{
    isActuallyTesting_ = false;
    updateState(ScannerState::failed);
    if (!id)
        return;
    failedDeviceIDs_.insert(*id);
    confirmedDeviceIDs_.remove(*id);
    if (testingDeviceID_ == id) {
        consoleLine(QStringLiteral("UI: Clearing testingDeviceID on failure: ") + deviceTag(*id));
        testingDeviceID_.reset();
    }
    changed();
    // The card shows its failed look for a moment, then leaves the row, whatever the state by then.
    const std::weak_ptr<ScannerScreenModel> weak = weak_from_this();
    MainQueue::after(failedDeviceRemovalDelay, [weak, id = *id] {
        if (auto self = weak.lock())
            self->removeFailedDevice(id);
    });
}

void ScannerScreenModel::removeFailedDevice(const QUuid& id)
{
    std::erase_if(discoveredDevices_, [&](const DiscoveredDevice& d) { return d.id == id; });
    failedDeviceIDs_.remove(id);
    changed();
}

void ScannerScreenModel::setManuallyConnectingDeviceID(std::optional<QUuid> id)
{
    const bool toNewDevice = id && id != manuallyConnectingDeviceID_;
    manuallyConnectingDeviceID_ = id;
    if (toNewDevice) {
        clearCustomText();
        updateState(ScannerState::connecting);
    }
    changed();
}

void ScannerScreenModel::appear()
{
    if (services_->checkerRunning()) {
        updateState(ScannerState::connecting);
        return;
    }
    const bool linked = services_->linkConnected();
    if (linked && services_->engineRunning()) {
        updateState(ScannerState::connected);
        retryTitle_ = QString();
    } else if (!linked) {
        updateState(services_->scannerRunning() ? ScannerState::scanning : ScannerState::waitingToStart);
        retryTitle_ = startScanningTitle;
    } else {
        updateState(ScannerState::waitingToStart);
        retryTitle_ = rescanTitle;
    }
    changed();
}

void ScannerScreenModel::disappear()
{
    stopFailedStateTimer();
    changed();
}

// --- texts ---

QString ScannerScreenModel::currentStatusTitle() const
{
    if (currentState_ == ScannerState::verifying && customStatusText_)
        return *customStatusText_;
    if (currentState_ == ScannerState::connected && services_->linkConnected())
        return ConnectionStatusTexts::connectedToPrefix + services_->connectedDeviceDisplayName();
    if (manuallyConnectingDeviceID_)
        return QStringLiteral("Connecting...");
    if (customStatusText_ && !customStatusText_->isEmpty())
        return *customStatusText_;
    switch (currentState_) {
    case ScannerState::waitingToStart:
        return QStringLiteral("Plug in to your Voltaro to start");
    case ScannerState::connectingToLast:
        return QStringLiteral("Reconnecting to your last device...");
    case ScannerState::scanning:
        return QStringLiteral("Scanning the airwaves...");
    case ScannerState::connecting:
        return QStringLiteral("Connecting...");
    case ScannerState::verifying:
        return QStringLiteral("Verifying device...");
    case ScannerState::testing:
        return isActuallyTesting_ ? QStringLiteral("Verifying physical connection...")
                                  : QStringLiteral("Connecting...");
    case ScannerState::connected:
        return QStringLiteral("Connection established");
    case ScannerState::disconnected:
        return QStringLiteral("Connection lost");
    case ScannerState::failed:
        return QStringLiteral("Connection failed");
    }
    return {};
}

QString ScannerScreenModel::currentStatusSubtitle() const
{
    if (currentState_ == ScannerState::verifying)
        return QStringLiteral("Checking the physical power connection");
    if (currentState_ == ScannerState::scanning)
        return discoveredDevices_.empty() ? QStringLiteral("Looking for nearby Voltaro devices")
                                          : QStringLiteral("Voltaro detected; preparing to connect");
    if (manuallyConnectingDeviceID_)
        return QStringLiteral("Establishing Bluetooth connection");
    switch (currentState_) {
    case ScannerState::waitingToStart:
        return QStringLiteral("Click 'Start Scanning' to begin device discovery");
    case ScannerState::connectingToLast:
        return QStringLiteral("Attempting to reconnect to your last device");
    case ScannerState::connecting:
        return QStringLiteral("Establishing Bluetooth connection");
    case ScannerState::testing:
        return isActuallyTesting_ ? QStringLiteral("Testing communication and functionality")
                                  : QStringLiteral("Preparing device connection");
    case ScannerState::connected:
        if (!deviceRSSI_.isEmpty())
            return QStringLiteral("Signal strength: ") + deviceRSSI_;
        // The platform may not read a connected dongle's strength: the last advertisement's
        // reading stands in, named as what it is.
        if (const auto advertised = services_->lastAdvertisedSignalStrength())
            return QStringLiteral("Signal strength: %1 dBm (last advertisement)").arg(*advertised);
        return QStringLiteral("Device ready for control");
    case ScannerState::disconnected:
        return QStringLiteral("Connection lost - check device power and proximity");
    case ScannerState::failed:
        return QStringLiteral("Connection failed - try moving closer to device");
    case ScannerState::scanning:
    case ScannerState::verifying:
        break;
    }
    return {};
}

QString ScannerScreenModel::connectedDeviceIconName() const
{
    consoleLine(QStringLiteral("BLEScannerView: Getting connected device icon"));
    const QString name = services_->connectedDeviceIconName();
    consoleLine(QStringLiteral("BLEScannerView: Connected device icon: ") + name);
    return name;
}

// --- actions ---

bool ScannerScreenModel::isConnectionActive() const
{
    return services_->linkConnected()
        && (services_->engineRunning() || services_->checkerRunning() || manuallyConnectingDeviceID_.has_value());
}

bool ScannerScreenModel::showsRetryTitle() const
{
    switch (currentState_) {
    case ScannerState::waitingToStart:
    case ScannerState::disconnected:
    case ScannerState::failed:
        return true;
    case ScannerState::connected:
        return services_->linkConnected() && !services_->engineRunning();
    default:
        return false;
    }
}

QString ScannerScreenModel::startButtonTitle() const
{
    // The retry title is emptied while connected; a link that drops with the screen on view would
    // leave the button without a title until the next appearance.
    return showsRetryTitle() && !retryTitle_.isEmpty() ? retryTitle_ : startScanningTitle;
}

ScannerScreenModel::ActionArea ScannerScreenModel::actionArea() const
{
    if (isConnectionActive() && !services_->checkerRunning())
        return ActionArea::disconnect;
    if (isBusy(currentState_))
        return ActionArea::cancel;
    if (discoveredDevices_.empty())
        return ActionArea::idleButtons;
    return ActionArea::none;
}

void ScannerScreenModel::start()
{
    if (services_->linkConnected() && services_->engineRunning())
        return; // a running control engine is never restarted from here
    updateState(ScannerState::connecting);
    if (services_->hasLinkPeripheral())
        services_->cancelLinkAttempt(QStringLiteral("btnRetryAction"));
    discoveredDevices_.clear();
    testingDeviceID_.reset();
    services_->clearDiscoveredLists();
    changed();
    services_->startConnectionFlow(QStringLiteral("Manual retry button"), true);
}

void ScannerScreenModel::cancelFlow()
{
    services_->cancelConnectionFlow();
    updateState(ScannerState::waitingToStart);
}

void ScannerScreenModel::cancelAndClear()
{
    discoveredDevices_.clear();
    updateState(ScannerState::waitingToStart);
    services_->cancelConnectionFlow();
}

void ScannerScreenModel::disconnect()
{
    consoleLine(QStringLiteral("BLEScannerView: User requested disconnect"));
    if (services_->engineRunning()) {
        NotificationCenter::shared().post(Notifications::userRequestedDisconnection);
    } else {
        services_->setIntentionalDisconnect();
        if (services_->hasLinkPeripheral())
            services_->cancelLinkAttempt(QStringLiteral("user_requested_disconnect"));
    }
    deviceRSSI_.clear();
    updateState(ScannerState::waitingToStart);
}

void ScannerScreenModel::tryOfflineMode()
{
    UserDefaults::standard().set(offlineModeRequestKey, true);
    NotificationCenter::shared().post(Notifications::switchTabBarIndex, UserInfo {{NotificationKeys::index, 1}});
}

void ScannerScreenModel::openManualConnection()
{
    showManualPopup_ = true;
    changed();
}

void ScannerScreenModel::openKnownDevices()
{
    showKnownDevicesManagement_ = true;
    changed();
}

void ScannerScreenModel::closeManualConnection()
{
    showManualPopup_ = false;
    changed();
}

void ScannerScreenModel::closeKnownDevices()
{
    showKnownDevicesManagement_ = false;
    changed();
}

void ScannerScreenModel::requestManualScan()
{
    manuallyConnectingDeviceID_.reset();
    changed();
    NotificationCenter::shared().post(QStringLiteral("startManualScan"));
}

// --- the device area ---

bool ScannerScreenModel::showsNoDevicesPanel() const
{
    if (isActuallyTesting_ || manuallyConnectingDeviceID_ || !confirmedDeviceIDs_.isEmpty()
        || services_->linkConnected() || !UserDefaults::standard().boolForKey(dontShowAdvertisingKey))
        return false;
    return currentState_ == ScannerState::waitingToStart
        || (currentState_ == ScannerState::failed && discoveredDevices_.empty());
}

ScannerScreenModel::DeviceArea ScannerScreenModel::deviceArea() const
{
    if (!discoveredDevices_.empty() && !services_->linkConnected())
        return DeviceArea::cards;
    if (showsNoDevicesPanel())
        return DeviceArea::noDevicesPanel;
    return DeviceArea::nothing;
}

bool ScannerScreenModel::showsFailedPanel() const
{
    return deviceArea() == DeviceArea::cards && currentState_ == ScannerState::failed;
}

QString ScannerScreenModel::displayName(const DiscoveredDevice& device) const
{
    const auto count = std::count_if(discoveredDevices_.begin(), discoveredDevices_.end(),
        [&](const DiscoveredDevice& d) { return d.name == device.name; });
    if (count < 2)
        return device.name;
    return device.name + QLatin1Char(' ') + upperId(device.id).right(3);
}

std::vector<DiscoveredDevice> ScannerScreenModel::visibleDevices() const
{
    if (!manuallyConnectingDeviceID_)
        return discoveredDevices_;
    std::vector<DiscoveredDevice> visible;
    std::copy_if(discoveredDevices_.begin(), discoveredDevices_.end(), std::back_inserter(visible),
        [&](const DiscoveredDevice& d) { return d.id == *manuallyConnectingDeviceID_; });
    return visible;
}

void ScannerScreenModel::handleCardTap(const DiscoveredDevice& device)
{
    if (services_->linkConnected())
        return;
    if (manuallyConnectingDeviceID_)
        return; // a second tap never starts a second connection
    setManuallyConnectingDeviceID(device.id);
    services_->connectToDeviceManually(device.peripheral, device.name);
}

// --- arrangement ---

ScannerScreenModel::Arrangement ScannerScreenModel::arrangement(bool isWideLayout) const
{
    if (isWideLayout)
        return Arrangement::wide;
    if (!discoveredDevices_.empty() && !services_->linkConnected())
        return Arrangement::picking;
    return Arrangement::status;
}

bool ScannerScreenModel::showsAdvertisingSection() const
{
    return discoveredDevices_.empty()
        && (currentState_ == ScannerState::waitingToStart || currentState_ == ScannerState::failed)
        && !UserDefaults::standard().boolForKey(dontShowAdvertisingKey);
}

double ScannerScreenModel::heightBandScale(double screenHeight)
{
    if (screenHeight < 750)
        return 0.6;
    if (screenHeight < 850)
        return 0.8;
    return 1.0;
}

} // namespace voltaro
