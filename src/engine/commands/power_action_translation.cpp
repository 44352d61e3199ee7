/*
 * Maps a power action request to its primary command, power-mode list and log entry, from the
 * request alone; it sends and stores nothing. The first test that fits returns, so the order of
 * the tests is their priority.
 */
#include "engine/commands/power_action_translation.h"

#include "engine/commands/dongle_command.h"

namespace voltaro {

namespace {

PowerActionTranslation row(
    QString primary, QStringList powerMode, const char* logLine, LogCategory category, LogLevel level)
{
    // The log texts contain arrows, which are not ASCII, so they are decoded as UTF-8.
    return {std::move(primary), std::move(powerMode), QString::fromUtf8(logLine), category, level};
}

} // namespace

PowerActionTranslation translatePowerActionRow(const PowerActionRequest& request)
{
    using namespace dongle;
    switch (request.action) {
    case PowerAction::powerOff:
        // A paused PD dongle always sits at the low PD level, whatever the mode.
        if (request.isPDDevice)
            return row(kPIO20, {kPDMO1}, "PowerOff: PD device → PIO20 + PDMO1 (TEST ORDER 1)", LogCategory::power,
                LogLevel::important);
        return row(kPIO20, {}, "PowerOff: Non-PD device → PIO20", LogCategory::control, LogLevel::debug);
    // PDMO1 is the primary here and no output command goes with it, so the output is not switched.
    case PowerAction::lowPower:
        return row(
            kPDMO1, {}, "LowPower: Buffered discharge → PDMO1 (desktop only)", LogCategory::power, LogLevel::important);
    case PowerAction::powerOn:
        break;
    }

    if (!request.isPDDevice)
        return row(kPIO21, {}, "PowerOn: Non-PD device → PIO21", LogCategory::control, LogLevel::debug);
    // Low-battery safety wins over every mode and over the upgrade.
    if (request.safetyMode())
        return row(kPIO21, {kPDMO2}, "PowerOn: Safety mode (battery <20%) → PDMO2 + PIO21", LogCategory::power,
            LogLevel::important);
    // The two modes differ only in the HALF command. Mode 3 with a power upgrade gives PIO21 with
    // {PDMO1, PDMO2, HALF1}; mode 2 without one gives PIO21 with {PDMO2, HALF0}.
    if (request.powerMode == 2 || request.powerMode == 3) {
        const QString half = request.powerMode == 3 ? QString(kHALF1) : QString(kHALF0);
        // Dropping to level 1 before level 2 makes the supply renegotiate.
        if (request.needsPowerUpgrade())
            return row(kPIO21, {kPDMO1, kPDMO2, half},
                "PowerOn: PD Mode 2 → PDMO1 + PDMO2 + PIO21 (power upgrade - resetting PD negotiation)",
                LogCategory::power, LogLevel::important);
        return row(kPIO21, {kPDMO2, half}, "PowerOn: PD Mode 2 → PIO21 + PDMO2 (always)", LogCategory::power,
            LogLevel::important);
    }
    if (request.powerMode == 1)
        return row(kPIO21, {kPDMO1}, "PowerOn: PD Mode 1 → PDMO1 + PIO21", LogCategory::power, LogLevel::debug);
    // For other mode values the output is switched on and no PD level is requested.
    return row(kPIO21, {}, "PowerOn: Unknown mode → PIO21", LogCategory::control, LogLevel::debug);
}

} // namespace voltaro
