#include "common/notification_names.h"
#include "scheduler_fixture.h"

using namespace voltaro;
using namespace voltaro::test::scheduler;

namespace {

// A Tuesday 07:00 schedule, base 50 %, top-up 80 %; the profile makes every percent 100 s, so
// with the 300 s buffer the top-up starts 100 × (80 − level) + 300 s before 07:00.
class SchedulerCheckTest : public SchedulerTest {
protected:
    SchedulerCheckTest() { addSchedule(2, 7, 0, 50, 80); }
    void checkAt(Date when, int level)
    {
        setNow(when);
        host->level = level;
        scheduler->checkScheduler(false);
    }
};

TEST_F(SchedulerCheckTest, DecisionTable)
{
    struct Row {
        const char* name;
        Date now;
        int level;
        Phase phase;
        bool active;
        bool pending;
    };
    const std::vector<Row> rows {
        {"outside the base window", at(2026, 6, 1, 22, 0), 45, Phase::inactive, false, false},
        {"below the base inside the window", at(2026, 6, 1, 23, 30), 45, Phase::chargeToBase, true, false},
        {"between base and top-up", at(2026, 6, 1, 23, 30), 60, Phase::maintainAtBase, true, false},
        {"at the top-up level", at(2026, 6, 1, 23, 30), 80, Phase::maintainAtBase, true, false},
        {"above the top-up level", at(2026, 6, 1, 23, 30), 81, Phase::inactive, false, false},
        {"threshold reached exactly", at(2026, 6, 2, 6, 5), 50, Phase::chargeToTopup, true, false},
        {"one second before the threshold", at(2026, 6, 2, 6, 4, 59), 50, Phase::maintainAtBase, true, false},
        {"already at target when the top-up is due", at(2026, 6, 2, 6, 30), 85, Phase::inactive, false, false},
        {"late within the grace time", at(2026, 6, 2, 7, 59, 59), 50, Phase::chargeToTopup, true, false},
        {"late by the grace time", at(2026, 6, 2, 8, 0), 50, Phase::inactive, false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        makeScheduler();
        checkAt(row.now, row.level);
        EXPECT_EQ(scheduler->currentPhase(), row.phase);
        EXPECT_EQ(scheduler->schedulerActive(), row.active);
        EXPECT_EQ(scheduler->schedulerPending(), row.pending);
        if (row.active) {
            EXPECT_EQ(scheduler->schedulerBaseLevel(), 50);
            EXPECT_EQ(scheduler->schedulerTopupLevel(), 80);
        }
    }
}

TEST_F(SchedulerCheckTest, StatusPostsAndChangeReports)
{
    test::NotificationRecorder status(Notifications::schedulerStatusChanged);
    test::NotificationRecorder settingsPosts(Notifications::didUpdateVoltaroSettings);
    checkAt(at(2026, 6, 1, 23, 30), 45);
    ASSERT_EQ(status.posts.size(), 1u);
    EXPECT_EQ(status.posts[0].get<QString>(NotificationKeys::status), QStringLiteral("active"));
    EXPECT_EQ(listener->calls, QStringList {"triggered"});
    EXPECT_EQ(settingsPosts.posts.size(), 1u);
    const auto changes = analytics->named("scheduler_phase_change");
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(param<QString>(changes[0], "reason"), QStringLiteral("activated"));

    // Nothing changed: no listener call, no settings post.
    checkAt(at(2026, 6, 1, 23, 31), 45);
    EXPECT_EQ(listener->calls.size(), 1);
    EXPECT_EQ(settingsPosts.posts.size(), 1u);

    // The found schedule's level changed while the phase stays: a transition, and a re-decision.
    modify([](SettingsStruct& s) { s.weekScheduleArray[2][0].baseLevel = 55; });
    checkAt(at(2026, 6, 1, 23, 32), 45);
    EXPECT_EQ(param<QString>(analytics->named("scheduler_phase_change").back(), "reason"),
        QStringLiteral("phase_transition"));
    EXPECT_EQ(listener->calls, (QStringList {"triggered", "triggered"}));
}

// Charging faster than estimated drops the threshold below the time left; the top-up still holds
// its level until the schedule's time instead of falling back to the base below the target.
TEST_F(SchedulerCheckTest, AStartedTopUpHoldsItsLevelUntilTheScheduleTime)
{
    checkAt(at(2026, 6, 2, 6, 5), 50); // threshold 3300 = T
    ASSERT_TRUE(phaseIs(Phase::chargeToTopup));
    listener->calls.clear();
    checkAt(at(2026, 6, 2, 6, 6), 53); // T 3240, threshold 3000, still within 300 s
    EXPECT_TRUE(log.contains(QStringLiteral("🔒 STAYING IN TOP-UP (stability: 60s/300s)")));
    const std::pair<Date, int> later[] = {
        {at(2026, 6, 2, 6, 10, 10), 57}, // T 2990, threshold 2600
        {at(2026, 6, 2, 6, 45), 79}, // T 900, threshold 400
        {at(2026, 6, 2, 6, 59), 79},
    };
    for (const auto& [when, level] : later) {
        checkAt(when, level);
        EXPECT_TRUE(phaseIs(Phase::chargeToTopup));
        EXPECT_TRUE(scheduler->schedulerActive());
        EXPECT_EQ(scheduler->schedulerTopupLevel(), 80);
    }
    EXPECT_TRUE(listener->calls.isEmpty()) << listener->calls.join(' ').toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("↻ CONTINUING TOP-UP")));
}

TEST_F(SchedulerCheckTest, TargetReachedHoldsUntilTheGraceTimeEnds)
{
    checkAt(at(2026, 6, 2, 6, 5), 50);
    checkAt(at(2026, 6, 2, 6, 40), 80); // T 1200: early by more than 15 minutes
    EXPECT_TRUE(phaseIs(Phase::chargeToTopup));
    EXPECT_TRUE(scheduler->topupTargetReached());
    EXPECT_EQ(scheduler->adaptiveStartOffsetSeconds(), -60);
    checkAt(at(2026, 6, 2, 6, 50), 81);
    EXPECT_TRUE(phaseIs(Phase::chargeToTopup));
    EXPECT_TRUE(log.contains(QStringLiteral("🎯 HOLDING AT TARGET - Battery at 81%, enforcing 80%")));
    EXPECT_EQ(analytics->named("scheduler_target_reached").size(), 2u);
    EXPECT_EQ(scheduler->adaptiveStartOffsetSeconds(), -60); // corrected once per top-up

    listener->calls.clear();
    checkAt(at(2026, 6, 2, 8, 0, 1), 81); // T −3601
    EXPECT_TRUE(phaseIs(Phase::inactive));
    EXPECT_FALSE(scheduler->schedulerActive());
    EXPECT_EQ(listener->calls, QStringList {"stopped"}); // once, though the settings post runs a check
    const auto deactivation = analytics->named("scheduler_deactivation");
    ASSERT_EQ(deactivation.size(), 1u);
    EXPECT_EQ(param<QString>(deactivation[0], "reason"), QStringLiteral("schedule_complete"));
    EXPECT_EQ(param<std::int64_t>(deactivation[0], "target_level"), 80);
}

TEST_F(SchedulerCheckTest, LateEntryAndLateArrivalMoveTheOffset)
{
    // After the entry at 40 %: checks at these times and levels; a level below 0 stops the
    // scheduler by hand, 0 resumes it (and checks at 60 %).
    struct Row {
        const char* name;
        Date entry;
        std::vector<std::pair<Date, int>> later;
        int offsetAfter;
    };
    const std::vector<Row> rows {
        {"entered 121 s late", at(2026, 6, 2, 7, 2, 1), {}, 90},
        {"entered 120 s late", at(2026, 6, 2, 7, 2, 0), {}, 0},
        {"entered 3 min late, reached 6 min late", at(2026, 6, 2, 7, 3), {{at(2026, 6, 2, 7, 6), 80}}, 180},
        {"reached 5 min late", at(2026, 6, 2, 6, 0), {{at(2026, 6, 2, 7, 5), 80}}, 0},
        {"reached 15 min early", at(2026, 6, 2, 6, 0), {{at(2026, 6, 2, 6, 45), 80}}, 0},
        // Only the first arrival counts: coming back after the allowed drop is the hold.
        {"reached on time, back at the target late after a drop", at(2026, 6, 2, 6, 0),
            {{at(2026, 6, 2, 6, 58), 80}, {at(2026, 6, 2, 7, 10), 77}, {at(2026, 6, 2, 7, 20), 80}}, 0},
        // A top-up entered again after a manual stop is late because of the stop, not the offset.
        {"stopped by hand and resumed late", at(2026, 6, 2, 6, 0),
            {{at(2026, 6, 2, 6, 30), -1}, {at(2026, 6, 2, 7, 5), 0}}, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        UserDefaults::standard().removeObject(ChargingSchedulerEngine::kAdaptiveStartOffsetKey);
        makeScheduler();
        checkAt(row.entry, 40);
        ASSERT_TRUE(phaseIs(Phase::chargeToTopup));
        for (const auto& [when, level] : row.later) {
            if (level < 0) {
                setNow(when);
                scheduler->setSchedulerStoppedForcefully(true);
                checkAt(when, 60);
                ASSERT_FALSE(phaseIs(Phase::chargeToTopup));
            } else if (level == 0) {
                setNow(when);
                scheduler->setSchedulerStoppedForcefully(false);
                checkAt(when, 60);
                ASSERT_TRUE(phaseIs(Phase::chargeToTopup));
            } else {
                checkAt(when, level);
            }
        }
        EXPECT_EQ(scheduler->adaptiveStartOffsetSeconds(), row.offsetAfter);
    }
}

TEST_F(SchedulerCheckTest, DisablingStopsTheListenerOnce)
{
    checkAt(at(2026, 6, 1, 23, 30), 45);
    ASSERT_TRUE(phaseIs(Phase::chargeToBase));
    listener->calls.clear();
    modify([](SettingsStruct& s) { s.chargingSchedulerEnabled = false; });
    checkAt(at(2026, 6, 1, 23, 31), 45);
    checkAt(at(2026, 6, 1, 23, 32), 45);
    EXPECT_EQ(listener->calls, QStringList {"stopped"});
    EXPECT_TRUE(phaseIs(Phase::inactive));
    EXPECT_EQ(scheduler->schedulerBaseLevel(), 0);
    EXPECT_EQ(scheduler->schedulerTopupLevel(), 0);
}

TEST_F(SchedulerCheckTest, FullChargeOnAForcedStart)
{
    test::NotificationRecorder status(Notifications::schedulerStatusChanged);
    setNow(at(2026, 6, 1, 12, 0));
    NotificationCenter::shared().post(ChargingSchedulerEngine::kStartTopUp100Command);
    listener->calls.clear();
    scheduler->checkScheduler(true);
    EXPECT_EQ(scheduler->nextTopUpLevel(), 100);
    EXPECT_EQ(scheduler->nextScheduleTimeString(), QStringLiteral("Full charge (will not stop)"));
    EXPECT_TRUE(scheduler->schedulerActive());
    EXPECT_EQ(listener->calls, QStringList {"triggered"});
    EXPECT_TRUE(status.posts.empty());
    EXPECT_EQ(scheduler->effectiveTargetLevel(), 100);
}

TEST_F(SchedulerCheckTest, LabelNamesTheStartAndNeverAStartInThePast)
{
    modify([](SettingsStruct& s) { s.weekScheduleArray.assign(7, {}); });
    addSchedule(1, 7, 0, 50, 80); // Monday
    test::NotificationRecorder labels(ChargingSchedulerEngine::kUpdateLabel);
    checkAt(at(2026, 5, 31, 23, 30), 50); // Sunday evening; threshold 3300, estimate 3000
    EXPECT_EQ(scheduler->nextScheduleTimeString(), QStringLiteral("Mon 06:05 → 07:00 @ 80% (50m)"));
    checkAt(at(2026, 6, 1, 6, 30), 50);
    EXPECT_EQ(scheduler->nextScheduleTimeString(), QStringLiteral("Mon 06:30 → 07:00 @ 80% (50m)"));
    ASSERT_FALSE(labels.posts.empty());
    EXPECT_EQ(labels.posts.back().get<QString>(QStringLiteral("label")), scheduler->nextScheduleTimeString());

    modify([](SettingsStruct& s) { s.weekScheduleArray.assign(7, {}); });
    checkAt(at(2026, 6, 1, 6, 31), 50);
    EXPECT_EQ(scheduler->nextScheduleTimeString(), QStringLiteral("No active schedules"));
}

TEST(SchedulerDurationText, Forms)
{
    EXPECT_EQ(ChargingSchedulerEngine::durationText(5400), QStringLiteral("1h30m"));
    EXPECT_EQ(ChargingSchedulerEngine::durationText(7200), QStringLiteral("2h"));
    EXPECT_EQ(ChargingSchedulerEngine::durationText(600), QStringLiteral("10m"));
    EXPECT_EQ(ChargingSchedulerEngine::durationText(59), QStringLiteral("0m"));
}

// A wall clock set back or forward between two checks, and a time-zone change, are seen by the
// next check: the schedule is a local wall time.
TEST_F(SchedulerCheckTest, ClockAndTimeZoneChanges)
{
    checkAt(at(2026, 6, 1, 23, 30), 60);
    ASSERT_TRUE(phaseIs(Phase::maintainAtBase));
    checkAt(at(2026, 6, 1, 12, 0), 60); // set back to noon: outside the window again
    EXPECT_TRUE(phaseIs(Phase::inactive));
    checkAt(at(2026, 6, 2, 6, 50), 60); // set forward past the top-up start
    EXPECT_TRUE(phaseIs(Phase::chargeToTopup));

    // In New York, 07:00 local is six hours later than in Berlin: back to the base phase.
    const QByteArray previous = qgetenv("TZ");
    qputenv("TZ", "America/New_York");
    tzset();
    checkAt(at(2026, 6, 2, 6, 51), 60);
    EXPECT_TRUE(phaseIs(Phase::maintainAtBase));
    qputenv("TZ", previous);
    tzset();
}

} // namespace
