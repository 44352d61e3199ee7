// Quiet reconnection of a running engine to its dongle, on the real Bluetooth link and the
// simulated dongle, in virtual time: a dongle that comes back within the run's cap resumes control
// without a rescan, however late in the window its link comes up.
#include "ble/ble_manager.h"
#include "common/notification_names.h"
#include "engine/services/silent_reconnection.h"
#include "platform/bluetooth/simulated_peripheral.h"
#include "platform/runtime/notification_center.h"
#include "sim/simulated_dongle_peripheral.h"
#include "support/app_world.h"

#include <gtest/gtest.h>

using namespace voltaro;

namespace {

class SilentReconnectionEndToEndTest : public test::AppWorldTest {
protected:
    SilentReconnectionEndToEndTest()
    {
        // The graph's engines reconnect through the Bluetooth link's silent reconnection.
        startApplication({.startLevel = 60, .chargeLimit = 80});
        for (int i = 0; i < 60 && !rig->engine(); ++i)
            advance(1);
    }

    // The link drops unexpectedly (the engine keeps its dongle and reconnects quietly) and the
    // dongle answers a connection request only after `delay` seconds (back in range late); the
    // link's own immediate retries are kept out.
    void loseTheLink(double delay)
    {
        auto& peripheral = *rig->peripheral();
        peripheral.setConnectDelay(delay);
        BLEManager::shared().intentionalDisconnect = false;
        BLEManager::shared().abandonedPeripheralIDs.insert(peripheral.identifier());
        rig->dongle().dropLink();
        runPending();
        ASSERT_FALSE(BLEManager::shared().isPeripheralConnected());
    }

    int stops = 0;
    ObserverToken stopped = NotificationCenter::shared().addObserver(
        Notifications::controlEngineStopped, [this](const Notification&) { ++stops; });
};

TEST_F(SilentReconnectionEndToEndTest, ADongleBackLateInTheWindowResumesWithoutARescan)
{
    auto engine = rig->engine();
    ASSERT_NE(engine, nullptr);
    ASSERT_NE(engine->silentReconnectionManager, nullptr);
    loseTheLink(25.0);

    // The sender could not reach the dongle: attempt 1 now, its check at 10 s, attempt 2 at 20 s,
    // the link up at about 25 s, the next check at 30 s.
    engine->onConnectionFailed();
    advance(26);
    ASSERT_TRUE(BLEManager::shared().isPeripheralConnected());
    EXPECT_TRUE(engine->silentReconnectionManager->isSilentReconnecting());
    advance(5);
    EXPECT_FALSE(engine->silentReconnectionManager->isSilentReconnecting());
    EXPECT_TRUE(log.contains("Silent reconnection successful"));
    EXPECT_FALSE(log.contains("Silent reconnection TIMEOUT"));
    EXPECT_EQ(stops, 0) << "no hand-off to a full scan";
    EXPECT_EQ(rig->engine(), engine);
    EXPECT_TRUE(engine->controlEngineRunning.get());
}

TEST_F(SilentReconnectionEndToEndTest, AfterWakeTheFiveSecondCapDoesNotEndARunWhoseDongleCameBack)
{
    auto engine = rig->engine();
    ASSERT_NE(engine, nullptr);
    loseTheLink(2.0);

    // As after a wake: the run the loss started is replaced by one with a cap of 5 s; its first
    // check is due at 10 s.
    engine->silentReconnectionManager->stopSilentReconnection();
    engine->silentReconnectionManager->startSilentReconnection(5.0);
    advance(3);
    ASSERT_TRUE(BLEManager::shared().isPeripheralConnected());
    advance(8);
    EXPECT_FALSE(engine->silentReconnectionManager->isSilentReconnecting());
    EXPECT_TRUE(log.contains("Silent reconnection successful"));
    EXPECT_FALSE(log.contains("Silent reconnection TIMEOUT"));
    EXPECT_EQ(stops, 0);
    EXPECT_TRUE(engine->controlEngineRunning.get());

    // A dongle that stays away is still handed to a full scan at that first check.
    loseTheLink(60.0);
    engine->silentReconnectionManager->stopSilentReconnection();
    engine->silentReconnectionManager->startSilentReconnection(5.0);
    advance(11);
    EXPECT_TRUE(log.contains("Silent reconnection TIMEOUT after 10.0s"));
    EXPECT_EQ(stops, 1);
}

} // namespace
