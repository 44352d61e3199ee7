#include "events_fixture.h"
#include "platform/storage/user_defaults.h"
#include "platform/system/logind_inhibitor.h"
#include "platform/system/logind_sleep_wake_monitor.h"
#include "support/private_bus.h"
#include "support/stand_in_logind.h"

#include <QThread>
#include <gtest/gtest.h>

namespace voltaro::test::core {
namespace {

const QString kSleepStart = QStringLiteral("voltaro.sleepStart");
const QString kSleepDrain = QStringLiteral("voltaro.sleepDrainPctPerHour");

class SleepWakeTest : public EventsTest {
public:
    // Starts from a state in which a plan is sent: an FFD6 dongle, first queries done, adapter in.
    // A test takes one condition away, so a missing plan can be put down to that one.
    SleepWakeTest()
    {
        editDevice([](SettingsStruct& s) { s.deviceType = QStringLiteral("FFD6"); });
        engine->initialQueriesComplete = true;
        battery->externalPower = true; // on the adapter unless a test takes it away
    }
    UserDefaults& defaults() { return UserDefaults::standard(); }
    void wake() { handlers->systemDidWakeFromSleep(*engine, Notification {}); }

    PostCounter posts {{Notifications::controlEngineStopped}};
};

// Limit 80, allowed drop 5: resume at 75.
TEST_F(SleepWakeTest, PlanBeforeSleepFollowsFirmwareChargeStateAndLearntDrain)
{
    struct Case {
        const char* name;
        std::optional<int> firmware;
        int soc;
        bool chargingWanted;
        // The scheduler's charge estimate, in the unit of AT+TMON. It is kept while quicker than
        // 45 a point and replaced by that pace when slower or 0: from 70 to 80 the cap is 10 * 45
        // = 450, so 400 stays and 2400 becomes 450.
        int estimate;
        // Percent per hour. The off-window is the points above the resume level divided by this
        // rate: 80 - 75 = 5 points at 2.0 take 2.5 h, hence AT+TMOF9000. The rows without a learnt
        // rate fit 1.5: 3 points from 78 take 7200 s.
        std::optional<double> learntDrain;
        // An off/on plan charges from the resume level, not from the level at sleep, so its
        // AT+TMON is capped at 5 * 45 = 225 with 80 as well as with 75.
        QString plan; // empty: nothing sent
        bool sleepStartRecorded;
    };
    const Case cases[] = {
        {"charging towards the limit", 16, 70, true, 400, std::nullopt, "AT+TMON400 AT+PWMT1", true},
        {"charge plan on old firmware", 12, 70, true, 400, std::nullopt, "AT+TMON400 AT+PWMT1", true},
        {"at the limit with a learnt drain", 16, 80, true, 200, 2.0, "AT+TMOF9000 AT+TMON200 AT+PWMT2", true},
        {"below the limit, charging not wanted, default drain", 15, 78, false, 200, std::nullopt,
            "AT+TMOF7200 AT+TMON200 AT+PWMT2", true},
        // A sleeping laptop charges quicker than it was measured doing awake: an estimate slower than
        // the quickest pace known gives way to it, so the window ends at the limit or below it.
        {"slow estimates give way to the quickest pace", 18, 80, false, 100000, 0.3, "AT+TMOF60000 AT+TMON225 AT+PWMT2",
            true},
        {"a slow estimate while charging", 16, 70, true, 2400, std::nullopt, "AT+TMON450 AT+PWMT1", true},
        {"off/on plan needs firmware 15", 12, 78, false, 900, std::nullopt, "", true},
        // The awake plan ends passing power to its longest, which a night must not inherit: the
        // shortest off-window, then back to the limit.
        {"at the resume level", 16, 75, false, 900, std::nullopt, "AT+TMOF60 AT+TMON225 AT+PWMT2", true},
        {"no estimate", 16, 70, true, 0, std::nullopt, "AT+TMON450 AT+PWMT1", true},
        // Newer and unknown firmware get the plan too: nothing else holds the limit while asleep.
        {"firmware 19", 19, 80, false, 200, 2.0, "AT+TMOF9000 AT+TMON200 AT+PWMT2", true},
        {"firmware 0", 0, 70, true, 400, std::nullopt, "AT+TMON400 AT+PWMT1", true},
        {"firmware unknown", std::nullopt, 70, true, 400, std::nullopt, "AT+TMON400 AT+PWMT1", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ble->frontBlocks.clear();
        defaults().removeObject(kSleepStart);
        defaults().removeObject(kSleepDrain);
        if (c.learntDrain)
            defaults().set(kSleepDrain, *c.learntDrain);
        engine->firmwareVersionThisConnection = c.firmware;
        battery->level = c.soc;
        engine->lastDesiredChargingState = c.chargingWanted;
        scheduler->estimate = c.estimate;
        // 42 is a marker: sending a plan resets the value to -1, and the row that sends nothing
        // must leave it as it was.
        engine->lastSocForPWMTTMON = 42;

        handlers->systemWillSleep(*engine, Notification {});
        EXPECT_EQ(ble->frontBlocks.join(QStringLiteral("|")), c.plan);
        EXPECT_EQ(defaults().contains(kSleepStart), c.sleepStartRecorded);
        EXPECT_EQ(engine->lastSocForPWMTTMON, c.plan.isEmpty() ? 42 : -1);
    }
}

// On battery no plan within the dongle's timers holds for a sleep of any length: the timer is
// cleared and the output left on, below the limit and above it, for a charger plugged in at any time
// of the sleep. Behind the engine's own cut the laptop on its adapter sees no power either: the plan
// stays the one sized to the limit.
TEST_F(SleepWakeTest, OnBatteryThePlanLeavesTheOutputOnWithNoTimer)
{
    struct Case {
        const char* name;
        int soc;
        bool chargingWanted;
        // Decides how missing external power is read: after AT+PIO20 it counts as the engine's own
        // cut, after AT+PIO21 as running on battery.
        const char* lastOutputCommand;
        QString plan;
    };
    // In the last row 85 - 75 = 10 points at 1.5 %/h give the 24000 s, and the estimate of 200
    // stays under the cap of 225.
    const Case cases[] = {
        {"below the limit", 30, true, "AT+PIO21", "AT+PWMT0 AT+PIO21"},
        {"below the limit, waiting for the charge", 30, false, "AT+PIO21", "AT+PWMT0 AT+PIO21"},
        {"above the limit", 85, false, "AT+PIO21", "AT+PWMT0 AT+PIO21"},
        {"behind the engine's cut", 85, false, "AT+PIO20", "AT+TMOF24000 AT+TMON200 AT+PWMT2"},
    };
    engine->firmwareVersionThisConnection = 16;
    battery->externalPower = false;
    battery->charging = false;
    scheduler->estimate = 200;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ble->frontBlocks.clear();
        // Ends the plan of the row before, so that it cannot colour the next one.
        engine->endSleepPlan();
        battery->level = c.soc;
        engine->lastDesiredChargingState = c.chargingWanted;
        engine->lastSentPIOCommand = QString::fromLatin1(c.lastOutputCommand);
        handlers->systemWillSleep(*engine, Notification {});
        EXPECT_EQ(ble->frontBlocks.join(QStringLiteral("|")), c.plan);
    }
}

TEST_F(SleepWakeTest, NoPlanForAnotherDongleOrWithoutALink)
{
    // With an FFD6 dongle and a link this state sends a charge plan, so each empty queue below
    // comes from the one thing changed: first the device type, then the connection.
    engine->firmwareVersionThisConnection = 16;
    battery->level = 70;
    engine->lastDesiredChargingState = true;
    scheduler->estimate = 2400;
    editDevice([](SettingsStruct& s) { s.deviceType = QStringLiteral("FFD0"); });
    handlers->systemWillSleep(*engine, Notification {});
    EXPECT_TRUE(ble->frontBlocks.isEmpty());
    EXPECT_TRUE(defaults().contains(kSleepStart)); // the start is still recorded

    editDevice([](SettingsStruct& s) { s.deviceType = QStringLiteral("FFD6"); });
    ble->connected = false;
    handlers->systemWillSleep(*engine, Notification {});
    EXPECT_TRUE(ble->frontBlocks.isEmpty());
}

TEST_F(SleepWakeTest, WakeLearnsTheDrainOfALongEnoughSleep)
{
    struct Case {
        const char* name;
        double hours;
        double levelAtSleep;
        int levelNow;
        std::optional<double> stored;
        // The rate is points lost per hour slept, held between 0.3 and 10, then mixed with a
        // stored rate at 0.7 old to 0.3 new: 62 to 60 in 2 h is 1.0, and 0.7 * 2.0 + 0.3 * 1.0 =
        // 1.7.
        std::optional<double> learnt; // none: unchanged
    };
    const Case cases[] = {
        {"19 minutes teach nothing", 19.0 / 60.0, 60, 55, std::nullopt, std::nullopt},
        {"half a point teaches nothing", 2, 60.5, 60, std::nullopt, std::nullopt},
        {"20 %/h is capped at 10", 1, 80, 60, std::nullopt, 10.0},
        {"0.1 %/h is raised to 0.3", 10, 61, 60, std::nullopt, 0.3},
        {"blended with the stored rate", 2, 62, 60, 2.0, 1.7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        defaults().removeObject(kSleepDrain);
        if (c.stored)
            defaults().set(kSleepDrain, *c.stored);
        // The record is a pair: start in seconds since 1970, then the level. The clock must stand
        // still until wake(), since one millisecond more would put the blended row outside the
        // tolerance of 1e-9.
        defaults().set(kSleepStart,
            DefaultsValue::Array {Clock::now().timeIntervalSince1970() - c.hours * 3600.0, c.levelAtSleep});
        battery->level = c.levelNow;
        wake();
        // A readable record is used up even when the sleep taught nothing, so it cannot be counted
        // again at a later wake.
        EXPECT_FALSE(defaults().contains(kSleepStart));
        const auto expected = c.learnt ? c.learnt : c.stored;
        if (expected)
            EXPECT_NEAR(defaults().doubleForKey(kSleepDrain), *expected, 1e-9);
        else
            EXPECT_FALSE(defaults().contains(kSleepDrain));
    }
    defaults().set(kSleepStart, DefaultsValue::Array {1.0});
    wake();
    EXPECT_TRUE(defaults().contains(kSleepStart)); // malformed: left in place
}

TEST_F(SleepWakeTest, WakeBreaksTheStaleLinkAndReconnectsSilentlyWithinFiveSeconds)
{
    ble->rxAt = Clock::now();
    wake();
    EXPECT_EQ(ble->bleConnected, std::optional<bool>(false));
    EXPECT_FALSE(ble->rxAt.has_value());
    EXPECT_EQ(ble->cancelRequests, 1);
    EXPECT_TRUE(engine->isInDeepSleepRecovery);
    EXPECT_EQ(silentFactory->last->starts, 0);
    // The reconnection starts 0.5 s after the wake. The recovery window counts from the wake too:
    // 0.5 + 29.4 = 29.9 s is still inside, 30.0 s ends it.
    advance(0.49);
    EXPECT_EQ(silentFactory->last->starts, 0);
    advance(0.01);
    EXPECT_EQ(silentFactory->last->starts, 1);
    EXPECT_EQ(silentFactory->last->lastTimeout, std::optional<double>(5.0));
    advance(29.4);
    EXPECT_TRUE(engine->isInDeepSleepRecovery);
    advance(0.1);
    EXPECT_FALSE(engine->isInDeepSleepRecovery);
}

TEST_F(SleepWakeTest, WakeWithoutAReconnectionManagerConnectsDirectlyAndChecksAfterFiveSeconds)
{
    for (bool answers : {true, false}) {
        SCOPED_TRACE(answers ? "the dongle answers" : "the dongle stays silent");
        posts.counts.clear();
        ble->connectRequests.clear();
        ble->sent.clear();
        ble->intentional = false;
        engine->controlEngineRunning = true;
        engine->silentReconnectionManager.reset();
        wake();
        advance(0.5);
        ASSERT_EQ(ble->connectRequests.size(), 1u);
        // The connect request went out at 0.5 s and the check falls 5 s later, at 5.5 s. The wake
        // has cleared the receive time, so the stamp set here at 5.4 s is what the check finds as
        // an answer.
        advance(4.9);
        if (answers)
            ble->rxAt = Clock::now();
        advance(0.1);
        EXPECT_EQ(posts[Notifications::controlEngineStopped], answers ? 0 : 1);
        EXPECT_EQ(ble->intentional, !answers);
        EXPECT_EQ(!ble->sent.isEmpty(), answers); // the refresh asks the dongle again
        quiet();
        // Runs past the 30 s recovery window, so that the second round does not begin inside the
        // first one's.
        advance(31);
    }
}

TEST_F(SleepWakeTest, WakeWithoutAPeripheralHandsOverAtOnceAndStillClosesTheWindow)
{
    ble->peripheral = false;
    wake();
    EXPECT_EQ(posts[Notifications::controlEngineStopped], 1);
    EXPECT_TRUE(ble->intentional);
    EXPECT_TRUE(engine->isInDeepSleepRecovery);
    advance(30);
    EXPECT_FALSE(engine->isInDeepSleepRecovery);
}

// The sleep plan is inserted as one block even when other commands wait: in plan order, ahead of them.
TEST(SleepPlanQueueTest, BlockAtTheHeadKeepsItsOrderBehindABusyQueue)
{
    class RecordingLink : public FakeBleLink {
    public:
        void enqueueMessage(const QString& command, bool atFront) override
        {
            if (atFront)
                queue.prepend(command);
            else
                queue.append(command);
        }
        bool hasQueuedMessages() const override { return !queue.isEmpty(); }
        QStringList queue;
    } link;
    link.queue << QStringLiteral("AT+STAT");
    // The qualified call bypasses virtual dispatch and runs the base version on the queue recorded
    // here. Each front insert lands before the head, so feeding the commands in plan order would
    // leave AT+PWMT2 first; the expected list rules that out.
    link.EngineBleLink::enqueueMessagesAtFront(
        {QStringLiteral("AT+TMOF9000"), QStringLiteral("AT+TMON900"), QStringLiteral("AT+PWMT2")});
    EXPECT_EQ(link.queue,
        QStringList({QStringLiteral("AT+TMOF9000"), QStringLiteral("AT+TMON900"), QStringLiteral("AT+PWMT2"),
            QStringLiteral("AT+STAT")}));
}

// Through the login manager: the delay lock taken for the engine is released only once the sleep plan
// is written to the dongle.
class SleepWakeLogindTest : public SleepWakeTest {
protected:
    void SetUp() override
    {
        // TearDown runs after a skip as well; quit() and wait() return at once on a thread that
        // was not started.
        if (!PrivateBus::available())
            GTEST_SKIP() << "dbus-daemon is not installed";
        QString why;
        ASSERT_TRUE(bus_.start(why)) << why.toStdString();
        standIn_.moveToThread(&serverThread_);
        serverThread_.start();
        ASSERT_TRUE(bus_.server().registerObject(kLogindPath, &standIn_, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(bus_.server().registerService(kLogindService));
        monitor_ = std::make_shared<LogindSleepWakeMonitor>(bus_.client());
        AppContext::current().set<SleepWakeMonitor>(monitor_);
        // The engine registers again once the monitor is in the context, so that it uses this one.
        // Without the wait for the lock, the sleep signal could come while there is nothing to
        // release yet.
        engine->unregisterSystemPowerEvents();
        engine->registerForSystemPowerEvents();
        ASSERT_TRUE(PrivateBus::waitFor([&] { return monitor_->holdsDelayInhibitor(); }));
    }
    void TearDown() override
    {
        if (engine)
            engine->unregisterSystemPowerEvents();
        monitor_.reset();
        // The thread must end before the members go: destroying a running QThread aborts the
        // program, and standIn_ lives in that thread.
        serverThread_.quit();
        serverThread_.wait();
        bus_.stop();
    }
    void prepareForSleep(bool start)
    {
        auto signal
            = QDBusMessage::createSignal(kLogindPath, kLogindManagerInterface, QStringLiteral("PrepareForSleep"));
        signal << start;
        bus_.server().send(signal);
    }

    PrivateBus bus_ {QStringLiteral("logind-engine")};
    StandInLogind standIn_;
    QThread serverThread_;
    std::shared_ptr<LogindSleepWakeMonitor> monitor_;
};

TEST_F(SleepWakeLogindTest, TheSleepWaitsUntilThePlanIsOnTheWire)
{
    engine->firmwareVersionThisConnection = 16;
    battery->level = 70;
    engine->lastDesiredChargingState = true;
    scheduler->estimate = 400;

    prepareForSleep(true);
    ASSERT_TRUE(PrivateBus::waitFor([&] {
        runPending();
        return !ble->frontBlocks.isEmpty();
    }));
    EXPECT_EQ(ble->frontBlocks, QStringList {QStringLiteral("AT+TMON400 AT+PWMT1")});
    EXPECT_FALSE(standIn_.released(0));
    // The release depends on the queue running empty: after AT+TMON400 one command is left and the
    // lock stays, after AT+PWMT1 none is left and it goes.
    ble->queued = 1;
    engine->onMessageSent(QStringLiteral("AT+TMON400"));
    EXPECT_FALSE(standIn_.released(0)) << "one command still waits";
    ble->queued = 0;
    engine->onMessageSent(QStringLiteral("AT+PWMT1"));
    EXPECT_TRUE(PrivateBus::waitFor([&] { return standIn_.released(0); }));
}

} // namespace
} // namespace voltaro::test::core
