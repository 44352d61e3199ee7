#include "common/global_voltaro_state.h"
#include "engine/core/engine_process_state.h"
#include "engine/power_delivery/power_outcome_watch.h"
#include "engine/power_delivery/voltage_recovery.h"
#include "engine/services/passthrough_source.h"
#include "power_delivery_fixture.h"

#include <gtest/gtest.h>

namespace voltaro::test::core {
namespace {

class VoltageRecoveryTest : public PowerDeliveryTest {
public:
    VoltageRecoveryTest()
    {
        editDevice([](SettingsStruct& r) {
            r.hasPowerDeliveryCapability = true;
            r.powerDeliveryMode = 2;
        });
        runningEngine();
        battery->charging = true;
        battery->level = 50;
    }
    // Lets the watch of `command` run out its window with a fresh reading that fails it.
    void failOutcome(PowerCmd command)
    {
        if (!engine->isVoltageMonitoringActive)
            PowerOutcomeWatch::start(*engine, command);
        advance(command == PowerCmd::pdmo2 ? 19.5 : 14.5);
        reading(0.0, 5.0);
        advance(0.5);
    }
    int sentCount(const QString& command) const { return static_cast<int>(link->sent.count(command)); }
};

TEST_F(VoltageRecoveryTest, Pdmo2IsResentTwiceThenTheSafeModeTakesOver)
{
    engine->currentPdmoState = 2;
    PostCounter posts({Notifications::voltageWatcherSafeMode, Notifications::powerModeChanged});
    failOutcome(PowerCmd::pdmo2);
    link->writeAll(*engine);
    EXPECT_TRUE(printed("resending AT+PDMO2 (attempt 2/3)"));
    EXPECT_TRUE(link->origins.contains(QStringLiteral("pdmo2_power_retry_1")));
    EXPECT_TRUE(engine->isVoltageMonitoringActive) << "the resend is watched again";

    advance(3.0); // past the level-change protection of the resend
    failOutcome(PowerCmd::pdmo2);
    link->writeAll(*engine);
    EXPECT_TRUE(printed("resending AT+PDMO2 (attempt 3/3)"));
    EXPECT_TRUE(link->origins.contains(QStringLiteral("pdmo2_power_retry_2")));

    failOutcome(PowerCmd::pdmo2);
    const auto failed = analytics->named(QStringLiteral("pd_negotiation_failed"));
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(std::get<std::int64_t>(failed[0].at(QStringLiteral("retry_count"))), 3);
    EXPECT_EQ(engine->pdmo2RetryCount, 0);
    EXPECT_EQ(posts[Notifications::voltageWatcherSafeMode], 1);
    EXPECT_TRUE(engine->pdmo2SessionFailedFallback);
    EXPECT_EQ(engine->lastAppliedPowerMode.get(), PowerMode::basic);
    EXPECT_EQ(SettingsStore::shared().settings()[0].powerDeliveryMode.value(), 2) << "the preference stays";
}

// Replies of the dongle lost or late while the laptop itself reports its battery charging: power
// arrives, so neither the resend nor the safe mode's 5 V pause takes the laptop off USB-PD.
TEST_F(VoltageRecoveryTest, ALaptopThatChargesCountsAsPowerArriving)
{
    engine->currentPdmoState = 2;
    battery->hostBatteryCharging = true;
    PostCounter posts({Notifications::voltageWatcherSafeMode});
    for (int attempt = 0; attempt < 3; ++attempt) {
        failOutcome(PowerCmd::pdmo2);
        advance(3.0);
    }
    failOutcome(PowerCmd::pio21);
    VoltageRecovery::triggerVoltageSafeMode(*engine);
    advance(2.0);
    EXPECT_EQ(posts[Notifications::voltageWatcherSafeMode], 0);
    EXPECT_TRUE(link->pendingCommands().isEmpty()) << link->pendingCommands().join(' ').toStdString();
    EXPECT_EQ(engine->pdmo2RetryCount, 0);
    EXPECT_FALSE(engine->pdmo2SessionFailedFallback);
    EXPECT_FALSE(engine->wasPausedWithPDMO1.get());

    // Not charging, the same failure is resent as before.
    battery->hostBatteryCharging = false;
    failOutcome(PowerCmd::pdmo2);
    EXPECT_TRUE(printed("resending AT+PDMO2 (attempt 2/3)"));
}

// A safe mode without a PDMO2 contract pauses on 5 V, except at the floor: there it charges on
// basic 5 V and leaves the USB-PD retry to the floor.
TEST_F(VoltageRecoveryTest, AtTheFloorTheSafeModeDoesNotPause)
{
    struct Row {
        int level;
        bool paused;
    };
    for (const Row& row : {Row {50, true}, Row {3, false}}) {
        SCOPED_TRACE(row.level);
        engine->currentPdmoState = std::nullopt; // its replies lost
        engine->pdmo2SessionFailedFallback = false;
        battery->level = row.level;
        link->pending.clear();
        VoltageRecovery::triggerVoltageSafeMode(*engine);
        advance(1.0);
        EXPECT_EQ(engine->pdmo2SessionFailedFallback, !row.paused);
        EXPECT_EQ(link->pendingCommands().contains(QStringLiteral("AT+PIO21")), !row.paused)
            << link->pendingCommands().join(' ').toStdString();
        advance(60.0);
    }
}

// Three reconnections without a confirmed outcome in between; the fourth failure tears the engine
// down. Each reconnection ends by its 35 s time-out.
TEST_F(VoltageRecoveryTest, ReconnectionsThenTeardown)
{
    PostCounter posts({Notifications::controlEngineStopped});
    for (int attempt = 1; attempt <= 3; ++attempt) {
        link->connected = true;
        failOutcome(PowerCmd::pdmo1);
        EXPECT_TRUE(engine->voltageReconnectInProgress) << attempt;
        EXPECT_EQ(link->cancelRequests, attempt) << "a forced, unplanned disconnect";
        EXPECT_FALSE(link->intentional);
        link->connected = true; // the link came back
        advance(34.9);
        EXPECT_TRUE(engine->voltageReconnectInProgress);
        reading(0.0, 5.0);
        battery->level = 90; // the safe mode then finds the target reached and sends nothing
        advance(0.2);
        EXPECT_FALSE(engine->voltageReconnectInProgress) << attempt;
        battery->level = 50;
    }
    EXPECT_EQ(posts[Notifications::controlEngineStopped], 0);
    failOutcome(PowerCmd::pdmo1);
    EXPECT_TRUE(printed("Power validation failed 4 times - escalating"));
    EXPECT_EQ(posts[Notifications::controlEngineStopped], 1);
    EXPECT_EQ(engine->powerValidationRetryCount, 0);
}

// A failed start outside PDMO 2 resets the working variables before it reconnects: a reconnection
// flag left over from before would otherwise swallow the new reconnection without a word.
TEST_F(VoltageRecoveryTest, AFailedStartOutsidePdmo2ReconnectsEvenWithAStaleFlag)
{
    engine->currentPdmoState = 1;
    engine->voltageReconnectInProgress = true; // left over; no reconnection runs
    link->connected = true;
    failOutcome(PowerCmd::pio21);
    EXPECT_TRUE(printed("PIO21 failed - resetting connection"));
    EXPECT_TRUE(printed("Power validation failure attempt 1/3 - attempting reconnection"));
    EXPECT_EQ(link->cancelRequests, 1) << "the forced reconnection ran";
    EXPECT_TRUE(engine->voltageReconnectInProgress);
}

TEST_F(VoltageRecoveryTest, PowerCountsAsRestoredAtSixVoltsOrAboveHalfAWatt)
{
    struct Case {
        double volts, watts;
        bool restored;
    };
    for (const Case& c : {Case {6.0, 0.0, true}, Case {0.0, 0.6, true}, Case {5.9, 0.5, false}}) {
        engine->voltageReconnectInProgress = true;
        engine->voltageReconnectFailedCommand = PowerCmd::pio21;
        engine->powerValidationRetryCount = 2;
        engine->volts.set(c.volts);
        engine->watts.set(c.watts);
        battery->level = 90; // a safe mode would stop at the reached target
        VoltageRecovery::handleVoltageReconnectionResult(*engine);
        const auto result = analytics->named(QStringLiteral("voltage_recovery_result")).back();
        EXPECT_EQ(std::get<bool>(result.at(QStringLiteral("recovered"))), c.restored) << c.volts << " V " << c.watts;
        EXPECT_EQ(engine->powerValidationRetryCount, c.restored ? 0 : 2);
        EXPECT_FALSE(engine->voltageReconnectInProgress);
    }
}

TEST_F(VoltageRecoveryTest, SafeModeAbortsWhereNoFailureHappened)
{
    struct Case {
        const char* what;
        int level;
        std::optional<double> pauseSecondsAgo;
        bool proceeds;
    };
    for (const Case& c : {
             Case {"level at the target", 80, std::nullopt, false},
             Case {"own pause 59 s ago", 50, 59.0, false},
             Case {"own pause 60 s ago", 50, 60.0, true},
             Case {"below target, no pause", 50, std::nullopt, true},
         }) {
        PostCounter posts({Notifications::voltageWatcherSafeMode});
        battery->level = c.level;
        engine->lastSentPIOCommand.set(
            c.pauseSecondsAgo ? std::optional<QString>(QStringLiteral("AT+PIO20")) : std::nullopt);
        engine->lastCommandTime = Clock::now().addingTimeInterval(-c.pauseSecondsAgo.value_or(0));
        link->pending.clear();
        VoltageRecovery::triggerVoltageSafeMode(*engine);
        EXPECT_EQ(posts[Notifications::voltageWatcherSafeMode], c.proceeds ? 1 : 0) << c.what;
        EXPECT_EQ(link->pendingCommands().contains(QStringLiteral("AT+HALF0")), c.proceeds) << c.what;
        advance(3.0);
    }
}

TEST_F(VoltageRecoveryTest, SafeModeThresholdFollowsThePdLevel)
{
    for (const auto& [state, threshold] :
        {std::pair<std::optional<int>, double> {1, 5.0}, {2, 10.0}, {std::nullopt, 10.0}}) {
        engine->currentPdmoState = state;
        engine->pdmo2SessionFailedFallback = false;
        VoltageRecovery::triggerVoltageSafeMode(*engine);
        const auto event = analytics->named(QStringLiteral("pd_safe_mode_triggered")).back();
        EXPECT_DOUBLE_EQ(std::get<double>(event.at(QStringLiteral("threshold"))), threshold);
        advance(3.0);
    }
}

// A PDMO2 failure charges actively on basic 5 V instead of pausing; a second safe mode keeps the
// preference saved by the first.
TEST_F(VoltageRecoveryTest, Pdmo2SafeModeChargesOnBasicAndKeepsTheFirstSavedPreference)
{
    engine->currentPdmoState = 2;
    VoltageRecovery::triggerVoltageSafeMode(*engine);
    const auto first = analytics->named(QStringLiteral("pd_safe_mode_triggered")).back();
    EXPECT_EQ(std::get<QString>(first.at(QStringLiteral("recovery_action"))), QStringLiteral("pause_with_pdmo1"));
    EXPECT_TRUE(engine->pdmo2SessionFailedFallback);
    EXPECT_EQ(link->pendingCommands(), (QStringList {"AT+HALF0", "AT+PDMO1"}));
    advance(1.0);
    EXPECT_EQ(link->pendingCommands(), (QStringList {"AT+HALF0", "AT+PDMO1", "AT+PIO21"}));
    EXPECT_EQ(engine->userOriginalPowerDeliveryMode, 2);

    editDevice([](SettingsStruct& r) { r.powerDeliveryMode = 3; });
    advance(5.0);
    VoltageRecovery::triggerVoltageSafeMode(*engine);
    EXPECT_EQ(engine->userOriginalPowerDeliveryMode, 2);
    const auto second = analytics->named(QStringLiteral("pd_safe_mode_triggered")).back();
    EXPECT_EQ(
        std::get<QString>(second.at(QStringLiteral("recovery_action"))), QStringLiteral("active_basic_5v_charging"));
}

// Where the user's switch or a stop holds the output, a failed outcome puts no power back: no
// resend, no reconnection, no safe mode's charging on basic (the delayed "AT+PIO21" included, when
// the switch comes on after the safe mode began).
TEST_F(VoltageRecoveryTest, NothingPutsPowerBackAgainstTheSwitchOrAStop)
{
    engine->currentPdmoState = 2;
    auto& manualSwitch = GlobalVoltaroState::shared().manualSwitchModeEnabled;
    struct Row {
        const char* name;
        std::function<void()> arrange;
    };
    const Row rows[] = {
        {"manual switch", [&] { manualSwitch = true; }},
        {"stop", [this] { editDevice([](SettingsStruct& r) { r.chargeLimit = 0; }); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.arrange();
        failOutcome(PowerCmd::pdmo2);
        failOutcome(PowerCmd::pio21);
        advance(40);
        EXPECT_TRUE(link->pendingCommands().isEmpty()) << link->pendingCommands().join(' ').toStdString();
        EXPECT_EQ(engine->pdmo2RetryCount, 0);
        EXPECT_EQ(engine->powerValidationRetryCount, 0);
        EXPECT_FALSE(engine->isVoltageMonitoringActive);
        manualSwitch = false;
        editDevice([](SettingsStruct& r) { r.chargeLimit = 80; });
    }

    engine->pdmo2SessionFailedFallback = true;
    VoltageRecovery::triggerVoltageSafeMode(*engine);
    manualSwitch = true;
    advance(1.0);
    EXPECT_FALSE(link->pendingCommands().contains("AT+PIO21"));
}

// The manual switch set on wants the power it shows: a failed PDMO2 is resent, then moved to 5 V.
TEST_F(VoltageRecoveryTest, TheManualSwitchSetOnIsRecoveredAsTheEngineWouldBe)
{
    auto& flags = GlobalVoltaroState::shared();
    flags.manualSwitchModeEnabled = true;
    flags.manualSwitchPowerOn = true;
    engine->currentPdmoState = 2;
    failOutcome(PowerCmd::pdmo2);
    link->writeAll(*engine);
    EXPECT_TRUE(printed("resending AT+PDMO2 (attempt 2/3)"));
    advance(3.0);
    failOutcome(PowerCmd::pdmo2);
    link->writeAll(*engine);
    failOutcome(PowerCmd::pdmo2);
    EXPECT_TRUE(engine->pdmo2SessionFailedFallback) << "the failed contract was not moved to 5 V";
    advance(1.0);
    EXPECT_TRUE(link->pendingCommands().contains("AT+PDMO1")) << link->pendingCommands().join(' ').toStdString();
    flags.manualSwitchModeEnabled = false;
    flags.manualSwitchPowerOn = std::nullopt;
}

TEST_F(VoltageRecoveryTest, SafeModeWhileTheHostIsUnpluggedVerifiesTheUnplug)
{
    battery->charging = false;
    PowerOutcomeWatch::start(*engine, PowerCmd::pdmo1);
    VoltageRecovery::triggerVoltageSafeMode(*engine);
    EXPECT_EQ(unplugVerifications, 1);
    EXPECT_FALSE(engine->isVoltageMonitoringActive);
    EXPECT_TRUE(link->pending.empty());
}

// A silent reconnection during a recovery: failure goes to the safe mode and then gives the link up;
// success looks at the power 4 s after the charge decision that follows it.
TEST_F(VoltageRecoveryTest, SilentReconnectionOutcomesOfARecovery)
{
    PostCounter posts({Notifications::voltageWatcherSafeMode, Notifications::controlEngineStopped});
    engine->voltageReconnectInProgress = true;
    engine->silentReconnectionFailed();
    EXPECT_FALSE(engine->voltageReconnectInProgress);
    EXPECT_EQ(posts[Notifications::voltageWatcherSafeMode], 1);
    EXPECT_EQ(posts[Notifications::controlEngineStopped], 1);

    runningEngine();
    engine->voltageReconnectInProgress = true;
    engine->voltageReconnectFailedCommand = PowerCmd::pdmo1;
    reading(20.0, 20.0);
    engine->silentReconnectionSucceeded();
    advance(5.9);
    EXPECT_TRUE(engine->voltageReconnectInProgress);
    reading(20.0, 20.0);
    advance(0.2);
    EXPECT_FALSE(engine->voltageReconnectInProgress);
    EXPECT_TRUE(printed("Voltage/power recovered after reconnection"));
}

TEST_F(VoltageRecoveryTest, PostPauseCheckAsksForFiveVoltsAboveFifteen)
{
    for (const auto& [volts, sends] : {std::pair {15.0, false}, std::pair {15.1, true}}) {
        link->sent.clear();
        engine->volts.set(volts);
        VoltageRecovery::startPostPauseVoltageCheck(*engine);
        advance(1.0);
        link->writeAll(*engine);
        EXPECT_EQ(link->sent.contains(QStringLiteral("AT+VOLT5")), sends) << volts;
    }
    engine->volts.set(20.0);
    link->sent.clear();
    VoltageRecovery::startPostPauseVoltageCheck(*engine);
    advance(0.5);
    VoltageRecovery::cancelPostPauseVoltageCheck(*engine);
    advance(1.0);
    link->writeAll(*engine);
    EXPECT_FALSE(link->sent.contains(QStringLiteral("AT+VOLT5")));

    // No hold for an off-timer of ours to find when it gives the power back with nobody there to
    // release it: not once a timer plan may be in the dongle, nor with the timer's arming on its way
    // by the time the hold would go out.
    for (const bool armedBeforeTheCheck : {true, false}) {
        SCOPED_TRACE(armedBeforeTheCheck);
        link->sent.clear();
        EngineProcessState::shared().outputCutTimerMayBeArmed = armedBeforeTheCheck;
        VoltageRecovery::startPostPauseVoltageCheck(*engine);
        advance(1.0);
        if (!armedBeforeTheCheck)
            EngineProcessState::shared().outputCutTimerMayBeArmed = true;
        link->writeAll(*engine);
        EXPECT_FALSE(link->sent.contains(QStringLiteral("AT+VOLT5")));
        EngineProcessState::shared().outputCutTimerMayBeArmed = false;
    }
}

// The dongle keeps a 5 V hold until it is released: power that resumes after a held pause releases
// it once, so that the USB-PD level comes back; a hold that passthrough wants stays.
TEST_F(VoltageRecoveryTest, ResumingReleasesTheHoldOfThePostPauseCheck)
{
    for (const bool passthrough : {false, true}) {
        SCOPED_TRACE(passthrough);
        PassthroughSource::current().setMode(passthrough ? DataPassthroughMode::alwaysOn : DataPassthroughMode::off);
        link->sent.clear();
        VoltageRecovery::cancelPostPauseVoltageCheck(*engine);
        link->writeAll(*engine);
        EXPECT_FALSE(link->sent.contains(QStringLiteral("AT+VOLT0"))) << "no hold, nothing to release";

        engine->volts.set(20.0);
        VoltageRecovery::startPostPauseVoltageCheck(*engine);
        advance(1.0);
        VoltageRecovery::cancelPostPauseVoltageCheck(*engine);
        VoltageRecovery::cancelPostPauseVoltageCheck(*engine);
        link->writeAll(*engine);
        EXPECT_EQ(link->sent.count(QStringLiteral("AT+VOLT5")), 1);
        EXPECT_EQ(link->sent.count(QStringLiteral("AT+VOLT0")), passthrough ? 0 : 1);
    }
}

} // namespace
} // namespace voltaro::test::core
