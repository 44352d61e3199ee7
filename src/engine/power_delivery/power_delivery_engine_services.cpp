/*
 * Forwards the calls of three service interfaces to the power-delivery code that does the work.
 * What a call acts on travels in the ControlEngine reference, so a ramp or an outcome watch
 * started through the command layer is the same one the engine-side services later cancel or
 * check. Most bodies are one forwarded call with unchanged arguments. A few do more: the output
 * report goes to two receivers, the power-mode commands are built from the selected device instead
 * of the engine, and the unplug verification runs a callback handed over at construction.
 */
#include "engine/power_delivery/power_delivery_engine_services.h"

#include "engine/core/control_engine.h"
#include "engine/events/manual_switch_engine.h"
#include "engine/power_delivery/charging_session_measurement.h"
#include "engine/power_delivery/charging_status_text.h"
#include "engine/power_delivery/desktop_charging_card.h"
#include "engine/power_delivery/desktop_output_control.h"
#include "engine/power_delivery/desktop_pd_ramp.h"
#include "engine/power_delivery/pd_fallback_recovery.h"
#include "engine/power_delivery/power_outcome_watch.h"
#include "engine/power_delivery/stored_power_mode.h"
#include "engine/power_delivery/voltage_recovery.h"

namespace voltaro {

// ---- PowerDeliveryEngineServices ----

int PowerDeliveryEngineServices::effectivePowerDeliveryMode(ControlEngine& engine)
{
    // Two steps: the effective mode is worked out for this engine first, then turned into the
    // index the interface returns as a plain int.
    return StoredPowerMode::engineModeIndex(StoredPowerMode::effectiveMode(engine));
}

bool PowerDeliveryEngineServices::laptopNeedsBasicPowerPath(ControlEngine& engine, int batteryLevel)
{
    return StoredPowerMode::laptopNeedsBasicPowerPath(engine, batteryLevel);
}

bool PowerDeliveryEngineServices::isLaptopFailsafeOverdue(ControlEngine& engine)
{
    return DesktopOutputControl::isLaptopFailsafeOverdue(engine);
}

bool PowerDeliveryEngineServices::isDesktopChargeLimitCutConfirmed(ControlEngine& engine)
{
    return DesktopOutputControl::isDesktopChargeLimitCutConfirmed(engine);
}

void PowerDeliveryEngineServices::cancelDesktopPDRamp(ControlEngine& engine, bool settleDeferredDrop)
{
    // The ramp's state lives on the engine, so this reaches the ramp begun by
    // PowerDeliveryCommandLayer::startDesktopPDRamp, whichever service object started it.
    DesktopPDRamp::cancel(engine, settleDeferredDrop);
}

void PowerDeliveryEngineServices::resetDesktopChargingCardState(ControlEngine& engine, bool full)
{
    DesktopChargingCard::resetDesktopChargingCardState(engine, full);
}

void PowerDeliveryEngineServices::refreshDesktopChargingStatusIfNeeded(ControlEngine& engine)
{
    DesktopChargingCard::refreshDesktopChargingStatusIfNeeded(engine);
}

void PowerDeliveryEngineServices::refreshFleetStopStatusIfNeeded(ControlEngine& engine)
{
    DesktopChargingCard::refreshFleetStopStatusIfNeeded(engine);
}

void PowerDeliveryEngineServices::updateUserInterface(ControlEngine& engine, PowerState state, int activeLimit)
{
    ChargingStatusText::updateUserInterface(engine, state, activeLimit);
}

QString PowerDeliveryEngineServices::powerChangeReasonText(ControlEngine& engine)
{
    return ChargingStatusText::powerChangeReasonText(engine);
}

void PowerDeliveryEngineServices::startLiveEstimationTimer(ControlEngine& engine)
{
    ChargingSessionMeasurement::startLiveEstimationTimer(engine);
}

void PowerDeliveryEngineServices::evaluatePdfallbackRecovery(
    ControlEngine& engine, int currentLevel, int activeLimit, int allowedDrop, const QString& origin)
{
    // Returns without effect unless the session's 5 V fallback is set and the level lies within 0
    // to 100. With a limit of 80 and an allowed drop of 5 the threshold is 75: level 74 goes on,
    // 75 does not, unless the battery floor holds and the battery is not known to be charging. The
    // retry itself is posted to the main queue, so the stored mode has not been applied yet when
    // this returns.
    PdFallbackRecovery::evaluate(engine, currentLevel, activeLimit, allowedDrop, origin);
}

void PowerDeliveryEngineServices::startChargingPowerMeasurement(ControlEngine& engine)
{
    ChargingSessionMeasurement::startChargingPowerMeasurement(engine);
}

void PowerDeliveryEngineServices::updateChargingPowerMeasurement(ControlEngine& engine)
{
    ChargingSessionMeasurement::updateChargingPowerMeasurement(engine);
}

void PowerDeliveryEngineServices::stopChargingPowerMeasurement(ControlEngine& engine)
{
    ChargingSessionMeasurement::stopChargingPowerMeasurement(engine);
}

void PowerDeliveryEngineServices::stopPowerOutcomeMonitoring(ControlEngine& engine)
{
    // Does nothing when no watch runs, so callers need not test for one first. The watch ends
    // without a verdict: neither the retry counters nor the charge path memory change.
    PowerOutcomeWatch::stop(engine);
}

void PowerDeliveryEngineServices::checkEarlyPIO20Outcome(ControlEngine& engine)
{
    // Acts only while a PIO20 watch runs. A check that does not pass leaves the watch and its
    // timer as they are, so calling this on every battery change is harmless to the final verdict.
    PowerOutcomeWatch::checkEarlyPIO20(engine);
}

void PowerDeliveryEngineServices::enterVoltageSafeMode(ControlEngine& engine)
{
    VoltageRecovery::triggerVoltageSafeMode(engine);
}

void PowerDeliveryEngineServices::handleVoltageReconnectionResult(ControlEngine& engine)
{
    VoltageRecovery::handleVoltageReconnectionResult(engine);
}

// ---- PowerDeliveryCommandLayer ----

void PowerDeliveryCommandLayer::startPowerOutcomeMonitoring(ControlEngine& engine, PowerCmd command)
{
    // Ignored while a desktop ramp runs. Otherwise it replaces a watch already in progress, so the
    // newest command decides what is expected.
    PowerOutcomeWatch::start(engine, command);
}

void PowerDeliveryCommandLayer::stopPowerOutcomeMonitoringNoPowerExpected(ControlEngine& engine)
{
    PowerOutcomeWatch::stopNoPowerExpected(engine);
}

void PowerDeliveryCommandLayer::startPostPauseVoltageCheck(ControlEngine& engine)
{
    VoltageRecovery::startPostPauseVoltageCheck(engine);
}

void PowerDeliveryCommandLayer::cancelPostPauseVoltageCheck(ControlEngine& engine)
{
    VoltageRecovery::cancelPostPauseVoltageCheck(engine);
}

void PowerDeliveryCommandLayer::mendFiveVoltHoldWhileCharging(ControlEngine& engine)
{
    VoltageRecovery::mendFiveVoltHoldWhileCharging(engine);
}

void PowerDeliveryCommandLayer::releaseFiveVoltHoldOfPause(ControlEngine& engine)
{
    VoltageRecovery::releaseFiveVoltHoldOfPause(engine);
}

void PowerDeliveryCommandLayer::applyStoredPowerMode(ControlEngine& engine, bool force)
{
    StoredPowerMode::apply(engine, force);
}

void PowerDeliveryCommandLayer::retryStoredPowerMode(ControlEngine& engine)
{
    // PdFallbackRecovery comes here from the main queue, after it has cleared the fallback flag
    // and the last applied mode, and runs a charge action right afterwards. Keep that order in
    // mind when changing what a retry does.
    StoredPowerMode::retry(engine);
}

void PowerDeliveryCommandLayer::startDesktopPDRamp(ControlEngine& engine)
{
    DesktopPDRamp::start(engine);
}

void PowerDeliveryCommandLayer::sendDesktopPDRampCommands(ControlEngine& engine, const QStringList& commands)
{
    DesktopPDRamp::sendCommands(engine, commands);
}

void PowerDeliveryCommandLayer::selectDesktopBasicPowerMode(ControlEngine& engine, bool withHoldRestore, Date now)
{
    DesktopOutputControl::selectDesktopBasicPowerMode(engine, withHoldRestore, now);
}

void PowerDeliveryCommandLayer::resumeDesktopOutput(
    ControlEngine& engine, const QStringList& failsafeCommands, Date now, const QString& origin)
{
    DesktopOutputControl::resumeDesktopOutput(engine, failsafeCommands, now, origin);
}

void PowerDeliveryCommandLayer::markDesktopChargeLimitCutPending(ControlEngine& engine)
{
    DesktopOutputControl::markDesktopChargeLimitCutPending(engine);
}

void PowerDeliveryCommandLayer::sendDesktopChargeLimitCut(
    ControlEngine& engine, const QString& command, std::function<void(const QString&)> written)
{
    // The callback was taken by value and is moved on, so it must not be used here after this
    // call.
    DesktopOutputControl::sendDesktopChargeLimitCut(engine, command, std::move(written));
}

bool PowerDeliveryCommandLayer::isFleetStopActive(ControlEngine& engine)
{
    return DesktopChargingCard::isFleetStopActive(engine);
}

void PowerDeliveryCommandLayer::recordFleetPowerSample(ControlEngine& engine, const std::optional<QString>& payload)
{
    DesktopChargingCard::recordFleetPowerSample(engine, payload);
}

void PowerDeliveryCommandLayer::updateDesktopChargingCard(ControlEngine& engine, const std::optional<QString>& payload)
{
    DesktopChargingCard::updateDesktopChargingCard(engine, payload);
}

void PowerDeliveryCommandLayer::noteOutputGateReport(ControlEngine& engine, std::optional<bool> outputOn)
{
    // One report serves two receivers, the card first and the manual switch second. An empty
    // optional is handed to both unchanged, so each has to deal with an unknown output state
    // itself.
    DesktopChargingCard::noteOutputGateReport(engine, outputOn);
    // The manual switch's switch-off completes on the dongle's own report of its output.
    noteManualSwitchOutputReport(engine, outputOn);
}

void PowerDeliveryCommandLayer::noteFleetLowPowerReport(ControlEngine& engine, std::int64_t pdLevel)
{
    DesktopChargingCard::noteFleetLowPowerReport(engine, pdLevel);
}

void PowerDeliveryCommandLayer::noteSelfCommandedPowerOn(
    ControlEngine& engine, const QString& command, const QString& origin)
{
    // The namespace qualifier is needed: without it the name would resolve to this very method,
    // which would then call itself without end. The same holds for cancelStalePlugConfirmation
    // below.
    command_layer::noteSelfCommandedPowerOn(engine, command, origin);
}

void PowerDeliveryCommandLayer::cancelStalePlugConfirmation(
    ControlEngine& engine, const QString& command, const QString& origin)
{
    command_layer::cancelStalePlugConfirmation(engine, command, origin);
}

std::optional<int> PowerDeliveryCommandLayer::adapterMillivolts()
{
    // Takes no engine because the value is read from the host's adapter. An empty result has to be
    // handled apart from a reading of zero.
    return command_layer::hostAdapterMillivolts();
}

void PowerDeliveryCommandLayer::showLocalNotification(const QString& identifier, const QString& title,
    const QString& body, std::function<void(std::optional<QString>)> completion)
{
    command_layer::showDesktopNotification(identifier, title, body, std::move(completion));
}

// ---- PowerDeliveryWatchdogServices ----

PowerDeliveryWatchdogServices::PowerDeliveryWatchdogServices(
    std::function<void(ControlEngine&)> physicalUnplugVerification)
    : physicalUnplugVerification_(std::move(physicalUnplugVerification))
{
}

QStringList PowerDeliveryWatchdogServices::powerModeCommands(ControlEngine& engine, PowerMode mode, bool active)
{
    // Only the device selection is taken from the engine, read at the moment of the call. Mode and
    // active flag are the caller's, so the commands follow the mode asked for, not the one in the
    // stored record.
    return StoredPowerMode::powerModeCommands(engine.currentSelectedDevice, mode, active);
}

void PowerDeliveryWatchdogServices::startPhysicalUnplugVerification(ControlEngine& engine)
{
    // Calling an empty std::function throws std::bad_function_call. The test turns a missing
    // callback into a call that does nothing.
    if (physicalUnplugVerification_)
        physicalUnplugVerification_(engine);
}

} // namespace voltaro
