/*
 * Supplies the base-class answers that the engine gets as long as no subclass overrides them. Most
 * bodies do nothing or return a constant; the rest write fields of the engine passed in, so its
 * session flag, card state and monitoring state still change as callers expect. The class itself
 * holds no data.
 */
#include "engine/power_delivery_services.h"

#include "engine/control_engine.h"

namespace voltaro {

// Neutral answers while no power-delivery code is installed: full USB-PD, no ramp, no card, no
// fail-safe window, no measurement.

int PowerDeliveryServices::effectivePowerDeliveryMode(ControlEngine&)
{
    // On this method's scale 1 is full USB-PD and 0 is basic. PowerMode gives 1 to basic, so
    // casting one into the other would pick the wrong mode.
    return 1;
}

bool PowerDeliveryServices::laptopNeedsBasicPowerPath(ControlEngine&, int)
{
    return false;
}

bool PowerDeliveryServices::isMacLaptopFailsafeOverdue(ControlEngine&)
{
    return false;
}

bool PowerDeliveryServices::isMacChargeLimitCutConfirmed(ControlEngine&)
{
    return false;
}

void PowerDeliveryServices::cancelMacPDRamp(ControlEngine&, bool) { }

void PowerDeliveryServices::resetMacChargingCardState(ControlEngine& engine, bool)
{
    // The card is emptied whether or not a full reset was asked for.
    engine.macChargingCardState = {};
}

void PowerDeliveryServices::refreshMacChargingStatusIfNeeded(ControlEngine&) { }

void PowerDeliveryServices::refreshFleetStopStatusIfNeeded(ControlEngine&) { }

void PowerDeliveryServices::updateUserInterface(ControlEngine&, PowerState, int) { }

QString PowerDeliveryServices::powerChangeReasonText(ControlEngine& engine)
{
    return ControlEngine::powerChangeReasonText(engine.lastPowerChangeReason.get());
}

void PowerDeliveryServices::startLiveEstimationTimer(ControlEngine&) { }

void PowerDeliveryServices::evaluatePdfallbackRecovery(ControlEngine&, int, int, int, const QString&) { }

void PowerDeliveryServices::startChargingPowerMeasurement(ControlEngine& engine)
{
    engine.chargingSessionActive = true;
}

void PowerDeliveryServices::updateChargingPowerMeasurement(ControlEngine&) { }

void PowerDeliveryServices::stopChargingPowerMeasurement(ControlEngine& engine)
{
    engine.chargingSessionActive = false;
}

void PowerDeliveryServices::stopPowerOutcomeMonitoring(ControlEngine& engine)
{
    // Invalidated before the pointer is dropped, since letting go of a timer need not stop it.
    // With no timer set, the flag and start time are still cleared.
    if (engine.voltageMonitoringTimer)
        engine.voltageMonitoringTimer->invalidate();
    engine.voltageMonitoringTimer.reset();
    engine.isVoltageMonitoringActive = false;
    engine.voltageMonitoringStartTime.reset();
}

void PowerDeliveryServices::enterVoltageSafeMode(ControlEngine&) { }

} // namespace voltaro
