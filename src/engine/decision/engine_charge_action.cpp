/*
 * Runs one charge action pass: it checks whether a decision may be made now, chooses between
 * charging and pausing, sends the resulting commands and refreshes what the user sees. The entry
 * points feed executeChargeAction, whose guards come first and can each end the pass. It then
 * fills a snapshot, decides, lets the battery floor override a pause, and derives history,
 * commands, deadline and timers from that one result. Flags kept between passes, such as the
 * confirmation wait, the debounce time and the last decision, make the order of the steps matter.
 */
#include "engine/core/control_engine.h"

#include "common/analytics_manager.h"
#include "common/ble_wake_anchor.h"
#include "common/global_voltaro_state.h"
#include "common/notification_names.h"
#include "common/settings_store.h"
#include "common/voltaro_logger.h"
#include "engine/core/engine_process_state.h"
#include "engine/decision/battery_floor.h"
#include "engine/services/engine_battery_readings.h"
#include "engine/services/engine_ble_link.h"
#include "engine/services/fleet_status_reporter.h"
#include "platform/format/text_format.h"
#include "platform/runtime/app_context.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/console.h"
#include "platform/system/app_state.h"

namespace voltaro {

namespace {

constexpr auto kControl = LogCategory::control;

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// A list as the log lines print it: ["AT+PDMO2", "AT+HALF0"].
QString bracketList(const QStringList& list)
{
    QStringList quoted;
    for (const auto& item : list)
        quoted << QLatin1Char('"') + item + QLatin1Char('"');
    // An empty list joins to an empty string and prints as [].
    return QLatin1Char('[') + quoted.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// The origins that may run before the connection-time queries are complete. Any other origin has
// to wait for them, unless the limit is already reached while charging.
bool passesInitialQueriesGuard(ChargeActionOrigin origin)
{
    switch (origin) {
    case ChargeActionOrigin::schedulerTriggered:
    case ChargeActionOrigin::initialISPDQuery:
    case ChargeActionOrigin::setupTimer:
    case ChargeActionOrigin::bufferedDischargeTransition:
        return true;
    default:
        return false;
    }
}

// Called at the end of a full pass and also when the hardware limiter or the manual switch ends it
// early. The other early exits report nothing.
void reportFleetStatus()
{
    AppContext::current().require<FleetStatusReporter>().reportStatus(
        QStringLiteral("chargeDecision"), false, false, nullptr);
}

} // namespace

// The initial-queries guard asks this last, so the battery cache is refreshed here only for a pass
// that would otherwise be refused.
bool ControlEngine::limitReachedWhileCharging()
{
    if (batteryEngine->cacheAge() >= 0.5)
        batteryEngine->updateCachedValues();
    const int level = batteryEngine->cachedBatteryLevel();
    // The first test keeps an unread level of -1 from counting as a reached limit. With a limit of
    // 80, a charging battery at 80 gives true and one at 79 gives false.
    return level >= 0 && level >= getActiveLimit() && batteryEngine->cachedIsCharging();
}

void ControlEngine::takeChargeAction(ChargeActionOrigin origin)
{
    executeChargeAction(origin, ChargeActionContext::defaultContext());
}

// A guard that returns before the debounce stamp is written leaves the debounce window as it was;
// one that returns after it has already moved the window. Apart from the delayed widget refresh
// and the posted mode notification, the steps run in sequence within this call.
void ControlEngine::executeChargeAction(ChargeActionOrigin origin, const ChargeActionContext& context)
{
    ChargeWakeClientHook::ensureClient();
    const QString originText = chargeActionOriginText(origin);

    // 1-3: start line, background time, initial queries.
    if (context.verboseLogging)
        VoltaroLogger::debug(QStringLiteral("Taking charge action from origin: ") + originText, kControl);
    if (context.isBackground) {
        const double remaining = AppStateService::shared().backgroundTimeRemaining();
        // With 9.9 seconds left the pass ends here, before any decision state is touched; with
        // exactly 10.0 it goes on.
        if (remaining < 10.0) {
            VoltaroLogger::debug(
                formatC("Skipping background action - insufficient time (%.1fs remaining)", remaining), kControl);
            return;
        }
    }
    // The limit is kept also while the answers to the connection-time queries are lost or garbled:
    // the cut needs none of them.
    if (!initialQueriesComplete && !passesInitialQueriesGuard(origin) && !limitReachedWhileCharging()) {
        VoltaroLogger::debug(
            QStringLiteral("Aborting charge action from origin '%1' - initial queries not yet complete.")
                .arg(originText),
            kControl);
        return;
    }

    // 4: a target reached while charging is never held back by a pending power-event confirmation.
    if (batteryEngine->cacheAge() >= 0.5)
        batteryEngine->updateCachedValues();
    const int cachedLevel = batteryEngine->cachedBatteryLevel();
    const int overrideLimit = getActiveLimit();
    if (cachedLevel >= overrideLimit) {
        // The half second may have run out since the check above, so the charging flag gets its
        // own refresh. The level compared is still the one read before.
        if (batteryEngine->cacheAge() >= 0.5)
            batteryEngine->updateCachedValues();
        // The override applies only while charging. At or above the limit without charging, a
        // pending confirmation still holds the pass back below.
        if (batteryEngine->cachedIsCharging()) {
            VoltaroLogger::important(QStringLiteral("🚨 TARGET OVERRIDE: Battery (%1%) >= Target (%2%) while charging - "
                                                    "bypassing power event confirmation to send stop command")
                                         .arg(cachedLevel)
                                         .arg(overrideLimit),
                kControl);
            if (waitForPowerEventConfirmation.get()) {
                VoltaroLogger::important(
                    QStringLiteral("Clearing waitForPowerEventConfirmation flag to allow target-reached stop"),
                    kControl);
                // Flag and start time are cleared together, because the next step treats a flag
                // without a start time as stuck.
                waitForPowerEventConfirmation = false;
                powerEventConfirmationStartTime.reset();
            }
        }
    }

    // 5: power-event confirmation, with recovery of a stuck flag.
    if (waitForPowerEventConfirmation.get()) {
        // Without a start time no elapsed time can be computed, so the wait could never run out
        // and would block pass after pass. The flag is dropped at once and this pass continues.
        if (!powerEventConfirmationStartTime) {
            VoltaroLogger::important(
                QStringLiteral("⚠️ CRITICAL: waitForPowerEventConfirmation set without start time - forcing clear"),
                kControl);
            waitForPowerEventConfirmation = false;
        } else {
            const double elapsed = Clock::now().timeIntervalSince(*powerEventConfirmationStartTime);
            // The maximum itself still counts as waiting; recovery starts only once the elapsed
            // time is above it.
            if (elapsed <= powerEventConfirmationMaxDuration) {
                VoltaroLogger::debug(
                    QStringLiteral("Aborting takeChargeAction from origin '%1' - waiting for power event "
                                   "confirmation (elapsed: %2s/%3s)")
                        .arg(chargeActionOriginName(origin), formatC("%.1f", elapsed),
                            swiftDescription(powerEventConfirmationMaxDuration)),
                    kControl);
                return;
            }
            VoltaroLogger::important(
                formatC("⚠️ CRITICAL: waitForPowerEventConfirmation stuck for %.1fs - forcing recovery", elapsed),
                kControl);
            VoltaroLogger::important(
                QStringLiteral("Auto-clearing stuck flag and canceling all persistence timers"), kControl);
            waitForPowerEventConfirmation = false;
            powerEventConfirmationStartTime.reset();
            // Any of the three timers may be null, hence the check before invalidate. The reset
            // leaves each pointer empty, so no old timer stays behind for the event that was given
            // up.
            for (auto* timer : {&plugEventPersistenceTimer, &unplugEventPersistenceTimer, &unplugVerificationTimer}) {
                if (*timer)
                    (*timer)->invalidate();
                timer->reset();
            }
            expectedTemporaryPowerState = PowerState::waitingForChange;
            VoltaroLogger::important(
                QStringLiteral("✅ Recovery complete - proceeding with charging decision"), kControl);
        }
    }

    // 6-8: buffered-discharge state, hardware limiter, manual switch.
    handleBufferedDischargeModeTransition();
    // No decision is made and no charging command is planned while the hardware mode is active.
    // The debounce stamp is not moved either, so this pass cannot hold back a later battery-state
    // action.
    if (EngineProcessState::shared().hardwareModeActive) {
        VoltaroLogger::debug(
            QStringLiteral("Aborting takeChargeAction - hardwareLimiterActive. Origin: ") + originText, kControl);
        reportFleetStatus();
        return;
    }
    if (shouldBlockChargeActionForManualSwitch()) {
        // The switch blocks the normal decision, but the battery floor must still be able to turn
        // the output on at a low level. The result is not needed, since the pass ends either way.
        holdManualSwitchOutputForBatteryFloor(*this, batteryEngine->batteryLevel(), originText);
        VoltaroLogger::debug(
            QStringLiteral("Aborting takeChargeAction - Manual Switch is active. Origin: ") + originText, kControl);
        reportFleetStatus();
        return;
    }

    // 9-10: only battery-state actions are debounced; every pass from here on moves the stamp.
    const Date now = Clock::now();
    if (origin == ChargeActionOrigin::batteryStateChange) {
        const double since = now.timeIntervalSince(lastTakeChargeActionTime);
        // A debounced action returns without moving the stamp. A steady stream of battery-state
        // events therefore cannot push the window ahead of itself, and one gets through once the
        // interval has passed.
        if (since < chargeActionDebounceInterval) {
            VoltaroLogger::verbose(QStringLiteral("Debouncing takeChargeAction from %1 (last action %2s ago)")
                                       .arg(originText, formatC("%.1f", since)),
                kControl);
            return;
        }
    }
    // Written before the engine and link checks, so a pass that ends at one of those still
    // debounces the next battery-state action.
    lastTakeChargeActionTime = now;

    // 11-12: engine state and link.
    if (!controlEngineRunning.get()) {
        VoltaroLogger::debug(
            QStringLiteral("Aborting takeChargeAction - controlEngineNotRunning. Origin: ") + originText, kControl);
        return;
    }
    if (!ble->isPeripheralConnected()) {
        VoltaroLogger::debug(
            QStringLiteral("Aborting takeChargeAction - BLE not connected. Origin: ") + originText, kControl);
        // With the link down nothing is decided; the Bluetooth handler is called instead and the
        // decision is left to a later pass.
        handleBluetoothPoweredOn();
        return;
    }

    // The rest reads the selected device's record; without one nothing can be decided safely.
    if (!hasValidSelectedDevice()) {
        VoltaroLogger::error(
            QStringLiteral("Invalid device index - charge action ended without commands. Origin: ") + originText,
            kControl);
        return;
    }
    // A copy, not a reference, so all later steps see the same settings. The restore call below
    // may change the stored power delivery mode; this copy keeps the old one, which this method
    // does not read.
    const SettingsStruct device = SettingsStore::shared().settings()[static_cast<std::size_t>(currentSelectedDevice)];
    // May be null when no scheduler is set, so each use below checks it first.
    const auto active = EngineProcessState::shared().activeChargingScheduler;

    // 13-14.
    if (device.bufferedDischargeWhilePaused) {
        VoltaroLogger::important(QStringLiteral("BUFFERED DISCHARGE DEBUG - SoC: %1%, Limit: %2%, AllowedDrop: %3%, "
                                                "wasPausedWithPDMO1: %4, currentPdmoState: %5, isCharging: %6")
                                     .arg(batteryEngine->batteryLevel())
                                     .arg(device.chargeLimit)
                                     .arg(device.allowedChargeDrop)
                                     .arg(boolText(wasPausedWithPDMO1.get()))
                                     .arg(currentPdmoState.value_or(-1))
                                     .arg(boolText(batteryEngine->isCharging())),
            kControl);
    }
    // Placed before the commands are generated, so that a restored mode is already in the store
    // and in lastAppliedPowerMode by then.
    restoreUserPowerDeliveryPreference();

    // 15: the pass's own snapshot. A pause the engine chose counts as charging only while power
    // really flows.
    ChargingSnapshot snapshot;
    snapshot.soc = batteryEngine->batteryLevel();
    // When the engine has paused on purpose and the observed state is discharging, a battery that
    // still reports charging counts as not charging. If the observed state is anything else, the
    // battery's own report stands.
    snapshot.isCharging = batteryEngine->isCharging()
        && (!chargingIntentionallyPaused.get() || observedPowerState() != PowerState::discharging);
    // No temperature is supplied here, so the state line below prints -1 for it.
    snapshot.temperature = -1;
    snapshot.cutoffTemperature = static_cast<int>(device.cutoffTemperature);
    snapshot.allowedChargeDrop = static_cast<int>(device.allowedChargeDrop);
    snapshot.chargeLimit = static_cast<int>(device.chargeLimit);
    // Without a scheduler these fields keep their defaults, false and 0.
    if (active) {
        snapshot.schedulerActive = active->schedulerActive();
        snapshot.schedulerBaseLevel = active->schedulerBaseLevel();
        snapshot.schedulerTopupLevel = active->schedulerTopupLevel();
    }
    snapshot.chargingSchedulerEnabled = device.chargingSchedulerEnabled;
    // Taken once and reused for the decision line, the history, the stop reason and the deadline,
    // so these agree within one pass. The user interface and the completion line ask
    // getActiveLimit() again.
    const int activeLimit = snapshot.activeLimit();
    VoltaroLogger::debug(QStringLiteral("Current state - SoC: %1%, charging: %2, temp: %3 (cutoff: %4), limit: %5%, "
                                        "drop: %6%. Origin: %7")
                             .arg(snapshot.soc)
                             .arg(boolText(snapshot.isCharging))
                             .arg(snapshot.temperature)
                             .arg(snapshot.cutoffTemperature)
                             .arg(activeLimit)
                             .arg(snapshot.allowedChargeDrop)
                             .arg(originText),
        kControl);

    // A level that was never read is -1, which every threshold below would take for an empty
    // battery and charge: no decision, and the status says why.
    const bool unreadable = snapshot.soc < 0;
    // Acts only when readability changes, so a level that stays unreadable gets one important line
    // and not one for each pass.
    if (unreadable != batteryLevelUnreadable.get()) {
        batteryLevelUnreadable = unreadable;
        if (unreadable)
            VoltaroLogger::important(QStringLiteral("⚠️ %1 - no charging decision until it can be read. Origin: %2")
                                         .arg(QLatin1String(kBatteryLevelUnreadableStatus), originText),
                kControl);
        else
            VoltaroLogger::important(QStringLiteral("Battery level readable again (%1%)").arg(snapshot.soc), kControl);
    }
    // Returning here leaves the battery floor, the charge history and the last desired state as
    // the previous pass set them.
    if (unreadable) {
        VoltaroLogger::debug(
            QStringLiteral("Aborting takeChargeAction - battery level cannot be read. Origin: ") + originText,
            kControl);
        return;
    }

    // 16-17: the decision. Whatever the limit or mode decided, the battery floor keeps a laptop
    // that is nearly empty charging.
    const PowerState decided = determineDesiredChargingState(snapshot);
    // Called whatever was decided, not just for a pause, so the floor sees each readable level and
    // can also release its hold.
    const bool floorHolds
        = applyBatteryFloor(*this, snapshot.soc, decided != PowerState::charging, activeLimit, originText);
    // From here on only the final state counts. If the limit asks for a pause while the floor
    // holds, the history, commands and timers below all treat the pass as charging.
    const PowerState desired = floorHolds ? PowerState::charging : decided;
    const bool wantsCharging = desired == PowerState::charging;
    VoltaroLogger::important(QStringLiteral("🔍 CHARGING DECISION - SoC: %1%, Target: %2%, IsCharging: %3, "
                                            "DesiredState: %4, SchedulerActive: %5, SchedulerPending: %6. Origin: %7")
                                 .arg(snapshot.soc)
                                 .arg(activeLimit)
                                 .arg(boolText(snapshot.isCharging))
                                 .arg(powerStateName(desired))
                                 .arg(boolText(snapshot.schedulerActive))
                                 .arg(boolText(active && active->schedulerPending()))
                                 .arg(originText),
        kControl);
    lastDesiredChargingState = wantsCharging;
    // The next pass reads this flag when it fills its snapshot, to tell a chosen pause from real
    // charging.
    chargingIntentionallyPaused = !wantsCharging;
    if (chargingIntentionallyPaused.get())
        cancelDesktopPDRamp(true);

    // 18: charge history.
    if (const auto kind
        = chargeHistoryTracker.transition(wantsCharging, GlobalVoltaroState::shared().manualSwitchModeEnabled.get())) {
        // True only for a stop on a device with buffered discharge; a start is always recorded
        // with false.
        const bool lowPower = *kind == ChargeEventKind::chargingStopped && device.bufferedDischargeWhilePaused;
        AppContext::current().require<ChargeHistoryRecorder>().record(
            Clock::now(), *kind, snapshot.soc, activeLimit, lowPower);
    }

    // 19: a stop of charging that the engine commanded.
    if (!wantsCharging && EngineProcessState::shared().lastCommandedPowerState == PowerState::charging) {
        // Reached only if charging was the last commanded state. Further passes during a pause
        // commanded by the engine therefore keep the reason that was set first.
        chargingStoppedBySystem = true;
        // The limit is tested before the schedule. With a limit of 80 and an active schedule,
        // level 80 gives targetSocReached and level 75 gives expectedPause; level 75 without a
        // schedule gives schedulerTriggered.
        if (snapshot.soc >= activeLimit)
            lastPowerChangeReason = PowerChangeReason::targetSocReached;
        else if (snapshot.schedulerActive)
            lastPowerChangeReason = PowerChangeReason::expectedPause;
        else
            lastPowerChangeReason = PowerChangeReason::schedulerTriggered;
        VoltaroLogger::important(
            QStringLiteral("System will stop charging. Reason: ") + powerChangeReasonName(lastPowerChangeReason.get()),
            kControl);
        // Both branches only write log lines; the scheduler is not stopped here when its level is
        // reached.
        if (snapshot.schedulerActive && snapshot.soc >= activeLimit && active) {
            if (active->currentPhase() == EngineScheduler::SchedulerPhase::maintainAtBase)
                VoltaroLogger::debug(
                    QStringLiteral("Scheduler maintainAtBase: SoC (%1%) at base level (%2%) - scheduler "
                                   "stays active awaiting topup time")
                        .arg(snapshot.soc)
                        .arg(activeLimit),
                    LogCategory::scheduler);
            else if (active->currentPhase() == EngineScheduler::SchedulerPhase::chargeToTopup)
                VoltaroLogger::important(QStringLiteral("✅ Scheduler top-up target reached (%1%) - holding until the "
                                                        "scheduler grace period expires")
                                             .arg(activeLimit),
                    LogCategory::scheduler);
        }
    }

    // 20: commands.
    if (device.bufferedDischargeWhilePaused) {
        // Used for the log line alone. A limit of 80 with a drop of 5 gives 75, so level 74 prints
        // true and level 75 prints false. A drop as large as the limit, or larger, gives 0, which
        // no readable level is below.
        int threshold = activeLimit - snapshot.allowedChargeDrop;
        if (threshold < 1)
            threshold = 0;
        VoltaroLogger::important(
            QStringLiteral("BUFFERED DISCHARGE STATE - Desired: %1, Threshold: %2%, SoC: %3%, Below threshold: %4")
                .arg(powerStateName(desired))
                .arg(threshold)
                .arg(snapshot.soc)
                .arg(boolText(snapshot.soc < threshold)),
            kControl);
    }
    // The plan may be empty, so the steps below test its parts before they log them.
    const ChargingCommandPlan commands = generateChargingCommands(desired, snapshot, origin);
    if (device.bufferedDischargeWhilePaused && !commands.finalCommand.isEmpty())
        VoltaroLogger::important(QStringLiteral("BUFFERED DISCHARGE COMMANDS - Primary: %1, PowerModes: %2")
                                     .arg(commands.finalCommand, bracketList(commands.powerModeCommands)),
            kControl);

    // 21: charge deadline, then sending.
    const int estimate = active ? active->estimatedChargeSeconds(snapshot.soc, activeLimit) : 0;
    if (!wantsCharging) {
        const QString pdmo1 = QStringLiteral("AT+PDMO1");
        // The command can sit in either slot of the plan, so both are searched. The deadline
        // command goes out before the plan itself is sent.
        if (commands.finalCommand == pdmo1 || commands.powerModeCommands.contains(pdmo1))
            ble->sendChargeDeadlineCommand(QStringLiteral("AT+LDLN0"));
        // Done for each pause, whether or not the deadline command was sent, so no deadline from
        // before the pause is remembered when charging resumes.
        lastChargeDeadline.reset();
    } else {
        // An estimate of 0, which is also the value without a scheduler, is passed as no estimate;
        // 3600 would be passed on as it is.
        sendChargeDeadlineIfNeeded(snapshot, estimate > 0 ? std::optional<int>(estimate) : std::nullopt);
    }
    sendCommandsIfNeeded(commands, Clock::now(), origin);

    // 22-23: fleet and analytics.
    reportFleetStatus();
    // A plan with only power mode commands is logged with "none" as its final command. A plan that
    // has neither logs no event, even if it holds fail-safe or auxiliary commands.
    if (!commands.finalCommand.isEmpty())
        AnalyticsManager::logCommandsSent(commands.finalCommand, commands.powerModeCommands, originText);
    else if (!commands.powerModeCommands.isEmpty())
        AnalyticsManager::logCommandsSent(QStringLiteral("none"), commands.powerModeCommands, originText);

    // 24: live estimation and the charging-power measurement.
    bool measurementHandled = false;
    if (!wantsCharging) {
        if (liveEstimationTimer)
            liveEstimationTimer->invalidate();
        liveEstimationTimer.reset();
    } else {
        startLiveEstimationTimer();
        if (batteryEngine->isCharging() && watts.get() > 0.5) {
            if (!chargingSessionActive)
                startChargingPowerMeasurement();
            // Set also when a session is already running, which keeps the check below from
            // stopping it. A reading of exactly 0.5 is not enough to get here.
            measurementHandled = true;
        }
    }
    // Ends a running session on a pause, and also when charging is wanted but no charging or too
    // little power is measured.
    if (!measurementHandled && chargingSessionActive)
        stopChargingPowerMeasurement();

    // 25-27.
    if (context.shouldUpdateUI)
        updateUserInterface(desired, getActiveLimit());
    if (context.shouldUpdateWidgets) {
        updateWidgetData(true);
        // The delayed call holds only a weak pointer, so it does not keep the engine alive for the
        // extra second. If the engine is gone by then the update is skipped, though the console
        // line is still printed.
        std::weak_ptr<ControlEngine> weak = weak_from_this();
        // Copied because context is a reference that may no longer be valid when the delayed call
        // runs.
        ChargeActionContext delayed = context;
        delayed.shouldUpdateWidgets = true;
        MainQueue::after(1.0, [weak, delayed]() {
            if (auto engine = weak.lock())
                engine->updateWidgetData(true);
            if (delayed.verboseLogging)
                consoleLine(QStringLiteral("🔍 DELAYED WIDGET UPDATE: After charging state stabilization"));
        });
    }
    if (context.verboseLogging)
        VoltaroLogger::debug(QStringLiteral("Charge action completed for %1 with activeLimit %2 (origin: %3)")
                                 .arg(powerStateName(desired))
                                 .arg(getActiveLimit())
                                 .arg(originText),
            kControl);
}

// This origin passes the initial-queries guard, so a schedule can start charging before the
// connection-time answers have arrived.
void ControlEngine::onSchedulerTriggered()
{
    VoltaroLogger::important(
        QStringLiteral("Scheduler triggered – reevaluating charge state."), LogCategory::scheduler);
    executeChargeAction(ChargeActionOrigin::schedulerTriggered, ChargeActionContext::defaultContext());
}

// Unlike the trigger above, this origin waits for the initial queries, unless the limit is already
// reached while charging.
void ControlEngine::onSchedulerStopped()
{
    VoltaroLogger::important(QStringLiteral("Scheduler stopped – reevaluating charge state."), LogCategory::scheduler);
    executeChargeAction(ChargeActionOrigin::schedulerStopped, ChargeActionContext::defaultContext());
}

// Only records the current setting of the selected device; it sends no commands. An invalid index
// keeps the old value, and the calling pass goes on to its own index check later.
void ControlEngine::handleBufferedDischargeModeTransition()
{
    if (!hasValidSelectedDevice()) {
        VoltaroLogger::error(QStringLiteral("handleLowPowerModeTransition - Invalid device index"), kControl);
        return;
    }
    lastBufferedDischargeModeWhilePausedState = SettingsStore::shared()
                                                    .settings()[static_cast<std::size_t>(currentSelectedDevice)]
                                                    .bufferedDischargeWhilePaused;
}

// Writes the user's saved power delivery mode back once the device runs in basic mode on a PD
// supply. It takes effect once for each saved preference, because the saved value is cleared at
// the end.
void ControlEngine::restoreUserPowerDeliveryPreference()
{
    if (!userOriginalPowerDeliveryMode || !hasValidSelectedDevice())
        return;
    const int saved = *userOriginalPowerDeliveryMode;
    auto& store = SettingsStore::shared();
    const auto index = static_cast<std::size_t>(currentSelectedDevice);
    const auto stored = static_cast<int>(store.settings()[index].powerDeliveryMode.value());
    // Returning here keeps the saved value, so a later pass can try again. With 3 saved, 1 stored,
    // basic mode applied, a PD supply and no failed fallback, none of these tests holds and the
    // mode is restored.
    if (lastAppliedPowerMode.get() != PowerMode::basic || stored == saved || pdmo2SessionFailedFallback
        || !GlobalVoltaroState::shared().isPdSupply.get() || saved == 1)
        return;

    consoleLine(QStringLiteral("ControlEngine: Restoring user's original power delivery preference from %1 to %2")
                    .arg(stored)
                    .arg(saved));
    store.modify(index, [saved](SettingsStruct& record) { record.powerDeliveryMode = saved; });
    store.saveSettings(store.settings());
    // 3 becomes halfPD and 2 becomes fullPD; any other value falls back to basic.
    lastAppliedPowerMode = saved == 3 ? PowerMode::halfPD : saved == 2 ? PowerMode::fullPD : PowerMode::basic;
    userOriginalPowerDeliveryMode.reset();
    consoleLine(QStringLiteral("ControlEngine: User's power delivery preference restored successfully"));
    // Posted to the main queue so that the observers do not run in the middle of this step. The
    // mode is captured by value, since the stored original has just been cleared.
    MainQueue::post([saved]() {
        NotificationCenter::shared().post(Notifications::powerModeChanged, UserInfo {{NotificationKeys::mode, saved}});
    });
}

} // namespace voltaro
