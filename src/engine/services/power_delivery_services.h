#pragma once

#include "common/power_state.h"

#include <QString>

namespace voltaro {

class ControlEngine;

// The power-delivery, voltage supervision and charge status code that the engine core calls: the
// desktop USB-PD ramp, the charging card, the status text, the live estimation and the
// charging-power measurement. Registered in the AppContext by the composition root.
class PowerDeliveryServices {
public:
    virtual ~PowerDeliveryServices() = default;

    // 0 basic 5 V, 1 full USB-PD, 2 half USB-PD, for the laptop dongle.
    virtual int effectivePowerDeliveryMode(ControlEngine& engine) = 0;
    virtual bool laptopNeedsBasicPowerPath(ControlEngine& engine, int batteryLevel) = 0;
    virtual bool isLaptopFailsafeOverdue(ControlEngine& engine) = 0;
    virtual bool isDesktopChargeLimitCutConfirmed(ControlEngine& engine) = 0;
    virtual void cancelDesktopPDRamp(ControlEngine& engine, bool settleDeferredDrop) = 0;
    // `full` also drops the desktop output records and the last-shown status (engine stop,
    // disconnect); otherwise only the card sample is cleared and the card refreshed.
    virtual void resetDesktopChargingCardState(ControlEngine& engine, bool full) = 0;
    virtual void refreshDesktopChargingStatusIfNeeded(ControlEngine& engine) = 0;
    virtual void refreshFleetStopStatusIfNeeded(ControlEngine& engine) = 0;
    virtual void updateUserInterface(ControlEngine& engine, PowerState state, int activeLimit) = 0;
    virtual QString powerChangeReasonText(ControlEngine& engine) = 0;
    virtual void startLiveEstimationTimer(ControlEngine& engine) = 0;
    virtual void evaluatePdfallbackRecovery(
        ControlEngine& engine, int currentLevel, int activeLimit, int allowedDrop, const QString& origin)
        = 0;
    virtual void startChargingPowerMeasurement(ControlEngine& engine) = 0;
    virtual void updateChargingPowerMeasurement(ControlEngine& engine) = 0;
    virtual void stopChargingPowerMeasurement(ControlEngine& engine) = 0;
    virtual void stopPowerOutcomeMonitoring(ControlEngine& engine) = 0;
    // The host's charging state changed while a pause is being watched.
    virtual void checkEarlyPIO20Outcome(ControlEngine& engine) = 0;
    // A silent reconnection that was part of a voltage recovery failed.
    virtual void enterVoltageSafeMode(ControlEngine& engine) = 0;
    // A silent reconnection that was part of a voltage recovery succeeded: is the power back?
    virtual void handleVoltageReconnectionResult(ControlEngine& engine) = 0;
};

} // namespace voltaro
