// The "AT+STAT" heartbeat against the simulated dongle, in virtual time: it asks at the current
// record's interval while a running engine holds the dongle, an unusable interval cannot make it
// spin, and it sends nothing without a link or a running engine.
#include "app/app_level_heartbeat.h"
#include "common/settings_store.h"
#include "engine/services/ble_heartbeat_control.h"
#include "platform/runtime/app_context.h"
#include "support/app_world.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace voltaro;

namespace {

class AppLevelHeartbeatTest : public test::AppWorldTest {
protected:
    void startRig()
    {
        startApplication();
        for (int i = 0; i < 60 && !(rig->engine() && rig->engine()->controlEngineRunning.get()); ++i)
            advance(1);
        ASSERT_TRUE(rig->engine() && rig->engine()->controlEngineRunning.get()) << "the demo engine never ran";
    }

    AppLevelHeartbeat& heartbeat()
    {
        return dynamic_cast<AppLevelHeartbeat&>(AppContext::current().require<BleHeartbeatControl>());
    }
    // Heartbeat asks handed to the link (the link paces what reaches the dongle).
    int stats() const
    {
        int n = 0;
        for (const auto& line : log.lines())
            n += line.text.contains(QStringLiteral("AT: AT+STAT (app-level heartbeat)")) ? 1 : 0;
        return n;
    }
    void setInterval(double seconds)
    {
        SettingsStore::shared().modifyCurrent([seconds](SettingsStruct& s) { s.heartbeatTimerInterval = seconds; });
    }
};

TEST_F(AppLevelHeartbeatTest, AsksAtOnceAndThenAtTheRecordsIntervalWithOneTimerOnly)
{
    startRig();
    setInterval(10);
    const int before = stats();
    heartbeat().restartBLEHeartbeatTimer();
    heartbeat().restartBLEHeartbeatTimer(); // replaces the first timer: still one schedule
    EXPECT_EQ(stats() - before, 2) << "each start asks once at once";
    advance(30);
    EXPECT_EQ(stats() - before, 5) << "then at 10, 20 and 30 s";
    EXPECT_EQ(heartbeat().activeInterval(), 10.0);
}

TEST_F(AppLevelHeartbeatTest, AnUnusableIntervalInMemoryCannotMakeItSpin)
{
    startRig();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double stored;
        double used;
    } cases[] = {{2.5, 2.5}, {60, 60}, {0, 1}, {-4, 1}, {0.001, 1}, {500, 60}, {nan, 3}, {inf, 3}, {-inf, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        setInterval(c.stored);
        heartbeat().restartBLEHeartbeatTimer();
        ASSERT_EQ(heartbeat().activeInterval(), c.used);
        runPending();
        const int before = stats();
        advance(c.used * 3);
        EXPECT_EQ(stats() - before, 3);
    }
}

TEST_F(AppLevelHeartbeatTest, WithoutALinkOrARunningEngineItSendsNothingAndARestartKeepsTheTimer)
{
    graph();
    SettingsStore::shared().setSettings({SettingsStruct {}});
    auto& beat = heartbeat();
    setInterval(5);
    beat.startBLEHeartbeatTimer(); // as a starting engine would, before any dongle is linked
    ASSERT_EQ(beat.activeInterval(), 5.0);
    setInterval(20);
    beat.restartBLEHeartbeatTimer(); // not active: the running timer stays as it is
    EXPECT_EQ(beat.activeInterval(), 5.0);
    advance(30); // its ticks skip
    EXPECT_EQ(stats(), 0);
    EXPECT_TRUE(log.contains(QStringLiteral("BLE heartbeat skipped - not connected")));
    beat.stopBLEHeartbeatTimer();
    EXPECT_EQ(beat.activeInterval(), std::nullopt);
    beat.stopBLEHeartbeatTimer(); // nothing to stop
}

} // namespace
