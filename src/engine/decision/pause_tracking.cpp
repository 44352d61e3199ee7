/*
 * Records whether the current pause is the PDMO1 kind and tells the dongle how long to stay off
 * before a scheduled top-up. updatePDMO1State takes the wanted state together with the command
 * chosen for it and keeps wasPausedWithPDMO1 in step. Whenever that flag goes from true to false
 * here, the unplug timer tied to the pause is dropped as well. The time-off part is separate and
 * reads only the selected record and the active scheduler.
 */
#include "common/voltaro_logger.h"
#include "engine/commands/dongle_command.h"
#include "engine/commands/power_command_support.h"
#include "engine/core/control_engine.h"
#include "engine/core/engine_process_state.h"
#include "engine/services/engine_ble_link.h"
#include "engine/services/engine_scheduler.h"

namespace voltaro {

// Which kind of pause is in force (output cut, or the low-power PD level with buffered discharge)
// and the scheduler's time-off for a cut pause.

void ControlEngine::updatePDMO1State(PowerState state, const QString& command)
{
    // Waiting for a change counts as a pause here, just like discharging.
    if (state == PowerState::waitingForChange || state == PowerState::discharging) {
        if (command == dongle::kPDMO1) {
            // The flag is still false only on entry to this pause, so repeated PDMO1 commands
            // neither log again nor queue another callback. The callback after three seconds only
            // writes a log line; no state depends on it.
            if (!wasPausedWithPDMO1.get()) {
                VoltaroLogger::debug("Setting wasPausedWithPDMO1 = true (Pausing with PDMO1)", LogCategory::power);
                MainQueue::after(
                    3.0, [] { VoltaroLogger::verbose("PDMO1 transition grace period ended", LogCategory::power); });
            }
            wasPausedWithPDMO1 = true;
            return;
        }
        if (wasPausedWithPDMO1.get()) {
            VoltaroLogger::debug(
                "Exiting PDMO1 pause state (non-PDMO1 pause with " + command + "). Invalidating unplug timer.",
                LogCategory::power);
            // The timer belongs to the PDMO1 pause. Left running, it could fire during a pause of
            // another kind.
            invalidateUnplugDuringPDMO1PauseTimer();
            wasPausedWithPDMO1 = false;
        }
        return;
    }

    // Only these two commands count as proof that charging has taken over. With any other command,
    // such as PDMO1 sent while charging is wanted, the flag keeps its value.
    if (command == dongle::kPIO21 || command == dongle::kPDMO2) {
        if (wasPausedWithPDMO1.get()) {
            VoltaroLogger::debug(
                "Exiting PDMO1 pause state (charging with " + command + "). Invalidating unplug timer.",
                LogCategory::power);
            invalidateUnplugDuringPDMO1PauseTimer();
        }
        wasPausedWithPDMO1 = false;
        return;
    }
    VoltaroLogger::debug("Desired state is charging but command is " + command + ", keeping wasPausedWithPDMO1 = "
            + (wasPausedWithPDMO1.get() ? QStringLiteral("true") : QStringLiteral("false")),
        LogCategory::power);
}

// Can be called with no timer set. The pointer is cleared too, so a later null check tells whether
// a timer exists.
void ControlEngine::invalidateUnplugDuringPDMO1PauseTimer()
{
    if (unplugDuringPDMO1PauseTimer)
        unplugDuringPDMO1PauseTimer->invalidate();
    unplugDuringPDMO1PauseTimer.reset();
}

// Rounds down to whole minutes: 5400 gives "1h 30m", 3600 gives "1h 0m" and 59 gives "0m".
QString timeOffDurationText(int seconds)
{
    const int minutes = (seconds % 3600) / 60;
    if (seconds >= 3600)
        return QString::number(seconds / 3600) + "h " + QString::number(minutes) + "m";
    return QString::number(minutes) + "m";
}

void ControlEngine::sendTMOFIfSchedulerActive(ChargeActionOrigin origin)
{
    const SettingsStruct* record = power_command::selectedRecord(currentSelectedDevice);
    const auto activeScheduler = EngineProcessState::shared().activeChargingScheduler;
    if (!record || !record->chargingSchedulerEnabled || !activeScheduler)
        return;

    // Zero or less means there is no start ahead to wait for, so no time-off is sent.
    const int seconds = activeScheduler->secondsUntilTopUpStart();
    if (seconds <= 0) {
        VoltaroLogger::debug("Scheduler enabled but no upcoming charge time - skipping TMOF", LogCategory::scheduler);
        return;
    }
    const QString command = dongle::command(u"TMOF", QString::number(seconds));
    ble->enqueueMessage(command, false);
    VoltaroLogger::important("📅 Scheduler: Sent " + command + " - Voltaro will stay off for "
            + timeOffDurationText(seconds) + " until next scheduled charge (" + chargeActionOriginName(origin) + ")",
        LogCategory::scheduler);
}

} // namespace voltaro
