// The world around the program in the live window test, as one process: the stand-in BlueZ on the
// bus in DBUS_SYSTEM_BUS_ADDRESS with a simulated dongle behind it, and the laptop that dongle
// powers, shown to the program as a sysfs tree.
//
//   live_window_world SYSFS_DIR COMMANDS_FILE START_LEVEL
//
// Copies the laptop fixture to SYSFS_DIR, appends every command that reaches the dongle to
// COMMANDS_FILE (one a line, written at once), prints "ready" when the dongle is on the air, and runs
// until it is terminated or its parent goes.
#include "sim/simulated_dongle.h"
#include "sim/simulated_host.h"
#include "support/sysfs_fixture.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QTimer>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <sys/prctl.h>

using namespace voltaro;

namespace {

const QString kAddress = QStringLiteral("C4:BE:84:00:00:42");
const QString kService = QStringLiteral("org.bluez");
const QString kControlPath = QStringLiteral("/com/voltaro/test");
const QString kControl = QStringLiteral("com.voltaro.test.BluezControl");

// What the stand-in tells: writes for the dongle and link changes.
class StandIn : public QObject {
    Q_OBJECT
public:
    std::function<void(const QByteArray&)> onWritten;
    std::function<void(bool)> onLinked;

public slots:
    void written(const QString&, const QByteArray& value, const QString&) { onWritten(value); }
    void linked(const QString&, bool up) { onLinked(up); }
};

void writeAttribute(const QString& path, const QByteArray& value)
{
    // Replaced whole: a read of a kernel attribute never sees half a value.
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(value + '\n');
        file.commit();
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    std::signal(SIGTERM, [](int) { std::_Exit(0); });
    if (argc != 4) {
        std::fprintf(stderr, "usage: live_window_world SYSFS_DIR COMMANDS_FILE START_LEVEL\n");
        return 2;
    }
    const QString sysfs = test::copySysfsFixture(QStringLiteral("laptop_bat0_ac"), QString::fromLocal8Bit(argv[1]));
    const QString battery = sysfs + QStringLiteral("/class/power_supply/BAT0/");
    const QString mains = sysfs + QStringLiteral("/class/power_supply/AC/");
    QFile commands(QString::fromLocal8Bit(argv[2]));
    if (!commands.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return 2;
    // Beside each command, the dongle as it is once it took it: "COMMAND OUTPUT TIMER".
    QFile states(QString::fromLocal8Bit(argv[2]) + QStringLiteral(".states"));
    if (!states.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return 2;

    QProcess standIn;
    standIn.setProcessChannelMode(QProcess::ForwardedChannels);
    standIn.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    const QString python = QFileInfo::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                                 : QStringLiteral("python3");
    standIn.start(python, {QStringLiteral(VOLTARO_BLUEZ_STAND_IN)});
    QDBusConnection bus
        = QDBusConnection::connectToBus(qEnvironmentVariable("DBUS_SYSTEM_BUS_ADDRESS"), QStringLiteral("world"));
    if (!bus.isConnected()) {
        std::fprintf(stderr, "live_window_world: no bus at DBUS_SYSTEM_BUS_ADDRESS\n");
        return 2;
    }
    QElapsedTimer waited;
    waited.start();
    while (!bus.interface()->isServiceRegistered(kService).value()) {
        if (standIn.state() == QProcess::NotRunning || waited.elapsed() > 60000) {
            std::fprintf(stderr, "live_window_world: the stand-in BlueZ did not start\n");
            return 2;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    const auto control = [&bus](const QString& method, const QVariantList& args) {
        QDBusMessage call = QDBusMessage::createMethodCall(kService, kControlPath, kControl, method);
        call.setArguments(args);
        bus.call(call, QDBus::NoBlock);
    };

    SimulatedDongle::Config config;
    config.confirmsConnection = false; // "OK+CONN" would race the first command's reply
    auto dongle = std::make_shared<SimulatedDongle>(config);
    dongle->onNotify = [&](const QByteArray& bytes) { control(QStringLiteral("Notify"), {kAddress, bytes}); };
    dongle->onCommand = [&](const QString& command) { commands.write(command.toUtf8() + '\n'); };
    SimulatedHost::Config hostConfig;
    hostConfig.startLevel = QByteArray(argv[3]).toDouble();
    SimulatedHost host(dongle, hostConfig);
    const auto mirror = [&](const SimulatedHost::Reading& r) {
        const char* status = r.isCharging ? "Charging"
            : r.fullyCharged              ? "Full"
            : r.externalPowerConnected    ? "Not charging"
                                          : "Discharging";
        const qint64 energyFull = 45120000; // µWh, as the fixture's energy_full
        writeAttribute(battery + QStringLiteral("capacity"), QByteArray::number(r.level));
        writeAttribute(battery + QStringLiteral("energy_now"), QByteArray::number(energyFull * r.level / 100));
        writeAttribute(
            battery + QStringLiteral("power_now"), QByteArray::number(std::llround(std::abs(r.batteryWatts) * 1e6)));
        writeAttribute(battery + QStringLiteral("status"), status);
        writeAttribute(mains + QStringLiteral("online"), r.externalPowerConnected ? "1" : "0");
        writeAttribute(mains + QStringLiteral("voltage_now"), QByteArray::number(std::llround(r.adapterVolts * 1e6)));
        writeAttribute(mains + QStringLiteral("current_now"),
            QByteArray::number(r.adapterVolts > 0 ? std::llround(r.adapterWatts / r.adapterVolts * 1e6) : 0));
    };
    host.onChange = mirror;
    mirror(host.reading());

    StandIn relay;
    relay.onWritten = [&](const QByteArray& value) {
        dongle->write(value);
        states.write(QStringLiteral("%1 %2 %3\n")
                         .arg(dongle->lastCommand(), dongle->outputOn() ? QStringLiteral("1") : QStringLiteral("0"))
                         .arg(dongle->timerMode())
                         .toUtf8());
    };
    relay.onLinked = [&](bool up) {
        if (up)
            dongle->connect();
        else
            dongle->disconnect();
    };
    bus.connect(kService, kControlPath, kControl, QStringLiteral("Written"), &relay,
        SLOT(written(QString, QByteArray, QString)));
    bus.connect(kService, kControlPath, kControl, QStringLiteral("Linked"), &relay, SLOT(linked(QString, bool)));
    control(QStringLiteral("AddDevice"), {kAddress, QStringLiteral("Voltaro"), config.model});

    // A real dongle advertises all the time; the signal strength wobbles so that every round is news.
    qint16 rssi = -60;
    QTimer advertise;
    QObject::connect(&advertise, &QTimer::timeout, [&] {
        rssi = rssi == -60 ? -61 : -60;
        control(QStringLiteral("Advertise"), {kAddress, QVariant::fromValue(rssi)});
    });
    advertise.start(1000);
    control(QStringLiteral("Advertise"), {kAddress, QVariant::fromValue(rssi)});
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}

#include "dongle_world.moc"
