/*
 * Checks when the power watchdog takes a reading for a lost USB-PD contract and resends the
 * applied mode, and when it must stay quiet. The fixture starts with the conditions for a resend
 * met; `reading` sets watts and volts and runs one check, and the commands then show up in `ble`.
 * A resend starts a cooldown that only `advance` or clearing its time stamp ends. Some conditions
 * live in shared objects outside the engine, so the table tests put them back after each row. The
 * last tests cover the fallback to basic and the end of the zero-watts monitor.
 */
#include "common/global_voltaro_state.h"
#include "common/notification_names.h"
#include "engine/decision/battery_floor.h"
#include "engine/supervision/pd_ramp_sequence.h"
#include "platform/runtime/clock.h"
#include "power_command_test_support.h"

#include <gtest/gtest.h>

namespace voltaro {
namespace {

using test::power_command::EngineLogCapture;
using test::power_command::NotificationRecorder;

// A PD dongle on a USB-PD supply in full power, PD level 2 reported, the host charging: every
// watchdog precondition holds, and each test takes one away or sets the reading.
class PowerWatchdogTest : public test::power_command::PowerCommandEngineTest {
protected:
    PowerWatchdogTest()
    {
        modifyRecord([](SettingsStruct& s) { s.hasPowerDeliveryCapability = true; });
        GlobalVoltaroState::shared().isPdSupply = true;
        engine->lastAppliedPowerMode = PowerMode::fullPD;
        engine->currentPdmoState = 2;
        battery->charging = true;
    }
    // Both values are set before the check runs, so the watchdog never judges a new wattage
    // against an old voltage. It is called directly, with no time passing, which leaves the
    // cooldown as the only thing a test has to advance for.
    void reading(double watts, double volts)
    {
        engine->watts = watts;
        engine->volts = volts;
        engine->checkPowerWatchdog();
    }
};

TEST_F(PowerWatchdogTest, LowPowerResendsTheAppliedModeOncePerCooldown)
{
    EngineLogCapture log;
    // Low power takes both halves: 9.9 W is under 10 W and 5.1 V is under 6 V. The resend repeats
    // the applied full power mode, HALF0 first and the PD level after it.
    reading(9.9, 5.1);
    EXPECT_EQ(ble->commands(), (QStringList {"AT+HALF0", "AT+PDMO2"}));
    EXPECT_EQ(ble->origins(), (QStringList {"powerWatchdog_resend_AT+HALF0", "powerWatchdog_resend_AT+PDMO2"}));
    EXPECT_TRUE(log.lines().contains("IMPORTANT CONTROL Power watchdog: Detected low power 9.9W in Full Power mode "
                                     "(PDMO:PDMO2) - resending commands"));
    EXPECT_TRUE(log.lines().contains("IMPORTANT CONTROL Power watchdog: Resent 2 command(s) for Full Power mode"));
    EXPECT_EQ(
        services->selfPowerOnNotes, (QStringList {"AT+HALF0|powerWatchdog_resend", "AT+PDMO2|powerWatchdog_resend"}));

    // At 30 s the cooldown still holds and the count stays at 2; at 60 s the same reading resends
    // both commands and makes it 4.
    advance(30);
    reading(9.9, 5.1);
    EXPECT_EQ(ble->sent.size(), 2u);
    advance(30); // exactly the cooldown passes
    reading(9.9, 5.1);
    EXPECT_EQ(ble->sent.size(), 4u);
}

TEST_F(PowerWatchdogTest, ReadingsThatAreNotLowOrZeroDoNothing)
{
    struct Row {
        double watts;
        double volts;
    };
    // Each of the first two rows misses by one half: 9.9 W comes at 6.0 V, and 5.0 V comes with
    // 10.0 W. Both limits are exclusive, so a value exactly on one does not count as low.
    for (const Row row : {Row {9.9, 6.0}, Row {10.0, 5.0}, Row {45.0, 20.0}}) {
        reading(row.watts, row.volts);
        EXPECT_TRUE(ble->sent.empty()) << row.watts << " W at " << row.volts << " V";
    }
    // A reading that is not acted on must not start the cooldown, or it would delay the resend for
    // a real loss.
    EXPECT_FALSE(engine->powerWatchdogLastResendTime.has_value());
}

TEST_F(PowerWatchdogTest, ZeroPowerOnLaptopSwitchesTheOutputOnBeforeThePDLevel)
{
    makeLaptopDongle();
    EngineLogCapture log;
    reading(0, 5.0);
    // Zero watts on a laptop dongle adds PIO21 between the two commands that the other dongle
    // gets, since a PD level brings no power while the output is off.
    EXPECT_EQ(ble->commands(), (QStringList {"AT+HALF0", "AT+PIO21", "AT+PDMO2"}));
    EXPECT_EQ(engine->lastSentPIOCommand.get(), std::optional<QString>("AT+PIO21"));
    EXPECT_TRUE(log.contains("Power watchdog: Detected zero watts when expecting power in Full Power mode (PDMO:PDMO2) "
                             "- attempting recovery"));
}

TEST_F(PowerWatchdogTest, ZeroPowerCountsOnlyWhileChargingIsExpected)
{
    // Both signs of charging are taken away, the host's report and the engine's state, because
    // either one is enough to expect power.
    battery->charging = false;
    engine->currentPowerState = PowerState::discharging;
    reading(0, 5.0);
    EXPECT_TRUE(ble->sent.empty());
    // The engine's own state is enough.
    engine->currentPowerState = PowerState::charging;
    // No time has passed since the first reading, so this resend also shows that the ignored one
    // started no cooldown.
    reading(0, 5.0);
    EXPECT_EQ(ble->commands(), (QStringList {"AT+HALF0", "AT+PDMO2"}));
}

TEST_F(PowerWatchdogTest, StandsBackWhenTheSituationIsNotItsToJudge)
{
    struct Row {
        const char* name;
        std::function<void(ControlEngine&)> arrange;
    };
    const Row rows[] = {
        {"no PD supply", [](ControlEngine&) { GlobalVoltaroState::shared().isPdSupply = false; }},
        {"basic applied", [](ControlEngine& e) { e.lastAppliedPowerMode = PowerMode::basic; }},
        {"nothing applied", [](ControlEngine& e) { e.lastAppliedPowerMode = std::nullopt; }},
        {"PD level unknown", [](ControlEngine& e) { e.currentPdmoState.reset(); }},
        {"paused", [](ControlEngine& e) { e.chargingIntentionallyPaused = true; }},
        {"outcome supervision", [](ControlEngine& e) { e.isVoltageMonitoringActive = true; }},
        {"power event confirmation", [](ControlEngine& e) { e.waitForPowerEventConfirmation = true; }},
        {"PD switch grace", [](ControlEngine& e) { e.temporarilyIgnoringDisconnectsForPDSwitch = true; }},
        {"desktop ramp", [](ControlEngine& e) { e.desktopPDRamp = std::make_shared<PDRampSequence>(0, false); }},
        {"laptop after PDMO2 failed",
            [](ControlEngine& e) {
                // This row comes last because the device type it sets is not put back with the
                // other values below.
                SettingsStore::shared().modify(0, [](SettingsStruct& s) { s.deviceType = QStringLiteral("FFD6"); });
                e.pdmo2SessionFailedFallback = true;
            }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.arrange(*engine);
        // Zero watts and low power are judged by different rules, so each situation has to silence
        // both. No resend ever happens in this loop, so the silence cannot come from a running
        // cooldown.
        reading(0, 5.0);
        reading(9.0, 5.0);
        EXPECT_TRUE(ble->sent.empty());
        // Back to the fixture's situation for the next row.
        GlobalVoltaroState::shared().isPdSupply = true;
        engine->lastAppliedPowerMode = PowerMode::fullPD;
        engine->currentPdmoState = 2;
        engine->chargingIntentionallyPaused = false;
        engine->isVoltageMonitoringActive = false;
        engine->waitForPowerEventConfirmation = false;
        engine->temporarilyIgnoringDisconnectsForPDSwitch = false;
        engine->desktopPDRamp.reset();
        engine->pdmo2SessionFailedFallback = false;
    }
}

// No power where the user's switch set off, the dongle's own limiter or a stop holds the output: the host
// still reported charging a moment ago (the switch's "Output off" at full USB-PD), and the watchdog
// must not take the zero watts for a lost contract. Below the floor the power is wanted again,
// switch or not.
TEST_F(PowerWatchdogTest, BringsPowerBackOnlyWhereTheOutputsHolderWantsIt)
{
    // On a laptop dongle a zero-watt recovery includes PIO21, the command that switches the output
    // on, so its presence tells whether power was brought back.
    makeLaptopDongle();
    auto& flags = GlobalVoltaroState::shared();
    struct Row {
        const char* name;
        std::function<void()> arrange;
        bool resends;
    };
    const Row rows[] = {
        {"manual switch off",
            [&] {
                flags.manualSwitchModeEnabled = true;
                flags.manualSwitchPowerOn = false;
            },
            false},
        // Set on, the switch wants the power it shows: a lost contract is brought back.
        {"manual switch on",
            [&] {
                flags.manualSwitchModeEnabled = true;
                flags.manualSwitchPowerOn = true;
            },
            true},
        {"hardware limiter", [] { EngineProcessState::shared().hardwareModeActive = true; }, false},
        {"stop", [this] { modifyRecord([](SettingsStruct& s) { s.chargeLimit = 0; }); }, false},
        {"battery floor under the manual switch",
            [&] {
                // The switch mode is on with no on or off choice set, since the previous row's
                // reset cleared it; the floor alone makes the power wanted.
                flags.manualSwitchModeEnabled = true;
                BatteryFloor::shared().update(4, true);
            },
            true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.arrange();
        reading(0, 5.0);
        EXPECT_EQ(ble->commands().contains("AT+PIO21"), row.resends) << ble->commands().join(' ').toStdString();
        ble->sent.clear();
        // The rows follow each other without time passing, so a resend in one row would otherwise
        // hold back the next expected one through the cooldown.
        engine->powerWatchdogLastResendTime.reset();
        flags.manualSwitchModeEnabled = false;
        flags.manualSwitchPowerOn = std::nullopt;
        EngineProcessState::shared().hardwareModeActive = false;
        modifyRecord([](SettingsStruct& s) { s.chargeLimit = 80; });
        BatteryFloor::shared().update(50, false);
    }
}

TEST_F(PowerWatchdogTest, FallbackToBasicWithoutPDCapabilitySendsNothingButAnnouncesBasic)
{
    modifyRecord([](SettingsStruct& s) {
        s.hasPowerDeliveryCapability = false;
        s.powerDeliveryMode = 2;
    });
    NotificationRecorder changes(Notifications::powerModeChanged);
    EngineLogCapture log;
    engine->persistFallbackToBasic("voltaroForNotebooks_ISPD_handler_fallback");
    EXPECT_TRUE(ble->sent.empty());
    EXPECT_TRUE(log.contains("IMPORTANT POWER Skipped AT+PDMO1 fallback — device has no PD capability (origin: "
                             "voltaroForNotebooks_ISPD_handler_fallback)"));
    // Basic becomes the mode in effect although nothing was sent, while the stored preference
    // stays at 2.
    EXPECT_EQ(engine->lastAppliedPowerMode.get(), PowerMode::basic);
    EXPECT_EQ(record().powerDeliveryMode.value(), 2);
    // The announcement is queued, not posted inside the call, so it arrives only once the pending
    // work has run.
    EXPECT_TRUE(changes.posts.empty());
    runPending();
    ASSERT_EQ(changes.posts.size(), 1u);
    EXPECT_EQ(changes.posts[0].get<int>(NotificationKeys::mode), 1);
}

TEST_F(PowerWatchdogTest, FallbackToBasicSendsPDMO1AsAProtectedCommand)
{
    engine->currentPdmoState = 2;
    engine->persistFallbackToBasic("fallbackTest");
    EXPECT_EQ(ble->commands(), QStringList {"AT+PDMO1"});
    EXPECT_EQ(ble->sent[0].origin, "fallbackTest");
    // PDMO1 goes out as a level change under way: the protection timer runs and the expected state
    // is waitingForChange.
    EXPECT_TRUE(engine->pdmoTransitionProtectionTimer);
    EXPECT_EQ(engine->expectedTemporaryPowerState, PowerState::waitingForChange);
}

TEST_F(PowerWatchdogTest, StoppingZeroWattsMonitorLogsOnlyWhenOneRan)
{
    {
        EngineLogCapture log;
        engine->stopZeroWattsWhileChargingMonitoring();
        EXPECT_TRUE(log.lines().isEmpty());
    }
    // The start time is what marks a monitor as running, so setting it is enough to give the stop
    // something to end and log.
    engine->zeroWattsWhileChargingStartTime = Clock::now();
    EngineLogCapture log;
    engine->stopZeroWattsWhileChargingMonitoring();
    EXPECT_FALSE(engine->zeroWattsWhileChargingStartTime.has_value());
    EXPECT_EQ(log.lines(), QStringList {"DEBUG CONTROL Stopped zero watts monitoring while charging"});
}

} // namespace
} // namespace voltaro
