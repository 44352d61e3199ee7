/*
 * Runs a cycle of short charging sessions during the maintain-at-base phase: a start timer opens a
 * session, and an end timer closes it and arms the next start timer. The cycle shares the session
 * flag, the time of the last start and two timer slots. Each trigger checks the phase again, so a
 * timer that fires after the phase has changed stops the cycle instead of charging. Opening and
 * closing a session both call notifySchedulerTriggered(), and isMicroChargingSessionActive() is
 * how others read the state.
 */
#include "common/analytics_manager.h"
#include "common/voltaro_logger.h"
#include "platform/runtime/clock.h"
#include "scheduler/charging_scheduler_engine.h"
#include "scheduler/scheduler_host.h"

#include <cmath>

namespace voltaro {

namespace {

constexpr auto kScheduler = LogCategory::scheduler;

// Stores `next` in `slot`, invalidating what the slot held, so one timer of each kind runs at most.
void replaceTimer(std::shared_ptr<Timer>& slot, std::shared_ptr<Timer> next)
{
    if (slot)
        slot->invalidate();
    slot = std::move(next);
}

} // namespace

// While the host is held at the base level, short charging sessions keep it from sleeping
// through the top-up time.
void ChargingSchedulerEngine::startMicroChargingTimer()
{
    if (microChargingTimer_)
        return; // sessions already run (a fired start timer stays until replaced)
    VoltaroLogger::important(
        QStringLiteral(
            "⚡ Starting micro-charging system - using the background task scheduler for background reliability"),
        kScheduler);
    // With no earlier session there is no interval to wait out, so the first one starts at once.
    if (!lastMicroChargingTime_) {
        triggerMicroChargingSession();
        return;
    }
    const double elapsed = Clock::now().timeIntervalSince(*lastMicroChargingTime_);
    if (elapsed >= kMicroChargingInterval) {
        triggerMicroChargingSession();
        return;
    }
    // The callbacks hold the engine weakly, so a pending timer neither keeps it alive nor touches
    // it after its end.
    std::weak_ptr<ChargingSchedulerEngine> weak = weak_from_this();
    // Waits out the rest of the interval, but at least kMicroChargingMinimumWait when that rest is
    // shorter. The first session leaves this slot empty, so a repeated call during it can arm a
    // timer here; endMicroChargingSession() then replaces it.
    replaceTimer(microChargingTimer_,
        Timer::scheduled(std::max(kMicroChargingInterval - elapsed, kMicroChargingMinimumWait), false, [weak]() {
            if (auto self = weak.lock())
                self->triggerMicroChargingSession();
        }));
}

void ChargingSchedulerEngine::triggerMicroChargingSession()
{
    if (currentPhase_ != Phase::maintainAtBase) {
        stopMicroChargingTimer();
        return;
    }
    VoltaroLogger::important(
        QStringLiteral("⚡ Starting 30-second micro-charging session to keep the laptop awake"), kScheduler);
    microChargingSessionActive_ = true;
    const Date now = Clock::now();
    // The gap is taken before lastMicroChargingTime_ is overwritten below; afterwards it would be
    // zero. It stays empty for the first session and is then left out of the event.
    std::optional<std::int64_t> sinceLast;
    if (lastMicroChargingTime_)
        sinceLast = static_cast<std::int64_t>(now.timeIntervalSince(*lastMicroChargingTime_));
    AnalyticsParameters parameters {
        {QStringLiteral("session_type"), QStringLiteral("start")},
        {QStringLiteral("current_soc"), static_cast<std::int64_t>(host_->batteryLevel())},
        {QStringLiteral("base_level"), static_cast<std::int64_t>(schedulerBaseLevel_)},
    };
    if (sinceLast)
        parameters.emplace(QStringLiteral("time_since_last_session"), *sinceLast);
    AnalyticsManager::logEvent(QStringLiteral("scheduler_micro_charging"), parameters);
    lastMicroChargingTime_ = now;
    // The flag and the start time are both set by now, so isMicroChargingSessionActive() already
    // answers true to whoever reacts.
    notifySchedulerTriggered();
    std::weak_ptr<ChargingSchedulerEngine> weak = weak_from_this();
    replaceTimer(microChargingEndTimer_, Timer::scheduled(kMicroChargingDuration, false, [weak]() {
        if (auto self = weak.lock())
            self->endMicroChargingSession();
    }));
}

void ChargingSchedulerEngine::endMicroChargingSession()
{
    // A session that was stopped in the meantime must not arm the next one, or the cycle would go
    // on after stopMicroChargingTimer().
    if (!microChargingSessionActive_)
        return;
    VoltaroLogger::important(QStringLiteral("⚡ Ending 30-second micro-charging session"), kScheduler);
    microChargingSessionActive_ = false;
    microChargingEndTimer_.reset();
    AnalyticsManager::logEvent(QStringLiteral("scheduler_micro_charging"),
        AnalyticsParameters {
            {QStringLiteral("session_type"), QStringLiteral("end")},
            {QStringLiteral("current_soc"), static_cast<std::int64_t>(host_->batteryLevel())},
            {QStringLiteral("base_level"), static_cast<std::int64_t>(schedulerBaseLevel_)},
        });
    notifySchedulerTriggered();
    std::weak_ptr<ChargingSchedulerEngine> weak = weak_from_this();
    // Counts the interval from the end of the session, so two starts lie a session's length plus
    // the interval apart.
    replaceTimer(microChargingTimer_, Timer::scheduled(kMicroChargingInterval, false, [weak]() {
        if (auto self = weak.lock())
            self->triggerMicroChargingSession();
    }));
}

// Leaves lastMicroChargingTime_ in place, so a restart soon after still waits out the interval
// rather than opening a session at once.
void ChargingSchedulerEngine::stopMicroChargingTimer()
{
    replaceTimer(microChargingTimer_, nullptr);
    replaceTimer(microChargingEndTimer_, nullptr);
    // Notifies only if a session was open, and after the flag has dropped, so that the charge
    // decision no longer counts it.
    if (microChargingSessionActive_) {
        VoltaroLogger::important(QStringLiteral("Stopping micro-charging session due to phase change"), kScheduler);
        microChargingSessionActive_ = false;
        notifySchedulerTriggered();
    }
}

// A session counts for a minute at most, so a late end timer (a suspended process) cannot keep
// the engine charging.
bool ChargingSchedulerEngine::isMicroChargingSessionActive() const
{
    return microChargingSessionActive_ && lastMicroChargingTime_
        && Clock::now().timeIntervalSince(*lastMicroChargingTime_) <= kMicroChargingMinimumWait;
}

} // namespace voltaro
