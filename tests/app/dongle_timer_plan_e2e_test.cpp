// What the dongle's own timer holds when nobody can steer it: the whole application against the
// simulated dongle and laptop, in virtual time, under both readings of whether an output command ends
// a running timer. Sleeps and shutdowns: the battery stays near its limit. A day without the link
// while awake, or the session's end with no shutdown: the plan ends passing power, and the battery never runs low on
// its charger. A stop: the 5 % floor holds all the same. On battery at the floor, and a link lost in the USB-PD ramp's
// cut: the output is left passing power for an adapter that comes back.
#include "app/app_delegate.h"
#include "app/composition_root.h"
#include "app/quit_request.h"
#include "app/simulation_rig.h"
#include "automation/voltaro_mcp_bridge.h"
#include "ble/ble_manager.h"
#include "common/global_voltaro_state.h"
#include "common/log_capture.h"
#include "common/notification_names.h"
#include "common/settings_store.h"
#include "connection/main_engine_service.h"
#include "engine/core/control_engine.h"
#include "engine/core/engine_process_state.h"
#include "engine/supervision/dongle_timer_plan.h"
#include "platform/runtime/notification_center.h"
#include "sim/simulated_chaos.h"
#include "sim/simulated_dongle.h"
#include "sim/simulated_host.h"
#include "sim/simulated_sleep_wake.h"
#include "support/virtual_time.h"
#include "verify/voltaro_device_checker.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <tuple>
#include <utility>

using namespace voltaro;

namespace {

constexpr int kLimit = 80;
// The simulated system goes down (radio off, sleep's load) this long after the sleep's last hold.
constexpr double kFallingAsleepSeconds = 10;

// The world: the application, the simulated dongle (`pioEndsTimer`: it ends a running timer on
// "AT+PIO20" / "AT+PIO21") and laptop, and the faults that take the link, the adapter or the sleep.
class DongleTimerPlanWorld : public test::VirtualTimeTest {
protected:
    static Backends backends(const std::shared_ptr<SimulatedSleepWakeMonitor>& sleepWake)
    {
        Backends b = Backends::simulated();
        b.sleepWake = sleepWake;
        return b;
    }

    ~DongleTimerPlanWorld() override
    {
        if (faults)
            faults->stop();
        MainEngineService::shared().stop();
        if (rig)
            rig->stop();
        runPending();
        faults.reset();
        rig.reset();
        graph.teardown();
    }

    void startWorld(double startLevel, int dongles = 1, int limit = kLimit)
    {
        graph.build();
        rig = SimulationRig::create({.startLevel = startLevel,
                                        .chargeLimit = limit,
                                        .allowedChargeDrop = 3,
                                        .loadWatts = loadWatts,
                                        .dongles = dongles,
                                        .outputCommandEndsTimer = pioEndsTimer},
            graph);
        rig->start();
        MainEngineService::shared().start();
        faults = std::make_unique<SimulatedChaos>(rig->field(), rig->dongleIdentifier(), 1, 1, sleepWake);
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

    double level() { return rig->host().exactLevel(); }
    bool controlling()
    {
        const auto engine = rig->engine();
        return engine && engine->controlEngineRunning.get() && engine->initialQueriesComplete
            && BLEManager::shared().isPeripheralConnected();
    }

    // Charges to the limit and waits until the engine holds the cut.
    void reachTheHeldCut()
    {
        ASSERT_TRUE(advanceUntil(
            3 * 3600, [&] { return level() >= kLimit - 0.5; }, 10))
            << "never charged to the limit";
        ASSERT_TRUE(advanceUntil(600, [&] { return !rig->dongle().outputOn() && controlling(); }))
            << "power was never cut";
        advance(60);
    }

    // Starts at 60 %, loses the link `after` seconds into the engine's run for 3 hours and watches.
    void loseTheLinkAfterTakingCharge(double after)
    {
        startWorld(60);
        ASSERT_TRUE(advanceUntil(
            600,
            [&] {
                const auto engine = rig->engine();
                return engine && engine->controlEngineRunning.get();
            },
            0.1));
        advance(after);
        faults->inject(SimulatedChaos::Kind::linkDrop, 3 * 3600);
        const Watch lost = watch(3 * 3600);
        EXPECT_GE(lost.highest, 65) << "the engine's plan never charged";
        EXPECT_GE(lost.lowest, 55);
        EXPECT_TRUE(rig->dongle().outputOn()) << "the plan left the output off";
        EXPECT_TRUE(advanceUntil(120, [&] { return controlling(); })) << "no control within 2 minutes of the link";
    }

    // Runs `seconds` in steps of 10 s and keeps what a user would count.
    struct Watch {
        double highest = 0;
        double lowest = 100;
        double aboveLimitCharging = 0; // seconds charging above limit + 1 %
        double charging = 0; // seconds charging
        double outputOn = 0; // seconds the dongle passed power
    };
    Watch watch(double seconds)
    {
        Watch w;
        for (double t = 0; t < seconds; t += 10) {
            advance(10);
            rig->host().update();
            w.highest = std::max(w.highest, level());
            w.lowest = std::min(w.lowest, level());
            const bool charging = rig->host().reading().batteryWatts > 0;
            w.charging += charging ? 10 : 0;
            w.outputOn += rig->dongle().outputOn() ? 10 : 0;
            if (level() > kLimit + 1 && charging)
                w.aboveLimitCharging += 10;
        }
        return w;
    }

    // The computer goes to sleep now, and the dongle is out of its reach for the 8 hours that follow:
    // what the dongle runs as the system sleeps (the sleep's deferrals all dropped, or logind's delay
    // run out), how long the sleep was held, and the night.
    struct Night {
        QString running;
        double held = 0;
        double atSleep = 0;
        Watch asleep;
    };
    Night sleepTheNight()
    {
        Night night;
        faults->inject(SimulatedChaos::Kind::sleep, 8 * 3600);
        while (sleepWake->holdsTheSleep() && night.held < 10) {
            advance(0.05);
            night.held += 0.05;
        }
        advance(kFallingAsleepSeconds);
        night.running = rig->dongle().runningTimer();
        faults->inject(SimulatedChaos::Kind::linkDrop, 8 * 3600);
        night.atSleep = level();
        night.asleep = watch(8 * 3600);
        return night;
    }

    // The session ends as SIGTERM ends it, after logind's PrepareForShutdown where `shutdown`, the
    // shutdown held until its plan is in the dongle. As at the program's end, the loop turns only
    // while writes are unanswered (3 s at most), then the process and its link are gone: what waits
    // in the send queue never goes out. Tells how long the shutdown was held.
    double endTheSession(bool shutdown)
    {
        double held = 0;
        if (shutdown) {
            sleepWake->shutDown();
            while (sleepWake->holdsTheSleep() && held < 10) {
                advance(0.05);
                held += 0.05;
            }
            // The system may go down as soon as it is no longer held.
            runningAsTheShutdownGoesOn = rig->dongle().runningTimer();
            loggedForTheShutdown.clear();
            engineAsTheShutdownGoesOn = rig->engine() && rig->engine()->controlEngineRunning.get();
            if (const auto engine = rig->engine())
                for (const QString& command : engine->dongleTimer.sleepCommands)
                    if (command.startsWith(QLatin1String("AT+TM")) || command.startsWith(QLatin1String("AT+PWMT")))
                        loggedForTheShutdown << command;
        }
        QuitRequest::leaveDongleAndStop(false, [this] {
            for (double t = 0; t < 3 && BLEManager::shared().hasWritesOnTheirWay(); t += 0.01)
                advance(0.01);
        });
        faults->inject(SimulatedChaos::Kind::linkDrop, 13 * 3600);
        return held;
    }

    QString runningAsTheShutdownGoesOn;
    QStringList loggedForTheShutdown; // the timer commands of the engine's plan for it
    bool engineAsTheShutdownGoesOn = false;
    bool pioEndsTimer = false;
    double loadWatts = 8;
    std::shared_ptr<SimulatedSleepWakeMonitor> sleepWake = std::make_shared<SimulatedSleepWakeMonitor>();
    CompositionRoot graph {backends(sleepWake)};
    std::shared_ptr<SimulationRig> rig;
    std::unique_ptr<SimulatedChaos> faults;

    // The timer commands the dongle received since `from`, for a failure's message.
    std::string timerCommands(qsizetype from = 0)
    {
        QStringList out;
        for (const QString& command : rig->commandsReceived().mid(from))
            if (command.startsWith(QLatin1String("AT+TM")) || command.startsWith(QLatin1String("AT+PWMT"))
                || command.startsWith(QLatin1String("AT+VOLT")) || command.startsWith(QLatin1String("AT+PIO2")))
                out << command;
        return out.join(QLatin1Char(' ')).right(600).toStdString();
    }

    // A day of `kind` while awake: the plan left ends passing power (the cut's 5 V hold released) for
    // as long as the dongle's timer can (18 hours), the battery never runs low on its charger, and
    // control returns within two minutes of the link.
    void loseTheLinkForADayAwake(SimulatedChaos::Kind kind)
    {
        faults->inject(kind, 24 * 3600);
        const Watch lost = watch(24 * 3600 - 60);
        EXPECT_GE(lost.lowest, 4.5);
        EXPECT_GT(lost.charging, 0) << "the plan never charged";
        EXPECT_GE(lost.outputOn, 18 * 3600) << "the plan did not end passing power";
        advance(60);
        EXPECT_TRUE(advanceUntil(120, [&] { return controlling(); })) << "no control within 2 minutes of the link";
    }

    // Plugged in nearly empty (3 %), then nobody watches for 12 hours: a sleep, or a shutdown.
    // The plan left charges to the limit, or past it to the level that holds the floor for as long
    // as the dongle's longest timer runs (about 32 % at the usual sleep drain), and never to full;
    // asleep, the battery stays above the floor once it has left it. After a stop the limit counts
    // as nothing: the floor's level.
    void nobodyWatchesAtTheFloor(bool asleep, int limit, bool stopped)
    {
        startWorld(3, 1, limit);
        ASSERT_TRUE(advanceUntil(600, [&] { return controlling() && rig->dongle().outputOn(); }))
            << "the floor did not charge";
        if (stopped) {
            ASSERT_TRUE(VoltaroMCPBridge::shared().stopCharging(false).ok());
            advance(30);
            ASSERT_TRUE(controlling());
        }
        const qsizetype seen = rig->commandsReceived().size();
        if (asleep)
            faults->inject(SimulatedChaos::Kind::sleep, 12 * 3600 + 60);
        else
            endTheSession(true);
        const Watch first = watch(3600);
        const Watch rest = watch(11 * 3600);
        const int highestAllowed = std::max(stopped ? 0 : limit, 40) + 3;
        EXPECT_LE(std::max(first.highest, rest.highest), highestAllowed) << timerCommands(seen);
        EXPECT_GE(std::max(first.highest, rest.highest), 25)
            << "the plan stopped near the floor's release level: " << timerCommands(seen);
        if (asleep) {
            EXPECT_GE(rest.lowest, 4.5) << timerCommands(seen);
        }
    }

    // On battery near the floor (3 %, the adapter taken away for an hour), then nobody watches: a
    // sleep, or the session's end. The plan left ends with the output on, so that the adapter found
    // again when the hour is over charges the laptop. The dongle's timer windows all end with the
    // output off: one armed now would have run out by then.
    void nobodyWatchesOnBatteryAtTheFloor(bool asleep)
    {
        startWorld(3);
        ASSERT_TRUE(advanceUntil(600, [&] { return controlling() && rig->dongle().outputOn(); }))
            << "the floor did not charge";
        const qsizetype seen = rig->commandsReceived().size();
        faults->inject(SimulatedChaos::Kind::unplugged, 3600);
        advance(3);
        rig->host().update();
        ASSERT_TRUE(controlling());
        ASSERT_LE(level(), 8.0) << "the floor no longer holds";
        if (asleep)
            faults->inject(SimulatedChaos::Kind::sleep, 4 * 3600);
        else
            endTheSession(false);
        const Watch away = watch(3600 - 60);
        EXPECT_EQ(away.charging, 0) << "the adapter was back too soon";
        const Watch back = watch(2 * 3600);
        EXPECT_TRUE(rig->dongle().outputOn()) << timerCommands(seen);
        EXPECT_GT(back.charging, 20 * 60) << "the adapter found the output off: " << timerCommands(seen);
        EXPECT_GE(back.highest, 25) << timerCommands(seen);
    }

    // The USB-PD ramp finds no power from an output that passes it (the adapter went while the cut
    // held) and cuts the output to renegotiate; the link goes when `written` commands of that cut are
    // written, and the dongle refuses connections for half an hour. The dongle gives the power back by
    // itself within a minute, and keeps it on.
    void loseTheLinkDuringTheRampsCut(int written)
    {
        startWorld(76);
        reachTheHeldCut();
        faults->inject(SimulatedChaos::Kind::unplugged, 3600);
        advance(30);
        const qsizetype seen = rig->commandsReceived().size();
        ASSERT_TRUE(VoltaroMCPBridge::shared().setTargetChargePercentage(90).ok());
        qsizetype cut = -1;
        ASSERT_TRUE(advanceUntil(
            180,
            [&] {
                const QStringList commands = rig->commandsReceived();
                if (cut < 0)
                    for (qsizetype i = seen; i < commands.size() && cut < 0; ++i)
                        if (commands[i] == QLatin1String("AT+TMOF30"))
                            cut = i;
                return cut >= 0 && commands.size() >= cut + written;
            },
            0.02))
            << "no renegotiation cut: " << timerCommands(seen);
        faults->inject(SimulatedChaos::Kind::refusedConnection, 1800);
        advance(0.05);
        ASSERT_FALSE(rig->dongle().isConnected());
        advance(60);
        EXPECT_TRUE(rig->dongle().outputOn()) << timerCommands(seen);
        const Watch away = watch(1800 - 120);
        EXPECT_EQ(away.outputOn, 1800 - 120) << "the output went off again: " << timerCommands(seen);
    }
};

// The parameter: the dongle ends a running timer on an output command.
class DongleTimerPlanTest : public DongleTimerPlanWorld, public ::testing::WithParamInterface<bool> {
protected:
    DongleTimerPlanTest() { pioEndsTimer = GetParam(); }
};

TEST_P(DongleTimerPlanTest, ASleepThatBeginsWithTheOutputCutStaysNearTheLimit)
{
    startWorld(76);
    reachTheHeldCut();
    faults->inject(SimulatedChaos::Kind::sleep, 8 * 3600);
    const Watch asleep = watch(8 * 3600);
    EXPECT_LE(asleep.highest, kLimit + 3);
    EXPECT_LE(asleep.aboveLimitCharging, 15 * 60);
    EXPECT_GT(asleep.charging, 0) << "the dongle never switched the output on during the sleep";
    EXPECT_TRUE(advanceUntil(120, [&] { return controlling(); })) << "no control within 2 minutes of the wake";
}

TEST_P(DongleTimerPlanTest, ASleepThatBeginsWhileChargingEndsNearTheLimit)
{
    startWorld(60);
    ASSERT_TRUE(advanceUntil(
        3600, [&] { return controlling() && rig->dongle().outputOn() && level() >= 66; }, 10))
        << "level " << level() << ", controlling " << controlling() << ", output " << rig->dongle().outputOn();
    faults->inject(SimulatedChaos::Kind::sleep, 6 * 3600);
    const Watch asleep = watch(6 * 3600);
    EXPECT_GE(asleep.highest, kLimit - 5) << "the charge window ended long before the limit";
    EXPECT_LE(asleep.highest, kLimit + 3);
    EXPECT_LE(asleep.aboveLimitCharging, 15 * 60);
    EXPECT_TRUE(advanceUntil(120, [&] { return controlling(); })) << "no control within 2 minutes of the wake";
}

// The cut's off-window still ends at the resume level.
TEST_P(DongleTimerPlanTest, ADayWithoutTheLinkWhileCutEndsPassingPower)
{
    startWorld(76);
    reachTheHeldCut();
    loseTheLinkForADayAwake(SimulatedChaos::Kind::linkDrop);
}

TEST_P(DongleTimerPlanTest, ADayOfRefusedConnectionsWhileChargingEndsPassingPower)
{
    startWorld(60);
    ASSERT_TRUE(advanceUntil(
        3600, [&] { return controlling() && rig->dongle().outputOn() && level() >= 66; }, 10));
    loseTheLinkForADayAwake(SimulatedChaos::Kind::refusedConnection);
}

// A stop at 9 % (`voltaro ctl stop` stores a limit of 0), then a night asleep: the plan ends its
// off-window at the floor, not at 0 %, and charges to the floor's release level.
TEST_P(DongleTimerPlanTest, AStopFollowedByASleepKeepsTheBatteryAboveTheFloor)
{
    startWorld(9);
    ASSERT_TRUE(advanceUntil(600, [&] { return controlling(); }));
    ASSERT_TRUE(VoltaroMCPBridge::shared().stopCharging(false).ok());
    ASSERT_TRUE(advanceUntil(600, [&] { return controlling() && !rig->dongle().outputOn(); })) << "no cut for the stop";
    const qsizetype seen = rig->commandsReceived().size();
    faults->inject(SimulatedChaos::Kind::sleep, 10 * 3600);
    const Watch asleep = watch(10 * 3600);
    EXPECT_GE(asleep.lowest, 4.5) << timerCommands(seen);
    EXPECT_LE(asleep.highest, 12);
    EXPECT_GT(asleep.charging, 0) << "the floor never charged during the night";
    EXPECT_TRUE(advanceUntil(120, [&] { return controlling(); })) << "no control within 2 minutes of the wake";
}

// The session ends at a stop with the battery at 14 %: the plan left switches the output on before the
// battery reaches the floor at the laptop's awake drain (it may run on: a logout, the process ended).
TEST_P(DongleTimerPlanTest, TheSessionsEndAtAStopSwitchesTheOutputOnAboveTheFloor)
{
    startWorld(14);
    ASSERT_TRUE(advanceUntil(600, [&] { return controlling(); }));
    ASSERT_TRUE(VoltaroMCPBridge::shared().stopCharging(false).ok());
    ASSERT_TRUE(advanceUntil(600, [&] { return controlling() && !rig->dongle().outputOn(); })) << "no cut for the stop";
    endTheSession(false);
    ASSERT_TRUE(advanceUntil(
        6 * 3600, [&] { return rig->dongle().outputOn() || level() < 4.5; }, 10));
    EXPECT_GE(level(), 4.5) << "the plan's off-window ran past the floor";
}

TEST_P(DongleTimerPlanTest, ASleepAtTheFloorAtLimit80)
{
    nobodyWatchesAtTheFloor(true, 80, false);
}
TEST_P(DongleTimerPlanTest, ASleepAtTheFloorAtLimit50)
{
    nobodyWatchesAtTheFloor(true, 50, false);
}
TEST_P(DongleTimerPlanTest, ASleepAtTheFloorAfterAStop)
{
    nobodyWatchesAtTheFloor(true, 80, true);
}
TEST_P(DongleTimerPlanTest, AShutdownAtTheFloorAtLimit80)
{
    nobodyWatchesAtTheFloor(false, 80, false);
}
TEST_P(DongleTimerPlanTest, AShutdownAtTheFloorAtLimit50)
{
    nobodyWatchesAtTheFloor(false, 50, false);
}
TEST_P(DongleTimerPlanTest, AShutdownAtTheFloorAfterAStop)
{
    nobodyWatchesAtTheFloor(false, 80, true);
}

// Below the floor on battery, the plan a sleep or the session's end leaves ends with the output on.
TEST_P(DongleTimerPlanTest, ASleepOnBatteryAtTheFloorLeavesThePowerOnForTheAdapter)
{
    nobodyWatchesOnBatteryAtTheFloor(true);
}
TEST_P(DongleTimerPlanTest, TheSessionsEndOnBatteryAtTheFloorLeavesThePowerOnForTheAdapter)
{
    nobodyWatchesOnBatteryAtTheFloor(false);
}

// The link lost after the cut's off-timer, after the command behind it, and after the one behind that.
TEST_P(DongleTimerPlanTest, ALinkLostAfterTheRampsCutTimerLeavesThePowerOn)
{
    loseTheLinkDuringTheRampsCut(3);
}
TEST_P(DongleTimerPlanTest, ALinkLostOneCommandAfterTheRampsCutTimerLeavesThePowerOn)
{
    loseTheLinkDuringTheRampsCut(4);
}
TEST_P(DongleTimerPlanTest, ALinkLostTwoCommandsAfterTheRampsCutTimerLeavesThePowerOn)
{
    loseTheLinkDuringTheRampsCut(5);
}

// A charge pace taken from a level that jumped (a tenth of a second per percent): no window the engine
// arms is shorter than its renewal, so none ends under the engine's eyes and reads as an unplug.
TEST_P(DongleTimerPlanTest, AQuickLearnedPaceArmsNoWindowShorterThanItsRenewal)
{
    startWorld(60);
    ASSERT_TRUE(advanceUntil(
        3600, [&] { return controlling() && rig->dongle().outputOn() && level() >= 62; }, 10));
    const auto engine = rig->engine();
    const qsizetype seen = rig->commandsReceived().size();
    // Awake: the windows are renewed while they run, and the dongle is kept.
    EngineProcessState::shared().dongleTimerRates.chargeSecondsPerPercent = 0.1;
    watch(120);
    EXPECT_EQ(rig->engine(), engine) << "the dongle was let go and taken again";
    // Asleep: the window sized with the pace.
    EngineProcessState::shared().dongleTimerRates.chargeSecondsPerPercent = 0.1;
    faults->inject(SimulatedChaos::Kind::sleep, 3600);
    watch(3600 + 120);
    const QStringList commands = rig->commandsReceived().mid(seen);
    int windows = 0;
    for (const QString& command : commands)
        if (command.startsWith(QLatin1String("AT+TMON")) && command != QLatin1String("AT+TMON?")) {
            ++windows;
            EXPECT_GE(command.mid(7).toInt(), 60) << command.toStdString();
        }
    EXPECT_GT(windows, 0);
}

TEST_P(DongleTimerPlanTest, AShutdownDuringACutLeavesThePlanThatHoldsTheLimit)
{
    startWorld(76);
    reachTheHeldCut();
    endTheSession(true);
    advance(5);
    EXPECT_EQ(rig->dongle().timerMode(), 2);
    const Watch unwatched = watch(12 * 3600);
    EXPECT_LE(unwatched.highest, kLimit + 3);
    EXPECT_GE(unwatched.highest, kLimit - 1) << "the plan never topped the battery up";
}

// Unplugged, the laptop sees no power from its dongle, and the check of the dongles tries it again and
// again. The computer goes to sleep while the check holds it and is plugged in an hour later: the
// sleep's plan given to the dongle keeps the charge from running to full.
TEST_P(DongleTimerPlanTest, ASleepDuringTheCheckOfTheDonglesStillHoldsTheLimit)
{
    startWorld(76);
    reachTheHeldCut();
    faults->inject(SimulatedChaos::Kind::unplugged, 3600 + 300);
    advance(60);
    faults->inject(SimulatedChaos::Kind::linkDrop, 30);
    const auto checkHoldsOurDongle = [&] {
        const auto& checker = MainEngineService::shared().deviceChecker;
        return checker && checker->currentDevice() && checker->currentDevice()->uuid == rig->dongleIdentifier()
            && checker->isConnectionEstablished() && rig->dongle().isConnected();
    };
    ASSERT_TRUE(advanceUntil(1800, checkHoldsOurDongle, 0.5)) << "the check never took this laptop's dongle";
    faults->inject(SimulatedChaos::Kind::sleep, 6 * 3600);
    const Watch asleep = watch(6 * 3600);
    EXPECT_LE(asleep.highest, kLimit + 1);
    EXPECT_EQ(asleep.aboveLimitCharging, 0);
    EXPECT_TRUE(advanceUntil(300, [&] { return controlling(); })) << "no control after the wake";
}

// An engine that takes charge while the computer is on its way to sleep (the link came back in the
// moments before it) arms the sleep's plan at once.
TEST_P(DongleTimerPlanTest, AnEngineTakingChargeOnTheWayToSleepArmsTheSleepsPlan)
{
    EngineProcessState::shared().systemSleepPending = true;
    startWorld(60);
    // This computer's own dongle: the only one tested as the computer goes to sleep.
    SettingsStore::shared().modifyCurrent([&](SettingsStruct& s) { s.deviceAddress = rig->dongleIdentifier(); });
    ASSERT_TRUE(advanceUntil(600, [&] { return controlling(); }));
    const auto engine = rig->engine();
    ASSERT_TRUE(engine);
    EXPECT_TRUE(engine->dongleTimer.sleepPlan);
    // A USB-PD ramp at the start may end it; the plan goes out again behind the ramp.
    EXPECT_TRUE(advanceUntil(120, [&] { return rig->dongle().timerMode() == 1; }))
        << "no charge window toward the limit";
}

// The computer goes to sleep as the check of the dongles confirms this laptop's dongle, at 76 % under
// a limit of 78 %, and the dongle garbles its first answers to the engine that takes charge, so the
// engine's first decision comes from its own time-out: that engine keeps the sleep's plan, never the
// window of an engine taking over awake, and the night stays near the limit.
TEST_P(DongleTimerPlanTest, ASleepAsTheCheckHandsOverKeepsTheSleepsPlan)
{
    constexpr int limit = 78;
    startWorld(76, 1, limit);
    bool asleep = false;
    ObserverToken handOver
        = NotificationCenter::shared().addObserver(Notifications::deviceTestingEnded, [&](const Notification&) {
              if (std::exchange(asleep, true))
                  return;
              rig->dongle().faults().garbleReplies = 40;
              faults->inject(SimulatedChaos::Kind::sleep, 8 * 3600);
          });
    ASSERT_TRUE(advanceUntil(
        600, [&] { return asleep; }, 0.05))
        << "the check never confirmed the dongle";
    handOver.reset();
    const qsizetype seen = rig->commandsReceived().size();
    for (double held = 0; sleepWake->holdsTheSleep() && held < 10; held += 0.05)
        advance(0.05);
    advance(kFallingAsleepSeconds);
    const auto engine = rig->engine();
    ASSERT_TRUE(engine) << "no engine took charge";
    EXPECT_TRUE(engine->dongleTimer.sleepPlan) << "the engine took charge without the sleep's plan";
    const QString running = rig->dongle().runningTimer();
    faults->inject(SimulatedChaos::Kind::linkDrop, 8 * 3600);
    const double atSleep = level();
    const Watch asleepWatch = watch(8 * 3600);
    EXPECT_LE(asleepWatch.highest, std::max(limit + 3.0, atSleep + 0.5))
        << "the night charged past the limit under " << running.toStdString() << ": " << timerCommands(seen);
}

// The link goes a moment after the engine takes charge of the dongle the check has just confirmed,
// before the engine's first decision: the engine's plan, like every plan left while the laptop is
// awake, keeps the output passing power. At once, and after the engine's first answers (its plan
// stays until it decides).
TEST_P(DongleTimerPlanTest, ALinkLostAsTheEngineTakesChargeKeepsThePowerOn)
{
    loseTheLinkAfterTakingCharge(1);
}

TEST_P(DongleTimerPlanTest, ALinkLostBeforeTheEnginesFirstDecisionKeepsThePowerOn)
{
    loseTheLinkAfterTakingCharge(5);
}

// The charger plugged in again and the lid closed within seconds, while Voltaro is still on its way
// to the dongle it let go at the unplug (output on, no timer): the sleep waits, within logind's
// delay, for the dongle to take the sleep's plan, and the night ends near the limit.
TEST_P(DongleTimerPlanTest, APlugInThenASleepWithinSecondsLeavesTheSleepsPlan)
{
    startWorld(70);
    for (const double after : {1.0, 6.0, 12.0, 18.0}) {
        SCOPED_TRACE(testing::Message() << "asleep " << after << " s after the plug-in");
        ASSERT_TRUE(advanceUntil(900, [&] { return controlling(); })) << "no control";
        advance(60);
        faults->inject(SimulatedChaos::Kind::unplugged, 120);
        advance(120 + after);
        faults->inject(SimulatedChaos::Kind::sleep, 8 * 3600);
        double held = 0;
        while (sleepWake->holdsTheSleep() && held < 10) {
            advance(0.05);
            held += 0.05;
        }
        const QString running = rig->dongle().runningTimer();
        const auto engine = rig->engine();
        const QStringList logged = engine ? engine->dongleTimer.sleepCommands : QStringList();
        faults->inject(SimulatedChaos::Kind::linkDrop, 8 * 3600);
        EXPECT_FALSE(running.isEmpty()) << "no plan in the dongle as the system sleeps (held " << held << " s)";
        if (!logged.isEmpty()) {
            EXPECT_TRUE(logged.join(QLatin1Char(' ')).endsWith(running)) << running.toStdString();
        }
        const double atSleep = level();
        const Watch asleep = watch(8 * 3600);
        EXPECT_LE(asleep.highest, std::max(kLimit + 3.0, atSleep + 0.5)) << "the night charged past the limit";
        advance(10);
    }
}

// Out of range under the cut until the engine gives the link up, then back in range, and the lid
// closed seconds later: the laptop looks as if on battery behind the cut, yet the dongle is reached
// (within logind's delay) and given the sleep's plan; the awake plan's off-window would otherwise end
// in hours of charging to full.
TEST_P(DongleTimerPlanTest, ASleepAsTheLinkComesBackUnderACutLeavesTheSleepsPlan)
{
    startWorld(76);
    reachTheHeldCut();
    for (const double after : {2.0, 8.0, 15.0}) {
        SCOPED_TRACE(testing::Message() << "asleep " << after << " s after the dongle is back in range");
        ASSERT_TRUE(advanceUntil(1800, [&] { return controlling() && !rig->dongle().outputOn(); })) << "no cut held";
        faults->inject(SimulatedChaos::Kind::linkDrop, 60);
        advance(60 + after);
        const Night night = sleepTheNight();
        EXPECT_FALSE(night.running.isEmpty())
            << "no plan in the dongle as the system sleeps (held " << night.held << " s)";
        EXPECT_LE(night.asleep.highest, std::max(kLimit + 3.0, night.atSleep + 0.5))
            << "the night charged past the limit: " << night.running.toStdString();
        advance(10);
    }
}

// Unplugged while the dongle is out of range with the charge's plan in it, so nothing could let it go;
// back in range on battery and the lid closed seconds later, the adapter plugged in again during the
// night: the dongle is reached within logind's delay and left passing power with no timer, not the
// charge's window of hours (which would end with the output off), and the night charges the laptop.
TEST_P(DongleTimerPlanTest, ASleepOnBatteryWithOurPlanInTheDongleLeavesItPassingPower)
{
    startWorld(60);
    ASSERT_TRUE(advanceUntil(600, [&] { return controlling() && rig->dongle().outputOn(); })) << "no charge under way";
    faults->inject(SimulatedChaos::Kind::linkDrop, 60);
    advance(5);
    faults->inject(SimulatedChaos::Kind::unplugged, 1800);
    advance(58);
    const Night night = sleepTheNight();
    EXPECT_TRUE(night.running.isEmpty()) << "a timer in the dongle as the system sleeps: "
                                         << night.running.toStdString();
    EXPECT_TRUE(rig->dongle().outputOn());
    EXPECT_LE(night.held, kDefaultSleepInhibitDelay);
    EXPECT_GE(level(), kLimit - 3.0) << "the night did not charge the laptop";
}

// This laptop's dongle out of range under the cut, and the check of the dongles testing another one
// when it is back in range and the lid closes: the check waits for the wake, and this laptop's dongle
// is reached and given the sleep's plan.
TEST_P(DongleTimerPlanTest, ASleepWhileTheCheckTestsAnotherDongleLeavesThisDongleTheSleepsPlan)
{
    startWorld(76, 3);
    reachTheHeldCut();
    // Out of range long enough for the check to go through the others; back while it tests one.
    faults->inject(SimulatedChaos::Kind::linkDrop, 60);
    advance(60);
    const auto checkHoldsAnother = [&] {
        const auto& checker = MainEngineService::shared().deviceChecker;
        return checker && checker->currentDevice() && checker->currentDevice()->uuid != rig->dongleIdentifier()
            && checker->currentDevice()->peripheral
            && checker->currentDevice()->peripheral->state() == BlePeripheralState::connected;
    };
    ASSERT_TRUE(advanceUntil(30, checkHoldsAnother, 0.1)) << "the check never tested another dongle";
    const Night night = sleepTheNight();
    EXPECT_FALSE(night.running.isEmpty())
        << "no plan in this laptop's dongle as the system sleeps (held " << night.held << " s)";
    EXPECT_LE(night.held, kDefaultSleepInhibitDelay);
    EXPECT_LE(night.asleep.highest, std::max(kLimit + 3.0, night.atSleep + 0.5))
        << "the night charged past the limit: " << night.running.toStdString();
    EXPECT_TRUE(advanceUntil(300, [&] { return controlling(); })) << "no control after the wake";
}

INSTANTIATE_TEST_SUITE_P(TimerReadings, DongleTimerPlanTest, ::testing::Values(false, true),
    [](const auto& info) { return info.param ? "OutputCommandEndsTimer" : "TimerRunsOn"; });

// The lid closed (or the computer shut down) on battery, and the charger plugged in two hours into
// the night: the laptop charges, to its limit at least, whenever the charger comes. No plan within the
// dongle's timers holds for a sleep of any length (each ends with the output off), so the dongle is
// left passing power with no timer, and may charge the laptop past its limit. A moment after the
// unplug, while the engine still has the dongle (its plan for the night armed before the unplug is
// seen); minutes after it, once it was let go of; unplugged while the dongle was out of range with
// the charge's window in it, and the lid closed as the dongle is back (the check of the dongles, or
// the engine taking charge on the way to sleep, gives it the plan); below the limit, and above it
// (the limit lowered on battery).
enum class Unplug { aMomentBefore, minutesBefore, outOfRange };
struct OnBatteryCase {
    const char* name;
    double level;
    int limit;
    int lowered; // the limit set on battery, above the level then (0: none)
    Unplug unplug;
    double asleepAfter; // seconds after the unplug
    bool shutdown;
};
using OnBattery = std::tuple<bool, OnBatteryCase>;

class NobodyWatchesOnBatteryTest : public DongleTimerPlanWorld, public ::testing::WithParamInterface<OnBattery> {
protected:
    NobodyWatchesOnBatteryTest() { pioEndsTimer = std::get<0>(GetParam()); }
    // What the log says the dongle was left with, for a failure's message.
    std::string leftWith()
    {
        QStringList said;
        for (const auto& line : log.lines())
            for (const char* what : {"Sleep", "sleep's plan", "Leaving the Voltaro", "Letting go"})
                if (line.text.contains(QLatin1String(what))) {
                    said << line.text;
                    break;
                }
        return said.join(QLatin1Char('\n')).toStdString();
    }
    test::LogCapture log;
};

TEST_P(NobodyWatchesOnBatteryTest, AChargerPluggedInAsleepChargesTheLaptop)
{
    const OnBatteryCase c = std::get<1>(GetParam());
    constexpr double kPluggedInAfter = 2 * 3600;
    startWorld(c.level, 1, c.limit);
    ASSERT_TRUE(advanceUntil(900, [&] { return controlling() && rig->dongle().outputOn(); })) << "no charge under way";
    advance(30);
    const qsizetype seen = rig->commandsReceived().size();
    if (c.unplug == Unplug::outOfRange) {
        faults->inject(SimulatedChaos::Kind::linkDrop, 60);
        advance(5);
    }
    faults->inject(SimulatedChaos::Kind::unplugged, c.asleepAfter + kPluggedInAfter);
    if (c.lowered > 0) {
        advance(60);
        // As the window's limit sets it with no dongle in charge.
        SettingsStore::shared().modifyCurrent([&](SettingsStruct& s) { s.chargeLimit = c.lowered; });
        ASSERT_GT(level(), c.lowered);
        advance(c.asleepAfter - 60);
    } else {
        advance(c.asleepAfter);
    }
    const int limit = c.lowered > 0 ? c.lowered : c.limit;
    if (c.shutdown) {
        endTheSession(true);
        rig->host().setLoadWatts(0.5); // switched off
    } else {
        // Asleep the radio is down: nobody watches until the wake.
        faults->inject(SimulatedChaos::Kind::sleep, 12 * 3600);
    }
    const Watch away = watch(kPluggedInAfter - 60);
    EXPECT_EQ(away.charging, 0) << "the charger was back too soon";
    const Watch back = watch(10 * 3600);
    EXPECT_GE(level(), limit - 3.0) << "the morning, from " << c.level << " %: " << timerCommands(seen) << "\n"
                                    << leftWith();
    EXPECT_GE(back.lowest, 4.5) << timerCommands(seen);
    EXPECT_TRUE(rig->dongle().outputOn()) << timerCommands(seen);
    // The lines of the plan name what it is for: a shutdown is no sleep.
    if (c.shutdown) {
        EXPECT_FALSE(log.contains(QStringLiteral("Sleep on battery"))) << leftWith();
        EXPECT_FALSE(log.contains(QStringLiteral("Sleep: "))) << leftWith();
        EXPECT_FALSE(log.contains(QStringLiteral("on the way to sleep"))) << leftWith();
    } else {
        EXPECT_FALSE(log.contains(QStringLiteral("Shutdown"))) << leftWith();
    }
    if (c.unplug == Unplug::aMomentBefore && c.asleepAfter > 2) {
        EXPECT_TRUE(
            log.contains(c.shutdown ? QStringLiteral("Shutdown on battery: ") : QStringLiteral("Sleep on battery: ")))
            << leftWith();
    }
}

void PrintTo(const OnBatteryCase& c, std::ostream* os)
{
    *os << c.name;
}

const OnBatteryCase kOnBatteryCases[] = {
    {"At7OfLimit20AMomentAfter", 7, 20, 0, Unplug::aMomentBefore, 1, false},
    {"At30OfLimit80AMomentAfter", 30, 80, 0, Unplug::aMomentBefore, 1, false},
    {"At30OfLimit80TenMinutesAfter", 30, 80, 0, Unplug::minutesBefore, 600, false},
    {"At7OfLimit20OutOfRange", 7, 20, 0, Unplug::outOfRange, 58, false},
    {"At30OfLimit80OutOfRange", 30, 80, 0, Unplug::outOfRange, 58, false},
    {"AboveALoweredLimit", 60, 80, 40, Unplug::minutesBefore, 600, false},
    {"AboveALoweredLimitOutOfRange", 60, 80, 40, Unplug::outOfRange, 70, false},
    {"At30OfLimit80SecondsAfter", 30, 80, 0, Unplug::aMomentBefore, 2.5, false},
    {"At30OfLimit80SecondsAfterShutdown", 30, 80, 0, Unplug::aMomentBefore, 2.5, true},
    {"At30OfLimit80OutOfRangeShutdown", 30, 80, 0, Unplug::outOfRange, 58, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, NobodyWatchesOnBatteryTest,
    ::testing::Combine(::testing::Values(false, true), ::testing::ValuesIn(kOnBatteryCases)),
    [](const ::testing::TestParamInfo<OnBattery>& info) {
        return std::string(std::get<0>(info.param) ? "OutputCommandEndsTimer" : "TimerRunsOn") + "_"
            + std::get<1>(info.param).name;
    });

// The lid closes on the adapter at 70 %: the sleep's plan goes out, and the log says what the dongle
// took of it, from its answers: the whole plan; or, with the link lost right after the dongle took
// the plan's first command, that one alone, the rest never reaching it.
class SleepPlanTakenTest : public DongleTimerPlanWorld, public ::testing::WithParamInterface<bool> {
protected:
    // The line that starts with `start`, or nothing.
    QString lineWith(const QString& start) const
    {
        for (const auto& line : log.lines())
            if (const qsizetype at = line.text.indexOf(start); at >= 0)
                return line.text.mid(at);
        return {};
    }
    test::LogCapture log;
};

TEST_P(SleepPlanTakenTest, TheLogSaysWhatTheDongleTookOfTheSleepsPlan)
{
    const bool linkLost = GetParam();
    startWorld(70);
    ASSERT_TRUE(advanceUntil(900, [&] { return controlling(); })) << "no control";
    advance(60);
    log.clear();
    const qsizetype seen = rig->commandsReceived().size();
    faults->inject(SimulatedChaos::Kind::sleep, 8 * 3600);
    const auto received = [&] {
        QStringList timer;
        for (const QString& command : rig->commandsReceived().mid(seen))
            if (command.startsWith(QLatin1String("AT+TM")) || command.startsWith(QLatin1String("AT+PWMT")))
                timer << command;
        return timer;
    };
    if (linkLost) {
        ASSERT_TRUE(advanceUntil(
            10, [&] { return !received().isEmpty(); }, 0.005))
            << "no plan went out";
        advance(0.1); // its answer back, the next command not yet written
        faults->inject(SimulatedChaos::Kind::linkDrop, 3600);
    }
    advance(30);

    const QString goingOut = QStringLiteral("Sleep: charge plan going out to the Voltaro: ");
    const QString going = lineWith(goingOut);
    ASSERT_FALSE(going.isEmpty()) << "no plan for the sleep";
    const QStringList plan = going.mid(goingOut.size()).section(QStringLiteral(" ("), 0, 0).split(' ');
    ASSERT_GE(plan.size(), 2) << going.toStdString();
    const QString took = lineWith(QStringLiteral("Sleep: the Voltaro took its plan: "));
    const QString cutShort = lineWith(QStringLiteral("Sleep: the link went before the Voltaro took all of its plan"));
    if (!linkLost) {
        EXPECT_EQ(received(), plan);
        EXPECT_EQ(took, QStringLiteral("Sleep: the Voltaro took its plan: ") + plan.join(' '));
        EXPECT_TRUE(cutShort.isEmpty()) << cutShort.toStdString();
        return;
    }
    ASSERT_EQ(received(), plan.mid(0, 1)) << "the link was not lost between the plan's commands";
    EXPECT_TRUE(took.isEmpty()) << took.toStdString();
    EXPECT_EQ(cutShort,
        QStringLiteral("Sleep: the link went before the Voltaro took all of its plan (%1): it took %2, not %3")
            .arg(plan.join(' '), plan[0], plan.mid(1).join(' ')));
}

INSTANTIATE_TEST_SUITE_P(Links, SleepPlanTakenTest, ::testing::Values(false, true),
    [](const ::testing::TestParamInfo<bool>& info) { return std::string(info.param ? "LinkLost" : "LinkKept"); });

// The computer goes to sleep or shuts down on the adapter with this computer's dongle out of reach:
// the sleep is held only while a write can still land, and the log says what the dongle was left. Out
// of reach for minutes (another charger, say), nothing is held; lost a minute ago, it is looked for at
// its known address for a moment; lost a moment ago, while the engine reconnects, it is waited for
// until the system's delay runs out; just plugged in, the sleep waits for it as it starts up and takes
// the sleep's plan.
enum class Reach { awayTenMinutes, awayAMinute, engineReconnecting, justPluggedIn };
struct ReachCase {
    const char* name;
    Reach reach;
    bool shutdown;
};

class SleepWithTheDongleOutOfReachTest : public DongleTimerPlanWorld, public ::testing::WithParamInterface<ReachCase> {
protected:
    bool logged(const QString& text) { return log.contains(text); }
    test::LogCapture log;
};

TEST_P(SleepWithTheDongleOutOfReachTest, TheSleepIsHeldOnlyWhileAWriteCanLand)
{
    const ReachCase c = GetParam();
    startWorld(70);
    ASSERT_TRUE(advanceUntil(900, [&] { return controlling(); })) << "no control";
    advance(60);
    switch (c.reach) {
    case Reach::awayTenMinutes:
        faults->inject(SimulatedChaos::Kind::linkDrop, 3 * 3600);
        advance(600);
        break;
    case Reach::awayAMinute:
        faults->inject(SimulatedChaos::Kind::linkDrop, 3 * 3600);
        advance(60);
        ASSERT_EQ(rig->engine(), nullptr) << "the engine still holds the lost link";
        break;
    case Reach::engineReconnecting:
        faults->inject(SimulatedChaos::Kind::linkDrop, 3 * 3600);
        advance(3);
        ASSERT_TRUE(rig->engine() && rig->engine()->controlEngineRunning.get());
        break;
    case Reach::justPluggedIn:
        // Unplugged for minutes (nothing heard from the dongle), then plugged in: the dongle the
        // adapter powers comes on the air 2 s later, a second after the sleep begins.
        faults->inject(SimulatedChaos::Kind::unplugged, 600);
        faults->inject(SimulatedChaos::Kind::linkDrop, 602);
        advance(601);
        break;
    }
    const QString runningBefore = rig->dongle().runningTimer();
    const qsizetype seen = rig->commandsReceived().size();
    log.clear();
    if (c.shutdown)
        sleepWake->shutDown();
    else
        faults->inject(SimulatedChaos::Kind::sleep, 8 * 3600);
    double held = 0;
    while (sleepWake->holdsTheSleep() && held < 10) {
        advance(0.05);
        held += 0.05;
    }
    if (c.reach == Reach::justPluggedIn) {
        EXPECT_GT(held, 0.2) << "the sleep did not wait for the dongle starting up";
        EXPECT_FALSE(rig->dongle().runningTimer().isEmpty()) << "no plan in the dongle as the system goes down";
        EXPECT_FALSE(logged(QStringLiteral("left as it was")));
        return;
    }
    // The look at a dongle lost a minute ago lasts about 2 s.
    const double mostHeld = c.reach == Reach::awayAMinute ? 2.2
        : c.reach == Reach::engineReconnecting            ? kDefaultSleepInhibitDelay
                                                          : 0.1;
    EXPECT_LE(held, mostHeld) << "held for a dongle out of reach";
    if (c.reach == Reach::engineReconnecting) {
        EXPECT_GT(held, 1.0) << "the sleep did not wait for a dongle heard a moment ago";
        // The system went down without the plan: the quit that follows says so.
        MainEngineService::shared().stop();
    }
    EXPECT_TRUE(logged(QStringLiteral("is left as it was"))) << "the log does not say the dongle was left as it was";
    EXPECT_EQ(rig->commandsReceived().size(), seen);
    EXPECT_EQ(rig->dongle().runningTimer().toStdString(), runningBefore.toStdString());
}

void PrintTo(const ReachCase& c, std::ostream* os)
{
    *os << c.name;
}

INSTANTIATE_TEST_SUITE_P(Reaches, SleepWithTheDongleOutOfReachTest,
    ::testing::Values(ReachCase {"AwayTenMinutesSleep", Reach::awayTenMinutes, false},
        ReachCase {"AwayTenMinutesShutdown", Reach::awayTenMinutes, true},
        ReachCase {"AwayAMinuteSleep", Reach::awayAMinute, false},
        ReachCase {"AwayAMinuteShutdown", Reach::awayAMinute, true},
        ReachCase {"EngineReconnectingShutdown", Reach::engineReconnecting, true},
        ReachCase {"JustPluggedInSleep", Reach::justPluggedIn, false},
        ReachCase {"JustPluggedInShutdown", Reach::justPluggedIn, true}),
    [](const ::testing::TestParamInfo<ReachCase>& info) { return std::string(info.param.name); });

// A change in the last second before a sleep, by the user (`voltaro ctl limit`, a power mode) or by
// the engine itself (the limit or the allowed drop reached), at 70 %: as the system sleeps (the
// sleep's deferrals all dropped, or logind's delay run out) the dongle runs the very plan that was
// logged for the sleep, at the power mode last chosen, nothing it took after the plan, and the night
// ends near the limit. Also where logind is set to wait only 2 s.
enum class Change { userCut, userResume, ownCut, ownResume, resumeOnAPlainSupply, userBasic, userFullPDAfterBasic };
// The dongle ends its timer on an output command; the change; seconds before the sleep; logind's delay.
using LastSecond = std::tuple<bool, Change, double, double>;

class SleepAfterALastSecondChangeTest : public DongleTimerPlanWorld, public ::testing::WithParamInterface<LastSecond> {
protected:
    SleepAfterALastSecondChangeTest()
    {
        pioEndsTimer = std::get<0>(GetParam());
        sleepWake->setInhibitDelay(std::get<3>(GetParam()));
    }

    bool paused() { return controlling() && rig->engine()->chargingIntentionallyPaused.get(); }
    // Waits in small steps for the engine to decide `pause`, its decision made on the turn it is seen.
    bool awaitTheEnginesDecision(bool pause, double within)
    {
        return advanceUntil(
            within, [&] { return paused() == pause; }, 0.05);
    }
    // The timer commands of a plan, as the dongle would show them running.
    static QString timersOf(const QStringList& plan)
    {
        QStringList timers;
        for (const QString& command : plan)
            if (command.startsWith(QLatin1String("AT+TM")) || command.startsWith(QLatin1String("AT+PWMT")))
                timers << command;
        return timers.join(QLatin1Char(' '));
    }
    // The last command the dongle took that switches its output, sets a timer or a power mode.
    QString lastOutputTimerOrMode()
    {
        const QStringList taken = rig->commandsReceived();
        for (auto it = taken.crbegin(); it != taken.crend(); ++it) {
            const QString& command = *it;
            if (command.endsWith(QLatin1Char('?')))
                continue;
            if (command.startsWith(QLatin1String("AT+PIO2")) || command.startsWith(QLatin1String("AT+TM"))
                || command.startsWith(QLatin1String("AT+PWMT")) || command.startsWith(QLatin1String("AT+PDMO"))
                || command.startsWith(QLatin1String("AT+HALF")) || command == QLatin1String("AT+VOLT5"))
                return command;
        }
        return {};
    }
};

TEST_P(SleepAfterALastSecondChangeTest, TheDongleRunsTheLoggedSleepPlanAsTheSystemSleeps)
{
    [[maybe_unused]] const auto [ends, change, before, delay] = GetParam();
    int limit = 60;
    // The user's choice of a power mode, made `before` seconds before the sleep (after its start
    // when negative), and the USB-PD level the dongle is then to run the night at.
    std::function<void()> choose;
    int pdLevel = 0;
    switch (change) {
    case Change::userCut:
        startWorld(70, 1, 80);
        ASSERT_TRUE(advanceUntil(600, [&] { return controlling() && rig->dongle().outputOn(); }));
        advance(30);
        ASSERT_TRUE(VoltaroMCPBridge::shared().setTargetChargePercentage(60).ok());
        break;
    case Change::userResume:
        startWorld(70, 1, 60);
        ASSERT_TRUE(advanceUntil(600, [&] { return paused() && !rig->dongle().outputOn(); })) << "no cut at 70 %";
        advance(60);
        ASSERT_TRUE(VoltaroMCPBridge::shared().setTargetChargePercentage(90).ok());
        limit = 90;
        break;
    case Change::resumeOnAPlainSupply:
        // The adapter gives no USB-PD after the cut: the resume's USB-PD ramp waits for power and
        // then cuts the output once so the laptop renegotiates.
        startWorld(70, 1, 60);
        ASSERT_TRUE(advanceUntil(600, [&] { return paused() && !rig->dongle().outputOn(); })) << "no cut at 70 %";
        advance(60);
        rig->dongle().setSupply(false, 5, 15);
        ASSERT_TRUE(VoltaroMCPBridge::shared().setTargetChargePercentage(90).ok());
        limit = 90;
        break;
    case Change::ownCut:
        // Charging from 69 % toward 70 %: the cut comes as the level reaches the limit.
        startWorld(69, 1, 70);
        limit = 70;
        ASSERT_TRUE(advanceUntil(600, [&] { return controlling() && !paused() && rig->dongle().outputOn(); }));
        ASSERT_TRUE(advanceUntil(
            3600, [&] { return level() >= 69.9; }, 1.0));
        ASSERT_TRUE(awaitTheEnginesDecision(true, 600)) << "no cut at the limit";
        break;
    case Change::ownResume:
        // Held at 71 % under a limit of 70 % (allowed drop 3): the charge resumes at 67 %.
        startWorld(71, 1, 70);
        limit = 70;
        ASSERT_TRUE(advanceUntil(600, [&] { return paused() && !rig->dongle().outputOn(); })) << "no cut at 71 %";
        ASSERT_TRUE(advanceUntil(
            4 * 3600, [&] { return level() <= 67.2; }, 2.0));
        ASSERT_TRUE(awaitTheEnginesDecision(false, 1800)) << "no resume at the allowed drop";
        break;
    case Change::userBasic:
        // Charging toward 90 % at USB-PD; the user takes the 5 V path.
        startWorld(70, 1, 90);
        limit = 90;
        ASSERT_TRUE(advanceUntil(
            600, [&] { return controlling() && rig->dongle().outputOn() && rig->dongle().pdLevel() == 2; }));
        advance(30);
        choose = [] { ASSERT_TRUE(VoltaroMCPBridge::shared().setPowerMode(MCPPowerMode::basic5V).ok()); };
        pdLevel = 1;
        break;
    case Change::userFullPDAfterBasic:
        // On the 5 V path a while; the user takes USB-PD again.
        startWorld(70, 1, 90);
        limit = 90;
        ASSERT_TRUE(advanceUntil(600, [&] { return controlling() && rig->dongle().outputOn(); }));
        advance(30);
        ASSERT_TRUE(VoltaroMCPBridge::shared().setPowerMode(MCPPowerMode::basic5V).ok());
        ASSERT_TRUE(advanceUntil(60, [&] { return rig->dongle().pdLevel() == 1; })) << "the 5 V path was not taken";
        advance(120);
        choose = [] { ASSERT_TRUE(VoltaroMCPBridge::shared().setPowerMode(MCPPowerMode::fullPD).ok()); };
        pdLevel = 2;
        break;
    }
    if (choose && before >= 0)
        choose();
    advance(std::max(before, 0.0));

    faults->inject(SimulatedChaos::Kind::sleep, 8 * 3600);
    if (choose && before < 0) {
        advance(-before);
        choose();
    }
    double held = 0;
    while (sleepWake->holdsTheSleep() && held < 10) {
        advance(0.05);
        held += 0.05;
    }
    // The system goes down in the moments after the last hold: what the dongle runs then is what it
    // keeps for the night. (The engine may give the dongle up as the link goes with it.)
    const auto engine = rig->engine();
    advance(kFallingAsleepSeconds);
    ASSERT_TRUE(engine);
    const QString logged = timersOf(engine->dongleTimer.sleepCommands);
    const QString running = rig->dongle().runningTimer();
    const int runningLevel = rig->dongle().pdLevel();
    const QString lastTaken = lastOutputTimerOrMode();
    faults->inject(SimulatedChaos::Kind::linkDrop, 8 * 3600);
    EXPECT_FALSE(logged.isEmpty()) << "no sleep plan";
    EXPECT_EQ(running.toStdString(), logged.toStdString()) << "held the sleep for " << held << " s";
    EXPECT_LE(held, delay);
    if (!engine->dongleTimer.sleepCommands.isEmpty()) {
        EXPECT_EQ(lastTaken.toStdString(), engine->dongleTimer.sleepCommands.last().toStdString())
            << "the dongle took a command after the sleep's plan";
    }
    if (pdLevel > 0) {
        EXPECT_EQ(runningLevel, pdLevel) << "the night runs at another power mode than the one chosen";
    }

    const double atSleep = level();
    const Watch asleep = watch(8 * 3600);
    EXPECT_LE(asleep.highest, std::max(limit + 3.0, atSleep + 0.5)) << "the night charged past the limit";
    // A window sized for USB-PD power charges less on a plain 5 V supply, and on the 5 V path.
    if (change != Change::resumeOnAPlainSupply && change != Change::userBasic) {
        EXPECT_GE(asleep.lowest, std::min(atSleep, limit - 10.0)) << "the night ran far below the limit";
    }
}

std::string lastSecondName(const ::testing::TestParamInfo<LastSecond>& info)
{
    static const char* const changes[]
        = {"UserCut", "UserResume", "OwnCut", "OwnResume", "ResumeOnAPlainSupply", "UserBasic", "UserFullPDAfterBasic"};
    const double before = std::get<2>(info.param);
    return std::string(std::get<0>(info.param) ? "OutputCommandEndsTimer" : "TimerRunsOn") + "_"
        + changes[static_cast<int>(std::get<1>(info.param))] + "_"
        + (before == 0         ? "AtOnce"
                : before < 0   ? "300msIntoTheSleep"
                : before < 0.5 ? "300ms"
                : before < 1   ? "900ms"
                               : std::to_string(static_cast<int>(before)) + "s")
        + (std::get<3>(info.param) < kDefaultSleepInhibitDelay ? "_ShortDelay" : "");
}

INSTANTIATE_TEST_SUITE_P(Timings, SleepAfterALastSecondChangeTest,
    ::testing::Combine(::testing::Values(false, true),
        ::testing::Values(Change::userCut, Change::userResume, Change::ownCut, Change::ownResume),
        ::testing::Values(0.0, 0.3, 0.9), ::testing::Values(kDefaultSleepInhibitDelay)),
    lastSecondName);
// A resume on an adapter that gives no USB-PD: the ramp waits 40 s for power, then cuts the output
// once and switches it on again. A sleep in the seconds before that cut keeps the sleep's plan up to
// the moment the system is down, the cut falling in the sleep's hold or after it.
INSTANTIATE_TEST_SUITE_P(DuringTheRamp, SleepAfterALastSecondChangeTest,
    ::testing::Combine(::testing::Values(false, true), ::testing::Values(Change::resumeOnAPlainSupply),
        ::testing::Values(32.0, 36.0, 39.0), ::testing::Values(kDefaultSleepInhibitDelay)),
    lastSecondName);
INSTANTIATE_TEST_SUITE_P(ShortLogindDelay, SleepAfterALastSecondChangeTest,
    ::testing::Combine(::testing::Values(false, true),
        ::testing::Values(Change::userCut, Change::userResume, Change::ownCut, Change::ownResume),
        ::testing::Values(0.0), ::testing::Values(2.0)),
    lastSecondName);
// The user's choice of a power mode, also one made as the sleep begins.
INSTANTIATE_TEST_SUITE_P(PowerMode, SleepAfterALastSecondChangeTest,
    ::testing::Combine(::testing::Values(false, true),
        ::testing::Values(Change::userBasic, Change::userFullPDAfterBasic), ::testing::Values(-0.3, 0.0, 0.3, 0.9),
        ::testing::Values(kDefaultSleepInhibitDelay)),
    lastSecondName);

// The session ends at a moment of the engine's or the check's work, as SIGTERM ends it: with no
// shutdown announced (a logout: the laptop stays on at the login screen, awake at 10 W, with nobody
// watching for 30 hours) the dongle is let go of, passing power with no timer to end it, and never
// runs the laptop low on its charger; after logind's PrepareForShutdown the shutdown is held until its
// plan is in the dongle, and the laptop, off for 8 hours, is switched on near the limit. Neither
// leaves a 5 V hold behind.
enum class Moment { charging, cut, stop, checkWrote, justPluggedIn };
struct SessionEndCase {
    const char* name;
    Moment moment;
    double seconds; // after the cut, the stop or the plug-in
    const char* command; // the check's command the dongle has just taken
};
// The dongle ends its timer on an output command; the moment; a shutdown announced.
using SessionEnd = std::tuple<bool, SessionEndCase, bool>;

class SessionEndTest : public DongleTimerPlanWorld, public ::testing::WithParamInterface<SessionEnd> {
protected:
    SessionEndTest()
    {
        pioEndsTimer = std::get<0>(GetParam());
        loadWatts = 10;
    }
    bool paused() { return controlling() && rig->engine()->chargingIntentionallyPaused.get(); }
    bool received(const QString& command, qsizetype from)
    {
        return rig->commandsReceived().mid(from).contains(command);
    }
};

TEST_P(SessionEndTest, TheDongleKeepsTheLaptopPoweredAwakeAndNearTheLimitAfterAShutdown)
{
    const auto [ends, at, shutdown] = GetParam();
    constexpr int limit = 90;
    startWorld(70, 1, limit);
    switch (at.moment) {
    case Moment::charging:
        ASSERT_TRUE(advanceUntil(600, [&] { return controlling() && rig->dongle().outputOn(); }));
        advance(60);
        break;
    case Moment::cut:
        ASSERT_TRUE(advanceUntil(600, [&] { return controlling() && rig->dongle().outputOn(); }));
        advance(60);
        ASSERT_TRUE(VoltaroMCPBridge::shared().setTargetChargePercentage(60).ok());
        ASSERT_TRUE(advanceUntil(
            60, [&] { return paused(); }, 0.05))
            << "no cut at 70 % of 60 %";
        advance(at.seconds);
        break;
    case Moment::stop:
        ASSERT_TRUE(advanceUntil(600, [&] { return controlling() && rig->dongle().outputOn(); }));
        advance(60);
        ASSERT_TRUE(VoltaroMCPBridge::shared().stopCharging(false).ok());
        ASSERT_TRUE(advanceUntil(600, [&] { return controlling() && !rig->dongle().outputOn(); }))
            << "no cut for the stop";
        advance(at.seconds);
        break;
    case Moment::checkWrote:
        // This computer's own dongle, known from an earlier run (a shutdown gives only that one a plan).
        SettingsStore::shared().modifyCurrent([&](SettingsStruct& s) {
            s.deviceAddress = rig->dongleIdentifier();
            s.deviceType = QStringLiteral("FFD6");
        });
        ASSERT_TRUE(advanceUntil(
            600,
            [&] { return MainEngineService::shared().deviceChecker && received(QString::fromLatin1(at.command), 0); },
            0.02))
            << "the check never wrote " << at.command;
        break;
    case Moment::justPluggedIn:
        // Let go at the unplug (output on, no timer); the charger back, and Voltaro on its way to the dongle.
        ASSERT_TRUE(advanceUntil(900, [&] { return controlling(); })) << "no control";
        advance(60);
        faults->inject(SimulatedChaos::Kind::unplugged, 120);
        advance(120 + at.seconds);
        break;
    }
    const qsizetype seen = rig->commandsReceived().size();
    const double held = endTheSession(shutdown);
    if (shutdown)
        rig->host().setLoadWatts(0.5); // switched off
    const double atEnd = level();
    EXPECT_FALSE(rig->dongle().fiveVoltHold()) << timerCommands(seen);
    const Watch after = watch((shutdown ? 8 : 30) * 3600);
    if (shutdown) {
        EXPECT_LE(held, kDefaultSleepInhibitDelay);
        EXPECT_FALSE(runningAsTheShutdownGoesOn.isEmpty()) << "no plan in the dongle as the system goes down";
        if (engineAsTheShutdownGoesOn) {
            EXPECT_EQ(
                runningAsTheShutdownGoesOn.toStdString(), loggedForTheShutdown.join(QLatin1Char(' ')).toStdString())
                << "the dongle does not run the engine's plan for the shutdown";
        }
        EXPECT_LE(after.highest, std::max(rig->limitInForce() + 3.0, atEnd + 0.5))
            << "held " << held << " s: " << timerCommands(seen);
    } else {
        EXPECT_GE(after.lowest, 10.0) << timerCommands(seen);
        EXPECT_TRUE(rig->dongle().outputOn()) << timerCommands(seen);
    }
    EXPECT_FALSE(rig->dongle().fiveVoltHold()) << timerCommands(seen);
}

void PrintTo(const SessionEndCase& c, std::ostream* os)
{
    *os << c.name;
}

const SessionEndCase kSessionEndCases[] = {
    {"Charging", Moment::charging, 0, nullptr},
    {"Cut300ms", Moment::cut, 0.3, nullptr},
    {"Cut1s", Moment::cut, 1, nullptr},
    {"Cut2s", Moment::cut, 2, nullptr},
    {"Cut3s", Moment::cut, 3, nullptr},
    {"Stop", Moment::stop, 1, nullptr},
    {"CheckHold", Moment::checkWrote, 0, "AT+VOLT5"},
    {"CheckTimer", Moment::checkWrote, 0, "AT+TMOF60"},
    {"CheckCut", Moment::checkWrote, 0, "AT+PWMT2"},
    {"JustPluggedIn", Moment::justPluggedIn, 1, nullptr},
};

INSTANTIATE_TEST_SUITE_P(Moments, SessionEndTest,
    ::testing::Combine(::testing::Values(false, true), ::testing::ValuesIn(kSessionEndCases), ::testing::Bool()),
    [](const ::testing::TestParamInfo<SessionEnd>& info) {
        return std::string(std::get<0>(info.param) ? "OutputCommandEndsTimer" : "TimerRunsOn") + "_"
            + std::get<1>(info.param).name + (std::get<2>(info.param) ? "_Shutdown" : "_Logout");
    });

} // namespace
