#pragma once

#include "platform/runtime/published.h"
#include "ui/shell/menu_bar_actions.h"
#include "updates/voltaro_updater.h"

#include <QWidget>
#include <memory>

class QLabel;
class QPushButton;

namespace voltaro {

class AppUpdater;

// The tray menu's update section reads the application's update state: offered only while the
// updater is available (never for a build updated by the package manager).
void bindUpdaterToMenu(MenuBarActions::Sources& sources, AppUpdater& updater);

// The small floating window that holds a prepared restart back: the updater's message, "Later"
// (Escape; closing the window does the same) and the main button ("Install and Restart", or
// "Restart Now" during the countdown). It shows and hides as the updater's panel says.
class RestartPanelWindow : public QWidget {
    Q_OBJECT
public:
    explicit RestartPanelWindow(std::shared_ptr<VoltaroUpdater> updater, QWidget* parent = nullptr);
    ~RestartPanelWindow() override;

    QLabel* message() const { return message_; }
    QPushButton* laterButton() const { return later_; }
    QPushButton* mainButton() const { return main_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void render(const RestartPanel& panel);

    std::shared_ptr<VoltaroUpdater> updater_;
    QLabel* message_;
    QPushButton* later_;
    QPushButton* main_;
    bool placed_ = false;
    bool rendering_ = false;
    Subscription subscription_;
};

// Makes the restart window once the updater is bound (it reports itself available); a build
// that cannot update itself never gets one.
class RestartPanelHost {
public:
    explicit RestartPanelHost(AppUpdater& updater);
    ~RestartPanelHost();
    RestartPanelWindow* window() const { return window_.get(); }

private:
    AppUpdater& updater_;
    std::unique_ptr<RestartPanelWindow> window_;
    Subscription subscription_;
};

} // namespace voltaro
