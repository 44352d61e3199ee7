/*
 * Works out how many seconds remain before a top-up has to begin and shifts that moment with a
 * learned offset. The offset reaches the countdown through startTopUpThreshold, which adds it to
 * the charge estimate.
 */
#include "common/analytics_manager.h"
#include "common/settings_store.h"
#include "common/voltaro_logger.h"
#include "platform/storage/user_defaults.h"
#include "scheduler/charging_scheduler_engine.h"

#include <algorithm>

namespace voltaro {

int ChargingSchedulerEngine::secondsUntilTopUpStart() const
{
    // With 7200 s to the schedule and a threshold of 5400 s the result is 1800. Zero stands for
    // several cases: no schedule, one outside the enforcement window, or a start that is already
    // due.
    const auto next = findNextScheduleInfo(false, std::nullopt);
    if (!next)
        return 0;
    const auto device = selectedIndexInt();
    const int W = baseEnforcementWindow(device.value_or(-1));
    if (next->timeUntil < 1 || next->timeUntil > W)
        return 0;
    const auto remaining = next->timeUntil - startTopUpThreshold(static_cast<int>(next->schedule.topupLevel));
    return remaining > 0 ? static_cast<int>(remaining) : 0;
}

// Positive means start the top-up earlier: a late arrival moves it up, an early one down.
void ChargingSchedulerEngine::adjustAdaptiveStartOffset(int delta)
{
    const int old = adaptiveStartOffsetSeconds_;
    // The sum stays within half an hour either way: 1700 + 300 is stored as 1800. A further
    // positive delta then changes nothing, so it is neither written nor logged.
    const int next = std::clamp(old + delta, -kMaxAdaptiveStartOffset, kMaxAdaptiveStartOffset);
    if (next == old)
        return;
    adaptiveStartOffsetSeconds_ = next;
    UserDefaults::standard().set(kAdaptiveStartOffsetKey, static_cast<std::int64_t>(next));
    VoltaroLogger::debug(
        QStringLiteral("Scheduler adaptive start offset adjusted to %1s").arg(next), LogCategory::scheduler);
    const std::int64_t timeToSchedule = timeToNextScheduleForAnalytics();
    const bool late = delta > 0;
    AnalyticsManager::logEvent(QStringLiteral("scheduler_adaptive_offset"),
        AnalyticsParameters {
            {QStringLiteral("old_offset"), static_cast<std::int64_t>(old)},
            {QStringLiteral("new_offset"), static_cast<std::int64_t>(next)},
            {QStringLiteral("reason"), late ? QStringLiteral("arrived_late") : QStringLiteral("arrived_early")},
            {QStringLiteral("time_to_schedule"), timeToSchedule},
            {QStringLiteral("arrival_delta"), late ? timeToSchedule : -timeToSchedule},
        });
}

} // namespace voltaro
