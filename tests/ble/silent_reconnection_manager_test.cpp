/*
 * Runs SilentReconnectionManager against a simulated dongle that has just lost its link and checks
 * when, and how often, the outcome is reported. The fixture connects the dongle, drops it and
 * takes that moment as second zero; a fake engine then writes each outcome down with its second,
 * while two observers collect the posted notifications. Each test sets the dongle's behaviour and
 * the disconnect flag before it starts a run, then moves time on with advance() and compares both
 * lists.
 */
#include "ble_test_fixture.h"

#include "ble/silent_reconnection_manager.h"
#include "common/known_devices.h"
#include "platform/runtime/notification_center.h"

namespace voltaro::test {
namespace {

class FakeEngine : public SilentReconnectionDelegate {
public:
    bool running = true;
    // Has to match the settings entry that the fixture fills with the dongle's identifier, which
    // is entry 0.
    int index = 0;
    QStringList outcomes; // "ok@<seconds>" / "failed@<seconds>"
    std::function<double()> clock;

    bool controlEngineRunning() const override { return running; }
    int currentSelectedDevice() const override { return index; }
    // With its default format arg() keeps six significant digits, so a tiny rounding error in the
    // clock still reads as "ok@10".
    void silentReconnectionSucceeded() override { outcomes << QStringLiteral("ok@%1").arg(clock()); }
    void silentReconnectionFailed() override { outcomes << QStringLiteral("failed@%1").arg(clock()); }
};

class SilentReconnectionTest : public BleLinkTest {
protected:
    SilentReconnectionTest()
    {
        // The lambda reads start at each call, so it may be set here although start gets its real
        // value only at the end of this constructor.
        engine->clock = [this] { return runtime().uptime() - start; };
        SettingsStore::shared().modify(0, [this](SettingsStruct& s) { s.deviceAddress = dongle->identifier(); });
        connectDongle(dongle);
        // Comes after connectDongle(), which needs an answer; from here on connection requests
        // stay unanswered unless a test switches back to accept.
        dongle->setConnectionBehaviour(SimulatedPeripheral::ConnectionBehaviour::ignore);
        manager->intentionalDisconnect = true; // keep the link's own two retries out of these runs
        dongle->dropLink(); // (the loss clears the flag again)
        runPending();
        start = runtime().uptime();
    }

    // Declared before the manager because members are initialised in order and the manager's
    // initialiser takes the engine.
    std::shared_ptr<FakeEngine> engine = std::make_shared<FakeEngine>();
    std::shared_ptr<SilentReconnectionManager> silent = std::make_shared<SilentReconnectionManager>(engine);
    QStringList posted;
    // Both tokens are declared after posted and so are destroyed before it; their callbacks write
    // into that list.
    ObserverToken started = NotificationCenter::shared().addObserver(
        SilentReconnectionManager::startedNotification, [this](const Notification& n) { posted << n.name; });
    ObserverToken stopped = NotificationCenter::shared().addObserver(
        SilentReconnectionManager::stoppedNotification, [this](const Notification& n) { posted << n.name; });
    double start = 0;
};

// The fixture's own connection is request 1, so the run's attempts show up as requests 2 and 3.
// The check of attempt 2 would fall due at 30 s, together with the time limit; the single entry in
// outcomes shows that the two do not both report.
TEST_F(SilentReconnectionTest, ADongleThatNeverReturnsTimesOutAtThirtySeconds)
{
    silent->startSilentReconnection();
    EXPECT_TRUE(silent->isSilentReconnecting);
    EXPECT_EQ(silent->silentReconnectAttempts, 1);
    EXPECT_EQ(dongle->connectRequestCount(), 2) << "attempt 1 at once, by identifier";
    advance(20.0);
    EXPECT_EQ(dongle->connectRequestCount(), 3) << "attempt 2 after the failed check at 10 s";
    EXPECT_TRUE(engine->outcomes.isEmpty());
    advance(10.0);
    EXPECT_EQ(engine->outcomes, QStringList {"failed@30"});
    EXPECT_FALSE(silent->isSilentReconnecting);
    EXPECT_TRUE(logged("🚨 Silent reconnection TIMEOUT after 30.0s - forcing handoff to scanner"));
    EXPECT_EQ(posted, (QStringList {"silentReconnectionStarted", "silentReconnectionStopped"}));
    // A further minute shows that no timer of the finished run is left to report again.
    advance(60);
    EXPECT_EQ(engine->outcomes.size(), 1);
}

TEST_F(SilentReconnectionTest, ADongleBackBeforeTheCheckSucceeds)
{
    dongle->setConnectionBehaviour(SimulatedPeripheral::ConnectionBehaviour::accept);
    manager->intentionalDisconnect = false;
    silent->startSilentReconnection();
    advance(9.9);
    EXPECT_TRUE(engine->outcomes.isEmpty());
    // Time now stands at 10.1 s, yet the entry reads 10: success is reported by the check itself,
    // not at the moment the dongle comes back.
    advance(0.2);
    EXPECT_EQ(engine->outcomes, QStringList {"ok@10"});
    EXPECT_TRUE(logged("Silent reconnection successful after 1 attempts"));
}

// The custom limit of 120 s lies beyond the last attempt, so here the number of attempts ends the
// run. Each attempt takes 20 s, 10 until its check and 10 until the next one; the fifth starts at
// 4 x 20 = 80, and its failed check at 90 is followed by 5 s of silence before the failure is
// reported.
TEST_F(SilentReconnectionTest, FiveAttemptsThenHandOffFiveSecondsLater)
{
    manager->intentionalDisconnect = false;
    silent->startSilentReconnection(120.0);
    EXPECT_TRUE(logged("Starting silent reconnection with custom 120.0s timeout..."));
    advance(90.0); // attempts at 0, 20, 40, 60, 80; the fifth fails at 90
    EXPECT_EQ(silent->silentReconnectAttempts, 5);
    EXPECT_TRUE(engine->outcomes.isEmpty());
    advance(5.0);
    EXPECT_EQ(engine->outcomes, QStringList {"failed@95"});
}

TEST_F(SilentReconnectionTest, StartRefusals)
{
    // A user-requested disconnect: failure at once, no run, nothing posted.
    manager->intentionalDisconnect = true;
    silent->startSilentReconnection();
    EXPECT_EQ(engine->outcomes, QStringList {"failed@0"});
    EXPECT_FALSE(silent->isSilentReconnecting);
    EXPECT_TRUE(posted.isEmpty());

    manager->intentionalDisconnect = false;
    engine->running = false;
    silent->startSilentReconnection();
    EXPECT_EQ(engine->outcomes.size(), 1) << "an engine that does not run hears nothing";

    engine->running = true;
    // The settings still name the dongle, but it no longer counts as known: the start fails and
    // announces a stop without a start before it.
    forgetPreviouslyConnectedDevices({dongle->identifier()});
    silent->startSilentReconnection();
    EXPECT_EQ(engine->outcomes.size(), 2);
    EXPECT_EQ(posted, QStringList {"silentReconnectionStopped"});
}

TEST_F(SilentReconnectionTest, ASecondStartChangesNothing)
{
    manager->intentionalDisconnect = false;
    silent->startSilentReconnection();
    // Ignored as a whole while a run is active: neither the limit of 5 s nor a new attempt is
    // taken over.
    silent->startSilentReconnection(5.0);
    EXPECT_EQ(silent->maxSilentReconnectionDuration, 30.0);
    EXPECT_EQ(silent->silentReconnectAttempts, 1);
    silent->stopSilentReconnection();
    silent->stopSilentReconnection();
    EXPECT_EQ(posted.count(QStringLiteral("silentReconnectionStopped")), 2) << "every stop is announced";
}

} // namespace
} // namespace voltaro::test
