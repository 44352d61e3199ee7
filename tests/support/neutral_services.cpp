#include "support/neutral_services.h"

#include "common/analytics_client.h"
#include "common/global_voltaro_state.h"
#include "common/voltaro_logger.h"
#include "engine/commands/dongle_command.h"
#include "engine/commands/power_command_support.h"
#include "engine/core/control_engine.h"
#include "engine/services/engine_ble_link.h"
#include "platform/runtime/app_context.h"
#include "platform/storage/secret_store.h"

namespace voltaro::test {

// ---- NeutralPowerDelivery ----

int NeutralPowerDelivery::effectivePowerDeliveryMode(ControlEngine&)
{
    return 1;
}

bool NeutralPowerDelivery::laptopNeedsBasicPowerPath(ControlEngine&, int)
{
    return false;
}

bool NeutralPowerDelivery::isLaptopFailsafeOverdue(ControlEngine&)
{
    return false;
}

bool NeutralPowerDelivery::isDesktopChargeLimitCutConfirmed(ControlEngine&)
{
    return false;
}

void NeutralPowerDelivery::cancelDesktopPDRamp(ControlEngine&, bool) { }

void NeutralPowerDelivery::resetDesktopChargingCardState(ControlEngine& engine, bool)
{
    engine.desktopChargingCardState = {};
}

void NeutralPowerDelivery::refreshDesktopChargingStatusIfNeeded(ControlEngine&) { }

void NeutralPowerDelivery::refreshFleetStopStatusIfNeeded(ControlEngine&) { }

void NeutralPowerDelivery::updateUserInterface(ControlEngine&, PowerState, int) { }

QString NeutralPowerDelivery::powerChangeReasonText(ControlEngine& engine)
{
    return ControlEngine::powerChangeReasonText(engine.lastPowerChangeReason.get());
}

void NeutralPowerDelivery::startLiveEstimationTimer(ControlEngine&) { }

void NeutralPowerDelivery::evaluatePdfallbackRecovery(ControlEngine&, int, int, int, const QString&) { }

void NeutralPowerDelivery::startChargingPowerMeasurement(ControlEngine& engine)
{
    engine.chargingSessionActive = true;
}

void NeutralPowerDelivery::updateChargingPowerMeasurement(ControlEngine&) { }

void NeutralPowerDelivery::stopChargingPowerMeasurement(ControlEngine& engine)
{
    engine.chargingSessionActive = false;
}

void NeutralPowerDelivery::stopPowerOutcomeMonitoring(ControlEngine& engine)
{
    if (engine.voltageMonitoringTimer)
        engine.voltageMonitoringTimer->invalidate();
    engine.voltageMonitoringTimer.reset();
    engine.isVoltageMonitoringActive = false;
    engine.voltageMonitoringStartTime.reset();
}

void NeutralPowerDelivery::enterVoltageSafeMode(ControlEngine&) { }

// ---- NeutralPowerWatchdogServices ----

QStringList NeutralPowerWatchdogServices::powerModeCommands(ControlEngine& engine, PowerMode mode, bool active)
{
    if (!active)
        return {dongle::kHALF0};
    const SettingsStruct* record = power_command::selectedRecord(engine.currentSelectedDevice);
    if ((record && record->halfPowerModeOnly) || mode == PowerMode::halfPD)
        return {dongle::kPDMO2, dongle::kHALF1};
    if (mode == PowerMode::basic)
        return {dongle::kHALF0, dongle::kPDMO1};
    return {dongle::kHALF0, dongle::kPDMO2};
}

void NeutralPowerWatchdogServices::startPhysicalUnplugVerification(ControlEngine&) { }

// ---- NeutralCommandLayerServices ----

void NeutralCommandLayerServices::startPowerOutcomeMonitoring(ControlEngine&, PowerCmd) { }

void NeutralCommandLayerServices::stopPowerOutcomeMonitoringNoPowerExpected(ControlEngine& engine)
{
    engine.stopPowerOutcomeMonitoring();
}

void NeutralCommandLayerServices::startPostPauseVoltageCheck(ControlEngine&) { }

void NeutralCommandLayerServices::cancelPostPauseVoltageCheck(ControlEngine&) { }

void NeutralCommandLayerServices::applyStoredPowerMode(ControlEngine&, bool) { }

void NeutralCommandLayerServices::retryStoredPowerMode(ControlEngine&) { }

void NeutralCommandLayerServices::startDesktopPDRamp(ControlEngine&) { }

// Without the desktop ramp the laptop dongle still gets its output switched: the plain commands go to
// the queue as they would for any dongle.
void NeutralCommandLayerServices::sendDesktopPDRampCommands(ControlEngine& engine, const QStringList& failsafeCommands)
{
    for (const QString& command : QStringList {dongle::kPDMO2, dongle::kPIO21} + failsafeCommands)
        engine.ble->enqueueMessage(command, false);
}

void NeutralCommandLayerServices::selectDesktopBasicPowerMode(ControlEngine& engine, bool withHoldRestore, Date)
{
    if (withHoldRestore)
        engine.ble->enqueueMessage(dongle::kPIO21, false);
    engine.ble->enqueueMessage(dongle::kPDMO1, false);
}

void NeutralCommandLayerServices::resumeDesktopOutput(
    ControlEngine& engine, const QStringList& failsafeCommands, Date, const QString&)
{
    for (const QString& command : QStringList {dongle::kPDMO1, dongle::kPIO21} + failsafeCommands)
        engine.ble->enqueueMessage(command, false);
}

void NeutralCommandLayerServices::markDesktopChargeLimitCutPending(ControlEngine&) { }

void NeutralCommandLayerServices::sendDesktopChargeLimitCut(
    ControlEngine& engine, const QString& command, std::function<void(const QString&)> written)
{
    engine.ble->enqueueGuardedMessages({command}, {}, std::move(written));
}

bool NeutralCommandLayerServices::isFleetStopActive(ControlEngine&)
{
    return false;
}

void NeutralCommandLayerServices::recordFleetPowerSample(ControlEngine&, const std::optional<QString>&) { }

void NeutralCommandLayerServices::updateDesktopChargingCard(ControlEngine&, const std::optional<QString>&) { }

void NeutralCommandLayerServices::noteOutputGateReport(ControlEngine&, std::optional<bool>) { }

void NeutralCommandLayerServices::noteFleetLowPowerReport(ControlEngine&, std::int64_t) { }

void NeutralCommandLayerServices::noteSelfCommandedPowerOn(
    ControlEngine& engine, const QString& command, const QString& origin)
{
    command_layer::noteSelfCommandedPowerOn(engine, command, origin);
}

void NeutralCommandLayerServices::cancelStalePlugConfirmation(
    ControlEngine& engine, const QString& command, const QString& origin)
{
    command_layer::cancelStalePlugConfirmation(engine, command, origin);
}

std::optional<int> NeutralCommandLayerServices::adapterMillivolts()
{
    return command_layer::hostAdapterMillivolts();
}

void NeutralCommandLayerServices::showLocalNotification(const QString& identifier, const QString& title,
    const QString& body, std::function<void(std::optional<QString>)> completion)
{
    command_layer::showDesktopNotification(identifier, title, body, std::move(completion));
}

// ---- NeutralSystemEventHandlers ----

bool NeutralSystemEventHandlers::shouldBlockChargeActionForManualSwitch(ControlEngine&)
{
    return GlobalVoltaroState::shared().manualSwitchModeEnabled.get();
}

void installNeutralServices(AppContext& context)
{
    context.set<PowerDeliveryServices>(std::make_shared<NeutralPowerDelivery>());
    context.set<PowerWatchdogServices>(std::make_shared<NeutralPowerWatchdogServices>());
    context.set<CommandLayerServices>(std::make_shared<NeutralCommandLayerServices>());
    context.set<SystemEventHandlers>(std::make_shared<NeutralSystemEventHandlers>());
    context.set<PassthroughSource>(std::make_shared<NeutralPassthroughSource>());
    context.set<SilentReconnectionFactory>(std::make_shared<NeutralSilentReconnectionFactory>());
    context.set<BleHeartbeatControl>(std::make_shared<NeutralHeartbeat>());
    context.set<WidgetDataPublisher>(std::make_shared<NeutralWidgets>());
    context.set<FleetStatusReporter>(std::make_shared<NeutralFleet>());
    context.set<FleetCredentials>(std::make_shared<NeutralFleetCredentials>());
    context.set<FirmwareUpdateFlag>(std::make_shared<NeutralFirmwareUpdateFlag>());
    context.set<ChargeHistoryRecorder>(std::make_shared<NeutralChargeHistory>());
    context.set<ChargeSessionSampler>(std::make_shared<NeutralChargeSessionSampler>());
    context.set<FirmwareSlotReportSink>(std::make_shared<NeutralFirmwareSlotReportSink>());
    auto orchestration = std::make_shared<NeutralConnectionOrchestration>();
    context.set<ConnectionOrchestration>(orchestration);
    context.set<BleOrchestrationLink>(orchestration);
    context.set<DongleLinkState>(std::make_shared<NeutralDongleLinkState>());
    context.set<AlertPresenter>(std::make_shared<NeutralAlertPresenter>());
    auto icons = std::make_shared<NeutralDeviceIcons>();
    context.set<DeviceIconSource>(icons);
    context.set<DeviceIconNaming>(icons);
    context.set<AnalyticsClient>(std::make_shared<NullAnalyticsClient>());
    context.set<SecretStore>(std::make_shared<InMemorySecretStore>());
}

void installNeutralServices()
{
    installNeutralServices(AppContext::current());
}

} // namespace voltaro::test
