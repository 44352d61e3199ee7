#pragma once

#include "platform/runtime/notification_center.h"
#include "platform/runtime/published.h"

#include <nlohmann/json.hpp>

#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace voltaro {

class BackgroundTask;
class SleepWakeRegistration;
struct NotificationRequest;
struct NotificationResponse;
struct UnknownLinkBurst;

// The window side of the shell: what the desktop window and tray offer the application. The
// executable fills in what it has built; an empty hook is a feature this run does not have (a
// headless run has none of them).
struct ShellHooks {
    // Styles the window's tabs before the first window is shown.
    std::function<void()> styleTabs;
    // Start the tray, and the application-update host (none: the application's own).
    std::function<void()> startTray;
    std::function<void()> startUpdateHost;
    // Shows and raises the window: a click on a notification, "--show", a second start.
    std::function<void()> showWindow;
    // Opens a voltaro: link handed over by a second start.
    std::function<void(const QUrl& url)> openUrl;
    // Resizes the window to width x height keeping its top-left corner; false without a window.
    std::function<bool(int width, int height)> resizeWindow;
    // Lays the window out again after a change of its layout mode.
    std::function<void()> relayout;
    // Opens the firmware update screen, as an automatic opening when `automatically`.
    std::function<void(bool automatically)> showFirmwareUpdate;
    // The user clicked an application-update notification with this identifier (none: the
    // application's own update host hears of it).
    std::function<void(const QString& identifier)> updateNotificationClicked;
};

// What a silent push (or the fleet link's poll standing in for one) reports when its work ends.
enum class FetchResult { newData = 0, noData = 1, failed = 2 };

// Foreground presentation of a notification, as option bits.
enum PresentationOption : int { badge = 1, sound = 2, alert = 4, list = 8, banner = 16 };

// The application delegate: the ordered start-up of every process-wide service, the life-cycle
// callbacks, the application's own background wake-ups, the dispatch of silent pushes and of
// notification responses. One per process, created by the executable (or a test) after the
// composition root has built the graph.
class AppDelegate {
public:
    static inline const QString backgroundProcessingIdentifier = QStringLiteral("org.voltaro.BGProcess");
    static inline const QString appRefreshIdentifier = QStringLiteral("org.voltaro.BGAppRefresh");
    static inline const QString schedulerPeriodicCheckIdentifier
        = QStringLiteral("org.voltaro.BGScheduler.periodicCheck");
    static inline const QString schedulerAppRefreshIdentifier = QStringLiteral("org.voltaro.BGScheduler.appRefresh");
    static inline const QString popupShownKey = QStringLiteral("MacOSAppPopupShown");
    // The notification that answers a launcher action.
    static inline const QString launcherActionNotificationIdentifier = QStringLiteral("com.voltaro.app.launcherAction");

    // The names of the start-up steps, in their order.
    static const std::vector<QString>& launchStepNames();
    // Whose launch: the application's, or a simulation's with a window. The simulation brings up
    // its own world, log, settings and connection service and reaches nothing of the real system
    // (the application's updater): its window takes only the steps of the window and the session.
    enum class Launch { application, simulationWindow };
    static const std::vector<QString>& simulationWindowStepNames();

    explicit AppDelegate(ShellHooks hooks = {});
    ~AppDelegate();
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // The instance of this process; null before one is created or after it is gone.
    static AppDelegate* current();

    ShellHooks& hooks() { return hooks_; }
    // Called with each step's name just before the step runs.
    void setStepObserver(std::function<void(const QString&)> observer) { stepObserver_ = std::move(observer); }

    // ---- Start-up and life cycle ----
    // Brings every process-wide service up in one fixed order (a simulation's window: the steps it
    // takes, in the same order); always true.
    bool didFinishLaunching(Launch launch = Launch::application);
    void setupNotificationObservers();
    void handleSettingsReset();
    void handleLandscapeModeChanged(const Notification& notification);
    void applicationDidBecomeActive();
    // The last word of the process: observers off and the final settings save. Runs once.
    void applicationWillTerminate();
    static void switchTab(int index);

    // ---- Requests from the desktop and from a second start ----
    // Brings the window forward, where there is one.
    void activate();
    // A voltaro: link: the fleet's sign-in callback is taken here; anything else goes to the window.
    void open(const QUrl& url);
    // A launcher action of the desktop entry ("start-charging", "stop-charging").
    void activateAction(const QString& name);

    // ---- Background wake-ups ----
    void submitBackgroundProcessingTask();
    void submitBackgroundRefreshTask();
    void registerBackgroundTasks();
    void handleBackgroundProcessingTask(const std::shared_ptr<BackgroundTask>& task);
    void handleAppRefreshTask(const std::shared_ptr<BackgroundTask>& task);

    // ---- Silent pushes ----
    // A payload as a push would carry it: "action", "value", "settings" (each also under
    // "gcm.notification." + the name). The completion runs exactly once.
    using FetchCompletion = std::function<void(FetchResult)>;
    void didReceiveRemoteNotification(const nlohmann::json& userInfo, FetchCompletion completion);

    // ---- Notifications ----
    static int foregroundPresentationOptions(const QString& identifier);
    // A notification delivered while the application runs; returns the options it is shown with.
    int willPresent(const NotificationRequest& request);
    void didReceive(const NotificationResponse& response);

private:
    void runStep(const QString& name, const std::function<void()>& body);
    void requestNotificationPermissionIfNotDetermined();
    void checkAndShowDesktopAppPopup();
    void resizeWindowToLandscape();
    void handleSilentPushChargeLimitCheck(FetchCompletion completion);
    void handleSilentPushSchedulerWake(FetchCompletion completion);
    void handleSilentPushSetChargeLimit(const nlohmann::json& userInfo, FetchCompletion completion);
    void handleSilentPushApplySettings(const nlohmann::json& userInfo, FetchCompletion completion);
    void runWakeHandler(const std::shared_ptr<BackgroundTask>& task, bool refresh);
    // The first unknown link of a burst is said; the rest of it are counted.
    void sayUnknownLink(const QUrl& url);

    ShellHooks hooks_;
    std::function<void(const QString&)> stepObserver_;
    std::vector<ObserverToken> selectorObservers_;
    std::vector<ObserverToken> stateObservers_;
    std::unique_ptr<SleepWakeRegistration> resume_;
    Subscription powerChanges_;
    // The processing wake-up's wait for external power has been logged since the power last changed.
    bool toldWaitingForPower_ = false;
    bool terminated_ = false;
    Launch launch_ = Launch::application;
    std::shared_ptr<UnknownLinkBurst> unknownLinks_;
};

} // namespace voltaro
