#include "engine/power_delivery/desktop_pd_ramp.h"

#include "common/global_voltaro_state.h"
#include "common/notification_names.h"
#include "common/power_state_checker.h"
#include "common/voltaro_logger.h"
#include "engine/commands/dongle_command.h"
#include "engine/commands/power_command_support.h"
#include "engine/core/control_engine.h"
#include "engine/core/engine_process_state.h"
#include "engine/decision/output_precedence.h"
#include "engine/events/plug_event_handlers.h"
#include "engine/power_delivery/stored_power_mode.h"
#include "engine/services/engine_ble_link.h"
#include "engine/services/engine_commands_services.h"
#include "engine/services/power_watchdog_services.h"
#include "engine/supervision/dongle_timer_plan.h"
#include "engine/supervision/pd_ramp_sequence.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/notification_center.h"
#include "platform/runtime/timer.h"

namespace voltaro {

namespace {

void logPower(const QString& line)
{
    VoltaroLogger::important(line, LogCategory::power);
}

bool linkConnected(const ControlEngine& engine)
{
    return engine.ble->hasPeripheral() && engine.ble->isPeripheralConnected();
}

// The manual switch holds the output off (set off, and no floor over it).
bool switchHoldsOutputOff(const ControlEngine& engine)
{
    return GlobalVoltaroState::shared().manualSwitchModeEnabled.get() && !supervisionMayRestorePower(engine);
}

// The ramp stands aside for the engine's own pause and for the manual switch holding the output
// off. The switch set on (or the floor over it) wants power, at its USB-PD level: a pause the engine
// left behind the switch does not count then.
bool outputHeldOff(const ControlEngine& engine)
{
    if (GlobalVoltaroState::shared().manualSwitchModeEnabled.get())
        return switchHoldsOutputOff(engine);
    return engine.chargingIntentionallyPaused.get();
}

QString powerText(const ControlEngine& engine)
{
    return QStringLiteral("%1 W at %2 V").arg(engine.watts.get()).arg(engine.volts.get());
}

void invalidate(std::shared_ptr<Timer>& timer)
{
    if (timer)
        timer->invalidate();
    timer.reset();
}

} // namespace

void DesktopPDRamp::start(ControlEngine& engine)
{
    if (!engine.controlEngineRunning.get() || !linkConnected(engine) || outputHeldOff(engine)
        || engine.waitForPowerEventConfirmation.get() || engine.pdmo2SessionFailedFallback || engine.desktopPDRamp)
        return;
    // On the way to sleep the dongle keeps the sleep's plan.
    if (engine.dongleTimer.sleepPlan && EngineProcessState::shared().systemSleepPending)
        return;
    CommandLayerServices::shared().cancelPostPauseVoltageCheck(engine);
    engine.stopPowerOutcomeMonitoring();
    if (engine.powerStateChecker)
        engine.powerStateChecker->stop();
    invalidate(engine.unplugVerificationTimer);
    invalidate(engine.unplugEventPersistenceTimer);
    invalidate(engine.plugEventPersistenceTimer);
    engine.waitForPowerEventConfirmation.set(false);
    engine.powerEventConfirmationStartTime.reset();
    EngineProcessState::shared().lastCommandedPowerState = PowerState::charging;
    engine.expectedTemporaryPowerState = PowerState::charging;
    engine.desktopPDRampCutTransmitted = false;

    // Firmware 19 and later can go straight to full power; older or unknown firmware passes
    // through half power.
    const bool half = StoredPowerMode::isHalfPowerModeEffective(engine);
    const bool startsAtFullPower
        = engine.firmwareVersionThisConnection && *engine.firmwareVersionThisConnection >= 19 && !half;
    engine.desktopPDRamp = std::make_shared<PDRampSequence>(Clock::now().timeIntervalSince1970(), startsAtFullPower);
    logPower(
        QStringLiteral("PD ramp starting: %1; requested %2")
            .arg(startsAtFullPower ? QStringLiteral("HALF0 → PIO21 → PDMO2") : QStringLiteral("PIO21 → PDMO2 → HALF1"),
                half ? QStringLiteral("Half PD") : QStringLiteral("Full PD")));
    QStringList commands
        = startsAtFullPower ? QStringList {dongle::kHALF0, dongle::kPIO21} : QStringList {dongle::kPIO21};
    commands << chargeWindowBehindRampStart(engine) << QString(dongle::kPDMO2);
    sendCommands(engine, commands);
    std::weak_ptr<ControlEngine> weak = engine.weak_from_this();
    engine.desktopPDRampTimer = Timer::scheduled(1.0, true, std::function<void()>([weak] {
        if (auto strong = weak.lock())
            tick(*strong);
    }));
}

void DesktopPDRamp::sendCommands(ControlEngine& engine, const QStringList& commands)
{
    if (commands.isEmpty() || !engine.desktopPDRamp)
        return;
    const std::shared_ptr<PDRampSequence> ramp = engine.desktopPDRamp;
    if (outputHeldOff(engine) || !engine.controlEngineRunning.get() || !linkConnected(engine))
        return;
    const std::optional<QUuid> peripheral = engine.ble->peripheralIdentifier();
    // The output-on and the charge window count once written (the engine's sent-command hook and
    // `didSend`): a cut that cancels the ramp drops them from the queue, and the dongle then still
    // holds the cut and its off-timer.
    for (const QString& command : commands)
        power_command::noteSelfCommandedPowerOn(engine, command, QStringLiteral("macPDRamp"));
    engine.lastCommandTime = Clock::now();
    if (!engine.ble->hasMessageSender())
        return;
    std::weak_ptr<ControlEngine> weak = engine.weak_from_this();
    // Commands of a cancelled or replaced ramp, or meant for another dongle, are never written.
    auto shouldSend = [weak, ramp, peripheral] {
        auto strong = weak.lock();
        return strong && strong->desktopPDRamp == ramp && strong->controlEngineRunning.get() && !outputHeldOff(*strong)
            && !EngineProcessState::shared().hardwareModeActive && strong->ble->peripheralIdentifier() == peripheral;
    };
    auto didSend = [weak](const QString& command) {
        auto strong = weak.lock();
        if (!strong)
            return;
        strong->laptopActiveFailsafe.recordTransmitted(command, Clock::now());
        if (command == dongle::kPWMT1)
            noteChargeWindowBehindRampStartWritten(*strong);
    };
    engine.ble->enqueueGuardedMessages(commands, shouldSend, didSend);
}

void DesktopPDRamp::tick(ControlEngine& engine)
{
    if (!engine.desktopPDRamp)
        return;
    const double now = Clock::now().timeIntervalSince1970();
    if (engine.laptopVBUSOn == true && !engine.laptopCutPending) {
        power_command::refreshBatteryCacheIfStale(*engine.batteryEngine);
        if (engine.batteryEngine->hostExternalPower() == true && now - engine.desktopPDLastStatTime < 3.0
            && PDRampSequence::isGoodSample(engine.watts.get(), engine.volts.get()))
            engine.desktopPDRampCutTransmitted = false;
    }
    PDRampSequence::StepInput input;
    input.wantHalf = StoredPowerMode::isHalfPowerModeEffective(engine);
    input.abort = outputHeldOff(engine) || !engine.controlEngineRunning.get()
        || EngineProcessState::shared().hardwareModeActive;
    input.connected = linkConnected(engine);
    input.now = now;
    input.sampleTime = engine.desktopPDLastStatTime;
    input.watts = engine.watts.get();
    input.volts = engine.volts.get();
    const bool startedAtFull = engine.desktopPDRamp->startsAtFullPower;
    const PDRampSequence::StepResult result = engine.desktopPDRamp->step(input);

    using Kind = PDRampSequence::StepResult::Kind;
    switch (result.kind) {
    case Kind::send:
        logPower(QStringLiteral("PD ramp next step: %1; %2")
                     .arg(result.commands.join(QStringLiteral(", ")), powerText(engine)));
        sendCommands(engine, result.commands);
        break;
    case Kind::confirmed: {
        cancel(engine, false);
        engine.pdmo2RetryCount = 0;
        const PowerMode mode = result.half ? PowerMode::halfPD : PowerMode::fullPD;
        engine.lastAppliedPowerMode.set(mode);
        logPower(QStringLiteral("PD ramp confirmed %1 PD: %2")
                     .arg(result.half ? QStringLiteral("Half") : QStringLiteral("Full"), powerText(engine)));
        NotificationCenter::shared().post(
            Notifications::powerModeChanged, UserInfo {{QStringLiteral("mode"), static_cast<int>(mode)}});
        replayPowerDropIfNeeded(engine);
        break;
    }
    case Kind::waiting:
        engine.ble->enqueueMessage(QStringLiteral("AT+STAT?"), false);
        break;
    case Kind::aborted:
        cancel(engine, true);
        break;
    case Kind::failed: {
        const bool cutSeen = engine.desktopPDRampCutTransmitted;
        cancel(engine, cutSeen);
        logPower(QStringLiteral("PD ramp failed to establish measured PD power; retaining BLE control for recovery"));
        if (switchHoldsOutputOff(engine))
            break;
        if (cutSeen || !replayPowerDropIfNeeded(engine))
            CommandLayerServices::shared().startPowerOutcomeMonitoring(engine, PowerCmd::pdmo2);
        break;
    }
    case Kind::cutOutput:
        logPower(QStringLiteral("PD ramp: no PD power after %1 s; cutting the output once so the laptop renegotiates "
                                "from 5 V")
                     .arg(startedAtFull ? 40 : 30));
        // The cut is the off-timer alone: arming it switches the output off in the dongle itself, and
        // an "AT+PIO20" behind it would end it on a dongle that ends its timer on an output command,
        // leaving the output off for good should the link go before the timer went out again.
        sendCommands(engine, briefCutOffTimer(engine));
        break;
    }
}

void DesktopPDRamp::cancel(ControlEngine& engine, bool settleDeferredDrop)
{
    if (!engine.desktopPDRamp)
        return;
    invalidate(engine.desktopPDRampTimer);
    engine.desktopPDRamp.reset();
    engine.desktopPDRampCutTransmitted = false;
    // A drop the plug handling ignored during the ramp is settled without reporting an unplug.
    if (settleDeferredDrop && engine.lastKnownChargingState.get()) {
        power_command::refreshBatteryCacheIfStale(*engine.batteryEngine);
        if (!engine.batteryEngine->cachedIsCharging())
            engine.lastKnownChargingState.set(false);
    }
    if (engine.ble->hasMessageSender())
        engine.ble->removeQueuedPowerCommands();
    logPower(QStringLiteral("PD ramp ended; pending ramp commands cleared"));
}

bool DesktopPDRamp::replayPowerDropIfNeeded(ControlEngine& engine)
{
    if (!engine.lastKnownChargingState.get())
        return false;
    power_command::refreshBatteryCacheIfStale(*engine.batteryEngine);
    if (engine.batteryEngine->cachedIsCharging())
        return false;
    engine.lastKnownChargingState.set(false);
    logPower(QStringLiteral("PD ramp ended with a persistent power drop; verifying physical unplug"));
    // The unplug path proper: state, a cancelled plug confirmation and the unplug event, now that no
    // ramp runs to explain the drop.
    handlePowerDisconnectedEvent(engine);
    return true;
}

} // namespace voltaro
