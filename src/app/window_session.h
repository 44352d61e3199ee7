#pragma once

#include "app/gui_module.h"
#include "platform/runtime/main_queue.h"
#include "platform/runtime/published.h"

#include <QObject>
#include <QString>
#include <memory>

namespace voltaro {

class AppearancePortal;
struct ShellHooks;
class MainWindow;
struct MainWindowState;
class RestartPanelHost;
class TrayIcon;

// The window and the tray of a running application: created when the process has a display (a
// QApplication) and torn down before the object graph. While it lives, alerts go over the window.
// A window left closed is released after `releaseDelay` (its widgets and caches go, so that a run
// in the tray costs what a headless one does) and built again, where it was, when it comes back.
class WindowSession : public WindowHost {
public:
    // Opens the tray and the window (shown at once when `show`); nothing (null) without a widget
    // application.
    static std::unique_ptr<WindowSession> start(bool show = true);
    // What the application's launch and life cycle ask of the window.
    void installHooks(ShellHooks& hooks) override;
    ~WindowSession() override;
    WindowSession(const WindowSession&) = delete;
    WindowSession& operator=(const WindowSession&) = delete;

    // The notification that says, once, where Voltaro went when its window was closed.
    static inline const QString runningInBackgroundNotificationIdentifier
        = QStringLiteral("com.voltaro.app.runningInBackground");

    // How long a closed window is kept for a quick return.
    static constexpr double releaseDelay = 20.0;

    // The window while it exists: none once released, until something brings it back.
    MainWindow* window() const { return window_.get(); }
    // The window, built again when it was released (hidden until shown).
    MainWindow* ensureWindow();
    // Shows, un-minimises and raises the window, building it again when it was released.
    void bringForward();
    TrayIcon* tray() const { return tray_.get(); }
    RestartPanelHost* restartPanel() const { return restartPanel_.get(); }

private:
    WindowSession() = default;
    // Once per run, and only where no tray icon is there to bring the window back.
    void tellRunningInBackground();
    void buildWindow();
    // Arms the release of a window that is not on screen; a window shown again keeps it.
    void scheduleRelease();
    void releaseWindow();

    std::unique_ptr<AppearancePortal> portal_;
    // Set once the application quits.
    bool quitting_ = false;
    std::unique_ptr<QObject> quitWatch_;
    Subscription desktopScheme_;
    Subscription desktopMotion_;
    std::unique_ptr<MainWindow> window_;
    std::shared_ptr<MainWindowState> windowState_;
    WorkItem release_;
    std::unique_ptr<TrayIcon> tray_;
    std::unique_ptr<RestartPanelHost> restartPanel_;
    bool toldRunningInBackground_ = false;
    std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

} // namespace voltaro
