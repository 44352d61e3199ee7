#pragma once

#include "battery/alert_presenter.h"
#include "ui/shell/main_tab_model.h"
#include "ui/shell/scene_lifecycle.h"
#include "ui/shell/window_geometry.h"

#include <QPointer>
#include <QWidget>
#include <functional>

class QAction;

namespace voltaro {

class PresentationHost;
class RootView;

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
    };
    explicit MainWindow(Options options, QWidget* parent = nullptr);
    ~MainWindow() override;

    PresentationHost* host() const { return host_; }
    RootView* rootView() const { return root_; }
    WindowGeometryMemory& geometryMemory() { return geometry_; }
    SceneLifecycle& lifecycle() { return lifecycle_; }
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
    SceneLifecycle lifecycle_;
    Subscription appearance_;
    bool shownBefore_ = false;
    bool inBackground_ = false;
};

// Alerts over the main window, while there is one.
class WindowAlertPresenter : public AlertPresenter {
public:
    explicit WindowAlertPresenter(MainWindow* window);
    bool present(const QString& title, const QString& message, const std::vector<Action>& actions) override;

private:
    QPointer<MainWindow> window_;
};

} // namespace voltaro
