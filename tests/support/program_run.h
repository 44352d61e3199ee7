#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

namespace voltaro::test {

// The environment for a run of the built program: this process's, with the session bus at
// `busAddress`, every XDG folder in `home`, and no display.
inline QProcessEnvironment programEnvironment(const QString& busAddress, const QTemporaryDir& home)
{
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        environment.insert(QString::fromLatin1(name), home.filePath(QString::fromLatin1(name)));
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
        environment.remove(QString::fromLatin1(name));
    return environment;
}

// Reads `process`'s output into `output` until it contains `text`: false when the process ends
// first or after `seconds` of real time.
inline bool readUntil(QProcess& process, QString& output, const QString& text, int seconds)
{
    for (int i = 0; i < seconds * 10; ++i) {
        output += QString::fromUtf8(process.readAll());
        if (output.contains(text))
            return true;
        if (process.state() == QProcess::NotRunning)
            return false;
        process.waitForReadyRead(100);
    }
    return false;
}

} // namespace voltaro::test
