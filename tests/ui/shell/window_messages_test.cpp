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

using WindowMessagesTest = test::ShellWorldTest;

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
    recordNotifications();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        notifications->added.clear();
        buildGraph();
        {
            auto session = WindowSession::start();
            ASSERT_NE(session, nullptr);
            ASSERT_FALSE(session->tray()->isShown());
            MainWindow* window = session->window();
            QApplication::setActiveWindow(window);
            EXPECT_EQ(runEventLoop(window, [&] { c.quit(window); }), 0);
            ASSERT_FALSE(timedOut) << "did not quit";
            runPending();
            EXPECT_EQ(toldRunningInBackground(), 0) << "a quit said that Voltaro keeps running in the background";
        }
        quit();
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
        std::unique_ptr<WindowSession> session;
        startWorld({.startLevel = 50, .chargeLimit = 80}, [&](SimulationRig&) { session = WindowSession::start(); });
        ASSERT_NE(session, nullptr);
        NotificationCenter::shared().post(Notifications::dismissLaunchScreen);
        auto* main = session->window()->rootView()->mainView();
        ASSERT_NE(main, nullptr);
        main->model().selectTab(c.shown);
        launch();
        advance(5 * 60);
        ASSERT_TRUE(rig->engine() && rig->engine()->controlEngineRunning.get()) << "no connection";
        EXPECT_EQ(main->model().selectedTab.get(), c.after);
        session.reset();
        quit();
    }
}

} // namespace
