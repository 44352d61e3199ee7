/*
 * Passes the engine's power-delivery calls to the PowerDeliveryServices of the current AppContext.
 * Each method looks the service up again, hands it this engine as the first argument and returns
 * its answer unchanged, so no result or service pointer is kept here. Several of these calls are
 * driven by the battery check tick, which refreshes the cached battery readings first and then
 * asks for the status refreshes, the fallback check and the charging measurement.
 */
#include "engine/core/control_engine.h"

#include "engine/services/power_delivery_services.h"
#include "platform/runtime/app_context.h"

namespace voltaro {

// The power-delivery operations of the engine, answered by the registered PowerDeliveryServices.

PowerDeliveryServices& ControlEngine::powerDeliveryServices()
{
    // The lookup yields a reference, so callers have no null to test: the service must be
    // registered before an engine uses any method below.
    return AppContext::current().require<PowerDeliveryServices>();
}

int ControlEngine::effectivePowerDeliveryMode()
{
    return powerDeliveryServices().effectivePowerDeliveryMode(*this);
}

bool ControlEngine::laptopNeedsBasicPowerPath(int batteryLevel)
{
    return powerDeliveryServices().laptopNeedsBasicPowerPath(*this, batteryLevel);
}

bool ControlEngine::isLaptopFailsafeOverdue()
{
    return powerDeliveryServices().isLaptopFailsafeOverdue(*this);
}

bool ControlEngine::isDesktopChargeLimitCutConfirmed()
{
    return powerDeliveryServices().isDesktopChargeLimitCutConfirmed(*this);
}

void ControlEngine::cancelDesktopPDRamp(bool settleDeferredDrop)
{
    powerDeliveryServices().cancelDesktopPDRamp(*this, settleDeferredDrop);
}

void ControlEngine::resetDesktopChargingCardState(bool full)
{
    powerDeliveryServices().resetDesktopChargingCardState(*this, full);
}

void ControlEngine::refreshDesktopChargingStatusIfNeeded()
{
    powerDeliveryServices().refreshDesktopChargingStatusIfNeeded(*this);
}

void ControlEngine::refreshFleetStopStatusIfNeeded()
{
    powerDeliveryServices().refreshFleetStopStatusIfNeeded(*this);
}

void ControlEngine::updateUserInterface(PowerState state, int activeLimit)
{
    powerDeliveryServices().updateUserInterface(*this, state, activeLimit);
}

QString ControlEngine::powerChangeReasonText()
{
    return powerDeliveryServices().powerChangeReasonText(*this);
}

void ControlEngine::startLiveEstimationTimer()
{
    powerDeliveryServices().startLiveEstimationTimer(*this);
}

// The battery check tick calls this only with a level from 0 to 100, and passes its own name as
// `origin`.
void ControlEngine::evaluatePdfallbackRecovery(
    int currentLevel, int activeLimit, int allowedDrop, const QString& origin)
{
    powerDeliveryServices().evaluatePdfallbackRecovery(*this, currentLevel, activeLimit, allowedDrop, origin);
}

// The tick chooses between this and the update by `chargingSessionActive`: start while it is
// false, update while it is true. Stop follows once charging ends or the power is 0.5 W or less
// with a session still active.
void ControlEngine::startChargingPowerMeasurement()
{
    powerDeliveryServices().startChargingPowerMeasurement(*this);
}

void ControlEngine::updateChargingPowerMeasurement()
{
    powerDeliveryServices().updateChargingPowerMeasurement(*this);
}

void ControlEngine::stopChargingPowerMeasurement()
{
    powerDeliveryServices().stopChargingPowerMeasurement(*this);
}

void ControlEngine::stopPowerOutcomeMonitoring()
{
    powerDeliveryServices().stopPowerOutcomeMonitoring(*this);
}

void ControlEngine::checkEarlyPIO20Outcome()
{
    powerDeliveryServices().checkEarlyPIO20Outcome(*this);
}

void ControlEngine::handleVoltageReconnectionResult()
{
    powerDeliveryServices().handleVoltageReconnectionResult(*this);
}

void ControlEngine::enterVoltageSafeMode()
{
    powerDeliveryServices().enterVoltageSafeMode(*this);
}

} // namespace voltaro
