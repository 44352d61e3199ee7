/*
 * Puts the scheduler into missed-schedule situations on a virtual clock and reads the outcome from
 * the log, the phase and the engine's count of emergency actions. The wake helper sets the clock,
 * the stored last check time and the battery level, then runs the stall check directly; the
 * suspend test reaches the check through a delivered wake event instead. A recovery is only queued
 * by the check, so its effect shows after runPending. The last two tests cover background task
 * registration and launching rather than stalls.
 */
#include "platform/system/background_task_scheduler.h"
#include "scheduler_fixture.h"

using namespace voltaro;
using namespace voltaro::test::scheduler;

namespace {

// A Tuesday 07:00 schedule, base 50 %, top-up 90 %; the host wakes up after it.
class StallRecoveryTest : public SchedulerTest {
protected:
    StallRecoveryTest() { addSchedule(2, 7, 0, 50, 90); }
    // lastCheckAgo is in seconds, counted back from when. The default level of 60 lies above the
    // base of 50 and below the target of 90, so a missed top-up still has something to charge.
    void wake(Date when, double lastCheckAgo, int level = 60)
    {
        setNow(when);
        UserDefaults::standard().set(
            ChargingSchedulerEngine::kLastCheckTimeKey, when.addingTimeInterval(-lastCheckAgo));
        host->level = level;
        scheduler->detectStallAndRecover();
    }
};

TEST_F(StallRecoveryTest, DeepSleepPastTheScheduleForcesATopUp)
{
    // 07:20 is 20 minutes past the entry, and a last check 45 minutes ago is beyond the 30 minutes
    // that count as a stall.
    wake(at(2026, 6, 2, 7, 20), 45 * 60);
    EXPECT_TRUE(
        log.contains(QStringLiteral("⚠️ STALL DETECTED: 20 min late for schedule, battery 60% < target 90%")));
    EXPECT_TRUE(log.contains(QStringLiteral("⚠️ Last scheduler check was 45 minutes ago")));
    EXPECT_TRUE(log.contains(QStringLiteral("🚨 EMERGENCY TOP-UP: App was deeply asleep")));
    EXPECT_EQ(engine->emergencyActions, 0); // queued behind the check
    runPending();
    EXPECT_EQ(engine->emergencyActions, 1);
    EXPECT_TRUE(phaseIs(Phase::chargeToTopup));
    EXPECT_EQ(scheduler->schedulerTopupLevel(), 90);
    // Running the queue also moves the last check time from the 06:35 that wake stored to the
    // moment of the wake-up.
    EXPECT_EQ(scheduler->lastCheckTime(), at(2026, 6, 2, 7, 20));
}

TEST_F(StallRecoveryTest, OnlyAStalledShortfallWithinTheHourQualifies)
{
    struct Row {
        const char* name;
        Date when;
        double lastCheckAgo;
        int level;
        // How far back, in seconds, a passed schedule is still looked for.
        std::int64_t grace;
        const char* line; // nullptr: no stall line at all
    };
    // Each row breaks one condition. A check 600 s ago is under the 30 minute stall limit. 08:30
    // is 90 minutes late: a grace of 7200 s still finds the entry and logs it as too late, while
    // 3600 s does not reach back to it and logs nothing. 08:00 shows that a full hour is already
    // too late. A level of 90 leaves no shortfall.
    const std::vector<Row> rows {
        {"checked ten minutes ago", at(2026, 6, 2, 7, 20), 600, 60, 3600, "not stalled long enough (<30min)"},
        {"90 minutes late", at(2026, 6, 2, 8, 30), 7200, 60, 7200, "passed by >90 min - too late"},
        {"exactly an hour late", at(2026, 6, 2, 8, 0), 7200, 60, 7200, "passed by >60 min - too late"},
        {"beyond the default look-back", at(2026, 6, 2, 8, 30), 7200, 60, 3600, nullptr},
        {"battery at the top-up level", at(2026, 6, 2, 7, 20), 7200, 90, 3600, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Lines from an earlier row would otherwise satisfy or break the log checks of this one.
        log.clear();
        makeScheduler();
        modify([&](SettingsStruct& s) { s.schedulerGraceTime = row.grace; });
        wake(row.when, row.lastCheckAgo, row.level);
        runPending();
        EXPECT_EQ(engine->emergencyActions, 0);
        EXPECT_FALSE(log.contains(QStringLiteral("EMERGENCY")));
        if (row.line)
            EXPECT_TRUE(log.contains(QString::fromUtf8(row.line)));
        else
            EXPECT_FALSE(log.contains(QStringLiteral("STALL")) || log.contains(QStringLiteral("too late")));
        EXPECT_TRUE(log.contains(QStringLiteral("SCHEDULER DECISION LOGIC"))); // the normal check ran
    }
}

TEST_F(StallRecoveryTest, NothingWithoutAnEngineOrAnIdleScheduler)
{
    scheduler->linkControlEngine(nullptr);
    wake(at(2026, 6, 2, 7, 20), 3600);
    runPending();
    EXPECT_TRUE(log.contains(QStringLiteral("Stall detection: No ControlEngine available")));
    // Still the 06:20 that wake stored, one hour before 07:20: without an engine no check was
    // recorded either.
    EXPECT_EQ(scheduler->lastCheckTime(), at(2026, 6, 2, 6, 20));

    scheduler->linkControlEngine(engine);
    // The engine is linked again, so the forced stop is now the only thing that holds the recovery
    // back.
    scheduler->setSchedulerStoppedForcefully(true);
    wake(at(2026, 6, 2, 7, 20), 3600);
    runPending();
    EXPECT_TRUE(log.contains(QStringLiteral("Stall detection: No active schedule")));
    EXPECT_EQ(engine->emergencyActions, 0);
}

TEST_F(StallRecoveryTest, AStopBeforeTheQueuedTopUpWins)
{
    wake(at(2026, 6, 2, 7, 20), 3600);
    // The top-up is waiting in the queue here; the stop has to keep it from acting when the queue
    // runs.
    scheduler->stopSchedulerAndSkipToNext();
    runPending();
    EXPECT_EQ(engine->emergencyActions, 0);
    EXPECT_FALSE(scheduler->schedulerActive());
}

// Timers do not run while the system is suspended: the resume that logind reports runs the stall
// check, which catches the top-up missed during the night. A scheduler that was already busy when
// the host went to sleep is left to its check timer.
TEST_F(StallRecoveryTest, SuspendThroughTheTopUpTime)
{
    setNow(at(2026, 6, 1, 22, 0)); // before the base window: idle
    host->level = 60;
    scheduler->startSchedulerCheckTimer();
    advance(60);
    ASSERT_TRUE(phaseIs(Phase::inactive));
    // The clock stands at 22:01 after the minute above, so 9 h 19 min lead to 07:20.
    runtime().suspend(9 * 3600 + 19 * 60); // wakes at 07:20
    sleepWake->deliver(SystemPowerEvent::didWake);
    runPending();
    EXPECT_TRUE(log.contains(QStringLiteral("⚠️ STALL DETECTED: 20 min late")));
    EXPECT_EQ(engine->emergencyActions, 1);
    EXPECT_TRUE(phaseIs(Phase::chargeToTopup));

    makeScheduler(); // held at the base when the host went to sleep
    scheduler->startSchedulerCheckTimer();
    setNow(at(2026, 6, 2, 23, 30));
    advance(60);
    ASSERT_TRUE(phaseIs(Phase::inactive)); // next Tuesday is a week away
    // Monday evening, seven and a half hours before the next Tuesday entry, is near enough for the
    // base hold to begin.
    setNow(at(2026, 6, 8, 23, 30));
    advance(60);
    ASSERT_TRUE(phaseIs(Phase::maintainAtBase));
    runtime().suspend(7 * 3600 + 50 * 60); // wakes at 07:20
    sleepWake->deliver(SystemPowerEvent::didWake);
    EXPECT_TRUE(log.contains(QStringLiteral("Stall detection: No active schedule")));
    advance(60);
    EXPECT_TRUE(phaseIs(Phase::chargeToTopup));
    // Still the one action from the first half: this top-up came from the regular check.
    EXPECT_EQ(engine->emergencyActions, 1);
}

TEST_F(StallRecoveryTest, BackgroundTasksRegisterAndCompleteOnce)
{
    InProcessBackgroundTaskScheduler tasks;
    scheduler->registerBackgroundTasks(tasks);
    const auto ids = tasks.registeredIdentifiers();
    ASSERT_EQ(ids.size(), 9u);
    // The four cascade identifiers sit at indexes 2 to 5 of the nine, so k = 1 is read from
    // ids[2]; a change in registration order breaks this.
    for (int k = 1; k <= 4; ++k)
        EXPECT_EQ(ids[static_cast<std::size_t>(k + 1)],
            QStringLiteral("org.voltaro.BGScheduler.cascadeWake") + QString::number(k));

    auto wrong = tasks.launch(ChargingSchedulerEngine::kPeriodicCheckTask, BackgroundTaskKind::appRefresh);
    EXPECT_EQ(wrong->completion(), false);
    EXPECT_EQ(wrong->completionCalls(), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("ERROR: Periodic check task is not a background processing task")));
    auto right = tasks.launch(ChargingSchedulerEngine::kPeriodicCheckTask, BackgroundTaskKind::processing);
    EXPECT_EQ(right->completion(), true);
    // The task has already completed, so a late expiry must not complete it a second time.
    right->expire();
    runPending();
    EXPECT_EQ(right->completionCalls(), 1);
    EXPECT_FALSE(log.contains(QStringLiteral("SCHEDULER DECISION LOGIC"))); // no check from these handlers
}

TEST_F(StallRecoveryTest, BackgroundRequestsRunAtTheirBeginDateAlsoAfterASuspend)
{
    InProcessBackgroundTaskScheduler tasks;
    int launches = 0;
    tasks.registerForTask(QStringLiteral("t"), [&](std::shared_ptr<BackgroundTask> task) {
        ++launches;
        task->setTaskCompleted(true);
    });
    tasks.submit({QStringLiteral("t"), BackgroundTaskKind::processing, Clock::now().addingTimeInterval(600)});
    advance(599);
    EXPECT_EQ(launches, 0);
    advance(1);
    EXPECT_EQ(launches, 1);
    tasks.submit({QStringLiteral("t"), BackgroundTaskKind::processing, Clock::now().addingTimeInterval(3600)});
    // The suspend passes the begin date by an hour; the minute after it lets the overdue request
    // launch.
    runtime().suspend(7200);
    advance(60);
    EXPECT_EQ(launches, 2);
    EXPECT_FALSE(tasks.submit({QStringLiteral("unknown"), BackgroundTaskKind::processing, std::nullopt}));
}

} // namespace
