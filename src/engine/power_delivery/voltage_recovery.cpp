/*
 * Answers a power command whose effect did not show with stronger and stronger steps: a resend, a
 * forced BLE reconnection, then a safe mode on basic 5 V. handlePowerOutcomeFailure picks the
 * entry point by command. A reconnection ends in its result handler or its timeout, and either may
 * lead to triggerVoltageSafeMode, which tests whether the failure is genuine before it moves the
 * dongle. Counters, snapshots and timers live on the engine, so the static methods keep nothing
 * between calls. The last part handles the 5 V hold around a pause: VOLT5 sets it when the voltage
 * stays high, VOLT0 releases it.
 */
#include "engine/power_delivery/voltage_recovery.h"

#include "common/analytics_manager.h"
#include "common/notification_names.h"
#include "common/voltaro_logger.h"
#include "engine/commands/dongle_command.h"
#include "engine/core/engine_process_state.h"
#include "engine/decision/output_precedence.h"
#include "engine/events/plug_event_handlers.h"
#include "engine/power_delivery/power_delivery_support.h"
#include "engine/power_delivery/power_outcome_watch.h"
#include "engine/services/engine_battery_readings.h"
#include "engine/services/engine_scheduler.h"
#include "engine/services/passthrough_source.h"
#include "engine/services/power_watchdog_services.h"
#include "engine/services/silent_reconnection.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/console.h"
#include "platform/runtime/main_queue.h"
#include "platform/runtime/notification_center.h"

namespace voltaro {

using namespace power_delivery;

namespace {

void logEvent(const QString& name, AnalyticsParameters parameters)
{
    AnalyticsManager::logEvent(name, parameters);
}

// The laptop's own battery reading, which no lost reply of the dongle can hide: a battery that
// charges is fed, so power arrives whatever the dongle's figures say.
bool laptopReportsCharging(ControlEngine& engine)
{
    // The reading is optional: an unknown state does not equal true, so it counts as not charging
    // and the recovery goes on.
    return engine.batteryEngine && engine.batteryEngine->hostBatteryChargingState() == true;
}

// True only while the battery floor is the authority that wins the order of precedence; a low
// battery outranked by another holder of the output does not count.
bool floorHolds(const ControlEngine& engine)
{
    return outputPrecedence(engine).authority == OutputAuthority::batteryFloor;
}

// Allows three windows in all: the original command and two resends. Failures 1 and 2 send PDMO2
// again (logged as attempts 2/3 and 3/3); failure 3 makes the count exceed 2 and goes to the safe
// mode.
void resendPdmo2OrGiveUp(ControlEngine& engine)
{
    ++engine.pdmo2RetryCount;
    const int count = engine.pdmo2RetryCount;
    if (count > 2) {
        consoleLine(
            QStringLiteral("ControlEngine: PDMO2 failed after 3 attempts - triggering safe mode (revert to basic)"));
        logEvent(QStringLiteral("pd_negotiation_failed"),
            {{QStringLiteral("command"), QStringLiteral("PDMO2")},
                {QStringLiteral("reason"), QStringLiteral("max_retries_exceeded")},
                {QStringLiteral("retry_count"), std::int64_t {count}},
                {QStringLiteral("fallback_action"), QStringLiteral("trigger_safe_mode")}});
        // Cleared before the safe mode, which may return early on one of its checks: the next
        // PDMO2 then still has its full number of resends.
        engine.pdmo2RetryCount = 0;
        VoltageRecovery::triggerVoltageSafeMode(engine);
        return;
    }
    consoleLine(QStringLiteral("ControlEngine: PDMO2 power validation failed (watts %1W <= 10) - resending AT+PDMO2 "
                               "(attempt %2/3)")
                    .arg(swiftDescription(engine.watts.get()))
                    .arg(count + 1));
    logEvent(QStringLiteral("pd_validation_result"),
        {{QStringLiteral("command"), QStringLiteral("PDMO2")}, {QStringLiteral("success"), false},
            {QStringLiteral("volts"), engine.volts.get()}, {QStringLiteral("watts"), engine.watts.get()},
            {QStringLiteral("retry_count"), std::int64_t {count}}});
    engine.sendProtectedModeCommand(
        QString(dongle::kPDMO2), QStringLiteral("pdmo2_power_retry_%1").arg(count), PowerState::charging);
    // The watch is one-shot, so each resend needs a new one; without it a second failure would go
    // unnoticed and the count would stay where it is.
    PowerOutcomeWatch::start(engine, PowerCmd::pdmo2);
}

// Only logs the figures behind a failed pause and changes nothing but the battery cache, refreshed
// first so that the logged charging state is not a stale one.
void logGenuinePauseFailure(ControlEngine& engine)
{
    power_command::refreshBatteryCacheIfStale(*engine.batteryEngine);
    PassthroughSource& passthrough = PassthroughSource::current();
    const DataPassthroughMode mode = passthrough.mode();
    const bool hostConnected = passthrough.isCarHostConnected();
    // The effective passthrough follows the car host only in the modes between the two extremes:
    // always-on counts as active without a host, off counts as inactive even with one connected.
    bool effective = hostConnected;
    if (mode == DataPassthroughMode::alwaysOn)
        effective = true;
    else if (mode == DataPassthroughMode::off)
        effective = false;
    VoltaroLogger::essential(
        QStringLiteral("🚗 [PIO20-Watchdog] genuine failure — watts=%1 hostCharging=%2 AAUT=%3 PDMO=%4 mode=%5 "
                       "hostConnected=%6 effectiveCarMode=%7 retry=%8 → calling "
                       "attemptBleReconnectionBeforeVoltagePopup")
            .arg(formatC("%.1f", engine.watts.get()), trueFalse(engine.batteryEngine->cachedIsCharging()),
                swiftDescription(engine.currentAAUTState), swiftDescription(engine.currentPdmoState),
                DataPassthrough::rawValue(mode), trueFalse(hostConnected), trueFalse(effective))
            .arg(engine.powerValidationRetryCount),
        LogCategory::voltage);
}

// A recovery ends with power back on; while the user's switch or a stop holds the output it stands
// aside (true), so that it never switches the output on against them.
bool standAsideForOutputHolder(ControlEngine& engine, const QString& what)
{
    if (supervisionMayRestorePower(engine))
        return false;
    VoltaroLogger::important(
        QStringLiteral("ControlEngine: %1 skipped - %2 holds the output")
            .arg(what, QString::fromLatin1(outputAuthorityName(outputPrecedence(engine).authority))),
        LogCategory::voltage);
    // The watch is ended too, so that its window cannot report the same failure again while
    // someone else holds the output.
    PowerOutcomeWatch::stop(engine);
    return true;
}

} // namespace

// Sorts a failure by command. PDMO2 is resent first; PDMO1, PIO20 and PIO21 go to the forced
// reconnection, except a PIO21 that failed at PDMO2 level, which goes straight to the safe mode.
// The two checks ahead of the switch may end the matter without any recovery.
void VoltageRecovery::handlePowerOutcomeFailure(ControlEngine& engine, PowerCmd command)
{
    // A pause that did not take is followed up whoever holds the output: it ends with power off.
    if (command != PowerCmd::pio20 && standAsideForOutputHolder(engine, QStringLiteral("Power recovery")))
        return;
    // Missing or low figures of a power-on while the laptop charges are lost or late replies, not a
    // failed supply: giving up on them would take a charging laptop off USB-PD.
    if ((command == PowerCmd::pdmo2 || command == PowerCmd::pio21) && laptopReportsCharging(engine)) {
        VoltaroLogger::important(QStringLiteral("ControlEngine: %1 not confirmed by the dongle's figures, but the "
                                                "laptop reports its battery charging - power arrives")
                                     .arg(displayName(command)),
            LogCategory::voltage);
        if (command == PowerCmd::pdmo2)
            engine.pdmo2RetryCount = 0;
        // Power is known to arrive, so the reconnection count starts over as well; otherwise
        // failures far apart would add up to a teardown.
        engine.powerValidationRetryCount = 0;
        return;
    }
    switch (command) {
    case PowerCmd::pdmo2:
        resendPdmo2OrGiveUp(engine);
        return;
    case PowerCmd::pdmo1:
        consoleLine(QStringLiteral("ControlEngine: PDMO1 failed - resetting connection"));
        attemptBleReconnectionBeforeVoltagePopup(engine, command);
        return;
    case PowerCmd::pio20:
        logGenuinePauseFailure(engine);
        attemptBleReconnectionBeforeVoltagePopup(engine, command);
        return;
    case PowerCmd::pio21:
        // An unknown PDMO state does not equal 2, so it takes the reconnection path below, not the
        // fallback.
        if (engine.currentPdmoState == 2) {
            consoleLine(QStringLiteral("ControlEngine: PIO21 failed while in PDMO2 mode - treating as PDMO2 failure"));
            // Set before the safe mode runs its checks, so the mark stays even if one of them ends
            // the safe mode early. StoredPowerMode reads it to keep the laptop dongle on the 5 V
            // path.
            engine.pdmo2SessionFailedFallback = true;
            consoleLine(QStringLiteral("ControlEngine: PDMO2 failure detected via PIO21 - marking session for fallback "
                                       "to prevent retry loops"));
            triggerVoltageSafeMode(engine);
            return;
        }
        consoleLine(QStringLiteral("ControlEngine: PIO21 failed - resetting connection"));
        // A reconnection still flagged from before would swallow this one.
        resetAllVariables(engine, false);
        attemptBleReconnectionBeforeVoltagePopup(engine, command);
        return;
    }
}

// Forces one reconnection per failure until the retries are used up, then hands over to a full
// stop and a new scan. With a maximum of 3, failures 1 to 3 reconnect and failure 4 stops the
// engine. A success in between sets the count back to 0.
void VoltageRecovery::attemptBleReconnectionBeforeVoltagePopup(ControlEngine& engine, PowerCmd command)
{
    // A failure reported while a reconnection is under way is dropped without being counted, so
    // one outage does not use up several retries.
    if (engine.voltageReconnectInProgress)
        return;
    const int count = ++engine.powerValidationRetryCount;
    logEvent(QStringLiteral("voltage_reconnection_attempt"),
        {{QStringLiteral("retry_count"), std::int64_t {count}},
            {QStringLiteral("max_retries"), std::int64_t {engine.maxPowerValidationRetries}}});
    if (count > engine.maxPowerValidationRetries) {
        consoleLine(QStringLiteral("ControlEngine: ⚠️ Power validation failed %1 times - escalating to "
                                   "MainEngineService for complete teardown")
                        .arg(count));
        consoleLine(QStringLiteral(
            "ControlEngine: Signaling unexpected power state - stopping ControlEngine and restarting scanner"));
        // Both are cleared before the engine stops, so that a later run begins with all its
        // retries and is not blocked by a flag left set.
        engine.powerValidationRetryCount = 0;
        engine.voltageReconnectInProgress = false;
        engine.stopAndNotifyScanner(false);
        return;
    }
    consoleLine(QStringLiteral("ControlEngine: Power validation failure attempt %1/%2 - attempting reconnection")
                    .arg(count)
                    .arg(engine.maxPowerValidationRetries));
    engine.voltageReconnectInProgress = true;
    // The failed command is kept because the result is judged by it later: a pause has to show
    // power gone, the others have to show power present.
    engine.voltageReconnectFailedCommand = command;
    // Snapshots from before the link drops. The values on the engine may change while it
    // reconnects; the safe mode logs both, then clears these.
    engine.voltageReconnectWasInPD2AtStart = engine.lastAppliedPowerMode.get() == PowerMode::fullPD;
    engine.voltageReconnectDesiredChargingAtStart = engine.lastDesiredChargingState.get();
    ControlEngine::resetPostSwitchState();

    consoleLine(QStringLiteral("ControlEngine: Initiating forced BLE reconnection for voltage recovery"));
    // With the link up it is cut on purpose so that the ordinary reconnection runs; with no link
    // there is nothing to cut, and the silent reconnection is started directly.
    if (linkUp(engine)) {
        // An unplanned disconnect: the link and the engine reconnect the dongle on their own.
        engine.ble->setIntentionalDisconnect(false);
        // The intentional flag has to be cleared before this call: a disconnect still marked
        // intentional, as PdSwitchGracePeriod may have left it, would not be taken for a loss to
        // recover from.
        engine.ble->cancelPeripheralConnection();
    } else if (engine.silentReconnectionManager) {
        engine.silentReconnectionManager->startSilentReconnection(std::nullopt);
    }
    // An earlier timeout is dropped before the new one is set, so that only one can end this
    // reconnection.
    invalidate(engine.voltageReconnectTimeoutTimer);
    engine.voltageReconnectTimeoutTimer = Timer::scheduled(kReconnectTimeout, false,
        weakly(engine, [](ControlEngine& strong) { handleVoltageReconnectionTimeout(strong); }));
}

// The end of the wait is not in itself a failure: if the link is back by now, the readings decide;
// only a link that is still down goes straight to the safe mode.
void VoltageRecovery::handleVoltageReconnectionTimeout(ControlEngine& engine)
{
    consoleLine(QStringLiteral("ControlEngine: Voltage reconnection timeout reached - aborting reconnection flow"));
    if (linkUp(engine)) {
        handleVoltageReconnectionResult(engine);
        return;
    }
    triggerVoltageSafeMode(engine);
    // Cleared here because this path does not pass through the result handler; left set, the flag
    // would make every later reconnection attempt return at once.
    engine.voltageReconnectInProgress = false;
}

// Judges the readings once the link is back. The timeout is cancelled first, so that it cannot
// judge the same reconnection a second time.
void VoltageRecovery::handleVoltageReconnectionResult(ControlEngine& engine)
{
    invalidate(engine.voltageReconnectTimeoutTimer);
    const double volts = engine.volts.get();
    const double watts = engine.watts.get();
    // For a power-on either figure is enough: a voltage below the threshold still passes with 0.6
    // W flowing, and a sufficient voltage passes at 0 W. A pause is the reverse case, so it is
    // left to the watch's own validation.
    const bool restored = engine.voltageReconnectFailedCommand == PowerCmd::pio20
        ? PowerOutcomeWatch::validate(engine, PowerCmd::pio20)
        : volts >= engine.requiredVoltageThreshold || watts > 0.5;
    AnalyticsManager::logVoltageRecoveryResult(restored, volts, watts);
    if (restored) {
        consoleLine(QStringLiteral("ControlEngine: Voltage/power recovered after reconnection - suppressing "
                                   "VoltageWatcherPopup"));
        engine.powerValidationRetryCount = 0;
        engine.voltageReconnectInProgress = false;
        return;
    }
    consoleLine(QStringLiteral("ControlEngine: Voltage still low after reconnection - proceeding to safe mode and "
                               "showing popup"));
    // The flag goes down before the safe mode, whose early returns would otherwise leave it up and
    // block later attempts.
    engine.voltageReconnectInProgress = false;
    triggerVoltageSafeMode(engine);
}

// Checks first, acts second. Deep sleep recovery, an unplugged laptop, another holder of the
// output, a charging battery, a reached target or a recent pause each explain low power without a
// failed supply, and each returns before any command goes out. Past those checks the dongle goes
// to PDMO1, either charging at 5 V or paused, and the popup is posted.
void VoltageRecovery::triggerVoltageSafeMode(ControlEngine& engine)
{
    // An unknown PDMO state gets the 10 W figure too. The number only goes into the log, the
    // analytics event and the popup; no reading is compared with it here.
    const double threshold = engine.currentPdmoState == 1 ? 5.0 : 10.0;
    const QString thresholdText = swiftDescription(threshold);
    if (engine.isInDeepSleepRecovery) {
        consoleLine(QStringLiteral("ControlEngine: Skipping voltage failsafe during deep sleep recovery - power "
                                   "monitoring will resume after recovery completes (threshold: %1W)")
                        .arg(thresholdText));
        return;
    }
    consoleLine(QStringLiteral("ControlEngine: Triggering power safe mode - power did not reach %1W in %2 seconds "
                               "(PDMO%3)")
                    .arg(thresholdText, swiftDescription(engine.voltageMonitoringTimeout))
                    .arg(engine.currentPdmoState.value_or(0)));

    // The next test rests on the cached charging state; a stale one could send a plugged laptop
    // into the unplug verification, or hide a real unplug.
    power_command::refreshBatteryCacheIfStale(*engine.batteryEngine);
    if (!engine.batteryEngine->cachedIsCharging()) {
        VoltaroLogger::important(QStringLiteral("ControlEngine: Voltage checker detected device NOT charging (OS "
                                                "reports unplugged) - treating as unexpected unplug instead of "
                                                "voltage failure"),
            LogCategory::voltage);
        PowerOutcomeWatch::stop(engine);
        PowerWatchdogServices::shared().startPhysicalUnplugVerification(engine);
        return;
    }
    if (standAsideForOutputHolder(engine, QStringLiteral("Power safe mode")))
        return;
    if (laptopReportsCharging(engine)) {
        VoltaroLogger::important(QStringLiteral("ControlEngine: Power safe mode skipped - the laptop reports its "
                                                "battery charging, so power arrives"),
            LogCategory::voltage);
        PowerOutcomeWatch::stop(engine);
        return;
    }
    VoltaroLogger::debug(QStringLiteral("ControlEngine: Voltage checker confirmed device IS charging (OS reports "
                                        "plugged) - proceeding with voltage validation"),
        LogCategory::voltage);

    const SettingsStruct* record = selectedRecord(engine);
    if (!record) {
        consoleLine(QStringLiteral("ControlEngine: Invalid device index - aborting voltage safe mode"));
        return;
    }
    // A running scheduler's top-up level replaces the stored limit. With a limit of 80 and a
    // top-up to 100, a level of 85 is still short of its target and the safe mode goes on; without
    // the scheduler, 85 >= 80 ends it as a normal stop.
    int target = static_cast<int>(record->chargeLimit);
    const auto& scheduler = EngineProcessState::shared().activeChargingScheduler;
    if (scheduler && scheduler->schedulerActive() && scheduler->schedulerTopupLevel() > 0)
        target = scheduler->schedulerTopupLevel();
    power_command::refreshBatteryCacheIfStale(*engine.batteryEngine);
    const int level = engine.batteryEngine->cachedBatteryLevel();
    if (level >= target) {
        consoleLine(QStringLiteral("ControlEngine: SoC %1% >= target %2% - this is normal target reached, not a "
                                   "voltage monitoring failure. Aborting safe mode.")
                        .arg(level)
                        .arg(target));
        PowerOutcomeWatch::stop(engine);
        return;
    }
    // After a PIO20 low power is the intended result. Both conditions are needed: an old pause
    // does not excuse a failure that shows up long after it.
    if (engine.lastSentPIOCommand.get() == QString(dongle::kPIO20)
        && Clock::now().timeIntervalSince(engine.lastCommandTime) < kRecentPauseWindow) {
        consoleLine(QStringLiteral("ControlEngine: Recent PIO20 command detected - this is normal stop behavior, not "
                                   "voltage monitoring failure. Aborting safe mode."));
        PowerOutcomeWatch::stop(engine);
        return;
    }
    consoleLine(QStringLiteral("ControlEngine: Voltage safe mode validated - SoC %1% < target %2% and no recent stop "
                               "commands. Proceeding with failsafe.")
                    .arg(level)
                    .arg(target));

    logEvent(QStringLiteral("pd_safe_mode_triggered"),
        {{QStringLiteral("voltage"), engine.volts.get()}, {QStringLiteral("watts"), engine.watts.get()},
            {QStringLiteral("threshold"), threshold}, {QStringLiteral("timeout"), engine.voltageMonitoringTimeout},
            {QStringLiteral("recovery_action"),
                engine.pdmo2SessionFailedFallback ? QStringLiteral("active_basic_5v_charging")
                                                  : QStringLiteral("pause_with_pdmo1")}});
    // Saved only while empty: a second safe mode must not replace the first saved preference.
    if (!engine.userOriginalPowerDeliveryMode) {
        engine.userOriginalPowerDeliveryMode = static_cast<int>(record->powerDeliveryMode.value());
        consoleLine(QStringLiteral("ControlEngine: Saved user's original power delivery preference: %1")
                        .arg(*engine.userOriginalPowerDeliveryMode));
    }
    // Decides between charging and pausing at 5 V, which the branch on pdmo2SessionFailedFallback
    // below carries out. A failure at PDMO2 or at the battery floor sets the flag; one set earlier
    // in the session stays and leads to charging as well.
    if (engine.currentPdmoState == 2) {
        engine.pdmo2SessionFailedFallback = true;
        consoleLine(QStringLiteral("ControlEngine: PDMO2 failure detected - marking session for fallback to prevent "
                                   "retry loops"));
    } else if (floorHolds(engine) && !engine.pdmo2SessionFailedFallback) {
        // A pause on 5 V would keep a nearly empty laptop off power: at the floor the safe mode
        // charges on basic 5 V instead, and the floor puts USB-PD to the test again from there.
        engine.pdmo2SessionFailedFallback = true;
        VoltaroLogger::important(QStringLiteral("ControlEngine: At the battery floor - the safe mode charges on basic "
                                                "5V instead of pausing"),
            LogCategory::voltage);
    }
    // Read before the applied mode is overwritten with basic further down; these values serve only
    // the log line.
    const std::optional<PowerMode> applied = engine.lastAppliedPowerMode.get();
    const bool wasInPD2Now = applied == PowerMode::fullPD;
    consoleLine(
        QStringLiteral("ControlEngine: VoltageSafeMode decision -> lastAppliedPowerMode=%1, wasInPD2Now=%2, "
                       "voltageReconnectWasInPD2AtStart=%3, wasInPD2Snapshot=%4, "
                       "lastDesiredChargingState(now)=%5, voltageReconnectDesiredChargingAtStart=%6, "
                       "isChargingDesiredSnapshot=%7, shouldShowPopup=true")
            .arg(applied ? powerModeDisplayName(*applied) : QStringLiteral("nil"), trueFalse(wasInPD2Now),
                trueFalse(engine.voltageReconnectWasInPD2AtStart),
                trueFalse(wasInPD2Now || engine.voltageReconnectWasInPD2AtStart),
                trueFalse(engine.lastDesiredChargingState.get()),
                trueFalse(engine.voltageReconnectDesiredChargingAtStart),
                trueFalse(engine.lastDesiredChargingState.get() || engine.voltageReconnectDesiredChargingAtStart)));
    ControlEngine::resetPostSwitchState();

    consoleLine(
        QStringLiteral("ControlEngine: Posting voltageWatcherSafeMode notification to present popup (pre-PDMO1)"));
    UserInfo info;
    info.set(QStringLiteral("voltage"), engine.volts.get());
    info.set(QStringLiteral("threshold"), threshold);
    info.set(QStringLiteral("timeout"), engine.voltageMonitoringTimeout);
    NotificationCenter::shared().post(Notifications::voltageWatcherSafeMode, info);
    // HALF0 is queued ahead of PDMO1, the order powerModeCommands keeps as well: half mode is left
    // before the power level changes.
    engine.ble->enqueueMessage(QString(dongle::kHALF0), false);

    // Two ways to end on basic 5 V: with the fallback flag the output is switched on and charges,
    // without it PDMO1 goes out and the session is recorded as paused.
    if (engine.pdmo2SessionFailedFallback) {
        engine.wasPausedWithPDMO1.set(false);
        consoleLine(QStringLiteral("ControlEngine: PDMO2 fallback - setting up active Basic 5V charging (not paused)"));
        // The laptop dongle resumes through the command layer; other dongles get PDMO1 here and
        // the switch-on a second later.
        if (engine.isLaptopDongle()) {
            CommandLayerServices::shared().resumeDesktopOutput(
                engine, {}, Clock::now(), QStringLiteral("voltageWatcherSafeMode"));
        } else {
            engine.sendProtectedModeCommand(
                QString(dongle::kPDMO1), QStringLiteral("voltageWatcherSafeMode"), PowerState::waitingForChange);
            // PIO21 follows PDMO1 after a second. Who holds the output is asked again at that
            // moment, because the user's switch or a stop may have taken it over in the meantime.
            MainQueue::after(1.0, weakly(engine, [](ControlEngine& strong) {
                if (!supervisionMayRestorePower(strong))
                    return;
                const QString origin = QStringLiteral("pdmo2_fallback_charging");
                // Set before PIO21 is sent, so that the expected state is already charging when
                // the dongle's reaction comes in.
                strong.expectedTemporaryPowerState = PowerState::charging;
                strong.ble->sendMessage(QString(dongle::kPIO21), origin);
                power_command::noteSelfCommandedPowerOn(strong, QString(dongle::kPIO21), origin);
                consoleLine(QStringLiteral("ControlEngine: PDMO2 fallback - sending AT+PIO21 to start Basic 5V "
                                           "charging (expected: charging)"));
            }));
        }
    } else {
        engine.sendProtectedModeCommand(
            QString(dongle::kPDMO1), QStringLiteral("voltageWatcherSafeMode"), PowerState::waitingForChange);
        // Marks the pause as the safe mode's own, the counterpart of the false set in the fallback
        // branch.
        engine.wasPausedWithPDMO1.set(true);
        consoleLine(QStringLiteral("ControlEngine: Normal safe mode - pausing with PDMO1"));
    }
    // Records what the hardware was given; the stored preference stays as it is. Since
    // StoredPowerMode skips a mode that equals the applied one, this also makes a later apply of
    // full USB-PD go out instead of passing as already done.
    engine.lastAppliedPowerMode.set(PowerMode::basic);
    consoleLine(QStringLiteral("ControlEngine: Temporarily applying Basic mode for safety - user's saved preference "
                               "unchanged"));
    UserInfo mode;
    mode.set(QStringLiteral("mode"), static_cast<int>(PowerMode::basic));
    NotificationCenter::shared().post(Notifications::powerModeChanged, mode);
    consoleLine(QStringLiteral("ControlEngine: Safe mode activated - switched app to Basic mode and reverted to "
                               "AT+PDMO1 (popup: shown)"));
    // The snapshots belong to the reconnection that led here; left set, they would colour the log
    // of the next safe mode.
    engine.voltageReconnectWasInPD2AtStart = false;
    engine.voltageReconnectDesiredChargingAtStart = false;
}

void VoltageRecovery::startPostPauseVoltageCheck(ControlEngine& engine)
{
    // A second pause within the delay restarts the wait, so one check runs, measured from the
    // latest pause.
    invalidate(engine.postPauseVoltageCheckTimer);
    VoltaroLogger::important(
        QStringLiteral("Starting post-pause voltage check (1s delay) - will send VOLT5 if voltage >15V"),
        LogCategory::power);
    engine.postPauseVoltageCheckTimer = Timer::scheduled(
        kPostPauseCheckDelay, false, weakly(engine, [](ControlEngine& strong) { checkVoltageAfterPause(strong); }));
}

// To be called before power is resumed. The release does not depend on the timer: once the check
// has run there is no timer left, but its VOLT5 may have set a hold.
void VoltageRecovery::cancelPostPauseVoltageCheck(ControlEngine& engine)
{
    // Power is about to flow again: a 5 V hold left by an earlier check would keep the dongle off its
    // USB-PD level for good.
    if (releaseFiveVoltHold(engine))
        VoltaroLogger::important(
            QStringLiteral("Resuming power - releasing the 5V hold of the post-pause check"), LogCategory::power);
    if (!engine.postPauseVoltageCheckTimer)
        return;
    invalidate(engine.postPauseVoltageCheckTimer);
    VoltaroLogger::debug(QStringLiteral("Post-pause voltage check cancelled"), LogCategory::power);
}

// True means that a VOLT0 was queued, not that the dongle has taken it. False means there was
// nothing to release, passthrough is in effect, or no message can be sent yet.
bool VoltageRecovery::releaseFiveVoltHold(ControlEngine& engine)
{
    // Passthrough holds the output at 5 V itself.
    if (!engine.fiveVoltHoldMayStand() || engine.effectivePassthroughState() || !engine.ble->hasMessageSender())
        return false;
    // Asked again at its turn: a release written meanwhile, by a plan or an earlier resume, makes this
    // one needless.
    std::weak_ptr<ControlEngine> weak = engine.weak_from_this();
    engine.ble->enqueueGuardedMessages({QString(dongle::kVOLT0)},
        [weak] {
            // The queued guard does not keep the engine alive: if the engine is gone by then, it
            // answers false.
            const auto strong = weak.lock();
            return strong && strong->fiveVoltHoldMayStand() && !strong->effectivePassthroughState();
        },
        {});
    return true;
}

namespace {
// The laptop may stop charging on its own now and then (a full cell balancing, a hot battery): one
// question a minute is enough.
constexpr double kFiveVoltHoldQueryInterval = 60.0;
} // namespace

// Meant to be called repeatedly. It first releases a hold the engine knows of; if there is none,
// and the laptop is plugged in but not charging, it asks the dongle, at most once per interval.
void VoltageRecovery::mendFiveVoltHoldWhileCharging(ControlEngine& engine)
{
    // A hold whose release was lost keeps a laptop that the engine means to charge on 5 V, losing
    // charge on its adapter: released again, unless one is already on its way.
    if (!engine.controlEngineRunning.get() || !engine.ble || !engine.ble->isPeripheralConnected()
        || !engine.lastDesiredChargingState.get() || engine.chargingIntentionallyPaused.get()
        || engine.lastSentPIOCommand.get() == QString(dongle::kPIO20)
        || engine.ble->hasMessageOnItsWay(QString(dongle::kVOLT0)))
        return;
    if (releaseFiveVoltHold(engine)) {
        VoltaroLogger::important(QStringLiteral("Charging meant but the Voltaro still holds the output at 5V - "
                                                "releasing the hold"),
            LogCategory::power);
        return;
    }
    // The laptop losing charge on its adapter below the limit: a hold nobody here knows of (set
    // before this run, its release lost with a link) would do that. The dongle's answer says, and a
    // hold it reports is released on the next check.
    auto& battery = *engine.batteryEngine;
    const double now = Clock::uptime();
    // Passthrough is tested again because releaseFiveVoltHold also returns false for it. The
    // laptop's two readings must be known: an unknown value ends the check. Within a point of the
    // limit no question is asked: with a limit of 80, level 79 returns and level 78 goes on.
    if (engine.effectivePassthroughState() || battery.hostExternalPower() != std::optional<bool>(true)
        || battery.hostBatteryChargingState() != std::optional<bool>(false)
        || battery.cachedBatteryLevel() >= engine.getActiveLimit() - 1
        || (engine.fiveVoltHoldQueryUptime && now - *engine.fiveVoltHoldQueryUptime < kFiveVoltHoldQueryInterval))
        return;
    // With no earlier question stored the first one goes out at once; this time then blocks
    // further ones until the interval has passed.
    engine.fiveVoltHoldQueryUptime = now;
    engine.ble->sendMessage(QStringLiteral("AT+VOLT?"), QStringLiteral("chargingMeantNotHappening"));
    VoltaroLogger::debug(QStringLiteral("Charging meant but the laptop is not charging on its adapter - asking the "
                                        "Voltaro for a 5V hold"),
        LogCategory::power);
}

void VoltageRecovery::releaseFiveVoltHoldOfPause(ControlEngine& engine)
{
    // The hold forces 5 V on an output that still showed more (a reading from before the cut, or a
    // cut not taken). With the output off it serves nothing, and the dongle keeps it past the pause:
    // the off-timer's switch-on, with nobody there to release it, would bring 5 V only. Released as
    // soon as the dongle says its output is off, not at the next renewal of the plan.
    if (engine.lastSentPIOCommand.get() != QString(dongle::kPIO20) || !engine.postPauseFiveVoltHold
        || engine.ble->hasMessageOnItsWay(QString(dongle::kVOLT0)))
        return;
    if (releaseFiveVoltHold(engine))
        VoltaroLogger::important(QStringLiteral("The Voltaro reports its output off - releasing the 5V hold of the "
                                                "post-pause check"),
            LogCategory::power);
}

namespace {
// The dongle's own timer may give the power back while nobody watches (the cut's off-timer, a plan of
// ours): a 5 V hold would be what its switch-on finds, should the link go before the hold's release,
// and the laptop would get 5 V only. With the output off under that timer the hold serves nothing.
bool offTimerMayGivePowerBack(const ControlEngine& engine)
{
    // A PWMT2 still in the queue counts like a timer already armed: it would be running by the
    // time a VOLT5 queued behind it took effect.
    return EngineProcessState::shared().outputCutTimerMayBeArmed
        || engine.ble->hasMessageOnItsWay(QString(dongle::kPWMT2));
}
} // namespace

// Looks at the voltage once, shortly after a pause. At 20 V with no off-timer a VOLT5 is queued;
// at 20 V with a timer that may be armed nothing is sent; at exactly 15.0 V the reading passes as
// acceptable.
void VoltageRecovery::checkVoltageAfterPause(ControlEngine& engine)
{
    // The timer has fired; dropping it lets a later cancel see that no check is pending.
    engine.postPauseVoltageCheckTimer.reset();
    const double volts = engine.volts.get();
    const QString text = formatC("%.1f", volts);
    VoltaroLogger::important(
        QStringLiteral("Post-pause voltage check: current voltage = %1V").arg(text), LogCategory::power);
    // Has to come before the plain voltage test, which would match the same reading and send the
    // VOLT5.
    if (volts > 15.0 && offTimerMayGivePowerBack(engine)) {
        VoltaroLogger::important(QStringLiteral("Voltage still high (%1V > 15V) after pause - no VOLT5: the "
                                                "dongle's off-timer gives the power back, at its USB-PD level")
                                     .arg(text),
            LogCategory::power);
        return;
    }
    if (volts > 15.0) {
        VoltaroLogger::important(
            QStringLiteral("Voltage still high (%1V > 15V) after pause - sending VOLT5 to force 5V").arg(text),
            LogCategory::power);
        // Not behind a resume: the output then passes power at its USB-PD level. Nor once a timer of
        // ours may give the power back. The hold counts once the dongle took it.
        std::weak_ptr<ControlEngine> weak = engine.weak_from_this();
        engine.ble->enqueueGuardedMessages({QString(dongle::kVOLT5)},
            [weak] {
                // All conditions are tested again when the message's turn comes, since a resume or
                // a timer may have been queued after the reading was taken.
                const auto strong = weak.lock();
                return strong && strong->lastSentPIOCommand.get() != QString(dongle::kPIO21)
                    && !strong->ble->hasMessageOnItsWay(QString(dongle::kPIO21)) && !offTimerMayGivePowerBack(*strong);
            },
            {});
        return;
    }
    VoltaroLogger::debug(QStringLiteral("Voltage is acceptable (%1V <= 15V) after pause - no VOLT5 needed").arg(text),
        LogCategory::power);
}

// Counts a hold from the moment its VOLT5 is on its way, not only once the dongle has confirmed
// it. A resume that falls between the two therefore still queues a release. Without a link object
// only the confirmed hold counts.
bool ControlEngine::fiveVoltHoldMayStand() const
{
    return postPauseFiveVoltHold || (ble && ble->hasMessageOnItsWay(QString(dongle::kVOLT5)));
}

} // namespace voltaro
