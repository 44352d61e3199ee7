#pragma once

#include "common/schedule_time_struct.h"
#include "platform/runtime/date.h"

#include <cstdint>

namespace voltaro {

// One occurrence of a week-schedule entry of the selected device, as the schedule lookup finds it.
struct ScheduleInfo {
    ScheduleTimeStruct schedule; // a copy of the entry
    int dayOffset = 0; // days from today, -1 to 7
    std::int64_t timeUntil = 0; // whole seconds from now, rounded down; negative once passed
    int dayIndex = 0; // the entry's weekday list, 0 Sunday to 6 Saturday
    int taskIndex = 0; // the entry's position in that list
    int deviceIndex = 0; // the selected device at the time of the lookup
    Date date; // that day at hour:minute:00 in the local calendar
};

} // namespace voltaro
