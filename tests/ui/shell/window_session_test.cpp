/*
 * Exercises the life of the main window within a running application: when it is opened, what it
 * takes over while it exists, and what happens once it is closed. A WindowSession owns the window
 * and its tray, and the tests drive it through its hooks, notifications and real key events.
 * Closing first hides the window and puts the application in the background; after a delay its
 * widgets are released, and a later show or alert builds them again. Time is virtual, so the
 * delays pass by calling advance(), while Qt's own queues have to be emptied by hand. Sessions end
 * before the application graph is shut down.
 */
#include "app/app_delegate.h"
#include "app/application_bus.h"
#include "app/composition_root.h"
#include "app/gui_module.h"
#include "app/window_session.h"
#include "battery/alert_presenter.h"
#include "battery/sound_notification_manager.h"
#include "ble/ble_manager.h"
#include "common/notification_names.h"
#include "common/settings_store.h"
#include "common/voltaro_logger.h"
#include "platform/bluetooth/simulated_ble_central.h"
#include "platform/bluetooth/simulated_ble_world.h"
#include "platform/runtime/notification_center.h"
#include "platform/system/app_state.h"
#include "platform/system/background_task_scheduler.h"
#include "shell_fixture.h"
#include "sim/simulated_dongle.h"
#include "ui/control/control_screen.h"
#include "ui/control/control_section_order.h"
#include "ui/control/status/compact_status_cards_section.h"
#include "ui/shell/main_tab_view.h"
#include "ui/shell/main_window.h"
#include "ui/shell/nav_items.h"
#include "ui/shell/presentation_host.h"
#include "ui/shell/root_view.h"
#include "ui/shell/tray_menu.h"

#include "platform/system/fake_local_notifications.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

using namespace voltaro;

// The program name alone or with "--simulate" opens a window. The headless switch, the "ctl"
// command and a timed run at full speed do not.
TEST(WindowSessionTest, AWindowOpensOnlyWithADisplayAndWithoutHeadless)
{
    struct Case {
        std::vector<const char*> args;
        bool wanted;
    };
    const Case cases[] = {
        {{"voltaro"}, true},
        {{"voltaro", "--simulate"}, true},
        {{"voltaro", "--simulate", "--headless"}, false},
        {{"voltaro", "--headless"}, false},
        {{"voltaro", "ctl", "status"}, false},
        {{"voltaro", "--simulate", "--speed", "max", "--for", "1h"}, false},
    };
    // With a display platform set for all rows, the arguments alone decide the outcome.
    qputenv("QT_QPA_PLATFORM", "offscreen"); // the test's display
    for (const auto& c : cases) {
        std::vector<char*> argv;
        // The cast only fits the argument type of main(); the strings are literals and must not be
        // written to.
        for (const char* a : c.args)
            argv.push_back(const_cast<char*>(a));
        EXPECT_EQ(GuiModule::wanted(static_cast<int>(argv.size()), argv.data()), c.wanted) << c.args.back();
    }
}

class WindowSessionAppTest : public test::ShellWorldTest { };

// Presenting an alert returns whether somebody took it: false before the session, true while it
// lives, false again after it.
TEST_F(WindowSessionAppTest, TheWindowTakesTheAlertsWhileItLives)
{
    buildGraph();
    EXPECT_FALSE(AlertPresenter::current().present(QStringLiteral("t"), QStringLiteral("m"), {}));
    {
        // The block is the session's lifetime. Leaving it destroys the window, which the last
        // check depends on.
        auto session = WindowSession::start();
        ASSERT_NE(session, nullptr);
        ASSERT_NE(session->window(), nullptr);
        EXPECT_TRUE(session->window()->isVisible());
        EXPECT_EQ(session->window()->windowTitle(), QStringLiteral("Voltaro"));
        // A reader announces it as a window (a frame), not as a filler.
        QAccessibleInterface* window = QAccessible::queryAccessibleInterface(session->window());
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->role(), QAccessible::Window);
        EXPECT_EQ(window->text(QAccessible::Name), QStringLiteral("Voltaro"));
        // The window can be resized between 480 by 300 and 1920 by 1200.
        EXPECT_EQ(session->window()->minimumSize(), QSize(480, 300));
        EXPECT_EQ(session->window()->maximumSize(), QSize(1920, 1200));
        ASSERT_NE(session->tray(), nullptr); // offscreen has no tray to show it in; nothing else changes
        EXPECT_TRUE(
            AlertPresenter::current().present(QStringLiteral("Battery is hot"), QStringLiteral("<b>m</b>"), {}));
        // The alert is a child of the window, which is how the test finds it and what ties it to
        // that window.
        auto* box = session->window()->findChild<QMessageBox*>();
        ASSERT_NE(box, nullptr);
        // Plain text shows the tags of "<b>m</b>" as they are written, so text in an alert cannot
        // change its formatting.
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        box->close();
    }
    EXPECT_FALSE(AlertPresenter::current().present(QStringLiteral("t"), QStringLiteral("m"), {}));
}

// The warning that the alarm stands in for the dongle: Escape closes it as "Got it" does, and it
// goes by itself once a dongle connects, its "without a Voltaro connected" no longer true.
TEST_F(WindowSessionAppTest, TheAlarmWarningClosesOnEscapeAndGoesWhenADongleConnects)
{
    buildGraph();
    SettingsStruct record;
    // The warning concerns this setting, so it is switched on before the session starts.
    record.soundAlarmWhenTargetReached = true;
    SettingsStore::shared().setSettings({record});
    auto session = WindowSession::start();
    ASSERT_NE(session, nullptr);
    // Handling one queue can fill another, so the three are emptied in several rounds. Deferred
    // deletions are sent explicitly because processEvents() outside a running event loop leaves
    // them waiting.
    const auto settle = [this] {
        for (int i = 0; i < 3; ++i) {
            QApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            runPending();
        }
    };
    // Matches on visibility as well as title, since a closed box may still be a child of the
    // window until it is deleted. Null means that no warning is on screen.
    const auto warning = [&]() -> QMessageBox* {
        for (auto* box : session->window()->findChildren<QMessageBox*>())
            if (box->isVisible() && box->windowTitle() == QStringLiteral("Sound Alarm Active"))
                return box;
        return nullptr;
    };
    // Asks for the warning the way the application does and returns the box that results, or null
    // if none appeared.
    const auto shown = [&] {
        SoundNotificationManager::shared().showAlarmWarningIfNeeded();
        settle();
        return warning();
    };
    QMessageBox* box = shown();
    ASSERT_NE(box, nullptr);
    QApplication::setActiveWindow(box);
    // Sent to the widget with the focus, where a real key press would arrive, and to the box
    // itself if nothing in it has the focus.
    QTest::keyClick(box->focusWidget() ? box->focusWidget() : box, Qt::Key_Escape);
    settle();
    EXPECT_EQ(warning(), nullptr) << "Escape leaves the warning open";
    // Escape dismisses the message and nothing more: the alarm the user chose stays on.
    EXPECT_TRUE(SettingsStore::shared().settings()[0].soundAlarmWhenTargetReached) << "Escape disabled the alarm";

    // This first report comes with no warning open. The one after shown() comes with the warning
    // on screen and has to take it down.
    NotificationCenter::shared().post(Notifications::scannerSuccessfulConnection);
    ASSERT_NE(shown(), nullptr);
    NotificationCenter::shared().post(Notifications::scannerSuccessfulConnection);
    settle();
    EXPECT_EQ(warning(), nullptr) << "the warning stays after a dongle connected";
    EXPECT_TRUE(SettingsStore::shared().settings()[0].soundAlarmWhenTargetReached);
}

// Follows the state through a hidden start, a show and a close. The whole sequence gives a single
// background notification.
TEST_F(WindowSessionAppTest, TheApplicationIsInTheBackgroundExactlyWhileTheWindowIsHidden)
{
    buildGraph();
    int wentToBackground = 0;
    // Registered before the session starts, so a notification sent during a hidden start would be
    // counted too.
    auto observer = NotificationCenter::shared().addObserver(
        AppStateService::didEnterBackgroundNotification, [&](const Notification&) { ++wentToBackground; });
    {
        auto session = WindowSession::start(false);
        ASSERT_NE(session, nullptr);
        EXPECT_EQ(AppStateService::shared().applicationState(), ApplicationState::background);
        // installHooks() fills this struct with the session's functions, so the window is shown by
        // the route the application itself uses.
        ShellHooks hooks;
        session->installHooks(hooks);
        hooks.showWindow(); // as the launch or a second start does
        EXPECT_NE(AppStateService::shared().applicationState(), ApplicationState::background);
        session->window()->close(); // closing hides; the application keeps running
        EXPECT_EQ(AppStateService::shared().applicationState(), ApplicationState::background);
        EXPECT_EQ(wentToBackground, 1);
    }
}

// Leaving the window, whether by closing or minimising, has to file both background requests at
// once.
TEST_F(WindowSessionAppTest, HidingOrMinimisingTheWindowFilesTheWakeUpsThroughTheApplicationDelegate)
{
    buildGraph();
    QStringList lines;
    // The sink is global and writes into a local list, so it must be removed before this test
    // returns.
    VoltaroLogger::setLineSinkForTesting([&](LogLevel, LogCategory, const QString& line) { lines << line; });
    {
        auto session = WindowSession::start(false);
        ASSERT_NE(session, nullptr);
        // The window's hook files its requests through an application delegate, so one must exist,
        // with its tasks registered, before the window is left.
        AppDelegate delegate;
        delegate.registerBackgroundTasks();
        // hasPendingRequest() is asked of the in-process scheduler. The reference cast throws if
        // another kind is installed, instead of carrying on with a null pointer.
        auto& tasks = dynamic_cast<InProcessBackgroundTaskScheduler&>(BackgroundTaskScheduler::shared());
        const auto filed = [&] { return tasks.hasPendingRequest(AppDelegate::backgroundProcessingIdentifier); };
        // Counts the log lines that contain the text, so a check can tell one submission from two.
        const auto said = [&](const QString& text) {
            return std::count_if(lines.begin(), lines.end(), [&](const QString& l) { return l.contains(text); });
        };
        struct Step {
            const char* name;
            std::function<void(MainWindow&)> leave;
        };
        const Step steps[] = {
            {"closed", [](MainWindow& w) { w.close(); }},
            {"minimised", [](MainWindow& w) { w.showMinimized(); }},
        };
        for (const auto& step : steps) {
            // Both steps need a visible window to leave, and the second starts from the one that
            // the first has closed.
            session->window()->bringForward();
            ASSERT_TRUE(session->window()->isVisible()) << step.name;
            // Filed by the window's own hook, not by the application's state observer (not set up here).
            lines.clear();
            // Requests left from the previous step or from showing the window would satisfy the
            // checks below, so both are withdrawn just before the window is left.
            tasks.cancel(AppDelegate::backgroundProcessingIdentifier);
            tasks.cancel(AppDelegate::appRefreshIdentifier);
            step.leave(*session->window());
            EXPECT_TRUE(filed()) << step.name;
            EXPECT_TRUE(tasks.hasPendingRequest(AppDelegate::appRefreshIdentifier)) << step.name;
            // Exactly one line: leaving the window once must not submit the tasks twice.
            EXPECT_EQ(said(QStringLiteral("Background tasks submitted for 30s plugin detection")), 1) << step.name;
            EXPECT_EQ(said(QStringLiteral("Could not get AppDelegate")), 0) << step.name;
        }
    }
    // Detaches the sink from the local list it refers to.
    VoltaroLogger::setLineSinkForTesting(nullptr);
}

using WindowSessionQuitTest = test::ShellWorldTest;

// Without a tray the user needs two things: a word about where the window went, and a way to quit
// from the window itself.
TEST_F(WindowSessionQuitTest, WithoutATrayClosingSaysOnceWhereVoltaroWentAndCtrlQEndsIt)
{
    recordNotifications();
    buildGraph();
    {
        auto session = WindowSession::start();
        ASSERT_NE(session, nullptr);
        MainWindow* window = session->window();
        ASSERT_FALSE(session->tray()->isShown()) << "offscreen has no tray";

        // A visible place to quit: the window's menu.
        auto* menuBar = window->findChild<QMenuBar*>();
        ASSERT_NE(menuBar, nullptr);
        ASSERT_FALSE(menuBar->actions().isEmpty());
        QMenu* menu = menuBar->actions().first()->menu();
        ASSERT_NE(menu, nullptr);
        // The menu must hold the very action that the window exposes, so that the menu entry and
        // the Ctrl+Q shortcut are one.
        ASSERT_TRUE(menu->actions().contains(window->quitAction()));
        EXPECT_EQ(window->quitAction()->text(), QStringLiteral("Quit Voltaro"));
        EXPECT_EQ(window->quitAction()->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));

        // Closes the window three times, running the pending work after each close so that a
        // repeated notice would have arrived before the count.
        for (int i = 0; i < 3; ++i) {
            window->bringForward();
            window->close();
            runPending();
            EXPECT_FALSE(window->isVisible());
        }
        ASSERT_EQ(toldRunningInBackground(), 1)
            << "closing the window without a tray must say once that Voltaro goes on";
        // The count asserted above stops the test when no notice was recorded, so the search is
        // expected to find one.
        const auto& said
            = *std::find_if(notifications->added.begin(), notifications->added.end(), [](const NotificationRequest& r) {
                  return r.identifier == WindowSession::runningInBackgroundNotificationIdentifier;
              });
        EXPECT_TRUE(said.content.body.contains(QStringLiteral("Open Voltaro"))) << said.content.body.toStdString();

        // Ctrl+Q in the window ends the application's event loop.
        window->bringForward();
        QApplication::setActiveWindow(window);
        // The loop has to end with exit code 0. The timeout flag tells a real quit from a loop
        // that the test had to stop.
        EXPECT_EQ(runEventLoop(window, [window] { QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier); }), 0);
        EXPECT_FALSE(timedOut) << "Ctrl+Q did not quit";
    }
}

// The close notice names a command that brings the window back: "voltaro --show" only where that
// name starts this program; a run from a build (no such name, or another program of that name) is
// given the path it was started from.
TEST_F(WindowSessionQuitTest, TheCloseNoticeNamesTheCommandThatBringsTheWindowBack)
{
    const QString self = QCoreApplication::applicationFilePath();
    // Kept so that the process gets its own search path back after each case.
    const QByteArray path = qgetenv("PATH");
    // This directory becomes the whole search path, so a copy of the program installed elsewhere
    // on the machine cannot affect the result.
    QTemporaryDir bin;
    struct Case {
        const char* name;
        std::function<void()> place; // what `voltaro` is in `bin`
        QString command;
    };
    const Case cases[] = {
        {"no voltaro on the path", [] {}, self + " --show"},
        {"voltaro on the path is this program", [&] { QFile::link(self, bin.filePath("voltaro")); }, "voltaro --show"},
        {"voltaro on the path is another program",
            [&] {
                QFile other(bin.filePath("voltaro"));
                other.open(QIODevice::WriteOnly);
                other.write("#!/bin/sh\n");
                other.close();
                // Made executable so that it counts as a command. Without that bit this case would
                // be no different from having no such name on the path.
                other.setPermissions(other.permissions() | QFileDevice::ExeOwner);
            },
            self + " --show"},
    };
    recordNotifications();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes what the previous case left; for a link this takes the link, not its target. The
        // order matters: opening the name for writing while it still links to this program would
        // write into the test's own executable.
        QFile::remove(bin.filePath("voltaro"));
        c.place();
        qputenv("PATH", bin.path().toUtf8());
        // Each case builds a new graph and session, so the notice is given again. Clearing the
        // list keeps the count at one for each case.
        notifications->added.clear();
        buildGraph();
        {
            auto session = WindowSession::start();
            ASSERT_NE(session, nullptr);
            session->window()->bringForward();
            session->window()->close();
            runPending();
        }
        // Put back ahead of the assertion, so that a missing notice does not leave the process
        // with the temporary path.
        qputenv("PATH", path);
        ASSERT_EQ(toldRunningInBackground(), 1);
        const QString body
            = std::find_if(notifications->added.begin(), notifications->added.end(), [](const NotificationRequest& r) {
                  return r.identifier == WindowSession::runningInBackgroundNotificationIdentifier;
              })->content.body;
        // The command stands between curly quotes: with the link in place the notice says to run
        // “voltaro --show”, otherwise the full path of this program followed by the switch.
        EXPECT_TRUE(body.contains(
            QStringLiteral("Open Voltaro from your applications or run \u201C") + c.command + QStringLiteral("\u201D")))
            << body.toStdString();
        // Shuts the application down once its session is gone, so that the next case can build its
        // own.
        quit();
    }
}

// Follows one session through a quick return, a release, a rebuild on the same tab, and an alert
// that holds the window or brings it back.
TEST_F(WindowSessionAppTest, AClosedWindowIsReleasedAndComesBackOnItsTab)
{
    buildGraph();
    // The released window is deleted through Qt's deferred deletion, which advancing the virtual
    // time does not carry out.
    const auto settle = [] { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); };
    {
        auto session = WindowSession::start();
        ASSERT_NE(session, nullptr);
        ShellHooks hooks;
        session->installHooks(hooks);
        // Past the first-launch screen (dismissed for this run only) and on the Schedule tab.
        NotificationCenter::shared().post(Notifications::dismissLaunchScreen);
        ASSERT_NE(session->window()->rootView()->mainView(), nullptr);
        session->window()->rootView()->mainView()->model().selectTab(TabTag::schedule);

        // Kept for a quick return: closed and shown again before the delay, it is the same window.
        QPointer<MainWindow> first = session->window();
        first->close();
        // One second short of the release, so the window is still there to be shown.
        advance(WindowSession::releaseDelay - 1);
        hooks.showWindow();
        // Two further delays pass with the window visible. This shows that coming back cancelled
        // the release and did not merely postpone it.
        advance(WindowSession::releaseDelay * 2);
        settle();
        ASSERT_EQ(session->window(), first.data());
        EXPECT_TRUE(first->isVisible());

        // Left closed, its widgets go.
        first->close();
        advance(WindowSession::releaseDelay);
        settle();
        // A QPointer turns null when its object is destroyed, so this proves the widgets are gone
        // and not just that the session forgot them.
        EXPECT_TRUE(first.isNull()) << "a window closed for the release delay is released";
        EXPECT_EQ(session->window(), nullptr);

        // Brought back: where the user left it, without the first-launch screen again.
        hooks.showWindow();
        ASSERT_NE(session->window(), nullptr);
        EXPECT_TRUE(session->window()->isVisible());
        // The dismissal of the first-launch screen and the chosen tab outlive the window they were
        // made in; the new window starts from both.
        EXPECT_EQ(session->window()->rootView()->model().layer.get(), RootViewModel::Layer::main);
        ASSERT_NE(session->window()->rootView()->mainView(), nullptr);
        EXPECT_EQ(session->window()->rootView()->mainView()->model().selectedTab.get(), TabTag::schedule);

        // Something open over the window keeps it until it is answered.
        session->window()->close();
        // The window is closed but not yet released here, and it still takes the alert.
        EXPECT_TRUE(AlertPresenter::current().present(QStringLiteral("Battery is hot"), QStringLiteral("m"), {}));
        // Three delays pass, well beyond the point at which the window would have gone without the
        // open box.
        advance(WindowSession::releaseDelay * 3);
        settle();
        ASSERT_NE(session->window(), nullptr) << "an unanswered alert keeps the window";
        auto* box = session->window()->findChild<QMessageBox*>();
        ASSERT_NE(box, nullptr);
        // Answering the alert lets the release go ahead, and the window is gone after one more
        // delay.
        box->close();
        advance(WindowSession::releaseDelay);
        settle();
        EXPECT_EQ(session->window(), nullptr);

        // An alert while released builds the window again to carry it.
        EXPECT_TRUE(AlertPresenter::current().present(QStringLiteral("Battery is hot"), QStringLiteral("m"), {}));
        // Carrying the alert needs a parent window, so presenting it creates one although nobody
        // asked to see the window.
        ASSERT_NE(session->window(), nullptr);
        box = session->window()->findChild<QMessageBox*>();
        ASSERT_NE(box, nullptr);
        box->close();
        advance(WindowSession::releaseDelay);
        settle();
        EXPECT_EQ(session->window(), nullptr) << "a window built for an alert goes once it is answered";
    }
}

// `voltaro --show` brings back a window that was closed long enough to be released. Showing it is
// no reason to doubt the link: even while the dongle answers slowly (a busy radio), nothing
// disconnects, reconnects or scans, and the Control tab's cards and Power tile keep their values.
TEST_F(WindowSessionAppTest, AWindowShownAgainLeavesTheLinkAndTheControlCardsAsTheyWere)
{
    buildGraph();
    // Declared outside startWorld(), because the session is created in its callback and has to
    // live on after the call.
    std::unique_ptr<WindowSession> session;
    startWorld(
        {.startLevel = 50, .chargeLimit = 80, .dongles = 2}, [&](SimulationRig&) { session = WindowSession::start(); });
    ASSERT_NE(session, nullptr);
    AppDelegate delegate;
    // Fills the delegate's own hooks instead of a local struct, since the window is brought back
    // through the bus below and not by a direct call.
    session->installHooks(delegate.hooks());
    NotificationCenter::shared().post(Notifications::dismissLaunchScreen);
    // Empties Qt's queues on both sides of the time step: before it, so that queued work is done
    // when time moves, and after it, so that what the timers caused has reached the widgets.
    const auto turn = [this](double seconds) {
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        advance(seconds);
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    launch();
    // Gives the connection up to 300 turns of one second and leaves as soon as the engine controls
    // charging.
    for (int i = 0; i < 300 && !controlling(); ++i)
        turn(1);
    ASSERT_TRUE(controlling()) << "no connection";
    turn(30);

    // Looked up at each use, because a released window takes its Control screen with it and a
    // stored pointer would dangle. Null while there is no window.
    const auto control = [&]() -> ControlScreen* {
        return session->window() ? session->window()->findChild<ControlScreen*>() : nullptr;
    };
    // Reduces the Control tab to a list that can be compared: the sections that have a row, then
    // the cards as "power=value" or "power=n/a". The readings themselves are left out, so a
    // battery moving from 50% to 51% is no change while a card losing its value is one.
    const auto cards = [&] {
        QStringList shown;
        ControlScreen* screen = control();
        if (!screen)
            return shown;
        // Brings the rows and cards up to date first, so that the list describes the present state
        // and not the last repaint.
        screen->refresh();
        for (SectionType type : Sections::allCases)
            if (screen->row(type))
                shown << Sections::rawValue(type);
        for (auto* section : screen->findChildren<CompactStatusCardsSection*>())
            for (auto* card : section->cards())
                shown << card->id() + QLatin1Char('=')
                        + (card->valueText().contains(QLatin1String("n/a")) ? "n/a" : "value");
        return shown;
    };
    session->window()->rootView()->mainView()->model().selectTab(TabTag::control);
    turn(1);
    const QStringList before = cards();
    // The comparison needs a real value to start from; with "n/a" before and after, the lists
    // would match without proving anything.
    ASSERT_TRUE(before.contains(QStringLiteral("power=value"))) << before.join(' ').toStdString();

    session->window()->close();
    // Five seconds beyond the delay, so the window brought back below is a newly built one.
    turn(WindowSession::releaseDelay + 5);
    ASSERT_EQ(session->window(), nullptr) << "the closed window was not released";

    bool dropped = false;
    // Remembers a drop once it has happened. A link that went down and came back within the 20
    // seconds would pass a check made only at the end.
    auto link = BLEManager::shared().isBLEConnected.subscribe([&](bool up) { dropped = dropped || !up; });
    QObject application;
    auto* bus = new ApplicationBusAdaptor(&application);
    // Set before the window is shown, so that whatever the new window asks of the dongle meets
    // slow replies.
    rig->dongle().faults().replyDelay = 6;
    bus->Activate({}); // what `voltaro --show` calls on the running one
    ASSERT_NE(session->window(), nullptr);
    QApplication::setActiveWindow(session->window());
    bool scanned = false;
    // Holds the first list that differs from the one before closing, for the failure message;
    // empty means that the cards did not change.
    std::optional<QStringList> changed;
    for (int second = 0; second < 20; ++second) {
        // Replies are slow during the first six turns and prompt for the remaining fourteen, so
        // both the slow phase and the recovery are watched.
        if (second == 6)
            rig->dongle().faults().replyDelay = 0;
        turn(1);
        // Asks the simulated centrals after each turn and remembers a scan, so one that has
        // stopped by the end still counts.
        for (const auto& central : SimulatedBleWorld::current()->centrals())
            scanned = scanned || central->isScanning();
        // Read once per turn, because a card that shows "n/a" for a few seconds and then recovers
        // is a change too.
        if (const QStringList now = cards(); now != before && !changed)
            changed = now;
    }
    EXPECT_FALSE(dropped) << "showing the window took the link down";
    EXPECT_FALSE(scanned) << "showing the window started a discovery";
    EXPECT_FALSE(changed) << "before: " << before.join(' ').toStdString()
                          << "\nafter:  " << changed.value_or(QStringList()).join(' ').toStdString();
    EXPECT_TRUE(controlling());
    // The session refers to the application's services, so it is released before they are shut
    // down.
    session.reset();
    quit();
}
