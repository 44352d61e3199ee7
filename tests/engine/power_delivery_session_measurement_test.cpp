/*
 * Moves the fake battery level, the engine's watt reading and the test clock through a charging
 * session and checks what the session leaves behind. Control runs from a start call, through
 * updates that collect watt samples, to a window that closes once the level has risen. A closed
 * window writes its averages to the engine's last-measured values and to the active power profile
 * in the settings store. Two tests let the live-estimate timer tick instead, and the last feeds
 * raw readings to the command layer with a recording sink in place of the session store.
 */
#include "engine/core/engine_process_state.h"
#include "engine/power_delivery/charging_session_measurement.h"
#include "engine/services/charge_session_sampler.h"
#include "power_delivery_fixture.h"

#include <gtest/gtest.h>

namespace voltaro::test::core {
namespace {

// The first sample is due at once, a later one only when ten seconds have passed since the last
// one taken. addSample() does not repeat that check, so the caller has to ask isSampleDue() first.
class RecordingSink : public ChargeSessionSampler {
public:
    bool isSampleDue(Date at) override { return !last || at.timeIntervalSince(*last) >= 10.0; }
    bool addSample(const ChargeSessionSample& sample, Date at) override
    {
        samples.push_back(sample);
        last = at;
        return true;
    }
    std::optional<Date> last;
    std::vector<ChargeSessionSample> samples;
};

class SessionMeasurementTest : public PowerDeliveryTest {
public:
    SessionMeasurementTest()
    {
        editDevice([](SettingsStruct& r) {
            r.currentPowerProfile = 0;
            r.devicePowerProfiles = {DeviceProfileStruct {}};
            // 101 slots let the charge levels 0 to 100 index the table directly; point() does no
            // range check of its own.
            r.devicePowerProfiles[0].data.resize(101);
        });
        runningEngine();
        battery->charging = true;
    }
    void at(int level, double watts)
    {
        battery->level = level;
        engine->watts.set(watts);
    }
    const ChargeStruct& point(int level) const
    {
        // Reads through the store, so a test sees the values that were saved rather than those the
        // engine holds in its own fields.
        const auto& r = SettingsStore::shared().settings()[0];
        return r.devicePowerProfiles[static_cast<std::size_t>(r.currentPowerProfile)]
            .data[static_cast<std::size_t>(level)];
    }
};

TEST_F(SessionMeasurementTest, OpensAboveHalfAWattAndReportsOnce)
{
    // The threshold is exclusive: exactly 0.5 W opens nothing, 0.6 W does. The single start event
    // counted below also shows that the refused attempt reported nothing.
    at(40, 0.5);
    engine->startChargingPowerMeasurement();
    EXPECT_FALSE(engine->chargingSessionActive);
    at(40, 0.6);
    engine->startChargingPowerMeasurement();
    EXPECT_TRUE(engine->chargingSessionActive);
    EXPECT_EQ(analytics->named(QStringLiteral("charging_session_started")).size(), 1u);

    engine->stopChargingPowerMeasurement();
    engine->stopChargingPowerMeasurement();
    EXPECT_EQ(analytics->named(QStringLiteral("charging_session_stopped")).size(), 1u)
        << "a stop without a session is silent";
}

// 40 % at the start, 42 % 301 s later with samples of 20, 22 and 24 W.
TEST_F(SessionMeasurementTest, WindowWritesPerPercentValues)
{
    at(40, 20);
    engine->startChargingPowerMeasurement();
    advance(150);
    at(40, 22);
    engine->updateChargingPowerMeasurement();
    advance(151);
    at(42, 24);
    engine->updateChargingPowerMeasurement();
    // 301 s over two percent is 150.5 s, kept as 150 whole seconds. The sample taken at the start
    // counts too, so the power is (20 + 22 + 24) / 3 = 22 W.
    EXPECT_EQ(engine->lastMeasuredDurationPerPercent.get(), 150);
    EXPECT_DOUBLE_EQ(engine->lastMeasuredPowerPerPercent.get(), 22.0);
    for (int level : {40, 41}) {
        EXPECT_EQ(point(level).duration, 150);
        EXPECT_DOUBLE_EQ(point(level).watts, 22.0);
        // 150 s at 22 W is 150 / 3600 × 22 = 0.9167 Wh, which the log line rounds to 0.92.
        EXPECT_NEAR(point(level).wattHours, 150.0 / 3600.0 * 22.0, 1e-9);
    }
    // The level that closes a window belongs to the next one: 40 and 41 are filled, while 42 stays
    // untouched and becomes the new start level.
    EXPECT_NE(point(42).duration, 150);
    EXPECT_TRUE(logged("Energy: 0.92Wh/%"));
    EXPECT_EQ(engine->percentStartLevel, 42);
}

TEST_F(SessionMeasurementTest, FallingLevelOnlyAddsSamplesAndTheListIsTrimmed)
{
    at(40, 20);
    engine->startChargingPowerMeasurement();
    at(39, 20);
    // The start call takes one sample and the 99 updates bring the list to 100. The 101st sample
    // pushes it over that size, and the trim leaves 50.
    for (int i = 0; i < 99; ++i)
        engine->updateChargingPowerMeasurement();
    EXPECT_EQ(engine->percentStartLevel, 40);
    EXPECT_EQ(engine->percentPowerSamples.size(), 100u);
    engine->updateChargingPowerMeasurement();
    EXPECT_EQ(engine->percentPowerSamples.size(), 50u);
}

TEST_F(SessionMeasurementTest, LiveTickWithoutChargingStopsOnlyTheTimer)
{
    at(40, 20);
    engine->startChargingPowerMeasurement();
    engine->startLiveEstimationTimer();
    battery->charging = false;
    // The tick drops its own timer when it finds the battery not charging, but the measurement
    // session stays open until it is stopped separately.
    advance(60);
    EXPECT_FALSE(engine->liveEstimationTimer);
    EXPECT_TRUE(engine->chargingSessionActive);
}

// While a power interruption is still being confirmed the live estimate sends no deadline: the
// charge it would time may be gone.
TEST_F(SessionMeasurementTest, LiveTickSendsNoDeadlineWhileAPowerBlipIsHandled)
{
    auto scheduler = std::make_shared<FakeScheduler>();
    scheduler->estimate = 1200;
    // The scheduler sits in process-wide state, so the test takes it out again at its end.
    EngineProcessState::shared().activeChargingScheduler = scheduler;
    link->deadlineSupported = true;
    engine->lastDesiredChargingState = true;
    at(40, 20);
    engine->startLiveEstimationTimer();
    engine->waitForPowerEventConfirmation = true;
    advance(60);
    EXPECT_TRUE(link->deadlineCommands.isEmpty());
    engine->waitForPowerEventConfirmation = false;
    // The timer is not started again here: a tick that holds back the deadline must leave it
    // running, so that the next tick can send one.
    advance(60);
    EXPECT_EQ(link->deadlineCommands.size(), 1);
    EngineProcessState::shared().activeChargingScheduler.reset();
}

TEST_F(SessionMeasurementTest, SessionSamplesFollowTheStoresDueRule)
{
    auto sink = std::make_shared<RecordingSink>();
    AppContext::current().set<ChargeSessionSampler>(sink);
    // The text carries amps before volts, as the sample checks below show. The second reading
    // comes after 5 s, inside the ten-second gap, and is dropped.
    commands->recordFleetPowerSample(*engine, QStringLiteral("2.00/20.00"));
    advance(5);
    commands->recordFleetPowerSample(*engine, QStringLiteral("2.10/20.00"));
    ASSERT_EQ(sink->samples.size(), 1u);
    EXPECT_EQ(sink->samples[0].volts, 20.0);
    EXPECT_EQ(sink->samples[0].amps, 2.0);
    EXPECT_FALSE(sink->samples[0].thermalState) << "no thermal signal on this host";
}

} // namespace
} // namespace voltaro::test::core
