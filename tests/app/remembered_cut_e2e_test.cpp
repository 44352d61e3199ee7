// A dongle that holds the laptop's power off at the limit and then goes out of range for longer
// than the quiet reconnection waits: the engine hands off. A dongle that runs the off-timer the
// engine gives it switches the output back on by itself; one that does not leaves the connection
// service waiting for a plug-in that cannot come while the output is off. The windowless
// application's refresh wake-up knows the cut as its own and takes the hold back once the dongle is
// in range again.
#include "common/charge_path_memory.h"
#include "sim/simulated_chaos.h"
#include "sim/simulated_dongle_field.h"
#include "sim/simulated_host.h"
#include "support/app_world.h"

#include <algorithm>
#include <gtest/gtest.h>

using namespace voltaro;

namespace {

class RememberedCutEndToEndTest : public test::AppWorldTest {
protected:
    // A decision on a new level holds the engine for a moment: let it run while the world is up.
    ~RememberedCutEndToEndTest() override { advance(1); }

    bool cutRemembered() const { return ChargePathMemory::wasCutByUs(MainEngineService::shared().knownDeviceUUIDs()); }

    // The demo dongle powering a laptop above its limit, and the engine's confirmed cut. Without
    // `runsTimers` the dongle ignores the timer commands, as one without the off-timer would.
    void holdAboveTheLimit(double level, bool runsTimers = true)
    {
        startWorld({.startLevel = level, .chargeLimit = 80});
        if (!runsTimers)
            rig->dongle().faults().ignoredCommands = {QStringLiteral("PWMT")};
        launch();
        ASSERT_TRUE(advanceUntil(180, [&] { return controlling() && !rig->dongle().outputOn() && cutRemembered(); }))
            << "the engine never confirmed its cut";
        ASSERT_FALSE(rig->dongle().outputOn());
        chaos = std::make_unique<SimulatedChaos>(rig->field(), rig->dongleIdentifier(), 0, 1);
    }

    // Starts the world with the laptop charging at `level` and the connection service looking for
    // its dongle; a chaos source is there to take the dongle away.
    void startCharging(double level, bool outputCommandEndsTimer = false)
    {
        startApplication({.startLevel = level, .chargeLimit = 80, .outputCommandEndsTimer = outputCommandEndsTimer});
        chaos = std::make_unique<SimulatedChaos>(rig->field(), rig->dongleIdentifier(), 0, 1);
    }

    // Takes the dongle out of range for `away` seconds the moment it has taken `command` (an
    // "AT+PIO20" by default), before anything queued behind it can reach it; false when none came
    // within `limit` seconds.
    bool dropTheLinkWithTheNextCut(
        double limit, QLatin1String command = QLatin1String("AT+PIO20"), double away = 30 * 60)
    {
        const bool cut = advanceUntil(
            limit, [&] { return rig->dongle().lastCommand() == command; }, 0.05);
        if (cut)
            chaos->inject(SimulatedChaos::Kind::linkDrop, away);
        return cut;
    }

    bool hostCharges()
    {
        rig->host().update();
        return rig->dongle().outputOn() && rig->host().reading().batteryWatts > 0;
    }
    // The host runs from the adapter again (at the 5 V a test left held it may not charge).
    bool hostOnTheAdapter()
    {
        rig->host().update();
        return rig->dongle().outputOn() && rig->host().reading().batteryWatts >= 0;
    }

    std::unique_ptr<SimulatedChaos> chaos;
};

TEST_F(RememberedCutEndToEndTest, TheRefreshWakeUpTakesBackAHoldThatNoEngineSupervises)
{
    holdAboveTheLimit(81, false);
    wakeUps = std::make_unique<AppDelegate>();
    wakeUps->registerBackgroundTasks();
    wakeUps->submitBackgroundRefreshTask();

    chaos->inject(SimulatedChaos::Kind::linkDrop, 10 * 60);
    advance(10 * 60);
    ASSERT_FALSE(chaos->anyActive());
    EXPECT_EQ(rig->engine(), nullptr) << "the engine handed off while the dongle was away";
    EXPECT_TRUE(cutRemembered());

    EXPECT_TRUE(advanceUntil(5 * 60, [&] { return controlling(); }))
        << "no control 5 minutes after the dongle came back";
    EXPECT_TRUE(log.contains("resuming supervision of the hold"));
}

// The adapter pulled while the engine charges with its window in the dongle: the engine lets go
// with the timer cleared and the output on, and nothing believes that a cut or a plan of ours holds
// the power off. The refresh wake-ups of the minutes after start no connection round for it.
TEST_F(RememberedCutEndToEndTest, AfterARealUnplugNothingBelievesACutOfOursIsHeld)
{
    startCharging(60);
    fileBackgroundWakeUps();
    ASSERT_TRUE(advanceUntil(180, [&] { return controlling() && rig->engine()->initialQueriesComplete; }));
    advance(60);
    const QSet<QUuid> known = MainEngineService::shared().knownDeviceUUIDs();
    ASSERT_TRUE(ChargePathMemory::mayHoldTheOutputOff(known)) << "no plan of ours in the dongle to begin with";

    chaos->inject(SimulatedChaos::Kind::unplugged, 3600);
    ASSERT_TRUE(advanceUntil(120, [&] { return log.contains("Letting go of the Voltaro (unplugged)"); }))
        << "the unplug was never confirmed";
    advance(10 * 60);
    EXPECT_TRUE(rig->dongle().outputOn());
    EXPECT_EQ(rig->dongle().timerMode(), 0);
    EXPECT_FALSE(ChargePathMemory::mayHoldTheOutputOff(known));
    EXPECT_FALSE(log.contains("resuming supervision of the hold"));
}

// A dongle reset to factory settings restarts with its output on; the engine that reconnects cuts
// it again, and the host losing power right after that cut is the engine's own doing, not an
// unplug: the engine stays and the cut stays remembered.
TEST_F(RememberedCutEndToEndTest, TheCutAfterAFactoryResetIsNotTakenForAnUnplug)
{
    holdAboveTheLimit(91);
    chaos->inject(SimulatedChaos::Kind::factoryReset, 3);
    advance(3 * 60);
    EXPECT_FALSE(log.contains("CONFIRMED physical unplug"));
    EXPECT_TRUE(controlling());
    EXPECT_FALSE(rig->dongle().outputOn());
    EXPECT_TRUE(cutRemembered());
}

// Below the allowed drop the engine switches the output on, but the dongle ignores its switch
// commands for a while: the laptop stays on battery with the adapter plugged and the dongle
// answering. That is the engine's own start not taken, not an unplug: the engine stays and
// switches the output on once the dongle obeys again. (This dongle runs no off-timer, which would
// switch the output on by itself.)
TEST_F(RememberedCutEndToEndTest, AStartTheDongleIgnoresIsNotTakenForAnUnplug)
{
    holdAboveTheLimit(81, false);
    auto& ignored = rig->dongle().faults().ignoredCommands;
    ignored = {QStringLiteral("PIO2"), QStringLiteral("PDMO"), QStringLiteral("FET2"), QStringLiteral("PWMT")};
    rig->host().setLevel(70);
    advance(15 * 60);
    ASSERT_TRUE(controlling()) << "the engine let go of the dongle it could not switch on";
    ASSERT_FALSE(rig->dongle().outputOn());

    ignored.clear();
    EXPECT_TRUE(advanceUntil(5 * 60, [&] {
        return rig->dongle().outputOn() && rig->host().reading().batteryWatts > 0;
    })) << "the output is still off 5 minutes after the dongle obeys again";
}

// The same start not taken on a dongle that runs the off-timer of the engine's cut: the timer
// switches the output on by itself within its window, so the laptop charges even while the switch
// commands go unheard, and the engine keeps control and holds the limit.
TEST_F(RememberedCutEndToEndTest, TheCutsOffTimerSwitchesOnWhatTheDongleWouldNotSwitchOn)
{
    holdAboveTheLimit(81);
    auto& ignored = rig->dongle().faults().ignoredCommands;
    ignored = {QStringLiteral("PIO2"), QStringLiteral("PDMO"), QStringLiteral("FET2")};
    rig->host().setLevel(70);
    EXPECT_TRUE(advanceUntil(3 * 60, [&] {
        return rig->dongle().outputOn() && rig->host().reading().batteryWatts > 0;
    })) << "the dongle's timer did not switch the output on";
    advance(15 * 60);
    EXPECT_TRUE(controlling());
    EXPECT_FALSE(log.contains("CONFIRMED physical unplug"));

    ignored.clear();
    double highest = 0;
    for (int s = 0; s < 30 * 60; s += 10) {
        advance(10);
        highest = std::max(highest, rig->host().exactLevel());
    }
    EXPECT_TRUE(controlling());
    EXPECT_LE(highest, 81.0) << "the limit was not held once the dongle obeyed again";
}

// The engine's cut at the limit, with the link gone the moment the dongle takes it: the dongle
// already runs the off-then-on plan armed ahead of the cut and switches the output on by itself at
// the resume level while it is still out of range.
TEST_F(RememberedCutEndToEndTest, ACutWhoseLinkGoesWithItEndsOnItsOwn)
{
    startCharging(78);
    ASSERT_TRUE(advanceUntil(180, [&] { return controlling() && rig->engine()->initialQueriesComplete; }));
    ASSERT_TRUE(dropTheLinkWithTheNextCut(30 * 60)) << "the engine never cut at the limit";
    ASSERT_FALSE(rig->dongle().outputOn());
    EXPECT_TRUE(advanceUntil(40 * 60, [&] { return hostCharges(); }))
        << "the cut outlived its link with nothing to end it";
    EXPECT_FALSE(rig->dongle().isConnected()) << "the dongle came back before the check meant anything";
}

// The verification's test cut, taken whole, with the link gone before the test switches the output
// on again: the dongle ends the cut by itself (the test's 5 V hold stays until the dongle is back). A verification that
// ends well leaves none of the test's timer running: the engine that takes charge has its own.
TEST_F(RememberedCutEndToEndTest, TheVerificationsTestCutEndsOnItsOwnWhenTheLinkGoes)
{
    startCharging(50);
    ASSERT_TRUE(dropTheLinkWithTheNextCut(120, QLatin1String("AT+PWMT2"))) << "the verification never cut the output";
    ASSERT_EQ(rig->engine(), nullptr) << "the cut was the verification's";
    ASSERT_FALSE(rig->dongle().outputOn());
    EXPECT_TRUE(advanceUntil(90, [&] { return hostOnTheAdapter(); }))
        << "the test cut outlived its link with nothing to end it";
    EXPECT_FALSE(rig->dongle().isConnected());

    chaos->stop();
    ASSERT_TRUE(advanceUntil(5 * 60, [&] { return controlling() && rig->engine()->initialQueriesComplete; }));
    EXPECT_NE(rig->dongle().timerMode(), 2) << "a verified dongle keeps the test cut's timer running";
    EXPECT_TRUE(hostCharges());
}

// The verification's test cut with the link gone in it, on a dongle that keeps a running timer on
// an output command and on one that ends it, away for 2 or 16 minutes. Gone once the whole cut was
// taken, the dongle's off-timer gives the power back while it is still away; gone at the output-off
// (the timer not yet armed), Voltaro gives it back once it reaches the dongle again. Either way no
// power is never taken for a battery while the dongle may hold it off.
struct TestCutLinkLoss {
    bool outputCommandEndsTimer;
    bool wholeCutTaken;
    double awaySeconds;
};

void PrintTo(const TestCutLinkLoss& c, std::ostream* os)
{
    *os << (c.outputCommandEndsTimer ? "output command ends timer" : "timer runs on")
        << (c.wholeCutTaken ? ", gone after the whole cut" : ", gone at the output-off") << ", away " << c.awaySeconds
        << " s";
}

class TestCutLinkLossEndToEndTest : public RememberedCutEndToEndTest,
                                    public ::testing::WithParamInterface<TestCutLinkLoss> {
protected:
    // The dongle has taken the test cut's output-off and the arming of its off-timer.
    bool tookTheWholeCut() const
    {
        const QStringList taken = rig->field().commands(rig->dongleIdentifier());
        const qsizetype cut = taken.lastIndexOf(QStringLiteral("AT+TMOF60"));
        return cut >= 0 && taken.indexOf(QStringLiteral("AT+PIO20"), cut) > cut
            && taken.indexOf(QStringLiteral("AT+PWMT2"), cut) > cut;
    }
};

TEST_P(TestCutLinkLossEndToEndTest, ThePowerComesBackAndVoltaroReconnects)
{
    const TestCutLinkLoss c = GetParam();
    startCharging(50, c.outputCommandEndsTimer);
    fileBackgroundWakeUps();
    const bool cut = c.wholeCutTaken
        ? advanceUntil(
            120, [&] { return tookTheWholeCut(); }, 0.05)
        : advanceUntil(
            120, [&] { return rig->dongle().lastCommand() == QLatin1String("AT+PIO20"); }, 0.05);
    ASSERT_TRUE(cut) << "the verification never cut the output";
    chaos->inject(SimulatedChaos::Kind::linkDrop, c.awaySeconds);
    ASSERT_EQ(rig->engine(), nullptr) << "the cut was the verification's";
    ASSERT_FALSE(rig->dongle().outputOn());

    if (c.wholeCutTaken) {
        // At the test's 5 V hold, which stays until the dongle is back.
        EXPECT_TRUE(advanceUntil(90, [&] { return hostOnTheAdapter(); })) << "the test cut's timer did not hold";
        EXPECT_FALSE(rig->dongle().isConnected()) << "the dongle came back before the check meant anything";
    }
    EXPECT_TRUE(advanceUntil(c.awaySeconds + 5 * 60, [&] { return hostOnTheAdapter(); }))
        << "the output stayed off " << (c.awaySeconds + 5 * 60) / 60 << " min after the cut";
    ASSERT_TRUE(advanceUntil(c.awaySeconds, [&] { return !chaos->anyActive(); }));
    EXPECT_TRUE(advanceUntil(5 * 60, [&] { return controlling(); }))
        << "no control 5 minutes after the dongle came back";
    EXPECT_TRUE(hostCharges());
    EXPECT_FALSE(log.contains("waiting for external power"));
}

INSTANTIATE_TEST_SUITE_P(Dongles, TestCutLinkLossEndToEndTest,
    ::testing::Values(TestCutLinkLoss {false, true, 120}, TestCutLinkLoss {true, true, 120},
        TestCutLinkLoss {false, false, 120}, TestCutLinkLoss {true, false, 120}, TestCutLinkLoss {false, true, 16 * 60},
        TestCutLinkLoss {true, true, 16 * 60}, TestCutLinkLoss {false, false, 16 * 60},
        TestCutLinkLoss {true, false, 16 * 60}),
    [](const auto& info) {
        return std::string(info.param.outputCommandEndsTimer ? "endsTimer" : "timerRunsOn")
            + (info.param.wholeCutTaken ? "_goneAfterTheCut_" : "_goneAtTheOutputOff_")
            + std::to_string(static_cast<int>(info.param.awaySeconds / 60)) + "min";
    });

} // namespace
