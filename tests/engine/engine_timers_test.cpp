#include "engine/supervision/pd_ramp_sequence.h"
#include "engine_core_fixture.h"
#include "platform/runtime/clock.h"

namespace voltaro::test::core {
namespace {

class BatteryTimerTest : public EngineCoreTest {
protected:
    BatteryTimerTest()
    {
        makeEngine();
        labels = NotificationCenter::shared().addObserver(
            Notifications::controlVClabelObservers, [this](const Notification& n) {
                for (const auto& [key, value] : n.userInfo.values())
                    labelUpdates << key + QLatin1Char('=') + *n.userInfo.get<QString>(key);
            });
    }
    ObserverToken labels;
    QStringList labelUpdates;
};

TEST_F(BatteryTimerTest, TicksEveryThreeSecondsAndPostsLevelChanges)
{
    PostCounter posts({Notifications::updateBatteryLevel});
    battery->level = 57;
    engine->setupBatteryCheckTimer(true); // the first tick runs at once
    EXPECT_EQ(engine->lastKnownBatteryLevel, 57);
    EXPECT_EQ(posts[Notifications::updateBatteryLevel], 0);
    EXPECT_TRUE(labelUpdates.contains(QStringLiteral("lblCurrentSoC=57%")));
    EXPECT_TRUE(labelUpdates.contains(QStringLiteral("lblTempState=unavailable")));

    battery->level = 58;
    advance(2.9);
    EXPECT_EQ(posts[Notifications::updateBatteryLevel], 0);
    advance(0.1);
    EXPECT_EQ(posts[Notifications::updateBatteryLevel], 1);
    EXPECT_EQ(posts.last[Notifications::updateBatteryLevel].get<int>(NotificationKeys::level), 58);
    EXPECT_TRUE(logged(QStringLiteral("Battery level changed: 57% -> 58% (detected in timer)")));

    // An invalid reading is skipped and keeps the last level.
    battery->level = -1;
    advance(3);
    EXPECT_EQ(posts[Notifications::updateBatteryLevel], 1);
    EXPECT_EQ(engine->lastKnownBatteryLevel, 58);
    EXPECT_TRUE(logged(QStringLiteral("Skipping battery level change post due to invalid SoC: -1")));
    EXPECT_TRUE(labelUpdates.contains(QStringLiteral("lblCurrentSoC=Battery level cannot be read")));
    // The temperature label is set once only.
    EXPECT_EQ(labelUpdates.filter(QStringLiteral("lblTempState")).size(), 1);
    // The tick feeds the PD fallback recovery with valid levels only.
    EXPECT_EQ(powerDelivery->fallbackChecks, (QStringList {"57:batteryCheckTimer", "58:batteryCheckTimer"}));
}

// A cut the engine holds carries the dongle's own off-then-on plan, renewed on the battery tick well
// before its off-window can run out; charging arms the charge window instead; a hold with nothing for
// the timer to do clears it once the dongle reports its output on and power reaches the host.
TEST_F(BatteryTimerTest, AHeldCutKeepsTheDonglesOffTimerRenewed)
{
    engine->controlEngineRunning = true;
    engine->chargingIntentionallyPaused = true;
    engine->lastDesiredChargingState = false;
    engine->lastSentPIOCommand = QStringLiteral("AT+PIO20");
    ble->sent.clear();
    engine->setupBatteryCheckTimer(true);
    const QStringList arm = ble->sent;
    ASSERT_EQ(arm.size(), 3);
    EXPECT_TRUE(arm[0].startsWith(QStringLiteral("AT+TMOF")));
    EXPECT_TRUE(arm[1].startsWith(QStringLiteral("AT+TMON")));
    EXPECT_EQ(arm[2], QStringLiteral("AT+PWMT2"));
    const int off = arm[0].mid(7).toInt();
    ASSERT_GE(off, 60);
    advance(3);
    EXPECT_EQ(ble->sent, arm) << "renewed at once, not due";
    advance(std::min(45.0, off / 2.0));
    EXPECT_EQ(ble->sent.size(), 6) << "not renewed well before the off-window runs out";

    // A new link gets its own plan at once.
    ++ble->generation;
    advance(3);
    EXPECT_EQ(ble->sent.size(), 9);

    // Charging toward the limit: the charge window, on for the time to the limit.
    engine->chargingIntentionallyPaused = false;
    engine->lastDesiredChargingState = true;
    engine->lastSentPIOCommand = QStringLiteral("AT+PIO21");
    ble->sent.clear();
    advance(3);
    ASSERT_EQ(ble->sent.size(), 2);
    EXPECT_TRUE(ble->sent[0].startsWith(QStringLiteral("AT+TMON")));
    EXPECT_EQ(ble->sent[1], QStringLiteral("AT+PWMT1"));

    // Nothing for the timer to hold: it stays until the engine's first decision, and until the dongle
    // reports its output on and power reaches the host, then it is cleared once; later ticks send
    // nothing more.
    engine->lastDesiredChargingState = false;
    ble->sent.clear();
    engine->outputGateReport = ControlEngine::OutputGateReport {ble->generation, true, Clock::uptime()};
    battery->externalPower = true;
    advance(3);
    EXPECT_TRUE(ble->sent.isEmpty()) << "an engine yet to decide keeps the timer";
    engine->outputGateReport.reset();
    engine->initialQueriesComplete = true;
    advance(3);
    EXPECT_TRUE(ble->sent.isEmpty()) << "a start not taken keeps the timer";
    engine->outputGateReport = ControlEngine::OutputGateReport {ble->generation, true, Clock::uptime()};
    battery->externalPower = false;
    advance(3);
    EXPECT_TRUE(ble->sent.isEmpty()) << "an output report older than the timer's switch-off keeps the timer";
    battery->externalPower = true;
    // A USB-PD ramp running (its renegotiation cut may be queued behind) keeps its timer too.
    engine->desktopPDRamp = std::make_shared<PDRampSequence>(Clock::uptime(), true);
    advance(3);
    EXPECT_TRUE(ble->sent.isEmpty()) << "the ramp's cut keeps its timer";
    engine->desktopPDRamp.reset();
    advance(3);
    EXPECT_EQ(ble->sent, QStringList {QStringLiteral("AT+PWMT0")});
    // Until the dongle answers, the clear may have been dropped on the way: it goes out again.
    advance(20);
    EXPECT_EQ(ble->sent, QStringList({QStringLiteral("AT+PWMT0"), QStringLiteral("AT+PWMT0")}));
    EXPECT_TRUE(EngineProcessState::shared().outputCutTimerMayBeArmed);
    engine->handlePWMTReply(QStringLiteral("0"));
    EXPECT_FALSE(EngineProcessState::shared().outputCutTimerMayBeArmed);
    ble->sent.clear();
    advance(60);
    EXPECT_TRUE(ble->sent.isEmpty()) << "a clear the dongle answered went out again";
}

TEST_F(BatteryTimerTest, SetupReplacesTheTimerAndAFailedGuardStopsIt)
{
    engine->setupBatteryCheckTimer(true);
    auto first = engine->batteryCheckTimer;
    engine->setupBatteryCheckTimer(true);
    EXPECT_FALSE(first->isValid());
    EXPECT_TRUE(engine->batteryCheckTimer->isValid());
    EXPECT_EQ(battery->refreshes, 2);

    ble->connected = false;
    engine->setupBatteryCheckTimer(true);
    EXPECT_EQ(engine->batteryCheckTimer, nullptr);
    EXPECT_TRUE(logged(QStringLiteral("Timer: Guard failed (BLE disconnected or invalid index). Stopping timer.")));
    EXPECT_TRUE(logged(QStringLiteral("✅ batteryCheckTimer started")));
    advance(10);
    EXPECT_EQ(battery->refreshes, 2);
}

TEST_F(BatteryTimerTest, DisablingStopsTheCompanionTimersToo)
{
    engine->setupBatteryCheckTimer(true);
    engine->unplugPersistenceCheckTimer = Timer::scheduled(10, false, [] {});
    engine->bdmPowerFlowInterruptionTimer = Timer::scheduled(10, false, [] {});
    engine->bdmPowerFlowInterruptionStartTime = Clock::now();
    engine->setupBatteryCheckTimer(false);
    EXPECT_EQ(engine->batteryCheckTimer, nullptr);
    EXPECT_EQ(engine->unplugPersistenceCheckTimer, nullptr);
    EXPECT_EQ(engine->bdmPowerFlowInterruptionTimer, nullptr);
    EXPECT_FALSE(engine->bdmPowerFlowInterruptionStartTime.has_value());
}

TEST_F(BatteryTimerTest, BackgroundSkipsOnlyTheSchedulerCheck)
{
    driveScheduler();
    system.appState->state = ApplicationState::background;
    engine->setupBatteryCheckTimer(true);
    advance(3);
    EXPECT_EQ(scheduler->checks, 0);
    EXPECT_EQ(battery->refreshes, 2);
    system.appState->state = ApplicationState::inactive;
    advance(3);
    EXPECT_EQ(scheduler->checks, 1);
}

TEST_F(BatteryTimerTest, MeasurementNeedsMoreThanHalfAWatt)
{
    battery->charging = true;
    engine->watts = 0.6;
    engine->setupBatteryCheckTimer(true);
    EXPECT_TRUE(engine->chargingSessionActive);
    engine->watts = 0.5;
    advance(3);
    EXPECT_FALSE(engine->chargingSessionActive);
}

TEST_F(BatteryTimerTest, RepairsTheSenderDelegate)
{
    engine->setupBatteryCheckTimer(true);
    EXPECT_EQ(ble->senderDelegate.lock(), engine);
    EXPECT_TRUE(logged(QStringLiteral("Re-establishing BLEMessageSender delegate in timer")));
}

TEST_F(EngineCoreTest, TakeChargeTimerRunsOnePassAfterFiveSeconds)
{
    startEngine();
    PostCounter posts({Notifications::didUpdateVoltaroSettings});
    logLines.clear();
    advance(4);
    engine->setupTakeChargeActionTimer(); // restarts the delay
    advance(4.9);
    EXPECT_FALSE(logged(QStringLiteral("Take charge action timeout - triggering action")));
    advance(0.1);
    EXPECT_EQ(loggedCount(QStringLiteral("Take charge action timeout - triggering action")), 1);
    EXPECT_TRUE(logged(QStringLiteral("Origin: setupTakeChargeActionTimer"))); // passes the initial-queries guard
    EXPECT_EQ(posts[Notifications::didUpdateVoltaroSettings], 1);
    advance(30);
    EXPECT_EQ(loggedCount(QStringLiteral("Take charge action timeout - triggering action")), 1);
}

TEST_F(EngineCoreTest, BufferedDischargeIsBlockedOnlyForTheLaptopOnAMagneticConnector)
{
    struct Case {
        const char* type;
        HostPowerPort port;
        bool blocked;
        bool enabled;
    };
    const Case cases[] = {
        {"FFD6", HostPowerPort::magneticConnector, true, false},
        {"FFD6", HostPowerPort::usbC, false, true},
        {"FFD0", HostPowerPort::magneticConnector, false, true},
    };
    makeEngine();
    for (const auto& c : cases) {
        editDevice([&](SettingsStruct& s) {
            s.deviceType = QString::fromLatin1(c.type);
            s.bufferedDischargeWhilePaused = true;
        });
        battery->port = c.port;
        EXPECT_EQ(engine->bufferedDischargeBlockedByMagneticConnector(), c.blocked) << c.type;
        EXPECT_EQ(engine->bufferedDischargeWhilePausedEnabled(), c.enabled) << c.type;
    }
    editDevice([](SettingsStruct& s) { s.bufferedDischargeWhilePaused = false; });
    EXPECT_FALSE(engine->bufferedDischargeWhilePausedEnabled());
}

} // namespace
} // namespace voltaro::test::core
