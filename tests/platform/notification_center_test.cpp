#include "platform/runtime/notification_center.h"
#include "platform/runtime/published.h"
#include "support/virtual_time.h"

#include <QDateTime>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

using namespace voltaro;

namespace {

class NotificationCenterTest : public test::VirtualTimeTest {
protected:
    NotificationCenter& center = NotificationCenter::shared();
    std::vector<std::string> calls;
};

TEST_F(NotificationCenterTest, DeliversInRegistrationOrderToMatchingNamesOnly)
{
    auto a = center.addObserver("ping", [&](const Notification&) { calls.push_back("a"); });
    auto other = center.addObserver("pong", [&](const Notification&) { calls.push_back("other"); });
    auto b = center.addObserver("ping", [&](const Notification&) { calls.push_back("b"); });
    auto all = center.addObserver("", [&](const Notification& n) { calls.push_back("all:" + n.name.toStdString()); });
    center.post("ping");
    EXPECT_EQ(calls, (std::vector<std::string> {"a", "b", "all:ping"}));
}

TEST_F(NotificationCenterTest, ObserverRemovingItselfOrAnotherDuringAPost)
{
    ObserverToken first, second, third;
    first = center.addObserver("n", [&](const Notification&) {
        calls.push_back("first");
        first.reset(); // itself
        third.reset(); // a later one: must not be called in this post
    });
    second = center.addObserver("n", [&](const Notification&) { calls.push_back("second"); });
    third = center.addObserver("n", [&](const Notification&) { calls.push_back("third"); });
    center.post("n");
    center.post("n");
    EXPECT_EQ(calls, (std::vector<std::string> {"first", "second", "second"}));
    EXPECT_EQ(center.observerCount("n"), 1u);
}

TEST_F(NotificationCenterTest, OwnerDestroyedDuringAPostIsNotCalledAgain)
{
    struct Owner {
        std::vector<std::string>* log;
        ObserverToken token;
    };
    auto owner = std::make_unique<Owner>();
    owner->log = &calls;
    auto killer = center.addObserver("n", [&](const Notification&) {
        calls.push_back("killer");
        owner.reset(); // destroys the token of the next observer
    });
    owner->token = center.addObserver("n", [log = owner->log](const Notification&) { log->push_back("owner"); });
    center.post("n");
    EXPECT_EQ(calls, (std::vector<std::string> {"killer"}));
}

TEST_F(NotificationCenterTest, ObserverAddedDuringAPostSeesOnlyTheNextOne)
{
    ObserverToken late;
    auto adder = center.addObserver("n", [&](const Notification&) {
        if (!late.isActive())
            late = center.addObserver("n", [&](const Notification&) { calls.push_back("late"); });
        calls.push_back("adder");
    });
    center.post("n");
    EXPECT_EQ(calls, (std::vector<std::string> {"adder"}));
    center.post("n");
    EXPECT_EQ(calls, (std::vector<std::string> {"adder", "adder", "late"}));
}

TEST_F(NotificationCenterTest, QueuedDeliveryRunsOnTheNextTurnUnlessRemoved)
{
    auto queued = center.addObserver(
        "n", [&](const Notification& n) { calls.push_back("queued:" + std::to_string(*n.userInfo.get<int>("v"))); },
        NotificationCenter::Delivery::Queued);
    center.post("n", {{"v", 1}});
    EXPECT_TRUE(calls.empty());
    runPending();
    EXPECT_EQ(calls, (std::vector<std::string> {"queued:1"}));
    center.post("n", {{"v", 2}});
    queued.reset();
    runPending();
    EXPECT_EQ(calls.size(), 1u);
}

TEST_F(NotificationCenterTest, TokenOutlivingTheCenterIsHarmless)
{
    ObserverToken token;
    {
        NotificationCenter local;
        token = local.addObserver("n", [](const Notification&) {});
    }
    token.reset();
    SUCCEED();
}

TEST(UserInfoTest, GettersAreStrictAboutTheStoredType)
{
    UserInfo info {{"flag", true}, {"count", 3}, {"level", 0.8}, {"name", "dongle"}, {"big", std::int64_t {1} << 40}};
    EXPECT_EQ(info.get<bool>("flag"), true);
    EXPECT_FALSE(info.get<int>("flag").has_value()); // a bool is not an integer
    EXPECT_FALSE(info.get<bool>("count").has_value()); // an integer is not a bool
    EXPECT_EQ(info.get<int>("count"), 3);
    EXPECT_EQ(info.get<std::int64_t>("count"), 3);
    EXPECT_FALSE(info.get<double>("count").has_value()); // no silent int -> double
    EXPECT_FALSE(info.get<int>("level").has_value());
    EXPECT_DOUBLE_EQ(*info.get<double>("level"), 0.8);
    EXPECT_EQ(info.get<QString>("name"), QString("dongle"));
    EXPECT_FALSE(info.get<int>("big").has_value()); // does not fit
    EXPECT_EQ(info.get<std::int64_t>("big"), std::int64_t {1} << 40);
    EXPECT_FALSE(info.get<bool>("missing").has_value());

    info.set("when", QDateTime());
    EXPECT_TRUE(info.get<QDateTime>("when").has_value());
    EXPECT_FALSE(info.get<QString>("when").has_value());
}

TEST(PublishedTest, ReplaysTheCurrentValueAndNotifiesEveryAssignment)
{
    Published<int> level(40);
    std::vector<int> seen;
    auto sub = level.subscribe([&](const int& v) { seen.push_back(v); });
    level = 41;
    level = 41; // equal values notify too
    EXPECT_FALSE(level.setIfChanged(41));
    EXPECT_TRUE(level.setIfChanged(42));
    EXPECT_EQ(seen, (std::vector<int> {40, 41, 41, 42}));
    EXPECT_EQ(level.get(), 42);
    sub.reset();
    level = 50;
    EXPECT_EQ(seen.size(), 4u);
}

TEST(PublishedTest, SubscriberMayUnsubscribeAnotherDuringNotification)
{
    Published<int> value(0);
    std::vector<std::string> calls;
    Subscription second;
    auto first = value.subscribe([&](const int& v) {
        calls.push_back("first");
        if (v == 1)
            second.reset();
    });
    second = value.subscribe([&](const int&) { calls.push_back("second"); });
    calls.clear();
    value = 1;
    EXPECT_EQ(calls, (std::vector<std::string> {"first"}));
}

} // namespace
