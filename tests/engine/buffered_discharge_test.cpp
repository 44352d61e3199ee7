/*
 * Feeds power readings to a control engine paused in buffered discharge and checks when it acts on
 * them. A reading sets the engine's watts and volts and then calls one check directly, while time
 * moves only through advance. The zero-power watchdog answers a dead supply with AT+PDMO2 and, 2 s
 * later, AT+PDMO1. The power-flow watch starts a 10 s timer at a low reading and, when the supply
 * looks lost, re-asserts the output once before it asks for an unplug verification. The fake BLE's
 * list of sent commands shows what was done, so an empty list means that the engine held still.
 */
#include "common/global_voltaro_state.h"
#include "engine/supervision/pd_ramp_sequence.h"
#include "power_command_test_support.h"

#include <gtest/gtest.h>

namespace voltaro {
namespace {

using test::power_command::EngineLogCapture;

// A PD dongle paused in buffered discharge at PD level 1: the zero-power watchdog's preconditions
// hold, and the power-flow watch runs.
class BufferedDischargeTest : public test::power_command::PowerCommandEngineTest {
protected:
    BufferedDischargeTest()
    {
        // The saved record says that the dongle can do this and that the mode is on; the engine
        // fields below say that the pause is in effect at level 1. Tests take away one of these at
        // a time.
        modifyRecord([](SettingsStruct& s) {
            s.hasPowerDeliveryCapability = true;
            s.bufferedDischargeWhilePaused = true;
        });
        engine->chargingIntentionallyPaused = true;
        engine->wasPausedWithPDMO1 = true;
        engine->currentPdmoState = 1;
    }
    void zeroPowerReading(double watts, double volts)
    {
        engine->watts = watts;
        engine->volts = volts;
        engine->checkBDMZeroPowerWatchdog();
    }
    // Runs only the power-flow check. The default of 3 V would otherwise also suit the zero-power
    // watchdog, whose commands would mix with those under test.
    void flowReading(double watts, double volts = 3.0)
    {
        engine->watts = watts;
        engine->volts = volts;
        engine->checkBDMPowerFlowInterruption(watts);
    }
};

TEST_F(BufferedDischargeTest, ZeroPowerRecoveryRenegotiatesOncePerCooldown)
{
    EngineLogCapture log;
    zeroPowerReading(0, 3.2);
    EXPECT_EQ(ble->commands(), QStringList {"AT+PDMO2"});
    EXPECT_EQ(ble->sent[0].origin, "bdmZeroPowerWatchdog_step1_PDMO2");
    EXPECT_TRUE(log.contains("BDM Zero Power Watchdog: Detected power supply problem (0W @ 3.2V < 4V) - attempting "
                             "PDMO2→PDMO1 recovery"));
    EXPECT_EQ(services->selfPowerOnNotes, QStringList {"AT+PDMO2|bdmZeroPowerWatchdog_step1"});
    EXPECT_TRUE(engine->bdmZeroPowerRecoveryInProgress);

    // The second step is due exactly 2 s after the first: nothing new at 1.9 s, AT+PDMO1 at 2.0 s.
    // The sequence is over 1 s later.
    advance(1.9);
    EXPECT_EQ(ble->sent.size(), 1u);
    advance(0.1);
    EXPECT_EQ(ble->commands(), (QStringList {"AT+PDMO2", "AT+PDMO1"}));
    EXPECT_EQ(ble->sent[1].origin, "bdmZeroPowerWatchdog_step2_PDMO1");
    advance(1.0);
    EXPECT_FALSE(engine->bdmZeroPowerRecoveryInProgress);
    EXPECT_TRUE(log.contains("IMPORTANT CONTROL BDM Zero Power Watchdog: Recovery sequence completed"));

    // The recovery flag is already down by now, so it is the cooldown that blocks this reading. It
    // has run out by 120 s, when a new recovery sends its first command, the third in all.
    advance(57.0); // 60 s after the trigger
    zeroPowerReading(0, 3.2);
    EXPECT_EQ(ble->sent.size(), 2u);
    advance(60.0); // 120 s after the trigger
    zeroPowerReading(0, 3.2);
    EXPECT_EQ(ble->sent.size(), 3u);
}

TEST_F(BufferedDischargeTest, ZeroPowerWatchdogNeedsAReallyDeadSupplyAtTheLowLevel)
{
    // Both limits are strict: 4.0 V is not below 4 V, and 0.1 W is not zero.
    zeroPowerReading(0, 4.0);
    zeroPowerReading(0.1, 3.0);
    engine->currentPdmoState = 2;
    zeroPowerReading(0, 3.0);
    // An unknown level is not taken for the low one.
    engine->currentPdmoState.reset();
    zeroPowerReading(0, 3.0);
    // Puts the level back before the pause is lifted, so that a single condition is missing at a
    // time and each one is shown to block by itself.
    engine->currentPdmoState = 1;
    engine->chargingIntentionallyPaused = false;
    zeroPowerReading(0, 3.0);
    engine->chargingIntentionallyPaused = true;
    GlobalVoltaroState::shared().manualSwitchModeEnabled = true;
    zeroPowerReading(0, 3.0);
    EXPECT_TRUE(ble->sent.empty());
}

TEST_F(BufferedDischargeTest, DisconnectBetweenTheStepsEndsTheRecovery)
{
    zeroPowerReading(0, 3.0);
    // The link drops after step 1. The 3 s cover the time of step 2 and the end of the sequence:
    // AT+PDMO1 is not sent, and the recovery still finishes instead of staying in progress.
    ble->connected = false;
    advance(3.0);
    EXPECT_EQ(ble->commands(), QStringList {"AT+PDMO2"});
    EXPECT_FALSE(engine->bdmZeroPowerRecoveryInProgress);
}

TEST_F(BufferedDischargeTest, ZeroPowerWithoutPDCapabilityOnlyLogsEveryTime)
{
    modifyRecord([](SettingsStruct& s) { s.hasPowerDeliveryCapability = false; });
    EngineLogCapture log;
    zeroPowerReading(0, 3.0);
    zeroPowerReading(0, 3.0);
    EXPECT_TRUE(ble->sent.empty());
    EXPECT_EQ(log.matching("BDM Zero Power Watchdog: skipped — device has no PD capability").size(), 2);
    // A skipped reading records no trigger and so starts no cooldown, which is why the second
    // reading logs again.
    EXPECT_FALSE(engine->bdmZeroPowerWatchdogLastTrigger.has_value());
}

class PowerFlowInterruptionTest : public BufferedDischargeTest {
protected:
    // Sets up the picture of a lost supply: the dongle's output is meant to be on, while the
    // computer reports neither external power nor charging. Tests change single battery values to
    // turn the verdict.
    PowerFlowInterruptionTest()
    {
        makeLaptopDongle();
        GlobalVoltaroState::shared().isPdSupply = true;
        engine->laptopVBUSOn = true;
        battery->externalPower = false;
        battery->hostBatteryCharging = false;
        battery->charging = false;
    }
    // Readings every 2 s at the given power, for `seconds`.
    void lowReadingsFor(double seconds, double watts = 0.4)
    {
        // For 10 s this gives readings at 0, 2, 4, 6 and 8 s, and the last advance reaches 10 s,
        // just when the watch started by the first reading runs out.
        for (double t = 0; t < seconds; t += 2.0) {
            flowReading(watts);
            advance(2.0);
        }
    }
};

TEST_F(PowerFlowInterruptionTest, LostSupplyOnLaptopReassertsOnceThenVerifiesTheUnplug)
{
    EngineLogCapture log;
    lowReadingsFor(10.0);
    EXPECT_TRUE(
        log.contains("ControlEngine: BDM power flow interruption detected (0.4W < 1.0W) - starting 10s monitoring"));
    EXPECT_TRUE(log.contains("ControlEngine: AC lost while charging is wanted - re-asserting the Voltaro output before "
                             "treating it as an unplug"));
    EXPECT_EQ(ble->commands(), (QStringList {"AT+HALF0", "AT+PIO21", "AT+PDMO2"}));
    EXPECT_EQ(ble->origins(),
        (QStringList {
            "unplugVerify_reassert_AT+HALF0", "unplugVerify_reassert_AT+PIO21", "unplugVerify_reassert_AT+PDMO2"}));
    EXPECT_TRUE(engine->bdmUnplugReassertTried);
    EXPECT_EQ(watchdogServices->unplugVerifications, 0);

    // A second watch runs out with the supply still gone. The one re-assert is spent, so the count
    // stays at three commands and the unplug verification is asked for instead.
    lowReadingsFor(12.0);
    EXPECT_TRUE(log.contains("ControlEngine: BDM power flow interrupted and AC power lost; verifying unplug"));
    EXPECT_EQ(ble->sent.size(), 3u);
    EXPECT_EQ(watchdogServices->unplugVerifications, 1);
}

TEST_F(PowerFlowInterruptionTest, RestoredFlowEndsTheWatchAndClearsTheReassert)
{
    // Set as if an earlier watch had already re-asserted, to show that restored flow gives the
    // next interruption its attempt back.
    engine->bdmUnplugReassertTried = true;
    flowReading(0.4);
    advance(4.0);
    EngineLogCapture log;
    // Exactly 1.0 W counts as restored, because only readings below 1.0 W are low.
    flowReading(1.0);
    EXPECT_TRUE(log.lines().contains("IMPORTANT CONTROL ControlEngine: BDM power flow restored after 4.0s (1.0W)"));
    EXPECT_FALSE(engine->bdmPowerFlowInterruptionTimer);
    EXPECT_FALSE(engine->bdmUnplugReassertTried);
    // Well past the 10 s of the watch, so a timer that had survived would have acted by now.
    advance(20.0);
    EXPECT_TRUE(ble->sent.empty());
}

TEST_F(PowerFlowInterruptionTest, HostBatteryChargingOrExternalPowerMeansNoUnplug)
{
    battery->hostBatteryCharging = true;
    EngineLogCapture log;
    lowReadingsFor(10.0);
    EXPECT_TRUE(log.contains("ControlEngine: laptop battery reports charging despite low Voltaro power"));

    battery->hostBatteryCharging = std::nullopt;
    battery->externalPower = true;
    engine->chargingIntentionallyPaused = false;
    lowReadingsFor(10.0);
    EXPECT_TRUE(log.contains(
        "ControlEngine: Low Voltaro power with AC attached; laptop battery charging status is unavailable"));

    // Now both battery values are unknown. Missing information is not read as lost power, so there
    // is no re-assert and no verification.
    battery->externalPower = std::nullopt;
    lowReadingsFor(10.0);
    EXPECT_TRUE(ble->sent.empty());
    EXPECT_EQ(watchdogServices->unplugVerifications, 0);
}

TEST_F(PowerFlowInterruptionTest, BufferedDischargeSwitchedOffStopsTheWatchSilently)
{
    flowReading(0.4);
    ASSERT_TRUE(engine->bdmPowerFlowInterruptionTimer);
    // The change takes effect at the next reading, which drops both the timer and the start time,
    // even though that reading is still low.
    modifyRecord([](SettingsStruct& s) { s.bufferedDischargeWhilePaused = false; });
    EngineLogCapture log;
    flowReading(0.4);
    EXPECT_FALSE(engine->bdmPowerFlowInterruptionTimer);
    EXPECT_FALSE(engine->bdmPowerFlowInterruptionStartTime.has_value());
    EXPECT_TRUE(log.lines().isEmpty());
    advance(20.0);
    EXPECT_TRUE(ble->sent.empty());
}

TEST_F(PowerFlowInterruptionTest, AnotherDongleAtTimeoutGetsNothing)
{
    flowReading(0.4);
    // The connected dongle changes while the timer runs. At its end the commands would go to a
    // dongle the readings did not come from, so nothing is sent and the single re-assert is not
    // used up.
    ble->identifier = QUuid::createUuid();
    advance(10.0);
    EXPECT_TRUE(ble->sent.empty());
    EXPECT_FALSE(engine->bdmUnplugReassertTried);
}

} // namespace
} // namespace voltaro
