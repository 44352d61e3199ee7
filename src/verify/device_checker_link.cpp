#include "battery/battery_manager.h"
#include "ble/ble_manager.h"
#include "common/dongle_cut.h"
#include "common/last_stat_reading.h"
#include "common/notification_names.h"
#include "common/settings_store.h"
#include "common/voltaro_logger.h"
#include "platform/format/text_format.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/main_queue.h"
#include "verify/left_test_cuts.h"
#include "verify/voltaro_device_checker.h"

namespace voltaro {

void VoltaroDeviceChecker::handleBLEConnected(const Notification& notification)
{
    if (!isRunning_)
        return;
    const auto* peripheral = std::any_cast<std::shared_ptr<BlePeripheral>>(&notification.object);
    if (!currentDevice_ || !peripheral || !*peripheral || (*peripheral)->identifier() != currentDevice_->uuid)
        return;
    if (isConnectionEstablished_)
        return;

    if (currentTestingPhase_ > 0) {
        // The link came back in the middle of the test: start it over.
        invalidateAllTimers();
        currentTestingPhase_ = 0;
        powerSequenceTracker_ = {};
        pdVoltageVerificationPhase_.reset();
        pdVerificationWindow_.reset();
        batteryStateChangesDetected_.clear();
        lastKnownChargingState_ = freshChargingState();
    }
    bufferedProofUnavailable_ = false;
    isConnectionEstablished_ = true;
    if (auto timer = std::exchange(connectionTimeoutTimer_, nullptr))
        timer->invalidate();
    if (puttingRight_) {
        beginPutRight(*currentDevice_);
        return;
    }

    if (!isConnectionConfirmed_) {
        UserInfo info;
        info.set(NotificationKeys::statusText, QStringLiteral("Connected. Testing device..."));
        NotificationCenter::shared().post(Notifications::controlViewConnectionStatusUpdate, info);
    }
    const auto keepAlive = shared_from_this();
    const VoltaroDeviceScanResult device = *currentDevice_;
    if (auto delegate = delegate_.lock())
        delegate->onDeviceConnected(device);
    if (!isRunning_) // torn down by the delegate
        return;

    if (savedDeviceOptOutApplies()) {
        confirmConnection(false, true);
        return;
    }
    if (allowsSavedDeviceOptOut_) {
        const auto& linked = bleManager_->blePeripheral.get();
        if (linked && linked->identifier() == device.uuid && bleManager_->isBLEConnected.get()
            && bleManager_->messageSender && savedRecordSkipsDeviceCheck(device.uuid)) {
            confirmConnection(false, true);
            return;
        }
    }

    if (const auto& sender = bleManager_->messageSender)
        sender->delegate = weak_from_this();
    else
        VoltaroLogger::error(QStringLiteral("VoltaroDeviceChecker: BLEMessageSender is nil!"), LogCategory::scanner);

    UserInfo started;
    started.set(NotificationKeys::deviceID, device.uuid);
    NotificationCenter::shared().post(Notifications::deviceTestingStarted, started);

    if (!device.peripheral || !device.peripheral->services())
        log(QStringLiteral("No services discovered yet, cannot determine if PD device"));
    // A dongle with a PIN answers nothing else until it has the PIN on this link: without it every
    // test command would fail and a known, protected dongle could never be confirmed again. The PIN
    // goes only to the dongle it was stored for; any other candidate is tested without one.
    if (const SavedDevice* saved = savedDevice(device.uuid); saved && saved->pin && !saved->pin->isEmpty()) {
        log(QStringLiteral("Saved PIN found - authenticating before the test"));
        queueCommand(QStringLiteral("AT+PINC") + *saved->pin);
    }
    const bool powerDelivery = isPowerDeliveryDongle();
    // The dongle's own settings that the test changes, its timer plan among them, read before the
    // first change so that a dongle that is let go gets them back. A link that comes back during the test finds them
    // changed already: they are read once per candidate.
    if (!changes_.settingsRead && bleManager_->messageSender) {
        changes_.settingsRead = true;
        changes_.awaitingPauseMode = true;
        queueCommand(QStringLiteral("AT+AAUT?"));
        if (powerDelivery) {
            changes_.awaitingFiveVoltHold = true;
            const auto left = LeftTestCuts::find(device.uuid);
            changes_.fiveVoltHoldLeftBefore = left && left->fiveVoltHold;
            changes_.awaitingPowerLevel = true;
            queueCommand(QStringLiteral("AT+VOLT?"));
            queueCommand(QStringLiteral("AT+PDMO?"));
        }
        askTimerPlan();
    }
    queueCommand(QStringLiteral("AT+AAUT0"));
    if (powerDelivery) {
        queueCommand(QStringLiteral("AT+CAPA?"));
        releaseStaleChargeDeadline(10);
    }

    const bool charging = freshChargingState();
    if (charging != lastKnownChargingState_) {
        batteryStateChangesDetected_.push_back(charging);
        lastKnownChargingState_ = charging;
    }
    startTestingPhase(charging ? 2 : 1);
}

bool VoltaroDeviceChecker::savedRecordSkipsDeviceCheck(const QUuid& uuid) const
{
    const SavedDevice* saved = savedDevice(uuid);
    return saved && saved->skipsDeviceCheck;
}

void VoltaroDeviceChecker::onReceive(const QString& text, const QString& /*origin*/)
{
    noteTestSetting(text);
    if (puttingRight_) {
        if (isConnectionEstablished_ && !changes_.awaitingFiveVoltHold && !changes_.awaitingOffSeconds
            && !changes_.awaitingOnSeconds && !changes_.awaitingTimerMode && changes_.settingsRead)
            finishPutRight();
        return;
    }
    if (cutArmingUnanswered_ && text.startsWith(QStringLiteral("OK+PWMT:2"))) {
        cutArmingUnanswered_ = false; // the dongle took the test cut's off-timer
    } else if (cutArmingUnanswered_ && text.startsWith(QStringLiteral("OK+PIO2:"))) {
        cutArmingUnanswered_ = false;
        // The output is on with the timer not taken: a dongle without the off-timer is cut by its
        // output command, and the switch counts from it.
        if (text.startsWith(QStringLiteral("OK+PIO2:1")) && powerCutOutstanding_ && currentTestingPhase_ == 2) {
            log(QStringLiteral(
                "The output stayed on at the arming of the test cut's off-timer: cutting it with AT+PIO20"));
            awaitSwitch({QStringLiteral("AT+PIO20")});
            queueCommand(QStringLiteral("AT+PIO20"));
        }
        return;
    }
    if (text.contains(QStringLiteral("OK+PIO2:1")))
        outputOnAnswered_ = true;
    if (currentTestingPhase_ == 0) {
        if (text.contains(QStringLiteral("OK+AAUT:0")))
            queueCommand(QStringLiteral("AT+PIO30"));
        else if (text.contains(QStringLiteral("OK+PIO3:0")))
            beginPhaseTesting();
    }
    if (!text.startsWith(QStringLiteral("OK+STAT:")))
        return;
    const QStringList pieces = text.mid(8).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (pieces.size() < 2)
        return;
    bool ampsOk = false;
    bool voltsOk = false;
    const double amps = pieces[0].toDouble(&ampsOk);
    const double volts = pieces[1].toDouble(&voltsOk);
    if (!ampsOk || !voltsOk)
        return;
    LastStatReading::shared().update(amps, volts, amps * volts);
}

void VoltaroDeviceChecker::onMessageSent(const QString& text)
{
    log(QStringLiteral("Sent ") + text);
    if (!switchWrittenAt_ && awaitedSwitch_.contains(text))
        switchWrittenAt_ = Clock::uptime();
    // Only a dongle that did not report its timer may take none: its answers from here tell.
    if (text == QLatin1String(kCutArming) && powerCutOutstanding_ && currentTestingPhase_ == 2)
        cutArmingUnanswered_ = !changes_.timerModeBefore.has_value();
    if (currentTestingPhase_ == 1 && text == QLatin1String("AT+PIO21"))
        outputOnWrittenAt_ = Clock::uptime();
}

void VoltaroDeviceChecker::onConnectionFailed()
{
    log(QStringLiteral("BLE connection failed"));
}

void VoltaroDeviceChecker::handleBLEDisconnected()
{
    // A visit waits for its own link: a link that another one supersedes says nothing of it, and
    // the connection's time-out covers a dongle that never answers.
    if (puttingRight_ && !isConnectionEstablished_)
        return;
    ++testingGeneration_;
    isConnectionEstablished_ = false;
    invalidateAllTimers();
    if (const auto& sender = bleManager_->messageSender)
        sender->clearQueue();

    if (puttingRight_) {
        // Left for another time; the candidates under test come first.
        log(QStringLiteral("The link went before the dongle was put right - on to the candidates"));
        tryNextDevice();
        return;
    }
    if (currentTestingPhase_ == 0 && !freshChargingState()) {
        updateUIStatus(QStringLiteral("Plug in to start scanning"));
        reportNoMoreDevices();
        return;
    }

    updateUIStatus(QStringLiteral("Connection lost, retrying..."));
    const std::optional<QUuid> uuid = currentDevice_ ? std::optional(currentDevice_->uuid) : std::nullopt;
    const int generation = testingGeneration_;
    std::weak_ptr<VoltaroDeviceChecker> weak = weak_from_this();
    MainQueue::after(reconnectDelay, [weak, uuid, generation]() {
        auto self = weak.lock();
        if (!self || !self->isRunning_ || self->isConnectionEstablished_)
            return;
        const std::optional<QUuid> current
            = self->currentDevice_ ? std::optional(self->currentDevice_->uuid) : std::nullopt;
        if (current != uuid || self->testingGeneration_ != generation)
            return;
        if (self->currentTestingPhase_ > 0 || self->freshChargingState()) {
            self->attemptConnection();
            return;
        }
        self->updateUIStatus(QStringLiteral("Plug in to start scanning"));
        self->reportNoMoreDevices();
    });
}

void VoltaroDeviceChecker::clearCurrentDeviceTestingState(bool success)
{
    if (!currentDevice_ || puttingRight_) // a visit to put a dongle right is no test
        return;
    UserInfo info;
    info.set(NotificationKeys::deviceID, currentDevice_->uuid);
    info.set(NotificationKeys::success, success);
    NotificationCenter::shared().post(Notifications::deviceTestingEnded, info);
    log(QStringLiteral("Testing ended for ") + currentDevice_->name.value_or(QStringLiteral("Unknown"))
        + QStringLiteral(" (success: ") + swiftDescription(success) + QStringLiteral(")"));
}

// The dongle's timer plan, asked for before a test changes it or a visit puts an earlier test's
// right: each answer is awaited.
void VoltaroDeviceChecker::askTimerPlan()
{
    changes_.awaitingOffSeconds = true;
    changes_.awaitingOnSeconds = true;
    changes_.awaitingTimerMode = true;
    queueCommand(QStringLiteral("AT+TMOF?"));
    queueCommand(QStringLiteral("AT+TMON?"));
    queueCommand(QStringLiteral("AT+PWMT?"));
}

} // namespace voltaro
