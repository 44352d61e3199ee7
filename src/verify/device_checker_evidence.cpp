/*
 * Uses the host's own battery and adapter state to judge whether the dongle under test really
 * feeds this computer. A battery change drives the three phases forward: power seen on, then off,
 * then on again, after which confirmConnection asks checkForRealPowerFlow for a last verdict. The
 * phase timers of the checker watch for the same changes, so a handler that advances a phase
 * cancels them first. The phase number, the last known charging state and the testing generation
 * are shared with those timers and with delayed steps.
 */
#include "battery/battery_manager.h"
#include "ble/ble_manager.h"
#include "platform/format/text_format.h"
#include "platform/runtime/main_queue.h"
#include "verify/power_flow_evidence.h"
#include "verify/voltaro_device_checker.h"

namespace voltaro {

namespace {

constexpr double kConfirmSettleDelay = 1.5;

} // namespace

// Answers false until the services are discovered, so a call made too early sends a USB-PD dongle
// down the plain path of startTestingPhase. The upper-casing and substring match accept an
// identifier in short or long form.
bool VoltaroDeviceChecker::isPowerDeliveryDongle() const
{
    if (!currentDevice_ || !currentDevice_->peripheral)
        return false;
    const auto services = currentDevice_->peripheral->services();
    if (!services)
        return false;
    for (const auto& service : *services) {
        const QString text = service->uuid().uuidString().toUpper();
        if (text.contains(QStringLiteral("FFD6")) || text.contains(QStringLiteral("FFAA")))
            return true;
    }
    return false;
}

bool VoltaroDeviceChecker::isBufferedDischargeActive()
{
    // Overrides the stored setting: once the adapter figures prove unusable on this link, later
    // phases choose their standard variants. A new link clears the flag.
    if (bufferedProofUnavailable_)
        return false;
    const auto record = currentSettingsRecord();
    return record && record->bufferedDischargeWhilePaused;
}

void VoltaroDeviceChecker::recordChargingChange(bool now)
{
    const bool before = lastKnownChargingState_;
    batteryStateChangesDetected_.push_back(now);
    lastKnownChargingState_ = now;
    log(QStringLiteral("Battery state change #%1: %2 -> %3")
            .arg(batteryStateChangesDetected_.size())
            .arg(swiftDescription(before), swiftDescription(now)));
}

void VoltaroDeviceChecker::handleBatteryStateChanged()
{
    const bool now = freshChargingState();
    if (currentTestingPhase_ == 0) {
        if (!now) {
            updateUIStatus(QStringLiteral("Plug in to start scanning"));
            reportNoMoreDevices();
            return;
        }
        if (now == lastKnownChargingState_)
            return;
        if (connectionTimeoutTimer_) {
            abandonConnectingCandidate();
            return;
        }
        recordChargingChange(now);
        return;
    }
    if (!isConnectionEstablished_)
        return;
    // Recorded before the phase is judged, so the change is also kept when an adapter verification
    // decides the phase.
    if (now != lastKnownChargingState_)
        recordChargingChange(now);
    // An empty optional equals no phase number, so phases without an adapter verification go on
    // below.
    if (pdVoltageVerificationPhase_ == currentTestingPhase_)
        return; // an adapter-voltage verification decides this phase

    if (currentTestingPhase_ == 1 && now) {
        invalidateAllTimers();
        startTestingPhase(2);
    } else if (currentTestingPhase_ == 2 && !now) {
        // On false, voidTestCycle has already restarted the test or given up the candidate, so
        // this handler must not touch the phase again.
        if (!acceptSwitchEvidence(2))
            return;
        // confirmConnection refuses an ordinary phase 3 confirmation unless this is set.
        powerSequenceTracker_.powerOffDetected = true;
        invalidateAllTimers();
        startTestingPhase(3);
    } else if (currentTestingPhase_ == 3 && now) {
        if (!acceptSwitchEvidence(3))
            return;
        invalidateAllTimers();
        if (!isPowerDeliveryDongle()) {
            confirmConnection(false, false);
            return;
        }
        // A lost link or a voided cycle raises the generation, which turns the delayed
        // confirmation into a no-op. A repeated notification may queue a second one; it returns at
        // once if the first confirmed.
        const int generation = testingGeneration_;
        std::weak_ptr<VoltaroDeviceChecker> weak = weak_from_this();
        MainQueue::after(kConfirmSettleDelay, [weak, generation]() {
            if (auto self = weak.lock(); self && self->testingGeneration_ == generation)
                self->confirmConnection(false, false);
        });
    }
}

// The host began charging while the checker was only connecting: the candidate switched nothing,
// so this is not its doing, and the orchestration starts afresh.
void VoltaroDeviceChecker::abandonConnectingCandidate()
{
    if (auto timer = std::exchange(connectionTimeoutTimer_, nullptr))
        timer->invalidate();
    const auto keepAlive = shared_from_this();
    if (!currentDevice_) {
        updateUIStatus(QStringLiteral("Starting fresh scan..."));
        reportNoMoreDevices();
        return;
    }
    // A copy, so that the calls below keep a valid device even if currentDevice_ is replaced
    // meanwhile.
    const VoltaroDeviceScanResult device = *currentDevice_;
    if (device.peripheral)
        bleManager_->cancelConnectionAttempt(
            device.peripheral, QStringLiteral("battery changed during verification connect"));
    updateUIStatus(QStringLiteral("Starting fresh scan..."));
    if (auto delegate = delegate_.lock())
        delegate->onDeviceConnectionTimeout(device);
}

bool VoltaroDeviceChecker::checkForRealPowerFlow()
{
    return checkOSBatteryStateVerification();
}

bool VoltaroDeviceChecker::checkOSBatteryStateVerification()
{
    PowerFlowEvidence evidence;
    evidence.osCharging = freshChargingState();
    evidence.bufferedDischargeActive = isBufferedDischargeActive();
    evidence.batteryLevel = batteryManager_->batteryLevel();
    evidence.completedPhases = currentTestingPhase_;
    evidence.recordedChanges = batteryStateChangesDetected_.size();
    // A nearly full battery may draw nothing, so 99% passes here without a look at the charging
    // state, while 98% goes on to the checks below.
    if (evidence.batteryLevel >= 99) {
        log(QStringLiteral("✅ Battery at %1% - accepting connection (no power draw expected at full charge)")
                .arg(evidence.batteryLevel));
        return true;
    }
    if (evidence.bufferedDischargeActive)
        return checkBDMPowerStateVerification(evidence.osCharging);
    // This result goes into the log only; the verdict comes from proven() on the fields filled
    // above.
    const bool adapterPower = checkHostAdapterPower();
    log(QStringLiteral("Power flow check - phases completed: %1, changes recorded: %2, adapter power: %3, OS "
                       "charging: %4")
            .arg(evidence.completedPhases)
            .arg(evidence.recordedChanges)
            .arg(swiftDescription(adapterPower), swiftDescription(evidence.osCharging)));
    return evidence.proven();
}

// Takes the charging state from the caller instead of sampling it again, so that one verdict rests
// on one reading.
bool VoltaroDeviceChecker::checkBDMPowerStateVerification(bool osChargingState)
{
    PowerFlowEvidence evidence;
    evidence.adapter = adapterReading();
    evidence.osCharging = osChargingState;
    evidence.completedPhases = currentTestingPhase_;
    evidence.recordedChanges = batteryStateChangesDetected_.size();
    if (!evidence.adapter)
        log(QStringLiteral("BDM enabled but no PD adapter detected - falling back to standard verification"));
    return evidence.bufferedDischargeProven();
}

bool VoltaroDeviceChecker::checkHostAdapterPower()
{
    const auto adapter = adapterReading();
    if (adapter && adapter->watts)
        log(QStringLiteral("Adapter power: ") + formatC("%.1f", *adapter->watts) + QStringLiteral("W"));
    return adapterShowsPower(adapter);
}

} // namespace voltaro
