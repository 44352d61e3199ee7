#pragma once

#include <QCoreApplication>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <functional>
#include <memory>

namespace voltaro::test {

// A private D-Bus bus of our own (a dbus-daemon child) with a client and a server connection, for
// testing the D-Bus backends against stand-in services without touching the session or system bus.
class PrivateBus {
public:
    explicit PrivateBus(QString prefix)
        : prefix_(std::move(prefix))
    {
    }
    ~PrivateBus() { stop(); }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    static bool available() { return !QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty(); }

    // Starts the daemon and connects both ends; on failure returns false and says why.
    bool start(QString& why)
    {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty()) {
            why = QStringLiteral("dbus-daemon is not installed");
            return false;
        }
        // A bus of its own with no service files: nothing installed on the machine (a keyring,
        // a notification daemon) can be started on it and answer in place of a stand-in.
        QFile config(configDir_.filePath(QStringLiteral("bus.conf")));
        if (!configDir_.isValid() || !config.open(QIODevice::WriteOnly)) {
            why = QStringLiteral("cannot write the private bus configuration");
            return false;
        }
        config.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                     " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                     "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>\n"
                     "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                     "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
        config.close();
        process_.start(daemon,
            {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"),
                QStringLiteral("--print-address")});
        if (!process_.waitForReadyRead(10000)) {
            why = QStringLiteral("the private bus did not start");
            return false;
        }
        address_ = QString::fromUtf8(process_.readLine()).trimmed();
        client_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address_, clientName()));
        server_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address_, serverName()));
        if (!client_->isConnected() || !server_->isConnected()) {
            why = QStringLiteral("could not connect to the private bus");
            return false;
        }
        return true;
    }

    void stop()
    {
        client_.reset();
        server_.reset();
        QDBusConnection::disconnectFromBus(clientName());
        QDBusConnection::disconnectFromBus(serverName());
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished();
        }
    }

    QDBusConnection& client() { return *client_; }
    QDBusConnection& server() { return *server_; }
    QString address() const { return address_; }

    // D-Bus traffic is real: waits (processing events) until `condition` holds, 10 s at most.
    static bool waitFor(const std::function<bool()>& condition)
    {
        QElapsedTimer timer;
        timer.start();
        while (!condition() && timer.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return condition();
    }

private:
    QString clientName() const { return prefix_ + QStringLiteral("-client"); }
    QString serverName() const { return prefix_ + QStringLiteral("-server"); }

    QString prefix_;
    QTemporaryDir configDir_;
    QProcess process_;
    QString address_;
    std::unique_ptr<QDBusConnection> client_;
    std::unique_ptr<QDBusConnection> server_;
};

} // namespace voltaro::test
