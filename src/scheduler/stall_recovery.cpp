/*
 * Records the system's background wake-ups and starts a top-up that was missed while the host
 * slept. Every registered task leads to one handler, which picks its branch by the task's position
 * in a fixed list, logs the wake and completes the task through a guard. Stall detection measures
 * the silence since the last check, compares schedule, clock and battery, and posts the recovery
 * to the main queue. The recovery tests for a forced stop once more before it changes the phase
 * and starts charging.
 */
#include "common/voltaro_logger.h"
#include "platform/runtime/clock.h"
#include "platform/storage/user_defaults.h"
#include "scheduler/bg_task_completion_guard.h"
#include "scheduler/charging_scheduler_engine.h"
#include "scheduler/linked_control_engine.h"
#include "scheduler/scheduler_host.h"

#include <cmath>

namespace voltaro {

namespace {

constexpr auto kScheduler = LogCategory::scheduler;

struct TaskEntry {
    QString identifier;
    int cascade = 0; // 1-4 for the cascade wakes
};

// The order is a contract: handleBackgroundTask() switches on the position in this list. Positions
// 0 and 1 are the two tasks below, 2 to 5 the cascade wakes, then app refresh, health check and
// periodic check. An entry inserted or moved needs the case labels moved with it.
std::vector<TaskEntry> taskEntries()
{
    std::vector<TaskEntry> entries {
        {QStringLiteral("org.voltaro.BGScheduler.microCharging")},
        {QStringLiteral("org.voltaro.BGScheduler.preciseStartTime")},
    };
    // Wake k lands at position k + 1, so cascadeWake1 is at 2 and cascadeWake4 at 5.
    for (int k = 1; k <= 4; ++k)
        entries.push_back({QStringLiteral("org.voltaro.BGScheduler.cascadeWake") + QString::number(k), k});
    entries.push_back({ChargingSchedulerEngine::kAppRefreshTask});
    entries.push_back({QStringLiteral("org.voltaro.BGBLEHealthCheck")});
    entries.push_back({ChargingSchedulerEngine::kPeriodicCheckTask});
    return entries;
}

} // namespace

std::vector<QString> ChargingSchedulerEngine::backgroundTaskIdentifiers()
{
    std::vector<QString> identifiers;
    for (const auto& entry : taskEntries())
        identifiers.push_back(entry.identifier);
    return identifiers;
}

// None of these runs a check or touches the dongle: the application's own wake handlers do that
// work. They only record that the system woke the application.
void ChargingSchedulerEngine::registerBackgroundTasks(BackgroundTaskScheduler& scheduler)
{
    VoltaroLogger::important(QStringLiteral("Registering background tasks for charging scheduler"), kScheduler);
    const auto entries = taskEntries();
    // A weak pointer, so that a registration does not keep the engine alive. It needs an engine
    // owned by a shared_ptr; otherwise lock() fails and each wake is completed without being
    // handled.
    std::weak_ptr<ChargingSchedulerEngine> weak = weak_from_this();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        (void)scheduler.registerForTask(entries[i].identifier, [weak, i](std::shared_ptr<BackgroundTask> task) {
            // With the engine gone there is nothing to log, but the task is still completed, as a
            // success, so that the system is not left waiting for it.
            if (auto self = weak.lock())
                self->handleBackgroundTask(i, task);
            else if (task)
                BGTaskCompletionGuard(task).complete(true);
        });
    }
}

void ChargingSchedulerEngine::handleBackgroundTask(std::size_t index, const std::shared_ptr<BackgroundTask>& task)
{
    // The list is built anew with the same contents, so the index captured at registration still
    // names the same entry.
    const auto entry = taskEntries()[index];
    const QString connected = host_->dongleLink().connected ? QStringLiteral("true") : QStringLiteral("false");
    // The guard is shared because the expiration handler may outlive this call. That handler
    // completes the task as failed, from the main queue.
    auto guard = std::make_shared<BGTaskCompletionGuard>(task);
    task->setExpirationHandler([guard] { MainQueue::post([guard] { guard->complete(false); }); });
    bool success = true;
    switch (index) {
    case 0:
        VoltaroLogger::essential(
            QStringLiteral("⏰ Background task fired: microCharging bleConnected=") + connected, LogCategory::app);
        VoltaroLogger::important(QStringLiteral("🔥 Background micro-charging task fired"), kScheduler);
        // A task of the wrong kind is logged like the others; only the result reported at the end
        // changes.
        if (task->kind() != BackgroundTaskKind::processing) {
            VoltaroLogger::error(QStringLiteral("Task is not a background processing task"), kScheduler);
            success = false;
        }
        break;
    case 1:
        VoltaroLogger::essential(
            QStringLiteral("⏰ Background task fired: preciseStartTime bleConnected=") + connected, LogCategory::app);
        VoltaroLogger::important(
            QStringLiteral("⏰ ALARM-PRECISION: Background task fired at scheduled charging start time"), kScheduler);
        break;
    // The four cascade wakes share a branch and are told apart by the entry's own number: index 3
    // logs cascadeWake2.
    case 2:
    case 3:
    case 4:
    case 5:
        VoltaroLogger::essential(
            QStringLiteral("⏰ Background task fired: cascadeWake%1 bleConnected=%2").arg(entry.cascade).arg(connected),
            LogCategory::app);
        VoltaroLogger::important(
            QStringLiteral("⏰ CASCADE WAKE %1: Background task fired").arg(entry.cascade), kScheduler);
        break;
    case 6:
        VoltaroLogger::important(QStringLiteral("🔄 APP REFRESH: Background refresh task fired"), kScheduler);
        break;
    case 7:
        VoltaroLogger::important(QStringLiteral("Background BLE health check fired"), LogCategory::ble);
        break;
    // Position 8, the periodic check. An entry appended after it would land here too unless it
    // gets a case of its own.
    default:
        VoltaroLogger::essential(
            QStringLiteral("⏰ Background task fired: periodicCheck bleConnected=") + connected, LogCategory::app);
        VoltaroLogger::important(QStringLiteral("⏰ PERIODIC CHECK: Background scheduler check fired"), kScheduler);
        if (task->kind() != BackgroundTaskKind::processing) {
            VoltaroLogger::error(QStringLiteral("Periodic check task is not a background processing task"), kScheduler);
            success = false;
        }
        break;
    }
    guard->complete(success);
}

void ChargingSchedulerEngine::handleChargingStartNotification()
{
    VoltaroLogger::important(
        QStringLiteral("⏰ ALARM-PRECISION: Received notification at scheduled charging start time"), kScheduler);
    checkScheduler(false);
    notifySchedulerTriggered();
}

// Run on every wake-up: a schedule whose time passed while the host slept, with the battery still
// short of its top-up level, gets an immediate top-up when the scheduler had been silent for more
// than half an hour.
void ChargingSchedulerEngine::detectStallAndRecover()
{
    // An engine that no longer exists counts as none. This return comes before the last check time
    // is replaced, so the silence keeps growing until a wake finds an engine.
    auto engine = controlEngine_ && controlEngine_->exists() ? controlEngine_ : nullptr;
    if (!engine) {
        VoltaroLogger::debug(QStringLiteral("Stall detection: No ControlEngine available"), kScheduler);
        return;
    }
    const int soc = host_->batteryLevel();
    const Date now = Clock::now();
    // Must be read before the new time is stored below. Read afterwards it would be close to zero,
    // and no wake would pass the half-hour test.
    const double sinceLastCheck = now.timeIntervalSince(lastCheckTime());
    std::weak_ptr<ChargingSchedulerEngine> weak = weak_from_this();
    // Stored even when no schedule turns out to be active, so the silence is measured between
    // wakes and not between schedules.
    MainQueue::post([weak, now] {
        if (weak.lock())
            UserDefaults::standard().setLazily(kLastCheckTimeKey, now);
    });
    if (schedulerState() != 0) {
        VoltaroLogger::debug(QStringLiteral("Stall detection: No active schedule"), kScheduler);
        return;
    }
    // The result may lie in the past: a negative timeUntil, in seconds, is what marks a missed
    // start.
    const auto schedule = findNextScheduleInfo(true, std::nullopt);
    if (!schedule) {
        VoltaroLogger::debug(QStringLiteral("Stall detection: No next schedule found"), kScheduler);
        return;
    }
    if (schedule->timeUntil < 0) {
        const std::int64_t late = -schedule->timeUntil;
        const int topup = static_cast<int>(schedule->schedule.topupLevel);
        // With a timeUntil of -1500, a battery at 70 and a top-up level of 90, the start is 25
        // minutes late and counts as missed. A battery already at its level logs nothing and goes
        // on to the ordinary check.
        if (late < 3600 && soc < topup) {
            VoltaroLogger::essential(
                QStringLiteral("⚠️ STALL DETECTED: %1 min late for schedule, battery %2% < target %3%")
                    .arg(late / 60)
                    .arg(soc)
                    .arg(topup),
                kScheduler);
            // The interval is capped before the cast, because converting a double beyond the range
            // of a 64-bit integer is undefined.
            VoltaroLogger::essential(QStringLiteral("⚠️ Last scheduler check was %1 minutes ago")
                                         .arg(static_cast<std::int64_t>(std::min(sinceLastCheck, 9.0e15) / 60)),
                kScheduler);
            // Exactly 1800 seconds is still left to the ordinary check.
            if (sinceLastCheck > 1800) {
                VoltaroLogger::essential(
                    QStringLiteral("🚨 EMERGENCY TOP-UP: App was deeply asleep - forcing immediate charge to target"),
                    kScheduler);
                // The closure holds what retain() returned until the recovery has run. It also
                // copies the schedule, since this function's locals are gone by then.
                auto held = engine->retain();
                MainQueue::post([weak, topup, info = *schedule, engine, held] {
                    if (auto self = weak.lock())
                        self->emergencyTopUp(topup, info, engine);
                });
            } else {
                VoltaroLogger::important(
                    QStringLiteral("⚠️ Late for schedule but not stalled long enough (<30min) - "
                                   "normal scheduler will handle"),
                    kScheduler);
            }
        } else if (late >= 3600) {
            VoltaroLogger::important(
                QStringLiteral("⏰ Schedule time passed by >%1 min - too late for emergency recovery").arg(late / 60),
                kScheduler);
        }
    }
    // Reached once a schedule was found, whether it is early, late or has just been given a
    // recovery.
    checkScheduler(false);
}

void ChargingSchedulerEngine::emergencyTopUp(
    int topup, const ScheduleInfo& schedule, std::shared_ptr<LinkedControlEngine> engine)
{
    // A forced stop may have come in between the posting and this call, and it wins.
    if (schedulerStoppedForcefully())
        return;
    // Phase and levels are all set before the notification, so that a listener does not see a new
    // phase with old levels. The charge action follows.
    schedulerActive_ = true;
    schedulerPending_ = false;
    currentPhase_ = Phase::chargeToTopup;
    schedulerTopupLevel_ = topup;
    schedulerBaseLevel_ = static_cast<int>(schedule.schedule.baseLevel);
    notifySchedulerTriggered();
    engine->executeEmergencyChargeAction();
    VoltaroLogger::essential(
        QStringLiteral("🚨 EMERGENCY TOP-UP: Activated scheduler in chargeToTopup phase to %1%").arg(topup), kScheduler);
}

} // namespace voltaro
