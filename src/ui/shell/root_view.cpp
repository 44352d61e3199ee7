#include "ui/shell/root_view.h"

#include "common/notification_names.h"
#include "common/tab_switch_keys.h"
#include "ui/shell/fleet_presenters.h"
#include "ui/shell/focus_navigation.h"
#include "ui/shell/launch_screen.h"
#include "ui/shell/main_tab_view.h"
#include "ui/shell/nav_items.h"

#include <QVBoxLayout>
#include <utility>

namespace voltaro {

RootView::RootView(PresentationHost* host, MainTabModel::Hooks hooks, QWidget* parent,
    std::shared_ptr<RootViewModel> model, std::optional<int> tab)
    : QWidget(parent)
    , host_(host)
    , hooks_(std::move(hooks))
    , model_(model ? std::move(model) : std::make_shared<RootViewModel>())
    , tab_(tab)
{
    // Behind the fleet intro over it, nothing of it is heard.
    FocusNavigation::hideBehindScopesFromReaders(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // A switch made while no main view exists is kept for the one built next, which opens on it;
    // from then on the main view takes them itself.
    tabSwitchObserver_
        = NotificationCenter::shared().addObserver(Notifications::switchTabBarIndex, [this](const Notification& n) {
              if (main_)
                  return;
              const auto index = n.userInfo.get<int>(NotificationKeys::index);
              if (!index)
                  return;
              const int shown = tab_.value_or(TabTag::scan);
              if (const auto from = n.userInfo.get<int>(NotificationKeys::onlyFromTab); from && shown != *from)
                  return;
              tab_ = *index;
          });
    subscription_ = model_->layer.subscribe([this](RootViewModel::Layer layer) { showLayer(layer); });
    fleetIntroSubscription_ = model_->showFleetIntro.subscribe([this](bool show) { showFleetIntro(show); });
    // "Get Started" hands over to the main view's pairing sheet.
    fleetPairingSubscription_ = model_->showFleetPairingSheet.subscribe([this](bool show) {
        if (!show || !main_)
            return;
        main_->model().setShowFleetPairing(true);
        model_->showFleetPairingSheet.setIfChanged(false);
    });
}

RootView::~RootView()
{
    tabSwitchObserver_.reset();
    subscription_.reset();
    fleetIntroSubscription_.reset();
    fleetPairingSubscription_.reset();
}

void RootView::showFleetIntro(bool show)
{
    const auto& factory = FleetPresenters::shared().introSplash;
    if (show && !fleetIntro_ && main_ && factory) {
        fleetIntro_
            = factory([this] { model_->fleetIntroGetStarted(); }, [this] { model_->fleetIntroDismissed(); }, this);
        if (fleetIntro_) {
            fleetIntro_->setGeometry(rect());
            fleetIntro_->raise();
            fleetIntro_->show();
            // Over the tabs, it keeps the keyboard to itself; its own Escape answers "Maybe Later".
            FocusNavigation::holdKeyboard(fleetIntro_, {});
        }
    } else if (!show && fleetIntro_) {
        // Deleted later: the answer runs inside one of its buttons.
        FocusNavigation::releaseKeyboard(fleetIntro_);
        fleetIntro_->hide();
        fleetIntro_->deleteLater();
        fleetIntro_ = nullptr;
        // Not left to the focus chain, which may hand it to whatever the screen shows first.
        if (main_)
            main_->focusSelectedTab();
    }
}

void RootView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (fleetIntro_)
        fleetIntro_->setGeometry(rect());
}

void RootView::showLayer(RootViewModel::Layer layer)
{
    // The first-launch screen is built afresh each time; a new main tab view starts on the Scan tab
    // (or the tab asked for, or the one switched to while it was not there yet). An unanswered
    // fleet introduction goes with the main view and is due again when it comes back.
    if (fleetIntro_) {
        showFleetIntro(false);
        model_->showFleetIntro.setIfChanged(false);
    }
    if (launch_) {
        launch_->hide();
        launch_->deleteLater();
        launch_ = nullptr;
    }
    if (main_ && layer == RootViewModel::Layer::launch) {
        // Opened from a tab ("Browse Products & Features"), the screen goes back to it as it
        // was left: the main view waits behind, scrolled where it was, and its opener gets the
        // focus back.
        QWidget* focused = window()->focusWidget();
        opener_ = focused && main_->isAncestorOf(focused) ? focused : nullptr;
        main_->hide();
    }
    if (layer == RootViewModel::Layer::launch) {
        launch_ = new LaunchScreen(model_->launchedFromSettings(), this);
        layout()->addWidget(launch_);
        launch_->show();
        // The screen itself is no stop: its first control takes the focus, shown as after a Tab.
        QPointer<LaunchScreen> screen(launch_);
        FocusNavigation::focusFirstWhileBuilding(
            launch_, [screen]() -> QWidget* { return screen ? FocusNavigation::firstTabStop(screen) : nullptr; });
        window()->setAttribute(Qt::WA_KeyboardFocusChange);
    } else if (main_) {
        main_->show();
        if (QPointer<QWidget> opener = std::exchange(opener_, nullptr);
            opener && opener->isVisible() && opener->isEnabled())
            opener->setFocus(Qt::OtherFocusReason);
        else
            main_->focusSelectedTab();
        model_->mainLayerAppeared();
    } else {
        const std::optional<int> tab = tab_;
        tab_.reset();
        main_ = new MainTabView(host_, hooks_, this, tab);
        layout()->addWidget(main_);
        main_->show();
        main_->focusSelectedTab();
        model_->mainLayerAppeared();
    }
}

} // namespace voltaro
