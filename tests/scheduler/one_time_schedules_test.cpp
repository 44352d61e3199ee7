/*
 * Follows one-time schedule entries from engagement to deletion. A check that acts on such an
 * entry stores an occurrence in the device record; later checks compare it with the clock, the
 * level and the entry, and then keep it, drop it or delete the entry with it. Each step depends on
 * what the previous check stored, so the checks must run in time order. The last test covers the
 * comparison and the tracker without a scheduler.
 */
#include "common/notification_names.h"
#include "scheduler/one_time_schedule_tracker.h"
#include "scheduler_fixture.h"

using namespace voltaro;
using namespace voltaro::test::scheduler;

namespace {

// A one-time Tuesday 07:00 entry (base 50 %, top-up 80 %) next to an ordinary Tuesday 12:00 one.
class OneTimeScheduleTest : public SchedulerTest {
protected:
    // The one-time entry is added first and so is task 0; the 12:00 entry shows that a deletion
    // leaves its neighbour alone.
    OneTimeScheduleTest()
    {
        addSchedule(2, 7, 0, 50, 80, true);
        addSchedule(2, 12, 0, 50, 80);
    }
    void checkAt(Date when, int level)
    {
        setNow(when);
        host->level = level;
        scheduler->checkScheduler(false);
    }
    static std::size_t tuesdayEntries() { return device().weekScheduleArray[2].size(); }
};

TEST_F(OneTimeScheduleTest, EngagedWhileActiveAndDeletedOnceReached)
{
    checkAt(at(2026, 6, 1, 23, 30), 60);
    ASSERT_TRUE(scheduler->schedulerActive());
    const auto engaged = device().oneTimeScheduleOccurrence;
    ASSERT_TRUE(engaged);
    EXPECT_EQ(engaged->targetDate, at(2026, 6, 2, 7, 0));
    EXPECT_EQ(engaged->dayIndex, 2);
    EXPECT_EQ(engaged->deviceAddress, kDongle);

    // The stored occurrence must be unchanged, not merely present: reaching 80 ten minutes early
    // completes nothing.
    checkAt(at(2026, 6, 2, 6, 50), 80); // level reached before the time: not done yet
    EXPECT_EQ(device().oneTimeScheduleOccurrence, engaged);
    EXPECT_EQ(tuesdayEntries(), 2u);

    test::NotificationRecorder refresh(Notifications::settingsStateNeedsRefresh);
    // Both conditions now hold, the time and the level, so the entry goes at once without waiting
    // for the grace.
    checkAt(at(2026, 6, 2, 7, 0), 80);
    EXPECT_FALSE(device().oneTimeScheduleOccurrence);
    ASSERT_EQ(tuesdayEntries(), 1u);
    EXPECT_EQ(device().weekScheduleArray[2][0].hour, 12);
    EXPECT_TRUE(log.contains(QStringLiteral("🗑️ One-time schedule completed and deleted - Day: 2, Task: 0")));
    EXPECT_TRUE(refresh.posts.empty()); // after the check
    // The refresh is queued during the check and is posted only when the pending work runs.
    runPending();
    EXPECT_EQ(refresh.posts.size(), 1u);
}

TEST_F(OneTimeScheduleTest, WithoutALevelTheGraceTimeCompletesIt)
{
    checkAt(at(2026, 6, 1, 23, 30), 60);
    // With no level reading the scheduler cannot tell that the target was met, so the hour of
    // grace decides: 07:59:59 keeps the entry and 08:00:00 deletes it.
    host->latestAvailable = false;
    checkAt(at(2026, 6, 2, 7, 59, 59), 60);
    EXPECT_EQ(tuesdayEntries(), 2u);
    checkAt(at(2026, 6, 2, 8, 0), 60);
    EXPECT_EQ(tuesdayEntries(), 1u);

    // No grace: the time itself completes it, whatever the level.
    addSchedule(3, 7, 0, 50, 80, true);
    // The level reading is still unavailable here, so the deletion at 07:00 rests on the time
    // alone.
    modify([](SettingsStruct& s) { s.schedulerGraceTime = 0; });
    checkAt(at(2026, 6, 2, 23, 30), 60);
    ASSERT_TRUE(device().oneTimeScheduleOccurrence);
    checkAt(at(2026, 6, 3, 7, 0), 60);
    EXPECT_TRUE(device().weekScheduleArray[3].empty());
}

TEST_F(OneTimeScheduleTest, EditedEntryOrDisabledSchedulerDropsTheOccurrenceOnly)
{
    checkAt(at(2026, 6, 1, 23, 30), 60);
    // The stored occurrence says 07:00 and no longer matches the 07:30 entry. It is dropped
    // without being counted as completed, so both entries remain.
    modify([](SettingsStruct& s) { s.weekScheduleArray[2][0].minute = 30; });
    checkAt(at(2026, 6, 1, 23, 31), 60);
    EXPECT_EQ(tuesdayEntries(), 2u);
    ASSERT_TRUE(device().oneTimeScheduleOccurrence); // the edited entry, engaged afresh
    EXPECT_EQ(device().oneTimeScheduleOccurrence->minute, 30);

    modify([](SettingsStruct& s) { s.chargingSchedulerEnabled = false; });
    checkAt(at(2026, 6, 1, 23, 32), 60);
    EXPECT_FALSE(device().oneTimeScheduleOccurrence);
    EXPECT_EQ(tuesdayEntries(), 2u);
}

// A passed occurrence is normally held through its grace. When the next one has to be engaged
// first, the passed one is completed early and its entry deleted.
TEST_F(OneTimeScheduleTest, EngagingTheNextOneCompletesAPassedOne)
{
    modify([](SettingsStruct& s) {
        s.weekScheduleArray.assign(7, {});
        s.schedulerGraceTime = 7200;
    });
    addSchedule(2, 22, 0, 50, 90, true);
    addSchedule(3, 1, 0, 50, 100, true);
    // From 10 to 90 takes 80 levels at 100 s plus 300 s, 8300 s, and 22:00 is 3600 s away, so
    // Tuesday's top-up is due.
    checkAt(at(2026, 6, 2, 21, 0), 10);
    ASSERT_TRUE(device().oneTimeScheduleOccurrence);
    EXPECT_EQ(device().oneTimeScheduleOccurrence->dayIndex, 2);
    // Tuesday's time has passed, within its grace; Wednesday's top-up has to start now.
    checkAt(at(2026, 6, 2, 23, 0), 10);
    ASSERT_TRUE(device().oneTimeScheduleOccurrence);
    EXPECT_EQ(device().oneTimeScheduleOccurrence->dayIndex, 3);
    EXPECT_TRUE(device().weekScheduleArray[2].empty());
    EXPECT_EQ(device().weekScheduleArray[3].size(), 1u);
}

// isSameOccurrence() ignores the date and, where addresses are present, the device index, whereas
// == compares the date too. A weekly entry therefore keeps its identity when its next date is
// computed.
TEST(OneTimeOccurrenceIdentity, SameEntryAWeekLaterIsTheSameOccurrence)
{
    OneTimeOccurrence a;
    a.deviceAddress = kDongle;
    a.dayIndex = 2;
    a.hour = 7;
    a.topupLevel = 80;
    a.targetDate = Date::fromReferenceSeconds(1000);
    OneTimeOccurrence b = a;
    b.targetDate = a.targetDate.addingTimeInterval(7 * 86400);
    b.deviceIndex = 3; // the index does not matter while there is an address
    EXPECT_TRUE(isSameOccurrence(a, b));
    EXPECT_FALSE(a == b);
    a.deviceAddress.reset();
    b.deviceAddress.reset();
    EXPECT_FALSE(isSameOccurrence(a, b)); // without addresses the index does
    b.topupLevel = 81;
    // With the index equal again, the top-up level of 81 against 80 is the one difference left to
    // tell them apart.
    b.deviceIndex = a.deviceIndex;
    EXPECT_FALSE(isSameOccurrence(a, b));

    OneTimeScheduleTracker tracker;
    tracker.engaged = a;
    b.topupLevel = 80;
    b.hour = 8;
    // The hour alone differs now. One second before the old target date engage() returns false,
    // since the replaced occurrence had not come due, but it still stores the new one.
    EXPECT_FALSE(tracker.engage(b, a.targetDate.addingTimeInterval(-1))); // replaced before its time
    EXPECT_EQ(tracker.engaged, b);
}

} // namespace
