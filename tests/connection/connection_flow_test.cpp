// The service's entries: what they refuse, what they put aside while Bluetooth is not ready, and
// the engine tunables they hand to every engine.
#include "connection_test_fixture.h"

#include "ble/bluetooth_permission_monitor.h"

namespace voltaro::test {
namespace {

// Drives the service's public entries directly and reads the outcome from its flags, its deferred
// request and the collected log lines. The service built by the fixture counts as active before
// start() is called, so a test must call stop() to reach the inactive state. Simulated time and
// queued work move through advance() and runPending(). Log lines accumulate over a test, so the
// checks that a text is absent depend on where logLines was last cleared.
class ConnectionFlowTest : public ConnectionTest { };

TEST_F(ConnectionFlowTest, EveryEngineGetsTheFixedTunables)
{
    // The configuration comes from a static function, so this test needs neither a running service
    // nor an engine.
    const ControlEngineConfig c = MainEngineService::controlEngineConfig();
    const std::vector<std::pair<const char*, double>> table = {{"takeChargeActionInterval", 0.2},
        {"batteryCheckInterval", 1.0}, {"externalBatteryCheckInterval", 1.0}, {"sliderMovedTimeout", 0.3},
        {"takeChargeActionTimerInterval", 5.0}, {"liveEstimationInterval", 60.0},
        {"initialBatteryStateGracePeriod", 2.0}, {"plugPersistenceDelay", 5.0}, {"unplugPersistenceDelay", 2.0},
        {"voltageMonitoringInterval", 1.0}, {"voltageMonitoringDuration", 20.0}, {"voltageMinimumThreshold", 6.0},
        {"voltageMonitoringTimeout", 15.0}, {"fet2OnThreshold", 60.0}, {"fet2OffThreshold", 50.0},
        {"spuriousPowerThreshold", 3}, {"spuriousPowerTimeout", 5.0}, {"powerEventConfirmationMaxDuration", 10.0},
        {"chargeActionDebounceInterval", 2.0}, {"commandDebounceInterval", 1.0}, {"chargingRetryInterval", 30.0},
        {"maxReconnectionAttempts", 5}, {"maxSilentReconnectionDuration", 30.0},
        {"bluetoothReconnectionDebounceInterval", 5.0}, {"bdmPowerFlowInterruptionThreshold", 10.0},
        {"bdmPowerFlowMinimumWatts", 1.0}, {"bdmZeroPowerWatchdogCooldown", 120.0},
        {"pdmoTransitionProtectionDuration", 2.0}, {"expectedStateTimeoutDuration", 3.0},
        {"sustainedZeroPowerThreshold", 3.0}, {"zeroWattsWhileChargingThreshold", 20.0},
        {"powerWatchdogThreshold", 10.0}, {"powerWatchdogResendCooldown", 60.0}, {"widgetUpdateInterval", 30.0},
        {"maxPowerValidationRetries", 3}, {"deepSleepDetectionThreshold", 30.0}, {"schedulerLookaheadWindow", 28800.0}};
    // The values must stand in the same order as the table rows, because the two lists are matched
    // by index and the names serve just as labels. The double(...) casts let integer values into a
    // braced list of doubles, where an implicit conversion of a non-constant integer would not
    // compile.
    const std::vector<double> actual = {c.takeChargeActionInterval, c.batteryCheckInterval,
        c.externalBatteryCheckInterval, c.sliderMovedTimeout, c.takeChargeActionTimerInterval, c.liveEstimationInterval,
        c.initialBatteryStateGracePeriod, c.plugPersistenceDelay, c.unplugPersistenceDelay, c.voltageMonitoringInterval,
        c.voltageMonitoringDuration, c.voltageMinimumThreshold, c.voltageMonitoringTimeout, c.fet2OnThreshold,
        c.fet2OffThreshold, double(c.spuriousPowerThreshold), c.spuriousPowerTimeout,
        c.powerEventConfirmationMaxDuration, c.chargeActionDebounceInterval, c.commandDebounceInterval,
        c.chargingRetryInterval, double(c.maxReconnectionAttempts), c.maxSilentReconnectionDuration,
        c.bluetoothReconnectionDebounceInterval, c.bdmPowerFlowInterruptionThreshold, c.bdmPowerFlowMinimumWatts,
        c.bdmZeroPowerWatchdogCooldown, c.pdmoTransitionProtectionDuration, c.expectedStateTimeoutDuration,
        c.sustainedZeroPowerThreshold, c.zeroWattsWhileChargingThreshold, c.powerWatchdogThreshold,
        c.powerWatchdogResendCooldown, c.widgetUpdateInterval, double(c.maxPowerValidationRetries),
        c.deepSleepDetectionThreshold, c.schedulerLookaheadWindow};
    // A fatal check, since the loop below indexes both vectors by the table's size.
    ASSERT_EQ(actual.size(), table.size());
    // The comparison is exact, without a tolerance: a tunable listed as 0.2 must be that very
    // double. The row's name is printed on failure, as the index alone would say little.
    for (std::size_t i = 0; i < table.size(); ++i)
        EXPECT_EQ(actual[i], table[i].second) << table[i].first;
}

TEST_F(ConnectionFlowTest, AnInactiveServiceRefusesAutomaticRequestsButAManualOneWakesIt)
{
    // Stopping comes first because the fixture's service is already active and would accept the
    // requests.
    service->stop();
    logLines.clear();
    service->startConnectionFlow(QStringLiteral("automatic"), false);
    service->startConnectionFlowIfIdle(QStringLiteral("idle"), false, std::nullopt);
    EXPECT_FALSE(service->isServiceActive);
    EXPECT_FALSE(service->isScanning);
    // The two refusals differ: the idle entry logs its refusal, while the plain automatic one
    // leaves no line containing its reason.
    EXPECT_TRUE(logged(QStringLiteral("Ignoring idle connection request - service inactive")));
    EXPECT_FALSE(logged(QStringLiteral("automatic")));

    // The second argument marks the request as manual. That alone separates this call from the
    // refused one above, and it makes the service active again before the scan begins.
    service->startConnectionFlow(QStringLiteral("Manual retry button"), true);
    EXPECT_TRUE(service->isServiceActive);
    EXPECT_TRUE(service->batteryStateObserved()) << "observers installed again";
    EXPECT_TRUE(logged(QStringLiteral("Resuming service for manual connection flow")));
    EXPECT_TRUE(service->isScanning);
}

TEST_F(ConnectionFlowTest, AFirmwareUpdateHoldsEveryEntry)
{
    // The fixture's dependency reads this flag on each call, so setting it after the service was
    // created still takes effect.
    firmwareUpdate = true;
    service->start();
    // The reason text is repeated in the refusal line, which shows that this entry has its own
    // check besides the one in start().
    service->startConnectionFlow(QStringLiteral("MCP connect request"), false);
    EXPECT_TRUE(logged(QStringLiteral("MainEngineService: start ignored - firmware update in progress")));
    EXPECT_TRUE(logged(QStringLiteral("MainEngineService: MCP connect request ignored - firmware update in progress")));
    EXPECT_FALSE(service->isScanning);
    // The refused start() did not get as far as installing the battery observers.
    EXPECT_FALSE(service->batteryStateObserved());
}

// While the radio is off only the newest request waits; a refused radio drops it altogether.
TEST_F(ConnectionFlowTest, RequestsWaitForBluetoothAndOnlyTheNewestIsResumed)
{
    // The queued work is run so that the service knows the new adapter state before a request
    // arrives.
    world->setAdapterState(BleManagerState::poweredOff);
    runPending();
    service->startConnectionFlow(QStringLiteral("first"), false);
    service->startConnectionFlow(QStringLiteral("second"), true);
    EXPECT_FALSE(service->isScanning);
    EXPECT_TRUE(logged(QStringLiteral("Deferring first - availability=bluetoothOff")));
    // One slot holds the waiting request: "first" was put aside and logged, then "second" took its
    // place. The fatal check protects the dereference on the next line.
    ASSERT_TRUE(service->deferredConnectionRequest);
    EXPECT_EQ(service->deferredConnectionRequest->reason, QStringLiteral("second"));

    world->setAdapterState(BleManagerState::poweredOn);
    runPending();
    // Turning the radio on is enough to resume the request. The slot is emptied as well, so a
    // later change of the radio state cannot start the same request again.
    EXPECT_TRUE(logged(QStringLiteral("Resuming deferred connection flow - second")));
    EXPECT_FALSE(service->deferredConnectionRequest);
    EXPECT_TRUE(service->isScanning);

    // The scan from the resumed request is ended first, so that the third request meets an idle
    // service.
    service->teardownScannerEngine();
    world->setAdapterState(BleManagerState::unauthorized);
    runPending();
    service->startConnectionFlow(QStringLiteral("third"), false);
    // Unlike a radio that is off, a denied permission leaves nothing in the slot to resume later.
    EXPECT_FALSE(service->deferredConnectionRequest);
    EXPECT_TRUE(
        logged(QStringLiteral("Suppressing connection flow - availability=permissionDenied (banner is showing)")));
}

TEST_F(ConnectionFlowTest, IdleRequestsAreDebouncedAndSkippedWhileSomethingRuns)
{
    // Passing std::nullopt selects the default cooldown, which the debounce line further down
    // reports as 12.0 s.
    service->startConnectionFlowIfIdle(
        QStringLiteral("Background power monitor detected charging"), false, std::nullopt);
    EXPECT_TRUE(
        logged(QStringLiteral("Idle connection request accepted - Background power monitor detected charging")));
    // Without this teardown the next request would meet a running scan, and being busy rather than
    // the cooldown could explain its refusal.
    service->teardownScannerEngine();
    advance(5);
    // Five seconds after the accepted request is still within the 12 s cooldown, so this one is
    // dropped. The next call comes at the same moment with a cooldown of 0.0 and passes.
    service->startConnectionFlowIfIdle(QStringLiteral("again"), false, std::nullopt);
    EXPECT_TRUE(logged(QStringLiteral("Debounced again request (cooldown 12.0s)")));
    service->startConnectionFlowIfIdle(QStringLiteral("no cooldown"), false, 0.0);
    EXPECT_TRUE(logged(QStringLiteral("Idle connection request accepted - no cooldown")));

    // A manual connection pending counts as busy although no step flag is set.
    service->teardownScannerEngine();
    const QUuid id = addDongle(QStringLiteral("Far"), -70);
    // An unreachable dongle keeps the manual connection pending, so the state under test lasts
    // until the check.
    field->setUnreachable(id, true);
    service->connectToDeviceManually(field->peripheral(id), QStringLiteral("Far"));
    ASSERT_TRUE(service->isManualConnectionPending);
    // The zero cooldown rules out the debounce as the reason for the refusal.
    service->startConnectionFlowIfIdle(QStringLiteral("busy"), false, 0.0);
    EXPECT_TRUE(logged(QStringLiteral("Skipping busy - engines active (scan: false, verify: false, control: false)")));
}

TEST_F(ConnectionFlowTest, StartOnAnActiveServiceStartsOneFlowOnlyWhenChargingAndIdle)
{
    // On battery, start() on the active service just sees to its observers and begins no flow.
    hostCharging(false, false);
    service->start();
    EXPECT_TRUE(logged(QStringLiteral("🚨 MainEngineService already active - ensuring observers are set up")));
    EXPECT_FALSE(logged(QStringLiteral("Already charging on restart")));

    hostCharging(true, true);
    advance(1);
    logLines.clear();
    // The flag is set by hand to stand for a running scan. The host is charging by now, so the
    // scan is the one thing that holds the flow back.
    service->isScanning = true;
    service->start();
    EXPECT_FALSE(logged(QStringLiteral("Already charging on restart"))) << "a scan runs";

    service->isScanning = false;
    // After a stop(), start() takes its first-start path again, which has log lines of its own.
    service->stop();
    logLines.clear();
    service->start();
    const QStringList order = {QStringLiteral("🚨 MainEngineService: Starting service for first time"),
        QStringLiteral("🚨 MainEngineService: Already charging on first start - starting connection flow immediately"),
        QStringLiteral("MainEngineService: Service started")};
    // Starting at -1 makes the first search begin at index 0. Each later search begins just after
    // the previous match, for example at 5 after a match at 4, so the lines must come in this
    // order but others may stand between them.
    qsizetype at = -1;
    for (const QString& line : order) {
        const auto it = std::find_if(
            logLines.begin() + (at + 1), logLines.end(), [&](const QString& l) { return l.contains(line); });
        // The fatal check leaves the test when a line is missing, so the position below is
        // computed from a real match.
        ASSERT_NE(it, logLines.end()) << line.toStdString();
        at = it - logLines.begin();
    }
    EXPECT_TRUE(logged(QStringLiteral("Service started with charging detected (matching old behavior)")));
}

// A remembered dongle still linked is verified where it is; when that fails on power, the next
// attempt cuts the link and scans afresh instead of adopting it again.
TEST_F(ConnectionFlowTest, AConnectedKnownDongleIsAdoptedAndAFailedAdoptionRescans)
{
    const QUuid id = addDongle(QStringLiteral("Desk"), -60);
    hostCharging(true, true);
    runPending();
    // The link is made through the manager, not the service, so the service finds a connection it
    // did not start itself.
    manager->connectToPeripheral(field->peripheral(id));
    advance(2);
    ASSERT_TRUE(manager->isPeripheralConnected());
    // This record makes the linked dongle a known one, which adoption requires besides the link.
    addToPreviouslyConnectedDevices(id, QStringLiteral("Desk"), true, QStringLiteral("ffd6"), true);

    service->startConnectionFlow(QStringLiteral("Background power monitor detected charging"), false);
    EXPECT_TRUE(logged(QStringLiteral("Adopting connected known Voltaro 'Desk'")));
    EXPECT_TRUE(service->adoptionInProgress);
    ASSERT_TRUE(service->deviceChecker);
    // The checker receives the linked dongle as its single candidate, without a scan.
    EXPECT_EQ(service->deviceChecker->scanResults().size(), 1u);
    EXPECT_FALSE(service->isScanning);
    EXPECT_TRUE(manager->isPeripheralConnected()) << "verified in place, not cut";

    // Called directly to report that verification has run out of candidates, instead of waiting
    // for the simulated dongle to fail.
    service->noMoreDevicesToTry();
    EXPECT_TRUE(logged(QStringLiteral("Adoption failed while on power - falling back to full disconnect+rescan")));
    EXPECT_TRUE(logged(QStringLiteral("Starting connection flow - adoption failed - full rescan")));
    // The flag is down again once the rescan has started, so the suppression does not outlast this
    // one fallback.
    EXPECT_FALSE(service->suppressAdoptionOnce);
    EXPECT_FALSE(service->adoptionInProgress);
    EXPECT_TRUE(service->isScanning);
    EXPECT_FALSE(manager->blePeripheral.get());

    // A manual attempt never adopts.
    service->teardownScannerEngine();
    // The same known dongle is linked again and the host still charges, so the manual flag is what
    // decides against adoption. The log is cleared below because it still holds the adoption line
    // from the first half.
    manager->connectToPeripheral(field->peripheral(id));
    advance(2);
    ASSERT_TRUE(manager->isPeripheralConnected());
    logLines.clear();
    service->startConnectionFlow(QStringLiteral("Manual retry button"), true);
    EXPECT_FALSE(logged(QStringLiteral("Adopting connected known Voltaro")));
    EXPECT_TRUE(service->isScanning);
}

TEST_F(ConnectionFlowTest, RestoredLinksAreReportedAndNoneRestoredWhileChargingStartsAScan)
{
    hostCharging(true, true);
    service->start();
    runPending();
    // Ends any scan that start() began on a charging host; otherwise isScanning would say nothing
    // about the notifications below.
    service->teardownScannerEngine();
    // Posts what the Bluetooth manager reports after a restoration. The service reacts within the
    // post, so the checks follow without runPending().
    auto restored = [](std::int64_t count) {
        UserInfo info;
        info.set(QStringLiteral("peripheralCount"), count);
        NotificationCenter::shared().post(BLEManager::stateRestoredNotification, info);
    };
    restored(2);
    EXPECT_TRUE(logged(QStringLiteral("🔵 MainEngineService: BLE state restored with 2 peripheral(s)")));
    EXPECT_FALSE(service->isScanning);
    // With a count of 0 there is no restored link to wait for, and the charging host is reason
    // enough to begin a flow.
    restored(0);
    EXPECT_TRUE(logged(
        QStringLiteral("Starting connection flow - State restoration with no peripherals but charging detected")));
}

} // namespace
} // namespace voltaro::test
