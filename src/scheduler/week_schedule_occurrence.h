#pragma once

#include "common/schedule_time_struct.h"
#include "platform/format/calendar.h"
#include "platform/runtime/date.h"

#include <optional>
#include <vector>

namespace voltaro {

// One occurrence of a week-schedule entry.
struct WeekScheduleOccurrence {
    int dayIndex = 0; // weekday list it comes from, Sunday = 0
    int position = 0; // position within that day's list
    Date date; // when it occurs
    ScheduleTimeStruct entry;
};

// The earliest occurrence, at `now` or later, of an active entry of `week` (seven day lists,
// Sunday first), searched from today to the same weekday a week later. Every screen that shows or
// acts on "the next schedule" asks this one function, so that they agree:
// - days are counted on the local calendar of `calendar`, never as multiples of 24 hours;
// - an entry's wall time that does not exist that day (a daylight-saving gap) occurs at the end
//   of the gap, one that happens twice at its first occurrence;
// - an occurrence exactly at `now` is still to come;
// - entries with an hour outside 0...23 or a minute outside 0...59 never occur;
// - of equal times the earlier day wins, then the earlier position in the day's list.
std::optional<WeekScheduleOccurrence> nextWeekScheduleOccurrence(
    const std::vector<std::vector<ScheduleTimeStruct>>& week, Date now, const Calendar& calendar);

} // namespace voltaro
