// System sleep and wake with the real engine event handling, against the simulated dongle and laptop
// in virtual time: a night of suspend at the limit, then the stale link is replaced and control
// resumes without charging past the limit.
#include "ble/ble_manager.h"
#include "sim/simulated_host.h"
#include "support/app_world.h"
#include "support/fake_system_services.h"

#include <gtest/gtest.h>

using namespace voltaro;

namespace {

class SleepWakeEndToEndTest : public test::AppWorldTest {
protected:
    SleepWakeEndToEndTest()
    {
        context_.context().set<SleepWakeMonitor>(sleepWake);
        startApplication({.startLevel = 76, .chargeLimit = 80});
    }
    double level() { return rig->host().exactLevel(); }
    bool engineRunsOnTheLink()
    {
        const auto engine = rig->engine();
        return engine && engine->controlEngineRunning.get() && BLEManager::shared().isPeripheralConnected();
    }

    std::shared_ptr<test::FakeSleepWakeMonitor> sleepWake = std::make_shared<test::FakeSleepWakeMonitor>();
};

TEST_F(SleepWakeEndToEndTest, EightHoursOfSuspendAtTheLimitThenControlResumesWithoutOvershoot)
{
    ASSERT_TRUE(advanceUntil(60, [&] { return rig->engine() != nullptr; }));
    ASSERT_TRUE(advanceUntil(
        3 * 3600, [&] { return level() >= 79.5; }, 10))
        << "never charged to the limit";
    ASSERT_TRUE(advanceUntil(600, [&] { return !rig->dongle().outputOn(); })) << "power was never cut";
    advance(30);

    sleepWake->deliver(SystemPowerEvent::willSleep);
    advance(2);
    EXPECT_EQ(sleepWake->deferralsHeld(), 0) << "the pre-sleep work never let the system sleep";
    const double atSleep = level();
    runtime().suspend(8 * 3600);
    sleepWake->deliver(SystemPowerEvent::didWake);
    runPending();

    // The link that looked connected is replaced within a few seconds and an engine controls again.
    ASSERT_TRUE(advanceUntil(
        15, [&] { return engineRunsOnTheLink(); }, 0.5))
        << "no control after wake";
    EXPECT_TRUE(log.contains("System woke from sleep"));
    EXPECT_LE(level(), atSleep + 0.5);

    // Discharge to the allowed drop, charge again, and cut at the limit: no overshoot on the way.
    double highest = level();
    bool recharged = false;
    for (int step = 0; step < 6 * 360; ++step) {
        advance(10);
        highest = std::max(highest, level());
        recharged = recharged || rig->dongle().outputOn();
    }
    EXPECT_TRUE(recharged) << "charging never resumed after wake";
    EXPECT_LE(highest, 81.0);
    EXPECT_TRUE(engineRunsOnTheLink());
}

} // namespace

// The computer starts to sleep before the dongle is found: the check that was due would cut the
// dongle and be frozen with it cut (or leave the test's own plan in it for the night), so it waits
// for the wake and runs then.
TEST_F(SleepWakeEndToEndTest, ACheckDueAsTheComputerSleepsRunsAfterTheWake)
{
    sleepWake->deliver(SystemPowerEvent::willSleep);
    // A slow suspend: the scan ends and the check comes due before the system freezes.
    advance(60);
    EXPECT_EQ(rig->engine(), nullptr);
    for (const QString& command : rig->commandsReceived())
        EXPECT_FALSE(command.startsWith(QLatin1String("AT+PIO2")) && !command.endsWith(QLatin1Char('?')))
            << "the dongle was switched while the computer went to sleep: " << command.toStdString();
    EXPECT_TRUE(rig->dongle().outputOn());

    runtime().suspend(3600);
    sleepWake->deliver(SystemPowerEvent::didWake);
    runPending();
    EXPECT_TRUE(advanceUntil(
        120, [&] { return engineRunsOnTheLink(); }, 0.5))
        << "no control after the wake";
}
