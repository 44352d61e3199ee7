/*
 * Follows an engine from creation through start, stop, deactivation and destruction, and checks
 * what it holds and releases at each stage. The tests count notification observers, sleep
 * registrations, idle inhibitors and posts, so a leak or a doubled registration shows up as a
 * wrong number. Time and queued work move only when a test calls advance() or runPending(), which
 * lets it look at the state before and after a deferred step. Stop, deactivation and teardown
 * release different things, and the tests keep these differences apart.
 */
#include "engine_core_fixture.h"

#include "platform/system/app_state.h"

namespace voltaro::test::core {
namespace {

// The names the engine observes while activated.
QStringList observedNames()
{
    return {Notifications::takeChargeAction, Notifications::updateBatteryState, Notifications::updateBatteryLevel,
        Notifications::updateBatteryTemp, Notifications::peripheralConnected, Notifications::peripheralDisconnected,
        Notifications::scannerSuccessfulConnection, Notifications::userRequestedDisconnection,
        Notifications::manualChargeLimitSet, QStringLiteral("HardwareModeChanged"),
        Notifications::bufferedDischargeModeChanged, Notifications::carModeChanged,
        Notifications::carHostConnectionChanged, Notifications::pdSupplyStatusChanged,
        AppStateService::willEnterForegroundNotification, AppStateService::didEnterBackgroundNotification,
        Notifications::startExternalBatteryTimeCounter, AppStateService::didBecomeActiveNotification,
        Notifications::requestTakeChargeAction, Notifications::requestTakeChargeActionOptimized,
        Notifications::requestSchedulerCheck, Notifications::requestHandleBluetoothPoweredOn,
        Notifications::newMessageNotificationKey};
}

TEST_F(EngineCoreTest, CreationWiresTheEngineAndCopiesTheConfiguration)
{
    ControlEngineConfig config;
    // Two values are changed and two left alone, so the checks show both that the configuration is
    // copied and that the untouched delays stay at 2.0.
    config.plugPersistenceDelay = 7;
    config.deepSleepDetectionThreshold = 45;
    makeEngine(config);
    EXPECT_EQ(engine->plugPersistenceDelay, 7);
    EXPECT_EQ(engine->unplugPersistenceDelay, 2.0);
    EXPECT_EQ(engine->deepSleepDetectionThreshold, 45);
    EXPECT_EQ(engine->chargeActionDebounceInterval, 2.0);
    EXPECT_EQ(engine->currentPowerState, PowerState::waitingForChange);
    EXPECT_EQ(engine->lastTakeChargeActionTime, Date::distantPast());
    EXPECT_EQ(engine->lastSocForPWMTTMON, -1);
    // The scheduler refers to the engine through weak pointers, so these links do not keep the
    // engine alive.
    EXPECT_EQ(scheduler->listener.lock().get(), engine.get());
    EXPECT_EQ(scheduler->engine.lock(), engine);
    ASSERT_NE(silentFactory->last, nullptr);
    EXPECT_EQ(EngineProcessState::shared().currentControlEngine.lock(), engine);

    // A newer engine takes the process-wide reference; dropping the older one leaves it there.
    auto first = engine;
    makeEngine();
    EXPECT_EQ(EngineProcessState::shared().currentControlEngine.lock(), engine);
    // Destroying the older engine must not clear a reference that by now belongs to the newer one.
    first.reset();
    EXPECT_EQ(EngineProcessState::shared().currentControlEngine.lock(), engine);
    engine.reset();
    EXPECT_TRUE(EngineProcessState::shared().currentControlEngine.expired());
}

// A name observed twice would have its handler run twice for each post, so the count must be
// exactly one, not merely above zero.
TEST_F(EngineCoreTest, OrchestrationOrderLeavesOneRegistrationOfEach)
{
    PostCounter posts({Notifications::controlEngineStarted, Notifications::didUpdateVoltaroSettings});
    startEngine();
    auto& center = NotificationCenter::shared();
    for (const auto& name : observedNames())
        EXPECT_EQ(center.observerCount(name), 1u) << name.toStdString();
    EXPECT_EQ(system.sleepWake->activeRegistrations(), 1u);
    EXPECT_NE(engine->batteryCheckTimer, nullptr);
    EXPECT_EQ(system.idle->held(), 1);
    EXPECT_TRUE(heartbeat->running);
    EXPECT_EQ(ble->senderDelegate.lock(), engine);
    EXPECT_EQ(posts[Notifications::controlEngineStarted], 1);
    EXPECT_EQ(posts[Notifications::didUpdateVoltaroSettings], 1);
    EXPECT_EQ(EngineProcessState::shared().activeChargingScheduler, scheduler);
    // The whole list is compared, so an extra, missing or reordered scheduler call fails the test,
    // repeated calls included.
    EXPECT_EQ(
        scheduler->calls, (QStringList {"flush", "flush", "smooth", "startTimer", "flush", "smooth", "startTimer"}));

    // A second start only logs.
    engine->start();
    EXPECT_TRUE(logged(QStringLiteral("Already running, ignoring start request")));
    EXPECT_EQ(system.idle->held(), 1);
    EXPECT_EQ(posts[Notifications::controlEngineStarted], 1);
}

TEST_F(EngineCoreTest, StopTwicePostsOnceAndResetsTheConnection)
{
    startEngine();
    // These three members get values other than their cleared state, since otherwise the checks
    // after the stop would pass without any reset.
    engine->serialQuerySentThisConnection = true;
    engine->lastChargeDeadline = ControlEngine::ChargeDeadline {};
    engine->silentReconnectionStartTime = Clock::now();
    PostCounter posts({Notifications::controlEngineStopped});

    engine->stop();
    // The second call finds the engine stopped and just logs, so the post and the delegate's count
    // both stay at 1.
    engine->stop();
    EXPECT_EQ(posts[Notifications::controlEngineStopped], 1);
    EXPECT_EQ(delegate->stops, 1);
    EXPECT_TRUE(logged(QStringLiteral("Not running, ignoring stop request")));
    EXPECT_FALSE(engine->serialQuerySentThisConnection);
    EXPECT_FALSE(engine->lastChargeDeadline.has_value());
    EXPECT_FALSE(engine->silentReconnectionStartTime.has_value());
    EXPECT_EQ(engine->batteryCheckTimer, nullptr);
    EXPECT_EQ(engine->takeChargeActionTimeout, nullptr);
    EXPECT_EQ(system.idle->held(), 0);
    EXPECT_FALSE(heartbeat->running);
    EXPECT_EQ(widgets->published, std::vector<bool> {false});
    // Stop removes the request observers but not the event observers, so a stopped engine still
    // hears about the battery while requests for a charge action no longer reach it.
    EXPECT_EQ(NotificationCenter::shared().observerCount(Notifications::requestTakeChargeAction), 0u);
    // Stop leaves the event observers in place.
    EXPECT_EQ(NotificationCenter::shared().observerCount(Notifications::updateBatteryLevel), 1u);
}

TEST_F(EngineCoreTest, TeardownReleasesEverythingAndStopsOnlyARunningEngine)
{
    PostCounter posts({Notifications::controlEngineStopped});
    startEngine();
    std::weak_ptr<ControlEngine> weak = engine;
    // Drops the last owner. Were a timer, an observer or the scheduler holding a shared pointer,
    // the weak one would not expire and the engine would outlive its owner.
    engine.reset();
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(posts[Notifications::controlEngineStopped], 1);
    EXPECT_EQ(delegate->stops, 1);
    for (const auto& name : observedNames())
        EXPECT_EQ(NotificationCenter::shared().observerCount(name), 0u) << name.toStdString();
    EXPECT_EQ(system.sleepWake->activeRegistrations(), 0u);
    EXPECT_EQ(system.idle->held(), 0);
    EXPECT_TRUE(scheduler->listener.expired());

    // Nothing the engine scheduled acts after it is gone.
    ble->sent.clear();
    // Long enough for work scheduled earlier to come due; a callback that still reached the engine
    // could show up as a sent command.
    advance(120);
    EXPECT_TRUE(ble->sent.isEmpty());

    // A stopped engine's teardown neither posts nor tells its owner.
    startEngine();
    engine->stop();
    engine.reset();
    // The first teardown gave one post and the explicit stop the second; the final reset adds
    // none.
    EXPECT_EQ(posts[Notifications::controlEngineStopped], 2);
    EXPECT_EQ(delegate->stops, 2);
}

// Activations happen at 0 and 1.5 s. At 3.0 s the first one's period must not end the second's,
// and at 3.6 s, 2.1 s after the second, the period is over.
TEST_F(EngineCoreTest, EachActivationRestartsTheBatteryStateGracePeriod)
{
    makeEngine();
    engine->activateNotificationHandling();
    EXPECT_TRUE(engine->ignoreInitialBatteryStateChanges);
    advance(1.5);
    engine->activateNotificationHandling();
    advance(1.5);
    EXPECT_TRUE(engine->ignoreInitialBatteryStateChanges);
    advance(0.6);
    EXPECT_FALSE(engine->ignoreInitialBatteryStateChanges);
    EXPECT_EQ(systemEvents->manualSwitchRegistrations, 2);
}

TEST_F(EngineCoreTest, RequestNotificationsReachARunningEngine)
{
    startEngine();
    engine->initialQueriesComplete = true;
    // Cleared so that the count below covers just the posted request and not what the start
    // logged.
    logLines.clear();
    NotificationCenter::shared().post(Notifications::requestTakeChargeActionOptimized);
    EXPECT_EQ(loggedCount(QStringLiteral("🔍 CHARGING DECISION")), 1);
    EXPECT_TRUE(logged(QStringLiteral("Origin: backgroundOptimized")));

    // Compared as a difference, because starting the engine may already have run checks.
    const int checks = scheduler->checks;
    NotificationCenter::shared().post(Notifications::requestSchedulerCheck);
    EXPECT_EQ(scheduler->checks, checks + 1);
}

TEST_F(EngineCoreTest, DeactivationDisconnectsTheEngineAndArmsTheRetry)
{
    startEngine();
    engine->initialQueriesComplete = true;
    // Set by hand, because the two hardware notifications are posted only when there is an active
    // limiter to clear.
    EngineProcessState::shared().hardwareModeActive = true;
    PostCounter posts({QStringLiteral("HardwareModeAutoStatusUpdate"), QStringLiteral("HardwareModeChanged"),
        Notifications::controlEngineStopped});
    engine->deactivateNotificationHandling();

    EXPECT_FALSE(engine->controlEngineRunning.get());
    EXPECT_FALSE(EngineProcessState::shared().activeChargingScheduler);
    EXPECT_FALSE(EngineProcessState::shared().hardwareModeActive);
    EXPECT_EQ(posts[QStringLiteral("HardwareModeAutoStatusUpdate")], 1);
    EXPECT_EQ(posts.last[QStringLiteral("HardwareModeAutoStatusUpdate")].get<bool>(QStringLiteral("isActive")), false);
    EXPECT_EQ(posts[QStringLiteral("HardwareModeChanged")], 1);
    // Deactivation ends the running state without announcing a stop. It arms the retry timer
    // instead.
    EXPECT_EQ(posts[Notifications::controlEngineStopped], 0);
    EXPECT_NE(engine->chargingRetryTimer, nullptr);
    EXPECT_EQ(system.sleepWake->activeRegistrations(), 0u);

    systemEvents->calls.clear();
    logLines.clear();
    // Neither an event nor a request may get through any more, unlike after a plain stop, which
    // keeps the event observers.
    NotificationCenter::shared().post(Notifications::updateBatteryLevel, UserInfo {{NotificationKeys::level, 50}});
    NotificationCenter::shared().post(Notifications::requestTakeChargeAction);
    EXPECT_TRUE(systemEvents->calls.isEmpty());
    EXPECT_FALSE(logged(QStringLiteral("Taking charge action")));

    // With the limiter clear a deactivation posts neither hardware notification.
    engine->deactivateNotificationHandling();
    EXPECT_EQ(posts[QStringLiteral("HardwareModeChanged")], 1);
}

TEST_F(EngineCoreTest, SleepAndWakeReachTheHandlersOnTheMainQueue)
{
    ConsoleCapture console;
    startEngine();
    system.sleepWake->deliver(SystemPowerEvent::willSleep);
    // Delivery only queues the handler; it runs when the main queue is worked off.
    EXPECT_TRUE(systemEvents->calls.isEmpty());
    runPending();
    system.sleepWake->deliver(SystemPowerEvent::didWake);
    runPending();
    EXPECT_EQ(systemEvents->calls, (QStringList {"SystemWillSleep", "SystemDidWakeFromSleep"}));
    EXPECT_TRUE(
        console.lines().contains(QStringLiteral("ControlEngine: 🌙 System will sleep (logind PrepareForSleep)")));

    // Other messages change nothing.
    engine->handleSystemPowerMessage(0xE0000270);
    runPending();
    EXPECT_EQ(systemEvents->calls.size(), 2);
}

TEST_F(EngineCoreTest, SleepWaitsForThePreSleepCommandsToBeWritten)
{
    startEngine();
    system.sleepWake->deliver(SystemPowerEvent::willSleep);
    EXPECT_EQ(system.sleepWake->deferralsHeld(), 1) << "held from the message until the handler has run";
    // Set before the handler runs, so that the engine finds two unsent commands and keeps the
    // deferral.
    ble->queued = 2; // what the sleep handler queues for the dongle
    runPending();
    EXPECT_EQ(system.sleepWake->deferralsHeld(), 1);
    ble->queued = 1;
    // One command is still queued, so this report of a sent message does not release the sleep;
    // the next one, with the queue at 0, does.
    engine->onMessageSent(QStringLiteral("AT+TMON900"));
    EXPECT_EQ(system.sleepWake->deferralsHeld(), 1);
    ble->queued = 0;
    engine->onMessageSent(QStringLiteral("AT+PWMT1"));
    EXPECT_EQ(system.sleepWake->deferralsHeld(), 0) << "on the wire: the system may sleep";

    // Nothing queued: the sleep may go as soon as the handler ran.
    system.sleepWake->deliver(SystemPowerEvent::didWake);
    system.sleepWake->deliver(SystemPowerEvent::willSleep);
    runPending();
    EXPECT_EQ(system.sleepWake->deferralsHeld(), 0);

    // A queue the sender gives up on goes nowhere: the sleep is not held for it.
    system.sleepWake->deliver(SystemPowerEvent::didWake);
    system.sleepWake->deliver(SystemPowerEvent::willSleep);
    ble->queued = 1;
    runPending();
    EXPECT_EQ(system.sleepWake->deferralsHeld(), 1);
    // The command will never be sent, so waiting for a sent report would hold up the sleep for
    // nothing.
    engine->onConnectionFailed();
    EXPECT_EQ(system.sleepWake->deferralsHeld(), 0);
}

TEST_F(EngineCoreTest, AppNapPreventionIsAnnouncedOnlyOnceTheSystemGrantsIt)
{
    system.idle->refuse = true;
    startEngine();
    runPending();
    EXPECT_FALSE(logged(QStringLiteral("Idle inhibitor held (logind)")));
    // Needed before the next start, which would otherwise be ignored because the engine is already
    // running.
    engine->stop();

    system.idle->refuse = false;
    engine->start();
    EXPECT_FALSE(logged(QStringLiteral("Idle inhibitor held (logind)"))) << "not before the answer";
    // The grant arrives through the queue, so the message can appear only after this call.
    runPending();
    EXPECT_EQ(loggedCount(QStringLiteral("Idle inhibitor held (logind)")), 1);
}

TEST_F(EngineCoreTest, WithoutSleepMessagesTheEngineFallsBackToTheTimeGap)
{
    ConsoleCapture console;
    system.sleepWake->available = false;
    makeEngine();
    // Moves the clock away from the creation time. The equality below then proves that the
    // activation set the time.
    advance(10);
    engine->activateNotificationHandling();
    EXPECT_EQ(engine->lastAppActiveTime, Clock::now());
    EXPECT_FALSE(engine->powerNotificationPortRef);
    EXPECT_TRUE(console.lines().contains(
        QStringLiteral("ControlEngine: Failed to register for power management notifications: 1")));
}

TEST_F(EngineCoreTest, AppStateNotificationsReachTheEventHandlers)
{
    startEngine();
    NotificationCenter::shared().post(AppStateService::willEnterForegroundNotification);
    EXPECT_EQ(systemEvents->calls, QStringList {AppStateService::willEnterForegroundNotification});
}

// The engine is made but never activated, so this observer must exist from creation on; its name
// is not in observedNames() either.
TEST_F(EngineCoreTest, BackgroundCancelsThePowerOutcomeWatch)
{
    makeEngine();
    engine->isVoltageMonitoringActive = true;
    NotificationCenter::shared().post(Notifications::didEnterBackgroundCustom);
    runPending();
    EXPECT_FALSE(engine->isVoltageMonitoringActive);
}

} // namespace
} // namespace voltaro::test::core
