// A dongle protected by a PIN, with the PIN stored for it: the application authenticates on every
// new link and controls it like any other, and the PIN shows up nowhere a person or a file could
// read it.
#include "app/composition_root.h"
#include "app/simulation_rig.h"
#include "common/log_capture.h"
#include "common/voltaro_logger.h"
#include "connection/main_engine_service.h"
#include "sim/simulated_dongle.h"
#include "sim/simulated_host.h"
#include "support/virtual_time.h"

#include <QDirIterator>
#include <QFile>
#include <gtest/gtest.h>

using namespace voltaro;

namespace {

const QString kPin = QStringLiteral("918273");

class PinDongleEndToEndTest : public test::VirtualTimeTest {
protected:
    ~PinDongleEndToEndTest() override
    {
        if (HasFailure() && qEnvironmentVariableIsSet("E2E_ECHO")) {
            for (const auto& line : log.lines())
                std::printf("%s\n", line.text.toUtf8().constData());
        }
        if (rig) {
            MainEngineService::shared().stop();
            rig->stop();
        }
        runPending();
        rig.reset();
        graph.teardown();
    }

    template <class F> bool advanceUntil(double limit, F done, double step = 1.0)
    {
        for (double t = 0; t < limit; t += step) {
            if (done())
                return true;
            advance(step);
        }
        return done();
    }

    int count(const QString& command) const { return static_cast<int>(rig->commandsReceived().count(command)); }
    double level() { return rig->host().exactLevel(); }

    test::ConsoleCapture console;
    test::LogCapture log {true};
    CompositionRoot graph {Backends::simulated()};
    std::shared_ptr<SimulationRig> rig;
};

TEST_F(PinDongleEndToEndTest, AuthenticatesOnEveryLinkAndKeepsThePinOutOfSight)
{
    graph.build();
    VoltaroLogger::startFileLoggingSession();
    rig = SimulationRig::create({.startLevel = 74, .chargeLimit = 80}, graph);
    rig->protectWithPin(kPin);
    rig->start();
    MainEngineService::shared().start();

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
