/*
 * Follows a one-time schedule entry from the moment it is engaged until it is deleted from the
 * week schedule. engageOneTimeOccurrence() stores the occurrence in the device's settings, and
 * completeOneTimeScheduleIfDue() later decides whether it is finished. Both build a short-lived
 * OneTimeScheduleTracker from the stored value, so SettingsStore alone carries the state between
 * calls. Changes go through modify() first and are then written together by one saveSettings().
 */
#include "common/notification_names.h"
#include "common/settings_store.h"
#include "common/voltaro_logger.h"
#include "platform/runtime/main_queue.h"
#include "scheduler/charging_scheduler_engine.h"
#include "scheduler/one_time_schedule_tracker.h"
#include "scheduler/scheduler_host.h"

namespace voltaro {

namespace {

bool isDevice(int deviceIndex)
{
    return deviceIndex >= 0 && static_cast<std::size_t>(deviceIndex) < SettingsStore::shared().settings().size();
}

} // namespace

void ChargingSchedulerEngine::clearOneTimeOccurrence(int deviceIndex)
{
    if (!isDevice(deviceIndex))
        return;
    auto& store = SettingsStore::shared();
    const auto index = static_cast<std::size_t>(deviceIndex);
    // Nothing stored means nothing to change, which spares a save.
    if (!store.settings()[index].oneTimeScheduleOccurrence)
        return;
    store.modify(index, [](SettingsStruct& s) { s.oneTimeScheduleOccurrence.reset(); });
    store.saveSettings(store.settings());
}

// The entry is matched by its content, not by its position, which the user may have changed.
std::optional<std::size_t> ChargingSchedulerEngine::findOneTimeScheduleIndex(
    const OneTimeOccurrence& occurrence, int deviceIndex) const
{
    // deviceIndex must already be in range, as it indexes the settings directly.
    const auto& record = SettingsStore::shared().settings()[static_cast<std::size_t>(deviceIndex)];
    if (record.deviceAddress != occurrence.deviceAddress)
        return std::nullopt;
    // Two absent addresses compare equal above, so the index has to tell such devices apart.
    if (!record.deviceAddress && deviceIndex != occurrence.deviceIndex)
        return std::nullopt;
    if (occurrence.dayIndex < 0 || static_cast<std::size_t>(occurrence.dayIndex) >= record.weekScheduleArray.size())
        return std::nullopt;
    const auto& entries = record.weekScheduleArray[static_cast<std::size_t>(occurrence.dayIndex)];
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& entry = entries[i];
        // An entry that was switched off or made recurring no longer matches and is thus never
        // deleted as completed. Among identical entries the first one is taken.
        if (entry.hour == occurrence.hour && entry.minute == occurrence.minute
            && entry.baseLevel == occurrence.baseLevel && entry.topupLevel == occurrence.topupLevel
            && entry.forcePDMode1 == occurrence.forcePDMode1 && entry.onlyOneTime && entry.active)
            return i;
    }
    return std::nullopt;
}

// Callers save the settings right after.
void ChargingSchedulerEngine::deleteOneTimeSchedule(const OneTimeOccurrence& occurrence, int deviceIndex)
{
    // The position is looked up immediately before the erase, so it is current. Without a match,
    // nothing is erased or announced.
    const auto task = findOneTimeScheduleIndex(occurrence, deviceIndex);
    if (!task)
        return;
    SettingsStore::shared().modify(static_cast<std::size_t>(deviceIndex), [&](SettingsStruct& s) {
        // The day index needs no check here, because a successful lookup has already tested it
        // against the array.
        auto& entries = s.weekScheduleArray[static_cast<std::size_t>(occurrence.dayIndex)];
        entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(*task));
    });
    VoltaroLogger::important(
        QStringLiteral("🗑️ One-time schedule completed and deleted - Day: %1, Task: %2 (matched by "
                       "content, device: %3)")
            .arg(occurrence.dayIndex)
            .arg(*task)
            .arg(deviceIndex),
        LogCategory::scheduler);
    // The screens and the scheduler's own settings handling hear of it after the check.
    MainQueue::post([] {
        NotificationCenter::shared().post(Notifications::settingsStateNeedsRefresh);
        NotificationCenter::shared().post(Notifications::didUpdateVoltaroSettings);
    });
}

void ChargingSchedulerEngine::completeOneTimeScheduleIfDue(Date now, int deviceIndex)
{
    if (!isDevice(deviceIndex))
        return;
    auto& store = SettingsStore::shared();
    const auto index = static_cast<std::size_t>(deviceIndex);
    const auto stored = store.settings()[index].oneTimeScheduleOccurrence;
    if (!stored)
        return;
    // If scheduling is off or the entry was edited away, the stored occurrence is merely forgotten
    // and the week schedule stays untouched.
    if (!store.settings()[index].chargingSchedulerEnabled || !findOneTimeScheduleIndex(*stored, deviceIndex)) {
        clearOneTimeOccurrence(deviceIndex);
        return;
    }
    OneTimeScheduleTracker tracker;
    // A negative grace time counts as 0, which completes the occurrence at its target time
    // whatever the level.
    tracker.completionSlack
        = static_cast<double>(std::max<std::int64_t>(0, store.settings()[index].schedulerGraceTime));
    tracker.engaged = stored;
    // The level may be unknown, in which case only the end of the slack can complete the
    // occurrence.
    const auto completed = tracker.takeCompletedIfDue(now, host_->latestBatteryLevel());
    if (!completed)
        return;
    // `completed` is a separate copy, so the stored occurrence can be cleared before the entry is
    // looked up by it. The one save below covers both changes.
    store.modify(index, [](SettingsStruct& s) { s.oneTimeScheduleOccurrence.reset(); });
    deleteOneTimeSchedule(*completed, deviceIndex);
    store.saveSettings(store.settings());
}

void ChargingSchedulerEngine::engageOneTimeOccurrence(const OneTimeOccurrence& occurrence, int deviceIndex, Date now)
{
    auto& store = SettingsStore::shared();
    const auto index = static_cast<std::size_t>(deviceIndex);
    // The slack stays 0 because engage() does not use it.
    OneTimeScheduleTracker tracker;
    tracker.engaged = store.settings()[index].oneTimeScheduleOccurrence;
    const auto completed = tracker.engage(occurrence, now);
    // When the same entry comes round again, engage() keeps the stored occurrence with its earlier
    // target date, so there is nothing to write.
    if (tracker.engaged == store.settings()[index].oneTimeScheduleOccurrence)
        return;
    store.modify(index, [&](SettingsStruct& s) { s.oneTimeScheduleOccurrence = tracker.engaged; });
    // The replaced occurrence takes its entry with it only if its time had come; an entry replaced
    // earlier stays in the week schedule.
    if (completed)
        deleteOneTimeSchedule(*completed, deviceIndex);
    store.saveSettings(store.settings());
}

} // namespace voltaro
