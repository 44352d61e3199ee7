/*
 * Checks the translation of a power request into dongle commands and a log entry, one table row
 * per combination of facts. Each row is built by request(), passed to translatePowerActionRow()
 * and compared field by field: the primary command, the ordered power-mode commands, the log text,
 * its category and its level. Two further checks apply to every row and guard against a command
 * being sent twice. The rows are independent of each other, so new ones can go anywhere as long as
 * the numbering in the comments still fits.
 */
#include "engine/commands/power_action_translation.h"

#include <gtest/gtest.h>

namespace voltaro {
namespace {

// Two booleans and a mode number sit side by side at the call, so mind the order: PD device,
// low-battery safety, mode, upgrade. The last one fills forceResendPDMO2.
PowerActionRequest request(PowerAction action, bool pd, bool safety, int mode, bool upgrade)
{
    PowerActionRequest r;
    r.action = action;
    r.isPDDevice = pd;
    r.lowBatterySafety = safety;
    r.powerMode = mode;
    r.forceResendPDMO2 = upgrade;
    return r;
}

TEST(PowerActionTranslationTest, TableRows)
{
    using A = PowerAction;
    struct Case {
        PowerActionRequest request;
        const char* primary;
        // Compared as a list, so the order of the commands is part of the expectation.
        QStringList powerMode;
        // Null stands for the upgrade text, which is kept in upgradeLine.
        const char* logLine;
        LogCategory category;
        LogLevel level;
    };
    // The mode 2 and mode 3 upgrade rows both expect this same text.
    const QString upgradeLine
        = QStringLiteral("PowerOn: PD Mode 2 → PDMO1 + PDMO2 + PIO21 (power upgrade - resetting PD negotiation)");
    // The rows show which fact wins when several apply. For powerOn on a PD device, safety comes
    // first, then the upgrade in modes 2 and 3, then the plain mode. Mode 3 with the upgrade gives
    // AT+PDMO1, AT+PDMO2, AT+HALF1, but with safety also set only AT+PDMO2 remains. Modes 0, -1
    // and 4 leave just the primary command.
    const Case cases[] = {
        // 1: a PD dongle pauses at the low PD level whatever the mode.
        {request(A::powerOff, true, true, 3, true), "AT+PIO20", {"AT+PDMO1"},
            "PowerOff: PD device → PIO20 + PDMO1 (TEST ORDER 1)", LogCategory::power, LogLevel::important},
        // 2: a plain dongle ignores the mode, safety and upgrade facts.
        {request(A::powerOff, false, true, 2, true), "AT+PIO20", {}, "PowerOff: Non-PD device → PIO20",
            LogCategory::control, LogLevel::debug},
        // 3: low power even without PD.
        {request(A::lowPower, false, false, 0, false), "AT+PDMO1", {},
            "LowPower: Buffered discharge → PDMO1 (desktop only)", LogCategory::power, LogLevel::important},
        {request(A::lowPower, true, true, 2, true), "AT+PDMO1", {},
            "LowPower: Buffered discharge → PDMO1 (desktop only)", LogCategory::power, LogLevel::important},
        // 4
        {request(A::powerOn, false, true, 2, true), "AT+PIO21", {}, "PowerOn: Non-PD device → PIO21",
            LogCategory::control, LogLevel::debug},
        // 5: safety wins over mode 1, no mode, and the upgrade.
        {request(A::powerOn, true, true, 1, false), "AT+PIO21", {"AT+PDMO2"},
            "PowerOn: Safety mode (battery <20%) → PDMO2 + PIO21", LogCategory::power, LogLevel::important},
        {request(A::powerOn, true, true, 0, false), "AT+PIO21", {"AT+PDMO2"},
            "PowerOn: Safety mode (battery <20%) → PDMO2 + PIO21", LogCategory::power, LogLevel::important},
        {request(A::powerOn, true, true, 3, true), "AT+PIO21", {"AT+PDMO2"},
            "PowerOn: Safety mode (battery <20%) → PDMO2 + PIO21", LogCategory::power, LogLevel::important},
        // 6, 7: the upgrade passes through level 1; the half-power command closes the list.
        {request(A::powerOn, true, false, 2, true), "AT+PIO21", {"AT+PDMO1", "AT+PDMO2", "AT+HALF0"}, nullptr,
            LogCategory::power, LogLevel::important},
        {request(A::powerOn, true, false, 3, true), "AT+PIO21", {"AT+PDMO1", "AT+PDMO2", "AT+HALF1"}, nullptr,
            LogCategory::power, LogLevel::important},
        // 8, 9
        {request(A::powerOn, true, false, 2, false), "AT+PIO21", {"AT+PDMO2", "AT+HALF0"},
            "PowerOn: PD Mode 2 → PIO21 + PDMO2 (always)", LogCategory::power, LogLevel::important},
        {request(A::powerOn, true, false, 3, false), "AT+PIO21", {"AT+PDMO2", "AT+HALF1"},
            "PowerOn: PD Mode 2 → PIO21 + PDMO2 (always)", LogCategory::power, LogLevel::important},
        // 10: the upgrade flag has no effect in mode 1.
        {request(A::powerOn, true, false, 1, true), "AT+PIO21", {"AT+PDMO1"}, "PowerOn: PD Mode 1 → PDMO1 + PIO21",
            LogCategory::power, LogLevel::debug},
        // 11: no known mode.
        {request(A::powerOn, true, false, 0, false), "AT+PIO21", {}, "PowerOn: Unknown mode → PIO21",
            LogCategory::control, LogLevel::debug},
        {request(A::powerOn, true, false, -1, true), "AT+PIO21", {}, "PowerOn: Unknown mode → PIO21",
            LogCategory::control, LogLevel::debug},
        {request(A::powerOn, true, false, 4, false), "AT+PIO21", {}, "PowerOn: Unknown mode → PIO21",
            LogCategory::control, LogLevel::debug},
    };
    int index = 0;
    for (const auto& c : cases) {
        // The trace shows a position from 0, not the number in the table's comments, since some
        // numbers cover several rows: trace 8 is the row marked 6.
        SCOPED_TRACE(index++);
        const auto t = translatePowerActionRow(c.request);
        EXPECT_EQ(t.primaryCommand, QLatin1String(c.primary));
        EXPECT_EQ(t.powerModeCommands, c.powerMode);
        // The log texts contain an arrow outside Latin-1, so they are read as UTF-8, unlike the
        // plain ASCII commands.
        EXPECT_EQ(t.logLine, c.logLine ? QString::fromUtf8(c.logLine) : upgradeLine);
        EXPECT_EQ(t.category, c.category);
        EXPECT_EQ(t.level, c.level);
        // Never the same command twice, and the primary is never one of the power-mode commands.
        QStringList unique = t.powerModeCommands;
        // removeDuplicates() edits the list in place and returns how many entries it took out,
        // hence the copy and the expected 0.
        EXPECT_EQ(unique.removeDuplicates(), 0);
        EXPECT_FALSE(t.powerModeCommands.contains(t.primaryCommand));
    }
}

} // namespace
} // namespace voltaro
