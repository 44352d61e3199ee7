/*
 * Checks how the scheduler estimates charging time from a profile of seconds per battery level,
 * and how that profile is filled, repaired, smoothed and learned. The tests write a profile into
 * the settings, call the scheduler and read the profile back from the device. A fallback table
 * stands in for levels without a usable measurement, and many expected values come from it. The
 * learning tests also move the virtual clock and the host's battery level, because a rate is
 * learned from the time between two reported levels.
 */
#include "scheduler_fixture.h"

using namespace voltaro;
using namespace voltaro::test::scheduler;

namespace {

class ChargeEstimatesTest : public SchedulerTest {
protected:
    // The position in the list is the battery level, and the entry there is the time to get from
    // that level to the next. The old entries are cleared first, so the list has exactly the given
    // length, which may be too short on purpose.
    static void setDurations(std::vector<std::int64_t> durations)
    {
        modify([&](SettingsStruct& s) {
            s.devicePowerProfiles[0].data.clear();
            for (auto d : durations)
                s.devicePowerProfiles[0].data.push_back(ChargeStruct {d, 0, 0, {}, {}, {}});
        });
    }
    static std::vector<std::int64_t> durations()
    {
        std::vector<std::int64_t> values;
        for (const auto& entry : device().devicePowerProfiles[0].data)
            values.push_back(entry.duration);
        return values;
    }
};

TEST_F(ChargeEstimatesTest, EstimatesFromTheProfileAndTheFallback)
{
    struct Row {
        const char* name;
        std::vector<std::int64_t> profile;
        int from, to;
        int clamped; // the scheduler's estimate
        int unclamped; // the engine's estimate
    };
    // 101 entries cover the levels 0 to 100.
    const std::vector<std::int64_t> measured(101, 100);
    // The target level itself is not counted: 60 to 80 takes ten levels at 80 s and ten at 90 s,
    // 1700 s. The two estimates part at the edges. From 50 to 120 the clamped one stops at 100 and
    // gives 5000, the other also adds the entry of level 100 and gives 5100. For an empty profile
    // only the clamped one turns to the fallback.
    const std::vector<Row> rows {
        {"below zero is clamped", measured, -5, 30, 3000, 3000},
        {"above 100 is clamped", measured, 50, 120, 5000, 5100},
        {"nothing to charge", measured, 60, 60, 0, 0},
        {"from full", measured, 100, 101, 0, 100},
        {"empty profile uses the fallback", {}, 60, 80, 10 * 80 + 10 * 90, 0},
        {"unmeasured levels use the fallback", std::vector<std::int64_t>(101, 0), 94, 97, 800 + 800 + 900,
            800 + 800 + 900},
        {"negative durations use the fallback", std::vector<std::int64_t>(101, -3), 0, 2, 160, 160},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        setDurations(row.profile);
        EXPECT_EQ(scheduler->estimatedSecondsToCharge(row.from, row.to), row.clamped);
        EXPECT_EQ(scheduler->estimatedChargeSeconds(row.from, row.to), row.unclamped);
    }
    modify([](SettingsStruct& s) { s.currentPowerProfile = 3; });
    // The entries at index 0 no longer count once another profile is selected, and the fallback
    // does not step in either; it would give 50 * 80 = 4000.
    EXPECT_EQ(scheduler->estimatedSecondsToCharge(0, 50), 0);
}

TEST_F(ChargeEstimatesTest, FallbackTable)
{
    // Holds both ends of each step, so a boundary moved by one level fails. Levels below zero take
    // the first step's value.
    const std::vector<std::pair<int, int>> table {{-3, 80}, {69, 80}, {70, 90}, {79, 90}, {80, 110}, {84, 110},
        {85, 160}, {87, 160}, {88, 250}, {89, 250}, {90, 340}, {91, 340}, {92, 560}, {93, 560}, {94, 800}, {95, 800},
        {96, 900}, {100, 900}};
    for (const auto& [level, seconds] : table)
        EXPECT_EQ(ChargingSchedulerEngine::fallbackSecondsPerPercent(level), seconds) << level;
}

TEST_F(ChargeEstimatesTest, ThresholdIsNeverNegative)
{
    host->level = 95;
    // 40 steps of -60 would make -2400; the offset stops at -1800.
    for (int i = 0; i < 40; ++i)
        scheduler->adjustAdaptiveStartOffset(-60);
    modify([](SettingsStruct& s) { s.schedulerEstimationBuffer = 0; });
    EXPECT_EQ(scheduler->adaptiveStartOffsetSeconds(), -1800);
    // At level 95 there is nothing left to charge to 90, so the negative offset alone would give
    // -1800; the result is held at zero.
    EXPECT_EQ(scheduler->startTopUpThreshold(90), 0);
    host->level = 50;
    // The 40 levels from 50 to 90 take 100 s each. With the buffer at 0, only the offset is taken
    // off.
    EXPECT_EQ(scheduler->startTopUpThreshold(90), 4000 - 1800);
}

TEST_F(ChargeEstimatesTest, FillingCompletesShortProfilesAndMeasuresZeros)
{
    setDurations(std::vector<std::int64_t>(100, 70));
    scheduler->fillChargeProfileDefaults(0);
    EXPECT_EQ(durations().size(), 101u);
    // The missing entry is level 100, which gets that level's fallback of 900.
    EXPECT_EQ(durations().back(), 900);

    auto exact = std::vector<std::int64_t>(101, 70);
    exact[3] = 0;
    exact[4] = -1;
    setDurations(exact);
    scheduler->fillChargeProfileDefaults(0);
    EXPECT_EQ(durations().size(), 101u);
    EXPECT_EQ(durations()[3], 80);
    // Filling replaces only zeros. A negative entry stays in the profile, though the estimates use
    // the fallback for it.
    EXPECT_EQ(durations()[4], -1);
}

TEST_F(ChargeEstimatesTest, RepairOfAFlattenedProfileRunsOnce)
{
    UserDefaults::standard().removeObject(ChargingSchedulerEngine::kProfileRepairedKey);
    setDurations(std::vector<std::int64_t>(100, 60));
    scheduler->repairFlattenedProfileIfNeeded(); // too short: tried again later
    EXPECT_FALSE(UserDefaults::standard().boolForKey(ChargingSchedulerEngine::kProfileRepairedKey));

    // The 70 equal entries form a long run and count as flattened, though their replacement is
    // also 80. Together with the single 140 at level 85 that makes the 71 levels in the log. Level
    // 85 gets its fallback of 160, while its neighbour 86 keeps its measured 200 + 86 = 286.
    std::vector<std::int64_t> values(101, 0);
    for (int level = 0; level < 70; ++level)
        values[static_cast<std::size_t>(level)] = 80; // what the fallback filling leaves at scale 1
    for (int level = 70; level < 101; ++level)
        values[static_cast<std::size_t>(level)] = 200 + level; // measured, all different
    values[85] = 140;
    setDurations(values);
    scheduler->repairFlattenedProfileIfNeeded();
    EXPECT_TRUE(UserDefaults::standard().boolForKey(ChargingSchedulerEngine::kProfileRepairedKey));
    EXPECT_EQ(durations()[85], 160);
    EXPECT_EQ(durations()[86], 286);
    EXPECT_TRUE(log.contains(QStringLiteral("Charge profile repaired: 71 of 101 levels")));

    // This profile is flat throughout and would be replaced, but the key set by the first repair
    // prevents a second one.
    setDurations(std::vector<std::int64_t>(101, 140));
    scheduler->repairFlattenedProfileIfNeeded();
    EXPECT_EQ(durations()[0], 140);
}

TEST_F(ChargeEstimatesTest, FlattenedLevels)
{
    std::vector<std::int64_t> values(30, 0);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<std::int64_t>(i) + 1;
    // A single 140 is marked even without a run around it. The replacements are indexed by level,
    // so entry 4 holds the fallback for level 4.
    values[4] = 140;
    auto found = ChargingSchedulerEngine::flattenedProfileLevels(values);
    EXPECT_EQ(found.levels, std::vector<int> {4});
    EXPECT_EQ(found.replacements[4], 80);

    // Twenty equal values in a row are still accepted and 21 are not; zeros count as a run like
    // other values.
    std::vector<std::int64_t> run(20, 7);
    run.push_back(8);
    EXPECT_TRUE(ChargingSchedulerEngine::flattenedProfileLevels(run).levels.empty());
    run.assign(21, 0);
    EXPECT_EQ(ChargingSchedulerEngine::flattenedProfileLevels(run).levels.size(), 21u);
}

TEST_F(ChargeEstimatesTest, SmoothingReplacesOutliersByTheNeighboursMean)
{
    struct Row {
        std::int64_t mid;
        std::int64_t after;
    };
    // With both neighbours at 100, values from half to double their mean are kept, limits
    // included: 50 and 200 stay, 49 and 201 become 100.
    for (const auto& row : std::vector<Row> {{49, 100}, {50, 50}, {200, 200}, {201, 100}}) {
        SCOPED_TRACE(row.mid);
        std::vector<std::int64_t> values(101, 100);
        values[10] = row.mid;
        setDurations(values);
        scheduler->smoothProfileDurationOutliers();
        EXPECT_EQ(durations()[10], row.after);
    }
    std::vector<std::int64_t> edges(101, 100);
    edges[0] = 5000; // the first level is never smoothed
    edges[99] = 5000; // nor the last ones
    edges[21] = 0; // a neighbour without a measurement keeps level 20 as it is
    edges[20] = 5000;
    setDurations(edges);
    scheduler->smoothProfileDurationOutliers();
    EXPECT_EQ(durations()[0], 5000);
    EXPECT_EQ(durations()[99], 5000);
    EXPECT_EQ(durations()[20], 5000);
}

class ChargeLearningTest : public ChargeEstimatesTest {
protected:
    ChargeLearningTest()
    {
        engine->wantsCharge = true;
        host->charging = true;
    }
    // The time passes before the new level is reported, so the seconds belong to the rise that
    // ends at this level.
    void levelAfter(double seconds, int level)
    {
        advance(seconds);
        host->level = level;
        scheduler->learnChargeRate(level, 0);
    }
};

TEST_F(ChargeLearningTest, DistributesTheTimeOfARiseOverItsLevels)
{
    levelAfter(0, 40); // first level: only the start
    // 250 s over three levels is 83 each with 1 s left, which goes to the first. Level 43 has only
    // been reached, not passed, so it keeps its 100.
    levelAfter(250, 43);
    EXPECT_EQ(durations()[40], 84);
    EXPECT_EQ(durations()[41], 83);
    EXPECT_EQ(durations()[42], 83);
    EXPECT_EQ(durations()[43], 100);

    levelAfter(100, 43); // the same level changes nothing
    // The repeated report of 43 did not restart the timing: 100 + 50 = 150.
    levelAfter(50, 44);
    EXPECT_EQ(durations()[43], 150);

    // 1500 / 20 = 75 for each of the 30 levels passed, where dividing by 30 would give 50.
    levelAfter(1500, 74); // 30 points: the divisor stops at 20
    EXPECT_EQ(durations()[44], 75);
    EXPECT_EQ(durations()[73], 75);

    levelAfter(10000, 76); // 5000 s per percent is not charging
    EXPECT_EQ(durations()[74], 100);
    EXPECT_TRUE(log.contains(QStringLiteral("Discarding charge timing 74% -> 76%")));
    levelAfter(120, 77); // re-based at 76 by the discard
    EXPECT_EQ(durations()[76], 120);
}

TEST_F(ChargeLearningTest, LearnsOnlyWhileTheHostCharges)
{
    levelAfter(0, 40);
    host->charging = false;
    // Reported while not charging, this forgets the start at 40. The next report at 42 therefore
    // has nothing to measure from, and levels 40 and 41 keep their 100.
    levelAfter(100, 41); // clears
    host->charging = true;
    levelAfter(100, 42); // only the start again
    levelAfter(130, 43);
    EXPECT_EQ(durations()[40], 100);
    EXPECT_EQ(durations()[41], 100);
    EXPECT_EQ(durations()[42], 130);
    EXPECT_TRUE(log.contains(QStringLiteral("Recorded distributed charge durations: 42% -> 43% over 130s")));

    // Full USB-PD power on a dongle that has it: a short profile stays short while not charging.
    setDurations(std::vector<std::int64_t>(50, 100));
    modify([](SettingsStruct& s) {
        s.hasPowerDeliveryCapability = true;
        s.powerDeliveryMode = 2;
    });
    engine->wantsCharge = false;
    levelAfter(10, 44);
    EXPECT_EQ(durations().size(), 50u);
    // The mode stays at 2. Taking away the capability alone is enough for the next report to
    // complete the profile to 101 entries.
    modify([](SettingsStruct& s) { s.hasPowerDeliveryCapability = false; });
    levelAfter(10, 45);
    EXPECT_EQ(durations().size(), 101u);
}

} // namespace
