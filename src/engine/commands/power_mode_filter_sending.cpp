/*
 * Turns the power-mode commands of a decision into queued messages for the dongle. A list that
 * survives the filters and the debounce either goes out whole, or starts with PDMO1 alone while a
 * main-queue callback hands the rest to a second method, which checks the engine's state afresh.
 * The last command and its time, kept on the engine, are what the next call's debounce compares
 * against.
 */
#include "common/voltaro_logger.h"
#include "engine/commands/dongle_command.h"
#include "engine/commands/power_command_support.h"
#include "engine/commands/power_mode_filter.h"
#include "engine/core/control_engine.h"
#include "engine/services/engine_ble_link.h"

namespace voltaro {

// The power-mode commands of a charge decision: filtered by capability and by the pause being
// commanded, debounced against the last send unless a PD level 2 upgrade is forced, and split when
// the list goes from PD level 1 to level 2 so the supply renegotiates before the rest follows.

bool ControlEngine::keepPowerModeCommandDuringPause(const QString& command)
{
    const SettingsStruct* record = power_command::selectedRecord(currentSelectedDevice);
    return powerModeCommandAllowedDuringPause(
        command, record ? std::optional<bool>(record->bufferedDischargeWhilePaused) : std::nullopt);
}

void ControlEngine::sendPowerModeCommands(
    const QStringList& commands, Date now, std::optional<PowerState> expectedState)
{
    if (commands.isEmpty())
        return;
    QStringList list = filterPowerModeCommandsForCapability(commands, deviceHasPDCapability());
    if (list.isEmpty())
        return;

    // The caller's state wins over the engine's temporary one; with neither set, the comparison is
    // false and the pause filter is skipped.
    const std::optional<PowerState> expected = expectedState ? expectedState : expectedTemporaryPowerState;
    if (expected == PowerState::discharging) {
        QStringList kept;
        for (const QString& command : list) {
            if (keepPowerModeCommandDuringPause(command))
                kept.append(command);
        }
        list = kept;
        if (list.isEmpty()) {
            VoltaroLogger::debug("All power mode commands filtered out during pause", LogCategory::power);
            return;
        }
    }

    // Stamped before the debounce, so a batch skipped there still counts here, while a list the
    // filters emptied does not.
    lastPowerModeCommandTime = now.timeIntervalSince1970();
    resetPostSwitchState();
    const double elapsed = now.timeIntervalSince(lastCommandTime);

    bool forced = false;
    // The flag stays set until a list that holds PDMO2 comes along.
    if (needsForceResendPDMO2 && list.contains(dongle::kPDMO2)) {
        VoltaroLogger::important(
            "Force-sending PDMO2 to upgrade from PDMO1 (bypassing debouncing)", LogCategory::power);
        needsForceResendPDMO2 = false;
        forced = true;
    }
    // One match holds back the whole list: with the default 1.0 s, PDMO2 sent at 0 s blocks a list
    // containing it at 0.4 s, but not at 1.0 s.
    if (!forced && list.contains(lastSentCommand.get()) && elapsed < commandDebounceInterval) {
        VoltaroLogger::verbose("Skipping power mode commands - sent recently", LogCategory::power);
        return;
    }

    if (const std::optional<qsizetype> split = powerModeUpgradeSplitIndex(list)) {
        ble->enqueueMessage(list[*split], false);
        VoltaroLogger::important("Sent PDMO1 to reset negotiation - will wait 1s before PDMO2", LogCategory::power);
        // A weak pointer, so the pending callback neither keeps a released engine alive nor runs
        // on it.
        std::weak_ptr<ControlEngine> weak = weak_from_this();
        const qsizetype sentIndex = *split;
        MainQueue::after(kUpgradeSequenceDelay, [weak, list, sentIndex] {
            if (const auto engine = weak.lock())
                engine->sendUpgradeSequenceCommands(list, sentIndex);
        });
    } else {
        for (const QString& command : list) {
            ble->enqueueMessage(command, false);
            VoltaroLogger::debug(
                "Enqueued power mode command: " + command + (forced ? QStringLiteral(" (forced)") : QString()),
                LogCategory::power);
            power_command::noteSelfCommandedPowerOn(*this, command, QStringLiteral("sendPowerModeCommands"));
        }
    }
    // Recorded at once, also when the tail of a split list only goes out later.
    lastSentCommand = list.last();
    lastCommandTime = now;
}

void ControlEngine::sendUpgradeSequenceCommands(const QStringList& commands, qsizetype sentIndex)
{
    // A stop or pause may have come during the delay; sending the rest then could bring power
    // back.
    if (!controlEngineRunning.get() || chargingIntentionallyPaused.get())
        return;
    // Commands that stood before PDMO1 go out here too, so a half-power command, PDMO1, PDMO2 are
    // sent as PDMO1, half-power command, PDMO2.
    for (qsizetype i = 0; i < commands.size(); ++i) {
        if (i == sentIndex)
            continue;
        ble->enqueueMessage(commands[i], false);
        VoltaroLogger::important("Sent " + commands[i] + " after 1s delay (upgrade sequence)", LogCategory::power);
        power_command::noteSelfCommandedPowerOn(
            *this, commands[i], QStringLiteral("sendPowerModeCommands_upgradeSequence"));
    }
}

} // namespace voltaro
