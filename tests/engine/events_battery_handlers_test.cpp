/*
 * Posts battery notifications to the process-wide notification center and reads the engine's
 * reaction from log lines, counted posts and the recorded fallback checks. The level is set on the
 * fake battery first, because the notification itself carries none. Before each test the fixture
 * starts the engine, silences its own timers and empties the recorders, so that a decision found
 * later comes from the event under test. One test skips the notification center and calls the
 * background handler directly.
 */
#include "engine/events/engine_event_handlers.h"
#include "engine_core_fixture.h"
#include "support/neutral_services.h"

#include <gtest/gtest.h>

namespace voltaro::test::core {
namespace {

class EventsBatteryTest : public EngineCoreTest {
public:
    EventsBatteryTest()
    {
        AppContext::current().set<SystemEventHandlers>(handlers);
        startEngine();
        runPending();
        // No decision of the engine's own timers in between.
        engine->stopBatteryCheckTimer();
        if (engine->takeChargeActionTimeout)
            engine->takeChargeActionTimeout->invalidate();
        advance(3); // past the decision's debounce
        // The recorders exist before the engine starts, so its start-up may already have filled
        // them; the tests compare exact counts and need them empty.
        logLines.clear();
        posts.counts.clear();
        powerDelivery->fallbackChecks.clear();
    }

    EngineEventHandlers& handlersUnderTest() { return *handlers; }

    std::shared_ptr<EngineEventHandlers> handlers = std::make_shared<EngineEventHandlers>();
    PostCounter posts {{QStringLiteral("batteryLevelDidChange"), QStringLiteral("controlVClabelObservers"),
        Notifications::refreshExternalChargingChart}};
    const QString decided = QStringLiteral("Taking charge action from origin: batteryLevelDidChange");
};

TEST_F(EventsBatteryTest, LevelOutsideZeroToHundredIsIgnored)
{
    for (int level : {101, -1}) {
        battery->level = level;
        NotificationCenter::shared().post(Notifications::updateBatteryLevel);
        // One second is well past the 0.1 s within which a valid level has led to a decision, so a
        // merely delayed reaction would be caught too.
        advance(1);
        EXPECT_EQ(posts[QStringLiteral("batteryLevelDidChange")], 0) << level;
        EXPECT_EQ(posts[QStringLiteral("controlVClabelObservers")], 0) << level;
        EXPECT_TRUE(powerDelivery->fallbackChecks.isEmpty()) << level;
        EXPECT_FALSE(logged(decided)) << level;
    }
}

TEST_F(EventsBatteryTest, NewLevelUpdatesLabelsAndDecidesShortlyAfter)
{
    battery->level = 60;
    battery->age = 1.0;
    NotificationCenter::shared().post(Notifications::updateBatteryLevel);
    EXPECT_EQ(battery->refreshes > 0, true);
    EXPECT_EQ(powerDelivery->fallbackChecks, QStringList({QStringLiteral("60:batteryLevelDidChangeNotification")}));
    EXPECT_EQ(posts[QStringLiteral("batteryLevelDidChange")], 1);
    EXPECT_EQ(posts[Notifications::refreshExternalChargingChart], 1);
    EXPECT_EQ(posts.last[QStringLiteral("controlVClabelObservers")].get<QString>(QStringLiteral("lblCurrentSoC")),
        QStringLiteral("60%"));
    // Labels and chart are updated within the post itself, while the decision comes later: absent
    // here, present 0.1 s on.
    EXPECT_FALSE(logged(decided));
    advance(0.1);
    EXPECT_TRUE(logged(decided));
}

TEST_F(EventsBatteryTest, TemperatureChangeDecidesAtOnce)
{
    NotificationCenter::shared().post(Notifications::updateBatteryTemp);
    EXPECT_TRUE(logged(QStringLiteral("Taking charge action from origin: batteryTempDidChange")));
}

TEST_F(EventsBatteryTest, BackgroundKeepsPollingOnlyWithARunningConnectedEngine)
{
    struct Case {
        bool running, connected, polls;
    };
    for (const auto& c : std::vector<Case> {{true, true, true}, {true, false, false}, {false, true, false}}) {
        // Without this, the timer left running by the first case would make the next two look as
        // if they polled.
        engine->stopBatteryCheckTimer();
        engine->controlEngineRunning = c.running;
        ble->connected = c.connected;
        handlersUnderTest().appDidEnterBackground(*engine, Notification {});
        const bool polling = engine->batteryCheckTimer && engine->batteryCheckTimer->isValid();
        EXPECT_EQ(polling, c.polls) << c.running << c.connected;
    }
}

} // namespace
} // namespace voltaro::test::core
