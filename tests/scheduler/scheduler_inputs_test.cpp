/*
 * Drives the scheduler through its inputs, which are posted notifications, commands and timer
 * ticks, rather than only by direct checks. Whether an input led to a decision is read from the
 * captured log, and its effects from the scheduler's state, the listener and the stored charge
 * profile.
 */
#include "common/notification_names.h"
#include "scheduler_fixture.h"

using namespace voltaro;
using namespace voltaro::test::scheduler;

namespace {

// Monday 23:30 at 60 % is inside the base window of Tuesday 07:00. The top-up needs 20 × 100 + 300
// = 2300 s and 27000 s are left, so a check activates the scheduler at the base level of 50 %.
class SchedulerInputsTest : public SchedulerTest {
protected:
    SchedulerInputsTest()
    {
        addSchedule(2, 7, 0, 50, 80);
        setNow(at(2026, 6, 1, 23, 30));
        host->level = 60;
    }
    static void postSettingsChanged() { NotificationCenter::shared().post(Notifications::didUpdateVoltaroSettings); }
    // Counts decisions since the last log.clear(). Creating the scheduler and adding the schedule
    // log none, so the count starts at 0.
    int checks() const
    {
        int count = 0;
        for (const auto& line : log.lines())
            count += line.text.contains(QStringLiteral("SCHEDULER DECISION LOGIC")) ? 1 : 0;
        return count;
    }
};

TEST_F(SchedulerInputsTest, SettingsChangesRunACheckOnlyWhenTheSwitchOrTheLimitMoved)
{
    scheduler->checkScheduler(false);
    ASSERT_TRUE(scheduler->schedulerActive());
    postSettingsChanged(); // the first one only records
    EXPECT_EQ(checks(), 1);

    modify([](SettingsStruct& s) { s.chargeLimit = 70; }); // the base level is in force: no check
    postSettingsChanged();
    EXPECT_EQ(checks(), 1);

    // Switched off: one forced check, whose own settings post is dropped; inactive now, the
    // device's own limit is the one in force, so the limit moved from the base (50) to 70 too.
    log.clear();
    modify([](SettingsStruct& s) { s.chargingSchedulerEnabled = false; });
    postSettingsChanged();
    EXPECT_TRUE(log.contains(QStringLiteral("Scheduler disabled by user - running forced scheduler check")));
    // The forced check posts the settings notification while the handler is still running;
    // handling that post as well would start another round inside the first.
    EXPECT_TRUE(log.contains(QStringLiteral("Ignoring re-entrant handleSettingsChanged call")));
    EXPECT_TRUE(log.contains(QStringLiteral("Active limit changed from 50% to 70% - running scheduler check")));
    EXPECT_FALSE(scheduler->isProcessingSettingsChange());
    EXPECT_FALSE(scheduler->schedulerActive());

    log.clear();
    postSettingsChanged();
    EXPECT_FALSE(log.contains(QStringLiteral("Active limit changed")));
    // The same kind of edit ran no check earlier, when the base level was in force. Now the
    // device's own limit counts, so 70 to 75 is a change.
    modify([](SettingsStruct& s) { s.chargeLimit = 75; });
    postSettingsChanged();
    EXPECT_TRUE(log.contains(QStringLiteral("Active limit changed from 70% to 75%")));
}

TEST_F(SchedulerInputsTest, BatteryLevelChangesFeedTheCheckAndTheLearning)
{
    NotificationCenter::shared().post(ChargingSchedulerEngine::kBatteryLevelDidChange);
    EXPECT_EQ(checks(), 1);

    modify([](SettingsStruct& s) { s.chargingSchedulerEnabled = false; });
    // The scheduler stays active from the first check until this one sees the switch off. The log
    // is cleared afterwards, so checks() covers only the learning part.
    scheduler->checkScheduler(false); // inactive, not pending
    log.clear();
    engine->wantsCharge = true;
    host->charging = true;
    NotificationCenter::shared().post(ChargingSchedulerEngine::kBatteryLevelDidChange);
    advance(130);
    host->level = 61;
    NotificationCenter::shared().post(ChargingSchedulerEngine::kBatteryLevelDidChange);
    EXPECT_EQ(checks(), 0);
    // The level went from 60 % to 61 % in 130 s of virtual time, which replaces the 100 s in entry
    // 60 although no check ran.
    EXPECT_EQ(device().devicePowerProfiles[0].data[60].duration, 130);

    engine->selected = 9; // no record: nothing at all
    log.clear();
    NotificationCenter::shared().post(ChargingSchedulerEngine::kBatteryLevelDidChange);
    EXPECT_TRUE(log.lines().empty());
}

// No check has run yet, so nothing is active, but the stop is still recorded and reported. It also
// outlasts a later start command, which leaves the scheduler pending.
TEST_F(SchedulerInputsTest, StopTopUpPausesEvenWhenNothingRuns)
{
    test::NotificationRecorder status(Notifications::schedulerStatusChanged);
    NotificationCenter::shared().post(ChargingSchedulerEngine::kStopTopUpCommand);
    EXPECT_TRUE(scheduler->schedulerStoppedForcefully());
    EXPECT_EQ(listener->calls, QStringList {"stopped"});
    ASSERT_EQ(status.posts.size(), 1u);
    EXPECT_EQ(status.posts[0].get<QString>(NotificationKeys::status), QStringLiteral("stopped"));

    NotificationCenter::shared().post(ChargingSchedulerEngine::kStartTopUpNowCommand);
    EXPECT_FALSE(scheduler->schedulerActive()); // forced, but the stop keeps the top-up off
    EXPECT_TRUE(scheduler->schedulerPending());
}

TEST_F(SchedulerInputsTest, OneCheckTimerThatTicksOnlyForAnEnabledOrBusyScheduler)
{
    scheduler->startSchedulerCheckTimer();
    const auto timer = scheduler->schedulerCheckTimer();
    scheduler->startSchedulerCheckTimer();
    EXPECT_EQ(scheduler->schedulerCheckTimer(), timer);
    EXPECT_TRUE(log.contains(QStringLiteral("Scheduler check timer already active")));
    EXPECT_EQ(sleepWake->activeRegistrations(), 1u);

    advance(60);
    // Exactly one decision in the first minute; a second timer from the repeated start would make
    // it two.
    EXPECT_EQ(checks(), 1);
    EXPECT_TRUE(scheduler->schedulerActive());

    // Switched off while still active: one more check clears it, then the ticks stay silent.
    modify([](SettingsStruct& s) { s.chargingSchedulerEnabled = false; });
    advance(60);
    EXPECT_FALSE(scheduler->schedulerActive());
    log.clear();
    advance(180);
    EXPECT_TRUE(log.lines().empty());
}

} // namespace
