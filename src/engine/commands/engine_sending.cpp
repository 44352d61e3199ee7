/*
 * Sends a charging command plan to the dongle. sendCommandsIfNeeded turns the plan away in
 * hardware mode or while a sleep's plan must be kept, works out the power state it should lead to,
 * and then takes one of five send paths: three for laptop dongles, one with the PD level first,
 * one with the primary first. Failsafe and auxiliary commands, the dongle timer and the trickle
 * check follow. The last command and its time are recorded here only once the link took the
 * command, because the repeat checks of later calls rely on them.
 */
#include "common/voltaro_logger.h"
#include "engine/commands/dongle_command.h"
#include "engine/core/control_engine.h"
#include "engine/core/engine_process_state.h"
#include "engine/services/engine_ble_link.h"
#include "engine/services/engine_commands_services.h"
#include "platform/format/text_format.h"
#include "platform/runtime/main_queue.h"

namespace voltaro {

namespace {

// Wait between a PDMO2 that ends a PDMO1 pause and the reset of the power watchdog's cooldown.
constexpr double kUpgradeVerificationDelay = 5.0;

// Matches a part of the text, so PIO20 and PIO21 both count.
bool isPIOCommand(const QString& command)
{
    return command.contains(QLatin1String("PIO2"));
}

// False for an empty list. The part "PDMO" finds PDMO1 as well as PDMO2.
bool anyContains(const QStringList& commands, QLatin1String part)
{
    return std::any_of(commands.begin(), commands.end(), [&](const QString& c) { return c.contains(part); });
}

} // namespace

// An empty finalCommand means the plan has no primary command. The caller's `now` serves both to
// measure the debounce interval and as the recorded send time, so all commands of one call are
// judged against the same moment.
void ControlEngine::sendCommandsIfNeeded(const ChargingCommandPlan& commands, Date now, ChargeActionOrigin origin)
{
    EngineProcessState& process = EngineProcessState::shared();
    // Leaves before anything is recorded, so the expected state stays as it was; failsafe and
    // auxiliary commands are dropped too.
    if (process.hardwareModeActive) {
        VoltaroLogger::debug(
            QStringLiteral("Hardware mode active - skipping command transmission"), LogCategory::control);
        return;
    }

    // On the way to sleep the dongle keeps the sleep's plan: an output command now would end its
    // timer (on a dongle that ends one on an output command) and hold the sleep to send it again.
    if (dongleTimer.sleepPlan && process.systemSleepPending
        && (!commands.finalCommand.isEmpty() || !commands.powerModeCommands.isEmpty())) {
        // A plan with only failsafe or auxiliary commands does not get here and is still sent.
        VoltaroLogger::debug(QStringLiteral("Sleep's plan armed - holding %1 until the wake")
                                 .arg((QStringList {commands.finalCommand} + commands.powerModeCommands).join(' ')),
            LogCategory::control);
        return;
    }

    const QString& primary = commands.finalCommand;
    const QStringList& powerMode = commands.powerModeCommands;
    const QString originText = chargeActionOriginText(origin);
    CommandLayerServices& services = CommandLayerServices::shared();
    // Read at the start because the upgrade check at the end asks whether the pause held before
    // this call made its own updates.
    const bool wasPausedAtStart = wasPausedWithPDMO1.get();

    // The order of these tests decides. PIO21 with PDMO1 is charging, because the output command
    // is looked at first; PIO20 with PDMO1 is discharging; PDMO1 alone, as primary or in the list,
    // is waitingForChange. PDMO2 in the list stands ahead of PIO20. An empty plan keeps the last
    // commanded state.
    PowerState expected = process.lastCommandedPowerState;
    if (primary == dongle::kPIO21)
        expected = PowerState::charging;
    else if (powerMode.contains(dongle::kPDMO2))
        expected = PowerState::charging;
    else if (primary == dongle::kPIO20)
        expected = PowerState::discharging;
    else if (primary == dongle::kPDMO1)
        expected = PowerState::waitingForChange;
    else if (powerMode.contains(dongle::kPDMO1))
        expected = PowerState::waitingForChange;
    else if (!primary.isEmpty())
        expected = PowerState::discharging;

    const bool laptop = isLaptopDongle();
    const bool ramp = laptop && expected == PowerState::charging && powerMode.contains(dongle::kPDMO2);
    // The list must be exactly PDMO1: PIO21 with {PDMO1} is a basic resume, while PIO21 with
    // {PDMO2, HALF0} is a ramp. A plan that fits both a buffered hold and a ramp is sent as the
    // hold, which is tested first below.
    const bool basicResume = laptop && primary == dongle::kPIO21 && powerMode == QStringList {dongle::kPDMO1};
    const bool bufferedHold = laptop && primary == dongle::kPDMO1 && chargingIntentionallyPaused.get();

    // The expectation is set before any command is handed on, and it stands even if the link then
    // takes none.
    if (!basicResume && (!primary.isEmpty() || !powerMode.isEmpty()))
        updateExpectedPowerState(expected, primary, powerMode);
    if (primary == dongle::kPIO20)
        sendTMOFIfSchedulerActive(origin); // its time-off stands ahead of this batch

    // Time since the last recorded command, whichever that was. It is taken once, so a command
    // recorded further down does not change it for the failsafe check.
    const double elapsed = now.timeIntervalSince(lastCommandTime);
    const bool hasPDMO = anyContains(powerMode, QLatin1String("PDMO"));
    // A retried cut is critical: it is written directly instead of queued, and the repeat checks
    // do not hold it back.
    const bool critical = origin == ChargeActionOrigin::powerStateRetry && primary.contains(QLatin1String("PIO20"));
    // An output command is a repeat when the same one is on its way, or was the last one written,
    // and the other is not on its way: a queued command may still be dropped (a cut or resume that
    // follows within the second), and what counts is what reaches the dongle.
    const auto repeatsLastOutput = [&](const QString& command) {
        // Past the debounce interval nothing is a repeat, not even a command that is still queued.
        if (elapsed >= commandDebounceInterval)
            return false;
        // A cut may travel as the command that arms the off-timer instead of a plain PIO20, so it
        // has its own query.
        const auto onItsWay
            = [&](const QString& c) { return c == dongle::kPIO20 ? outputOffOnItsWay() : ble->hasMessageOnItsWay(c); };
        // The opposite command would undo the last one written. With PIO20 written and PIO21 still
        // queued, a new PIO20 has to go out, or the output would end up on.
        if (onItsWay(QString(command == dongle::kPIO20 ? dongle::kPIO21 : dongle::kPIO20)))
            return false;
        if (onItsWay(command))
            return true;
        // The generation ties the write to its connection: after a reconnect the same command is
        // not taken for a repeat on the strength of an older write.
        return lastWrittenPIOCommand && lastWrittenPIOCommand->generation == ble->connectionGeneration()
            && lastWrittenPIOCommand->command == command;
    };

    // Only a command the link actually took counts as sent: with no sender nothing went out, so a
    // repeat must not be skipped as redundant.
    const auto enqueue = [this](const QString& command, std::function<void(const QString&)> written = {}) {
        if (!ble->hasMessageSender())
            return false;
        if (written)
            ble->enqueueGuardedMessages({command}, {}, std::move(written));
        else
            ble->enqueueMessage(command, false);
        return true;
    };
    const auto writeDirect = [this](const QString& command) {
        // The direct path goes round the queue, so it asks for a connected peripheral and not for
        // a message sender.
        if (!ble->isPeripheralConnected())
            return false;
        ble->writeValue(command);
        return true;
    };
    const auto recordSend = [this, now](const QString& command) {
        // These two belong together: the repeat checks read the command and its age as a pair.
        lastSentCommand = command;
        lastCommandTime = now;
    };
    // Follow-up to an output command the link has taken. The stale plug confirmation is cancelled
    // while lastSentPIOCommand still holds the previous command. Monitoring that is already
    // running is stopped before the new one starts, so the old expectation does not judge the new
    // output state.
    const auto pioFollowUp = [this, &services](const QString& command, const QString& followUpOrigin) {
        services.cancelStalePlugConfirmation(*this, command, followUpOrigin);
        lastSentPIOCommand = command;
        services.noteSelfCommandedPowerOn(*this, command, followUpOrigin);
        const bool off = command == dongle::kPIO20;
        if (!off && command != dongle::kPIO21)
            return;
        const QString name = off ? QStringLiteral("PIO20") : QStringLiteral("PIO21");
        if (isVoltageMonitoringActive) {
            VoltaroLogger::important(name + " sent - stopping existing monitoring to start " + name + " outcome check",
                LogCategory::voltage);
            stopPowerOutcomeMonitoring();
        }
        VoltaroLogger::important(off ? QStringLiteral("PIO20 sent - starting power outcome monitoring")
                                     : QStringLiteral("PIO21 sent - starting power outcome monitoring (expected >4V)"),
            LogCategory::voltage);
        services.startPowerOutcomeMonitoring(*this, off ? PowerCmd::pio20 : PowerCmd::pio21);
        // The post-pause voltage check belongs to a cut, so switching the output on withdraws it.
        if (off)
            services.startPostPauseVoltageCheck(*this);
        else
            services.cancelPostPauseVoltageCheck(*this);
    };

    // A pause's cut is its off-timer's arming where the dongle takes one (a cut skipped as a repeat
    // writes nothing): `hand` hands on the command that switches the output off.
    const bool cutWithTimer = primary == dongle::kPIO20 && !bufferedHold && !basicResume && !ramp;
    // When there is no cut to time, `hand` gets the primary as it stands with an empty callback;
    // PIO21 goes this way. The result tells whether the command was taken.
    const auto handOutputOff
        = [&](const OutputOffWriter& hand) { return cutWithTimer ? writeCut(critical, hand) : hand(primary, {}); };
    const auto enqueueOutputOff = [&](const QString& command, std::function<void(const QString&)> written) {
        return enqueue(command, written);
    };
    const auto writeOutputOffDirect
        = [&](const QString& command, const std::function<void(const QString&)>&) { return writeDirect(command); };

    // The first case that fits takes the primary and the power-mode list. The three laptop cases
    // leave the sending to the services and call neither recordSend nor pioFollowUp here.
    if (bufferedHold) {
        services.selectDesktopBasicPowerMode(*this, powerMode.contains(dongle::kPIO21), now);
    } else if (basicResume) {
        services.resumeDesktopOutput(*this, commands.failsafeCommands, now, originText);
    } else if (ramp) {
        services.startDesktopPDRamp(*this);
        services.sendDesktopPDRampCommands(*this, commands.failsafeCommands);
    } else if (hasPDMO && isPIOCommand(primary)) {
        // PD level first, then the output.
        sendPowerModeCommands(powerMode, now, std::nullopt);
        QString suffix;
        bool handed = false;
        bool skipped = false;
        // Tested before the repeat check, so a retried cut goes out even right after an identical
        // one.
        if (critical) {
            VoltaroLogger::debug(
                "CRITICAL STOP - Direct sending " + primary + " to bypass queue", LogCategory::control);
            handed = handOutputOff(writeOutputOffDirect);
            suffix = QStringLiteral(" (retry force, direct)");
        } else if (repeatsLastOutput(primary)) {
            VoltaroLogger::debug(
                "Skipping redundant PIO command " + primary + " (last sent " + swiftDescription(elapsed) + "s ago)",
                LogCategory::control);
            skipped = true;
        } else {
            handed = handOutputOff(enqueueOutputOff);
        }
        if (!skipped) {
            VoltaroLogger::debug("Enqueued PIO command after PDMO1: " + primary + suffix, LogCategory::control);
            // A command that was not taken starts no outcome check and is not recorded as sent.
            if (handed) {
                pioFollowUp(primary, QStringLiteral("sendCommandsIfNeeded_pdmoFirst"));
                recordSend(primary);
            }
        }
    } else {
        // Primary first, then the power-mode list.
        if (!primary.isEmpty()) {
            const bool isPIO = isPIOCommand(primary);
            // Output commands are judged by what is on its way or written, other commands by the
            // last recorded one. A second PDMO1 within the interval is skipped, but not when a
            // TMON was recorded in between.
            const bool repeat = isPIO ? repeatsLastOutput(primary)
                                      : lastSentCommand.get() == primary && elapsed < commandDebounceInterval;
            if (!critical && repeat) {
                VoltaroLogger::debug(
                    "Skipping redundant command " + primary + " (last sent " + swiftDescription(elapsed) + "s ago)",
                    LogCategory::control);
            } else {
                bool handed = false;
                // A laptop cut made because the target charge is reached, with buffered discharge
                // while paused switched off. It goes through its own service unless a fleet stop
                // is active, in which case it is queued like any other cut.
                const bool chargeLimitCut = laptop && primary.contains(QLatin1String("PIO20"))
                    && lastPowerChangeReason.get() == PowerChangeReason::targetSocReached
                    && !bufferedDischargeWhilePausedEnabled();
                if (chargeLimitCut && !critical) {
                    if (services.isFleetStopActive(*this)) {
                        handed = handOutputOff(enqueueOutputOff);
                    } else {
                        handed
                            = handOutputOff([&](const QString& command, std::function<void(const QString&)> written) {
                                  services.sendDesktopChargeLimitCut(*this, command, std::move(written));
                                  // As in enqueue, having a message sender is what counts as
                                  // taken.
                                  return ble->hasMessageSender();
                              });
                    }
                } else if (critical) {
                    // The direct write does not pass through sendDesktopChargeLimitCut, so the cut
                    // is marked as pending here, ahead of the write.
                    if (chargeLimitCut && !services.isFleetStopActive(*this))
                        services.markDesktopChargeLimitCutPending(*this);
                    VoltaroLogger::essential(
                        "CRITICAL STOP - Direct sending " + primary + " to bypass queue", LogCategory::control);
                    handed = handOutputOff(writeOutputOffDirect);
                } else {
                    handed = handOutputOff(enqueueOutputOff);
                }
                const QString suffix = critical ? QStringLiteral(" (retry force, direct)") : QString();
                VoltaroLogger::debug("Enqueued primary command: " + primary + suffix, LogCategory::control);
                if (handed) {
                    // Other primaries, such as PDMO1, do not switch the output and therefore get
                    // no outcome monitoring.
                    if (isPIO)
                        pioFollowUp(primary, QStringLiteral("sendCommandsIfNeeded_pioFirst"));
                    else
                        services.noteSelfCommandedPowerOn(
                            *this, primary, QStringLiteral("sendCommandsIfNeeded_pioFirst"));
                    recordSend(primary);
                }
            }
        }
        sendPowerModeCommands(powerMode, now, std::nullopt);
        // pioFollowUp handles the primary only, so a PIO20 inside the power-mode list has its
        // monitoring and voltage check started here.
        if (powerMode.contains(dongle::kPIO20)) {
            if (isVoltageMonitoringActive) {
                VoltaroLogger::important(
                    QStringLiteral(
                        "PIO20 (in powerMode) sent - stopping existing monitoring to start PIO20 outcome check"),
                    LogCategory::voltage);
                stopPowerOutcomeMonitoring();
            }
            VoltaroLogger::important(
                QStringLiteral("PIO20 sent via powerMode - starting power outcome monitoring"), LogCategory::voltage);
            services.startPowerOutcomeMonitoring(*this, PowerCmd::pio20);
            services.startPostPauseVoltageCheck(*this);
        }
    }

    // Fail-safe commands: a repeat of the same TMON within the debounce interval skips the list.
    if (!basicResume && !ramp && !commands.failsafeCommands.isEmpty()) {
        // The first command with TMON in it stands for the whole list in the repeat check.
        QString tmon;
        for (const QString& command : commands.failsafeCommands) {
            if (command.contains(QLatin1String("TMON"))) {
                tmon = command;
                break;
            }
        }
        // A primary recorded earlier in this call has already replaced lastSentCommand, so the
        // list then goes out even if the same TMON was sent a moment ago.
        if (!(lastSentCommand.get() == tmon && elapsed < commandDebounceInterval)) {
            bool handed = true;
            for (const QString& command : commands.failsafeCommands) {
                // enqueue stands first in the expression, so the remaining commands are still
                // tried after one was refused.
                handed = enqueue(command) && handed;
                VoltaroLogger::important("Enqueued failsafe command: " + command, LogCategory::control);
            }
            // One refused command leaves the TMON unrecorded, so the next call does not skip the
            // list because of this attempt.
            if (!tmon.isEmpty() && handed)
                recordSend(tmon);
        }
    }

    // Reached from each of the send paths; these commands go out in plan order and without a
    // repeat check.
    for (const QString& command : commands.auxiliaryCommands) {
        enqueue(command);
        VoltaroLogger::debug("Enqueued auxiliary command: " + command, LogCategory::control);
        if (command.contains(QLatin1String("FET20"))) {
            fet2IsOn = false;
            VoltaroLogger::debug(QStringLiteral("FET2 turned OFF due to auxiliary command"), LogCategory::power);
        }
    }

    // Books the cut's off-timer (written with it) as held, or arms it now where it could not go with
    // it.
    if (primary == dongle::kPIO20 && chargingIntentionallyPaused.get())
        refreshDongleTimerPlan();

    // PIO20 together with AAUT1 is a pause that should leave the host some current, and the check
    // looks whether it does. A plan without a primary leaves a pending check alone.
    if (primary == dongle::kPIO20 && commands.auxiliaryCommands.contains(dongle::kAAUT1))
        schedulePassthroughTrickleCheck();
    else if (!primary.isEmpty())
        ++passthroughTrickleVerifyGeneration; // cancels a pending trickle check

    if (powerMode.contains(dongle::kPDMO2) && wasPausedAtStart) {
        VoltaroLogger::debug(
            QStringLiteral("Scheduled immediate power verification after PDMO1→PDMO2 upgrade"), LogCategory::power);
        // The queued callback must not keep the engine alive; if the engine is gone when the delay
        // ends, nothing happens.
        std::weak_ptr<ControlEngine> weak = weak_from_this();
        MainQueue::after(kUpgradeVerificationDelay, [weak] {
            if (auto self = weak.lock())
                self->clearPowerWatchdogCooldownAfterUpgrade();
        });
    }
}

// Without a last resend time the watchdog has no cooldown left to wait out, so it can act on the
// power seen after the upgrade.
void ControlEngine::clearPowerWatchdogCooldownAfterUpgrade()
{
    powerWatchdogLastResendTime = std::nullopt;
    VoltaroLogger::debug(
        QStringLiteral("Power watchdog cooldown cleared for PDMO1→PDMO2 verification"), LogCategory::power);
}

// Records what a plan should bring about. The temporary expectation changes only when there is a
// primary command; the PDMO1 state and the process-wide commanded state are updated in either
// case. The latter is where the next sendCommandsIfNeeded starts its own deduction.
void ControlEngine::updateExpectedPowerState(
    PowerState state, const QString& finalCommand, const QStringList& powerModeCommands)
{
    const bool bdm = bufferedDischargeWhilePausedEnabled();
    if (!finalCommand.isEmpty()) {
        expectedTemporaryPowerState = state;
        VoltaroLogger::debug(
            "Setting expectedTemporaryPowerState to " + powerStateName(state) + " for command " + finalCommand,
            LogCategory::control);
    }
    // PDMO2 in the list takes precedence over the primary: for PIO21 with {PDMO2, HALF0} the value
    // passed on is PDMO2.
    updatePDMO1State(state, powerModeCommands.contains(dongle::kPDMO2) ? QString(dongle::kPDMO2) : finalCommand);
    PowerState& commanded = EngineProcessState::shared().lastCommandedPowerState;
    switch (state) {
    case PowerState::charging:
        commanded = PowerState::charging;
        break;
    case PowerState::waitingForChange:
        // waitingForChange itself is not stored as the commanded state: a PDMO1 pause counts as
        // charging with buffered discharge enabled and as discharging without it.
        commanded = bdm ? PowerState::charging : PowerState::discharging;
        break;
    case PowerState::discharging:
        commanded = PowerState::discharging;
        break;
    }
}

} // namespace voltaro
