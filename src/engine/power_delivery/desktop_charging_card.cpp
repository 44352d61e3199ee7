#include "engine/power_delivery/desktop_charging_card.h"

#include "common/charging_display_helpers.h"
#include "common/charging_status_texts.h"
#include "common/global_helpers.h"
#include "common/global_voltaro_state.h"
#include "engine/core/engine_process_state.h"
#include "engine/power_delivery/charging_session_measurement.h"
#include "engine/power_delivery/charging_status_text.h"
#include "engine/power_delivery/desktop_output_control.h"
#include "engine/power_delivery/power_delivery_support.h"
#include "engine/services/engine_battery_readings.h"
#include "engine/services/fleet_credentials.h"
#include "engine/services/fleet_status_reporter.h"
#include "platform/runtime/clock.h"
#include "platform/system/app_state.h"

#include <cmath>
#include <limits>

namespace voltaro {

using namespace power_delivery;
using Presentation = DesktopChargingCardState::Presentation;

namespace {

const QString& kStatusKey = ChargingStatusTexts::key;

bool manualSwitch()
{
    return GlobalVoltaroState::shared().manualSwitchModeEnabled.get();
}

bool fresh(Date now, Date sampleTime)
{
    return isSampleFresh(now, sampleTime, expectedStatInterval()).fresh;
}

bool currentGeneration(const ControlEngine& engine, std::uint64_t generation)
{
    return generation == engine.ble->connectionGeneration();
}

// Readings that cannot be rounded to whole watts are shown as waiting.
std::optional<std::int64_t> wholeWatts(double watts)
{
    const double rounded = std::round(watts);
    if (!std::isfinite(rounded) || std::fabs(rounded) > 1e15)
        return std::nullopt;
    return static_cast<std::int64_t>(rounded);
}

} // namespace

void DesktopChargingCard::updateDesktopChargingCard(ControlEngine& engine, const std::optional<QString>& payload)
{
    if (!engine.controlEngineRunning.get() || !linkUp(engine) || !engine.lastDesiredChargingState.get() || !payload
        || engine.chargingIntentionallyPaused.get())
        return;
    const QUuid device = engine.ble->peripheralIdentifier().value_or(QUuid());
    const Date now = Clock::now();
    if (const std::optional<USBPowerReading> reading = parseSlashSeparatedValues(*payload)) {
        const auto& old = engine.desktopChargingCardState.sample;
        // Hysteresis: real power starts at 5 W and keeps counting down to 3 W on a fresh run of
        // samples of the same dongle.
        const bool continuing = old && old->device == device && fresh(now, old->time) && old->material;
        const double threshold = continuing ? kStayMaterialWatts : kMaterialWatts;
        engine.desktopChargingCardState.sample
            = DesktopChargingCardState::Sample {device, now, reading->watts, reading->watts >= threshold};
    }
    refreshDesktopChargingStatusIfNeeded(engine);
}

Presentation DesktopChargingCard::desktopChargingPresentation(ControlEngine& engine, PowerState state)
{
    bool buffered = false;
    if (state == PowerState::waitingForChange && !engine.desktopBufferedHoldRestore
        && !engine.bufferedDischargeBlockedByMagneticConnector()) {
        const SettingsStruct* record = selectedRecord(engine);
        if (record && record->bufferedDischargeWhilePaused) {
            power_command::refreshBatteryCacheIfStale(*engine.batteryEngine);
            if (engine.batteryEngine->hostBatteryChargingState() == false && linkUp(engine)
                && engine.fleetLowPowerGeneration && currentGeneration(engine, *engine.fleetLowPowerGeneration)) {
                buffered = true;
                if (linkUp(engine) && engine.outputGateReport
                    && currentGeneration(engine, engine.outputGateReport->generation) && !engine.outputGateReport->on)
                    buffered = false;
            }
        }
    }
    power_command::refreshBatteryCacheIfStale(*engine.batteryEngine);
    const bool batteryCharging = engine.batteryEngine->hostBatteryChargingState() == true;
    const bool levelUnknown = engine.batteryEngine->cachedBatteryLevel() < 0;
    const std::optional<QUuid> device = linkUp(engine) ? engine.ble->peripheralIdentifier() : std::nullopt;
    if (buffered)
        return Presentation::of(Presentation::Kind::bufferedDischarge);
    if (state != PowerState::charging)
        return Presentation::of(Presentation::Kind::inactive);
    if (batteryCharging)
        return Presentation::of(Presentation::Kind::charging);
    const auto& sample = engine.desktopChargingCardState.sample;
    if (sample && device && sample->device == *device && fresh(Clock::now(), sample->time) && sample->material)
        if (const auto watts = wholeWatts(sample->watts))
            return Presentation::poweringHost(*watts);
    return Presentation::of(levelUnknown ? Presentation::Kind::batteryUnavailable : Presentation::Kind::waiting);
}

void DesktopChargingCard::refreshDesktopChargingStatusIfNeeded(ControlEngine& engine)
{
    if (!engine.controlEngineRunning.get() || !linkUp(engine) || manualSwitch()
        || EngineProcessState::shared().hardwareModeActive
        || AppStateService::shared().applicationState() == ApplicationState::background)
        return;
    const std::optional<PowerState> state = engine.lastDesktopChargingStatusState;
    const bool wanted = state == PowerState::waitingForChange
        || (state == PowerState::charging && engine.lastDesiredChargingState.get()
            && !engine.chargingIntentionallyPaused.get());
    if (!wanted)
        return;
    const Presentation presentation = desktopChargingPresentation(engine, *state);
    if (engine.lastDisplayedDesktopCharging == presentation) {
        if (presentation.kind != Presentation::Kind::bufferedDischarge)
            return;
        if (ChargingStatusText::bufferedTargetDescription(engine, engine.getActiveLimit())
            == engine.lastDesktopBufferedTargetDescription)
            return;
    }
    engine.updateUserInterface(*state, engine.getActiveLimit());
}

void DesktopChargingCard::resetDesktopChargingCardState(ControlEngine& engine, bool full)
{
    engine.desktopChargingCardState.sample.reset();
    if (!full) {
        refreshDesktopChargingStatusIfNeeded(engine);
        return;
    }
    engine.desktopBufferedHoldRestore.reset();
    engine.desktopChargeLimitCut = DesktopChargeLimitCut {};
    engine.lastFleetStopStatusMessage.reset();
    engine.lastDisplayedDesktopCharging.reset();
    engine.lastDesktopBufferedTargetDescription.reset();
    engine.lastDesktopChargingStatusState.reset();
    updateControlLabel(kStatusKey, QString());
}

void DesktopChargingCard::recordFleetPowerSample(ControlEngine& engine, const std::optional<QString>& payload)
{
    if (!payload || !linkUp(engine))
        return;
    const std::optional<USBPowerReading> reading = parseSlashSeparatedValues(*payload);
    if (!reading)
        return;
    const Date now = Clock::now();
    engine.fleetPowerSample = ControlEngine::FleetPowerSample {engine.ble->connectionGeneration(), now, *reading};
    ChargingSessionMeasurement::recordChargeSessionSample(engine, reading->volts, reading->amps, now);
}

std::optional<USBPowerReading> DesktopChargingCard::currentFleetPowerSample(ControlEngine& engine, Date now)
{
    if (!engine.controlEngineRunning.get() || !linkUp(engine) || !engine.fleetPowerSample
        || !currentGeneration(engine, engine.fleetPowerSample->generation) || !fresh(now, engine.fleetPowerSample->at))
        return std::nullopt;
    return engine.fleetPowerSample->reading;
}

void DesktopChargingCard::noteOutputGateReport(ControlEngine& engine, std::optional<bool> outputOn)
{
    const std::uint64_t generation = engine.ble->connectionGeneration();
    if (outputOn)
        engine.outputGateReport = ControlEngine::OutputGateReport {generation, *outputOn, Clock::uptime()};
    else
        engine.outputGateReport.reset();
    engine.desktopChargeLimitCut.observeOutput(outputOn, generation, Clock::now());
    if (outputOn)
        DesktopOutputControl::advanceDesktopBufferedHoldRestore(engine,
            *outputOn ? DesktopBufferedHoldRestore::Evidence::outputOpened
                      : DesktopBufferedHoldRestore::Evidence::outputClosed);
    const bool isCurrent = EngineProcessState::shared().currentControlEngine.lock().get() == &engine;
    if (isCurrent && manualSwitch()) {
        std::optional<bool> powerOn;
        if (linkUp(engine) && engine.outputGateReport && currentGeneration(engine, engine.outputGateReport->generation))
            powerOn = engine.outputGateReport->on;
        GlobalVoltaroState::shared().manualSwitchPowerOn.set(powerOn);
    }
    refreshFleetStopStatusIfNeeded(engine);
    refreshDesktopChargingStatusIfNeeded(engine);
}

void DesktopChargingCard::noteFleetLowPowerReport(ControlEngine& engine, std::int64_t pdLevel)
{
    using Evidence = DesktopBufferedHoldRestore::Evidence;
    const std::uint64_t generation = engine.ble->connectionGeneration();
    if (const auto restore = engine.desktopBufferedHoldRestore) {
        if (restore->step == DesktopBufferedHoldRestore::Step::reselectBasic && restore->sent && restore->mayWrite()
            && pdLevel == 1) {
            engine.fleetLowPowerGeneration = generation;
            DesktopOutputControl::advanceDesktopBufferedHoldRestore(engine, Evidence::basicSelected);
        } else {
            engine.fleetLowPowerGeneration.reset();
            if (pdLevel == 1)
                DesktopOutputControl::advanceDesktopBufferedHoldRestore(engine, Evidence::basicSelected);
        }
    } else if (pdLevel == 1) {
        engine.fleetLowPowerGeneration = generation;
    } else {
        engine.fleetLowPowerGeneration.reset();
    }
    refreshFleetStopStatusIfNeeded(engine);
    refreshDesktopChargingStatusIfNeeded(engine);
}

bool DesktopChargingCard::isFleetStopActive(ControlEngine& engine)
{
    auto* credentials = AppContext::current().find<FleetCredentials>();
    if (!credentials)
        return false;
    const std::optional<QString> deviceID = credentials->linkedDeviceID();
    if (!deviceID || !credentials->linkedDeviceKey())
        return false;
    const SettingsStruct* record = selectedRecord(engine);
    if (!record || record->deviceAddress != engine.ble->peripheralIdentifier() || record->chargeLimit != 0)
        return false;
    return record->fleetStopDeviceID && *record->fleetStopDeviceID == *deviceID;
}

std::optional<bool> DesktopChargingCard::fleetStopConfirmedState(ControlEngine& engine)
{
    if (!engine.controlEngineRunning.get() || !linkUp(engine) || manualSwitch()
        || EngineProcessState::shared().hardwareModeActive || !isFleetStopActive(engine))
        return std::nullopt;
    bool paused = false;
    if (linkUp(engine) && engine.outputGateReport && currentGeneration(engine, engine.outputGateReport->generation)
        && !engine.outputGateReport->on)
        paused = true;
    else if (engine.wasPausedWithPDMO1.get() && engine.fleetLowPowerGeneration
        && currentGeneration(engine, *engine.fleetLowPowerGeneration))
        paused = true;
    power_command::refreshBatteryCacheIfStale(*engine.batteryEngine);
    const std::optional<bool> charging = engine.batteryEngine->hostBatteryChargingState();
    if (!charging)
        return false;
    return paused && !*charging;
}

bool DesktopChargingCard::presentFleetStopStatusIfNeeded(ControlEngine& engine)
{
    const std::optional<bool> confirmed = fleetStopConfirmedState(engine);
    if (!confirmed) {
        engine.lastFleetStopStatusMessage.reset();
        return false;
    }
    const QString text = *confirmed ? ChargingStatusTexts::fleetStopConfirmed : ChargingStatusTexts::fleetStopPending;
    if (engine.lastFleetStopStatusMessage == text)
        return true;
    engine.lastFleetStopStatusMessage = text;
    updateControlLabel(kStatusKey, text);
    if (*confirmed) {
        // isFleetStopActive already required both credentials.
        if (auto* fleet = AppContext::current().find<FleetStatusReporter>())
            fleet->reportStatus(QStringLiteral("fleetStopConfirmed"), false, false, nullptr);
    }
    return true;
}

void DesktopChargingCard::refreshFleetStopStatusIfNeeded(ControlEngine& engine)
{
    const bool had = engine.lastFleetStopStatusMessage.has_value();
    if (presentFleetStopStatusIfNeeded(engine) || !had)
        return;
    if (engine.controlEngineRunning.get() && linkUp(engine))
        engine.updateUserInterface(engine.currentPowerState, engine.getActiveLimit());
}

} // namespace voltaro
