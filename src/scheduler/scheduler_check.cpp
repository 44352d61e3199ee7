/*
 * Decides whether charging is idle, pending, held at the base level or topping up for the next
 * schedule, and reports the result. checkScheduler is the way in: it moves to the main thread,
 * tidies stored data, resets everything when the scheduler is off, and otherwise hands over to
 * runEvaluation. That method compares the seconds left until the schedule with the estimated
 * charging time and picks a phase. The outcome lives in schedulerActive_, schedulerPending_,
 * currentPhase_ and the two level fields; comparing these with their prev copies shows whether
 * listeners and analytics must hear of a change.
 */
#include "common/analytics_manager.h"
#include "common/notification_names.h"
#include "common/settings_store.h"
#include "common/voltaro_logger.h"
#include "platform/format/calendar.h"
#include "platform/runtime/clock.h"
#include "platform/storage/user_defaults.h"
#include "scheduler/charging_scheduler_engine.h"
#include "scheduler/scheduler_host.h"

#include <QCoreApplication>
#include <QThread>
#include <limits>

namespace voltaro {

namespace {

constexpr auto kScheduler = LogCategory::scheduler;

void postStatusChanged(const QString& status)
{
    NotificationCenter::shared().post(
        Notifications::schedulerStatusChanged, UserInfo {{NotificationKeys::status, status}});
}

// Pads both parts to two digits, so five past seven gives "07:05".
QString hhmm(Date date)
{
    const auto c = Calendar::current().components(date);
    return QStringLiteral("%1:%2").arg(c.hour, 2, 10, QLatin1Char('0')).arg(c.minute, 2, 10, QLatin1Char('0'));
}

// Without an application object every thread counts as the main one, so checkScheduler then runs
// in place instead of posting to the queue.
bool onMainThread()
{
    auto* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

} // namespace

// Drops leftover seconds and leaves out zero minutes once there are hours: 59 gives "0m", 3600
// gives "1h", and 5430 is 90 whole minutes, so "1h30m".
QString ChargingSchedulerEngine::durationText(int seconds)
{
    const int minutes = seconds / 60;
    if (seconds < 3600)
        return QString::number(minutes) + QLatin1Char('m');
    const int hours = minutes / 60;
    if (minutes % 60 == 0)
        return QString::number(hours) + QLatin1Char('h');
    return QString::number(hours) + QLatin1Char('h') + QString::number(minutes % 60) + QLatin1Char('m');
}

void ChargingSchedulerEngine::checkScheduler(bool forcedStart)
{
    if (!onMainThread()) {
        // The captured shared pointer keeps the engine alive until the queued call runs, so the
        // engine must be owned by a shared_ptr. A caller on another thread gets control back
        // before the check has happened and cannot rely on its result.
        MainQueue::post([self = shared_from_this(), forcedStart] { self->checkScheduler(forcedStart); });
        return;
    }
    repairFlattenedProfileIfNeeded();
    smoothProfileDurationOutliers();
    // Recorded before the early returns below, so a check counts as made even with no device
    // selected or the scheduler off.
    UserDefaults::standard().setLazily(kLastCheckTimeKey, Clock::now());

    const auto device = selectedDeviceIndex();
    if (!device)
        return;
    migrateLegacyForceStopKeys();
    fillChargeProfileDefaults(static_cast<int>(*device));

    const SettingsStruct& record = SettingsStore::shared().settings()[*device];
    // A running full charge keeps the evaluation going although the scheduler is switched off.
    if (!toppingUpTo100_ && !record.chargingSchedulerEnabled) {
        // Has to be read before the resets below, which would make it false every time.
        const bool wasRunning = schedulerActive_ || schedulerPending_ || currentPhase_ != Phase::inactive;
        schedulerActive_ = false;
        schedulerPending_ = false;
        currentPhase_ = Phase::inactive;
        schedulerBaseLevel_ = 0;
        schedulerTopupLevel_ = 0;
        clearOneTimeOccurrence(static_cast<int>(*device));
        postStatusChanged(QStringLiteral("idle"));
        // The idle status goes out on each disabled check, but these two only when something was
        // really running. The settings post reaches handleSettingsChanged, so sending it every
        // time would wake that handler for nothing.
        if (wasRunning) {
            notifySchedulerStopped();
            NotificationCenter::shared().post(Notifications::didUpdateVoltaroSettings);
        }
        // Brings the copies in line with the reset, so the first evaluation after switching back
        // on compares against an idle state with both levels at 0.
        prevSchedulerActive_ = schedulerActive_;
        prevSchedulerPending_ = schedulerPending_;
        prevPhase_ = currentPhase_;
        prevBaseLevel_ = schedulerBaseLevel_;
        prevTopupLevel_ = schedulerTopupLevel_;
        VoltaroLogger::important(QStringLiteral("Scheduler disabled – set inactive and notified listener"), kScheduler);
        publishSchedulerStatus();
        return;
    }
    runEvaluation(forcedStart, *device);
}

// Works with four values in seconds: T until the schedule (negative once it has passed), thr as
// the lead needed to reach the top-up level, W as the window for holding the base level, and G as
// the grace after the schedule. Roughly, T above W is idle, T between thr and W enforces the base,
// and T from thr down to -G tops up. A manual stop and a forced full charge are settled before
// these rules, and may return early.
void ChargingSchedulerEngine::runEvaluation(bool forcedStart, std::size_t device)
{
    auto& store = SettingsStore::shared();
    const int deviceIndex = static_cast<int>(device);
    const int W = baseEnforcementWindow(deviceIndex);

    (void)host_->batteryLevel(); // refreshes the cache when it is stale
    const Date now = Clock::now();
    completeOneTimeScheduleIfDue(now, deviceIndex);
    // The lookback lets an occurrence whose time has just passed still be found, so that a running
    // top-up can last through its grace. A negative stored grace counts as none here.
    const auto graceLookback = std::max<std::int64_t>(0, store.settings()[device].schedulerGraceTime);
    const auto info = findNextScheduleInfo(true, static_cast<double>(graceLookback));
    if (info) {
        nextTopUpLevel_ = static_cast<int>(info->schedule.topupLevel);
        nextBaseLevel_ = static_cast<int>(info->schedule.baseLevel);
        dayOfNextSchedule_ = info->dayIndex;
    }
    // With no schedule T is the largest 64-bit value. Arithmetic on T is done only in the branch
    // where info is set, so that value cannot overflow.
    const std::int64_t T = info ? info->timeUntil : std::numeric_limits<std::int64_t>::max();

    bool stopped = schedulerStoppedForcefully();
    if (stopped && !forcedStart) {
        const auto until = schedulerPauseUntil();
        // A stop without an end time and one whose end has passed are treated alike: both fall
        // through and are cleared. While the pause lasts, setting the phase to inactive also makes
        // a later top-up count as a new entry rather than a continued one.
        if (until && now < *until) {
            VoltaroLogger::debug(
                QStringLiteral("Scheduler check skipped - stopped forcefully by user (auto-clears at %1, "
                               "next schedule in %2s)")
                    .arg(until->isoString())
                    .arg(T),
                kScheduler);
            schedulerActive_ = false;
            schedulerPending_ = false;
            currentPhase_ = Phase::inactive;
            nextScheduleTimeString_ = QStringLiteral("Scheduler stopped (manual override)");
            publishSchedulerStatus();
            return;
        }
        setSchedulerStoppedForcefully(false);
        // The local copy must be cleared along with the stored flag, because start further down is
        // computed from it and would stay false for this pass.
        stopped = false;
        VoltaroLogger::important(
            QStringLiteral("✅ Auto-clearing schedulerStoppedForcefully flag - sufficiently far from schedule "
                           "(timeToNext: %1s)")
                .arg(T),
            kScheduler);
        postStatusChanged(QStringLiteral("resuming_after_manual_stop"));
    }
    // Answers a forced full charge without looking at the schedule, so it works even when none
    // exists. An unforced check during a full charge goes on to the normal rules, where the same
    // flag lifts the stop at the target.
    if (forcedStart && toppingUpTo100_) {
        nextTopUpLevel_ = 100;
        nextScheduleTimeString_ = QStringLiteral("Full charge (will not stop)");
        schedulerActive_ = true;
        notifySchedulerTriggered();
        return;
    }

    // Does not return: the status, change report and prev copies at the end still have to run, so
    // that losing the last schedule is reported as a deactivation.
    if (!info) {
        currentPhase_ = Phase::inactive;
        schedulerActive_ = false;
        schedulerPending_ = false;
        nextScheduleTimeString_ = QStringLiteral("No active schedules");
        VoltaroLogger::debug(QStringLiteral("No active schedules found"), kScheduler);
    } else {
        const SettingsStruct& record = store.settings()[device];
        // An unknown level arrives as -1, which is below any real target, so the rules below lean
        // towards charging rather than idling.
        const int soc = host_->batteryLevel();
        const int topup = nextTopUpLevel_;
        const int base = nextBaseLevel_;
        const int est = std::max(0, estimatedSecondsToCharge(soc, topup));
        const std::int64_t buffer = record.schedulerEstimationBuffer;
        const std::int64_t G = record.schedulerGraceTime;
        // The offset is learned from earlier starts and can be negative; a larger sum means an
        // earlier start. An estimate of 1800, a buffer of 600 and an offset of -60 give 2340, so T
        // = 2300 starts the top-up and T = 2400 waits. The floor of 0 keeps the start from being
        // put off beyond the schedule time.
        const std::int64_t thr = std::max<std::int64_t>(0, est + buffer + adaptiveStartOffsetSeconds_);
        schedulerBaseLevel_ = base;
        schedulerTopupLevel_ = topup;
        const SchedulerTopUpOccurrence occurrence {record.deviceAddress, info->date, info->schedule.topupLevel};
        // The phase alone is not enough: a changed device, time or top-up level makes a different
        // occurrence, which must enter the top-up afresh instead of inheriting the hold of the old
        // one.
        const bool was = currentPhase_ == Phase::chargeToTopup && activeTopupOccurrence_ == occurrence;
        const double timeInPhase
            = was && lastTopupPhaseEntryTime_ ? now.timeIntervalSince(*lastTopupPhaseEntryTime_) : 0.0;
        // Only chooses a log message further down. What keeps a top-up going is was together with
        // check2.
        const bool within = was && timeInPhase < kTopupPhaseStabilityWindow;
        if (!was)
            topupTargetReached_ = false;
        const bool check1 = T <= thr;
        // The limit is inclusive: with a grace of 300, T = -300 still counts and T = -301 ends the
        // top-up.
        const bool check2 = T >= -G;
        // Excludes check1 by definition. If thr is larger than W this is never true, and the
        // schedule goes straight from idle to the top-up with no base phase.
        const bool check3 = thr < T && T <= W;
        const bool start = check1 && check2 && !stopped;
        const bool full = toppingUpTo100_;

        VoltaroLogger::debug(QStringLiteral("🔍 SCHEDULER DECISION LOGIC:"), kScheduler);
        VoltaroLogger::debug(QStringLiteral("- currentSoC: %1%").arg(soc), kScheduler);
        VoltaroLogger::debug(QStringLiteral("- timeToNextSchedule: %1s").arg(T), kScheduler);
        VoltaroLogger::debug(
            QStringLiteral("- startTopUpThreshold: %1s (estimate %2s + buffer %3s)").arg(thr).arg(est).arg(buffer),
            kScheduler);
        VoltaroLogger::debug(QStringLiteral("- grace: %1s").arg(G), kScheduler);
        VoltaroLogger::debug(
            QStringLiteral("- schedulerStoppedForcefully: %1").arg(stopped ? "true" : "false"), kScheduler);
        VoltaroLogger::debug(QStringLiteral("- wasInTopupPhase: %1 (timeInPhase %2s, within stability window %3)")
                                 .arg(was ? "true" : "false")
                                 .arg(static_cast<std::int64_t>(timeInPhase))
                                 .arg(within ? "true" : "false"),
            kScheduler);
        VoltaroLogger::debug(QStringLiteral("- Check 1 (topup): %1").arg(check1 ? "true" : "false"), kScheduler);
        VoltaroLogger::debug(QStringLiteral("- Check 2 (not late): %1").arg(check2 ? "true" : "false"), kScheduler);
        VoltaroLogger::debug(QStringLiteral("- Check 3 (base window): %1").arg(check3 ? "true" : "false"), kScheduler);

        if (was && soc >= topup && !full) {
            // Stays set when the level later sags below the target; it is cleared when the top-up
            // phase ends or another occurrence takes over. The log and event below repeat on each
            // check at the target, while the learning does not.
            topupTargetReached_ = true;
            VoltaroLogger::important(QStringLiteral("🎯 TARGET REACHED - Battery at %1% reached topup target %2% - "
                                                    "scheduler completes after the schedule time passes")
                                         .arg(soc)
                                         .arg(topup),
                kScheduler);
            AnalyticsManager::logEvent(QStringLiteral("scheduler_target_reached"),
                AnalyticsParameters {
                    {QStringLiteral("target_level"), static_cast<std::int64_t>(topup)},
                    {QStringLiteral("current_soc"), static_cast<std::int64_t>(soc)},
                    {QStringLiteral("time_to_schedule"), T},
                    {QStringLiteral("phase"), QStringLiteral("chargeToTopup")},
                    {QStringLiteral("on_time"), T >= 0},
                });
            // Only the first arrival tells how well the start was timed: the top-up then holds the
            // target, and coming back to it after the allowed drop is the hold, not a late start.
            if (learnedOccurrence_ != occurrence) {
                learnedOccurrence_ = occurrence;
                arrivalLearned_ = false;
            }
            if (!arrivalLearned_) {
                // Set even when the arrival falls in the range that needs no correction, so that a
                // later return to the target cannot be mistaken for the first arrival.
                arrivalLearned_ = true;
                // Arriving with T = 1200 is 20 minutes early, so the offset is lowered by 60 and
                // the next start comes later. Arriving at T = -400 is too late and raises it by
                // 90. From -300 to 900 the timing is good enough to leave alone.
                if (T > 900)
                    adjustAdaptiveStartOffset(-60);
                else if (T < -300)
                    adjustAdaptiveStartOffset(90);
            }
        }

        auto activationLog = [&] {
            VoltaroLogger::important(
                QStringLiteral("✅ ACTIVATED - Charging to top-up level %1% (start threshold %2s, until schedule %3s)")
                    .arg(topup)
                    .arg(thr)
                    .arg(T),
                kScheduler);
        };
        // Settles the state when no top-up runs: pending or idle outside the base window, idle
        // above the top-up level, otherwise charging to or holding the base. Each way out clears
        // the top-up entry time, so a later top-up starts its age from zero.
        auto ruleG = [&] {
            if (!check3 || stopped) {
                schedulerActive_ = false;
                // A schedule whose time has passed is not pending, even during its grace. A stop
                // inside the window still leaves it pending: with W at 28800, T = 3600 gives true
                // and T = 30000 false.
                schedulerPending_ = 0 <= T && T <= W;
                currentPhase_ = Phase::inactive;
                VoltaroLogger::debug((schedulerPending_ ? QStringLiteral("Pending (within 8h window) – next in ")
                                                        : QStringLiteral("Idle (outside 8h window) – next in "))
                        + QString::number(T) + QLatin1Char('s'),
                    kScheduler);
                lastTopupPhaseEntryTime_.reset();
                return;
            }
            // Strictly above, so a battery exactly at the top-up level is still held. With base 60
            // and top-up 80, a level of 55 charges to the base, 60 to 80 is maintained, and 81
            // goes idle.
            if (soc > topup) {
                VoltaroLogger::important(
                    QStringLiteral("⚠️ Battery at %1% is above topup target %2% - scheduler idle "
                                   "until next schedule")
                        .arg(soc)
                        .arg(topup),
                    kScheduler);
                schedulerActive_ = false;
                schedulerPending_ = false;
                currentPhase_ = Phase::inactive;
                lastTopupPhaseEntryTime_.reset();
                return;
            }
            schedulerActive_ = true;
            schedulerPending_ = false;
            if (soc < base) {
                currentPhase_ = Phase::chargeToBase;
                VoltaroLogger::important(
                    QStringLiteral("Activated - Charging to base level %1% (inside 8h window)").arg(base), kScheduler);
                AnalyticsManager::logEvent(QStringLiteral("scheduler_activation"),
                    AnalyticsParameters {
                        {QStringLiteral("phase"), QStringLiteral("chargeToBase")},
                        {QStringLiteral("current_soc"), static_cast<std::int64_t>(soc)},
                        {QStringLiteral("base_level"), static_cast<std::int64_t>(base)},
                        {QStringLiteral("topup_level"), static_cast<std::int64_t>(topup)},
                        {QStringLiteral("time_to_schedule"), T},
                        {QStringLiteral("estimated_seconds"),
                            static_cast<std::int64_t>(std::max(0, estimatedSecondsToCharge(soc, base)))},
                        {QStringLiteral("reason"), QStringLiteral("below_base_level")},
                    });
            } else {
                currentPhase_ = Phase::maintainAtBase;
                VoltaroLogger::important(
                    QStringLiteral("Activated - Maintaining base level %1% (inside 8h window)").arg(base), kScheduler);
            }
            lastTopupPhaseEntryTime_.reset();
        };

        // A started top-up holds until its time and grace have passed (or the user stops it): ending
        // it because the battery charged faster than estimated would cut the output below the
        // target and fall back to the base, only to start the top-up again minutes later.
        if (was && check2 && stopped) {
            // The stop has to be tested before the hold below, which would otherwise keep the
            // output on against the user's wish.
            ruleG();
        } else if (was && check2) {
            schedulerActive_ = true;
            schedulerPending_ = false;
            currentPhase_ = Phase::chargeToTopup;
            // State is already settled here; these branches differ only in the message. The order
            // matters, since several can be true at once and the first match is the one logged.
            if (start)
                activationLog();
            else if (soc >= topup && !full)
                VoltaroLogger::important(QStringLiteral("🎯 HOLDING AT TARGET - Battery at %1%, enforcing %2% until "
                                                        "grace period expires (timeToNext: %3s)")
                                             .arg(soc)
                                             .arg(topup)
                                             .arg(T),
                    kScheduler);
            else if (within)
                VoltaroLogger::important(
                    QStringLiteral("🔒 STAYING IN TOP-UP (stability: %1s/300s) - timeToNext: %2s, threshold: %3s")
                        .arg(static_cast<std::int64_t>(timeInPhase))
                        .arg(T)
                        .arg(thr),
                    kScheduler);
            else
                VoltaroLogger::important(
                    QStringLiteral("↻ CONTINUING TOP-UP - Still optimal path to target (timeToNext: %1s)").arg(T),
                    kScheduler);
        } else if (!was && start && (soc < topup || full)) {
            schedulerActive_ = true;
            schedulerPending_ = false;
            currentPhase_ = Phase::chargeToTopup;
            // A late start teaches the offset once per occurrence; entering again after a manual
            // stop is the user's timing, not the estimate's.
            if (learnedOccurrence_ != occurrence) {
                learnedOccurrence_ = occurrence;
                // Makes room for the arrival lesson, so one occurrence can correct the offset at a
                // late start and again when the target is reached.
                arrivalLearned_ = false;
                // T = -150 means the top-up begins 150 seconds after the schedule time, so the
                // lead is raised by 90. This needs a grace above 120, since check2 rejects such a
                // start otherwise.
                if (T < -120)
                    adjustAdaptiveStartOffset(90);
            }
            // Set on entry only; the hold branch leaves it alone, so the age runs from the first
            // start of this occurrence.
            lastTopupPhaseEntryTime_ = now;
            activationLog();
            AnalyticsManager::logEvent(QStringLiteral("scheduler_activation"),
                AnalyticsParameters {
                    {QStringLiteral("phase"), QStringLiteral("chargeToTopup")},
                    {QStringLiteral("current_soc"), static_cast<std::int64_t>(soc)},
                    {QStringLiteral("base_level"), static_cast<std::int64_t>(base)},
                    {QStringLiteral("topup_level"), static_cast<std::int64_t>(topup)},
                    {QStringLiteral("time_to_schedule"), T},
                    {QStringLiteral("estimated_seconds"), static_cast<std::int64_t>(est)},
                    {QStringLiteral("reason"), QStringLiteral("time_threshold_reached")},
                });
        } else if (!was && start) {
            VoltaroLogger::important(
                QStringLiteral(" Battery at %1% already at/above topup target %2% - scheduler idle")
                    .arg(soc)
                    .arg(topup),
                kScheduler);
            schedulerActive_ = false;
            schedulerPending_ = false;
            currentPhase_ = Phase::inactive;
            lastTopupPhaseEntryTime_.reset();
        } else {
            // Reached while waiting for the start, when stopped, or when T has gone below -G. In
            // the last case check3 is false too, which is how a finished top-up becomes inactive.
            ruleG();
        }

        // Has to follow the branches, since they rely on the value from the previous check. The
        // occurrence stored here is what the next check compares against to recognise a top-up in
        // progress.
        if (currentPhase_ == Phase::chargeToTopup) {
            activeTopupOccurrence_ = occurrence;
        } else {
            activeTopupOccurrence_.reset();
            topupTargetReached_ = false;
        }

        // An occurrence that is still idle, for example one beyond the window, is not engaged. The
        // entry is copied field by field, along with its date and the device address, so the
        // record does not depend on info after this pass.
        if (info->schedule.onlyOneTime && (schedulerActive_ || schedulerPending_)) {
            OneTimeOccurrence oneTime;
            oneTime.deviceIndex = deviceIndex;
            oneTime.dayIndex = info->dayIndex;
            oneTime.hour = info->schedule.hour;
            oneTime.minute = info->schedule.minute;
            oneTime.baseLevel = info->schedule.baseLevel;
            oneTime.topupLevel = info->schedule.topupLevel;
            oneTime.forcePDMode1 = info->schedule.forcePDMode1;
            oneTime.targetDate = info->date;
            oneTime.deviceAddress = store.settings()[device].deviceAddress;
            engageOneTimeOccurrence(oneTime, deviceIndex, now);
        }

        // Runs on every check, so starting has to tolerate a timer that is already running and
        // stopping one that is not. Any phase other than holding the base switches the timer off.
        if (currentPhase_ == Phase::maintainAtBase && topup >= 1 && soc <= topup)
            startMicroChargingTimer();
        else
            stopMicroChargingTimer();

        if (T > thr)
            VoltaroLogger::debug(
                QStringLiteral("⏰ Next charging start in %1s (using 1-min timer)").arg(T - thr), kScheduler);

        if (nextTopUpLevel_ >= 0) {
            static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
            QString label;
            if (toppingUpTo100_) {
                label = QStringLiteral("Full charge (will not stop)");
            } else {
                // For a schedule at 07:30 with thr = 2700 this is 06:45. Once that moment has
                // passed, the present time is shown instead, so the label never gives a start in
                // the past.
                const Date startAt = std::max(info->date.addingTimeInterval(-static_cast<double>(thr)), now);
                // Index 0 is Sunday. An index outside 0 to 6 gives an empty name instead of
                // reading beyond the table.
                const QString day = dayOfNextSchedule_ >= 0 && dayOfNextSchedule_ < 7
                    ? QString::fromLatin1(kDays[dayOfNextSchedule_])
                    : QString();
                // Reads like "Mon 06:45 → 07:30 @ 80% (30m)". The time in brackets is the bare
                // charging estimate, so it can be shorter than the span shown, which also holds
                // the buffer and the learned offset.
                label = day + QLatin1Char(' ') + hhmm(startAt) + QStringLiteral(" → ") + hhmm(info->date)
                    + QStringLiteral(" @ ") + QString::number(topup) + QStringLiteral("% (") + durationText(est)
                    + QLatin1Char(')');
            }
            nextScheduleTimeString_ = label;
            NotificationCenter::shared().post(kUpdateLabel, UserInfo {{QStringLiteral("label"), label}});
        }
    }

    postStatusChanged(schedulerActive_ ? QStringLiteral("active")
            : schedulerPending_        ? QStringLiteral("pending")
                                       : QStringLiteral("idle"));
    publishSchedulerStatus();
    // Levels count as well as flags and phase, so moving the base from 60 to 70 during an active
    // schedule is reported although the phase stays the same.
    const bool changed = schedulerActive_ != prevSchedulerActive_ || schedulerPending_ != prevSchedulerPending_
        || currentPhase_ != prevPhase_ || schedulerBaseLevel_ != prevBaseLevel_
        || schedulerTopupLevel_ != prevTopupLevel_;
    if (changed) {
        const auto timeToSchedule = timeToNextScheduleForAnalytics();
        const QString reason = !schedulerActive_ ? QStringLiteral("deactivated")
            : prevPhase_ == Phase::inactive      ? QStringLiteral("activated")
                                                 : QStringLiteral("phase_transition");
        AnalyticsManager::logEvent(QStringLiteral("scheduler_phase_change"),
            AnalyticsParameters {
                {QStringLiteral("previous_phase"), phaseName(prevPhase_)},
                {QStringLiteral("phase"), phaseName(currentPhase_)},
                {QStringLiteral("current_soc"), static_cast<std::int64_t>(host_->batteryLevel())},
                {QStringLiteral("base_level"), static_cast<std::int64_t>(schedulerBaseLevel_)},
                {QStringLiteral("topup_level"), static_cast<std::int64_t>(schedulerTopupLevel_)},
                {QStringLiteral("time_to_schedule"), timeToSchedule},
                {QStringLiteral("reason"), reason},
            });
        // Going from idle to pending is no deactivation and takes the other branch. Going from
        // active to pending is one, because the output is no longer controlled by the schedule.
        if (!schedulerActive_ && (prevSchedulerActive_ || prevSchedulerPending_ || prevPhase_ != Phase::inactive)) {
            AnalyticsManager::logEvent(QStringLiteral("scheduler_deactivation"),
                AnalyticsParameters {
                    {QStringLiteral("previous_phase"), phaseName(prevPhase_)},
                    {QStringLiteral("current_soc"), static_cast<std::int64_t>(host_->batteryLevel())},
                    {QStringLiteral("target_level"),
                        static_cast<std::int64_t>(
                            prevPhase_ == Phase::chargeToTopup ? schedulerTopupLevel_ : schedulerBaseLevel_)},
                    {QStringLiteral("reason"),
                        schedulerStoppedForcefully() ? QStringLiteral("manual_override")
                                                     : QStringLiteral("schedule_complete")},
                    {QStringLiteral("time_to_schedule"), timeToSchedule},
                });
            notifySchedulerStopped();
        } else {
            notifySchedulerTriggered();
        }
    }
    // Copied before the settings post: its observers may run a nested check, which must not see
    // (and report) the same change a second time.
    prevSchedulerActive_ = schedulerActive_;
    prevSchedulerPending_ = schedulerPending_;
    prevPhase_ = currentPhase_;
    prevBaseLevel_ = schedulerBaseLevel_;
    prevTopupLevel_ = schedulerTopupLevel_;
    if (changed)
        NotificationCenter::shared().post(Notifications::didUpdateVoltaroSettings);
    // Comes last, when the state, its prev copies and the settings post are all done.
    flushPendingListenerNotifications();
}

} // namespace voltaro
