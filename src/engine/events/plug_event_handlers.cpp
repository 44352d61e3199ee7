/*
 * Turns changes of the host's charging state into plug and unplug events and settles whether the
 * engine caused them or the cable did. batteryStateDidChange first takes out the changes that have
 * another explanation, then passes the rest to the connected or disconnected handler. A handler
 * either runs the charge decision at once or raises waitForPowerEventConfirmation and arms a
 * timer, whose confirm function reads the battery again before it concludes. Plug and unplug
 * confirmations share that flag, so ending one means clearing the flag and its timer together. A
 * confirmed loss of power ends control and returns to the scanner. A separate watch, armed when
 * the output is cut, ends control if the host goes on charging regardless.
 */
#include "engine/events/plug_event_handlers.h"

#include "common/charge_path_memory.h"
#include "common/charging_display_helpers.h"
#include "common/global_voltaro_state.h"
#include "common/last_stat_reading.h"
#include "common/notification_names.h"
#include "common/voltaro_logger.h"
#include "engine/commands/dongle_command.h"
#include "engine/core/engine_process_state.h"
#include "engine/events/event_support.h"
#include "engine/events/manual_switch_engine.h"
#include "engine/services/engine_ble_link.h"
#include "engine/services/engine_commands_services.h"
#include "engine/services/engine_scheduler.h"
#include "engine/services/passthrough_source.h"
#include "engine/services/silent_reconnection.h"
#include "engine/supervision/dongle_timer_plan.h"
#include "platform/format/text_format.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/console.h"
#include "platform/runtime/notification_center.h"

#include <cmath>

namespace voltaro {

using events::boolWord;
using events::invalidate;
using events::runChargeAction;

namespace {

constexpr auto kControl = LogCategory::control;
const QString kBatteryLevelChanged = QStringLiteral("BatteryLevelChanged");
const QString kConfirmedUnplugEvent = QStringLiteral("ConfirmedUnplugEvent");

// The host's battery as this handling reads it: refreshed when the cache is half a second old.
struct FreshReading {
    bool charging = false;
    // Empty means the host's supply is unknown, which differs from false: the unplug confirmations
    // then drop the event and the notification handler returns without recording anything.
    std::optional<bool> externalPower;
};

// The refresh has to come before the reads, because the confirmations compare the state after
// their delay with the event that armed them. A stale cache would simply repeat that event back to
// them.
FreshReading freshReading(ControlEngine& engine)
{
    events::refreshBatteryCache(engine);
    return {engine.batteryEngine->cachedIsCharging(), engine.batteryEngine->hostExternalPower()};
}

// Tells an unplug confirmation from a plug confirmation, which the wait flag cannot do because
// both raise it.
bool unplugTimerPending(const ControlEngine& engine)
{
    return engine.unplugVerificationTimer || engine.unplugEventPersistenceTimer;
}

void invalidateUnplugTimers(ControlEngine& engine)
{
    invalidate(engine.unplugVerificationTimer);
    invalidate(engine.unplugEventPersistenceTimer);
}

// Lowers the flag and leaves the timers running, so a caller that ends a confirmation must also
// invalidate the matching timer. A flag left up would make shouldIgnorePowerEvent drop later plug
// events.
void clearFlag(ControlEngine& engine)
{
    engine.waitForPowerEventConfirmation = false;
    engine.powerEventConfirmationStartTime.reset();
}

// The full end of an unplug confirmation: besides flag and timers it gives back the single
// deferral that confirmPhysicalUnplugEvent may use. The plug timer is not touched.
void clearPowerEventConfirmation(ControlEngine& engine)
{
    engine.physicalUnplugConfirmRetried = false;
    clearFlag(engine);
    invalidateUnplugTimers(engine);
}

// A pause made through the data passthrough lets the host trickle-charge by design.
bool passthroughPauseHolds(const ControlEngine& engine)
{
    auto& source = PassthroughSource::current();
    const DataPassthroughMode mode = source.mode();
    // Automatic mode counts as passthrough only while a car host is connected; alwaysOn counts
    // regardless.
    const bool passthrough = mode == DataPassthroughMode::alwaysOn
        || (mode == DataPassthroughMode::automatic && source.isCarHostConnected());
    if (!passthrough)
        return false;
    const SettingsStruct* record = events::selectedRecord(engine);
    // Two recorded strikes mean the pause no longer holds: a count of 1 still returns true, 2
    // returns false. A missing record or a missing count is read as no strikes.
    return !record || !record->passthroughZeroCurrentStrikes || *record->passthroughZeroCurrentStrikes < 2;
}

// The one place where the inputs of the explanation are gathered, so the flip filter, the plug
// confirmation and the cut watch judge a pause alike. An unknown currentAAUTState is read as
// false.
PausedChargingExplanation explainOwnPause(const ControlEngine& engine)
{
    return explainPausedCharging(engine.chargingIntentionallyPaused.get(), passthroughPauseHolds(engine),
        engine.currentAAUTState.value_or(false));
}

// Answers only for a change to charging. An empty result means the change is not explained by our
// pause and has to be treated as a plug event.
std::optional<QString> ownPauseReason(const ControlEngine& engine, bool stateChanged, bool nowCharging)
{
    if (!stateChanged || !nowCharging)
        return std::nullopt;
    const auto explanation = explainOwnPause(engine);
    if (!explanation.chargingIsOurs)
        return std::nullopt;
    return explanation.reason;
}

// Any single condition is enough, so the order of the tests decides only which line is logged.
bool shouldIgnorePowerEvent(ControlEngine& engine)
{
    if (engine.hasDesktopPDRamp())
        return true;
    if (engine.silentReconnectionManager && engine.silentReconnectionManager->isSilentReconnecting()) {
        consoleLine(QStringLiteral("ControlEngine: Ignoring power event - silent reconnection in progress"));
        return true;
    }
    if (EngineProcessState::shared().hardwareModeActive || engine.hardwareModeJustActivated) {
        consoleLine(QStringLiteral("ControlEngine: Ignoring power event due to hardware limiter mode"));
        return true;
    }
    if (engine.sliderMoved.get()) {
        consoleLine(QStringLiteral("ControlEngine: Ignoring power event due to slider movement"));
        return true;
    }
    if (engine.temporarilyIgnoringDisconnectsForPDSwitch || engine.wasPausedWithPDMO1.get()) {
        consoleLine(QStringLiteral("ControlEngine: Ignoring power event due to PD mode transition"));
        return true;
    }
    if (engine.pdmoTransitionProtectionTimer) {
        consoleLine(QStringLiteral("ControlEngine: Ignoring power event due to PDMO transition protection"));
        return true;
    }
    // A second event during a confirmation is dropped because the pending timer will read the
    // battery itself. Handlers that must react to the opposite event therefore test the flag
    // before calling this function.
    if (engine.waitForPowerEventConfirmation.get()) {
        consoleLine(QStringLiteral("ControlEngine: Ignoring power event due to ongoing confirmation"));
        return true;
    }
    return false;
}

// Gives the dongle up after a power event that proves the engine no longer controls the host.
void exitToScanner(ControlEngine& engine)
{
    // The disconnect is marked as intentional before the engine stops, so the mark is already in
    // place when the link goes down.
    engine.ble->setIntentionalDisconnect(true);
    NotificationCenter::shared().post(Notifications::switchTabBarIndex, UserInfo {{QStringLiteral("index"), 0}});
    engine.stopAndNotifyScanner(true);
}

// Does nothing for a dongle that is not a laptop one. The physical teardown calls
// resetAllVariables with false, which leaves pdmo2SessionFailedFallback alone, so for laptop
// dongles the clearing on that path happens here.
void clearLaptopFallback(ControlEngine& engine)
{
    if (!engine.isLaptopDongle())
        return;
    engine.pdmo2SessionFailedFallback = false;
    engine.userOriginalPowerDeliveryMode.reset();
}

void confirmUnexpectedPlugEvent(ControlEngine& engine, PowerState previous);
void confirmUnexpectedUnplugEvent(ControlEngine& engine);
void confirmPhysicalUnplugEvent(ControlEngine& engine);

void handlePowerConnectedEvent(ControlEngine& engine)
{
    consoleLine(QStringLiteral("ControlEngine: handlePowerConnectedEvent – Power connected"));
    // Returns before currentPowerState, the expectation or a timer is touched: while the manual
    // switch is on, a plug only leads to the question whether to turn it off.
    if (GlobalVoltaroState::shared().manualSwitchModeEnabled.get()) {
        consoleLine(QStringLiteral(
            "ControlEngine: Manual switch mode enabled during plug-in - showing disable confirmation popup"));
        MainQueue::post(
            []() { NotificationCenter::shared().post(Notifications::showManualSwitchDisableConfirmation); });
        return;
    }
    // Must stand before shouldIgnorePowerEvent, which returns true for the same flag and would
    // swallow the plug. The unplug timer would then go on running although power is back. A
    // pending plug confirmation does not enter here, since no unplug timer runs for it.
    if (engine.waitForPowerEventConfirmation.get() && unplugTimerPending(engine)) {
        consoleLine(QStringLiteral(
            "ControlEngine: Plug occurred during unplug verification — canceling confirmation and resuming control."));
        invalidateUnplugTimers(engine);
        clearFlag(engine);
        engine.expectedTemporaryPowerState = PowerState::waitingForChange;
        engine.setupBatteryCheckTimer(true);
        runChargeAction(engine, ChargeActionOrigin::batteryStateChange);
        return;
    }
    if (shouldIgnorePowerEvent(engine)) {
        consoleLine(QStringLiteral("ControlEngine: Ignoring plug event due to special mode"));
        return;
    }
    // The old state is kept before it is overwritten, because the confirmation judges by it
    // whether the plug came during a pause.
    const PowerState previous = engine.currentPowerState;
    engine.currentPowerState = PowerState::charging;
    invalidateUnplugTimers(engine);

    // An expectation of charging does not suffice while a pause is set: the plug then goes through
    // confirmation like an unforeseen one. With the resting expectation waitingForChange a plug is
    // likewise unexpected.
    const bool expected = engine.expectedTemporaryPowerState == PowerState::charging
        && !engine.chargingIntentionallyPaused.get() && !engine.wasPausedWithPDMO1.get();
    events::logEvent(QStringLiteral("plug_event_detected"),
        {{QStringLiteral("expected"), expected}, {QStringLiteral("previous_state"), powerStateName(previous)}});
    if (expected) {
        consoleLine(QStringLiteral("ControlEngine: Plug event was EXPECTED"));
        engine.expectedTemporaryPowerState = PowerState::waitingForChange;
        engine.waitForPowerEventConfirmation = false;
        engine.setupBatteryCheckTimer(true);
        runChargeAction(engine, ChargeActionOrigin::batteryStateChange);
        return;
    }
    consoleLine(QStringLiteral("ControlEngine: Plug event was UNEXPECTED (previousState=%1, chargingPaused=%2, "
                               "pausedWithPDMO1=%3)")
                    .arg(powerStateName(previous), boolWord(engine.chargingIntentionallyPaused.get()),
                        boolWord(engine.wasPausedWithPDMO1.get())));
    engine.waitForPowerEventConfirmation = true;
    engine.powerEventConfirmationStartTime = Clock::now();
    invalidate(engine.plugEventPersistenceTimer);
    // The callback carries the previous state by value, since currentPowerState already reads
    // charging by the time the timer fires.
    engine.plugEventPersistenceTimer = events::weakTimer(engine, engine.plugPersistenceDelay,
        [previous](ControlEngine& alive) { confirmUnexpectedPlugEvent(alive, previous); });
}

// Common end of the plug confirmations that keep control. Flag and timer go first, so the charge
// decision runs with no confirmation pending.
void resumeAfterPlug(ControlEngine& engine)
{
    clearFlag(engine);
    invalidate(engine.plugEventPersistenceTimer);
    engine.setupBatteryCheckTimer(true);
    runChargeAction(engine, ChargeActionOrigin::confirmUnexpectedPlug);
}

// For a plug during a pause, three explanations are tried in turn: our passthrough pause, the end
// of the dongle timer's off-window, and a recent power-on command of ours. If none fits, the host
// is charging past the pause and control ends. A plug outside a pause just resumes.
void confirmUnexpectedPlugEvent(ControlEngine& engine, PowerState previous)
{
    consoleLine("ControlEngine: Confirming unexpected plug event (previousState: " + powerStateName(previous) + ")");
    const FreshReading reading = freshReading(engine);
    // Charging that did not last through the delay is no plug: the confirmation is dropped and no
    // decision is run from here.
    if (!reading.charging) {
        consoleLine(QStringLiteral("ControlEngine: Plug event was transient, not confirming"));
        clearFlag(engine);
        invalidate(engine.plugEventPersistenceTimer);
        return;
    }
    // waitingForChange is also what a loss of power and resetAllVariables leave behind, so the
    // first plug after either one counts as a plug during a pause and needs one of the
    // explanations below to keep control.
    const bool wasPaused = previous == PowerState::waitingForChange || previous == PowerState::discharging;
    if (wasPaused) {
        const auto explanation = explainOwnPause(engine);
        if (explanation.chargingIsOurs) {
            VoltaroLogger::important(
                "Plug confirmation landed inside our own passthrough pause — not a bypass (" + explanation.reason + ")",
                kControl);
            resumeAfterPlug(engine);
            return;
        }
        // The plan we left in the dongle's timer ends its off-window by switching the output on (the
        // resume level, or the end of the scheduler's time-off, which is the top-up's start): our own
        // switch-on, and the decision takes it from here.
        if (engine.dongleTimerSwitchedOutputOn()) {
            VoltaroLogger::important(QStringLiteral("Plug while paused follows the end of our timer plan's off-window "
                                                    "- resuming control, not a bypass"),
                kControl);
            resumeAfterPlug(engine);
            return;
        }
        // The marker is taken away as soon as it is consulted, so one power-on command can explain
        // one plug only. If a command sent 3 s ago explains this plug, a second plug without a new
        // command finds no marker, gets an empty age and leads to the exit.
        const auto marker = engine.lastSelfCommandedPowerOnTime;
        engine.lastSelfCommandedPowerOnTime.reset();
        const std::optional<double> age
            = marker ? std::optional<double>(Clock::now().timeIntervalSince(*marker)) : std::nullopt;
        // No marker, one dated in the future or one too old: the host charges past a commanded pause.
        if (!age || *age < 0 || *age >= PlugEventHandlers::kSelfCommandedPowerOnWindow) {
            consoleLine(QStringLiteral("ControlEngine: CONFIRMED unexpected plug while paused - non-conformant state. "
                                       "Exiting ControlEngine."));
            events::logEvent(QStringLiteral("unexpected_plug_confirmed"),
                {{QStringLiteral("was_paused"), true},
                    {QStringLiteral("action_taken"), QStringLiteral("exit_control_engine")}});
            clearFlag(engine);
            invalidate(engine.plugEventPersistenceTimer);
            exitToScanner(engine);
            return;
        }
        VoltaroLogger::important(
            formatC("Plug while paused follows our own power-on %.1fs ago — treating as commanded resume, not a bypass",
                *age),
            kControl);
        events::logEvent(QStringLiteral("plug_attributed_to_self_command"),
            {{QStringLiteral("seconds_since_power_on"), static_cast<std::int64_t>(*age)}});
    }
    consoleLine(
        "ControlEngine: CONFIRMED unexpected plug event (wasPaused=" + boolWord(wasPaused) + ") - handling as normal");
    if (!wasPaused)
        events::logEvent(QStringLiteral("unexpected_plug_confirmed"),
            {{QStringLiteral("was_paused"), false},
                {QStringLiteral("action_taken"), QStringLiteral("resume_charging")}});
    resumeAfterPlug(engine);
}

// Ends in a shorter teardown than the physical confirmation: it neither resets the engine's
// variables nor tries a deferral, and it does not ask whether our own cut explains the loss.
void confirmUnexpectedUnplugEvent(ControlEngine& engine)
{
    // Asked again although the disconnect handler already did, because a ramp may have begun while
    // the timer was running.
    if (engine.hasDesktopPDRamp()) {
        VoltaroLogger::important(
            QStringLiteral("PD ramp in progress: power drop is negotiation, retaining BLE control"),
            LogCategory::power);
        clearPowerEventConfirmation(engine);
        return;
    }
    consoleLine(QStringLiteral("ControlEngine: Confirming unexpected unplug event"));
    const FreshReading reading = freshReading(engine);
    if (!reading.externalPower) {
        clearPowerEventConfirmation(engine);
        return;
    }
    // The peripheral's own state is used when there is one, otherwise the link's general flag.
    // Here this value and connectionStable go only into the log and the event; the outcome rests
    // on external power alone.
    const bool bleConnected
        = engine.ble->hasPeripheral() ? engine.ble->isPeripheralConnected() : engine.ble->isBLEConnected();
    const auto lastRx = engine.ble->lastRxAt();
    const bool connectionStable = lastRx && Clock::now().timeIntervalSince(*lastRx) < 5.5;
    consoleLine(QStringLiteral("ControlEngine: unplug confirmation - stillUnplugged=%1, bleConnected=%2, "
                               "peripheralState=%3, connectionStable=%4")
                    .arg(boolWord(!*reading.externalPower), boolWord(bleConnected), engine.ble->peripheralStateName(),
                        boolWord(connectionStable)));
    // External power decides, not charging: a host that is on its adapter but does not charge has
    // not been unplugged.
    if (*reading.externalPower) {
        consoleLine(QStringLiteral("ControlEngine: Power reconnected during unplug verification. Canceling teardown."));
        clearPowerEventConfirmation(engine);
        return;
    }
    consoleLine(QStringLiteral("ControlEngine: CONFIRMED unexpected unplug after 2s persistence. Forcing BLE "
                               "disconnection and stopping ControlEngine."));
    clearLaptopFallback(engine);
    events::logEvent(QStringLiteral("unexpected_unplug_confirmed"), {{QStringLiteral("ble_connected"), bleConnected}});
    clearPowerEventConfirmation(engine);
    // Comes before the link is given up, since nothing can be asked of the dongle afterwards.
    leaveOutputAfterPowerLoss(engine);
    engine.ble->setIntentionalDisconnect(true);
    NotificationCenter::shared().post(kConfirmedUnplugEvent);
    NotificationCenter::shared().post(Notifications::switchTabBarIndex, UserInfo {{QStringLiteral("index"), 0}});
    engine.stopAndNotifyScanner(true);
}

// Replaces a running timer, so the first verification and the retry use the same slot and cannot
// both fire.
void armPhysicalUnplugTimer(ControlEngine& engine, double seconds)
{
    invalidate(engine.unplugVerificationTimer);
    engine.unplugVerificationTimer
        = events::weakTimer(engine, seconds, [](ControlEngine& alive) { confirmPhysicalUnplugEvent(alive); });
}

// Can run twice for one unplug: after the first delay and, if a command was sent shortly before,
// once more after the retry delay. The tests go from no verdict (ramp, unknown supply) through
// power that has returned and a recent command to the two cases where our own switching explains
// the loss. Only what passes them all is torn down.
void confirmPhysicalUnplugEvent(ControlEngine& engine)
{
    if (engine.hasDesktopPDRamp()) {
        VoltaroLogger::important(
            QStringLiteral("PD ramp in progress: power drop is negotiation, retaining BLE control"),
            LogCategory::power);
        clearPowerEventConfirmation(engine);
        return;
    }
    consoleLine(QStringLiteral("ControlEngine: Confirming physical unplug after 2s verification"));
    const FreshReading reading = freshReading(engine);
    if (!reading.externalPower) {
        clearPowerEventConfirmation(engine);
        return;
    }
    if (*reading.externalPower) {
        consoleLine(
            QStringLiteral("ControlEngine: Power reconnected during physical unplug verification - false alarm"));
        clearPowerEventConfirmation(engine);
        // The verification is cleared before this call, so the decision resumes with neither the
        // flag nor an unplug timer standing.
        runChargeAction(engine, ChargeActionOrigin::confirmPhysicalUnplugFalseAlarm);
        return;
    }
    // After the clock has been set back this is negative and counts as recent too. The retry mark
    // still limits the wait to one round.
    const double since = Clock::now().timeIntervalSince(engine.lastCommandTime);
    if (!engine.physicalUnplugConfirmRetried && since < PlugEventHandlers::kRecentCommandWindow) {
        // Set before the decision is run again: a command sent by that decision makes
        // lastCommandTime fresh once more, and without the mark the teardown could be put off
        // again and again.
        engine.physicalUnplugConfirmRetried = true;
        VoltaroLogger::important(formatC("Physical-unplug confirm deferred — power command sent %.1fs ago; "
                                         "re-asserting charge action and re-verifying in 4s",
                                     since),
            kControl);
        events::logEvent(QStringLiteral("unplug_teardown_deferred"),
            {{QStringLiteral("seconds_since_command"), static_cast<std::int64_t>(since)}});
        runChargeAction(engine, ChargeActionOrigin::powerStateRetry);
        // The wait flag stays up over this second delay, so a plug arriving meanwhile is
        // recognised by handlePowerConnectedEvent as the end of the verification.
        armPhysicalUnplugTimer(engine, PlugEventHandlers::kPhysicalUnplugRetryDelay);
        return;
    }
    const bool linkUp
        = engine.ble->hasPeripheral() ? engine.ble->isPeripheralConnected() : engine.ble->isBLEConnected();
    // The output is off by our own last command and either the re-asserted decision holds a pause or
    // the link is down (its loss clears the pause flag, and nothing can be asked of the dongle): the
    // host on battery is that cut, not an unplug. Tearing down would forget the cut and leave the
    // output off with nothing watching it.
    if (engine.lastSentPIOCommand.get() == QString(dongle::kPIO20)
        && (engine.chargingIntentionallyPaused.get() || !linkUp)) {
        VoltaroLogger::important(QStringLiteral("Physical-unplug confirm: power is absent under our own AT+PIO20 "
                                                "pause - keeping control"),
            kControl);
        clearPowerEventConfirmation(engine);
        return;
    }
    // A report counts only for the connection it came over. An off report from generation 4 says
    // nothing once the link is at generation 5, and no report at all counts as not reported off.
    const bool offReportedOnThisLink = engine.outputGateReport && !engine.outputGateReport->on
        && engine.outputGateReport->generation == engine.ble->connectionGeneration();
    if (engine.isLaptopDongle() && linkUp && engine.lastSentPIOCommand.get() == QString(dongle::kPIO21)
        && engine.laptopVBUSOn == std::optional<bool>(false) && offReportedOnThisLink) {
        // Our own start not taken: we switched the output on, and the dongle, answering on this very
        // link, still reports it off. Tearing down would leave the output off with nothing to switch
        // it on again; the next decision starts again. A dongle that has not reported its output on
        // this link yet (a reconnection) says nothing of the kind: an unplug then is an unplug.
        VoltaroLogger::important(QStringLiteral("Physical-unplug confirm: the Voltaro has not reported its output "
                                                "on - power is absent behind our own switch, keeping control"),
            kControl);
        clearPowerEventConfirmation(engine);
        return;
    }
    consoleLine(QStringLiteral("ControlEngine: CONFIRMED physical unplug - performing complete teardown"));
    ChargePathMemory::clear(QStringLiteral("physical unplug confirmed"));
    // The next adapter may be another one.
    EngineProcessState::shared().pdSupplySeenOn.reset();
    clearLaptopFallback(engine);
    events::logEvent(QStringLiteral("physical_unplug_confirmed"), {{QStringLiteral("teardown_performed"), true}});
    clearPowerEventConfirmation(engine);
    // Has to come before the connection is cancelled and before resetAllVariables, which wipes the
    // last sent output command and the other state of the session.
    leaveOutputAfterPowerLoss(engine);
    engine.ble->setIntentionalDisconnect(true);
    if (engine.ble->hasPeripheral())
        engine.ble->cancelConnectionAttempt(QStringLiteral("confirmed physical unplug"));
    // With false, pdmo2SessionFailedFallback survives for a dongle that is not a laptop one; for a
    // laptop dongle it has been cleared above.
    resetAllVariables(engine, false);
    NotificationCenter::shared().post(Notifications::switchTabBarIndex, UserInfo {{QStringLiteral("index"), 0}});
    NotificationCenter::shared().post(kConfirmedUnplugEvent);
    engine.stopAndNotifyScanner(true);
    consoleLine(QStringLiteral("ControlEngine: Complete teardown finished - control returned to ScannerEngine"));
}

// The cut written at `cutAt` (`cutUptime`) on link `generation` still holds, the dongle reports its
// output off since, and nothing of ours explains power to the host: no output-on written since, no
// ramp, switch or limiter, no hold of a buffered pause, no trickle of our own, no switch-on of our
// timer. A confirmation under way decides for itself.
bool cutStandsUnexplained(const ControlEngine& engine, std::uint64_t generation, Date cutAt, double cutUptime)
{
    // A reconnection changes the generation, so a watch armed on an earlier link ends here instead
    // of judging the new one. The cleared pause flag ends it in the same way after a reset or a
    // resume.
    if (!engine.controlEngineRunning.get() || !engine.ble->isPeripheralConnected()
        || engine.ble->connectionGeneration() != generation || !engine.chargingIntentionallyPaused.get())
        return false;
    // This record holds the last output command written, so a later output-on would have replaced
    // the cut. The generation is compared too, as a cut written over an earlier link proves
    // nothing about this one.
    const auto& written = engine.lastWrittenPIOCommand;
    if (!written || written->generation != generation || written->command != QString(dongle::kPIO20))
        return false;
    // The off report must be no older than the cut. With the cut at uptime 100.0, a report from
    // 99.8 may describe the time before it and is refused, while one from 100.4 counts.
    const auto& report = engine.outputGateReport;
    if (!report || report->generation != generation || report->on || report->uptime < cutUptime)
        return false;
    if (engine.hasDesktopPDRamp() || GlobalVoltaroState::shared().manualSwitchModeEnabled.get()
        || EngineProcessState::shared().hardwareModeActive || engine.wasPausedWithPDMO1.get()
        || engine.waitForPowerEventConfirmation.get())
        return false;
    // Only a power-on commanded at or after the cut explains the charging. A marker 5 s older than
    // the cut gives -5 and is passed over; one 2 s younger gives 2 and ends the watch.
    if (engine.lastSelfCommandedPowerOnTime && engine.lastSelfCommandedPowerOnTime->timeIntervalSince(cutAt) >= 0)
        return false;
    return !explainOwnPause(engine).chargingIsOurs && !engine.dongleTimerSwitchedOutputOn();
}

void endControlOfADongleThatDoesNotPowerTheHost(ControlEngine& engine)
{
    VoltaroLogger::warning(QStringLiteral("This computer kept charging after the Voltaro switched its output off: "
                                          "this Voltaro does not seem to power this computer. Ending control."),
        kControl);
    events::logEvent(QStringLiteral("cut_not_felt_confirmed"),
        {{QStringLiteral("manual_connection"), engine.isManualConnection.get()},
            {QStringLiteral("action_taken"), QStringLiteral("exit_control_engine")}});
    CommandLayerServices::shared().showLocalNotification(
        QString::fromLatin1(PlugEventHandlers::kCutNotFeltNotificationId),
        QStringLiteral("This Voltaro does not seem to power this computer"),
        QStringLiteral("This computer kept charging after that Voltaro's power was switched off. Voltaro switched "
                       "it back on and no longer controls it. Connect to the Voltaro between this computer and its "
                       "power adapter."),
        [](std::optional<QString> error) {
            if (error)
                VoltaroLogger::error("Cut not felt notification failed: " + *error, kControl);
        });
    // The dongle powers something else: it gets its power back, with no timer of ours left in it.
    leaveOutputPassingPower(engine, QStringLiteral("it does not power this computer"));
    // Goes last because it gives up the link, over which the output has just been told to pass
    // power again.
    exitToScanner(engine);
}

// Runs in two passes over the same cut: the first, with confirming false, only arms the second,
// and the second ends control. Both repeat all the tests, and the first one that fails ends the
// watch silently until another cut arms it.
void lookWhetherCutIsFelt(
    ControlEngine& engine, std::uint64_t generation, Date cutAt, double cutUptime, bool confirming)
{
    invalidate(engine.cutFeltTimer);
    if (!cutStandsUnexplained(engine, generation, cutAt, cutUptime))
        return;
    const FreshReading reading = freshReading(engine);
    // Charging alone is not enough: external power must be known and present, so an unknown supply
    // ends the watch.
    if (!reading.charging || reading.externalPower != std::optional<bool>(true))
        return;
    if (!confirming) {
        // Looked at once more after the plug's own confirmation delay, as a plug is.
        consoleLine(QStringLiteral("ControlEngine: host still charging %1 s after the cut with the Voltaro's output "
                                   "off - confirming")
                        .arg(PlugEventHandlers::kCutFeltWindow, 0, 'f', 0));
        // The original generation and times are handed on, not taken anew, so that the second pass
        // still measures reports and power-on commands against the cut itself.
        engine.cutFeltTimer = events::weakTimer(
            engine, engine.plugPersistenceDelay, [generation, cutAt, cutUptime](ControlEngine& alive) {
                lookWhetherCutIsFelt(alive, generation, cutAt, cutUptime, true);
            });
        return;
    }
    endControlOfADongleThatDoesNotPowerTheHost(engine);
}

} // namespace

// To be called at the moment of the cut, because the times noted here are the reference for the
// later tests. A late call would make an off report that had already arrived look older than the
// cut. A new call replaces the watch of the previous cut.
void watchCutIsFelt(ControlEngine& engine)
{
    if (!engine.ble)
        return;
    const std::uint64_t generation = engine.ble->connectionGeneration();
    const Date cutAt = Clock::now();
    // Two clocks are noted because the output report carries an uptime while the power-on marker
    // carries a date.
    const double cutUptime = Clock::uptime();
    invalidate(engine.cutFeltTimer);
    engine.cutFeltTimer = events::weakTimer(
        engine, PlugEventHandlers::kCutFeltWindow, [generation, cutAt, cutUptime](ControlEngine& alive) {
            lookWhetherCutIsFelt(alive, generation, cutAt, cutUptime, false);
        });
}

void handlePowerDisconnectedEvent(ControlEngine& engine)
{
    if (engine.hasDesktopPDRamp()) {
        VoltaroLogger::important(
            QStringLiteral("PD ramp in progress: power drop is negotiation, retaining BLE control"),
            LogCategory::power);
        return;
    }
    consoleLine(QStringLiteral("ControlEngine: handlePowerDisconnectedEvent – Power disconnected"));
    const PowerState previous = engine.currentPowerState;
    engine.currentPowerState = PowerState::waitingForChange;
    // Read before the timer is invalidated, since the branch below has to know whether a plug was
    // being confirmed.
    const bool plugWasPending = engine.plugEventPersistenceTimer != nullptr;
    invalidate(engine.plugEventPersistenceTimer);

    // The plug and its loss cancel each other out. During a pause the host is back where the pause
    // wants it, so the decision simply runs again. Without a pause the host should be charging, so
    // the loss may be a real unplug and is verified.
    if (plugWasPending && engine.waitForPowerEventConfirmation.get()) {
        consoleLine(QStringLiteral("ControlEngine: Unplug occurred during plug verification — canceling plug "
                                   "confirmation."));
        clearFlag(engine);
        engine.expectedTemporaryPowerState = PowerState::waitingForChange;
        if (engine.chargingIntentionallyPaused.get()) {
            runChargeAction(engine, ChargeActionOrigin::batteryStateChange);
        } else {
            consoleLine(QStringLiteral("ControlEngine: Unplug during plug verification + not paused — invoking "
                                       "physical unplug verification"));
            startPhysicalUnplugVerification(engine);
        }
        return;
    }

    // During a pause, waitingForChange and discharging both foresee the loss, while charging or no
    // expectation does not. Without a pause only discharging does. For example, no pause with
    // waitingForChange goes straight to the physical verification and never reaches the event
    // logged below.
    const auto expectedState = engine.expectedTemporaryPowerState;
    bool expected = false;
    if (engine.chargingIntentionallyPaused.get()) {
        expected = expectedState == PowerState::waitingForChange || expectedState == PowerState::discharging;
    } else if (expectedState == PowerState::discharging) {
        expected = true;
    } else {
        consoleLine(
            QStringLiteral("ControlEngine: Possible physical unplug — invoking 2s verification "
                           "(previousState=%1, expected=%2, chargingIntentionallyPaused=false)")
                .arg(powerStateName(previous), expectedState ? powerStateName(*expectedState) : QStringLiteral("nil")));
        startPhysicalUnplugVerification(engine);
        return;
    }
    events::logEvent(QStringLiteral("unplug_event_detected"),
        {{QStringLiteral("expected"), expected}, {QStringLiteral("previous_state"), powerStateName(previous)}});

    if (expected) {
        consoleLine(QStringLiteral("ControlEngine: Unplug event was EXPECTED"));
        clearFlag(engine);
        // Gives the expectation two seconds to cover the drop, then turns discharging back into
        // waitingForChange, so a later loss without a pause is verified again. If a start has set
        // the expectation to charging in the meantime, it is left alone.
        events::afterWeak(engine, 2.0, [](ControlEngine& alive) {
            const auto state = alive.expectedTemporaryPowerState;
            if (state == PowerState::waitingForChange || state == PowerState::discharging) {
                alive.expectedTemporaryPowerState = PowerState::waitingForChange;
                VoltaroLogger::debug(QStringLiteral("Cleared expected power state after scheduled stop"), kControl);
            }
        });
        runChargeAction(engine, ChargeActionOrigin::batteryStateChange);
        return;
    }
    consoleLine("ControlEngine: Unplug event was UNEXPECTED (previousState=" + powerStateName(previous) + ")");
    if (previous == PowerState::charging) {
        consoleLine(QStringLiteral("ControlEngine: Unexpected unplug detected while in stable charging state - "
                                   "verifying physical unplug"));
        startPhysicalUnplugVerification(engine);
        return;
    }
    // Asked only this late, so the special modes suppress neither the expected losses nor the
    // physical verifications started above.
    if (shouldIgnorePowerEvent(engine)) {
        consoleLine(QStringLiteral("ControlEngine: Ignoring unexpected unplug due to special mode"));
        return;
    }
    // What remains is a loss during a pause, from a state other than charging, with an expectation
    // of charging or none at all.
    engine.waitForPowerEventConfirmation = true;
    engine.powerEventConfirmationStartTime = Clock::now();
    invalidateUnplugTimers(engine);
    engine.unplugVerificationTimer = events::weakTimer(
        engine, engine.unplugPersistenceDelay, [](ControlEngine& alive) { confirmUnexpectedUnplugEvent(alive); });
}

// Calling this again restarts the delay and grants a new deferral. The raised flag makes other
// power events be ignored, except a plug, which cancels the verification.
void startPhysicalUnplugVerification(ControlEngine& engine)
{
    consoleLine(QStringLiteral("ControlEngine: Starting 2-second verification for physical unplug from stable "
                               "charging state"));
    engine.physicalUnplugConfirmRetried = false;
    engine.waitForPowerEventConfirmation = true;
    engine.powerEventConfirmationStartTime = Clock::now();
    invalidateUnplugTimers(engine);
    armPhysicalUnplugTimer(engine, PlugEventHandlers::kPhysicalUnplugDelay);
}

// Commands other than these two leave the marker as it is, and a repeated one renews its time. The
// plug confirmation uses the marker up; the cut watch only reads it.
void noteSelfCommandedPowerOn(ControlEngine& engine, const QString& command, const QString& origin)
{
    if (command != dongle::kPIO21 && command != dongle::kPDMO2)
        return;
    engine.lastSelfCommandedPowerOnTime = Clock::now();
    VoltaroLogger::debug("Self-commanded power-on marker armed by " + command + " from " + origin, kControl);
}

// Must be called before lastSentPIOCommand takes the new command, otherwise a first cut would look
// like a repeated one. With the last command kPIO21 or empty, kPIO20 cancels the waiting plug
// confirmation; with kPIO20 already recorded, the confirmation stays, since the pause had been
// commanded.
void cancelStalePlugConfirmation(ControlEngine& engine, const QString& command, const QString& origin)
{
    if (command != dongle::kPIO20)
        return;
    const auto& last = engine.lastSentPIOCommand.get();
    if ((last && *last == dongle::kPIO20) || !engine.plugEventPersistenceTimer)
        return;
    VoltaroLogger::important("Cancelling pending unexpected-plug confirmation — first " + command + " from " + origin
            + " means the pause it was armed against was never commanded; PIO20 outcome monitoring takes over",
        kControl);
    invalidate(engine.plugEventPersistenceTimer);
    // The flag is shared, so it stays up if an unplug confirmation is still waiting on it.
    if (!unplugTimerPending(engine))
        clearFlag(engine);
}

// Resets state, not confirmations: the plug, unplug and cut timers and the retry mark are left to
// the caller. A cut watch still running ends by itself, as it finds the pause flag cleared.
void resetAllVariables(ControlEngine& engine, bool resetPdFallback)
{
    consoleLine(
        "ControlEngine: Resetting all variables to defaults (resetPdFallback=" + boolWord(resetPdFallback) + ")");
    // With these two values the next plug is unexpected and counts as following a pause. As the
    // power-on marker is cleared below as well, that plug needs a new power-on command or another
    // explanation to keep control.
    engine.currentPowerState = PowerState::waitingForChange;
    engine.expectedTemporaryPowerState = PowerState::waitingForChange;
    // If the host is in fact charging, the next battery notification therefore sees a change.
    engine.lastKnownChargingState = false;
    engine.lastDesiredChargingState = false;
    engine.volts = 0.0;
    engine.amps = 0.0;
    engine.watts = 0.0;
    engine.lastSignificantWatts = 0;
    LastStatReading::shared().reset();
    clearFlag(engine);
    engine.chargingIntentionallyPaused = false;
    engine.wasPausedWithPDMO1 = false;
    engine.needsForceResendPDMO2 = false;
    engine.temporarilyIgnoringDisconnectsForPDSwitch = false;
    engine.chargingStoppedBySystem = false;
    engine.hardwareModeJustActivated = false;
    engine.sliderMoved = false;
    engine.overTemperature = false;
    engine.fet2IsOn = false;
    engine.spuriousPowerReadingCount = 0;
    engine.reconnectionAttempts = 0;
    engine.lastKnownBatteryLevel.reset();
    engine.lastKnownActiveLimit = 0;
    engine.initialQueriesComplete = false;
    engine.isVoltageMonitoringActive = false;
    engine.voltageReconnectInProgress = false;
    engine.currentPdmoState.reset();
    engine.lastAppliedPowerMode = std::nullopt;
    engine.laptopVBUSOn.reset();
    engine.laptopCutPending = false;
    engine.resetLaptopActiveFailsafe();
    if (resetPdFallback)
        engine.pdmo2SessionFailedFallback = false;
    engine.chargingSessionActive = false;
    engine.lastMeasuredPowerPerPercent = -1.0;
    engine.lastMeasuredDurationPerPercent = -1;
    engine.lastSentPIOCommand = std::nullopt;
    engine.lastDesiredPowerState = std::nullopt;
    engine.lastSentCommand = QString();
    engine.lastSelfCommandedPowerOnTime.reset();
    GlobalVoltaroState::shared().isPdSupply = false;
    if (engine.scheduler)
        engine.scheduler->clearSchedulerState();
    engine.zeroWattsWhileChargingStartTime.reset();
    invalidate(engine.bdmPowerFlowInterruptionTimer);
    engine.bdmPowerFlowInterruptionStartTime.reset();
    engine.bdmZeroPowerRecoveryInProgress = false;
    engine.bdmZeroPowerWatchdogLastTrigger.reset();
    consoleLine(QStringLiteral("ControlEngine: All variables reset to defaults"));
}

void PlugEventHandlers::batteryStateDidChange(ControlEngine& engine, const Notification&)
{
    if (!engine.controlEngineRunning.get()) {
        consoleLine(QStringLiteral(
            "ControlEngine: Ignoring battery state change - ControlEngine not running (ScannerEngine should handle)"));
        return;
    }
    const FreshReading reading = freshReading(engine);
    // Leaves lastKnownChargingState as it was, so a change that came with an unknown supply is
    // still seen as a change at the next notification.
    if (!reading.externalPower)
        return;
    const bool charging = reading.charging;
    const bool changed = charging != engine.lastKnownChargingState.get();

    if (changed) {
        // A pause whose outcome is being watched is judged on this reading now, not 15 s later.
        engine.checkEarlyPIO20Outcome();
        // Asked only on a real change, because the question itself uses the expectation up.
        if (consumeManualSwitchExpectedFlip(engine, charging)) {
            engine.lastKnownChargingState = charging;
            // While the manual switch is still on, the charge decision stands aside. If it has
            // been turned off by now, the decision takes over from here.
            if (!GlobalVoltaroState::shared().manualSwitchModeEnabled.get())
                runChargeAction(engine, ChargeActionOrigin::unknown);
            return;
        }
    }
    if (engine.ignoreInitialBatteryStateChanges) {
        consoleLine(QStringLiteral("ControlEngine: Battery state change during the hand-off grace - only "
                                   "resynchronising the charging state"));
        // Read anew and only stored, so the first notification after the grace is not mistaken for
        // a change.
        engine.lastKnownChargingState = freshReading(engine).charging;
        return;
    }
    if (engine.silentReconnectionStartTime && changed) {
        if (charging) {
            VoltaroLogger::debug(
                QStringLiteral("Battery state changed to CHARGING during silent reconnection - continuing (this is "
                               "expected)"),
                kControl);
            // The function does not return here: changed stays true, and the flip still passes
            // through the tests below.
            engine.lastKnownChargingState = true;
        } else {
            VoltaroLogger::essential(QStringLiteral("🚨 Battery state changed to NOT CHARGING during silent "
                                                    "reconnection - aborting reconnection and forcing rescan"),
                kControl);
            engine.silentReconnectionStartTime.reset();
            NotificationCenter::shared().post(Notifications::controlEngineStopped);
            return;
        }
    }
    const bool hardwareMode = EngineProcessState::shared().hardwareModeActive;
    consoleLine(QStringLiteral("ControlEngine: Received batteryStateDidChange notification"));
    consoleLine(QStringLiteral("ControlEngine: Battery state check - currentlyCharging: %1, lastKnownChargingState: "
                               "%2, stateChanged: %3, hardwareLimiterActive: %4")
                    .arg(boolWord(charging), boolWord(engine.lastKnownChargingState.get()), boolWord(changed),
                        boolWord(hardwareMode)));

    // In this mode a change goes to the charge decision alone, so neither a plug nor an unplug
    // verification is started for it. No selected record means the mode is off.
    const SettingsStruct* record = events::selectedRecord(engine);
    if (record && !engine.bufferedDischargeBlockedByMagneticConnector() && record->bufferedDischargeWhilePaused
        && changed) {
        consoleLine(QStringLiteral("ControlEngine: Ignoring battery state change due to Buffered Discharge Mode "
                                   "enabled (bufferedDischargeWhilePaused)"));
        engine.lastKnownChargingState = charging;
        runChargeAction(engine, ChargeActionOrigin::batteryStateChangeBufferedDischarge);
        return;
    }
    if (changed && (hardwareMode || engine.hardwareModeJustActivated)) {
        consoleLine(QStringLiteral("ControlEngine: Ignoring battery state change due to hardware mode (active: %1, "
                                   "grace: %2)")
                        .arg(boolWord(hardwareMode), boolWord(engine.hardwareModeJustActivated)));
        // The new state is stored before the decision runs, so the same change is not handled a
        // second time.
        engine.lastKnownChargingState = charging;
        runChargeAction(engine, ChargeActionOrigin::hardwareLimiterBatteryChange);
        return;
    }
    // Unlike the two branches above, this one runs no charge decision. A change to charging is not
    // covered and goes on to the handling below.
    if (changed && !charging && engine.wasPausedWithPDMO1.get()) {
        consoleLine(QStringLiteral("ControlEngine: Ignoring battery state change during PDMO1 low power transition"));
        engine.lastKnownChargingState = false;
        return;
    }

    if (!changed) {
        engine.lastKnownChargingState = charging;
    } else if (!charging) {
        consoleLine(QStringLiteral("ControlEngine: Detected power disconnected event"));
        // During a desktop USB-PD ramp the drop is negotiation; the ramp replays one that outlasts it.
        if (!engine.hasDesktopPDRamp()) {
            handlePowerDisconnectedEvent(engine);
            engine.lastKnownChargingState = false;
        }
    } else if (const auto reason = ownPauseReason(engine, true, true)) {
        // The change is recorded without the plug handler, so currentPowerState, the expectation
        // and the confirmation flag keep their values.
        VoltaroLogger::important(
            "Battery flipped to charging inside our own passthrough pause — not a plug event (" + *reason + ")",
            kControl);
        engine.lastKnownChargingState = true;
    } else {
        consoleLine(QStringLiteral("ControlEngine: Detected power connected event"));
        handlePowerConnectedEvent(engine);
        engine.lastKnownChargingState = true;
    }

    // Keeps the last reading above 1 W: a reading of 0.4 leaves an earlier 18 in place, while 20
    // replaces it.
    if (engine.watts.get() > 1.0)
        engine.lastSignificantWatts = engine.watts.get();
    engine.chargingStoppedBySystem = false;
    NotificationCenter::shared().post(kBatteryLevelChanged);
    // Also reached when the charging state did not change, so a battery notification without a
    // flip still leads to a decision.
    runChargeAction(engine, ChargeActionOrigin::batteryStateChange);
}

} // namespace voltaro
