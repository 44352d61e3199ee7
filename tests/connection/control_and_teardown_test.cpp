// From a confirmed dongle to a running engine, the engine's stop, and the delayed steps that a
// teardown or a newer attempt must cancel.
#include "connection_test_fixture.h"

#include "platform/runtime/clock.h"

namespace voltaro::test {
namespace {

// Follows the service from a confirmed dongle through its engine to the teardown, mostly over a
// full simulated search and sometimes by calling a single step directly. The delayed steps are
// checked by advancing simulated time past the moment they would have run. Tests that call
// twoDonglesInRange() get a running service with both ids set; the others prepare just what they
// need.
class ControlAndTeardownTest : public ConnectionTest {
protected:
    // Two dongles in range, the second powering this computer; the service runs and the host charges.
    void twoDonglesInRange()
    {
        // The neighbour has the stronger signal, -50 against -70, and is therefore tested before
        // the right dongle.
        other = addDongle(QStringLiteral("Neighbour"), -50);
        mine = addDongle(QStringLiteral("Mine"), -70);
        // Power comes a second before start(), so the service starts on a host that is already
        // charging.
        powerThisComputer(mine);
        advance(1);
        service->start();
    }

    // Both stay null ids until a test or twoDonglesInRange() assigns them.
    QUuid other, mine;
};

TEST_F(ControlAndTeardownTest, TheDongleThatPowersThisComputerGetsTheEngine)
{
    twoDonglesInRange();
    // Recorder and observer are registered before the search ends, as they cannot see earlier
    // posts.
    Recorder connected(Notifications::scannerSuccessfulConnection);
    std::optional<double> tabAt;
    auto tab = NotificationCenter::shared().addObserver(Notifications::switchTabBarIndex, [&](const Notification& n) {
        EXPECT_EQ(n.userInfo.get<std::int64_t>(NotificationKeys::index), std::optional<std::int64_t>(1));
        tabAt = Clock::uptime();
    });
    ASSERT_TRUE(advanceUntil(120, [&] { return engineFor(mine); }));
    // The engine is noticed at a step of 0.5 s, so this time may lie up to 0.5 s after the real
    // start. If the engine starts at 40.1 and is noticed at 40.5, a tab switch at 41.1 measures as
    // 0.6, which the tolerance below allows.
    const double startedAt = Clock::uptime();
    EXPECT_EQ(enginesBuilt, 1);
    EXPECT_TRUE(service->isControlling());
    EXPECT_FALSE(service->batteryStateObserved()) << "the engine alone handles plug and unplug";
    EXPECT_EQ(connected.posts.size(), 1u);
    EXPECT_FALSE(service->deviceChecker);
    const auto& record = SettingsStore::shared().settings().front();
    EXPECT_EQ(record.deviceAddress, std::optional<QUuid>(mine));
    EXPECT_EQ(record.deviceName, QStringLiteral("Mine"));
    ASSERT_FALSE(readPreviouslyConnectedDevices().empty());
    EXPECT_EQ(readPreviouslyConnectedDevices().front().uuid, mine);
    // A successful connection resets every listed retry counter, so a later search does not
    // inherit used-up attempts.
    for (int counter : {service->connectionRetries, service->slowRetryRound, service->scanRetries,
             service->scanningRetries, service->knownDeviceAttemptIndex})
        EXPECT_EQ(counter, 0);
    EXPECT_TRUE(field->commands(other).contains(QStringLiteral("AT+PWMT2"))) << "the neighbour was tested first";
    EXPECT_TRUE(field->dongle(other)->outputOn()) << "and got its output back";
    EXPECT_TRUE(field->commands(mine).contains(QStringLiteral("AT+VOLT0"))) << "the test's 5 V hold is let go";

    advance(1.1);
    ASSERT_TRUE(tabAt);
    EXPECT_NEAR(*tabAt - startedAt, 1.0, 0.5);
    logLines.clear();
    // The verified device is still stored while the engine runs. Repeating the control step with
    // it must leave the existing engine alone.
    service->startControlStep(*service->verifiedDevice);
    EXPECT_TRUE(logged(QStringLiteral("MainEngineService: Already controlling")));
    EXPECT_EQ(enginesBuilt, 1);
}

// The engine's stop re-enters the service while the engine is still on the stack: the teardown
// holds it, and the search for a dongle afterwards runs once.
TEST_F(ControlAndTeardownTest, AnEngineThatStopsWhileChargingIsReplacedOnce)
{
    twoDonglesInRange();
    ASSERT_TRUE(advanceUntil(120, [&] { return engineFor(mine); }));
    // A weak pointer shows when the engine is destroyed without keeping it alive itself.
    std::weak_ptr<ControlEngine> first = service->engine;
    logLines.clear();

    service->engine->stop();
    // The service drops its engine during the first stop(), so the pointer must be checked before
    // a second call.
    service->engine ? service->engine->stop() : void();
    NotificationCenter::shared().post(Notifications::controlEngineStopped); // a second report within 2 s
    EXPECT_FALSE(service->engine);
    EXPECT_FALSE(service->isControlling());
    EXPECT_TRUE(service->batteryStateObserved()) << "observers are back";
    EXPECT_TRUE(logged(QStringLiteral("Already handling ControlEngine stop - ignoring duplicate notification")));
    // The engine must outlive its own stop() call, which is still running when the service lets go
    // of it. runPending() then performs the delayed release.
    EXPECT_FALSE(first.expired()) << "released on a later turn";
    runPending();
    EXPECT_TRUE(first.expired());

    advance(1.1);
    // Three attempts to report the stop lead to a single restart request.
    EXPECT_EQ(count(QStringLiteral("Idle connection request accepted - ControlEngine stopped while charging")), 1);
    advance(2);
    // The guard against duplicate reports is lifted about 3 s after the stop, so the stop of the
    // next engine can be handled too.
    EXPECT_FALSE(service->isHandlingControlEngineStopped);
    ASSERT_TRUE(advanceUntil(120, [&] { return engineFor(mine); }));
    EXPECT_EQ(enginesBuilt, 2);
}

TEST_F(ControlAndTeardownTest, ANewAttemptTearsARunningEngineDownInsideItsOwnStop)
{
    twoDonglesInRange();
    ASSERT_TRUE(advanceUntil(120, [&] { return engineFor(mine); }));
    logLines.clear();
    service->startConnectionFlow(QStringLiteral("Manual retry button"), true);
    EXPECT_TRUE(service->isScanning);
    EXPECT_FALSE(service->engine);
    // This line shows that the stop handler ran inside the new attempt. The restart it asks for
    // must then give way to the scan already under way.
    EXPECT_TRUE(logged(QStringLiteral("ControlEngine stopped while charging - restarting flow")));
    advance(1.1);
    EXPECT_EQ(count(QStringLiteral("Idle connection request accepted")), 0) << "the restart finds a scan running";
}

TEST_F(ControlAndTeardownTest, AnEngineStopWithoutPowerOnlyCleansUp)
{
    twoDonglesInRange();
    ASSERT_TRUE(advanceUntil(120, [&] { return engineFor(mine); }));
    field->host(mine)->unplugAdapter();
    // Ten seconds is well beyond the 2.0 s unplugPersistenceDelay, so the unplugging no longer
    // counts as a brief dropout.
    advance(10);
    logLines.clear();
    if (service->engine)
        service->engine->stop();
    EXPECT_FALSE(service->engine);
    EXPECT_TRUE(logged(QStringLiteral("ControlEngine stopped normally - destroying instance")));
    EXPECT_EQ(labels->texts.last(), QStringLiteral("Plug in to start scanning"));
    // In the charging case a restart request appears within 1.1 s, so 5 s without one shows that
    // none is coming.
    advance(5);
    EXPECT_FALSE(logged(QStringLiteral("Idle connection request accepted")));
}

// A dongle confirmed as the laptop model waits 2.5 s before its engine; a newer attempt in that
// wait cancels the stale step, so no engine is built for a dongle the flow has left.
TEST_F(ControlAndTeardownTest, ANewerAttemptCancelsTheDelayedControlStep)
{
    mine = addDongle(QStringLiteral("Mine"), -70);
    powerThisComputer(mine);
    auto peripheral = field->peripheral(mine);
    const VoltaroDeviceScanResult device {mine, QStringLiteral("Mine"), -60, true, peripheral};
    // Confirms the dongle directly, skipping scan and verification, so the delay starts at a known
    // moment.
    service->onPhysicalVoltaroDeviceConfirmed(device);
    EXPECT_TRUE(service->pendingControlStep.isPending());
    advance(1);
    service->startConnectionFlow(QStringLiteral("Manual scan"), true);
    // Now 3 s have passed since the confirmation, more than the 2.5 s delay, so a step that was
    // not cancelled would have run.
    advance(2);
    EXPECT_EQ(enginesBuilt, 0);
    EXPECT_FALSE(logged(QStringLiteral("No peripheral available for control"))) << "the stale step never ran";

    // Left alone, the step runs after 2.5 s.
    service->teardownScannerEngine();
    service->onPhysicalVoltaroDeviceConfirmed(device);
    // The two advances enclose the delay: no engine at 2.4 s, one at 2.6 s.
    advance(2.4);
    EXPECT_EQ(enginesBuilt, 0);
    advance(0.2);
    EXPECT_EQ(enginesBuilt, 1);
}

TEST_F(ControlAndTeardownTest, ANewerAttemptCancelsTheRecheckAfterVerificationRanOut)
{
    hostCharging(true, true);
    // Running out of candidates while charging schedules a delayed recheck, which the new attempt
    // below must cancel.
    service->noMoreDevicesToTry();
    service->startConnectionFlow(QStringLiteral("Manual scan"), true);
    advance(3);
    EXPECT_FALSE(logged(QStringLiteral("Re-checking charging state after delay")));
    EXPECT_EQ(service->scanningRetries, 0);
}

TEST_F(ControlAndTeardownTest, TeardownsPostTheVerificationStopOnceAndSayWhatComesNext)
{
    Recorder stopped(Notifications::scannerDidStopVerification);
    hostCharging(true, true);
    // Set by hand, so no checker is needed. The first teardown clears the verifying state and the
    // second finds nothing to report.
    service->isVerifying = true;
    service->teardownDeviceChecker();
    service->teardownDeviceChecker();
    EXPECT_EQ(stopped.posts.size(), 1u);
    // The text depends on power: a charging host is told that a scan follows, one on battery to
    // plug in.
    EXPECT_EQ(labels->texts.last(), QStringLiteral("Preparing to scan..."));
    EXPECT_FALSE(service->pendingRetryWorkItem.isPending());
}

TEST_F(ControlAndTeardownTest, AnEngineTornDownAtOnceSwitchesNoTab)
{
    twoDonglesInRange();
    Recorder tab(Notifications::switchTabBarIndex);
    ASSERT_TRUE(advanceUntil(120, [&] { return engineFor(mine); }));
    // The search advances in steps of 0.5 s and the tab switch waits about 1 s, so it is still
    // pending when the engine is noticed.
    ASSERT_TRUE(service->pendingTabSwitch.isPending());
    NotificationCenter::shared().post(Notifications::userRequestedDisconnection);
    // Two seconds is past the moment of the tab switch, so an empty recorder means that the
    // disconnection cancelled it.
    advance(2);
    EXPECT_TRUE(tab.posts.empty());
}

} // namespace
} // namespace voltaro::test
