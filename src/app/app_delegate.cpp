/*
 * Starts the process's services as a fixed sequence of named steps, then answers what arrives
 * while the application runs: state changes, settings resets, layout changes, links and launcher
 * actions. didFinishLaunching hands each step to runStep, which leaves out those a simulation's
 * window does not take. The steps also register the observers and handlers that later call back
 * into the delegate, so it has to outlive them or detach them. Window work goes through hooks_,
 * where an empty hook means the feature is absent. Work that should wait for the current call to
 * finish is put on the main queue.
 */
#include "app/app_delegate.h"

#include "app/current_device.h"
#include "automation/automation_intents.h"
#include "automation/mcp_error.h"
#include "battery/alert_presenter.h"
#include "battery/background_power_monitor.h"
#include "battery/car_host_detector.h"
#include "battery/data_passthrough_mode.h"
#include "battery/sound_notification_manager.h"
#include "ble/ble_manager.h"
#include "ble/ble_orchestration_link.h"
#include "common/analytics_consent.h"
#include "common/analytics_manager.h"
#include "common/app_preferences.h"
#include "common/notification_names.h"
#include "common/settings_store.h"
#include "common/voltaro_logger.h"
#include "connection/main_engine_service.h"
#include "fleet/fleet_link_manager.h"
#include "fleet/fleet_url_handler.h"
#include "platform/bluetooth/ble_central.h"
#include "platform/power/power_source_provider.h"
#include "platform/runtime/app_context.h"
#include "platform/runtime/main_queue.h"
#include "platform/storage/user_defaults.h"
#include "platform/system/app_state.h"
#include "platform/system/local_notifications.h"
#include "platform/system/sleep_wake_monitor.h"
#include "updates/app_updater.h"

#include <algorithm>

namespace voltaro {

namespace {

// Not an owner. The constructor points it at the newest delegate, and the destructor clears it
// only if it still points at the one being destroyed, so an older delegate that goes late does not
// unregister its successor.
AppDelegate* g_current = nullptr;

} // namespace

// didFinishLaunching picks these by position, from step[0] to step[19], so the order here must
// match the order of the bodies there. A name inserted in the middle shifts all later ones onto
// the wrong bodies, and a removed one makes the last index run past the end.
const std::vector<QString>& AppDelegate::launchStepNames()
{
    static const std::vector<QString> names = {
        QStringLiteral("analytics client"),
        QStringLiteral("analytics consent"),
        QStringLiteral("push messaging"),
        QStringLiteral("battery monitoring"),
        QStringLiteral("logger"),
        QStringLiteral("log file"),
        QStringLiteral("settings"),
        QStringLiteral("data passthrough"),
        QStringLiteral("car host detection"),
        QStringLiteral("connection service"),
        QStringLiteral("scheduler background tasks"),
        QStringLiteral("background power monitor"),
        QStringLiteral("observers and background tasks"),
        QStringLiteral("notifications"),
        QStringLiteral("bluetooth launch"),
        QStringLiteral("tab style"),
        QStringLiteral("desktop app popup"),
        QStringLiteral("state observers"),
        QStringLiteral("sound alarm"),
        QStringLiteral("tray and update hosts"),
    };
    return names;
}

// runStep compares these with the launch names by their text, so a step renamed in one list only
// is silently left out of a simulation. The order here has no effect; the steps run in the order
// of didFinishLaunching.
const std::vector<QString>& AppDelegate::simulationWindowStepNames()
{
    // Landscape Mode and a settings reset, a click on one of the demo's notifications, the window's
    // comings and goings and the sound alarm behave as in the application's window.
    static const std::vector<QString> names = {
        QStringLiteral("observers and background tasks"),
        QStringLiteral("notifications"),
        QStringLiteral("tab style"),
        QStringLiteral("desktop app popup"),
        QStringLiteral("state observers"),
        QStringLiteral("sound alarm"),
    };
    return names;
}

AppDelegate::AppDelegate(ShellHooks hooks)
    : hooks_(std::move(hooks))
{
    g_current = this;
}

AppDelegate::~AppDelegate()
{
    // Both handlers were set in the "notifications" step and capture this, so they are emptied
    // before the object goes. When the context has no LocalNotifications, there is nothing to
    // detach.
    if (auto* notifications = AppContext::current().find<LocalNotifications>()) {
        notifications->setResponseHandler({});
        notifications->setPresentationHandler({});
    }
    if (g_current == this)
        g_current = nullptr;
}

AppDelegate* AppDelegate::current()
{
    return g_current;
}

// Runs the body at once, on the caller's stack. The filter comes before the observer, so the
// observer hears only of steps that really run: in a simulation "logger" is not in the window list
// and returns unannounced, while "tab style" is announced and then run.
void AppDelegate::runStep(const QString& name, const std::function<void()>& body)
{
    if (launch_ == Launch::simulationWindow
        && std::find(simulationWindowStepNames().begin(), simulationWindowStepNames().end(), name)
            == simulationWindowStepNames().end())
        return;
    if (stepObserver_)
        stepObserver_(name);
    body();
}

bool AppDelegate::didFinishLaunching(Launch launch)
{
    // runStep reads this to choose the steps, so it is set before the first one. The exchange at
    // the end of this method puts it back to application, whatever the kind of launch.
    launch_ = launch;
    const auto& step = launchStepNames();
    runStep(step[0], [] {
        // No analytics or crash-report service stands behind the client here: nothing leaves
        // the computer.
        VoltaroLogger::essential(
            QStringLiteral("Analytics client initialised (kept on this computer)"), LogCategory::app);
    });
    runStep(step[1], [] {
        AnalyticsConsent::shared().applyStoredConsent();
        AnalyticsManager::setDefaultUserProperties();
        VoltaroLogger::essential(QStringLiteral("Analytics platform properties set"), LogCategory::app);
        AnalyticsManager::setCrashReportDefaultKeys();
        VoltaroLogger::essential(
            QStringLiteral("Crash-report context set (no crash reports are sent)"), LogCategory::app);
    });
    runStep(step[2], [] {
        // Nothing can push to this process: the fleet link's poll asks for what a push would bring,
        // and its status replies carry only the desired limit and settings.
        VoltaroLogger::essential(
            QStringLiteral("Push messaging: the fleet link's poll stands in for pushes"), LogCategory::app);
    });
    runStep(step[3], [] { PowerSourceProvider::shared().setBatteryMonitoringEnabled(true); });
    runStep(step[4], [] {
        VoltaroLogger::setDebugLogging(false);
        VoltaroLogger::setMaxLogLevel(LogLevel::essential);
        VoltaroLogger::filterCategories({LogCategory::scheduler});
        VoltaroLogger::filterCategories({LogCategory::battery});
        VoltaroLogger::filterCategories({LogCategory::scanner});
    });
    runStep(step[5], [] {
        VoltaroLogger::essential(
            QStringLiteral("APP LAUNCH: Starting settings validation and migration"), LogCategory::app);
        VoltaroLogger::startFileLoggingSession();
    });
    runStep(step[6], [] {
        auto& store = SettingsStore::shared();
        // The stored settings are put in place before the integrity check runs. If the check
        // fails, the defaults replace the whole set, and the count logged below is then that of
        // the defaults.
        store.setSettings(store.readSettings());
        if (!store.validateSettingsIntegrity()) {
            VoltaroLogger::essential(
                QStringLiteral("APP LAUNCH: Settings integrity check failed, resetting"), LogCategory::settings);
            store.setSettings(store.createDefaultSettings());
        }
        VoltaroLogger::essential(QStringLiteral("APP LAUNCH: Settings validation completed. Active settings count: %1")
                                     .arg(store.settings().size()),
            LogCategory::settings);
    });
    runStep(step[7], [] {
        DataPassthrough::migrateFromLegacyIfNeeded();
        VoltaroLogger::essential(QStringLiteral("APP LAUNCH: Data passthrough mode = ")
                + DataPassthrough::rawValue(DataPassthrough::current()),
            LogCategory::settings);
    });
    runStep(step[8], [] { CarHostDetector::shared().start(); });
    runStep(step[9], [] {
        MainEngineService::shared().start();
        VoltaroLogger::essential(
            QStringLiteral("APP LAUNCH: MainEngineService handling scanning and battery monitoring"), LogCategory::app);
    });
    runStep(step[10], [] {
        // The composition root registers them with the graph, so that every run of it has them.
        VoltaroLogger::essential(
            QStringLiteral("APP LAUNCH: Registered enhanced background tasks for charging scheduler"),
            LogCategory::scheduler);
    });
    // Fetching the shared instance is the whole step; no start call follows, unlike for the car
    // host detector and the connection service above.
    runStep(step[11], [] {
        (void)BackgroundPowerMonitor::shared();
        VoltaroLogger::essential(QStringLiteral("🔋 APP LAUNCH: Started background power monitoring"), LogCategory::app);
    });
    // The background tasks are registered here, ahead of the places that submit them: the
    // background observer of a later step and the end of this method.
    runStep(step[12], [this] {
        setupNotificationObservers();
        registerBackgroundTasks();
    });
    // The handlers are in place before permission is requested, so a response that comes in early
    // already finds its receiver.
    runStep(step[13], [this] {
        auto& notifications = LocalNotifications::shared();
        notifications.setResponseHandler([this](const NotificationResponse& response) { didReceive(response); });
        notifications.setPresentationHandler([this](const NotificationRequest& request) { willPresent(request); });
        requestNotificationPermissionIfNotDetermined();
    });
    runStep(step[14], [] { AppLaunchState::shared().appJustLaunched = true; });
    runStep(step[15], [this] {
        if (hooks_.styleTabs)
            hooks_.styleTabs();
        VoltaroLogger::debug(QStringLiteral("Configured desktop behavior"), LogCategory::app);
    });
    runStep(step[16], [this] { checkAndShowDesktopAppPopup(); });
    // These observers are kept apart from selectorObservers_: applicationWillTerminate clears that
    // list only, while these tokens stay with the delegate until it is destroyed.
    runStep(step[17], [this] {
        auto& center = NotificationCenter::shared();
        stateObservers_.push_back(
            center.addObserver(AppStateService::didEnterBackgroundNotification, [this](const Notification&) {
                VoltaroLogger::essential(QStringLiteral("🔵 APP STATE: Entered background"), LogCategory::app);
                auto& power = PowerSourceProvider::shared();
                VoltaroLogger::essential(QStringLiteral("🔵 Battery: %1, Level: %2")
                                             .arg(static_cast<int>(power.deviceBatteryState()))
                                             .arg(power.deviceBatteryLevel()),
                    LogCategory::app);
                // The log shows -1 when there is no central manager at this moment, so the line is
                // written either way.
                const auto central = BLEManager::shared().centralManager;
                VoltaroLogger::essential(
                    QStringLiteral("🔵 BLE State: %1").arg(central ? static_cast<int>(central->state()) : -1),
                    LogCategory::app);
                // The window went away: the wake-ups take over.
                submitBackgroundProcessingTask();
                submitBackgroundRefreshTask();
            }));
        stateObservers_.push_back(
            center.addObserver(AppStateService::willEnterForegroundNotification, [](const Notification&) {
                VoltaroLogger::essential(QStringLiteral("🔵 APP STATE: Entering foreground"), LogCategory::app);
            }));
        stateObservers_.push_back(center.addObserver(AppStateService::didBecomeActiveNotification,
            [this](const Notification&) { applicationDidBecomeActive(); }));
    });
    // The sound manager is fetched at start only if there is a current device record and its alarm
    // flag is set. Without a record this step does nothing.
    runStep(step[18], [] {
        const auto record = currentDeviceRecord();
        if (record && record->soundAlarmWhenTargetReached)
            (void)SoundNotificationManager::shared();
    });
    runStep(step[19], [this] {
        if (hooks_.startTray)
            hooks_.startTray();
        // The hook takes the place of the built-in updater, so just one of the two is started. A
        // simulation's window does not take this step and so does not reach AppUpdater from here.
        if (hooks_.startUpdateHost) {
            hooks_.startUpdateHost();
        } else {
            AppUpdater::shared().announceVersionChange();
            AppUpdater::shared().start();
        }
    });
    // Without a window (headless, or started at login) the application is in the background from
    // the start, and its wake-ups run from here on. A simulation files its own.
    if (std::exchange(launch_, Launch::application) == Launch::application
        && AppStateService::shared().applicationState() == ApplicationState::background) {
        // Reached only by an application launch that is in the background now. For a simulation
        // the exchange yields simulationWindow, the comparison fails and nothing is submitted, yet
        // launch_ has been reset all the same. A launch with its window in front submits later,
        // from the didEnterBackground observer.
        submitBackgroundProcessingTask();
        submitBackgroundRefreshTask();
    }
    return true;
}

void AppDelegate::requestNotificationPermissionIfNotDetermined()
{
    // The desktop keeps no permission: it is granted whenever the notification service answers,
    // so the question is asked on every start.
    VoltaroLogger::important(
        QStringLiteral("🔔 Notification auth status = 0; will request? true"), LogCategory::notification);
    // The answer has three outcomes: granted, failed with an error text, or denied without one.
    // Granted is tested first, so an error beside it would not be logged. The callback captures
    // nothing and therefore does not depend on the delegate's lifetime.
    LocalNotifications::shared().requestAuthorization([](bool granted, std::optional<QString> error) {
        if (granted)
            VoltaroLogger::important(
                QStringLiteral("✅ Notification permissions granted at launch"), LogCategory::notification);
        else if (error) {
            // What went wrong on the bus is for the log; a person needs to know only what is missing.
            VoltaroLogger::important(
                QStringLiteral("❌ Notification permission request error: ") + *error, LogCategory::notification);
            if (LocalNotifications::shared().takeServiceMissingNotice())
                VoltaroLogger::warning(LocalNotifications::kServiceMissingNotice, LogCategory::notification);
        } else
            VoltaroLogger::important(
                QStringLiteral("⚠️ Notification permissions denied at launch"), LogCategory::notification);
    });
}

void AppDelegate::checkAndShowDesktopAppPopup()
{
    // The flag is only read here. Posting the notification does not set it, so the popup is asked
    // for on every start until the key is set elsewhere.
    if (UserDefaults::standard().boolForKey(popupShownKey)) {
        VoltaroLogger::debug(QStringLiteral("Desktop app popup already shown to user"), LogCategory::app);
        return;
    }
    VoltaroLogger::important(
        QStringLiteral("Desktop build - posting notification to show the desktop app popup"), LogCategory::app);
    // Posted with a delay, so that the remaining start-up steps are not held up and observers have
    // time to register. The lambda uses no member, so it may run after the delegate is gone.
    MainQueue::after(1.0, [] { NotificationCenter::shared().post(Notifications::showDesktopAppPopup); });
}

// ---- Life cycle ----

void AppDelegate::setupNotificationObservers()
{
    VoltaroLogger::debug(QStringLiteral("SETUP: Setting up notification observers"), LogCategory::notification);
    auto& center = NotificationCenter::shared();
    selectorObservers_.push_back(
        center.addObserver(Notifications::settingsWereReset, [this](const Notification&) { handleSettingsReset(); }));
    selectorObservers_.push_back(center.addObserver(AppPreferencesManager::landscapeModeChangedNotification,
        [this](const Notification& n) { handleLandscapeModeChanged(n); }));
}

void AppDelegate::handleSettingsReset()
{
    VoltaroLogger::essential(
        QStringLiteral("NOTIFICATION: Settings were reset, notifying user"), LogCategory::settings);
    // Queued, so that the code which posted the reset notification gets control back before an
    // alert is presented.
    MainQueue::post([] {
        // Without a window nothing is shown; the line above stays in the log.
        AlertPresenter::current().present(QStringLiteral("Settings Reset"),
            QStringLiteral("Your app settings have been reset to defaults due to a compatibility issue with the app "
                           "update. You may need to reconfigure your preferences."),
            {{QStringLiteral("OK"), false, {}}});
    });
}

void AppDelegate::handleLandscapeModeChanged(const Notification& notification)
{
    // A notification without the enabled value says nothing about the mode and is ignored whole,
    // relayout included.
    const auto enabled = notification.userInfo.get<bool>(NotificationKeys::enabled);
    if (!enabled)
        return;
    // A missing key counts as true, so a sender that wants the window size kept has to pass false.
    // Enabled without the key resizes and lays out again; enabled with false, or a switch to off,
    // only lays out again.
    const bool resize = notification.userInfo.get<bool>(AppPreferencesManager::resizeWindowKey).value_or(true);
    VoltaroLogger::important(QStringLiteral("NOTIFICATION: Landscape mode changed to: ")
            + (*enabled ? QStringLiteral("true") : QStringLiteral("false")),
        LogCategory::settings);
    // The values are copied because the notification is gone when the queue runs this. The
    // delegate is not copied: it has to be alive at that point.
    MainQueue::post([this, on = *enabled, resize] {
        if (on && resize)
            resizeWindowToLandscape();
        // The layout follows the resize with a short delay, so it works on the new size. The hook
        // is copied into the lambda, so this second wait no longer needs the delegate.
        if (hooks_.relayout)
            MainQueue::after(0.1, [relayout = hooks_.relayout] { relayout(); });
    });
}

void AppDelegate::resizeWindowToLandscape()
{
    const int w = AppPreferencesManager::landscapeWidth;
    const int h = AppPreferencesManager::landscapeHeight;
    VoltaroLogger::important(
        QStringLiteral("DESKTOP: Resizing window to landscape layout: %1.0x%2.0").arg(w).arg(h), LogCategory::settings);
    // A missing hook and a hook that returns false end in the same error line, and the layout mode
    // itself stays as chosen.
    if (hooks_.resizeWindow && hooks_.resizeWindow(w, h))
        VoltaroLogger::important(
            QStringLiteral("DESKTOP: Successfully resized window to landscape layout"), LogCategory::settings);
    else
        VoltaroLogger::error(
            QStringLiteral("DESKTOP: Failed to resize window to landscape: no window"), LogCategory::settings);
}

void AppDelegate::applicationDidBecomeActive()
{
    VoltaroLogger::debug(QStringLiteral("App became active"), LogCategory::app);
    auto& store = SettingsStore::shared();
    // Only an empty list is refilled; settings that exist are left alone however often the
    // application becomes active.
    if (store.settings().empty()) {
        VoltaroLogger::essential(
            QStringLiteral("ACTIVE: Settings array is empty, recreating defaults"), LogCategory::settings);
        store.setSettings(store.createDefaultSettings());
    }
}

void AppDelegate::applicationWillTerminate()
{
    // The exchange sets the flag and tells whether it was set before, so a second call returns
    // here and does not save again.
    if (std::exchange(terminated_, true))
        return;
    VoltaroLogger::debug(QStringLiteral("App will terminate"), LogCategory::app);
    VoltaroLogger::essential(QStringLiteral("TERMINATE: Cleaning up notification observers"), LogCategory::app);
    // The observers go before the save, so a settings reset or a layout change no longer reaches
    // the delegate while the process is closing.
    selectorObservers_.clear();
    resume_.reset();
    auto& store = SettingsStore::shared();
    // An empty list is not written, so it cannot replace settings that were stored earlier.
    if (!store.settings().empty()) {
        VoltaroLogger::essential(QStringLiteral("TERMINATE: Performing final settings save"), LogCategory::settings);
        store.writeSettings(store.settings());
    }
}

void AppDelegate::activate()
{
    if (hooks_.showWindow)
        hooks_.showWindow();
    else
        VoltaroLogger::important(QStringLiteral("Activated: this run has no window"), LogCategory::app);
}

namespace {

// The most of a link a notice shows; a longer one ends in an ellipsis.
constexpr int kShownLinkLength = 100;

// Lengths count UTF-16 units. A text of 100 is returned unchanged; one of 101 keeps its first 99
// and gets the ellipsis, 100 in all. If the 99th unit is the first half of a surrogate pair, it is
// dropped too and the result has 99.
QString shortenedLink(const QString& text)
{
    if (text.size() <= kShownLinkLength)
        return text;
    int cut = kShownLinkLength - 1;
    if (text.at(cut - 1).isHighSurrogate())
        --cut; // never half a character
    return text.left(cut) + QChar(0x2026);
}

} // namespace

// The unknown links handed over together (in one call, or at the start): one is said.
struct UnknownLinkBurst {
    int unsaid = 0; // the others
    WorkItem end; // pending while the burst lasts, until the call that brought it is over
};

namespace {

// The log keeps how many more there were.
void endUnknownLinkBurst(const std::weak_ptr<UnknownLinkBurst>& weak)
{
    // The delegate owns the burst, so the lock fails when it was destroyed before this ran. A link
    // that came alone leaves the count at 0 and adds no line.
    const auto burst = weak.lock();
    if (!burst || burst->unsaid == 0)
        return;
    VoltaroLogger::important(
        QStringLiteral("%1 more unknown voltaro: links came with the one said; nothing was done with them")
            .arg(burst->unsaid),
        LogCategory::app);
    // The same object serves the next burst, which has to count from zero.
    burst->unsaid = 0;
}

} // namespace

void AppDelegate::sayUnknownLink(const QUrl& url)
{
    if (!unknownLinks_)
        unknownLinks_ = std::make_shared<UnknownLinkBurst>();
    auto& burst = *unknownLinks_;
    // With three links in one call, the first finds nothing pending, schedules the end and is
    // said. The second and third find it pending and only raise unsaid to 2. When the queue runs
    // the end, it logs 2 more, and the next link is said again.
    if (burst.end.isPending()) {
        ++burst.unsaid;
        return;
    }
    // Scheduled before the link is said, so that anything arriving meanwhile is already counted as
    // part of the burst. The weak pointer keeps the queued work from prolonging the burst's life
    // beyond the delegate's.
    burst.end
        = MainQueue::after(0, [weak = std::weak_ptr<UnknownLinkBurst>(unknownLinks_)] { endUnknownLinkBurst(weak); });

    // Said where the user looks (the terminal of a run without a window, the window), not only in
    // the log. A code would be in the query, which is left out. One that cannot be read as a link
    // at all (a space or a bad host in it) has no text to show: it is said without one.
    const QString shown = shortenedLink(url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment));
    VoltaroLogger::notice(shown.isEmpty()
            ? QStringLiteral("Voltaro does not know this voltaro: link; nothing was done")
            : QStringLiteral("Voltaro does not know the link %1; nothing was done").arg(shown),
        LogCategory::app);
    activate();
    AlertPresenter::current().present(QStringLiteral("Unknown Link"),
        shown.isEmpty()
            ? QStringLiteral("Voltaro does not know this voltaro: link, so it did nothing with it.")
            : QStringLiteral("Voltaro does not know the link \u201C%1\u201D, so it did nothing with it.").arg(shown),
        {{QStringLiteral("OK"), false, {}, true}});
}

void AppDelegate::open(const QUrl& url)
{
    // Links carry sign-in tokens and pairing codes: their text is never logged.
    if (url.scheme() != QLatin1String("voltaro")) {
        VoltaroLogger::important(QStringLiteral("Ignored a link that is not a voltaro: link"), LogCategory::app);
        return;
    }
    // The outcome has three ways on: a sign-in callback ends here without raising the window, a
    // link that is not the fleet's is reported as unknown, and any other fleet link goes to the
    // window whole, query included.
    const FleetUrlOutcome::Kind kind = handleFleetUrl(url).kind;
    if (kind == FleetUrlOutcome::Kind::signInCallback) {
        VoltaroLogger::important(QStringLiteral("A fleet sign-in link was handed over"), LogCategory::app);
        return;
    }
    if (kind == FleetUrlOutcome::Kind::notFleet) {
        sayUnknownLink(url);
        return;
    }
    activate();
    if (hooks_.openUrl)
        hooks_.openUrl(url);
    else
        VoltaroLogger::important(
            QStringLiteral("A voltaro: link was handed over, but this run has no window"), LogCategory::app);
}

void AppDelegate::activateAction(const QString& name)
{
    // Stays empty for "show" and for an unknown name, which then return below without a
    // notification. Only the two charging actions produce an answer to display.
    std::optional<IntentDialog> dialog;
    if (name == QLatin1String("start-charging"))
        dialog = intents::startCharging();
    else if (name == QLatin1String("stop-charging"))
        dialog = intents::stopCharging(false);
    else if (name == QLatin1String("show"))
        activate();
    else
        VoltaroLogger::important(QStringLiteral("Unknown launcher action: ") + echoedInput(name), LogCategory::app);
    if (!dialog)
        return;
    VoltaroLogger::important(QStringLiteral("Launcher action %1: %2").arg(name, dialog->text), LogCategory::app);
    // The launcher shows nothing of its own: the answer, success or failure, is a notification,
    // which replaces the previous action's answer.
    NotificationRequest request;
    request.identifier = launcherActionNotificationIdentifier;
    // Only the two charging names get this far, so whatever is not "start-charging" is
    // "stop-charging". A further action with a dialog would need its own title here.
    request.content.title
        = name == QLatin1String("start-charging") ? QStringLiteral("Start Charging") : QStringLiteral("Stop Charging");
    request.content.body = dialog->text;
    request.content.defaultSound = false;
    LocalNotifications::shared().add(request, [](std::optional<QString> error) {
        if (error)
            VoltaroLogger::error(QStringLiteral("Launcher action answer not shown: ") + *error, LogCategory::app);
    });
}

void AppDelegate::switchTab(int index)
{
    // Needs no delegate instance: the index travels in the notification, and the switch is left to
    // whoever observes it.
    NotificationCenter::shared().post(Notifications::switchTabBarIndex, UserInfo {{NotificationKeys::index, index}});
}

} // namespace voltaro
