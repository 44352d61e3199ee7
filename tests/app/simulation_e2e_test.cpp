// The whole main road against the simulated dongle and laptop, in virtual time: the engine reads
// the simulated battery, decides, and its commands switch the simulated dongle's output, which in
// turn charges or drains the simulated battery.
#include "app/simulation_rig.h"
#include "app/simulation_runner.h"
#include "common/log_capture.h"
#include "engine/control_engine.h"
#include "platform/runtime/clock.h"
#include "platform/storage/secret_store.h"
#include "sim/simulated_dongle.h"
#include "sim/simulated_host.h"
#include "support/virtual_time.h"

#include <QStringList>
#include <algorithm>
#include <gtest/gtest.h>

using namespace voltaro;

namespace {

class SimulationEndToEndTest : public test::VirtualTimeTest {
protected:
    void startRig(SimulationRig::Options options = {})
    {
        context_.context().set<SecretStore>(std::make_shared<InMemorySecretStore>());
        if (qEnvironmentVariableIsSet("E2E_ECHO"))
            VoltaroLogger::setConsoleEchoLevel(LogLevel::verbose);
        rig = SimulationRig::create(options);
        rig->start();
    }

    ~SimulationEndToEndTest() override
    {
        if (rig)
            rig->stop();
        runPending();
    }

    // Advances in steps until `done` holds or `limit` seconds have passed; true when it held.
    template <class F> bool advanceUntil(double limit, F done, double step = 1.0)
    {
        for (double t = 0; t < limit; t += step) {
            if (done())
                return true;
            advance(step);
        }
        return done();
    }

    double level() { return rig->host().exactLevel(); }
    int count(const QString& command) const { return static_cast<int>(rig->commandsReceived().count(command)); }

    test::LogCapture log;
    std::shared_ptr<SimulationRig> rig;
};

TEST_F(SimulationEndToEndTest, ChargesToTheLimitThenCutsThePower)
{
    startRig({.startLevel = 50, .chargeLimit = 80});
    ASSERT_TRUE(advanceUntil(60, [&] { return rig->engine() != nullptr; })) << "the engine never started";
    ASSERT_TRUE(advanceUntil(
        3 * 3600, [&] { return level() >= 79.5; }, 10))
        << "never charged to the limit";
    EXPECT_TRUE(rig->host().reading().isCharging || rig->dongle().outputOn());

    ASSERT_TRUE(advanceUntil(600, [&] { return !rig->dongle().outputOn(); })) << "power was never cut";
    EXPECT_GE(count("AT+PIO20"), 1);
    EXPECT_LE(level(), 81.0);
    EXPECT_FALSE(rig->host().reading().isCharging);
}

TEST_F(SimulationEndToEndTest, HoldsTheLevelBetweenLimitAndAllowedDropForSixHours)
{
    startRig({.startLevel = 78, .chargeLimit = 80, .allowedChargeDrop = 3, .loadWatts = 12});
    ASSERT_TRUE(advanceUntil(
        3600, [&] { return count("AT+PIO20") > 0 && !rig->dongle().outputOn(); }, 5));
    const int onBefore = count("AT+PIO21");

    double lowest = 100, highest = 0;
    for (int i = 0; i < 6 * 360; ++i) { // six hours in 10 s steps
        advance(10);
        lowest = std::min(lowest, level());
        highest = std::max(highest, level());
    }
    EXPECT_LE(highest, 81.0);
    EXPECT_GE(lowest, 80 - 3 - 1.5);
    EXPECT_GT(count("AT+PIO21"), onBefore) << "power was never switched back on below the allowed drop";
    EXPECT_NE(rig->engine(), nullptr);
}

TEST_F(SimulationEndToEndTest, UnpluggingAndReplugingTheAdapterKeepsControl)
{
    startRig({.startLevel = 60, .chargeLimit = 80});
    ASSERT_TRUE(advanceUntil(60, [&] { return rig->engine() != nullptr; }));
    advance(600);
    const double before = level();
    rig->host().unplugAdapter();
    advance(1800);
    EXPECT_LT(level(), before + 0.5);
    EXPECT_FALSE(rig->host().reading().externalPowerConnected);

    rig->host().plugAdapter();
    ASSERT_TRUE(advanceUntil(
        4 * 3600, [&] { return level() >= 79.5; }, 10))
        << "no charging after plugging back";
    ASSERT_TRUE(advanceUntil(600, [&] { return !rig->dongle().outputOn(); }));
    EXPECT_LE(level(), 81.0);
}

TEST_F(SimulationEndToEndTest, ADroppedLinkRecoversAndControlResumes)
{
    startRig({.startLevel = 70, .chargeLimit = 80});
    ASSERT_TRUE(advanceUntil(60, [&] { return rig->engine() != nullptr; }));
    advance(120);
    rig->dongle().dropLink();
    ASSERT_TRUE(advanceUntil(600, [&] { return rig->dongle().isConnected(); })) << "the link never came back";
    ASSERT_TRUE(advanceUntil(600, [&] { return rig->engine() != nullptr; }));

    ASSERT_TRUE(advanceUntil(
        4 * 3600, [&] { return level() >= 79.5; }, 10));
    ASSERT_TRUE(advanceUntil(600, [&] { return !rig->dongle().outputOn(); })) << "control did not resume";
    EXPECT_LE(level(), 81.0);
}

TEST_F(SimulationEndToEndTest, ADongleThatIgnoresTheStopCommandIsToldAgain)
{
    startRig({.startLevel = 76, .chargeLimit = 80});
    ASSERT_TRUE(advanceUntil(60, [&] { return rig->engine() != nullptr; }));
    rig->dongle().faults().ignoredCommands.insert(QStringLiteral("PIO2"));
    ASSERT_TRUE(advanceUntil(
        4 * 3600, [&] { return count("AT+PIO20") > 0; }, 5));
    advance(120);
    EXPECT_TRUE(rig->dongle().outputOn()); // it really ignored it
    EXPECT_NE(rig->engine(), nullptr);

    rig->dongle().faults().ignoredCommands.clear();
    ASSERT_TRUE(advanceUntil(
        1800, [&] { return !rig->dongle().outputOn(); }, 5))
        << "the stop was never repeated";
}

TEST_F(SimulationEndToEndTest, GarbageAndTruncatedRepliesLeaveTheEngineRunning)
{
    startRig({.startLevel = 70, .chargeLimit = 80});
    // From the first reply on, so the answers to the connection-time queries are spoiled too.
    rig->dongle().faults().garbleReplies = 6;
    rig->dongle().faults().truncateReplies = 4;
    ASSERT_TRUE(advanceUntil(60, [&] { return rig->engine() != nullptr; }));
    advance(600);
    EXPECT_NE(rig->engine(), nullptr);
    EXPECT_TRUE(log.contains("Initial queries still unanswered - asking again"));
    ASSERT_TRUE(advanceUntil(
        4 * 3600, [&] { return level() >= 79.5; }, 10));
    ASSERT_TRUE(advanceUntil(600, [&] { return !rig->dongle().outputOn(); })) << "the limit was never enforced";
}

TEST(SimulationOptionsTest, ParsesTheDemoOptionsAndRefusesBadValues)
{
    QString error;
    const auto options = SimulationRunner::parse(
        {"--headless", "--speed", "60", "--for", "6h", "--sim-level", "40", "--sim-limit", "75", "--sim-model", "ffaa"},
        error);
    ASSERT_TRUE(options) << error.toStdString();
    EXPECT_EQ(options->speed, 60);
    EXPECT_EQ(options->duration, 6 * 3600.0);
    EXPECT_EQ(options->rig.startLevel, 40);
    EXPECT_EQ(options->rig.chargeLimit, 75);
    EXPECT_EQ(options->rig.model, "ffaa");

    const QString hugeNumber(400, '9');
    const QStringList bad[] = {{"--speed", "0"}, {"--speed", "fast"}, {"--speed", "max"}, {"--for", "6x"},
        {"--sim-level", "101"}, {"--sim-limit", "10"}, {"--sim-model", "abcd"}, {"--sim-level"}, {"--what"},
        // Not numbers in range, however the number parser reads them (NaN passes every comparison).
        {"--speed", "nan"}, {"--speed", "inf"}, {"--speed", "-inf"}, {"--speed", "1e400"}, {"--speed", "-2"},
        {"--speed", "60x"}, {"--sim-level", "nan"}, {"--sim-level", "inf"}, {"--sim-level", "-inf"},
        {"--sim-level", "-5"}, {"--sim-level", "50%"}, {"--sim-level", hugeNumber}, {"--sim-limit", "nan"},
        {"--sim-limit", "NaN"}, {"--sim-limit", "inf"}, {"--sim-limit", "-inf"}, {"--sim-limit", "1e400"},
        {"--sim-limit", "-5"}, {"--sim-limit", "80abc"}, {"--for", hugeNumber}, {"--for", hugeNumber + "d"},
        {"--for", "nan"}, {"--for", "inf"}, {"--for", "-6h"}};
    for (const auto& args : bad) {
        error.clear();
        EXPECT_FALSE(SimulationRunner::parse(args, error)) << args.join(' ').toStdString();
        EXPECT_FALSE(error.isEmpty());
    }
    EXPECT_EQ(SimulationRunner::parseDuration("90"), 90);
    EXPECT_EQ(SimulationRunner::parseDuration("45m"), 2700);
    EXPECT_EQ(SimulationRunner::parseDuration("2d"), 172800);
}

} // namespace
