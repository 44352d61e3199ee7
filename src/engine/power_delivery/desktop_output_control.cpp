#include "engine/power_delivery/desktop_output_control.h"

#include "common/global_voltaro_state.h"
#include "engine/commands/dongle_command.h"
#include "engine/core/engine_process_state.h"
#include "engine/power_delivery/power_delivery_support.h"
#include "engine/power_delivery/power_outcome_watch.h"
#include "engine/power_delivery/voltage_recovery.h"
#include "engine/services/engine_battery_readings.h"
#include "engine/services/engine_scheduler.h"
#include "engine/services/firmware_update_flag.h"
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

bool firmwareUpdateRunning()
{
    auto* flag = AppContext::current().find<FirmwareUpdateFlag>();
    return flag && flag->firmwareUpdateInProgress();
}

bool outputReportedOnCurrentLink(const ControlEngine& engine, bool on)
{
    return linkUp(engine) && engine.outputGateReport
        && engine.outputGateReport->generation == engine.ble->connectionGeneration()
        && engine.outputGateReport->on == on;
}

} // namespace

bool DesktopOutputControl::isMacLaptopFailsafeOverdue(ControlEngine& engine)
{
    if (engine.macLaptopCutPending)
        return false;
    power_command::refreshBatteryCacheIfStale(*engine.batteryEngine);
    return engine.macLaptopActiveFailsafe.isOverdue(
        engine.macLaptopVBUSOn == true, engine.batteryEngine->macExternalPower() == true, Clock::now());
}

bool DesktopOutputControl::isMacChargeLimitCutConfirmed(ControlEngine& engine)
{
    return outputReportedOnCurrentLink(engine, false)
        && engine.macChargeLimitCut.confirmedGeneration == engine.ble->connectionGeneration();
}

void DesktopOutputControl::markMacChargeLimitCutPending(ControlEngine& engine)
{
    // Only a cut of an output known to be on can be confirmed by the next off report.
    if (!outputReportedOnCurrentLink(engine, true))
        return;
    engine.macChargeLimitCut.pending = MacChargeLimitCut::Pending {
        engine.ble->connectionGeneration(), Clock::now().addingTimeInterval(kCutConfirmWindow)};
}

void DesktopOutputControl::sendMacChargeLimitCut(ControlEngine& engine)
{
    const std::uint64_t generation = engine.ble->connectionGeneration();
    if (!engine.ble->hasMessageSender())
        return;
    std::weak_ptr<ControlEngine> weak = engine.weak_from_this();
    auto shouldSend = [weak, generation] {
        auto strong = weak.lock();
        if (!strong || !strong->controlEngineRunning.get() || !linkUp(*strong)
            || strong->ble->connectionGeneration() != generation || !strong->chargingIntentionallyPaused.get()
            || manualSwitch() || hardwareMode() || strong->bufferedDischargeBlockedByMagSafe())
            return false;
        const SettingsStruct* record = selectedRecord(*strong);
        if (record && record->bufferedDischargeWhilePaused)
            return false;
        return !CommandLayerServices::shared().isFleetStopActive(*strong) && !firmwareUpdateRunning();
    };
    auto didSend = [weak](const QString&) {
        if (auto strong = weak.lock())
            markMacChargeLimitCutPending(*strong);
    };
    engine.ble->enqueueGuardedMessages({QString(dongle::kPIO20)}, shouldSend, didSend);
}

bool DesktopOutputControl::isMacBasicHoldStillWanted(
    ControlEngine& engine, const std::optional<QUuid>& peripheralID, std::uint64_t generation)
{
    if (!engine.controlEngineRunning.get() || !linkUp(engine) || engine.ble->peripheralIdentifier() != peripheralID
        || engine.ble->connectionGeneration() != generation)
        return false;
    if (!engine.chargingIntentionallyPaused.get() || !engine.wasPausedWithPDMO1.get())
        return false;
    if (engine.macPDRamp || hardwareMode() || manualSwitch() || engine.bufferedDischargeBlockedByMagSafe())
        return false;
    const SettingsStruct* record = selectedRecord(engine);
    if (!record || !record->bufferedDischargeWhilePaused)
        return false;
    return !engine.scheduler || !engine.scheduler->schedulerPending() || engine.scheduler->schedulerActive();
}

void DesktopOutputControl::selectMacBasicPowerMode(ControlEngine& engine, bool withHoldRestore, Date now)
{
    if (!engine.controlEngineRunning.get() || !linkUp(engine) || hardwareMode() || manualSwitch()
        || !engine.ble->hasMessageSender())
        return;
    if (engine.macBufferedHoldRestore) {
        if (engine.macBufferedHoldRestore->mayWrite())
            return;
        engine.macBufferedHoldRestore.reset();
    }
    const bool release = !withHoldRestore && isMacLaptopFailsafeOverdue(engine);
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
        return strong && isMacBasicHoldStillWanted(*strong, peripheral, generation);
    };
    if (release)
        engine.ble->enqueueGuardedMessages(
            {QString(dongle::kPWMT0)},
            [weak, stillWanted] {
                auto strong = weak.lock();
                return strong && stillWanted() && isMacLaptopFailsafeOverdue(*strong);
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
    auto restore = std::make_shared<MacBufferedHoldRestore>(mayWrite);
    if (!mayWrite() || !isMacChargeLimitCutConfirmed(engine))
        return;
    engine.macBufferedHoldRestore = restore;
    sendMacBufferedHoldRestoreStep(engine, restore);
}

void DesktopOutputControl::sendMacBufferedHoldRestoreStep(
    ControlEngine& engine, const std::shared_ptr<MacBufferedHoldRestore>& restore)
{
    const bool current = engine.macBufferedHoldRestore == restore;
    if (!current || !restore->mayWrite() || !engine.ble->hasMessageSender()) {
        if (current)
            engine.macBufferedHoldRestore.reset();
        return;
    }
    using Step = MacBufferedHoldRestore::Step;
    const Step step = restore->step;
    std::weak_ptr<ControlEngine> weakEngine = engine.weak_from_this();
    std::weak_ptr<MacBufferedHoldRestore> weakRestore = restore;
    auto gate = [weakEngine, weakRestore, step] {
        auto strong = weakEngine.lock();
        auto held = weakRestore.lock();
        if (!strong || !held || strong->macBufferedHoldRestore != held || held->step != step || !held->mayWrite())
            return false;
        return (step != Step::selectBasic && step != Step::openOutput) || isMacChargeLimitCutConfirmed(*strong);
    };
    auto hook = [weakEngine, weakRestore, step](const QString&) {
        auto strong = weakEngine.lock();
        auto held = weakRestore.lock();
        if (!strong || !held || strong->macBufferedHoldRestore != held)
            return;
        if (held->step == step)
            held->sent = true;
        if (step == Step::closeOutput) {
            strong->lastSentPIOCommand.set(QString(dongle::kPIO20));
            markMacChargeLimitCutPending(*strong);
        } else if (step == Step::openOutput) {
            strong->lastSentPIOCommand.set(QString(dongle::kPIO21));
            // The output reopens: a 5 V hold of the post-pause check goes with the pause.
            VoltageRecovery::cancelPostPauseVoltageCheck(*strong);
            power_command::noteSelfCommandedPowerOn(
                *strong, QString(dongle::kPIO21), QStringLiteral("bufferedDischargeHold"));
        }
    };
    engine.ble->enqueueGuardedMessages({MacBufferedHoldRestore::command(step)}, gate, hook);
    MainQueue::after(kHoldStepTimeout, [weakEngine, weakRestore, step] {
        auto strong = weakEngine.lock();
        auto held = weakRestore.lock();
        if (!strong || !held || strong->macBufferedHoldRestore != held || held->step != step)
            return;
        if (!held->mayWrite()) {
            strong->macBufferedHoldRestore.reset();
            return;
        }
        // Power is on but the dongle did not confirm the hold: close the output again.
        if (step == Step::reselectBasic || (step == Step::openOutput && held->sent)) {
            held->step = Step::closeOutput;
            held->sent = false;
            sendMacBufferedHoldRestoreStep(*strong, held);
            return;
        }
        strong->macBufferedHoldRestore.reset();
        strong->refreshMacChargingStatusIfNeeded();
    });
}

void DesktopOutputControl::advanceMacBufferedHoldRestore(
    ControlEngine& engine, MacBufferedHoldRestore::Evidence evidence)
{
    const std::shared_ptr<MacBufferedHoldRestore> restore = engine.macBufferedHoldRestore;
    if (!restore || !restore->mayWrite())
        return;
    const MacBufferedHoldRestore::Outcome outcome = restore->confirm(evidence);
    switch (outcome.kind) {
    case MacBufferedHoldRestore::Outcome::Kind::ignored:
        return;
    case MacBufferedHoldRestore::Outcome::Kind::finished:
        engine.macBufferedHoldRestore.reset();
        engine.refreshMacChargingStatusIfNeeded();
        return;
    case MacBufferedHoldRestore::Outcome::Kind::send:
        sendMacBufferedHoldRestoreStep(engine, restore);
        return;
    }
}

bool DesktopOutputControl::shouldResumeMacOutput(ControlEngine& engine, const std::optional<QUuid>& peripheralID)
{
    if (!engine.controlEngineRunning.get() || engine.ble->peripheralIdentifier() != peripheralID)
        return false;
    if (!engine.lastDesiredChargingState.get() || engine.chargingIntentionallyPaused.get())
        return false;
    if (manualSwitch() || hardwareMode() || engine.macPDRamp)
        return false;
    power_command::refreshBatteryCacheIfStale(*engine.batteryEngine);
    const int level = engine.batteryEngine->cachedBatteryLevel();
    return level < engine.getActiveLimit() && engine.laptopNeedsBasicPowerPath(level);
}

void DesktopOutputControl::resumeMacOutput(
    ControlEngine& engine, const QStringList& failsafeCommands, Date now, const QString& origin)
{
    if (!engine.controlEngineRunning.get() || !linkUp(engine) || engine.chargingIntentionallyPaused.get()
        || !engine.lastDesiredChargingState.get() || manualSwitch() || hardwareMode()
        || !engine.ble->hasMessageSender())
        return;
    if (failsafeCommands.isEmpty() && engine.lastSentPIOCommand.get() == QString(dongle::kPIO21)
        && engine.lastSentCommand.get() == QString(dongle::kPDMO1)
        && now.timeIntervalSince(engine.lastCommandTime) < engine.commandDebounceInterval)
        return;
    const std::optional<QUuid> peripheral = engine.ble->peripheralIdentifier();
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
        return strong && shouldResumeMacOutput(*strong, peripheral);
    };
    auto hook = [weak](const QString& command) {
        if (auto strong = weak.lock())
            strong->macLaptopActiveFailsafe.recordTransmitted(command, Clock::now());
    };
    engine.ble->enqueueGuardedMessages(
        QStringList {QString(dongle::kPIO21)} + failsafeCommands + QStringList {QString(dongle::kPDMO1)}, gate, hook);
}

} // namespace voltaro
