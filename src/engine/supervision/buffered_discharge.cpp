/*
 * Runs two checks on a dongle with buffered discharge enabled. The zero-power check commands PDMO2
 * and later PDMO1, in delayed steps that recognise their run by its trigger time. The interruption
 * watch is fed with watt readings: a low one starts a timer, a sufficient one ends it, and on
 * expiry the host's battery and external-power state decide whether the output is re-asserted or
 * an unplug is verified. Delayed work holds the engine weakly and checks its conditions again
 * before acting, because link, mode or device may have changed meanwhile.
 */
#include "common/global_voltaro_state.h"
#include "common/voltaro_logger.h"
#include "engine/commands/dongle_command.h"
#include "engine/commands/power_command_support.h"
#include "engine/core/control_engine.h"
#include "engine/core/engine_process_state.h"
#include "engine/services/engine_battery_readings.h"
#include "engine/services/engine_ble_link.h"
#include "engine/services/power_watchdog_services.h"
#include "platform/format/text_format.h"
#include "platform/runtime/clock.h"

namespace voltaro {

// Supervision of a buffered-discharge pause, where the dongle is held at the low-power PD level
// instead of cutting the output: recovery of a supply that delivers nothing at all, and a watch for
// a power flow that stays interrupted long enough to mean the host lost its supply.

namespace {

// While the manual switch or hardware mode is on, the pause logic does not decide the output, so
// both checks hold back their commands.
bool outsideControl()
{
    return GlobalVoltaroState::shared().manualSwitchModeEnabled.get()
        || EngineProcessState::shared().hardwareModeActive;
}

} // namespace

bool ControlEngine::isBDMLinkUp() const
{
    return controlEngineRunning.get() && ble->hasPeripheral() && ble->isPeripheralConnected();
}

// Each early return leaves the recovery state untouched, so the check can be called on every
// reading and starts a run only when all conditions meet.
void ControlEngine::checkBDMZeroPowerWatchdog()
{
    if (!isBDMLinkUp() || outsideControl() || desktopPDRamp)
        return;
    // A laptop dongle must be paused at PDMO1 with its output known to be on. An unknown output
    // state is refused like an off one, because 0 W from an output that may be off says nothing
    // about the supply.
    if (isLaptopDongle()
        && (pdmo2SessionFailedFallback || !wasPausedWithPDMO1.get() || laptopVBUSOn != std::optional<bool>(true)))
        return;
    if (!bufferedDischargeWhilePausedEnabled() || !chargingIntentionallyPaused.get())
        return;
    // Watts must be exactly zero and volts below 4.0: 0 W at 3.9 V goes on, while 0.1 W at 3.9 V
    // or 0 W at 4.0 V returns. The last test keeps a second run from starting inside the first.
    if (watts.get() != 0 || currentPdmoState != 1 || !(volts.get() < 4.0) || bdmZeroPowerRecoveryInProgress)
        return;
    const Date now = Clock::now();
    if (bdmZeroPowerWatchdogLastTrigger
        && now.timeIntervalSince(*bdmZeroPowerWatchdogLastTrigger) < bdmZeroPowerWatchdogCooldown)
        return;

    VoltaroLogger::important("BDM Zero Power Watchdog: Detected power supply problem (0W @ "
            + swiftDescription(volts.get()) + "V < 4V) - attempting PDMO2→PDMO1 recovery",
        LogCategory::control);
    if (!deviceHasPDCapability()) {
        VoltaroLogger::important("BDM Zero Power Watchdog: skipped — device has no PD capability", LogCategory::power);
        return;
    }

    // Step 1: ask for USB-PD so the supply renegotiates; step 2 drops back to the low-power level.
    bdmZeroPowerRecoveryInProgress = true;
    // This time has two uses: the cooldown counts from it, and it identifies the run, since the
    // delayed steps give up once the stored value differs from theirs.
    bdmZeroPowerWatchdogLastTrigger = now;
    const std::optional<QUuid> device = ble->peripheralIdentifier();
    ble->sendMessage(dongle::kPDMO2, QStringLiteral("bdmZeroPowerWatchdog_step1_PDMO2"));
    VoltaroLogger::logCommand(QStringLiteral("AT+PDMO2 (BDM recovery step 1)"));
    power_command::noteSelfCommandedPowerOn(*this, dongle::kPDMO2, QStringLiteral("bdmZeroPowerWatchdog_step1"));

    std::weak_ptr<ControlEngine> weak = weak_from_this();
    MainQueue::after(kBDMZeroPowerStep2Delay, [weak, device, now] {
        if (const auto engine = weak.lock())
            engine->runBDMZeroPowerRecoveryStep2(device, now);
    });
}

void ControlEngine::runBDMZeroPowerRecoveryStep2(std::optional<QUuid> device, Date trigger)
{
    // A newer recovery or a reset of the engine's state owns the state now.
    if (bdmZeroPowerWatchdogLastTrigger != trigger)
        return;
    // Repeats the conditions of step 1, which can change during the delay, and requires the same
    // device so that PDMO1 does not go to another dongle. Watts and volts are left out because
    // PDMO2 may already have changed them.
    const bool stillApplies = deviceHasPDCapability() && isBDMLinkUp() && ble->peripheralIdentifier() == device
        && chargingIntentionallyPaused.get() && bufferedDischargeWhilePausedEnabled() && !outsideControl()
        && !desktopPDRamp && (!isLaptopDongle() || wasPausedWithPDMO1.get());
    if (!stillApplies) {
        // Only the flag is cleared; the trigger time stays, so the cooldown still counts from step
        // 1.
        bdmZeroPowerRecoveryInProgress = false;
        return;
    }
    ble->sendMessage(dongle::kPDMO1, QStringLiteral("bdmZeroPowerWatchdog_step2_PDMO1"));
    VoltaroLogger::logCommand(QStringLiteral("AT+PDMO1 (BDM recovery step 2)"));

    std::weak_ptr<ControlEngine> weak = weak_from_this();
    // The in-progress flag stays set through this delay, which keeps the watchdog from reacting to
    // readings taken right after PDMO1.
    MainQueue::after(kBDMZeroPowerCompletionDelay, [weak, trigger] {
        const auto engine = weak.lock();
        if (!engine || engine->bdmZeroPowerWatchdogLastTrigger != trigger)
            return;
        engine->bdmZeroPowerRecoveryInProgress = false;
        VoltaroLogger::important("BDM Zero Power Watchdog: Recovery sequence completed", LogCategory::control);
    });
}

// Also usable with no watch running. The start time must go together with the timer: left behind,
// it would make checkBDMPowerFlowInterruption believe a watch is running and never start another.
void ControlEngine::stopBDMPowerFlowInterruptionWatch()
{
    if (bdmPowerFlowInterruptionTimer)
        bdmPowerFlowInterruptionTimer->invalidate();
    bdmPowerFlowInterruptionTimer.reset();
    bdmPowerFlowInterruptionStartTime.reset();
}

void ControlEngine::checkBDMPowerFlowInterruption(double currentWatts)
{
    // Unlike the zero-power check, this one also runs while charging is not paused. A laptop
    // dongle paused in another way than PDMO1 is left out, as low power is then no sign of a lost
    // supply.
    const bool prerequisites = isBDMLinkUp() && bufferedDischargeWhilePausedEnabled()
        && !(isLaptopDongle() && chargingIntentionallyPaused.get() && !wasPausedWithPDMO1.get());
    if (!prerequisites) {
        stopBDMPowerFlowInterruptionWatch();
        return;
    }

    if (currentWatts < bdmPowerFlowMinimumWatts) {
        // The start time marks a running watch, so further low readings do not restart the timer.
        // With low readings at 0, 3 and 6 s, the interruption is still timed from 0 s.
        if (bdmPowerFlowInterruptionStartTime)
            return;
        bdmPowerFlowInterruptionStartTime = Clock::now();
        VoltaroLogger::important("ControlEngine: BDM power flow interruption detected (" + formatC("%.1f", currentWatts)
                + "W < " + swiftDescription(bdmPowerFlowMinimumWatts) + "W) - starting 10s monitoring",
            LogCategory::control);
        const std::optional<QUuid> device = ble->peripheralIdentifier();
        std::weak_ptr<ControlEngine> weak = weak_from_this();
        bdmPowerFlowInterruptionTimer = Timer::scheduled(bdmPowerFlowInterruptionThreshold, false, [weak, device] {
            if (const auto engine = weak.lock())
                engine->handleBDMPowerFlowInterruptionTimeout(device);
        });
        return;
    }

    if (!bdmPowerFlowInterruptionStartTime)
        return;
    const double seconds = Clock::now().timeIntervalSince(*bdmPowerFlowInterruptionStartTime);
    VoltaroLogger::important("ControlEngine: BDM power flow restored after " + formatC("%.1f", seconds) + "s ("
            + formatC("%.1f", currentWatts) + "W)",
        LogCategory::control);
    stopBDMPowerFlowInterruptionWatch();
    // Power returned during the watch, so a later loss may re-assert the output once more.
    bdmUnplugReassertTried = false;
}

// Decides what a lasting interruption means, going from evidence against an unplug to evidence for
// it. Only a known loss of external power gets past the middle of the method.
void ControlEngine::handleBDMPowerFlowInterruptionTimeout(std::optional<QUuid> device)
{
    // Done before any return, so that the next low reading can start a new watch. After a
    // re-assertion, that second watch is what leads to the unplug verification.
    stopBDMPowerFlowInterruptionWatch();
    if (!isBDMLinkUp() || ble->peripheralIdentifier() != device)
        return;
    if (!bufferedDischargeWhilePausedEnabled() || outsideControl() || desktopPDRamp)
        return;
    const bool paused = chargingIntentionallyPaused.get();
    // Uses the current readings, not the one that started the watch. During a pause low watts are
    // normal, so the voltage must have gone as well: low watts at 5.0 V end here, at 3.2 V they go
    // on.
    if (!(watts.get() < bdmPowerFlowMinimumWatts) || (paused && !(volts.get() < 4.0)))
        return;
    // Here an unknown output state passes and only a known off stops, the reverse of the
    // zero-power check.
    if (isLaptopDongle() && paused && (!wasPausedWithPDMO1.get() || laptopVBUSOn == std::optional<bool>(false)))
        return;

    const std::optional<bool> hostBatteryCharging = batteryEngine->hostBatteryChargingState();
    if (hostBatteryCharging == true) {
        VoltaroLogger::important(
            "ControlEngine: laptop battery reports charging despite low Voltaro power", LogCategory::control);
        return;
    }
    const std::optional<bool> externalPower = batteryEngine->hostExternalPower();
    if (externalPower == true) {
        if (paused)
            return;
        VoltaroLogger::important("ControlEngine: Low Voltaro power with AC attached; laptop battery "
                + (hostBatteryCharging ? QStringLiteral("is not charging")
                                       : QStringLiteral("charging status is unavailable")),
            LogCategory::control);
        return;
    }
    // An unknown external-power state is not taken as a loss, and a battery engine that still
    // reports charging contradicts one.
    if (!externalPower || batteryEngine->isCharging())
        return;

    // The host lost its external power. A laptop dongle gets its output re-asserted once before the
    // loss counts as an unplug.
    if (isLaptopDongle() && !bdmUnplugReassertTried) {
        // Set before sending, so that the next expiry without recovery goes on to verification
        // instead of repeating these commands.
        bdmUnplugReassertTried = true;
        VoltaroLogger::important("ControlEngine: AC lost while charging is wanted - re-asserting the Voltaro output "
                                 "before treating it as an unplug",
            LogCategory::control);
        // Rebuilds the commands of the last applied mode, or of fullPD when none was applied yet.
        const QStringList commands = power_command::placePIO21BeforePDMO(
            PowerWatchdogServices::shared().powerModeCommands(*this,
                lastAppliedPowerMode.get().value_or(PowerMode::fullPD), GlobalVoltaroState::shared().isPdSupply.get()),
            true, true);
        for (const QString& command : commands) {
            ble->sendMessage(command, "unplugVerify_reassert_" + command);
            VoltaroLogger::logCommand(command + " (unplug verify)");
            if (command == dongle::kPIO21)
                lastSentPIOCommand = command;
            power_command::noteSelfCommandedPowerOn(*this, command, QStringLiteral("unplugVerify_reassert"));
        }
        return;
    }

    VoltaroLogger::important(
        "ControlEngine: BDM power flow interrupted and AC power lost; verifying unplug", LogCategory::control);
    std::weak_ptr<ControlEngine> weak = weak_from_this();
    // The link, device and ramp are tested again because they can change before the posted call
    // runs.
    MainQueue::post([weak, device] {
        const auto engine = weak.lock();
        if (engine && engine->isBDMLinkUp() && engine->ble->peripheralIdentifier() == device && !engine->desktopPDRamp)
            PowerWatchdogServices::shared().startPhysicalUnplugVerification(*engine);
    });
}

} // namespace voltaro
