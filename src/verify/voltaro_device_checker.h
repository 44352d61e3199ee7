#pragma once

#include "battery/pd_verification_window.h"
#include "battery/power_source_readings.h"
#include "ble/ble_message_sender.h"
#include "common/settings_struct.h"
#include "platform/runtime/date.h"
#include "platform/runtime/notification_center.h"
#include "platform/runtime/published.h"
#include "platform/runtime/timer.h"
#include "verify/voltaro_device_checker_delegate.h"
#include "verify/voltaro_device_scan_result.h"

#include <QString>
#include <QUuid>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace voltaro {

class ActivityToken;
class BatteryManager;
class BLEManager;

// Whether switching the candidate's output off showed at the host.
struct PowerStateSequenceTracker {
    bool powerOffDetected = false;
};

// Finds out which of the dongles of one scan powers this computer. It connects to the candidates
// one at a time (strongest signal first, the remembered dongle in front), prepares each, switches
// its output on, off and on again while it watches the host's battery and adapter, and reports the
// first dongle proven to power this host, leaving that link up for the control engine.
//
// The owner creates it, keeps it, calls start(), and ends the run with destroy(); the checker never
// tears itself down. The delegate is held weakly and may destroy the checker inside any call.
// A dongle whose output the checker switched off gets it back before its link is dropped. While a
// run lasts the system is kept from idle-suspending. Main thread only.
class VoltaroDeviceChecker final : public BLEMessageSenderDelegate,
                                   public std::enable_shared_from_this<VoltaroDeviceChecker> {
public:
    static inline const QString backgroundTaskName = QStringLiteral("VoltaroDeviceChecker.verification");
    static inline const QString knownDeviceVerificationMarker = QStringLiteral("Known Device Verification");
    static constexpr double phaseTimeout = 15.0;
    // The off-timer armed ahead of the test cut: longer than the test takes to switch the output on
    // again, short enough for a host left on battery.
    static constexpr int testCutOffTimerSeconds = 60;
    // The test cut's on-window, the timer's longest: should the link go in the cut, the dongle passes
    // power for that long after its off-window.
    static constexpr int testCutOnTimerSeconds = 65535;
    // The same where the battery is almost empty: only as long as the test holds its cut (the
    // phase's wait for the host to show it, the power level, the queue), so that a lost output-on
    // costs seconds. Nothing else keeps a laptop so low off power.
    static constexpr int floorTestCutOffTimerSeconds = 25;
    // How often a test cut held back at the floor looks whether the laptop has charged, and the
    // longest it waits for a laptop that does not charge on this power at all.
    static constexpr double floorCutRecheckInterval = 5.0;
    static constexpr double floorCutHoldLimit = 600.0;
    // The host's answer to the test's switch of the output must come after that switch went out and,
    // for the output-on, within this many seconds of it: a dongle's output shows at its host within
    // seconds, while a host that flips later may have done so for a cause of its own.
    static constexpr double switchResponseWindow = 15.0;
    // Test cycles of one candidate that a coincident change may void (each is started over) before
    // the candidate fails.
    static constexpr int maxVoidedCycles = 2;
    // Longest wait for a dongle left with an earlier test cut to answer the questions that tell what
    // of it is still there, before it is left for another time.
    static constexpr double putRightAnswerDeadline = 15.0;
    // Longest wait, before a failed dongle's link is dropped, for its output-on to be answered so
    // that its timer can be put back.
    static constexpr double timerClearDeadline = 8.0;
    // The same wait for a dongle that is let go of (on battery): its clear is what keeps an earlier
    // plan's timer from ending its output off.
    static constexpr double letGoClearDeadline = 30.0;
    // A first switch-on the dongle has not acknowledged is written again this often: a dongle busy
    // with something else (or briefly deaf) takes the repeat, and one that switched on already
    // loses nothing by it.
    static constexpr double unansweredOutputOnRepeat = 5.0;
    static constexpr double knownDeviceConnectionTimeout = 10.0;
    static constexpr double scannedDeviceConnectionTimeout = 20.0;
    static constexpr double nextCandidatePause = 0.5;
    // A dongle that powers this computer gives it some power this soon after switching on.
    static constexpr double kNoPowerAfterSwitchOnSeconds = 15.0;
    // Between writing a restoring "AT+PIO21" and dropping that dongle's link.
    static constexpr double restoreSettleDelay = 0.6;
    // Longest wait for a restoring "AT+PIO21" to be written before the link is dropped anyway.
    static constexpr double restoreWriteDeadline = 3.0;
    static constexpr double reconnectDelay = 6.0;

    // A checker for one scan's candidates; nothing happens until start(). `allowsSavedDeviceOptOut`
    // takes effect only with exactly one candidate.
    static std::shared_ptr<VoltaroDeviceChecker> create(std::vector<VoltaroDeviceScanResult> scanResults,
        bool manualMode, std::weak_ptr<VoltaroDeviceCheckerDelegate> delegate, QString origin,
        bool allowsSavedDeviceOptOut);
    ~VoltaroDeviceChecker() override;
    VoltaroDeviceChecker(const VoltaroDeviceChecker&) = delete;
    VoltaroDeviceChecker& operator=(const VoltaroDeviceChecker&) = delete;

    // Starts the run; the delegate may be called before this returns (an empty list reports
    // noMoreDevicesToTry() at once). Separate from create() so that the owner holds the checker
    // before the first report can reach it.
    void start();
    // Ends the run; safe more than once. A confirmed candidate keeps its link; any other gets back
    // what the test changed on it (its output first of all), then loses its link.
    void destroy();
    // The application ends during the run (a quit, the session's end, a shutdown): what the test
    // changed on a candidate still linked goes back at once, past the paced queue, whose waiting
    // commands are dropped. The output is left on, with no timer and no 5 V hold.
    void putBackBeforeQuitting();
    // The computer is about to sleep while `dongle` is the candidate linked: what the test changed
    // goes back at once, and `plan` (the timer plan that holds this computer's charge while it sleeps)
    // replaces the candidate's own timer, written last. Tells whether it went out.
    bool armPlanBeforeSleep(const QUuid& dongle, const QStringList& plan);
    // The computer woke: the test may change the candidate again.
    void resumeAfterSleep();
    // A plan for the sleep (or the shutdown) went out through armPlanBeforeSleep.
    bool heldForSleep() const { return heldForSleep_; }
    // The engine taking charge of the confirmed dongle armed a timer plan of its own in place of the
    // test's: the confirmation leaves it be.
    void noteTimerTakenOver() { timerTakenOver_ = true; }
    // The dongle whose link this checker is still letting go of, once what the test changed has been
    // put back; none when no such release is under way.
    std::optional<QUuid> linkBeingReleased() const;
    // Runs `then` once that link is let go of (at once when there is none). The release finishes
    // whether or not the checker is still there.
    void whenLinkReleased(std::function<void()> then);

    // --- State, for the owner and the screens ---
    bool isRunning() const { return isRunning_; }
    std::uint64_t serial() const { return serial_; }
    const QString& origin() const { return origin_; }
    bool manualMode() const { return manualMode_; }
    bool allowsSavedDeviceOptOut() const { return allowsSavedDeviceOptOut_; }
    const std::vector<VoltaroDeviceScanResult>& scanResults() const { return scanResults_; }
    const std::optional<VoltaroDeviceScanResult>& currentDevice() const { return currentDevice_; }
    int currentTestingPhase() const { return currentTestingPhase_; }
    int testingGeneration() const { return testingGeneration_; }
    bool isConnectionConfirmed() const { return isConnectionConfirmed_; }
    bool isConnectionEstablished() const { return isConnectionEstablished_; }
    bool lastKnownChargingState() const { return lastKnownChargingState_; }
    const std::vector<bool>& batteryStateChangesDetected() const { return batteryStateChangesDetected_; }
    bool initialBatteryState() const { return initialBatteryState_; }
    bool powerCutOutstanding() const { return powerCutOutstanding_; }
    bool bufferedProofUnavailable() const { return bufferedProofUnavailable_; }
    const PowerStateSequenceTracker& powerSequenceTracker() const { return powerSequenceTracker_; }
    std::optional<int> pdVoltageVerificationPhase() const { return pdVoltageVerificationPhase_; }
    const std::optional<PDVerificationWindow>& pdVerificationWindow() const { return pdVerificationWindow_; }
    bool holdsBackgroundTask() const { return backgroundTask_ != nullptr; }
    bool hasConnectionTimeout() const { return connectionTimeoutTimer_ != nullptr; }
    bool hasPhaseTimer() const { return phaseTimeoutTimer_ != nullptr; }

    // --- Lifecycle steps (voltaro_device_checker.cpp) ---
    void updateUIStatus(const QString& text);
    void startBackgroundTask();
    void endBackgroundTask();
    void registerNotifications();
    void clearDeviceState();
    void invalidateAllTimers();
    void beginPhaseTesting();

    // --- Candidate loop (device_checker_candidates.cpp) ---
    void sortDevicesAndStartTesting();
    void tryNextDevice();
    void proceedToNextDevice();
    void attemptConnection();
    void connectToDevice(const QUuid& uuid);
    void handleConnectionTimeout();
    // Puts back what the test changed on the current candidate while its link is up: the output
    // when this checker cut it, the power level, the 5 V hold and the pause mode. True when
    // something was sent.
    [[nodiscard]] bool restorePowerIfCut(const QString& reason);

    // --- Link (device_checker_link.cpp) ---
    void handleBLEConnected(const Notification& notification);
    void handleBLEDisconnected();
    void clearCurrentDeviceTestingState(bool success);
    // BLEMessageSenderDelegate
    void onReceive(const QString& text, const QString& origin) override;
    void onMessageSent(const QString& text) override;
    void onConnectionFailed() override;

    // --- Test phases (device_checker_phases.cpp) ---
    void startTestingPhase(int phase);
    void checkDelayedState(bool expected, double timeout);
    double delayedStateTimeout(bool expectingCharging, double base);
    void verifyPDPowerLevel(PDVerificationTarget target, int phase, std::optional<double> requestedAt);
    bool lastDonglesTimerMaySwitchThePower() const;
    void restoreFullPowerMode(int generation);
    void queueTestCut();
    void queueTestRestore();
    // The battery is at the floor (reached it and has not charged back to the release level).
    bool atBatteryFloor();
    // At the floor a second test cut waits until the laptop has charged past the level of the
    // first; true while it waits (a later look starts the phase again).
    bool holdBackTestCutAtFloor();
    // What the host's change seen now in `phase` says about the test's own switch of the output.
    enum class SwitchEvidence { followsTheSwitch, beforeTheSwitch, lateAfterTheSwitch, acrossASleep };
    SwitchEvidence judgeSwitchEvidence(int phase) const;
    // True when the change may move the test on. Otherwise the change could have another cause: the
    // cycle is voided and started over (or, after too many, the candidate fails).
    bool acceptSwitchEvidence(int phase);
    void voidTestCycle(const QString& why);
    void releaseStaleChargeDeadline(int attemptsLeft);

    // --- Evidence (device_checker_evidence.cpp) ---
    void handleBatteryStateChanged();
    bool checkForRealPowerFlow();
    bool checkOSBatteryStateVerification();
    bool checkBDMPowerStateVerification(bool osChargingState);
    bool checkHostAdapterPower();
    bool isBufferedDischargeActive();
    bool isPowerDeliveryDongle() const;

    // --- Confirmation (device_checker_confirmation.cpp) ---
    void confirmConnection(bool verifiedPDPhase, bool savedDeviceOptOut);
    bool savedDeviceOptOutApplies() const;

    static void log(const QString& message);

private:
    struct Private { };
    struct PendingLinkDrop;

public:
    VoltaroDeviceChecker(Private, std::vector<VoltaroDeviceScanResult> scanResults, bool manualMode,
        std::weak_ptr<VoltaroDeviceCheckerDelegate> delegate, QString origin, bool allowsSavedDeviceOptOut);

private:
    void removeObservers();
    // What the test changed has gone back: nothing is left to put back at the let-go.
    void forgetChanges();
    void queueCommand(const QString& command);
    void askTimerPlan();
    // The commands that put back what the test changed on the current candidate, output last.
    QStringList restoreCommands() const;
    // The commands that put the candidate's timer back once its output is on again.
    QStringList timerRestoreCommands() const;
    QStringList putBackWithNobodyWatching() const;
    void noteTestSetting(const QString& reply);
    void failPowerTest();
    // Tells the scanner the current candidate failed its test, then fails the test.
    void failCurrentDevice();
    bool freshChargingState();
    std::optional<AdapterContract> adapterReading(bool log = true);
    std::optional<SettingsStruct> currentSettingsRecord() const;
    bool isSenderDelegate(const BLEMessageSender& sender) const;
    void reportNoMoreDevices();
    void recordChargingChange(bool now);
    void abandonConnectingCandidate();
    void delayedStateTick(Timer& timer, bool expected, int phase, int generation, Date start, double window);
    void verificationTick(
        Timer& timer, PDVerificationTarget target, int phase, int generation, const QUuid& uuid, double start);
    void checkPowerOffWattage();
    void noteAdapterFigures();
    bool savedRecordSkipsDeviceCheck(const QUuid& uuid) const;
    // Drops the candidate's link: at once, or, after a restore, 0.6 s after its last command was
    // written. `then` follows the drop.
    void dropCandidateLink(
        const std::shared_ptr<BlePeripheral>& peripheral, const QString& reason, std::function<void()> then);

    std::weak_ptr<VoltaroDeviceCheckerDelegate> delegate_;
    std::shared_ptr<BLEManager> bleManager_;
    std::shared_ptr<BatteryManager> batteryManager_;
    const bool manualMode_;
    const QString origin_;
    const bool allowsSavedDeviceOptOut_;
    std::vector<VoltaroDeviceScanResult> scanResults_;
    std::optional<VoltaroDeviceScanResult> currentDevice_;
    int currentTestingPhase_ = 0;
    int testingGeneration_ = 0;
    std::shared_ptr<Timer> phaseTimeoutTimer_;
    std::shared_ptr<Timer> connectionTimeoutTimer_;
    bool lastKnownChargingState_ = false;
    bool isConnectionConfirmed_ = false;
    bool isConnectionEstablished_ = false;
    std::vector<bool> batteryStateChangesDetected_;
    bool initialBatteryState_ = false;
    bool powerCutOutstanding_ = false;
    bool cutOffTimerArmed_ = false; // the test cut went out behind the dongle's own off-timer
    // The commands of the running phase that switch the output (the first one written counts), and
    // the uptime at which it was written.
    QStringList awaitedSwitch_;
    std::optional<double> switchWrittenAt_;
    double sleepAtCycleStart_ = 0; // seconds the computer had slept when the test cut was queued
    int voidedCycles_ = 0;
    bool lateAnswerSeen_ = false; // a cycle was voided for an answer that came late
    bool batteryFloorSeen_ = false;
    std::optional<int> floorCutLevel_; // the battery level at this run's last test cut at the floor
    std::optional<double> floorCutHoldSince_; // uptime at which a held-back cut began to wait
    // The first phase's switch-on: when it was last written (none while a repeat waits in the
    // queue) and whether the dongle acknowledged it.
    std::optional<double> outputOnWrittenAt_;
    bool outputOnAnswered_ = false;
    bool cutArmingUnanswered_ = false; // the test cut's arming, until the dongle says it took it or not
    void repeatUnansweredOutputOn();
    void awaitSwitch(QStringList commands);
    static double sleptSeconds();
    bool bufferedProofUnavailable_ = false;
    bool isRunning_ = false;
    std::unique_ptr<ActivityToken> backgroundTask_;
    PowerStateSequenceTracker powerSequenceTracker_;
    std::optional<int> pdVoltageVerificationPhase_;
    std::optional<PDVerificationWindow> pdVerificationWindow_;

    std::uint64_t serial_ = 0;
    bool started_ = false;
    // Many Linux hosts show only an adapter's "online" flag: once the host is seen on external power
    // without any adapter reading, the adapter checks cannot decide and the battery state does.
    bool adapterFiguresMissing_ = false;
    // The saved dongles as the records stood when the run started: which of them skip the
    // power-switch test, and the PIN stored for each. A PIN goes only to the dongle it was stored for.
    struct SavedDevice {
        QUuid address;
        bool skipsDeviceCheck = false;
        std::optional<QString> pin; // never logged
    };
    std::vector<SavedDevice> savedDevices_;
    const SavedDevice* savedDevice(const QUuid& uuid) const;
    // What the test changed on the current candidate, and what the candidate had before (read
    // before the first change), so that a candidate that is let go gets its own settings back.
    struct CandidateChanges {
        bool settingsRead = false; // the queries for the settings below went out
        std::optional<bool> pauseModeBefore; // AAUT
        std::optional<bool> fiveVoltHoldBefore; // VOLT
        std::optional<int> powerLevelBefore; // PDMO
        bool awaitingPauseMode = false, awaitingFiveVoltHold = false, awaitingPowerLevel = false;
        bool pauseModeSet = false; // "AT+AAUT0" went out
        bool fiveVoltHoldSet = false; // "AT+VOLT5" went out
        bool fiveVoltHoldLeftBefore = false; // a test of ours may have left one, as the settings were read
        bool testCutTimerBefore = false; // the timer read was an earlier test cut's, not the dongle's own
        std::optional<int> powerLevelSet; // the last "AT+PDMO" level that went out
        // The dongle's own timer plan (a neighbour's charge plan, say): off and on seconds and mode.
        std::optional<int> offSecondsBefore; // TMOF
        std::optional<int> onSecondsBefore; // TMON
        std::optional<int> timerModeBefore; // PWMT
        bool awaitingOffSeconds = false, awaitingOnSeconds = false, awaitingTimerMode = false;
        bool outputSwitched = false; // an "AT+PIO2" switch went out: some dongles end their timer on it
    };
    CandidateChanges changes_;
    bool heldForSleep_ = false; // a plan for the sleep went out: the test writes nothing but queries
    bool timerTakenOver_ = false; // set while the confirmed dongle is handed over
    std::shared_ptr<PendingLinkDrop> pendingLinkDrop_; // the last restore, until its link is dropped
    // Dongles of the scan that an earlier test cut may have been left in and that would not be tested
    // first: each is visited before the test, only to be put right (no hold, output on, no timer).
    std::vector<VoltaroDeviceScanResult> putRightVisits_;
    bool puttingRight_ = false; // the current dongle is such a visit, not a candidate under test
    void collectPutRightVisits();
    void beginPutRight(const VoltaroDeviceScanResult& device);
    void finishPutRight();
    // Once the dongle has answered the output-on, the release of the hold and the timer's command of
    // a put-back, nothing of a test of ours is left in it.
    void forgetLeftTestCutOnceAcknowledged(PendingLinkDrop& pending, const QStringList& commands);
    // The current candidate is let go of with its output on and its timer cleared, not given back
    // its own timer (this computer's dongle, passing power that does not reach this computer).
    bool leaveTimerCleared_ = false;
    ObserverToken connectedObserver_;
    ObserverToken disconnectedObserver_;
    Subscription batteryStateObserver_;
};

} // namespace voltaro
