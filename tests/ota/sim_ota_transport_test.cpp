/*
 * Runs the update transport against the device simulator over a real TCP connection on the
 * loopback interface. A SimulatedDongle holds the device's configuration, SimulatedDfuDongle puts
 * it into the simulated Bluetooth world under a fixed identifier, and SimulatedDeviceServer offers
 * that identifier on a port to which SimOtaTransport connects. Sockets need the Qt event loop
 * while the simulation needs virtual time, so the fixture drives both together until a task ends.
 * The tests cover a full update, connections that fail, and what a closed link still delivers.
 */
#include "ota/oad_error.h"
#include "ota/sim_ota_transport.h"
#include "ota/voltaro_dfu_updater.h"
#include "ota_test_support.h"
#include "platform/bluetooth/simulated_ble_world.h"
#include "sim/simulated_device_server.h"
#include "sim/simulated_dongle.h"
#include "sim/simulated_dongle_dfu.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

namespace voltaro {
namespace {

// The dongle and the server must be given the same identifier, since it is the server's only
// pointer to the device it serves.
const QUuid kDongleId = QUuid::fromString(QStringLiteral("{6A1F0000-0000-4000-8000-0000000000A1}"));

// Tasks here have to go through run(): advancing virtual time alone would not move the socket
// traffic, and the event loop alone would not fire the simulation's timers.
class SimOtaTransportTest : public test::VirtualTimeTest {
protected:
    // Real loopback traffic: virtual time follows the real clock here, 30 s of it at most.
    template <class T> std::optional<Result<T>> run(Task<T> task)
    {
        // Stays empty if the task has not ended within the limit, so callers test the optional
        // before the result inside it.
        std::optional<Result<T>> outcome;
        task.start([&](Result<T> r) { outcome.emplace(std::move(r)); });
        QElapsedTimer timer;
        timer.start();
        qint64 last = 0;
        while (!outcome && timer.elapsed() < 30000) {
            // Handles waiting socket events for at most 2 ms per turn, so that a busy socket
            // cannot hold back the virtual clock.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
            const qint64 now = timer.elapsed();
            // Moves virtual time by the real time since the last turn, milliseconds to seconds: 5
            // ms become 0.005. Remembering the last reading keeps any stretch from being counted
            // twice.
            advance((now - last) / 1000.0);
            last = now;
        }
        return outcome;
    }
};

TEST_F(SimOtaTransportTest, AnUpdateRunsAgainstTheDeviceSimulatorOverTcp)
{
    // The world comes first because both the dongle and the server are built on it.
    auto world = SimulatedBleWorld::install();
    auto dongle = std::make_shared<SimulatedDongle>();
    SimulatedDfuDongle dfu(dongle, *world, kDongleId);
    // A short restart and a short gap between blocks keep the test quick. The restart delay has to
    // stay well below the updater's restart allowance of 6 set below.
    dfu.setRestartDelay(0.3);
    dfu.setBlockInterval(0.002);
    SimulatedDeviceServer server(world, kDongleId);
    ASSERT_TRUE(server.listen());

    VoltaroDfuUpdater::Timing timing;
    timing.connect = 3;
    timing.reply = 2;
    timing.block = 2;
    timing.restart = 6;
    timing.reconnectPause = 0.2;
    timing.settle = 0.2;
    // The port is known only once the server listens, so the transport is made after listen().
    auto transport = std::make_shared<SimOtaTransport>(QStringLiteral("127.0.0.1"), server.port());
    VoltaroDfuUpdater updater(transport, timing, {});

    // Reads the state before the update, so that version 35 here and 50 at the end prove a change.
    auto state = run(updater.readDeviceState(QStringLiteral("any"), std::nullopt));
    ASSERT_TRUE(state && state->ok()) << otaErrorDetail(state->error()).toStdString();
    EXPECT_FALSE((*state)->inUpdateMode);
    EXPECT_EQ((*state)->info->firmwareVersion(), 35);
    EXPECT_EQ((*state)->name, QStringLiteral("Voltaro"));

    // The version word is (50 << 1) | 1 = 101: the low bit marks an application image and the rest
    // is version 50. At 2048 bytes the image is one page, or 128 blocks of 16 bytes.
    auto outcome
        = run(updater.update(QStringLiteral("any"), test::makeImage(2048, 'P', (50 << 1) | 1), std::nullopt, {}));
    ASSERT_TRUE(outcome && outcome->ok()) << (outcome ? otaErrorDetail(outcome->error()).toStdString() : "no end")
                                          << " identifies " << dfu.identifyCount() << " blocks " << dfu.blocksReceived()
                                          << " mode " << int(dfu.mode()) << " sessions " << server.sessionCount();
    // The first check is what the updater reports, the second what the simulated device itself now
    // holds. Both are needed to show that the report is true.
    EXPECT_EQ((*outcome)->version, 50);
    EXPECT_EQ(dongle->config().firmwareVersion, 50);
}

TEST_F(SimOtaTransportTest, ConnectFailuresLeaveNothingOpen)
{
    // Nothing listens on the port.
    QTcpServer probe;
    // Listening without a port number lets the system pick a free one. Closing the probe again
    // leaves a port number on which a connection is refused.
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 closedPort = probe.serverPort();
    probe.close();
    SimOtaTransport nowhere(QStringLiteral("127.0.0.1"), closedPort);
    auto refused = run(nowhere.connect({}, 2));
    ASSERT_TRUE(refused && !refused->ok());
    // Failures below the update protocol are of the transport case, and their detail carries a
    // prefix naming the simulator as the source.
    EXPECT_TRUE(OadError::is(refused->error(), OadError::Case::transport));
    EXPECT_TRUE(otaErrorDetail(refused->error()).startsWith(QStringLiteral("simulator: ")));

    // A simulator whose device is off the air greets with "image": "-".
    auto world = SimulatedBleWorld::install();
    // No dongle was added to this new world, so the server accepts the connection but has no
    // device to offer.
    SimulatedDeviceServer asleep(world, kDongleId);
    ASSERT_TRUE(asleep.listen());
    SimOtaTransport toAsleep(QStringLiteral("127.0.0.1"), asleep.port());
    auto sleeping = run(toAsleep.connect({}, 2));
    ASSERT_TRUE(sleeping && !sleeping->ok());
    EXPECT_EQ(otaErrorDetail(sleeping->error()), QStringLiteral("simulated device is asleep (no valid image)"));

    // One that accepts but never greets.
    QTcpServer silent;
    // The system completes the TCP connection for a listening socket, so connecting succeeds and
    // only the greeting is missing. The limit of 1.5 seconds therefore covers the greeting too,
    // and appears as 1500 ms in the detail.
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    SimOtaTransport toSilent(QStringLiteral("127.0.0.1"), silent.serverPort());
    auto mute = run(toSilent.connect({}, 1.5));
    ASSERT_TRUE(mute && !mute->ok());
    EXPECT_EQ(otaErrorDetail(mute->error()), QStringLiteral("simulator: no hello within 1500 ms"));
}

TEST_F(SimOtaTransportTest, ReadsAreRefusedAndNotificationsSurviveAClose)
{
    auto world = SimulatedBleWorld::install();
    auto dongle = std::make_shared<SimulatedDongle>();
    SimulatedDfuDongle dfu(dongle, *world, kDongleId);
    SimulatedDeviceServer server(world, kDongleId);
    ASSERT_TRUE(server.listen());
    SimOtaTransport transport(QStringLiteral("127.0.0.1"), server.port());
    auto connected = run(transport.connect({}, 3));
    ASSERT_TRUE(connected && connected->ok());
    auto link = connected->value();
    // The short, eight-digit and full forms name one characteristic, in either letter case.
    EXPECT_TRUE(link->hasCharacteristic(QStringLiteral("ffe1")));
    EXPECT_TRUE(link->hasCharacteristic(QStringLiteral("0000FFE1")));
    EXPECT_TRUE(link->hasCharacteristic(QStringLiteral("0000ffe1-0000-1000-8000-00805f9b34fb")));
    // Reading fails with a fixed text even though the characteristic exists and the link is up.
    auto read = run(link->read(QStringLiteral("ffe1"), 1));
    EXPECT_EQ(otaErrorDetail(read->error()), QStringLiteral("read not supported by this transport"));

    // Notifications are switched on before the first command, because the simulated device drops
    // what it sends to a characteristic without a subscription.
    ASSERT_TRUE(run(link->enableNotifications(QStringLiteral("ffe1"), 2))->ok());
    ASSERT_TRUE(run(link->write(QByteArray("AT+FWVR?"), QStringLiteral("ffe1"), true, 2))->ok());
    ASSERT_TRUE(run(link->write(QByteArray("AT+HWVR?"), QStringLiteral("ffe1"), true, 2))->ok());
    // Let both replies arrive, then close: they are still handed out, then the close.
    auto wait = run(link->waitUntilGone(0.5));
    // False means that the half second ran out with the link still up, so the close below is the
    // one that ends it.
    EXPECT_FALSE(wait->value());
    link->close();
    auto first = run(link->next(1));
    ASSERT_TRUE(first && first->ok()) << otaErrorDetail(first->error()).toStdString();
    EXPECT_EQ(first->value().value, QByteArray("OK+FWVR:35"));
    int more = 0;
    // Drains the queue until next() fails. The failure must be the close and not a timeout, and
    // the one note counted before it is the reply to the second command.
    for (;;) {
        auto note = run(link->next(1));
        if (!note->ok()) {
            EXPECT_EQ(otaErrorDetail(note->error()), QStringLiteral("closed"));
            break;
        }
        ++more;
    }
    EXPECT_EQ(more, 1);
    // Once the link is closed, waiting with no time allowed answers true at once.
    EXPECT_TRUE(run(link->waitUntilGone(0))->value());
}

} // namespace
} // namespace voltaro
