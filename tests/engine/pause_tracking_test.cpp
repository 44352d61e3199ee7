/*
 * Follows the engine's record of a low-power pause, made with AT+PDMO1, through the commands that
 * begin, keep or end it, and checks the time-off sent with a cut pause. The flag and the unplug
 * timer belong together: ending the pause clears the one and invalidates the other. The time-off
 * seconds come from the scheduler found in the shared process state, so a test must put it there
 * before it sends anything.
 */
#include "power_command_test_support.h"

#include "engine/decision/charging_command_plan.h"
#include "platform/runtime/clock.h"

#include <gtest/gtest.h>

namespace voltaro {
namespace {

using test::power_command::EngineLogCapture;

class PauseTrackingTest : public test::power_command::PowerCommandEngineTest {
protected:
    // An unplug check armed by the disconnect handling during a low-power pause.
    void armUnplugTimer()
    {
        // The callback is empty because the tests look at whether the timer is still there and
        // valid, not at what it does.
        engine->unplugDuringPDMO1PauseTimer = Timer::scheduled(60.0, false, [] {});
    }
};

TEST_F(PauseTrackingTest, LowPowerPauseIsRecordedOnceWithItsGraceLine)
{
    EngineLogCapture log;
    engine->updatePDMO1State(PowerState::discharging, "AT+PDMO1");
    // Still the same pause, seen in another power state: it must neither log the start again nor
    // begin a second grace period, so each line is found once after 3 s.
    engine->updatePDMO1State(PowerState::waitingForChange, "AT+PDMO1");
    EXPECT_TRUE(engine->wasPausedWithPDMO1.get());
    advance(3.0);
    EXPECT_EQ(log.matching("Setting wasPausedWithPDMO1 = true (Pausing with PDMO1)").size(), 1);
    EXPECT_EQ(log.matching("VERBOSE POWER PDMO1 transition grace period ended").size(), 1);
}

TEST_F(PauseTrackingTest, APauseOfAnotherKindEndsTheLowPowerPause)
{
    engine->updatePDMO1State(PowerState::discharging, "AT+PDMO1");
    armUnplugTimer();
    // Keeps the timer alive after the engine lets go of it, so the test can tell that it was
    // invalidated and not merely dropped.
    const std::shared_ptr<Timer> timer = engine->unplugDuringPDMO1PauseTimer;
    EngineLogCapture log;
    engine->updatePDMO1State(PowerState::discharging, "AT+PIO20");
    EXPECT_FALSE(engine->wasPausedWithPDMO1.get());
    EXPECT_FALSE(engine->unplugDuringPDMO1PauseTimer);
    EXPECT_FALSE(timer->isValid());
    EXPECT_EQ(log.lines(),
        QStringList {
            "DEBUG POWER Exiting PDMO1 pause state (non-PDMO1 pause with AT+PIO20). Invalidating unplug timer."});

    // A cut pause while no low-power pause is in force changes nothing and says nothing.
    log.clear();
    engine->updatePDMO1State(PowerState::discharging, "AT+PIO20");
    EXPECT_TRUE(log.lines().isEmpty());
}

TEST_F(PauseTrackingTest, ChargingCommandsEndTheLowPowerPause)
{
    // Both commands end the pause, unlike AT+HALF1 in the next test, which leaves the flag set
    // although the desired state is charging.
    for (const char* command : {"AT+PIO21", "AT+PDMO2"}) {
        SCOPED_TRACE(command);
        engine->wasPausedWithPDMO1 = true;
        armUnplugTimer();
        engine->updatePDMO1State(PowerState::charging, QString::fromLatin1(command));
        EXPECT_FALSE(engine->wasPausedWithPDMO1.get());
        EXPECT_FALSE(engine->unplugDuringPDMO1PauseTimer);
    }
    // Not in a low-power pause: the flag stays false and an unrelated timer is left alone.
    armUnplugTimer();
    // The flag is already false after the loop, so there is no pause to end and the timer armed
    // just before must survive.
    engine->updatePDMO1State(PowerState::charging, "AT+PIO21");
    EXPECT_TRUE(engine->unplugDuringPDMO1PauseTimer);
}

TEST_F(PauseTrackingTest, OtherChargingCommandKeepsTheFlag)
{
    engine->wasPausedWithPDMO1 = true;
    EngineLogCapture log;
    engine->updatePDMO1State(PowerState::charging, "AT+HALF1");
    EXPECT_TRUE(engine->wasPausedWithPDMO1.get());
    EXPECT_EQ(log.lines(),
        QStringList {
            "DEBUG POWER Desired state is charging but command is AT+HALF1, keeping wasPausedWithPDMO1 = true"});
}

TEST_F(PauseTrackingTest, TimeOffCommandCarriesTheSchedulersSeconds)
{
    EngineProcessState::shared().activeChargingScheduler = scheduler;
    struct Row {
        int seconds;
        // Whole minutes, rounded down, with the hours left out when there are none: 59 s gives 0m,
        // and 100000 s is 27 h with 2800 s over, hence 46m. Hours are not turned into days. The
        // command itself carries the exact seconds.
        const char* duration;
    };
    for (const Row row :
        {Row {1, "0m"}, Row {59, "0m"}, Row {3600, "1h 0m"}, Row {7380, "2h 3m"}, Row {100000, "27h 46m"}}) {
        SCOPED_TRACE(row.seconds);
        scheduler->topUpStartSeconds = row.seconds;
        ble->sent.clear();
        EngineLogCapture log;
        engine->sendTMOFIfSchedulerActive(ChargeActionOrigin::batteryLevelChange);
        const QString command = "AT+TMOF" + QString::number(row.seconds);
        EXPECT_EQ(ble->commands(), QStringList {command});
        EXPECT_EQ(ble->sent[0].origin, "queue");
        EXPECT_EQ(log.lines(),
            QStringList {"IMPORTANT SCHEDULER 📅 Scheduler: Sent " + command + " - Voltaro will stay off for "
                + row.duration + " until next scheduled charge (batteryLevelChange)"});
    }
}

// A pause batch of the send path carries the time-off ahead of its own commands; other batches none.
TEST_F(PauseTrackingTest, CutPauseSendsTheTimeOffFirst)
{
    EngineProcessState::shared().activeChargingScheduler = scheduler;
    scheduler->topUpStartSeconds = 5400;
    ChargingCommandPlan pause;
    pause.finalCommand = dongle::kPIO20;
    engine->sendCommandsIfNeeded(pause, Clock::now(), ChargeActionOrigin::batteryLevelChange);
    ASSERT_GE(ble->sent.size(), 2u);
    // Only the first two commands are compared, since the batch may hold more. The time-off has to
    // come before the cut.
    EXPECT_EQ(ble->commands().mid(0, 2), (QStringList {"AT+TMOF5400", "AT+PIO20"}));

    // AT+PDMO1 is a pause too, but by low power instead of a cut, and it goes out without a
    // time-off just like the charging command.
    for (const QString& primary : {QString(dongle::kPIO21), QString(dongle::kPDMO1)}) {
        SCOPED_TRACE(primary.toStdString());
        ble->sent.clear();
        advance(5);
        ChargingCommandPlan other;
        other.finalCommand = primary;
        engine->sendCommandsIfNeeded(other, Clock::now(), ChargeActionOrigin::batteryLevelChange);
        EXPECT_FALSE(ble->commands().join(' ').contains(QStringLiteral("TMOF")))
            << ble->commands().join(' ').toStdString();
    }
}

TEST_F(PauseTrackingTest, NoTimeOffWithoutAnUpcomingTopUp)
{
    EngineProcessState::shared().activeChargingScheduler = scheduler;
    // 0 means that no charge is coming up. The scheduler is on, so the skip is logged, in contrast
    // to the two silent cases below.
    scheduler->topUpStartSeconds = 0;
    {
        EngineLogCapture log;
        engine->sendTMOFIfSchedulerActive(ChargeActionOrigin::batteryLevelChange);
        EXPECT_EQ(
            log.lines(), QStringList {"DEBUG SCHEDULER Scheduler enabled but no upcoming charge time - skipping TMOF"});
    }

    // Scheduler off for the device, or no scheduler at all: silent.
    scheduler->topUpStartSeconds = 600;
    modifyRecord([](SettingsStruct& s) { s.chargingSchedulerEnabled = false; });
    EngineLogCapture log;
    engine->sendTMOFIfSchedulerActive(ChargeActionOrigin::batteryLevelChange);
    // Switched on again, so that the second call is silent because of the missing scheduler and
    // not because of the setting.
    modifyRecord([](SettingsStruct& s) { s.chargingSchedulerEnabled = true; });
    EngineProcessState::shared().activeChargingScheduler.reset();
    engine->sendTMOFIfSchedulerActive(ChargeActionOrigin::batteryLevelChange);
    EXPECT_TRUE(ble->sent.empty());
    EXPECT_TRUE(log.lines().isEmpty());
}

} // namespace
} // namespace voltaro
