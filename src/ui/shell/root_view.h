#pragma once

#include "platform/runtime/notification_center.h"
#include "ui/shell/launch_screen.h"
#include "ui/shell/main_tab_model.h"
#include "ui/shell/main_tab_view.h"
#include "ui/shell/root_view_model.h"

#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>

namespace voltaro {

class PresentationHost;

// The window's content: the first-launch screen or the main tab view, as the root model decides.
class RootView : public QWidget {
    Q_OBJECT
public:
    // `model` may come from an earlier window (a fresh one when none); the main view opens on `tab`
    // when given, as a window built again shows the tab its predecessor had.
    RootView(PresentationHost* host, MainTabModel::Hooks hooks, QWidget* parent = nullptr,
        std::shared_ptr<RootViewModel> model = nullptr, std::optional<int> tab = std::nullopt);
    ~RootView() override;

    RootViewModel& model() { return *model_; }
    LaunchScreen* launchScreen() const { return launch_; }
    MainTabView* mainView() const { return main_; }

private:
    void showLayer(RootViewModel::Layer layer);
    void showFleetIntro(bool show);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    PresentationHost* host_;
    MainTabModel::Hooks hooks_;
    std::shared_ptr<RootViewModel> model_;
    // The tab a main view built from here on opens on: the one asked for, or the one the program
    // switched to while there was no main view to take it (a dongle connected behind the
    // first-launch screen).
    std::optional<int> tab_;
    ObserverToken tabSwitchObserver_;
    // The control of the main view that opened the first-launch screen, focused again when it closes.
    QPointer<QWidget> opener_;
    QPointer<LaunchScreen> launch_;
    QPointer<MainTabView> main_;
    QPointer<QWidget> fleetIntro_;
    Subscription subscription_;
    Subscription fleetIntroSubscription_;
    Subscription fleetPairingSubscription_;
};

} // namespace voltaro
