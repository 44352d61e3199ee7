// A host whose battery level cannot be read: -1 must never pass for a level below the charge
// threshold.
#include "engine_core_fixture.h"

namespace voltaro::test::core {
namespace {

// Starts an engine over given battery readings and recognises a charging decision by its log line.
class UnreadableLevelTest : public EngineCoreTest {
protected:
    // A running engine over `readings`, initial queries done.
    void run(std::shared_ptr<EngineBatteryReadings> readings)
    {
        engine = ControlEngine::create(ble, std::move(readings), scheduler, {}, delegate);
        engine->activateNotificationHandling();
        engine->sendInitialRequests();
        engine->setupBatteryCheckTimer(true);
        engine->start();
        // Set by hand so that the engine counts its start-up queries as answered.
        engine->initialQueriesComplete = true;
        runPending();
        // Start-up traffic and log lines are dropped, so the checks see only what the test itself
        // sets off.
        ble->sent.clear();
        logLines.clear();
    }
    // Looks through the log since run() cleared it, so it stays true once a decision has been
    // made.
    bool decided() const { return logged(QStringLiteral("🔍 CHARGING DECISION")); }
};

TEST_F(UnreadableLevelTest, NoDecisionUntilALevelIsReadAndTheStatusSaysWhy)
{
    battery->level = -1;
    run(battery);
    QStringList labels;
    auto token
        = NotificationCenter::shared().addObserver(Notifications::controlVClabelObservers, [&](const Notification& n) {
              if (const auto soc = n.userInfo.get<QString>(QStringLiteral("lblCurrentSoC")))
                  labels << *soc;
          });

    engine->executeChargeAction(ChargeActionOrigin::batteryLevelChange, ChargeActionContext::defaultContext());
    // Taken as a number, -1 lies below any threshold and would start charging. No decision, no
    // command and an unchanged desired state show that it was not.
    EXPECT_FALSE(decided());
    EXPECT_TRUE(ble->sent.isEmpty()) << ble->sent.join(QLatin1Char(' ')).toStdString();
    EXPECT_FALSE(engine->lastDesiredChargingState.get());
    EXPECT_TRUE(engine->batteryLevelUnreadable.get());
    EXPECT_EQ(loggedCount(QStringLiteral("Battery level cannot be read - no charging decision")), 1);
    // The label is brought up to date by the battery check timer, not by the charge action, so one
    // interval has to pass first.
    advance(ControlEngine::kBatteryCheckTimerInterval);
    // An ASSERT, as last() must not be called on an empty list.
    ASSERT_FALSE(labels.isEmpty());
    EXPECT_EQ(labels.last(), QStringLiteral("Battery level cannot be read"));

    // Once a level is read, the pass decides as usual.
    battery->level = 50;
    advance(3);
    engine->executeChargeAction(ChargeActionOrigin::batteryLevelChange, ChargeActionContext::defaultContext());
    EXPECT_TRUE(decided());
    EXPECT_FALSE(engine->batteryLevelUnreadable.get());
    // At 50 the same call sends the charging command, so the earlier silence came from the
    // unreadable level.
    EXPECT_TRUE(ble->sent.contains(QStringLiteral("AT+PIO21")));
    advance(ControlEngine::kBatteryCheckTimerInterval);
    EXPECT_EQ(labels.last(), QStringLiteral("50%"));
}

} // namespace
} // namespace voltaro::test::core
