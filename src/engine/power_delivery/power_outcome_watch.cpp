/*
 * Checks whether a power command had the effect expected of it. start records the command on the
 * engine and arms a one-shot timer; when it fires, check compares the latest volts, watts or
 * battery state with what that command should bring. Success updates the charge path memory and
 * the retry counters, while failure goes to VoltageRecovery, except where a laptop already on its
 * 5 V fallback still has external power. One watch runs at a time, its state is held on the
 * engine, and a PIO20 watch may also succeed before the timeout.
 */
#include "engine/power_delivery/power_outcome_watch.h"

#include "common/analytics_manager.h"
#include "common/charge_path_memory.h"
#include "common/charging_display_helpers.h"
#include "common/voltaro_logger.h"
#include "engine/power_delivery/power_delivery_support.h"
#include "engine/power_delivery/voltage_recovery.h"
#include "engine/services/engine_battery_readings.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/console.h"

#include <QDateTime>

namespace voltaro {

using namespace power_delivery;

namespace {

QString readings(const ControlEngine& engine)
{
    return QStringLiteral(" - volts: %1V, watts: %2W")
        .arg(swiftDescription(engine.volts.get()), swiftDescription(engine.watts.get()));
}

void reportCheckResult(const ControlEngine& engine, PowerCmd command, bool success)
{
    AnalyticsManager::logEvent(QStringLiteral("voltage_check_result"),
        AnalyticsParameters {{QStringLiteral("command"), displayName(command)},
            {QStringLiteral("volts"), engine.volts.get()}, {QStringLiteral("watts"), engine.watts.get()},
            {QStringLiteral("success"), success}});
}

} // namespace

// A second start, even for the same command, drops the running watch and begins a full new window.
void PowerOutcomeWatch::start(ControlEngine& engine, PowerCmd command)
{
    // A running desktop ramp supervises its own power.
    if (engine.desktopPDRamp)
        return;
    if (engine.isVoltageMonitoringActive) {
        // Logged before stop, which clears the command named here.
        consoleLine(QStringLiteral("ControlEngine: Cancelling existing %1 monitoring to start %2 monitoring "
                                   "(expectations changed)")
                        .arg(displayName(engine.currentMonitoringCommand), displayName(command)));
        stop(engine);
    }
    // Buffered discharge counts only when the connector does not block it, a device record is
    // selected and its setting is on. The record is tested before it is read, so having no
    // selection simply gives false.
    const bool bdm = !engine.bufferedDischargeBlockedByMagneticConnector() && selectedRecord(engine)
        && selectedRecord(engine)->bufferedDischargeWhilePaused;
    const double window = command == PowerCmd::pdmo2 ? kPdmo2Window : kWindow;
    // Only PDMO1 is judged differently with buffered discharge, so only its log line mentions it.
    QString bdmText;
    if (command == PowerCmd::pdmo1)
        bdmText = bdm ? QStringLiteral(" (BDM: enabled)") : QStringLiteral(" (BDM: disabled)");
    consoleLine(QStringLiteral("ControlEngine: Starting power outcome monitoring for %1%2 (%3s timeout)")
                    .arg(displayName(command), bdmText)
                    .arg(static_cast<int>(window)));
    AnalyticsManager::logVoltageMonitoringStarted(displayName(command), window, bdm);
    engine.isVoltageMonitoringActive = true;
    engine.voltageMonitoringStartTime = Clock::now();
    engine.currentMonitoringCommand = command;
    // Kept for the whole watch: validate and updateChargePathMemory use this value, so changing
    // the setting during the window does not change what the running watch expects.
    engine.currentBdmEnabled = bdm;
    consoleLine(
        QStringLiteral("ControlEngine: Power outcome watcher started at: %1, current volts: %2V, watts: %3W")
            .arg(engine.voltageMonitoringStartTime->toQDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss +0000")),
                swiftDescription(engine.volts.get()), swiftDescription(engine.watts.get())));
    // stop clears the timer only while the active flag is set. Clearing it here as well makes sure
    // that no earlier timer can fire into the new watch.
    invalidate(engine.voltageMonitoringTimer);
    // The timer holds the engine weakly, so a pending watch does not keep it alive, and firing
    // after its end does nothing.
    engine.voltageMonitoringTimer
        = Timer::scheduled(window, false, weakly(engine, [](ControlEngine& strong) { check(strong); }));
}

// currentBdmEnabled is left as it was; start sets it anew for the next watch.
void PowerOutcomeWatch::stop(ControlEngine& engine)
{
    if (!engine.isVoltageMonitoringActive)
        return;
    invalidate(engine.voltageMonitoringTimer);
    engine.isVoltageMonitoringActive = false;
    engine.voltageMonitoringStartTime.reset();
    engine.currentMonitoringCommand.reset();
    consoleLine(QStringLiteral("ControlEngine: Power outcome monitoring stopped"));
}

void PowerOutcomeWatch::stopNoPowerExpected(ControlEngine& engine)
{
    if (!engine.isVoltageMonitoringActive)
        return;
    consoleLine(QStringLiteral("ControlEngine: Stopping power outcome monitoring - no power expected"));
    stop(engine);
}

// Without any voltage update so far there is nothing to judge, which counts as not fresh. The age
// allowed follows the expected telemetry interval: the heartbeat's own, or 3 s when none is
// active.
bool PowerOutcomeWatch::hasFreshReading(const ControlEngine& engine)
{
    if (!engine.lastVoltsUpdateAt)
        return false;
    return isSampleFresh(Clock::now(), *engine.lastVoltsUpdateAt, expectedStatInterval()).fresh;
}

void PowerOutcomeWatch::check(ControlEngine& engine)
{
    // Covers a timer that fires after the watch has ended.
    if (!engine.isVoltageMonitoringActive || !engine.currentMonitoringCommand)
        return;
    // Copied because stop resets the stored command, while the failure path below still needs it.
    const PowerCmd command = *engine.currentMonitoringCommand;
    // A missing or stale reading fails whatever the last values say.
    const bool met = hasFreshReading(engine) && validate(engine, command);
    if (met) {
        consoleLine(QStringLiteral("ControlEngine: Power outcome validation SUCCESS for ") + displayName(command)
            + readings(engine));
        // Has to run while this watch's buffered-discharge flag is still the current one, since
        // for PDMO1 that flag decides between recording a cut and clearing the memory.
        updateChargePathMemory(engine, command);
        reportCheckResult(engine, command, true);
        if (command == PowerCmd::pdmo2)
            engine.pdmo2RetryCount = 0;
        // Cleared by a success of any command, whereas the PDMO2 counter above is cleared only by
        // PDMO2 itself.
        engine.powerValidationRetryCount = 0;
        stop(engine);
        return;
    }
    consoleLine(QStringLiteral("ControlEngine: Power outcome validation FAILED for ") + displayName(command)
        + readings(engine));
    reportCheckResult(engine, command, false);
    // The watch ends before recovery is called, so a new watch begun by the recovery is not
    // stopped from here.
    stop(engine);
    // A 5 V command that fails while the laptop is already on its fallback gets no recovery if the
    // host still reports external power: the link is kept for control. With the link down, or
    // external power not reported as present, the normal failure path is taken.
    if ((command == PowerCmd::pdmo1 || command == PowerCmd::pio21) && engine.isLaptopDongle()
        && engine.pdmo2SessionFailedFallback && linkUp(engine)) {
        // Refreshed first, so the external-power test does not rest on a stale cached reading.
        power_command::refreshBatteryCacheIfStale(*engine.batteryEngine);
        if (engine.batteryEngine->hostExternalPower() == true) {
            VoltaroLogger::important(QStringLiteral("Basic fallback delivered little or no power; retaining BLE "
                                                    "control while Mac AC remains attached"),
                LogCategory::voltage);
            return;
        }
    }
    VoltageRecovery::handlePowerOutcomeFailure(engine, command);
}

bool PowerOutcomeWatch::validate(ControlEngine& engine, PowerCmd command)
{
    const double volts = engine.volts.get();
    const double watts = engine.watts.get();
    const QString v = swiftDescription(volts);
    const QString w = swiftDescription(watts);
    switch (command) {
    case PowerCmd::pdmo2: {
        // Either reading is enough. 9 V at 0.5 W passes on voltage and 5.1 V at 11 W passes on
        // power, while 5.1 V at 8 W fails. Both bounds are strict, so exactly 6 V and 10 W fail.
        const bool met = watts > 10.0 || volts > 6.0;
        consoleLine(met
                ? QStringLiteral("ControlEngine: PDMO2 validation passed: watts %1W > 10 OR volts %2V > 6").arg(w, v)
                : QStringLiteral("ControlEngine: PDMO2 validation failed: watts %1W <= 10 AND volts %2V <= 6")
                      .arg(w, v));
        return met;
    }
    case PowerCmd::pdmo1: {
        if (engine.currentBdmEnabled) {
            // Both the voltage band and the minimum power are required. 4.5 V is inside the band
            // and 6.0 V is outside, so 9 V fails here however much power flows.
            const bool met = volts >= 4.5 && volts < 6.0 && watts >= engine.bdmPowerFlowMinimumWatts;
            consoleLine(QStringLiteral("ControlEngine: PDMO1 buffered output at %1V and %2W (valid: %3)")
                            .arg(v, w, trueFalse(met)));
            return met;
        }
        // Without buffered discharge only power counts, and exactly 4 W still fails.
        const bool met = watts > 4.0;
        consoleLine(met ? QStringLiteral("ControlEngine: PDMO1 validation passed: power %1W > 4W (voltage %2V "
                                         "informational only)")
                              .arg(w, v)
                        : QStringLiteral("ControlEngine: PDMO1 validation failed: power %1W (need >4W, voltage %2V "
                                         "irrelevant)")
                              .arg(w, v));
        return met;
    }
    case PowerCmd::pio21: {
        const bool met = watts > 0.0;
        consoleLine(met ? QStringLiteral("ControlEngine: PIO21 validation passed: power %1W > 0W").arg(w)
                        : QStringLiteral("ControlEngine: PIO21 validation failed: power %1W (need >0W)").arg(w));
        return met;
    }
    case PowerCmd::pio20: {
        // A pause is judged by the observed power state, not by volts or watts. The host's own
        // charging flag and the watts appear only in the log line. When the timeout makes this
        // check, a fresh voltage reading is still required first.
        power_command::refreshBatteryCacheIfStale(*engine.batteryEngine);
        const bool hostCharging = engine.batteryEngine->cachedIsCharging();
        const PowerState observed = engine.observedPowerState();
        const bool met = observed != PowerState::charging;
        VoltaroLogger::essential(QStringLiteral("🚗 [PIO20-Watchdog] virtualized=%1 watts=%2 iOSCharging=%3%4")
                                     .arg(powerStateName(observed), formatC("%.1f", watts), trueFalse(hostCharging),
                                         met ? QStringLiteral(" → SUCCESS (paused virtually)")
                                             : QStringLiteral(" → FAIL (not paused virtually)")),
            LogCategory::voltage);
        return met;
    }
    }
    // Reached only for a value outside the four enumerators, which counts as a failure.
    return false;
}

void PowerOutcomeWatch::checkEarlyPIO20(ControlEngine& engine)
{
    if (!engine.isVoltageMonitoringActive || engine.currentMonitoringCommand != PowerCmd::pio20)
        return;
    consoleLine(
        QStringLiteral("ControlEngine: Battery state changed during PIO20 monitoring - checking early validation"));
    if (validate(engine, PowerCmd::pio20)) {
        consoleLine(QStringLiteral("ControlEngine: PIO20 validation SUCCESS (early check via battery state change)"));
        updateChargePathMemory(engine, PowerCmd::pio20);
        // Ending the watch also invalidates its timer, so the timeout does not judge the same
        // command a second time.
        stop(engine);
        return;
    }
    consoleLine(QStringLiteral("ControlEngine: PIO20 early check - not yet successful, continuing to wait"));
}

void PowerOutcomeWatch::updateChargePathMemory(ControlEngine& engine, PowerCmd command)
{
    // Stays empty when no peripheral has been connected. Otherwise the id is written in upper case
    // without braces, the form in which cuts are recorded.
    std::optional<QString> device;
    if (engine.lastConnectedPeripheralUUID)
        device = engine.lastConnectedPeripheralUUID->toString(QUuid::WithoutBraces).toUpper();
    switch (command) {
    case PowerCmd::pio20:
        ChargePathMemory::recordCut(device);
        break;
    case PowerCmd::pdmo1:
        // PDMO1 has two meanings. With buffered discharge a success is remembered as a cut, like
        // PIO20; without it, power is flowing and the memory is cleared.
        if (engine.currentBdmEnabled)
            ChargePathMemory::recordCut(device);
        else
            ChargePathMemory::clear(QStringLiteral("power confirmed flowing (PDMO1)"));
        break;
    case PowerCmd::pdmo2:
    case PowerCmd::pio21:
        ChargePathMemory::clear(
            QStringLiteral("power confirmed restored (") + displayName(command) + QStringLiteral(")"));
        break;
    }
}

void PowerOutcomeWatch::setSliderMovedFlag(ControlEngine& engine)
{
    engine.sliderMoved.set(true);
    // Each move restarts the 5 seconds: moves at 0 s and 3 s keep the flag set until 8 s. If the
    // old timer were left running, it would clear the flag at 5 s.
    invalidate(engine.sliderMovedTimer);
    engine.sliderMovedTimer
        = Timer::scheduled(5.0, false, weakly(engine, [](ControlEngine& strong) { strong.sliderMoved.set(false); }));
    consoleLine(QStringLiteral("ControlEngine: Slider moved flag set by MCP bridge (5 second timeout)"));
}

} // namespace voltaro
