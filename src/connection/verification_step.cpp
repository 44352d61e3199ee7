/*
 * Verifies discovered dongles and acts on the checker's answers. startVerificationStep() turns
 * peripherals into an ordered candidate list and starts a checker, which reports back through the
 * callbacks below. A confirmed dongle clears the failure counters, is recorded and goes on to the
 * control step; a time-out or an exhausted list leads to delayed retries. Failed candidates and a
 * dongle let go of on battery are remembered together with the host's power state, so a change of
 * power ends that memory. Retry tasks hold the service weakly and read the power again before
 * acting.
 */
#include "battery/battery_manager.h"
#include "ble/ble_manager.h"
#include "common/analytics_manager.h"
#include "common/charge_path_memory.h"
#include "common/connection_status_texts.h"
#include "common/known_devices.h"
#include "common/notification_names.h"
#include "common/settings_store.h"
#include "connection/main_engine_service.h"
#include "connection/service_log.h"
#include "engine/core/control_engine.h"
#include "engine/core/engine_process_state.h"
#include "engine/services/silent_reconnection.h"
#include "engine/services/widget_data_publisher.h"
#include "platform/bluetooth/ble_uuid.h"
#include "platform/runtime/app_context.h"
#include "platform/runtime/clock.h"
#include "verify/voltaro_device_checker.h"

#include <algorithm>
#include <array>

namespace voltaro {

namespace {

// Given to each candidate that comes from a scan in place of a measured value, so signal strength
// does not tell these candidates apart.
constexpr int kScannedCandidateRssi = -60;
// Seconds before each slow round; the last value repeats for the rounds after it.
constexpr std::array<double, 3> kSlowRoundIntervals {60.0, 120.0, 300.0};

QString nameOr(const std::optional<QString>& name, const QString& fallback)
{
    return name.value_or(fallback);
}

} // namespace

// ---- STEP 2 ----

void MainEngineService::startVerificationStep(const std::vector<std::shared_ptr<BlePeripheral>>& peripherals)
{
    if (!isServiceActive) {
        serviceLog(LogLevel::debug, LogCategory::scanner, QStringLiteral("Service not active, skipping verification"));
        return;
    }
    // A check cuts the dongles it tests. As the computer goes to sleep only this computer's own dongle
    // is tested (once an engine takes charge of it, the sleep's plan goes in); another's answer then
    // would be read against this dongle's timers and the sleep, and a test frozen midway would leave
    // it cut. The others are tested after the wake.
    std::vector<std::shared_ptr<BlePeripheral>> held = peripherals; // the scanner's list goes with the scanner
    if (EngineProcessState::shared().systemSleepPending) {
        const std::optional<QUuid> own = SettingsStore::shared().lastDongle();
        // With no last dongle stored, this removes everything, and the step then ends below
        // without testing.
        std::erase_if(held, [&](const auto& p) { return !own || p->identifier() != *own; });
        // Records that a check was held back or narrowed by the sleep, whether or not a candidate
        // of our own remains.
        checkHeldForSleep = true;
        if (held.empty()) {
            serviceLog(QStringLiteral("The computer is going to sleep: the dongles are tested after the wake"));
            teardownScannerEngine();
            return;
        }
        serviceLog(QStringLiteral("The computer is going to sleep: only this computer's dongle is tested now, any "
                                  "other after the wake"));
    }
    // Missing power is logged but does not stop the check: the host may be off power because of
    // the very dongle that is to be found.
    if (!freshCharging())
        serviceLog(QStringLiteral("Proceeding with verification even though not charging"));
    serviceLog(QStringLiteral("STEP 2 - Starting device verification for %1 devices").arg(peripherals.size()));
    // Set before the scanner teardown below, whose closing recheck asks whether a verification is
    // active before it touches the status text.
    isVerifying = true;
    if (auto* widgets = AppContext::current().find<WidgetDataPublisher>())
        widgets->publishVerifyingState();
    NotificationCenter::shared().post(Notifications::scannerDidStartVerification);
    teardownScannerEngine();

    std::vector<VoltaroDeviceScanResult> candidates;
    const QSet<QUuid> known = knownDeviceUUIDs();
    for (const auto& p : held) {
        // Known dongles are never left out, whatever the failure memory holds. If all the others
        // are left out, the checker is still started, with an empty list.
        if (!known.contains(p->identifier()) && isRememberedAsFailed(p->identifier())) {
            serviceLog(QStringLiteral("Leaving out '") + nameOr(p->name(), QStringLiteral("Unknown"))
                + QStringLiteral("' - it failed its power test a short while ago"));
            continue;
        }
        // The candidate carries the peripheral itself, which keeps it alive now that the scanner's
        // list has been cleared.
        candidates.push_back({p->identifier(), p->name(), kScannedCandidateRssi, isPowerDiscoveryPeripheral(*p), p});
    }

    if (const std::optional<QUuid> last = SettingsStore::shared().lastDongle()) {
        const auto it = std::find_if(
            candidates.begin(), candidates.end(), [&](const VoltaroDeviceScanResult& c) { return c.uuid == last; });
        if (it != candidates.end()) {
            serviceLog(QStringLiteral("Prioritized last connected device '")
                + nameOr(it->name, QStringLiteral("Unknown")) + QStringLiteral("' - moved to first position"));
            // Moves one entry to the front and keeps the order of the rest: with C last in charge,
            // A B C becomes C A B, where a swap would give C B A.
            std::rotate(candidates.begin(), it, it + 1);
        } else {
            serviceLog(
                QStringLiteral("Last device not in scan results - will only verify actually discovered devices"));
        }
    } else {
        serviceLog(
            LogLevel::debug, LogCategory::scanner, QStringLiteral("No last connected device stored in settings"));
    }

    auto checker = VoltaroDeviceChecker::create(
        std::move(candidates), false, weak_from_this(), QStringLiteral("MainEngineService: Verification Step"), true);
    // The new checker is stored before it starts, so that a report coming from inside start() can
    // already reach it through deviceChecker and tear it down. The local reference keeps it alive
    // until start() returns.
    if (auto previous = std::exchange(deviceChecker, checker))
        MainQueue::post([previous] {}); // may be on its own stack
    checker->start();
}

// A link alone proves nothing about the power, so no state changes here; the dongle is taken over
// only once it is confirmed.
void MainEngineService::onDeviceConnected(const VoltaroDeviceScanResult&)
{
    serviceLog(LogLevel::debug, LogCategory::scanner, QStringLiteral("Device connected during verification"));
}

// Takes over a dongle that passed its test: the old engine's silent reconnection ends first, then
// the failure state is cleared, the dongle is recorded, and control starts at once or after a
// pause.
void MainEngineService::onPhysicalVoltaroDeviceConfirmed(const VoltaroDeviceScanResult& device)
{
    const auto keepAlive = shared_from_this();
    serviceLog(QStringLiteral("Device verified successfully: ") + nameOr(device.name, QStringLiteral("Unknown")));
    adoptionInProgress = false;
    namelessFallbackAttempted = false;

    const QString type = device.isPowerDiscoveryDevice ? QStringLiteral("PD") : QStringLiteral("Standard");
    AnalyticsManager::logBLEConnect(device.name, uuidText(device.uuid), type);
    AnalyticsManager::logDevicePaired(device.isPowerDiscoveryDevice, device.name,
        device.isPowerDiscoveryDevice ? QStringLiteral("Voltaro C for Notebooks") : QStringLiteral("Voltaro A/B"));
    AnalyticsManager::setCrashReportDeviceKeys(device.name, type, device.isPowerDiscoveryDevice);
    AnalyticsManager::setCrashReportConnectionKeys(true, uuidText(device.uuid));

    isVerifying = false;
    verifiedDevice = device;
    currentPeripheral = device.peripheral;

    if (controllingActive() && engineSilentlyReconnecting()) {
        serviceLog(QStringLiteral("Device confirmed - canceling active silent reconnection"));
        // Held in a local because stop() reports back to this service, which may then drop its own
        // reference while the call is still running.
        const auto old = engine;
        old->silentReconnectionManager->stopSilentReconnection();
        old->stop();
    }

    // Success ends every retry ladder at once; a later failure starts again at the first quick
    // retry and not in a slow round.
    connectionRetries = 0;
    slowRetryRound = 0;
    scanRetries = 0;
    scanningRetries = 0;
    knownDeviceAttemptIndex = 0;
    tryingKnownDevices = false;
    // Forgets the time-outs of all devices, not just those of the one confirmed.
    phantomDeviceTimeouts.clear();
    serviceLog(LogLevel::debug, LogCategory::scanner,
        QStringLiteral("Cleared phantom device tracking after successful connection"));

    // The model its services name; the link no longer writes a candidate's model into the record.
    std::optional<QString> deviceType = dongleModel(device.peripheral);
    // If the services name no model, the one in the first stored record is taken; with no records,
    // the model stays unset.
    if (!deviceType) {
        const auto stored = SettingsStore::shared().readSettings();
        if (!stored.empty())
            deviceType = stored.front().deviceType;
    }
    addToPreviouslyConnectedDevices(
        device.uuid, nameOr(device.name, QStringLiteral("Voltaro")), device.isPowerDiscoveryDevice, deviceType, true);
    updateUILabel(
        statusLabel, ConnectionStatusTexts::connectedToPrefix + nameOr(device.name, QStringLiteral("Voltaro")));

    // Only power-discovery dongles get the pause below; the others go straight to control.
    if (!device.isPowerDiscoveryDevice) {
        startControlStep(device);
        return;
    }
    serviceLog(QStringLiteral("Waiting 2.5s for power stabilization after verification"));
    // Armed after the old engine's stop, because teardownControlEngine() cancels this item. While
    // it is pending, the reconnection watch counts the service as busy and does not start another
    // flow.
    pendingControlStep.cancel();
    std::weak_ptr<MainEngineService> weak = weak_from_this();
    pendingControlStep = MainQueue::after(powerStabilizationDelay, [weak, device] {
        if (auto self = weak.lock())
            self->startControlStep(device);
    });
}

// ---- Verification failures ----

void MainEngineService::onDeviceConnectionTimeout(const VoltaroDeviceScanResult& device)
{
    // Keeps the service alive to the end of the call, as the checker torn down below is the one
    // now calling it.
    const auto keepAlive = shared_from_this();
    // A device seen for the first time starts from zero, so its first time-out is stored as 1.
    phantomDeviceTimeouts[device.uuid] += 1;
    serviceLog(QStringLiteral("Device verification timeout"));
    // The checker reports a time-out only when it has nothing left to test: it is stopped here, so
    // that no idle checker holds off a plug-in until the retry.
    teardownDeviceChecker();
    isVerifying = false;
    handleVerificationFailure();
}

// Joins two readings into one value to compare, so a change in either counts as a change of power.
// The external power may also be unknown, which differs from a definite no.
MainEngineService::HostPower MainEngineService::hostPower()
{
    return HostPower {freshCharging(), batteryManager().hostExternalPower()};
}

// A question with a side effect: when the power is no longer what it was at the letting go, the
// memory is dropped and the answer is no. If neither reading showed power then and the adapter is
// now connected, the dongle may be tested again.
bool MainEngineService::unpluggedLetGoStands()
{
    if (unpluggedLetGo && *unpluggedLetGo != hostPower())
        forgetUnpluggedLetGo();
    return unpluggedLetGo.has_value();
}

void MainEngineService::onCandidateFailedPowerTest(const VoltaroDeviceScanResult& device)
{
    if (knownDeviceUUIDs().contains(device.uuid))
        return; // this computer's own dongles are always tested again
    // Keeps the time and the power state of the failure; a repeated failure replaces the entry, so
    // its time starts again.
    failedCandidates.insert(device.uuid, FailedCandidate {Clock::boottime(), hostPower()});
    serviceLog(QStringLiteral("'") + nameOr(device.name, QStringLiteral("Unknown"))
        + QStringLiteral("' failed its power test - left alone for 30 min or until the power changes"));
}

// Returns true when the dongle is to be let go of. That takes three things: a cut or plan of ours
// that may be in it, no charging, and a definite reading of no external power. An unknown reading
// gives false, because it does not prove that the host is on battery.
bool MainEngineService::onOutputOnBroughtNoPower(const VoltaroDeviceScanResult& device)
{
    // Only a dongle with a cut or a plan of ours in it: any other keeps its own timer (it may be
    // another computer's plan).
    if (!ChargePathMemory::mayHoldTheOutputOff({device.uuid}) || freshCharging()
        || batteryManager().hostExternalPower() != std::optional<bool>(false))
        return false;
    const HostPower power = hostPower();
    // Compared before the new state is stored, so the notice appears once per power state and not
    // after each test.
    if (unpluggedLetGo != power)
        VoltaroLogger::notice(QStringLiteral("On battery: %1 passes power but none reaches this computer; it is "
                                             "left passing power until the adapter is back")
                                  .arg(nameOr(device.name, QStringLiteral("the dongle"))),
            LogCategory::scanner);
    unpluggedLetGo = power;
    // What the dongle took is said once its writes are out (the check's put-back).
    serviceLog(QStringLiteral("'%1' passes power and this computer stays on battery - letting go of it until the power "
                              "changes: its output on and its timer cleared")
                   .arg(nameOr(device.name, QStringLiteral("Unknown"))));
    return true;
}

// Answers yes only while the failure is recent and the power is unchanged. A dongle that failed on
// battery is thus tested again as soon as the adapter is connected, even a minute later.
bool MainEngineService::isRememberedAsFailed(const QUuid& uuid)
{
    const auto it = failedCandidates.find(uuid);
    if (it == failedCandidates.end())
        return false;
    if (Clock::boottime() - it->at < failedCandidateMemory && it->power == hostPower())
        return true;
    // Stale entries are removed when they are looked up; no timer clears them.
    failedCandidates.erase(it);
    return false;
}

// A single slot serves all verification retries: arming one cancels the one still waiting, so two
// ladders cannot run side by side. The task receives the service as an argument, and only if it
// still exists, so callers need not capture it.
void MainEngineService::armRetry(double delay, std::function<void(MainEngineService&)> task)
{
    pendingRetryWorkItem.cancel();
    std::weak_ptr<MainEngineService> weak = weak_from_this();
    pendingRetryWorkItem = MainQueue::after(delay, [weak, task = std::move(task)] {
        if (auto self = weak.lock())
            task(*self);
    });
}

// Picks the next try after a failed verification. A pass through the known devices goes on to its
// next entry; otherwise a host off power waits for a plug-in, and a host on power gets quick
// retries and then slow rounds.
void MainEngineService::handleVerificationFailure()
{
    ++connectionRetries;
    serviceLog(LogLevel::debug, LogCategory::scanner, QStringLiteral("connectionRetries: %1").arg(connectionRetries));
    const bool charging = freshCharging();
    VoltaroLogger::essential(
        QStringLiteral("🚨 MainEngineService: Verification failed - checking charging state: ") + boolText(charging),
        LogCategory::scanner);

    if (tryingKnownDevices) {
        const auto known = readPreviouslyConnectedDevices();
        // With three known devices, the first two failures move the index to 1 and 2 and try
        // again; the third makes it 3, which is past the list, and the pass ends.
        ++knownDeviceAttemptIndex;
        if (knownDeviceAttemptIndex < static_cast<int>(known.size())) {
            serviceLog(QStringLiteral("Known device verification failed - trying next device (%1/%2)")
                           .arg(knownDeviceAttemptIndex)
                           .arg(known.size()));
            armRetry(1.0, [known](MainEngineService& self) {
                if (self.freshCharging())
                    self.tryKnownDevices(known, QStringLiteral("Next known device after failure"), false);
                else
                    updateUILabel(statusLabel, QStringLiteral("Plug in to start scanning"));
            });
            return;
        }
        serviceLog(QStringLiteral("All known devices failed verification - restarting with BLE scan"));
        // Keeps handleScanFailure() from going back to the same devices when the scan that follows
        // fails too. Its long retry clears the flag again.
        knownDevicesExhaustedThisSession = true;
        knownDeviceAttemptIndex = 0;
        tryingKnownDevices = false;
        connectionRetries = 0;
        slowRetryRound = 0;
        // Off power nothing is armed here, and the flow waits for another trigger.
        if (charging)
            armRetry(2.0, [](MainEngineService& self) {
                if (self.freshCharging())
                    self.startConnectionFlow(QStringLiteral("Restart after known devices exhausted"), false);
            });
        return;
    }

    if (!charging) {
        // Neither branch arms a retry, as testing again without power would tell nothing new. The
        // count still decides which text is shown and returns to zero at the maximum.
        if (connectionRetries < maxConnectionRetries) {
            // The host to plug in again is this computer.
            updateUILabel(statusLabel, QStringLiteral("Please replug your computer"));
            serviceLog(QStringLiteral("Not charging, waiting for plug-in"));
        } else {
            serviceLog(QStringLiteral("Max connection retries reached (%1)").arg(maxConnectionRetries));
            connectionRetries = 0;
            slowRetryRound = 0;
            updateUILabel(
                statusLabel, QStringLiteral("No connectable Voltaro devices found. Please replug your computer."));
        }
        return;
    }

    if (connectionRetries < maxConnectionRetries) {
        serviceLog(
            QStringLiteral("Verification failed, retrying (%1/%2)").arg(connectionRetries).arg(maxConnectionRetries));
        updateUILabel(statusLabel, QStringLiteral("Connection failed, retrying..."));
        // The power is read again after the second has passed: still on power, the whole flow
        // starts over; off power, both counters are cleared so that the next plug-in begins with
        // quick retries.
        armRetry(1.0, [](MainEngineService& self) {
            const bool charging = self.freshCharging();
            VoltaroLogger::essential(
                QStringLiteral("🚨 MainEngineService: Re-checking charging state after verification failure delay - "
                               "isCharging: ")
                    + boolText(charging),
                LogCategory::scanner);
            if (charging) {
                self.startConnectionFlow(QStringLiteral("Verification retry %1").arg(self.connectionRetries), false);
                return;
            }
            serviceLog(QStringLiteral("Device unplugged during verification retry delay - stopping"));
            self.connectionRetries = 0;
            self.slowRetryRound = 0;
            updateUILabel(statusLabel, QStringLiteral("Plug in to start scanning"));
        });
        return;
    }

    // Rounds 0, 1 and 2 wait 60, 120 and 300 s. The clamp keeps the index inside the array, so
    // round 3 and later stay at 300 s.
    const double interval = kSlowRoundIntervals[static_cast<std::size_t>(std::clamp(slowRetryRound, 0, 2))];
    serviceLog(
        QStringLiteral("Max connection retries reached (%1) - laptop stays plugged in, trying again in %2s (slow "
                       "round %3)")
            .arg(maxConnectionRetries)
            .arg(static_cast<int>(interval))
            .arg(slowRetryRound + 1));
    // connectionRetries is left at its maximum here, so the next failure does not go through the
    // quick retries again but moves on to a longer wait.
    ++slowRetryRound;
    // The intervals are whole minutes, so the division shows 1, 2 or 5.
    updateUILabel(statusLabel,
        QStringLiteral("Can't reach your Voltaro. Trying again in %1 min.").arg(static_cast<int>(interval / 60)));
    armRetry(interval, [](MainEngineService& self) {
        if (self.freshCharging()) {
            self.startConnectionFlow(QStringLiteral("Slow retry %1").arg(self.slowRetryRound), false);
            return;
        }
        serviceLog(QStringLiteral("Device unplugged during slow retry delay - stopping"));
        self.connectionRetries = 0;
        self.slowRetryRound = 0;
        updateUILabel(statusLabel, QStringLiteral("Plug in to start scanning"));
    });
}

// Called when the checker has run out of candidates. A failed adoption on power goes straight to a
// full rescan; the other cases get a second look after two seconds.
void MainEngineService::noMoreDevicesToTry()
{
    const auto keepAlive = shared_from_this();
    serviceLog(QStringLiteral("No devices to verify"));
    // Comes first because it also cancels pendingNoCandidatesRecheck; run after the arming below,
    // it would cancel the new recheck.
    teardownDeviceChecker();
    if (adoptionInProgress) {
        adoptionInProgress = false;
        const bool charging = freshCharging();
        const auto deviceState = batteryManager().provider().deviceBatteryState();
        // The battery's own state is asked as well, since a full battery can be on external power
        // without charging.
        if (charging || deviceState == DeviceBatteryState::charging || deviceState == DeviceBatteryState::full) {
            serviceLog(QStringLiteral("Adoption failed while on power - falling back to full disconnect+rescan"));
            // Set before the call so that the flow started there already sees it; otherwise it
            // could adopt the same dongle again and end up back here.
            suppressAdoptionOnce = true;
            performStartConnectionFlow(QStringLiteral("adoption failed - full rescan"), false);
            return;
        }
        // With no sign of power, what was remembered about the adopted dongle is dropped, and the
        // ordinary recheck below goes on.
        ChargePathMemory::clear(QStringLiteral("adopted Voltaro failed verification with no external power"));
    }
    if (isScanning) {
        serviceLog(QStringLiteral("BLE scan still active - should not happen"));
        return;
    }
    updateUILabel(statusLabel, QStringLiteral("No more devices to try"));
    const bool charging = freshCharging();
    VoltaroLogger::essential(
        QStringLiteral("🚨 MainEngineService: Checking charging state for retry - isCharging: ") + boolText(charging),
        LogCategory::scanner);
    if (!charging)
        serviceLog(QStringLiteral("Proceeding with retry even though not charging"));
    pendingNoCandidatesRecheck.cancel();
    std::weak_ptr<MainEngineService> weak = weak_from_this();
    // The result is judged again two seconds later, when the power reading may have settled.
    // teardownDeviceChecker() cancels this item, so it cannot act on a verification that has since
    // been replaced.
    pendingNoCandidatesRecheck = MainQueue::after(2.0, [weak] {
        if (auto self = weak.lock())
            self->afterNoCandidatesRecheck();
    });
}

// Counts one finished cycle and chooses between a new flow, waiting for a plug-in and a plain
// scan.
void MainEngineService::afterNoCandidatesRecheck()
{
    const bool charging = freshCharging();
    VoltaroLogger::essential(
        QStringLiteral("🚨 MainEngineService: Re-checking charging state after delay - isCharging: ")
            + boolText(charging),
        LogCategory::scanner);
    if (!charging)
        serviceLog(QStringLiteral("Continuing retry even though not charging"));
    ++scanningRetries;
    serviceLog(LogLevel::debug, LogCategory::scanner, QStringLiteral("scanningRetries: %1").arg(scanningRetries));
    // With a limit of 3, the first and second cycles start the flow again and the third goes on
    // below. A standing letting-go ends the cycles at the first one.
    if (scanningRetries < maxScanningRetries && !unpluggedLetGoStands()) {
        serviceLog(QStringLiteral("Retrying scan cycle (%1/%2)").arg(scanningRetries).arg(maxScanningRetries));
        startConnectionFlow(QStringLiteral("No devices found - retry %1").arg(scanningRetries), false);
        return;
    }
    // On battery alone the dongles in range do not power this computer: switching their outputs
    // round after round helps nobody. The cycles end here until the next plug-in, and at once where
    // this computer's own dongle has already passed power that did not reach it.
    if (!charging && batteryManager().hostExternalPower() == std::optional<bool>(false)) {
        serviceLog(
            QStringLiteral("Tried scanning on battery power %1 time(s) - waiting for plug-in").arg(scanningRetries));
        // Cleared so that the next plug-in has its full number of cycles. This exit needs a
        // definite reading of no external power; with an unknown reading the scan below goes on.
        scanningRetries = 0;
        updateUILabel(statusLabel, QStringLiteral("Plug in to start scanning"));
        return;
    }
    serviceLog(QStringLiteral("Tried scanning %1 times - continuing indefinite scan").arg(maxScanningRetries));
    updateUILabel(statusLabel, QStringLiteral("Scanning for Voltaro devices..."));
    scanningRetries = 0;
    // Starts the scan step directly and not the whole flow. With the count at zero, a later empty
    // verification has its full number of cycles again.
    startScanningStep(false, {});
}

} // namespace voltaro
