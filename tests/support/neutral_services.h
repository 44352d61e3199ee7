#pragma once

#include "battery/alert_presenter.h"
#include "battery/connection_orchestration.h"
#include "battery/dongle_link_state.h"
#include "ble/ble_orchestration_link.h"
#include "ble/scanner_session.h"
#include "common/global_helpers.h"
#include "engine/decision/charge_history_decision_tracker.h"
#include "engine/services/ble_heartbeat_control.h"
#include "engine/services/charge_session_sampler.h"
#include "engine/services/engine_commands_services.h"
#include "engine/services/firmware_slot_report_sink.h"
#include "engine/services/firmware_update_flag.h"
#include "engine/services/fleet_credentials.h"
#include "engine/services/fleet_status_reporter.h"
#include "engine/services/passthrough_source.h"
#include "engine/services/power_delivery_services.h"
#include "engine/services/power_watchdog_services.h"
#include "engine/services/silent_reconnection.h"
#include "engine/services/system_event_handlers.h"
#include "engine/services/widget_data_publisher.h"

namespace voltaro {
class AppContext;
}

// Neutral implementations of the interfaces that the composition root wires in the application,
// for tests that exercise one area on its own: each does nothing, or the least that lets the code
// under test run as it would without the neighbour. A test derives its fake from one of these when
// it only cares about a few operations, and installs them all with installNeutralServices().
namespace voltaro::test {

// Full USB-PD, no ramp, no charging card, no fail-safe window, no measurement beyond the session flag.
class NeutralPowerDelivery : public PowerDeliveryServices {
public:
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
    void evaluatePdfallbackRecovery(
        ControlEngine& engine, int currentLevel, int activeLimit, int allowedDrop, const QString& origin) override;
    void startChargingPowerMeasurement(ControlEngine& engine) override;
    void updateChargingPowerMeasurement(ControlEngine& engine) override;
    void stopChargingPowerMeasurement(ControlEngine& engine) override;
    void stopPowerOutcomeMonitoring(ControlEngine& engine) override;
    void checkEarlyPIO20Outcome(ControlEngine&) override { }
    void enterVoltageSafeMode(ControlEngine& engine) override;
    void handleVoltageReconnectionResult(ControlEngine&) override { }
};

// The commands of a power mode as the dongle takes them; no unplug verification.
class NeutralPowerWatchdogServices : public PowerWatchdogServices {
public:
    QStringList powerModeCommands(ControlEngine& engine, PowerMode mode, bool active) override;
    void startPhysicalUnplugVerification(ControlEngine& engine) override;
};

// No supervision, ramp, card or fleet; the laptop dongle's output commands go straight to the
// queue; the self-commanded power-on marker and the stale plug confirmation work; the adapter
// voltage comes from the power source and notifications go to the notification service of the
// context.
class NeutralCommandLayerServices : public CommandLayerServices {
public:
    void startPowerOutcomeMonitoring(ControlEngine& engine, PowerCmd command) override;
    void stopPowerOutcomeMonitoringNoPowerExpected(ControlEngine& engine) override;
    void startPostPauseVoltageCheck(ControlEngine& engine) override;
    void cancelPostPauseVoltageCheck(ControlEngine& engine) override;
    void applyStoredPowerMode(ControlEngine& engine, bool force) override;
    void retryStoredPowerMode(ControlEngine& engine) override;
    void startDesktopPDRamp(ControlEngine& engine) override;
    void sendDesktopPDRampCommands(ControlEngine& engine, const QStringList& failsafeCommands) override;
    void selectDesktopBasicPowerMode(ControlEngine& engine, bool withHoldRestore, Date now) override;
    void resumeDesktopOutput(
        ControlEngine& engine, const QStringList& failsafeCommands, Date now, const QString& origin) override;
    void markDesktopChargeLimitCutPending(ControlEngine& engine) override;
    void sendDesktopChargeLimitCut(
        ControlEngine& engine, const QString& command, std::function<void(const QString&)> written) override;
    bool isFleetStopActive(ControlEngine& engine) override;
    void recordFleetPowerSample(ControlEngine& engine, const std::optional<QString>& payload) override;
    void updateDesktopChargingCard(ControlEngine& engine, const std::optional<QString>& payload) override;
    void noteOutputGateReport(ControlEngine& engine, std::optional<bool> outputOn) override;
    void noteFleetLowPowerReport(ControlEngine& engine, std::int64_t pdLevel) override;
    void noteSelfCommandedPowerOn(ControlEngine& engine, const QString& command, const QString& origin) override;
    void cancelStalePlugConfirmation(ControlEngine& engine, const QString& command, const QString& origin) override;
    std::optional<int> adapterMillivolts() override;
    void showLocalNotification(const QString& identifier, const QString& title, const QString& body,
        std::function<void(std::optional<QString> error)> completion) override;
};

// Every event ignored; the manual switch holds the output while the shared device state says so.
class NeutralSystemEventHandlers : public SystemEventHandlers {
public:
    void takeChargeActionWrapper(ControlEngine&, const Notification&) override { }
    void batteryStateDidChange(ControlEngine&, const Notification&) override { }
    void batteryLevelDidChange(ControlEngine&, const Notification&) override { }
    void batteryTempDidChange(ControlEngine&, const Notification&) override { }
    void handlePeripheralConnected(ControlEngine&, const Notification&) override { }
    void peripheralDisconnected(ControlEngine&, const Notification&) override { }
    void handleScannerSuccessfulConnection(ControlEngine&, const Notification&) override { }
    void handleUserRequestedDisconnection(ControlEngine&, const Notification&) override { }
    void handleManualChargeLimitSet(ControlEngine&, const Notification&) override { }
    void handleHardwareModeChanged(ControlEngine&, const Notification&) override { }
    void handleBufferedDischargeModeChanged(ControlEngine&, const Notification&) override { }
    void handleCarModeChanged(ControlEngine&, const Notification&) override { }
    void handleCarHostConnectionChanged(ControlEngine&, const Notification&) override { }
    void handlePdSupplyStatusChanged(ControlEngine&, const Notification&) override { }
    void appWillEnterForeground(ControlEngine&, const Notification&) override { }
    void appDidEnterBackground(ControlEngine&, const Notification&) override { }
    void startExternalBatteryTimeCounter(ControlEngine&, const Notification&) override { }
    void appDidBecomeActive(ControlEngine&, const Notification&) override { }
    void systemWillSleep(ControlEngine&, const Notification&) override { }
    void systemDidWakeFromSleep(ControlEngine&, const Notification&) override { }
    bool shouldBlockChargeActionForManualSwitch(ControlEngine& engine) override;
    void registerManualSwitchObservers(ControlEngine&) override { }
    void resetManualSwitchStateForTeardown(ControlEngine&) override { }
};

// The passthrough mode kept in memory (off at first), no car host.
class NeutralPassthroughSource : public PassthroughSource {
public:
    DataPassthroughMode mode() override { return mode_; }
    void setMode(DataPassthroughMode mode) override { mode_ = mode; }
    bool isCarHostConnected() override { return false; }

private:
    DataPassthroughMode mode_ = DataPassthroughMode::off;
};

// Engines get no silent reconnection component.
class NeutralSilentReconnectionFactory : public SilentReconnectionFactory {
public:
    std::shared_ptr<SilentReconnection> make(std::weak_ptr<ControlEngine>) override { return nullptr; }
};

class NeutralHeartbeat : public BleHeartbeatControl {
public:
    void startBLEHeartbeatTimer() override { }
    void stopBLEHeartbeatTimer() override { }
};

class NeutralWidgets : public WidgetDataPublisher {
public:
    void publishDisconnectedState(bool) override { }
    void publishVerifyingState() override { }
};

class NeutralFleet : public FleetStatusReporter {
public:
    void reportStatus(const QString&, bool, bool, std::function<void()>) override { }
};

// No fleet device linked, no firmware update running, no session samples due.
class NeutralFleetCredentials : public FleetCredentials {
public:
    std::optional<QString> linkedDeviceID() override { return std::nullopt; }
    std::optional<QString> linkedDeviceKey() override { return std::nullopt; }
};
class NeutralFirmwareUpdateFlag : public FirmwareUpdateFlag {
public:
    bool firmwareUpdateInProgress() override { return false; }
};
class NeutralChargeHistory : public ChargeHistoryRecorder {
public:
    void record(Date, ChargeEventKind, int, int, bool) override { }
};

class NeutralChargeSessionSampler : public ChargeSessionSampler {
public:
    bool isSampleDue(Date) override { return false; }
    bool addSample(const ChargeSessionSample&, Date) override { return false; }
};

class NeutralFirmwareSlotReportSink : public FirmwareSlotReportSink {
public:
    void noteOadiReply(const QString&, const std::optional<QUuid>&, const std::optional<QString>&) override { }
};

// No engine held: record 0, nothing running, nothing to start.
class NeutralConnectionOrchestration : public ConnectionOrchestration, public BleOrchestrationLink {
public:
    std::optional<ControlEngineState> controlEngine() const override { return std::nullopt; }
    void start() override { }
    void startConnectionFlowIfIdle(const QString&, bool, std::optional<double>) override { }
    std::optional<int> controlEngineSelectedDevice() const override { return std::nullopt; }
    bool controlEngineRunning() const override { return false; }
    bool verifyingCandidates() const override { return false; }
    void handleBluetoothPoweredOn(const QString&) override { }
};

// The link is down.
class NeutralDongleLinkState : public DongleLinkState {
public:
    bool isPeripheralConnected() const override { return false; }
};

// No window: nothing is shown.
class NeutralAlertPresenter : public AlertPresenter {
public:
    bool present(const QString&, const QString&, const std::vector<Action>&) override { return false; }
};

// No seen peripheral or advertisement; scanner entries carry no icon name.
class NeutralDeviceIcons : public DeviceIconSource, public DeviceIconNaming {
public:
    std::optional<PeripheralIconInfo> seenPeripheral(const QUuid&) const override { return std::nullopt; }
    std::optional<QStringList> advertisedServiceUUIDs(const QUuid&) const override { return std::nullopt; }
    QString deviceIconName(const QUuid&) const override { return QString(); }
};

// Registers one of each above in `context`, plus an analytics client that drops everything and a
// secret store in memory. A test installs its own fakes after this; set() replaces.
void installNeutralServices(AppContext& context);
void installNeutralServices();

} // namespace voltaro::test
