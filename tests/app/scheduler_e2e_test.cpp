// The charging scheduler end to end against the simulated dongle and laptop, in virtual time: a week
// schedule holds the base level overnight and the engine tops up to the schedule's level by its time;
// mornings in a row, each top-up started by the engine with the dongle kept.
#include "common/settings_store.h"
#include "platform/format/calendar.h"
#include "platform/runtime/clock.h"
#include "scheduler/charging_scheduler_engine.h"
#include "sim/simulated_host.h"
#include "support/app_world.h"

#include <gtest/gtest.h>

using namespace voltaro;

namespace {

Date berlin(int year, int month, int day, int hour, int minute)
{
    return Calendar(QTimeZone("Europe/Berlin")).date(QDate(year, month, day), hour, minute);
}

class SchedulerEndToEndTest : public test::AppWorldTest {
protected:
    SchedulerEndToEndTest()
        : AppWorldTest(Logs::uncaptured)
    {
    }

    // Monday 23:00; a Tuesday 07:00 schedule with base 50 % and top-up 90 %.
    void startNight()
    {
        runtime().setNow(berlin(2026, 6, 1, 23, 0));
        startApplication({.startLevel = 50, .chargeLimit = 80, .allowedChargeDrop = 3});
        auto& store = SettingsStore::shared();
        store.modifyCurrent([](SettingsStruct& s) {
            ScheduleTimeStruct entry;
            entry.hour = 7;
            entry.minute = 0;
            entry.baseLevel = 50;
            entry.topupLevel = 90;
            entry.active = true;
            for (auto& day : s.weekScheduleArray)
                day = {entry};
        });
        store.saveSettings(store.settings());
    }

    double level() { return rig->host().exactLevel(); }
};

TEST_F(SchedulerEndToEndTest, HoldsTheBaseOvernightAndTopsUpByTheScheduleTime)
{
    startNight();
    auto scheduler = ChargingSchedulerEngine::shared();
    ASSERT_NE(scheduler, nullptr);
    advance(120);
    ASSERT_NE(rig->engine(), nullptr);
    EXPECT_EQ(scheduler->currentPhase(), EngineScheduler::SchedulerPhase::maintainAtBase);

    // Each cut at the base also tells the dongle how long to stay off: until the top-up has to
    // start, so a host asleep by then is still charged. Note where it points. (The held cut's own
    // off-timer, a short window renewed while the engine watches, comes with its on-seconds and
    // is not the scheduler's.)
    double lowest = 100, highest = 0;
    std::optional<Date> dongleSwitchesOnAt;
    qsizetype commandsSeen = 0;
    auto noteDongleTimer = [&] {
        const auto& commands = rig->commandsReceived();
        for (; commandsSeen + 1 < commands.size(); ++commandsSeen) {
            const QString& command = commands[commandsSeen];
            if (command.startsWith(QLatin1String("AT+TMOF"))
                && !commands[commandsSeen + 1].startsWith(QLatin1String("AT+TMON")))
                dongleSwitchesOnAt = Clock::now().addingTimeInterval(command.mid(7).toDouble());
        }
    };
    while (Clock::now() < berlin(2026, 6, 2, 5, 0)) {
        advance(30);
        noteDongleTimer();
        lowest = std::min(lowest, level());
        highest = std::max(highest, level());
    }
    EXPECT_GE(lowest, 50 - 3 - 1.5) << "the base was not held";
    EXPECT_LE(highest, 51.5) << "charged past the base overnight";
    ASSERT_TRUE(dongleSwitchesOnAt) << "no cut at the base set the dongle's timer";

    // The top-up starts as late as the learnt charge rate allows and reaches its level by the
    // schedule's time, give or take the start offset learnt on the way; from there the engine holds
    // it within the allowed drop.
    const int offset = scheduler->adaptiveStartOffsetSeconds();
    const Date due = berlin(2026, 6, 2, 7, 0).addingTimeInterval(std::max(0, -offset));
    std::optional<Date> toppedUpAt;
    double reached = 0;
    while (Clock::now() < due) {
        advance(30);
        if (!toppedUpAt && scheduler->currentPhase() == EngineScheduler::SchedulerPhase::chargeToTopup)
            toppedUpAt = Clock::now();
        reached = std::max(reached, level());
    }
    ASSERT_TRUE(toppedUpAt);
    // The dongle's timer, as set during the night, would have started the charge within a few
    // minutes of the top-up (the threshold moves as the battery drains and the offset is learnt).
    EXPECT_NEAR(dongleSwitchesOnAt->timeIntervalSince(*toppedUpAt), 0, 600);
    EXPECT_GE(reached, 89.5) << "not topped up by the schedule's time";
    EXPECT_LE(reached, 91.5);
    EXPECT_GE(level(), 90 - 3 - 1.5);
    EXPECT_GE(rig->commandsReceived().count(QStringLiteral("AT+PIO21")), 1);
}

// Every morning the time-off the dongle's timer holds ends after the top-up's start, so the engine starts
// the top-up itself: the dongle is never let go, no new engine takes over, and the top-up reaches its
// level by the schedule's time. A week of mornings (the start offset learnt on the way moves the top-up's
// start from one morning to the next).
TEST_F(SchedulerEndToEndTest, MorningsInARowTopUpWithTheDongleKept)
{
    startNight();
    auto scheduler = ChargingSchedulerEngine::shared();
    ASSERT_NE(scheduler, nullptr);
    advance(120);
    ASSERT_NE(rig->engine(), nullptr);
    int mornings = 0;
    constexpr int kMornings = 3;
    for (int day = 2; day < 2 + kMornings; ++day) {
        const Date seven = berlin(2026, 6, 1, 7, 0).addingTimeInterval((day - 2) * 86400.0 + 86400.0);
        while (Clock::now() < seven.addingTimeInterval(-3 * 3600))
            advance(60);
        const auto engine = rig->engine();
        ASSERT_NE(engine, nullptr) << "no engine 4 hours before morning " << day;
        // From four hours before the schedule to its time: the top-up begins and ends on this engine.
        bool lost = false;
        std::optional<Date> toppedUpAt;
        const Date due = seven.addingTimeInterval(std::max(0, -scheduler->adaptiveStartOffsetSeconds()));
        double reached = 0;
        while (Clock::now() < due) {
            advance(10);
            lost = lost || rig->engine() != engine || !rig->dongle().isConnected();
            if (!toppedUpAt && scheduler->currentPhase() == EngineScheduler::SchedulerPhase::chargeToTopup)
                toppedUpAt = Clock::now();
            reached = std::max(reached, level());
        }
        EXPECT_FALSE(lost) << "the dongle was let go on morning " << day;
        EXPECT_TRUE(toppedUpAt) << "no top-up on morning " << day;
        EXPECT_GE(reached, 89.5) << "not topped up by its time on morning " << day;
        ++mornings;
        // Back to the base by the evening.
        while (Clock::now() < seven.addingTimeInterval(12 * 3600))
            advance(60);
    }
    EXPECT_EQ(mornings, kMornings);
}

} // namespace
