#include "engine/commands/dongle_command.h"
#include "events_fixture.h"

#include "common/last_stat_reading.h"
#include "platform/runtime/clock.h"

#include <gtest/gtest.h>

namespace voltaro::test::core {
namespace {

class PlugUnplugTest : public EventsTest {
public:
    PlugUnplugTest()
    {
        battery->charging = false;
        battery->externalPower = false;
        engine->lastKnownChargingState = false;
    }
    // The host's battery as the power layer reports it, then its change event.
    void hostReads(bool charging, std::optional<bool> externalPower)
    {
        battery->charging = charging;
        battery->externalPower = externalPower;
        post(Notifications::updateBatteryState);
    }
    void pausedByEngine()
    {
        engine->chargingIntentionallyPaused = true;
        engine->currentPowerState = PowerState::waitingForChange;
        engine->expectedTemporaryPowerState = PowerState::waitingForChange;
    }
    void chargingSteadily()
    {
        engine->currentPowerState = PowerState::charging;
        engine->expectedTemporaryPowerState = std::nullopt;
        engine->lastKnownChargingState = true;
        battery->charging = true;
        battery->externalPower = true;
    }
    int stops() const { return posts[Notifications::controlEngineStopped]; }

    PostCounter posts {{Notifications::controlEngineStopped, Notifications::switchTabBarIndex,
        QStringLiteral("ConfirmedUnplugEvent"), QStringLiteral("showManualSwitchDisableConfirmation")}};
};

// A plug while the engine holds a pause is the host charging past the dongle unless the engine's own
// power-on explains it: the marker's age is taken when the 5-second confirmation runs.
TEST_F(PlugUnplugTest, PlugWhilePausedIsABypassUnlessOurOwnPowerOnExplainsIt)
{
    struct Case {
        const char* name;
        std::optional<double> markerAgeAtPlug; // seconds before the plug; negative: in the future
        bool bypass;
    };
    const Case cases[] = {
        {"no marker", std::nullopt, true},
        {"power-on 11.9 s before the confirmation", 6.9, false},
        {"power-on 12.0 s before the confirmation", 7.0, true},
        {"marker dated in the future", -10.0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        posts.counts.clear();
        logLines.clear();
        pausedByEngine();
        engine->lastKnownChargingState = false;
        engine->controlEngineRunning = true;
        ble->intentional = false;
        engine->lastSelfCommandedPowerOnTime.reset();
        if (c.markerAgeAtPlug)
            engine->lastSelfCommandedPowerOnTime = Clock::now().addingTimeInterval(-*c.markerAgeAtPlug);

        hostReads(true, true);
        EXPECT_TRUE(engine->waitForPowerEventConfirmation.get());
        advance(4.9);
        EXPECT_EQ(stops(), 0);
        advance(0.1);
        EXPECT_EQ(stops(), c.bypass ? 1 : 0);
        EXPECT_EQ(ble->intentional, c.bypass);
        EXPECT_EQ(posts[Notifications::switchTabBarIndex], c.bypass ? 1 : 0);
        EXPECT_EQ(decided(QStringLiteral("confirmUnexpectedPlugEvent")), !c.bypass);
        EXPECT_FALSE(engine->waitForPowerEventConfirmation.get());
        EXPECT_FALSE(engine->lastSelfCommandedPowerOnTime.has_value()); // used up either way
        quiet();
        advance(3);
    }
}

TEST_F(PlugUnplugTest, ChargingInsideOurPassthroughPauseIsNoPlug)
{
    passthrough->current = DataPassthroughMode::alwaysOn;
    pausedByEngine();
    hostReads(true, true);
    EXPECT_FALSE(engine->waitForPowerEventConfirmation.get());
    EXPECT_TRUE(engine->lastKnownChargingState.get());
    EXPECT_TRUE(logged(QStringLiteral("not a plug event")));
    advance(10);
    EXPECT_EQ(stops(), 0);
}

TEST_F(PlugUnplugTest, PlugThatIsGoneWithinFiveSecondsIsTransient)
{
    pausedByEngine();
    hostReads(true, true);
    battery->charging = false; // no event: the confirmation reads the battery itself
    advance(5);
    EXPECT_EQ(stops(), 0);
    EXPECT_FALSE(engine->waitForPowerEventConfirmation.get());
    EXPECT_FALSE(decided(QStringLiteral("confirmUnexpectedPlugEvent")));
}

TEST_F(PlugUnplugTest, UnplugOfAChargingHostIsVerifiedForTwoSecondsThenTornDown)
{
    chargingSteadily();
    hostReads(false, false);
    EXPECT_TRUE(engine->waitForPowerEventConfirmation.get());
    advance(1.9);
    EXPECT_EQ(stops(), 0);
    advance(0.1);
    EXPECT_EQ(stops(), 1);
    EXPECT_EQ(posts[QStringLiteral("ConfirmedUnplugEvent")], 1);
    EXPECT_EQ(ble->cancelReasons, QStringList {QStringLiteral("confirmed physical unplug")});
    EXPECT_TRUE(ble->intentional);
    EXPECT_FALSE(engine->waitForPowerEventConfirmation.get());
}

// Power absent while the engine's own cut stands is that cut, also with the link down, whose loss
// clears the pause flag: the engine keeps control (tearing down would forget the cut). An unplug
// while the output was on is one, even when it takes the link with it.
TEST_F(PlugUnplugTest, PowerAbsentUnderOurOwnCutIsNoUnplug)
{
    struct Case {
        const char* lastOutputCommand;
        bool paused;
        bool linkUp;
        int stopsAfter;
    };
    for (const Case c :
        {Case {"AT+PIO20", false, false, 0}, Case {"AT+PIO20", true, true, 0}, Case {"AT+PIO21", false, false, 1}}) {
        SCOPED_TRACE(std::string(c.lastOutputCommand) + (c.paused ? " paused" : "") + (c.linkUp ? " link up" : ""));
        engine->lastSentPIOCommand = QString::fromLatin1(c.lastOutputCommand);
        engine->chargingIntentionallyPaused = c.paused;
        ble->connected = c.linkUp;
        startPhysicalUnplugVerification(*engine);
        advance(2);
        EXPECT_EQ(stops(), c.stopsAfter);
        EXPECT_FALSE(engine->waitForPowerEventConfirmation.get());
    }
}

// On the laptop dongle, power absent after our own start that the dongle, answering on this link,
// still reports off is that start not taken: the engine keeps control. A dongle that has reported
// nothing on this link yet (a reconnection) says no such thing, and an unplug then is an unplug.
TEST_F(PlugUnplugTest, OnlyAStartNotTakenOnThisLinkKeepsControlOfTheLaptopDongle)
{
    editDevice([](SettingsStruct& r) { r.deviceType = QStringLiteral("FFD6"); });
    struct Case {
        const char* name;
        std::optional<bool> outputReported; // the dongle's last output report on this link
        int stopsAfter;
    };
    // The case that keeps control first: the other one tears the engine down.
    for (const Case c :
        {Case {"start ignored on this link", false, 0}, Case {"reconnected, nothing reported yet", std::nullopt, 1}}) {
        SCOPED_TRACE(c.name);
        posts.counts.clear();
        chargingSteadily();
        engine->lastSentPIOCommand = QString(dongle::kPIO21);
        engine->lastCommandTime = Clock::now().addingTimeInterval(-60);
        engine->physicalUnplugConfirmRetried = false;
        engine->laptopVBUSOn = c.outputReported;
        engine->outputGateReport.reset();
        if (c.outputReported)
            engine->outputGateReport
                = ControlEngine::OutputGateReport {ble->generation, *c.outputReported, Clock::uptime()};
        ble->connected = true;
        ble->sent.clear();
        hostReads(false, false);
        advance(2);
        EXPECT_EQ(stops(), c.stopsAfter);
        // Letting go after our own start that the dongle never reported taken: it may not take an
        // output-on either, so its own timer is left to switch the output on.
        EXPECT_EQ(!ble->sent.isEmpty() && ble->sent.last() == QStringLiteral("AT+PWMT2"), c.stopsAfter == 1)
            << ble->sent.join(u' ').toStdString();
    }
}

TEST_F(PlugUnplugTest, UnplugSoonAfterAPowerCommandIsAskedOnceMoreFourSecondsLater)
{
    chargingSteadily();
    engine->lastCommandTime = Clock::now().addingTimeInterval(-1.0); // 3 s old when verified
    hostReads(false, false);
    advance(2);
    EXPECT_EQ(stops(), 0);
    EXPECT_TRUE(logged(QStringLiteral("Physical-unplug confirm deferred")));
    engine->lastCommandTime = Clock::now(); // another command meanwhile cannot defer again
    advance(3.9);
    EXPECT_EQ(stops(), 0);
    advance(0.1);
    EXPECT_EQ(stops(), 1);
}

TEST_F(PlugUnplugTest, PowerBackDuringTheUnplugChecksClearsThem)
{
    // Physical verification: a false alarm runs a decision.
    chargingSteadily();
    hostReads(false, false);
    battery->externalPower = true;
    advance(2);
    EXPECT_EQ(stops(), 0);
    EXPECT_FALSE(engine->waitForPowerEventConfirmation.get());
    EXPECT_TRUE(decided(QStringLiteral("confirmPhysicalUnplugEvent_falseAlarm")));

    // Unexpected unplug while paused with the output believed off: cleared without a decision.
    logLines.clear();
    pausedByEngine();
    engine->expectedTemporaryPowerState = PowerState::charging;
    engine->lastKnownChargingState = true;
    hostReads(false, false);
    EXPECT_TRUE(engine->unplugVerificationTimer != nullptr);
    battery->externalPower = true;
    advance(2);
    EXPECT_EQ(stops(), 0);
    EXPECT_FALSE(engine->waitForPowerEventConfirmation.get());
    EXPECT_FALSE(engine->unplugVerificationTimer != nullptr);
}

// An unplug that persists while the engine holds a cut stops the engine. The dongle says its output
// is on, moments ago: the power went upstream, and nothing of ours stays behind. Without that report,
// or with one from before the cut's timer may have switched the output off, it is our cut as far as
// the dongle told, and its own timer switches the output on.
enum class OutputReport { none, onJustNow, onLongAgo };

class UnplugWhilePausedTest : public PlugUnplugTest, public ::testing::WithParamInterface<OutputReport> { };

TEST_P(UnplugWhilePausedTest, ThatPersistsStopsTheEngineAndLetsGo)
{
    const OutputReport report = GetParam();
    pausedByEngine();
    if (report != OutputReport::none)
        engine->outputGateReport = ControlEngine::OutputGateReport {ble->generation, true, Clock::uptime()};
    EngineProcessState::shared().outputCutTimerMayBeArmed = true; // the cut's own timer
    if (report == OutputReport::onLongAgo)
        advance(30);
    engine->expectedTemporaryPowerState = PowerState::charging;
    engine->lastKnownChargingState = true;
    hostReads(false, false);
    advance(2);
    EXPECT_EQ(stops(), 1);
    EXPECT_EQ(posts[QStringLiteral("ConfirmedUnplugEvent")], 1);
    EXPECT_TRUE(ble->cancelReasons.isEmpty()); // only the physical unplug cancels the link itself
    const QStringList last = report == OutputReport::onJustNow
        ? QStringList {QStringLiteral("AT+PIO21"), QStringLiteral("AT+PWMT0")}
        : QStringList {QStringLiteral("AT+TMOF30"), QStringLiteral("AT+TMON65535"), QStringLiteral("AT+PWMT2")};
    EXPECT_EQ(ble->sent.mid(ble->sent.size() - last.size()), last) << ble->sent.join(u' ').toStdString();
}

INSTANTIATE_TEST_SUITE_P(OutputReport, UnplugWhilePausedTest,
    ::testing::Values(OutputReport::none, OutputReport::onJustNow, OutputReport::onLongAgo));

// On the way to sleep the sleep's plan is in the dongle: an unplug in those moments leaves it there.
TEST_F(PlugUnplugTest, UnplugOnTheWayToSleepKeepsTheSleepsPlan)
{
    pausedByEngine();
    engine->dongleTimer.sleepPlan = true;
    EngineProcessState::shared().outputCutTimerMayBeArmed = true;
    engine->expectedTemporaryPowerState = PowerState::charging;
    engine->lastKnownChargingState = true;
    const auto before = ble->sent.size();
    hostReads(false, false);
    advance(2);
    EXPECT_EQ(stops(), 1);
    const QStringList after = ble->sent.mid(before);
    for (const char* command : {"AT+PWMT0", "AT+PWMT2", "AT+PIO21"})
        EXPECT_FALSE(after.contains(QLatin1String(command))) << after.join(u' ').toStdString();
}

TEST_F(PlugUnplugTest, UnplugThePauseExpectedDecidesAtOnce)
{
    pausedByEngine();
    engine->lastKnownChargingState = true;
    hostReads(false, false);
    EXPECT_FALSE(engine->waitForPowerEventConfirmation.get());
    EXPECT_TRUE(said(QStringLiteral("Unplug event was EXPECTED")));
    advance(10);
    EXPECT_EQ(stops(), 0);
}

TEST_F(PlugUnplugTest, UnplugDuringAPlugConfirmationCancelsIt)
{
    hostReads(true, true); // not paused, nothing expected: unexpected plug
    ASSERT_TRUE(engine->plugEventPersistenceTimer != nullptr);
    hostReads(false, false);
    EXPECT_EQ(engine->plugEventPersistenceTimer, nullptr);
    EXPECT_TRUE(said(QStringLiteral("invoking physical unplug verification")));
    advance(2);
    EXPECT_EQ(stops(), 1); // the physical verification found the host still unplugged
}

TEST_F(PlugUnplugTest, EventsThatDecideNothing)
{
    // Without an external-power reading the event is dropped.
    hostReads(true, std::nullopt);
    EXPECT_FALSE(engine->lastKnownChargingState.get());
    EXPECT_FALSE(decided(QStringLiteral("batteryStateDidChange")));

    // In the hand-off grace a flip only resynchronises the state.
    engine->ignoreInitialBatteryStateChanges = true;
    hostReads(true, true);
    EXPECT_TRUE(engine->lastKnownChargingState.get());
    EXPECT_FALSE(engine->waitForPowerEventConfirmation.get());
    EXPECT_FALSE(decided(QStringLiteral("batteryStateDidChange")));
    engine->ignoreInitialBatteryStateChanges = false;

    // A stopped engine ignores the battery.
    engine->controlEngineRunning = false;
    hostReads(false, false);
    EXPECT_TRUE(engine->lastKnownChargingState.get());
}

TEST_F(PlugUnplugTest, PlugWhileTheManualSwitchHoldsTheOutputAsksToLeaveIt)
{
    GlobalVoltaroState::shared().manualSwitchModeEnabled = true;
    pausedByEngine();
    hostReads(true, true);
    runPending();
    EXPECT_EQ(posts[QStringLiteral("showManualSwitchDisableConfirmation")], 1);
    EXPECT_FALSE(engine->waitForPowerEventConfirmation.get());
    GlobalVoltaroState::shared().manualSwitchModeEnabled = false;
}

TEST_F(PlugUnplugTest, MarkerAndStalePlugConfirmation)
{
    noteSelfCommandedPowerOn(*engine, QStringLiteral("AT+PIO20"), QStringLiteral("test"));
    EXPECT_FALSE(engine->lastSelfCommandedPowerOnTime.has_value());
    noteSelfCommandedPowerOn(*engine, QStringLiteral("AT+PDMO2"), QStringLiteral("test"));
    EXPECT_TRUE(engine->lastSelfCommandedPowerOnTime.has_value());

    hostReads(true, true); // unexpected plug: confirmation pending
    ASSERT_TRUE(engine->waitForPowerEventConfirmation.get());
    engine->lastSentPIOCommand = QStringLiteral("AT+PIO20");
    cancelStalePlugConfirmation(*engine, QStringLiteral("AT+PIO20"), QStringLiteral("test"));
    EXPECT_TRUE(engine->plugEventPersistenceTimer != nullptr); // not the first PIO20
    engine->lastSentPIOCommand = QStringLiteral("AT+PIO21");
    cancelStalePlugConfirmation(*engine, QStringLiteral("AT+PIO20"), QStringLiteral("test"));
    EXPECT_EQ(engine->plugEventPersistenceTimer, nullptr);
    EXPECT_FALSE(engine->waitForPowerEventConfirmation.get());
}

TEST_F(PlugUnplugTest, ResetKeepsThePdFallbackUnlessAsked)
{
    for (bool reset : {false, true}) {
        engine->pdmo2SessionFailedFallback = true;
        engine->waitForPowerEventConfirmation = true;
        engine->watts = 12.0;
        LastStatReading::shared().update(0.6, 20.0, 12.0);
        resetAllVariables(*engine, reset);
        EXPECT_EQ(engine->pdmo2SessionFailedFallback, !reset);
        EXPECT_FALSE(engine->waitForPowerEventConfirmation.get());
        EXPECT_EQ(engine->watts.get(), 0.0);
        EXPECT_EQ(LastStatReading::shared().watts, 0.0); // the process-wide reading too
        EXPECT_FALSE(LastStatReading::shared().at);
    }
}

} // namespace
} // namespace voltaro::test::core
