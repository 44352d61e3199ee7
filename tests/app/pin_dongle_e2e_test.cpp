// A dongle protected by a PIN, with the PIN stored for it: the application authenticates on every
// new link and controls it like any other, and the PIN shows up nowhere a person or a file could
// read it.
#include "common/voltaro_logger.h"
#include "sim/simulated_host.h"
#include "support/app_world.h"

#include <QDirIterator>
#include <QFile>
#include <gtest/gtest.h>

using namespace voltaro;

namespace {

const QString kPin = QStringLiteral("918273");

class PinDongleEndToEndTest : public test::AppWorldTest {
protected:
    PinDongleEndToEndTest()
        : AppWorldTest(Logs::capturedAndWritten)
    {
    }
    ~PinDongleEndToEndTest() override
    {
        if (HasFailure() && qEnvironmentVariableIsSet("E2E_ECHO")) {
            for (const auto& line : log.lines())
                std::printf("%s\n", line.text.toUtf8().constData());
        }
    }

    int count(const QString& command) const { return static_cast<int>(rig->commandsReceived().count(command)); }
    double level() { return rig->host().exactLevel(); }

    test::ConsoleCapture console;
};

TEST_F(PinDongleEndToEndTest, AuthenticatesOnEveryLinkAndKeepsThePinOutOfSight)
{
    graph();
    VoltaroLogger::startFileLoggingSession();
    startWorld({.startLevel = 74, .chargeLimit = 80}, [](SimulationRig& world) { world.protectWithPin(kPin); });
    launch();

    ASSERT_TRUE(advanceUntil(120, [&] { return rig->engine() != nullptr; })) << "never controlled";
    for (int drop = 0; drop < 3; ++drop) {
        SCOPED_TRACE(drop);
        advance(60);
        const int before = count(QStringLiteral("AT+PINC****"));
        rig->dongle().dropLink();
        ASSERT_TRUE(advanceUntil(300, [&] { return rig->dongle().isConnected(); })) << "the link never came back";
        ASSERT_TRUE(advanceUntil(60, [&] { return count(QStringLiteral("AT+PINC****")) > before; }))
            << "no authentication on the new link";
    }
    // Controlled like any other: charged to the limit and cut there.
    ASSERT_TRUE(advanceUntil(
        3 * 3600, [&] { return level() >= 79.5; }, 10));
    ASSERT_TRUE(advanceUntil(600, [&] { return !rig->dongle().outputOn(); })) << "power was never cut";
    EXPECT_LE(level(), 81.0);

    MainEngineService::shared().stop();
    rig->stop();
    runPending();
    VoltaroLogger::flush();

    for (const auto& line : console.lines())
        EXPECT_FALSE(line.contains(kPin)) << "console: " << line.toStdString();
    for (const auto& line : log.lines())
        EXPECT_FALSE(line.text.contains(kPin)) << "log: " << line.text.toStdString();
    for (const auto& line : log.journal())
        EXPECT_FALSE(line.text.contains(kPin)) << "journal: " << line.text.toStdString();
    // Settings, logs, history: no file under the application's folders holds it.
    int files = 0;
    for (QDirIterator it(tempPath(), QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        QFile file(it.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        ++files;
        EXPECT_FALSE(file.readAll().contains(kPin.toUtf8())) << file.fileName().toStdString();
    }
    EXPECT_GT(files, 0);
}

} // namespace
