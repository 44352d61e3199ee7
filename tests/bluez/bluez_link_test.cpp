// The application's Bluetooth link (BLEManager and its sender) over the BlueZ backend.
#include "bluez_scenario.h"

#include "ble/ble_manager.h"
#include "common/settings_store.h"
#include "platform/runtime/app_context.h"
#include "platform/storage/app_directories.h"
#include "support/neutral_services.h"

#include <QTemporaryDir>

namespace voltaro::test {

// The link drops; commands queued during the outage and while the new link is rediscovered go out
// once each, in order, on the new link's characteristic.
TEST_F(BluezScenario, ACommandQueuedDuringAnOutageIsWrittenOnceOnTheNewLink)
{
    QTemporaryDir dir;
    AppDirectories::setOverrideRoot(dir.path());
    {
        ScopedAppContext context;
        installNeutralServices();
        SettingsStore::shared().setSettings({SettingsStruct {}});
        addDongle();
        BleBackend::shared().setFactory([]() -> std::shared_ptr<BleCentral> { return BluezBleCentral::create(); });
        auto manager = BLEManager::sharedPtr();
        ASSERT_TRUE(waitFor(
            [&] { return manager->centralManager && manager->centralManager->state() == BleManagerState::poweredOn; }));

        manager->centralManager->scanForPeripherals(std::vector<BleUuid> {serviceUuid_}, false);
        control(QStringLiteral("Advertise"), {QString::fromLatin1(kAddress), QVariant::fromValue<qint16>(-60)});
        ASSERT_TRUE(waitFor([&] { return !manager->peripherals.empty(); }));
        auto peripheral = manager->peripherals.front();
        manager->connectToPeripheral(peripheral);
        ASSERT_TRUE(waitFor([&] { return manager->isLinkReady(); }));

        manager->intentionalDisconnect = true; // the test reconnects by itself
        control(QStringLiteral("DropLink"), {QString::fromLatin1(kAddress)});
        ASSERT_TRUE(waitFor([&] { return !manager->isPeripheralConnected(); }));
        manager->messageSender->enqueueMessage(QStringLiteral("AT+PIO20"));

        // The moment the new link counts as connected, before its characteristics were rediscovered.
        bool queued = false;
        auto watch = manager->isBLEConnected.subscribe([&](const bool& connected) {
            if (!connected || queued)
                return;
            queued = true;
            EXPECT_FALSE(manager->isLinkReady());
            manager->messageSender->enqueueMessage(QStringLiteral("AT+PIO21"));
        });
        manager->connectToPeripheral(peripheral);
        ASSERT_TRUE(waitFor([&] { return manager->isLinkReady(); }));
        // Long enough for the sender's retries (every 2 s) to carry both, and for a second copy to show.
        waitFor([] { return false; }, 4500);
        QList<QByteArray> written;
        for (const auto& [bytes, kind] : writes_)
            written << bytes;
        EXPECT_EQ(written.count("AT+PIO20"), 1);
        EXPECT_EQ(written.count("AT+PIO21"), 1);
        EXPECT_LT(written.indexOf("AT+PIO20"), written.indexOf("AT+PIO21"));
        EXPECT_TRUE(dongle_->outputOn());
    }
    AppDirectories::setOverrideRoot({});
}

} // namespace voltaro::test
