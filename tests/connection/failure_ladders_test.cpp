// What the service does when a scan finds nothing or a verification fails: the retry ladders, the
// fallbacks, and where they stop.
#include "connection_test_fixture.h"

#include "ble/scanner_session.h"
#include "common/settings_store.h"
#include "engine/core/engine_process_state.h"

namespace voltaro::test {
namespace {

// Drives the service by calling its scanner callbacks directly, so a test picks the exact failure
// and its number in the ladder. Simulated time then matters only for the retries that the service
// schedules itself.
class FailureLaddersTest : public ConnectionTest {
protected:
    // The service's own view of a finished scan, without waiting for the scanner's time-outs.
    void scanEndsEmpty()
    {
        // A throwaway session that exists only to be the callback's argument. The service did not
        // create it, yet the result still counts towards its ladder.
        auto session = ScannerSession::create(nullptr, nullptr, false, {});
        service->scannerSessionDidComplete(*session, {});
    }
    void scanFails()
    {
        auto session = ScannerSession::create(nullptr, nullptr, false, {});
        service->scannerSessionDidFailToDiscoverDevices(*session, QStringLiteral("nothing"));
    }
    // Looks for the reason given to the flow, which is what tells one ladder's restart from
    // another's. It reads the collected log, so a test that repeats a step clears logLines first.
    bool flowStarted(const QString& reason) const
    {
        return logged(QStringLiteral("Starting connection flow - ") + reason);
    }
};

// An empty result counts like any other failure: the ladder climbs to the nameless scan.
TEST_F(FailureLaddersTest, EmptyScanResultsClimbTheLadderInsteadOfRestartingIt)
{
    // Power has to be on here: on battery a failed scan sets scanRetries back to 0 and schedules
    // nothing, so the ladder would never climb.
    hostCharging(true, true);
    scanEndsEmpty();
    EXPECT_EQ(service->scanRetries, 1);
    scanEndsEmpty();
    EXPECT_EQ(service->scanRetries, 2);
    // Two failures are on the count, so this one is the third and takes the nameless scan. That
    // branch needs the app out of the background, and the next test uses the background to keep it
    // away.
    scanEndsEmpty();
    EXPECT_TRUE(logged(QStringLiteral("🚨 MainEngineService: 3 scans failed - trying nameless-fallback scan")));
    EXPECT_TRUE(service->namelessFallbackAttempted);
}

TEST_F(FailureLaddersTest, ScanFailuresRetryThenFallBackToKnownDevicesOrALongRetry)
{
    hostCharging(true, true);
    system.appState->state = ApplicationState::background; // no nameless scan in the background
    // The four failures come with no time between them. A new failure replaces the retry that is
    // still pending, so only the one numbered 4 is left to run.
    for (int failure = 1; failure <= 4; ++failure) {
        scanFails();
        EXPECT_TRUE(logged(QStringLiteral("MainEngineService: Scan failed, retrying (%1/5)").arg(failure)));
        EXPECT_TRUE(service->pendingScanRetryWorkItem.isPending());
    }
    // 1.9 s and then 0.2 s put the checks at 1.9 s and 2.1 s, on either side of the 2 s delay.
    advance(1.9);
    EXPECT_FALSE(flowStarted(QStringLiteral("Scan retry 4")));
    advance(0.2);
    EXPECT_TRUE(flowStarted(QStringLiteral("Scan retry 4"))) << "one retry for four failures, 2 s after the last";
    EXPECT_EQ(count(QStringLiteral("Starting connection flow - Scan retry")), 1);

    // Removes the scanner that the retry has just started. scanRetries stays at 4, so the next
    // failure is the fifth and ends the ladder.
    service->teardownScannerEngine();
    scanFails();
    EXPECT_TRUE(logged(QStringLiteral("No known devices available or already exhausted - scheduling delayed retry")));
    EXPECT_EQ(labels->texts.last(), QStringLiteral("Scanning failed - will retry..."));
    EXPECT_EQ(service->scanRetries, 0);
    // Set by hand so that the check after the wait means something: the delayed retry, due after
    // 30 s, has to clear it, or the known devices would stay ruled out for the new ladder.
    service->knownDevicesExhaustedThisSession = true;
    advance(30.1);
    EXPECT_TRUE(flowStarted(QStringLiteral("Delayed retry after scan exhaustion")));
    EXPECT_FALSE(service->knownDevicesExhaustedThisSession);

    // With a remembered dongle the fifth failure tries it instead.
    service->teardownScannerEngine();
    // No simulated dongle has this random id; a saved record is enough to choose the known-device
    // branch. The branch also needs knownDevicesExhaustedThisSession to be false, which the
    // delayed retry above has seen to.
    addToPreviouslyConnectedDevices(QUuid::createUuid(), QStringLiteral("Desk"), true, QStringLiteral("ffd6"), true);
    service->scanRetries = 4;
    scanFails();
    EXPECT_TRUE(logged(QStringLiteral("Attempting known device reconnection (background-safe method)")));
    EXPECT_TRUE(logged(QStringLiteral("Trying known device #0: 'Desk'")));
}

TEST_F(FailureLaddersTest, ScanRetriesStopWithoutPowerOrBluetooth)
{
    hostCharging(false, false);
    scanFails();
    EXPECT_EQ(labels->texts.last(), QStringLiteral("Plug in to start scanning"));
    EXPECT_EQ(service->scanRetries, 0);
    EXPECT_FALSE(service->pendingScanRetryWorkItem.isPending());

    // Power comes back first, so the adapter being off is the only thing left that can stop the
    // retry. runPending lets the service learn of the adapter's state before the scan fails.
    hostCharging(true, true);
    world->setAdapterState(BleManagerState::poweredOff);
    runPending();
    scanFails();
    EXPECT_TRUE(logged(QStringLiteral("Suppressing scan retry - availability=bluetoothOff")));
    EXPECT_EQ(service->scanRetries, 0);
    EXPECT_FALSE(service->pendingScanRetryWorkItem.isPending());
}

// Failures 1-9 retry after 1 s, the 10th and later wait 60, 120, then 300 s each.
TEST_F(FailureLaddersTest, VerificationFailuresRetryQuicklyThenInSlowRounds)
{
    hostCharging(true, true);
    struct Step {
        int failure;
        double delay;
        QString reason;
        QString status;
    };
    // Only the steps where something changes, plus the cap at 300 s. Slow round n belongs to
    // failure n + 9. The rows from 10 on must stay consecutive and in order, because the slow
    // round is counted in slowRetryRound, which the loop does not set.
    const std::vector<Step> steps = {
        {1, 1.0, QStringLiteral("Verification retry 1"), QStringLiteral("Connection failed, retrying...")},
        {9, 1.0, QStringLiteral("Verification retry 9"), QStringLiteral("Connection failed, retrying...")},
        {10, 60.0, QStringLiteral("Slow retry 1"), QStringLiteral("Can't reach your Voltaro. Trying again in 1 min.")},
        {11, 120.0, QStringLiteral("Slow retry 2"), QStringLiteral("Can't reach your Voltaro. Trying again in 2 min.")},
        {12, 300.0, QStringLiteral("Slow retry 3"), QStringLiteral("Can't reach your Voltaro. Trying again in 5 min.")},
        {13, 300.0, QStringLiteral("Slow retry 4"),
            QStringLiteral("Can't reach your Voltaro. Trying again in 5 min.")}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.failure);
        service->teardownScannerEngine();
        // The handler adds the failure itself, so the count starts one lower: for failure 10 it is
        // set to 9.
        service->connectionRetries = step.failure - 1;
        logLines.clear();
        service->handleVerificationFailure();
        EXPECT_EQ(labels->texts.last(), step.status);
        // Checks just before and just after the delay: for the 60 s round no flow may have started
        // at 59.9 s, and one must have by 60.1 s.
        advance(step.delay - 0.1);
        EXPECT_FALSE(flowStarted(step.reason));
        advance(0.2);
        EXPECT_TRUE(flowStarted(step.reason));
    }
}

TEST_F(FailureLaddersTest, VerificationFailuresWithoutPowerWaitForThePlugIn)
{
    hostCharging(false, false);
    service->connectionRetries = 3;
    service->handleVerificationFailure();
    EXPECT_EQ(labels->texts.last(), QStringLiteral("Please replug your computer"));
    // The failure is counted although no retry is scheduled without power.
    EXPECT_EQ(service->connectionRetries, 4);
    EXPECT_FALSE(service->pendingRetryWorkItem.isPending());

    // The tenth failure would open a slow round on power. On battery it clears both counters
    // instead; the round is preset to 2 so that its reset shows.
    service->connectionRetries = 9;
    service->slowRetryRound = 2;
    service->handleVerificationFailure();
    EXPECT_EQ(
        labels->texts.last(), QStringLiteral("No connectable Voltaro devices found. Please replug your computer."));
    EXPECT_EQ(service->connectionRetries, 0);
    EXPECT_EQ(service->slowRetryRound, 0);

    // Unplugged while a slow round waits: nothing starts.
    hostCharging(true, true);
    // This is the eleventh failure by count, but slowRetryRound was just reset to 0, so it is slow
    // round 1 and waits 60 s, not 120 s.
    service->connectionRetries = 10;
    service->handleVerificationFailure();
    // The round was scheduled with power on, so the service has to look at the power again when
    // the wait ends. Without that second look a flow would start on battery.
    hostCharging(false, false);
    advance(60.1);
    EXPECT_TRUE(logged(QStringLiteral("Device unplugged during slow retry delay - stopping")));
    EXPECT_FALSE(flowStarted(QStringLiteral("Slow retry")));
    EXPECT_EQ(labels->texts.last(), QStringLiteral("Plug in to start scanning"));
    EXPECT_EQ(service->connectionRetries, 0);
}

// Five restarts of the whole flow, then a bare scan; on battery alone the sixth round waits for
// the plug-in instead of switching the dongles in range on and off for ever.
TEST_F(FailureLaddersTest, RunningOutOfCandidatesRestartsSixScanCyclesThenStopsOnBattery)
{
    for (bool onBattery : {false, true}) {
        SCOPED_TRACE(onBattery ? "on battery" : "on power");
        hostCharging(!onBattery, !onBattery);
        service->scanningRetries = 0;
        // The pass on power runs first and logs the indefinite scan in its sixth cycle. Left in
        // the log, that line would fail the battery pass, and the five restarts would be counted
        // as ten.
        logLines.clear();
        for (int cycle = 1; cycle <= 6; ++cycle) {
            // Each restart leaves a scanner running, so it is taken down before the next cycle
            // reports that it ran out of candidates.
            service->teardownScannerEngine();
            service->noMoreDevicesToTry();
            advance(2.1);
            if (cycle < 6) {
                EXPECT_TRUE(logged(QStringLiteral("Retrying scan cycle (%1/6)").arg(cycle)));
            }
        }
        EXPECT_EQ(count(QStringLiteral("No devices found - retry")), 5);
        // The sixth round resets the counter in both cases, so a later run of failures gets its
        // full set of restarts again.
        EXPECT_EQ(service->scanningRetries, 0);
        if (onBattery) {
            EXPECT_FALSE(service->isScanning);
            EXPECT_EQ(labels->texts.last(), QStringLiteral("Plug in to start scanning"));
            EXPECT_FALSE(logged(QStringLiteral("continuing indefinite scan")));
        } else {
            EXPECT_TRUE(service->isScanning);
            EXPECT_TRUE(logged(QStringLiteral("Tried scanning 6 times - continuing indefinite scan")));
        }
    }
}

// The known-device walk skips dongles that timed out twice and falls back to a scan for their
// services once every one was tried.
TEST_F(FailureLaddersTest, KnownDeviceWalkSkipsPhantomsThenScansForTheirServices)
{
    const QUuid id = addDongle(QStringLiteral("Desk"), -60);
    addToPreviouslyConnectedDevices(id, QStringLiteral("Desk"), true, QStringLiteral("ffd6"), true);
    // One time-out is still below the limit of two, so the dongle is tried.
    service->phantomDeviceTimeouts[id] = 1;
    service->tryKnownDeviceReconnection(QStringLiteral("Fallback after scan failures"), false);
    ASSERT_TRUE(service->deviceChecker);
    EXPECT_EQ(service->deviceChecker->origin(), QStringLiteral("MainEngineService: Known Device Verification"));
    EXPECT_TRUE(service->deviceChecker->allowsSavedDeviceOptOut());
    ASSERT_EQ(service->deviceChecker->scanResults().size(), 1u);
    // The dongle was added with -60, so the -50 shows that the walk made up this result itself
    // instead of taking it from a scan.
    EXPECT_EQ(service->deviceChecker->scanResults().front().rssi, -50);
    EXPECT_EQ(labels->texts.last(), QStringLiteral("Trying last device: Desk\n") + uuidText(id).right(4));

    service->teardownDeviceChecker();
    // At two time-outs the dongle is skipped, but it still counts as tried. With one record saved
    // that ends the walk, marks the known devices as exhausted and moves on to the scan.
    service->phantomDeviceTimeouts[id] = 2;
    service->tryKnownDeviceReconnection(QStringLiteral("again"), false);
    EXPECT_TRUE(logged(QStringLiteral("⚠️ MainEngineService: Skipping phantom device 'Desk' (timeout count: 2)")));
    EXPECT_TRUE(logged(QStringLiteral("Tried all 1 known devices - falling back to BLE scan")));
    EXPECT_TRUE(service->knownDevicesExhaustedThisSession);
    EXPECT_TRUE(logged(QStringLiteral("STEP 1 - Starting device discovery with 1 prioritized service(s)")));
}

// As the computer goes to sleep the walk tests only this computer's own dongle: a neighbour's answer
// would be read against our dongle's timers and the sleep. The others wait for the wake, and the walk
// is not spent for the session.
TEST_F(FailureLaddersTest, KnownDeviceWalkOnTheWayToSleepTestsOnlyThisComputersDongle)
{
    // The neighbour has the stronger signal and is saved first, so neither signal nor order can
    // explain why the other dongle is picked.
    const QUuid neighbour = addDongle(QStringLiteral("Neighbour"), -40);
    const QUuid mine = addDongle(QStringLiteral("Desk"), -60);
    addToPreviouslyConnectedDevices(neighbour, QStringLiteral("Neighbour"), true, QStringLiteral("ffd6"), true);
    addToPreviouslyConnectedDevices(mine, QStringLiteral("Desk"), true, QStringLiteral("ffd6"), true);
    EngineProcessState::shared().systemSleepPending = true;
    // The address in the first settings record decides which dongle counts as this computer's own;
    // nullopt means that none does. The old checker is removed first, since one left from the
    // previous walk would look like a new test.
    const auto walk = [&](std::optional<QUuid> own) {
        SettingsStore::shared().modify(0, [&](SettingsStruct& s) { s.deviceAddress = own; });
        service->teardownDeviceChecker();
        service->tryKnownDeviceReconnection(QStringLiteral("Fallback after scan failures"), false);
    };

    walk(mine);
    ASSERT_TRUE(service->deviceChecker);
    ASSERT_EQ(service->deviceChecker->scanResults().size(), 1u);
    EXPECT_EQ(service->deviceChecker->scanResults().front().uuid, mine);

    walk(std::nullopt);
    EXPECT_FALSE(service->deviceChecker) << "a neighbour was tested as the computer went to sleep";
    // The walk is put off, not used up: checkHeldForSleep notes the held check, and the known
    // devices stay available for after the wake.
    EXPECT_FALSE(service->knownDevicesExhaustedThisSession);
    EXPECT_TRUE(service->checkHeldForSleep);
    // The flag lives in shared process state and not in the service, so the test puts it back
    // itself.
    EngineProcessState::shared().systemSleepPending = false;
}

} // namespace
} // namespace voltaro::test
