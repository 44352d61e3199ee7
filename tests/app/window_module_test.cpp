// The built executable maps the window code (and the widget and chart libraries under it) only when
// a window comes up, and the web view's code (the web engine) not even then, until the fleet
// dashboard shows it: offscreen, on a private session bus, in a home of its own.
#include "support/private_bus.h"
#include "support/program_run.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace voltaro {
namespace {

struct Case {
    QStringList arguments;
    // What the run prints once it is up (a window run: once its window has been shown).
    QString ready;
    bool windowCode;
};

TEST(WindowModuleTest, TheWindowCodeIsLoadedOnlyWhereAWindowComesUp)
{
    if (!test::PrivateBus::available())
        GTEST_SKIP() << "dbus-daemon is not installed";
    const Case cases[] = {
        // Its log lines reach the terminal with --verbose only.
        {{"--simulate", "--verbose"}, "App entered foreground", true},
        {{"--simulate", "--headless"}, "Voltaro simulation:", false},
        {{"--headless"}, "keeping this computer's battery", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        test::PrivateBus bus {QStringLiteral("window-module")};
        QString why;
        ASSERT_TRUE(bus.start(why)) << why.toStdString();
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        auto environment = test::programEnvironment(bus.address(), home);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

        QProcess run;
        run.setProcessEnvironment(environment);
        run.setProcessChannelMode(QProcess::MergedChannels);
        run.start(QStringLiteral(VOLTARO_EXECUTABLE), c.arguments);
        ASSERT_TRUE(run.waitForStarted());
        QString output;
        const bool ready = test::readUntil(run, output, c.ready, 60);
        QFile maps(QStringLiteral("/proc/%1/maps").arg(run.processId()));
        const QByteArray mapped = maps.open(QIODevice::ReadOnly) ? maps.readAll() : QByteArray();
        // Once `voltaro ctl` gets an answer the run is in its event loop, where a termination
        // request ends it cleanly. It may not be on the bus yet when it says it is up.
        bool answered = false;
        for (int i = 0; i < 100 && !answered && run.state() == QProcess::Running; ++i) {
            QProcess ctl;
            ctl.setProcessEnvironment(environment);
            ctl.start(QStringLiteral(VOLTARO_EXECUTABLE), {QStringLiteral("ctl"), QStringLiteral("status")});
            answered = ctl.waitForFinished(30000) && ctl.exitStatus() == QProcess::NormalExit && ctl.exitCode() == 0;
        }
        EXPECT_TRUE(answered);
        run.terminate();
        EXPECT_TRUE(run.waitForFinished(30000));
        output += QString::fromUtf8(run.readAll());
        ASSERT_TRUE(ready) << output.toStdString();

        ASSERT_FALSE(mapped.isEmpty());
        EXPECT_EQ(mapped.contains("/voltaro-gui.so"), c.windowCode);
        EXPECT_EQ(mapped.contains("/libQt6Widgets.so"), c.windowCode);
        EXPECT_FALSE(mapped.contains("/voltaro-web.so"));
        EXPECT_FALSE(mapped.contains("/libQt6WebEngineCore.so"));
        // Nor the sound code, before a sound plays.
        EXPECT_FALSE(mapped.contains("/voltaro-sound.so"));
        EXPECT_FALSE(mapped.contains("/libQt6Multimedia.so"));
        EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(run.exitCode(), 0) << output.toStdString();
    }
}

} // namespace
} // namespace voltaro
