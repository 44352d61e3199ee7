// The sleep/wake monitor and the idle inhibitor against a stand-in login manager on a private bus.
#include "platform/system/logind_idle_inhibitor.h"
#include "platform/system/logind_inhibitor.h"
#include "platform/system/logind_sleep_wake_monitor.h"
#include "support/private_bus.h"
#include "support/stand_in_logind.h"
#include "support/virtual_time.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QThread>
#include <gtest/gtest.h>
#include <optional>

using namespace voltaro;

namespace {

class LogindTest : public test::VirtualTimeTest {
protected:
    void SetUp() override
    {
        if (!test::PrivateBus::available())
            GTEST_SKIP() << "dbus-daemon is not installed";
        QString why;
        ASSERT_TRUE(bus_.start(why)) << why.toStdString();
        client_ = &bus_.client();
        server_ = &bus_.server();
        // The login manager answers from its own thread, as a separate process would.
        standIn_.moveToThread(&serverThread_);
        serverThread_.start();
        ASSERT_TRUE(server_->registerObject(
            kLogindPath, &standIn_, QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties));
        ASSERT_TRUE(server_->registerService(kLogindService));
    }
    void TearDown() override
    {
        serverThread_.quit();
        serverThread_.wait();
        bus_.stop();
    }
    static bool waitFor(const std::function<bool()>& condition) { return test::PrivateBus::waitFor(condition); }
    // The bus may still hold a copy of a lock's descriptor briefly after the client closed its own.
    bool released(std::size_t lock)
    {
        return waitFor([&] { return standIn_.released(lock); });
    }
    // Returns once the stand-in has served every call the client sent so far.
    void roundTrip()
    {
        const auto reply = client_->call(QDBusMessage::createMethodCall(
            kLogindService, kLogindPath, kLogindManagerInterface, QStringLiteral("Ping")));
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    }
    void prepareForSleep(bool start) { prepareFor(QStringLiteral("PrepareForSleep"), start); }
    void prepareForShutdown(bool start) { prepareFor(QStringLiteral("PrepareForShutdown"), start); }
    void prepareFor(const QString& what, bool start)
    {
        auto signal = QDBusMessage::createSignal(kLogindPath, kLogindManagerInterface, what);
        signal << start;
        server_->send(signal);
    }

    test::PrivateBus bus_ {QStringLiteral("logind")};
    QDBusConnection* client_ = nullptr;
    QDBusConnection* server_ = nullptr;
    test::StandInLogind standIn_;
    QThread serverThread_;
};

// A monitor with one registration whose willSleep handler defers the sleep, and its delay lock.
struct DeferringClient {
    explicit DeferringClient(LogindSleepWakeMonitor& monitor)
        : monitor(monitor)
    {
        registration = monitor.registerForSystemPowerEvents([this](SystemPowerEvent event) {
            events.push_back(event);
            if ((event == SystemPowerEvent::willSleep || event == SystemPowerEvent::willShutDown) && defer)
                deferral = this->monitor.deferSleep();
        });
    }
    LogindSleepWakeMonitor& monitor;
    std::unique_ptr<SleepWakeRegistration> registration;
    std::vector<SystemPowerEvent> events;
    bool defer = true;
    std::shared_ptr<SleepDeferral> deferral;
};

TEST_F(LogindTest, TheDelayLockGoesOnceThePreSleepWorkIsDoneAndComesBackOnWake)
{
    LogindSleepWakeMonitor monitor(*client_);
    DeferringClient client(monitor);
    ASSERT_NE(client.registration, nullptr);
    ASSERT_TRUE(waitFor([&] { return monitor.holdsDelayInhibitor(); }));
    ASSERT_EQ(standIn_.lockCount(), 1u);
    EXPECT_EQ(standIn_.lock(0).what, QStringLiteral("sleep:shutdown"));
    EXPECT_EQ(standIn_.lock(0).mode, QStringLiteral("delay"));

    prepareForSleep(true);
    ASSERT_TRUE(waitFor([&] { return !client.events.empty(); }));
    EXPECT_EQ(client.events.front(), SystemPowerEvent::willSleep);
    ASSERT_NE(client.deferral, nullptr);
    advance(monitor.preSleepDeadline() / 2);
    EXPECT_FALSE(standIn_.released(0)) << "the pre-sleep work is still under way";
    client.deferral.reset(); // on the wire, before the deadline
    EXPECT_TRUE(released(0));

    // Waking takes a fresh lock for the next sleep.
    prepareForSleep(false);
    ASSERT_TRUE(waitFor([&] { return client.events.size() == 2; }));
    EXPECT_EQ(client.events.back(), SystemPowerEvent::didWake);
    ASSERT_TRUE(waitFor([&] { return standIn_.lockCount() == 2 && monitor.holdsDelayInhibitor(); }));

    // The last registration gone, the lock goes too.
    client.registration.reset();
    EXPECT_TRUE(released(1));
}

// A shutdown is held by the same delay lock, as a sleep is: until the work before it is done or
// logind's delay is nearly out. Called off, the lock is taken again for what comes next.
TEST_F(LogindTest, AShutdownIsHeldUntilTheWorkBeforeItIsDoneOrOutOfTime)
{
    LogindSleepWakeMonitor monitor(*client_);
    DeferringClient client(monitor);
    ASSERT_TRUE(waitFor([&] { return monitor.holdsDelayInhibitor(); }));

    prepareForShutdown(true);
    ASSERT_TRUE(waitFor([&] { return !client.events.empty(); }));
    EXPECT_EQ(client.events.front(), SystemPowerEvent::willShutDown);
    ASSERT_NE(client.deferral, nullptr);
    advance(monitor.preSleepDeadline() / 2);
    EXPECT_FALSE(standIn_.released(0)) << "the work before the shutdown is still under way";
    client.deferral.reset();
    EXPECT_TRUE(released(0));

    prepareForShutdown(false);
    ASSERT_TRUE(waitFor([&] { return client.events.size() == 2; }));
    EXPECT_EQ(client.events.back(), SystemPowerEvent::shutdownCancelled);
    ASSERT_TRUE(waitFor([&] { return standIn_.lockCount() == 2 && monitor.holdsDelayInhibitor(); }));

    // Not done in time: the shutdown goes on before logind's own delay runs out.
    prepareForShutdown(true);
    ASSERT_TRUE(waitFor([&] { return client.events.size() == 3 && client.deferral != nullptr; }));
    advance(monitor.preSleepDeadline() - 0.01);
    EXPECT_FALSE(standIn_.released(1));
    advance(0.01);
    EXPECT_TRUE(released(1)) << "the shutdown was held past the deadline";
}

TEST_F(LogindTest, PreSleepWorkThatIsNotDoneInTimeOrNeverDeferredLetsTheSystemSleep)
{
    LogindSleepWakeMonitor monitor(*client_);
    DeferringClient client(monitor);
    ASSERT_TRUE(waitFor([&] { return monitor.holdsDelayInhibitor(); }));

    prepareForSleep(true);
    ASSERT_TRUE(waitFor([&] { return client.deferral != nullptr; }));
    advance(monitor.preSleepDeadline() - 0.01);
    EXPECT_FALSE(standIn_.released(0));
    advance(0.01);
    EXPECT_TRUE(released(0)) << "the deadline passed while the work was still held";
    client.deferral.reset();

    // Handlers that defer nothing let the system sleep as soon as they ran.
    client.defer = false;
    prepareForSleep(false);
    ASSERT_TRUE(waitFor([&] { return standIn_.lockCount() == 2 && monitor.holdsDelayInhibitor(); }));
    prepareForSleep(true);
    EXPECT_TRUE(released(1));
    EXPECT_EQ(monitor.deferSleep(), nullptr) << "nothing left to hold the sleep with";
}

// The sleep is held at most for the delay logind grants (InhibitDelayMaxSec), less a margin; 5 s,
// logind's default, where it does not say.
TEST_F(LogindTest, TheDeadlineFollowsTheDelayLogindGrants)
{
    standIn_.setInhibitDelayMicroseconds(2500000);
    LogindSleepWakeMonitor monitor(*client_);
    DeferringClient client(monitor);
    ASSERT_TRUE(waitFor([&] { return monitor.holdsDelayInhibitor() && monitor.inhibitDelay() == 2.5; }));
    prepareForSleep(true);
    ASSERT_TRUE(waitFor([&] { return client.deferral != nullptr; }));
    advance(1.99);
    EXPECT_FALSE(standIn_.released(0));
    advance(0.01);
    EXPECT_TRUE(released(0)) << "held past logind's delay";

    EXPECT_DOUBLE_EQ(LogindSleepWakeMonitor(*client_).preSleepDeadline(), 4.5);
}

TEST_F(LogindTest, NoNewLockIsTakenBetweenPrepareForSleepAndWake)
{
    LogindSleepWakeMonitor monitor(*client_);
    DeferringClient client(monitor);
    ASSERT_TRUE(waitFor([&] { return monitor.holdsDelayInhibitor(); }));
    prepareForSleep(true);
    ASSERT_TRUE(waitFor([&] { return client.deferral != nullptr; }));

    // An engine activation in the window: its registration is replaced.
    client.registration.reset();
    client.registration = monitor.registerForSystemPowerEvents([](SystemPowerEvent) {});
    ASSERT_NE(client.registration, nullptr);
    roundTrip();
    EXPECT_EQ(standIn_.lockCount(), 1u);
    EXPECT_FALSE(standIn_.released(0)) << "the pre-sleep work still holds the first lock";
    client.deferral.reset();
    EXPECT_TRUE(released(0));
    EXPECT_FALSE(monitor.holdsDelayInhibitor());

    // Another one once the work is done and the system is on its way to sleep.
    client.registration.reset();
    client.registration = monitor.registerForSystemPowerEvents([](SystemPowerEvent) {});
    roundTrip();
    EXPECT_EQ(standIn_.lockCount(), 1u);

    prepareForSleep(false);
    ASSERT_TRUE(waitFor([&] { return monitor.holdsDelayInhibitor(); }));
    EXPECT_EQ(standIn_.lockCount(), 2u) << "one lock before the sleep, one after the wake";
}

TEST_F(LogindTest, CallsToTheLoginManagerDoNotWaitForItsAnswer)
{
    standIn_.setHoldAnswers(true);
    LogindSleepWakeMonitor monitor(*client_);
    LogindIdleInhibitor inhibitor(*client_);
    DeferringClient client(monitor);
    std::optional<bool> outcome;
    auto token = inhibitor.beginActivity(QStringLiteral("reason"), [&](bool held) { outcome = held; });
    ASSERT_TRUE(waitFor([&] { return standIn_.heldAnswers() == 2; })) << "both calls went out unanswered";
    EXPECT_FALSE(monitor.holdsDelayInhibitor());
    EXPECT_FALSE(outcome.has_value());

    standIn_.releaseHeldAnswers(*server_);
    ASSERT_TRUE(waitFor([&] { return monitor.holdsDelayInhibitor() && outcome.has_value(); }));
    EXPECT_TRUE(*outcome);

    // A sleep lock whose answer only comes once the sleep has begun is let go at once.
    client.registration.reset();
    ASSERT_TRUE(released(0));
    bool sleeping = false;
    client.registration = monitor.registerForSystemPowerEvents([&](SystemPowerEvent) { sleeping = true; });
    ASSERT_TRUE(waitFor([&] { return standIn_.heldAnswers() == 1; }));
    prepareForSleep(true);
    ASSERT_TRUE(waitFor([&] { return sleeping; }));
    standIn_.releaseHeldAnswers(*server_);
    ASSERT_TRUE(waitFor([&] { return standIn_.lockCount() == 3; }));
    EXPECT_TRUE(released(2));
    EXPECT_FALSE(monitor.holdsDelayInhibitor());
}

TEST_F(LogindTest, IdleActivityIsABlockingIdleLockHeldByItsToken)
{
    LogindIdleInhibitor inhibitor(*client_);
    std::optional<bool> outcome;
    auto token = inhibitor.beginActivity(QStringLiteral("reason"), [&](bool held) { outcome = held; });
    ASSERT_TRUE(waitFor([&] { return outcome.has_value(); }));
    EXPECT_TRUE(*outcome);
    ASSERT_EQ(standIn_.lockCount(), 1u);
    EXPECT_EQ(standIn_.lock(0).what, QStringLiteral("idle"));
    EXPECT_EQ(standIn_.lock(0).mode, QStringLiteral("block"));
    EXPECT_FALSE(standIn_.released(0));
    token.reset();
    EXPECT_TRUE(released(0));

    // Refused: the outcome says so and the refusal is logged, once while it lasts.
    test::PlatformLogCapture log;
    standIn_.setRefuse(true);
    for (int i = 0; i < 3; ++i) {
        outcome.reset();
        token = inhibitor.beginActivity(QStringLiteral("reason"), [&](bool held) { outcome = held; });
        ASSERT_TRUE(waitFor([&] { return outcome.has_value(); }));
        EXPECT_FALSE(*outcome);
    }
    EXPECT_EQ(log.lines().filter(QStringLiteral("The idle inhibitor was refused")).size(), 1)
        << log.lines().join('\n').toStdString();

    // Ended before the answer came: no outcome, and the late lock is closed.
    standIn_.setRefuse(false);
    standIn_.setHoldAnswers(true);
    outcome.reset();
    token = inhibitor.beginActivity(QStringLiteral("reason"), [&](bool held) { outcome = held; });
    ASSERT_TRUE(waitFor([&] { return standIn_.heldAnswers() == 1; }));
    token.reset();
    standIn_.releaseHeldAnswers(*server_);
    ASSERT_TRUE(waitFor([&] { return standIn_.lockCount() == 2; }));
    EXPECT_TRUE(released(1));
    EXPECT_FALSE(outcome.has_value());
    // Taken again: said once.
    EXPECT_EQ(log.lines().filter(QStringLiteral("Took the idle inhibitor again")).size(), 1)
        << log.lines().join('\n').toStdString();
}

class LogindWithoutBusTest : public test::VirtualTimeTest { };

TEST_F(LogindWithoutBusTest, RefusalsAreReportedNotFatal)
{
    const QDBusConnection none
        = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent"), QStringLiteral("logind-missing"));
    test::PlatformLogCapture log;
    LogindSleepWakeMonitor monitor(none);
    EXPECT_EQ(monitor.registerForSystemPowerEvents([](SystemPowerEvent) {}), nullptr);
    // A kind of lock of its own, so that what other tests asked for without a bus does not count.
    LogindIdleInhibitor inhibitor(none, QStringLiteral("handle-power-key"));
    for (int i = 0; i < 3; ++i) {
        std::optional<bool> outcome;
        const auto token = inhibitor.beginActivity(QStringLiteral("reason"), [&](bool held) { outcome = held; });
        EXPECT_NE(token, nullptr);
        runPending();
        EXPECT_EQ(outcome, false);
    }
    // Said once, not on every request.
    EXPECT_EQ(log.lines().filter(QStringLiteral("No system bus: cannot take the handle-power-key inhibitor")).size(), 1)
        << log.lines().join('\n').toStdString();
    QDBusConnection::disconnectFromBus(QStringLiteral("logind-missing"));
}

} // namespace
