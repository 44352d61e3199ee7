#pragma once

#include "battery/connection_orchestration.h"
#include "ble/ble_orchestration_link.h"
#include "ble/scanner_session.h"
#include "common/previously_connected_device.h"
#include "engine/core/control_engine_config.h"
#include "engine/core/control_engine_delegate.h"
#include "platform/runtime/date.h"
#include "platform/runtime/main_queue.h"
#include "platform/runtime/notification_center.h"
#include "platform/runtime/timer.h"
#include "platform/system/sleep_wake_monitor.h"
#include "verify/voltaro_device_checker_delegate.h"
#include "verify/voltaro_device_scan_result.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace voltaro {

class BatteryManager;
class SleepWakeRegistration;
class BLEManager;
class BlePeripheral;
class ControlEngine;
class VoltaroDeviceChecker;

// The one orchestrator that turns "the host is charging" into a control engine running against the
// dongle that powers this host: STEP 1 scans (ScannerSession), STEP 2 proves which dongle powers the
// host (VoltaroDeviceChecker), STEP 3 builds and starts the ControlEngine. It retries, falls back
// to remembered dongles, waits for plug-in, and takes the user's own pick. Main thread only.
//
// Engines it holds are owned here and released on a later turn, never on their own stack. Every
// delayed step is a cancellable work item kept in a field, so a teardown or a newer attempt
// cancels it instead of letting a stale step act on a dongle that is gone.
class MainEngineService : public ConnectionOrchestration,
                          public BleOrchestrationLink,
                          public ControlEngineDelegate,
                          public VoltaroDeviceCheckerDelegate,
                          public ScannerSessionDelegate,
                          public std::enable_shared_from_this<MainEngineService> {
public:
    // What the service needs of the application around it.
    struct Dependencies {
        // Builds a control engine on the shared link and battery; created, not started.
        std::function<std::shared_ptr<ControlEngine>(const ControlEngineConfig&, std::weak_ptr<ControlEngineDelegate>)>
            makeControlEngine;
        // The charging scheduler drives charging (false when unset).
        std::function<bool()> schedulerActive;
        // A firmware update holds the dongle (false when unset).
        std::function<bool()> firmwareUpdateInProgress;
    };

    static constexpr int maxConnectionRetries = 10;
    static constexpr int maxScanRetries = 5;
    static constexpr int maxScanningRetries = 6;
    static constexpr int maxPhantomDeviceTimeouts = 2;
    static constexpr int kLastDongleRescans = 2;
    static constexpr double backgroundConnectionCooldown = 12.0;
    static constexpr double schedulerDrivenScanInterval = 600.0;
    static constexpr double powerStabilizationDelay = 2.5;
    // How long a sleep waits for a plan written to the dongle under check to reach it.
    static constexpr double kSleepPlanWriteAllowance = 1.5;
    static inline const QString statusLabel = QStringLiteral("lblActionStatusLabel");

    static std::shared_ptr<MainEngineService> create(Dependencies dependencies);
    // The instance of the current AppContext.
    static MainEngineService& shared();
    // The engine of the current AppContext's service: none without a service or a dongle under
    // control. For readers (screens) that may run where no service was built.
    static std::shared_ptr<ControlEngine> currentEngine();
    ~MainEngineService() override;
    MainEngineService(const MainEngineService&) = delete;
    MainEngineService& operator=(const MainEngineService&) = delete;

    // The engine's tunables; the one place their values are fixed.
    static ControlEngineConfig controlEngineConfig();

    // --- Life cycle ---
    void start() override;
    void stop();
    // The user ends the application, or the session ends (a logout, SIGTERM or SIGHUP) with no
    // shutdown announced and the laptop may run on awake with nobody watching: the dongle under
    // control is left passing power with no timer of ours armed (the manual switch's "Output off" on
    // its own off-timer), written before the link goes; the check's test is put back. Comes before
    // stop(). Tells whether the dongle was told to let go.
    bool letGoOfDongle(const QString& why);
    // logind announced a shutdown (and did not call it off).
    bool sessionEndsInAShutdown() const;
    // The session ends in a shutdown: the plan for the shutdown stays (or goes out now if it is not
    // yet in the dongle), as before a sleep; the check's test is put back unless it left that plan.
    // Comes before stop().
    void leaveDongleAtShutdown();
    void cancelConnectionFlow();
    void forceCheckBatteryState();

    // --- Flow entry ---
    void startConnectionFlow(const QString& reason, bool manual);
    void startConnectionFlowIfIdle(const QString& reason, bool manual, std::optional<double> minInterval) override;
    void performStartConnectionFlow(const QString& reason, bool manual);
    void handleBluetoothPoweredOn(const QString& triggerReason) override;
    void handleBluetoothAvailabilityChanged(const Notification& notification);

    // --- Known devices ---
    void tryKnownDeviceReconnection(const QString& reason, bool manual);
    void tryKnownDevices(const std::vector<PreviouslyConnectedDevice>& devices, const QString& reason, bool manual);
    QSet<QUuid> knownDeviceUUIDs() const;
    QSet<QUuid> devicesWeMayHaveSwitchedOff() const;
    // A cut or a timer plan of ours may hold a dongle's output off, on this computer's own dongles or
    // on the one last switched off (a first link, a neighbour under test): no power is then no
    // proof of a battery, and that dongle is looked for until it gets its power back.
    bool mayBeHeldOffByUs() const;
    // Narrower: a cut of ours (an output-off or an off-timer) was the last word to that dongle. The
    // laptop it powers looks as if on battery until the power comes back.
    bool mayBeCutByUs() const;
    QStringList extractPrioritizedServiceUUIDs(const std::vector<PreviouslyConnectedDevice>& devices) const;
    void startVerificationStepForKnownDevice(const VoltaroDeviceScanResult& scanResult,
        const std::vector<PreviouslyConnectedDevice>& knownDevices, const QString& reason, bool manual);

    // --- STEP 1 ---
    void startScanningStep(bool manual, const QStringList& prioritizedServiceUUIDs);
    void startNamelessFallbackScan();
    void handleScanFailure();

    // --- STEP 2 ---
    void startVerificationStep(const std::vector<std::shared_ptr<BlePeripheral>>& peripherals);
    void handleVerificationFailure();

    // --- STEP 3 ---
    void cancelAllPendingRetries();
    void startControlStep(const VoltaroDeviceScanResult& device);

    // --- Manual connection ---
    void connectToDeviceManually(const std::shared_ptr<BlePeripheral>& peripheral, const std::optional<QString>& name);
    void handleManualConnectionCompleted();
    void startManualControlStep(const std::shared_ptr<BlePeripheral>& peripheral, const std::optional<QString>& name);
    void cancelPendingManualConnection();
    void handleManualConnectionFailure(const Notification& notification);
    void handleManualConnectionTimeout(const std::shared_ptr<BlePeripheral>& peripheral);

    // --- Teardown ---
    void teardownScannerEngine();
    void teardownDeviceChecker();
    void teardownControlEngine();
    void recheckBatteryStateAfterEngineStop(const QString& engineName);
    void handleControlEngineStopped();

    // --- Observers and handlers ---
    void setupNotificationObservers();
    void addBatteryStateObserver();
    void removeBatteryStateObserver();
    void handleBatteryStateChange();
    void handleUserDisconnectRequest();
    void handleManualScanRequest();
    void handleBLEStateRestored(const Notification& notification);
    void handleAppWillEnterForeground();
    void handlePeripheralConnectedForManual(const Notification& notification);

    // --- Reconnection watch (a dongle that is back is not left to the ladders' back-off) ---
    void ensureReconnectionWatch();
    void reconnectionWatchTick();
    static constexpr double kReconnectionWatchInterval = 15.0;
    static constexpr double kReconnectionIdleThreshold = 40.0;
    std::shared_ptr<Timer> reconnectionWatch;
    std::optional<double> idleSinceUptime; // uptime since when nothing was scanned, verified or controlled

    // --- Scheduler-driven scan timer ---
    void updateSchedulerDrivenScanTimer();
    void startSchedulerDrivenScanTimer();
    void stopSchedulerDrivenScanTimer();
    void handleSchedulerDrivenScanTick();

    static bool isPowerDiscoveryPeripheral(const BlePeripheral& peripheral);
    // The model the dongle's discovered services name (as the Bluetooth link reads it), if any.
    static std::optional<QString> dongleModel(const std::shared_ptr<BlePeripheral>& peripheral);
    // Posts "updateUILabel" for the scanner screen's status line.
    static void updateUILabel(const QString& labelName, const QString& text);

    // --- Delegates ---
    void controlEngineDidStop(ControlEngine& engine) override;
    void onPhysicalVoltaroDeviceConfirmed(const VoltaroDeviceScanResult& device) override;
    void onDeviceConnected(const VoltaroDeviceScanResult& device) override;
    void onDeviceConnectionTimeout(const VoltaroDeviceScanResult& device) override;
    void noMoreDevicesToTry() override;
    void onCandidateFailedPowerTest(const VoltaroDeviceScanResult& device) override;
    bool onOutputOnBroughtNoPower(const VoltaroDeviceScanResult& device) override;
    void scannerSessionDidDiscoverDevice(
        ScannerSession& session, const std::shared_ptr<BlePeripheral>& peripheral, int rssi) override;
    void scannerSessionDidComplete(
        ScannerSession& session, const std::vector<std::shared_ptr<BlePeripheral>>& peripherals) override;
    void scannerSessionDidFailToDiscoverDevices(ScannerSession& session, const QString& reason) override;
    bool scanAgainForLastDongle(const std::vector<std::shared_ptr<BlePeripheral>>& found);

    // --- What the battery side and the Bluetooth link read ---
    std::optional<ControlEngineState> controlEngine() const override;
    std::optional<int> controlEngineSelectedDevice() const override;
    bool controlEngineRunning() const override;
    bool verifyingCandidates() const override;

    // --- State ---
    bool isScanning = false;
    bool isVerifying = false;
    bool isControlling() const { return isControlling_; }
    // Every assignment of true cancels a pending control restart and clears the handshake flag.
    void setIsControlling(bool value);
    std::shared_ptr<ScannerSession> scannerSession;
    std::shared_ptr<VoltaroDeviceChecker> deviceChecker;
    std::shared_ptr<ControlEngine> engine; // controlEngine of the rest of the application
    std::shared_ptr<BlePeripheral> currentPeripheral;
    std::optional<VoltaroDeviceScanResult> verifiedDevice;
    int connectionRetries = 0;
    int slowRetryRound = 0;
    int scanRetries = 0;
    int scanningRetries = 0;
    // Scans made again because the dongle last in charge was not among the results (scan_step.cpp).
    int lastDongleRescans = 0;
    struct DeferredRequest {
        QString reason;
        bool manual = false;
    };
    std::optional<DeferredRequest> deferredConnectionRequest;
    bool tryingKnownDevices = false;
    int knownDeviceAttemptIndex = 0;
    bool knownDevicesExhaustedThisSession = false;
    QHash<QUuid, int> phantomDeviceTimeouts;
    WorkItem pendingRetryWorkItem;
    WorkItem pendingScanRetryWorkItem;
    WorkItem pendingControlRestart;
    // The user's Disconnect: nothing but a real plug-in or the user's own connect starts a
    // connection while it stands (heldBackByUsersRelease).
    bool userReleasedDevice = false;
    // The user connects again (a manual flow, a dongle of their own pick, the automation's connect):
    // the user's Disconnect is over.
    void userTakesTheDongleBack(const QString& how);
    // Every start of a connection passes here: one that is not the user's own is refused (and said
    // so) while the user's Disconnect stands.
    bool heldBackByUsersRelease(const QString& reason, bool manual) const;
    // External power as the previous battery-state change saw it: tells a plug-in from a report
    // made with the adapter in all along.
    std::optional<bool> externalPowerAtLastChange;
    // The user let go of a dongle while a cut or a plan of ours kept this laptop off its adapter:
    // the let-go's output-on brings the adapter back, which is Voltaro's own doing and not a plug-in.
    // It does so within the seconds the output-on takes; an adapter that appears later is plugged in
    // by the user. Until when (elapsed real time, Clock::boottime) an adapter is taken for the let-go's.
    static constexpr double kLetGoBringsAdapterWithin = 45.0;
    std::optional<double> letGoMayBringAdapterBackUntil;
    bool letGoMayBringAdapterBack() const;
    WorkItem pendingManualTimeout;
    bool namelessFallbackAttempted = false;
    bool adoptionInProgress = false;
    bool suppressAdoptionOnce = false;
    Date lastBackgroundConnectionRequest = Date::distantPast();
    std::shared_ptr<Timer> schedulerDrivenScanTimer;
    // The application's Bluetooth link and host battery, reached on first use.
    std::shared_ptr<BLEManager> bleManager() const;
    BatteryManager& batteryManager() const;
    bool isServiceActive = true;
    bool isHandlingControlEngineStopped = false;
    std::optional<VoltaroDeviceScanResult> pendingManualDevice;
    bool isManualConnectionPending = false;
    // Delayed steps that act on one attempt's dongle; a teardown or a newer attempt cancels them.
    WorkItem pendingControlStep; // STEP 3, 2.5 s after the confirmation of the laptop model
    WorkItem pendingNoCandidatesRecheck; // the new scan cycle 2 s after verification ran out
    WorkItem pendingTabSwitch; // the control tab after a successful connection

    // Candidates that failed their power test are left out of verification for a while, and until
    // the host's power changes, so that nobody's dongle is switched off over and over while this
    // computer charges from something else. Dongles this computer knows are always tested.
    static constexpr double failedCandidateMemory = 30 * 60.0;
    struct HostPower {
        bool charging = false;
        std::optional<bool> externalPower;
        bool operator==(const HostPower&) const = default;
    };
    struct FailedCandidate {
        double at = 0; // elapsed real time (suspend counted)
        HostPower power;
    };
    QHash<QUuid, FailedCandidate> failedCandidates;
    bool isRememberedAsFailed(const QUuid& uuid);
    // The dongle that may hold a cut or a plan of ours said its output was on while the computer
    // stayed on battery: the computer is unplugged, not kept off power by that plan. The dongle is let go of as at an
    // unplug (passing power, its timer cleared), so nothing needs testing again until the power, a
    // wake or the Bluetooth adapter changes; the terminal is told once. The host's power then.
    std::optional<HostPower> unpluggedLetGo;
    void forgetUnpluggedLetGo() { unpluggedLetGo.reset(); }
    // The let-go on battery stands only while the host's power is what it was then: judged against
    // the present power, and forgotten once that differs.
    bool unpluggedLetGoStands();
    // A check was due while the computer went to sleep: it runs after the wake.
    bool checkHeldForSleep = false;
    bool batteryStateObserved() const { return batteryObserver_.isActive(); }

private:
    struct Private { };

public:
    MainEngineService(Private, Dependencies dependencies);

private:
    bool firmwareUpdateInProgress() const;
    bool schedulerActive() const;
    bool isBackground() const;
    bool freshCharging();
    // A laptop behind a cut of ours looks as if on battery: after an engine stop its dongle is looked
    // for as on the adapter, so its power comes back with control (or the sleep's plan reaches it).
    bool chargingOrBehindOurCut();
    bool scanningActive() const;
    bool verifyingActive() const;
    bool controllingActive() const;
    bool engineSilentlyReconnecting() const;
    void cancelDelayedSteps();
    void armRetry(double delay, std::function<void(MainEngineService&)> task);
    void afterNoCandidatesRecheck();
    void createScanner(bool manual, const QStringList& prioritizedServiceUUIDs, bool nameless);
    std::shared_ptr<ControlEngine> buildEngine(const QUuid& uuid, const std::optional<QString>& name);
    void writeSettingsRecord(
        const QUuid& uuid, const std::optional<QString>& name, const std::shared_ptr<BlePeripheral>& peripheral);
    void releaseLater(std::shared_ptr<ControlEngine> engine);
    HostPower hostPower();
    // Tears the device checker down before any link is cut, so that a tested dongle gets back what
    // the test changed (its output first of all) before its link goes. True when that is still on
    // its way: `resume` then runs once the dongle's link is let go of, and the caller stops here.
    // A request that comes meanwhile replaces `resume`. A link to `spared` is not waited for.
    bool releaseCheckerBeforeCuttingLinks(
        std::function<void(MainEngineService&)> resume, std::optional<QUuid> spared = std::nullopt);
    // The computer is about to sleep or has woken, whether or not an engine is in charge.
    void watchSleepAndWake();
    void systemWillSleep();
    void systemDidWake();
    // A shutdown is prepared as a sleep is: its plan, sized to the limit, held until written.
    void systemWillShutDown();
    void systemShutdownCancelled();
    // The check holds this computer's dongle linked as the computer goes to sleep: it is given the
    // sleep's plan, and the sleep waits a moment for it (with `deferral`, or one taken now).
    bool leaveSleepPlanThroughCheck(std::shared_ptr<SleepDeferral> deferral);
    // A sleep came while Voltaro was on its way to this computer's dongle (plugged in again, the
    // lid closed at once): the sleep is held, within its delay, until the dongle took the sleep's
    // plan (from the check, from an engine taking charge, or from the engine in charge once its lost
    // link is back) or Voltaro stops reaching it. A dongle out of reach (not heard from for a while)
    // is not waited for: it is left as it was.
    void holdSleepToReachDongle();
    void reachDongleForSleepTick();
    // The engine in charge lost its link before the sleep: the link is asked for again at once (its
    // own reconnection tries only every 10 s), and once it carries commands the engine arms the
    // sleep's plan on it.
    void reachDongleOfEngineForSleep();
    void saySleepReachRanOut();
    // Whether a write can still reach `dongle` within the sleep's delay: likely when it was heard on
    // the air a moment ago (it advertises, answers or is linked) or the service has just begun to look
    // for it with the adapter in (a plug-in: the dongle the adapter powers is starting up; or the
    // service's start); worth a brief look at its known address when it was lost not long ago and
    // may be back unheard; not at all when it has not been heard for longer.
    enum class SleepReach { likely, worthALook, outOfReach };
    SleepReach dongleReachForSleep(const QUuid& dongle) const;
    // "The computer goes to sleep" or "The computer shuts down", for the lines that say what the
    // dongle was left.
    static QString computerGoesDown();
    static constexpr double kHeardRecentlyWindow = 30.0;
    static constexpr double kJustBegunLookingWindow = 30.0;
    // Voltaro looks for a lost dongle about once a minute with the adapter in (the reconnection
    // watch): one not heard through two such looks is out of reach.
    static constexpr double kLostRecentlyWindow = 120.0;
    static constexpr double kLookForLostDongleSeconds = 2.0;
    std::shared_ptr<SleepDeferral> sleepReachDeferral_;
    WorkItem sleepReachTick_;
    double sleepReachStartUptime_ = 0;
    // What the sleep is held for; out of reach: only while another dongle takes its put-back.
    SleepReach sleepReachFor_ = SleepReach::outOfReach;
    bool sleepReachThroughEngine_ = false; // the held sleep waits for the engine in charge to get its link back
    bool sleepPlanAskedOfEngine_ = false;
    bool sleepReachForShutdown_ = false;
    std::optional<double> sleepReachConnectUptime_; // the last link asked for while the sleep waits
    // When the service last began to look for the dongle with the adapter in: a charging report with
    // no engine (a plug-in, mostly), or its start on the adapter.
    std::optional<double> lookingSinceUptime_;

    Dependencies dependencies_;
    bool isControlling_ = false;
    std::vector<ObserverToken> observers_;
    ObserverToken batteryObserver_;
    // The last checker torn down while it still puts a tested dongle's settings back.
    std::shared_ptr<VoltaroDeviceChecker> releasingChecker_;
    std::function<void(MainEngineService&)> afterLinkRelease_; // the request waiting for a restore
    std::uint64_t linkReleaseWait_ = 0; // which wait the pending continuation belongs to
    std::unique_ptr<SleepWakeRegistration> sleepWake_;
};

} // namespace voltaro
