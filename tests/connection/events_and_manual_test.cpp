// The user's own pick of a dongle, plug and unplug, the user's release, and the scheduler's
// periodic scan.
#include "connection_test_fixture.h"

namespace voltaro::test {
namespace {

class EventsAndManualTest : public ConnectionTest { };

TEST_F(EventsAndManualTest, AManualPickThatNeverConnectsTimesOutAfterTwentySeconds)
{
    const QUuid id = addDongle(QStringLiteral("Far"), -80);
    field->setUnreachable(id, true);
    service->start();
    runPending();
    service->connectToDeviceManually(field->peripheral(id), std::nullopt);
    EXPECT_TRUE(service->isManualConnectionPending);
    EXPECT_EQ(labels->texts.last(), QStringLiteral("Connecting to device..."));
    advance(19.9);
    EXPECT_TRUE(service->isManualConnectionPending);
    advance(0.2);
    EXPECT_FALSE(service->isManualConnectionPending);
    EXPECT_FALSE(service->pendingManualDevice);
    EXPECT_EQ(labels->texts.last(), QStringLiteral("Connection timed out"));

    // A link that comes up afterwards starts no control step.
    field->setUnreachable(id, false);
    BLEManager::shared().connectToPeripheral(field->peripheral(id));
    advance(5);
    EXPECT_EQ(enginesBuilt, 0);
}

TEST_F(EventsAndManualTest, AManualPickGetsAManualEngineWithoutVerification)
{
    const QUuid id = addDongle(QStringLiteral("Desk"), -60);
    service->start();
    runPending();
    Recorder connected(Notifications::scannerSuccessfulConnection);
    Recorder tab(Notifications::switchTabBarIndex);
    service->connectToDeviceManually(field->peripheral(id), QStringLiteral("Desk"));
    advance(3);
    ASSERT_TRUE(service->engine);
    EXPECT_TRUE(service->engine->isManualConnection.get());
    EXPECT_TRUE(service->engine->controlEngineRunning.get());
    EXPECT_EQ(service->engine->lastConnectedPeripheralUUID, std::optional<QUuid>(id));
    ASSERT_EQ(connected.posts.size(), 1u);
    EXPECT_EQ(connected.posts.front().get<bool>(NotificationKeys::isManualConnection), std::optional<bool>(true));
    EXPECT_EQ(tab.posts.size(), 1u);
    EXPECT_FALSE(field->commands(id).contains(QStringLiteral("AT+PWMT2"))) << "no power test";
    EXPECT_EQ(SettingsStore::shared().settings().front().deviceAddress, std::optional<QUuid>(id));
}

TEST_F(EventsAndManualTest, PlugAndUnplugWithIdleEnginesStartOrResetTheFlow)
{
    hostCharging(false, false);
    service->start();
    runPending();
    service->teardownScannerEngine();
    service->phantomDeviceTimeouts[QUuid::createUuid()] = 2;
    service->scanRetries = 3;
    service->knownDevicesExhaustedThisSession = true;
    service->userReleasedDevice = true;
    logLines.clear();

    hostCharging(true, true);
    power->setCharging(true); // the change event reaches the service
    EXPECT_TRUE(logged(QStringLiteral("Starting connection flow - Device plugged in (no active engines)")));
    EXPECT_TRUE(service->phantomDeviceTimeouts.isEmpty());
    EXPECT_EQ(service->scanRetries, 0);
    EXPECT_FALSE(service->knownDevicesExhaustedThisSession);
    EXPECT_TRUE(service->userReleasedDevice) << "on power the release stands";

    hostCharging(false, false);
    advance(30);
    service->cancelConnectionFlow();
    logLines.clear();
    service->forceCheckBatteryState();
    EXPECT_TRUE(logged(QStringLiteral("Device unplugged with full authority - resetting state")));
    EXPECT_FALSE(service->userReleasedDevice) << "cleared on battery";
    EXPECT_EQ(labels->texts.last(), QStringLiteral("Plug in to start scanning"));

    // An unknown power state decides nothing.
    power->setUnavailable(true);
    BatteryManager::shared().updateCachedValues();
    logLines.clear();
    service->forceCheckBatteryState();
    EXPECT_FALSE(logged(QStringLiteral("Battery state changed")));
}

TEST_F(EventsAndManualTest, TheUsersReleaseEndsEverythingAndHoldsBackIdleRequests)
{
    service->start();
    runPending();
    service->setupNotificationObservers(); // twice: no handler runs twice
    logLines.clear();
    NotificationCenter::shared().post(Notifications::userRequestedDisconnection);
    EXPECT_EQ(count(QStringLiteral("User requested disconnection")), 1);
    EXPECT_TRUE(service->userReleasedDevice);
    EXPECT_FALSE(service->isScanning);
    service->startConnectionFlowIfIdle(QStringLiteral("BGAppRefresh - stale connection recovery"), false, 0.0);
    EXPECT_TRUE(logged(QStringLiteral("Skipping BGAppRefresh - stale connection recovery - user released the device")));

    NotificationCenter::shared().post(QStringLiteral("startManualScan"));
    EXPECT_FALSE(service->userReleasedDevice) << "a manual flow takes the device back";
    EXPECT_TRUE(service->isScanning);
}

// Every 600 s while the scheduler waits for power on battery, unless something already runs.
TEST_F(EventsAndManualTest, TheSchedulerScansEveryTenMinutesOnBattery)
{
    schedulerActive = true;
    hostCharging(false, false);
    service->start();
    runPending();
    service->teardownScannerEngine();
    service->forceCheckBatteryState();
    ASSERT_TRUE(service->schedulerDrivenScanTimer);
    logLines.clear();
    advance(599);
    EXPECT_FALSE(logged(QStringLiteral("Scheduler-driven periodic scan")));
    advance(1.5);
    EXPECT_TRUE(logged(QStringLiteral("Starting connection flow - Scheduler-driven periodic scan (10 min interval)")));

    // The scheduler's own state is read at each tick; the timer itself waits for a re-evaluation.
    schedulerActive = false;
    logLines.clear();
    advance(600);
    EXPECT_TRUE(logged(QStringLiteral("Scheduler-driven scan tick skipped (scheduler inactive)")));
    EXPECT_TRUE(service->schedulerDrivenScanTimer) << "a skipped tick keeps the timer";
    service->stop();
    EXPECT_FALSE(service->schedulerDrivenScanTimer);
}

} // namespace
} // namespace voltaro::test
