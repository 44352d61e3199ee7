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
    EXPECT_FALSE(service->userReleasedDevice) << "a plug-in ends the release";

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

// A let-go on battery holds this computer's dongle back only while the power stays as it was then: a
// plug-in ends it, also one that comes while a check runs, and so does any change of the power.
TEST_F(EventsAndManualTest, ALetGoOnBatteryLastsOnlyWhileThePowerStaysAsItWas)
{
    const QUuid id = addDongle(QStringLiteral("Far"), -60);
    field->setUnreachable(id, true); // the check stays on its way to the dongle
    hostCharging(false, false);
    service->start();
    runPending();
    service->forceCheckBatteryState();
    service->startVerificationStep({field->peripheral(id)});
    ASSERT_TRUE(service->verifyingCandidates());
    service->unpluggedLetGo = MainEngineService::HostPower {false, false};
    logLines.clear();
    hostCharging(true, true);
    service->forceCheckBatteryState();
    EXPECT_TRUE(logged(QStringLiteral("Battery state changed during verification")));
    EXPECT_FALSE(service->unpluggedLetGo) << "the plug-in during the check did not end the let-go";
    service->cancelConnectionFlow();
    runPending();

    // One left from an earlier power (the adapter in since, seen as no plug-in) does not hold back
    // the next scan cycle.
    hostCharging(false, true);
    service->forceCheckBatteryState();
    service->cancelConnectionFlow();
    service->unpluggedLetGo = MainEngineService::HostPower {false, false};
    logLines.clear();
    service->noMoreDevicesToTry();
    advance(2.5);
    EXPECT_TRUE(logged(QStringLiteral("Retrying scan cycle (1/6)")));
    EXPECT_FALSE(service->unpluggedLetGo);
}

// After the user's Disconnect no start of a connection that is not the user's own goes through, for
// ten minutes on the adapter (charging, or not charging as the scheduler's scan wants it): the
// service's restart, the Bluetooth adapter switched on, a request that waited for the adapter, the
// scheduler's scan, the reconnection watch, an idle request, a restoration with nothing restored.
enum class StartPath { serviceStart, bluetoothOn, deferredRequest, schedulerScan, watch, idleRequest, restoration };

class UsersReleaseTest : public EventsAndManualTest, public ::testing::WithParamInterface<StartPath> { };

TEST_P(UsersReleaseTest, NoAutomaticStartGoesThrough)
{
    const StartPath path = GetParam();
    schedulerActive = path == StartPath::schedulerScan;
    addToPreviouslyConnectedDevices(addDongle(QStringLiteral("Desk"), -60), QStringLiteral("Desk"), true);
    hostCharging(path != StartPath::schedulerScan, true);
    service->start();
    runPending();
    service->forceCheckBatteryState();
    if (path == StartPath::deferredRequest) {
        world->setAdapterState(BleManagerState::poweredOff);
        runPending();
        service->startConnectionFlow(QStringLiteral("a request made with the adapter off"), false);
        ASSERT_TRUE(service->deferredConnectionRequest);
    }
    NotificationCenter::shared().post(Notifications::userRequestedDisconnection);
    ASSERT_TRUE(service->userReleasedDevice);
    logLines.clear();
    for (int minute = 0; minute < 11; ++minute) {
        switch (path) {
        case StartPath::serviceStart:
            service->start();
            break;
        case StartPath::bluetoothOn:
            world->setAdapterState(BleManagerState::poweredOff);
            advance(1);
            [[fallthrough]];
        case StartPath::deferredRequest:
            world->setAdapterState(BleManagerState::poweredOn);
            break;
        case StartPath::idleRequest:
            service->startConnectionFlowIfIdle(
                QStringLiteral("Background power monitor detected charging"), false, 0.0);
            break;
        case StartPath::restoration:
            NotificationCenter::shared().post(BLEManager::stateRestoredNotification,
                UserInfo {{QStringLiteral("peripheralCount"), std::int64_t {0}}});
            break;
        case StartPath::schedulerScan:
        case StartPath::watch:
            break;
        }
        advance(60);
        ASSERT_FALSE(service->isScanning || service->isVerifying || service->engine) << "minute " << minute;
    }
    EXPECT_EQ(count(QStringLiteral("Starting connection flow")), 0);
    EXPECT_EQ(count(QStringLiteral("Adopting connected known Voltaro")), 0);
    EXPECT_TRUE(service->userReleasedDevice);
}

INSTANTIATE_TEST_SUITE_P(Paths, UsersReleaseTest,
    ::testing::Values(StartPath::serviceStart, StartPath::bluetoothOn, StartPath::deferredRequest,
        StartPath::schedulerScan, StartPath::watch, StartPath::idleRequest, StartPath::restoration));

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
