// What the window tells and does by itself around the user: no word about running in the
// background when the user quits, and no tab switch behind the user's back when a connection
// completes. The whole application on the demo world, offscreen, in virtual time.
#include "app/composition_root.h"
#include "app/simulation_rig.h"
#include "app/window_session.h"
#include "common/notification_names.h"
#include "common/settings_store.h"
#include "connection/main_engine_service.h"
#include "engine/core/control_engine.h"
#include "platform/runtime/notification_center.h"
#include "shell_fixture.h"
#include "ui/shell/main_tab_view.h"
#include "ui/shell/main_window.h"
#include "ui/shell/nav_items.h"
#include "ui/shell/root_view.h"
#include "ui/shell/tray_menu.h"

#include "platform/system/fake_local_notifications.h"

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

using namespace voltaro;

namespace {

class WindowMessagesTest : public test::ShellTest {
protected:
    std::shared_ptr<test::FakeLocalNotifications> notifications = std::make_shared<test::FakeLocalNotifications>();
    int toldRunningInBackground() const
    {
        return static_cast<int>(
            std::count_if(notifications->added.begin(), notifications->added.end(), [](const NotificationRequest& r) {
                return r.identifier == WindowSession::runningInBackgroundNotificationIdentifier;
            }));
    }
};

// Every way to end Voltaro with its window on screen closes the window on the way out; none of
// them is the user sending Voltaro to the background. (Offscreen has no tray: a close by the user
// would say it.)
TEST_F(WindowMessagesTest, QuittingNeverSaysVoltaroKeepsRunning)
{
    struct Case {
        const char* name;
        std::function<void(MainWindow*)> quit;
    };
    const Case cases[] = {
        {"Ctrl+Q", [](MainWindow* w) { QTest::keyClick(w, Qt::Key_Q, Qt::ControlModifier); }},
        {"Quit Voltaro", [](MainWindow* w) { w->quitAction()->trigger(); }},
        // Ctrl-C, a termination request and the end of a timed simulation.
        {"a quit of the application", [](MainWindow*) { QCoreApplication::quit(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        notifications->added.clear();
        auto backends = Backends::simulated();
        backends.notifications = notifications;
        CompositionRoot graph(std::move(backends));
        graph.build();
        SettingsStore::shared().setSettings(SettingsStore::shared().readSettings());
        {
            auto session = WindowSession::start();
            ASSERT_NE(session, nullptr);
            ASSERT_FALSE(session->tray()->isShown());
            MainWindow* window = session->window();
            QApplication::setActiveWindow(window);
            bool timedOut = false;
            QTimer::singleShot(0, window, [&] { c.quit(window); });
            QTimer guard;
            guard.setSingleShot(true);
            QObject::connect(&guard, &QTimer::timeout, [&] {
                timedOut = true;
                QCoreApplication::exit(1);
            });
            guard.start(10000);
            EXPECT_EQ(QCoreApplication::exec(), 0);
            ASSERT_FALSE(timedOut) << "did not quit";
            runPending();
            EXPECT_EQ(toldRunningInBackground(), 0) << "a quit said that Voltaro keeps running in the background";
        }
        graph.teardown();
    }
}

// A connection that completes by itself brings the Control tab forward only to a user who watched
// it on the Scan tab; a user elsewhere stays where they are.
TEST_F(WindowMessagesTest, ACompletedConnectionSwitchesToControlOnlyFromTheScanTab)
{
    struct Case {
        int shown;
        int after;
    };
    const Case cases[] = {
        {TabTag::scan, TabTag::control},
        {TabTag::settings, TabTag::settings},
        {TabTag::schedule, TabTag::schedule},
        {TabTag::help, TabTag::help},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        CompositionRoot graph(Backends::simulated());
        graph.build();
        auto rig = SimulationRig::create({.startLevel = 50, .chargeLimit = 80}, graph);
        {
            auto session = WindowSession::start();
            ASSERT_NE(session, nullptr);
            NotificationCenter::shared().post(Notifications::dismissLaunchScreen);
            auto* main = session->window()->rootView()->mainView();
            ASSERT_NE(main, nullptr);
            main->model().selectTab(c.shown);
            rig->start();
            MainEngineService::shared().start();
            advance(5 * 60);
            ASSERT_TRUE(rig->engine() && rig->engine()->controlEngineRunning.get()) << "no connection";
            EXPECT_EQ(main->model().selectedTab.get(), c.after);
        }
        MainEngineService::shared().stop();
        rig->stop();
        runPending();
        rig.reset();
        graph.teardown();
    }
}

} // namespace
