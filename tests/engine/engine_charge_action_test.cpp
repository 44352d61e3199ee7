/*
 * Runs the engine's charge action from different origins and checks whether a pass reaches its
 * charging decision, what it sends and what state it leaves behind. A pass goes through a row of
 * gates first, among them the debounce, the running engine, the link, the initial queries and a
 * pending power confirmation, and a closed gate usually shows as a log line. Fakes for the link,
 * battery, history and fleet record the effects. Log lines and sent commands pile up until a test
 * clears them, so the order of checks and clears matters.
 */
#include "engine_core_fixture.h"

namespace voltaro::test::core {
namespace {

// A running engine whose initial queries are done, on a plain dongle at 50 % below a limit of 80.
class ChargeActionTest : public EngineCoreTest {
protected:
    ChargeActionTest()
    {
        startEngine();
        // Without this flag the gate for the initial queries would stop most of the actions below
        // before the decision.
        engine->initialQueriesComplete = true;
        runPending();
        // Starting the engine sends commands and logs lines of its own; dropping both leaves only
        // what the test's own action causes.
        ble->sent.clear();
        logLines.clear();
    }
    void act(ChargeActionOrigin origin, ChargeActionContext context = ChargeActionContext::defaultContext())
    {
        engine->executeChargeAction(origin, context);
    }
    // Whether the pass got as far as the decision.
    bool decided() const { return logged(QStringLiteral("🔍 CHARGING DECISION")); }
};

TEST_F(ChargeActionTest, DecidesAndSendsTheCharge)
{
    // At 60 %, below the limit of 80, the pass decides to charge. A single command switches the
    // output on, and history, fleet and interface each get one update.
    battery->level = 60;
    act(ChargeActionOrigin::batteryLevelChange);
    EXPECT_TRUE(decided());
    EXPECT_EQ(ble->sent, QStringList {QStringLiteral("AT+PIO21")});
    EXPECT_TRUE(engine->lastDesiredChargingState.get());
    EXPECT_FALSE(engine->chargingIntentionallyPaused.get());
    ASSERT_EQ(history->entries.size(), 1u);
    EXPECT_EQ(history->entries[0].kind, ChargeEventKind::chargingStarted);
    EXPECT_EQ(fleet->triggers, QStringList {QStringLiteral("chargeDecision")});
    ASSERT_EQ(powerDelivery->ui.size(), 1u);
    EXPECT_EQ(powerDelivery->ui[0].first, PowerState::charging);
    EXPECT_EQ(powerDelivery->liveEstimationStarts, 1);
}

TEST_F(ChargeActionTest, BackgroundPassNeedsTenSecondsOfBackgroundTime)
{
    // 8 s are below the ten that a background pass needs, so it ends before the decision; with 12
    // s the same call goes through.
    system.appState->remaining = 8;
    act(ChargeActionOrigin::backgroundOptimized, ChargeActionContext::backgroundOptimized());
    EXPECT_TRUE(logged(QStringLiteral("Skipping background action - insufficient time (8.0s remaining)")));
    EXPECT_FALSE(decided());

    system.appState->remaining = 12;
    act(ChargeActionOrigin::backgroundOptimized, ChargeActionContext::backgroundOptimized());
    EXPECT_TRUE(decided());
    // The background context updates neither the interface nor the widgets and logs no start line.
    EXPECT_TRUE(powerDelivery->ui.empty());
    EXPECT_FALSE(logged(QStringLiteral("Taking charge action from origin")));
}

TEST_F(ChargeActionTest, InitialQueriesGateAllButFourOrigins)
{
    engine->initialQueriesComplete = false;
    act(ChargeActionOrigin::batteryStateChange);
    EXPECT_TRUE(logged(QStringLiteral(
        "Aborting charge action from origin 'batteryStateDidChange' - initial queries not yet complete.")));
    EXPECT_FALSE(decided());
    act(ChargeActionOrigin::schedulerStopped);
    EXPECT_FALSE(decided());
    // No earlier pass has logged a decision, so the line found after this call can only come from
    // the setupTimer origin.
    act(ChargeActionOrigin::setupTimer);
    EXPECT_TRUE(decided());
}

// Lost or garbled answers keep the connection-time queries open; the limit does not wait for them.
TEST_F(ChargeActionTest, TheLimitReachedWhileChargingDoesNotWaitForTheInitialQueries)
{
    engine->initialQueriesComplete = false;
    // One percent below the limit the open queries still hold the action back. At 80 % the same
    // call from the same origin passes and the cut is sent.
    battery->level = 79;
    battery->charging = true;
    act(ChargeActionOrigin::batteryLevelChange);
    EXPECT_FALSE(decided());
    battery->level = 80;
    act(ChargeActionOrigin::batteryLevelChange);
    EXPECT_TRUE(decided());
    EXPECT_TRUE(ble->sent.contains(QStringLiteral("AT+PWMT2"))) << ble->sent.join(u' ').toStdString();
}

TEST_F(ChargeActionTest, TargetReachedWhileChargingClearsAPendingConfirmation)
{
    battery->level = 80;
    battery->charging = true;
    engine->waitForPowerEventConfirmation = true;
    engine->powerEventConfirmationStartTime = Clock::now();
    // A confirmation that is 3 s old would normally make the pass wait, since up to 10 s are
    // allowed. The reached target overrides it and also clears the flag.
    advance(3);
    act(ChargeActionOrigin::batteryLevelChange);
    EXPECT_TRUE(logged(QStringLiteral("🚨 TARGET OVERRIDE: Battery (80%) >= Target (80%)")));
    EXPECT_FALSE(engine->waitForPowerEventConfirmation.get());
    EXPECT_TRUE(decided());
    // The cut is the dongle's off-then-on plan, its arming the output-off, with no output command of
    // its own: a link lost at any point leaves no cut without its timer on either kind of dongle. The
    // dongle is asked for its output behind it; the plan's on-window passes power to its longest, so
    // that a link that stays away never runs the laptop flat.
    ASSERT_EQ(ble->sent.size(), 4) << ble->sent.join(u' ').toStdString();
    // Only the start of the first command is checked, as its number is not fixed here. The other
    // three must match exactly and in this order.
    EXPECT_TRUE(ble->sent[0].startsWith(QStringLiteral("AT+TMOF")));
    EXPECT_EQ(ble->sent.mid(1),
        (QStringList {QStringLiteral("AT+TMON65535"), QStringLiteral("AT+PWMT2"), QStringLiteral("AT+PIO2?")}));
}

TEST_F(ChargeActionTest, PendingConfirmationWaitsThenRecoversWhenStuck)
{
    engine->waitForPowerEventConfirmation = true;
    engine->powerEventConfirmationStartTime = Clock::now();
    // The timer would run for 100 s, so finding it invalid after 10.5 s shows that the recovery
    // cancelled it and that it did not simply expire.
    auto plugTimer = Timer::scheduled(100, false, [] {});
    engine->plugEventPersistenceTimer = plugTimer;
    advance(4.2);
    act(ChargeActionOrigin::batteryLevelChange);
    EXPECT_TRUE(logged(QStringLiteral(
        "Aborting takeChargeAction from origin 'batteryLevelChange' - waiting for power event confirmation "
        "(elapsed: 4.2s/10.0s)")));
    EXPECT_FALSE(decided());

    // 4.2 s and 6.3 s add up to 10.5 s, past the limit of 10 s. The pass now drops the stale wait
    // and goes on to decide in the same call.
    advance(6.3);
    act(ChargeActionOrigin::batteryLevelChange);
    EXPECT_TRUE(
        logged(QStringLiteral("⚠️ CRITICAL: waitForPowerEventConfirmation stuck for 10.5s - forcing recovery")));
    EXPECT_FALSE(engine->waitForPowerEventConfirmation.get());
    EXPECT_FALSE(plugTimer->isValid());
    EXPECT_EQ(engine->plugEventPersistenceTimer, nullptr);
    EXPECT_TRUE(logged(QStringLiteral("✅ Recovery complete - proceeding with charging decision")));
    EXPECT_TRUE(decided());
}

TEST_F(ChargeActionTest, OnlyBatteryStateActionsAreDebounced)
{
    act(ChargeActionOrigin::batteryStateChange);
    advance(1.2);
    // The first pass leaves its own log lines, which would make the check that no decision was
    // taken meaningless.
    logLines.clear();
    act(ChargeActionOrigin::batteryStateChange);
    EXPECT_TRUE(
        logged(QStringLiteral("Debouncing takeChargeAction from batteryStateDidChange (last action 1.2s ago)")));
    EXPECT_FALSE(decided());
    // The clock has not moved since the refused call, so the origin alone makes the difference.
    act(ChargeActionOrigin::batteryLevelChange);
    EXPECT_TRUE(decided());
}

TEST_F(ChargeActionTest, StoppedEngineStillMovesTheDebounceStamp)
{
    engine->stop();
    logLines.clear();
    act(ChargeActionOrigin::batteryLevelChange);
    EXPECT_TRUE(
        logged(QStringLiteral("Aborting takeChargeAction - controlEngineNotRunning. Origin: batteryLevelDidChange")));
    advance(1);
    // The engine is still stopped, yet the log names the debounce. That check therefore comes
    // before the one for a running engine, and the aborted call a second earlier has already set
    // the time it compares with.
    act(ChargeActionOrigin::batteryStateChange);
    EXPECT_TRUE(logged(QStringLiteral("Debouncing takeChargeAction from batteryStateDidChange")));
}

TEST_F(ChargeActionTest, LinkDownHandsOverToTheBluetoothRecovery)
{
    // With the link down the pass does not just end: the same call starts the reconnection, and no
    // command is sent.
    ble->connected = false;
    PostCounter posts({Notifications::controlEngineStopped});
    act(ChargeActionOrigin::batteryLevelChange);
    EXPECT_TRUE(logged(QStringLiteral("Aborting takeChargeAction - BLE not connected.")));
    EXPECT_TRUE(logged(QStringLiteral("handleBluetoothPoweredOn – attempting intelligent reconnection")));
    EXPECT_TRUE(ble->sent.isEmpty());
}

TEST_F(ChargeActionTest, HardwareLimiterAndManualSwitchOnlyReportToTheFleet)
{
    EngineProcessState::shared().hardwareModeActive = true;
    act(ChargeActionOrigin::batteryLevelChange);
    // The first mode is switched off before the second goes on, so each is tested alone. The two
    // fleet triggers are one from each pass.
    EngineProcessState::shared().hardwareModeActive = false;
    GlobalVoltaroState::shared().manualSwitchModeEnabled = true;
    act(ChargeActionOrigin::batteryLevelChange);
    EXPECT_FALSE(decided());
    EXPECT_TRUE(ble->sent.isEmpty());
    EXPECT_EQ(fleet->triggers.size(), 2);
    EXPECT_TRUE(logged(QStringLiteral("Aborting takeChargeAction - Manual Switch is active.")));
}

TEST_F(ChargeActionTest, StopAfterAChargeCommandRecordsWhy)
{
    // The reason depends on what stops the charge. At 82 % and charging, the reached target wins
    // although a schedule is pending. At 60 %, an active schedule without charging gives an
    // expected pause, and a pending one during charging gives schedulerTriggered.
    struct Case {
        int level;
        bool charging;
        bool schedulerActive; // otherwise a pending schedule, which pauses at any level
        ControlEngine::PowerChangeReason reason;
    };
    const Case cases[] = {
        {82, true, false, ControlEngine::PowerChangeReason::targetSocReached},
        {60, false, true, ControlEngine::PowerChangeReason::expectedPause},
        {60, true, false, ControlEngine::PowerChangeReason::schedulerTriggered},
    };
    for (const auto& c : cases) {
        // An active schedule holding its base level of 62 pauses at 60 while not charging.
        scheduler->active = c.schedulerActive;
        scheduler->pending = !c.schedulerActive;
        scheduler->phase = EngineScheduler::SchedulerPhase::maintainAtBase;
        scheduler->base = 62;
        scheduler->topup = 90;
        driveScheduler();
        // A reason is recorded when a stop follows a charge command, so each case starts from a
        // commanded charge. The flag below is reset as well, or the true left by the previous case
        // would satisfy the check.
        EngineProcessState::shared().lastCommandedPowerState = PowerState::charging;
        engine->chargingStoppedBySystem = false;
        battery->level = c.level;
        battery->charging = c.charging;
        act(ChargeActionOrigin::batteryLevelChange);
        EXPECT_TRUE(engine->chargingStoppedBySystem.get()) << c.level;
        EXPECT_EQ(engine->lastPowerChangeReason.get(), c.reason) << c.level;
    }
}

TEST_F(ChargeActionTest, HoldAnnouncesTheEndOfTheDeadlineAndClearsIt)
{
    GlobalVoltaroState::shared().isPdSupply = true;
    // The hold needs both the PD supply and this setting. The second half of the test turns both
    // off, which makes the same battery state lead to a plain cut.
    editDevice([](SettingsStruct& s) { s.bufferedDischargeWhilePaused = true; });
    engine->lastChargeDeadline = ControlEngine::ChargeDeadline {1, 40, 80, 0};
    battery->level = 80;
    battery->charging = true;
    act(ChargeActionOrigin::batteryLevelChange);
    // The end of the deadline is sent as LDLN with 0, and the stored deadline is dropped in the
    // same pass.
    EXPECT_EQ(ble->deadlineCommands, QStringList {QStringLiteral("AT+LDLN0")});
    EXPECT_FALSE(engine->lastChargeDeadline.has_value());

    // A plain cut does not announce it.
    editDevice([](SettingsStruct& s) { s.bufferedDischargeWhilePaused = false; });
    GlobalVoltaroState::shared().isPdSupply = false;
    ble->deadlineCommands.clear();
    act(ChargeActionOrigin::batteryLevelChange);
    EXPECT_TRUE(ble->deadlineCommands.isEmpty());
}

TEST_F(ChargeActionTest, ChargingMeasurementFollowsThePower)
{
    battery->level = 60;
    battery->charging = true;
    // The session follows the measured power, not the charging flag, which stays true throughout:
    // 0.6 W starts it and 0.4 W ends it.
    engine->watts = 0.6;
    act(ChargeActionOrigin::batteryLevelChange);
    EXPECT_TRUE(engine->chargingSessionActive);
    engine->watts = 0.4;
    act(ChargeActionOrigin::batteryLevelChange);
    EXPECT_FALSE(engine->chargingSessionActive);
}

TEST_F(ChargeActionTest, RestoresTheUsersPowerModeOnAPdSupply)
{
    PostCounter posts({Notifications::powerModeChanged});
    editDevice([](SettingsStruct& s) { s.powerDeliveryMode = 1; });
    // The saved mode 2 differs from the mode 1 in the record, so a restore is visible. The first
    // pass has no PD supply and leaves the record at 1.
    engine->userOriginalPowerDeliveryMode = 2;
    engine->lastAppliedPowerMode = PowerMode::basic;
    act(ChargeActionOrigin::batteryLevelChange);
    EXPECT_EQ(SettingsStore::shared().settings()[0].powerDeliveryMode.value(), 1); // no PD supply

    GlobalVoltaroState::shared().isPdSupply = true;
    act(ChargeActionOrigin::batteryLevelChange);
    EXPECT_EQ(SettingsStore::shared().settings()[0].powerDeliveryMode.value(), 2);
    EXPECT_EQ(engine->lastAppliedPowerMode.get(), PowerMode::fullPD);
    // The saved mode is used up by the restore, so a later pass has nothing left to put back.
    EXPECT_FALSE(engine->userOriginalPowerDeliveryMode.has_value());
    // The notification is counted only after pending work has run; its payload carries the
    // restored mode.
    runPending();
    EXPECT_EQ(posts[Notifications::powerModeChanged], 1);
    EXPECT_EQ(posts.last[Notifications::powerModeChanged].get<int>(NotificationKeys::mode), 2);
}

// While the engine holds a pause, the host's charging flag alone does not mean charging: the pause
// counts as charging only while the dongle's telemetry shows power flowing. Otherwise the
// hysteresis would be skipped and charging resume just below the limit.
TEST_F(ChargeActionTest, PausedEngineJudgesChargingByTheObservedPower)
{
    // With a limit of 80 and a drop of 5, charging resumes at 75 %. The level of 78 lies between
    // the two, where a charging battery goes on to 80 and an idle one waits, so the result depends
    // only on whether the pause counts as charging.
    editDevice([](SettingsStruct& s) {
        s.chargeLimit = 80;
        s.allowedChargeDrop = 5;
    });
    battery->level = 78;
    battery->charging = true;
    struct Case {
        const char* name;
        bool paused;
        double watts;
        bool charges;
    };
    // Exactly 3.0 W does not yet count as flowing power, while 10 W does. Without a pause the
    // host's flag is enough, even at 1 W.
    const Case cases[] = {
        {"paused, no power flows", true, 1.0, false},
        {"paused, at the threshold", true, 3.0, false},
        {"paused, power flows", true, 10.0, true},
        {"not paused", false, 1.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The pass writes this flag itself, so it is set anew for every row and does not carry
        // over from the one before.
        engine->chargingIntentionallyPaused = c.paused;
        engine->watts = c.watts;
        ble->sent.clear();
        act(ChargeActionOrigin::batteryLevelChange);
        ASSERT_TRUE(decided());
        EXPECT_EQ(engine->lastDesiredChargingState.get(), c.charges);
        EXPECT_EQ(engine->chargingIntentionallyPaused.get(), !c.charges);
        if (!c.charges) {
            EXPECT_FALSE(ble->sent.contains(QStringLiteral("AT+PIO21"))) << ble->sent.join(' ').toStdString();
        }
    }
}

TEST_F(ChargeActionTest, InvalidDeviceIndexEndsWithoutCommands)
{
    // No device record exists at index 5, so the pass ends before the decision and sends nothing.
    engine->currentSelectedDevice = 5;
    act(ChargeActionOrigin::batteryLevelChange);
    EXPECT_FALSE(decided());
    EXPECT_TRUE(ble->sent.isEmpty());
}

} // namespace
} // namespace voltaro::test::core
