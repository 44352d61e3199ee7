#include "events_fixture.h"

#include <gtest/gtest.h>

namespace voltaro::test::core {
namespace {

const QString kActive = Notifications::manualSwitchActiveStateChanged;
const QString kPower = QStringLiteral("manualSwitchPowerStateChanged");
const QString kPopup = Notifications::manualSwitchPopupStateChanged;

class ManualSwitchTest : public EventsTest {
public:
    ManualSwitchTest()
    {
        engine->initialQueriesComplete = true;
        engine->expectedCapabilities = 0; // needs no confirmation of the hardware limiter
        labels = NotificationCenter::shared().addObserver(
            Notifications::controlVClabelObservers, [this](const Notification& n) {
                if (const auto text = n.userInfo.get<QString>(QStringLiteral("manualSwitchError")))
                    errors << *text;
            });
    }
    ~ManualSwitchTest() override
    {
        auto& flags = GlobalVoltaroState::shared();
        flags.manualSwitchModeEnabled = false;
        flags.manualSwitchDisablePending = false;
    }
    GlobalVoltaroState& flags() { return GlobalVoltaroState::shared(); }
    void request(const QString& name, const QString& key, bool value) { post(name, UserInfo {{key, value}}); }
    void enable() { request(kActive, QStringLiteral("isActive"), true); }
    void disable() { request(kActive, QStringLiteral("isActive"), false); }
    // The dongle reports its output on the current link.
    void outputReport(std::optional<bool> on) { commands->noteOutputGateReport(*engine, on); }

    QStringList errors;
    ObserverToken labels;
};

TEST_F(ManualSwitchTest, EnableBlockersInOrder)
{
    struct Case {
        const char* name;
        std::function<void(ManualSwitchTest&)> arrange;
        QString message;
    };
    const QString wait = QStringLiteral("Wait for Voltaro to connect before enabling Manual Switch.");
    const Case cases[] = {
        {"dongle disconnected beats a fleet stop",
            [](ManualSwitchTest& t) {
                t.ble->connected = false;
                t.commands->fleetStop = true;
            },
            wait},
        {"first queries unanswered", [](ManualSwitchTest& t) { t.engine->initialQueriesComplete = false; }, wait},
        {"fleet stop", [](ManualSwitchTest& t) { t.commands->fleetStop = true; },
            QStringLiteral("Fleet has stopped charging. Resume it in Fleet before enabling Manual Switch.")},
        {"hardware limiter on", [](ManualSwitchTest&) { EngineProcessState::shared().hardwareModeActive = true; },
            QStringLiteral("Turn off the hardware limiter before enabling Manual Switch.")},
        {"power mode changing", [](ManualSwitchTest& t) { t.engine->temporarilyIgnoringDisconnectsForPDSwitch = true; },
            QStringLiteral("Wait for the power mode to finish changing before enabling Manual Switch.")},
        {"limiter state unconfirmed", [](ManualSwitchTest& t) { t.engine->expectedCapabilities.reset(); },
            QStringLiteral("Voltaro has not confirmed the hardware limiter is off. Try again after it replies.")},
        {"limiter confirmed on an earlier link",
            [](ManualSwitchTest& t) {
                t.engine->expectedCapabilities = 0x200;
                t.engine->manualSwitchAutoReportGeneration = t.ble->generation - 1;
            },
            QStringLiteral("Voltaro has not confirmed the hardware limiter is off. Try again after it replies.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        errors.clear();
        ble->sent.clear();
        c.arrange(*this);
        enable();
        EXPECT_FALSE(flags().manualSwitchModeEnabled.get());
        EXPECT_EQ(errors, QStringList {c.message});
        const bool asksAuto = c.message.startsWith(QStringLiteral("Voltaro has not confirmed"));
        EXPECT_EQ(ble->sent.contains(QStringLiteral("AT+AUTO?")), asksAuto);
        // Back to a dongle that may switch.
        ble->connected = true;
        commands->fleetStop = false;
        engine->initialQueriesComplete = true;
        EngineProcessState::shared().hardwareModeActive = false;
        engine->temporarilyIgnoringDisconnectsForPDSwitch = false;
        engine->expectedCapabilities = 0;
    }
    // Confirmed on this link: passes.
    engine->expectedCapabilities = 0x1000;
    engine->manualSwitchAutoReportGeneration = ble->generation;
    enable();
    EXPECT_TRUE(flags().manualSwitchModeEnabled.get());
}

TEST_F(ManualSwitchTest, EnablingMirrorsAKnownOutputOrAsksForIt)
{
    engine->waitForPowerEventConfirmation = true;
    outputReport(true); // reported on this link before the mode
    enable();
    EXPECT_TRUE(flags().manualSwitchModeEnabled.get());
    EXPECT_EQ(flags().manualSwitchPowerOn.get(), std::optional<bool>(true));
    EXPECT_FALSE(ble->sent.contains(QStringLiteral("AT+PIO2?")));
    EXPECT_EQ(ble->deadlineCommands, QStringList {QStringLiteral("AT+LDLN0")});
    EXPECT_FALSE(engine->waitForPowerEventConfirmation.get()); // supervision stopped

    // A second enable changes nothing.
    errors.clear();
    enable();
    EXPECT_TRUE(errors.isEmpty());

    // A report of an earlier link does not count.
    flags().manualSwitchModeEnabled = false;
    ++ble->generation;
    enable();
    EXPECT_FALSE(flags().manualSwitchPowerOn.get().has_value());
    EXPECT_TRUE(ble->sent.contains(QStringLiteral("AT+PIO2?")));
}

// The engine saw the host stop charging under an output-off of its own and has since switched the
// output on again; the host charging is read only after the switch is turned on (the power layer
// reports its changes late). That power is the engine's, not a plug-in: nothing asks to leave the switch.
TEST_F(ManualSwitchTest, PowerTheEngineGaveBackBeforeTheSwitchIsNoPlugIn)
{
    PostCounter posts {{Notifications::showManualSwitchDisableConfirmation}};
    engine->lastKnownChargingState = false;
    battery->externalPower = true;
    battery->charging = true;
    outputReport(true);
    enable();
    ASSERT_TRUE(flags().manualSwitchModeEnabled.get());
    post(Notifications::updateBatteryState);
    runPending();
    EXPECT_EQ(posts[Notifications::showManualSwitchDisableConfirmation], 0);
    EXPECT_TRUE(engine->lastKnownChargingState.get());
}

// Turned on under a cut of the engine's, whose off-timer may have switched the output on since: the
// dongle is asked, and the power its answer reports on is the timer's doing, not a plug-in.
TEST_F(ManualSwitchTest, PowerTheCutsTimerGaveBackAsTheSwitchTakesOverIsNoPlugIn)
{
    PostCounter posts {{Notifications::showManualSwitchDisableConfirmation}};
    battery->externalPower = false;
    battery->charging = false;
    engine->lastKnownChargingState = false;
    EngineProcessState::shared().outputCutTimerMayBeArmed = true;
    enable();
    ASSERT_TRUE(ble->sent.contains(QStringLiteral("AT+PIO2?")));
    outputReport(true);
    battery->externalPower = true;
    battery->charging = true;
    post(Notifications::updateBatteryState);
    runPending();
    EXPECT_EQ(posts[Notifications::showManualSwitchDisableConfirmation], 0);
    EXPECT_TRUE(engine->lastKnownChargingState.get());
    EngineProcessState::shared().outputCutTimerMayBeArmed = false;
}

TEST_F(ManualSwitchTest, ChargeDecisionsAreSkippedWhileTheModeIsOn)
{
    enable();
    flags().manualSwitchPopupOn = false;
    EXPECT_TRUE(engine->shouldBlockChargeActionForManualSwitch());
    flags().manualSwitchModeEnabled = false;
    flags().manualSwitchPopupOn = true;
    EXPECT_FALSE(engine->shouldBlockChargeActionForManualSwitch());
    flags().manualSwitchPopupOn = false;
}

TEST_F(ManualSwitchTest, PowerRequestsSwitchTheOutputAndExpectTheHostToFollow)
{
    request(kPower, QStringLiteral("powerOn"), true);
    EXPECT_TRUE(logged(QStringLiteral("Manual Switch power change ignored - output control unavailable")));
    EXPECT_TRUE(ble->sent.isEmpty());

    enable();
    ble->sent.clear();
    battery->charging = false;
    request(kPower, QStringLiteral("powerOn"), true);
    EXPECT_EQ(ble->sent, QStringList {QStringLiteral("AT+PIO21")});
    EXPECT_TRUE(engine->lastSelfCommandedPowerOnTime.has_value());
    EXPECT_FALSE(flags().manualSwitchPowerOn.get().has_value());

    // The host starting to charge is the command's result, not a plug; the mode keeps decisions off.
    battery->charging = true;
    battery->externalPower = true;
    post(Notifications::updateBatteryState);
    EXPECT_TRUE(engine->lastKnownChargingState.get());
    EXPECT_FALSE(engine->waitForPowerEventConfirmation.get());
    EXPECT_FALSE(engine->manualSwitchExpectedFlip.has_value());

    // A command the host is already in arms nothing.
    request(kPower, QStringLiteral("powerOn"), true);
    EXPECT_FALSE(engine->manualSwitchExpectedFlip.has_value());

    // A 5 V hold that an earlier pause left on the output goes when the output is switched on.
    engine->postPauseFiveVoltHold = true;
    ble->sent.clear();
    request(kPower, QStringLiteral("powerOn"), true);
    EXPECT_EQ(ble->sent, (QStringList {QStringLiteral("AT+VOLT0"), QStringLiteral("AT+PIO21")}));
}

TEST_F(ManualSwitchTest, ExpectedFlipCountsForFortyFiveSecondsAndOnlyOnce)
{
    struct Case {
        double after;
        bool newState;
        bool commanded;
    };
    for (const auto& c : {Case {44.9, true, true}, Case {45.0, true, false}, Case {1.0, false, false}}) {
        engine->manualSwitchExpectedFlip = ControlEngine::ManualSwitchExpectedFlip {true, Clock::now()};
        advance(c.after);
        EXPECT_EQ(consumeManualSwitchExpectedFlip(*engine, c.newState), c.commanded) << c.after;
        EXPECT_FALSE(consumeManualSwitchExpectedFlip(*engine, c.newState)) << "used once";
    }
}

TEST_F(ManualSwitchTest, SwitchOffEndsOnlyWhenTheDongleConfirmsOff)
{
    enable();
    PostCounter posts {{kActive}};
    ble->sent.clear();
    disable();
    EXPECT_TRUE(flags().manualSwitchDisablePending.get());
    // The switch-off is the dongle's off-timer, its arming the output-off, and the dongle is asked
    // for its output behind it.
    ASSERT_EQ(ble->sent.size(), 4) << ble->sent.join(u' ').toStdString();
    EXPECT_TRUE(ble->sent[0].startsWith(QStringLiteral("AT+TMOF")));
    EXPECT_EQ(ble->sent.mid(1),
        (QStringList {QStringLiteral("AT+TMON65535"), QStringLiteral("AT+PWMT2"), QStringLiteral("AT+PIO2?")}));
    EXPECT_FALSE(ble->sent.contains(QStringLiteral("AT+PIO20")));
    disable(); // a second request sends nothing and keeps the first time-out
    EXPECT_EQ(ble->sent.size(), 4);

    outputReport(true); // ON does not end it
    EXPECT_TRUE(flags().manualSwitchModeEnabled.get());
    advance(5.9);
    quiet();
    logLines.clear();
    outputReport(false);
    EXPECT_FALSE(flags().manualSwitchModeEnabled.get());
    EXPECT_FALSE(flags().manualSwitchDisablePending.get());
    EXPECT_EQ(posts.last[kActive].get<bool>(QStringLiteral("confirmed")), std::optional<bool>(true));
    EXPECT_FALSE(decided(QStringLiteral("Unknown")));
    advance(0.3);
    EXPECT_TRUE(decided(QStringLiteral("Unknown"))); // control handed back
    advance(1);
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(ManualSwitchTest, SwitchOffThatIsNotConfirmedLeavesTheModeOn)
{
    // No report within six seconds.
    enable();
    disable();
    advance(5.99);
    EXPECT_TRUE(errors.isEmpty());
    advance(0.01);
    EXPECT_EQ(
        errors, QStringList {QStringLiteral("Voltaro did not confirm USB power OFF. Manual Switch is still active.")});
    EXPECT_TRUE(flags().manualSwitchModeEnabled.get());
    EXPECT_FALSE(flags().manualSwitchDisablePending.get());
    outputReport(false); // late: nothing pending, only the mirror
    EXPECT_TRUE(flags().manualSwitchModeEnabled.get());
    EXPECT_EQ(flags().manualSwitchPowerOn.get(), std::optional<bool>(false));

    // The link drops during the switch-off.
    errors.clear();
    disable();
    ble->connected = false;
    post(Notifications::peripheralDisconnected);
    EXPECT_EQ(errors, QStringList {QStringLiteral("Voltaro disconnected before confirming USB power OFF.")});
    EXPECT_TRUE(flags().manualSwitchModeEnabled.get());

    // Not connected: the switch-off cannot start.
    errors.clear();
    disable();
    EXPECT_EQ(errors, QStringList {QStringLiteral("Connect to Voltaro to turn off Manual Switch.")});
}

TEST_F(ManualSwitchTest, PopupClosedWithTheModeOffDecidesOnce)
{
    request(kPopup, QStringLiteral("isOpen"), false);
    advance(0.2);
    EXPECT_EQ(loggedCount(QStringLiteral("Taking charge action from origin: Unknown")), 1);
    post(kPopup, UserInfo {{QStringLiteral("isOpen"), 1}}); // not a Boolean
    EXPECT_TRUE(logged(QStringLiteral("Manual Switch popup state changed notification missing data")));
}

TEST_F(ManualSwitchTest, TeardownClearsTheModeAndTheObservers)
{
    enable();
    engine->stopAndNotifyScanner(false);
    EXPECT_FALSE(flags().manualSwitchModeEnabled.get());
    errors.clear();
    engine->controlEngineRunning = true;
    enable(); // no observer any more
    EXPECT_FALSE(flags().manualSwitchModeEnabled.get());
    EXPECT_TRUE(errors.isEmpty());
}

} // namespace
} // namespace voltaro::test::core
