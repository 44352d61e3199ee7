#pragma once

#include "common/power_state.h"

#include <QString>

namespace voltaro {

class ControlEngine;

// The power-delivery, voltage supervision and charge status code that the engine core calls: the
// desktop USB-PD ramp, the charging card, the status text, the live estimation and the
// charging-power measurement. Registered in the AppContext; without one, the defaults below apply
// (no ramp, no card, no measurement).
class PowerDeliveryServices {
public:
    virtual ~PowerDeliveryServices() = default;

    // 0 basic 5 V, 1 full USB-PD, 2 half USB-PD, for the laptop dongle.
    virtual int effectivePowerDeliveryMode(ControlEngine& engine);
    virtual bool laptopNeedsBasicPowerPath(ControlEngine& engine, int batteryLevel);
    virtual bool isMacLaptopFailsafeOverdue(ControlEngine& engine);
    virtual bool isMacChargeLimitCutConfirmed(ControlEngine& engine);
    virtual void cancelMacPDRamp(ControlEngine& engine, bool settleDeferredDrop);
    virtual void resetMacChargingCardState(ControlEngine& engine, bool full);
    virtual void refreshMacChargingStatusIfNeeded(ControlEngine& engine);
    virtual void refreshFleetStopStatusIfNeeded(ControlEngine& engine);
    virtual void updateUserInterface(ControlEngine& engine, PowerState state, int activeLimit);
    virtual QString powerChangeReasonText(ControlEngine& engine);
    virtual void startLiveEstimationTimer(ControlEngine& engine);
    virtual void evaluatePdfallbackRecovery(
        ControlEngine& engine, int currentLevel, int activeLimit, int allowedDrop, const QString& origin);
    virtual void startChargingPowerMeasurement(ControlEngine& engine);
    virtual void updateChargingPowerMeasurement(ControlEngine& engine);
    virtual void stopChargingPowerMeasurement(ControlEngine& engine);
    virtual void stopPowerOutcomeMonitoring(ControlEngine& engine);
    // A silent reconnection that was part of a voltage recovery failed.
    virtual void enterVoltageSafeMode(ControlEngine& engine);
};

} // namespace voltaro
