/*
 * Checks the layer that puts a simulated dongle on the air as a Bluetooth LE peripheral, seen from
 * a central on the other side. A central made by the simulated world scans, connects and writes,
 * the dongle answers, and a recording delegate keeps what the callbacks bring. Callbacks arrive on
 * virtual time, so each request is followed by advance or runPending before its result is read.
 * Links are ended and refused from both sides to see which callback the central gets.
 */
#include "sim/simulated_dongle_peripheral.h"

#include "platform/bluetooth/ble_central.h"
#include "platform/bluetooth/simulated_ble_central.h"
#include "platform/bluetooth/simulated_ble_world.h"
#include "platform/bluetooth/simulated_peripheral.h"
#include "sim/simulated_dongle.h"
#include "support/virtual_time.h"

#include <gtest/gtest.h>

namespace voltaro {
namespace {

// Serves as delegate of both the central and the peripheral. The counters add up over a whole
// test, while the discovered peripheral, the advertisement and the error flag hold just the latest
// event.
struct Recorder : BleCentralDelegate, BlePeripheralDelegate {
    void centralDidDiscover(
        BleCentral&, const std::shared_ptr<BlePeripheral>& p, const BleAdvertisementData& data, int) override
    {
        // The shared pointer keeps the peripheral usable after the scan has stopped.
        discovered = p;
        advertisement = data;
    }
    void centralDidConnect(BleCentral&, const std::shared_ptr<BlePeripheral>&) override { ++connects; }
    void centralDidFailToConnect(
        BleCentral&, const std::shared_ptr<BlePeripheral>&, const std::optional<BleError>&) override
    {
        ++failures;
    }
    void centralDidDisconnect(
        BleCentral&, const std::shared_ptr<BlePeripheral>&, const std::optional<BleError>& error) override
    {
        ++disconnects;
        lastDisconnectHadError = error.has_value();
    }
    void peripheralDidUpdateValue(const std::shared_ptr<BlePeripheral>&,
        const std::shared_ptr<BleCharacteristic>& characteristic, const std::optional<BleError>&) override
    {
        if (characteristic->value())
            values.append(*characteristic->value());
    }

    std::shared_ptr<BlePeripheral> discovered;
    BleAdvertisementData advertisement;
    int connects = 0;
    int failures = 0;
    int disconnects = 0;
    bool lastDisconnectHadError = false;
    QList<QByteArray> values;
};

class SimulatedDonglePeripheralTest : public test::VirtualTimeTest {
protected:
    // The world comes first because the peripheral is registered with it and the central is made
    // by it. The recorder already exists here, since its member initialiser runs before this body.
    SimulatedDonglePeripheralTest()
    {
        world = SimulatedBleWorld::install();
        dongle = std::make_shared<SimulatedDongle>();
        onAir = std::make_unique<SimulatedDonglePeripheral>(dongle, *world, kIdentifier);
        central = world->makeCentral();
        central->setDelegate(recorder);
    }

    // Scans, connects and opens the command characteristic as the link layer does.
    std::shared_ptr<BleCharacteristic> open()
    {
        central->scanForPeripherals(std::vector<BleUuid> {SimulatedDonglePeripheral::serviceUuid("ffd6")}, false);
        advance(1.0);
        // An ASSERT cannot be used in a function that returns a value, so a failed discovery is
        // reported here and then handed to the caller as null.
        EXPECT_TRUE(recorder->discovered);
        if (!recorder->discovered)
            return nullptr;
        central->stopScan();
        peripheral = recorder->discovered;
        peripheral->setDelegate(recorder);
        central->connect(peripheral);
        advance(0.5);
        peripheral->discoverServices(std::nullopt);
        runPending();
        // Services and characteristics can be read only after their discovery has run, hence the
        // runPending before each front().
        const auto service = peripheral->services()->front();
        peripheral->discoverCharacteristics(std::nullopt, service);
        runPending();
        auto characteristic = service->characteristics()->front();
        peripheral->setNotifyValue(true, characteristic);
        runPending();
        // Drops what arrived during the set-up, so that a test sees only the replies to its own
        // writes.
        recorder->values.clear();
        return characteristic;
    }

    static inline const QUuid kIdentifier {QStringLiteral("{6e400001-b5a3-f393-e0a9-0000c0ffee01}")};
    std::shared_ptr<SimulatedBleWorld> world;
    std::shared_ptr<SimulatedDongle> dongle;
    // Declared after the world and the dongle it is built on, and therefore destroyed before them.
    std::unique_ptr<SimulatedDonglePeripheral> onAir;
    std::shared_ptr<BleCentral> central;
    std::shared_ptr<BlePeripheral> peripheral;
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
};

TEST_F(SimulatedDonglePeripheralTest, AdvertisesConnectsAndAnswersOverTheCharacteristic)
{
    const auto characteristic = open();
    ASSERT_TRUE(characteristic);
    EXPECT_EQ(recorder->advertisement.localName, QStringLiteral("Voltaro"));
    // The short form ffd6 used in the scan stands for this full UUID on the Bluetooth base; the
    // command characteristic below is a different one, ffe1.
    EXPECT_EQ(recorder->advertisement.serviceUUIDs,
        std::vector<BleUuid> {BleUuid::fromString("0000ffd6-0000-1000-8000-00805f9b34fb")});
    EXPECT_EQ(characteristic->uuid(), BleUuid::fromString("0000ffe1-0000-1000-8000-00805f9b34fb"));
    EXPECT_EQ(recorder->connects, 1);
    EXPECT_TRUE(dongle->isConnected());

    peripheral->writeValue("AT+CAPA?", characteristic, BleWriteType::withResponse);
    runPending();
    EXPECT_EQ(recorder->values, QList<QByteArray> {"OK+CAPA:2117654"});

    // A rename shows in what the dongle advertises.
    peripheral->writeValue("AT+NAMEDesk", characteristic, BleWriteType::withResponse);
    runPending();
    EXPECT_EQ(onAir->peripheral()->name(), QStringLiteral("Desk"));
    EXPECT_EQ(onAir->peripheral()->advertisementData().localName, QStringLiteral("Desk"));
}

TEST_F(SimulatedDonglePeripheralTest, LinksEndOnEitherSide)
{
    ASSERT_TRUE(open());
    // The dongle ends the link here, and the central is told with an error.
    dongle->dropLink();
    runPending();
    EXPECT_EQ(recorder->disconnects, 1);
    EXPECT_TRUE(recorder->lastDisconnectHadError);

    // The known peripheral is connected again without a new scan. This time the central ends the
    // link, and the dongle has to notice.
    central->connect(peripheral);
    advance(0.5);
    EXPECT_TRUE(dongle->isConnected());
    central->cancelPeripheralConnection(peripheral);
    runPending();
    EXPECT_FALSE(dongle->isConnected());
    EXPECT_EQ(recorder->disconnects, 2);
}

TEST_F(SimulatedDonglePeripheralTest, RefusesConnectionsOnRequestAndLeavesTheAirWhenGone)
{
    // Refused on the air: the central gets a failed connection and the dongle never sees a link.
    onAir->setRefuseConnection(true);
    central->scanForPeripherals(std::nullopt, false);
    advance(1.0);
    ASSERT_TRUE(recorder->discovered);
    central->connect(recorder->discovered);
    advance(0.5);
    EXPECT_EQ(recorder->failures, 1);
    EXPECT_FALSE(dongle->isConnected());

    // A refusal set on the dongle alone ends the link the moment it opens.
    onAir->setRefuseConnection(false);
    dongle->faults().refuseConnection = true;
    central->connect(recorder->discovered);
    advance(0.5);
    EXPECT_FALSE(dongle->isConnected());
    // Counted as a disconnect, not as a second failure, because the link had opened before the
    // dongle turned it down.
    EXPECT_EQ(recorder->disconnects, 1);

    // Destroying the peripheral object is what takes the identifier off the air.
    onAir.reset();
    EXPECT_FALSE(world->peripheral(kIdentifier));
}

} // namespace
} // namespace voltaro
