#pragma once

#include "engine/services/engine_commands_services.h"
#include "engine/services/power_delivery_services.h"
#include "engine/services/power_watchdog_services.h"

namespace voltaro {

// Interim, until the power-delivery and voltage supervision is built (and, for the command layer,
// the plug-event handling and the fleet link): the engine runs as it does without them. Each
// class goes when the code it stands in for registers its own.

// Full USB-PD, no desktop ramp, no charging card, no fail-safe window, no measurement beyond the
// session flag.
class NoPowerDeliveryYet : public PowerDeliveryServices {
public:
    int effectivePowerDeliveryMode(ControlEngine& engine) override;
    bool laptopNeedsBasicPowerPath(ControlEngine& engine, int batteryLevel) override;
    bool isMacLaptopFailsafeOverdue(ControlEngine& engine) override;
    bool isMacChargeLimitCutConfirmed(ControlEngine& engine) override;
    void cancelMacPDRamp(ControlEngine& engine, bool settleDeferredDrop) override;
    void resetMacChargingCardState(ControlEngine& engine, bool full) override;
    void refreshMacChargingStatusIfNeeded(ControlEngine& engine) override;
    void refreshFleetStopStatusIfNeeded(ControlEngine& engine) override;
    void updateUserInterface(ControlEngine& engine, PowerState state, int activeLimit) override;
    QString powerChangeReasonText(ControlEngine& engine) override;
    void startLiveEstimationTimer(ControlEngine& engine) override;
    void evaluatePdfallbackRecovery(
        ControlEngine& engine, int currentLevel, int activeLimit, int allowedDrop, const QString& origin) override;
    void startChargingPowerMeasurement(ControlEngine& engine) override;
    void updateChargingPowerMeasurement(ControlEngine& engine) override;
    void stopChargingPowerMeasurement(ControlEngine& engine) override;
    void stopPowerOutcomeMonitoring(ControlEngine& engine) override;
    void enterVoltageSafeMode(ControlEngine& engine) override;
};

// The commands of a power mode as the dongle takes them; the physical-unplug verification of the
// engine's event handling.
class NoUnplugVerificationYet : public PowerWatchdogServices {
public:
    QStringList powerModeCommands(ControlEngine& engine, PowerMode mode, bool active) override;
    void startPhysicalUnplugVerification(ControlEngine& engine) override;
};

// No power-outcome supervision, desktop ramp, charging card or fleet stop: the laptop dongle's
// output commands go straight to the queue. The self-commanded power-on marker, the stale plug
// confirmation, the output report (as the manual switch needs it), the adapter voltage and the
// desktop notification work as the engine needs them.
class UnsupervisedCommandLayer : public CommandLayerServices {
public:
    void startPowerOutcomeMonitoring(ControlEngine& engine, PowerCmd command) override;
    void stopPowerOutcomeMonitoringNoPowerExpected(ControlEngine& engine) override;
    void startPostPauseVoltageCheck(ControlEngine& engine) override;
    void cancelPostPauseVoltageCheck(ControlEngine& engine) override;
    void applyStoredPowerMode(ControlEngine& engine, bool force) override;
    void startMacPDRamp(ControlEngine& engine) override;
    void sendMacPDRampCommands(ControlEngine& engine, const QStringList& failsafeCommands) override;
    void selectMacBasicPowerMode(ControlEngine& engine, bool withHoldRestore, Date now) override;
    void resumeMacOutput(
        ControlEngine& engine, const QStringList& failsafeCommands, Date now, const QString& origin) override;
    void markMacChargeLimitCutPending(ControlEngine& engine) override;
    void sendMacChargeLimitCut(ControlEngine& engine) override;
    bool isFleetStopActive(ControlEngine& engine) override;
    void recordFleetPowerSample(ControlEngine& engine, const std::optional<QString>& payload) override;
    void updateMacChargingCard(ControlEngine& engine, const std::optional<QString>& payload) override;
    void noteOutputGateReport(ControlEngine& engine, std::optional<bool> outputOn) override;
    void noteFleetLowPowerReport(ControlEngine& engine, std::int64_t pdLevel) override;
    void noteSelfCommandedPowerOn(ControlEngine& engine, const QString& command, const QString& origin) override;
    void cancelStalePlugConfirmation(ControlEngine& engine, const QString& command, const QString& origin) override;
    std::optional<int> adapterMillivolts() override;
    void showLocalNotification(const QString& identifier, const QString& title, const QString& body,
        std::function<void(std::optional<QString> error)> completion) override;
};

} // namespace voltaro
