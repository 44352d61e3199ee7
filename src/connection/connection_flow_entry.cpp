/*
 * Decides whether a request to connect a dongle may run now, then either adopts the link that is
 * already up or drops the old links and scans afresh. Requests enter through
 * startConnectionFlowIfIdle, startConnectionFlow or handleBluetoothPoweredOn and meet in
 * performStartConnectionFlow, which repeats the gates whose answer can change while a request
 * waits. Two single slots hold waiting work: deferredConnectionRequest until Bluetooth powers on,
 * and afterLinkRelease_ until a tested dongle has its settings back. In both, a newer request
 * replaces the older one.
 */
#include "ble/ble_manager.h"
#include "ble/bluetooth_permission_monitor.h"
#include "common/ble_wake_anchor.h"
#include "connection/main_engine_service.h"
#include "connection/service_log.h"
#include "platform/format/text_format.h"
#include "platform/runtime/clock.h"
#include "verify/voltaro_device_checker.h"

namespace voltaro {

// True means the caller must drop the request. Once the user has released the dongle, automatic
// requests stop here, while a manual one passes and leaves the flag for userTakesTheDongleBack to
// clear.
bool MainEngineService::heldBackByUsersRelease(const QString& reason, bool manual) const
{
    if (manual || !userReleasedDevice)
        return false;
    serviceLog(QStringLiteral("Skipping ") + reason + QStringLiteral(" - user released the device"));
    return true;
}

// Ends the release and the adapter deadline together. Calling it with no release in force is
// harmless: it logs nothing, so a manual flow that is parked and run again can repeat it.
void MainEngineService::userTakesTheDongleBack(const QString& how)
{
    if (userReleasedDevice)
        serviceLog(QStringLiteral("The user's disconnect ends: ") + how);
    userReleasedDevice = false;
    letGoMayBringAdapterBackUntil.reset();
}

// False when no deadline is set; the deadline instant itself still counts as inside the window.
bool MainEngineService::letGoMayBringAdapterBack() const
{
    return letGoMayBringAdapterBackUntil && Clock::boottime() <= *letGoMayBringAdapterBackUntil;
}

// An automatic request is dropped without a log line while the service is inactive; a manual one
// reactivates the service first.
void MainEngineService::startConnectionFlow(const QString& reason, bool manual)
{
    if (firmwareUpdateInProgress()) {
        serviceLog(reason + QStringLiteral(" ignored - firmware update in progress"));
        return;
    }
    if (heldBackByUsersRelease(reason, manual))
        return;
    if (!isServiceActive) {
        if (!manual)
            return;
        isServiceActive = true;
        setupNotificationObservers();
        serviceLog(QStringLiteral("Resuming service for manual connection flow"));
    }
    // Runs before the availability check, so a request that ends up deferred or suppressed has
    // still cancelled the pending restart and any pending manual connection.
    pendingControlRestart.cancel();
    pendingControlRestart = {};
    cancelPendingManualConnection();

    const auto availability = BluetoothPermissionMonitor::shared().availability.get();
    switch (availability) {
    case BluetoothAvailability::bluetoothOff:
    case BluetoothAvailability::resetting:
    case BluetoothAvailability::unknown:
        serviceLog(QStringLiteral("Deferring ") + reason + QStringLiteral(" - availability=")
            + bluetoothAvailabilityName(availability));
        // The manual flag is kept with the reason, because the gates run again on resume and treat
        // manual and automatic requests differently.
        deferredConnectionRequest = DeferredRequest {reason, manual};
        return;
    case BluetoothAvailability::permissionDenied:
    case BluetoothAvailability::unsupported:
        serviceLog(LogLevel::essential, LogCategory::scanner,
            QStringLiteral("Suppressing connection flow - availability=") + bluetoothAvailabilityName(availability)
                + QStringLiteral(" (banner is showing)"));
        // A request deferred earlier is dropped too, so a later power-on starts an ordinary
        // automatic flow instead of resuming it.
        deferredConnectionRequest.reset();
        return;
    case BluetoothAvailability::ready:
        break;
    }
    performStartConnectionFlow(reason, manual);
}

// Unlike startConnectionFlow, this never wakes an inactive service, not even for a manual request,
// and it gives way to work already under way.
void MainEngineService::startConnectionFlowIfIdle(const QString& reason, bool manual, std::optional<double> minInterval)
{
    if (!isServiceActive) {
        serviceLog(LogLevel::debug, LogCategory::scanner,
            QStringLiteral("Ignoring idle connection request - service inactive"));
        return;
    }
    if (isScanning || isVerifying || isControlling_ || isManualConnectionPending || engineSilentlyReconnecting()) {
        serviceLog(QStringLiteral("Skipping ") + reason + QStringLiteral(" - engines active (scan: ")
            + boolText(isScanning) + QStringLiteral(", verify: ") + boolText(isVerifying)
            + QStringLiteral(", control: ") + boolText(isControlling_) + QStringLiteral(")"));
        return;
    }
    if (heldBackByUsersRelease(reason, manual))
        return;
    const double interval = minInterval.value_or(backgroundConnectionCooldown);
    // With a 30 s interval and the last accepted request 12 s ago, 30 > 12 rejects this one; at
    // exactly 30 s it passes. Rejected requests leave the timestamp alone, so repeated asking does
    // not prolong the cooldown.
    if (interval > Clock::now().timeIntervalSince(lastBackgroundConnectionRequest)) {
        serviceLog(LogLevel::debug, LogCategory::scanner,
            QStringLiteral("Debounced ") + reason + QStringLiteral(" request (cooldown ") + swiftDescription(interval)
                + QStringLiteral("s)"));
        return;
    }
    // Stamped before the flow starts, so a request that startConnectionFlow then defers or refuses
    // still uses up the cooldown.
    lastBackgroundConnectionRequest = Clock::now();
    serviceLog(QStringLiteral("Idle connection request accepted - ") + reason);
    startConnectionFlow(reason, manual);
}

// Power-on and parked requests call this directly, so the firmware and user-release gates are
// checked here again and not only in startConnectionFlow.
void MainEngineService::performStartConnectionFlow(const QString& reason, bool manual)
{
    BLEWakeAnchor::shared(); // exists from the first connection flow on
    if (firmwareUpdateInProgress() || heldBackByUsersRelease(reason, manual))
        return;
    // A non-empty afterLinkRelease_ means a release is in progress. Only the continuation is
    // swapped; the callback registered for that release will run whichever one is stored last.
    if (afterLinkRelease_) {
        serviceLog(QStringLiteral("A tested dongle is still getting its settings back - ") + reason
            + QStringLiteral(" waits for it"));
        afterLinkRelease_
            = [reason, manual](MainEngineService& self) { self.performStartConnectionFlow(reason, manual); };
        return;
    }
    if (manual)
        userTakesTheDongleBack(QStringLiteral("the user's own connection flow (") + reason + QStringLiteral(")"));
    // A newer attempt: nothing armed for the previous one may act any more.
    cancelDelayedSteps();

    const auto link = bleManager()->blePeripheral.get();
    // Adoption needs an automatic request and a connected link to a known dongle. A manual request
    // always takes the scan path.
    if (!suppressAdoptionOnce && !manual && link && link->state() == BlePeripheralState::connected
        && knownDeviceUUIDs().contains(link->identifier())) {
        serviceLog(QStringLiteral("Adopting connected known Voltaro '") + link->name().value_or(QStringLiteral("?"))
            + QStringLiteral("' — verifying in place instead of disconnect+rescan (") + reason + QStringLiteral(")"));
        // The engine and checker go, but bleManager keeps its peripheral, and the live link is
        // handed to verification as the sole candidate.
        teardownControlEngine();
        teardownDeviceChecker();
        isScanning = false;
        isVerifying = false;
        setIsControlling(false);
        currentPeripheral.reset();
        verifiedDevice.reset();
        adoptionInProgress = true;
        startVerificationStep({link});
        return;
    }
    suppressAdoptionOnce = false;
    serviceLog(QStringLiteral("Starting connection flow - ") + reason);
    if (isControlling_)
        serviceLog(QStringLiteral("Already controlling but starting new flow (matching old aggressive behavior)"));
    // The dongle under test gets back what the test changed before any link is cut.
    if (releaseCheckerBeforeCuttingLinks(
            [reason, manual](MainEngineService& self) { self.performStartConnectionFlow(reason, manual); }))
        return;
    bleManager()->cancelIntendedPeripheral(QStringLiteral("new connection flow"), std::nullopt);
    teardownControlEngine();
    teardownDeviceChecker();
    teardownScannerEngine();

    const auto central = bleManager()->centralManager;
    if (central && central->isScanning()) {
        central->stopScan();
        serviceLog(QStringLiteral("Defensive stopScan before new flow"));
    }
    if (const auto existing = bleManager()->blePeripheral.get()) {
        serviceLog(QStringLiteral("Disconnecting existing peripheral before fresh scan: ")
            + existing->name().value_or(QStringLiteral("unknown")));
        // The disconnect is requested before the manager forgets the peripheral. Without a
        // central, the link is only forgotten.
        if (central)
            central->cancelPeripheralConnection(existing);
        bleManager()->blePeripheral = nullptr;
        bleManager()->isBLEConnected = false;
        bleManager()->lastRxAt.reset();
    }
    // The exchange empties the saved slot as it reads it, so this peripheral cannot be picked up
    // from there again.
    if (const auto saved = std::exchange(bleManager()->savedBlePeripheral, nullptr)) {
        serviceLog(QStringLiteral("Disconnecting saved peripheral before fresh scan: ")
            + saved->name().value_or(QStringLiteral("unknown")));
        if (central)
            central->cancelPeripheralConnection(saved);
    }
    bleManager()->peripherals.clear();
    bleManager()->RSSIs.clear();
    serviceLog(LogLevel::debug, LogCategory::scanner, QStringLiteral("Defensive array clear before new scan"));

    isScanning = false;
    isVerifying = false;
    setIsControlling(false);
    currentPeripheral.reset();
    verifiedDevice.reset();
    namelessFallbackAttempted = false;
    bleManager()->unintentionalDisconnectCounter = 0;

    serviceLog(QStringLiteral("Starting fresh BLE scan (no known device reconnection)"));
    startScanningStep(manual, {});
}

// True means `resume` has been stored and the caller must return at once; false means the caller
// carries on itself and `resume` is discarded. `spared` names a dongle whose link the caller will
// keep.
bool MainEngineService::releaseCheckerBeforeCuttingLinks(
    std::function<void(MainEngineService&)> resume, std::optional<QUuid> spared)
{
    if (afterLinkRelease_) {
        afterLinkRelease_ = std::move(resume); // the newest request waits instead
        return true;
    }
    teardownDeviceChecker();
    const auto leaving = releasingChecker_;
    const std::optional<QUuid> releasing = leaving ? leaving->linkBeingReleased() : std::nullopt;
    // If dongle A is being released and A is also spared, there is nothing to wait for. With no
    // spared dongle, an ongoing release always causes a wait.
    if (!releasing || releasing == spared)
        return false;
    serviceLog(QStringLiteral("Waiting for the tested dongle to get its settings back before letting go of links"));
    afterLinkRelease_ = std::move(resume);
    // Each wait takes a new number, and the posted turn acts only if its number is still current:
    // a turn from wait 4 does nothing once wait 5 has begun. The weak pointer likewise makes it a
    // no-op after the service is gone.
    const std::uint64_t wait = ++linkReleaseWait_;
    std::weak_ptr<MainEngineService> weak = weak_from_this();
    leaving->whenLinkReleased([weak, wait] {
        // On a turn of its own: the release runs inside the link's teardown.
        MainQueue::post([weak, wait] {
            auto self = weak.lock();
            if (!self || self->linkReleaseWait_ != wait)
                return;
            self->releasingChecker_.reset();
            // The slot must be emptied before the continuation runs. Were it still set,
            // performStartConnectionFlow would take the release as unfinished and park itself
            // again, with no callback left to wake it.
            if (auto next = std::exchange(self->afterLinkRelease_, nullptr))
                next(*self);
        });
    });
    return true;
}

// A deferred request takes precedence over the trigger and keeps its own reason and manual flag.
// Both paths skip the cooldown and the inactive-service check.
void MainEngineService::handleBluetoothPoweredOn(const QString& triggerReason)
{
    forgetUnpluggedLetGo();
    if (deferredConnectionRequest) {
        // Taken out of the slot before the flow starts, so one deferral is resumed at most once.
        const auto deferred = *std::exchange(deferredConnectionRequest, std::nullopt);
        serviceLog(QStringLiteral("Resuming deferred connection flow - ") + deferred.reason);
        performStartConnectionFlow(deferred.reason, deferred.manual);
        return;
    }
    serviceLog(QStringLiteral("Bluetooth powered on - starting connection flow"));
    // Passed as automatic, so a dongle the user released stays released when the adapter comes
    // back.
    performStartConnectionFlow(triggerReason, false);
}

// Only logs the change and starts no flow; a notification without an availability value is
// ignored.
void MainEngineService::handleBluetoothAvailabilityChanged(const Notification& notification)
{
    if (const auto availability
        = notification.userInfo.get<BluetoothAvailability>(BluetoothPermissionMonitor::availabilityKey))
        serviceLog(QStringLiteral("Availability → ") + bluetoothAvailabilityName(*availability));
}

} // namespace voltaro
