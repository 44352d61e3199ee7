// Whatever a fault did to the link and however far the retries backed off, once it is over the
// application is connected to the dongle again, with its decision carried out, within two minutes:
// measured as the simulation's own fault runs measure it, on the whole application in virtual time.
#include "app/simulation_chaos_run.h"
#include "common/charge_path_memory.h"
#include "platform/bluetooth/simulated_peripheral.h"
#include "sim/simulated_chaos.h"
#include "sim/simulated_dongle_field.h"
#include "sim/simulated_host.h"
#include "sim/simulated_sleep_wake.h"
#include "support/app_world.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace voltaro;

namespace {

using Kind = SimulatedChaos::Kind;

class RecoveryAfterFaultsEndToEndTest : public test::AppWorldTest {
protected:
    RecoveryAfterFaultsEndToEndTest() { backends.sleepWake = sleepWake; }
    ~RecoveryAfterFaultsEndToEndTest() override
    {
        if (run)
            run->stop();
    }

    // The windowless application on the demo world, under control, with the fault run measuring.
    void startUnderControl(const SimulationRig::Options& options)
    {
        startApplication(options);
        fileBackgroundWakeUps();
        run = std::make_unique<SimulationChaosRun>(*rig, SimulationChaosRun::Options {0, 1}, sleepWake, nullptr);
        run->start();
        advance(5 * 60);
        ASSERT_LE(run->figures().longestToControl, SimulationChaosRun::kControlGrace) << "no control at the start";
    }

    // Runs on for `seconds` and tells whether control came back in time after every fault.
    ::testing::AssertionResult controlBackInTime(double seconds = 10 * 60)
    {
        advance(seconds);
        const auto& f = run->figures();
        if (f.longestToControl <= SimulationChaosRun::kControlGrace)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << run->summaryLine().toStdString();
    }

    // The cut at the limit holds the output at 5 V, by a hold the engine does not know of; then the
    // laptop is unplugged. Letting go on battery (the engine's at the unplug, or the check's that
    // finds the laptop on battery behind a dongle that passes power) takes the hold off with the
    // timer, whoever set it: an adapter plugged back while the link is down must charge the laptop,
    // not leave it "on power, not charging".
    void letGoOnBatteryWithAFiveVoltHold()
    {
        startUnderControl({.startLevel = 79, .chargeLimit = 80});
        for (int s = 0; s < 3600 && rig->dongle().outputOn(); s += 10)
            advance(10);
        ASSERT_FALSE(rig->dongle().outputOn()) << "no cut at the limit";
        advance(30);
        // Its answer lost: the engine cannot hear of it.
        rig->dongle().faults().loseReplies = 1;
        rig->dongle().write("AT+VOLT5");
        advance(5);
        ASSERT_TRUE(rig->dongle().fiveVoltHold());
        run->chaos().inject(Kind::unplugged, 3 * 3600);
        advance(3600);
        EXPECT_TRUE(log.contains("Letting go of the Voltaro (unplugged): timer cleared, output on")
            || log.contains("took the let-go: output on, no timer"))
            << "nothing let go on battery";
        EXPECT_TRUE(rig->dongle().outputOn());
        EXPECT_FALSE(rig->dongle().fiveVoltHold()) << "let go with a 5 V hold still in the dongle";
    }

    std::shared_ptr<SimulatedSleepWakeMonitor> sleepWake = std::make_shared<SimulatedSleepWakeMonitor>();
    std::unique_ptr<SimulationChaosRun> run;
};

// The engine lets go of a dongle whose host lost power (an unplug, or a cut it cannot tell from one):
// it switches the output on and then clears the dongle's timer as it goes, before the link is cut, so
// that nothing of ours is left to cut the output later.
TEST_F(RecoveryAfterFaultsEndToEndTest, LettingGoLeavesTheDonglePassingPowerWithNoTimer)
{
    startUnderControl({.startLevel = 50, .chargeLimit = 80});
    ASSERT_TRUE(rig->dongle().outputOn());
    ASSERT_EQ(rig->dongle().timerMode(), 1) << "charging without the charge window";
    const qsizetype before = rig->commandsReceived().size();
    run->chaos().inject(Kind::unplugged, 3 * 60);
    for (int s = 0; s < 60 && !log.contains("Letting go of the Voltaro"); ++s)
        advance(1);
    ASSERT_TRUE(log.contains("Letting go of the Voltaro"));
    advance(2);
    EXPECT_FALSE(rig->dongle().isConnected());
    const QStringList timerAndOutput
        = rig->commandsReceived().mid(before).filter(QRegularExpression(QStringLiteral(R"(^AT\+(PIO2|PWMT|TMO))")));
    EXPECT_EQ(timerAndOutput.mid(timerAndOutput.size() - 2),
        (QStringList {QStringLiteral("AT+PIO21"), QStringLiteral("AT+PWMT0")}))
        << timerAndOutput.join(u' ').toStdString();
    EXPECT_EQ(rig->dongle().timerMode(), 0);
    EXPECT_TRUE(rig->dongle().outputOn());
    advance(3 * 60);
    EXPECT_TRUE(controlBackInTime());
}

// The link goes for under a minute as the battery nears the limit, with other dongles in range (their
// last failed tests long past): the dongle's charge window ends the charge by itself while the
// application looks for it, and another dongle tested meanwhile sees this computer's power go by
// that window, not by its own output. Control is back within two minutes all the same.
struct ShortLoss {
    double atLevel;
    double seconds;
};

class ShortLossAsTheChargeWindowEndsTest : public RecoveryAfterFaultsEndToEndTest,
                                           public ::testing::WithParamInterface<ShortLoss> { };

TEST_P(ShortLossAsTheChargeWindowEndsTest, WithNeighboursInRangeControlIsBackInTime)
{
    const ShortLoss loss = GetParam();
    startUnderControl({.startLevel = 40, .chargeLimit = 80, .dongles = 3});
    for (int s = 0; s < 3600 && rig->host().exactLevel() < loss.atLevel; ++s)
        advance(1);
    ASSERT_TRUE(rig->dongle().outputOn());
    ASSERT_EQ(rig->dongle().timerMode(), 1) << "charging without the charge window";
    run->chaos().inject(Kind::linkDrop, loss.seconds);
    advance(loss.seconds);
    EXPECT_TRUE(controlBackInTime());
    EXPECT_LE(rig->host().exactLevel(), 81.0);
}

INSTANTIATE_TEST_SUITE_P(
    Losses, ShortLossAsTheChargeWindowEndsTest, ::testing::Values(ShortLoss {79.4, 41}, ShortLoss {79.6, 50}));

// Faults of the link and of the laptop, long enough for every retry ladder to back off, each while
// the laptop charges and while the engine holds its cut at the limit.
struct LongFault {
    Kind kind;
    double seconds;
    double startLevel;
};

class RecoveryAfterLongFaultTest : public RecoveryAfterFaultsEndToEndTest,
                                   public ::testing::WithParamInterface<LongFault> { };

TEST_P(RecoveryAfterLongFaultTest, ControlIsBackWithinTwoMinutesOfTheFaultsEnd)
{
    const LongFault fault = GetParam();
    startUnderControl({.startLevel = fault.startLevel, .chargeLimit = 80, .dongles = 2});
    run->chaos().inject(fault.kind, fault.seconds);
    advance(fault.seconds);
    ASSERT_FALSE(run->chaos().anyActive());
    EXPECT_TRUE(controlBackInTime());
}

INSTANTIATE_TEST_SUITE_P(Faults, RecoveryAfterLongFaultTest,
    ::testing::Values(LongFault {Kind::refusedConnection, 2 * 3600, 50},
        LongFault {Kind::refusedConnection, 2 * 3600, 81}, LongFault {Kind::linkDrop, 20 * 60, 50},
        LongFault {Kind::linkDrop, 20 * 60, 81}, LongFault {Kind::sleep, 3600, 50}, LongFault {Kind::sleep, 3600, 81},
        LongFault {Kind::unplugged, 3600, 50}, LongFault {Kind::unplugged, 3600, 81},
        LongFault {Kind::factoryReset, 3, 50}, LongFault {Kind::factoryReset, 3, 81}),
    [](const auto& info) {
        return SimulatedChaos::name(info.param.kind).replace(QLatin1Char('-'), QLatin1Char('_')).toStdString()
            + (info.param.startLevel > 80 ? "_atTheLimit" : "_charging");
    });

// A cut whose check a fault cut short (the link lost before the host's power could confirm it)
// holds without being remembered. The computer then sleeps above the limit, the sleep's charge plan
// switches the output off for hours and the link is lost in the sleep: after the wake the laptop
// sees no power from the dongle, so only the off-window itself can tell that the cut is ours.
TEST_F(RecoveryAfterFaultsEndToEndTest, AnOffWindowSetForTheSleepBringsControlBackAfterTheWake)
{
    startUnderControl({.startLevel = 90, .chargeLimit = 80});
    ASSERT_FALSE(rig->dongle().outputOn());
    ChargePathMemory::clear(QStringLiteral("the check of the cut was cut short"));
    run->chaos().inject(Kind::sleep, 3600);
    advance(3600);
    ASSERT_FALSE(run->chaos().anyActive());
    EXPECT_TRUE(controlBackInTime());
}

// What keeps reconnecting after faults leaves a neighbour's dongle alone: one that failed its power
// test is not switched over and over while this laptop's own dongle stays away.
TEST_F(RecoveryAfterFaultsEndToEndTest, ANeighboursDongleIsNotTestedOverAndOver)
{
    startUnderControl({.startLevel = 30, .chargeLimit = 90, .dongles = 2});
    const QUuid neighbour = rig->dongleIdentifiers().at(1);
    ASSERT_NE(neighbour, rig->dongleIdentifier());
    // This laptop's dongle goes out of range while charging; the plan left for an awake laptop
    // keeps passing power, so the laptop is never left without it.
    run->chaos().inject(Kind::linkDrop, 4 * 3600);
    const auto before = log.lines().size();
    advance(60 * 60);
    EXPECT_TRUE(rig->dongle().outputOn());
    const QString tested
        = QStringLiteral("Testing device: ") + rig->field().peripheral(neighbour)->name().value_or(QString());
    int tests = 0;
    const auto lines = log.lines();
    for (auto i = before; i < lines.size(); ++i)
        tests += lines[i].text.contains(tested) ? 1 : 0;
    EXPECT_LE(tests, 3) << "tested " << tests << " times in an hour";
}

// Unplugged, the laptop's own dongle passes power that never reaches it: it is let go of as at an
// unplug (passing power, no timer of ours left to cut it) instead of being tested again every
// minute, which connects over Bluetooth 60 times an hour on battery and prints a link coming and
// going with every test. The terminal is told once at most (the engine's own let-go at the unplug
// leaves nothing to test again), and control is back in time with the adapter.
TEST_F(RecoveryAfterFaultsEndToEndTest, UnpluggedTheOwnDongleIsLetGoOfAndThatIsSaidOnce)
{
    startUnderControl({.startLevel = 50, .chargeLimit = 80});
    const QString own = QStringLiteral("Testing device: ")
        + rig->field().peripheral(rig->dongleIdentifier())->name().value_or(QString());
    const auto linesBefore = log.lines().size();
    const auto noticesBefore = log.journal().size();
    run->chaos().inject(Kind::unplugged, 3 * 3600);
    advance(3 * 3600);
    int tests = 0, saidOnBattery = 0, linkNews = 0;
    const auto lines = log.lines();
    for (auto i = linesBefore; i < lines.size(); ++i)
        tests += lines[i].text.contains(own) ? 1 : 0;
    const auto notices = log.journal();
    for (auto i = noticesBefore; i < notices.size(); ++i) {
        saidOnBattery += notices[i].text.contains(QStringLiteral("On battery: ")) ? 1 : 0;
        linkNews += notices[i].text.contains(QStringLiteral("Connected to "))
                || notices[i].text.contains(QStringLiteral("Disconnected from "))
            ? 1
            : 0;
    }
    EXPECT_LE(tests, 3) << "tested " << tests << " times in three hours";
    EXPECT_TRUE(rig->dongle().outputOn());
    EXPECT_EQ(rig->dongle().timerMode(), 0);
    EXPECT_LE(saidOnBattery, 1);
    EXPECT_LE(linkNews, 4) << "link notices in three hours";
    ASSERT_FALSE(run->chaos().anyActive());
    EXPECT_TRUE(controlBackInTime());
}

TEST_F(RecoveryAfterFaultsEndToEndTest, LettingGoOnBatteryTakesAnyFiveVoltHoldOff)
{
    letGoOnBatteryWithAFiveVoltHold();
}

} // namespace
