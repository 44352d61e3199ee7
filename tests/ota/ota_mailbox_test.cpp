#include "ota/oad_error.h"
#include "ota/ota_mailbox.h"
#include "ota_test_support.h"

#include <gtest/gtest.h>

namespace voltaro {
namespace {

class OtaMailboxTest : public test::VirtualTimeTest {
protected:
    template <class T> std::optional<Result<T>> start(Task<T>& task, std::optional<Result<T>>& outcome)
    {
        task.start([&outcome](Result<T> r) { outcome.emplace(std::move(r)); });
        runPending();
        return outcome;
    }
};

TEST_F(OtaMailboxTest, QueuedItemsComeOutInOrderThenWaitsTimeOutWithTheirLength)
{
    auto mailbox = OtaMailbox<int>::create();
    mailbox->put(1);
    mailbox->put(2);
    for (int expected : {1, 2}) {
        auto got = test::runTask(runtime(), mailbox->next(5), 1);
        ASSERT_TRUE(got && got->ok());
        EXPECT_EQ(got->value(), expected);
    }
    auto empty = test::runTask(runtime(), mailbox->next(0.7), 2);
    ASSERT_TRUE(empty && !empty->ok());
    EXPECT_EQ(otaErrorDetail(empty->error()), QStringLiteral("no event within 700 ms"));
    auto zero = test::runTask(runtime(), mailbox->next(0), 1);
    EXPECT_EQ(otaErrorDetail(zero->error()), QStringLiteral("no event within 0 ms"));

    // An item that comes after a timed-out wait is there for the next one.
    mailbox->put(3);
    auto late = test::runTask(runtime(), mailbox->next(5), 1);
    EXPECT_EQ(late->value(), 3);
}

TEST_F(OtaMailboxTest, TheFirstCloseWinsAndQueuedItemsAreStillDelivered)
{
    auto mailbox = OtaMailbox<int>::create();
    mailbox->put(1);
    mailbox->put(2);
    mailbox->close(OadError(OadError::Case::disconnected, QStringLiteral("link lost")));
    mailbox->close(OadError(OadError::Case::disconnected, QStringLiteral("closed")));
    mailbox->put(3); // dropped
    EXPECT_EQ(test::runTask(runtime(), mailbox->next(5), 1)->value(), 1);
    EXPECT_EQ(test::runTask(runtime(), mailbox->next(5), 1)->value(), 2);
    auto closed = test::runTask(runtime(), mailbox->next(5), 1);
    ASSERT_TRUE(closed && !closed->ok());
    EXPECT_EQ(otaErrorDetail(closed->error()), QStringLiteral("link lost"));

    // A waiter is woken by the close.
    auto other = OtaMailbox<int>::create();
    std::optional<Result<int>> outcome;
    auto waiting = other->next(30);
    start(waiting, outcome);
    EXPECT_FALSE(outcome);
    other->close(OadError(OadError::Case::disconnected, QStringLiteral("closed")));
    runPending();
    ASSERT_TRUE(outcome && !outcome->ok());
    EXPECT_TRUE(OadError::is(outcome->error(), OadError::Case::disconnected));
}

TEST_F(OtaMailboxTest, CancellingAWaitEndsItAtOnceAndLeavesTheMailboxUsable)
{
    auto mailbox = OtaMailbox<int>::create();
    std::optional<Result<int>> outcome;
    auto waiting = mailbox->next(30);
    start(waiting, outcome);
    waiting.cancel();
    runPending();
    ASSERT_TRUE(outcome && !outcome->ok());
    EXPECT_TRUE(outcome->error().isCancellation());
    mailbox->put(4);
    EXPECT_EQ(test::runTask(runtime(), mailbox->next(1), 1)->value(), 4);
}

TEST_F(OtaMailboxTest, ALatchWakesEveryWaiterAndAnswersAtOnceAfterwards)
{
    auto latch = OtaLatch::create();
    std::optional<Result<bool>> a, b;
    auto first = latch->wait(10);
    auto second = latch->wait(10);
    start(first, a);
    start(second, b);
    latch->fire();
    runPending();
    EXPECT_TRUE(a && a->value());
    EXPECT_TRUE(b && b->value());
    EXPECT_TRUE(test::runTask(runtime(), latch->wait(10), 0.01)->value());
    auto never = OtaLatch::create();
    auto timedOut = test::runTask(runtime(), never->wait(2), 3);
    ASSERT_TRUE(timedOut);
    EXPECT_FALSE(timedOut->value());
}

} // namespace
} // namespace voltaro
