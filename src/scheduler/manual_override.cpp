/*
 * Ends, wipes or resumes a schedule by hand and reports the resulting target and state. The two
 * stopping methods set the forced-stop flag, drop the active and pending flags and end micro
 * charging; resumeSchedule() lifts the flag again and runs a check. effectiveTargetLevel() and
 * schedulerState() derive their answers from these same fields and from the device's settings, so
 * the order of their tests decides which condition wins.
 */
#include "common/analytics_manager.h"
#include "common/notification_names.h"
#include "common/settings_store.h"
#include "common/voltaro_logger.h"
#include "scheduler/charging_scheduler_engine.h"
#include "scheduler/scheduler_host.h"

namespace voltaro {

namespace {
constexpr auto kScheduler = LogCategory::scheduler;
} // namespace

// Resets the working state but leaves the forced-stop flag as it is, so a schedule stopped by hand
// stays stopped.
void ChargingSchedulerEngine::clearSchedulerState()
{
    schedulerActive_ = false;
    schedulerPending_ = false;
    schedulerBaseLevel_ = 0;
    schedulerTopupLevel_ = 0;
    schedulerForcePDMode1_ = false;
    // Both this -1 and the 0 written by the stopping methods fail the `> 0` tests in
    // effectiveTargetLevel(), so either one means that no level is set.
    nextBaseLevel_ = -1;
    nextTopUpLevel_ = -1;
    dayOfNextSchedule_ = -1;
    nextScheduleTimeString_.clear();
    toppingUpTo100_ = false;
    currentPhase_ = Phase::inactive;
    lastTopupPhaseEntryTime_.reset();
    // Comes after the resets because ending an open session sends a notification, and whoever
    // reacts to it then finds the scheduler inactive.
    stopMicroChargingTimer();
    VoltaroLogger::important(QStringLiteral("Scheduler state cleared (including background tasks)"), kScheduler);
}

void ChargingSchedulerEngine::stopSchedulerAndSkipToNext()
{
    VoltaroLogger::important(QStringLiteral("Scheduler canceled and skipping to next schedule"), kScheduler);
    // The phase and the target are captured before the resets below, since the phase decides which
    // level was the previous target.
    const QString previousPhase = phaseName(currentPhase_);
    // Passed occurrences are left out, so the event reports the time to a coming schedule, or 0
    // when there is none.
    const auto next = findNextScheduleInfo(false, std::nullopt);
    const std::int64_t timeToSchedule = next ? next->timeUntil : 0;
    const int previousTarget = currentPhase_ == Phase::chargeToTopup ? schedulerTopupLevel_ : schedulerBaseLevel_;
    const int currentSoc = host_->batteryLevel();
    const auto* record = selectedRecord();
    const std::int64_t newTarget = record ? record->chargeLimit : 80;
    AnalyticsManager::logEvent(QStringLiteral("scheduler_manual_override"),
        AnalyticsParameters {
            {QStringLiteral("previous_phase"), previousPhase},
            {QStringLiteral("current_soc"), static_cast<std::int64_t>(currentSoc)},
            {QStringLiteral("previous_target"), static_cast<std::int64_t>(previousTarget)},
            {QStringLiteral("new_target"), newTarget},
            {QStringLiteral("time_to_schedule"), timeToSchedule},
        });
    setSchedulerStoppedForcefully(true);
    schedulerActive_ = false;
    schedulerPending_ = false;
    nextTopUpLevel_ = 0;
    nextBaseLevel_ = 0;
    currentPhase_ = Phase::inactive;
    lastTopupPhaseEntryTime_.reset();
    stopMicroChargingTimer();
    // Announced only after flags, levels, phase and timers are settled, so that listeners read the
    // stopped state.
    notifySchedulerStopped();
    NotificationCenter::shared().post(
        Notifications::schedulerStatusChanged, UserInfo {{NotificationKeys::status, QStringLiteral("stopped")}});
    publishSchedulerStatus();
}

// The caller (the engine's manual limit handling) decides the charge itself afterwards.
void ChargingSchedulerEngine::cancelGracePeriodAndSchedule()
{
    // Unlike stopSchedulerAndSkipToNext(), this leaves currentPhase_ alone and announces no stop;
    // only an open micro-charging session still notifies as it ends.
    VoltaroLogger::important(QStringLiteral("cancelGracePeriodAndSchedule() called"), kScheduler);
    setSchedulerStoppedForcefully(true);
    schedulerActive_ = false;
    schedulerPending_ = false;
    nextTopUpLevel_ = 0;
    nextBaseLevel_ = 0;
    dayOfNextSchedule_ = -1;
    stopMicroChargingTimer();
}

// A binding that no longer matches what would be built now (another connection, engine, stop or
// schedule) is stale and ignored without a word.
void ChargingSchedulerEngine::resumeSchedule(const SchedulerResumeBinding& binding)
{
    const auto current = currentResumeBinding();
    if (!current || !(*current == binding))
        return;
    // The resumed notification is posted only if a forced stop was in force, while the check below
    // runs either way.
    if (schedulerStoppedForcefully()) {
        setSchedulerStoppedForcefully(false);
        NotificationCenter::shared().post(kResumed);
    }
    checkScheduler(false);
}

// Tries the top-up target, then the base level, then the device's own charge limit. An active
// scheduler with nextTopUpLevel_ at 90 gives 90, or 100 while toppingUpTo100_ is set; an inactive
// one with nextBaseLevel_ at 60 gives 60.
int ChargingSchedulerEngine::effectiveTargetLevel() const
{
    if (schedulerActive_) {
        if (toppingUpTo100_)
            return 100;
        if (nextTopUpLevel_ > 0)
            return nextTopUpLevel_;
    }
    if (nextBaseLevel_ > 0)
        return nextBaseLevel_;
    // Without a selected device the first record supplies the limit; an index outside the records
    // gives 80.
    const int index = host_->connectionServiceSelectedDevice().value_or(0);
    const auto& settings = SettingsStore::shared().settings();
    if (index < 0 || static_cast<std::size_t>(index) >= settings.size())
        return 80;
    return static_cast<int>(settings[static_cast<std::size_t>(index)].chargeLimit);
}

// The first matching test wins: 1 for no record or scheduling switched off, 4 for a forced stop, 2
// for active, 3 for pending, 0 for none of these. A forced stop thus hides an active or pending
// flag that is still set.
std::uint8_t ChargingSchedulerEngine::schedulerState() const
{
    const auto* record = selectedRecord();
    if (!record || !record->chargingSchedulerEnabled)
        return 1;
    if (schedulerStoppedForcefully())
        return 4;
    if (schedulerActive_)
        return 2;
    if (schedulerPending_)
        return 3;
    return 0;
}

} // namespace voltaro
