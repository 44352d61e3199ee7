#pragma once

#include "battery/alert_presenter.h"
#include "ui/shell/main_tab_model.h"
#include "ui/shell/scene_lifecycle.h"
#include "ui/shell/window_geometry.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QAction;

namespace voltaro {

class PresentationHost;
class RootView;
class RootViewModel;

// What outlives one main window: the window is released while it stays closed and built again
// when it comes back, and the new one carries on where the last one was (the first-launch flags,
// the tab, the life-cycle events).
struct MainWindowState {
    std::shared_ptr<SceneLifecycle> lifecycle;
    std::shared_ptr<RootViewModel> root;
    std::optional<int> tab;
    bool shownBefore = false;
    bool inBackground = false;
};

// The application's one window: the root view inside the presentation host, the size limits and
// remembered geometry, the light or dark look, and the life-cycle events. Closing it hides it; the
// application goes on (the tray, or a second start, brings it back).
class MainWindow : public QWidget {
    Q_OBJECT
public:
    struct Options {
        MainTabModel::Hooks hooks;
        SceneLifecycle::Hooks lifecycle;
        bool restoreGeometry = true;
        // "Quit Voltaro" (the window's menu, Ctrl+Q); none: the application's event loop ends.
        std::function<void()> quit;
        // The user closed the window, which hides it; the application goes on.
        std::function<void()> closed;
        // Carried over from an earlier window; none: a first window.
        std::shared_ptr<MainWindowState> state;
    };
    explicit MainWindow(Options options, QWidget* parent = nullptr);
    ~MainWindow() override;

    PresentationHost* host() const { return host_; }
    RootView* rootView() const { return root_; }
    WindowGeometryMemory& geometryMemory() { return geometry_; }
    SceneLifecycle& lifecycle() { return *state_->lifecycle; }
    const std::shared_ptr<MainWindowState>& state() const { return state_; }
    // "Quit Voltaro": in the window's menu and on Ctrl+Q.
    QAction* quitAction() const { return quit_; }

    // Shows, un-minimises and raises the window.
    void bringForward();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void restoreWindowGeometry();

    PresentationHost* host_;
    RootView* root_;
    QAction* quit_;
    std::function<void()> closed_;
    WindowGeometryMemory geometry_;
    std::shared_ptr<MainWindowState> state_;
    Subscription appearance_;
};

// Alerts over the main window, while there is one.
class WindowAlertPresenter : public AlertPresenter {
public:
    // The window as `window` gives it when an alert comes (built again after a release); none:
    // there is nowhere to show it.
    explicit WindowAlertPresenter(std::function<MainWindow*()> window);
    bool present(const QString& title, const QString& message, const std::vector<Action>& actions) override;
    void withdraw(const QString& title) override;

private:
    std::function<MainWindow*()> window_;
};

} // namespace voltaro
