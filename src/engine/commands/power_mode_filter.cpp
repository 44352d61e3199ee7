/*
 * Decides which commands of a power-mode list may go out, using only its arguments and changing
 * nothing but the log. The engine's send path narrows the whole list by capability, asks the pause
 * rule about each command left, and only then takes the split index, which therefore refers to the
 * filtered list and not to the one the caller passed in.
 */
#include "engine/commands/power_mode_filter.h"

#include "common/voltaro_logger.h"
#include "engine/commands/dongle_command.h"

namespace voltaro {

QStringList filterPowerModeCommandsForCapability(const QStringList& commands, bool deviceHasPDCapability)
{
    if (deviceHasPDCapability)
        return commands;
    QStringList kept;
    for (const QString& command : commands) {
        if (command.startsWith(QLatin1String("AT+PDMO"))) {
            VoltaroLogger::important(
                "Filtered " + command + " from sendPowerModeCommands: device has no PD capability", LogCategory::power);
            continue;
        }
        kept.append(command);
    }
    return kept;
}

bool powerModeCommandAllowedDuringPause(const QString& command, std::optional<bool> bufferedDischargeSetting)
{
    if (command == dongle::kPDMO2) {
        VoltaroLogger::important("Filtered out PDMO2 from sendPowerModeCommands: pausing charging", LogCategory::power);
        return false;
    }
    if (command == dongle::kPIO21) {
        VoltaroLogger::important("Filtered out PIO21 from sendPowerModeCommands: pausing charging", LogCategory::power);
        return false;
    }
    if (command == dongle::kPDMO1) {
        // Reads the stored setting on purpose, not the port-aware effective value: the pause rule
        // follows what the user chose.
        if (!bufferedDischargeSetting.has_value() || *bufferedDischargeSetting)
            return true;
        VoltaroLogger::important(
            "Filtered out PDMO1 from sendPowerModeCommands: buffered discharge disabled", LogCategory::power);
        return false;
    }
    // The tests above compare whole commands, so whatever is not exactly one of those three
    // passes.
    return true;
}

std::optional<qsizetype> powerModeUpgradeSplitIndex(const QStringList& commands)
{
    if (commands.size() < 2 || !commands.contains(dongle::kPDMO1) || !commands.contains(dongle::kPDMO2))
        return std::nullopt;
    // For a half-power command followed by PDMO1 and PDMO2 this gives 1.
    return commands.indexOf(dongle::kPDMO1);
}

} // namespace voltaro
