#pragma once

#include "app/gui_module.h"
#include "platform/runtime/published.h"

#include <QString>
#include <memory>

namespace voltaro {

class AppearancePortal;
struct ShellHooks;
class MainWindow;
class RestartPanelHost;
class TrayIcon;

// The window and the tray of a running application: created when the process has a display (a
// QApplication) and torn down before the object graph. While it lives, alerts go over the window.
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

    MainWindow* window() const { return window_.get(); }
    TrayIcon* tray() const { return tray_.get(); }
    RestartPanelHost* restartPanel() const { return restartPanel_.get(); }

private:
    WindowSession() = default;
    // Once per run, and only where no tray icon is there to bring the window back.
    void tellRunningInBackground();

    std::unique_ptr<AppearancePortal> portal_;
    Subscription desktopScheme_;
    std::unique_ptr<MainWindow> window_;
    std::unique_ptr<TrayIcon> tray_;
    std::unique_ptr<RestartPanelHost> restartPanel_;
    bool toldRunningInBackground_ = false;
};

} // namespace voltaro
