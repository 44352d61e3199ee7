// The model's mirror of the scheduler's status, the resume offer and the reconciliation of a manual
// limit with the week schedule.
#include "ui/control/model/control_view_model.h"

#include "common/notification_names.h"
#include "common/settings_store.h"
#include "common/voltaro_logger.h"
#include "platform/format/calendar.h"
#include "platform/runtime/clock.h"
#include "scheduler/week_schedule_occurrence.h"

namespace voltaro {

namespace {

// Mirrors the scheduler's status into published fields, words the resume offer and settles a
// manual limit with the week schedule. handleSchedulerStatusUpdate() stores the binding and
// countdown that schedulerResumeHint() and dismissSchedulerResume() read later, so both answer
// from the latest stored status. In the other direction, scheduleOverrideIfNeeded() may stop the
// scheduler and rewrite the base level of the entry that nextUpcomingSchedule() finds. Both
// directions set isSchedulerManuallyCancelled, and a later status with a pending, active or
// upcoming charge and no manual override clears it.
QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

void ControlViewModel::handleSchedulerStatusUpdate(const Notification& notification)
{
    const UserInfo& info = notification.userInfo;
    // Without this return an empty payload would fall through to the defaults and reset the
    // mirrored fields to none, zero or false.
    if (info.isEmpty())
        return;
    const auto binding = info.get<SchedulerResumeBinding>(QStringLiteral("resumeBinding"));
    const auto countdown = info.get<std::int64_t>(QStringLiteral("resumeStartCountdown"));
    const bool active = info.get<bool>(QStringLiteral("active")).value_or(false);
    const bool pending = info.get<bool>(QStringLiteral("pending")).value_or(false);
    const std::int64_t timeUntilNext = info.get<std::int64_t>(QStringLiteral("timeUntilNext")).value_or(0);
    const std::int64_t topupLevel = info.get<std::int64_t>(QStringLiteral("schedulerTopupLevel")).value_or(0);
    const std::int64_t baseLevel = info.get<std::int64_t>(QStringLiteral("schedulerBaseLevel")).value_or(0);
    // The explicit start time wins; timeUntilNext stands in only when that key gives no value.
    const std::int64_t t = info.get<std::int64_t>(QStringLiteral("timeUntilChargingStarts")).value_or(timeUntilNext);
    const bool resumable = info.get<bool>(QStringLiteral("hasResumableCharge")).value_or(false);
    const std::int64_t nextTopUp = info.get<std::int64_t>(QStringLiteral("nextTopUpLevel")).value_or(0);
    const bool manualOverride = info.get<bool>(QStringLiteral("manualOverride")).value_or(false);
    const QString phase = info.get<QString>(QStringLiteral("phase")).value_or(QString());
    const auto summary = info.get<SchedulerSummaryStatus>(QStringLiteral("summaryStatus"));
    const auto notice = info.get<SchedulerNotice>(QStringLiteral("scheduleNotice"));

    // These optional fields notify only on a real change, whereas the plain assignments below
    // notify with every status.
    schedulerResumeBinding.setIfChanged(binding);
    schedulerResumeStartCountdown.setIfChanged(countdown);
    schedulerSummaryStatus.setIfChanged(summary);
    schedulerPending = pending;
    timeUntilChargingStarts = static_cast<double>(t);
    // The override is tested first, so it wins even when the same status also reports pending or
    // active. If neither branch applies, the cancelled flag keeps its earlier value.
    if (manualOverride || phase == QStringLiteral("manualOverride")) {
        isSchedulerManuallyCancelled = true;
        isSchedulerInBaseEnforcementWindow = false;
    } else if (pending || active || t > 0) {
        isSchedulerManuallyCancelled = false;
    }
    // A positive next level takes precedence: 90 with a top-up of 80 gives 90, and 0 with 80 gives
    // 80.
    schedulerTargetLevel = nextTopUp > 0 ? nextTopUp : topupLevel;
    schedulerBaseLevel = baseLevel;
    // Turns the remaining seconds into a fixed date: 600 means ten minutes from now. Zero or less
    // clears the start time.
    schedulerStartTime
        = t > 0 ? std::optional<Date>(Clock::now().addingTimeInterval(static_cast<double>(t))) : std::nullopt;
    schedulerNotice.setIfChanged(notice);
    showSchedulerResumeSection = binding && binding->paused;
    // The scheduler is asked only when no manual cancel is in force; otherwise the window flag is
    // left as it is.
    if (!isSchedulerManuallyCancelled)
        isSchedulerInBaseEnforcementWindow = env_->inBaseEnforcementWindow();
    showResumeSchedulerButton = resumable;
}

void ControlViewModel::handleSchedulerResumed()
{
    showSchedulerResumeSection = false;
    const QString text = chargingStatusText.get();
    // Clears only a text that reports the reached target, in whatever letter case; other status
    // texts stay.
    if (!text.isEmpty() && text.toLower().contains(QLatin1String("target reached")))
        chargingStatusText = QString();
    presentToast(QStringLiteral("Scheduler resumed"));
}

QString ControlViewModel::schedulerResumeHint() const
{
    const auto& binding = schedulerResumeBinding.get();
    const std::int64_t level = currentSoC.get();
    // No hint without a binding, with a top-up level of zero or less, or with a charge level
    // outside 0 to 100.
    if (!binding || binding->topup <= 0 || level < 0 || level > 100)
        return QString();
    const auto& countdown = schedulerResumeStartCountdown.get();
    if (!countdown)
        return QStringLiteral("Resume scheduled charging");
    // The order decides the wording. With base 50, top-up 80 and a countdown present, a level of
    // 40 names the base, 80 gives the general text and 60 goes on to the timed texts.
    if (level < binding->base)
        return QStringLiteral("Resume charging to %1% (base level)").arg(binding->base);
    if (level >= binding->topup)
        return QStringLiteral("Resume scheduled charging");
    const std::int64_t s = *countdown;
    if (s == 0)
        return QStringLiteral("Resume charging to %1% now").arg(binding->topup);
    // Minutes left over after whole hours, with seconds dropped: 5400 gives 30 here and 1 hour in
    // the last text, while 1500 gives 25m.
    const std::int64_t minutes = (s % 3600) / 60;
    if (s < 3600)
        return QStringLiteral("Resume charging to %1% in %2m").arg(binding->topup).arg(minutes);
    return QStringLiteral("Resume charging to %1% in %2h %3m").arg(binding->topup).arg(s / 3600).arg(minutes);
}

void ControlViewModel::dismissSchedulerResume(const SchedulerResumeBinding& binding)
{
    // The binding must still equal the current one, so dismissing an offer that has since been
    // replaced does not hide its successor.
    if (binding.paused && schedulerResumeBinding.get() == binding)
        dismissedSchedulerResume = binding;
}

void ControlViewModel::scheduleOverrideIfNeeded(std::int64_t newLimit)
{
    const auto index = selectedIndex();
    if (!index)
        return;
    bool recheckAfterRewrite = false;
    // An absent state does not equal 0, so without a known scheduler state this block is skipped
    // and the base level may still be rewritten below.
    if (env_->schedulerState() == 0) {
        const bool active = env_->schedulerActive();
        const bool pending = env_->schedulerPending();
        const bool inWindow = env_->inBaseEnforcementWindow();
        VoltaroLogger::important(QStringLiteral("🎚️ Manual slider change to %1% - Scheduler state: active=%2, "
                                                "pending=%3, inBaseWindow=%4")
                                     .arg(newLimit)
                                     .arg(boolText(active), boolText(pending), boolText(inWindow)),
            LogCategory::ui);
        if (active || pending || inWindow) {
            VoltaroLogger::important(
                QStringLiteral("🛑 Stopping scheduler due to manual slider change"), LogCategory::ui);
            env_->stopSchedulerAndSkipToNext();
            // The flags change on a later main-queue turn, after the rest of this method has run.
            // The weak token keeps the closure from touching a model that no longer exists.
            MainQueue::post([this, alive = std::weak_ptr<int>(life_)] {
                if (alive.expired())
                    return;
                isSchedulerInBaseEnforcementWindow = false;
                isSchedulerManuallyCancelled = true;
            });
            presentToast(QStringLiteral("Scheduler stopped - manual charging enabled"));
        }
        // Set even when nothing had to be stopped: an idle scheduler should also look again once
        // its entry has changed.
        recheckAfterRewrite = true;
    }

    // A manual limit below the next schedule's top-up level becomes that schedule's base level.
    const auto next = nextUpcomingSchedule();
    if (!next)
        return;
    auto& store = SettingsStore::shared();
    const auto& week = store.settings()[*index].weekScheduleArray;
    const auto [day, position] = *next;
    // Checks both indices before use; the cast turns a negative index into a huge one, which fails
    // too.
    if (static_cast<std::size_t>(day) >= week.size() || static_cast<std::size_t>(position) >= week[day].size())
        return;
    const ScheduleTimeStruct& entry = week[day][position];
    // With base 50 and top-up 80, a limit of 60 is written as the new base, while 50 changes
    // nothing and 80 or more leaves the entry alone.
    if (newLimit == entry.baseLevel || newLimit < 0 || newLimit >= entry.topupLevel)
        return;
    store.modify(*index, [&](SettingsStruct& record) { record.weekScheduleArray[day][position].baseLevel = newLimit; });
    // Saving comes before the notification, so its observers run after the new base level has been
    // handed to the store.
    store.saveSettings(store.settings());
    NotificationCenter::shared().post(Notifications::didUpdateVoltaroSettings);
    if (recheckAfterRewrite) {
        MainQueue::after(0.5, [this, alive = std::weak_ptr<int>(life_)] {
            // The scheduler may have gone during the half second, so its presence is tested again
            // before the check.
            if (!alive.expired() && env_->hasScheduler())
                env_->checkScheduler(false);
        });
    }
}

std::optional<std::pair<int, int>> ControlViewModel::nextUpcomingSchedule() const
{
    const auto index = selectedIndex();
    if (!index)
        return std::nullopt;
    // Computed afresh from the stored week and the current time. The pair indexes
    // weekScheduleArray by day and then position, so it fits only as long as that array is not
    // rearranged.
    const auto next = nextWeekScheduleOccurrence(
        SettingsStore::shared().settings()[*index].weekScheduleArray, Clock::now(), Calendar::current());
    if (!next)
        return std::nullopt;
    return std::pair {next->dayIndex, next->position};
}

} // namespace voltaro
