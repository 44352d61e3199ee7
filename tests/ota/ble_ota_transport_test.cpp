/*
 * Drives the transport against a simulated Bluetooth world in virtual time, from connecting
 * through reads, writes and notifications to the loss of the link. The fixture installs the world
 * and creates the transport, and each test then shapes the world (adapter state, peripherals, a
 * dropped link) before it asks for something. Error details are compared word for word, so a
 * changed message breaks these tests. Elapsed virtual time is checked too, because giving up too
 * late also counts as a failure.
 */
#include "ota/ble_ota_transport.h"
#include "ota/oad_error.h"
#include "ota_test_support.h"
#include "platform/bluetooth/simulated_ble_central.h"
#include "platform/bluetooth/simulated_ble_world.h"
#include "platform/bluetooth/simulated_peripheral.h"

#include <gtest/gtest.h>

namespace voltaro {
namespace {

const QUuid kId = QUuid::fromString(QStringLiteral("{6A1F0000-0000-4000-8000-0000000000B2}"));

class BleOtaTransportTest : public test::VirtualTimeTest {
protected:
    // Supplies what the connected tests need: 2A23 under service 180A for reads, FFE1 under FFC0
    // for writes and notifications.
    std::shared_ptr<SimulatedPeripheral> addDevice()
    {
        auto peripheral = world_->addPeripheral(kId, QStringLiteral("Voltaro"));
        const BleUuid service = BleUuid::fromString(QStringLiteral("FFC0"));
        peripheral->addService(BleUuid::fromShort(0x180A));
        peripheral->addCharacteristic(BleUuid::fromShort(0x180A), BleUuid::fromShort(0x2A23));
        peripheral->addService(service);
        peripheral->addCharacteristic(service, BleUuid::fromShort(0xFFE1));
        return peripheral;
    }

    // Stores the start time first, so that took() measures this call alone. The run limit of 60
    // virtual seconds is above the longest timeout passed here (30), so a transport that overruns
    // a little still gives a result whose time can be judged.
    std::optional<Result<std::shared_ptr<OtaConnection>>> connect(double timeout, QString id = uuidText(kId))
    {
        startedAt_ = runtime().uptime();
        return test::runTask(runtime(), transport_->connect(id, timeout), 60);
    }
    double took() { return runtime().uptime() - startedAt_; }
    static QString detail(const Error& error) { return otaErrorDetail(error); }

    // Members are initialised in declaration order: the world has to be installed before create()
    // makes the transport that works in it.
    std::shared_ptr<SimulatedBleWorld> world_ = SimulatedBleWorld::install();
    std::shared_ptr<BleOtaTransport> transport_ = BleOtaTransport::create();
    double startedAt_ = 0;
};

TEST_F(BleOtaTransportTest, ConnectFailsWithTheReasonAndNeverWaitsLongerThanItMust)
{
    auto bad = connect(30, QStringLiteral("not-a-uuid"));
    EXPECT_EQ(detail(bad->error()), QStringLiteral("bad device identifier not-a-uuid"));

    auto unknown = connect(2);
    ASSERT_TRUE(unknown && !unknown->ok());
    EXPECT_TRUE(OadError::is(unknown->error(), OadError::Case::timeout));
    EXPECT_EQ(detail(unknown->error()), QStringLiteral("device 6A1F0000 not found"));
    EXPECT_NEAR(took(), 2, 0.05);

    world_->setAdapterState(BleManagerState::poweredOff);
    auto off = connect(30);
    EXPECT_EQ(detail(off->error()), QStringLiteral("Bluetooth is off"));
    EXPECT_LT(took(), 0.1);

    // An unknown adapter state may still settle, so the transport waits for it, for the shorter of
    // 5 s and the caller's timeout: 30 gives 5, and 2 further down gives 2.
    world_->setAdapterState(BleManagerState::unknown);
    auto fresh = BleOtaTransport::create();
    transport_ = fresh;
    auto notReady = connect(30);
    EXPECT_EQ(detail(notReady->error()), QStringLiteral("Bluetooth is not ready"));
    EXPECT_NEAR(took(), 5, 0.05);
    (void)connect(2);
    EXPECT_NEAR(took(), 2, 0.05);
}

TEST_F(BleOtaTransportTest, DiscoversEveryFormOfAnIdentifierReadsAndClosesCleanly)
{
    auto peripheral = addDevice();
    peripheral->setReadValue(BleUuid::fromShort(0x2A23), QByteArray::fromHex("112233FEFF445566"));
    auto connected = connect(10);
    ASSERT_TRUE(connected && connected->ok()) << detail(connected->error()).toStdString();
    auto link = connected->value();
    for (const char* form : {"ffc0", "0000FFC0", "0000ffc0-0000-1000-8000-00805f9b34fb"})
        EXPECT_TRUE(link->hasService(QString::fromLatin1(form))) << form;
    EXPECT_TRUE(link->hasCharacteristic(QStringLiteral("2a23")));
    EXPECT_FALSE(link->hasCharacteristic(QStringLiteral("ffc1")));

    auto value = test::runTask(runtime(), link->read(QStringLiteral("2a23"), 5));
    ASSERT_TRUE(value && value->ok());
    EXPECT_EQ(value->value(), QByteArray::fromHex("112233FEFF445566"));
    auto missing = test::runTask(runtime(), link->write(QByteArray("x"), QStringLiteral("ffc1"), true, 5));
    EXPECT_EQ(detail(missing->error()), QStringLiteral("missing characteristic ffc1"));

    // A value pushed while no read waits becomes a notification.
    ASSERT_TRUE(test::runTask(runtime(), link->enableNotifications(QStringLiteral("ffe1"), 5))->ok());
    peripheral->notify(BleUuid::fromShort(0xFFE1), QByteArray("OK+CONN"));
    peripheral->notify(BleUuid::fromShort(0xFFE1), QByteArray("OK+STAT:1"));
    // Brings both values into the link before it closes; without this step they might come too
    // late to be queued.
    runPending();
    link->close();
    link->close(); // again: no harm
    // Closing does not discard what has already arrived: the two queued notifications come out in
    // order, and the third call, with the queue empty, reports the loss.
    EXPECT_EQ(test::runTask(runtime(), link->next(1))->value().value, QByteArray("OK+CONN"));
    EXPECT_EQ(test::runTask(runtime(), link->next(1))->value().characteristic,
        QStringLiteral("0000FFE1-0000-1000-8000-00805F9B34FB"));
    EXPECT_EQ(detail(test::runTask(runtime(), link->next(1))->error()), QStringLiteral("link lost"));
    // After a local close, a read and a write fail with different texts, "closed" and "link lost".
    EXPECT_EQ(
        detail(test::runTask(runtime(), link->read(QStringLiteral("2a23"), 1))->error()), QStringLiteral("closed"));
    EXPECT_EQ(detail(test::runTask(runtime(), link->write(QByteArray("x"), QStringLiteral("ffe1"), true, 1))->error()),
        QStringLiteral("link lost"));
    // The run limit of 0.01 s is far below the 5 s passed in, so the wait must find the link
    // already gone.
    EXPECT_TRUE(test::runTask(runtime(), link->waitUntilGone(5), 0.01)->value());
    EXPECT_EQ(peripheral->state(), BlePeripheralState::disconnected);
}

TEST_F(BleOtaTransportTest, ALostLinkOrBluetoothGoingOffEndsTheWaitWithTheLoss)
{
    auto peripheral = addDevice();
    auto connected = connect(10);
    ASSERT_TRUE(connected && connected->ok());
    auto link = connected->value();
    peripheral->dropLink();
    runPending();
    auto write = test::runTask(runtime(), link->write(QByteArray("x"), QStringLiteral("ffe1"), true, 5));
    EXPECT_TRUE(OadError::is(write->error(), OadError::Case::disconnected));
    auto read = test::runTask(runtime(), link->read(QStringLiteral("2a23"), 5));
    EXPECT_EQ(detail(read->error()), QStringLiteral("link lost: The connection has timed out unexpectedly."));

    auto again = connect(10);
    ASSERT_TRUE(again && again->ok());
    std::optional<Result<OtaNotification>> waiting;
    // Started by hand, because runTask would run the wait to its end and the adapter has to go off
    // while it is still pending.
    auto wait = again->value()->next(30);
    wait.start([&](Result<OtaNotification> r) { waiting.emplace(std::move(r)); });
    runPending();
    world_->setAdapterState(BleManagerState::poweredOff);
    advance(0.1);
    ASSERT_TRUE(waiting && !waiting->ok());
    EXPECT_EQ(detail(waiting->error()), QStringLiteral("link lost"));
    EXPECT_TRUE(test::runTask(runtime(), again->value()->waitUntilGone(1), 0.01)->value());
}

TEST_F(BleOtaTransportTest, RecognisesUpdateModeAdvertisements)
{
    // Passing {} for the manufacturer bytes gives a null QByteArray, and then no entry is added at
    // all.
    auto data = [](std::optional<QString> name, QByteArray manufacturer) {
        BleAdvertisementData ad;
        ad.localName = std::move(name);
        if (!manufacturer.isNull())
            ad.manufacturerData[0x000D] = manufacturer;
        return ad;
    };
    struct Row {
        const char* name;
        BleAdvertisementData ad;
        bool updateMode;
        std::optional<QChar> product;
    };
    // Either sign is enough: the exact, case-sensitive name, or the bytes "DFU" followed by a
    // letter. "DFUC" yields product C, while "DFUZ" still means update mode but names no product.
    // "DFU" alone is refused.
    const Row rows[] = {
        {"name only", data(QStringLiteral("Voltaro DFU"), {}), true, std::nullopt},
        {"letter C", data(QStringLiteral("Other"), QByteArray("DFUC")), true, QChar(u'C')},
        {"letter Z", data(std::nullopt, QByteArray("DFUZ")), true, std::nullopt},
        {"five bytes", data(QStringLiteral("Other"), QByteArray("DFU")), false, std::nullopt},
        {"letter case", data(QStringLiteral("voltaro dfu"), {}), false, std::nullopt},
        {"ordinary dongle", data(QStringLiteral("Voltaro"), {}), false, std::nullopt},
    };
    for (const Row& row : rows) {
        const auto test = BleOtaTransport::isUpdateModeAdvertisement(row.ad);
        EXPECT_EQ(test.isUpdateMode, row.updateMode) << row.name;
        EXPECT_EQ(test.product, row.product) << row.name;
    }

    // With Bluetooth off the search gives nothing at once; with nothing in update mode, nothing
    // after its time and the scan stopped.
    world_->setAdapterState(BleManagerState::poweredOff);
    const double started = runtime().uptime();
    auto off = test::runTask(runtime(), transport_->findUpdateModeDevice(4));
    EXPECT_FALSE(off->value());
    EXPECT_LT(runtime().uptime() - started, 0.1);
    world_->setAdapterState(BleManagerState::poweredOn);
    // This dongle advertises under its ordinary name, so the search sees a device and has to pass
    // it over.
    addDevice()->setAdvertising(true, 0.5);
    auto none = test::runTask(runtime(), transport_->findUpdateModeDevice(2));
    EXPECT_FALSE(none->value());
    for (const auto& central : world_->centrals())
        EXPECT_FALSE(central->isScanning());
}

} // namespace
} // namespace voltaro
