// The one "next week-schedule occurrence" search that the scheduler views share, in a pinned zone.
#include "scheduler/week_schedule_occurrence.h"

#include <gtest/gtest.h>

using namespace voltaro;

namespace {

const Calendar berlin {QTimeZone("Europe/Berlin")};

Date at(int year, int month, int day, int hour, int minute)
{
    return berlin.date(QDate(year, month, day), hour, minute);
}

ScheduleTimeStruct entry(int hour, int minute, bool active = true, int topup = 90)
{
    ScheduleTimeStruct e;
    e.hour = hour;
    e.minute = minute;
    e.active = active;
    e.topupLevel = topup;
    return e;
}

using Week = std::vector<std::vector<ScheduleTimeStruct>>;

Week weekWith(int day, std::vector<ScheduleTimeStruct> entries)
{
    Week week(7);
    week[static_cast<std::size_t>(day)] = std::move(entries);
    return week;
}

TEST(WeekScheduleOccurrenceTest, FindsTheEarliestComingEntry)
{
    // Tuesday 10 March 2026 (weekday 2), 10:00 in Berlin unless a case says otherwise.
    const Date tuesday10 = at(2026, 3, 10, 10, 0);
    const struct {
        const char* name;
        Week week;
        Date now;
        std::optional<Date> expected;
        int position = 0;
    } cases[] = {
        {"later today", weekWith(2, {entry(14, 0)}), tuesday10, at(2026, 3, 10, 14, 0)},
        {"exactly now counts", weekWith(2, {entry(10, 0)}), tuesday10, tuesday10},
        {"passed today comes next week", weekWith(2, {entry(9, 59)}), tuesday10, at(2026, 3, 17, 9, 59)},
        {"inactive and impossible times are skipped",
            weekWith(3, {entry(6, 0, false), entry(24, 0), entry(7, 60), entry(8, 0)}), tuesday10,
            at(2026, 3, 11, 8, 0), 3},
        {"the earlier time wins whatever the list order", weekWith(3, {entry(8, 0), entry(7, 0)}), tuesday10,
            at(2026, 3, 11, 7, 0), 1},
        {"equal times keep the first in the list", weekWith(3, {entry(7, 0, true, 80), entry(7, 0)}), tuesday10,
            at(2026, 3, 11, 7, 0), 0},
        {"nothing active", weekWith(3, {entry(7, 0, false)}), tuesday10, std::nullopt},
        {"missing day lists are skipped", Week(2), tuesday10, std::nullopt},
        // Daylight saving starts on Sunday 29 March at 02:00: 02:30 does not exist that night.
        {"a time in the gap occurs at its end", weekWith(0, {entry(2, 30)}), at(2026, 3, 28, 12, 0),
            at(2026, 3, 29, 3, 0)},
        // It ends on Sunday 25 October at 03:00: 02:30 happens twice and counts the first time.
        {"a repeated time counts once, the first time", weekWith(0, {entry(2, 30)}), at(2026, 10, 24, 12, 0),
            Date::fromUnixSeconds(QDateTime(QDate(2026, 10, 25), QTime(0, 30), QTimeZone::utc()).toSecsSinceEpoch())},
        // Days are calendar days: across the change, 07:00 a week later is still 07:00.
        {"a week ahead across the change", weekWith(6, {entry(7, 0)}), at(2026, 3, 28, 8, 0), at(2026, 4, 4, 7, 0)},
    };
    for (const auto& c : cases) {
        const auto found = nextWeekScheduleOccurrence(c.week, c.now, berlin);
        ASSERT_EQ(found.has_value(), c.expected.has_value()) << c.name;
        if (!found)
            continue;
        EXPECT_EQ(found->date, *c.expected) << c.name;
        EXPECT_EQ(found->position, c.position) << c.name;
        EXPECT_EQ(found->dayIndex, Calendar::weekdayIndex(berlin.localDate(*c.expected))) << c.name;
    }
}

} // namespace
