// `voltaro ctl` against `voltaro --simulate`, both the built executable, on a private session bus:
// the limit set from the command line is the one the simulated dongle cuts the power at.
#include "support/private_bus.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace voltaro {
namespace {

class CtlEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!test::PrivateBus::available())
            GTEST_SKIP() << "dbus-daemon is not installed";
        QString why;
        ASSERT_TRUE(bus.start(why)) << why.toStdString();
        ASSERT_TRUE(home.isValid());
        environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
            environment.insert(QString::fromLatin1(name), home.filePath(QString::fromLatin1(name)));
        simulation.setProcessEnvironment(environment);
    }

    void TearDown() override
    {
        if (simulation.state() != QProcess::NotRunning) {
            simulation.terminate();
            if (!simulation.waitForFinished(20000))
                simulation.kill();
        }
    }

    struct Outcome {
        int exitCode = -1;
        QString out;
        QString err;
    };

    Outcome ctl(const QStringList& arguments)
    {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(VOLTARO_EXECUTABLE), QStringList {QStringLiteral("ctl")} + arguments);
        // The demo's output is read meanwhile: a full pipe would stall the demo, and with it the reply.
        QElapsedTimer waited;
        waited.start();
        bool finished = false;
        while (!(finished = process.waitForFinished(50)) && waited.elapsed() < 60000)
            if (simulation.state() != QProcess::NotRunning)
                simulation.waitForReadyRead(0);
        EXPECT_TRUE(finished) << arguments.join(' ').toStdString();
        return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()).trimmed(),
            QString::fromUtf8(process.readAllStandardError()).trimmed()};
    }

    // Reads the demo's status lines until one satisfies `done`, for at most two minutes of real time
    // (the demo prints many lines a second, so the wait is measured, not counted in reads).
    template <class F> bool readStatusUntil(F done)
    {
        static const QRegularExpression status(
            QStringLiteral("battery\\s+([0-9.]+)%.*\\| dongle (on|off) .*\\| limit (\\d+)%"));
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 120000) {
            if (simulation.canReadLine() || simulation.waitForReadyRead(100)) {
                while (simulation.canReadLine()) {
                    const QString line = QString::fromUtf8(simulation.readLine());
                    const auto match = status.match(line);
                    if (match.hasMatch())
                        lastStatus = line.trimmed();
                    if (match.hasMatch()
                        && done(match.captured(1).toDouble(), match.captured(2) == QLatin1String("on"),
                            match.captured(3).toInt()))
                        return true;
                }
            }
            if (simulation.state() == QProcess::NotRunning)
                return false;
        }
        return false;
    }

    test::PrivateBus bus {QStringLiteral("ctl-e2e")};
    QTemporaryDir home;
    QProcessEnvironment environment;
    QProcess simulation;
    QString lastStatus; // the demo's last status line read, for failure messages
};

TEST_F(CtlEndToEndTest, LimitSetFromTheCommandLineIsWhereTheDongleCutsThePower)
{
    const Outcome nobody = ctl({QStringLiteral("status")});
    EXPECT_EQ(nobody.exitCode, 1);
    EXPECT_EQ(nobody.err, QStringLiteral("voltaro ctl: Voltaro is not running"));
    EXPECT_EQ(ctl({QStringLiteral("limit"), QStringLiteral("seventy")}).exitCode, 2);

    // A simulated minute every real second: the battery gains about a percent in three seconds. Without
    // a window, so that the terminal gets the status lines.
    simulation.start(QStringLiteral(VOLTARO_EXECUTABLE),
        {QStringLiteral("--simulate"), QStringLiteral("--headless"), QStringLiteral("--speed"), QStringLiteral("60"), QStringLiteral("--sim-level"),
            QStringLiteral("55"), QStringLiteral("--sim-limit"), QStringLiteral("90"), QStringLiteral("--for"),
            QStringLiteral("3h")});
    ASSERT_TRUE(simulation.waitForStarted());
    bool charging = false;
    for (int i = 0; i < 120 && !charging; ++i) {
        charging = ctl({QStringLiteral("status")}).out.startsWith(QLatin1String("Charging"));
        if (!charging)
            simulation.waitForFinished(250); // the demo is still starting
    }
    ASSERT_TRUE(charging) << "the demo never charged";

    const Outcome set = ctl({QStringLiteral("limit"), QStringLiteral("70")});
    ASSERT_EQ(set.exitCode, 0) << set.err.toStdString();
    // A new demo's scheduling is on, and the limit set here turns it off.
    EXPECT_EQ(set.out, QStringLiteral("Voltaro charge limit set to 70%. Scheduling was turned off."));

    double cutAt = 0;
    ASSERT_TRUE(readStatusUntil([&](double level, bool on, int limit) {
        if (limit == 70 && on) {
            EXPECT_LT(level, 70.5) << "still charging above the new limit";
        }
        cutAt = level;
        return limit == 70 && !on && level >= 69.0;
    })) << "the dongle never cut the power at the new limit; last status: "
        << lastStatus.toStdString();
    EXPECT_GE(cutAt, 69.5);
    EXPECT_LE(cutAt, 71.0);
    EXPECT_EQ(ctl({QStringLiteral("status")}).out, QStringLiteral("Paused (by Voltaro - Standard Pause)"));

    const Outcome refused = ctl({QStringLiteral("limit"), QStringLiteral("0")});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err, QStringLiteral("voltaro ctl: Please choose a charge limit between 1% and 100%."));
    EXPECT_TRUE(ctl({QStringLiteral("device-json")}).out.contains(QLatin1String("\"chargeLimit\": 70")));
}

} // namespace
} // namespace voltaro
