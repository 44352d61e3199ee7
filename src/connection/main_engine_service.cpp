#include "connection/main_engine_service.h"

#include "battery/battery_manager.h"
#include "ble/ble_manager.h"
#include "ble/dongle_identity.h"
#include "common/charge_path_memory.h"
#include "common/global_voltaro_state.h"
#include "common/notification_names.h"
#include "common/settings_store.h"
#include "common/voltaro_logger.h"
#include "connection/service_log.h"
#include "engine/core/control_engine.h"
#include "engine/core/engine_process_state.h"
#include "engine/services/silent_reconnection.h"
#include "engine/supervision/dongle_timer_plan.h"
#include "platform/runtime/app_context.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/main_queue.h"
#include "platform/system/app_state.h"
#include "platform/system/sleep_wake_monitor.h"
#include "verify/voltaro_device_checker.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace voltaro {

std::shared_ptr<MainEngineService> MainEngineService::create(Dependencies dependencies)
{
    return std::make_shared<MainEngineService>(Private {}, std::move(dependencies));
}

MainEngineService& MainEngineService::shared()
{
    return AppContext::current().require<MainEngineService>();
}

std::shared_ptr<ControlEngine> MainEngineService::currentEngine()
{
    auto* service = AppContext::current().find<MainEngineService>();
    return service ? service->engine : nullptr;
}

MainEngineService::MainEngineService(Private, Dependencies dependencies)
    : dependencies_(std::move(dependencies))
{
}

std::shared_ptr<BLEManager> MainEngineService::bleManager() const
{
    return BLEManager::sharedPtr();
}

BatteryManager& MainEngineService::batteryManager() const
{
    return BatteryManager::shared();
}

// Destroying the service only releases what it holds; the owner stops it first.
MainEngineService::~MainEngineService()
{
    pendingRetryWorkItem.cancel();
    pendingScanRetryWorkItem.cancel();
    pendingControlRestart.cancel();
    pendingManualTimeout.cancel();
    cancelDelayedSteps();
    if (schedulerDrivenScanTimer)
        schedulerDrivenScanTimer->invalidate();
    if (reconnectionWatch)
        reconnectionWatch->invalidate();
}

ControlEngineConfig MainEngineService::controlEngineConfig()
{
    ControlEngineConfig c;
    c.takeChargeActionInterval = 0.2;
    c.batteryCheckInterval = 1.0;
    c.externalBatteryCheckInterval = 1.0;
    c.sliderMovedTimeout = 0.3;
    c.takeChargeActionTimerInterval = 5.0;
    c.liveEstimationInterval = 60.0;
    c.initialBatteryStateGracePeriod = 2.0;
    c.plugPersistenceDelay = 5.0;
    c.unplugPersistenceDelay = 2.0;
    c.voltageMonitoringInterval = 1.0;
    c.voltageMonitoringDuration = 20.0;
    c.voltageMinimumThreshold = 6.0;
    c.voltageMonitoringTimeout = 15.0;
    c.fet2OnThreshold = 60.0;
    c.fet2OffThreshold = 50.0;
    c.spuriousPowerThreshold = 3;
    c.spuriousPowerTimeout = 5.0;
    c.powerEventConfirmationMaxDuration = 10.0;
    c.chargeActionDebounceInterval = 2.0;
    c.commandDebounceInterval = 1.0;
    c.chargingRetryInterval = 30.0;
    c.maxReconnectionAttempts = 5;
    c.maxSilentReconnectionDuration = 30.0;
    c.bluetoothReconnectionDebounceInterval = 5.0;
    c.bdmPowerFlowInterruptionThreshold = 10.0;
    c.bdmPowerFlowMinimumWatts = 1.0;
    c.bdmZeroPowerWatchdogCooldown = 120.0;
    c.pdmoTransitionProtectionDuration = 2.0;
    c.expectedStateTimeoutDuration = 3.0;
    c.sustainedZeroPowerThreshold = 3.0;
    c.zeroWattsWhileChargingThreshold = 20.0;
    c.powerWatchdogThreshold = 10.0;
    c.powerWatchdogResendCooldown = 60.0;
    c.widgetUpdateInterval = 30.0;
    c.maxPowerValidationRetries = 3;
    c.deepSleepDetectionThreshold = 30.0;
    c.schedulerLookaheadWindow = 28800.0;
    return c;
}

// ---- Small readings ----

bool MainEngineService::firmwareUpdateInProgress() const
{
    return dependencies_.firmwareUpdateInProgress && dependencies_.firmwareUpdateInProgress();
}

bool MainEngineService::schedulerActive() const
{
    return dependencies_.schedulerActive && dependencies_.schedulerActive();
}

bool MainEngineService::isBackground() const
{
    return AppStateService::shared().applicationState() == ApplicationState::background;
}

// The battery manager's getter refreshes a cache 0.5 s old or older first.
bool MainEngineService::freshCharging()
{
    return batteryManager().isCharging();
}

bool MainEngineService::chargingOrBehindOurCut()
{
    return freshCharging() || mayBeCutByUs();
}

bool MainEngineService::scanningActive() const
{
    return scannerSession && scannerSession->isRunning;
}

bool MainEngineService::verifyingActive() const
{
    return deviceChecker && deviceChecker->isRunning();
}

bool MainEngineService::controllingActive() const
{
    return engine && engine->controlEngineRunning.get();
}

bool MainEngineService::engineSilentlyReconnecting() const
{
    return engine && engine->silentReconnectionManager && engine->silentReconnectionManager->isSilentReconnecting();
}

void MainEngineService::cancelDelayedSteps()
{
    pendingControlStep.cancel();
    pendingNoCandidatesRecheck.cancel();
    pendingTabSwitch.cancel();
}

void MainEngineService::updateUILabel(const QString& labelName, const QString& text)
{
    UserInfo info;
    info.set(NotificationKeys::labelName, labelName);
    info.set(NotificationKeys::text, text);
    NotificationCenter::shared().post(Notifications::updateUILabel, info);
}

void MainEngineService::setIsControlling(bool value)
{
    isControlling_ = value;
    if (!value)
        return;
    pendingControlRestart.cancel();
    pendingControlRestart = {};
    MainQueue::post([] { GlobalVoltaroState::shared().engineHandshakePending = false; });
    serviceLog(LogLevel::important, LogCategory::control, QStringLiteral("Charging control active"));
}

bool MainEngineService::isPowerDiscoveryPeripheral(const BlePeripheral& peripheral)
{
    const auto services = peripheral.services();
    if (!services)
        return false;
    for (const auto& service : *services) {
        const QString id = service->uuid().uuidString().toUpper();
        if (id.contains(QLatin1String("FFD6")) || id.contains(QLatin1String("FFAA")))
            return true;
    }
    return false;
}

std::optional<QString> MainEngineService::dongleModel(const std::shared_ptr<BlePeripheral>& peripheral)
{
    const auto services = peripheral ? peripheral->services() : std::nullopt;
    if (!services)
        return std::nullopt;
    const auto& familyIDs = DongleIdentity::ownServiceIDs();
    const auto& dongleIDs = DongleIdentity::dongleServiceIDs();
    std::optional<QString> model;
    for (const auto& service : *services) {
        const QString shortID = DongleIdentity::shortServiceID(service->uuid().uuidString());
        if (familyIDs.contains(shortID) || std::find(dongleIDs.begin(), dongleIDs.end(), shortID) != dongleIDs.end())
            model = shortID; // the last one names it, as on discovery
    }
    return model;
}

// ---- What the rest of the application reads ----

std::optional<ConnectionOrchestration::ControlEngineState> MainEngineService::controlEngine() const
{
    if (!engine)
        return std::nullopt;
    return ControlEngineState {engine->controlEngineRunning.get(), engine->currentSelectedDevice};
}

std::optional<int> MainEngineService::controlEngineSelectedDevice() const
{
    if (!engine)
        return std::nullopt;
    return engine->currentSelectedDevice;
}

bool MainEngineService::controlEngineRunning() const
{
    return controllingActive();
}

bool MainEngineService::verifyingCandidates() const
{
    return verifyingActive();
}

// ---- Life cycle ----

void MainEngineService::start()
{
    if (firmwareUpdateInProgress()) {
        serviceLog(QStringLiteral("start ignored - firmware update in progress"));
        return;
    }
    // The Bluetooth link opens the radio here at the latest: its power-on report resumes a
    // request deferred while the radio's state was still unknown.
    bleManager();
    watchSleepAndWake();
    if (isServiceActive) {
        VoltaroLogger::essential(
            QStringLiteral("🚨 MainEngineService already active - ensuring observers are set up"), LogCategory::scanner);
        setupNotificationObservers();
        const QString reason = QStringLiteral("Service restart with charging detected");
        if (freshCharging() && !isScanning && !isVerifying && !isControlling_
            && !heldBackByUsersRelease(reason, false)) {
            VoltaroLogger::essential(
                QStringLiteral("🚨 MainEngineService: Already charging on restart - starting connection flow"),
                LogCategory::scanner);
            startConnectionFlow(reason, false);
        }
        return;
    }
    VoltaroLogger::essential(
        QStringLiteral("🚨 MainEngineService: Starting service for first time"), LogCategory::scanner);
    isServiceActive = true;
    setupNotificationObservers();
    if (freshCharging()) {
        lookingSinceUptime_ = Clock::uptime();
        VoltaroLogger::essential(QStringLiteral("🚨 MainEngineService: Already charging on first start - starting "
                                                "connection flow immediately"),
            LogCategory::scanner);
        startConnectionFlow(QStringLiteral("Service started with charging detected (matching old behavior)"), false);
    } else {
        serviceLog(QStringLiteral("Not charging on startup - waiting for plug-in"));
    }
    serviceLog(QStringLiteral("Service started"));
}

void MainEngineService::watchSleepAndWake()
{
    if (sleepWake_)
        return;
    std::weak_ptr<MainEngineService> weak = weak_from_this();
    sleepWake_ = SleepWakeMonitor::shared().registerForSystemPowerEvents([weak](SystemPowerEvent event) {
        auto service = weak.lock();
        if (!service)
            return;
        switch (event) {
        case SystemPowerEvent::willSleep:
            service->systemWillSleep();
            break;
        case SystemPowerEvent::didWake:
            service->systemDidWake();
            break;
        case SystemPowerEvent::willShutDown:
            service->systemWillShutDown();
            break;
        case SystemPowerEvent::shutdownCancelled:
            service->systemShutdownCancelled();
            break;
        }
    });
}

// An engine in charge arms the sleep's plan itself, and one that takes charge before the computer is
// asleep does so then. A check of the dongles under way has this computer's last dongle linked at
// times: that one is given the same plan, as nothing else would hold the charge while the computer
// sleeps (it may be plugged in meanwhile).
void MainEngineService::systemWillSleep()
{
    EngineProcessState::shared().systemSleepPending = true;
    if (engine && engine->controlEngineRunning.get()) {
        // The engine leaves its plan on the link it holds; with that link down (it is reconnecting)
        // the sleep waits while the dongle is reached, as with no engine.
        if (!bleManager()->isPeripheralConnected())
            holdSleepToReachDongle();
        return;
    }
    if (leaveSleepPlanThroughCheck(nullptr))
        return;
    holdSleepToReachDongle();
}

bool MainEngineService::leaveSleepPlanThroughCheck(std::shared_ptr<SleepDeferral> deferral)
{
    // Written at once, so only on a link that carries commands already.
    if (!deviceChecker || !bleManager()->isLinkReady())
        return false;
    const auto last = SettingsStore::shared().lastDongle();
    const auto index = last ? SettingsStore::shared().indexOfDevice(*last) : std::nullopt;
    if (!index)
        return false;
    const bool onBattery = batteryManager().hostExternalPower() != true && !batteryManager().isCharging();
    const QStringList plan = unwatchedPlanForRecord(
        SettingsStore::shared().settings()[*index], batteryManager().batteryLevel(), onBattery);
    if (!deviceChecker->armPlanBeforeSleep(*last, plan))
        return false;
    // The writes went out at once; the sleep waits a moment for the dongle to take them.
    if (!deferral)
        deferral = SleepWakeMonitor::shared().deferSleep();
    if (deferral)
        MainQueue::after(kSleepPlanWriteAllowance, [deferral]() mutable { deferral.reset(); });
    ChargePathMemory::recordTimerPlan(last->toString(QUuid::WithoutBraces).toUpper());
    serviceLog(computerGoesDown()
        + QStringLiteral(" during the check: this computer's last dongle holds the sleep's plan ")
        + plan.join(QLatin1Char(' ')));
    return true;
}

QString MainEngineService::computerGoesDown()
{
    return EngineProcessState::shared().shutdownPending ? QStringLiteral("The computer shuts down")
                                                        : QStringLiteral("The computer goes to sleep");
}

MainEngineService::SleepReach MainEngineService::dongleReachForSleep(const QUuid& dongle) const
{
    const double now = Clock::uptime();
    const auto heard = bleManager()->lastHeardUptime(dongle);
    const double sinceHeard = heard ? now - *heard : std::numeric_limits<double>::infinity();
    if (sinceHeard <= kHeardRecentlyWindow
        || (lookingSinceUptime_ && now - *lookingSinceUptime_ <= kJustBegunLookingWindow))
        return SleepReach::likely;
    return sinceHeard <= kLostRecentlyWindow ? SleepReach::worthALook : SleepReach::outOfReach;
}

void MainEngineService::holdSleepToReachDongle()
{
    // With the adapter in, or while a cut or a plan of ours may be in the dongle: behind it the laptop
    // may only look as if on battery, and an adapter back in during the sleep would meet the plan left
    // while awake. On battery with no plan of ours the dongle passes nothing a plan would hold back. A
    // dongle let go of on purpose, or one that brought no power, is not reached for.
    const auto last = SettingsStore::shared().lastDongle();
    const auto index = last ? SettingsStore::shared().indexOfDevice(*last) : std::nullopt;
    if (!isServiceActive || userReleasedDevice || unpluggedLetGoStands() || !index || firmwareUpdateInProgress()
        || !takesTimerPlans(SettingsStore::shared().settings()[*index].deviceType)
        || (batteryManager().hostExternalPower() != std::optional<bool>(true) && !mayBeHeldOffByUs()))
        return;
    // A scan takes longer than a sleep waits: this computer's dongle is reached at its known address.
    bool checkOnTheWay = deviceChecker && verifyingActive();
    // A check testing another dongle would not come to this one within the delay: that dongle gets
    // back what the test changed, and the check starts again after the wake.
    bool putBack = false;
    if (checkOnTheWay && deviceChecker->currentDevice() && deviceChecker->currentDevice()->uuid != *last) {
        serviceLog(QStringLiteral("The check of another dongle waits for the wake: this computer's dongle is reached "
                                  "first"));
        deviceChecker->putBackBeforeQuitting();
        teardownDeviceChecker();
        checkHeldForSleep = true;
        checkOnTheWay = false;
        putBack = bleManager()->hasWritesOnTheirWay();
    }
    // A dongle not heard from through Voltaro's last looks for it is out of range or off: nothing
    // written now would reach it, so the sleep is not held for it. One lost a moment ago may be back
    // unheard (nothing looked since): it is looked for at its known address, briefly.
    const SleepReach reach = dongleReachForSleep(*last);
    if (reach == SleepReach::outOfReach) {
        serviceLog(computerGoesDown()
            + QStringLiteral(": its dongle has not been heard from for a while and cannot be reached; it is left as "
                             "it was"));
        if (!putBack)
            return;
    }
    auto deferral = SleepWakeMonitor::shared().deferSleep();
    if (!deferral)
        return;
    sleepReachDeferral_ = std::move(deferral);
    sleepReachStartUptime_ = Clock::uptime();
    sleepReachFor_ = reach;
    sleepReachForShutdown_ = EngineProcessState::shared().shutdownPending;
    sleepReachThroughEngine_ = engine && engine->controlEngineRunning.get();
    sleepPlanAskedOfEngine_ = false;
    sleepReachConnectUptime_.reset();
    if (reach == SleepReach::outOfReach)
        return reachDongleForSleepTick(); // only until the other dongle took its put-back
    serviceLog(computerGoesDown()
        + QStringLiteral(" while Voltaro reaches its dongle: it waits for the dongle to take the sleep's plan"));
    if (sleepReachThroughEngine_) {
        reachDongleOfEngineForSleep();
    } else if (!checkOnTheWay && !(engine && !engine->controlEngineRunning.get())) {
        cancelDelayedSteps();
        teardownScannerEngine();
        isScanning = false;
        knownDevicesExhaustedThisSession = false;
        knownDeviceAttemptIndex = 0;
        tryKnownDeviceReconnection(QStringLiteral("the computer goes to sleep"), false);
    }
    reachDongleForSleepTick();
}

void MainEngineService::reachDongleForSleepTick()
{
    if (!sleepReachDeferral_)
        return;
    const double held = Clock::uptime() - sleepReachStartUptime_;
    bool done = false;
    bool reached = false;
    if (sleepReachFor_ == SleepReach::outOfReach) {
        done = !bleManager()->hasWritesOnTheirWay();
    } else if (engine && engine->controlEngineRunning.get()) {
        // The engine arms the sleep's plan as it takes charge, or once its lost link is back; the
        // sleep waits until it is written.
        if (sleepReachThroughEngine_)
            reachDongleOfEngineForSleep();
        done = reached = engine->dongleTimer.sleepPlan && engine->preSleepWorkDone();
        if (reached)
            serviceLog(sleepReachThroughEngine_
                    ? QStringLiteral("This computer's dongle took the sleep's plan from the engine, its link back")
                    : QStringLiteral("This computer's dongle took the sleep's plan from the engine that took charge"));
        const auto heard = bleManager()->lastHeardUptime(SettingsStore::shared().lastDongle().value_or(QUuid()));
        if (!reached && sleepReachFor_ == SleepReach::worthALook && held >= kLookForLostDongleSeconds
            && (!heard || *heard < sleepReachStartUptime_))
            done = true;
    } else if (leaveSleepPlanThroughCheck(sleepReachDeferral_)) {
        done = reached = true;
    } else {
        // Nothing on its way to the dongle any more (not found, refused), or a brief look at its known
        // address that did not hear it: the sleep goes on.
        const auto heard = bleManager()->lastHeardUptime(SettingsStore::shared().lastDongle().value_or(QUuid()));
        const bool unheard = !heard || *heard < sleepReachStartUptime_;
        done = (!isScanning && !isVerifying && !verifyingActive() && !engine)
            || (sleepReachFor_ == SleepReach::worthALook && held >= kLookForLostDongleSeconds && unheard);
    }
    // The system's own delay ends the wait in any case; past a minute nothing is held.
    if (done || held > 60.0) {
        if (sleepReachFor_ != SleepReach::outOfReach && !reached)
            serviceLog(done
                    ? computerGoesDown() + QStringLiteral(": its dongle could not be reached and is left as it was")
                    : QStringLiteral("The computer went to sleep before its dongle took the sleep's plan: the "
                                     "dongle is left as it was"));
        sleepReachDeferral_.reset();
        return;
    }
    std::weak_ptr<MainEngineService> weak = weak_from_this();
    sleepReachTick_ = MainQueue::after(0.1, [weak] {
        if (auto self = weak.lock())
            self->reachDongleForSleepTick();
    });
}

void MainEngineService::reachDongleOfEngineForSleep()
{
    const auto ble = bleManager();
    const auto last = SettingsStore::shared().lastDongle();
    if (!engine || !last)
        return;
    if (!ble->isPeripheralConnected()) {
        // Refused a moment ago (still out of range), it is asked for again while the sleep waits.
        const double now = Clock::uptime();
        if (sleepReachConnectUptime_ && now - *sleepReachConnectUptime_ < 1.0)
            return;
        std::shared_ptr<BlePeripheral> peripheral = ble->blePeripheral.get();
        if (!peripheral || peripheral->identifier() != *last) {
            const auto found = ble->centralManager ? ble->centralManager->retrievePeripherals({*last})
                                                   : std::vector<std::shared_ptr<BlePeripheral>> {};
            if (found.empty())
                return;
            peripheral = found.front();
            ble->blePeripheral = peripheral;
        }
        if (peripheral->state() != BlePeripheralState::disconnected)
            return; // a link on its way
        sleepReachConnectUptime_ = now;
        ble->connectToPeripheral(peripheral);
        return;
    }
    if (!ble->isLinkReady() || sleepPlanAskedOfEngine_)
        return;
    // Back between two of its reconnection's checks: the engine resumes on the link now (a protected
    // dongle gets its PIN first), not at the next check, which may come after the sleep.
    if (const auto& reconnection = engine->silentReconnectionManager;
        reconnection && reconnection->isSilentReconnecting()) {
        reconnection->stopSilentReconnection();
        engine->silentReconnectionSucceeded();
    }
    if (engine->awaitingPinResponse)
        return;
    sleepPlanAskedOfEngine_ = true;
    engine->systemWillSleep(Notification {QStringLiteral("SystemWillSleep"), {}, {}});
}

// Still waiting at the wake (or at the quit that follows a shutdown): the system's delay ran out first.
void MainEngineService::saySleepReachRanOut()
{
    if (!sleepReachDeferral_ || sleepReachFor_ == SleepReach::outOfReach)
        return;
    serviceLog((sleepReachForShutdown_ ? QStringLiteral("The shutdown's") : QStringLiteral("The sleep's"))
        + QStringLiteral(" wait ran out before this computer's dongle took the sleep's plan: the dongle is left as it "
                         "was"));
}

void MainEngineService::systemDidWake()
{
    EngineProcessState::shared().systemSleepPending = false;
    saySleepReachRanOut();
    sleepReachTick_.cancel();
    sleepReachDeferral_.reset();
    forgetUnpluggedLetGo(); // the adapter may have come back while the computer slept
    if (deviceChecker)
        deviceChecker->resumeAfterSleep();
    if (std::exchange(checkHeldForSleep, false))
        startConnectionFlowIfIdle(QStringLiteral("the check held over the sleep"), false, 0.0);
}

// Only a shutdown logind announced is one: a session's end without it may leave the laptop on.
void MainEngineService::systemWillShutDown()
{
    // What the dongle is left is said once known: the plan sized to the limit, or nothing.
    serviceLog(QStringLiteral("The computer shuts down"));
    EngineProcessState::shared().shutdownPending = true;
    systemWillSleep();
}

void MainEngineService::systemShutdownCancelled()
{
    if (!std::exchange(EngineProcessState::shared().shutdownPending, false))
        return;
    serviceLog(QStringLiteral("The shutdown was called off"));
    systemDidWake();
}

bool MainEngineService::sessionEndsInAShutdown() const
{
    return EngineProcessState::shared().shutdownPending;
}

void MainEngineService::leaveDongleAtShutdown()
{
    if (engine && !(engine->dongleTimer.sleepPlan && engine->preSleepWorkDone()))
        leaveUnwatchedPlan(*engine, QStringLiteral("the computer shuts down"));
    // A check that gave this computer's dongle the shutdown's plan keeps it; any other test goes back.
    if (deviceChecker && !deviceChecker->heldForSleep())
        deviceChecker->putBackBeforeQuitting();
}

void MainEngineService::stop()
{
    serviceLog(QStringLiteral("Stopping service"));
    saySleepReachRanOut();
    sleepReachTick_.cancel();
    sleepReachDeferral_.reset();
    isServiceActive = false;
    afterLinkRelease_ = nullptr; // a request waiting for a restore is dropped; the restore finishes
    ++linkReleaseWait_;
    if (reconnectionWatch)
        reconnectionWatch->invalidate();
    reconnectionWatch.reset();
    cancelAllPendingRetries();
    cancelPendingManualConnection();
    teardownControlEngine();
    teardownDeviceChecker();
    teardownScannerEngine();
    cancelDelayedSteps();
    stopSchedulerDrivenScanTimer();
    observers_.clear();
    batteryObserver_.reset();
    serviceLog(QStringLiteral("Service stopped"));
}

bool MainEngineService::letGoOfDongle(const QString& why)
{
    const bool letGo = engine && engine->controlEngineRunning.get() && leaveOutputPassingPower(*engine, why);
    if (deviceChecker)
        deviceChecker->putBackBeforeQuitting();
    return letGo;
}

void MainEngineService::cancelConnectionFlow()
{
    serviceLog(QStringLiteral("Cancelling connection flow (service stays active)"));
    cancelAllPendingRetries();
    cancelPendingManualConnection();
    teardownDeviceChecker();
    teardownScannerEngine();
}

void MainEngineService::forceCheckBatteryState()
{
    VoltaroLogger::essential(
        QStringLiteral("🔋 MainEngineService: Forcing manual battery state check"), LogCategory::scanner);
    handleBatteryStateChange();
}

} // namespace voltaro
