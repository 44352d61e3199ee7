#pragma once

// Scenarios of the BlueZ backend against the stand-in BlueZ service (tests/support/bluez_stand_in.py)
// on a private bus that stands in for the system bus. Qt caches the system bus and the BlueZ version
// for the life of the process, so CTest runs every scenario in a process of its own.

#include "platform/bluetooth/ble_central.h"
#include "platform/bluetooth/bluez_ble_central.h"
#include "sim/simulated_dongle.h"
#include "support/private_bus.h"

#include <QDBusInterface>
#include <QDBusReply>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

// Readable failure messages for Qt texts.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace voltaro::test {

// What the stand-in tells the tests: writes (handed to the dongle) and link changes.
class StandInSignals : public QObject {
    Q_OBJECT
public:
    std::function<void(const QString&, const QByteArray&, const QString&)> onWritten;
    std::function<void(const QString&, bool)> onLinked;

public slots:
    void written(const QString& address, const QByteArray& value, const QString& kind)
    {
        if (onWritten)
            onWritten(address, value, kind);
    }
    void linked(const QString& address, bool up)
    {
        if (onLinked)
            onLinked(address, up);
    }
};

// Every callback of the central and of its peripherals, as lines such as "connect" or
// "write error: ...", with the objects they carried.
class Recorder final : public BleCentralDelegate, public BlePeripheralDelegate {
public:
    QStringList events;
    std::vector<std::shared_ptr<BlePeripheral>> discovered;
    std::vector<int> rssis;
    std::vector<BleAdvertisementData> ads;
    QList<QByteArray> values;

    int count(const QString& event) const { return static_cast<int>(events.count(event)); }
    bool has(const QString& prefix) const
    {
        return std::any_of(events.begin(), events.end(), [&](const QString& e) { return e.startsWith(prefix); });
    }

    void centralDidUpdateState(BleCentral& c) override
    {
        events << QStringLiteral("state %1").arg(bleManagerStateName(c.state()));
    }
    void centralDidDiscover(
        BleCentral&, const std::shared_ptr<BlePeripheral>& p, const BleAdvertisementData& ad, int rssi) override
    {
        events << QStringLiteral("discover");
        discovered.push_back(p);
        rssis.push_back(rssi);
        ads.push_back(ad);
    }
    void centralDidConnect(BleCentral&, const std::shared_ptr<BlePeripheral>&) override { events << "connect"; }
    void centralDidFailToConnect(
        BleCentral&, const std::shared_ptr<BlePeripheral>&, const std::optional<BleError>& e) override
    {
        events << QStringLiteral("fail to connect") + (e ? QStringLiteral(": ") + e->localizedDescription : QString());
    }
    void centralDidDisconnect(
        BleCentral&, const std::shared_ptr<BlePeripheral>&, const std::optional<BleError>& e) override
    {
        events << (e ? QStringLiteral("disconnect error") : QStringLiteral("disconnect"));
    }
    void peripheralDidDiscoverServices(const std::shared_ptr<BlePeripheral>&, const std::optional<BleError>& e) override
    {
        events << (e ? QStringLiteral("services error") : QStringLiteral("services"));
    }
    void peripheralDidDiscoverCharacteristics(const std::shared_ptr<BlePeripheral>&, const std::shared_ptr<BleService>&,
        const std::optional<BleError>& e) override
    {
        events << (e ? QStringLiteral("characteristics error") : QStringLiteral("characteristics"));
    }
    void peripheralDidUpdateNotificationState(const std::shared_ptr<BlePeripheral>&,
        const std::shared_ptr<BleCharacteristic>& c, const std::optional<BleError>& e) override
    {
        events << (e ? QStringLiteral("notify error")
                     : QStringLiteral("notifying %1").arg(c->isNotifying() ? "on" : "off"));
    }
    void peripheralDidUpdateValue(const std::shared_ptr<BlePeripheral>&, const std::shared_ptr<BleCharacteristic>& c,
        const std::optional<BleError>& e) override
    {
        events << (e ? QStringLiteral("value error") : QStringLiteral("value"));
        if (!e && c->value())
            values << *c->value();
    }
    void peripheralDidWriteValue(const std::shared_ptr<BlePeripheral>&, const std::shared_ptr<BleCharacteristic>&,
        const std::optional<BleError>& e) override
    {
        events << (e ? QStringLiteral("write error") : QStringLiteral("written"));
    }
};

// The stand-in and a dongle behind it; a central of the real backend talks to it.
class BluezScenario : public ::testing::Test {
protected:
    static constexpr const char* kAddress = "C4:BE:84:00:00:42";

    void SetUp() override;
    void TearDown() override;

    // A control call on the stand-in; fails the test when the stand-in refuses it.
    QDBusMessage control(const QString& method, const QVariantList& args = {});
    // The writes the stand-in took so far reach the dongle here: the stand-in tells of each before
    // it answers the write, so once a call made after them is answered, its signals are in.
    void settle();
    // Real D-Bus traffic: processes events until `condition` holds or `milliseconds` passed.
    static bool waitFor(const std::function<bool()>& condition, int milliseconds = 10000);
    // Deletes what deleteLater() was asked to delete, as a running event loop would.
    static void deleteLaterNow();

    // Puts the dongle on the air (name empty: a nameless one) and starts a central with the recorder.
    // `outputCommandEndsTimer`: the dongle ends a running timer on an output command.
    void addDongle(const QString& name = QStringLiteral("Voltaro"), const QString& model = QStringLiteral("ffd6"),
        bool outputCommandEndsTimer = false);
    void startCentral();
    // Scans for the dongle's service until it was seen once.
    std::shared_ptr<BlePeripheral> discoverDongle();
    // Connects, discovers the command characteristic and subscribes to it.
    std::shared_ptr<BleCharacteristic> connectAndSubscribe(const std::shared_ptr<BlePeripheral>& peripheral);
    // Writes a command and waits for the dongle's reply.
    bool command(const std::shared_ptr<BlePeripheral>& peripheral, const std::shared_ptr<BleCharacteristic>& c,
        const QByteArray& text, const QByteArray& reply);

    PrivateBus bus_ {QStringLiteral("bluez-scenario")};
    QProcess standIn_;
    StandInSignals signals_;
    std::shared_ptr<SimulatedDongle> dongle_; // shared with a host model where a scenario has one
    std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
    std::shared_ptr<BluezBleCentral> central_;
    QList<QPair<QByteArray, QString>> writes_; // bytes and write type the stand-in received
    std::function<void(const QByteArray&)> afterWrite_; // once the dongle has taken a write
    BleUuid serviceUuid_;
};

} // namespace voltaro::test
