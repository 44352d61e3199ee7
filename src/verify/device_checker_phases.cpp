#include "battery/battery_manager.h"
#include "ble/ble_manager.h"
#include "common/battery_floor_levels.h"
#include "common/charge_path_memory.h"
#include "common/connection_status_texts.h"
#include "common/dongle_cut.h"
#include "common/notification_names.h"
#include "common/settings_store.h"
#include "common/voltaro_logger.h"
#include "platform/format/text_format.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/main_queue.h"
#include "verify/left_test_cuts.h"
#include "verify/voltaro_device_checker.h"

#include <algorithm>
#include <cmath>

namespace voltaro {

namespace {

constexpr double kPollInterval = 1.0;
constexpr double kPowerDeliveryChargingWindow = 40.0;
constexpr double kPowerOffCheckDelay = 0.5;
constexpr double kLowPowerCheckDelay = 2.0;
constexpr double kPowerOnAfterModeDelay = 1.5;
constexpr double kFullPowerCheckDelay = 4.0;
constexpr double kConfirmSettleDelay = 1.5;
constexpr double kChargeDeadlineRetryDelay = 0.25;
constexpr double kPowerOffWatts = 3.0;

QString describeReading(const std::optional<AdapterContract>& contract)
{
    const QString voltage = contract && contract->millivolts ? formatC("%.2f V", *contract->millivolts / 1000.0)
                                                             : QStringLiteral("unknown voltage");
    const QString wattage
        = contract && contract->watts ? formatC("%.1f W", *contract->watts) : QStringLiteral("unknown wattage");
    return voltage + QStringLiteral(", ") + wattage + QStringLiteral(" negotiated");
}

// Elapsed time at the clocks' millisecond resolution, so that a window of 40 s ends on the tick
// 40 s after its start rather than one tick later by a rounding error.
double elapsedSeconds(double seconds)
{
    return std::round(seconds * 1000.0) / 1000.0;
}

bool positiveFiniteVoltage(const std::optional<AdapterContract>& contract)
{
    return contract && contract->millivolts && std::isfinite(*contract->millivolts) && *contract->millivolts > 0;
}

} // namespace

void VoltaroDeviceChecker::startTestingPhase(int phase)
{
    const int generation = testingGeneration_;
    const bool charging = freshChargingState();
    noteAdapterFigures();
    const bool buffered = isBufferedDischargeActive();
    const bool powerDelivery = isPowerDeliveryDongle();
    const auto record = currentSettingsRecord();
    const std::int64_t mode = record ? record->powerDeliveryMode.value() : 2;
    const bool capable = record && record->hasPowerDeliveryCapability;
    std::weak_ptr<VoltaroDeviceChecker> weak = weak_from_this();
    // A delayed step of this phase runs only while the checker is still on the same link and phase.
    auto later = [weak, generation, phase](double delay, std::function<void(VoltaroDeviceChecker&)> step) {
        MainQueue::after(delay, [weak, generation, phase, step = std::move(step)]() {
            auto self = weak.lock();
            if (self && self->isRunning_ && self->isConnectionEstablished_ && self->testingGeneration_ == generation
                && self->currentTestingPhase_ == phase)
                step(*self);
        });
    };

    switch (phase) {
    case 1:
        if (currentTestingPhase_ >= 1) {
            log(QStringLiteral("Ignoring repeated phase 1"));
            return;
        }
        currentTestingPhase_ = 1;
        if (charging) {
            log(QStringLiteral("Phase 1 - Already charging, moving to phase 2"));
            startTestingPhase(2);
            return;
        }
        updateUIStatus(ConnectionStatusTexts::phasePrefix + QStringLiteral("1: Testing power ON..."));
        if (powerDelivery && buffered) {
            pdVoltageVerificationPhase_ = 1;
            const double requestedAt = Clock::uptime();
            queueTestRestore();
            verifyPDPowerLevel(PDVerificationTarget::fullPower, 1, requestedAt);
        } else {
            outputOnWrittenAt_.reset();
            outputOnAnswered_ = false;
            queueTestRestore();
            checkDelayedState(true, phaseTimeout);
        }
        return;

    case 2:
        if (savedDeviceOptOutApplies()) {
            confirmConnection(false, true);
            return;
        }
        if (currentTestingPhase_ >= 2) {
            log(QStringLiteral("Ignoring repeated phase 2"));
            return;
        }
        currentTestingPhase_ = 2;
        if (!charging) {
            log(QStringLiteral("Phase 2 - Not charging; restart from power ON"));
            currentTestingPhase_ = 0;
            startTestingPhase(1);
            return;
        }
        if (holdBackTestCutAtFloor()) {
            currentTestingPhase_ = 1;
            return;
        }
        updateUIStatus(ConnectionStatusTexts::phasePrefix + QStringLiteral("2: Testing power OFF..."));
        sleepAtCycleStart_ = sleptSeconds();
        if (buffered && (powerDelivery || capable)) {
            pdVoltageVerificationPhase_ = 2;
            awaitSwitch({QStringLiteral("AT+PDMO1")});
            queueCommand(QStringLiteral("AT+PDMO1"));
            later(kLowPowerCheckDelay, [](VoltaroDeviceChecker& self) {
                self.verifyPDPowerLevel(PDVerificationTarget::lowPower, 2, std::nullopt);
            });
        } else if (!powerDelivery) {
            queueCommand(QStringLiteral("AT+AAUT0"));
            queueTestCut();
            checkDelayedState(false, phaseTimeout);
        } else {
            queueCommand(QStringLiteral("AT+VOLT5"));
            queueCommand(QStringLiteral("AT+AAUT0"));
            queueTestCut();
            later(kPowerOffCheckDelay, [](VoltaroDeviceChecker& self) { self.checkPowerOffWattage(); });
        }
        return;

    case 3:
        if (currentTestingPhase_ >= 3)
            return;
        currentTestingPhase_ = 3;
        updateUIStatus(ConnectionStatusTexts::phasePrefix + QStringLiteral("3: Final verification..."));
        // Until the output-on goes out, a host that charges again does so for a cause of its own.
        awaitSwitch({QStringLiteral("AT+PIO21")});
        if (powerDelivery && buffered) {
            restoreFullPowerMode(generation);
        } else if (powerDelivery) {
            pdVoltageVerificationPhase_ = 3;
            queueCommand(QStringLiteral("AT+PDMO") + QString::number(mode));
            later(kPowerOnAfterModeDelay, [](VoltaroDeviceChecker& self) {
                const double requestedAt = Clock::uptime();
                self.queueTestRestore();
                self.verifyPDPowerLevel(PDVerificationTarget::attachedVoltage, 3, requestedAt);
            });
        } else if (buffered && capable) {
            restoreFullPowerMode(generation);
        } else {
            queueTestRestore();
            checkDelayedState(true, phaseTimeout);
        }
        return;

    default:
        log(QStringLiteral("Invalid phase %1").arg(phase));
        return;
    }
}

// The host's adapter tells its contract where UCSI/typec reports it; a host that only shows the
// adapter as online gives no figures at all. On such a host the adapter-voltage variants cannot
// decide, so verification goes on as if full USB-PD proof were unavailable and the battery decides.
void VoltaroDeviceChecker::noteAdapterFigures()
{
    if (batteryManager_->hostExternalPower() == true) {
        if (adapterReading(false)) {
            adapterFiguresMissing_ = false;
        } else {
            if (!adapterFiguresMissing_)
                log(QStringLiteral("External power without adapter figures - the battery state decides"));
            adapterFiguresMissing_ = true;
        }
    }
    if (adapterFiguresMissing_)
        bufferedProofUnavailable_ = true;
}

// The test cut is the dongle's off-timer: should the link go before the test switches the output on
// again (the dongle drifts out of range, restarts, the laptop sleeps), the dongle switches it on by
// itself instead of leaving a plugged-in laptop on battery with nothing watching. It goes out as every
// cut does (dongle_cut.h), its arming the output-off, so that whenever the link goes in it the dongle
// passes power or is off under that timer, also one that ends a running timer on any output command.
// The dongle is asked for its output behind the arming: one that did not report its timer before the
// test, and now reports its output on without having taken the timer ("OK+PWMT:2"), takes none and
// is cut by its output command then (onReceive).
void VoltaroDeviceChecker::queueTestCut()
{
    awaitSwitch({QString::fromLatin1(kCutArming)});
    const bool floor = atBatteryFloor();
    if (floor)
        floorCutLevel_ = batteryManager_->batteryLevel();
    // Until its put-back is acknowledged, a link lost from here leaves the cut's timer in the dongle.
    if (currentDevice_ && !heldForSleep_)
        LeftTestCuts::remember(currentDevice_->uuid);
    for (const QString& command :
        cutCommands(floor ? floorTestCutOffTimerSeconds : testCutOffTimerSeconds, testCutOnTimerSeconds))
        queueCommand(command);
    queueCommand(QString::fromLatin1(kOutputQuery));
    powerCutOutstanding_ = true;
    cutOffTimerArmed_ = true;
}

bool VoltaroDeviceChecker::atBatteryFloor()
{
    const int level = batteryManager_->batteryLevel();
    if (level >= 0 && level <= BatteryFloorLevels::floor)
        batteryFloorSeen_ = true;
    else if (level >= BatteryFloorLevels::release)
        batteryFloorSeen_ = false;
    return batteryFloorSeen_;
}

bool VoltaroDeviceChecker::holdBackTestCutAtFloor()
{
    if (!floorCutLevel_)
        return false;
    const int level = batteryManager_->batteryLevel();
    if (!atBatteryFloor() || level > *floorCutLevel_
        || (floorCutHoldSince_ && Clock::uptime() - *floorCutHoldSince_ >= floorCutHoldLimit)) {
        floorCutLevel_.reset();
        floorCutHoldSince_.reset();
        return false;
    }
    if (!floorCutHoldSince_) {
        log(QStringLiteral("Battery at %1%: the next test cut waits until the laptop has charged").arg(level));
        floorCutHoldSince_ = Clock::uptime();
        // The wait charges: without the test's 5 V hold, and with the output on should the last
        // output-on have been lost.
        if (changes_.fiveVoltHoldSet)
            queueCommand(QStringLiteral("AT+VOLT0"));
        queueTestRestore();
    }
    const int generation = testingGeneration_;
    std::weak_ptr<VoltaroDeviceChecker> weak = weak_from_this();
    MainQueue::after(floorCutRecheckInterval, [weak, generation]() {
        auto self = weak.lock();
        if (!self || !self->isRunning_ || !self->isConnectionEstablished_ || self->testingGeneration_ != generation
            || self->currentTestingPhase_ != 1)
            return;
        if (!self->freshChargingState()) {
            // Power went while the test waited: it starts over from the output-on.
            self->currentTestingPhase_ = 0;
            self->startTestingPhase(1);
            return;
        }
        self->startTestingPhase(2);
    });
    return true;
}

// The off-timer stays armed behind the output-on: a dongle that ignores the "AT+PIO21" is still
// switched on by its timer. Only a confirmed dongle, whose power is seen flowing, has it cleared.
void VoltaroDeviceChecker::queueTestRestore()
{
    queueCommand(QStringLiteral("AT+PIO21"));
    powerCutOutstanding_ = false;
}

// The first phase only switches the output on to start from a known state and proves nothing by
// itself, so writing its switch-on again cannot make a neighbour's dongle look like this host's. A
// dongle that ignored the first one (a fault it has since recovered from) passes seconds after it
// listens again instead of failing the whole 40 s window and costing a full scan cycle.
void VoltaroDeviceChecker::repeatUnansweredOutputOn()
{
    if (outputOnAnswered_ || !outputOnWrittenAt_ || Clock::uptime() - *outputOnWrittenAt_ < unansweredOutputOnRepeat)
        return;
    log(QStringLiteral("Phase 1: the output-on was not acknowledged - writing it again"));
    outputOnWrittenAt_.reset();
    queueTestRestore();
}

void VoltaroDeviceChecker::awaitSwitch(QStringList commands)
{
    awaitedSwitch_ = std::move(commands);
    switchWrittenAt_.reset();
}

double VoltaroDeviceChecker::sleptSeconds()
{
    return Clock::boottime() - Clock::uptime();
}

VoltaroDeviceChecker::SwitchEvidence VoltaroDeviceChecker::judgeSwitchEvidence(int phase) const
{
    // Phase 1 proves nothing on its own; the cut of phase 2 and the output-on of phase 3 do.
    if (phase != 2 && phase != 3)
        return SwitchEvidence::followsTheSwitch;
    if (sleptSeconds() - sleepAtCycleStart_ > 1.0)
        return SwitchEvidence::acrossASleep;
    if (!switchWrittenAt_)
        return SwitchEvidence::beforeTheSwitch;
    if (phase == 3 && Clock::uptime() - *switchWrittenAt_ > switchResponseWindow)
        return SwitchEvidence::lateAfterTheSwitch;
    return SwitchEvidence::followsTheSwitch;
}

bool VoltaroDeviceChecker::acceptSwitchEvidence(int phase)
{
    switch (judgeSwitchEvidence(phase)) {
    case SwitchEvidence::followsTheSwitch:
        return true;
    case SwitchEvidence::beforeTheSwitch:
        voidTestCycle(QStringLiteral("phase %1: the host changed before the test switched the output").arg(phase));
        return false;
    case SwitchEvidence::acrossASleep:
        voidTestCycle(QStringLiteral("phase %1: the computer slept during the test").arg(phase));
        return false;
    case SwitchEvidence::lateAfterTheSwitch:
        // A dongle of this host that answers late does so every time; a coincidence does not repeat.
        if (lateAnswerSeen_) {
            log(QStringLiteral("Phase %1: the host answered late again - taking it as this dongle's own pace")
                    .arg(phase));
            return true;
        }
        lateAnswerSeen_ = true;
        voidTestCycle(QStringLiteral("phase %1: the host answered ").arg(phase)
            + formatC("%.0f", Clock::uptime() - switchWrittenAt_.value_or(Clock::uptime()))
            + QStringLiteral(" s after the output-on"));
        return false;
    }
    return false;
}

// A change that the test's own switch cannot explain voids the cycle: the test starts over on the
// same link, so that a dongle of this host proves itself again while another laptop's flip (an
// unplug, a sleep, its own charge ending) cannot confirm a dongle that powers something else.
void VoltaroDeviceChecker::voidTestCycle(const QString& why)
{
    invalidateAllTimers();
    ++testingGeneration_; // the voided cycle's delayed steps do nothing now
    if (++voidedCycles_ > maxVoidedCycles) {
        log(QStringLiteral("Test voided (") + why
            + QStringLiteral(") %1 times, trying next device").arg(voidedCycles_));
        failCurrentDevice();
        return;
    }
    log(QStringLiteral("Test voided (") + why + QStringLiteral("), starting it over"));
    currentTestingPhase_ = 0;
    powerSequenceTracker_ = {};
    pdVoltageVerificationPhase_.reset();
    pdVerificationWindow_.reset();
    batteryStateChangesDetected_.clear();
    awaitSwitch({});
    const bool charging = freshChargingState();
    lastKnownChargingState_ = charging;
    startTestingPhase(charging ? 2 : 1);
}

void VoltaroDeviceChecker::restoreFullPowerMode(int generation)
{
    pdVoltageVerificationPhase_ = 3;
    const double requestedAt = Clock::uptime();
    awaitSwitch({QStringLiteral("AT+PDMO2")});
    queueCommand(QStringLiteral("AT+PDMO2"));
    std::weak_ptr<VoltaroDeviceChecker> weak = weak_from_this();
    MainQueue::after(kFullPowerCheckDelay, [weak, generation, requestedAt]() {
        auto self = weak.lock();
        if (self && self->isRunning_ && self->isConnectionEstablished_ && self->testingGeneration_ == generation
            && self->currentTestingPhase_ == 3)
            self->verifyPDPowerLevel(PDVerificationTarget::fullPower, 3, requestedAt);
    });
}

void VoltaroDeviceChecker::checkPowerOffWattage()
{
    const auto contract = adapterReading();
    if (contract && contract->watts) {
        log(QStringLiteral("Phase 2 power check - ") + formatC("%.1f", *contract->watts)
            + QStringLiteral("W (expecting ~0W after VOLT5+PIO20)"));
        if (*contract->watts < kPowerOffWatts) {
            if (!acceptSwitchEvidence(2))
                return;
            powerSequenceTracker_.powerOffDetected = true;
            batteryStateChangesDetected_.push_back(false);
            lastKnownChargingState_ = false;
            startTestingPhase(3);
            return;
        }
    }
    log(QStringLiteral("Power check inconclusive, falling back to OS battery state"));
    checkDelayedState(false, phaseTimeout);
}

double VoltaroDeviceChecker::delayedStateTimeout(bool expectingCharging, double base)
{
    if (!expectingCharging || !isPowerDeliveryDongle())
        return base;
    const auto record = currentSettingsRecord();
    if (record && record->powerDeliveryMode.value() < 2)
        return base;
    return std::max(kPowerDeliveryChargingWindow, base);
}

void VoltaroDeviceChecker::checkDelayedState(bool expected, double timeout)
{
    if (isConnectionConfirmed_)
        return;
    invalidateAllTimers();
    const double window = delayedStateTimeout(expected, timeout);
    const int generation = testingGeneration_;
    const int phase = currentTestingPhase_;
    const Date start = Clock::now();
    std::weak_ptr<VoltaroDeviceChecker> weak = weak_from_this();
    phaseTimeoutTimer_ = Timer::scheduled(kPollInterval, true, [=](Timer& timer) {
        auto self = weak.lock();
        if (!self || self->isConnectionConfirmed_ || self->testingGeneration_ != generation
            || self->currentTestingPhase_ != phase) {
            timer.invalidate();
            return;
        }
        self->delayedStateTick(timer, expected, phase, generation, start, window);
    });
}

void VoltaroDeviceChecker::delayedStateTick(
    Timer& timer, bool expected, int phase, int generation, Date start, double window)
{
    const double elapsed = elapsedSeconds(Clock::now().timeIntervalSince(start));
    const bool current = freshChargingState();
    const bool noPowerAtAll = expected && elapsed >= kNoPowerAfterSwitchOnSeconds
        && batteryManager_->hostExternalPower() == std::optional<bool>(false) && lastDonglesTimerMaySwitchThePower();
    if (current != expected && elapsed < window && !noPowerAtAll) {
        if (phase == 1)
            repeatUnansweredOutputOn();
        return;
    }
    timer.invalidate();
    const bool passed = current == expected;
    VoltaroLogger::important(QStringLiteral("🔎 DeviceChecker phase %1 %2 after ")
                                 .arg(phase)
                                 .arg(passed ? QStringLiteral("PASS") : QStringLiteral("FAIL"))
            + formatC("%.0f", elapsed) + QStringLiteral("s of %1s — osCharging=").arg(static_cast<int>(window))
            + swiftDescription(current) + QStringLiteral(" expected=") + swiftDescription(expected),
        LogCategory::app);

    if (!passed) {
        log(QStringLiteral("Phase %1 failed (expected: %2, actual: %3), trying next device")
                .arg(phase)
                .arg(swiftDescription(expected), swiftDescription(current)));
        if (phase == 1 && expected && outputOnAnswered_ && currentDevice_) {
            const auto keepAlive = shared_from_this();
            const VoltaroDeviceScanResult device = *currentDevice_;
            if (auto delegate = delegate_.lock())
                leaveTimerCleared_ = delegate->onOutputOnBroughtNoPower(device);
            if (!isRunning_)
                return; // torn down by the delegate
        }
        failCurrentDevice();
        return;
    }
    if (!acceptSwitchEvidence(phase))
        return;
    if (phase == 2)
        powerSequenceTracker_.powerOffDetected = true;
    if (current != lastKnownChargingState_) {
        batteryStateChangesDetected_.push_back(current);
        lastKnownChargingState_ = current;
    }
    if (currentTestingPhase_ <= 2) {
        startTestingPhase(currentTestingPhase_ + 1);
        return;
    }
    if (!isPowerDeliveryDongle()) {
        confirmConnection(false, false);
        return;
    }
    // The adapter reading of a USB-PD dongle settles a moment after the host reports charging.
    std::weak_ptr<VoltaroDeviceChecker> weak = weak_from_this();
    MainQueue::after(kConfirmSettleDelay, [weak, generation]() {
        if (auto self = weak.lock(); self && self->testingGeneration_ == generation)
            self->confirmConnection(false, false);
    });
}

// Another dongle than the one last in charge is tested while that one's own timer may switch this
// computer's power: the power the test saw go with its cut may have gone by that timer. Then a
// computer still without any power moments after the candidate switched on is not its own.
bool VoltaroDeviceChecker::lastDonglesTimerMaySwitchThePower() const
{
    const std::optional<QUuid> last = SettingsStore::shared().lastDongle();
    return currentDevice_ && last && currentDevice_->uuid != *last && ChargePathMemory::mayHoldTheOutputOff({*last});
}

void VoltaroDeviceChecker::verifyPDPowerLevel(PDVerificationTarget target, int phase, std::optional<double> requestedAt)
{
    if (isConnectionConfirmed_)
        return;
    invalidateAllTimers();
    PDVerificationWindow window;
    window.timeout = 15;
    window.target = target;
    window.requiresExternalPower = target == PDVerificationTarget::attachedVoltage;
    window.requiresStableFullVoltage = false;
    if (isPowerDeliveryDongle() && target != PDVerificationTarget::lowPower) {
        window.timeout = phase == 3 ? 120 : 40;
        if (phase == 3 && lastDonglesTimerMaySwitchThePower())
            window.noPowerGiveUp = kNoPowerAfterSwitchOnSeconds;
        window.requiresExternalPower = true;
        window.requiresStableFullVoltage = target == PDVerificationTarget::fullPower;
    }
    pdVerificationWindow_ = window;
    const double start = requestedAt.value_or(Clock::uptime());
    if (!currentDevice_)
        return;
    const int generation = testingGeneration_;
    const QUuid uuid = currentDevice_->uuid;
    std::weak_ptr<VoltaroDeviceChecker> weak = weak_from_this();
    phaseTimeoutTimer_ = Timer::scheduled(kPollInterval, true, [=](Timer& timer) {
        auto self = weak.lock();
        if (!self) {
            timer.invalidate();
            return;
        }
        self->verificationTick(timer, target, phase, generation, uuid, start);
    });
}

void VoltaroDeviceChecker::verificationTick(
    Timer& timer, PDVerificationTarget target, int phase, int generation, const QUuid& uuid, double start)
{
    const auto& linked = bleManager_->blePeripheral.get();
    if (!isRunning_ || !isConnectionEstablished_ || isConnectionConfirmed_ || testingGeneration_ != generation
        || currentTestingPhase_ != phase || pdVoltageVerificationPhase_ != phase || !currentDevice_
        || currentDevice_->uuid != uuid || !linked || linked->identifier() != uuid || !pdVerificationWindow_) {
        timer.invalidate();
        return;
    }
    const double elapsed = elapsedSeconds(Clock::uptime() - start);
    if (elapsed < 1.0)
        return;
    const auto contract = adapterReading();
    const QString description = describeReading(contract);
    const auto externalPower = batteryManager_->hostExternalPower();

    if (externalPower == true && !contract && (phase == 1 || phase == 3)) {
        // No adapter figures on this host: the battery state decides this phase instead.
        adapterFiguresMissing_ = true;
        timer.invalidate();
        if (phase == 1) {
            bufferedProofUnavailable_ = true;
            VoltaroLogger::important(
                QStringLiteral("🔎 DeviceChecker phase 1: Full PD unavailable after %1s (no adapter reading) - "
                               "verifying with the standard power check")
                    .arg(static_cast<int>(elapsed)),
                LogCategory::app);
            startTestingPhase(2);
            return;
        }
        log(QStringLiteral("Phase 3: no adapter reading on this host - verifying with the OS battery state"));
        pdVoltageVerificationPhase_.reset();
        pdVerificationWindow_.reset();
        checkDelayedState(true, phaseTimeout);
        return;
    }

    const auto outcome = pdVerificationWindow_->evaluate(contract, externalPower, elapsed);
    switch (outcome) {
    case PDVerificationOutcome::keepWaiting:
        return;
    case PDVerificationOutcome::confirmed:
        timer.invalidate();
        if (!acceptSwitchEvidence(phase))
            return;
        log(QStringLiteral("Phase %1 adapter verification confirmed (%2)").arg(phase).arg(description));
        if (phase == 1) {
            startTestingPhase(2);
        } else if (phase == 2) {
            powerSequenceTracker_.powerOffDetected = true;
            startTestingPhase(3);
        } else {
            confirmConnection(true, false);
        }
        return;
    case PDVerificationOutcome::inconclusive:
    case PDVerificationOutcome::timedOut:
        break;
    }
    timer.invalidate();
    const auto externalNow = batteryManager_->hostExternalPower();
    if (phase == 1 && target == PDVerificationTarget::fullPower && externalNow == true
        && positiveFiniteVoltage(contract)) {
        bufferedProofUnavailable_ = true;
        VoltaroLogger::important(QStringLiteral("🔎 DeviceChecker phase 1: Full PD unavailable after %1s (%2) - "
                                                "verifying with the standard power check")
                                     .arg(static_cast<int>(elapsed))
                                     .arg(description),
            LogCategory::app);
        startTestingPhase(2);
        return;
    }
    log(QStringLiteral("Phase %1 adapter verification %2 after %3s (%4), trying next device")
            .arg(phase)
            .arg(outcome == PDVerificationOutcome::timedOut ? QStringLiteral("timed out")
                                                            : QStringLiteral("inconclusive"))
            .arg(static_cast<int>(elapsed))
            .arg(description));
    failPowerTest();
}

void VoltaroDeviceChecker::releaseStaleChargeDeadline(int attemptsLeft)
{
    if (!isRunning_ || !isConnectionEstablished_)
        return;
    if (bleManager_->unitSupportsChargeDeadline()) {
        log(QStringLiteral("releasing any expired charge deadline (AT+LDLN0)"));
        bleManager_->sendChargeDeadlineCommand(QStringLiteral("AT+LDLN0"));
        return;
    }
    if (attemptsLeft < 1)
        return;
    std::weak_ptr<VoltaroDeviceChecker> weak = weak_from_this();
    MainQueue::after(kChargeDeadlineRetryDelay, [weak, attemptsLeft]() {
        if (auto self = weak.lock())
            self->releaseStaleChargeDeadline(attemptsLeft - 1);
    });
}

} // namespace voltaro
