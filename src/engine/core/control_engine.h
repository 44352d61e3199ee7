#pragma once

#include "common/desktop_charging_card_state.h"
#include "common/power_state.h"
#include "common/power_state_checker.h"
#include "common/usb_power_reading.h"
#include "engine/commands/power_action.h"
#include "engine/commands/power_action_request.h"
#include "engine/commands/power_mode.h"
#include "engine/core/control_engine_config.h"
#include "engine/decision/charge_action_context.h"
#include "engine/decision/charge_action_origin.h"
#include "engine/decision/charge_history_decision_tracker.h"
#include "engine/decision/charging_command_plan.h"
#include "engine/decision/charging_snapshot.h"
#include "engine/services/charging_scheduler_engine_listener.h"
#include "engine/services/engine_commands_services.h"
#include "engine/services/engine_scheduler.h"
#include "engine/services/passthrough_source.h"
#include "engine/supervision/charger_stuck_watch.h"
#include "engine/supervision/desktop_output_charge_limit_cut.h"
#include "engine/supervision/desktop_output_failsafe.h"
#include "platform/runtime/date.h"
#include "platform/runtime/main_queue.h"
#include "platform/runtime/notification_center.h"
#include "platform/runtime/published.h"
#include "platform/runtime/timer.h"

#include <QString>
#include <QStringList>
#include <QUuid>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace voltaro {

class ActivityToken;
class ControlEngineDelegate;
class EngineBatteryReadings;
class EngineBleLink;
class PowerDeliveryServices;
class SilentReconnection;
class SleepDeferral;
class SleepWakeRegistration;
class SystemEventHandlers;

// Subsystem-5 record types, held by pointer so that this header needs only their names.
class PDRampSequence;
class DesktopBufferedHoldRestore;

// The charge control engine of one connected dongle: polls the battery, runs every reason to act
// through one charge action pass, decides whether the host should charge, wait or discharge, plans
// the AT commands for that and takes in the dongle's replies. Built by the connection orchestration
// with create(), owned by a shared_ptr; all of it runs on the main thread. Its code is spread over
// one file per concern (engine_*.cpp).
class ControlEngine : public ChargingSchedulerEngineListener, public std::enable_shared_from_this<ControlEngine> {
public:
    using Config = ControlEngineConfig;
    using PowerAction = voltaro::PowerAction;

    // Why the system last changed the power.
    enum class PowerChangeReason {
        unknown,
        targetSocReached,
        schedulerTriggered,
        temperatureProtection,
        manualUserAction,
        expectedPause,
        potentialUnplug,
        schedulerBaseLevel,
        schedulerBaseLevelReached,
        schedulerBaseLevelMaintained,
        schedulerMicroCharging,
    };
    static QString powerChangeReasonName(PowerChangeReason reason); // the case name, for log lines
    static QString powerChangeReasonText(PowerChangeReason reason); // the text value

    // Registers and removes the engine's handlers of the system and application events.
    class NotificationObserverManager {
    public:
        explicit NotificationObserverManager(std::weak_ptr<ControlEngine> target);
        ~NotificationObserverManager();
        NotificationObserverManager(const NotificationObserverManager&) = delete;
        NotificationObserverManager& operator=(const NotificationObserverManager&) = delete;

        void registerObservers();
        void removeObservers();

        std::weak_ptr<ControlEngine> target;
        std::vector<ObserverToken> observers;
    };

    // Message types of the system power callback.
    static constexpr std::uint32_t kSystemWillSleepMessage = 0xE0000280;
    static constexpr std::uint32_t kSystemHasPoweredOnMessage = 0xE0000300;
    // Fixed delays of the engine's own timers.
    static constexpr double kBatteryCheckTimerInterval = 3.0;
    static constexpr double kSilentReconnectionWatchdogDelay = 35.0;
    static constexpr double kPio20GracePeriod = 2.0;
    static constexpr double kChargeDeadlineRepeatInterval = 30.0;
    // Unanswered connection-time queries are asked again after this long.
    static constexpr double kInitialQueriesRetryInterval = 10.0;

    // Creation: the Bluetooth link, the battery readings, the scheduler, the tunables and the owner.
    // Returns the engine, not yet running.
    static std::shared_ptr<ControlEngine> create(std::shared_ptr<EngineBleLink> ble,
        std::shared_ptr<EngineBatteryReadings> batteryEngine, std::shared_ptr<EngineScheduler> scheduler,
        const Config& config, std::weak_ptr<ControlEngineDelegate> delegate);
    // Teardown: stops a running engine and releases every timer, observer and registration.
    ~ControlEngine() override;
    ControlEngine(const ControlEngine&) = delete;
    ControlEngine& operator=(const ControlEngine&) = delete;

    // Serial number of the instance, for identity comparisons.
    std::uint64_t serial() const { return serial_; }

    // ---- Lifecycle (engine_lifecycle.cpp) ----
    void start();
    void stop();
    void activateNotificationHandling();
    void deactivateNotificationHandling();
    void preventAppNap();
    void allowAppNap();
    void setupAppStateObservers();
    void removeAppStateObservers();
    void registerForSystemPowerEvents();
    void unregisterSystemPowerEvents();
    void handleSystemPowerMessage(std::uint32_t messageType);
    // logind's PrepareForShutdown: `start` the system is about to shut down, otherwise the shutdown
    // was called off.
    void handleSystemShutdown(bool start);
    // Keeps `deferral` (the coming sleep held off) until the commands queued for the dongle are written.
    // Holds the sleep with `deferral` until the pre-sleep work is on the wire (see preSleepWorkDone).
    void holdSleepUntilQueueSent(std::shared_ptr<SleepDeferral> deferral);
    // Before a sleep: with a sleep's plan armed, the dongle took the plan as its last output and
    // timer commands and none waits behind it; without one, nothing waits in the queue.
    bool preSleepWorkDone() const;
    void handleTakeChargeActionRequest(const Notification& notification);
    void handleTakeChargeActionOptimizedRequest(const Notification& notification);
    void handleSchedulerCheckRequest(const Notification& notification);
    void handleBluetoothPoweredOnRequest(const Notification& notification);

    // ---- Charge action pass (engine_charge_action.cpp) ----
    void takeChargeAction(ChargeActionOrigin origin);
    bool limitReachedWhileCharging();
    void executeChargeAction(ChargeActionOrigin origin, const ChargeActionContext& context);
    void onSchedulerTriggered() override;
    void onSchedulerStopped() override;
    void handleBufferedDischargeModeTransition();
    void restoreUserPowerDeliveryPreference();

    // ---- Snapshot and decision (engine_decision.cpp) ----
    ChargingSnapshot makeChargingSnapshot();
    int getActiveLimit();
    PowerState determineDesiredChargingState(const ChargingSnapshot& snapshot);
    // The dongle is the laptop model: the selected record's deviceType contains "ffd6".
    bool isLaptopDongle() const;
    // The selected device index lies within the settings array.
    bool hasValidSelectedDevice() const;

    // ---- Command planning (engine_command_planning.cpp) ----
    ChargingCommandPlan generateChargingCommands(
        PowerState desired, const ChargingSnapshot& snapshot, ChargeActionOrigin origin);
    QStringList generateFailsafeCommands(
        int targetSoC, const std::shared_ptr<EngineScheduler>& scheduler, ChargeActionOrigin origin);
    void sendChargeDeadlineIfNeeded(const ChargingSnapshot& snapshot, std::optional<int> deadline);

    // ---- Initial requests and widget data (engine_initial_requests.cpp) ----
    void sendInitialRequests();
    void sendCompleteDarkModeIfNeeded();
    void requestHardwareInfoIfNeeded();
    void updateWidgetData(bool force);

    // ---- Battery check timer (engine_timers.cpp) ----
    void setupBatteryCheckTimer(bool enable);
    void stopBatteryCheckTimer();
    void setupTakeChargeActionTimer();
    bool bufferedDischargeBlockedByMagneticConnector() const;
    bool bufferedDischargeWhilePausedEnabled() const;

    // ---- Device message input (engine_message_input.cpp) ----
    void registerIncomingDataObserver();
    // One text the dongle sent, as the link's post carries it (the observer's body).
    void handleNewMessage(const QString& text);
    // The command sender's delegate operations.
    void onReceive(const QString& text, const QString& origin);
    void onMessageSent(const QString& command);
    // A command the Bluetooth stack failed to write: the engine forgets having sent it, so that the
    // next pass sends it again.
    void onMessageWriteFailed(const QString& command);
    void onConnectionFailed();
    PowerState observedPowerState();

    // ---- Link loss, retry and reconnection (engine_link_loss.cpp) ----
    void setupChargingRetryTimer();
    void handleChargingRetryCheck();
    void retryScanning();
    void stopAndNotifyScanner(bool forceDisconnect);
    void restoreLastConnectedPeripheralUUID(const QString& context);
    void handleBluetoothPoweredOn();
    void attemptSilentReconnection();
    // The silent reconnection's delegate operations.
    void silentReconnectionSucceeded();
    void silentReconnectionFailed();

    // ---- Power delivery, supervision and status (reached through PowerDeliveryServices) ----
    int effectivePowerDeliveryMode();
    bool laptopNeedsBasicPowerPath(int batteryLevel);
    bool isLaptopFailsafeOverdue();
    bool isDesktopChargeLimitCutConfirmed();
    void cancelDesktopPDRamp(bool settleDeferredDrop);
    void resetDesktopChargingCardState(bool full);
    void refreshDesktopChargingStatusIfNeeded();
    void refreshFleetStopStatusIfNeeded();
    void updateUserInterface(PowerState state, int activeLimit);
    QString powerChangeReasonText();
    void startLiveEstimationTimer();
    void evaluatePdfallbackRecovery(int currentLevel, int activeLimit, int allowedDrop, const QString& origin);
    void startChargingPowerMeasurement();
    void updateChargingPowerMeasurement();
    void stopChargingPowerMeasurement();
    void stopPowerOutcomeMonitoring();
    void checkEarlyPIO20Outcome();
    void enterVoltageSafeMode();
    void handleVoltageReconnectionResult();

    // ---- System events and manual switch (reached through SystemEventHandlers) ----
    void takeChargeActionWrapper(const Notification& notification);
    void batteryStateDidChange(const Notification& notification);
    void batteryLevelDidChange(const Notification& notification);
    void batteryTempDidChange(const Notification& notification);
    void handlePeripheralConnected(const Notification& notification);
    void peripheralDisconnected(const Notification& notification);
    void handleScannerSuccessfulConnection(const Notification& notification);
    void handleUserRequestedDisconnection(const Notification& notification);
    void handleManualChargeLimitSet(const Notification& notification);
    void handleHardwareModeChanged(const Notification& notification);
    void handleBufferedDischargeModeChanged(const Notification& notification);
    void handleCarModeChanged(const Notification& notification);
    void handleCarHostConnectionChanged(const Notification& notification);
    void handlePdSupplyStatusChanged(const Notification& notification);
    void appWillEnterForeground(const Notification& notification);
    void appDidEnterBackground(const Notification& notification);
    void startExternalBatteryTimeCounter(const Notification& notification);
    void appDidBecomeActive(const Notification& notification);
    void systemWillSleep(const Notification& notification);
    void systemDidWakeFromSleep(const Notification& notification);
    bool shouldBlockChargeActionForManualSwitch();
    void registerManualSwitchObservers();
    void resetManualSwitchStateForTeardown();

    // ==== BEGIN device replies and power command layer ====
    // Members of the reply handler, the power action translation and the send path. Definitions
    // live in engine_commands*, engine_replies*, engine_sending* and power_action_translation*.
    // Maps one power action to its primary command and its power-mode commands, in order.
    std::pair<QString, QStringList> translatePowerAction(const PowerActionRequest& request);
    // Sends one decision's commands: ordering, debounce, power-outcome supervision.
    void sendCommandsIfNeeded(const ChargingCommandPlan& commands, Date now, ChargeActionOrigin origin);
    // Applies one "OK+" reply: its name, its trimmed payload and which input path delivered it.
    void handleOKCommand(const QString& command, const std::optional<QString>& payload, bool isFromMessageSender);
    void stopZeroWattsWhileChargingMonitoring();
    // The passthrough pause left no current twice: pause with "AT+AAUT0" whatever the mode.
    bool noTrickleHardwareLatched() const;
    // The desktop USB-PD ramp as the engine core sees it: whether one runs, and a written command.
    bool hasDesktopPDRamp() const;
    void desktopPDRampTransmitted(const QString& command, Date now);
    // Back to a fresh laptop fail-safe record (no window armed).
    void resetLaptopActiveFailsafe();

    std::shared_ptr<PDRampSequence> desktopPDRamp;
    std::shared_ptr<DesktopBufferedHoldRestore> desktopBufferedHoldRestore;
    // ==== END device replies and power command layer ====

    // --- Replies, power commands and sending ---
    // Reply handler (engine_replies*.cpp, telemetry_reply.cpp, firmware_report.cpp,
    // charger_stuck_engine.cpp) and send path (engine_sending.cpp, engine_commands.cpp).
    // The dongle must confirm its hardware limiter state before the manual switch may take over.
    bool hasManualSwitchCapability() const;
    // Sets initialQueriesComplete once per session and takes the first charge decision.
    void completeInitialQueries(const QString& consoleText, ChargeActionOrigin origin);
    // Link and identity replies.
    void handlePINCReply(const std::optional<QString>& payload);
    void handleAUTOReply(const std::optional<QString>& payload);
    void handleCAPAReply(const std::optional<QString>& payload);
    void handleISPDReply(const std::optional<QString>& payload);
    void handlePWGAReply(const std::optional<QString>& payload);
    void handleAAUTReply(const std::optional<QString>& payload);
    void handleSERIReply(const std::optional<QString>& payload);
    void handleOADIReply(const std::optional<QString>& payload);
    // Telemetry (STAT) and the spurious-power watch.
    void handleSTATReply(const std::optional<QString>& payload, bool isFromMessageSender);
    void runSpuriousPowerCheck();
    void spuriousPowerTimerCheck(Timer& timer);
    void resetSpuriousPowerWatch();
    bool selfPowerOnGraceHolds() const;
    // Output and power-mode replies.
    void handlePIO2Reply(const std::optional<QString>& payload);
    void handleTMONReply(const std::optional<QString>& payload);
    void handlePWMTReply(const std::optional<QString>& payload);
    void handlePDMOReply(const std::optional<QString>& payload);
    // Charger-stuck watch.
    void observeChargerStuckSTAT(const std::optional<QString>& payload);
    void onChargerStuckReported(const std::optional<QString>& payload);
    void onChargerStuckState(ChargerStuckPrompt::State state);
    // Firmware report and hardware self-description.
    void onFirmwareVersionReported(const std::optional<QString>& payload);
    void storeHardwareSelfDescription(const QString& command, const std::optional<QString>& payload);
    // Send path.
    void updateExpectedPowerState(PowerState state, const QString& finalCommand, const QStringList& powerModeCommands);
    void clearPowerWatchdogCooldownAfterUpgrade();

    std::optional<Date> lastVoltsUpdateAt; // time of the last voltage taken from a STAT reply
    // --- end ---

    // --- Power-mode filter, protected mode, passthrough and watchdogs ---
    // Power-mode command filter (power_mode_filter*.cpp): the PD level and half-power commands of a
    // charge decision, filtered, debounced and split for a PD level 1 to 2 upgrade.
    void sendPowerModeCommands(const QStringList& commands, Date now, std::optional<PowerState> expectedState);
    bool keepPowerModeCommandDuringPause(const QString& command);
    void sendUpgradeSequenceCommands(const QStringList& commands, qsizetype sentIndex);
    std::optional<double> lastPowerModeCommandTime; // seconds since 1970 of the last power-mode batch
    static constexpr double kUpgradeSequenceDelay = 1.0;

    // Protected mode (protected_mode.cpp): one-off PDMO and PIO commands from outside the planning.
    bool deviceHasPDCapability() const;
    void sendProtectedModeCommand(
        const QString& command, const QString& origin, std::optional<PowerState> expectedState);
    void startPdmoTransitionProtection();
    void endPdmoTransitionProtection();

    // Low-power pause tracking and scheduler time-off (pause_tracking.cpp).
    void updatePDMO1State(PowerState state, const QString& command);
    void sendTMOFIfSchedulerActive(ChargeActionOrigin origin);
    void invalidateUnplugDuringPDMO1PauseTimer();

    // Car-host passthrough (passthrough.cpp). The effective state comes from the mode and the car-host
    // detector on every read; the command planning adds the no-trickle latch on top.
    bool effectivePassthroughState() const;
    void restoreCarModeOnReconnect();
    void handleHostConnectionDidChange(bool connected);
    void setDataPassthroughMode(DataPassthroughMode mode, const QString& origin);
    void applyEffectiveCarModeChange(bool enabled, const QString& reason);
    void schedulePassthroughTrickleCheck();
    void verifyPassthroughTrickleOutcome();
    static constexpr double kPassthroughTrickleCheckDelay = 6.0;
    static constexpr std::int64_t kPassthroughStrikesToLatch = 2;

    // Power watchdog and fallback to basic (power_watchdog.cpp).
    void checkPowerWatchdog();
    void persistFallbackToBasic(const QString& origin);
    std::optional<Date> zeroWattsWhileChargingStartTime;

    // Buffered-discharge supervision (buffered_discharge.cpp).
    void checkBDMZeroPowerWatchdog();
    void checkBDMPowerFlowInterruption(double currentWatts);
    void handleBDMPowerFlowInterruptionTimeout(std::optional<QUuid> device);
    bool isBDMLinkUp() const;
    void runBDMZeroPowerRecoveryStep2(std::optional<QUuid> device, Date trigger);
    void stopBDMPowerFlowInterruptionWatch();
    static constexpr double kBDMZeroPowerStep2Delay = 2.0;
    static constexpr double kBDMZeroPowerCompletionDelay = 1.0;

    // Desktop output records of the laptop dongle and the post-switch record (desktop_output*.cpp,
    // post_switch_state.cpp).
    LaptopActiveFailsafe laptopActiveFailsafe;
    DesktopChargeLimitCut desktopChargeLimitCut;
    static void resetPostSwitchState();

    // The dongle's own timer plan (dongle_timer_plan.cpp), its one owner, projecting the order of
    // precedence of output_precedence.h forward: a charge window while
    // charging toward the limit, an off-then-on plan while a cut is held, the unwatched plan before a
    // sleep (held until the wake), nothing otherwise. Renewed with fresh figures while the link lasts,
    // and armed again behind every output command. `afterOutputCommand`: an output command was just
    // queued, so the plan goes out again behind it.
    void refreshDongleTimerPlan(bool afterOutputCommand = false);
    // Hands on the command that switches the output off for a cut (queued with the writer's own gate,
    // or written at once); `written` runs once a queued one was written. Tells whether it went on.
    using OutputOffWriter = std::function<bool(const QString& command, std::function<void(const QString&)> written)>;
    // Writes a cut for a pause: where the dongle takes an off-timer its arming is the output-off that
    // `writeOutputOff` hands on (queued, or written at once with `direct` for a cut that bypasses the
    // queue), otherwise the bare "AT+PIO20"; tells whether the output-off was handed on.
    bool writeCut(bool direct, const OutputOffWriter& writeOutputOff);
    // An output-off on its way to the dongle: an "AT+PIO20", or a cut's arming not yet written.
    bool outputOffOnItsWay() const;
    // What an output-off written to the dongle as `wire` tells the engine (engine_message_input.cpp).
    void noteOutputOffWritten(const QString& wire);
    void noteCutArmingWritten();
    std::optional<std::uint64_t> cutArmingOnItsWay; // the link on which a cut's arming waits in the queue
    QStringList armSleepPlan();
    void endSleepPlan();
    void noteOutputCommandForDongleTimer(const QString& command);
    void noteLevelForDongleTimer(int level, bool charging);
    static constexpr double kDongleTimerPlanRenewal = 45.0;
    enum class DongleTimerPlan { none, charge, cut, sleep, switchedOff };
    struct DongleTimerState {
        DongleTimerPlan armed = DongleTimerPlan::none;
        std::optional<double> armedUptime; // when it was last armed, while armed
        std::uint64_t generation = 0; // the link it was armed on
        bool outputCommandSinceArm = false; // an output command reached the dongle after the plan
        int firstWindowSeconds = 0; // the plan's first window: renewed well before it runs out
        bool sleepPlan = false; // a sleep's plan is armed and held until the wake
        QStringList sleepCommands;
        // The last output or timer command the dongle took since the sleep's plan was armed is the
        // plan's own last one.
        bool sleepPlanWritten = false;
        // The commands of the sleep's plan the dongle took since it last went out, in order, and
        // whether the log has said that the link went before it took them all.
        QStringList sleepCommandsTaken;
        bool sleepPlanCutShortSaid = false;
        // A clear ("AT+PWMT0") on its way: done on the dongle's answer, sent again after a while
        // without one.
        std::optional<double> clearSentUptime;
        std::uint64_t clearGeneration = 0;
        // The soonest the off-window of a cut's plan armed on this link may run out.
        std::optional<double> offWindowEndsEarliest;
    };
    static constexpr double kTimerClearRetrySeconds = 15.0;
    // The dongle answered that its timer holds nothing (dongle_timer_plan.cpp).
    void noteDongleTimerCleared();
    // The off-window of the plan armed on this link has run out: the output the dongle switched on
    // is our plan's, not the laptop charging against a pause.
    bool dongleTimerSwitchedOutputOn() const;
    DongleTimerState dongleTimer;
    // --- end ---

    // ---- Collaborators ----
    Config config;
    std::weak_ptr<ControlEngineDelegate> delegate;
    std::shared_ptr<EngineBleLink> ble;
    std::shared_ptr<EngineBatteryReadings> batteryEngine;
    std::shared_ptr<EngineScheduler> scheduler;
    std::unique_ptr<NotificationObserverManager> notificationManager;
    std::shared_ptr<SilentReconnection> silentReconnectionManager;

    // ---- Published properties ----
    Published<bool> controlEngineRunning {false};
    Published<bool> UIActive {false};
    Published<double> volts {0.0};
    Published<double> watts {0.0};
    Published<double> amps {0.0};
    Published<bool> fet2IsOn {false};
    Published<bool> overTemperature {false};
    Published<bool> waitForPowerEventConfirmation {false};
    Published<bool> chargingIntentionallyPaused {false};
    Published<bool> lastDesiredChargingState {false};
    Published<bool> sliderMoved {false};
    Published<PowerChangeReason> lastPowerChangeReason {PowerChangeReason::unknown};
    Published<bool> lastKnownChargingState {false};
    Published<bool> chargingStoppedBySystem {false};
    Published<QString> lastSentCommand {QString()};
    Published<std::optional<QString>> lastSentPIOCommand {std::nullopt};
    // The last output command the dongle took, and on which link: a queued one may still be dropped.
    struct WrittenOutputCommand {
        std::uint64_t generation = 0;
        QString command;
        QString wire; // as it went to the dongle: a cut's output-off is its off-timer's arming
    };
    std::optional<WrittenOutputCommand> lastWrittenPIOCommand;
    Published<std::optional<PowerState>> lastDesiredPowerState {std::nullopt};
    Published<bool> wasPausedWithPDMO1 {false};
    Published<std::optional<PowerMode>> lastAppliedPowerMode {std::nullopt};
    Published<double> lastMeasuredPowerPerPercent {-1.0};
    Published<int> lastMeasuredDurationPerPercent {-1};
    Published<bool> isManualConnection {false};
    // No battery level could ever be read (-1): the engine then decides nothing, so that -1 is
    // never taken for a level below the charge threshold. Shown as `kBatteryLevelUnreadableStatus`.
    Published<bool> batteryLevelUnreadable {false};
    static constexpr const char* kBatteryLevelUnreadableStatus = "Battery level cannot be read";

    // ---- Selected device ----
    int currentSelectedDevice = 0;

    // ---- Charge action pass ----
    bool initialQueriesComplete = false;
    Date lastTakeChargeActionTime = Date::distantPast();
    double chargeActionDebounceInterval = 2.0;
    std::optional<Date> powerEventConfirmationStartTime;
    double powerEventConfirmationMaxDuration = 10.0;
    ChargeHistoryDecisionTracker chargeHistoryTracker;
    bool lastBufferedDischargeModeWhilePausedState = false;
    int lastKnownActiveLimit = 0;

    // ---- USB-PD preference ----
    std::optional<int> userOriginalPowerDeliveryMode;
    bool pdmo2SessionFailedFallback = false;
    // When USB-PD was last tried again at the battery floor over a 5 V verdict (uptime), if it was.
    std::optional<double> floorPowerRetryUptime;

    // ---- Per-connection flags ----
    bool serialQuerySentThisConnection = false;
    bool darkModeSentThisConnection = false;
    bool sleepPlanClearedThisConnection = false;
    bool oadiQuerySentThisConnection = false;
    bool hardwareInfoQuerySentThisConnection = false;
    bool awaitingPinResponse = false;
    // Uptime of the last connection-time queries, while their answers are outstanding.
    std::optional<double> initialRequestsSentUptime;
    std::optional<int> firmwareVersionThisConnection;
    std::optional<int> expectedCapabilities;

    // ---- Charge deadline ----
    struct ChargeDeadline {
        std::uint64_t generation = 0;
        int level = 0;
        int target = 0;
        double uptime = 0;
        bool operator==(const ChargeDeadline&) const = default;
    };
    std::optional<ChargeDeadline> lastChargeDeadline;

    // ---- Engine timers ----
    std::shared_ptr<Timer> takeChargeActionTimeout;
    std::shared_ptr<Timer> batteryCheckTimer;
    std::shared_ptr<Timer> unplugPersistenceCheckTimer;
    std::shared_ptr<Timer> chargingRetryTimer;
    double chargingRetryInterval = 30.0;
    std::shared_ptr<Timer> initialBatteryStateChangesIgnoreTimer;
    bool ignoreInitialBatteryStateChanges = false;
    std::shared_ptr<Timer> liveEstimationTimer;
    std::optional<Date> lastHeartbeatTime;
    std::optional<int> lastKnownBatteryLevel;
    std::optional<QString> lastKnownTempState;

    // ---- Observers ----
    ObserverToken newMessageObserver;
    ObserverToken didEnterBackgroundObserverToken;
    ObserverToken didBecomeActiveObserverToken;
    std::vector<ObserverToken> requestObservers; // the four request notifications

    // ---- Widget ----
    std::optional<Date> lastWidgetUpdateTime;
    double widgetUpdateInterval = 30.0;

    // ---- Link loss and reconnection ----
    std::optional<QUuid> lastConnectedPeripheralUUID;
    std::optional<Date> silentReconnectionStartTime;
    double maxSilentReconnectionDuration = 30.0;
    Date lastBluetoothPoweredOnTime = Date::distantPast();
    double bluetoothReconnectionDebounceInterval = 5.0;
    std::shared_ptr<Timer> reconnectDelayTimer;
    int maxReconnectionAttempts = 5;

    // ---- System sleep and idle prevention ----
    std::unique_ptr<SleepWakeRegistration> powerNotificationPortRef;
    std::unique_ptr<ActivityToken> appNapActivity;
    std::shared_ptr<SleepDeferral> preSleepDeferral; // held while pre-sleep commands wait to be written
    bool isInDeepSleepRecovery = false;
    std::optional<Date> lastAppActiveTime;
    double deepSleepDetectionThreshold = 30.0;

    // ---- Command layer ----
    PowerState currentPowerState = PowerState::waitingForChange;
    std::optional<PowerState> expectedTemporaryPowerState;
    Date lastCommandTime = Date::distantPast();
    double commandDebounceInterval = 1.0;
    std::optional<int> currentPdmoState;
    std::optional<bool> currentAAUTState;
    std::optional<QString> pdmoCommandBeforeLowPowerPause;
    bool needsForceResendPDMO2 = false;
    bool temporarilyIgnoringDisconnectsForPDSwitch = false;
    bool expectingDisconnectAfterPIO20 = false;
    int passthroughTrickleVerifyGeneration = 0;
    std::shared_ptr<Timer> pdmoTransitionProtectionTimer;
    double pdmoTransitionProtectionDuration = 2.0;
    std::shared_ptr<Timer> expectedStateTimeoutTimer;
    double expectedStateTimeoutDuration = 3.0;
    std::shared_ptr<Timer> unplugDuringPDMO1PauseTimer;
    int spuriousPowerReadingCount = 0;
    std::shared_ptr<Timer> spuriousPowerTimer;
    std::shared_ptr<PowerStateChecker> powerStateChecker;

    // ---- Watchdogs ----
    double powerWatchdogThreshold = 10.0;
    double powerWatchdogResendCooldown = 60.0;
    std::optional<Date> powerWatchdogLastResendTime;
    std::optional<Date> bdmPowerFlowInterruptionStartTime;
    std::shared_ptr<Timer> bdmPowerFlowInterruptionTimer;
    double bdmPowerFlowInterruptionThreshold = 10.0;
    double bdmPowerFlowMinimumWatts = 1.0;
    bool bdmUnplugReassertTried = false;
    std::optional<Date> bdmZeroPowerWatchdogLastTrigger;
    double bdmZeroPowerWatchdogCooldown = 120.0;
    bool bdmZeroPowerRecoveryInProgress = false;
    std::shared_ptr<Timer> zeroWattsWhileChargingTimer;
    double sustainedZeroPowerThreshold = 3.0;
    double zeroWattsWhileChargingThreshold = 20.0;

    // ---- Power delivery and voltage supervision ----
    std::shared_ptr<Timer> voltageMonitoringTimer;
    std::optional<Date> voltageMonitoringStartTime;
    bool isVoltageMonitoringActive = false;
    double voltageMonitoringTimeout = 15.0;
    double requiredVoltageThreshold = 6.0;
    std::shared_ptr<Timer> postPauseVoltageCheckTimer;
    // A 5 V hold is in the dongle: "AT+VOLT5" was written (or the dongle said it holds 5 V) and no
    // "AT+VOLT0" was written after it. The dongle keeps such a hold until told otherwise, across links.
    bool postPauseFiveVoltHold = false;
    // The last of "AT+VOLT5" / "AT+VOLT0" the dongle acknowledged: a reply that the dongle holds
    // none may answer a release written before the latest hold.
    bool fiveVoltHoldLastWritten = false;
    // A hold is in the dongle, or one waits in the queue or on its way to it.
    bool fiveVoltHoldMayStand() const;
    // When the dongle was last asked for its hold, as the laptop lost charge on its adapter.
    std::optional<double> fiveVoltHoldQueryUptime;
    bool voltageReconnectInProgress = false;
    std::shared_ptr<Timer> voltageReconnectTimeoutTimer;
    bool voltageReconnectWasInPD2AtStart = false;
    bool voltageReconnectDesiredChargingAtStart = false;
    int powerValidationRetryCount = 0;
    int maxPowerValidationRetries = 3;
    int pdmo2RetryCount = 0;
    std::optional<int> lastSocObservedForPdFallback;
    std::shared_ptr<Timer> desktopPDRampTimer;
    double desktopPDLastStatTime = 0;
    std::optional<bool> laptopVBUSOn;
    bool laptopCutPending = false;
    bool desktopPDRampCutTransmitted = false;
    DesktopChargingCardState desktopChargingCardState;
    // The watched power command and whether buffered discharge was in force when it was armed.
    std::optional<PowerCmd> currentMonitoringCommand;
    bool currentBdmEnabled = false;
    std::optional<PowerCmd> voltageReconnectFailedCommand;
    // What the charging status text last showed.
    std::optional<PowerState> lastDesktopChargingStatusState;
    std::optional<DesktopChargingCardState::Presentation> lastDisplayedDesktopCharging;
    std::optional<QString> lastDesktopBufferedTargetDescription;
    // Per-connection reports, stamped with the link generation they came on.
    struct FleetPowerSample {
        std::uint64_t generation = 0;
        Date at;
        USBPowerReading reading;
    };
    std::optional<FleetPowerSample> fleetPowerSample;
    struct OutputGateReport {
        std::uint64_t generation = 0;
        bool on = false;
        double uptime = 0; // when it arrived
    };
    std::optional<OutputGateReport> outputGateReport;
    std::optional<std::uint64_t> fleetLowPowerGeneration;
    std::optional<QString> lastFleetStopStatusMessage;
    bool chargingSessionActive = false;
    std::optional<Date> percentStartTime;
    std::optional<int> percentStartLevel;
    std::vector<double> percentPowerSamples;
    int lastSocForPWMTTMON = -1;
    int lastTargetLimitForPWMTTMON = -1;
    double fet2OnThreshold = 60.0;
    double fet2OffThreshold = 50.0;

    // ---- Plug, unplug and system events ----
    // A short power interruption is being handled: a plug or unplug still awaits its confirmation.
    bool powerBlipInProgress() const
    {
        return waitForPowerEventConfirmation.get() || (unplugVerificationTimer && unplugVerificationTimer->isValid());
    }
    std::shared_ptr<Timer> plugEventPersistenceTimer;
    std::shared_ptr<Timer> unplugEventPersistenceTimer;
    std::shared_ptr<Timer> unplugVerificationTimer;
    std::shared_ptr<Timer> cutFeltTimer; // the look, after a cut, whether the host stopped charging
    double plugPersistenceDelay = 5.0;
    double unplugPersistenceDelay = 2.0;
    bool physicalUnplugConfirmRetried = false;
    std::optional<Date> lastSelfCommandedPowerOnTime;
    bool hardwareModeJustActivated = false;
    std::shared_ptr<Timer> hardwareModeStateChangeTimer;
    std::shared_ptr<Timer> sliderMovedTimer;
    std::shared_ptr<Timer> externalBatteryTimer;
    int externalBatteryMinutes = 0;
    int secondsCounter = 0;
    double lastSignificantWatts = 0; // the last `watts` above 1 W
    int reconnectionAttempts = 0;
    // Seconds the machine had spent suspended (boottime minus uptime) when lastAppActiveTime was
    // stamped: a later foreground tells a real suspend from a window that was merely hidden.
    std::optional<double> lastAppActiveSuspendedSeconds;

    // ---- Manual switch ----
    struct ManualSwitchExpectedFlip {
        bool toCharging = false;
        Date at;
    };
    std::optional<ManualSwitchExpectedFlip> manualSwitchExpectedFlip;
    struct ManualSwitchDisableRequest {
        QUuid id;
        std::uint64_t generation = 0;
    };
    std::optional<ManualSwitchDisableRequest> manualSwitchDisableRequest;
    // The output the manual switch holds, as the user last set it (or as the dongle reported it when
    // the switch took the output over); none until known. Its "Output off" is held by the dongle's
    // off-timer (dongle_timer_plan.cpp).
    std::optional<bool> manualSwitchOutputWish;
    std::optional<std::uint64_t> manualSwitchAutoReportGeneration;
    std::vector<ObserverToken> manualSwitchObservers; // the three request notifications

private:
    ControlEngine();
    void initialize(std::shared_ptr<EngineBleLink> ble, std::shared_ptr<EngineBatteryReadings> batteryEngine,
        std::shared_ptr<EngineScheduler> scheduler, const Config& config,
        std::weak_ptr<ControlEngineDelegate> delegate);
    void removeRequestObservers();
    void addRequestObservers();
    void runBatteryCheckTick();
    void schedulePio20GraceCheck();

    PowerDeliveryServices& powerDeliveryServices();
    SystemEventHandlers& systemEventHandlers();

    std::uint64_t serial_ = 0;
};

} // namespace voltaro
