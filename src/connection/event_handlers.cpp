/*
 * Turns outside events into actions on the connection service: battery changes, the user's
 * disconnect and manual scan requests, restored Bluetooth state, the app coming to the foreground,
 * and ticks of a periodic scan timer. Setup registers weakly held callbacks, which lead to the
 * handlers below. The battery handler is the centre: it compares the power now with the last known
 * reading, then starts a connection flow, defers to a running engine or resets the session. It
 * shares userReleasedDevice, letGoMayBringAdapterBackUntil and externalPowerAtLastChange with the
 * disconnect handler, which must write them so that later power reports are judged correctly.
 */
#include "battery/battery_manager.h"
#include "ble/ble_manager.h"
#include "ble/bluetooth_permission_monitor.h"
#include "common/analytics_manager.h"
#include "common/charge_path_memory.h"
#include "common/notification_names.h"
#include "connection/main_engine_service.h"
#include "connection/service_log.h"
#include "engine/core/control_engine.h"
#include "engine/services/silent_reconnection.h"
#include "engine/services/widget_data_publisher.h"
#include "platform/runtime/app_context.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/console.h"
#include "platform/system/app_state.h"

#include <cmath>
#include <utility>

namespace voltaro {

namespace {

void logEssential(const QString& message)
{
    VoltaroLogger::essential(message, LogCategory::scanner);
}

} // namespace

// May be called again at any time: start() does so on a service that is already active. stop()
// empties observers_, so the next start after it registers the full set anew.
void MainEngineService::setupNotificationObservers()
{
    logEssential(QStringLiteral("🚨 MainEngineService: Setting up notification observers"));
    // The set is rebuilt from inside notifications (an engine's stop report), possibly while one of
    // them is being delivered: a registration made anew would miss that delivery. The user's
    // disconnect is such a case: the engine stops on it first, and the service must still see it.
    // So registrations that exist are kept; only the battery observer follows the engines.
    const bool registered = !observers_.empty();
    batteryObserver_.reset();
    logEssential(QStringLiteral("🚨 MainEngineService: Removed existing observers"));
    addBatteryStateObserver();
    // stop() invalidates the watch, so it has to be ensured again here. start() sets
    // isServiceActive before calling this, otherwise the first start would skip it.
    if (isServiceActive)
        ensureReconnectionWatch();

    if (registered)
        return;
    // The notification center holds just a weak reference, so a registration does not keep the
    // service alive, and a delivery after its end does nothing.
    std::weak_ptr<MainEngineService> weak = weak_from_this();
    // The outer lambda may capture by reference because it is used within this call. The stored
    // inner one outlives the call, so it copies weak and handler.
    auto observe = [&](const QString& name, void (MainEngineService::*handler)(const Notification&)) {
        observers_.push_back(NotificationCenter::shared().addObserver(name, [weak, handler](const Notification& n) {
            if (auto self = weak.lock())
                ((*self).*handler)(n);
        }));
    };
    // The same for handlers that need nothing from the notification.
    auto observePlain = [&](const QString& name, void (MainEngineService::*handler)()) {
        observers_.push_back(NotificationCenter::shared().addObserver(name, [weak, handler](const Notification&) {
            if (auto self = weak.lock())
                ((*self).*handler)();
        }));
    };
    observePlain(Notifications::userRequestedDisconnection, &MainEngineService::handleUserDisconnectRequest);
    observePlain(QStringLiteral("startManualScan"), &MainEngineService::handleManualScanRequest);
    observe(BLEManager::stateRestoredNotification, &MainEngineService::handleBLEStateRestored);
    logEssential(QStringLiteral("🚨 MainEngineService: Adding .controlEngineStopped observer"));
    observePlain(Notifications::controlEngineStopped, &MainEngineService::handleControlEngineStopped);
    logEssential(QStringLiteral("🚨 MainEngineService: .controlEngineStopped observer added successfully"));
    observePlain(AppStateService::willEnterForegroundNotification, &MainEngineService::handleAppWillEnterForeground);
    observe(Notifications::peripheralConnected, &MainEngineService::handlePeripheralConnectedForManual);
    observe(BLEManager::peripheralConnectionFailedNotification, &MainEngineService::handleManualConnectionFailure);
    observe(BluetoothPermissionMonitor::availabilityChangedNotification,
        &MainEngineService::handleBluetoothAvailabilityChanged);
}

void MainEngineService::addBatteryStateObserver()
{
    logEssential(QStringLiteral("🔋 MainEngineService: Adding battery state observer (will detect plug-ins)"));
    auto& provider = batteryManager().provider();
    // The level is a fraction of one, and the cast drops what is left after the percent: 0.555 is
    // logged as 55.
    logEssential(QStringLiteral("🔋 Current battery state: %1, Level: %2%")
                     .arg(static_cast<int>(provider.deviceBatteryState()))
                     .arg(static_cast<int>(provider.deviceBatteryLevel() * 100)));
    std::weak_ptr<MainEngineService> weak = weak_from_this();
    // The host battery's state change, as the battery manager relays it from the power supply.
    batteryObserver_
        = NotificationCenter::shared().addObserver(Notifications::updateBatteryState, [weak](const Notification&) {
              if (auto self = weak.lock())
                  self->handleBatteryStateChange();
          });
    logEssential(QStringLiteral("🔋 Battery state observer registered successfully"));
}

// Dropping the handle ends this registration alone; those in observers_ stay. The next
// setupNotificationObservers() adds it again.
void MainEngineService::removeBatteryStateObserver()
{
    serviceLog(QStringLiteral("Removing battery state observer - ControlEngine now has full authority"));
    batteryObserver_.reset();
}

// Works in two stages. First the power bookkeeping decides whether this is a real plug-in and
// whether the user's release still stands; then the engines' state decides who acts on it. The
// bookkeeping must come first, as the early returns of the second stage would otherwise leave a
// stale reading for the next report.
void MainEngineService::handleBatteryStateChange()
{
    // Keeps the service alive until the handler returns, even if a call below drops the last other
    // reference.
    const auto keepAlive = shared_from_this();
    const auto external = batteryManager().hostExternalPower();
    // An unknown reading changes nothing: the last known one stays, and the next report is
    // compared with that.
    if (!external)
        return;
    // The four states are read once, so the branches and the log line judge the same moment even
    // if a step below stops something.
    const bool charging = freshCharging();
    const bool scanning = scanningActive();
    const bool verifying = verifyingActive();
    const bool controlling = controllingActive();
    // The let-go's output-on brings its adapter within seconds; past them an adapter is the user's.
    const bool letGoMayBringAdapter = letGoMayBringAdapterBack();
    if (!letGoMayBringAdapter)
        letGoMayBringAdapterBackUntil.reset();
    // An adapter still missing because the let-go's output-on has yet to reach it is no unplug.
    if (!charging && !*external && !letGoMayBringAdapter)
        userReleasedDevice = false;
    // Taken before the next line overwrites the old reading. Alone it says no more than that the
    // last known power was not external; an unset reading counts as that too. Together with
    // *external it marks a change: false then true is a plug-in, true then true is not.
    bool pluggedIn = externalPowerAtLastChange != std::optional<bool>(true);
    externalPowerAtLastChange = *external;
    // The exchange uses the window up on the first report with external power. Example: the user
    // disconnects on battery, the dongle passes power again and the adapter shows within the
    // window; false then true looks like a plug-in but is turned down here, so the release stands.
    // If the adapter is then pulled and put back, the window is gone and it counts as a plug-in.
    if (*external && std::exchange(letGoMayBringAdapterBackUntil, std::nullopt) && pluggedIn) {
        serviceLog(LogLevel::important, LogCategory::battery,
            QStringLiteral("The adapter is back as the released dongle passes power again - not a plug-in"));
        pluggedIn = false;
    }
    if (*external && pluggedIn) {
        // A plug-in ends the user's release, and a let-go on battery: the power is not what it was.
        if (userReleasedDevice)
            serviceLog(LogLevel::important, LogCategory::battery,
                QStringLiteral("The adapter is plugged in - the user's disconnect ends"));
        userReleasedDevice = false;
        forgetUnpluggedLetGo();
    }
    VoltaroLogger::essential(QStringLiteral("🚨 MainEngineService: Battery state changed, charging: ")
            + boolText(charging) + QStringLiteral(", engines: (Scanning: ") + boolText(scanning)
            + QStringLiteral(", Verifying: ") + boolText(verifying) + QStringLiteral(", Controlling: ")
            + boolText(controlling) + QStringLiteral(")"),
        LogCategory::battery);
    // The bookkeeping above has already run, so a plug-in during a test still ends the user's
    // release. The return skips the connection steps and also the scan timer's update at the end.
    if (verifying) {
        serviceLog(LogLevel::important, LogCategory::battery,
            QStringLiteral("Battery state changed during verification - VoltaroDeviceChecker is testing, ignoring"));
        return;
    }
    if (charging) {
        if (engineSilentlyReconnecting()) {
            // An engine that still runs finishes its own reconnection. Without one, the
            // reconnection is stopped and control falls through to the choice below, where a new
            // flow may start.
            if (controlling) {
                serviceLog(LogLevel::important, LogCategory::battery,
                    QStringLiteral("Battery charging detected during silent reconnection - ControlEngine already "
                                   "active, allowing reconnection to complete"));
                return;
            }
            serviceLog(LogLevel::important, LogCategory::battery,
                QStringLiteral("New device plugged in - canceling stale silent reconnection"));
            engine->silentReconnectionManager->stopSilentReconnection();
        }
        if (userReleasedDevice && !pluggedIn && !controlling && !scanning) {
            // The user let go of the dongle: a charging report with the adapter in all along (the
            // level, full, a state flicker) is not a plug-in; only a plug-in or the user's own
            // connect brings the dongle back.
            serviceLog(LogLevel::important, LogCategory::battery,
                QStringLiteral("Charging detected - not connecting, the user released the device"));
        } else if (controlling || scanning) {
            serviceLog(LogLevel::important, LogCategory::battery,
                QStringLiteral("Charging detected but engines active (Scanning: ") + boolText(scanning)
                    + QStringLiteral(", Verifying: false, Controlling: ") + boolText(controlling)
                    + QStringLiteral(") - deferring"));
        } else {
            serviceLog(LogLevel::important, LogCategory::battery,
                QStringLiteral("Charging detected with no active engines - starting connection flow"));
            // dongleReachForSleep() reads this: a search begun a short while ago makes the dongle
            // count as likely in reach, even if it has not been heard yet.
            lookingSinceUptime_ = Clock::uptime();
            scanRetries = 0;
            scanningRetries = 0;
            // With this flag left set, tryKnownDevices() would skip the known dongles and go
            // straight to the scan. Index 0 makes the walk begin with the first of them.
            knownDevicesExhaustedThisSession = false;
            knownDeviceAttemptIndex = 0;
            tryingKnownDevices = false;
            // Counts kept from before would let the walk skip a dongle that timed out under the
            // earlier power.
            phantomDeviceTimeouts.clear();
            failedCandidates.clear(); // the power changed: every dongle in range may be the one now
            forgetUnpluggedLetGo();
            serviceLog(LogLevel::debug, LogCategory::scanner,
                QStringLiteral("Reset known devices session state for new plug-in"));
            startConnectionFlow(QStringLiteral("Device plugged in (no active engines)"), false);
        }
    } else if (scanning || controlling) {
        serviceLog(LogLevel::debug, LogCategory::battery,
            QStringLiteral("Unplug detected but engines active - letting them handle it"));
    } else {
        serviceLog(LogLevel::important, LogCategory::battery,
            QStringLiteral("Device unplugged with full authority - resetting state"));
        // This branch is chosen by charging being false with no engine active; *external is not
        // asked.
        scanRetries = 0;
        scanningRetries = 0;
        knownDevicesExhaustedThisSession = false;
        knownDeviceAttemptIndex = 0;
        tryingKnownDevices = false;
        failedCandidates.clear();
        forgetUnpluggedLetGo();
        serviceLog(LogLevel::debug, LogCategory::scanner,
            QStringLiteral("Reset known devices session state for next plug-in"));
        // Stopped here and, if the scheduler is active, started again by the update at the end, so
        // the interval counts from this report and not from an earlier start.
        stopSchedulerDrivenScanTimer();
        updateUILabel(statusLabel, QStringLiteral("Plug in to start scanning"));
    }
    // Reached by the paths that did not return early: charging stops the timer, and its absence
    // starts it if the scheduler is active.
    updateSchedulerDrivenScanTimer();
}

// The order matters: read the power, let the dongle go while engine and checker still exist, mark
// the release, cancel what could reconnect, then tear down.
void MainEngineService::handleUserDisconnectRequest()
{
    const auto keepAlive = shared_from_this();
    serviceLog(QStringLiteral("User requested disconnection"));
    // Read before the let-go forgets our cut (the engine may have heard the request first and let go
    // already: the adapter shows only once the dongle's output is on).
    const auto external = batteryManager().hostExternalPower();
    // An unknown reading opens the window too. With the adapter already seen there is nothing to
    // bring back, so a window left from an earlier disconnect is closed.
    if (external != std::optional<bool>(true) && (mayBeHeldOffByUs() || controllingActive() || verifyingActive()))
        letGoMayBringAdapterBackUntil = Clock::boottime() + kLetGoBringsAdapterWithin;
    else
        letGoMayBringAdapterBackUntil.reset();
    // The power as the user let go is what a later report is told from: a plug-in, or the adapter
    // in all along.
    if (external)
        externalPowerAtLastChange = *external;
    // Must precede the teardowns: it needs the running engine to leave the output passing power,
    // and the checker to put back what its test changed.
    letGoOfDongle(QStringLiteral("disconnected by the user"));
    ChargePathMemory::clear(QStringLiteral("user requested disconnection"));
    ChargePathMemory::forgetTimerPlan(QStringLiteral("user requested disconnection"));
    // Holds back the battery handler and the scheduler's tick until a plug-in or a real unplug
    // clears it.
    userReleasedDevice = true;
    // A restart or retry already queued would otherwise bring back the dongle the user has just
    // let go of.
    pendingControlRestart.cancel();
    pendingControlRestart = {};
    cancelAllPendingRetries();
    AnalyticsManager::logBLEDisconnect(true, verifiedDevice ? verifiedDevice->name : std::nullopt);
    AnalyticsManager::setCrashReportConnectionKeys(false, QStringLiteral("none"));
    teardownControlEngine();
    teardownDeviceChecker();
    teardownScannerEngine();
    // Done after the teardowns, so a delayed step queued by one of them would be cancelled as
    // well.
    cancelDelayedSteps();
    scanRetries = 0;
}

void MainEngineService::handleManualScanRequest()
{
    serviceLog(QStringLiteral("Manual scan requested"));
    // The true marks the flow as the user's own; the battery, restore and timer paths pass false.
    startConnectionFlow(QStringLiteral("Manual scan"), true);
}

void MainEngineService::handleBLEStateRestored(const Notification& notification)
{
    // A notification without the count is ignored, which is different from a count of zero.
    const auto count = notification.userInfo.get<std::int64_t>(QStringLiteral("peripheralCount"));
    if (!count)
        return;
    VoltaroLogger::essential(
        QStringLiteral("🔵 MainEngineService: BLE state restored with %1 peripheral(s)").arg(*count),
        LogCategory::scanner);
    // With peripherals restored no scan is started from here. With none, a scan is started if the
    // computer is charging.
    if (*count > 0) {
        VoltaroLogger::important(QStringLiteral("Peripherals restored - resuming verification"), LogCategory::scanner);
        return;
    }
    if (freshCharging()) {
        VoltaroLogger::important(
            QStringLiteral("No peripherals restored but charging - starting scan"), LogCategory::scanner);
        startConnectionFlow(QStringLiteral("State restoration with no peripherals but charging detected"), false);
    }
}

void MainEngineService::handleAppWillEnterForeground()
{
    serviceLog(LogLevel::important, LogCategory::app, QStringLiteral("App entered foreground - refreshing widgets"));
    if (engine && isControlling_) {
        engine->updateWidgetData(false);
        consoleLine(QStringLiteral("🔍 WIDGET REFRESH: MainEngineService triggered via active ControlEngine"));
        // Without this return the disconnected state below would replace the live data just
        // published.
        return;
    }
    // The publisher may not be registered in the context; the widgets are then left as they are.
    if (auto* widgets = AppContext::current().find<WidgetDataPublisher>())
        widgets->publishDisconnectedState(false);
    consoleLine(QStringLiteral("🔍 WIDGET REFRESH: MainEngineService showing disconnected state"));
}

void MainEngineService::handlePeripheralConnectedForManual(const Notification& notification)
{
    if (!isManualConnectionPending)
        return;
    // The pointer form of any_cast gives null for another type instead of throwing. The shared
    // pointer inside can be null as well, hence the second test.
    const auto* peripheral = std::any_cast<std::shared_ptr<BlePeripheral>>(&notification.object);
    if (!peripheral || !*peripheral)
        return;
    // A link to some other peripheral leaves the manual request pending.
    if (pendingManualDevice && pendingManualDevice->uuid == (*peripheral)->identifier())
        handleManualConnectionCompleted();
}

// ---- Scheduler-driven scan timer ----

void MainEngineService::updateSchedulerDrivenScanTimer()
{
    // Brings the timer in line with the conditions and does nothing if it already is, so it can be
    // called after any change.
    const bool wanted = schedulerActive() && !freshCharging();
    if (schedulerDrivenScanTimer && !wanted)
        stopSchedulerDrivenScanTimer();
    else if (!schedulerDrivenScanTimer && wanted)
        startSchedulerDrivenScanTimer();
}

void MainEngineService::startSchedulerDrivenScanTimer()
{
    // Overwriting a running timer would lose the handle needed to invalidate it.
    if (schedulerDrivenScanTimer) {
        serviceLog(
            LogLevel::debug, LogCategory::scheduler, QStringLiteral("Scheduler-driven scan timer already running"));
        return;
    }
    serviceLog(LogLevel::important, LogCategory::scheduler,
        QStringLiteral("Starting scheduler-driven scan timer (10 minutes)"));
    std::weak_ptr<MainEngineService> weak = weak_from_this();
    schedulerDrivenScanTimer = Timer::scheduled(schedulerDrivenScanInterval, true, [weak] {
        if (auto self = weak.lock())
            self->handleSchedulerDrivenScanTick();
    });
}

void MainEngineService::stopSchedulerDrivenScanTimer()
{
    if (!schedulerDrivenScanTimer)
        return;
    serviceLog(LogLevel::important, LogCategory::scheduler, QStringLiteral("Stopping scheduler-driven scan timer"));
    // The member is emptied before the invalidation, so updateSchedulerDrivenScanTimer() can start
    // a new timer right after.
    std::exchange(schedulerDrivenScanTimer, nullptr)->invalidate();
}

void MainEngineService::handleSchedulerDrivenScanTick()
{
    const bool active = schedulerActive();
    const bool charging = freshCharging();
    // Conditions are read anew because they may have changed since the timer started; a user's
    // release, for one, does not stop it. The first match names the reason: released and charging
    // together log the release.
    const char* skip = !active ? "scheduler inactive"
        : userReleasedDevice   ? "the user released the device"
        : charging             ? "device charging"
        : scanningActive()     ? "already scanning"
        : verifyingActive()    ? "verifying"
        : controllingActive()  ? "controlling"
                               : nullptr;
    // A skipped tick leaves the timer running, so the next one tries again.
    if (skip) {
        serviceLog(LogLevel::debug, LogCategory::scheduler,
            QStringLiteral("Scheduler-driven scan tick skipped (") + QLatin1String(skip) + QStringLiteral(")"));
        return;
    }
    serviceLog(LogLevel::important, LogCategory::scheduler,
        QStringLiteral("Scheduler-driven scan tick - scheduler active and device not charging, starting scan"));
    startConnectionFlow(QStringLiteral("Scheduler-driven periodic scan (10 min interval)"), false);
}

} // namespace voltaro
