/*
 * Passes watch messages to handleWatchMessage and checks its two effects, a console line and a
 * posted notification, which the fixture records for each test.
 */
#include "automation/watch_link.h"
#include "support/notification_recorder.h"
#include "support/virtual_time.h"

#include <gtest/gtest.h>

namespace voltaro {
namespace {

class WatchLinkTest : public test::VirtualTimeTest {
protected:
    test::ConsoleCapture console;
    test::NotificationRecorder posted {watchControllerDidReceiveChargingLevel};
};

TEST_F(WatchLinkTest, AnIntegerChargingLevelBecomesANotification)
{
    handleWatchMessage({{QStringLiteral("chargingLevel"), 80}});
    EXPECT_EQ(console.lines(), QStringList {QStringLiteral("Received charging level: 80")});
    ASSERT_EQ(posted.posts.size(), 1u);
    EXPECT_EQ(posted.posts[0].get<int>(QStringLiteral("chargingLevel")), 80);
}

TEST_F(WatchLinkTest, AnythingElseIsIgnored)
{
    // QVariant could convert the string, the double and the bool to an integer. They must be
    // ignored all the same, so the handler has to test the stored type and not whether a
    // conversion would work.
    const QVariantMap messages[] = {
        {},
        {{QStringLiteral("level"), 80}},
        {{QStringLiteral("chargingLevel"), QStringLiteral("80")}},
        {{QStringLiteral("chargingLevel"), 80.0}},
        {{QStringLiteral("chargingLevel"), true}},
    };
    for (const QVariantMap& message : messages)
        handleWatchMessage(message);
    EXPECT_TRUE(console.lines().isEmpty());
    EXPECT_TRUE(posted.posts.empty());
}

} // namespace
} // namespace voltaro
