#include "verify/voltaro_device_checker.h"

#include "battery/battery_manager.h"
#include "ble/ble_manager.h"
#include "ble/ble_orchestration_link.h"
#include "common/dongle_cut.h"
#include "common/notification_names.h"
#include "common/settings_store.h"
#include "common/voltaro_logger.h"
#include "platform/runtime/app_context.h"
#include "platform/runtime/main_queue.h"
#include "platform/system/idle_inhibitor.h"
#include "verify/device_checker_link_drop.h"
#include "verify/left_test_cuts.h"

#include <atomic>

namespace voltaro {

std::shared_ptr<VoltaroDeviceChecker> VoltaroDeviceChecker::create(std::vector<VoltaroDeviceScanResult> scanResults,
    bool manualMode, std::weak_ptr<VoltaroDeviceCheckerDelegate> delegate, QString origin, bool allowsSavedDeviceOptOut)
{
    return std::make_shared<VoltaroDeviceChecker>(Private {}, std::move(scanResults), manualMode, std::move(delegate),
        std::move(origin), allowsSavedDeviceOptOut);
}

VoltaroDeviceChecker::VoltaroDeviceChecker(Private, std::vector<VoltaroDeviceScanResult> scanResults, bool manualMode,
    std::weak_ptr<VoltaroDeviceCheckerDelegate> delegate, QString origin, bool allowsSavedDeviceOptOut)
    : delegate_(std::move(delegate))
    , bleManager_(BLEManager::sharedPtr())
    , batteryManager_(AppContext::current().getShared<BatteryManager>())
    , manualMode_(manualMode)
    , origin_(std::move(origin))
    , allowsSavedDeviceOptOut_(allowsSavedDeviceOptOut && scanResults.size() == 1)
    , scanResults_(std::move(scanResults))
{
    static std::atomic<std::uint64_t> nextSerial {1};
    serial_ = nextSerial++;
}

VoltaroDeviceChecker::~VoltaroDeviceChecker()
{
    log(QStringLiteral("deinit called"));
    destroy();
}

void VoltaroDeviceChecker::log(const QString& message)
{
    VoltaroLogger::important(QStringLiteral("VoltaroDeviceChecker: ") + message, LogCategory::scanner);
}

void VoltaroDeviceChecker::start()
{
    if (started_)
        return;
    started_ = true;
    for (const auto& record : SettingsStore::shared().settings())
        if (record.deviceAddress)
            savedDevices_.push_back({*record.deviceAddress, record.disableDeviceCheck, record.lastSuccessfulPin});
    log(QStringLiteral("Created with %1 devices (origin: %2)").arg(scanResults_.size()).arg(origin_));
    isRunning_ = true;
    sortDevicesAndStartTesting();
}

void VoltaroDeviceChecker::destroy()
{
    log(QStringLiteral("Destroying"));
    isRunning_ = false;
    batteryManager_->deviceTestingMode = false;
    endBackgroundTask();
    invalidateAllTimers();
    clearDeviceState();
    removeObservers();

    if (const auto& sender = bleManager_->messageSender; sender && isSenderDelegate(*sender)) {
        sender->delegate.reset();
        log(QStringLiteral("Cleared BLEMessageSender delegate for ControlEngine handoff"));
    }

    if (isConnectionConfirmed_) {
        log(QStringLiteral("Preserving BLE connection for ControlEngine handoff"));
    } else {
        const bool restored = restorePowerIfCut(QStringLiteral("destroy"));
        if (currentDevice_ && currentDevice_->peripheral) {
            if (restored)
                log(QStringLiteral("Dropping the link once the dongle has its settings back"));
            dropCandidateLink(currentDevice_->peripheral, QStringLiteral("deviceChecker_verification_failed"), {});
        }
    }
    isConnectionConfirmed_ = true;
    log(QStringLiteral("Destroy complete"));
}

std::optional<QUuid> VoltaroDeviceChecker::linkBeingReleased() const
{
    if (!pendingLinkDrop_ || pendingLinkDrop_->dropped || !pendingLinkDrop_->armed || !pendingLinkDrop_->peripheral)
        return std::nullopt;
    return pendingLinkDrop_->peripheral->identifier();
}

void VoltaroDeviceChecker::whenLinkReleased(std::function<void()> then)
{
    if (!then)
        return;
    if (linkBeingReleased())
        pendingLinkDrop_->followers.push_back(std::move(then));
    else
        then();
}

const VoltaroDeviceChecker::SavedDevice* VoltaroDeviceChecker::savedDevice(const QUuid& uuid) const
{
    for (const auto& saved : savedDevices_)
        if (saved.address == uuid)
            return &saved;
    return nullptr;
}

bool VoltaroDeviceChecker::isSenderDelegate(const BLEMessageSender& sender) const
{
    // Compared by owner, so that it also holds while this checker is being destroyed.
    const std::weak_ptr<const VoltaroDeviceChecker> self = weak_from_this();
    return !sender.delegate.owner_before(self) && !self.owner_before(sender.delegate);
}

void VoltaroDeviceChecker::updateUIStatus(const QString& text)
{
    log(QStringLiteral("UI Status -> ") + text);
    UserInfo withChecker;
    withChecker.set(NotificationKeys::statusText, text);
    withChecker.set(NotificationKeys::checker, std::weak_ptr<VoltaroDeviceChecker>(weak_from_this()));
    NotificationCenter::shared().post(Notifications::controlViewConnectionStatusUpdate, withChecker);
    UserInfo plain;
    plain.set(NotificationKeys::statusText, text);
    NotificationCenter::shared().post(Notifications::scannerStatusUpdate, plain);
}

// The idle inhibitor keeps the machine awake while a dongle's output may be cut; it does not expire.
void VoltaroDeviceChecker::startBackgroundTask()
{
    endBackgroundTask();
    log(QStringLiteral("Starting background task for verification"));
    backgroundTask_ = IdleInhibitor::shared().beginActivity(backgroundTaskName);
}

void VoltaroDeviceChecker::endBackgroundTask()
{
    if (!backgroundTask_)
        return;
    log(QStringLiteral("Ending background task"));
    backgroundTask_.reset();
}

void VoltaroDeviceChecker::removeObservers()
{
    connectedObserver_.reset();
    disconnectedObserver_.reset();
    batteryStateObserver_.reset();
}

void VoltaroDeviceChecker::registerNotifications()
{
    removeObservers();
    std::weak_ptr<VoltaroDeviceChecker> weak = weak_from_this();
    auto& center = NotificationCenter::shared();
    connectedObserver_ = center.addObserver(Notifications::peripheralConnected, [weak](const Notification& n) {
        if (auto self = weak.lock())
            self->handleBLEConnected(n);
    });
    disconnectedObserver_ = center.addObserver(Notifications::peripheralDisconnected, [weak](const Notification&) {
        if (auto self = weak.lock())
            self->handleBLEDisconnected();
    });
    batteryStateObserver_ = batteryManager_->provider().observeChanges([weak](PowerSourceChange change) {
        if (change != PowerSourceChange::batteryState)
            return;
        if (auto self = weak.lock())
            self->handleBatteryStateChanged();
    });
    log(QStringLiteral("Notification observers registered"));
}

void VoltaroDeviceChecker::clearDeviceState()
{
    log(QStringLiteral("Clearing device state for transition"));
    clearCurrentDeviceTestingState(false);
    ++testingGeneration_;
    currentTestingPhase_ = 0;
    powerSequenceTracker_ = {};
    pdVoltageVerificationPhase_.reset();
    pdVerificationWindow_.reset();
    isConnectionEstablished_ = false;
    batteryStateChangesDetected_.clear();
    lastKnownChargingState_ = initialBatteryState_;
    removeObservers();
    log(QStringLiteral("Device state cleared"));
}

void VoltaroDeviceChecker::invalidateAllTimers()
{
    if (auto timer = std::exchange(phaseTimeoutTimer_, nullptr))
        timer->invalidate();
    if (auto timer = std::exchange(connectionTimeoutTimer_, nullptr))
        timer->invalidate();
}

void VoltaroDeviceChecker::beginPhaseTesting()
{
    startTestingPhase(freshChargingState() ? 2 : 1);
}

// --- shared helpers ---

void VoltaroDeviceChecker::queueCommand(const QString& command)
{
    const auto& sender = bleManager_->messageSender;
    if (!sender)
        return;
    if (heldForSleep_ && !command.endsWith(QLatin1Char('?'))) {
        log(QStringLiteral("Held until the wake (the sleep's plan is armed): ") + command);
        return;
    }
    sender->enqueueMessage(command, false);
    // What the test changes on the dongle, to be put back if the dongle is let go.
    if (command == QLatin1String("AT+AAUT0"))
        changes_.pauseModeSet = true;
    else if (command == QLatin1String("AT+VOLT5")) {
        changes_.fiveVoltHoldSet = true;
        // Until its release is acknowledged, a link lost now leaves it in the dongle; a hold the
        // dongle had of its own stays its owner's.
        if (currentDevice_)
            LeftTestCuts::remember(currentDevice_->uuid, changes_.fiveVoltHoldBefore != true);
    } else if ((command.startsWith(QLatin1String("AT+PIO2")) && !command.endsWith(QLatin1Char('?')))
        || command == QLatin1String(kCutArming))
        changes_.outputSwitched = true;
    else if (command.startsWith(QLatin1String("AT+PDMO"))) {
        bool ok = false;
        const int level = command.mid(7).toInt(&ok);
        if (ok)
            changes_.powerLevelSet = level;
    }
}

// The replies to the queries sent before the test's first change: the first reply of each kind is
// the dongle's own setting.
void VoltaroDeviceChecker::noteTestSetting(const QString& reply)
{
    auto value = [&](const char* prefix) -> std::optional<QString> {
        const QLatin1String head(prefix);
        if (!reply.startsWith(head))
            return std::nullopt;
        return reply.mid(head.size()).trimmed();
    };
    if (const auto v = value("OK+AAUT:"); v && changes_.awaitingPauseMode) {
        changes_.awaitingPauseMode = false;
        if (*v == QLatin1String("0") || *v == QLatin1String("1"))
            changes_.pauseModeBefore = *v == QLatin1String("1");
    } else if (const auto v = value("OK+VOLT:"); v && changes_.awaitingFiveVoltHold) {
        changes_.awaitingFiveVoltHold = false;
        if (*v == QLatin1String("0") || *v == QLatin1String("5"))
            changes_.fiveVoltHoldBefore = *v == QLatin1String("5");
        // The answer tells of the dongle before this test's own hold, which is queued behind it.
        if (currentDevice_ && changes_.fiveVoltHoldBefore == true && changes_.fiveVoltHoldLeftBefore) {
            // Ours, not the dongle's own: it goes with what this test puts back (and at a
            // hand-over), even should this test never set it.
            log(QStringLiteral("'%1' still holds the 5 V of an earlier test cut - it is released with what the "
                               "test puts back")
                    .arg(currentDevice_->name.value_or(QStringLiteral("Unknown"))));
            changes_.fiveVoltHoldBefore = false;
            changes_.fiveVoltHoldSet = true;
        } else if (currentDevice_ && changes_.fiveVoltHoldBefore == true
            && LeftTestCuts::contains(currentDevice_->uuid)) {
            // The owner's hold, which this test leaves as it found it.
            LeftTestCuts::remember(currentDevice_->uuid, false);
        }
    } else if (const auto v = value("OK+PDMO:"); v && changes_.awaitingPowerLevel) {
        changes_.awaitingPowerLevel = false;
        bool ok = false;
        const int level = v->toInt(&ok);
        if (ok && level >= 0 && level <= 2)
            changes_.powerLevelBefore = level;
    } else {
        const auto number = [](const QString& text, int lowest, int highest) -> std::optional<int> {
            bool ok = false;
            const int n = text.toInt(&ok);
            return ok && n >= lowest && n <= highest ? std::optional<int>(n) : std::nullopt;
        };
        if (const auto v = value("OK+TMOF:"); v && changes_.awaitingOffSeconds) {
            changes_.awaitingOffSeconds = false;
            changes_.offSecondsBefore = number(*v, 0, 65535);
        } else if (const auto v = value("OK+TMON:"); v && changes_.awaitingOnSeconds) {
            changes_.awaitingOnSeconds = false;
            changes_.onSecondsBefore = number(*v, 0, 65535);
        } else if (const auto v = value("OK+PWMT:"); v && changes_.awaitingTimerMode) {
            changes_.awaitingTimerMode = false;
            changes_.timerModeBefore = number(*v, 0, 2);
        } else {
            return;
        }
        // An earlier test cut's timer still running is ours to clear, never the dongle's plan to arm
        // again: it would cut the dongle's output for a minute, then end it off 18 hours later.
        if (!changes_.awaitingOffSeconds && !changes_.awaitingOnSeconds && !changes_.awaitingTimerMode
            && !changes_.testCutTimerBefore
            && LeftTestCuts::isTestCutTimer(
                changes_.offSecondsBefore, changes_.onSecondsBefore, changes_.timerModeBefore)) {
            log(QStringLiteral("'%1' runs the timer of an earlier test cut - it is cleared, not armed again")
                    .arg(currentDevice_ ? currentDevice_->name.value_or(QStringLiteral("Unknown"))
                                        : QStringLiteral("Unknown")));
            changes_.testCutTimerBefore = true;
            changes_.timerModeBefore = 0;
            changes_.offSecondsBefore.reset();
            changes_.onSecondsBefore.reset();
        }
    }
}

QStringList VoltaroDeviceChecker::restoreCommands() const
{
    QStringList commands;
    if (changes_.powerLevelSet) {
        // A level the dongle did not report goes back to full power, the level it starts at.
        const int before = changes_.powerLevelBefore.value_or(2);
        if (*changes_.powerLevelSet != before)
            commands << QStringLiteral("AT+PDMO") + QString::number(before);
    }
    // Letting go leaves no 5 V hold, whoever set it (the engine's cut leaves one): the adapter may come
    // back while nobody watches, and the laptop must charge from it then.
    if (leaveTimerCleared_ || (changes_.fiveVoltHoldSet && changes_.fiveVoltHoldBefore != true))
        commands << QStringLiteral("AT+VOLT0");
    if (changes_.pauseModeSet && changes_.pauseModeBefore == true)
        commands << QStringLiteral("AT+AAUT1");
    // A dongle whose timer the test changed is switched on even when the test already did so: its
    // answer is what lets the timer be put back.
    if (powerCutOutstanding_ || !timerRestoreCommands().isEmpty())
        commands << QStringLiteral("AT+PIO21");
    return commands;
}

// A plan the dongle had before the test is armed again: re-armed, it runs from its full length.
// Without one, the test's own off-timer is cleared, or it would switch the output off again at the
// end of its on-window. A dongle whose timer the test neither armed nor may have ended keeps it.
QStringList VoltaroDeviceChecker::timerRestoreCommands() const
{
    if (leaveTimerCleared_)
        return {QStringLiteral("AT+PWMT0")};
    if (changes_.testCutTimerBefore)
        return {QStringLiteral("AT+PWMT0")};
    if (!cutOffTimerArmed_ && !changes_.outputSwitched)
        return {};
    const int mode = changes_.timerModeBefore.value_or(0);
    const int on = changes_.onSecondsBefore.value_or(0);
    const int off = changes_.offSecondsBefore.value_or(0);
    if (mode == 1 && on > 0)
        return {QStringLiteral("AT+TMON%1").arg(on), QStringLiteral("AT+PWMT1")};
    if (mode == 2 && off > 0) {
        QStringList commands {QStringLiteral("AT+TMOF%1").arg(off)};
        if (on > 0)
            commands << QStringLiteral("AT+TMON%1").arg(on);
        return commands << QStringLiteral("AT+PWMT2");
    }
    if (cutOffTimerArmed_)
        return {QStringLiteral("AT+PWMT0")};
    return {};
}

void VoltaroDeviceChecker::failCurrentDevice()
{
    UserInfo info;
    if (currentDevice_)
        info.set(NotificationKeys::peripheralID, currentDevice_->uuid);
    NotificationCenter::shared().post(Notifications::scannerDidFailTestForDevice, info);
    failPowerTest();
}

void VoltaroDeviceChecker::failPowerTest()
{
    if (currentDevice_) {
        const auto keepAlive = shared_from_this();
        const VoltaroDeviceScanResult device = *currentDevice_;
        if (auto delegate = delegate_.lock())
            delegate->onCandidateFailedPowerTest(device);
        if (!isRunning_)
            return; // torn down by the delegate
    }
    tryNextDevice();
}

bool VoltaroDeviceChecker::freshChargingState()
{
    return batteryManager_->isCharging();
}

std::optional<AdapterContract> VoltaroDeviceChecker::adapterReading(bool logMissing)
{
    return getHostNegotiatedPDContract(batteryManager_->provider(), logMissing);
}

std::optional<SettingsStruct> VoltaroDeviceChecker::currentSettingsRecord() const
{
    const int index = AppContext::current().require<BleOrchestrationLink>().controlEngineSelectedDevice().value_or(0);
    const auto& settings = SettingsStore::shared().settings();
    if (index < 0 || static_cast<std::size_t>(index) >= settings.size())
        return std::nullopt;
    return settings[static_cast<std::size_t>(index)];
}

void VoltaroDeviceChecker::reportNoMoreDevices()
{
    const auto keepAlive = shared_from_this(); // the delegate may release its reference
    if (auto delegate = delegate_.lock())
        delegate->noMoreDevicesToTry();
}

void VoltaroDeviceChecker::dropCandidateLink(
    const std::shared_ptr<BlePeripheral>& peripheral, const QString& reason, std::function<void()> then)
{
    if (const auto& pending = pendingLinkDrop_; pending && !pending->dropped && pending->peripheral
        && peripheral->identifier() == pending->peripheral->identifier()) {
        pending->arm(reason, std::move(then));
        return;
    }
    bleManager_->cancelConnectionAttempt(peripheral, reason);
    if (then)
        then();
}

} // namespace voltaro
