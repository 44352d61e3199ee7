#include "engine/power_delivery/stored_power_mode.h"

#include "common/global_voltaro_state.h"
#include "common/notification_names.h"
#include "common/voltaro_logger.h"
#include "engine/commands/dongle_command.h"
#include "engine/commands/power_command_support.h"
#include "engine/core/control_engine.h"
#include "engine/core/engine_process_state.h"
#include "engine/decision/output_precedence.h"
#include "engine/services/engine_ble_link.h"
#include "engine/services/engine_commands_services.h"
#include "platform/runtime/console.h"
#include "platform/runtime/main_queue.h"
#include "platform/runtime/notification_center.h"

namespace voltaro {

namespace {

const SettingsStruct* selectedRecord(const ControlEngine& engine)
{
    return power_command::selectedRecord(engine.currentSelectedDevice);
}

void postPowerModeChanged(PowerMode mode)
{
    NotificationCenter::shared().post(
        Notifications::powerModeChanged, UserInfo {{QStringLiteral("mode"), static_cast<int>(mode)}});
}

} // namespace

PowerMode StoredPowerMode::modeFromStoredValue(int stored)
{
    if (stored == 1)
        return PowerMode::basic;
    if (stored == 3)
        return PowerMode::halfPD;
    return PowerMode::fullPD;
}

int StoredPowerMode::engineModeIndex(PowerMode mode)
{
    switch (mode) {
    case PowerMode::basic:
        return 0;
    case PowerMode::fullPD:
        return 1;
    case PowerMode::halfPD:
        return 2;
    }
    return 1;
}

bool StoredPowerMode::isHalfPowerModeEffective(const ControlEngine& engine)
{
    if (engine.bufferedDischargeBlockedByMagneticConnector())
        return false;
    const SettingsStruct* record = selectedRecord(engine);
    if (!record)
        return false;
    return record->halfPowerModeOnly || record->powerDeliveryMode.value() == 3;
}

PowerMode StoredPowerMode::effectiveMode(const ControlEngine& engine)
{
    const SettingsStruct* record = selectedRecord(engine);
    if (!record || engine.bufferedDischargeBlockedByMagneticConnector())
        return PowerMode::fullPD;
    if (isHalfPowerModeEffective(engine))
        return PowerMode::halfPD;
    if (record->powerDeliveryMode.value() != 1)
        return PowerMode::fullPD;
    // Buffered discharge needs USB-PD to hold the laptop while the output is paused.
    return record->bufferedDischargeWhilePaused ? PowerMode::fullPD : PowerMode::basic;
}

bool StoredPowerMode::laptopNeedsBasicPowerPath(const ControlEngine& engine, int batteryLevel)
{
    const SettingsStruct* record = selectedRecord(engine);
    if (!record || !record->deviceType.toLower().contains(QLatin1String("ffd6")))
        return false;
    if (engine.pdmo2SessionFailedFallback)
        return true;
    if (effectiveMode(engine) != PowerMode::basic)
        return false;
    // A nearly empty laptop on a USB-PD supply must not be starved on 5 V.
    return batteryLevel >= 20 || !GlobalVoltaroState::shared().isPdSupply.get();
}

QStringList StoredPowerMode::powerModeCommands(int selectedDevice, PowerMode mode, bool active)
{
    if (!active)
        return {dongle::kHALF0};
    const SettingsStruct* record = power_command::selectedRecord(selectedDevice);
    if ((record && record->halfPowerModeOnly) || mode == PowerMode::halfPD)
        return {dongle::kPDMO2, dongle::kHALF1};
    if (mode == PowerMode::basic)
        return {dongle::kHALF0, dongle::kPDMO1};
    return {dongle::kHALF0, dongle::kPDMO2};
}

PowerMode StoredPowerMode::effectiveModeToApply(bool pdAvailable, PowerMode mode)
{
    // With a supply every mode is offered, so the given one stands.
    return pdAvailable ? mode : PowerMode::basic;
}

QStringList StoredPowerMode::letGoCommands(const ControlEngine& engine, PowerMode& mode)
{
    const SettingsStruct* record = selectedRecord(engine);
    if (!record || !engine.deviceHasPDCapability())
        return {};
    if (engine.isLaptopDongle()) {
        // A session whose USB-PD failed stays on the 5 V path: the laptop may not take PDMO2.
        mode = engine.pdmo2SessionFailedFallback ? PowerMode::basic : effectiveMode(engine);
        return powerModeCommands(engine.currentSelectedDevice, mode, true);
    }
    const bool pdAvailable = GlobalVoltaroState::shared().isPdSupply.get();
    mode = effectiveModeToApply(pdAvailable, modeFromStoredValue(record->powerDeliveryMode.value()));
    return powerModeCommands(engine.currentSelectedDevice, mode, pdAvailable);
}

void StoredPowerMode::apply(ControlEngine& engine, bool force)
{
    // The user's switch holds the output: a mode the user chose waits behind it. The charge
    // decision applies the stored mode once the switch hands the output back.
    if (GlobalVoltaroState::shared().manualSwitchModeEnabled.get()) {
        VoltaroLogger::important(
            QStringLiteral("Power mode preference saved; hardware unchanged until Manual Switch is turned off"),
            LogCategory::power);
        return;
    }
    applyToHardware(engine, force);
}

void StoredPowerMode::retry(ControlEngine& engine)
{
    // A recovery's or the floor's retry of USB-PD puts power back on: never against the switch set
    // off or a stop, but the switch set on (or overridden by the floor) wants that power, at the
    // USB-PD level its mode gives.
    if (!supervisionMayRestorePower(engine)) {
        VoltaroLogger::important(QStringLiteral("USB-PD retry skipped - %1 holds the output")
                                     .arg(QString::fromLatin1(outputAuthorityName(outputPrecedence(engine).authority))),
            LogCategory::power);
        return;
    }
    if (GlobalVoltaroState::shared().manualSwitchModeEnabled.get()) {
        // The switch keeps the output on: a pause the engine left behind it does not stand in the way.
        applyToHardware(engine, false, true);
        return;
    }
    applyToHardware(engine, false);
}

void StoredPowerMode::applyToHardware(ControlEngine& engine, bool force, bool outputHeldOn)
{
    if (!outputHeldOn
        && (engine.chargingIntentionallyPaused.get()
            || EngineProcessState::shared().lastCommandedPowerState == PowerState::discharging)) {
        VoltaroLogger::important(
            QStringLiteral("Power mode preference saved; hardware unchanged until charging resumes"),
            LogCategory::power);
        return;
    }
    ControlEngine::resetPostSwitchState();

    const bool connected = engine.ble->hasPeripheral() && engine.ble->isPeripheralConnected();
    const SettingsStruct* record = selectedRecord(engine);
    if (!connected || !record) {
        consoleLine(QStringLiteral("🔋 POWER MODE TRACKING: applyStoredPowerMode - Guard failed. isConnected: %1, "
                                   "currentSelectedDevice: %2, settings.count: %3")
                        .arg(connected ? QStringLiteral("true") : QStringLiteral("false"))
                        .arg(engine.currentSelectedDevice)
                        .arg(SettingsStore::shared().settings().size()));
        return;
    }

    const bool pdAvailable = GlobalVoltaroState::shared().isPdSupply.get();
    const bool laptop = engine.isLaptopDongle();
    const PowerMode mode = laptop ? effectiveMode(engine) : modeFromStoredValue(record->powerDeliveryMode.value());
    const std::optional<PowerMode> applied = engine.lastAppliedPowerMode.get();

    // The laptop dongle keeps USB-PD unless it goes basic; then a half mode still applied counts as
    // a usable supply.
    bool effectivePdAvailable = pdAvailable;
    if (laptop && mode != PowerMode::basic)
        effectivePdAvailable = true;
    else if (laptop && applied)
        effectivePdAvailable = pdAvailable || *applied == PowerMode::halfPD;

    if (laptop && mode != PowerMode::basic) {
        bool powerGood = false;
        if (applied == mode)
            powerGood = engine.watts.get() >= 5.0 && engine.volts.get() > 6.0;
        if (applied == mode && (!force || powerGood))
            return;
        // On the way to sleep no ramp runs: the mode goes out as it is, the sleep's plan behind it, and
        // the night runs at the mode the user chose.
        if (engine.dongleTimer.sleepPlan && EngineProcessState::shared().systemSleepPending) {
            const QStringList commands = powerModeCommands(engine.currentSelectedDevice, mode, true);
            engine.ble->enqueueMessagesAtFront(commands);
            for (const QString& command : commands)
                power_command::noteSelfCommandedPowerOn(engine, command, QStringLiteral("applyStoredPowerMode_sleep"));
            VoltaroLogger::important(
                QStringLiteral("Power mode on the way to sleep: ") + commands.join(QLatin1Char(' ')),
                LogCategory::power);
            return;
        }
        // The ramp records the mode once the dongle confirms it.
        CommandLayerServices::shared().startDesktopPDRamp(engine);
        return;
    }

    engine.cancelDesktopPDRamp(true);
    const PowerMode modeToApply = effectiveModeToApply(effectivePdAvailable, mode);
    if (!force && applied == modeToApply) {
        consoleLine(QStringLiteral("POWER MODE TRACKING: applyStoredPowerMode - Mode already applied, sending "
                                   "notification only (use force=true to override)"));
        postPowerModeChanged(modeToApply);
        return;
    }

    const bool active = effectivePdAvailable || (modeToApply == PowerMode::basic && laptop);
    const QStringList commands = powerModeCommands(engine.currentSelectedDevice, modeToApply, active);
    if (!commands.isEmpty()) {
        PdSwitchGracePeriod::begin(engine, 20.0);
        for (const QString& command : commands) {
            engine.ble->enqueueMessage(command, false);
            consoleLine(QStringLiteral("Sending %1 (origin: applyStoredPowerMode_%1)").arg(command));
            power_command::noteSelfCommandedPowerOn(engine, command, QStringLiteral("applyStoredPowerMode"));
        }
    }
    engine.lastAppliedPowerMode.set(modeToApply);
    postPowerModeChanged(modeToApply);
    consoleLine(QStringLiteral("ControlEngine: Applied effective power mode %1 (%2) without persisting preference "
                               "changes%3")
                    .arg(powerModeDisplayName(modeToApply))
                    .arg(static_cast<int>(modeToApply))
                    .arg(force ? QStringLiteral(" [forced]") : QString()));
}

void PdSwitchGracePeriod::begin(ControlEngine& engine, double seconds)
{
    consoleLine(QStringLiteral("ControlEngine: Starting %1s PD-switch grace period").arg(seconds, 0, 'f', 1));
    engine.temporarilyIgnoringDisconnectsForPDSwitch = true;
    EngineProcessState& process = EngineProcessState::shared();
    const long long generation = ++process.gracePeriodGeneration;
    if (!engine.ble->isIntentionalDisconnect()) {
        engine.ble->setIntentionalDisconnect(true);
        process.gracePeriodOwnsIntentionalDisconnect = true;
    }
    std::weak_ptr<ControlEngine> weak = engine.weak_from_this();
    MainQueue::after(seconds, [weak, generation] { end(weak, generation); });
}

void PdSwitchGracePeriod::end(const std::weak_ptr<ControlEngine>& engine, long long generation)
{
    EngineProcessState& process = EngineProcessState::shared();
    if (generation != process.gracePeriodGeneration)
        return;
    const std::shared_ptr<ControlEngine> strong = engine.lock();
    if (strong)
        strong->temporarilyIgnoringDisconnectsForPDSwitch = false;
    if (process.gracePeriodOwnsIntentionalDisconnect) {
        if (strong)
            strong->ble->setIntentionalDisconnect(false);
        process.gracePeriodOwnsIntentionalDisconnect = false;
    }
    consoleLine(QStringLiteral("ControlEngine: PD-switch grace period ended"));
}

} // namespace voltaro
