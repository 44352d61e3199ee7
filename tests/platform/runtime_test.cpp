/*
 * Drives the main queue, clocks and timers on virtual time, then checks wake-ups and teardown of
 * QtRuntime on real time. The virtual-time tests schedule work through MainQueue or Timer, move
 * the fixture's clock, and read what the callbacks left in locals captured by reference. Those
 * tests can compare times exactly. The QtRuntime tests each create their own runtime and compare
 * remaining delays with a margin, since real time passes between calls.
 */
#include "platform/runtime/clock.h"
#include "platform/runtime/main_queue.h"
#include "platform/runtime/qt_runtime.h"
#include "platform/runtime/timer.h"
#include "support/virtual_time.h"

#include <QCoreApplication>

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

using namespace voltaro;

namespace {

class RuntimeTest : public test::VirtualTimeTest { };

TEST_F(RuntimeTest, RunsDueWorkInDueOrderThenPostingOrder)
{
    std::vector<std::string> order;
    MainQueue::after(2.0, [&] { order.push_back("after2-a"); });
    MainQueue::after(1.0, [&] { order.push_back("after1"); });
    MainQueue::after(2.0, [&] { order.push_back("after2-b"); });
    MainQueue::post([&] {
        order.push_back("post1");
        MainQueue::post([&] { order.push_back("post-from-post"); });
    });
    MainQueue::post([&] { order.push_back("post2"); });
    MainQueue::after(0, [&] { order.push_back("after0"); });

    // Work posted by running work joins behind what is already due, so "post-from-post" comes
    // after "after0", yet the same runPending() still reaches it. A delay of 0 takes its place
    // among plain posts.
    runPending();
    EXPECT_EQ(order, (std::vector<std::string> {"post1", "post2", "after0", "post-from-post"}));
    // One millisecond short of 2.0, so only "after1" joins the four earlier entries. The next
    // 0.001 makes both two-second tasks due, in the order they were posted.
    advance(1.999);
    EXPECT_EQ(order.size(), 5u);
    advance(0.001);
    EXPECT_EQ(order,
        (std::vector<std::string> {"post1", "post2", "after0", "post-from-post", "after1", "after2-a", "after2-b"}));
}

TEST_F(RuntimeTest, ClockReadsTheDueTimeWhileWorkRuns)
{
    const double start = Clock::uptime();
    const Date wallStart = Clock::now();
    double seenUptime = 0;
    Date seenWall;
    MainQueue::after(1.5, [&] {
        seenUptime = Clock::uptime();
        seenWall = Clock::now();
    });
    // A single advance of 10 passes the task's due time on its way; the callback must still read
    // 1.5, or work it scheduled from there would be timed from the wrong moment.
    advance(10);
    EXPECT_DOUBLE_EQ(seenUptime - start, 1.5);
    EXPECT_DOUBLE_EQ(seenWall.timeIntervalSince(wallStart), 1.5);
    EXPECT_DOUBLE_EQ(Clock::uptime() - start, 10);
}

TEST_F(RuntimeTest, CancelledWorkNeverRunsEvenWhenDueInTheSameTurn)
{
    int runs = 0;
    WorkItem second;
    // Captured by reference because second gets its task only on the next line. Both are due at 1
    // s and this one was posted first, so it cancels a task that is already due.
    MainQueue::after(1, [&] { second.cancel(); });
    second = MainQueue::after(1, [&] { ++runs; });
    WorkItem third = MainQueue::after(3, [&] { ++runs; });
    EXPECT_TRUE(third.isPending());
    third.cancel();
    third.cancel(); // harmless twice
    advance(5);
    EXPECT_EQ(runs, 0);
    EXPECT_TRUE(second.isCancelled());
    EXPECT_FALSE(third.isPending());
    EXPECT_EQ(runtime().pendingCount(), 0u);
}

// Cancelled work is dropped lazily: piles of it (long delays cancelled over and over, as watchdogs
// do) must neither run, nor count, nor disturb the order of what is left.
TEST_F(RuntimeTest, ManyCancelledTasksLeaveTheRestInOrder)
{
    std::vector<int> ran;
    std::vector<WorkItem> items;
    for (int i = 0; i < 5000; ++i)
        items.push_back(MainQueue::after(1.0 + (i % 7) * 0.25, [&ran, i] { ran.push_back(i); }));
    std::vector<int> kept;
    for (int i = 0; i < 5000; ++i) {
        if (i % 97 == 0)
            kept.push_back(i);
        else
            items[static_cast<std::size_t>(i)].cancel();
    }
    // New work after the pile was cancelled takes reused places and still runs in its own turn.
    MainQueue::after(1.0, [&ran] { ran.push_back(-1); });
    // There are 52 multiples of 97 below 5000 (0 to 4947), so 53 tasks count with the new one.
    EXPECT_EQ(runtime().pendingCount(), kept.size() + 1);
    advance(10);
    // Builds the expected order. Delays run from 1.0 s (i % 7 == 0) to 2.5 s (i % 7 == 6), and the
    // stable sort keeps posting order within each delay. Eight kept indices (0, 679, ... 4753) are
    // due at 1.0 s like -1 but were posted before it, so -1 goes in at position 8.
    std::stable_sort(kept.begin(), kept.end(), [](int a, int b) { return a % 7 < b % 7; });
    kept.insert(kept.begin()
            + static_cast<std::ptrdiff_t>(std::count_if(kept.begin(), kept.end(), [](int i) { return i % 7 == 0; })),
        -1);
    EXPECT_EQ(ran, kept);
    EXPECT_EQ(runtime().pendingCount(), 0u);
}

TEST_F(RuntimeTest, CancelAfterRunIsANoOp)
{
    int runs = 0;
    WorkItem item = MainQueue::after(1, [&] { ++runs; });
    advance(1);
    item.cancel();
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(item.isCancelled());
}

TEST_F(RuntimeTest, RepeatingTimerKeepsItsPhaseAndStopsWhenInvalidatedFromItsBlock)
{
    std::vector<double> fires;
    const double start = Clock::uptime();
    std::weak_ptr<Timer> weak = Timer::scheduled(3.0, true, [&](Timer& timer) {
        fires.push_back(Clock::uptime() - start);
        if (fires.size() == 3)
            timer.invalidate();
    });
    ASSERT_FALSE(weak.expired()); // the runtime keeps a valid timer alive without an owner
    // Twenty seconds would hold six firings, at 3 to 18; invalidating in the third must leave just
    // three.
    advance(20);
    EXPECT_EQ(fires, (std::vector<double> {3, 6, 9}));
    runPending();
    EXPECT_TRUE(weak.expired()); // released once invalid
}

TEST_F(RuntimeTest, OneShotTimerFiresOnceAndFireRunsItEarly)
{
    int runs = 0;
    auto timer = Timer::scheduled(5.0, false, [&] { ++runs; });
    EXPECT_TRUE(timer->isValid());
    advance(5);
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(timer->isValid());

    auto early = Timer::scheduled(5.0, false, [&] { ++runs; });
    // Runs the block before fire() returns, with no advance needed. The later advance(10) passes
    // the original due time of 5 s to show that no second run is left in the queue.
    early->fire();
    EXPECT_EQ(runs, 2);
    EXPECT_FALSE(early->isValid());
    advance(10);
    EXPECT_EQ(runs, 2); // fire() consumed the one-shot
}

TEST_F(RuntimeTest, FireOnRepeatingTimerKeepsTheSchedule)
{
    int runs = 0;
    auto timer = Timer::scheduled(2.0, true, [&] { ++runs; });
    advance(1);
    timer->fire();
    EXPECT_EQ(runs, 1);
    // Reaches 2 s, the original due time. Had fire() restarted the period at 1 s, the next firing
    // would come at 3 s and runs would still be 1.
    advance(1);
    EXPECT_EQ(runs, 2);
    timer->invalidate();
    advance(10);
    EXPECT_EQ(runs, 2);
}

TEST_F(RuntimeTest, OwnerMayDropTheTimerInsideItsBlock)
{
    int runs = 0;
    std::shared_ptr<Timer> owned;
    owned = Timer::scheduled(1.0, true, [&](Timer& timer) {
        ++runs;
        timer.invalidate();
        owned.reset(); // the last outside reference goes while the block runs
    });
    advance(5);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(owned, nullptr);
}

TEST_F(RuntimeTest, SuspendMovesTheWallClockAndBoottimeButNotUptimeOrTimers)
{
    int runs = 0;
    Timer::scheduled(10.0, false, [&] { ++runs; });
    const Date wall = Clock::now();
    const double up = Clock::uptime();
    const double boot = Clock::boottime();
    // The hour asleep does not bring the ten-second timer any nearer; it still needs ten seconds
    // of uptime, after which boottime has moved by 3600 + 10.
    runtime().suspend(3600);
    EXPECT_DOUBLE_EQ(Clock::now().timeIntervalSince(wall), 3600);
    EXPECT_DOUBLE_EQ(Clock::uptime(), up);
    EXPECT_DOUBLE_EQ(Clock::boottime() - boot, 3600);
    EXPECT_EQ(runs, 0);
    advance(10);
    EXPECT_EQ(runs, 1);
    EXPECT_DOUBLE_EQ(Clock::boottime() - boot, 3610);

    // Setting the wall clock, even backwards, leaves both monotonic clocks alone.
    runtime().setNow(wall.addingTimeInterval(-86400));
    EXPECT_DOUBLE_EQ(Clock::uptime(), up + 10);
    EXPECT_DOUBLE_EQ(Clock::boottime() - boot, 3610);
}

TEST_F(RuntimeTest, RunNextJumpsToTheNextDueTask)
{
    int runs = 0;
    MainQueue::after(100, [&] { ++runs; });
    ASSERT_TRUE(runtime().nextDueIn().has_value());
    EXPECT_DOUBLE_EQ(*runtime().nextDueIn(), 100);
    // Moves the clock the 100 s by itself, without advance(), and returns true for having run a
    // task; with the queue empty the second call returns false.
    EXPECT_TRUE(runtime().runNext());
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(runtime().runNext());
}

} // namespace

// On the way out the process drops the work still waiting, and what that work holds goes then,
// even when letting it go schedules or cancels more work.
TEST(QtRuntimeTest, DiscardPendingDestroysWhatWaitingWorkHolds)
{
    QtRuntime runtime;
    int destroyed = 0;
    // With reschedule set, the destructor calls back into the runtime, so schedule() and cancel()
    // run while discardPending() is still emptying the queue.
    struct Holder {
        QtRuntime* runtime;
        int* destroyed;
        bool reschedule;
        ~Holder()
        {
            ++*destroyed;
            if (reschedule)
                runtime->cancel(runtime->schedule(1.0, [] {}));
        }
    };
    auto holdingTask = [&](bool reschedule) {
        // Shared so that copies of the closure do not add to the count: destroyed rises once per
        // task, when its last copy goes.
        auto holder = std::make_shared<Holder>(&runtime, &destroyed, reschedule);
        return [holder] {};
    };
    runtime.schedule(5.0, holdingTask(true));
    const auto cancelled = runtime.schedule(10.0, holdingTask(false));
    runtime.schedule(3600.0, holdingTask(false));
    runtime.cancel(cancelled);
    // Cancelling releases the captured holder at once; the other two go in discardPending(), which
    // makes 3.
    EXPECT_EQ(destroyed, 1);
    runtime.discardPending();
    EXPECT_EQ(destroyed, 3);
}

TEST(QtRuntimeTest, CancellingTheWorkTheTimerServesArmsItForTheRest)
{
    QtRuntime runtime;
    const auto timeout = runtime.schedule(0.08, [] {});
    runtime.schedule(3.0, [] {});
    // The 0.08 s task must set the wake-up, hence a bound just above it. Once it is cancelled the
    // 3 s task takes over, and 2.9 leaves 0.1 s for the calls in between.
    EXPECT_LT(runtime.nextWakeIn(), 0.1);
    // The reply came: no wake-up is left for the cancelled time-out.
    runtime.cancel(timeout);
    EXPECT_GT(runtime.nextWakeIn(), 2.9);
    // Cancelling later work leaves the wake-up as it is.
    const auto early = runtime.schedule(0.5, [] {});
    const auto late = runtime.schedule(60.0, [] {});
    runtime.cancel(late);
    EXPECT_LT(runtime.nextWakeIn(), 0.6);
    runtime.cancel(early);
    EXPECT_GT(runtime.nextWakeIn(), 2.9);
    runtime.discardPending();
    EXPECT_EQ(runtime.nextWakeIn(), -1);
}

TEST(QtRuntimeTest, AfterAWakeUpTheTimerServesWhatIsLeft)
{
    QtRuntime runtime;
    int ran = 0;
    runtime.schedule(0, [&] { ++ran; });
    runtime.schedule(0, [&] { ++ran; });
    runtime.schedule(3.0, [] {});
    // Each turn blocks until some event arrives, which need not be the runtime's own, so the loop
    // goes by ran and the turn limit stops it if the tasks never run.
    for (int turn = 0; ran < 2 && turn < 1000; ++turn)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    ASSERT_EQ(ran, 2);
    // Not armed for the work that has just run, which would wake once more for nothing.
    EXPECT_GT(runtime.nextWakeIn(), 2.9);
}
