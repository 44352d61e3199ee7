/*
 * Covers what the engine does when the link to the dongle is lost: retry on a timer, reconnect
 * silently to the last known dongle, or stop and leave the search to the scanner. A hand-off is
 * recognized by the controlEngineStopped post, which stopped() counts, and a reconnection by a
 * recorded connect request. Timing is tested just before and exactly at each limit. The last test
 * covers how the dongle's identifier, which reconnection depends on, is restored from the
 * settings.
 */
#include "engine_core_fixture.h"

#include "common/known_devices.h"

namespace voltaro::test::core {
namespace {

const QUuid kDongle = QUuid::fromString(QStringLiteral("{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}"));
const QUuid kOther = QUuid::fromString(QStringLiteral("{12345678-1234-1234-1234-123456789ABC}"));

// Each test begins with a running engine and an empty log. The counts from stopped() add up within
// a test, so later expectations include earlier hand-offs.
class LinkLossTest : public EngineCoreTest {
protected:
    LinkLossTest()
        : posts({Notifications::controlEngineStopped, QStringLiteral("ChargingRetryTriggered")})
    {
        startEngine();
        logLines.clear();
    }
    int stopped() const { return posts[Notifications::controlEngineStopped]; }
    PostCounter posts;
};

TEST_F(LinkLossTest, ChargingRetryTimerRetriesUntilSomethingChanges)
{
    // The retry goes on only while the host charges and the link is down; the tests here and below
    // end it by changing one of the two.
    battery->charging = true;
    ble->connected = false;
    engine->deactivateNotificationHandling();
    advance(29.9);
    EXPECT_EQ(stopped(), 0);
    advance(0.1);
    EXPECT_EQ(stopped(), 1);
    EXPECT_EQ(posts[QStringLiteral("ChargingRetryTriggered")], 1);
    EXPECT_EQ(*posts.last[QStringLiteral("ChargingRetryTriggered")].get<QString>(QStringLiteral("reason")),
        QStringLiteral("charging_retry_timer"));
    // The timer repeats: the second hand-off comes 30 s after the first.
    advance(30);
    EXPECT_EQ(stopped(), 2);

    // A link that is back ends the retries.
    ble->connected = true;
    advance(30);
    EXPECT_EQ(stopped(), 2);
    EXPECT_EQ(engine->chargingRetryTimer, nullptr);
    EXPECT_TRUE(logged(QStringLiteral("BLE is connected - stopping retry timer")));
}

TEST_F(LinkLossTest, ChargingRetryStopsWhenTheHostNoLongerCharges)
{
    battery->charging = false;
    engine->deactivateNotificationHandling();
    advance(30);
    EXPECT_EQ(stopped(), 0);
    EXPECT_EQ(engine->chargingRetryTimer, nullptr);
    EXPECT_TRUE(logged(QStringLiteral("Device no longer charging - stopping retry timer")));
}

TEST_F(LinkLossTest, BluetoothPowerOnIsDebouncedFromTheLastHandledEvent)
{
    engine->lastConnectedPeripheralUUID = kDongle;
    ble->known = {{kDongle, QStringLiteral("Voltaro")}};
    engine->handleBluetoothPoweredOn(); // distant past: always handled
    advance(3);
    engine->handleBluetoothPoweredOn();
    EXPECT_TRUE(logged(QStringLiteral("handleBluetoothPoweredOn – debouncing (last attempt 3.0s ago)")));
    // Now 5 s after the handled event but 2 s after the ignored one. That this call goes through
    // shows that an ignored event does not restart the wait, and that exactly 5 s is enough.
    advance(2);
    engine->handleBluetoothPoweredOn(); // 5.0 s after the handled one
    EXPECT_EQ(ble->connectRequests.size(), 2u);
    EXPECT_EQ(loggedCount(QStringLiteral("attempting intelligent reconnection")), 2);
}

TEST_F(LinkLossTest, BluetoothPowerOnHandsOffWhenItCannotReconnect)
{
    engine->handleBluetoothPoweredOn();
    EXPECT_TRUE(logged(QStringLiteral("handing off to ScannerEngine (reason: no last device UUID)")));
    EXPECT_EQ(stopped(), 1);

    // Gets past the debounce, which would otherwise swallow the second event before its reason is
    // logged.
    advance(5);
    engine->lastConnectedPeripheralUUID = kDongle;
    engine->stop();
    engine->handleBluetoothPoweredOn();
    EXPECT_TRUE(logged(QStringLiteral("handing off to ScannerEngine (reason: engine not running)")));
    EXPECT_TRUE(ble->connectRequests.empty());
}

TEST_F(LinkLossTest, SilentReconnectionWatchdogHandsOffAfterThirtyFiveSeconds)
{
    engine->lastConnectedPeripheralUUID = kDongle;
    // A known dongle without a name is still connected to; the log shows "Unknown" in its place.
    ble->known = {{kDongle, std::nullopt}};
    engine->attemptSilentReconnection();
    EXPECT_TRUE(logged(QStringLiteral("attemptSilentReconnection – found known peripheral: Unknown")));
    EXPECT_EQ(ble->connectRequests, std::vector<QUuid> {kDongle});
    advance(34.9);
    EXPECT_EQ(stopped(), 0);
    advance(0.1);
    EXPECT_EQ(stopped(), 1);
    EXPECT_TRUE(logged(QStringLiteral("🚨 Silent reconnection TIMEOUT after 35.0s - forcing handoff to scanner")));
    EXPECT_FALSE(engine->silentReconnectionStartTime.has_value());
}

TEST_F(LinkLossTest, SilentReconnectionThatSucceededStaysQuiet)
{
    engine->lastConnectedPeripheralUUID = kDongle;
    ble->known = {{kDongle, QStringLiteral("Voltaro")}};
    engine->attemptSilentReconnection();
    advance(12);
    // An empty start time tells the watchdog that the attempt is over, so nothing happens when 35
    // s have passed.
    engine->silentReconnectionStartTime.reset(); // what the connected handler does
    advance(30);
    EXPECT_EQ(stopped(), 0);

    // Only the newest attempt's watchdog may act.
    engine->attemptSilentReconnection();
    advance(20);
    engine->attemptSilentReconnection();
    // 35 s after the older attempt but 15 s after the newer one, so the older watchdog must do
    // nothing. Another 20 s bring the newer one to its own 35 s.
    advance(15);
    EXPECT_EQ(stopped(), 0);
    advance(20);
    EXPECT_EQ(stopped(), 1);
}

TEST_F(LinkLossTest, SilentReconnectionRefusesUnknownOrForgottenDongles)
{
    engine->attemptSilentReconnection();
    EXPECT_EQ(stopped(), 1);

    engine->lastConnectedPeripheralUUID = kDongle;
    engine->attemptSilentReconnection(); // not among the known peripherals
    EXPECT_TRUE(logged(QStringLiteral("known peripheral not found, handing off to scanner")));
    EXPECT_EQ(stopped(), 2);

    ble->known = {{kDongle, QStringLiteral("Voltaro")}};
    // The Bluetooth side still lists the dongle, but a forgotten device must not be reconnected,
    // so the attempt ends in a hand-off.
    KnownDevices::shared().forgetPreviouslyConnectedDevices({kDongle});
    engine->attemptSilentReconnection();
    EXPECT_EQ(stopped(), 3);
    EXPECT_TRUE(ble->connectRequests.empty());

    // Without a central manager the lookup finds nothing.
    engine->lastConnectedPeripheralUUID = kOther;
    ble->known = {{kOther, QStringLiteral("Voltaro")}};
    ble->centralManager = false;
    engine->attemptSilentReconnection();
    EXPECT_EQ(stopped(), 4);
}

TEST_F(LinkLossTest, StopAndNotifyScannerForcesTheDisconnectWithoutAPeripheral)
{
    // With no peripheral there is nothing to cancel, so the connection flag is cleared directly
    // and no cancel request is made.
    ble->peripheral = false;
    engine->stopAndNotifyScanner(true);
    EXPECT_FALSE(engine->controlEngineRunning.get());
    EXPECT_EQ(ble->cancelRequests, 0);
    EXPECT_EQ(ble->bleConnected, false);
    EXPECT_EQ(stopped(), 1);
    EXPECT_EQ(engine->batteryCheckTimer, nullptr);
    EXPECT_EQ(engine->takeChargeActionTimeout, nullptr);
    EXPECT_FALSE(heartbeat->running);

    ble->peripheral = true;
    // The engine is already stopped here, yet the disconnect is still requested.
    engine->stopAndNotifyScanner(true);
    EXPECT_EQ(ble->cancelRequests, 1);
}

TEST_F(LinkLossTest, SilentReconnectionOutcomesResumeOrHandOff)
{
    PostCounter success({Notifications::scannerSuccessfulConnection});
    engine->initialQueriesComplete = true;
    engine->silentReconnectionSucceeded();
    EXPECT_EQ(success[Notifications::scannerSuccessfulConnection], 1);
    EXPECT_NE(engine->batteryCheckTimer, nullptr);
    // The charge action after a reconnection is delayed, so its origin appears in the log only
    // after this wait.
    advance(2);
    EXPECT_TRUE(logged(QStringLiteral("Origin: silentReconnectionSuccess_delayed")));

    engine->silentReconnectionFailed();
    EXPECT_EQ(stopped(), 1);
    EXPECT_FALSE(engine->controlEngineRunning.get());
}

TEST_F(EngineCoreTest, RestoresTheDongleIdentifierFromTheSettingsRecord)
{
    ConsoleCapture console;
    makeEngine();
    editDevice([](SettingsStruct& s) {
        // An identifier that is present but null counts as missing, so the device address is used
        // instead.
        s.lastConnectedDeviceUUID = QUuid();
        s.deviceAddress = kDongle;
    });
    engine->restoreLastConnectedPeripheralUUID(QStringLiteral("start"));
    EXPECT_EQ(engine->lastConnectedPeripheralUUID, kDongle);
    EXPECT_TRUE(console.lines().contains(
        QStringLiteral("ControlEngine: [start] Restored lastConnectedPeripheralUUID from deviceAddress (fallback): "
                       "AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE")));

    // An identifier already held is kept.
    editDevice([](SettingsStruct& s) { s.lastConnectedDeviceUUID = kOther; });
    engine->restoreLastConnectedPeripheralUUID(QStringLiteral("start"));
    EXPECT_EQ(engine->lastConnectedPeripheralUUID, kDongle);

    engine->lastConnectedPeripheralUUID.reset();
    engine->restoreLastConnectedPeripheralUUID(QStringLiteral("systemDidWakeFromSleep"));
    EXPECT_EQ(engine->lastConnectedPeripheralUUID, kOther);

    // Both missing: nothing changes.
    engine->lastConnectedPeripheralUUID.reset();
    // Covers both forms of missing at once, an empty optional and a null identifier; neither may
    // end up as the engine's identifier.
    editDevice([](SettingsStruct& s) {
        s.lastConnectedDeviceUUID.reset();
        s.deviceAddress = QUuid();
    });
    engine->restoreLastConnectedPeripheralUUID(QStringLiteral("start"));
    EXPECT_FALSE(engine->lastConnectedPeripheralUUID.has_value());
}

} // namespace
} // namespace voltaro::test::core
