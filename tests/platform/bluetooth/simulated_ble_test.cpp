/*
 * Drives a simulated Bluetooth central and peripheral through scanning, connecting, discovery,
 * reads, writes and loss of the link. Requests go to the central or the peripheral, and the
 * answers arrive later as delegate callbacks, which one Recorder turns into lines of text. The
 * tests compare those lines in order, so they pin both what is reported and when. Time is virtual:
 * runPending() delivers what is already due, and advance() moves the clock by seconds. The fixture
 * sets up one dongle with one service and one characteristic, and clears the record before each
 * test.
 */
#include "platform/bluetooth/simulated_ble_central.h"
#include "platform/bluetooth/simulated_ble_world.h"
#include "platform/bluetooth/simulated_peripheral.h"
#include "support/virtual_time.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace voltaro {
namespace {

// Records every callback as one line, in arrival order.
class Recorder : public BleCentralDelegate, public BlePeripheralDelegate {
public:
    // Tests clear this list between steps, so that a comparison covers one step only.
    QStringList events;
    // The characteristic object arrives through discovery, and the tests need it for later reads,
    // writes and subscriptions. It belongs to the latest link, so it has to be discovered again
    // after a reconnect.
    std::shared_ptr<BleCharacteristic> lastCharacteristic;

    void centralDidUpdateState(BleCentral& c) override { events << "state " + bleManagerStateName(c.state()); }
    void centralDidDiscover(
        BleCentral&, const std::shared_ptr<BlePeripheral>& p, const BleAdvertisementData&, int rssi) override
    {
        events << QStringLiteral("discover %1 %2").arg(p->name().value_or("?")).arg(rssi);
    }
    void centralDidConnect(BleCentral&, const std::shared_ptr<BlePeripheral>&) override { events << "connect"; }
    void centralDidFailToConnect(
        BleCentral&, const std::shared_ptr<BlePeripheral>&, const std::optional<BleError>& e) override
    {
        events << "fail " + (e ? e->localizedDescription : QString());
    }
    void centralDidDisconnect(
        BleCentral&, const std::shared_ptr<BlePeripheral>&, const std::optional<BleError>& e) override
    {
        // Only the presence of an error is recorded. This tells a link that was lost from one
        // closed on request.
        events << QStringLiteral("disconnect%1").arg(e ? " error" : "");
    }
    void peripheralDidDiscoverServices(
        const std::shared_ptr<BlePeripheral>& p, const std::optional<BleError>& e) override
    {
        // The service list is empty as an optional until discovery has succeeded, and then counts
        // as 0 here.
        events << QStringLiteral("services %1%2").arg(p->services() ? p->services()->size() : 0).arg(e ? " error" : "");
    }
    void peripheralDidDiscoverCharacteristics(const std::shared_ptr<BlePeripheral>&,
        const std::shared_ptr<BleService>& s, const std::optional<BleError>&) override
    {
        events << QStringLiteral("characteristics %1").arg(s->characteristics()->size());
        // Takes the first entry, which is enough because the fixture's service has just one
        // characteristic.
        lastCharacteristic = s->characteristics()->front();
    }
    void peripheralDidUpdateNotificationState(const std::shared_ptr<BlePeripheral>&,
        const std::shared_ptr<BleCharacteristic>& c, const std::optional<BleError>&) override
    {
        events << QStringLiteral("notifying %1").arg(c->isNotifying());
    }
    void peripheralDidUpdateValue(const std::shared_ptr<BlePeripheral>&, const std::shared_ptr<BleCharacteristic>& c,
        const std::optional<BleError>&) override
    {
        // A marker stands in for a missing value, so it cannot be mistaken for an empty one.
        events << "value " + QString::fromUtf8(c->value().value_or("<none>"));
    }
    void peripheralDidWriteValue(const std::shared_ptr<BlePeripheral>&, const std::shared_ptr<BleCharacteristic>&,
        const std::optional<BleError>&) override
    {
        events << "written";
    }
};

// Everything a test needs is owned here, and the recorder is the delegate of both the central and
// the dongle, which puts their callbacks into one common order.
class SimulatedBleTest : public test::VirtualTimeTest {
protected:
    const BleUuid service = BleUuid::fromShort(0xFFD6);
    const BleUuid characteristic = BleUuid::fromShort(0xFFE1);

    SimulatedBleTest()
    {
        // The world has to be installed before a central is asked for, because the shared backend
        // must hand out a simulated one for the cast to succeed.
        world = SimulatedBleWorld::install();
        central = std::dynamic_pointer_cast<SimulatedBleCentral>(BleBackend::shared().makeCentral());
        central->setDelegate(recorder);
        dongle = world->addPeripheral(QUuid::createUuid(), QStringLiteral("Dongle"));
        BleAdvertisementData ad;
        // The advertised services are set apart from those the dongle really has. Scan filters
        // look at the advertisement, while discovery finds what addService() adds.
        ad.serviceUUIDs = {service};
        dongle->setAdvertisementData(ad);
        dongle->addService(service);
        dongle->addCharacteristic(service, characteristic);
        dongle->setDelegate(recorder);
        // Lets the callbacks caused by the setup arrive and then drops them, so that each test
        // starts with an empty record.
        runPending();
        recorder->events.clear();
    }

    // Brings the link to the point where notifications arrive. Each step uses what the callback of
    // the step before delivered, so the waits between them cannot be left out. The record is
    // cleared at the end, and a test then sees only what happens afterwards.
    void connectAndSubscribe()
    {
        central->connect(dongle);
        // Connecting takes some virtual time, so runPending() alone would not be enough here.
        advance(0.2);
        dongle->discoverServices(std::nullopt);
        runPending();
        dongle->discoverCharacteristics(std::nullopt, dongle->services()->front());
        runPending();
        dongle->setNotifyValue(true, recorder->lastCharacteristic);
        runPending();
        recorder->events.clear();
    }

    std::shared_ptr<SimulatedBleWorld> world;
    std::shared_ptr<SimulatedBleCentral> central;
    std::shared_ptr<SimulatedPeripheral> dongle;
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
};

TEST_F(SimulatedBleTest, ScanFiltersByServiceAndHonoursDuplicates)
{
    auto other = world->addPeripheral(QUuid::createUuid(), QStringLiteral("Other"));
    // The dongle advertises twice but is reported once, because duplicates are off. The other
    // device does not advertise the service and is filtered out.
    central->scanForPeripherals(std::vector<BleUuid> {service}, false);
    dongle->advertise();
    dongle->advertise();
    other->advertise();
    runPending();
    EXPECT_EQ(recorder->events, QStringList {"discover Dongle -60"});

    recorder->events.clear();
    // A new scan takes the place of the old one, and now neither the filter nor the earlier
    // sighting holds anything back.
    central->scanForPeripherals(std::nullopt, true);
    dongle->setAdvertising(true, 1.0);
    other->advertise();
    // The other device is seen at once and the dongle after 1 and 2 seconds, since the first
    // periodic advertisement comes one interval after the start.
    advance(2.0);
    EXPECT_EQ(recorder->events, (QStringList {"discover Other -60", "discover Dongle -60", "discover Dongle -60"}));

    recorder->events.clear();
    central->stopScan();
    advance(2.0);
    EXPECT_TRUE(recorder->events.isEmpty());
}

// A connected peripheral sends no advertisements; after the link ends they go on at the times they
// had before it.
TEST_F(SimulatedBleTest, AdvertisingPausesWhileConnectedAndKeepsItsTimes)
{
    // A second central does the watching, so that its scan is independent of the one that holds
    // the connection.
    auto scanner = std::dynamic_pointer_cast<SimulatedBleCentral>(BleBackend::shared().makeCentral());
    auto watcher = std::make_shared<Recorder>();
    scanner->setDelegate(watcher);
    runPending();
    scanner->scanForPeripherals(std::nullopt, true);
    dongle->setAdvertising(true, 1.0); // at 1.0, 2.0, ...
    advance(0.5);
    central->connect(dongle);
    advance(0.1);
    ASSERT_EQ(dongle->state(), BlePeripheralState::connected);
    // The clock stands at 0.6, before the first advertisement is due. The next step to 5.3 passes
    // the times 1.0 to 5.0, all of which must stay silent.
    watcher->events.clear();
    advance(4.7); // to 5.3
    EXPECT_TRUE(watcher->events.filter("discover").isEmpty());
    // Advertising is paused, not switched off: the flag stays set during the connection.
    EXPECT_TRUE(dongle->isAdvertising());
    central->cancelPeripheralConnection(dongle);
    // To 5.99. The link ended at 5.3, so an interval started afresh there would first fire at 6.3;
    // the kept schedule fires at 6.0.
    advance(0.69);
    EXPECT_TRUE(watcher->events.filter("discover").isEmpty());
    advance(0.01); // 6.0
    EXPECT_EQ(watcher->events.filter("discover").size(), 1);
    advance(1.0); // 7.0
    EXPECT_EQ(watcher->events.filter("discover").size(), 2);
}

TEST_F(SimulatedBleTest, ConnectAcceptsRefusesOrWaitsUntilTheDongleIsInReach)
{
    central->connect(dongle);
    // The state changes inside the call, while the callback waits for the clock to move.
    EXPECT_EQ(dongle->state(), BlePeripheralState::connecting);
    EXPECT_TRUE(recorder->events.isEmpty()) << "callbacks never arrive inside the call";
    advance(0.1);
    EXPECT_EQ(recorder->events, QStringList {"connect"});
    EXPECT_EQ(dongle->state(), BlePeripheralState::connected);

    central->cancelPeripheralConnection(dongle);
    runPending();
    // A disconnect that was asked for carries no error.
    EXPECT_EQ(recorder->events.last(), "disconnect");

    recorder->events.clear();
    dongle->setConnectionBehaviour(SimulatedPeripheral::ConnectionBehaviour::refuse);
    central->connect(dongle);
    advance(0.1);
    EXPECT_EQ(recorder->events, QStringList {"fail Peer refused the connection."});
    EXPECT_EQ(dongle->state(), BlePeripheralState::disconnected);

    recorder->events.clear();
    // Models a dongle out of reach. The request neither fails nor times out, even after a minute,
    // so giving up is left to the caller through cancelPeripheralConnection().
    dongle->setConnectionBehaviour(SimulatedPeripheral::ConnectionBehaviour::ignore);
    central->connect(dongle);
    advance(60);
    EXPECT_TRUE(recorder->events.isEmpty());
    EXPECT_EQ(dongle->state(), BlePeripheralState::connecting);

    // Back within reach, the request still pending is answered, and a second request for it is
    // not needed.
    dongle->setConnectionBehaviour(SimulatedPeripheral::ConnectionBehaviour::accept);
    advance(0.2);
    EXPECT_EQ(recorder->events, QStringList {"connect"});
    EXPECT_EQ(dongle->state(), BlePeripheralState::connected);
}

TEST_F(SimulatedBleTest, WritesReachTheHandlerAndNotificationsNeedASubscription)
{
    QList<QByteArray> received;
    // Answers each write the way the device would: the first three characters are replaced, so
    // AT+STAT? gives OK+STAT?.
    dongle->setWriteHandler(characteristic, [&](const QByteArray& data) {
        received << data;
        dongle->notify(characteristic, "OK+" + data.mid(3));
    });
    dongle->setReadValue(characteristic, QByteArray("OK+HELLO"));
    central->connect(dongle);
    advance(0.2);
    dongle->discoverServices(std::vector<BleUuid> {service});
    runPending();
    dongle->discoverCharacteristics(std::nullopt, dongle->services()->front());
    runPending();
    auto c = recorder->lastCharacteristic;
    dongle->notify(characteristic, "unsolicited"); // not subscribed yet: dropped
    // A read works without a subscription, and its answer arrives through the same callback as a
    // notification.
    dongle->readValue(c);
    runPending();
    // The subscription and the write are issued without a wait between them. Requests take effect
    // in the order they were made, so the reply sent from the handler already finds a subscriber.
    dongle->setNotifyValue(true, c);
    dongle->writeValue("AT+STAT?", c, BleWriteType::withResponse);
    runPending();
    EXPECT_EQ(received, QList<QByteArray> {"AT+STAT?"});
    // The write is confirmed before the reply is delivered, although the handler sends the reply
    // while the write is being dealt with. The unsolicited text is absent from the list.
    EXPECT_EQ(recorder->events,
        (QStringList {"connect", "services 1", "characteristics 1", "value OK+HELLO", "notifying 1", "written",
            "value OK+STAT?"}));

    // A dongle written to for days keeps only its latest writes.
    for (std::size_t i = 0; i < 3 * SimulatedPeripheral::kKeptWrites; ++i)
        dongle->writeValue(QByteArray::number(static_cast<qulonglong>(i)), c, BleWriteType::withoutResponse);
    // The log may grow past the kept number but stays below twice that, so old entries can go in
    // batches rather than one per write. No runPending() is needed before this check: a write is
    // logged within the call itself.
    EXPECT_GE(dongle->writes().size(), SimulatedPeripheral::kKeptWrites);
    EXPECT_LT(dongle->writes().size(), 2 * SimulatedPeripheral::kKeptWrites);
    // Numbering starts at 0, so the last of the writes carries 3 * kKeptWrites - 1. Whatever was
    // dropped came from the old end.
    EXPECT_EQ(
        dongle->writes().back(), QByteArray::number(static_cast<qulonglong>(3 * SimulatedPeripheral::kKeptWrites - 1)));
}

TEST_F(SimulatedBleTest, LinkDropAndAdapterLossEndTheLink)
{
    connectAndSubscribe();
    dongle->dropLink();
    runPending();
    // A lost link is reported with an error, unlike one closed on request.
    EXPECT_EQ(recorder->events, QStringList {"disconnect error"});
    EXPECT_FALSE(dongle->services()) << "services are rediscovered on every link";
    EXPECT_FALSE(dongle->isNotifying(characteristic)) << "the subscription ends with the link";

    // Connecting again from scratch shows that a dropped link leaves nothing behind that blocks
    // the next one.
    connectAndSubscribe();
    world->setAdapterState(BleManagerState::poweredOff);
    runPending();
    // Losing power gives only the state callback and no disconnect for the link. Code that tracks
    // connections must therefore treat the power change as their end.
    EXPECT_EQ(recorder->events, QStringList {"state poweredOff"});
    EXPECT_EQ(dongle->state(), BlePeripheralState::disconnected);
    central->connect(dongle);
    advance(1);
    EXPECT_EQ(dongle->state(), BlePeripheralState::disconnected) << "no connections without power";
}

TEST_F(SimulatedBleTest, RetrievesKnownAndSystemConnectedPeripherals)
{
    // An identifier that the world does not know is left out of the answer and causes no error, so
    // the result may be shorter than the request.
    EXPECT_EQ(central->retrievePeripherals({QUuid::createUuid(), dongle->identifier()}).size(), 1u);
    // Asks for devices offering a service and returns how many came back. The answer has to arrive
    // after the call returns, which the check before runPending() confirms.
    const auto connectedOffering = [&](BleUuid uuid) {
        std::optional<std::size_t> count;
        central->retrieveConnectedPeripherals({uuid}, [&](auto list) { count = list.size(); });
        EXPECT_FALSE(count) << "answered inside the call";
        runPending();
        // If no answer comes at all, 99 makes the comparison fail, where 0 could pass for an empty
        // list.
        return count.value_or(99);
    };
    EXPECT_EQ(connectedOffering(service), 0u);
    dongle->setSystemConnected(true);
    EXPECT_EQ(connectedOffering(service), 1u);
    // The dongle is still connected to the system, but it does not offer this service.
    EXPECT_EQ(connectedOffering(BleUuid::fromShort(0x180F)), 0u);
    EXPECT_EQ(dongle->state(), BlePeripheralState::disconnected) << "not connected to this process yet";
}

} // namespace
} // namespace voltaro
