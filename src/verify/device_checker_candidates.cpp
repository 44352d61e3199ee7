#include "battery/battery_manager.h"
#include "ble/ble_manager.h"
#include "common/charge_path_memory.h"
#include "common/connection_status_texts.h"
#include "common/notification_names.h"
#include "common/settings_store.h"
#include "platform/format/text_format.h"
#include "platform/runtime/main_queue.h"
#include "verify/device_checker_link_drop.h"
#include "verify/left_test_cuts.h"
#include "verify/voltaro_device_checker.h"

#include <algorithm>

namespace voltaro {

namespace {

QString displayName(const VoltaroDeviceScanResult& device, const QString& fallback)
{
    return device.name.value_or(fallback);
}

} // namespace

void VoltaroDeviceChecker::sortDevicesAndStartTesting()
{
    startBackgroundTask();
    if (scanResults_.empty()) {
        log(QStringLiteral("No devices to check"));
        reportNoMoreDevices();
        return;
    }
    if (scanResults_.size() > 1)
        std::stable_sort(scanResults_.begin(), scanResults_.end(),
            [](const VoltaroDeviceScanResult& a, const VoltaroDeviceScanResult& b) { return a.rssi > b.rssi; });

    if (const std::optional<QUuid> remembered = SettingsStore::shared().lastDongle()) {
        const auto it = std::find_if(scanResults_.begin(), scanResults_.end(),
            [&](const VoltaroDeviceScanResult& candidate) { return candidate.uuid == remembered; });
        if (it != scanResults_.end()) {
            std::rotate(scanResults_.begin(), it, it + 1);
            log(QStringLiteral("Moved last device to front"));
        }
    }
    collectPutRightVisits();
    tryNextDevice();
}

// A dongle that an earlier test cut may have been left in is put right as soon as it is reached: the
// first candidate's own test does it, any other is visited before the test, which may confirm
// another dongle and end the run before it would be tested.
void VoltaroDeviceChecker::collectPutRightVisits()
{
    putRightVisits_.clear();
    for (std::size_t i = 1; i < scanResults_.size(); ++i)
        if (scanResults_[i].peripheral && LeftTestCuts::contains(scanResults_[i].uuid))
            putRightVisits_.push_back(scanResults_[i]);
    if (!putRightVisits_.empty())
        log(QStringLiteral("%1 dongle(s) may still hold an earlier test cut - putting them right first")
                .arg(putRightVisits_.size()));
}

void VoltaroDeviceChecker::beginPutRight(const VoltaroDeviceScanResult& device)
{
    const auto& sender = bleManager_->messageSender;
    if (!sender) {
        tryNextDevice();
        return;
    }
    log(QStringLiteral("Putting '%1' right: reading what is left of an earlier test cut")
            .arg(displayName(device, QStringLiteral("Unknown"))));
    sender->delegate = weak_from_this();
    if (const SavedDevice* saved = savedDevice(device.uuid); saved && saved->pin && !saved->pin->isEmpty())
        queueCommand(QStringLiteral("AT+PINC") + *saved->pin);
    changes_.settingsRead = true;
    if (isPowerDeliveryDongle()) {
        const auto left = LeftTestCuts::find(device.uuid);
        changes_.fiveVoltHoldLeftBefore = left && left->fiveVoltHold;
        changes_.awaitingFiveVoltHold = true;
        queueCommand(QStringLiteral("AT+VOLT?"));
    }
    askTimerPlan();
    // A dongle that does not answer (one that asks for a PIN not stored here) is left for another time.
    const int generation = testingGeneration_;
    std::weak_ptr<VoltaroDeviceChecker> weak = weak_from_this();
    phaseTimeoutTimer_ = Timer::scheduled(putRightAnswerDeadline, false, [weak, generation]() {
        auto self = weak.lock();
        if (!self || !self->isRunning_ || !self->puttingRight_ || self->testingGeneration_ != generation)
            return;
        log(QStringLiteral("The dongle did not say what is left of the earlier test cut - on to the candidates"));
        self->phaseTimeoutTimer_.reset();
        self->tryNextDevice();
    });
}

// What the answers show of an earlier test cut goes: its 5 V hold, and its timer (cleared once the
// output is on). A dongle that runs a plan of its own keeps it, and its output as that plan has it.
void VoltaroDeviceChecker::finishPutRight()
{
    if (!currentDevice_)
        return;
    if (auto timer = std::exchange(phaseTimeoutTimer_, nullptr))
        timer->invalidate();
    const bool ownPlanRuns = !changes_.testCutTimerBefore && changes_.timerModeBefore.value_or(0) != 0;
    powerCutOutstanding_ = !ownPlanRuns;
    if (restoreCommands().isEmpty()) {
        log(QStringLiteral("'%1' holds nothing of an earlier test cut")
                .arg(displayName(*currentDevice_, QStringLiteral("Unknown"))));
        LeftTestCuts::forget(currentDevice_->uuid);
    }
    tryNextDevice();
}

void VoltaroDeviceChecker::forgetLeftTestCutOnceAcknowledged(PendingLinkDrop& pending, const QStringList& commands)
{
    if (!currentDevice_ || !LeftTestCuts::contains(currentDevice_->uuid))
        return;
    struct Awaited {
        bool hold = false;
        bool output = false;
        bool timer = false;
    };
    auto awaited = std::make_shared<Awaited>();
    awaited->hold = commands.contains(QStringLiteral("AT+VOLT0"));
    awaited->output = commands.contains(QStringLiteral("AT+PIO21"));
    awaited->timer = !pending.timerCommands.isEmpty();
    // Nothing of a test cut is put back here: what an earlier one left waits for another time.
    if (!awaited->hold && !awaited->output)
        return;
    const QUuid id = currentDevice_->uuid;
    const QString name = displayName(*currentDevice_, QStringLiteral("the dongle"));
    pending.acknowledgementObserver = NotificationCenter::shared().addObserver(
        Notifications::newMessageNotificationKey, [awaited, id, name](const Notification& notification) {
            const QString text
                = notification.userInfo.get<QString>(NotificationKeys::message).value_or(QString()).trimmed();
            if (text.startsWith(QLatin1String("OK+VOLT:0")))
                awaited->hold = false;
            else if (text.startsWith(QLatin1String("OK+PIO2:1")))
                awaited->output = false;
            else if (!awaited->output && text.startsWith(QLatin1String("OK+PWMT:")))
                awaited->timer = false;
            else
                return;
            if (awaited->hold || awaited->output || awaited->timer || !LeftTestCuts::contains(id))
                return;
            LeftTestCuts::forget(id);
            log(QStringLiteral("'%1' took what puts the test cut back: nothing of it is left").arg(name));
        });
}

void VoltaroDeviceChecker::tryNextDevice()
{
    if (isConnectionConfirmed_) {
        log(QStringLiteral("Connection already confirmed"));
        return;
    }
    log(QStringLiteral("Starting clean transition to next device"));
    invalidateAllTimers();
    const bool restored = restorePowerIfCut(QStringLiteral("tryNextDevice"));
    clearDeviceState();

    std::weak_ptr<VoltaroDeviceChecker> weak = weak_from_this();
    auto proceedAfter = [weak](double pause) {
        MainQueue::after(pause, [weak]() {
            if (auto self = weak.lock())
                self->proceedToNextDevice();
        });
    };
    if (!currentDevice_ || !currentDevice_->peripheral) {
        proceedAfter(nextCandidatePause);
        return;
    }
    // After a restore the link goes 0.6 s after the "AT+PIO21" was written and the next candidate
    // follows the usual pause later, so that its connection cannot supersede the restore.
    if (restored)
        log(QStringLiteral("Dropping the link once the dongle has its settings back"));
    dropCandidateLink(currentDevice_->peripheral, QStringLiteral("deviceChecker_tryNextDevice"),
        [proceedAfter]() { proceedAfter(nextCandidatePause); });
}

void VoltaroDeviceChecker::proceedToNextDevice()
{
    if (isConnectionConfirmed_)
        return;
    if (scanResults_.empty()) {
        log(QStringLiteral("No more devices to try"));
        updateUIStatus(QStringLiteral("No more devices to try"));
        clearCurrentDeviceTestingState(false);
        reportNoMoreDevices();
        return;
    }
    puttingRight_ = !putRightVisits_.empty();
    if (puttingRight_) {
        currentDevice_ = putRightVisits_.front();
        putRightVisits_.erase(putRightVisits_.begin());
    } else {
        currentDevice_ = scanResults_.front();
        scanResults_.erase(scanResults_.begin());
    }
    changes_ = {};
    voidedCycles_ = 0;
    lateAnswerSeen_ = false;
    outputOnWrittenAt_.reset();
    outputOnAnswered_ = false;
    cutArmingUnanswered_ = false;
    cutOffTimerArmed_ = false;
    leaveTimerCleared_ = false;
    awaitSwitch({});

    initialBatteryState_ = freshChargingState();
    lastKnownChargingState_ = initialBatteryState_;
    batteryStateChangesDetected_.clear();
    batteryManager_->deviceTestingMode = true;
    if (puttingRight_) {
        log(QStringLiteral("Visiting device: %1 (%2) to put it right")
                .arg(displayName(*currentDevice_, QStringLiteral("Unknown")), uuidText(currentDevice_->uuid)));
        registerNotifications();
        attemptConnection();
        return;
    }
    log(QStringLiteral("Testing device: %1 (%2), initial battery state: %3")
            .arg(displayName(*currentDevice_, QStringLiteral("Unknown")), uuidText(currentDevice_->uuid),
                swiftDescription(initialBatteryState_)));
    NotificationCenter::shared().post(Notifications::scannerDidStartVerification);
    registerNotifications();
    attemptConnection();
}

void VoltaroDeviceChecker::attemptConnection()
{
    if (!currentDevice_)
        return;
    log(QStringLiteral("Attempting connection to ") + uuidText(currentDevice_->uuid));
    const QString name = displayName(*currentDevice_, QStringLiteral("Device"));
    updateUIStatus(origin_.contains(knownDeviceVerificationMarker)
            ? ConnectionStatusTexts::verifyingLastPrefix + name
            : ConnectionStatusTexts::connectingToPrefix + name + QStringLiteral("..."));
    connectToDevice(currentDevice_->uuid);
}

void VoltaroDeviceChecker::connectToDevice(const QUuid& /*uuid*/)
{
    if (!currentDevice_)
        return;
    const auto peripheral = currentDevice_->peripheral;
    log(QStringLiteral("Connecting to peripheral: ")
        + (peripheral ? peripheral->description() : QStringLiteral("nil")));
    isConnectionEstablished_ = false;
    if (auto timer = std::exchange(connectionTimeoutTimer_, nullptr))
        timer->invalidate();

    const bool knownDevice = origin_.contains(knownDeviceVerificationMarker);
    const double timeout = knownDevice ? knownDeviceConnectionTimeout : scannedDeviceConnectionTimeout;
    const QString label = knownDevice ? QStringLiteral("phantom device") : QStringLiteral("scanned device");
    std::weak_ptr<VoltaroDeviceChecker> weak = weak_from_this();
    connectionTimeoutTimer_ = Timer::scheduled(timeout, false, [weak, timeout, label]() {
        log(formatC("Connection timeout after %.0fs - ", timeout) + label + QStringLiteral(" not responding"));
        if (auto self = weak.lock()) {
            self->connectionTimeoutTimer_.reset(); // the attempt is over; no connection is pending now
            self->handleConnectionTimeout();
        }
    });
    if (peripheral)
        bleManager_->connectToPeripheral(peripheral);
}

void VoltaroDeviceChecker::handleConnectionTimeout()
{
    if (!currentDevice_)
        return;
    if (isConnectionEstablished_) {
        log(QStringLiteral("Connection timeout fired but connection already established - ignoring"));
        return;
    }
    if (currentDevice_->peripheral)
        bleManager_->cancelConnectionAttempt(currentDevice_->peripheral, QStringLiteral("deviceChecker_timeout"));
    log(QStringLiteral("Connection timeout"));
    UserInfo info;
    info.set(NotificationKeys::statusText, ConnectionStatusTexts::deviceConnectionFailed);
    NotificationCenter::shared().post(Notifications::controlViewConnectionStatusUpdate, info);

    if (!scanResults_.empty()) {
        log(QStringLiteral("Connection timeout - advancing to next candidate (%1 left)").arg(scanResults_.size()));
        tryNextDevice();
        return;
    }
    const auto keepAlive = shared_from_this();
    const auto device = *currentDevice_;
    if (auto delegate = delegate_.lock())
        delegate->onDeviceConnectionTimeout(device);
}

bool VoltaroDeviceChecker::restorePowerIfCut(const QString& reason)
{
    if (!currentDevice_ || !currentDevice_->peripheral
        || currentDevice_->peripheral->state() != BlePeripheralState::connected)
        return false;
    const QStringList commands = restoreCommands();
    if (commands.isEmpty())
        return false;
    log(QStringLiteral("Restoring power before dropping the link (") + reason + QStringLiteral("): ")
        + commands.join(QStringLiteral(", ")));

    auto pending = std::make_shared<PendingLinkDrop>();
    pending->ble = bleManager_;
    pending->peripheral = currentDevice_->peripheral;
    pending->generation = bleManager_->connectionGeneration;
    pending->unwritten = static_cast<int>(commands.size());
    pendingLinkDrop_ = pending;
    // The timer goes back once the dongle has answered the output-on, so that clearing it cannot
    // leave the output off and a dongle that ends its timer on an output command keeps the plan,
    // and before the link goes.
    const QStringList timerCommands = timerRestoreCommands();
    cutOffTimerArmed_ = false;
    changes_.outputSwitched = false;
    changes_.testCutTimerBefore = false;
    if (const auto& sender = bleManager_->messageSender) {
        const QUuid id = currentDevice_->peripheral->identifier();
        std::weak_ptr<BLEManager> weakBle = bleManager_;
        std::weak_ptr<PendingLinkDrop> weakPending = pending;
        // Only for this dongle's link: once it is gone the commands are stale and the drop need not wait.
        auto stillLinked = [weakBle, id, weakPending]() {
            auto ble = weakBle.lock();
            const bool linked = ble && ble->isPeripheralConnected() && ble->blePeripheral.get()->identifier() == id;
            if (!linked)
                if (auto pending = weakPending.lock())
                    MainQueue::post([pending]() { pending->restoreCannotBeWritten(); });
            return linked;
        };
        pending->stillLinked = stillLinked;
        if (!timerCommands.isEmpty())
            pending->restoreTimerOnceOutputOn(timerCommands);
        forgetLeftTestCutOnceAcknowledged(*pending, commands);
        if (leaveTimerCleared_) {
            // The clear waits for the dongle's answer to this output-on: a timer cleared while the
            // output is still off (an off-window running, the output-on lost) would leave it off for
            // good. A dongle slow to answer is waited for longer than a put-back, so that the clear
            // is not lost to the link's drop.
            pending->deadline = std::max(pending->deadline, VoltaroDeviceChecker::letGoClearDeadline);
            const QString name = displayName(*currentDevice_, QStringLiteral("the dongle"));
            // Nothing of ours is left to hold the output off once the clear is out.
            pending->afterTimerWritten = [name] {
                ChargePathMemory::forgetTimerPlan(QStringLiteral("the dongle was left passing power with no timer"));
                ChargePathMemory::clear(QStringLiteral("the dongle was left passing power with no timer"));
                log(QStringLiteral("'%1' took the let-go: output on, no timer").arg(name));
            };
            pending->afterTimerLost = [name] {
                log(QStringLiteral("'%1' was not let go of in full: the link went before its timer's clearing was "
                                   "written, and a timer of an earlier plan may still run")
                        .arg(name));
            };
        }
        sender->enqueueMessages(commands, stillLinked, [pending](const QString& text) { pending->noteWritten(text); });
    } else {
        pending->restoreLost = true; // nothing to wait for
    }
    powerCutOutstanding_ = false;
    changes_.pauseModeSet = false;
    changes_.fiveVoltHoldSet = false;
    changes_.powerLevelSet.reset();
    return true;
}

void VoltaroDeviceChecker::putBackBeforeQuitting()
{
    if (isConnectionConfirmed_ || !currentDevice_ || !currentDevice_->peripheral
        || currentDevice_->peripheral->state() != BlePeripheralState::connected)
        return;
    // Nobody watches from here: what the test still had queued (its cut, its timer) would come after
    // the put-back and is dropped, and no timer of the test or of an earlier plan stays to switch the
    // output off later. The output goes on before the timer is cleared; without the paced queue's
    // wait for the dongle's answer, the clear follows at once.
    if (const auto& sender = bleManager_->messageSender)
        sender->clearQueue();
    QStringList commands = putBackWithNobodyWatching();
    if (!timerRestoreCommands().isEmpty())
        commands << QStringLiteral("AT+PWMT0");
    if (commands.isEmpty())
        return;
    log(QStringLiteral("Quitting - putting back what the test changed: ") + commands.join(QStringLiteral(", ")));
    for (const QString& command : commands)
        bleManager_->writeValue(command);
    forgetChanges();
}

bool VoltaroDeviceChecker::armPlanBeforeSleep(const QUuid& dongle, const QStringList& plan)
{
    if (plan.isEmpty() || isConnectionConfirmed_ || !currentDevice_ || currentDevice_->uuid != dongle
        || !currentDevice_->peripheral || currentDevice_->peripheral->state() != BlePeripheralState::connected)
        return false;
    // The plan takes the place of the candidate's own timer, so only the output goes back before it;
    // what the test still had queued would come after it and is dropped.
    const QStringList commands = putBackWithNobodyWatching() + plan;
    if (const auto& sender = bleManager_->messageSender)
        sender->clearQueue();
    log(QStringLiteral("The computer goes to sleep - putting back what the test changed and arming the sleep's "
                       "plan: ")
        + commands.join(QStringLiteral(", ")));
    for (const QString& command : commands)
        bleManager_->writeValue(command);
    forgetChanges();
    // Until the wake the test changes nothing more: a switch of it would end the plan.
    heldForSleep_ = true;
    return true;
}

// What the test changed, for a dongle nobody will watch: a 5 V hold the test put on goes whatever was
// there before it, as the power the dongle gives back later has to charge the laptop.
QStringList VoltaroDeviceChecker::putBackWithNobodyWatching() const
{
    QStringList commands = restoreCommands();
    if (changes_.fiveVoltHoldSet && !commands.contains(QStringLiteral("AT+VOLT0"))) {
        const qsizetype on = commands.indexOf(QStringLiteral("AT+PIO21"));
        commands.insert(on < 0 ? commands.size() : on, QStringLiteral("AT+VOLT0"));
    }
    return commands;
}

void VoltaroDeviceChecker::resumeAfterSleep()
{
    heldForSleep_ = false;
}

void VoltaroDeviceChecker::forgetChanges()
{
    powerCutOutstanding_ = false;
    cutOffTimerArmed_ = false;
    changes_.outputSwitched = false;
    changes_.testCutTimerBefore = false;
    changes_.pauseModeSet = false;
    changes_.fiveVoltHoldSet = false;
    changes_.powerLevelSet.reset();
}

} // namespace voltaro
