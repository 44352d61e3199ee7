/*
 * Checks which commands of a charge decision's power-mode list reach the dongle, and when. The
 * first fixture calls the filter functions directly and compares their results and log lines. The
 * second passes whole lists to the engine's `sendPowerModeCommands` and reads what the `ble`
 * double recorded. There the result also depends on engine state set beforehand: a pause, a forced
 * PDMO2 resend, or a batch sent shortly before. Delays and the debounce run on virtual time, so
 * nothing held back goes out until a test calls `advance`.
 */
#include "engine/commands/power_mode_filter.h"
#include "platform/runtime/clock.h"
#include "power_command_test_support.h"

#include "support/virtual_time.h"

#include <gtest/gtest.h>

namespace voltaro {
namespace {

// Virtual time and temporary XDG folders keep the log lines off the real log folder.
using PowerModeFilterTest = test::VirtualTimeTest;

TEST_F(PowerModeFilterTest, CapabilityFilterDropsOnlyPDLevelCommands)
{
    // One capture spans both calls, so the check for no lines has to come before the second call
    // logs its two.
    test::power_command::EngineLogCapture log;
    const QStringList list {"AT+PDMO2", "AT+HALF0"};
    EXPECT_EQ(filterPowerModeCommandsForCapability(list, true), list);
    EXPECT_TRUE(log.lines().isEmpty());

    EXPECT_EQ(
        filterPowerModeCommandsForCapability({"AT+PDMO1", "AT+PDMO2", "AT+HALF1"}, false), QStringList {"AT+HALF1"});
    EXPECT_EQ(log.lines(),
        (QStringList {"IMPORTANT POWER Filtered AT+PDMO1 from sendPowerModeCommands: device has no PD capability",
            "IMPORTANT POWER Filtered AT+PDMO2 from sendPowerModeCommands: device has no PD capability"}));
}

TEST_F(PowerModeFilterTest, PauseFilterTable)
{
    struct Row {
        const char* command;
        // Three states matter: only an explicit false drops PDMO1, while true and no value both
        // keep it. PDMO2 and PIO21 are dropped even with true, and the HALF commands pass whatever
        // the value.
        std::optional<bool> bufferedDischarge;
        bool kept;
        const char* logged; // empty: no line
    };
    const Row rows[] = {
        {"AT+PDMO2", true, false, "IMPORTANT POWER Filtered out PDMO2 from sendPowerModeCommands: pausing charging"},
        {"AT+PIO21", true, false, "IMPORTANT POWER Filtered out PIO21 from sendPowerModeCommands: pausing charging"},
        {"AT+PDMO1", true, true, ""},
        {"AT+PDMO1", std::nullopt, true, ""},
        {"AT+PDMO1", false, false,
            "IMPORTANT POWER Filtered out PDMO1 from sendPowerModeCommands: buffered discharge disabled"},
        {"AT+HALF1", false, true, ""},
        {"AT+HALF0", std::nullopt, true, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.command);
        // A new capture for each row keeps the lines of earlier rows out of the exact comparison
        // below.
        test::power_command::EngineLogCapture log;
        EXPECT_EQ(
            powerModeCommandAllowedDuringPause(QString::fromLatin1(row.command), row.bufferedDischarge), row.kept);
        EXPECT_EQ(log.lines(), *row.logged ? QStringList {QString::fromUtf8(row.logged)} : QStringList {});
    }
}

// The index is that of a PDMO1 with PDMO2 directly behind it: with HALF0 in front it moves from 0
// to 1. Either level alone, or PDMO1 followed by a HALF command, is no upgrade and gives no index,
// so such a list needs no split.
TEST_F(PowerModeFilterTest, UpgradeSplitIndex)
{
    EXPECT_EQ(powerModeUpgradeSplitIndex({"AT+PDMO1", "AT+PDMO2", "AT+HALF0"}), 0);
    EXPECT_EQ(powerModeUpgradeSplitIndex({"AT+HALF0", "AT+PDMO1", "AT+PDMO2"}), 1);
    EXPECT_EQ(powerModeUpgradeSplitIndex({"AT+PDMO1"}), std::nullopt);
    EXPECT_EQ(powerModeUpgradeSplitIndex({"AT+PDMO2", "AT+HALF0"}), std::nullopt);
    EXPECT_EQ(powerModeUpgradeSplitIndex({"AT+PDMO1", "AT+HALF1"}), std::nullopt);
}

} // namespace
} // namespace voltaro

namespace voltaro {
namespace {

using test::power_command::EngineLogCapture;

// The filter as the send path uses it: a PD dongle whose engine sends a charge decision's
// power-mode list.
class PowerModeSendingTest : public test::power_command::PowerCommandEngineTest {
protected:
    PowerModeSendingTest()
    {
        modifyRecord([](SettingsStruct& s) { s.hasPowerDeliveryCapability = true; });
    }
    void send(const QStringList& commands) { engine->sendPowerModeCommands(commands, Clock::now(), std::nullopt); }
};

TEST_F(PowerModeSendingTest, WithoutPDCapabilityOnlyTheHalfPowerCommandGoes)
{
    modifyRecord([](SettingsStruct& s) { s.hasPowerDeliveryCapability = false; });
    send({"AT+PDMO2", "AT+HALF0"});
    EXPECT_EQ(ble->commands(), QStringList {"AT+HALF0"});
    // The last sent command names what survived the filter, not the first entry of the list handed
    // in.
    EXPECT_EQ(engine->lastSentCommand.get(), "AT+HALF0");
}

TEST_F(PowerModeSendingTest, EverythingFilteredDuringAPauseStampsNothing)
{
    // This expected state alone makes the send path apply the pause filter; the engine is not
    // otherwise paused here.
    engine->expectedTemporaryPowerState = PowerState::discharging;
    EngineLogCapture log;
    send({"AT+PDMO1"});
    EXPECT_TRUE(ble->sent.empty());
    EXPECT_EQ(log.lines(),
        (QStringList {"IMPORTANT POWER Filtered out PDMO1 from sendPowerModeCommands: buffered discharge disabled",
            "DEBUG POWER All power mode commands filtered out during pause"}));
    // A batch that was filtered away completely leaves no batch time behind, as if it had never
    // been asked for.
    EXPECT_FALSE(engine->lastPowerModeCommandTime.has_value());
}

TEST_F(PowerModeSendingTest, RepeatWithinTheDebounceIsSkippedUnlessPDMO2IsForced)
{
    send({"AT+PDMO2", "AT+HALF0"});
    ASSERT_EQ(ble->sent.size(), 2u);
    advance(0.4);
    {
        EngineLogCapture log;
        send({"AT+PDMO2", "AT+HALF0"});
        EXPECT_EQ(ble->sent.size(), 2u);
        EXPECT_TRUE(log.lines().contains("VERBOSE POWER Skipping power mode commands - sent recently"));
        // The batch time is stamped before the debounce decision.
        EXPECT_EQ(engine->lastPowerModeCommandTime, Clock::now().timeIntervalSince1970());
    }

    // The flag works once and for the whole batch: HALF0 is forced along with PDMO2, the recorded
    // commands go from two to four, and the send clears the flag.
    engine->needsForceResendPDMO2 = true;
    EngineLogCapture log;
    send({"AT+PDMO2", "AT+HALF0"});
    EXPECT_EQ(ble->commands(), (QStringList {"AT+PDMO2", "AT+HALF0", "AT+PDMO2", "AT+HALF0"}));
    EXPECT_FALSE(engine->needsForceResendPDMO2);
    EXPECT_TRUE(log.lines().contains("DEBUG POWER Enqueued power mode command: AT+PDMO2 (forced)"));
    EXPECT_TRUE(log.lines().contains("DEBUG POWER Enqueued power mode command: AT+HALF0 (forced)"));

    advance(1.0); // the skip needs strictly less than the interval
    send({"AT+PDMO2", "AT+HALF0"});
    EXPECT_EQ(ble->sent.size(), 6u);
}

TEST_F(PowerModeSendingTest, UpgradeSendsPDMO1AtOnceAndTheRestOneSecondLater)
{
    const Date now = Clock::now();
    send({"AT+PDMO1", "AT+PDMO2", "AT+HALF0"});
    EXPECT_EQ(ble->commands(), QStringList {"AT+PDMO1"});
    // The last command of the full list is noted at once, although HALF0 is still waiting for its
    // delay.
    EXPECT_EQ(engine->lastSentCommand.get(), "AT+HALF0");
    EXPECT_EQ(engine->lastCommandTime, now);
    // The self power-on notes come with the delayed tail, one for each command in it; the leading
    // PDMO1 adds none.
    EXPECT_TRUE(services->selfPowerOnNotes.isEmpty());

    advance(0.9);
    EXPECT_EQ(ble->sent.size(), 1u);
    EngineLogCapture log;
    advance(0.1);
    EXPECT_EQ(ble->commands(), (QStringList {"AT+PDMO1", "AT+PDMO2", "AT+HALF0"}));
    EXPECT_TRUE(log.lines().contains("IMPORTANT POWER Sent AT+PDMO2 after 1s delay (upgrade sequence)"));
    EXPECT_EQ(services->selfPowerOnNotes,
        (QStringList {
            "AT+PDMO2|sendPowerModeCommands_upgradeSequence", "AT+HALF0|sendPowerModeCommands_upgradeSequence"}));
}

TEST_F(PowerModeSendingTest, UpgradeTailIsDroppedWhenTheEngineStopsOrPauses)
{
    for (const bool stop : {true, false}) {
        SCOPED_TRACE(stop ? "stopped" : "paused");
        ble->sent.clear();
        engine->lastSentCommand = QString();
        send({"AT+PDMO1", "AT+PDMO2", "AT+HALF1"});
        // The state changes only after the send, so the tail can be dropped only by a check made
        // when the delay ends, not by one made when it was scheduled.
        if (stop)
            engine->controlEngineRunning = false;
        else
            engine->chargingIntentionallyPaused = true;
        // This second lets the tail come due and also takes the next round's send out of the
        // debounce.
        advance(1.0);
        EXPECT_EQ(ble->commands(), QStringList {"AT+PDMO1"});
        engine->controlEngineRunning = true;
        engine->chargingIntentionallyPaused = false;
    }
}

} // namespace
} // namespace voltaro
