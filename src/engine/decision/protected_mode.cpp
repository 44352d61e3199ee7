/*
 * Filters one-off power commands before they reach the BLE link, so that a fallback or recovery
 * cannot undo a pause or send PD commands to a dongle without PD. sendProtectedModeCommand checks
 * capability first, then the pause rules, then the laptop ramp. Only a command that passes all of
 * these touches the transition timer and the expected power state, and is then sent. A suppressed
 * command therefore leaves that state as it was.
 */
#include "common/global_helpers.h"
#include "common/voltaro_logger.h"
#include "engine/commands/dongle_command.h"
#include "engine/commands/power_command_support.h"
#include "engine/core/control_engine.h"
#include "engine/services/engine_ble_link.h"
#include "engine/services/engine_commands_services.h"
#include "platform/format/text_format.h"

namespace voltaro {

// One-off PDMO and PIO commands from outside the charge decision (fallback to basic, voltage safe
// mode, outcome failures, hardware limiter switch-off) pass these rules instead of the planning and
// debounce of the send path.

bool ControlEngine::deviceHasPDCapability() const
{
    // Any one of three sources is enough: the live capability bits, the flag stored in the
    // selected record, or the dongle being the laptop type. The stored flag can answer yes while
    // the live bit is not set.
    if (deviceCapabilities() & dongle::capability::powerDelivery)
        return true;
    if (const SettingsStruct* record = power_command::selectedRecord(currentSelectedDevice);
        record && record->hasPowerDeliveryCapability)
        return true;
    return isLaptopDongle();
}

void ControlEngine::sendProtectedModeCommand(
    const QString& command, const QString& origin, std::optional<PowerState> expectedState)
{
    VoltaroLogger::important(
        "Sending protected mode command: " + command + " from origin: " + origin, LogCategory::control);

    const bool isPDMOCommand = command.startsWith(QLatin1String("AT+PDMO"));
    // Only commands with the PDMO prefix need PD capability; PIO commands pass on any dongle.
    if (isPDMOCommand && !deviceHasPDCapability()) {
        VoltaroLogger::important(
            "Suppressed " + command + ": device has no PD capability (origin: " + origin + ")", LogCategory::power);
        return;
    }

    // The pause rules apply only when the caller states that it expects discharging. With no
    // expected state, or with waitingForChange, PDMO2 and PIO21 go on to the steps below.
    if (expectedState == PowerState::discharging) {
        if (command == dongle::kPDMO2) {
            VoltaroLogger::important(
                "Suppressed AT+PDMO2: pausing charging -> PDMO2 should not be sent during pause", LogCategory::power);
            return;
        }
        if (command == dongle::kPIO21) {
            VoltaroLogger::important(
                "Suppressed AT+PIO21: pausing charging -> PIO21 should not be sent during pause", LogCategory::power);
            return;
        }
        if (command == dongle::kPDMO1) {
            const SettingsStruct* record = power_command::selectedRecord(currentSelectedDevice);
            // Without a selected record the buffered discharge setting is unknown, and PDMO1 is
            // let through.
            if (record && !record->bufferedDischargeWhilePaused) {
                VoltaroLogger::important(
                    "Suppressed AT+PDMO1: paused with buffered discharge disabled -> no PDMO while "
                    "paused (use PIO20 only)",
                    LogCategory::power);
                return;
            }
        }
    }

    // The laptop dongle reaches full power only through the ramp, which sends its own steps.
    if (command == dongle::kPDMO2 && isLaptopDongle()) {
        CommandLayerServices::shared().startDesktopPDRamp(*this);
        return;
    }

    if (isPDMOCommand) {
        std::optional<int> target;
        if (command.contains(QLatin1String("PDMO1")))
            target = 1;
        else if (command.contains(QLatin1String("PDMO2")))
            target = 2;
        if (target) {
            // Protection is needed only for a real change of level. With the dongle at 1, PDMO2
            // starts the timer; with it already at 2, only a log line is written. The command goes
            // out in both cases.
            if (currentPdmoState != target) {
                startPdmoTransitionProtection();
            } else {
                VoltaroLogger::debug("Skipping PDMO protection: target PD=" + QString::number(*target)
                        + " equals current=" + QString::number(*target),
                    LogCategory::control);
            }
        }
    }

    if (expectedState) {
        const std::optional<PowerState> lastDesired = lastDesiredPowerState.get();
        // A repeat of the last desired state leaves the expected state alone and does not restart
        // its timeout.
        if (lastDesired && *lastDesired == *expectedState) {
            VoltaroLogger::debug(
                "Skipping expected state update – same as last desired: " + powerStateName(*lastDesired),
                LogCategory::control);
        } else {
            // Taken before the update and the send, so that the timeout compares against the state
            // from before this command.
            const PowerState initialState = currentPowerState;
            updateExpectedPowerState(*expectedState, command, {});
            if (command.startsWith(QLatin1String("AT+PIO"))) {
                // Cancels the earlier timeout first, since it would compare against an older
                // starting state.
                if (expectedStateTimeoutTimer)
                    expectedStateTimeoutTimer->invalidate();
                // The timer must not keep the engine alive, so it holds a weak pointer and does
                // nothing once the engine is gone.
                std::weak_ptr<ControlEngine> weak = weak_from_this();
                expectedStateTimeoutTimer = Timer::scheduled(expectedStateTimeoutDuration, false, [weak, initialState] {
                    const auto engine = weak.lock();
                    if (!engine)
                        return;
                    // Only the state at the moment of firing is compared. If the dongle never left
                    // its initial state, the expectation is withdrawn so that it does not stand
                    // forever.
                    if (engine->currentPowerState == initialState) {
                        VoltaroLogger::debug(
                            "Expected-state timeout (no change) for PIO – reverting to .waitingForChange",
                            LogCategory::control);
                        engine->expectedTemporaryPowerState = PowerState::waitingForChange;
                    } else {
                        VoltaroLogger::debug("Expected-state timeout skipped: state changed from initial "
                                + powerStateName(initialState),
                            LogCategory::control);
                    }
                });
            }
        }
    }

    ble->sendMessage(command, origin);
    // Reached only for a command that was really sent, so a suppressed one is never noted as the
    // engine's own power-on.
    power_command::noteSelfCommandedPowerOn(*this, command, "sendProtectedModeCommand_" + origin);
}

void ControlEngine::startPdmoTransitionProtection()
{
    // A new transition restarts the full period instead of adding a second timer that would end it
    // early.
    if (pdmoTransitionProtectionTimer)
        pdmoTransitionProtectionTimer->invalidate();
    VoltaroLogger::debug(
        "Starting PDMO transition protection for " + swiftDescription(pdmoTransitionProtectionDuration) + "s",
        LogCategory::control);
    std::weak_ptr<ControlEngine> weak = weak_from_this();
    pdmoTransitionProtectionTimer = Timer::scheduled(pdmoTransitionProtectionDuration, false, [weak] {
        if (const auto engine = weak.lock())
            engine->endPdmoTransitionProtection();
    });
}

// Runs when the timer fires, but also works as an early end: the timer is invalidated if present,
// and a call with none set does no harm.
void ControlEngine::endPdmoTransitionProtection()
{
    VoltaroLogger::debug("PDMO transition protection period ended", LogCategory::control);
    if (pdmoTransitionProtectionTimer)
        pdmoTransitionProtectionTimer->invalidate();
    pdmoTransitionProtectionTimer.reset();
}

} // namespace voltaro
