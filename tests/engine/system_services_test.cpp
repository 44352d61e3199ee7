// The sleep/wake monitor and the idle inhibitor against a stand-in login manager on a private bus,
// and the window-derived application state.
#include "platform/runtime/notification_center.h"
#include "platform/system/app_state.h"
#include "platform/system/logind_idle_inhibitor.h"
#include "platform/system/logind_inhibitor.h"
#include "platform/system/logind_sleep_wake_monitor.h"
#include "support/private_bus.h"
#include "support/virtual_time.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

using namespace voltaro;

namespace {

// The Inhibit call of the login manager. Each lock is a pipe: the client gets the write end, the
// stand-in keeps the read end and sees the lock released when the read end reports a hang-up.
class StandInLogind : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    struct Lock {
        QString what;
        QString mode;
        int readEnd;
    };
    std::vector<Lock> locks;

    ~StandInLogind() override
    {
        for (const auto& lock : locks)
            ::close(lock.readEnd);
    }
    bool released(std::size_t index) const
    {
        pollfd fd {locks.at(index).readEnd, POLLIN, 0};
        return ::poll(&fd, 1, 0) == 1 && (fd.revents & POLLHUP);
    }

public Q_SLOTS:
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString&, const QString&, const QString& mode)
    {
        int ends[2];
        if (::pipe(ends) != 0)
            return {};
        locks.push_back({what, mode, ends[0]});
        QDBusUnixFileDescriptor handed(ends[1]); // keeps its own copy
        ::close(ends[1]);
        return handed;
    }
};

class LogindBackendsTest : public test::VirtualTimeTest {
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
        ASSERT_TRUE(server_->registerObject(kLogindPath, &standIn_, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(server_->registerService(kLogindService));
    }
    void TearDown() override
    {
        serverThread_.quit();
        serverThread_.wait();
        bus_.stop();
    }
    static bool waitFor(const std::function<bool()>& condition) { return test::PrivateBus::waitFor(condition); }
    void prepareForSleep(bool start)
    {
        auto signal
            = QDBusMessage::createSignal(kLogindPath, kLogindManagerInterface, QStringLiteral("PrepareForSleep"));
        signal << start;
        server_->send(signal);
    }

    test::PrivateBus bus_ {QStringLiteral("logind")};
    QDBusConnection* client_ = nullptr;
    QDBusConnection* server_ = nullptr;
    StandInLogind standIn_;
    QThread serverThread_;
};

TEST_F(LogindBackendsTest, SleepMonitorHoldsADelayLockUntilThePreSleepWorkHadTime)
{
    LogindSleepWakeMonitor monitor(*client_);
    std::vector<SystemPowerEvent> events;
    auto registration = monitor.registerForSystemPowerEvents([&](SystemPowerEvent e) { events.push_back(e); });
    ASSERT_NE(registration, nullptr);
    ASSERT_EQ(standIn_.locks.size(), 1u);
    EXPECT_EQ(standIn_.locks[0].what, QStringLiteral("sleep"));
    EXPECT_EQ(standIn_.locks[0].mode, QStringLiteral("delay"));

    prepareForSleep(true);
    ASSERT_TRUE(waitFor([&] { return !events.empty(); }));
    EXPECT_EQ(events.front(), SystemPowerEvent::willSleep);
    EXPECT_FALSE(standIn_.released(0));
    advance(LogindSleepWakeMonitor::kPreSleepWorkWindow);
    EXPECT_TRUE(waitFor([&] { return standIn_.released(0); })); // the bus may still hold a copy briefly

    // Waking takes a fresh lock for the next sleep.
    prepareForSleep(false);
    ASSERT_TRUE(waitFor([&] { return events.size() == 2; }));
    EXPECT_EQ(events.back(), SystemPowerEvent::didWake);
    ASSERT_EQ(standIn_.locks.size(), 2u);

    // The last registration gone, the lock goes too.
    registration.reset();
    EXPECT_TRUE(waitFor([&] { return standIn_.released(1); })); // the bus may still hold a copy briefly
}

TEST_F(LogindBackendsTest, IdleActivityIsABlockingIdleLockHeldByItsToken)
{
    LogindIdleInhibitor inhibitor(*client_);
    auto token = inhibitor.beginActivity(QStringLiteral("reason"));
    ASSERT_EQ(standIn_.locks.size(), 1u);
    EXPECT_EQ(standIn_.locks[0].what, QStringLiteral("idle"));
    EXPECT_EQ(standIn_.locks[0].mode, QStringLiteral("block"));
    EXPECT_FALSE(standIn_.released(0));
    token.reset();
    EXPECT_TRUE(waitFor([&] { return standIn_.released(0); })); // the bus may still hold a copy briefly
}

TEST(LogindWithoutBusTest, RefusalsAreReportedNotFatal)
{
    const QDBusConnection none
        = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent"), QStringLiteral("logind-missing"));
    test::PlatformLogCapture log;
    LogindSleepWakeMonitor monitor(none);
    EXPECT_EQ(monitor.registerForSystemPowerEvents([](SystemPowerEvent) {}), nullptr);
    LogindIdleInhibitor inhibitor(none);
    EXPECT_NE(inhibitor.beginActivity(QStringLiteral("reason")), nullptr);
    EXPECT_FALSE(log.lines().isEmpty());
    QDBusConnection::disconnectFromBus(QStringLiteral("logind-missing"));
}

class AppStateTest : public test::VirtualTimeTest { };

TEST_F(AppStateTest, StateFollowsTheMainWindowAndAnnouncesTransitions)
{
    QStringList posted;
    auto& center = NotificationCenter::shared();
    std::vector<ObserverToken> tokens;
    for (const auto& name : {AppStateService::willEnterForegroundNotification,
             AppStateService::didBecomeActiveNotification, AppStateService::didEnterBackgroundNotification})
        tokens.push_back(center.addObserver(name, [&](const Notification& n) { posted << n.name; }));

    WindowAppStateService service;
    EXPECT_EQ(service.applicationState(), ApplicationState::background);
    EXPECT_EQ(service.backgroundTimeRemaining(), std::numeric_limits<double>::infinity());

    service.setMainWindowVisible(true);
    EXPECT_EQ(service.applicationState(), ApplicationState::inactive);
    service.setMainWindowFocused(true);
    EXPECT_EQ(service.applicationState(), ApplicationState::active);
    service.setMainWindowVisible(false); // to the tray
    EXPECT_EQ(service.applicationState(), ApplicationState::background);
    EXPECT_EQ(posted,
        (QStringList {AppStateService::willEnterForegroundNotification, AppStateService::didBecomeActiveNotification,
            AppStateService::didEnterBackgroundNotification}));

    // Shown again while still focused: straight to active.
    posted.clear();
    service.setMainWindowVisible(true);
    EXPECT_EQ(posted,
        (QStringList {AppStateService::willEnterForegroundNotification, AppStateService::didBecomeActiveNotification}));
}

} // namespace

#include "system_services_test.moc"
