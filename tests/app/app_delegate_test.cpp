// The application delegate on the simulated world, in virtual time: the start-up order and what it
// leaves running, the life cycle, the background wake-ups after a resume, silent pushes and the
// routing of notification responses.
#include "app/app_delegate.h"
#include "app/application_bus.h"
#include "app/composition_root.h"
#include "app/simulation_rig.h"
#include "battery/alert_presenter.h"
#include "common/app_preferences.h"
#include "common/log_capture.h"
#include "common/notification_names.h"
#include "common/settings_store.h"
#include "connection/main_engine_service.h"
#include "engine/core/control_engine.h"
#include "fleet/fleet_endpoint.h"
#include "fleet/fleet_link_manager.h"
#include "platform/runtime/app_context.h"
#include "platform/runtime/clock.h"
#include "platform/storage/user_defaults.h"
#include "platform/system/background_task_scheduler.h"
#include "platform/system/fake_local_notifications.h"
#include "scheduler/charging_scheduler_engine.h"
#include "sim/simulated_host.h"
#include "support/app_world.h"
#include "support/fake_system_services.h"
#include "support/fleet_server_stand_in.h"
#include "support/notification_recorder.h"

#include <gtest/gtest.h>

using namespace voltaro;

namespace {

// Stands in for the window's alerts: each call adds one title and one message at the same index
// and reports the alert as shown. The actions are dropped, so a test that needs the buttons of an
// alert has to extend this class first.
class RecordingAlerts : public AlertPresenter {
public:
    bool present(const QString& title, const QString& message, const std::vector<Action>&) override
    {
        titles.append(title);
        messages.append(message);
        return true;
    }
    QStringList titles;
    QStringList messages;
};

// Fixture that puts fakes for notifications, application state and sleep/wake under a real
// AppDelegate. Tests set hooks, observers and recorders first, then call launch(), then move
// virtual time with advance() or run what is queued with runPending(). What is checked before
// either of these has to happen inside the call under test.
class AppDelegateTest : public test::AppWorldTest {
protected:
    AppDelegateTest()
    {
        // The fakes go into the backends before graph() is called, and the alert recorder goes
        // into the context after it. Keep that order when adding another fake.
        backends.notifications = notifications;
        backends.appState = appState;
        backends.sleepWake = sleepWake;
        graph();
        context_.context().set<AlertPresenter>(alerts);
        appState->state = ApplicationState::background; // started at login: no window
    }
    ~AppDelegateTest() override
    {
        // Tests give the delegate hooks that hold references to their own locals, and those are
        // gone once the test body has returned. The delegate is therefore destroyed first, before
        // the service stop and quit().
        delegate.reset();
        if (launched && !rig)
            MainEngineService::shared().stop(); // the fixture stops it along with a world only
        quit();
    }

    // The demo dongle powering the laptop, and the launch.
    void launch(bool withDongle = true)
    {
        // The world has to be up before the launch. A test that must change the host in between,
        // such as pulling the adapter, calls startWorld() itself and then launch(false).
        if (withDongle)
            startWorld();
        delegate->didFinishLaunching();
        launched = true;
    }
    // A service that has no engine yet counts as not running, so this can be polled right from the
    // launch.
    bool engineRunning() const
    {
        const auto engine = MainEngineService::shared().engine;
        return engine && engine->controlEngineRunning.get();
    }
    // Gives the engine up to 60 virtual seconds, in steps of one, and stops at the first step that
    // finds it running. A failed ASSERT leaves only this helper: the calling test is marked as
    // failed but goes on with its next line.
    void waitForEngine()
    {
        for (int i = 0; i < 60 && !engineRunning(); ++i)
            advance(1);
        ASSERT_TRUE(engineRunning()) << "the demo engine never ran";
    }
    // Counts the log lines that contain the text, not its occurrences: a line holding it twice
    // counts once. The count covers everything since the last log.clear(), so tests either clear
    // the log first or compare with a count taken before the step.
    int logged(const QString& text) const
    {
        int n = 0;
        for (const auto& line : log.lines())
            n += line.text.contains(text) ? 1 : 0;
        return n;
    }
    // The cast is to a reference, so a scheduler of another type throws std::bad_cast here instead
    // of giving a null pointer that fails later.
    InProcessBackgroundTaskScheduler& tasks()
    {
        return dynamic_cast<InProcessBackgroundTaskScheduler&>(BackgroundTaskScheduler::shared());
    }

    std::shared_ptr<test::FakeLocalNotifications> notifications = std::make_shared<test::FakeLocalNotifications>();
    std::shared_ptr<test::FakeAppStateService> appState = std::make_shared<test::FakeAppStateService>();
    std::shared_ptr<test::FakeSleepWakeMonitor> sleepWake = std::make_shared<test::FakeSleepWakeMonitor>();
    std::shared_ptr<RecordingAlerts> alerts = std::make_shared<RecordingAlerts>();
    // Built by its initializer, thus before the constructor body fills the backends and calls
    // graph(). The fakes are in place by the time of didFinishLaunching().
    std::unique_ptr<AppDelegate> delegate = std::make_unique<AppDelegate>();
    // Set by launch() alone. The simulation window test calls didFinishLaunching() directly and
    // leaves it false, so the destructor does not stop a service which that kind of launch does
    // not start.
    bool launched = false;
};

// ---- Start-up ----

TEST_F(AppDelegateTest, StartUpRunsItsStepsInOrderEachOnWhatTheOnesBeforeBroughtUp)
{
    // The observer is set before the launch so that the first step is seen too. The settings are
    // counted inside the callback, because a count read after launch() could not tell which came
    // first. If the step is never reported, the count stays 0 and the check fails as well.
    QStringList steps;
    std::size_t settingsAtConnection = 0;
    delegate->setStepObserver([&](const QString& name) {
        steps.append(name);
        if (name == QLatin1String("connection service"))
            settingsAtConnection = SettingsStore::shared().settings().size();
    });
    test::NotificationRecorder popup(Notifications::showDesktopAppPopup);
    launch();

    EXPECT_EQ(steps,
        QStringList({"analytics client", "analytics consent", "push messaging", "battery monitoring", "logger",
            "log file", "settings", "data passthrough", "car host detection", "connection service",
            "scheduler background tasks", "background power monitor", "observers and background tasks", "notifications",
            "bluetooth launch", "tab style", "desktop app popup", "state observers", "sound alarm",
            "tray and update hosts"}));
    EXPECT_EQ(settingsAtConnection, 1u) << "the connection service started before the settings were loaded";
    EXPECT_TRUE(logged(QStringLiteral("Active settings count: 1")));
    EXPECT_EQ(notifications->authorizationRequests, 1);
    // Without a window the wake-ups are filed from the start.
    EXPECT_TRUE(tasks().hasPendingRequest(AppDelegate::backgroundProcessingIdentifier));
    EXPECT_TRUE(tasks().hasPendingRequest(AppDelegate::appRefreshIdentifier));
    EXPECT_TRUE(popup.posts.empty());
    // The popup request is delayed: none has been posted when launch() returns, and exactly one
    // has after a virtual second.
    advance(1.0);
    EXPECT_EQ(popup.posts.size(), 1u);
    waitForEngine(); // the connection service it started finds the demo dongle
}

TEST_F(AppDelegateTest, ThePopupIsNotAskedForOnceShown)
{
    UserDefaults::standard().set(AppDelegate::popupShownKey, true);
    test::NotificationRecorder popup(Notifications::showDesktopAppPopup);
    launch(false);
    // Five seconds is well past the one second after which the start-up test sees the popup
    // request. A shorter wait could pass merely because the request was not due yet.
    advance(5);
    EXPECT_TRUE(popup.posts.empty());
}

// ---- Life cycle ----

TEST_F(AppDelegateTest, ResetAlertLandscapeResizeAndTheFinalSaveThatEndsTheObservers)
{
    std::vector<std::pair<int, int>> resizes;
    delegate->hooks().resizeWindow = [&](int w, int h) {
        resizes.emplace_back(w, h);
        return true;
    };
    launch(false);

    // post() only queues the alert, as the empty list right after it shows; runPending() then
    // brings it up. Checks on this alert therefore need a runPending() in between.
    NotificationCenter::shared().post(Notifications::settingsWereReset);
    EXPECT_TRUE(alerts->titles.isEmpty()) << "shown after the current callback, not inside it";
    runPending();
    EXPECT_EQ(alerts->titles, QStringList {QStringLiteral("Settings Reset")});

    auto& center = NotificationCenter::shared();
    const QString changed = AppPreferencesManager::landscapeModeChangedNotification;
    center.post(changed, UserInfo {{QStringLiteral("enabled"), true}}); // resize defaults to true
    center.post(changed, UserInfo {{QStringLiteral("enabled"), true}, {QStringLiteral("resizeWindow"), false}});
    center.post(changed, UserInfo {{QStringLiteral("enabled"), false}});
    center.post(changed, UserInfo {{QStringLiteral("enabled"), 1}}); // not a Bool: ignored
    // Of the four posts only the first may resize: the second forbids it with resizeWindow, the
    // third turns the mode off and the fourth carries the number 1 instead of true. A filter that
    // lets one more through would add a second pair to the list.
    runPending();
    EXPECT_EQ(resizes, (std::vector<std::pair<int, int>> {{1200, 750}}));

    SettingsStore::shared().modifyCurrent([](SettingsStruct& s) { s.chargeLimit = 66; });
    delegate->applicationWillTerminate();
    // A second UserDefaults opened on the same file reads what is on the disk, where the shared
    // instance could answer from memory. No virtual time passes between the change to 66 and the
    // termination, so a save that waits for a timer would be missed here.
    UserDefaults reopened(UserDefaults::standard().filePath());
    EXPECT_TRUE(reopened.dataForKey(QStringLiteral("settings"))->contains("\"chargeLimit\":66"))
        << "the final save did not reach the disk";
    center.post(Notifications::settingsWereReset);
    runPending();
    EXPECT_EQ(alerts->titles.size(), 1) << "observers outlived termination";
}

// A simulation's window is the application's window: Landscape Mode resizes it, a settings reset
// is told in it, a click on a notification brings it forward and an emptied settings array is made
// again when it becomes active. The rest of the launch is the simulation's own: it starts nothing
// of the application (no second start of the connection service or the log session) and files no
// wake-up (the simulation files them).
TEST_F(AppDelegateTest, ASimulationsWindowTakesTheLaunchOfTheWindowAndTheSession)
{
    std::vector<std::pair<int, int>> resizes;
    int shown = 0;
    delegate->hooks().resizeWindow = [&](int w, int h) {
        resizes.emplace_back(w, h);
        return true;
    };
    delegate->hooks().showWindow = [&] { ++shown; };
    delegate->didFinishLaunching(AppDelegate::Launch::simulationWindow);

    // Goes in through the preference setter, where the life cycle test posts the notification by
    // hand, so the whole way from the preference to the window is covered.
    AppPreferencesManager::shared().setLandscapeMode(true, true);
    runPending();
    EXPECT_EQ(resizes, (std::vector<std::pair<int, int>> {{1200, 750}}));
    NotificationCenter::shared().post(Notifications::settingsWereReset);
    runPending();
    EXPECT_EQ(alerts->titles, QStringList {QStringLiteral("Settings Reset")});
    // The identifier is none of those the routing test lists. A plain click on any notification
    // still has to bring the window forward, at once and without runPending().
    notifications->respond(QStringLiteral("any"), NotificationResponse::defaultActionIdentifier);
    EXPECT_EQ(shown, 1);
    SettingsStore::shared().setSettings({});
    // There is no runPending() before the check: the emptied array has to hold one settings entry
    // again by the time post() returns, so that code running next does not meet an empty one.
    NotificationCenter::shared().post(AppStateService::didBecomeActiveNotification);
    EXPECT_EQ(SettingsStore::shared().settings().size(), 1u);

    EXPECT_EQ(logged(QStringLiteral("APP LAUNCH")), 0);
    EXPECT_FALSE(tasks().hasPendingRequest(AppDelegate::backgroundProcessingIdentifier));
    EXPECT_FALSE(tasks().hasPendingRequest(AppDelegate::appRefreshIdentifier));
}

// A link handed over (or given at the start) that Voltaro does not know is said in the window, not
// only in the log; one it knows goes to the window's tabs.
TEST_F(AppDelegateTest, AnUnknownLinkIsSaidInTheWindow)
{
    int shown = 0;
    QList<QUrl> opened;
    delegate->hooks().showWindow = [&] { ++shown; };
    delegate->hooks().openUrl = [&](const QUrl& url) { opened.append(url); };
    launch(false);

    // The terminal of a run without a window gets the log's notice; the window gets the alert.
    // Neither names a query, and a link with no text to show (one that cannot be read as a link)
    // is said without a name, not with an empty one.
    const struct {
        const char* link;
        const char* notice;
        const char* alert;
    } cases[] = {
        {"voltaro:bogus-link", "Voltaro does not know the link voltaro:bogus-link; nothing was done",
            "Voltaro does not know the link \u201Cvoltaro:bogus-link\u201D, so it did nothing with it."},
        {"voltaro:", "Voltaro does not know the link voltaro:; nothing was done",
            "Voltaro does not know the link \u201Cvoltaro:\u201D, so it did nothing with it."},
        {"voltaro:?x=1", "Voltaro does not know the link voltaro:; nothing was done",
            "Voltaro does not know the link \u201Cvoltaro:\u201D, so it did nothing with it."},
        {"voltaro://a b/?code=k9q7z", "Voltaro does not know this voltaro: link; nothing was done",
            "Voltaro does not know this voltaro: link, so it did nothing with it."},
        {"voltaro://[x", "Voltaro does not know this voltaro: link; nothing was done",
            "Voltaro does not know this voltaro: link, so it did nothing with it."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        // Unknown links are limited to one alert until the queued work has run, as the burst test
        // shows. Without this call the second link would count as part of the first one's burst
        // and get no alert of its own.
        runPending(); // each handed over on its own
        alerts->titles.clear();
        alerts->messages.clear();
        // Some cases share a notice: the second and third links both come out as "voltaro:" and
        // the last two both go without a name. The count must therefore rise by one for each link;
        // a check for exactly one line would fail on the repeats.
        const int before = logged(QString::fromUtf8(c.notice));
        delegate->open(QUrl(QString::fromUtf8(c.link)));
        EXPECT_EQ(alerts->titles, QStringList {QStringLiteral("Unknown Link")});
        EXPECT_EQ(alerts->messages.value(0).toStdString(), c.alert);
        EXPECT_EQ(logged(QString::fromUtf8(c.notice)), before + 1);
    }
    // These two look at the whole log and not just at the notices: "link ;" is what an empty name
    // would leave behind, and the other text is the query value of the fourth link.
    EXPECT_EQ(logged(QStringLiteral("link ;")), 0);
    EXPECT_EQ(logged(QStringLiteral("k9q7z")), 0);
    EXPECT_EQ(shown, static_cast<int>(std::size(cases))) << "the window shows to say it";
    EXPECT_TRUE(opened.isEmpty());

    alerts->titles.clear();
    const QUrl pairing(QStringLiteral("voltaro://fleet/pair?p=aGVsbG8"));
    delegate->open(pairing);
    // A known link reaches the window whole, with its query, since the pairing needs it. Only the
    // texts about unknown links drop the query.
    EXPECT_EQ(opened, QList<QUrl> {pairing});
    EXPECT_TRUE(alerts->titles.isEmpty());
}

// A peer hands over a burst of unknown links in one call: one alert and one notice, the link in
// them shortened; the log counts the rest once the call is over, a known link among them still
// goes to the window, and the next call's unknown link is said again.
TEST_F(AppDelegateTest, ABurstOfUnknownLinksGetsOneNoticeWithTheLinkShortened)
{
    int shown = 0;
    QList<QUrl> opened;
    delegate->hooks().showWindow = [&] { ++shown; };
    delegate->hooks().openUrl = [&](const QUrl& url) { opened.append(url); };
    launch(false);
    QObject object;
    auto* bus = new ApplicationBusAdaptor(&object); // what a second start calls on the session bus

    // The list holds 201 links: this one of about a million characters, 199 short unknown ones and
    // a known one at the end. The long one comes first because the first unknown link is the one
    // that gets named.
    const QString longLink = QStringLiteral("voltaro:") + QString(1 << 20, QLatin1Char('x'));
    QStringList links {longLink};
    for (int i = 0; i < 199; ++i)
        links << QStringLiteral("voltaro:bogus-%1").arg(i);
    const QString pairing = QStringLiteral("voltaro://fleet/pair?p=aGVsbG8");
    links << pairing;
    const int before = logged(QStringLiteral("does not know"));
    bus->Open(links, {});

    ASSERT_EQ(alerts->titles.size(), 1) << "one alert for the burst";
    const QString alert = alerts->messages.value(0);
    EXPECT_LE(alert.size(), 200) << alert.left(300).toStdString();
    // The shown link is cut to 100 characters: 8 for "voltaro:", 91 of the x's and the ellipsis.
    // With the 61 characters of text and quotes around it the alert comes to 161, inside the limit
    // of 200 checked above.
    const QString shortened = QStringLiteral("voltaro:") + QString(91, QLatin1Char('x')) + QChar(0x2026);
    EXPECT_TRUE(alert.contains(QStringLiteral("\u201C") + shortened + QStringLiteral("\u201D")))
        << alert.left(300).toStdString();
    EXPECT_EQ(logged(QStringLiteral("does not know")), before + 1);
    EXPECT_EQ(
        logged(QStringLiteral("Voltaro does not know the link ") + shortened + QStringLiteral("; nothing was done")),
        1);
    // Goes over every line, so that no other log message on the way, for example one about the bus
    // call, can carry the full link either.
    for (const auto& line : log.lines())
        EXPECT_LT(line.text.size(), 300) << line.text.left(300).toStdString();
    EXPECT_EQ(shown, 2) << "the window shows once to say it, once for the known link";
    EXPECT_EQ(opened, QList<QUrl> {QUrl(pairing)});

    // The summary is written only once the queued work runs: 200 unknown links less the one said
    // gives 199, and the known link is not counted. The same turn ends the burst, which is why the
    // next bus call gets an alert again.
    runPending();
    EXPECT_EQ(logged(QStringLiteral("199 more unknown voltaro: links came with the one said")), 1);
    bus->Open({QStringLiteral("voltaro:bogus-again")}, {});
    EXPECT_EQ(alerts->titles.size(), 2);
    EXPECT_EQ(logged(QStringLiteral("Voltaro does not know the link voltaro:bogus-again; nothing was done")), 1);
}

// ---- Background wake-ups ----

TEST_F(AppDelegateTest, RequestsFollowTheSchedulerAndAResumeRunsTheHandlersAtOnce)
{
    launch();
    waitForEngine();
    // The launch has already filed requests of its own, so the log is cleared to count only those
    // made below.
    log.clear();
    delegate->submitBackgroundProcessingTask();
    delegate->submitBackgroundRefreshTask();
    EXPECT_EQ(logged(QStringLiteral("submitted")), 2) << "an idle scheduler files only the application's own";
    ChargingSchedulerEngine::shared()->setSchedulerActive(true);
    delegate->submitBackgroundProcessingTask();
    delegate->submitBackgroundRefreshTask();
    // The log was not cleared in between, so this is a running total: 2 from the idle calls, then
    // 2 from each of the two calls made with the scheduler active, 2 + 4 = 6.
    EXPECT_EQ(logged(QStringLiteral("submitted")), 6);
    ChargingSchedulerEngine::shared()->setSchedulerActive(false);
    // While hidden they come at a pace a system would grant, not every few seconds.
    advance(119);
    EXPECT_EQ(logged(QStringLiteral("completed successfully")), 0);
    // Together with the 119 seconds before it, this places the first refresh between 119 and 121
    // virtual seconds after the filing. A refresh at a pace of seconds would already have failed
    // the check for 0.
    advance(2);
    EXPECT_EQ(logged(QStringLiteral("Background refresh completed successfully")), 1);

    // The computer wakes: both handlers run on the next turn, not at their filed dates.
    log.clear();
    // No virtual time is advanced after the wake, only runPending(), so a handler that waited for
    // its filed date would not show up in the counts below.
    sleepWake->deliver(SystemPowerEvent::didWake);
    runPending();
    EXPECT_EQ(logged(QStringLiteral("Background check completed successfully")), 1);
    EXPECT_EQ(logged(QStringLiteral("Background refresh completed successfully")), 1);
    EXPECT_EQ(logged(QStringLiteral("AT: AT+STAT (immediate heartbeat)")), 2)
        << "a running engine with its dongle gets a telemetry request from each";
    EXPECT_TRUE(tasks().hasPendingRequest(AppDelegate::appRefreshIdentifier)) << "the chain was not renewed";
    advance(60); // the engine's own reconnection after the wake settles
}

TEST_F(AppDelegateTest, ATaskIsCompletedOnceAndAWrongKindOfRefreshIsRefused)
{
    launch(false);
    // Runs the handler on a task directly, without waiting for a filed date. The expiration that
    // follows must neither complete the task a second time nor log anything, which the count of
    // completion calls and the log check prove.
    auto refresh = tasks().launch(AppDelegate::appRefreshIdentifier, BackgroundTaskKind::appRefresh);
    refresh->expire(); // arrives after the run: finds it completed
    runPending();
    EXPECT_EQ(refresh->completion(), true);
    EXPECT_EQ(refresh->completionCalls(), 1);
    EXPECT_EQ(logged(QStringLiteral("Expiration imminent")), 0);

    // The same identifier with the other kind of task. The handler still has to complete it, as
    // failed, within the launch itself: a task that is refused must not be left open.
    auto wrong = tasks().launch(AppDelegate::appRefreshIdentifier, BackgroundTaskKind::processing);
    EXPECT_EQ(wrong->completion(), false);
    EXPECT_EQ(logged(QStringLiteral("Background refresh task has the wrong kind")), 1);
}

TEST_F(AppDelegateTest, ThePoweredTaskWaitsForExternalPower)
{
    startWorld();
    // Unplugged before the launch, so that the start-up already finds the host on battery. The
    // world is up by now, hence launch(false).
    rig->host().unplugAdapter();
    launch(false);
    runPending();
    auto task = tasks().launch(AppDelegate::backgroundProcessingIdentifier, BackgroundTaskKind::processing);
    // Waiting for power counts as a success, not as a failure: the task is completed with true
    // although the check did not run, and a new request is filed so that the chain goes on.
    EXPECT_EQ(task->completion(), true);
    EXPECT_EQ(logged(QStringLiteral("waiting for external power")), 1);
    EXPECT_EQ(logged(QStringLiteral("Background check: Executing NOW")), 0);
    EXPECT_TRUE(tasks().hasPendingRequest(AppDelegate::backgroundProcessingIdentifier));

    // Filed again and again while on battery, the wait is told once until the power changes.
    advance(3600);
    EXPECT_EQ(logged(QStringLiteral("waiting for external power")), 1);
    EXPECT_EQ(logged(QStringLiteral("Background check: Executing NOW")), 0);
    rig->host().plugAdapter();
    // Thirty seconds on the adapter are enough to end the wait, so the next stretch on battery is
    // told anew and the total becomes 2, still once for each stretch.
    advance(30);
    rig->host().unplugAdapter();
    advance(3600);
    EXPECT_EQ(logged(QStringLiteral("waiting for external power")), 2);
    EXPECT_TRUE(tasks().hasPendingRequest(AppDelegate::backgroundProcessingIdentifier));
}

// ---- Silent pushes ----

TEST_F(AppDelegateTest, AFleetStatusReplyIsNoPush)
{
    test::FleetServerStandIn stand;
    QString why;
    ASSERT_TRUE(stand.listen(why)) << why.toStdString();
    auto endpoint = std::make_shared<FleetEndpoint>();
    endpoint->host = QStringLiteral("127.0.0.1");
    endpoint->port = stand.port();
    endpoint->extraTrustedAuthorities = {test::HttpsTestServer::testAuthority()};
    AppContext::current().set<FleetEndpoint>(endpoint);
    launch(false);
    stand.addPairingCode(QStringLiteral("ABCD2345"), {QStringLiteral("dev-1"), QStringLiteral("key-1"), {}});
    // Two levels: the outer optional is filled when the call has returned, the inner one holds the
    // error if there was one. Waiting for has_value() therefore waits for the end, not for
    // success; an inner nullopt means that the pairing worked.
    std::optional<std::optional<FleetError>> paired;
    auto pairing = FleetLinkManager::shared().pair(QStringLiteral("ABCD2345"));
    pairing.start([&](Result<std::optional<FleetError>> r) { paired = r.value(); });
    ASSERT_TRUE(test::pumpUntil(runtime(), [&] { return paired.has_value(); }));
    ASSERT_EQ(*paired, std::nullopt);

    // Virtual timers and the exchange with the server have to move together. Each round advances a
    // tenth of a second, then pumps until no status request is in flight, so that a reply is
    // handled before time moves on. settle(10) covers one virtual second, settle(30) three.
    const auto settle = [&](int tenths) {
        for (int i = 0; i < tenths; ++i) {
            advance(0.1);
            test::pumpUntil(runtime(), [&] {
                runPending();
                return !FleetLinkManager::shared().statusRequestInFlight();
            });
        }
    };
    settle(10); // the pairing's report

    // A hostile or broken service names a push action in its status replies: nothing follows.
    stand.statusOverride = test::ServedReply {200, R"({"ok":true,"action":"statusRequest"})"};
    const int before = stand.count(QStringLiteral("status"));
    ASSERT_GE(before, 1);
    FleetLinkManager::shared().reportStatus(QStringLiteral("statusRequest"), false, true, {});
    settle(30);
    // One more report is allowed, the one asked for just above. If the action in its reply were
    // obeyed, a further report would follow and the count would reach before + 2 or more.
    EXPECT_LE(stand.count(QStringLiteral("status")), before + 1) << "a status reply asked for more reports";
    EXPECT_EQ(logged(QStringLiteral("Silent push received")), 0);
}

TEST_F(AppDelegateTest, SilentPushesAnswerOnceByAction)
{
    launch(false); // no dongle, no engine
    // The payloads probe the fallback to the "gcm.notification." keys. An action of 7 is no
    // string, so the prefixed action is used. A value of "x" is a string and fails although a
    // number stands under the prefixed key. " 85 " is accepted as a number in spite of its spaces
    // and gets as far as "ignored".
    const struct {
        const char* payload;
        // Empty when the answer is delayed; the loop then expects nothing until `later` seconds
        // have passed and newData at that point.
        std::optional<FetchResult> atOnce;
        double later; // seconds to the answer when not at once
        const char* logLine;
    } cases[] = {
        {R"({})", FetchResult::noData, 0, "action=(none)"},
        {R"({"action":"nonsense"})", FetchResult::noData, 0, "action=nonsense"},
        {R"({"action":"chargeLimitCheck"})", std::nullopt, 25, "chargeLimitCheck: waking control path"},
        {R"({"action":7,"gcm.notification.action":"schedulerWake"})", std::nullopt, 25, "schedulerWake: checking"},
        {R"({"action":"setChargeLimit","value":true})", FetchResult::noData, 0, "setChargeLimit: FAILED"},
        {R"({"action":"setChargeLimit","value":"x","gcm.notification.value":80})", FetchResult::noData, 0,
            "setChargeLimit: FAILED"},
        {R"({"action":"setChargeLimit","value":" 85 "})", FetchResult::noData, 0, "Fleet setChargeLimit: ignored"},
        {R"({"action":"applySettings","settings":"  ","gcm.notification.settings":"{}"})", FetchResult::noData, 0,
            "applySettings: FAILED"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.payload);
        log.clear();
        std::vector<FetchResult> answers;
        delegate->didReceiveRemoteNotification(
            nlohmann::json::parse(c.payload), [&answers](FetchResult r) { answers.push_back(r); });
        runPending();
        if (c.atOnce) {
            ASSERT_EQ(answers.size(), 1u);
            EXPECT_EQ(answers[0], *c.atOnce);
        } else {
            EXPECT_TRUE(answers.empty());
            // Brackets the delay: for 25 seconds there must be no answer at 24.5 and exactly one
            // at 25.
            advance(c.later - 0.5);
            EXPECT_TRUE(answers.empty()) << "answered early";
            advance(0.5);
            EXPECT_EQ(answers, std::vector<FetchResult> {FetchResult::newData});
        }
        EXPECT_EQ(logged(QString::fromUtf8(c.logLine)), 1);
        // Runs past the longest delay in the table, so that a second answer would land in this
        // round, while `answers` still exists and before the next case clears the log.
        advance(30);
        EXPECT_LE(answers.size(), 1u) << "answered twice";
    }
}

TEST_F(AppDelegateTest, AChargeLimitCheckWithARunningEngineAsksForTwoDecisionsAndAnswersAt20s)
{
    launch();
    waitForEngine();
    // Created only once the engine runs, so that decisions requested during the start-up are not
    // counted.
    test::NotificationRecorder decisions(Notifications::requestTakeChargeActionOptimized);
    std::vector<FetchResult> answers;
    // The payload names no action. Without an engine the same push gets noData at once, as the
    // first case of the test above shows; with one running it is handled as a charge limit check.
    delegate->didReceiveRemoteNotification({}, [&answers](FetchResult r) { answers.push_back(r); });
    EXPECT_EQ(decisions.posts.size(), 1u);
    advance(2.0);
    EXPECT_EQ(decisions.posts.size(), 2u);
    // 2 + 18 makes the 20 seconds of the test's name. The first decision is requested inside the
    // call and the second after 2 seconds, which leaves the engine time to act before the push is
    // answered.
    advance(18.0);
    EXPECT_EQ(answers, std::vector<FetchResult> {FetchResult::newData});
}

// ---- Notification responses ----

TEST_F(AppDelegateTest, ResponsesAreRoutedByActionThenByIdentifier)
{
    int firmware = 0;
    QStringList updates;
    // The weights tell the two kinds of opening apart in one number: an automatic one adds 1, any
    // other adds 100. The final 1 thus means one automatic opening and nothing else.
    delegate->hooks().showFirmwareUpdate = [&](bool automatically) { firmware += automatically ? 1 : 100; };
    delegate->hooks().updateNotificationClicked = [&](const QString& id) { updates.append(id); };
    launch(false);
    test::NotificationRecorder tabs(Notifications::switchTabBarIndex);
    const QString tap = NotificationResponse::defaultActionIdentifier;
    const struct {
        const char* identifier;
        QString action;
        // The tab to switch to, or empty when no switch may be posted. The third case holds two
        // known parts in one identifier and expects 1, where the scanner rule alone would give 0.
        std::optional<int> tab;
        bool badgeCleared;
    } cases[] = {
        {"voltaro.target.reached", tap, 1, true},
        {"scanner.failure.3", tap, 0, true},
        {"x.voltaro.scheduler.backup.scanner.failure", tap, 1, true}, // the backup rule wins
        {"voltaro.scheduler.startCharging", QStringLiteral("STOP_ALARM"), std::nullopt, true},
        {"voltaro.scheduler.startCharging.2", tap, 1, true},
        {"voltaro.target.primary", QStringLiteral("CHECK_BATTERY"), 1, true},
        {"voltaro.target.primary", QStringLiteral("dismissed"), std::nullopt, true},
        {"voltaro.firmware.update", tap, std::nullopt, true},
        {"voltaro.mac.app-update.installed", QStringLiteral("dismissed"), std::nullopt, false},
        {"voltaro.mac.app-update.available", tap, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.identifier) + " " + c.action.toStdString());
        tabs.posts.clear();
        // A value that no clearing leaves behind, so 0 afterwards means that this very response
        // cleared the badge. The update notifications must leave it untouched.
        notifications->badgeCount = -1;
        notifications->respond(QString::fromUtf8(c.identifier), c.action);
        if (c.tab) {
            ASSERT_EQ(tabs.posts.size(), 1u);
            EXPECT_EQ(tabs.posts[0].get<int>(QStringLiteral("index")), *c.tab);
        } else {
            EXPECT_TRUE(tabs.posts.empty());
        }
        EXPECT_EQ(notifications->badgeCount == 0, c.badgeCleared);
    }
    EXPECT_EQ(firmware, 1) << "the firmware screen opens as an automatic opening, once";
    EXPECT_TRUE(updates.isEmpty()) << "the update host hears of a click after the answer";
    runPending();
    EXPECT_EQ(updates, QStringList {QStringLiteral("voltaro.mac.app-update.available")});
}

// ---- Launcher actions ----

TEST_F(AppDelegateTest, ALauncherActionAnswersWithANotificationOnSuccessAndOnFailure)
{
    launch(false); // no dongle: nothing can start charging
    QObject object;
    auto* bus = new ApplicationBusAdaptor(&object); // what the desktop calls on the session bus
    // Runs what is queued, then looks from the newest notification backwards for the launcher's
    // answer. The pointer leads into notifications->added and is no longer valid after the list is
    // cleared or grows.
    const auto answer = [&]() -> const NotificationRequest* {
        runPending();
        const auto& added = notifications->added;
        auto it = std::find_if(added.rbegin(), added.rend(), [](const NotificationRequest& r) {
            return r.identifier == AppDelegate::launcherActionNotificationIdentifier;
        });
        return it == added.rend() ? nullptr : &*it;
    };

    bus->ActivateAction(QStringLiteral("start-charging"), {}, {});
    const NotificationRequest* failed = answer();
    ASSERT_NE(failed, nullptr) << "a failed start said nothing";
    EXPECT_EQ(failed->content.title, QStringLiteral("Start Charging"));
    EXPECT_TRUE(failed->content.body.startsWith(QStringLiteral("Cannot start charging: "))
        || failed->content.body.startsWith(QStringLiteral("Failed to start charging: ")))
        << failed->content.body.toStdString();
    EXPECT_FALSE(failed->timeInterval) << "the answer comes at once";

    // Emptied so that the answer to the first action is not found again: the unknown action has to
    // add none of its own.
    notifications->added.clear();
    bus->ActivateAction(QStringLiteral("no-such-action"), {}, {});
    EXPECT_EQ(answer(), nullptr);
}

TEST_F(AppDelegateTest, ALauncherActionThatSucceedsSaysSo)
{
    launch();
    waitForEngine();
    QObject object;
    auto* bus = new ApplicationBusAdaptor(&object);
    bus->ActivateAction(QStringLiteral("stop-charging"), {}, {});
    runPending();
    ASSERT_FALSE(notifications->added.empty());
    const auto& request = notifications->added.back();
    EXPECT_EQ(request.identifier, AppDelegate::launcherActionNotificationIdentifier);
    EXPECT_EQ(request.content.title, QStringLiteral("Stop Charging"));
    EXPECT_EQ(request.content.body, QStringLiteral("Voltaro has stopped charging your device completely."));
    advance(5); // the automation frame ends
}

TEST_F(AppDelegateTest, ForegroundPresentationByIdentifier)
{
    EXPECT_EQ(AppDelegate::foregroundPresentationOptions(QStringLiteral("voltaro.mac.app-update.available")), 24);
    EXPECT_EQ(AppDelegate::foregroundPresentationOptions(QStringLiteral("com.voltaro.powerStateCheck")), 0);
    // The bare identifier and the one with a number behind it give different results, 0 and 7, so
    // the match must tell an exact name from a mere beginning. The function is called on the class
    // and needs no launch.
    EXPECT_EQ(AppDelegate::foregroundPresentationOptions(QStringLiteral("voltaro.scheduler.startCharging")), 0);
    EXPECT_EQ(AppDelegate::foregroundPresentationOptions(QStringLiteral("voltaro.scheduler.startCharging.1")), 7);
    EXPECT_EQ(AppDelegate::foregroundPresentationOptions(QStringLiteral("voltaro.firmware.update")), 7);
}

} // namespace
