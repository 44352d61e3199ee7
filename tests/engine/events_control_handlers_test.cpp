/*
 * Checks how the engine answers control events: a manual charge limit, hardware mode, the
 * scheduler, the car host, loss of the PD supply and a disconnection by the user. Most tests post
 * a notification and then read the results from the stored device record, the engine's fields, the
 * commands recorded by the fake link and the log; a few call a handler directly. Handlers act
 * during the post, but some of their own posts go out on a later turn, which is why runPending()
 * comes before certain counts. Engine and settings are reached through process-wide objects, so
 * each loop sets its starting state again for every case.
 */
#include "engine/events/engine_event_handlers.h"
#include "engine_core_fixture.h"
#include "support/neutral_services.h"

#include <gtest/gtest.h>

namespace voltaro::test::core {
namespace {

// Notes which of the two scheduler calls was made, in order, so a test can tell stopping a charge
// from merely replanning it.
class RecordingScheduler : public FakeScheduler {
public:
    void stopSchedulerAndSkipToNext() override { calls << QStringLiteral("stopAndSkip"); }
    void cancelGracePeriodAndSchedule() override { calls << QStringLiteral("cancelGrace"); }
};

class EventsControlTest : public EngineCoreTest {
public:
    // The engine's timers are not stopped here, so a test that cannot bear a decision pass in
    // between has to stop them itself.
    EventsControlTest()
    {
        AppContext::current().set<SystemEventHandlers>(handlers);
        startEngine();
        runPending();
        ble->sent.clear();
        ble->origins.clear();
        logLines.clear();
        posts.counts.clear();
    }

    // With std::nullopt the notification still goes out, but without its "limit" entry, which is
    // how the case of missing data is made.
    void setLimit(std::optional<int> limit)
    {
        UserInfo info;
        if (limit)
            info.set(QStringLiteral("limit"), *limit);
        NotificationCenter::shared().post(Notifications::manualChargeLimitSet, info);
    }
    const SettingsStruct& record() const { return SettingsStore::shared().settings()[0]; }

    std::shared_ptr<EngineEventHandlers> handlers = std::make_shared<EngineEventHandlers>();
    PostCounter posts {{QStringLiteral("HardwareModeChanged"), QStringLiteral("HardwareModeAutoStatusUpdate"),
        QStringLiteral("showManualSwitchDisableConfirmation"), Notifications::didUpdateVoltaroSettings}};
};

TEST_F(EventsControlTest, ManualLimitIsStoredWithinZeroToHundred)
{
    // Values beyond the range are pulled to the nearer end, 150 to 100 and -5 to 0, while 0 and
    // 100 themselves are valid and stay.
    const std::vector<std::pair<int, int>> cases {{75, 75}, {150, 100}, {-5, 0}, {0, 0}, {100, 100}};
    for (const auto& [requested, stored] : cases) {
        // Both values are planted again in each round, so that every request, a clamped one
        // included, has to show that it drops the fleet stop and resets the last target to -1.
        editDevice([](SettingsStruct& s) { s.fleetStopDeviceID = QStringLiteral("fleet"); });
        engine->lastTargetLimitForPWMTTMON = 80;
        setLimit(requested);
        EXPECT_EQ(record().chargeLimit, stored) << requested;
        EXPECT_FALSE(record().fleetStopDeviceID.has_value()) << requested;
        EXPECT_EQ(engine->lastTargetLimitForPWMTTMON, -1) << requested;
    }
    EXPECT_TRUE(logged(QStringLiteral("Taking charge action from origin: handleManualChargeLimitSet")));
    // One post for each of the five requests; pulling a value into range neither suppresses the
    // update nor doubles it.
    EXPECT_EQ(posts[Notifications::didUpdateVoltaroSettings], 5);
}

TEST_F(EventsControlTest, ManualLimitWithoutUsableDataChangesNothing)
{
    setLimit(std::nullopt);
    // The second attempt has a valid limit but another device index selected. The record at index
    // 0 must keep its 80, and the slider window must not open.
    engine->currentSelectedDevice = 3;
    setLimit(60);
    EXPECT_EQ(record().chargeLimit, 80);
    EXPECT_FALSE(engine->sliderMoved.get());
    EXPECT_EQ(posts[Notifications::didUpdateVoltaroSettings], 0);
}

TEST_F(EventsControlTest, ManualLimitLeavesHardwareModeOnlyWhenItIsOn)
{
    setLimit(70);
    // Lets posts held for a later turn go out first; otherwise the zero count below would prove
    // nothing.
    runPending();
    EXPECT_FALSE(ble->sent.contains(QStringLiteral("AT+AUTO0")));
    EXPECT_EQ(posts[QStringLiteral("HardwareModeChanged")], 0);

    // Notebook dongle on full or half power: the full path is handed to the protected path (which
    // applies its own rules) before the limiter goes off.
    const QString protectedPdmo2 = QStringLiteral(
        "Sending protected mode command: AT+PDMO2 from origin: handleManualChargeLimitSet_voltaroForNotebooks");
    editDevice([](SettingsStruct& s) { s.deviceType = QStringLiteral("FFD6"); });
    for (const auto& [pdMode, handsOverPdmo2] : std::vector<std::pair<int, bool>> {{3, true}, {2, true}, {1, false}}) {
        editDevice([pdMode](SettingsStruct& s) { s.powerDeliveryMode = pdMode; });
        // Each call switches the flag off, so it has to be raised again for the next mode.
        EngineProcessState::shared().hardwareModeActive = true;
        ble->sent.clear();
        ble->origins.clear();
        logLines.clear();
        // The origin passed in is the stem of those expected in the log and on the link:
        // "_voltaroForNotebooks" is added for the protected command and "_disableHardwareMode" for
        // the limiter command.
        disableHardwareModeIfActive(*engine, QStringLiteral("handleManualChargeLimitSet"));
        EXPECT_FALSE(EngineProcessState::shared().hardwareModeActive);
        EXPECT_EQ(logged(protectedPdmo2), handsOverPdmo2) << pdMode;
        EXPECT_EQ(ble->sent.count(QStringLiteral("AT+AUTO0")), 1) << pdMode;
        EXPECT_TRUE(ble->origins.contains(QStringLiteral("handleManualChargeLimitSet_disableHardwareMode")));
    }
    EXPECT_EQ(posts[QStringLiteral("HardwareModeChanged")], 0); // posted on a later turn
    runPending();
    // The three calls of the loop were left pending together, and each still yields its own pair
    // of posts: they are not merged into one.
    EXPECT_EQ(posts[QStringLiteral("HardwareModeAutoStatusUpdate")], 3);
    EXPECT_EQ(posts[QStringLiteral("HardwareModeChanged")], 3);
    EXPECT_EQ(posts.last[QStringLiteral("HardwareModeAutoStatusUpdate")].get<bool>(QStringLiteral("isActive")), false);
    // The engine hears its own post and opens the hardware-mode window.
    EXPECT_TRUE(engine->hardwareModeJustActivated);
}

TEST_F(EventsControlTest, SliderAndHardwareWindowsRestartWithEachChange)
{
    // The second change comes at 2 s. At 4.9 s the flag is still up, although a window counted
    // from the first change alone would have closed; at 5.1 s, 3.1 s after the second change, it
    // is down.
    setLimit(70);
    advance(2);
    setLimit(72);
    advance(2.9);
    EXPECT_TRUE(engine->sliderMoved.get());
    advance(0.2);
    EXPECT_FALSE(engine->sliderMoved.get());

    NotificationCenter::shared().post(QStringLiteral("HardwareModeChanged"));
    advance(2);
    NotificationCenter::shared().post(QStringLiteral("HardwareModeChanged"));
    advance(2.9);
    EXPECT_TRUE(engine->hardwareModeJustActivated);
    advance(0.2);
    EXPECT_FALSE(engine->hardwareModeJustActivated);
}

TEST_F(EventsControlTest, ManualLimitStopsOrReplansTheScheduler)
{
    auto recording = std::make_shared<RecordingScheduler>();
    EngineProcessState::shared().activeChargingScheduler = recording;
    struct Case {
        bool enabled, active, pending;
        QString expected;
    };
    // An enabled scheduler that is active or pending is stopped and skipped ahead; an enabled idle
    // one only has its grace period cancelled. A disabled one is left alone even while active.
    const std::vector<Case> cases {
        {true, true, false, QStringLiteral("stopAndSkip")},
        {true, false, true, QStringLiteral("stopAndSkip")},
        {true, false, false, QStringLiteral("cancelGrace")},
        {false, true, false, QString()},
    };
    for (const auto& c : cases) {
        editDevice([&c](SettingsStruct& s) { s.chargingSchedulerEnabled = c.enabled; });
        recording->active = c.active;
        recording->pending = c.pending;
        recording->calls.clear();
        setLimit(70);
        // The calls are joined without a separator, so an extra call would lengthen the text and
        // fail the comparison, and no call gives the empty string.
        EXPECT_EQ(recording->calls.join(QString()), c.expected) << c.enabled << c.active << c.pending;
    }
}

TEST_F(EventsControlTest, ManualLimitAsksToLeaveAnActiveManualSwitch)
{
    GlobalVoltaroState::shared().manualSwitchModeEnabled = true;
    setLimit(70);
    runPending();
    EXPECT_EQ(posts[QStringLiteral("showManualSwitchDisableConfirmation")], 1);
    // The new limit only raises the question; manual switch mode stays on as long as nothing
    // answers it.
    EXPECT_TRUE(GlobalVoltaroState::shared().manualSwitchModeEnabled.get());
}

TEST_F(EventsControlTest, TakeChargeActionMapsItsOrigin)
{
    // A known origin keeps its own name in the log, while an unknown text and a missing entry both
    // fall back to the general one.
    const std::vector<std::pair<std::optional<QString>, QString>> cases {
        {QStringLiteral("MCP.stopCharging"), QStringLiteral("MCP.stopCharging")},
        {QStringLiteral("no such origin"), QStringLiteral("NotificationCenter.takeChargeAction")},
        {std::nullopt, QStringLiteral("NotificationCenter.takeChargeAction")},
    };
    for (const auto& [text, expected] : cases) {
        logLines.clear();
        advance(3); // past the decision's debounce
        UserInfo info;
        if (text)
            info.set(QStringLiteral("origin"), *text);
        handlers->takeChargeActionWrapper(*engine, Notification {Notifications::takeChargeAction, {}, info});
        EXPECT_TRUE(logged("Taking charge action from origin: " + expected)) << expected.toStdString();
    }
}

TEST_F(EventsControlTest, CarHostTransitionClearsOnlyItsOwnState)
{
    // No decision pass in between: its commands set their own expected state.
    engine->stopBatteryCheckTimer();
    if (engine->takeChargeActionTimeout)
        engine->takeChargeActionTimeout->invalidate();
    VoltaroLogger::setDebugLogging(true);
    auto post = [](bool enabled) {
        NotificationCenter::shared().post(
            Notifications::carModeChanged, UserInfo {{QStringLiteral("enabled"), enabled}});
    };
    // Timeline: on at 0 s, off at 2 s. By 5.1 s the clear belonging to the first post has come due
    // without logging; by 7.1 s, 5.1 s after the second post, exactly one clear has logged.
    post(true);
    EXPECT_EQ(engine->expectedTemporaryPowerState, PowerState::discharging);
    advance(2);
    engine->expectedTemporaryPowerState = PowerState::charging; // another change replaced it
    post(false);
    EXPECT_EQ(engine->expectedTemporaryPowerState, PowerState::waitingForChange);
    advance(3.1); // the first clear finds a state that is not its own
    EXPECT_FALSE(logged(QStringLiteral("Cleared car mode transition state after timeout")));
    advance(2);
    EXPECT_EQ(loggedCount(QStringLiteral("Cleared car mode transition state after timeout")), 1);

    // The integer 1 does not act like true here: the state stays at waitingForChange instead of
    // turning to discharging.
    NotificationCenter::shared().post(Notifications::carModeChanged, UserInfo {{QStringLiteral("enabled"), 1}});
    EXPECT_EQ(engine->expectedTemporaryPowerState, PowerState::waitingForChange);
}

TEST_F(EventsControlTest, PdSupplyLossStopsVoltageRecovery)
{
    engine->voltageReconnectInProgress = true;
    // The clock is not advanced in this test, so this timer can only become invalid by being
    // stopped.
    engine->voltageReconnectTimeoutTimer = Timer::scheduled(30, false, []() {});
    GlobalVoltaroState::shared().isPdSupply = true;
    NotificationCenter::shared().post(Notifications::pdSupplyStatusChanged);
    EXPECT_TRUE(engine->voltageReconnectInProgress);

    // Loss of the supply alone is not enough: without a link the recovery goes on, and only the
    // same notification with the link up ends it.
    GlobalVoltaroState::shared().isPdSupply = false;
    ble->connected = false;
    NotificationCenter::shared().post(Notifications::pdSupplyStatusChanged);
    EXPECT_TRUE(engine->voltageReconnectInProgress);

    ble->connected = true;
    // A copy of the pointer is kept so that the timer can still be examined if the engine lets go
    // of its own.
    auto timer = engine->voltageReconnectTimeoutTimer;
    NotificationCenter::shared().post(Notifications::pdSupplyStatusChanged);
    EXPECT_FALSE(engine->voltageReconnectInProgress);
    EXPECT_FALSE(timer->isValid());
}

TEST_F(EventsControlTest, UserDisconnectionAbandonsTheLinkAndStops)
{
    NotificationCenter::shared().post(Notifications::userRequestedDisconnection);
    EXPECT_EQ(ble->cancelRequests, 1);
    EXPECT_FALSE(engine->controlEngineRunning.get());

    NotificationCenter::shared().post(Notifications::scannerSuccessfulConnection);
    EXPECT_FALSE(engine->controlEngineRunning.get()); // its observers went with the stop
    ble->sent.clear();
    // Called directly, since the stopped engine no longer hears the notification. The command list
    // was emptied just before, so whatever it holds now was sent by this call.
    handlers->handleScannerSuccessfulConnection(*engine, Notification {});
    EXPECT_FALSE(ble->sent.isEmpty()); // the connection-time queries went out again
    NotificationCenter::shared().post(QStringLiteral("HardwareModeChanged"));
    EXPECT_TRUE(engine->hardwareModeJustActivated); // and the observers are back
}

} // namespace
} // namespace voltaro::test::core
