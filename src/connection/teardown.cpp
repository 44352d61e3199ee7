/*
 * Stops the scanner, the device checker and the control engine, and handles the report that an
 * engine has stopped. The teardowns share a pattern: hold the object, stop it, and let the last
 * reference go on a later turn of the main queue, because the call may come from inside that same
 * object. Each ends by reading the power again and, if no step is active, setting the status text.
 * When an engine stops with the power still there, the connection flow is started again after a
 * short delay.
 */
#include "battery/battery_manager.h"
#include "ble/ble_manager.h"
#include "common/ble_wake_anchor.h"
#include "common/notification_names.h"
#include "connection/main_engine_service.h"
#include "connection/service_log.h"
#include "engine/core/control_engine.h"
#include "verify/voltaro_device_checker.h"

namespace voltaro {

namespace {
// Seconds between the engine's stop and the new connection flow.
constexpr double kControlRestartDelay = 1.0;
// Seconds during which further stop reports are taken as repeats of the first.
constexpr double kDuplicateStopGuard = 2.0;
} // namespace

// Engines may be torn down from inside their own calls: the last reference goes on a later turn.
void MainEngineService::releaseLater(std::shared_ptr<ControlEngine> stopped)
{
    // The empty task exists for its capture: the reference is released when the queue destroys the
    // task, after the present call stack has unwound.
    MainQueue::post([stopped = std::move(stopped)] {});
}

// Can be called with no session, as the central's scan, the flag and the lists are dealt with in
// any case.
void MainEngineService::teardownScannerEngine()
{
    serviceLog(QStringLiteral("Starting scanner teardown"));
    const auto central = bleManager()->centralManager;
    if (central && central->isScanning()) {
        central->stopScan();
        serviceLog(QStringLiteral("Explicitly stopped active BLE scan"));
    }
    // The member is emptied before cancel(), so a teardown re-entered from there finds no session
    // to cancel a second time.
    if (auto scanner = std::exchange(scannerSession, nullptr)) {
        scanner->cancel();
        MainQueue::post([scanner] {}); // it may be reporting to us right now
    }
    isScanning = false;
    // Peripherals held only by this list go away here. Callers that still need a found device take
    // their own copy first, as the discovery and verification steps do.
    bleManager()->peripherals.clear();
    bleManager()->RSSIs.clear();
    serviceLog(QStringLiteral("Cleared BLEManager arrays for clean state"));
    serviceLog(QStringLiteral("Scanner session torn down completely"));
    recheckBatteryStateAfterEngineStop(QStringLiteral("ScannerEngine"));
}

void MainEngineService::teardownDeviceChecker()
{
    // The re-check after verification ran out belongs to the verification it follows.
    pendingNoCandidatesRecheck.cancel();
    // Posted only while a verification is marked as running, so a caller that clears isVerifying
    // beforehand also suppresses the notification.
    if (isVerifying)
        NotificationCenter::shared().post(Notifications::scannerDidStopVerification);
    // As with the scanner, the member is empty before destroy() runs, so a nested teardown cannot
    // destroy the checker twice.
    if (auto checker = std::exchange(deviceChecker, nullptr)) {
        checker->destroy();
        if (checker->linkBeingReleased())
            releasingChecker_ = checker; // what cuts links next waits for it
        MainQueue::post([checker] {}); // it may be reporting to us right now
    }
    isVerifying = false;
    serviceLog(LogLevel::debug, LogCategory::scanner, QStringLiteral("Device checker torn down"));
    recheckBatteryStateAfterEngineStop(QStringLiteral("DeviceChecker"));
}

void MainEngineService::teardownControlEngine()
{
    // Whatever was armed for the old engine's dongle must not act once it is gone.
    pendingControlStep.cancel();
    pendingTabSwitch.cancel();
    if (engine) {
        // Held across stop(): its stop report re-enters this service (and this teardown), and the
        // engine is still on the stack when it returns.
        const auto stopping = engine;
        stopping->stop();
        // Dropped only after stop(), so that the engine can still deliver its stop report to this
        // service.
        stopping->delegate.reset();
        // The re-entry during stop() may already have emptied the member or put another engine
        // there. Comparing serials makes sure that only the engine just stopped is removed.
        if (engine && engine->serial() == stopping->serial())
            engine.reset();
        releaseLater(stopping);
    }
    // Runs even when there was no engine, so the controlling state cannot outlast the engine it
    // describes.
    setIsControlling(false);
    VoltaroLogger::essential(
        QStringLiteral("🚨 MainEngineService: ControlEngine torn down — charge limit is NOT enforced until a new engine "
                       "is built"),
        LogCategory::control);
    recheckBatteryStateAfterEngineStop(QStringLiteral("ControlEngine"));
}

// Runs last in each teardown, after its flags are cleared, because it asks which steps are still
// active. It starts nothing itself: its effect is the log and the status text.
void MainEngineService::recheckBatteryStateAfterEngineStop(const QString& engineName)
{
    BLEWakeAnchor::shared();
    const bool charging = freshCharging();
    const bool scanning = scanningActive();
    const bool verifying = verifyingActive();
    const bool controlling = controllingActive();
    serviceLog(LogLevel::important, LogCategory::battery,
        engineName + QStringLiteral(" stopped - rechecking battery state: charging=") + boolText(charging)
            + QStringLiteral(", engines active: (Scanning: ") + boolText(scanning) + QStringLiteral(", Verifying: ")
            + boolText(verifying) + QStringLiteral(", Controlling: ") + boolText(controlling) + QStringLiteral(")"));
    // Another step is at work and its status text must stay, so the label is left alone.
    if (scanning || verifying || controlling) {
        serviceLog(LogLevel::debug, LogCategory::battery,
            engineName + QStringLiteral(" stopped but other engines still active - no action needed"));
        return;
    }
    if (charging) {
        serviceLog(LogLevel::important, LogCategory::battery,
            engineName + QStringLiteral(" stopped while charging - will let battery state handler take over"));
        updateUILabel(statusLabel, QStringLiteral("Preparing to scan..."));
    } else {
        serviceLog(LogLevel::important, LogCategory::battery,
            engineName + QStringLiteral(" stopped while not charging - updating UI"));
        updateUILabel(statusLabel, QStringLiteral("Plug in to start scanning"));
    }
}

// Decides by the power whether a stopped engine is followed by a new search. On power, or behind a
// cut of ours, it tears down and arms a restart; otherwise it only tears down.
void MainEngineService::handleControlEngineStopped()
{
    if (isHandlingControlEngineStopped) {
        serviceLog(LogLevel::debug, LogCategory::control,
            QStringLiteral("Already handling ControlEngine stop - ignoring duplicate notification"));
        return;
    }
    const auto keepAlive = shared_from_this();
    // Set before the teardown below, whose stop() can report back into this function; that nested
    // report is then ignored.
    isHandlingControlEngineStopped = true;
    VoltaroLogger::essential(QStringLiteral("🚨 MainEngineService: ControlEngine stopped - checking if restart needed"),
        LogCategory::control);
    VoltaroLogger::essential(
        QStringLiteral("🚨 MainEngineService: Re-registering observers after ControlEngine handoff"),
        LogCategory::control);
    setupNotificationObservers();
    const bool charging = chargingOrBehindOurCut();
    VoltaroLogger::essential(QStringLiteral("🚨 MainEngineService: Battery charging state: ") + boolText(charging)
            + QStringLiteral(", isServiceActive: ") + boolText(isServiceActive),
        LogCategory::control);
    if (charging) {
        VoltaroLogger::essential(
            QStringLiteral("🚨 MainEngineService: ControlEngine stopped while charging - restarting flow for new device "
                           "discovery"),
            LogCategory::control);
        teardownControlEngine();
        // The search for a dongle starts over, so failures from before the engine took charge must
        // not push it to a later rung.
        scanRetries = 0;
        scanningRetries = 0;
        pendingControlRestart.cancel();
        std::weak_ptr<MainEngineService> weak = weak_from_this();
        pendingControlRestart = MainQueue::after(kControlRestartDelay, [weak] {
            auto self = weak.lock();
            // A second is enough for the user to release the device, the power to go or another
            // step to begin. Each of these makes the restart wrong, so they are checked at the
            // time it runs.
            if (!self || !self->isServiceActive || !self->chargingOrBehindOurCut() || self->userReleasedDevice)
                return;
            if (self->isScanning || self->isVerifying || self->isControlling_ || self->isManualConnectionPending)
                return;
            self->startConnectionFlowIfIdle(
                QStringLiteral("ControlEngine stopped while charging - scanning for new device"), false, 0.0);
        });
    } else {
        serviceLog(LogLevel::debug, LogCategory::control,
            QStringLiteral("ControlEngine stopped normally - destroying instance"));
        teardownControlEngine();
    }
    updateSchedulerDrivenScanTimer();
    std::weak_ptr<MainEngineService> weak = weak_from_this();
    // The flag is cleared by a timer and not on return, so that a repeated report arriving on a
    // later turn is dropped as well. The restart at 1 s therefore runs while repeats are still
    // being ignored, which lasts until 2 s.
    MainQueue::after(kDuplicateStopGuard, [weak] {
        if (auto self = weak.lock())
            self->isHandlingControlEngineStopped = false;
    });
}

} // namespace voltaro
