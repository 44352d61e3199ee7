/*
 * Walks the days from today in order and keeps the earliest valid start, visiting the entries in
 * tie-break order so that a strict comparison settles equal times.
 */
#include "scheduler/week_schedule_occurrence.h"

namespace voltaro {

std::optional<WeekScheduleOccurrence> nextWeekScheduleOccurrence(
    const std::vector<std::vector<ScheduleTimeStruct>>& week, Date now, const Calendar& calendar)
{
    const QDate today = calendar.localDate(now);
    if (!today.isValid())
        return std::nullopt;
    const int todayIndex = Calendar::weekdayIndex(today);
    std::optional<WeekScheduleOccurrence> best;
    // Offset 7 returns to today's weekday: with one entry, Monday 08:00, and now Monday 09:00,
    // offset 0 has passed and offset 7 finds next Monday.
    for (int offset = 0; offset <= 7; ++offset) {
        const int day = (todayIndex + offset) % 7;
        // A week with fewer than seven lists is accepted; the missing days have no entries.
        if (static_cast<std::size_t>(day) >= week.size())
            continue;
        const QDate date = today.addDays(offset);
        const auto& entries = week[static_cast<std::size_t>(day)];
        for (std::size_t position = 0; position < entries.size(); ++position) {
            const ScheduleTimeStruct& entry = entries[position];
            if (!entry.active || entry.hour < 0 || entry.hour > 23 || entry.minute < 0 || entry.minute > 59)
                continue;
            const Date when = calendar.date(date, static_cast<int>(entry.hour), static_cast<int>(entry.minute), 0);
            if (when < now || (best && !(when < best->date)))
                continue;
            best = WeekScheduleOccurrence {day, static_cast<int>(position), when, entry};
        }
    }
    return best;
}

} // namespace voltaro
