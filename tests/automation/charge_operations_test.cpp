// The bridge's charge operations against the simulated dongle: what they write, announce and make
// the engine do, and what they refuse.
#include "automation/automation_execution_state.h"
#include "automation/automation_fixture.h"
#include "common/global_voltaro_state.h"
#include "common/notification_names.h"
#include "sim/simulated_dongle.h"
#include "sim/simulated_host.h"
#include "support/notification_recorder.h"

#include <gtest/gtest.h>

namespace voltaro {
namespace {

using test::AutomationTest;
using test::NotificationRecorder;
using Case = MCPError::Case;

// These tests read one operation from up to four sides: the result the bridge returns, the stored
// record, the engine's flags and the dongle's output after virtual time has passed. A stored value
// alone does not show that the engine acted on it, so several tests also wait for the output to
// switch.
class ChargeOperationsTest : public AutomationTest { };

// The parameter is the dongle's model name, so the same rows run on both models and differ only in
// what is expected to be stored.
class LimitRoundingTest : public AutomationTest, public ::testing::WithParamInterface<const char*> { };

// Without this name generator the cases would be called 0 and 1; with it a failure shows the model
// in the test's name.
INSTANTIATE_TEST_SUITE_P(Models, LimitRoundingTest, ::testing::Values("ffd6", "ffaa"),
    [](const auto& info) { return std::string(info.param); });

// Rounding goes to the nearest multiple of five: 83 becomes 85, 82 becomes 80, 3 becomes 5 and 2
// becomes 0, so a small limit can turn into a full stop. On "ffaa" the number is stored as given.
TEST_P(LimitRoundingTest, ALimitIsRoundedToFiveOnTheLaptopDongleOnly)
{
    const bool laptop = QString::fromLatin1(GetParam()) == QLatin1String("ffd6");
    startRig({.startLevel = 50, .chargeLimit = 60, .model = QString::fromLatin1(GetParam())});
    // The pairs are the limit asked for and the one "ffd6" stores. 100 is there to show that the
    // top of the range stays in range.
    const std::pair<int, int> rows[] = {{83, 85}, {82, 80}, {3, 5}, {2, 0}, {100, 100}};
    for (const auto& [given, rounded] : rows) {
        SCOPED_TRACE(given);
        const int stored = laptop ? rounded : given;
        console.clear();
        // Made anew for each row, so the single post expected below belongs to this row's limit.
        NotificationRecorder announced(Notifications::chargeLimitChangedExternally);

        ASSERT_TRUE(bridge.setTargetChargePercentage(given).ok());
        // The announcement is queued, not sent from inside the call; runPending() delivers it. A
        // listener therefore hears of a limit after the operation has returned, and the post
        // carries the stored number, not the one asked for.
        EXPECT_TRUE(announced.posts.empty()) << "announced before the operation returned";
        runPending();
        ASSERT_EQ(announced.posts.size(), 1u);
        EXPECT_EQ(announced.posts[0].get<int>(QStringLiteral("limit")), stored);
        EXPECT_EQ(savedRecord().chargeLimit, stored);
        // The rig's record starts with the scheduler on, so the first row is the one that sees a
        // limit switch it off.
        EXPECT_FALSE(savedRecord().chargingSchedulerEnabled);
        const QString rounding = QStringLiteral("MCPBridge: Rounded charge limit from %1% to %2% for Laptop device")
                                     .arg(given)
                                     .arg(stored);
        // The message depends on the model and not on whether the number changed: for 100 the
        // laptop dongle is still expected to print "from 100% to 100%".
        EXPECT_EQ(console.lines().contains(rounding), laptop);
        EXPECT_TRUE(console.lines().contains(
            QStringLiteral("MCPBridge: Settings saved - chargeLimit: %1%, schedulerEnabled: false").arg(stored)));
    }
}

// The model matters here: "ffd6" would store 64 as 65, while "ffaa" keeps it. The battery starts
// at 62 %, two points below the new limit and far below the old one of 90, so a cut near 64 % can
// only come from the new limit.
TEST_F(ChargeOperationsTest, ALowerLimitMakesTheDongleCutThePowerThere)
{
    startRig({.startLevel = 62, .chargeLimit = 90, .model = QStringLiteral("ffaa")});
    ASSERT_TRUE(rig->dongle().outputOn());
    ASSERT_TRUE(bridge.setTargetChargePercentage(64).ok());
    // The output is looked at every 5 s of virtual time, for up to an hour, which keeps the level
    // read afterwards close to the one at the cut.
    ASSERT_TRUE(advanceUntil(
        3600, [&] { return !rig->dongle().outputOn(); }, 5))
        << "the power was never cut";
    EXPECT_GE(rig->host().exactLevel(), 63.5);
    EXPECT_LE(rig->host().exactLevel(), 65.0);
    // The host's charging flag follows the cut once the battery reading settles.
    EXPECT_TRUE(advanceUntil(10, [&] {
        return bridge.chargingStatusText() == QStringLiteral("Paused (by Voltaro - Standard Pause)");
    })) << bridge.chargingStatusText().toStdString();
}

TEST_F(ChargeOperationsTest, TheEngineCheckComesFirstAndRefusalsChangeNothing)
{
    // The graph exists here but no rig has started, so the bridge has no engine to talk to.
    buildGraph();
    // No engine: the check refuses before the limit is looked at.
    EXPECT_EQ(mcpCase(bridge.setTargetChargePercentage(150)), Case::engineNotAvailable);
    EXPECT_EQ(MCPError::from(bridge.startCharging().error())->text, QStringLiteral("ControlEngine is not running."));

    startRig({.startLevel = 50, .chargeLimit = 60});
    const auto before = savedRecord();
    console.clear();
    // The two numbers just outside the range of 0 to 100. The error carries the number as it was
    // given, neither clamped nor rounded.
    for (int limit : {101, -1}) {
        const auto result = bridge.setTargetChargePercentage(limit);
        ASSERT_EQ(mcpCase(result), Case::invalidChargePercentage);
        EXPECT_EQ(MCPError::from(result.error())->percentage, limit);
    }
    GlobalVoltaroState::shared().manualSwitchModeEnabled = true;
    // A braced list needs one element type, so done() brings the limit call's result to the type
    // of the other two. All three operations have run before the first pass through the loop body.
    for (const auto& result :
        {done(bridge.setTargetChargePercentage(70)), bridge.startCharging(), bridge.stopCharging(false)}) {
        ASSERT_EQ(mcpCase(result), Case::actionNotApplicable);
        EXPECT_EQ(MCPError::from(result.error())->text,
            QStringLiteral("Manual Switch is active. Turn it off in the app before changing the charge limit."));
    }
    // The traces an accepted limit would leave are checked one by one: a raised slider flag,
    // printed lines, a new limit and a scheduler switched off. None may follow from a refusal.
    EXPECT_FALSE(rig->engine()->sliderMoved.get());
    EXPECT_TRUE(console.lines().isEmpty()) << "a refusal printed: " << console.lines().join('\n').toStdString();
    EXPECT_EQ(savedRecord().chargeLimit, before.chargeLimit);
    EXPECT_TRUE(savedRecord().chargingSchedulerEnabled);
    // The manual switch refuses neither the power mode (kept for when it is turned off) nor buffered
    // discharge.
    EXPECT_TRUE(bridge.setPowerMode(MCPPowerMode::basic5V).ok());
    EXPECT_TRUE(bridge.setDeviceBufferedDischargeMode(false).ok());
    // Cleared so that the refusals below come from the checks they name and not from the manual
    // switch.
    GlobalVoltaroState::shared().manualSwitchModeEnabled = false;

    // The selected index just past the records.
    rig->engine()->currentSelectedDevice = static_cast<int>(SettingsStore::shared().settings().size());
    // With n records the last index is n - 1, so an index of n must end in an error and not in a
    // read past the end.
    EXPECT_EQ(mcpCase(bridge.startCharging()), Case::settingsUnavailable);
    rig->engine()->currentSelectedDevice = 0;

    // An engine that exists but no longer runs passes; a link that is down does not.
    rig->engine()->controlEngineRunning = false;
    EXPECT_TRUE(bridge.ensureEngineReady().ok());
    rig->dongle().dropLink();
    // Steps of 0.01 s stop the clock right after the link is seen to be down, before a
    // reconnection has time to bring it back.
    ASSERT_TRUE(advanceUntil(
        5, [] { return !BLEManager::shared().isPeripheralConnected(); }, 0.01));
    EXPECT_EQ(mcpCase(bridge.startCharging()), Case::notConnected);
}

// Start and stop are limits in disguise: stop stores 0 and start stores 100. What they add is the
// fleet's marker and the buffered discharge setting, and the steps run in sequence, each on the
// record the one before left.
TEST_F(ChargeOperationsTest, StartAndStopSetTheLimitTheFleetMarkerAndTheScheduler)
{
    startRig({.startLevel = 50, .chargeLimit = 60});
    auto scheduler = linkScheduler();
    // Both flags are raised by hand so that the stop has something to clear; otherwise the checks
    // below would pass without it.
    scheduler->active = true;
    scheduler->pending = true;

    ASSERT_TRUE(bridge.stopCharging(false, QStringLiteral("fleet-7")).ok());
    EXPECT_EQ(savedRecord().chargeLimit, 0);
    EXPECT_EQ(savedRecord().fleetStopDeviceID, QStringLiteral("fleet-7"));
    EXPECT_FALSE(scheduler->active);
    EXPECT_FALSE(scheduler->pending);
    EXPECT_TRUE(scheduler->stoppedForcefully);
    // The scheduler is also asked once to look again, so that it takes in the new state at once.
    EXPECT_EQ(scheduler->checks, 1);
    EXPECT_TRUE(rig->engine()->sliderMoved.get());
    // The stop leaves -1 here, which cannot be taken for a limit, as limits run from 0 to 100.
    EXPECT_EQ(rig->engine()->lastTargetLimitForPWMTTMON, -1);
    ASSERT_TRUE(advanceUntil(120, [&] { return !rig->dongle().outputOn(); })) << "stop did not cut the power";
    // The flag goes up with the stop and falls 5 s later. The time spent waiting for the cut comes
    // on top, so at least 5 s have passed here.
    advance(5);
    EXPECT_FALSE(rig->engine()->sliderMoved.get()) << "the slider flag outlived its 5 s";

    ASSERT_TRUE(bridge.startCharging().ok());
    EXPECT_EQ(savedRecord().chargeLimit, 100);
    // The marker ties a stop to the fleet device that asked for it. If it survived a start, a
    // later local stop would still look like the fleet's.
    EXPECT_EQ(savedRecord().fleetStopDeviceID, std::nullopt) << "any other limit clears the fleet's marker";
    ASSERT_TRUE(advanceUntil(120, [&] { return rig->dongle().outputOn(); })) << "start did not pass power";

    // No device is named this time, so the limit is 0 again but the marker stays empty.
    ASSERT_TRUE(bridge.stopCharging(true).ok());
    EXPECT_EQ(savedRecord().chargeLimit, 0);
    EXPECT_TRUE(savedRecord().bufferedDischargeWhilePaused);
    EXPECT_EQ(savedRecord().fleetStopDeviceID, std::nullopt);
    // A set-target of 0 is a limit like any other: it leaves buffered discharge alone.
    ASSERT_TRUE(bridge.setTargetChargePercentage(0).ok());
    EXPECT_TRUE(savedRecord().bufferedDischargeWhilePaused);

    // Without a linked scheduler the record's scheduler is still switched off.
    EngineProcessState::shared().activeChargingScheduler.reset();
    // The calls above have switched the record's scheduler off, so it is switched on again here;
    // without this the last check would prove nothing.
    SettingsStore::shared().modify(0, [](SettingsStruct& s) { s.chargingSchedulerEnabled = true; });
    ASSERT_TRUE(bridge.setTargetChargePercentage(70).ok());
    EXPECT_FALSE(savedRecord().chargingSchedulerEnabled);
}

// Whether a USB-PD mode is taken depends on what is known of the supply and on whether charging is
// paused. The steps change one of these at a time and read the stored code after each.
TEST_F(ChargeOperationsTest, PowerModeAndBufferedDischarge)
{
    startRig({.startLevel = 50, .chargeLimit = 60});
    // A supply that never answered as USB-PD.
    GlobalVoltaroState::shared().isPdSupply = false;
    EngineProcessState::shared().pdSupplySeenOn.reset();
    auto& engine = *rig->engine();
    // Charging is not paused and the last command was to charge, so a mode would have to take
    // effect now. That is why the missing USB-PD supply leads to a refusal and not to a mode
    // stored for later.
    engine.chargingIntentionallyPaused = false;
    EngineProcessState::shared().lastCommandedPowerState = PowerState::charging;
    SettingsStore::shared().modify(0, [](SettingsStruct& s) { s.hasPowerDeliveryCapability = false; });

    ASSERT_TRUE(bridge.setPowerMode(MCPPowerMode::basic5V).ok());
    // Basic is stored as code 1. The refused mode below must leave that 1 in place.
    EXPECT_EQ(savedRecord().powerDeliveryMode.value(), 1);
    const auto refused = bridge.setPowerMode(MCPPowerMode::fullPD);
    ASSERT_EQ(mcpCase(refused), Case::actionNotApplicable);
    EXPECT_EQ(MCPError::from(refused.error())->text,
        QStringLiteral("PD supply not detected. fullPD mode cannot be applied."));
    EXPECT_EQ(savedRecord().powerDeliveryMode.value(), 1);

    // PD-capable and paused: the mode is stored for when charging resumes.
    SettingsStore::shared().modify(0, [](SettingsStruct& s) { s.hasPowerDeliveryCapability = true; });
    // The supply still does not count as USB-PD at this point; the capability in the record
    // together with the pause is enough for halfPD to be stored, as code 3.
    engine.chargingIntentionallyPaused = true;
    ASSERT_TRUE(bridge.setPowerMode(MCPPowerMode::halfPD).ok());
    EXPECT_EQ(savedRecord().powerDeliveryMode.value(), 3);
    EXPECT_EQ(bridge.powerMode(), MCPPowerMode::halfPD);

    // Now the supply has answered and charging runs, so fullPD is accepted by the direct way.
    GlobalVoltaroState::shared().isPdSupply = true;
    engine.chargingIntentionallyPaused = false;
    EXPECT_TRUE(bridge.setPowerMode(MCPPowerMode::fullPD).ok());

    // Buffered discharge on this USB-PD dongle: stored, then the engine decides at once.
    ASSERT_TRUE(bridge.setDeviceBufferedDischargeMode(true).ok());
    EXPECT_TRUE(savedRecord().bufferedDischargeWhilePaused);
    EXPECT_TRUE(log.contains(QStringLiteral("Taking charge action from origin: MCP.setDeviceBufferedDischargeMode")));
}

// Back from Basic 5V at once: the switch may bring a reconnection, and the new engine asks the
// supply again; meanwhile the supply that gave USB-PD a moment before still counts as one.
TEST_F(ChargeOperationsTest, AUsbPdModeRightAfterBasicIsTakenWhileTheSupplyIsAskedAgain)
{
    // Each mode gets its own rig, and quit() at the end of the pass ends that run, so the second
    // mode does not start from what the first one left.
    for (const MCPPowerMode mode : {MCPPowerMode::fullPD, MCPPowerMode::halfPD}) {
        SCOPED_TRACE(mcpPowerModeCaseName(mode).toStdString());
        startRig({.startLevel = 50, .chargeLimit = 80});
        ASSERT_TRUE(bridge.setPowerMode(MCPPowerMode::fullPD).ok());
        // More than 10 W into the battery is the proof that USB-PD is really in use. Without this
        // start there would be no earlier USB-PD supply to remember.
        ASSERT_TRUE(advanceUntil(120, [&] {
            rig->host().update();
            return GlobalVoltaroState::shared().isPdSupply.get() && rig->host().reading().batteryWatts > 10;
        })) << "never charged at USB-PD";

        // Armed before the mode changes: the link drops once the dongle gets this command, so the
        // reconnection happens in every run and not by chance.
        rig->field().dropLinkAfter(rig->dongleIdentifier(), QStringLiteral("AT+PDMO1"));
        ASSERT_TRUE(bridge.setPowerMode(MCPPowerMode::basic5V).ok());
        ASSERT_TRUE(advanceUntil(
            5, [&] { return !BLEManager::shared().isPeripheralConnected(); }, 0.1));
        // The first moment the new engine takes a command, before its supply answered again.
        ASSERT_TRUE(advanceUntil(
            120, [&] { return engineRunning(); }, 0.1));
        // Guards the test itself. Had the supply already answered, the mode would be taken for
        // that reason and the case would go untested. The 0.1 s steps above are there to stop
        // early enough.
        ASSERT_FALSE(GlobalVoltaroState::shared().isPdSupply.get()) << "the moment to test has passed";
        // The same flag is false in the test above, where the mode is refused; there
        // pdSupplySeenOn and the record's capability were cleared as well.
        const auto result = bridge.setPowerMode(mode);
        ASSERT_TRUE(result.ok()) << MCPError::from(result.error())->text.toStdString();
        EXPECT_EQ(savedRecord().powerDeliveryMode.value(), mcpPowerModeCode(mode));
        // A stored code is not enough: the new engine also has to bring the power back above 10 W.
        EXPECT_TRUE(advanceUntil(120, [&] {
            rig->host().update();
            return rig->host().reading().batteryWatts > 10;
        })) << "the laptop never charged at USB-PD again";
        quit();
    }
}

TEST_F(ChargeOperationsTest, TheExecutionFlagFallsBackTwoSecondsAfterEachFramedCall)
{
    startRig({.startLevel = 50, .chargeLimit = 60});
    auto& flag = AutomationExecutionState::shared();
    ASSERT_FALSE(flag.isMCPIntentExecuting());

    ASSERT_TRUE(inAutomationFrame([&] { return done(bridge.setTargetChargePercentage(70)); }).ok());
    EXPECT_TRUE(flag.isMCPIntentExecuting());
    advance(1.5);
    // A second call while the first one's reset is pending: that reset still clears the flag.
    const auto refused = inAutomationFrame([&] { return done(bridge.setTargetChargePercentage(101)); });
    EXPECT_EQ(mcpCase(refused), Case::invalidChargePercentage) << "the frame hands the error on unchanged";
    EXPECT_TRUE(flag.isMCPIntentExecuting());
    advance(0.6);
    EXPECT_FALSE(flag.isMCPIntentExecuting());
    // Raised by hand because the first reset has already lowered it; otherwise the second reset
    // would have nothing visible to do.
    flag.setMCPIntentExecutionState(true);
    advance(1.5);
    EXPECT_FALSE(flag.isMCPIntentExecuting()) << "the second call's reset";

    // The two operations that frame themselves.
    EXPECT_TRUE(bridge.forceTakeChargeAction(ChargeActionOrigin::mcpForceTakeChargeAction).ok());
    EXPECT_TRUE(log.contains(QStringLiteral("Taking charge action from origin: MCP.forceTakeChargeAction")))
        << "the engine was not asked to decide";
    EXPECT_TRUE(flag.isMCPIntentExecuting());
    advance(2.1);
    EXPECT_FALSE(flag.isMCPIntentExecuting());
    auto scheduler = linkScheduler();
    EXPECT_TRUE(bridge.triggerSchedulerCheck().ok());
    EXPECT_EQ(scheduler->checks, 1);
    EXPECT_TRUE(flag.isMCPIntentExecuting());
    advance(2.1);
    EXPECT_FALSE(flag.isMCPIntentExecuting());
}

// Each row is checked for its text and for surviving toError() and from() unchanged. The texts
// differ in punctuation: operationFailed adds the full stop to "It broke", while
// actionNotApplicable expects "Not now." to bring its own.
TEST(MCPErrorTest, DescriptionsAndTheirWayThroughAnError)
{
    // Given in lower case and braces; the description prints it in capitals without braces.
    const QUuid uuid = QUuid::fromString(QStringLiteral("{0fa1b2c3-0000-4000-8000-00000000abcd}"));
    const struct {
        MCPError error;
        const char* description;
    } rows[] = {
        {MCPError::deviceNotFound(std::nullopt), "No Voltaro device found."},
        {MCPError::deviceNotFound(uuid), "Voltaro device with UUID 0FA1B2C3-0000-4000-8000-00000000ABCD not found."},
        {MCPError::invalidChargePercentage(-5), "Invalid charge percentage: -5. Must be between 0 and 100."},
        {MCPError::operationFailed(QStringLiteral("It broke")), "The operation failed: It broke."},
        {MCPError::actionNotApplicable(QStringLiteral("Not now.")), "The action is not applicable: Not now."},
        {MCPError::engineNotAvailable(QStringLiteral("ControlEngine is not running.")),
            "The charge control is not available: ControlEngine is not running."},
        {MCPError::notConnected(), "Voltaro is not connected to any device."},
        {MCPError::settingsUnavailable(), "Device settings are currently unavailable."},
        {MCPError::timeout(), "The operation timed out."},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.error.description(), QString::fromUtf8(row.description));
        // The whole error is compared, so the UUID, the percentage and the text must come through
        // too, not just the case.
        EXPECT_EQ(MCPError::from(row.error.toError()), row.error) << row.description;
    }
    // An error that did not start as an MCPError gives nothing back, so callers must check before
    // they read from it, as with a cancellation.
    EXPECT_EQ(MCPError::from(Error::cancelled()), std::nullopt);
    EXPECT_EQ(MCPError::from(Error(ErrorKind::Failed, QStringLiteral("x"), 7)), std::nullopt);
}

TEST(MCPErrorTest, PowerModesByRawValueAndCode)
{
    // Raw values are matched exactly: "basic" is the name of basic5V, while "Basic" and the
    // enumerator's own name are refused.
    EXPECT_EQ(mcpPowerModeFromRawValue(QStringLiteral("basic")), MCPPowerMode::basic5V);
    EXPECT_EQ(mcpPowerModeFromRawValue(QStringLiteral("halfPD")), MCPPowerMode::halfPD);
    for (const char* text : {"Basic", "full", "basic5V", ""})
        EXPECT_EQ(mcpPowerModeFromRawValue(QString::fromLatin1(text)), std::nullopt) << text;
    // Goes over the full list of modes, so a mode added there without a matching code fails here.
    for (MCPPowerMode mode : kAllMCPPowerModes)
        EXPECT_EQ(mcpPowerModeFromCode(mcpPowerModeCode(mode)), mode);
    // 0 and 4 lie just outside the codes in use, where basic is 1 and halfPD is 3.
    EXPECT_EQ(mcpPowerModeFromCode(0), std::nullopt);
    EXPECT_EQ(mcpPowerModeFromCode(4), std::nullopt);
}

} // namespace
} // namespace voltaro
