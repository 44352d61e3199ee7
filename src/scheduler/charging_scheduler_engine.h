#pragma once

#include "common/one_time_occurrence.h"
#include "engine/services/engine_scheduler.h"
#include "platform/runtime/notification_center.h"
#include "platform/runtime/timer.h"
#include "scheduler/scheduler_records.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace voltaro {

class BackgroundTask;
class BackgroundTaskScheduler;
class ChargingSchedulerEngineListener;
class LinkedControlEngine;
class SchedulerHost;
class SleepWakeRegistration;
struct SettingsStruct;

// The one charging scheduler of the application. On every check it looks up the selected
// device's week schedule and decides whether the control engine charges to a base level, holds
// it, or tops up to the schedule's level before its time; it learns charge times and how early to
// start, keeps the host awake with short micro-charging sessions, lets the user stop and resume it
// and publishes its status. It never switches power itself: the control engine reads its phase
// and levels, and decides again when the scheduler tells it something changed. Main thread only.
// Its code is spread over one file per concern.
class ChargingSchedulerEngine : public EngineScheduler, public std::enable_shared_from_this<ChargingSchedulerEngine> {
public:
    using Phase = SchedulerPhase;

    // User-defaults keys.
    static inline const QString kLastCheckTimeKey = QStringLiteral("ChargingScheduler.lastCheckTime");
    static inline const QString kAdaptiveStartOffsetKey
        = QStringLiteral("ChargingScheduler.adaptiveStartOffsetSeconds");
    static inline const QString kProfileRepairedKey = QStringLiteral("ChargingScheduler.profileRepairedForFlatWriter");
    static inline const QString kLegacyStoppedKey = QStringLiteral("ChargingScheduler.stoppedForcefully");
    static inline const QString kLegacyStoppedUntilKey = QStringLiteral("ChargingScheduler.stoppedForcefullyUntil");

    // Notification names the scheduler observes and posts.
    static inline const QString kBatteryLevelDidChange = QStringLiteral("batteryLevelDidChange");
    static inline const QString kCheckSchedulerCommand = QStringLiteral("checkScheduler");
    static inline const QString kStartTopUpNowCommand = QStringLiteral("startTopUpNow");
    static inline const QString kStartTopUp100Command = QStringLiteral("startTopUp100");
    static inline const QString kStopTopUpCommand = QStringLiteral("stopTopUp");
    static inline const QString kStatusUpdate = QStringLiteral("schedulerStatusUpdate");
    static inline const QString kResumed = QStringLiteral("schedulerResumed");
    static inline const QString kUpdateLabel = QStringLiteral("updateSchedulerLabel");

    static constexpr int kDefaultBaseEnforcementWindowSeconds = 28800;
    static constexpr int kMaxAdaptiveStartOffset = 1800;
    static constexpr double kTopupPhaseStabilityWindow = 300;
    static constexpr double kMicroChargingInterval = 1800;
    static constexpr double kMicroChargingDuration = 30;
    static constexpr double kMicroChargingMinimumWait = 60; // also the longest a session counts
    static constexpr double kSchedulerCheckInterval = 60;

    // The background-task identifiers the scheduler registers, in registration order.
    static std::vector<QString> backgroundTaskIdentifiers();
    static inline const QString kPeriodicCheckTask = QStringLiteral("org.voltaro.BGScheduler.periodicCheck");
    static inline const QString kAppRefreshTask = QStringLiteral("org.voltaro.BGScheduler.appRefresh");

    // Made once per application; the constructor registers the notification observers.
    static std::shared_ptr<ChargingSchedulerEngine> create(std::shared_ptr<SchedulerHost> host);
    // The instance registered in the current AppContext, or null.
    static std::shared_ptr<ChargingSchedulerEngine> shared();
    ~ChargingSchedulerEngine() override;
    ChargingSchedulerEngine(const ChargingSchedulerEngine&) = delete;
    ChargingSchedulerEngine& operator=(const ChargingSchedulerEngine&) = delete;

    // ---- Links (the control engine sets them) ----
    void setListener(std::weak_ptr<ChargingSchedulerEngineListener> listener) override;
    void setControlEngine(std::weak_ptr<ControlEngine> engine) override;
    // The same link over any engine (tests link a stand-in).
    void linkControlEngine(std::shared_ptr<LinkedControlEngine> engine);
    // The selected device index: the linked engine's, 0 when negative or without an engine; none
    // when it lies past the end of the settings.
    std::optional<std::size_t> selectedDeviceIndex() const;

    // ---- State read by the control engine ----
    bool schedulerActive() const override { return schedulerActive_; }
    bool schedulerPending() const override { return schedulerPending_; }
    // An automation's explicit limit takes over: the flags read as it sets them until the next check.
    void setSchedulerActive(bool value) override { schedulerActive_ = value; }
    void setSchedulerPending(bool value) override { schedulerPending_ = value; }
    Phase currentPhase() const override { return currentPhase_; }
    int schedulerBaseLevel() const override { return schedulerBaseLevel_; }
    int schedulerTopupLevel() const override { return schedulerTopupLevel_; }
    double wattHours() const override { return wattHours_; }
    void setWattHours(double value) override { wattHours_ = value; }
    Date lastCheckTime() const;
    static int baseEnforcementWindow(int deviceIndex);
    static void migrateLegacyForceStopKeys();

    // ---- Manual stop ----
    std::optional<Date> schedulerPauseUntil() const override;
    bool schedulerStoppedForcefully() const override;
    void setSchedulerStoppedForcefully(bool stopped) override;

    // ---- Schedule lookup ----
    // `lookbackSeconds` none: the larger of an hour and the device's grace time.
    std::optional<ScheduleInfo> findNextScheduleInfo(bool allowRecentPast, std::optional<double> lookbackSeconds) const;
    std::optional<ScheduleInfo> findNextScheduleInfo(
        bool allowRecentPast, double lookbackSeconds, bool useGraceLookback) const override;
    std::optional<Date> findNextSchedule(
        bool allowRecentPast, double lookbackSeconds, bool useGraceLookback) const override;
    std::optional<ScheduleInfo> currentScheduleInfo() const override;
    int remainingGraceSeconds() const override;

    // ---- The check ----
    void checkScheduler(bool forcedStart) override;
    static QString durationText(int seconds);

    // ---- Estimates and profile upkeep ----
    static int fallbackSecondsPerPercent(int level);
    // Fallback durations are scaled for the tablet idiom only, which this platform never is.
    static constexpr double kFallbackRateScale = 1.0;
    static int fallbackDuration(int level);
    int estimatedSecondsToCharge(int from, int to) const;
    int estimatedChargeSeconds(int from, int to) const override;
    int startTopUpThreshold(int targetLevel) const override;
    void repairFlattenedProfileIfNeeded();
    struct FlattenedLevels {
        std::vector<std::int64_t> replacements;
        std::vector<int> levels; // ascending
    };
    static FlattenedLevels flattenedProfileLevels(const std::vector<std::int64_t>& durations);
    void smoothProfileDurationOutliers() override;
    void fillChargeProfileDefaults(int deviceIndex);
    void learnChargeRate(int soc, double watts);

    // ---- Inputs and check timer ----
    void startSchedulerCheckTimer() override;
    void handleCheckSchedulerCommand();
    void handleStartTopUpNow();
    void handleStartTopUp100();
    void handleStopTopUp();
    void handleSettingsChanged();
    void handleBatteryLevelChanged();

    // ---- Manual stop, skip, resume ----
    void clearSchedulerState() override;
    void stopSchedulerAndSkipToNext() override;
    void cancelGracePeriodAndSchedule() override;
    void resumeSchedule(const SchedulerResumeBinding& binding);
    int effectiveTargetLevel() const;
    // 0 enabled and idle, 1 disabled, 2 active, 3 pending, 4 stopped by the user.
    std::uint8_t schedulerState() const;

    // ---- Micro-charging ----
    void startMicroChargingTimer();
    void stopMicroChargingTimer();
    void triggerMicroChargingSession();
    void endMicroChargingSession();
    bool isMicroChargingSessionActive() const override;

    // ---- Control-engine hand-off ----
    void notifySchedulerTriggered();
    void notifySchedulerStopped();
    void flushPendingListenerNotifications() override;

    // ---- Status ----
    struct EngineBinding {
        std::uint64_t engine = 0;
        QUuid device;
    };
    std::optional<EngineBinding> currentEngineBinding() const;
    std::optional<SchedulerResumeBinding> currentResumeBinding() const;
    void publishSchedulerStatus();
    static QString phaseName(Phase phase) { return QString::fromLatin1(schedulerPhaseName(phase)); }

    // ---- Adaptive start offset and countdown ----
    int secondsUntilTopUpStart() const override;
    void adjustAdaptiveStartOffset(int delta);
    int adaptiveStartOffsetSeconds() const { return adaptiveStartOffsetSeconds_; }

    // ---- One-time schedules ----
    void clearOneTimeOccurrence(int deviceIndex);
    std::optional<std::size_t> findOneTimeScheduleIndex(const OneTimeOccurrence& occurrence, int deviceIndex) const;
    void deleteOneTimeSchedule(const OneTimeOccurrence& occurrence, int deviceIndex);
    void completeOneTimeScheduleIfDue(Date now, int deviceIndex);
    void engageOneTimeOccurrence(const OneTimeOccurrence& occurrence, int deviceIndex, Date now);

    // ---- Background tasks and stall recovery ----
    void registerBackgroundTasks(BackgroundTaskScheduler& scheduler);
    void handleChargingStartNotification();
    void detectStallAndRecover() override;

    // ---- Fields read by tests and the status views ----
    bool toppingUpTo100() const { return toppingUpTo100_; }
    bool topupTargetReached() const { return topupTargetReached_; }
    int nextTopUpLevel() const override { return nextTopUpLevel_; }
    int nextBaseLevel() const override { return nextBaseLevel_; }
    int dayOfNextSchedule() const { return dayOfNextSchedule_; }
    QString nextScheduleTimeString() const override { return nextScheduleTimeString_; }
    std::uint64_t resumeRevision() const { return resumeRevision_; }
    bool pendingActivationNotification() const { return pendingActivationNotification_; }
    bool pendingStopNotification() const { return pendingStopNotification_; }
    bool isProcessingSettingsChange() const { return isProcessingSettingsChange_; }
    std::optional<Date> lastTopupPhaseEntryTime() const { return lastTopupPhaseEntryTime_; }
    std::optional<Date> lastMicroChargingTime() const { return lastMicroChargingTime_; }
    const std::shared_ptr<Timer>& microChargingTimer() const { return microChargingTimer_; }
    const std::shared_ptr<Timer>& microChargingEndTimer() const { return microChargingEndTimer_; }
    const std::shared_ptr<Timer>& schedulerCheckTimer() const { return schedulerCheckTimer_; }

private:
    struct Private { };

public:
    ChargingSchedulerEngine(Private, std::shared_ptr<SchedulerHost> host);

private:
    void setupNotificationObservers();
    const SettingsStruct* selectedRecord() const;
    std::optional<int> selectedIndexInt() const;
    // The current charge profile's durations of the selected device, or null.
    bool hasProfile(const SettingsStruct& record) const;
    int batteryLevelFresh() const;
    std::int64_t timeToNextScheduleForAnalytics() const;
    void runEvaluation(bool forcedStart, std::size_t device);
    bool engineRunning() const;
    bool dongleConnected() const;
    void emergencyTopUp(int topup, const ScheduleInfo& schedule, std::shared_ptr<LinkedControlEngine> engine);
    void observeSystemWake();
    void handleBackgroundTask(std::size_t index, const std::shared_ptr<BackgroundTask>& task);

    std::shared_ptr<SchedulerHost> host_;
    std::shared_ptr<LinkedControlEngine> controlEngine_;
    std::weak_ptr<ChargingSchedulerEngineListener> listener_;

    std::optional<Date> lastChargeTimestamp_;
    std::optional<int> lastRecordedSoC_;
    int adaptiveStartOffsetSeconds_ = 0;
    bool schedulerActive_ = false;
    bool schedulerPending_ = false;
    std::uint64_t resumeRevision_ = 0;
    bool toppingUpTo100_ = false;
    bool pendingActivationNotification_ = false;
    bool pendingStopNotification_ = false;
    // The occurrence the start offset last learned from. Each occurrence teaches it once: on its
    // first entry (when late) and on its first arrival at the target; a re-entry or a re-arrival
    // after the allowed drop says nothing about the start time.
    std::optional<SchedulerTopUpOccurrence> learnedOccurrence_;
    bool arrivalLearned_ = false;
    std::optional<Date> lastTopupPhaseEntryTime_;
    std::optional<SchedulerTopUpOccurrence> activeTopupOccurrence_;
    int schedulerBaseLevel_ = 0;
    int schedulerTopupLevel_ = 0;
    bool schedulerForcePDMode1_ = false;
    Phase currentPhase_ = Phase::inactive;
    bool topupTargetReached_ = false;
    int nextTopUpLevel_ = -1;
    int nextBaseLevel_ = -1;
    int dayOfNextSchedule_ = -1;
    QString nextScheduleTimeString_;
    double wattHours_ = 0;
    bool prevSchedulerActive_ = false;
    bool prevSchedulerPending_ = false;
    Phase prevPhase_ = Phase::inactive;
    int prevBaseLevel_ = -1;
    int prevTopupLevel_ = -1;
    std::shared_ptr<Timer> microChargingTimer_;
    std::optional<Date> lastMicroChargingTime_;
    bool microChargingSessionActive_ = false;
    std::shared_ptr<Timer> microChargingEndTimer_;
    std::shared_ptr<Timer> schedulerCheckTimer_;
    int lastKnownActiveLimit_ = -1;
    bool isProcessingSettingsChange_ = false;
    std::optional<bool> lastKnownSchedulerEnabled_;

    std::vector<ObserverToken> observers_;
    std::unique_ptr<SleepWakeRegistration> wakeRegistration_;
};

} // namespace voltaro
