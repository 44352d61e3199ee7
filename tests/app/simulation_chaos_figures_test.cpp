// What the `Chaos:` line counts of a sleep, on the whole application in virtual time: each sleep is
// judged by the level its plan charges to, as charging is (never below the floor's release level,
// and at the floor the level the floor's own plan for nobody watching charges to), and the highest
// level asleep with the plan kept is that of sleeps begun at or below limit + 3 %.
#include "app/simulation_chaos_run.h"
#include "engine/supervision/dongle_timer_plan.h"
#include "platform/runtime/clock.h"
#include "sim/simulated_chaos.h"
#include "sim/simulated_host.h"
#include "sim/simulated_sleep_wake.h"
#include "support/app_world.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace voltaro;

namespace {

using Kind = SimulatedChaos::Kind;

class SimulationChaosFiguresTest : public test::AppWorldTest {
protected:
    SimulationChaosFiguresTest() { backends.sleepWake = sleepWake; }
    ~SimulationChaosFiguresTest() override
    {
        if (run)
            run->stop();
    }

    // The windowless application on the demo world, under control, with the fault run measuring
    // and injecting nothing of its own.
    void startUnderControl(const SimulationRig::Options& options)
    {
        startApplication(options);
        fileBackgroundWakeUps();
        run = std::make_unique<SimulationChaosRun>(*rig, SimulationChaosRun::Options {0, 1}, sleepWake, nullptr);
        run->start();
        runStartedAt = Clock::uptime();
        ASSERT_TRUE(advanceUntil(5 * 60, [this] { return controlling(); })) << "no control at the start";
        // Seen in control: a sleep from now on has a dongle to take its plan.
        advance(60);
        ASSERT_LE(run->figures().longestToControl, SimulationChaosRun::kControlGrace);
    }

    void sleepFor(double seconds)
    {
        run->chaos().inject(Kind::sleep, seconds);
        advance(seconds + 5 * 60);
    }

    double level() const { return rig->host().exactLevel(); }

    // Runs on to `offset` seconds past one of the run's samples.
    void advanceToSamplePhase(double offset)
    {
        const double interval = SimulationChaosRun::kSampleInterval;
        const double phase = std::fmod(Clock::uptime() - runStartedAt, interval);
        advance(interval - phase + offset);
    }

    double runStartedAt = 0;

    std::shared_ptr<SimulatedSleepWakeMonitor> sleepWake = std::make_shared<SimulatedSleepWakeMonitor>();
    std::unique_ptr<SimulationChaosRun> run;
};

// A limit below the floor's release level: plugged in at the floor, the laptop charges to 10 %, and
// a sleep begun on the way gets the floor's plan, which charges past the limit by design, to the level
// the sleep's drain keeps above the floor for the dongle's longest timer. No sleep Voltaro failed to
// hold.
TEST_F(SimulationChaosFiguresTest, TheFloorsSleepPlanIsNotASleepPastTheLimit)
{
    startUnderControl({.startLevel = 4, .chargeLimit = 8});
    ASSERT_TRUE(advanceUntil(
        3 * 3600, [this] { return level() >= 7; }, 10))
        << "the floor did not charge";
    ASSERT_LT(level(), 10);
    sleepFor(8 * 3600);
    const auto& f = run->figures();
    ASSERT_EQ(f.sleeps, 1);
    // The floor's plan did charge past the limit and past the floor's release level, to its own level.
    EXPECT_GT(f.highestLevelAsleep, 10 + 3) << run->summaryLine().toStdString();
    EXPECT_LE(f.highestLevelAsleep, unwatchedFloorCeiling() + 3) << run->summaryLine().toStdString();
    EXPECT_EQ(f.sleepsAboveOthers, 0) << run->summaryLine().toStdString();
    EXPECT_EQ(f.sleepsAboveAfterReset + f.sleepsAboveOutOfReach + f.sleepsAboveLetGo, 0);
    // Judged by the count alone: the highest level with the plan kept is the limit's figure.
    EXPECT_EQ(f.highestLevelAsleepTimerKept, 0) << run->summaryLine().toStdString();
    EXPECT_LT(f.firstAsleepAboveLimitKeptAt, 0);
}

// A sleep begun above the limit (the limit just lowered) has nothing to keep it below: its plan only
// brings it down. It is no sleep past the limit, and the highest level with the plan kept is that of
// the sleeps begun at or below limit + 3 %.
TEST_F(SimulationChaosFiguresTest, ASleepBegunAboveTheLimitIsLeftOutOfTheHighestLevelKept)
{
    startUnderControl({.startLevel = 92, .chargeLimit = 80});
    ASSERT_GT(level(), 80 + 3);
    sleepFor(3600);
    const auto& f = run->figures();
    ASSERT_EQ(f.sleeps, 1);
    EXPECT_GT(f.highestLevelAsleep, 80 + 3);
    EXPECT_EQ(f.highestLevelAsleepTimerKept, 0) << run->summaryLine().toStdString();
    EXPECT_LT(f.firstAsleepAboveLimitKeptAt, 0) << run->summaryLine().toStdString();
    EXPECT_EQ(f.sleepsAboveOthers, 0);

    // Back at the limit, a sleep is judged again.
    ASSERT_TRUE(advanceUntil(
        12 * 3600, [this] { return level() <= 81; }, 10))
        << run->summaryLine().toStdString();
    sleepFor(3600);
    ASSERT_EQ(f.sleeps, 2);
    EXPECT_GT(f.highestLevelAsleepTimerKept, 70) << run->summaryLine().toStdString();
    EXPECT_LE(f.highestLevelAsleepTimerKept, 80 + 3) << run->summaryLine().toStdString();
    EXPECT_EQ(f.sleepsAboveOthers, 0);
}

// Unplugged a moment before the lid closes: Voltaro's plan for a sleep on battery lets go of the
// dongle (output on, no timer, the link given up), and the adapter is back seconds later, before a
// sample saw it out with the link gone. The laptop charges past the limit asleep, the let-go's
// trade-off: counted as let go of, not among the sleeps Voltaro could have held.
TEST_F(SimulationChaosFiguresTest, ALetGoOnBatteryWithTheAdapterBackAtOnceIsCountedAsLetGo)
{
    startUnderControl({.startLevel = 70, .chargeLimit = 80});
    advanceToSamplePhase(8.5);
    run->chaos().inject(Kind::unplugged, 9);
    advance(1);
    run->chaos().inject(Kind::sleep, 8 * 3600);
    advance(0.6); // past the sample half a second into the sleep
    ASSERT_TRUE(rig->dongle().isConnected()) << "the dongle was let go of before the sleep";
    advance(9.5); // the next sample is due
    ASSERT_TRUE(rig->host().adapterPlugged());
    ASSERT_FALSE(rig->dongle().isConnected());
    ASSERT_EQ(rig->dongle().timerMode(), 0);
    ASSERT_TRUE(rig->dongle().outputOn());
    advance(8 * 3600 + 5 * 60);
    const auto& f = run->figures();
    ASSERT_EQ(f.sleeps, 1);
    EXPECT_GT(f.highestLevelAsleep, 80 + 3) << "the let-go did not charge: " << run->summaryLine().toStdString();
    EXPECT_EQ(f.sleepsAboveLetGo, 1) << run->summaryLine().toStdString();
    EXPECT_EQ(f.sleepsAboveOthers, 0) << run->summaryLine().toStdString();
}

} // namespace
