#pragma once

#include "common/one_time_occurrence.h"

#include <optional>

namespace voltaro {

// Whether `stored` and `other` name the same one-time entry of the same device; the target time
// is not compared, so the same entry one week later is still the same.
bool isSameOccurrence(const OneTimeOccurrence& stored, const OneTimeOccurrence& other);

// Decides, for one operation, when the engaged one-time occurrence is replaced or completed.
struct OneTimeScheduleTracker {
    double completionSlack = 0; // seconds after the target that complete it regardless of the level
    std::optional<OneTimeOccurrence> engaged;

    // Engages `next`; returns the previously engaged occurrence when that one's time has come.
    std::optional<OneTimeOccurrence> engage(const OneTimeOccurrence& next, Date now);
    // Returns and drops the engaged occurrence once its top-up level was seen at or after its
    // time, or once the slack after its time has passed.
    std::optional<OneTimeOccurrence> takeCompletedIfDue(Date now, std::optional<int> batteryLevel);
};

} // namespace voltaro
