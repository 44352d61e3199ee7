/*
 * Feeds timestamped adapter and output voltages into the watch state and checks the verdict it
 * derives from them. No clock runs: the caller passes the time to both recording and judging, so
 * the age of a sample is plain arithmetic. The last test covers the other source of a verdict, the
 * number that the dongle reports itself.
 */
#include "engine/supervision/charger_stuck_watch.h"

#include <gtest/gtest.h>

namespace voltaro {
namespace {

using State = ChargerStuckPrompt::State;

// Three adapter rises to high voltage within the window, then low output readings, one per second.
ChargerStuckWatchState stuckEpisode(double start, int lowReadings, double lowVolts = 5.0)
{
    ChargerStuckWatchState w;
    double t = start;
    for (int i = 0; i < 3; ++i) {
        w.record(20000, lowVolts, t++);
        if (i < 2)
            w.record(5000, lowVolts, t++);
    }
    // The loop above has already recorded five samples, so lowReadings is the total. With 15 the
    // samples run from 1000 to 1014; a value below 5 still yields five.
    for (int i = 5; i < lowReadings; ++i)
        w.record(20000, lowVolts, t++);
    return w;
}

TEST(ChargerStuckWatchTest, VerdictNeedsThreeOnsetsFifteenLowSamples)
{
    ChargerStuckWatchState w = stuckEpisode(1000, 15);
    EXPECT_EQ(w.highVoltageOnsets.size(), 3u);
    EXPECT_EQ(w.verdict(1014), State::neverWorked);
    ASSERT_TRUE(w.lastStuckReadingAt);
    EXPECT_EQ(*w.lastStuckReadingAt, 1014);

    EXPECT_EQ(stuckEpisode(1000, 14).verdict(1013), State::none); // 14 samples
}

TEST(ChargerStuckWatchTest, OneHighOutputSinceLaunchMakesItStuckAfterWorking)
{
    ChargerStuckWatchState w;
    w.record(20000, 16.5, 0); // long ago: ages out of the window, the flag stays
    double t = 100;
    for (int i = 0; i < 3; ++i) {
        w.record(20000, 5.0, t++);
        w.record(std::nullopt, 5.0, t++); // unknown adapter reading ends the high phase
    }
    // Nine more samples join the six above, which makes fifteen low ones from 100 to 114, and t -
    // 1 is the time of the last.
    for (int i = 0; i < 9; ++i)
        w.record(20000, 5.0, t++);
    EXPECT_TRUE(w.outputEverHighVoltage);
    EXPECT_EQ(w.verdict(t - 1), State::stuckAfterWorking);
}

TEST(ChargerStuckWatchTest, NoVerdictWhenAnySampleReachesThreshold)
{
    ChargerStuckWatchState w = stuckEpisode(1000, 15);
    // A single 6.5 V sample cancels the verdict, although three onsets and fifteen low samples are
    // still in the window.
    w.record(20000, 6.5, 1015);
    EXPECT_EQ(w.verdict(1015), State::none);
}

TEST(ChargerStuckWatchTest, OnsetsAgeOutAfterTwentySeconds)
{
    ChargerStuckWatchState w;
    w.record(20000, 5.0, 0);
    w.record(5000, 5.0, 1);
    w.record(20000, 5.0, 2);
    w.record(5000, 5.0, 3);
    // The first onset is 21 s old by the third rise: only two count.
    for (int t = 4; t < 21; ++t)
        w.record(5000, 5.0, t);
    w.record(20000, 5.0, 21);
    // The rise at 2 s is 19 s old and still counts, together with the one at 21 s.
    EXPECT_EQ(w.highVoltageOnsets.size(), 2u);
    EXPECT_EQ(w.verdict(21), State::none);
}

TEST(ChargerStuckWatchTest, WithoutAdapterDataNothingBecomesStuck)
{
    ChargerStuckWatchState w;
    // An unknown adapter voltage never counts as high, so thirty low readings produce no onset.
    for (int t = 0; t < 30; ++t)
        w.record(std::nullopt, 5.0, t);
    EXPECT_TRUE(w.highVoltageOnsets.empty());
    EXPECT_FALSE(w.lastStuckReadingAt);
    EXPECT_EQ(w.verdict(29), State::none);
}

TEST(ChargerStuckWatchTest, ReportPayloads)
{
    EXPECT_EQ(ChargerStuckPrompt::parseReport(QStringLiteral("0")), State::none);
    EXPECT_EQ(ChargerStuckPrompt::parseReport(QStringLiteral("1")), State::stuckAfterWorking);
    EXPECT_EQ(ChargerStuckPrompt::parseReport(QStringLiteral("v2\r\n")), State::neverWorked);
    EXPECT_EQ(ChargerStuckPrompt::parseReport(QStringLiteral("3")), std::nullopt);
    // The payload has to be one known number as a whole; 12 is not read as a 1 or a 2.
    EXPECT_EQ(ChargerStuckPrompt::parseReport(QStringLiteral("12")), std::nullopt);
    EXPECT_EQ(ChargerStuckPrompt::parseReport(QStringLiteral("abc")), std::nullopt);
    EXPECT_EQ(ChargerStuckPrompt::parseReport(std::nullopt), std::nullopt);
}

} // namespace
} // namespace voltaro
