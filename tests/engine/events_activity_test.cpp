#include "common/global_helpers.h"
#include "common/last_stat_reading.h"
#include "events_fixture.h"
#include "platform/system/app_state.h"

#include <gtest/gtest.h>

namespace voltaro::test::core {
namespace {

class ActivityTest : public EventsTest {
public:
    void foreground() { post(AppStateService::willEnterForegroundNotification); }
    PostCounter posts {{Notifications::controlEngineStopped}};
};

// Only time the machine was suspended counts as a possible deep sleep; a window hidden for an hour
// while the machine ran is none.
TEST_F(ActivityTest, DeepSleepRecoveryFollowsARealSuspendOnly)
{
    battery->level = 80; // at the limit: the recovery's decision wants no charging
    struct Case {
        const char* name;
        double hiddenWhileRunning;
        double suspended;
        bool recovery;
    };
    const Case cases[] = {
        {"window hidden an hour", 3600, 0, false},
        {"suspended exactly 30 s", 10, 30.0, false},
        {"suspended 30.1 s", 0, 30.1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ble->sent.clear();
        ble->origins.clear();
        logLines.clear();
        quiet();
        advance(c.hiddenWhileRunning);
        runtime().suspend(c.suspended);
        foreground();
        EXPECT_EQ(engine->isInDeepSleepRecovery, c.recovery);
        EXPECT_EQ(ble->origins.contains(QStringLiteral("deepSleepRecovery_test")), c.recovery);
        quiet();
        advance(5);
        quiet();
        EXPECT_EQ(decided(QStringLiteral("deepSleepRecovery_stateRefresh")), c.recovery);
        advance(25);
        EXPECT_FALSE(engine->isInDeepSleepRecovery);
    }
}

TEST_F(ActivityTest, ChargingWantedAfterRecoveryReappliesThePowerMode)
{
    battery->level = 50; // below the limit: charging wanted
    runtime().suspend(3600);
    foreground();
    quiet();
    advance(5);
    EXPECT_EQ(commands->powerModeApplied, std::vector<bool> {true});
    quiet();
    advance(1);
    EXPECT_TRUE(decided(QStringLiteral("deepSleepRecovery_chargingWanted")));
}

TEST_F(ActivityTest, ForegroundEndsASilentReconnectionThatOutlastedItsCap)
{
    engine->silentReconnectionStartTime = Clock::now().addingTimeInterval(-31);
    const auto before = engine->lastAppActiveTime;
    foreground();
    EXPECT_EQ(posts[Notifications::controlEngineStopped], 1);
    EXPECT_FALSE(engine->silentReconnectionStartTime.has_value());
    EXPECT_EQ(engine->lastAppActiveTime, before);
}

// The window becoming active asks the dongle for its status, and a slow answer leaves the link as
// it is: the window coming back is no sign of a dead link (the wake mends one the sleep broke).
TEST_F(ActivityTest, BecomingActiveAsksForTheStatusAndNeverTakesTheLinkDown)
{
    for (double lastReceiveAge : {6.0, 2.0}) {
        SCOPED_TRACE(lastReceiveAge);
        silentFactory->last->starts = 0;
        ble->bleConnected.reset();
        ble->origins.clear();
        ble->connectRequests.clear();
        ble->cancelRequests = 0;
        // The last text arrives so that it is lastReceiveAge old when the check runs 5 s later.
        ble->rxAt = Clock::now().addingTimeInterval(5 - lastReceiveAge);
        post(AppStateService::didBecomeActiveNotification);
        EXPECT_TRUE(ble->origins.contains(QStringLiteral("appDidBecomeActive_test")));
        advance(15);
        EXPECT_EQ(silentFactory->last->starts, 0);
        EXPECT_FALSE(ble->bleConnected.has_value());
        EXPECT_TRUE(ble->connectRequests.empty());
        EXPECT_EQ(ble->cancelRequests, 0);
    }
}

class RecorderTest : public EventsTest {
public:
    RecorderTest()
    {
        editDevice([](SettingsStruct& s) {
            DeviceProfileStruct profile;
            profile.name = QStringLiteral("Recorded");
            ChargeStruct point;
            point.duration = 7;
            point.wattHours = 1.5;
            profile.data.assign(3, point);
            s.devicePowerProfiles.push_back(profile);
        });
        engine->watts = 20.0;
    }
    const std::vector<ChargeStruct>& points() const
    {
        return SettingsStore::shared().settings()[0].devicePowerProfiles.at(1).data;
    }
    void start(UserInfo info) { post(Notifications::startExternalBatteryTimeCounter, std::move(info)); }
};

TEST_F(RecorderTest, RecordsOnePointPerMinuteAfterTheExistingOnes)
{
    setDeviceCapabilities(0x4000);
    // The points carry the dongle's last telemetry as the whole process knows it.
    LastStatReading::shared().update(1.25, 19.5, 24.375);
    start({{QStringLiteral("enabled"), true}, {QStringLiteral("profile"), 1}});
    EXPECT_TRUE(ble->sent.contains(QStringLiteral("AT+PWGA0")));
    advance(125);
    ASSERT_EQ(points().size(), 6u);
    EXPECT_EQ(points()[4].amps, std::optional<double>(1.25));
    EXPECT_EQ(points()[4].volts, std::optional<double>(19.5));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(points()[static_cast<std::size_t>(i)].duration, 7) << "existing point " << i << " overwritten";
    EXPECT_EQ(points()[3].thermalLevel, std::optional<std::int64_t>(-1));
    EXPECT_EQ(points()[5].thermalLevel, std::optional<std::int64_t>(-1));
    EXPECT_EQ(engine->externalBatteryMinutes, 2);

    // A second start changes nothing; enabled 0 stops it.
    start({{QStringLiteral("enabled"), 1}, {QStringLiteral("profile"), 1}});
    start({{QStringLiteral("enabled"), 0}});
    advance(60);
    EXPECT_EQ(points().size(), 6u);
    setDeviceCapabilities(0);
}

TEST_F(RecorderTest, StopsWithoutPowerAndRefusesBadProfiles)
{
    for (int profile : {0, 2}) {
        start({{QStringLiteral("enabled"), 1}, {QStringLiteral("profile"), profile}});
        EXPECT_EQ(engine->externalBatteryTimer, nullptr) << profile;
    }
    start({{QStringLiteral("enabled"), 1}, {QStringLiteral("profile"), 1}});
    EXPECT_FALSE(ble->sent.contains(QStringLiteral("AT+PWGA0")));
    engine->watts = 0.1;
    advance(1);
    EXPECT_EQ(engine->externalBatteryTimer, nullptr);
    EXPECT_EQ(points().size(), 4u);
}

} // namespace
} // namespace voltaro::test::core
