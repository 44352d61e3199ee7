// The open period's totals: the 10 s rule, plausibility ranges, the health precedence and the summary.
#include "history/charge_session_accumulator.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace voltaro;

namespace {

// A whole number of seconds, so the 10 s steps added to it stay exact in a double.
const Date t0 = Date::fromReferenceSeconds(800'000'000.0);
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(ChargeSessionAccumulatorTest, TakesAtMostOneSampleEveryTenSecondsUnlessTheClockWentBack)
{
    ChargeSessionAccumulator a;
    ASSERT_TRUE(a.add({.volts = 5.0}, t0));
    // The due check at 10 s further down relies on the refused sample not having moved
    // lastSampleAt to 9.99.
    const ChargeSessionAccumulator afterFirst = a;

    EXPECT_FALSE(a.isSampleDue(t0.addingTimeInterval(9.99)));
    EXPECT_FALSE(a.add({.volts = 9.0}, t0.addingTimeInterval(9.99)));
    EXPECT_EQ(a, afterFirst) << "a refused sample changes nothing";
    EXPECT_FALSE(a.add({}, t0)) << "the same instant is 0 s later";

    EXPECT_TRUE(a.isSampleDue(t0.addingTimeInterval(10.0)));
    EXPECT_TRUE(a.add({}, t0.addingTimeInterval(10.0)));
    // The last sample was at +10, so this one is 60 s earlier. Refusing it would stall sampling
    // until the clock had passed its old reading again; instead lastSampleAt moves back with it.
    EXPECT_TRUE(a.add({}, t0.addingTimeInterval(-50.0))) << "clock set back";
    EXPECT_EQ(a.samples, 3);
    EXPECT_EQ(a.lastSampleAt, t0.addingTimeInterval(-50.0));
}

// Each value is checked on its own; samples are 10 s apart so that all count.
TEST(ChargeSessionAccumulatorTest, DropsImplausibleValuesOneByOne)
{
    struct Case {
        const char* name;
        ChargeSessionSample sample;
        std::int64_t volts, amps, temps;
    };
    // Both ends of a range belong to it: 300 V, 100 A, -40 and 125 °C count, a little beyond does
    // not. The counts are the divisors of the means, so a refused value must leave its count at 0.
    // NaN has its own row because comparisons with it are false, and a check that only asks
    // whether a value is too low or too high would let it through.
    const Case cases[] = {
        {"volts 300", {.volts = 300}, 1, 0, 0},
        {"volts 300.01", {.volts = 300.01}, 0, 0, 0},
        {"volts -0.5", {.volts = -0.5}, 0, 0, 0},
        {"volts nan", {.volts = kNaN}, 0, 0, 0},
        {"volts inf", {.volts = kInf}, 0, 0, 0},
        {"amps 100", {.amps = 100}, 0, 1, 0},
        {"amps 100.5", {.amps = 100.5}, 0, 0, 0},
        {"amps -inf", {.amps = -kInf}, 0, 0, 0},
        {"temp -40", {.batteryTempC = -40}, 0, 0, 1},
        {"temp 125", {.batteryTempC = 125}, 0, 0, 1},
        {"temp -40.1", {.batteryTempC = -40.1}, 0, 0, 0},
        {"temp 125.1", {.batteryTempC = 125.1}, 0, 0, 0},
        {"bad volts do not stop the rest", {.volts = 301, .amps = 2, .batteryTempC = 30}, 0, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChargeSessionAccumulator a;
        ASSERT_TRUE(a.add(c.sample, t0));
        EXPECT_EQ(a.samples, 1) << "the sample counts whatever its values";
        EXPECT_EQ(a.voltCount, c.volts);
        EXPECT_EQ(a.ampCount, c.amps);
        EXPECT_EQ(a.tempCount, c.temps);
    }

    // The highest valid state so far is kept: 4 and -1 are dropped and leave it empty, 2 then 3
    // raise it, and the later 2 and 0 do not lower it.
    ChargeSessionAccumulator thermal;
    const std::int64_t states[] = {4, -1, 2, 3, 2, 0};
    const std::optional<std::int64_t> expected[] = {std::nullopt, std::nullopt, 2, 3, 3, 3};
    for (std::size_t i = 0; i < std::size(states); ++i) {
        thermal.add({.thermalState = states[i]}, t0.addingTimeInterval(10.0 * static_cast<double>(i)));
        EXPECT_EQ(thermal.maxThermal, expected[i]) << "after thermal state " << states[i];
    }
}

TEST(ChargeSessionAccumulatorTest, AMeasuredHealthIsNeverReplacedByAUserValue)
{
    using S = ChargeHealthSource;
    struct Step {
        std::optional<double> pct;
        std::optional<S> source;
        std::optional<double> expectPct;
        std::optional<S> expectSource;
    };
    // A value is taken only with a source and within the range: 0.5 is refused and 1 taken, 150
    // taken and 150.5 refused, which leaves the 150 in place. Among accepted values the newest
    // wins, except that user 90 after measured 85 leaves 85. Value and source change together.
    const std::vector<std::pair<const char*, std::vector<Step>>> cases = {
        {"range",
            {{0.5, S::measured, {}, {}}, {1, S::measured, 1, S::measured}, {150, S::measured, 150, S::measured},
                {150.5, S::measured, 150, S::measured}}},
        {"no source is ignored", {{90, std::nullopt, {}, {}}}},
        {"user after measured", {{85, S::measured, 85, S::measured}, {90, S::user, 85, S::measured}}},
        {"measured after user", {{90, S::user, 90, S::user}, {80, S::measured, 80, S::measured}}},
        {"user after user", {{90, S::user, 90, S::user}, {88, S::user, 88, S::user}}},
    };
    for (const auto& [name, steps] : cases) {
        SCOPED_TRACE(name);
        ChargeSessionAccumulator a;
        Date t = t0;
        for (const auto& step : steps) {
            a.add({.healthPct = step.pct, .healthSource = step.source}, t);
            // Without this step the 10 s rule would refuse the second sample whole, and the
            // user-after-measured row would pass for the wrong reason.
            t = t.addingTimeInterval(10);
            EXPECT_EQ(a.healthPct, step.expectPct);
            EXPECT_EQ(a.healthSource, step.expectSource);
        }
    }
}

TEST(ChargeSessionAccumulatorTest, KeepsTheLastNonBlankConditionTextTrimmed)
{
    ChargeSessionAccumulator a;
    a.add({.healthStatus = QStringLiteral("  Service Recommended \n")}, t0);
    EXPECT_EQ(a.healthStatus, QStringLiteral("Service Recommended"));
    // This sample is due and accepted, so only the blank text itself can be the reason that the
    // earlier status stays.
    a.add({.healthStatus = QStringLiteral(" \t\n")}, t0.addingTimeInterval(10));
    EXPECT_EQ(a.healthStatus, QStringLiteral("Service Recommended"));
}

TEST(ChargeSessionAccumulatorTest, SummarisesPlainMeans)
{
    EXPECT_EQ(ChargeSessionAccumulator {}.stats(), std::nullopt);
    // The sum and count alone would give a mean of 5, but the summary depends on samples, which is
    // still 0.
    ChargeSessionAccumulator sumsOnly;
    sumsOnly.voltSum = 10;
    sumsOnly.voltCount = 2;
    EXPECT_EQ(sumsOnly.stats(), std::nullopt) << "no samples, no summary";

    ChargeSessionAccumulator empty;
    empty.add({}, t0);
    EXPECT_EQ(empty.stats(), ChargeSessionStats {.samples = 1});

    ChargeSessionAccumulator a;
    // The volts add up to 15.3, and rounding in that sum calls for a tolerance. The temperatures
    // 30, 31 and 32 give a mean of 31 and a maximum of 32. No amps were sampled, so their mean is
    // absent rather than 0.
    const double volts[] = {5.0, 5.2, 5.1};
    for (int i = 0; i < 3; ++i)
        a.add({.volts = volts[i], .batteryTempC = 30.0 + i, .thermalState = 1}, t0.addingTimeInterval(10.0 * i));
    const auto s = a.stats();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->samples, 3);
    EXPECT_NEAR(*s->avgVolts, 5.1, 1e-12);
    EXPECT_EQ(s->avgAmps, std::nullopt);
    EXPECT_DOUBLE_EQ(*s->avgTempC, 31.0);
    EXPECT_EQ(s->maxTempC, 32.0);
    EXPECT_EQ(s->thermalState, 1);

    // A source says nothing without its percentage, so the summary leaves it out.
    ChargeSessionAccumulator sourceWithoutValue = a;
    sourceWithoutValue.healthSource = ChargeHealthSource::measured;
    EXPECT_EQ(sourceWithoutValue.stats()->healthSource, std::nullopt);
}

TEST(ChargeSessionAccumulatorTest, StoredFormUsesFieldNamesAndLeavesOutAbsentValues)
{
    ChargeSessionAccumulator a;
    a.add({.volts = 5.0, .healthPct = 91.5, .healthSource = ChargeHealthSource::measured}, t0);
    // Sums and counts are written even at 0, while optional fields without a value, such as the
    // thermal maximum, have no key at all.
    const json::Json j = a.toJson();
    EXPECT_EQ(j, json::Json::parse(R"({"samples":1,"lastSampleAt":800000000.0,"voltSum":5.0,"voltCount":1,
        "ampSum":0.0,"ampCount":0,"tempSum":0.0,"tempCount":0,"healthPct":91.5,"healthSource":"measured"})"));
    EXPECT_EQ(ChargeSessionAccumulator::fromJson(j), a);

    json::Json missing = j;
    // The count is 0 here, yet its absence is an error: decoding does not fill in a default for a
    // required field.
    missing.erase("tempCount");
    EXPECT_THROW(ChargeSessionAccumulator::fromJson(missing), json::DecodeError);
    json::Json badSource = j;
    badSource["healthSource"] = "guessed";
    EXPECT_THROW(ChargeSessionAccumulator::fromJson(badSource), json::DecodeError);

    const UserBatteryHealth health {87, t0};
    EXPECT_EQ(health.toJson(), json::Json::parse(R"({"percent":87,"enteredAt":800000000.0})"));
    EXPECT_EQ(UserBatteryHealth::fromJson(health.toJson()), health);
    EXPECT_THROW(UserBatteryHealth::fromJson(json::Json::parse(R"({"percent":87})")), json::DecodeError);
}

} // namespace
