/*
 * Declares the adapters through which the rest of the engine reaches the power-delivery code,
 * split by who asks: the engine itself, the command layer and the power watchdog. The first two
 * declare no data members, and their methods work on the engine passed in, so what one starts the
 * other can stop. The third holds one callback, fixed at construction, through which the unplug
 * verification is reached without this code depending on the event handling.
 */
#pragma once

#include "engine/services/engine_commands_services.h"
#include "engine/services/power_delivery_services.h"
#include "engine/services/power_watchdog_services.h"

#include <functional>

namespace voltaro {

// The engine's power-delivery, supervision and status questions, answered by the stored-mode,
// ramp, outcome-watch, recovery, output, card, status-text and measurement code.
class PowerDeliveryEngineServices : public PowerDeliveryServices {
public:
    // Returns the engine's mode index, not a PowerMode value; powerModeCommands below takes the
    // enum instead.
    int effectivePowerDeliveryMode(ControlEngine& engine) override;
    bool laptopNeedsBasicPowerPath(ControlEngine& engine, int batteryLevel) override;
    bool isLaptopFailsafeOverdue(ControlEngine& engine) override;
    bool isDesktopChargeLimitCutConfirmed(ControlEngine& engine) override;
    void cancelDesktopPDRamp(ControlEngine& engine, bool settleDeferredDrop) override;
    void resetDesktopChargingCardState(ControlEngine& engine, bool full) override;
    void refreshDesktopChargingStatusIfNeeded(ControlEngine& engine) override;
    void refreshFleetStopStatusIfNeeded(ControlEngine& engine) override;
    void updateUserInterface(ControlEngine& engine, PowerState state, int activeLimit) override;
    QString powerChangeReasonText(ControlEngine& engine) override;
    void startLiveEstimationTimer(ControlEngine& engine) override;
    // The level has to fall below activeLimit minus allowedDrop before the fallback is lifted,
    // apart from the battery-floor case. The origin text only ends up in the log lines.
    void evaluatePdfallbackRecovery(
        ControlEngine& engine, int currentLevel, int activeLimit, int allowedDrop, const QString& origin) override;
    void startChargingPowerMeasurement(ControlEngine& engine) override;
    void updateChargingPowerMeasurement(ControlEngine& engine) override;
    void stopChargingPowerMeasurement(ControlEngine& engine) override;
    void stopPowerOutcomeMonitoring(ControlEngine& engine) override;
    // Meant for battery state changes during a PIO20 watch: it can end the watch early with a
    // success, while a failure is left to the timeout.
    void checkEarlyPIO20Outcome(ControlEngine& engine) override;
    void enterVoltageSafeMode(ControlEngine& engine) override;
    void handleVoltageReconnectionResult(ControlEngine& engine) override;
};

// The supervision, ramp, output and card half of the command layer; the plug-event marks, the
// adapter reading and the notification are the plain forms.
class PowerDeliveryCommandLayer : public CommandLayerServices {
public:
    // The command chooses both the length of the watch and the readings that count as success, so
    // pass the one whose effect is expected.
    void startPowerOutcomeMonitoring(ControlEngine& engine, PowerCmd command) override;
    // Ends a running watch when power is no longer expected, so that its timeout does not count
    // the missing power as a failure.
    void stopPowerOutcomeMonitoringNoPowerExpected(ControlEngine& engine) override;
    void startPostPauseVoltageCheck(ControlEngine& engine) override;
    void cancelPostPauseVoltageCheck(ControlEngine& engine) override;
    void mendFiveVoltHoldWhileCharging(ControlEngine& engine) override;
    void releaseFiveVoltHoldOfPause(ControlEngine& engine) override;
    void applyStoredPowerMode(ControlEngine& engine, bool force) override;
    void retryStoredPowerMode(ControlEngine& engine) override;
    void startDesktopPDRamp(ControlEngine& engine) override;
    void sendDesktopPDRampCommands(ControlEngine& engine, const QStringList& commands) override;
    // The time comes from the caller, as in resumeDesktopOutput, so one clock reading can serve a
    // whole sequence of steps.
    void selectDesktopBasicPowerMode(ControlEngine& engine, bool withHoldRestore, Date now) override;
    void resumeDesktopOutput(
        ControlEngine& engine, const QStringList& failsafeCommands, Date now, const QString& origin) override;
    void markDesktopChargeLimitCutPending(ControlEngine& engine) override;
    void sendDesktopChargeLimitCut(
        ControlEngine& engine, const QString& command, std::function<void(const QString&)> written) override;
    bool isFleetStopActive(ControlEngine& engine) override;
    void recordFleetPowerSample(ControlEngine& engine, const std::optional<QString>& payload) override;
    void updateDesktopChargingCard(ControlEngine& engine, const std::optional<QString>& payload) override;
    // An empty optional means the report gave no output state; it is still passed on.
    void noteOutputGateReport(ControlEngine& engine, std::optional<bool> outputOn) override;
    void noteFleetLowPowerReport(ControlEngine& engine, std::int64_t pdLevel) override;
    void noteSelfCommandedPowerOn(ControlEngine& engine, const QString& command, const QString& origin) override;
    void cancelStalePlugConfirmation(ControlEngine& engine, const QString& command, const QString& origin) override;
    std::optional<int> adapterMillivolts() override;
    void showLocalNotification(const QString& identifier, const QString& title, const QString& body,
        std::function<void(std::optional<QString> error)> completion) override;
};

// The power-mode commands of the stored mode; the physical-unplug verification is given by the
// event handling.
class PowerDeliveryWatchdogServices : public PowerWatchdogServices {
public:
    // Explicit, so that a bare function is not silently converted into a service object. An empty
    // function is accepted and makes startPhysicalUnplugVerification do nothing.
    explicit PowerDeliveryWatchdogServices(std::function<void(ControlEngine&)> physicalUnplugVerification);

    QStringList powerModeCommands(ControlEngine& engine, PowerMode mode, bool active) override;
    void startPhysicalUnplugVerification(ControlEngine& engine) override;

private:
    // Gets the engine as an argument on each call. A callback that captures other objects must
    // make sure they live as long as this service.
    std::function<void(ControlEngine&)> physicalUnplugVerification_;
};

} // namespace voltaro
