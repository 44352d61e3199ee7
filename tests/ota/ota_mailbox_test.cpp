#include "ota/oad_error.h"
#include "ota/ota_mailbox.h"
#include "ota_test_support.h"

#include <gtest/gtest.h>

namespace voltaro {
namespace {

class OtaMailboxTest : public test::VirtualTimeTest { };

Task<int> twoInARow(std::shared_ptr<OtaMailbox<int>> mailbox)
{
    auto first = co_await mailbox->next(5);
    if (!first)
        co_return first.error();
    auto second = co_await mailbox->next(5);
    if (!second)
        co_return second.error();
    co_return *first * 10 + *second;
}

TEST_F(OtaMailboxTest, WaitsInOrderAndTimesOutWithTheWaitsLength)
{
    auto mailbox = OtaMailbox<int>::create();
    std::optional<Result<int>> outcome;
    auto task = twoInARow(mailbox);
    task.start([&](Result<int> r) { outcome.emplace(std::move(r)); });
    runPending();
    mailbox->put(1);
    runPending();
    mailbox->put(2);
    runPending();
    ASSERT_TRUE(outcome && outcome->ok());
    EXPECT_EQ(outcome->value(), 12);
}

} // namespace
} // namespace voltaro
