/*
 * Decides when a one-time occurrence has had its turn, purely from the times and levels passed in.
 * An occurrence is released in one of two ways: engage() replaces it with another, or
 * takeCompletedIfDue() finds it finished.
 */
#include "scheduler/one_time_schedule_tracker.h"

namespace voltaro {

bool isSameOccurrence(const OneTimeOccurrence& stored, const OneTimeOccurrence& other)
{
    // With a stored address the index is ignored, so a device that moved in the list still
    // matches; without one, both sides must lack an address and share the index.
    const bool sameDevice = stored.deviceAddress ? other.deviceAddress == stored.deviceAddress
                                                 : !other.deviceAddress && other.deviceIndex == stored.deviceIndex;
    return sameDevice && stored.dayIndex == other.dayIndex && stored.hour == other.hour && stored.minute == other.minute
        && stored.baseLevel == other.baseLevel && stored.topupLevel == other.topupLevel
        && stored.forcePDMode1 == other.forcePDMode1;
}

std::optional<OneTimeOccurrence> OneTimeScheduleTracker::engage(const OneTimeOccurrence& next, Date now)
{
    if (!engaged) {
        engaged = next;
        return std::nullopt;
    }
    if (isSameOccurrence(*engaged, next))
        return std::nullopt;
    const OneTimeOccurrence previous = *engaged;
    engaged = next;
    // An occurrence replaced before its time is dropped without being returned, so the caller does
    // not treat it as completed.
    if (now >= previous.targetDate)
        return previous;
    return std::nullopt;
}

std::optional<OneTimeOccurrence> OneTimeScheduleTracker::takeCompletedIfDue(Date now, std::optional<int> batteryLevel)
{
    if (!engaged)
        return std::nullopt;
    // For a target of 07:00, a top-up level of 80 and a slack of 1800, a level of 80 at 07:10
    // completes it; a level of 75, or an unknown one, keeps it engaged until 07:30.
    const bool reached = now >= engaged->targetDate && batteryLevel && *batteryLevel >= engaged->topupLevel;
    const bool expired = now >= engaged->targetDate.addingTimeInterval(completionSlack);
    if (!reached && !expired)
        return std::nullopt;
    auto completed = engaged;
    engaged.reset();
    return completed;
}

} // namespace voltaro
