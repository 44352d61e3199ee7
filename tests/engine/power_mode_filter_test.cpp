#include "engine/power_mode_filter.h"
#include "power_command_test_support.h"

#include "support/virtual_time.h"

#include <gtest/gtest.h>

namespace voltaro {
namespace {

// Virtual time and temporary XDG folders keep the log lines off the real log folder.
using PowerModeFilterTest = test::VirtualTimeTest;

TEST_F(PowerModeFilterTest, CapabilityFilterDropsOnlyPDLevelCommands)
{
    test::EngineLogCapture log;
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
        test::EngineLogCapture log;
        EXPECT_EQ(
            powerModeCommandAllowedDuringPause(QString::fromLatin1(row.command), row.bufferedDischarge), row.kept);
        EXPECT_EQ(log.lines(), *row.logged ? QStringList {QString::fromUtf8(row.logged)} : QStringList {});
    }
}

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
