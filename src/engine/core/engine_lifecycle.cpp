/*
 * Builds, starts, stops and tears down the charging engine, and connects it to notifications, app
 * state and system sleep. create() constructs and initializes it, start() activates the observers,
 * timers and first requests, and stop() ends a running session while
 * deactivateNotificationHandling() drops the observers and resets the control state. Callbacks
 * hold the engine weakly and lock it for the length of a call, so a late timer or notification
 * finds nothing once the engine is gone. Sleep and shutdown events take a deferral first and do
 * their work on a later turn of the main queue.
 */
#include "engine/core/control_engine.h"

#include "common/ble_wake_anchor.h"
#include "common/global_voltaro_state.h"
#include "common/notification_names.h"
#include "common/settings_store.h"
#include "common/voltaro_logger.h"
#include "engine/core/control_engine_delegate.h"
#include "engine/core/engine_process_state.h"
#include "engine/services/ble_heartbeat_control.h"
#include "engine/services/engine_battery_readings.h"
#include "engine/services/engine_ble_link.h"
#include "engine/services/silent_reconnection.h"
#include "engine/services/widget_data_publisher.h"
#include "platform/runtime/app_context.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/console.h"
#include "platform/system/app_state.h"
#include "platform/system/idle_inhibitor.h"
#include "platform/system/sleep_wake_monitor.h"

#include <atomic>

namespace voltaro {

namespace {

constexpr auto kControl = LogCategory::control;

const QString kHardwareModeChanged = QStringLiteral("HardwareModeChanged");
const QString kHardwareModeAutoStatusUpdate = QStringLiteral("HardwareModeAutoStatusUpdate");
const QString kAppNapReason = QStringLiteral("Voltaro needs to monitor and control charging in real-time");

// Takes the member by reference so that it ends up empty as well as stopped. An empty pointer is
// fine, which lets the teardown paths overlap and repeat.
void invalidate(std::shared_ptr<Timer>& timer)
{
    if (timer)
        timer->invalidate();
    timer.reset();
}

} // namespace

// ---- Creation and teardown ----

ControlEngine::ControlEngine()
{
    // The counter is shared by all engines of the process and atomic, so each engine gets its own
    // number, the first one 1.
    static std::atomic<std::uint64_t> nextSerial {1};
    serial_ = nextSerial++;
}

// Construction has two steps because initialize() hands out weak_from_this(), which is empty until
// a shared_ptr owns the object. Calling initialize() from the constructor would register dead
// references everywhere.
std::shared_ptr<ControlEngine> ControlEngine::create(std::shared_ptr<EngineBleLink> ble,
    std::shared_ptr<EngineBatteryReadings> batteryEngine, std::shared_ptr<EngineScheduler> scheduler,
    const Config& config, std::weak_ptr<ControlEngineDelegate> delegate)
{
    std::shared_ptr<ControlEngine> engine(new ControlEngine());
    engine->initialize(std::move(ble), std::move(batteryEngine), std::move(scheduler), config, std::move(delegate));
    return engine;
}

void ControlEngine::initialize(std::shared_ptr<EngineBleLink> bleLink,
    std::shared_ptr<EngineBatteryReadings> batteryReadings, std::shared_ptr<EngineScheduler> chargingScheduler,
    const Config& configuration, std::weak_ptr<ControlEngineDelegate> owner)
{
    config = configuration;
    // These members are working copies: changing config afterwards does not reach them. Other
    // tunables, such as initialBatteryStateGracePeriod, are read from config at the time of use.
    plugPersistenceDelay = config.plugPersistenceDelay;
    unplugPersistenceDelay = config.unplugPersistenceDelay;
    requiredVoltageThreshold = config.voltageMinimumThreshold;
    voltageMonitoringTimeout = config.voltageMonitoringTimeout;
    fet2OnThreshold = config.fet2OnThreshold;
    fet2OffThreshold = config.fet2OffThreshold;
    powerEventConfirmationMaxDuration = config.powerEventConfirmationMaxDuration;
    chargeActionDebounceInterval = config.chargeActionDebounceInterval;
    commandDebounceInterval = config.commandDebounceInterval;
    chargingRetryInterval = config.chargingRetryInterval;
    maxReconnectionAttempts = config.maxReconnectionAttempts;
    maxSilentReconnectionDuration = config.maxSilentReconnectionDuration;
    bluetoothReconnectionDebounceInterval = config.bluetoothReconnectionDebounceInterval;
    bdmPowerFlowInterruptionThreshold = config.bdmPowerFlowInterruptionThreshold;
    bdmPowerFlowMinimumWatts = config.bdmPowerFlowMinimumWatts;
    bdmZeroPowerWatchdogCooldown = config.bdmZeroPowerWatchdogCooldown;
    pdmoTransitionProtectionDuration = config.pdmoTransitionProtectionDuration;
    expectedStateTimeoutDuration = config.expectedStateTimeoutDuration;
    sustainedZeroPowerThreshold = config.sustainedZeroPowerThreshold;
    zeroWattsWhileChargingThreshold = config.zeroWattsWhileChargingThreshold;
    powerWatchdogThreshold = config.powerWatchdogThreshold;
    powerWatchdogResendCooldown = config.powerWatchdogResendCooldown;
    widgetUpdateInterval = config.widgetUpdateInterval;
    maxPowerValidationRetries = config.maxPowerValidationRetries;
    deepSleepDetectionThreshold = config.deepSleepDetectionThreshold;

    ble = std::move(bleLink);
    batteryEngine = std::move(batteryReadings);
    scheduler = std::move(chargingScheduler);
    delegate = std::move(owner);

    if (scheduler) {
        // The listener and engine are set before the flush, so that the flush finds this engine in
        // place.
        scheduler->setListener(weak_from_this());
        scheduler->setControlEngine(weak_from_this());
        scheduler->flushPendingListenerNotifications();
    }
    silentReconnectionManager = AppContext::current().require<SilentReconnectionFactory>().make(weak_from_this());

    // The process state refers to the engine weakly, so it does not keep the engine alive; the
    // newest initialized engine replaces the earlier one.
    EngineProcessState::shared().currentControlEngine = weak_from_this();
    setupAppStateObservers();
}

// By the time this runs, no weak reference to the engine can be locked. Callbacks that lock first
// do nothing from here on, and helpers that depend on locking return early, so the destructor has
// to release such resources directly.
ControlEngine::~ControlEngine()
{
    VoltaroLogger::important(QStringLiteral("deinit called - cleaning up resources"), kControl);
    // stop() runs first, while the members it uses are still in place. An engine that is not
    // running skips it and relies on the cleanup below.
    if (controlEngineRunning.get())
        stop();

    newMessageObserver.reset();
    removeAppStateObservers();
    removeRequestObservers();
    // The list is cleared by hand because the manager's removeObservers() returns early when it
    // cannot lock the engine, which is the case here. The system power registration is released
    // directly further down for the same reason.
    if (notificationManager)
        notificationManager->observers.clear();
    notificationManager.reset();

    invalidate(reconnectDelayTimer);
    invalidate(unplugDuringPDMO1PauseTimer);
    invalidate(unplugVerificationTimer);
    invalidate(unplugEventPersistenceTimer);
    invalidate(plugEventPersistenceTimer);
    invalidate(cutFeltTimer);
    invalidate(initialBatteryStateChangesIgnoreTimer);
    invalidate(chargingRetryTimer);
    invalidate(voltageMonitoringTimer);
    invalidate(sliderMovedTimer);
    invalidate(zeroWattsWhileChargingTimer);
    invalidate(bdmPowerFlowInterruptionTimer);
    invalidate(liveEstimationTimer);
    invalidate(takeChargeActionTimeout);

    if (silentReconnectionManager)
        silentReconnectionManager->stopSilentReconnection();
    silentReconnectionManager.reset();

    if (voltageReconnectTimeoutTimer)
        voltageReconnectTimeoutTimer->invalidate();
    voltageReconnectWasInPD2AtStart = false;
    voltageReconnectDesiredChargingAtStart = false;
    invalidate(expectedStateTimeoutTimer);

    // Timers that the teardown does not name must not fire into a destroyed engine either.
    invalidate(batteryCheckTimer);
    invalidate(unplugPersistenceCheckTimer);
    invalidate(voltageReconnectTimeoutTimer);
    invalidate(pdmoTransitionProtectionTimer);
    invalidate(spuriousPowerTimer);
    invalidate(postPauseVoltageCheckTimer);
    invalidate(desktopPDRampTimer);
    invalidate(hardwareModeStateChangeTimer);
    invalidate(externalBatteryTimer);

    if (scheduler) {
        // The scheduler is shared and may outlive this engine, so its references are emptied.
        scheduler->setListener({});
        scheduler->setControlEngine({});
        scheduler->flushPendingListenerNotifications();
    }

    // The weak reference can no longer be locked; when it pointed here it has expired.
    // find(): the context itself may be going away with this engine.
    if (auto* state = AppContext::current().find<EngineProcessState>(); state && state->currentControlEngine.expired())
        state->currentControlEngine.reset();

    unregisterSystemPowerEvents();
    isInDeepSleepRecovery = false;
    allowAppNap();
    VoltaroLogger::important(QStringLiteral("deinit completed"), kControl);
}

// ---- Start and stop ----

void ControlEngine::start()
{
    if (controlEngineRunning.get()) {
        VoltaroLogger::debug(QStringLiteral("Already running, ignoring start request"), kControl);
        return;
    }
    VoltaroLogger::important(QStringLiteral("Starting..."), kControl);
    controlEngineRunning = true;

    desktopChargingCardState.sample.reset();
    refreshDesktopChargingStatusIfNeeded();
    preventAppNap();

    // A missing message sender is logged but does not end the start; the rest of the sequence
    // still runs.
    if (ble && ble->hasMessageSender()) {
        ble->setMessageSenderDelegate(weak_from_this());
        VoltaroLogger::important(QStringLiteral("Set BLEMessageSender delegate to self in start() method"), kControl);
    } else {
        VoltaroLogger::error(QStringLiteral("BLEMessageSender is nil in start() - delegate not set!"), kControl);
    }

    // This comes before the battery timer and the first requests. It calls
    // stopBatteryCheckTimer(), which would undo an earlier setupBatteryCheckTimer(), and it
    // registers the observer for incoming data, which should exist before any reply can arrive.
    activateNotificationHandling();
    restoreLastConnectedPeripheralUUID(QStringLiteral("start"));
    AppContext::current().require<BleHeartbeatControl>().startBLEHeartbeatTimer();
    setupBatteryCheckTimer(true);
    sendInitialRequests();
    setupTakeChargeActionTimer();

    auto& center = NotificationCenter::shared();
    center.post(Notifications::controlEngineStarted);
    center.post(Notifications::didUpdateVoltaroSettings);

    updateWidgetData(true);
    std::weak_ptr<ControlEngine> weak = weak_from_this();
    // A second refresh follows half a second later. The engine is captured weakly, so the pending
    // call does not prolong its life; if it is gone, only the console line is written.
    MainQueue::after(0.5, [weak]() {
        if (auto engine = weak.lock())
            engine->updateWidgetData(true);
        consoleLine(QStringLiteral("🔍 DELAYED WIDGET UPDATE: After ControlEngine start stabilization"));
    });
    VoltaroLogger::important(QStringLiteral("Started successfully"), kControl);
}

void ControlEngine::stop()
{
    // These four calls come before the running check on purpose of order: they take effect even
    // when the engine is already stopped, so a repeated stop() still cancels a PD ramp and resets
    // the card and manual switch state.
    ChargeWakeClientHook::ensureClient();
    cancelDesktopPDRamp(true);
    resetDesktopChargingCardState(true);
    resetManualSwitchStateForTeardown();

    if (!controlEngineRunning.get()) {
        VoltaroLogger::debug(QStringLiteral("Not running, ignoring stop request"), kControl);
        return;
    }
    VoltaroLogger::important(QStringLiteral("Stopping..."), kControl);
    // Cleared before the rest of the teardown, so a stop() called again from an observer or from
    // the delegate ends at the check above instead of repeating the sequence.
    controlEngineRunning = false;

    AppContext::current().require<BleHeartbeatControl>().stopBLEHeartbeatTimer();
    allowAppNap();
    // Only the request observers are dropped here. The notification manager is not reset by this
    // method; deactivateNotificationHandling() does that, and a new start() replaces it.
    removeRequestObservers();

    stopBatteryCheckTimer();
    invalidate(takeChargeActionTimeout);
    invalidate(sliderMovedTimer);
    invalidate(liveEstimationTimer);

    stopPowerOutcomeMonitoring();
    stopZeroWattsWhileChargingMonitoring();
    if (silentReconnectionManager)
        silentReconnectionManager->stopSilentReconnection();

    // Retry counts and per-connection flags go back to their starting values. Without this,
    // sendInitialRequests() would take the next connection for one that has already been queried
    // and would skip the serial and hardware queries.
    powerValidationRetryCount = 0;
    pdmo2RetryCount = 0;
    serialQuerySentThisConnection = false;
    darkModeSentThisConnection = false;
    sleepPlanClearedThisConnection = false;
    oadiQuerySentThisConnection = false;
    hardwareInfoQuerySentThisConnection = false;
    firmwareVersionThisConnection.reset();
    lastChargeDeadline.reset();

    invalidate(plugEventPersistenceTimer);
    invalidate(unplugEventPersistenceTimer);

    AppContext::current().require<WidgetDataPublisher>().publishDisconnectedState(false);
    MainQueue::after(0.2,
        []() { consoleLine(QStringLiteral("🔍 CONTROLENGINE STOP: Forced additional widget refresh for disconnect")); });

    expectedCapabilities.reset();
    silentReconnectionStartTime.reset();
    VoltaroLogger::debug(QStringLiteral("Reset device identity validation and silent reconnection tracking"), kControl);

    // Observers of the notification are told before the delegate. By now the running flag is off
    // and the timers named above are gone, so both see a stopped engine. An owner that no longer
    // exists is skipped.
    NotificationCenter::shared().post(Notifications::controlEngineStopped);
    if (auto owner = delegate.lock())
        owner->controlEngineDidStop(*this);
    VoltaroLogger::important(QStringLiteral("Stopped successfully"), kControl);
}

// ---- Activation ----

void ControlEngine::removeRequestObservers()
{
    requestObservers.clear();
}

void ControlEngine::addRequestObservers()
{
    // Clearing first makes the method repeatable: a second activation without it would leave two
    // observers per request, and one request would run its handler twice.
    removeRequestObservers();
    auto& center = NotificationCenter::shared();
    std::weak_ptr<ControlEngine> weak = weak_from_this();
    // Turns a member function into a callback that locks the engine for the duration of the call.
    // The observer list therefore never owns the engine, which would otherwise form a cycle and
    // keep the destructor from running.
    auto bind = [weak](void (ControlEngine::*handler)(const Notification&)) {
        return [weak, handler](const Notification& notification) {
            if (auto engine = weak.lock())
                ((*engine).*handler)(notification);
        };
    };
    requestObservers.push_back(center.addObserver(
        Notifications::requestTakeChargeAction, bind(&ControlEngine::handleTakeChargeActionRequest)));
    requestObservers.push_back(center.addObserver(
        Notifications::requestTakeChargeActionOptimized, bind(&ControlEngine::handleTakeChargeActionOptimizedRequest)));
    requestObservers.push_back(
        center.addObserver(Notifications::requestSchedulerCheck, bind(&ControlEngine::handleSchedulerCheckRequest)));
    requestObservers.push_back(center.addObserver(
        Notifications::requestHandleBluetoothPoweredOn, bind(&ControlEngine::handleBluetoothPoweredOnRequest)));
}

void ControlEngine::activateNotificationHandling()
{
    // The flag stays up for the grace period, 2 s by default. The old timer must be stopped first:
    // with activations at 0 s and 1.5 s, it would otherwise clear the flag at 2 s instead of 3.5
    // s.
    ignoreInitialBatteryStateChanges = true;
    invalidate(initialBatteryStateChangesIgnoreTimer);
    std::weak_ptr<ControlEngine> weak = weak_from_this();
    initialBatteryStateChangesIgnoreTimer = Timer::scheduled(config.initialBatteryStateGracePeriod, false, [weak]() {
        VoltaroLogger::debug(QStringLiteral("Initial battery state grace period ended."), kControl);
        if (auto engine = weak.lock())
            engine->ignoreInitialBatteryStateChanges = false;
    });

    addRequestObservers();

    auto& processState = EngineProcessState::shared();
    // The process-wide scheduler is set only if there is none. One that is already there stays in
    // use, even if it is not this engine's own, and is pointed at this engine below.
    if (!processState.activeChargingScheduler)
        processState.activeChargingScheduler = scheduler;
    if (auto active = processState.activeChargingScheduler) {
        // The references are set before the check timer starts, so a check cannot run against a
        // previous engine.
        active->setListener(weak_from_this());
        active->setControlEngine(weak_from_this());
        active->flushPendingListenerNotifications();
        active->smoothProfileDurationOutliers();
        active->startSchedulerCheckTimer();
    }

    // The current reading becomes the baseline for later charging-state changes. Without a battery
    // engine the earlier value stays.
    if (batteryEngine)
        lastKnownChargingState = batteryEngine->isCharging();
    waitForPowerEventConfirmation = false;
    powerEventConfirmationStartTime.reset();
    sliderMoved = false;

    // currentSelectedDevice is used as an index into the settings, so it must be validated first.
    // With no valid device the buffered state keeps its earlier value.
    if (hasValidSelectedDevice())
        lastBufferedDischargeModeWhilePausedState = SettingsStore::shared()
                                                        .settings()[static_cast<std::size_t>(currentSelectedDevice)]
                                                        .bufferedDischargeWhilePaused;

    invalidate(plugEventPersistenceTimer);
    invalidate(sliderMovedTimer);

    // Replacing the manager removes the previous one's observers (and the sleep registration).
    notificationManager = std::make_unique<NotificationObserverManager>(weak_from_this());
    // registerObservers() begins with removeObservers(), which also unregisters the system power
    // events. registerForSystemPowerEvents() must therefore stay below this call, or the new
    // registration would be dropped at once.
    notificationManager->registerObservers();

    lastAppActiveTime = Clock::now();
    // The difference between the two clocks is the time spent suspended so far: a boot time of
    // 5000 s and an uptime of 4400 s give 600 s. A larger difference later means the system has
    // slept in between.
    lastAppActiveSuspendedSeconds = Clock::boottime() - Clock::uptime();
    registerForSystemPowerEvents();
    registerManualSwitchObservers();
    stopBatteryCheckTimer();
    registerIncomingDataObserver();
}

void ControlEngine::deactivateNotificationHandling()
{
    // The flag is cleared directly, not through stop(), so this method itself posts no stop
    // notification and does not call the delegate. A later stop() runs its opening resets and then
    // returns at its running check.
    controlEngineRunning = false;

    if (powerStateChecker)
        powerStateChecker->stop();
    powerStateChecker.reset();

    // Emptying the shared slot lets the next activation install its own scheduler, since
    // activateNotificationHandling() fills it only when it is empty.
    EngineProcessState::shared().activeChargingScheduler.reset();

    invalidate(reconnectDelayTimer);
    invalidate(unplugDuringPDMO1PauseTimer);
    invalidate(voltageMonitoringTimer);
    invalidate(voltageReconnectTimeoutTimer);
    voltageReconnectWasInPD2AtStart = false;
    voltageReconnectDesiredChargingAtStart = false;
    invalidate(unplugVerificationTimer);
    invalidate(pdmoTransitionProtectionTimer);
    invalidate(sliderMovedTimer);
    invalidate(plugEventPersistenceTimer);
    invalidate(cutFeltTimer);
    invalidate(hardwareModeStateChangeTimer);
    invalidate(initialBatteryStateChangesIgnoreTimer);
    invalidate(expectedStateTimeoutTimer);
    invalidate(chargingRetryTimer);

    if (silentReconnectionManager)
        silentReconnectionManager->stopSilentReconnection();

    bdmZeroPowerRecoveryInProgress = false;
    bdmZeroPowerWatchdogLastTrigger.reset();

    newMessageObserver.reset();
    // Called while the engine can still be locked, removeObservers() also ends the system power
    // registration; resetting the manager alone does the same through its destructor.
    if (notificationManager)
        notificationManager->removeObservers();
    notificationManager.reset();
    removeRequestObservers();

    resetManualSwitchStateForTeardown();
    stopBatteryCheckTimer();

    UIActive = false;
    overTemperature = false;
    chargingIntentionallyPaused = false;
    waitForPowerEventConfirmation = false;
    fet2IsOn = false;
    sliderMoved = false;
    lastDesiredChargingState = false;
    hardwareModeJustActivated = false;
    lastKnownTempState.reset();
    // Empty means that no earlier command or wish is known, which differs from a remembered "off".
    lastSentPIOCommand = std::nullopt;
    lastDesiredPowerState = std::nullopt;
    lastSelfCommandedPowerOnTime.reset();
    lastBufferedDischargeModeWhilePausedState = false;

    GlobalVoltaroState::shared().isPdSupply = false;
    invalidate(pdmoTransitionProtectionTimer);

    auto& processState = EngineProcessState::shared();
    // The flag is cleared before the two notifications go out, so a handler that reads it sees the
    // new state. This engine's own handler for the mode change is no longer registered, because
    // the notification manager was reset above. When the mode was not active, nothing is posted.
    if (processState.hardwareModeActive) {
        VoltaroLogger::important(QStringLiteral("Resetting hardware limiter state during deactivation"), kControl);
        processState.hardwareModeActive = false;
        auto& center = NotificationCenter::shared();
        center.post(kHardwareModeAutoStatusUpdate, UserInfo {{QStringLiteral("isActive"), false}});
        center.post(kHardwareModeChanged);
    }

    setupChargingRetryTimer();
}

// ---- The observers of system and application events ----

ControlEngine::NotificationObserverManager::NotificationObserverManager(std::weak_ptr<ControlEngine> engine)
    : target(std::move(engine))
{
}

// removeObservers() does nothing once the engine cannot be locked, so the list is cleared again
// here to cover that case.
ControlEngine::NotificationObserverManager::~NotificationObserverManager()
{
    removeObservers();
    observers.clear();
}

void ControlEngine::NotificationObserverManager::registerObservers()
{
    // Without a live engine there is nobody to serve, and the observers would only be idle
    // entries.
    if (target.expired())
        return;
    removeObservers();
    using Handler = void (ControlEngine::*)(const Notification&);
    // Each row ties a notification to a member function with the same signature, so a new event
    // needs one more row and a matching handler.
    const std::pair<QString, Handler> table[] = {
        {Notifications::takeChargeAction, &ControlEngine::takeChargeActionWrapper},
        {Notifications::updateBatteryState, &ControlEngine::batteryStateDidChange},
        {Notifications::updateBatteryLevel, &ControlEngine::batteryLevelDidChange},
        {Notifications::updateBatteryTemp, &ControlEngine::batteryTempDidChange},
        {Notifications::peripheralConnected, &ControlEngine::handlePeripheralConnected},
        {Notifications::peripheralDisconnected, &ControlEngine::peripheralDisconnected},
        {Notifications::scannerSuccessfulConnection, &ControlEngine::handleScannerSuccessfulConnection},
        {Notifications::userRequestedDisconnection, &ControlEngine::handleUserRequestedDisconnection},
        {Notifications::manualChargeLimitSet, &ControlEngine::handleManualChargeLimitSet},
        {kHardwareModeChanged, &ControlEngine::handleHardwareModeChanged},
        {Notifications::bufferedDischargeModeChanged, &ControlEngine::handleBufferedDischargeModeChanged},
        {Notifications::carModeChanged, &ControlEngine::handleCarModeChanged},
        {Notifications::carHostConnectionChanged, &ControlEngine::handleCarHostConnectionChanged},
        {Notifications::pdSupplyStatusChanged, &ControlEngine::handlePdSupplyStatusChanged},
        {AppStateService::willEnterForegroundNotification, &ControlEngine::appWillEnterForeground},
        {AppStateService::didEnterBackgroundNotification, &ControlEngine::appDidEnterBackground},
        {Notifications::startExternalBatteryTimeCounter, &ControlEngine::startExternalBatteryTimeCounter},
        {AppStateService::didBecomeActiveNotification, &ControlEngine::appDidBecomeActive},
    };
    auto& center = NotificationCenter::shared();
    for (const auto& [name, handler] : table) {
        // The callback copies the weak target and the handler and does not capture this, so it
        // does not depend on the manager staying alive.
        observers.push_back(center.addObserver(name, [weak = target, handler](const Notification& notification) {
            if (auto engine = weak.lock())
                ((*engine).*handler)(notification);
        }));
    }
}

void ControlEngine::NotificationObserverManager::removeObservers()
{
    // Beyond clearing the list, this ends the engine's system power registration, so anyone who
    // calls it on a live engine must register again to keep receiving sleep events. An engine that
    // cannot be locked makes the whole call a no-op.
    auto engine = target.lock();
    if (!engine)
        return;
    observers.clear();
    engine->unregisterSystemPowerEvents();
}

// ---- App Nap (the idle inhibitor) ----

void ControlEngine::preventAppNap()
{
    // The stored activity doubles as the "already requested" mark, so repeated calls hold one
    // inhibitor and a single allowAppNap() releases it.
    if (appNapActivity) {
        VoltaroLogger::debug(QStringLiteral("Idle inhibitor already held"), kControl);
        return;
    }
    // The system answers later; a refusal is logged by the platform layer and claims nothing here.
    appNapActivity = IdleInhibitor::shared().beginActivity(kAppNapReason, [](bool held) {
        if (held)
            VoltaroLogger::important(
                QStringLiteral(
                    "🔋 Idle inhibitor held (logind) - the system does not idle into sleep while Voltaro controls"),
                kControl);
    });
}

void ControlEngine::allowAppNap()
{
    // Returning early when nothing is held lets stop() and the destructor both call this without a
    // second release message.
    if (!appNapActivity)
        return;
    appNapActivity.reset();
    VoltaroLogger::important(
        QStringLiteral("💤 Idle inhibitor released (logind) - the system may idle into sleep again"), kControl);
}

// ---- App-state observers ----

void ControlEngine::setupAppStateObservers()
{
    // Old tokens are dropped first, so a repeated setup leaves one observer for each event.
    removeAppStateObservers();
    auto& center = NotificationCenter::shared();
    std::weak_ptr<ControlEngine> weak = weak_from_this();
    didEnterBackgroundObserverToken = center.addObserver(
        Notifications::didEnterBackgroundCustom,
        [weak](const Notification&) {
            VoltaroLogger::debug(QStringLiteral("App entered background"), kControl);
            auto engine = weak.lock();
            // The background event stops power outcome monitoring only if it is active. The null
            // check comes first, as the engine may have gone before the notification is delivered.
            if (engine && engine->isVoltageMonitoringActive) {
                VoltaroLogger::debug(
                    QStringLiteral(
                        "App entering background - cancelling power outcome monitoring to prevent stale timers"),
                    kControl);
                engine->stopPowerOutcomeMonitoring();
            }
        },
        NotificationCenter::Delivery::Queued);
    didBecomeActiveObserverToken = center.addObserver(
        Notifications::didBecomeActiveCustom,
        [](const Notification&) { VoltaroLogger::debug(QStringLiteral("App entered foreground"), kControl); },
        NotificationCenter::Delivery::Queued);
}

void ControlEngine::removeAppStateObservers()
{
    didEnterBackgroundObserverToken.reset();
    didBecomeActiveObserverToken.reset();
}

// ---- System sleep and wake ----

void ControlEngine::registerForSystemPowerEvents()
{
    // A non-empty handle means the registration exists, so calling this twice does not deliver
    // each event twice.
    if (powerNotificationPortRef)
        return;
    consoleLine(QStringLiteral("ControlEngine: Registering for logind sleep and wake signals"));
    std::weak_ptr<ControlEngine> weak = weak_from_this();
    powerNotificationPortRef = SleepWakeMonitor::shared().registerForSystemPowerEvents([weak](SystemPowerEvent event) {
        auto engine = weak.lock();
        if (!engine)
            return;
        switch (event) {
        case SystemPowerEvent::willSleep:
            engine->handleSystemPowerMessage(kSystemWillSleepMessage);
            break;
        case SystemPowerEvent::didWake:
            engine->handleSystemPowerMessage(kSystemHasPoweredOnMessage);
            break;
        case SystemPowerEvent::willShutDown:
        // Both shutdown events share one handler and differ by its argument: willShutDown passes
        // true, shutdownCancelled passes false.
        case SystemPowerEvent::shutdownCancelled:
            engine->handleSystemShutdown(event == SystemPowerEvent::willShutDown);
            break;
        }
    });
    // After a failed registration the handle stays empty, so a later call tries again. Until then
    // the time stored here is the reference for detecting sleep by elapsed time.
    if (!powerNotificationPortRef) {
        consoleLine(QStringLiteral("ControlEngine: Failed to register for power management notifications: 1"));
        consoleLine(QStringLiteral("ControlEngine: logind sleep signals not available - using "
                                   "timing-based sleep detection"));
        lastAppActiveTime = Clock::now();
        return;
    }
    consoleLine(QStringLiteral("ControlEngine: Successfully registered for power management notifications"));
}

void ControlEngine::unregisterSystemPowerEvents()
{
    // Several teardown paths reach this method; the check makes every call after the first one
    // harmless.
    if (!powerNotificationPortRef)
        return;
    consoleLine(QStringLiteral("ControlEngine: Unregistering system power events"));
    powerNotificationPortRef.reset();
}

// Two message types are acted on, and any other value is ignored. The actual work is posted to the
// main queue rather than done inside the monitor's callback.
void ControlEngine::handleSystemPowerMessage(std::uint32_t messageType)
{
    std::weak_ptr<ControlEngine> weak = weak_from_this();
    if (messageType == kSystemWillSleepMessage) {
        consoleLine(QStringLiteral("ControlEngine: 🌙 System will sleep (logind PrepareForSleep)"));
        // Taken now, while the system waits for its handlers: the sleep handler runs on a later turn.
        std::shared_ptr<SleepDeferral> deferral = SleepWakeMonitor::shared().deferSleep();
        // The posted block shares ownership of the deferral, so sleep stays deferred until the
        // block has run. If the engine is gone by then, the deferral is released together with the
        // block.
        MainQueue::post([weak, deferral]() {
            if (auto engine = weak.lock()) {
                engine->systemWillSleep(Notification {QStringLiteral("SystemWillSleep"), {}, {}});
                engine->holdSleepUntilQueueSent(deferral);
            }
        });
    } else if (messageType == kSystemHasPoweredOnMessage) {
        consoleLine(QStringLiteral("ControlEngine: ☀️ System woke from sleep (logind PrepareForSleep)"));
        // A deferral left over from the sleep that has just ended is dropped at once, before the
        // wake handler is queued.
        preSleepDeferral.reset();
        MainQueue::post([weak]() {
            if (auto engine = weak.lock())
                engine->systemDidWakeFromSleep(Notification {QStringLiteral("SystemDidWakeFromSleep"), {}, {}});
        });
    }
}

// A shutdown leaves the dongle the sleep's plan, sized to the limit, and is held until that plan is
// written, as a sleep is. Called off, the engine decides again and the laptop awake gets its own plan.
void ControlEngine::handleSystemShutdown(bool start)
{
    // Set before anything is posted, so the sleep handler that runs on a later turn already finds
    // the pending shutdown, and after a cancellation the new charge decision finds it cleared.
    EngineProcessState::shared().shutdownPending = start;
    std::weak_ptr<ControlEngine> weak = weak_from_this();
    if (start) {
        consoleLine(QStringLiteral("ControlEngine: System will shut down (logind PrepareForShutdown)"));
        std::shared_ptr<SleepDeferral> deferral = SleepWakeMonitor::shared().deferSleep();
        MainQueue::post([weak, deferral]() {
            if (auto engine = weak.lock()) {
                engine->systemWillSleep(Notification {QStringLiteral("SystemWillShutDown"), {}, {}});
                engine->holdSleepUntilQueueSent(deferral);
            }
        });
        return;
    }
    consoleLine(QStringLiteral("ControlEngine: The shutdown was called off (logind PrepareForShutdown)"));
    preSleepDeferral.reset();
    MainQueue::post([weak]() {
        if (auto engine = weak.lock()) {
            // The sleep plan is ended first, so the new charge decision is not made with it still
            // in force. Ending it does not depend on the running flag, whereas the decision is
            // made only by a running engine.
            engine->endSleepPlan();
            if (engine->controlEngineRunning.get())
                engine->executeChargeAction(ChargeActionOrigin::unknown, ChargeActionContext::defaultContext());
        }
    });
}

void ControlEngine::holdSleepUntilQueueSent(std::shared_ptr<SleepDeferral> deferral)
{
    // The deferral is kept only if there is one, a link exists and work is still to be sent.
    // Otherwise the member is emptied, which also drops an earlier deferral, and the one passed in
    // is released when its last holder goes, so sleep is not held up for nothing.
    preSleepDeferral = deferral && ble && !preSleepWorkDone() ? std::move(deferral) : nullptr;
}

// ---- Request handlers ----

void ControlEngine::handleTakeChargeActionRequest(const Notification&)
{
    VoltaroLogger::debug(QStringLiteral("Received takeChargeAction request via notification"), kControl);
    executeChargeAction(ChargeActionOrigin::unknown, ChargeActionContext::defaultContext());
}

void ControlEngine::handleTakeChargeActionOptimizedRequest(const Notification&)
{
    VoltaroLogger::debug(
        QStringLiteral("Received takeChargeActionBackgroundOptimized request via notification"), kControl);
    // Takes the same route as the plain request; the origin and context passed here are what mark
    // the action as background-optimized.
    executeChargeAction(ChargeActionOrigin::backgroundOptimized, ChargeActionContext::backgroundOptimized());
}

void ControlEngine::handleSchedulerCheckRequest(const Notification&)
{
    VoltaroLogger::debug(QStringLiteral("Received scheduler check request via notification"), kControl);
    // The check goes to the process-wide scheduler, which may be a different one from this
    // engine's own member. After deactivation the slot is empty and the request ends with the log
    // line.
    if (auto active = EngineProcessState::shared().activeChargingScheduler)
        active->checkScheduler(false);
}

void ControlEngine::handleBluetoothPoweredOnRequest(const Notification&)
{
    VoltaroLogger::debug(QStringLiteral("Received handleBluetoothPoweredOn request via notification"), kControl);
    handleBluetoothPoweredOn();
}

} // namespace voltaro
