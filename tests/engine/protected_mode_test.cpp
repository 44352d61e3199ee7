/*
 * Drives sendProtectedModeCommand on an engine whose record, capabilities and link are set up by
 * the test, then reads ble->sent, the captured log and the engine's timers. A command can be held
 * back for lack of PD capability, by the pause rules, or because a laptop takes a ramp instead. A
 * command that does go out may leave two things behind: a protection window of 2 s for a PDMO
 * level change, and an expected state that is checked after 3 s for PIO. The timing tests step the
 * clock with advance(), so those limits are checked to a tenth of a second.
 */
#include "power_command_test_support.h"

#include <gtest/gtest.h>

namespace voltaro {
namespace {

using test::power_command::EngineLogCapture;

class ProtectedModeTest : public test::power_command::PowerCommandEngineTest {
protected:
    // Touches only the flag in the record, not the dongle's capability mask, so a test can tell
    // which of the two sources gave the answer.
    void givePDCapability()
    {
        modifyRecord([](SettingsStruct& s) { s.hasPowerDeliveryCapability = true; });
    }
};

TEST_F(ProtectedModeTest, PDCapabilityComesFromMaskRecordOrLaptopModel)
{
    EXPECT_FALSE(engine->deviceHasPDCapability());
    givePDCapability();
    EXPECT_TRUE(engine->deviceHasPDCapability());
    modifyRecord([](SettingsStruct& s) { s.hasPowerDeliveryCapability = false; });
    // The flag was cleared just before, so the laptop model is the one thing left that can make
    // the answer true.
    makeLaptopDongle();
    EXPECT_TRUE(engine->deviceHasPDCapability());
    // Without a record only the mask counts.
    engine->currentSelectedDevice = 5;
    EXPECT_FALSE(engine->deviceHasPDCapability());
}

TEST_F(ProtectedModeTest, PDLevelCommandWithoutCapabilityIsSuppressedWhateverTheExpectation)
{
    // No expectation, charging and discharging must give the same two log lines: the capability
    // check does not depend on what the caller expects.
    for (const std::optional<PowerState> expected : {std::optional<PowerState>(),
             std::optional<PowerState>(PowerState::charging), std::optional<PowerState>(PowerState::discharging)}) {
        EngineLogCapture log;
        engine->sendProtectedModeCommand("AT+PDMO1", "test", expected);
        EXPECT_TRUE(ble->sent.empty());
        EXPECT_EQ(log.lines(),
            (QStringList {"IMPORTANT CONTROL Sending protected mode command: AT+PDMO1 from origin: test",
                "IMPORTANT POWER Suppressed AT+PDMO1: device has no PD capability (origin: test)"}));
        // A command that was not sent must open neither a protection window nor an expectation, or
        // the engine would wait for a change nobody asked the dongle for.
        EXPECT_FALSE(engine->pdmoTransitionProtectionTimer);
        EXPECT_FALSE(engine->expectedTemporaryPowerState.has_value());
    }
}

TEST_F(ProtectedModeTest, PauseRules)
{
    struct Row {
        const char* command;
        bool bufferedDischarge;
        const char* suppressedLine; // empty: sent
    };
    // PIO21 and PDMO2 are held back even with buffered discharge on. PDMO1 stands here twice
    // because the flag alone decides its fate, while PIO20 goes out with the flag off.
    const Row rows[] = {
        {"AT+PIO21", true, "Suppressed AT+PIO21: pausing charging -> PIO21 should not be sent during pause"},
        {"AT+PDMO2", true, "Suppressed AT+PDMO2: pausing charging -> PDMO2 should not be sent during pause"},
        {"AT+PDMO1", false,
            "Suppressed AT+PDMO1: paused with buffered discharge disabled -> no PDMO while paused (use PIO20 only)"},
        {"AT+PDMO1", true, ""},
        {"AT+PIO20", false, ""},
    };
    // Without the capability the PDMO rows would be suppressed earlier, with another log line, and
    // the pause rules would not be reached.
    givePDCapability();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.command);
        modifyRecord([&](SettingsStruct& s) { s.bufferedDischargeWhilePaused = row.bufferedDischarge; });
        // The engine and link are shared by the rows; uncleared, the PIO20 row would also find the
        // AT+PDMO1 sent by the row before it.
        ble->sent.clear();
        EngineLogCapture log;
        engine->sendProtectedModeCommand(QString::fromLatin1(row.command), "pauseTest", PowerState::discharging);
        if (*row.suppressedLine) {
            EXPECT_TRUE(ble->sent.empty());
            EXPECT_TRUE(log.contains(QString::fromUtf8(row.suppressedLine)));
        } else {
            // An ASSERT, because the next line reads sent[0] and needs an entry there.
            ASSERT_EQ(ble->commands(), QStringList {row.command});
            EXPECT_EQ(ble->sent[0].origin, "pauseTest");
        }
    }
}

TEST_F(ProtectedModeTest, PDMO1PauseRuleDoesNotSuppressWithoutARecord)
{
    // With no record behind index 3, the capability has to come from the mask. The same command
    // and expectation are suppressed when a record has buffered discharge off; with no record to
    // say so, the command goes out.
    setDeviceCapabilities(dongle::capability::powerDelivery);
    engine->currentSelectedDevice = 3;
    engine->sendProtectedModeCommand("AT+PDMO1", "noRecord", PowerState::discharging);
    EXPECT_EQ(ble->commands(), QStringList {"AT+PDMO1"});
}

TEST_F(ProtectedModeTest, LaptopFullPowerOnlyStartsTheRamp)
{
    makeLaptopDongle();
    // On a laptop dongle this request is handed to the ramp service, so the command itself leaves
    // no trace here: no write, no window, no expectation and no power-on note.
    engine->sendProtectedModeCommand("AT+PDMO2", "hardwareLimiterOff", PowerState::charging);
    EXPECT_EQ(services->desktopPDRampStarts, 1);
    EXPECT_TRUE(ble->sent.empty());
    EXPECT_FALSE(engine->pdmoTransitionProtectionTimer);
    EXPECT_FALSE(engine->expectedTemporaryPowerState.has_value());
    EXPECT_TRUE(services->selfPowerOnNotes.isEmpty());
}

TEST_F(ProtectedModeTest, TransitionProtectionOpensOnlyForALevelChange)
{
    givePDCapability();
    // The level is 1 and AT+PDMO2 targets 2, which makes this a change and opens the window.
    engine->currentPdmoState = 1;
    {
        EngineLogCapture log;
        engine->sendProtectedModeCommand("AT+PDMO2", "safeMode", std::nullopt);
        EXPECT_TRUE(engine->pdmoTransitionProtectionTimer);
        EXPECT_TRUE(log.contains("DEBUG CONTROL Starting PDMO transition protection for 2.0s"));
    }
    advance(2.0);
    EXPECT_FALSE(engine->pdmoTransitionProtectionTimer);

    engine->currentPdmoState = 2;
    EngineLogCapture log;
    engine->sendProtectedModeCommand("AT+PDMO2", "safeMode", std::nullopt);
    EXPECT_FALSE(engine->pdmoTransitionProtectionTimer);
    EXPECT_TRUE(log.contains("DEBUG CONTROL Skipping PDMO protection: target PD=2 equals current=2"));
    // Both commands went out: an equal level skips the window, not the command.
    EXPECT_EQ(ble->commands(), (QStringList {"AT+PDMO2", "AT+PDMO2"}));
}

TEST_F(ProtectedModeTest, SecondProtectionRestartsTheWindow)
{
    givePDCapability();
    EngineLogCapture log;
    engine->sendProtectedModeCommand("AT+PDMO1", "a", std::nullopt);
    advance(1.5);
    engine->sendProtectedModeCommand("AT+PDMO2", "b", std::nullopt);
    // The first window would have ended at 2.0 s. It is now 1.5 + 1.9 = 3.4 s, and the window is
    // still open because the second command restarted it; it closes at 3.5 s.
    advance(1.9);
    EXPECT_TRUE(engine->pdmoTransitionProtectionTimer);
    advance(0.1);
    EXPECT_FALSE(engine->pdmoTransitionProtectionTimer);
    // One end line for two commands shows that the first timer was replaced and did not fire as
    // well.
    EXPECT_EQ(log.matching("PDMO transition protection period ended").size(), 1);
}

TEST_F(ProtectedModeTest, PIOExpectationIsTakenBackWhenNothingChanged)
{
    engine->currentPowerState = PowerState::discharging;
    engine->sendProtectedModeCommand("AT+PIO21", "outcomeFailure", PowerState::charging);
    EXPECT_EQ(ble->commands(), QStringList {"AT+PIO21"});
    EXPECT_EQ(engine->expectedTemporaryPowerState, PowerState::charging);
    ASSERT_TRUE(engine->expectedStateTimeoutTimer);

    EngineLogCapture log;
    // The timer is due 3.0 s after the command, so at 2.9 s the expectation must still stand.
    advance(2.9);
    EXPECT_EQ(engine->expectedTemporaryPowerState, PowerState::charging);
    advance(0.1);
    EXPECT_EQ(engine->expectedTemporaryPowerState, PowerState::waitingForChange);
    EXPECT_TRUE(log.contains("Expected-state timeout (no change) for PIO – reverting to .waitingForChange"));
}

TEST_F(ProtectedModeTest, PIOExpectationStaysWhenTheStateChanged)
{
    engine->currentPowerState = PowerState::discharging;
    engine->sendProtectedModeCommand("AT+PIO21", "outcomeFailure", PowerState::charging);
    // The timeout compares the state at sending with the state it finds. Changing discharging to
    // charging here is enough for it to leave the expectation alone.
    engine->currentPowerState = PowerState::charging;
    EngineLogCapture log;
    advance(3.0);
    EXPECT_EQ(engine->expectedTemporaryPowerState, PowerState::charging);
    EXPECT_TRUE(log.contains("Expected-state timeout skipped: state changed from initial discharging"));
}

TEST_F(ProtectedModeTest, ExpectationEqualToLastDesiredIsNotRecordedButTheCommandGoesOut)
{
    engine->lastDesiredPowerState = PowerState::charging;
    EngineLogCapture log;
    engine->sendProtectedModeCommand("AT+PIO21", "retry", PowerState::charging);
    EXPECT_EQ(ble->commands(), QStringList {"AT+PIO21"});
    EXPECT_FALSE(engine->expectedTemporaryPowerState.has_value());
    EXPECT_FALSE(engine->expectedStateTimeoutTimer);
    EXPECT_TRUE(log.contains("Skipping expected state update – same as last desired: charging"));
    // The power-on is noted even though the expectation was skipped; the note joins the command
    // and the caller's origin.
    EXPECT_EQ(services->selfPowerOnNotes, QStringList {"AT+PIO21|sendProtectedModeCommand_retry"});
}

} // namespace
} // namespace voltaro
