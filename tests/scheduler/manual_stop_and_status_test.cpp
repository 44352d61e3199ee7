/*
 * Drives the scheduler through a stop by hand and checks what it stores, reports and publishes
 * until the stop ends. A stop is a deadline in the device's settings record. Tests move the clock
 * with setNow(), run checkScheduler() and read the record, the analytics events, the listener
 * calls and the posted notifications. Another group publishes the status without a check and looks
 * at which keys the payload carries. Order matters: a deadline is worked out from the clock and
 * settings at the moment of the stop, and it is removed by a later check, a clear or a resume.
 */
#include "common/global_voltaro_state.h"
#include "common/notification_names.h"
#include "scheduler_fixture.h"

using namespace voltaro;
using namespace voltaro::test::scheduler;

namespace {

// The tests share one weekly schedule, so the expected times below derive from Tuesday 2026-06-02
// 07:00 and, where the grace is not changed, an hour after it.
class ManualStopTest : public SchedulerTest {
protected:
    // Day lists are indexed from Sunday as 0, so 2 is Tuesday; the last two numbers are the base
    // and top-up levels.
    ManualStopTest() { addSchedule(2, 7, 0, 50, 80); }
    // The clock has to move first, because the check compares the schedule and any stored deadline
    // with the current time.
    void checkAt(Date when)
    {
        setNow(when);
        scheduler->checkScheduler(false);
    }
    // Publishes once and returns the last payload, or nullopt if nothing was posted. The recorder
    // must exist before the call to catch the post. No check runs here, so a test that needs a
    // certain phase calls checkAt() beforehand.
    std::optional<UserInfo> publish()
    {
        test::NotificationRecorder updates(ChargingSchedulerEngine::kStatusUpdate);
        scheduler->publishSchedulerStatus();
        if (updates.posts.empty())
            return std::nullopt;
        return updates.posts.back();
    }
};

// A stop lasts until the coming schedule time plus its grace, or for 86400 s when no schedule is
// active. The same call must also drop an engaged one-time occurrence and raise the resume
// revision by one.
TEST_F(ManualStopTest, DeadlineIsTheScheduleTimePlusItsGrace)
{
    struct Row {
        const char* name;
        std::int64_t grace;
        bool schedule;
        Date expected;
    };
    const Date now = at(2026, 6, 2, 6, 30);
    // With the time at 07:00, a grace of 3600 gives 08:00, while -5 is treated as 0 and gives
    // 07:00. The last row switches the entry off, so its grace plays no part and 06:30 the next
    // day is expected.
    const std::vector<Row> rows {
        {"grace of an hour", 3600, true, at(2026, 6, 2, 8, 0)},
        {"negative grace counts as none", -5, true, at(2026, 6, 2, 7, 0)},
        {"no schedule: a day", 3600, false, now.addingTimeInterval(86400)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        setNow(now);
        // Rows run on the same record, so each one sets the grace and the active flag anew. The
        // empty occurrence is planted to give the stop something to remove; without it the
        // EXPECT_FALSE below would prove nothing.
        modify([&](SettingsStruct& s) {
            s.schedulerGraceTime = row.grace;
            s.weekScheduleArray[2][0].active = row.schedule;
            s.oneTimeScheduleOccurrence = OneTimeOccurrence {};
        });
        const auto revision = scheduler->resumeRevision();
        scheduler->setSchedulerStoppedForcefully(true);
        EXPECT_EQ(device().schedulerPauseUntil, row.expected);
        EXPECT_FALSE(device().oneTimeScheduleOccurrence);
        EXPECT_EQ(scheduler->resumeRevision(), revision + 1);
        EXPECT_TRUE(scheduler->schedulerStoppedForcefully());
    }
    // The loop has already logged events under this name, so the clear is measured as a difference
    // from that count.
    const auto events = analytics->named("scheduler_force_stop_flag").size();
    scheduler->setSchedulerStoppedForcefully(false);
    const auto cleared = analytics->named("scheduler_force_stop_flag");
    ASSERT_EQ(cleared.size(), events + 1);
    EXPECT_EQ(param<QString>(cleared.back(), "reason"), QStringLiteral("auto_clear"));
    const auto revision = scheduler->resumeRevision();
    scheduler->setSchedulerStoppedForcefully(false); // nothing stored: nothing happens
    EXPECT_EQ(analytics->named("scheduler_force_stop_flag").size(), events + 1);
    EXPECT_EQ(scheduler->resumeRevision(), revision);
}

TEST_F(ManualStopTest, SkipPausesUntilTheScheduleHasPassed)
{
    host->level = 50;
    // 06:10 is 3000 s before the schedule. Going from 50 to 80 takes 30 levels at 100 s plus a 300
    // s buffer, 3300 s in all, so the top-up is already due.
    checkAt(at(2026, 6, 2, 6, 10));
    ASSERT_TRUE(phaseIs(Phase::chargeToTopup));
    // The check above may have notified the listener; clearing leaves just what the skip itself
    // causes.
    listener->calls.clear();
    test::NotificationRecorder status(Notifications::schedulerStatusChanged);
    scheduler->stopSchedulerAndSkipToNext();
    EXPECT_EQ(device().schedulerPauseUntil, at(2026, 6, 2, 8, 0));
    EXPECT_EQ(listener->calls, QStringList {"stopped"});
    ASSERT_EQ(status.posts.size(), 1u);
    EXPECT_EQ(status.posts[0].get<QString>(NotificationKeys::status), QStringLiteral("stopped"));
    const auto override = analytics->named("scheduler_manual_override");
    ASSERT_EQ(override.size(), 1u);
    EXPECT_EQ(param<QString>(override[0], "previous_phase"), QStringLiteral("chargeToTopup"));
    EXPECT_EQ(param<std::int64_t>(override[0], "previous_target"), 80);
    // Before the skip the target was the top-up level, 80. Afterwards it is 85, the value
    // effectiveTargetLevel() also gives for record 0 in the next test.
    EXPECT_EQ(param<std::int64_t>(override[0], "new_target"), 85);
    EXPECT_EQ(param<std::int64_t>(override[0], "time_to_schedule"), 3000);

    status.posts.clear();
    // Half an hour past the schedule time but still before the 08:00 deadline: the check keeps the
    // scheduler inactive and posts no status change.
    checkAt(at(2026, 6, 2, 7, 30));
    EXPECT_TRUE(phaseIs(Phase::inactive));
    EXPECT_EQ(scheduler->nextScheduleTimeString(), QStringLiteral("Scheduler stopped (manual override)"));
    EXPECT_TRUE(status.posts.empty());

    // The deadline is inclusive: a check at exactly 08:00:00 clears it. The resuming status has to
    // be the first one posted, ahead of any other the same check produces.
    checkAt(at(2026, 6, 2, 8, 0));
    EXPECT_FALSE(device().schedulerPauseUntil);
    ASSERT_FALSE(status.posts.empty());
    EXPECT_EQ(status.posts[0].get<QString>(NotificationKeys::status), QStringLiteral("resuming_after_manual_stop"));
    EXPECT_EQ(scheduler->nextTopUpLevel(), 80); // the following Tuesday's schedule
    EXPECT_EQ(scheduler->dayOfNextSchedule(), 2);
}

TEST_F(ManualStopTest, SkipWithoutScheduleOrDevice)
{
    // Seven empty day lists leave no time to wait for, so the stop falls back to one day and the
    // event reports 0 seconds to the schedule.
    modify([](SettingsStruct& s) { s.weekScheduleArray.assign(7, {}); });
    setNow(at(2026, 6, 2, 6, 30));
    scheduler->stopSchedulerAndSkipToNext();
    EXPECT_EQ(device().schedulerPauseUntil, at(2026, 6, 3, 6, 30));
    EXPECT_EQ(param<std::int64_t>(analytics->named("scheduler_manual_override")[0], "time_to_schedule"), 0);

    engine->selected = 5; // no record
    scheduler->stopSchedulerAndSkipToNext();
    // With no record to read a limit from, the reported target falls back to 80. The index is 1
    // because the first skip logged event 0.
    EXPECT_EQ(param<std::int64_t>(analytics->named("scheduler_manual_override")[1], "new_target"), 80);
    EXPECT_EQ(scheduler->schedulerState(), 1);
    EXPECT_EQ(scheduler->effectiveTargetLevel(), 85); // the connection service's engine: none, record 0
    host->serviceSelected = 5;
    EXPECT_EQ(scheduler->effectiveTargetLevel(), 80);
}

// Walks one scheduler through its state codes: 0 before a check has run, 2 while active, 4 while
// stopped, 3 while pending and 1 when disabled or without a record. The steps build on each other
// and cannot be reordered.
TEST_F(ManualStopTest, StateCodes)
{
    modify([](SettingsStruct& s) { s.chargeLimit = 50; }); // the base: no limit change to re-check for
    // 23:30 is 27000 s before the schedule, inside the 28800 s base window, and level 60 is above
    // the base of 50. The first check therefore makes the scheduler active.
    setNow(at(2026, 6, 1, 23, 30));
    host->level = 60;
    EXPECT_EQ(scheduler->schedulerState(), 0);
    scheduler->checkScheduler(false);
    EXPECT_EQ(scheduler->schedulerState(), 2);
    scheduler->setSchedulerStoppedForcefully(true);
    // The stop alone does not reset schedulerActive(), yet the state code must change from 2 to 4,
    // so the stop takes precedence over the active flag.
    EXPECT_TRUE(scheduler->schedulerActive());
    EXPECT_EQ(scheduler->schedulerState(), 4);
    scheduler->checkScheduler(true); // forced during a stop: pending inside the window
    EXPECT_TRUE(scheduler->schedulerPending());
    scheduler->setSchedulerStoppedForcefully(false);
    EXPECT_EQ(scheduler->schedulerState(), 3);
    // A stored pause is added together with the disabling to show that disabled, 1, wins over
    // stopped, 4.
    modify([](SettingsStruct& s) {
        s.chargingSchedulerEnabled = false;
        s.schedulerPauseUntil = at(2026, 6, 2, 8, 0);
    });
    EXPECT_EQ(scheduler->schedulerState(), 1);
}

// A binding is a snapshot of what the user was offered to resume. resumeSchedule() compares it
// with the present connection and schedule and does nothing if either has changed, so an outdated
// offer cannot end a stop.
TEST_F(ManualStopTest, ResumeHonoursOnlyALiveBinding)
{
    host->level = 60;
    setNow(at(2026, 6, 1, 23, 30));
    scheduler->setSchedulerStoppedForcefully(true);
    auto binding = scheduler->currentResumeBinding();
    ASSERT_TRUE(binding);
    EXPECT_TRUE(binding->paused);
    EXPECT_EQ(binding->engine, engine->serialNumber);
    // The binding carries the schedule time, 07:00, and not the 08:00 end of the pause.
    EXPECT_EQ(binding->target, at(2026, 6, 2, 7, 0));
    EXPECT_EQ(binding->topup, 80);

    test::NotificationRecorder resumed(ChargingSchedulerEngine::kResumed);
    host->link.connectionGeneration = 2; // reconnected in between: stale
    scheduler->resumeSchedule(*binding);
    EXPECT_TRUE(scheduler->schedulerStoppedForcefully());
    // The old generation is restored so that the edited top-up level is the one remaining mismatch
    // in the second attempt.
    host->link.connectionGeneration = 1;
    modify([](SettingsStruct& s) { s.weekScheduleArray[2][0].topupLevel = 90; }); // schedule edited: stale
    scheduler->resumeSchedule(*binding);
    EXPECT_TRUE(scheduler->schedulerStoppedForcefully());
    EXPECT_TRUE(resumed.posts.empty());

    // A binding taken after the edit matches again. It ends the stop, posts kResumed once and runs
    // a check straight away; at level 60 that check holds at the base.
    binding = scheduler->currentResumeBinding();
    scheduler->resumeSchedule(*binding);
    EXPECT_FALSE(scheduler->schedulerStoppedForcefully());
    EXPECT_EQ(resumed.posts.size(), 1u);
    EXPECT_TRUE(phaseIs(Phase::maintainAtBase)); // the check ran

    // An expired stop cannot be resumed; the next check clears it.
    scheduler->setSchedulerStoppedForcefully(true);
    // One second past the 08:00 deadline no binding is offered, even though no check has yet
    // removed the stored stop.
    setNow(at(2026, 6, 2, 8, 0, 1));
    EXPECT_FALSE(scheduler->currentResumeBinding());
}

// An older stop kept in the user defaults names no device. It moves into a record only if exactly
// one record has an address and the deadline is still ahead; the old keys are removed in every
// row, migrated or not.
TEST_F(ManualStopTest, LegacyStopMigratesIntoTheOnlyCandidate)
{
    struct Row {
        const char* name;
        int records;
        bool addresses;
        double untilIn;
        bool migrated;
    };
    const std::vector<Row> rows {
        {"one device with an address", 2, false, 3600, true}, // record 0 has one, record 1 not
        {"two devices with addresses", 2, true, 3600, false},
        {"a deadline in the past", 1, true, -60, false},
    };
    setNow(at(2026, 6, 1, 12, 0));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // New records for each row also remove the pause that the previous row may have stored.
        // They must be in place before the check that migrates.
        SettingsArray settings(static_cast<std::size_t>(row.records), record());
        if (row.records > 1)
            settings[1].deviceAddress = row.addresses ? std::optional<QUuid>(QUuid::createUuid()) : std::nullopt;
        SettingsStore::shared().setSettings(settings);
        auto& defaults = UserDefaults::standard();
        defaults.set(ChargingSchedulerEngine::kLegacyStoppedKey, true);
        // The deadline is relative to the test clock, so -60 is a minute ago.
        defaults.set(ChargingSchedulerEngine::kLegacyStoppedUntilKey, Clock::now().addingTimeInterval(row.untilIn));
        scheduler->checkScheduler(false);
        EXPECT_EQ(device().schedulerPauseUntil.has_value(), row.migrated);
        EXPECT_FALSE(defaults.contains(ChargingSchedulerEngine::kLegacyStoppedKey));
        EXPECT_FALSE(defaults.contains(ChargingSchedulerEngine::kLegacyStoppedUntilKey));
    }
}

// ---- Status publishing ----

TEST_F(ManualStopTest, PublishedWhileStoppedByHand)
{
    setNow(at(2026, 6, 1, 23, 30));
    scheduler->setSchedulerStoppedForcefully(true);
    const auto status = publish();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->get<bool>(QStringLiteral("manualOverride")), true);
    EXPECT_EQ(status->get<QString>(QStringLiteral("phase")), QStringLiteral("manualOverride"));
    // From 23:30 to 07:00 is 7.5 h, or 27000 s: the countdown runs to the schedule, not to the end
    // of the pause.
    EXPECT_EQ(status->get<std::int64_t>(QStringLiteral("timeUntilNext")), 27000);
    EXPECT_EQ(status->get<bool>(QStringLiteral("hasResumableCharge")), true);
    // No start is announced during a stop, but the summary and a binding to resume with are still
    // published.
    EXPECT_FALSE(status->contains(QStringLiteral("scheduleNotice")));
    const auto summary = status->get<SchedulerSummaryStatus>(QStringLiteral("summaryStatus"));
    ASSERT_TRUE(summary);
    EXPECT_FALSE(summary->start);
    EXPECT_EQ(summary->device, kDongle);
    const auto binding = status->get<SchedulerResumeBinding>(QStringLiteral("resumeBinding"));
    ASSERT_TRUE(binding);
    EXPECT_TRUE(binding->paused);
}

// The key is present once the schedule is no further away than the base window, the limit
// included. 0 stands for 28800 s, and 100000 is cut to 86400 s, which reaches back to Monday
// 07:00.
TEST_F(ManualStopTest, CountdownKeyFollowsTheBaseWindow)
{
    struct Row {
        std::int64_t window;
        Date now;
        bool present;
    };
    const std::vector<Row> rows {
        {28800, at(2026, 6, 1, 23, 0), true}, // 8 h ahead exactly
        {28800, at(2026, 6, 1, 22, 59, 59), false},
        {0, at(2026, 6, 1, 23, 0), true}, // 0 means the default
        {0, at(2026, 6, 1, 22, 59, 59), false},
        {100000, at(2026, 6, 1, 7, 0, 0), true}, // capped at a day
        {100000, at(2026, 6, 1, 6, 59, 59), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.now.isoString().toStdString() + " window " + std::to_string(row.window));
        modify([&](SettingsStruct& s) { s.schedulerBaseEnforcementWindow = row.window; });
        setNow(row.now);
        EXPECT_EQ(publish()->contains(QStringLiteral("resumeStartCountdown")), row.present);
    }
}

TEST_F(ManualStopTest, NoticeCountsToTheStartOrDuringTheTopUpToTheTime)
{
    host->level = 50; // threshold 3300
    setNow(at(2026, 6, 1, 23, 0));
    auto notice = publish()->get<SchedulerNotice>(QStringLiteral("scheduleNotice"));
    ASSERT_TRUE(notice);
    // Outside the top-up the notice counts to the moment charging must start: 28800 s to the
    // schedule less 3300 s of charging, so 25500.
    EXPECT_EQ(notice->seconds, 28800 - 3300);
    EXPECT_FALSE(notice->inProgress);

    checkAt(at(2026, 6, 2, 6, 10));
    ASSERT_TRUE(phaseIs(Phase::chargeToTopup));
    notice = publish()->get<SchedulerNotice>(QStringLiteral("scheduleNotice"));
    ASSERT_TRUE(notice);
    // Once the top-up runs, the count goes to the schedule time itself: 06:10 to 07:00 is 3000 s.
    EXPECT_EQ(notice->seconds, 3000);
    EXPECT_TRUE(notice->inProgress);
    EXPECT_EQ(notice->topup, 80);
}

// Each gate on its own must remove the summary and the notice from the payload, while the phase is
// still published.
TEST_F(ManualStopTest, OnlyALiveEngineOnTheSelectedDongleIsSpokenFor)
{
    setNow(at(2026, 6, 1, 23, 0));
    struct Gate {
        const char* name;
        std::function<void(bool)> set;
    };
    auto& state = GlobalVoltaroState::shared();
    // Passing true blocks and false restores. Fields that are true in the normal case, such as
    // running or connected, are therefore set to the negated value.
    const std::vector<Gate> gates {
        {"another engine", [&](bool on) { host->serviceEngine = on ? 99 : engine->serialNumber; }},
        {"not running", [&](bool on) { engine->running = !on; }},
        {"first answers outstanding", [&](bool on) { engine->queriesComplete = !on; }},
        {"dongle disconnected", [&](bool on) { host->link.connected = !on; }},
        {"connection in progress", [&](bool on) { host->link.connectionInProgress = on; }},
        {"handshake pending", [&](bool on) { state.engineHandshakePending = on; }},
        {"firmware update", [&](bool on) { host->firmwareUpdate = on; }},
        {"silent reconnection", [&](bool on) { engine->silentReconnecting = on; }},
        {"manual switch", [&](bool on) { state.manualSwitchModeEnabled = on; }},
        {"hardware limiter", [&](bool on) { host->hardwareLimiter = on; }},
        {"fleet stop", [&](bool on) { engine->fleetStop = on; }},
        {"another dongle", [&](bool on) { host->link.identifier = on ? QUuid::createUuid() : kDongle; }},
        {"scheduler off", [&](bool on) { modify([on](SettingsStruct& s) { s.chargingSchedulerEnabled = !on; }); }},
    };
    // Shows that the summary is there with no gate set; otherwise its absence in the loop could
    // have another cause.
    ASSERT_TRUE(publish()->contains(QStringLiteral("summaryStatus")));
    for (const auto& gate : gates) {
        SCOPED_TRACE(gate.name);
        gate.set(true);
        const auto status = publish();
        EXPECT_FALSE(status->contains(QStringLiteral("summaryStatus")));
        EXPECT_FALSE(status->contains(QStringLiteral("scheduleNotice")));
        EXPECT_TRUE(status->contains(QStringLiteral("phase")));
        // Without this reset the next gate would pass because of the previous one. The checks
        // above are EXPECTs, so a failure still gets here.
        gate.set(false);
    }
    EXPECT_TRUE(publish()->contains(QStringLiteral("summaryStatus")));
}

TEST_F(ManualStopTest, PublishedWithoutAnySchedule)
{
    modify([](SettingsStruct& s) { s.weekScheduleArray.assign(7, {}); });
    setNow(at(2026, 6, 1, 23, 0));
    const auto status = publish();
    EXPECT_EQ(status->get<std::int64_t>(QStringLiteral("timeUntilNext")), 0);
    EXPECT_EQ(status->get<bool>(QStringLiteral("hasResumableCharge")), false);
    EXPECT_EQ(status->get<std::int64_t>(QStringLiteral("timeUntilChargingStarts")), 0);
    EXPECT_FALSE(status->contains(QStringLiteral("resumeStartCountdown")));
    EXPECT_FALSE(status->contains(QStringLiteral("resumeBinding")));
    // A missing schedule is not a gate: the summary is still sent, with the phase inactive.
    const auto summary = status->get<SchedulerSummaryStatus>(QStringLiteral("summaryStatus"));
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->phase, QStringLiteral("inactive"));
}

} // namespace
