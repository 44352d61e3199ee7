// The dongle icons from what the Bluetooth link has seen, on the simulated dongle in virtual time.
#include "app/ble_manager_device_icons.h"

#include "ble/ble_manager.h"
#include "platform/bluetooth/simulated_peripheral.h"
#include "platform/runtime/app_context.h"
#include "sim/simulated_dongle_peripheral.h"
#include "support/app_world.h"

#include <gtest/gtest.h>

using namespace voltaro;

namespace {

class BLEManagerDeviceIconsTest : public test::AppWorldTest {
protected:
    // Runs before each test body. GoogleTest's ASSERT macros cannot be used in a constructor, so a
    // link that never came up goes unreported here and the test has to check for it first.
    BLEManagerDeviceIconsTest()
    {
        startApplication({.startLevel = 60, .chargeLimit = 80});
        for (int i = 0; i < 60 && !BLEManager::shared().isLinkReady(); ++i)
            advance(1);
    }
};

TEST_F(BLEManagerDeviceIconsTest, SeenDonglesAndTheirServicesLeadToTheIcon)
{
    ASSERT_TRUE(BLEManager::shared().isLinkReady());
    const QUuid id = rig->peripheral()->identifier();
    const QString service = SimulatedDonglePeripheral::serviceUuid(QStringLiteral("ffd6")).uuidString();
    BLEManagerDeviceIcons icons;
    // An advertisement heard during a scan.
    BleAdvertisementData ad;
    ad.serviceUUIDs = {SimulatedDonglePeripheral::serviceUuid(QStringLiteral("ffd6"))};
    auto& manager = BLEManager::shared();
    // Calls the manager's discovery handler directly, so the test needs no scan and chooses which
    // services are advertised.
    manager.centralDidDiscover(*manager.centralManager, rig->peripheral(), ad, -60);

    const auto seen = icons.seenPeripheral(id);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->identifier, id);
    EXPECT_EQ(seen->name, rig->peripheral()->name());
    EXPECT_TRUE(seen->discoveredServiceUUIDs.contains(service));
    // The services come back as UUID strings inside an optional, so a device never seen (nullopt)
    // can be told from one seen with an empty list.
    EXPECT_EQ(icons.advertisedServiceUUIDs(id), std::optional<QStringList>(QStringList {service}));

    // A fresh random identifier matches no device seen, which exercises the fallback to the
    // generic icon.
    const QUuid stranger = QUuid::createUuid();
    EXPECT_EQ(icons.seenPeripheral(stranger), std::nullopt);
    EXPECT_EQ(icons.advertisedServiceUUIDs(stranger), std::nullopt);
    EXPECT_EQ(icons.deviceIconName(stranger), genericDeviceIconName);
}

} // namespace
