/*
 * Checks two ways the scheduler acts on the engine: short charging sessions while the level is
 * held at the base, and the delivery of its start and stop calls. The session tests run a check
 * and then advance a simulated uptime, on which the session and its timers depend. The hand-off
 * tests call the notify methods directly, change the engine or the link and flush, then compare
 * the order of the listener's calls with the pending flags.
 */
#include "scheduler_fixture.h"

using namespace voltaro;
using namespace voltaro::test::scheduler;

namespace {

// Held at the base of a Tuesday 07:00 schedule on Monday night.
class MicroChargingTest : public SchedulerTest {
protected:
    // 23:00 is exactly 28800 s before the schedule and level 60 lies above the base of 50, so the
    // first check enters maintainAtBase.
    MicroChargingTest()
    {
        addSchedule(2, 7, 0, 50, 80);
        setNow(at(2026, 6, 1, 23, 0));
        host->level = 60;
    }
    // Seconds left until the next session. It dereferences the start timer, so call it only while
    // one is set.
    double startTimerDelay() { return scheduler->microChargingTimer()->fireUptime() - runtime().uptime(); }
};

TEST_F(MicroChargingTest, ThirtySecondsEveryHalfHourAtTheBase)
{
    scheduler->checkScheduler(false);
    ASSERT_TRUE(phaseIs(Phase::maintainAtBase));
    EXPECT_TRUE(scheduler->isMicroChargingSessionActive());
    EXPECT_TRUE(log.contains(QStringLiteral("⚡ Starting micro-charging system")));
    auto starts = analytics->named("scheduler_micro_charging");
    ASSERT_EQ(starts.size(), 1u);
    // The first session has no predecessor, so the key is left out rather than sent as 0.
    EXPECT_FALSE(starts[0].count(QStringLiteral("time_since_last_session")));
    EXPECT_EQ(param<std::int64_t>(starts[0], "base_level"), 50);

    // A check during the first session leaves one start timer after the session's end.
    advance(10);
    scheduler->checkScheduler(false);
    advance(20);
    EXPECT_FALSE(scheduler->isMicroChargingSessionActive());
    EXPECT_DOUBLE_EQ(startTimerDelay(), 1800);
    listener->calls.clear();
    advance(1800);
    EXPECT_TRUE(scheduler->isMicroChargingSessionActive());
    EXPECT_EQ(listener->calls, QStringList {"triggered"});
    const auto second = analytics->named("scheduler_micro_charging").back();
    // Counted from start to start: 30 s of session plus 1800 s of pause.
    EXPECT_EQ(param<std::int64_t>(second, "time_since_last_session"), 1830);
    EXPECT_EQ(param<QString>(second, "session_type"), QStringLiteral("start"));
}

TEST_F(MicroChargingTest, ASessionCountsForAMinuteAtMost)
{
    scheduler->checkScheduler(false);
    // The end timer is due at 30 s but is held up, so it is the session's age, 61 s, that makes it
    // inactive.
    runtime().suspend(61); // the end timer cannot fire while suspended
    EXPECT_FALSE(scheduler->isMicroChargingSessionActive());
}

// Clearing the state does not forget the last session. A new check waits for what is left of 1800
// s, but at least 60: a gap of 600 leaves 1200, and a gap of 1770 leaves 30, which becomes 60.
TEST_F(MicroChargingTest, RestartWaitsForTheRestOfTheInterval)
{
    for (double gap : {600.0, 1770.0}) {
        SCOPED_TRACE(gap);
        makeScheduler();
        scheduler->checkScheduler(false);
        scheduler->clearSchedulerState(); // a session running: ends at once
        EXPECT_FALSE(scheduler->isMicroChargingSessionActive());
        advance(gap);
        scheduler->checkScheduler(false);
        ASSERT_TRUE(scheduler->microChargingTimer());
        EXPECT_DOUBLE_EQ(startTimerDelay(), std::max(1800 - gap, 60.0));
        EXPECT_FALSE(scheduler->isMicroChargingSessionActive());
        advance(startTimerDelay());
        EXPECT_TRUE(scheduler->isMicroChargingSessionActive());
    }
}

TEST_F(MicroChargingTest, PhaseChangeEndsTheSessionAndTellsTheEngine)
{
    scheduler->checkScheduler(false);
    listener->calls.clear();
    // Level 40 is under the base of 50, so steady charging is needed. The session and both its
    // timers must go, or a late one could interfere with the new phase.
    host->level = 40; // below the base now
    scheduler->checkScheduler(false);
    EXPECT_TRUE(phaseIs(Phase::chargeToBase));
    EXPECT_FALSE(scheduler->isMicroChargingSessionActive());
    EXPECT_FALSE(scheduler->microChargingTimer());
    EXPECT_FALSE(scheduler->microChargingEndTimer());
    EXPECT_TRUE(log.contains(QStringLiteral("Stopping micro-charging session due to phase change")));
    EXPECT_TRUE(listener->calls.contains(QStringLiteral("triggered")));
}

using HandOffTest = SchedulerTest;

TEST_F(HandOffTest, ActivationsWaitForARunningEngineOnAConnectedDongle)
{
    host->link.connected = false;
    // Three activations are kept as one pending flag, so a single call is delivered later.
    for (int i = 0; i < 3; ++i)
        scheduler->notifySchedulerTriggered();
    EXPECT_TRUE(listener->calls.isEmpty());
    EXPECT_TRUE(scheduler->pendingActivationNotification());
    scheduler->notifySchedulerStopped(); // a stop does not wait for the dongle
    EXPECT_EQ(listener->calls, QStringList {"stopped"});
    host->link.connected = true;
    scheduler->flushPendingListenerNotifications();
    // The second flush must add nothing, as the first has used up the flag.
    scheduler->flushPendingListenerNotifications();
    EXPECT_EQ(listener->calls, (QStringList {"stopped", "triggered"}));
}

// The activation is requested before the stop, but the stop is delivered first. In the requested
// order the engine would end up stopped.
TEST_F(HandOffTest, QueuedStopGoesFirstOnceTheEngineRuns)
{
    scheduler->linkControlEngine(nullptr);
    scheduler->notifySchedulerTriggered();
    scheduler->notifySchedulerStopped();
    engine->running = false;
    scheduler->linkControlEngine(engine);
    scheduler->flushPendingListenerNotifications(); // created, not running yet
    EXPECT_TRUE(listener->calls.isEmpty());
    engine->running = true;
    scheduler->flushPendingListenerNotifications();
    EXPECT_EQ(listener->calls, (QStringList {"stopped", "triggered"}));
    EXPECT_FALSE(scheduler->pendingActivationNotification());
    EXPECT_FALSE(scheduler->pendingStopNotification());
}

TEST_F(HandOffTest, AGoneEngineTakesNothing)
{
    engine->alive = false;
    // The call cannot be delivered to an engine that is gone, so the stop stays pending instead of
    // being lost.
    scheduler->notifySchedulerStopped();
    EXPECT_TRUE(listener->calls.isEmpty());
    EXPECT_TRUE(scheduler->pendingStopNotification());
}

} // namespace
