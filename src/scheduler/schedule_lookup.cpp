/*
 * Works out which entry of the selected device's week schedule governs now or comes next, from the
 * clock and the settings at each call. One scan does the search; the other lookups choose how far
 * back it may reach and pass its result on, whole or as a date. timeUntil is signed, negative for
 * an occurrence that has passed, and remainingGraceSeconds() builds on that sign.
 */
#include "common/settings_store.h"
#include "platform/format/calendar.h"
#include "platform/runtime/clock.h"
#include "scheduler/charging_scheduler_engine.h"
#include "scheduler/scheduler_host.h"

#include <cmath>

namespace voltaro {

// Scans the selected device's week schedule from yesterday (when passed occurrences count) to the
// same weekday next week. `best` is the earliest admitted occurrence, `coming` the earliest one not
// yet passed; equal times keep the first found.
std::optional<ScheduleInfo> ChargingSchedulerEngine::findNextScheduleInfo(
    bool allowRecentPast, std::optional<double> lookbackSeconds) const
{
    const auto device = selectedDeviceIndex();
    if (!device)
        return std::nullopt;
    const SettingsStruct& record = SettingsStore::shared().settings()[*device];
    const Calendar calendar = Calendar::current();
    const Date now = Clock::now();
    const int today = calendar.weekday(now);
    const QDate todayDate = calendar.localDate(now);

    // Without a given lookback the reach is at least an hour: a grace time of 1800 gives 3600, one
    // of 7200 gives 7200. A given NaN or negative value becomes 0.
    double lookback = 0;
    if (lookbackSeconds)
        lookback = std::isnan(*lookbackSeconds) ? 0 : std::max(0.0, *lookbackSeconds);
    else
        lookback = std::max<double>(3600, static_cast<double>(record.schedulerGraceTime));

    std::optional<ScheduleInfo> best;
    std::optional<ScheduleInfo> coming;
    // Day 7 is needed for a weekly entry whose time has already passed today, and day -1 for one
    // from late yesterday that is looked up after midnight.
    for (int d = allowRecentPast ? -1 : 0; d <= 7; ++d) {
        // Adding 7 keeps the remainder from going negative: weekday 0 with d = -1 gives 6.
        const int weekday = (today + d + 7) % 7;
        if (static_cast<std::size_t>(weekday) >= record.weekScheduleArray.size())
            continue;
        const QDate day = todayDate.addDays(d);
        if (!day.isValid())
            continue;
        const auto& entries = record.weekScheduleArray[static_cast<std::size_t>(weekday)];
        for (std::size_t task = 0; task < entries.size(); ++task) {
            const ScheduleTimeStruct& entry = entries[task];
            if (!entry.active)
                continue;
            if (entry.hour < 0 || entry.hour > 23 || entry.minute < 0 || entry.minute > 59)
                continue;
            const Date occurrence = calendar.date(day, static_cast<int>(entry.hour), static_cast<int>(entry.minute), 0);
            const double t = occurrence.timeIntervalSince(now);
            // The lookback limit is exclusive, so with 3600 an entry exactly 3600 seconds old is
            // left out. Without allowRecentPast only times from now on pass.
            if (!(t >= 0 || (allowRecentPast && t > -lookback)))
                continue;
            // Rounding down keeps a passed occurrence negative: 0.4 seconds ago becomes -1, where
            // truncation would give 0 and make it look as if it were still to come.
            ScheduleInfo info {entry, d, static_cast<std::int64_t>(std::floor(t)), weekday, static_cast<int>(task),
                static_cast<int>(*device), occurrence};
            // The smallest value is the longest ago, so of two passed occurrences within the
            // lookback the older one is kept.
            if (!best || best->timeUntil > info.timeUntil)
                best = info;
            if (info.timeUntil >= 0 && (!coming || coming->timeUntil > info.timeUntil))
                coming = info;
        }
    }

    if (!allowRecentPast)
        return best;
    if (!best)
        return std::nullopt;
    // From here on `best` has passed and `coming` lies ahead, and the choice is between the two.
    if (best->timeUntil >= 0 || !coming)
        return best;
    // A passed occurrence still governs unless the coming one's top-up has to start now.
    if (host_->batteryLevel() >= coming->schedule.topupLevel)
        return best;
    // With a threshold of 5400, a schedule 3600 seconds away takes over, while one 7200 seconds
    // away leaves the passed one in charge.
    if (startTopUpThreshold(static_cast<int>(coming->schedule.topupLevel)) >= coming->timeUntil)
        return coming;
    return best;
}

std::optional<ScheduleInfo> ChargingSchedulerEngine::findNextScheduleInfo(
    bool allowRecentPast, double lookbackSeconds, bool useGraceLookback) const
{
    // useGraceLookback overrides lookbackSeconds. Otherwise NaN stands for no value and selects
    // the default of at least an hour, whereas NaN given directly to the other overload means 0.
    std::optional<double> lookback = lookbackSeconds;
    if (useGraceLookback) {
        const auto* record = selectedRecord();
        lookback = record ? std::max<double>(0, static_cast<double>(record->schedulerGraceTime)) : 0.0;
    } else if (std::isnan(lookbackSeconds)) {
        lookback = std::nullopt;
    }
    return findNextScheduleInfo(allowRecentPast, lookback);
}

std::optional<Date> ChargingSchedulerEngine::findNextSchedule(
    bool allowRecentPast, double lookbackSeconds, bool useGraceLookback) const
{
    const auto info = findNextScheduleInfo(allowRecentPast, lookbackSeconds, useGraceLookback);
    if (!info)
        return std::nullopt;
    return info->date;
}

std::optional<ScheduleInfo> ChargingSchedulerEngine::currentScheduleInfo() const
{
    const auto* record = selectedRecord();
    if (!record)
        return std::nullopt;
    // Passing the grace time explicitly avoids the one-hour minimum, so a passed schedule stops
    // being current once its grace time is over.
    return findNextScheduleInfo(true, std::max<double>(0, static_cast<double>(record->schedulerGraceTime)));
}

int ChargingSchedulerEngine::remainingGraceSeconds() const
{
    const auto current = currentScheduleInfo();
    if (!current || current->timeUntil >= 0)
        return 0;
    const auto* record = selectedRecord();
    const std::int64_t grace = record ? std::max<std::int64_t>(0, record->schedulerGraceTime) : 0;
    // For a schedule that passed 600 seconds ago, timeUntil is -600, and a grace time of 1800
    // leaves 1200. A coming schedule has already returned 0 above.
    return static_cast<int>(std::max<std::int64_t>(0, current->timeUntil + grace));
}

} // namespace voltaro
