// A dongle that holds the laptop's power off at the limit and then goes out of range for longer
// than the quiet reconnection waits: the engine hands off. A dongle that runs the off-timer the
// engine gives it switches the output back on by itself; one that does not leaves the connection
// service waiting for a plug-in that cannot come while the output is off. The windowless
// application's refresh wake-up knows the cut as its own and takes the hold back once the dongle is
// in range again.
#include "automation/voltaro_mcp_bridge.h"
#include "common/charge_path_memory.h"
#include "sim/simulated_chaos.h"
#include "sim/simulated_dongle_field.h"
#include "sim/simulated_host.h"
#include "support/app_world.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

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

    // Takes the dongle out of range for `away` seconds the moment it has taken the next `command` (a
    // cut's arming, "AT+PWMT2", by default), before anything queued behind it can reach it; false
    // when none came within `limit` seconds.
    bool dropTheLinkWithTheNextCut(
        double limit, QLatin1String command = QLatin1String("AT+PWMT2"), double away = 30 * 60)
    {
        const qsizetype from = rig->commandsReceived().size();
        const bool cut = advanceUntil(
            limit, [&] { return rig->commandsReceived().indexOf(command, from) >= 0; }, 0.05);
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

// The engine's cut at the limit, with the link gone the moment the dongle takes it: the cut is the
// off-then-on plan's arming, and the dongle switches the output on by itself at the resume level
// while it is still out of range.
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
// taken (its arming and what follows it), or at the arming of its off-timer, the dongle's off-timer
// gives the power back while it is still away. Either way no power is never taken for a battery
// while the dongle may hold it off.
struct TestCutLinkLoss {
    bool outputCommandEndsTimer;
    bool wholeCutTaken;
    double awaySeconds;
};

void PrintTo(const TestCutLinkLoss& c, std::ostream* os)
{
    *os << (c.outputCommandEndsTimer ? "output command ends timer" : "timer runs on")
        << (c.wholeCutTaken ? ", gone after the whole cut" : ", gone at the arming") << ", away " << c.awaySeconds
        << " s";
}

class TestCutLinkLossEndToEndTest : public RememberedCutEndToEndTest,
                                    public ::testing::WithParamInterface<TestCutLinkLoss> {
protected:
    // The dongle has taken the test cut's arming and the command the check writes next.
    bool tookTheWholeCut() const
    {
        const QStringList taken = rig->field().commands(rig->dongleIdentifier());
        const qsizetype cut = taken.lastIndexOf(QStringLiteral("AT+TMOF60"));
        const qsizetype arming = cut >= 0 ? taken.indexOf(QStringLiteral("AT+PWMT2"), cut) : -1;
        return arming > cut && taken.size() > arming + 1;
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
            120, [&] { return rig->dongle().lastCommand() == QLatin1String("AT+PWMT2"); }, 0.05);
    ASSERT_TRUE(cut) << "the verification never cut the output";
    chaos->inject(SimulatedChaos::Kind::linkDrop, c.awaySeconds);
    ASSERT_EQ(rig->engine(), nullptr) << "the cut was the verification's";
    ASSERT_FALSE(rig->dongle().outputOn());

    if (c.wholeCutTaken) {
        // At the test's 5 V hold, which stays until the dongle is back.
        EXPECT_TRUE(advanceUntil(90, [&] { return hostOnTheAdapter(); }))
            << "the test cut's timer did not hold: " << rig->commandsReceived().join(u' ').toStdString();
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
            + (info.param.wholeCutTaken ? "_goneAfterTheCut_" : "_goneAtTheArming_")
            + std::to_string(static_cast<int>(info.param.awaySeconds / 60)) + "min";
    });

// Every cut of ours, with the link lost at every 0.2 s from the moment the dongle took the cut's first
// command to 3 s after (right after whatever was written up to then), on a dongle that keeps a running
// timer on an output command and on one that ends it: the engine's cut at a lowered limit (with the
// check after the pause that may ask for a 5 V hold), a stop (`voltaro ctl stop`), the connection
// check's test cut, and the USB-PD ramp's renegotiation cut. The dongle then stays away 8 hours with the laptop awake
// at 10 W: it was left passing power or off under a timer that gives the power back, at its USB-PD level, so the laptop
// never runs low on its charger and ends at its limit or above.
enum class Cut { engine, stop, check, ramp };

struct CutLinkLoss {
    Cut cut;
    bool outputCommandEndsTimer;
    double lostAfter; // seconds after the dongle took the cut's first command
};

void PrintTo(const CutLinkLoss& c, std::ostream* os)
{
    *os << (c.cut == Cut::engine  ? "engine's cut"
            : c.cut == Cut::stop  ? "stop's cut"
            : c.cut == Cut::check ? "check's test cut"
                                  : "ramp's cut")
        << ", " << (c.outputCommandEndsTimer ? "output command ends timer" : "timer runs on") << ", lost after "
        << c.lostAfter << " s";
}

class CutLinkLossEndToEndTest : public RememberedCutEndToEndTest, public ::testing::WithParamInterface<CutLinkLoss> {
protected:
    void setLimit(int limit) { ASSERT_TRUE(VoltaroMCPBridge::shared().setTargetChargePercentage(limit).ok()); }

    // Waits until the dongle took the first command of the cut (its off-timer's seconds) after the
    // `from`th command it took.
    bool tookTheCutsFirstCommand(qsizetype from, QLatin1String first)
    {
        return advanceUntil(
            240,
            [&] {
                const QStringList taken = rig->commandsReceived();
                for (qsizetype i = from; i < taken.size(); ++i)
                    if (taken[i].startsWith(first))
                        return true;
                return false;
            },
            0.01);
    }

    // The output, timer and hold commands the dongle took since `from`, for a failure's message.
    std::string cutCommands(qsizetype from)
    {
        QStringList out;
        for (const QString& command : rig->commandsReceived().mid(from))
            if (command.startsWith(QLatin1String("AT+TM")) || command.startsWith(QLatin1String("AT+PWMT"))
                || command.startsWith(QLatin1String("AT+VOLT")) || command.startsWith(QLatin1String("AT+PIO2")))
                out << command;
        return out.join(QLatin1Char(' ')).toStdString();
    }
};

TEST_P(CutLinkLossEndToEndTest, TheDongleGivesThePowerBackAtItsUsbPdLevel)
{
    const CutLinkLoss c = GetParam();
    startApplication(
        {.startLevel = 70, .chargeLimit = 90, .loadWatts = 10, .outputCommandEndsTimer = c.outputCommandEndsTimer});
    chaos = std::make_unique<SimulatedChaos>(rig->field(), rig->dongleIdentifier(), 0, 1);
    qsizetype from = 0;
    int limit = 90;
    switch (c.cut) {
    case Cut::check:
        ASSERT_TRUE(tookTheCutsFirstCommand(0, QLatin1String("AT+TMOF60"))) << "the check never cut the output";
        ASSERT_EQ(rig->engine(), nullptr) << "the cut was the check's";
        break;
    case Cut::engine:
        ASSERT_TRUE(advanceUntil(5 * 60, [&] { return controlling() && hostCharges(); }))
            << "never charging under control";
        advance(30);
        from = rig->commandsReceived().size();
        limit = 60;
        setLimit(limit);
        ASSERT_TRUE(tookTheCutsFirstCommand(from, QLatin1String("AT+TMOF"))) << "the engine never cut";
        break;
    case Cut::stop:
        ASSERT_TRUE(advanceUntil(5 * 60, [&] { return controlling() && hostCharges(); }))
            << "never charging under control";
        advance(30);
        from = rig->commandsReceived().size();
        ASSERT_TRUE(VoltaroMCPBridge::shared().stopCharging(false).ok());
        ASSERT_TRUE(tookTheCutsFirstCommand(from, QLatin1String("AT+TMOF"))) << "the stop never cut";
        break;
    case Cut::ramp:
        // The cut held at a lowered limit, the adapter gone for an hour, and the limit raised again:
        // the resume's USB-PD ramp finds no power and cuts the output once to renegotiate.
        ASSERT_TRUE(advanceUntil(5 * 60, [&] { return controlling() && hostCharges(); }))
            << "never charging under control";
        setLimit(60);
        ASSERT_TRUE(advanceUntil(3 * 60, [&] { return !rig->dongle().outputOn(); })) << "the engine never cut";
        advance(60);
        chaos->inject(SimulatedChaos::Kind::unplugged, 3600);
        advance(30);
        from = rig->commandsReceived().size();
        setLimit(limit);
        ASSERT_TRUE(tookTheCutsFirstCommand(from, QLatin1String("AT+TMOF30"))) << "no renegotiation cut";
        break;
    }
    advance(c.lostAfter);
    chaos->inject(SimulatedChaos::Kind::linkDrop, 8 * 3600);

    double lowest = 100;
    bool powerBack = rig->dongle().outputOn();
    bool holdAsPowerCameBack = powerBack && rig->dongle().fiveVoltHold();
    for (int t = 0; t < 8 * 3600 - 60; t += 10) {
        advance(10);
        rig->host().update();
        lowest = std::min(lowest, rig->host().exactLevel());
        if (!powerBack && rig->dongle().outputOn()) {
            powerBack = true;
            holdAsPowerCameBack = rig->dongle().fiveVoltHold();
        }
    }
    EXPECT_FALSE(rig->dongle().isConnected()) << "the dongle came back before the run meant anything";
    EXPECT_TRUE(powerBack) << "the dongle never gave the power back: " << cutCommands(from);
    EXPECT_GE(lowest, 10.0) << cutCommands(from);
    // The check's own 5 V hold stays for its test, until the dongle is back; a stop holds no limit.
    if (c.cut != Cut::check) {
        EXPECT_FALSE(holdAsPowerCameBack) << "the power came back on a 5 V hold: " << cutCommands(from);
    }
    if (c.cut != Cut::check && c.cut != Cut::stop) {
        EXPECT_GE(rig->host().exactLevel(), limit) << cutCommands(from);
    }
}

std::vector<CutLinkLoss> cutLinkLosses()
{
    std::vector<CutLinkLoss> all;
    for (const Cut cut : {Cut::engine, Cut::stop, Cut::check, Cut::ramp})
        for (const bool endsTimer : {false, true})
            for (int tenths = 0; tenths <= 30; tenths += 2)
                all.push_back({cut, endsTimer, tenths / 10.0});
    return all;
}

INSTANTIATE_TEST_SUITE_P(EveryCut, CutLinkLossEndToEndTest, ::testing::ValuesIn(cutLinkLosses()), [](const auto& info) {
    const CutLinkLoss& c = info.param;
    return std::string(c.cut == Cut::engine ? "engine"
                   : c.cut == Cut::stop     ? "stop"
                   : c.cut == Cut::check    ? "check"
                                            : "ramp")
        + (c.outputCommandEndsTimer ? "_endsTimer_" : "_timerRunsOn_") + "lost_after_"
        + std::to_string(static_cast<int>(c.lostAfter * 10 + 0.5)) + "ds";
});

} // namespace
