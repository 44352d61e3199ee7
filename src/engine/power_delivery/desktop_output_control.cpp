/*
 * Queues the output and power-mode commands that cut, hold or resume a laptop's power, and follows
 * the dongle's answers to them. A cut counts as confirmed only for the connection generation it
 * was confirmed on, and that confirmation is what lets a buffered hold begin its step-by-step
 * restore. The restore lives in the engine as one shared object; dongle evidence moves it forward,
 * and a timeout per step ends it or closes the output again. Checks are made when a command is
 * planned and again in its queue guard, because engine state can change in between.
 */
#include "engine/power_delivery/desktop_output_control.h"

#include "common/dongle_cut.h"
#include "common/global_voltaro_state.h"
#include "engine/commands/dongle_command.h"
#include "engine/core/engine_process_state.h"
#include "engine/power_delivery/power_delivery_support.h"
#include "engine/power_delivery/power_outcome_watch.h"
#include "engine/power_delivery/voltage_recovery.h"
#include "engine/services/engine_battery_readings.h"
#include "engine/services/engine_scheduler.h"
#include "engine/services/firmware_update_flag.h"
#include "engine/supervision/dongle_timer_plan.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/main_queue.h"

namespace voltaro {

using namespace power_delivery;

namespace {

bool manualSwitch()
{
    return GlobalVoltaroState::shared().manualSwitchModeEnabled.get();
}

bool hardwareMode()
{
    return EngineProcessState::shared().hardwareModeActive;
}

// A context without the flag object counts as no update running, so the lookup result is tested
// before use.
bool firmwareUpdateRunning()
{
    auto* flag = AppContext::current().find<FirmwareUpdateFlag>();
    return flag && flag->firmwareUpdateInProgress();
}

// A report counts only if it came on the present connection. One stored under generation 7 proves
// nothing once the link is at generation 8, and with no report at all the answer is false for both
// on and off.
bool outputReportedOnCurrentLink(const ControlEngine& engine, bool on)
{
    return linkUp(engine) && engine.outputGateReport
        && engine.outputGateReport->generation == engine.ble->connectionGeneration()
        && engine.outputGateReport->on == on;
}

} // namespace

// Both readings are compared with true, so an unknown VBUS or host power state is passed on as
// false. A cut still pending rules out overdue before the battery cache is even refreshed.
bool DesktopOutputControl::isLaptopFailsafeOverdue(ControlEngine& engine)
{
    if (engine.laptopCutPending)
        return false;
    power_command::refreshBatteryCacheIfStale(*engine.batteryEngine);
    return engine.laptopActiveFailsafe.isOverdue(
        engine.laptopVBUSOn == true, engine.batteryEngine->hostExternalPower() == true, Clock::now());
}

// Needs two things together: the latest report on this link says off, and the cut was confirmed
// under this same generation. A later on report or a reconnect therefore withdraws the
// confirmation without anything having to clear it.
bool DesktopOutputControl::isDesktopChargeLimitCutConfirmed(ControlEngine& engine)
{
    return outputReportedOnCurrentLink(engine, false)
        && engine.desktopChargeLimitCut.confirmedGeneration == engine.ble->connectionGeneration();
}

void DesktopOutputControl::markDesktopChargeLimitCutPending(ControlEngine& engine)
{
    // Only a cut of an output known to be on can be confirmed by the next off report.
    if (!outputReportedOnCurrentLink(engine, true))
        return;
    // The deadline runs from the moment of this call: a cut marked at second 100 is awaited until
    // second 105. The generation is stored with it to tie the wait to this connection.
    engine.desktopChargeLimitCut.pending = DesktopChargeLimitCut::Pending {
        engine.ble->connectionGeneration(), Clock::now().addingTimeInterval(kCutConfirmWindow)};
}

void DesktopOutputControl::sendDesktopChargeLimitCut(
    ControlEngine& engine, const QString& command, std::function<void(const QString&)> written)
{
    // Captured before queueing so that the guard can drop the cut if the link has reconnected by
    // the time its turn comes.
    const std::uint64_t generation = engine.ble->connectionGeneration();
    if (!engine.ble->hasMessageSender())
        return;
    std::weak_ptr<ControlEngine> weak = engine.weak_from_this();
    auto shouldSend = [weak, generation] {
        auto strong = weak.lock();
        if (!strong || !strong->controlEngineRunning.get() || !linkUp(*strong)
            || strong->ble->connectionGeneration() != generation || !strong->chargingIntentionallyPaused.get()
            || manualSwitch() || hardwareMode() || strong->bufferedDischargeBlockedByMagneticConnector())
            return false;
        // A selected record asking for buffered discharge vetoes the cut, since that mode keeps
        // the output on during a pause. A missing record does not veto it, whereas the basic hold
        // below treats a missing record as not wanted.
        const SettingsStruct* record = selectedRecord(*strong);
        if (record && record->bufferedDischargeWhilePaused)
            return false;
        return !CommandLayerServices::shared().isFleetStopActive(*strong) && !firmwareUpdateRunning();
    };
    // The wait for confirmation starts here rather than at queueing, otherwise time spent in the
    // queue would use up the window. The caller's callback runs first, and runs even if the engine
    // is already gone.
    auto didSend = [weak, written = std::move(written)](const QString& text) {
        if (written)
            written(text);
        if (auto strong = weak.lock())
            markDesktopChargeLimitCutPending(*strong);
    };
    engine.ble->enqueueGuardedMessages({command}, shouldSend, didSend);
}

// Shared condition for the plain basic-mode command, the fail-safe release and each restore step.
// It demands the same dongle and the same connection generation, so a hold planned before a
// reconnect is not carried over.
bool DesktopOutputControl::isDesktopBasicHoldStillWanted(
    ControlEngine& engine, const std::optional<QUuid>& peripheralID, std::uint64_t generation)
{
    if (!engine.controlEngineRunning.get() || !linkUp(engine) || engine.ble->peripheralIdentifier() != peripheralID
        || engine.ble->connectionGeneration() != generation)
        return false;
    if (!engine.chargingIntentionallyPaused.get() || !engine.wasPausedWithPDMO1.get())
        return false;
    if (engine.desktopPDRamp || hardwareMode() || manualSwitch()
        || engine.bufferedDischargeBlockedByMagneticConnector())
        return false;
    const SettingsStruct* record = selectedRecord(engine);
    if (!record || !record->bufferedDischargeWhilePaused)
        return false;
    // A scheduler blocks the hold only while it is pending and not active; having no scheduler, or
    // none pending, leaves the hold allowed.
    return !engine.scheduler || !engine.scheduler->schedulerPending() || engine.scheduler->schedulerActive();
}

void DesktopOutputControl::selectDesktopBasicPowerMode(ControlEngine& engine, bool withHoldRestore, Date now)
{
    if (!engine.controlEngineRunning.get() || !linkUp(engine) || hardwareMode() || manualSwitch()
        || !engine.ble->hasMessageSender())
        return;
    // A restore that may still write keeps control, and any new request, including a plain one, is
    // ignored. One that may no longer write is dropped so that it cannot block this call.
    if (engine.desktopBufferedHoldRestore) {
        if (engine.desktopBufferedHoldRestore->mayWrite())
            return;
        engine.desktopBufferedHoldRestore.reset();
    }
    // An overdue fail-safe bypasses the debounce below, because its release must go out even if
    // the same basic mode was requested a moment ago.
    const bool release = !withHoldRestore && isLaptopFailsafeOverdue(engine);
    if (!withHoldRestore && !release && engine.currentPdmoState == 1
        && engine.lastSentCommand.get() == QString(dongle::kPDMO1)
        && now.timeIntervalSince(engine.lastCommandTime) < engine.commandDebounceInterval)
        return;
    const std::optional<QUuid> peripheral = engine.ble->peripheralIdentifier();
    const std::uint64_t generation = engine.ble->connectionGeneration();
    engine.lastSentCommand.set(QString(dongle::kPDMO1));
    engine.lastCommandTime = now;
    engine.lastPowerModeCommandTime = now.timeIntervalSince1970();

    std::weak_ptr<ControlEngine> weak = engine.weak_from_this();
    auto stillWanted = [weak, peripheral, generation] {
        auto strong = weak.lock();
        return strong && isDesktopBasicHoldStillWanted(*strong, peripheral, generation);
    };
    // Queued ahead of the basic mode command with its own stricter guard: if the fail-safe is no
    // longer overdue when its turn comes, the release is skipped while the mode command can still
    // go.
    if (release)
        engine.ble->enqueueGuardedMessages(
            {QString(dongle::kPWMT0)},
            [weak, stillWanted] {
                auto strong = weak.lock();
                return strong && stillWanted() && isLaptopFailsafeOverdue(*strong);
            },
            [](const QString&) {});
    if (!withHoldRestore) {
        engine.ble->enqueueGuardedMessages({QString(dongle::kPDMO1)}, stillWanted, [](const QString&) {});
        return;
    }
    // The restore's own gate: the same engine and the same paced sender, no fleet stop and no
    // firmware update. The link's sender is reached through the link, so "same sender" is "same
    // link generation" here.
    auto mayWrite = [weak, stillWanted] {
        auto strong = weak.lock();
        return strong && stillWanted() && strong->ble->hasMessageSender()
            && !CommandLayerServices::shared().isFleetStopActive(*strong) && !firmwareUpdateRunning();
    };
    // The engine owns the restore while the restore's check holds the engine weakly, so neither
    // keeps the other alive. If the test below fails, this local pointer was the only owner and
    // the restore vanishes unused.
    auto restore = std::make_shared<DesktopBufferedHoldRestore>(mayWrite);
    if (!mayWrite() || !isDesktopChargeLimitCutConfirmed(engine))
        return;
    engine.desktopBufferedHoldRestore = restore;
    sendDesktopBufferedHoldRestoreStep(engine, restore);
}

void DesktopOutputControl::sendDesktopBufferedHoldRestoreStep(
    ControlEngine& engine, const std::shared_ptr<DesktopBufferedHoldRestore>& restore)
{
    // Compared first so that a superseded restore arriving here cannot clear the newer one that
    // replaced it.
    const bool current = engine.desktopBufferedHoldRestore == restore;
    if (!current || !restore->mayWrite() || !engine.ble->hasMessageSender()) {
        if (current)
            engine.desktopBufferedHoldRestore.reset();
        return;
    }
    using Step = DesktopBufferedHoldRestore::Step;
    const Step step = restore->step;
    std::weak_ptr<ControlEngine> weakEngine = engine.weak_from_this();
    std::weak_ptr<DesktopBufferedHoldRestore> weakRestore = restore;
    // The step is captured by value: once the restore moves on, commands queued for the earlier
    // step no longer pass.
    auto gate = [weakEngine, weakRestore, step] {
        auto strong = weakEngine.lock();
        auto held = weakRestore.lock();
        if (!strong || !held || strong->desktopBufferedHoldRestore != held || held->step != step || !held->mayWrite())
            return false;
        // Only the steps taken with the output still off ask for the confirmed cut. That
        // confirmation needs an off report, so requiring it for reselecting or closing would block
        // them once the output is reported on.
        return (step != Step::selectBasic && step != Step::openOutput) || isDesktopChargeLimitCutConfirmed(*strong);
    };
    // Closing the output again is a cut: where the dongle takes an off-timer, its arming, which gives
    // the power back should the link go, with the dongle asked for its output behind it.
    QStringList commands {DesktopBufferedHoldRestore::command(step)};
    if (step == Step::closeOutput) {
        const QStringList cut = offTimerCut(engine);
        if (!cut.isEmpty())
            commands = cut + QStringList {QString::fromLatin1(kOutputQuery)};
    }
    // Names the one written command that counts as the step done. In a timer-based cut that is the
    // arming, so the output query behind it does not trigger the hook.
    const QString outputOff
        = step == Step::closeOutput && commands.size() > 1 ? QString::fromLatin1(kCutArming) : commands.first();
    auto hook = [weakEngine, weakRestore, step, outputOff](const QString& written) {
        auto strong = weakEngine.lock();
        auto held = weakRestore.lock();
        if (!strong || !held || strong->desktopBufferedHoldRestore != held || written != outputOff)
            return;
        // The timeout reads this flag: an opening that was never written has not turned the output
        // on and needs no closing.
        if (held->step == step)
            held->sent = true;
        if (step == Step::closeOutput) {
            strong->lastSentPIOCommand.set(QString(dongle::kPIO20));
            markDesktopChargeLimitCutPending(*strong);
        } else if (step == Step::openOutput) {
            strong->lastSentPIOCommand.set(QString(dongle::kPIO21));
            // The output reopens: a 5 V hold of the post-pause check goes with the pause.
            VoltageRecovery::cancelPostPauseVoltageCheck(*strong);
            power_command::noteSelfCommandedPowerOn(
                *strong, QString(dongle::kPIO21), QStringLiteral("bufferedDischargeHold"));
        }
    };
    engine.ble->enqueueGuardedMessages(commands, gate, hook);
    // Each step gets its own timeout, which does nothing if the step has changed meanwhile. For
    // example, an opening written but unconfirmed after 5 seconds becomes a close step, and if
    // that is also still standing 5 seconds later, the restore is dropped and the status
    // refreshed.
    MainQueue::after(kHoldStepTimeout, [weakEngine, weakRestore, step] {
        auto strong = weakEngine.lock();
        auto held = weakRestore.lock();
        if (!strong || !held || strong->desktopBufferedHoldRestore != held || held->step != step)
            return;
        if (!held->mayWrite()) {
            strong->desktopBufferedHoldRestore.reset();
            return;
        }
        // Power is on but the dongle did not confirm the hold: close the output again.
        if (step == Step::reselectBasic || (step == Step::openOutput && held->sent)) {
            held->step = Step::closeOutput;
            held->sent = false;
            sendDesktopBufferedHoldRestoreStep(*strong, held);
            return;
        }
        strong->desktopBufferedHoldRestore.reset();
        strong->refreshDesktopChargingStatusIfNeeded();
    });
}

// Evidence is ignored while the restore may not write; the object is left for its timeout or the
// next mode selection to discard. Otherwise the outcome decides, and a send queues whichever step
// the restore now stands at.
void DesktopOutputControl::advanceDesktopBufferedHoldRestore(
    ControlEngine& engine, DesktopBufferedHoldRestore::Evidence evidence)
{
    const std::shared_ptr<DesktopBufferedHoldRestore> restore = engine.desktopBufferedHoldRestore;
    if (!restore || !restore->mayWrite())
        return;
    const DesktopBufferedHoldRestore::Outcome outcome = restore->confirm(evidence);
    switch (outcome.kind) {
    case DesktopBufferedHoldRestore::Outcome::Kind::ignored:
        return;
    case DesktopBufferedHoldRestore::Outcome::Kind::finished:
        engine.desktopBufferedHoldRestore.reset();
        engine.refreshDesktopChargingStatusIfNeeded();
        return;
    case DesktopBufferedHoldRestore::Outcome::Kind::send:
        sendDesktopBufferedHoldRestoreStep(engine, restore);
        return;
    }
}

// Resuming needs charging to be desired, no pause and a level strictly below the active limit:
// with a limit of 80, level 79 can pass and 80 cannot. It compares the dongle's identity, not the
// connection generation.
bool DesktopOutputControl::shouldResumeDesktopOutput(ControlEngine& engine, const std::optional<QUuid>& peripheralID)
{
    if (!engine.controlEngineRunning.get() || engine.ble->peripheralIdentifier() != peripheralID)
        return false;
    if (!engine.lastDesiredChargingState.get() || engine.chargingIntentionallyPaused.get())
        return false;
    if (manualSwitch() || hardwareMode() || engine.desktopPDRamp)
        return false;
    power_command::refreshBatteryCacheIfStale(*engine.batteryEngine);
    const int level = engine.batteryEngine->cachedBatteryLevel();
    return level < engine.getActiveLimit() && engine.laptopNeedsBasicPowerPath(level);
}

void DesktopOutputControl::resumeDesktopOutput(
    ControlEngine& engine, const QStringList& failsafeCommands, Date now, const QString& origin)
{
    if (!engine.controlEngineRunning.get() || !linkUp(engine) || engine.chargingIntentionallyPaused.get()
        || !engine.lastDesiredChargingState.get() || manualSwitch() || hardwareMode()
        || !engine.ble->hasMessageSender())
        return;
    // Repeats within the debounce interval are dropped only if both last commands match and no
    // fail-safe commands were supplied, as those must not be lost.
    if (failsafeCommands.isEmpty() && engine.lastSentPIOCommand.get() == QString(dongle::kPIO21)
        && engine.lastSentCommand.get() == QString(dongle::kPDMO1)
        && now.timeIntervalSince(engine.lastCommandTime) < engine.commandDebounceInterval)
        return;
    const std::optional<QUuid> peripheral = engine.ble->peripheralIdentifier();
    // Expected state and last-sent commands are recorded before queueing, so a second call
    // arriving before the write already meets the debounce above.
    engine.updateExpectedPowerState(PowerState::charging, QString(dongle::kPIO21), {QString(dongle::kPDMO1)});
    VoltageRecovery::cancelPostPauseVoltageCheck(engine);
    CommandLayerServices::shared().cancelStalePlugConfirmation(engine, QString(dongle::kPIO21), origin);
    engine.lastSentPIOCommand.set(QString(dongle::kPIO21));
    engine.lastSentCommand.set(QString(dongle::kPDMO1));
    engine.lastCommandTime = now;
    engine.lastPowerModeCommandTime = now.timeIntervalSince1970();
    power_command::noteSelfCommandedPowerOn(engine, QString(dongle::kPIO21), origin);
    PowerOutcomeWatch::start(engine, PowerCmd::pio21);

    std::weak_ptr<ControlEngine> weak = engine.weak_from_this();
    auto gate = [weak, peripheral] {
        auto strong = weak.lock();
        return strong && shouldResumeDesktopOutput(*strong, peripheral);
    };
    // Uses the clock at writing rather than the caller's time, since the queue may have delayed
    // the command and the fail-safe is timed from transmission.
    auto hook = [weak](const QString& command) {
        if (auto strong = weak.lock())
            strong->laptopActiveFailsafe.recordTransmitted(command, Clock::now());
    };
    // One guarded batch keeps the order: output on, then any fail-safe commands, then the basic
    // mode.
    engine.ble->enqueueGuardedMessages(
        QStringList {QString(dongle::kPIO21)} + failsafeCommands + QStringList {QString(dongle::kPDMO1)}, gate, hook);
}

} // namespace voltaro
