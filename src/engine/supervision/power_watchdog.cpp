/*
 * Decides from the engine's state and the latest volts and watts whether the applied mode must go
 * to the dongle again, and sends it. A chain of early returns comes first, so the readings are
 * judged only while a USB-PD mode is applied and no other supervision checked here is active. The
 * methods meet in lastAppliedPowerMode: the fallback sets it to basic, at which the check returns,
 * so a later check does not undo the fallback. The zero-watts monitor keeps a start time and a
 * timer of its own, which are cleared together.
 */
#include "common/global_voltaro_state.h"
#include "common/notification_names.h"
#include "common/voltaro_logger.h"
#include "engine/commands/dongle_command.h"
#include "engine/commands/power_command_support.h"
#include "engine/core/control_engine.h"
#include "engine/services/engine_battery_readings.h"
#include "engine/services/engine_ble_link.h"
#include "engine/services/power_watchdog_services.h"
#include "engine/decision/output_precedence.h"
#include "platform/format/text_format.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/console.h"

namespace voltaro {

// The power watchdog resends the applied USB-PD mode when the telemetry shows that the PD contract
// dropped to 5 V or that nothing flows although charging is expected; the fallback to basic takes
// USB-PD off the table for the rest of the connection without touching the user's preference.

void ControlEngine::checkPowerWatchdog()
{
    if (!GlobalVoltaroState::shared().isPdSupply.get())
        return;
    // With basic or no applied mode there is no USB-PD contract to restore.
    const std::optional<PowerMode> applied = lastAppliedPowerMode.get();
    if (!applied || *applied == PowerMode::basic)
        return;
    if (!currentPdmoState || chargingIntentionallyPaused.get())
        return;
    // No power is what the user's switch or a stop asked for, whatever the host's cached state says.
    if (!supervisionMayRestorePower(*this))
        return;

    // The cache is refreshed before it is read, so that an old answer from the host does not
    // trigger a resend. Either source is enough: the host's battery or the engine's own power
    // state.
    const auto chargingExpected = [this] {
        power_command::refreshBatteryCacheIfStale(*batteryEngine);
        return batteryEngine->cachedIsCharging() || currentPowerState == PowerState::charging;
    };
    if (!chargingExpected())
        return;
    // Other supervision owns the output while it runs; a resend would fight it.
    if (isVoltageMonitoringActive || waitForPowerEventConfirmation.get() || temporarilyIgnoringDisconnectsForPDSwitch
        || desktopPDRamp)
        return;
    if (isLaptopDongle() && pdmo2SessionFailedFallback)
        return;

    const Date now = Clock::now();
    // An unset time means no resend has happened yet, so the first one is not held back.
    if (powerWatchdogLastResendTime
        && now.timeIntervalSince(*powerWatchdogLastResendTime) < powerWatchdogResendCooldown)
        return;

    const double w = watts.get();
    const double v = volts.get();
    // A small wattage counts only below 6 V: at 5.1 V it points to a lost contract, at 9 V the
    // same watts are just a light load. Exactly 0 W counts at any voltage, but only if charging is
    // still expected; a negative reading matches neither case.
    const bool lowPower = w > 0 && w < powerWatchdogThreshold && v < 6.0;
    const bool zeroPower = w == 0 && chargingExpected();
    if (!lowPower && !zeroPower)
        return;

    const QString pdmoLabel = *currentPdmoState == 2 ? QStringLiteral("PDMO2")
        : *currentPdmoState == 1                     ? QStringLiteral("PDMO1")
                                                     : QStringLiteral("unknown");
    const QString modeName = powerModeDisplayName(*applied);
    if (zeroPower) {
        VoltaroLogger::important("Power watchdog: Detected zero watts when expecting power in " + modeName
                + " mode (PDMO:" + pdmoLabel + ") - attempting recovery",
            LogCategory::control);
    } else {
        VoltaroLogger::important("Power watchdog: Detected low power " + formatC("%.1f", w) + "W in " + modeName
                + " mode (PDMO:" + pdmoLabel + ") - resending commands",
            LogCategory::control);
    }

    // The dongle type and zeroPower go into the ordering of the mode's commands; the loop below
    // sends them in the order returned.
    const QStringList commands
        = power_command::placePIO21BeforePDMO(PowerWatchdogServices::shared().powerModeCommands(
                                                  *this, *applied, GlobalVoltaroState::shared().isPdSupply.get()),
            isLaptopDongle(), zeroPower);
    for (const QString& command : commands) {
        ble->sendMessage(command, "powerWatchdog_resend_" + command);
        VoltaroLogger::logCommand(command + " (power watchdog)");
        if (command == dongle::kPIO21)
            lastSentPIOCommand = command;
        power_command::noteSelfCommandedPowerOn(*this, command, QStringLiteral("powerWatchdog_resend"));
    }
    // The cooldown counts from the moment the check read the clock, and it starts even if the
    // command list was empty.
    powerWatchdogLastResendTime = now;
    VoltaroLogger::important(
        "Power watchdog: Resent " + QString::number(commands.size()) + " command(s) for " + modeName + " mode",
        LogCategory::control);
}

void ControlEngine::persistFallbackToBasic(const QString& origin)
{
    consoleLine("ControlEngine: Applying temporary fallback to Basic mode (origin: " + origin
        + ") - user preference unchanged");
    // A device without PD capability gets no command, yet the applied mode still becomes basic
    // below.
    if (deviceHasPDCapability()) {
        sendProtectedModeCommand(dongle::kPDMO1, origin, PowerState::waitingForChange);
    } else {
        VoltaroLogger::important(
            "Skipped AT+PDMO1 fallback — device has no PD capability (origin: " + origin + ")", LogCategory::power);
    }
    // Only the applied mode changes; the stored preference stays as the user left it.
    lastAppliedPowerMode = PowerMode::basic;
    consoleLine(QStringLiteral(
        "ControlEngine: Basic mode applied temporarily for safety - user's saved PD preference preserved"));
    // Posted instead of called directly, so observers run after this method has stored the basic
    // mode.
    MainQueue::post([] {
        UserInfo info;
        info.set(NotificationKeys::mode, static_cast<int>(PowerMode::basic));
        NotificationCenter::shared().post(Notifications::powerModeChanged, info);
    });
}

void ControlEngine::stopZeroWattsWhileChargingMonitoring()
{
    if (zeroWattsWhileChargingStartTime)
        VoltaroLogger::debug("Stopped zero watts monitoring while charging", LogCategory::control);
    zeroWattsWhileChargingStartTime.reset();
    if (zeroWattsWhileChargingTimer)
        zeroWattsWhileChargingTimer->invalidate();
    zeroWattsWhileChargingTimer.reset();
}

} // namespace voltaro
