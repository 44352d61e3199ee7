/*
 * Fills three of the engine's service interfaces with fixed answers, empty methods, small changes
 * to the engine's fields and commands put on its Bluetooth queue. The methods keep nothing in
 * their own objects: what has to last between calls, such as the session flag or the monitoring
 * timer, lives in the ControlEngine passed in. UnsupervisedCommandLayer queues the laptop output
 * commands without following their outcome, and hands markers, reports and notifications on to
 * free functions.
 */
#include "app/interim/no_power_delivery_yet.h"

#include "common/voltaro_logger.h"
#include "engine/commands/dongle_command.h"
#include "engine/commands/power_command_support.h"
#include "engine/core/control_engine.h"
#include "engine/events/manual_switch_engine.h"
#include "engine/events/plug_event_handlers.h"
#include "engine/services/engine_ble_link.h"

namespace voltaro {

// ---- NoPowerDeliveryYet ----

int NoPowerDeliveryYet::effectivePowerDeliveryMode(ControlEngine&)
{
    return 1;
}

bool NoPowerDeliveryYet::laptopNeedsBasicPowerPath(ControlEngine&, int)
{
    return false;
}

bool NoPowerDeliveryYet::isMacLaptopFailsafeOverdue(ControlEngine&)
{
    return false;
}

// Stays false even after sendMacChargeLimitCut has queued its command, since nothing here follows
// what became of the cut.
bool NoPowerDeliveryYet::isMacChargeLimitCutConfirmed(ControlEngine&)
{
    return false;
}

void NoPowerDeliveryYet::cancelMacPDRamp(ControlEngine&, bool) { }

void NoPowerDeliveryYet::resetMacChargingCardState(ControlEngine& engine, bool)
{
    // The whole card state goes back to its initial value whichever way the flag is set, so a
    // partial reset clears as much as a full one.
    engine.macChargingCardState = {};
}

void NoPowerDeliveryYet::refreshMacChargingStatusIfNeeded(ControlEngine&) { }

void NoPowerDeliveryYet::refreshFleetStopStatusIfNeeded(ControlEngine&) { }

void NoPowerDeliveryYet::updateUserInterface(ControlEngine&, PowerState, int) { }

QString NoPowerDeliveryYet::powerChangeReasonText(ControlEngine& engine)
{
    return ControlEngine::powerChangeReasonText(engine.lastPowerChangeReason.get());
}

void NoPowerDeliveryYet::startLiveEstimationTimer(ControlEngine&) { }

void NoPowerDeliveryYet::evaluatePdfallbackRecovery(ControlEngine&, int, int, int, const QString&) { }

void NoPowerDeliveryYet::startChargingPowerMeasurement(ControlEngine& engine)
{
    // Only the flag marks the session: it holds from here until stopChargingPowerMeasurement, and
    // the update in between leaves it alone.
    engine.chargingSessionActive = true;
}

void NoPowerDeliveryYet::updateChargingPowerMeasurement(ControlEngine&) { }

void NoPowerDeliveryYet::stopChargingPowerMeasurement(ControlEngine& engine)
{
    engine.chargingSessionActive = false;
}

// Can be called again or with no timer set: the pointer is tested first, and the remaining fields
// are simply cleared once more.
void NoPowerDeliveryYet::stopPowerOutcomeMonitoring(ControlEngine& engine)
{
    // Invalidate while the timer can still be reached; the reset below only gives up the engine's
    // pointer to it.
    if (engine.voltageMonitoringTimer)
        engine.voltageMonitoringTimer->invalidate();
    engine.voltageMonitoringTimer.reset();
    engine.isVoltageMonitoringActive = false;
    engine.voltageMonitoringStartTime.reset();
}

void NoPowerDeliveryYet::enterVoltageSafeMode(ControlEngine&) { }

// ---- NoUnplugVerificationYet ----

QStringList NoUnplugVerificationYet::powerModeCommands(ControlEngine& engine, PowerMode mode, bool active)
{
    // Leaving a mode takes the same single command whatever the mode was, so the record is not
    // looked up.
    if (!active)
        return {dongle::kHALF0};
    // There may be no record for the selected device; the requested mode alone then decides.
    const SettingsStruct* record = power_command::selectedRecord(engine.currentSelectedDevice);
    // The record's flag outranks the requested mode: with halfPowerModeOnly set, even
    // PowerMode::basic yields kPDMO2, kHALF1. Without it, basic yields kHALF0, kPDMO1, and modes
    // other than basic and halfPD yield kHALF0, kPDMO2.
    if ((record && record->halfPowerModeOnly) || mode == PowerMode::halfPD)
        return {dongle::kPDMO2, dongle::kHALF1};
    if (mode == PowerMode::basic)
        return {dongle::kHALF0, dongle::kPDMO1};
    return {dongle::kHALF0, dongle::kPDMO2};
}

void NoUnplugVerificationYet::startPhysicalUnplugVerification(ControlEngine& engine)
{
    // The namespace is spelled out because the bare name would find this method again and recurse
    // without end.
    voltaro::startPhysicalUnplugVerification(engine);
}

// ---- UnsupervisedCommandLayer ----

void UnsupervisedCommandLayer::startPowerOutcomeMonitoring(ControlEngine&, PowerCmd) { }

void UnsupervisedCommandLayer::stopPowerOutcomeMonitoringNoPowerExpected(ControlEngine& engine)
{
    engine.stopPowerOutcomeMonitoring();
}

void UnsupervisedCommandLayer::startPostPauseVoltageCheck(ControlEngine&) { }

void UnsupervisedCommandLayer::cancelPostPauseVoltageCheck(ControlEngine&) { }

void UnsupervisedCommandLayer::applyStoredPowerMode(ControlEngine&, bool) { }

void UnsupervisedCommandLayer::startMacPDRamp(ControlEngine&) { }

// Without the desktop ramp the laptop dongle still gets its output switched: the plain commands go to
// the queue as they would for any dongle.
void UnsupervisedCommandLayer::sendMacPDRampCommands(ControlEngine& engine, const QStringList& failsafeCommands)
{
    // The fail-safe commands keep their order behind the two fixed ones: a list of A, B is queued
    // as kPDMO2, kPIO21, A, B. An empty list leaves just the first two.
    for (const QString& command : QStringList {dongle::kPDMO2, dongle::kPIO21} + failsafeCommands)
        engine.ble->enqueueMessage(command, false);
}

void UnsupervisedCommandLayer::selectMacBasicPowerMode(ControlEngine& engine, bool withHoldRestore, Date)
{
    // With a hold to restore, kPIO21 is queued ahead of kPDMO1, the reverse of the order in
    // resumeMacOutput. Without one, kPDMO1 goes out alone.
    if (withHoldRestore)
        engine.ble->enqueueMessage(dongle::kPIO21, false);
    engine.ble->enqueueMessage(dongle::kPDMO1, false);
}

void UnsupervisedCommandLayer::resumeMacOutput(
    ControlEngine& engine, const QStringList& failsafeCommands, Date, const QString&)
{
    for (const QString& command : QStringList {dongle::kPDMO1, dongle::kPIO21} + failsafeCommands)
        engine.ble->enqueueMessage(command, false);
}

void UnsupervisedCommandLayer::markMacChargeLimitCutPending(ControlEngine&) { }

void UnsupervisedCommandLayer::sendMacChargeLimitCut(ControlEngine& engine)
{
    engine.ble->enqueueMessage(dongle::kPIO20, false);
}

bool UnsupervisedCommandLayer::isFleetStopActive(ControlEngine&)
{
    return false;
}

void UnsupervisedCommandLayer::recordFleetPowerSample(ControlEngine&, const std::optional<QString>&) { }

void UnsupervisedCommandLayer::updateMacChargingCard(ControlEngine&, const std::optional<QString>&) { }

void UnsupervisedCommandLayer::noteOutputGateReport(ControlEngine& engine, std::optional<bool> outputOn)
{
    // The optional is handed on as it came, so a report without an output state stays distinct
    // from "off".
    noteManualSwitchOutputReport(engine, outputOn);
}

void UnsupervisedCommandLayer::noteFleetLowPowerReport(ControlEngine&, std::int64_t) { }

void UnsupervisedCommandLayer::noteSelfCommandedPowerOn(
    ControlEngine& engine, const QString& command, const QString& origin)
{
    // The qualifier keeps this from calling itself, as the free function has the same name and
    // parameters; the same holds for cancelStalePlugConfirmation below.
    command_layer::noteSelfCommandedPowerOn(engine, command, origin);
}

void UnsupervisedCommandLayer::cancelStalePlugConfirmation(
    ControlEngine& engine, const QString& command, const QString& origin)
{
    command_layer::cancelStalePlugConfirmation(engine, command, origin);
}

std::optional<int> UnsupervisedCommandLayer::adapterMillivolts()
{
    return command_layer::hostAdapterMillivolts();
}

void UnsupervisedCommandLayer::showLocalNotification(const QString& identifier, const QString& title,
    const QString& body, std::function<void(std::optional<QString>)> completion)
{
    command_layer::showDesktopNotification(identifier, title, body, std::move(completion));
}

} // namespace voltaro
