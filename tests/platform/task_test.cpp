/*
 * Drives coroutine tasks on a virtual clock and checks when they finish, with what outcome, and
 * that nothing stays behind. A test creates a task, starts it with a callback that stores the
 * result, then turns the runtime by hand with runPending, advance or runNext. Small coroutines
 * carry a probe that counts freed frames, and the runtime's pending count reveals leftover timers.
 * Later tests build on the same pattern for time-outs, races, and waits for published values and
 * notifications, where the task must have had a turn before the awaited event happens.
 */
#include "platform/runtime/clock.h"
#include "platform/runtime/task.h"
#include "platform/runtime/task_ops.h"
#include "support/virtual_time.h"

#include <gtest/gtest.h>
#include <stdexcept>
#include <vector>

using namespace voltaro;

namespace {

// Counts how often the frame that holds it is freed.
struct FrameProbe {
    // Not owned; the counter must outlive every frame that points to it.
    int* frees;
    ~FrameProbe() { ++*frees; }
};

class TaskTest : public test::VirtualTimeTest {
protected:
    // Starts `task` and keeps its outcome in `outcome` when it finishes.
    template <class T> void run(Task<T>& task, std::optional<Result<T>>& outcome)
    {
        // `outcome` is captured by reference, so the tests declare it before the task and it
        // outlives the callback.
        task.start([&outcome](Result<T> result) { outcome.emplace(std::move(result)); });
    }
    double uptime() const { return Clock::uptime(); }
};

Task<int> sleepThen(double seconds, int value, int* frees = nullptr)
{
    int unused = 0;
    // A local of the coroutine, so it is destroyed once, either when the body ends or when the
    // suspended frame is destroyed. It points to `unused` when the caller does not count.
    FrameProbe probe {frees ? frees : &unused};
    // A wait that was cut short becomes the error of the whole task, and the value is never
    // returned.
    if (auto slept = co_await voltaro::sleep(seconds); !slept)
        co_return slept.error();
    co_return value;
}

TEST_F(TaskTest, SleepRunsOnTheRuntimeClock)
{
    std::optional<Result<int>> outcome;
    auto task = sleepThen(5, 42);
    run(task, outcome);
    advance(4.999);
    EXPECT_FALSE(outcome);
    advance(0.001);
    ASSERT_TRUE(outcome && outcome->ok());
    EXPECT_EQ(outcome->value(), 42);
    EXPECT_TRUE(task.isDone());
}

// Its own probe and those of its two children share one counter, so a full run counts 3. It takes
// 1 + 2 = 3 seconds and yields 20 + 22 = 42.
Task<int> parent(int* frees)
{
    FrameProbe probe {frees};
    auto first = co_await sleepThen(1, 20, frees);
    if (!first)
        co_return first.error();
    auto second = co_await sleepThen(2, 22, frees);
    if (!second)
        co_return second.error();
    co_return *first + *second;
}

Task<int> fails()
{
    co_return Error(ErrorKind::Malformed, QStringLiteral("bad"));
}
Task<int> throws()
{
    throw std::runtime_error("boom");
    // Never reached, but the co_return makes this function a coroutine. Without it the exception
    // would leave the call itself instead of becoming the task's outcome.
    co_return 0;
}
Task<void> fallsOffTheEnd()
{
    (void)co_await voltaro::sleep(0);
} // deliberately without co_return

// Each frame is freed once whatever the outcome, and an outcome callback may free the task.
TEST_F(TaskTest, AwaitedTasksCompleteInOrderAndEveryFrameIsFreedOnce)
{
    int frees = 0;
    std::optional<Result<int>> outcome;
    // Held by pointer so that the callback can destroy the task while its result is being
    // delivered.
    auto task = std::make_unique<Task<int>>(parent(&frees));
    task->start([&](Result<int> result) {
        outcome.emplace(std::move(result));
        task.reset(); // the owner lets go inside the callback
    });
    const double start = uptime();
    // Runs one piece of work at a time, with the clock moving on to each timer. It stops at the
    // outcome, so the uptime read next is the moment the task ended.
    while (!outcome && runtime().runNext()) { }
    ASSERT_TRUE(outcome && outcome->ok());
    EXPECT_EQ(outcome->value(), 42);
    EXPECT_DOUBLE_EQ(uptime() - start, 3);
    EXPECT_FALSE(task);
    EXPECT_EQ(frees, 3);

    struct Case {
        Task<int> task;
        ErrorKind kind;
        QString message;
    };
    std::vector<Case> cases;
    cases.push_back({fails(), ErrorKind::Malformed, "bad"});
    // An exception that escapes the body arrives as an ordinary error, with its text after
    // "exception: ".
    cases.push_back({throws(), ErrorKind::Failed, "exception: boom"});
    for (auto& c : cases) {
        std::optional<Result<int>> failed;
        run(c.task, failed);
        runPending();
        ASSERT_TRUE(failed);
        ASSERT_FALSE(failed->ok());
        EXPECT_EQ(failed->error().kind(), c.kind);
        EXPECT_EQ(failed->error().message(), c.message);
    }
    auto noReturn = fallsOffTheEnd();
    std::optional<Result<void>> ended;
    run(noReturn, ended);
    runPending();
    ASSERT_TRUE(ended);
    // Reaching the end of the body without a co_return is reported as a failure, even for a task
    // without a value.
    EXPECT_EQ(ended->error().kind(), ErrorKind::Failed);
}

Task<std::vector<ErrorKind>> sleepsTwice(double seconds)
{
    std::vector<ErrorKind> seen;
    for (int i = 0; i < 2; ++i) {
        auto slept = co_await voltaro::sleep(seconds);
        // A wait that runs its full time is noted as Failed, so it cannot pass for a cancelled
        // one. The loop goes on after an error in order to reach the second wait.
        seen.push_back(slept ? ErrorKind::Failed : slept.error().kind());
    }
    co_return seen;
}

// A cancellation reaches the wait under way, or the next wait when none is under way, and every
// wait after it; it is a kind of its own, and no timer is left behind.
TEST_F(TaskTest, CancellationEndsTheCurrentAndEveryLaterWait)
{
    for (bool beforeTheWait : {true, false}) {
        SCOPED_TRACE(beforeTheWait ? "cancelled before the wait" : "cancelled during the wait");
        std::optional<Result<std::vector<ErrorKind>>> outcome;
        auto task = sleepsTwice(60);
        run(task, outcome);
        if (!beforeTheWait) {
            // Gives the task its first turn, which takes it into the first sleep. In the other
            // round cancel() comes before that turn.
            runPending();
            EXPECT_EQ(runtime().pendingCount(), 1u); // the sleep's timer
        }
        const double start = uptime();
        task.cancel();
        runPending();
        // The task itself succeeds: it handled both cancelled waits and returned its list, so
        // cancelling does not override the result.
        ASSERT_TRUE(outcome && outcome->ok());
        EXPECT_EQ(outcome->value(), (std::vector<ErrorKind> {ErrorKind::Cancelled, ErrorKind::Cancelled}));
        // Neither 60 s sleep took any virtual time.
        EXPECT_EQ(uptime(), start);
        EXPECT_EQ(runtime().pendingCount(), 0u);
        EXPECT_TRUE(Error::cancelled().isCancellation());
        EXPECT_FALSE(Error(ErrorKind::TimedOut).isCancellation());
    }
}

// A task destroyed while suspended frees its frames (its own and the task it awaits), stops its
// timer, and is never resumed.
TEST_F(TaskTest, DestroyedWhileSuspended)
{
    int frees = 0;
    bool finished = false;
    {
        auto task = parent(&frees);
        task.start([&](Result<int>) { finished = true; });
        // The first child ended at 1 s and the second sleeps until 3 s, so the parent and the
        // second child are both suspended here.
        advance(1.5); // inside the second sleep
        EXPECT_EQ(frees, 1); // the first child
        EXPECT_EQ(runtime().pendingCount(), 1u);
    }
    // One frame was freed earlier; leaving the scope frees the parent and the child it awaited, 1
    // + 2 = 3.
    EXPECT_EQ(frees, 3);
    EXPECT_EQ(runtime().pendingCount(), 0u);
    // Goes well past the moment the second sleep would have ended, so a forgotten timer would show
    // by finishing the task.
    advance(10);
    EXPECT_FALSE(finished);

    // Destroyed after start() but before its first turn: the posted start does nothing.
    {
        auto task = parent(&frees);
        task.start([&](Result<int>) { finished = true; });
    }
    runPending();
    EXPECT_FALSE(finished);
}

TEST_F(TaskTest, WithTimeout)
{
    struct Case {
        double work;
        double limit;
        std::optional<ErrorKind> error;
        double endsAfter;
    };
    // The shorter of work and limit decides, so both cases end after 2 s: the first with its
    // value, the second with a time-out.
    for (const Case& c : {Case {2, 5, std::nullopt, 2}, Case {5, 2, ErrorKind::TimedOut, 2}}) {
        int frees = 0;
        std::optional<Result<int>> outcome;
        auto task = withTimeout(c.limit, sleepThen(c.work, 7, &frees));
        run(task, outcome);
        const double start = uptime();
        while (!outcome && runtime().runNext()) { }
        ASSERT_TRUE(outcome);
        EXPECT_DOUBLE_EQ(uptime() - start, c.endsAfter);
        if (c.error) {
            ASSERT_FALSE(outcome->ok());
            EXPECT_EQ(outcome->error().kind(), *c.error);
        } else {
            ASSERT_TRUE(outcome->ok());
            EXPECT_EQ(outcome->value(), 7);
        }
        EXPECT_EQ(frees, 1); // the timed-out task is destroyed, not left running
        // The loser leaves no timer, be it the limit's or the work's.
        EXPECT_EQ(runtime().pendingCount(), 0u);
    }

    // Cancelled inside a time-out: the outcome says cancelled, not timed out.
    std::optional<Result<int>> outcome;
    auto task = withTimeout(10, sleepThen(5, 1));
    run(task, outcome);
    // At 1 s both the 5 s sleep and the 10 s limit are still running.
    advance(1);
    task.cancel();
    runPending();
    ASSERT_TRUE(outcome && !outcome->ok());
    EXPECT_EQ(outcome->error().kind(), ErrorKind::Cancelled);
    EXPECT_EQ(runtime().pendingCount(), 0u);
}

TEST_F(TaskTest, FirstOfSeveral)
{
    int frees = 0;
    std::vector<Task<int>> racers;
    racers.push_back(sleepThen(3, 30, &frees));
    racers.push_back(sleepThen(1, 10, &frees));
    // Its limit of 0.5 s ends before the other racers' 1 s and 3 s.
    racers.push_back(withTimeout(0.5, sleepThen(2, 20, &frees))); // fails first
    std::optional<Result<First<int>>> outcome;
    auto task = firstOf(std::move(racers));
    run(task, outcome);
    advance(0.5);
    // The race succeeds although its winner failed: the first to finish wins, whatever its result.
    // The outer result tells how the race went, the inner one how the winner did, and the index is
    // its place in the vector.
    ASSERT_TRUE(outcome && outcome->ok());
    EXPECT_EQ((*outcome)->index, 2u);
    EXPECT_EQ((*outcome)->result.error().kind(), ErrorKind::TimedOut);
    EXPECT_EQ(frees, 3); // the others are gone at once
    EXPECT_EQ(runtime().pendingCount(), 0u);

    std::optional<Result<First<int>>> empty;
    auto none = firstOf(std::vector<Task<int>> {});
    run(none, empty);
    runPending();
    ASSERT_TRUE(empty && !empty->ok());
    // With no racers nothing could ever finish, so this is an error at once and not an endless
    // wait.
    EXPECT_EQ(empty->error().kind(), ErrorKind::InvalidArgument);
}

TEST_F(TaskTest, AwaitsAPublishedChange)
{
    Published<int> level(50);
    std::optional<Result<int>> outcome;
    auto task = nextValue<int>(level, 10, [](const int& v) { return v >= 80; });
    run(task, outcome);
    // The task starts watching only in its first turn; a change made before that would be missed.
    runPending();
    EXPECT_FALSE(outcome); // the current value does not count
    // A change the predicate rejects leaves the task waiting.
    level = 70;
    runPending();
    EXPECT_FALSE(outcome);
    level = 85;
    level = 90; // the first accepted value wins
    runPending();
    ASSERT_TRUE(outcome && outcome->ok());
    EXPECT_EQ(outcome->value(), 85);

    std::optional<Result<int>> late;
    // Without a predicate a change of any value would do, but none comes within the 10 s.
    auto timedOut = nextValue<int>(level, 10);
    run(timedOut, late);
    advance(10);
    ASSERT_TRUE(late && !late->ok());
    EXPECT_EQ(late->error().kind(), ErrorKind::TimedOut);
}

TEST_F(TaskTest, AwaitsANotificationWithATimeout)
{
    NotificationCenter center;
    std::optional<Result<Notification>> outcome;
    auto task = nextNotification(center, QStringLiteral("Ready"), 5,
        [](const Notification& n) { return n.userInfo.get<bool>("ok").value_or(false); });
    run(task, outcome);
    runPending();
    EXPECT_EQ(center.observerCount(QStringLiteral("Ready")), 1u);
    // Three posts for three outcomes: the right name with the wrong flag, the wrong name with the
    // right flag, then the one that matches both.
    center.post(QStringLiteral("Ready"), {{"ok", false}});
    center.post(QStringLiteral("Other"), {{"ok", true}});
    center.post(QStringLiteral("Ready"), {{"ok", true}});
    runPending();
    ASSERT_TRUE(outcome && outcome->ok());
    EXPECT_EQ(outcome->value().userInfo.get<bool>("ok"), true);
    // The observer goes with the finished wait; further down the same holds after a time-out.
    EXPECT_EQ(center.observerCount(QStringLiteral("Ready")), 0u);

    std::optional<Result<Notification>> late;
    auto timedOut = nextNotification(center, QStringLiteral("Ready"), 5);
    run(timedOut, late);
    advance(5);
    ASSERT_TRUE(late && !late->ok());
    EXPECT_EQ(late->error().kind(), ErrorKind::TimedOut);
    EXPECT_EQ(center.observerCount(QStringLiteral("Ready")), 0u);
}

} // namespace
