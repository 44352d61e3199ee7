#include "bluez_scenario.h"

#include "platform/bluetooth/ble_address.h"

namespace voltaro::test {

TEST_F(BluezScenario, ScanConnectSubscribeAndCommand)
{
    addDongle();
    startCentral();
    ASSERT_EQ(central_->state(), BleManagerState::poweredOn);

    auto peripheral = discoverDongle();
    ASSERT_TRUE(peripheral);
    EXPECT_EQ(peripheral->identifier(), BleAddressMapping::identifierForAddress(0xC4BE84000042ULL));
    EXPECT_EQ(peripheral->name(), std::optional<QString>(QStringLiteral("Voltaro")));
    EXPECT_EQ(recorder_->rssis.front(), -60);

    auto characteristic = connectAndSubscribe(peripheral);
    ASSERT_TRUE(characteristic) << recorder_->events.join(", ").toStdString();
    EXPECT_EQ(peripheral->state(), BlePeripheralState::connected);

    ASSERT_TRUE(command(peripheral, characteristic, "AT+PIO20", "OK+PIO2:0"))
        << recorder_->events.join(", ").toStdString();
    EXPECT_TRUE(recorder_->has(QStringLiteral("written")));
    EXPECT_FALSE(dongle_->outputOn());
}

} // namespace voltaro::test

namespace voltaro::test {

TEST_F(BluezScenario, LinkLossAndReconnectionWriteOnlyOnTheNewLink)
{
    addDongle();
    startCentral();
    auto peripheral = discoverDongle();
    ASSERT_TRUE(peripheral);
    auto old = connectAndSubscribe(peripheral);
    ASSERT_TRUE(old);

    control(QStringLiteral("DropLink"), {QString::fromLatin1(kAddress)});
    ASSERT_TRUE(waitFor([&] { return recorder_->has(QStringLiteral("disconnect error")); }));
    EXPECT_EQ(peripheral->state(), BlePeripheralState::disconnected);

    auto current = connectAndSubscribe(peripheral);
    ASSERT_TRUE(current) << recorder_->events.join(", ").toStdString();
    EXPECT_EQ(control(QStringLiteral("ConnectCount"), {QString::fromLatin1(kAddress)}).arguments().value(0).toInt(), 2);

    // The old link's characteristic names GATT objects that are gone: the write fails visibly.
    const int writesBefore = writes_.size();
    peripheral->writeValue("AT+PIO20", old, BleWriteType::withResponse);
    ASSERT_TRUE(waitFor([&] { return recorder_->has(QStringLiteral("write error")); }));
    EXPECT_EQ(writes_.size(), writesBefore);

    ASSERT_TRUE(command(peripheral, current, "AT+PIO20", "OK+PIO2:0"));
    EXPECT_EQ(writes_.size(), writesBefore + 1);
    EXPECT_EQ(recorder_->values.count("OK+PIO2:0"), 1);
}

} // namespace voltaro::test

namespace voltaro::test {

// Refusals of the dongle reach the delegate as the failure of that operation; the link stays up
// and carries the next command.
TEST_F(BluezScenario, RefusedWriteAndSubscriptionFailThatOperationOnly)
{
    addDongle();
    startCentral();
    auto peripheral = discoverDongle();
    ASSERT_TRUE(peripheral);
    auto characteristic = connectAndSubscribe(peripheral);
    ASSERT_TRUE(characteristic);

    control(QStringLiteral("SetRefusal"), {QString::fromLatin1(kAddress), QStringLiteral("write"), true});
    peripheral->writeValue("AT+PIO20", characteristic, BleWriteType::withResponse);
    ASSERT_TRUE(waitFor([&] { return recorder_->has(QStringLiteral("write error")); }))
        << recorder_->events.join(", ").toStdString();

    control(QStringLiteral("SetRefusal"), {QString::fromLatin1(kAddress), QStringLiteral("notify"), true});
    peripheral->setNotifyValue(true, characteristic);
    ASSERT_TRUE(waitFor([&] { return recorder_->has(QStringLiteral("notify error")); }))
        << recorder_->events.join(", ").toStdString();

    control(QStringLiteral("SetRefusal"), {QString::fromLatin1(kAddress), QStringLiteral("write"), false});
    EXPECT_TRUE(command(peripheral, characteristic, "AT+PIO20", "OK+PIO2:0"));
    EXPECT_EQ(peripheral->state(), BlePeripheralState::connected);
    EXPECT_FALSE(recorder_->has(QStringLiteral("characteristics error")));
    EXPECT_FALSE(recorder_->has(QStringLiteral("disconnect")));
}

// A subscription refused from the start: the notification state fails, nothing else does.
TEST_F(BluezScenario, RefusedSubscriptionAtConnect)
{
    addDongle();
    startCentral();
    auto peripheral = discoverDongle();
    ASSERT_TRUE(peripheral);
    control(QStringLiteral("SetRefusal"), {QString::fromLatin1(kAddress), QStringLiteral("notify-unsupported"), true});
    EXPECT_FALSE(connectAndSubscribe(peripheral));
    ASSERT_TRUE(waitFor([&] { return recorder_->has(QStringLiteral("notify error")); }))
        << recorder_->events.join(", ").toStdString();
    EXPECT_FALSE(recorder_->has(QStringLiteral("characteristics error")));
    EXPECT_EQ(peripheral->state(), BlePeripheralState::connected);
}

} // namespace voltaro::test

namespace voltaro::test {

// BlueZ changes the value before it answers a read: the delegate still hears of the read once.
TEST_F(BluezScenario, AReadIsDeliveredOnce)
{
    addDongle();
    startCentral();
    auto peripheral = discoverDongle();
    ASSERT_TRUE(peripheral);
    auto characteristic = connectAndSubscribe(peripheral);
    ASSERT_TRUE(characteristic);
    ASSERT_TRUE(command(peripheral, characteristic, "AT+PIO20", "OK+PIO2:0"));
    const int values = recorder_->count(QStringLiteral("value"));

    peripheral->readValue(characteristic);
    ASSERT_TRUE(waitFor([&] { return recorder_->count(QStringLiteral("value")) > values; }));
    // A second read afterwards shows that nothing else of the first one was still on its way.
    peripheral->readValue(characteristic);
    ASSERT_TRUE(waitFor([&] { return recorder_->count(QStringLiteral("value")) > values + 1; }));
    EXPECT_TRUE(command(peripheral, characteristic, "AT+PIO21", "OK+PIO2:1"));
    EXPECT_EQ(recorder_->count(QStringLiteral("value")), values + 3) << recorder_->events.join(", ").toStdString();
}

} // namespace voltaro::test

namespace voltaro::test {

// BlueZ shows the address as the alias of a device without a name; the dongle still reads as nameless.
TEST_F(BluezScenario, ANamelessDongleHasNoName)
{
    addDongle(QString());
    startCentral();
    auto peripheral = discoverDongle();
    ASSERT_TRUE(peripheral);
    EXPECT_EQ(peripheral->name(), std::nullopt);
    EXPECT_EQ(recorder_->ads.front().localName, std::nullopt);
}

} // namespace voltaro::test

namespace voltaro::test {

// The write type follows what the characteristic offers.
TEST_F(BluezScenario, WriteTypeFollowsTheFlags)
{
    struct Case {
        QStringList flags;
        BleWriteType asked;
        QString expected;
    };
    const Case cases[] = {
        {{"read", "write", "write-without-response", "notify"}, BleWriteType::withResponse, "request"},
        {{"read", "write-without-response", "notify"}, BleWriteType::withResponse, "command"},
        {{"read", "write", "notify"}, BleWriteType::withoutResponse, "request"},
    };
    addDongle();
    startCentral();
    auto peripheral = discoverDongle();
    ASSERT_TRUE(peripheral);
    for (const Case& c : cases) {
        control(QStringLiteral("SetFlags"), {QString::fromLatin1(kAddress), c.flags});
        auto characteristic = connectAndSubscribe(peripheral);
        ASSERT_TRUE(characteristic);
        const int before = writes_.size();
        peripheral->writeValue("AT+PIO20", characteristic, c.asked);
        ASSERT_TRUE(waitFor([&] { return writes_.size() > before; })) << c.flags.join(",").toStdString();
        EXPECT_EQ(writes_.last().second, c.expected) << c.flags.join(",").toStdString();
        const int disconnects = recorder_->count(QStringLiteral("disconnect"));
        central_->cancelPeripheralConnection(peripheral);
        ASSERT_TRUE(waitFor([&] { return recorder_->count(QStringLiteral("disconnect")) > disconnects; }));
        ASSERT_TRUE(waitFor([&] {
            return !control(QStringLiteral("IsConnected"), {QString::fromLatin1(kAddress)})
                        .arguments()
                        .value(0)
                        .toBool();
        }));
    }
}

} // namespace voltaro::test

namespace voltaro::test {

// With duplicates allowed every advertisement is one sighting, the first one included.
TEST_F(BluezScenario, WithDuplicatesOneAdvertisementIsOneSighting)
{
    addDongle();
    startCentral();
    central_->scanForPeripherals(std::vector<BleUuid> {serviceUuid_}, true);
    const QVariantList first {QString::fromLatin1(kAddress), QVariant::fromValue<qint16>(-60)};
    control(QStringLiteral("Advertise"), first);
    ASSERT_TRUE(waitFor([&] { return !recorder_->discovered.empty(); }));
    control(QStringLiteral("Advertise"), {QString::fromLatin1(kAddress), QVariant::fromValue<qint16>(-50)});
    ASSERT_TRUE(waitFor([&] { return recorder_->rssis.back() == -50; }));
    control(QStringLiteral("Advertise"), {QString::fromLatin1(kAddress), QVariant::fromValue<qint16>(-55)});
    ASSERT_TRUE(waitFor([&] { return recorder_->rssis.back() == -55; }));
    EXPECT_EQ(recorder_->rssis, (std::vector<int> {-60, -50, -55}));
}

} // namespace voltaro::test

namespace voltaro::test {

// Powering the adapter off ends the link and the state follows; powered on again, scanning works.
TEST_F(BluezScenario, AdapterPowerOffAndOn)
{
    addDongle();
    startCentral();
    auto peripheral = discoverDongle();
    ASSERT_TRUE(peripheral);
    ASSERT_TRUE(connectAndSubscribe(peripheral));

    control(QStringLiteral("SetPowered"), {false});
    // The state changes at once; the delegate hears of it on a later turn of the main queue.
    ASSERT_TRUE(waitFor([&] { return recorder_->has(QStringLiteral("state poweredOff")); }))
        << recorder_->events.join(", ").toStdString();
    EXPECT_EQ(central_->state(), BleManagerState::poweredOff);
    ASSERT_TRUE(waitFor([&] { return recorder_->has(QStringLiteral("disconnect error")); }));

    control(QStringLiteral("SetPowered"), {true});
    ASSERT_TRUE(waitFor([&] { return central_->state() == BleManagerState::poweredOn; }));
    recorder_->discovered.clear();
    ASSERT_TRUE(discoverDongle());
    EXPECT_TRUE(connectAndSubscribe(peripheral));
}

// An adapter that goes away and comes back changes the state without a restart.
TEST_F(BluezScenario, AdapterRemovedAndAdded)
{
    addDongle();
    startCentral();
    ASSERT_EQ(central_->state(), BleManagerState::poweredOn);

    control(QStringLiteral("RemoveAdapter"));
    ASSERT_TRUE(waitFor([&] { return central_->state() != BleManagerState::poweredOn; }));
    EXPECT_EQ(central_->state(), BleManagerState::unsupported);

    control(QStringLiteral("AddAdapter"));
    ASSERT_TRUE(waitFor([&] { return central_->state() == BleManagerState::poweredOn; }))
        << recorder_->events.join(", ").toStdString();
    auto peripheral = discoverDongle();
    ASSERT_TRUE(peripheral);
    EXPECT_TRUE(connectAndSubscribe(peripheral));
}

// An adapter plugged in after start is picked up.
TEST_F(BluezScenario, AdapterAddedAfterStart)
{
    control(QStringLiteral("RemoveAdapter"));
    addDongle();
    startCentral();
    EXPECT_EQ(central_->state(), BleManagerState::unsupported);
    control(QStringLiteral("AddAdapter"));
    ASSERT_TRUE(waitFor([&] { return central_->state() == BleManagerState::poweredOn; }))
        << recorder_->events.join(", ").toStdString();
    EXPECT_TRUE(discoverDongle());
}

} // namespace voltaro::test

namespace voltaro::test {

// A refused connection is a failure to connect; the next attempt succeeds.
TEST_F(BluezScenario, ConnectFailing)
{
    addDongle();
    startCentral();
    auto peripheral = discoverDongle();
    ASSERT_TRUE(peripheral);
    control(QStringLiteral("SetConnectMode"), {QString::fromLatin1(kAddress), QStringLiteral("fail")});
    central_->connect(peripheral);
    ASSERT_TRUE(waitFor([&] { return recorder_->has(QStringLiteral("fail to connect")); }))
        << recorder_->events.join(", ").toStdString();
    EXPECT_EQ(peripheral->state(), BlePeripheralState::disconnected);

    control(QStringLiteral("SetConnectMode"), {QString::fromLatin1(kAddress), QStringLiteral("ok")});
    EXPECT_TRUE(connectAndSubscribe(peripheral));
}

// A connection that hangs stays pending until it is cancelled; cancelling frees the way for the next.
TEST_F(BluezScenario, ConnectHangingIsCancelled)
{
    addDongle();
    startCentral();
    auto peripheral = discoverDongle();
    ASSERT_TRUE(peripheral);
    control(QStringLiteral("SetConnectMode"), {QString::fromLatin1(kAddress), QStringLiteral("hang")});
    central_->connect(peripheral);
    ASSERT_TRUE(waitFor([&] {
        return control(QStringLiteral("Calls")).arguments().value(0).toStringList().contains("Connect hangs");
    }));
    EXPECT_EQ(peripheral->state(), BlePeripheralState::connecting);

    central_->cancelPeripheralConnection(peripheral);
    ASSERT_TRUE(waitFor([&] { return recorder_->has(QStringLiteral("disconnect")); }));
    EXPECT_EQ(peripheral->state(), BlePeripheralState::disconnected);
    ASSERT_TRUE(waitFor([&] {
        return control(QStringLiteral("Calls")).arguments().value(0).toStringList().contains("Connect cancelled");
    }));

    control(QStringLiteral("SetConnectMode"), {QString::fromLatin1(kAddress), QStringLiteral("ok")});
    EXPECT_TRUE(connectAndSubscribe(peripheral)) << recorder_->events.join(", ").toStdString();
    EXPECT_FALSE(recorder_->has(QStringLiteral("fail to connect")));
}

} // namespace voltaro::test

namespace voltaro::test {

// BlueZ keeps a cancelled link up for a while; connecting again meanwhile waits for it to end and
// then opens a new link instead of adopting the closing one.
TEST_F(BluezScenario, ConnectingWhileTheOldLinkClosesWaitsForIt)
{
    addDongle();
    startCentral();
    auto peripheral = discoverDongle();
    ASSERT_TRUE(peripheral);
    ASSERT_TRUE(connectAndSubscribe(peripheral));
    control(QStringLiteral("SetDisconnectDelay"), {QString::fromLatin1(kAddress), 1.0});

    central_->cancelPeripheralConnection(peripheral);
    auto characteristic = connectAndSubscribe(peripheral);
    ASSERT_TRUE(characteristic) << recorder_->events.join(", ").toStdString();
    EXPECT_EQ(control(QStringLiteral("ConnectCount"), {QString::fromLatin1(kAddress)}).arguments().value(0).toInt(), 2);
    EXPECT_TRUE(command(peripheral, characteristic, "AT+PIO20", "OK+PIO2:0"));
    EXPECT_EQ(peripheral->state(), BlePeripheralState::connected);
    EXPECT_FALSE(recorder_->has(QStringLiteral("disconnect error")));
}

} // namespace voltaro::test

namespace voltaro::test {

// A dongle the system already holds connected at start is found among the connected peripherals
// and taken over without a scan. BlueZ is asked without waiting: here it answers only once the
// test, on the same thread, has asked it to.
TEST_F(BluezScenario, ADongleAlreadyConnectedAtStart)
{
    addDongle();
    control(QStringLiteral("ConnectNow"), {QString::fromLatin1(kAddress)});
    dongle_->connect();
    startCentral();
    const auto connectedOffering = [&](BleUuid service) {
        std::optional<std::vector<std::shared_ptr<BlePeripheral>>> answer;
        control(QStringLiteral("HoldLists"), {true});
        central_->retrieveConnectedPeripherals({service}, [&](auto list) { answer = std::move(list); });
        EXPECT_FALSE(answer) << "answered inside the call";
        control(QStringLiteral("HoldLists"), {false});
        EXPECT_TRUE(waitFor([&] { return answer.has_value(); })) << "no answer";
        return answer.value_or(std::vector<std::shared_ptr<BlePeripheral>> {});
    };
    const auto connected = connectedOffering(serviceUuid_);
    ASSERT_EQ(connected.size(), 1u);
    auto peripheral = connected.front();
    EXPECT_EQ(peripheral->identifier(), BleAddressMapping::identifierForAddress(0xC4BE84000042ULL));
    EXPECT_EQ(peripheral->name(), std::optional<QString>(QStringLiteral("Voltaro")));
    EXPECT_TRUE(connectedOffering(BleUuid::fromShort(0xffaa)).empty());

    auto characteristic = connectAndSubscribe(peripheral);
    ASSERT_TRUE(characteristic) << recorder_->events.join(", ").toStdString();
    EXPECT_TRUE(command(peripheral, characteristic, "AT+PIO20", "OK+PIO2:0"));
}

} // namespace voltaro::test
