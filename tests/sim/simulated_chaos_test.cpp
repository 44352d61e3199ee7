/*
 * Runs the fault generator against one simulated dongle with a host attached, all on virtual time.
 * Faults come either from a seeded run, whose start and end callbacks are written down as text and
 * compared, or from inject, which starts one chosen fault for a given number of seconds. The tests
 * then look at the dongle's fault switches, the host and the sleep monitor to see that a fault
 * acts while it runs and leaves nothing behind.
 */
#include "sim/simulated_chaos.h"

#include "platform/bluetooth/simulated_ble_world.h"
#include "platform/runtime/clock.h"
#include "sim/simulated_dongle.h"
#include "sim/simulated_dongle_field.h"
#include "sim/simulated_host.h"
#include "sim/simulated_sleep_wake.h"
#include "support/virtual_time.h"

#include <QStringList>
#include <functional>
#include <gtest/gtest.h>

using namespace voltaro;

namespace {

const QUuid kDongle {QStringLiteral("{6e400001-b5a3-f393-e0a9-0000c0ffee02}")};

// Public members: the table of cases below reaches into the fixture.
class SimulatedChaosTest : public test::VirtualTimeTest {
public:
    SimulatedChaosTest()
    {
        world = SimulatedBleWorld::install();
        field = std::make_unique<SimulatedDongleField>(*world);
        field->add(kDongle, -60);
        SimulatedHost::Config config;
        config.loadWatts = 8;
        host = field->attachHost(kDongle, config);
    }
    // The field was built on a reference to the world, so it goes first.
    ~SimulatedChaosTest() override
    {
        field.reset();
        world.reset();
    }

    // The rate is in faults an hour. The generator does nothing by itself until start or inject is
    // called.
    std::unique_ptr<SimulatedChaos> chaos(std::uint64_t seed, double rate = 4)
    {
        return std::make_unique<SimulatedChaos>(*field, kDongle, rate, seed, sleepWake);
    }

    // What a run of `hours` brings: every start and end line with its time.
    QStringList run(std::uint64_t seed, double hours)
    {
        auto c = chaos(seed);
        QStringList lines;
        // The callbacks stamp absolute uptime; the times are made relative once the run is over.
        c->onStart = [&](SimulatedChaos::Kind kind, const QString& detail) {
            lines << QStringLiteral("%1 start %2 %3")
                         .arg(Clock::uptime(), 0, 'f', 3)
                         .arg(SimulatedChaos::name(kind), detail);
        };
        c->onEnd = [&](SimulatedChaos::Kind kind) {
            lines << QStringLiteral("%1 end %2").arg(Clock::uptime(), 0, 'f', 3).arg(SimulatedChaos::name(kind));
        };
        const double start = Clock::uptime();
        c->start();
        advance(hours * 3600);
        // Stopping ends the faults still running and reports them through onEnd, so it has to come
        // before the lines are returned, or some starts would lack their end.
        c->stop();
        // Two runs in one test begin 48 hours apart on the same clock, so raw stamps could never
        // match. A line stamped 172803.500 in a run that began at 172800 becomes 3.500; the rest
        // of the line is kept, spaces in the detail included.
        for (QString& line : lines) // times relative to the run's start
            line = QString::number(line.section(QLatin1Char(' '), 0, 0).toDouble() - start, 'f', 3) + QLatin1Char(' ')
                + line.section(QLatin1Char(' '), 1);
        return lines;
    }

    SimulatedDongle& dongle() { return *field->dongle(kDongle); }

    std::shared_ptr<SimulatedBleWorld> world;
    std::unique_ptr<SimulatedDongleField> field;
    // Plain pointer handed out by the field; nothing here deletes it.
    SimulatedHost* host = nullptr;
    std::shared_ptr<SimulatedSleepWakeMonitor> sleepWake = std::make_shared<SimulatedSleepWakeMonitor>();
};

TEST_F(SimulatedChaosTest, ASeedGivesTheSameFaultsEveryTime)
{
    const QStringList first = run(7, 48);
    const QStringList again = run(7, 48);
    const QStringList other = run(8, 48);
    // 48 hours at 4 faults an hour give about 192 faults and 384 lines, so 100 leaves wide room
    // for chance.
    EXPECT_GT(first.size(), 100); // about 4 faults an hour, each with a start and an end
    EXPECT_EQ(first, again);
    EXPECT_NE(first, other);
    // Every fault that starts ends, the last ones when the run stops.
    EXPECT_EQ(first.filter(QStringLiteral(" start ")).size(), first.filter(QStringLiteral(" end ")).size());
}

TEST_F(SimulatedChaosTest, EachFaultActsWhileItRunsAndIsUndoneWhenItEnds)
{
    using K = SimulatedChaos::Kind;
    const struct {
        K kind;
        // Asked twice for each case: it must hold during the fault and no longer hold afterwards.
        std::function<bool(SimulatedChaosTest&)> acting;
    } cases[] = {
        {K::refusedConnection, [](auto& t) { return t.dongle().faults().refuseConnection; }},
        {K::lostReplies, [](auto& t) { return t.dongle().faults().loseReplies > 0; }},
        {K::garbledReplies, [](auto& t) { return t.dongle().faults().garbleReplies > 0; }},
        {K::truncatedReplies, [](auto& t) { return t.dongle().faults().truncateReplies > 0; }},
        {K::delayedReplies, [](auto& t) { return t.dongle().faults().replyDelay >= 1; }},
        {K::ignoredCommands,
            [](auto& t) { return t.dongle().faults().ignoredCommands.contains(QStringLiteral("PIO2")); }},
        {K::unplugged, [](auto& t) { return !t.host->adapterPlugged(); }},
        {K::sleep, [](auto& t) { return t.sleepWake->isAsleep() && t.host->config().loadWatts < 1; }},
        {K::loadChange, [](auto& t) { return t.host->config().loadWatts != 8; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(SimulatedChaos::name(c.kind).toStdString());
        // Never started, so the injected fault is the only one at work and the seed does not
        // matter.
        auto faults = chaos(1);
        QStringList ended;
        faults->onEnd = [&](K kind) { ended << SimulatedChaos::name(kind); };
        faults->inject(c.kind, 600);
        advance(30);
        EXPECT_TRUE(faults->isActive(c.kind));
        EXPECT_TRUE(c.acting(*this));
        // 630 of the fault's 600 seconds have then passed, so it must have ended by itself.
        advance(600);
        EXPECT_FALSE(faults->anyActive());
        EXPECT_EQ(ended, QStringList {SimulatedChaos::name(c.kind)});
        EXPECT_FALSE(c.acting(*this));
    }
    // After the whole table the shared dongle and host are as the constructor set them up, with
    // the load back at 8 W.
    EXPECT_FALSE(dongle().faults().refuseConnection);
    EXPECT_TRUE(host->adapterPlugged());
    EXPECT_DOUBLE_EQ(host->config().loadWatts, 8);
}

TEST_F(SimulatedChaosTest, StoppingEndsWhatIsRunning)
{
    auto faults = chaos(1);
    faults->inject(SimulatedChaos::Kind::unplugged, 3600);
    faults->inject(SimulatedChaos::Kind::sleep, 3600);
    faults->inject(SimulatedChaos::Kind::ignoredCommands, 3600);
    advance(60);
    // Only 60 of the 3600 seconds have passed, so it is the stop that ends the three overlapping
    // faults. Sleep also lowers the host's load, which is why the load is checked below.
    faults->stop();
    EXPECT_FALSE(faults->anyActive());
    EXPECT_TRUE(host->adapterPlugged());
    EXPECT_FALSE(sleepWake->isAsleep());
    EXPECT_TRUE(dongle().faults().ignoredCommands.isEmpty());
    EXPECT_DOUBLE_EQ(host->config().loadWatts, 8);
}

TEST_F(SimulatedChaosTest, AFactoryResetSwitchesTheOutputBackOn)
{
    // The dongle takes commands only over a link, and the output has to be off first for the reset
    // to show an effect.
    ASSERT_TRUE(dongle().connect());
    dongle().write("AT+PIO20");
    runPending();
    ASSERT_FALSE(dongle().outputOn());
    auto faults = chaos(1);
    faults->inject(SimulatedChaos::Kind::factoryReset, 3);
    // Two seconds longer than the fault lasts. Unlike the faults in the table, the reset leaves
    // its result in place: the output stays on.
    advance(5);
    EXPECT_TRUE(dongle().outputOn());
    EXPECT_FALSE(faults->anyActive());
}

} // namespace
