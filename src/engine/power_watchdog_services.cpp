/*
 * Turns a power mode into the ordered commands for the dongle and hands out the services object
 * the watchdogs call.
 */
#include "engine/power_watchdog_services.h"

#include "engine/control_engine.h"
#include "engine/dongle_command.h"
#include "engine/power_command_support.h"
#include "platform/runtime/app_context.h"

namespace voltaro {

QStringList PowerWatchdogServices::powerModeCommands(ControlEngine& engine, PowerMode mode, bool active)
{
    // Without usable USB-PD power the mode is not looked at.
    if (!active)
        return {dongle::kHALF0};
    const SettingsStruct* record = power_command::selectedRecord(engine.currentSelectedDevice);
    // A half-power-only record overrides the mode: even basic then yields PDMO2, HALF1. Without a
    // record, the mode alone decides.
    if ((record && record->halfPowerModeOnly) || mode == PowerMode::halfPD)
        return {dongle::kPDMO2, dongle::kHALF1};
    if (mode == PowerMode::basic)
        return {dongle::kHALF0, dongle::kPDMO1};
    return {dongle::kHALF0, dongle::kPDMO2};
}

void PowerWatchdogServices::startPhysicalUnplugVerification(ControlEngine&) { }

PowerWatchdogServices& PowerWatchdogServices::shared()
{
    if (auto* installed = AppContext::current().find<PowerWatchdogServices>())
        return *installed;
    // Looked up on every call, so services registered later replace this fallback.
    static PowerWatchdogServices defaults;
    return defaults;
}

} // namespace voltaro
