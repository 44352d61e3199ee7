#include "ui/shell/main_tab_view.h"

#include "ble/bluetooth_permission_monitor.h"
#include "platform/runtime/main_queue.h"
#include "ui/shell/bluetooth_permission_banner.h"
#include "ui/shell/fleet_presenters.h"
#include "ui/shell/focus_navigation.h"
#include "ui/shell/footer_navigation.h"
#include "ui/shell/nav_items.h"
#include "ui/shell/presentation_host.h"
#include "ui/shell/tab_pages.h"

#include <QApplication>
#include <QPointer>
#include <QShortcut>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <utility>

namespace voltaro {

// Tells the view while a key or a mouse button of its window is being handled: a tab switch then
// is the person's (a card or a link of a screen), any other comes from the program.
class PersonActing : public QObject {
public:
    explicit PersonActing(MainTabView* view)
        : QObject(view)
        , view_(view)
    {
        qApp->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
            break;
        default:
            return false;
        }
        if (!watched->isWidgetType() || static_cast<QWidget*>(watched)->window() != view_->window()
            || view_->personActing_)
            return false;
        view_->personActing_ = true;
        // Over once the event has been handled, with everything it did at once.
        MainQueue::post([view = QPointer<MainTabView>(view_)] {
            if (view)
                view->personActing_ = false;
        });
        return false;
    }

private:
    MainTabView* view_;
};

MainTabView::MainTabView(PresentationHost* host, MainTabModel::Hooks hooks, QWidget* parent, std::optional<int> tab)
    : QWidget(parent)
    , host_(host)
    , model_(std::make_unique<MainTabModel>(std::move(hooks)))
{
    setAccessibleName(QStringLiteral("Voltaro"));
    new PersonActing(this);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    banner_ = new BluetoothPermissionBanner(BluetoothPermissionMonitor::shared(), this);
    column_->addWidget(banner_);
    // The fleet promotion banner, when the fleet screens are registered.
    if (const auto& banner = FleetPresenters::shared().promoBanner)
        promoSlot_ = banner([this] { model_->setShowFleetPairing(true); }, this);
    if (!promoSlot_) {
        promoSlot_ = new QWidget(this);
        promoSlot_->setFixedHeight(0);
    }
    promoSlot_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    column_->addWidget(promoSlot_);
    tabBar_ = new FooterNavigation(
        [this](int tag) {
            const bool was = std::exchange(choosingOnBar_, true);
            model_->selectTab(tag);
            choosingOnBar_ = was;
        },
        this);
    column_->addWidget(tabBar_);

    auto* next = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Tab), this);
    connect(next, &QShortcut::activated, this, [this] {
        model_->showNextTab();
        focusPage();
    });
    auto* previous = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), this);
    connect(previous, &QShortcut::activated, this, [this] {
        model_->showPreviousTab();
        focusPage();
    });
    auto* previous2 = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), this);
    connect(previous2, &QShortcut::activated, this, [this] {
        model_->showPreviousTab();
        focusPage();
    });
    auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(help, &QShortcut::activated, this, [this] {
        model_->selectTab(TabTag::help);
        focusPage();
    });

    if (tab)
        model_->selectedTab.set(*tab);
    tabSubscription_ = model_->selectedTab.subscribe([this](int tag) { showTab(tag); });
    fleetSubscription_ = model_->fleet.subscribe([this](const auto& prompts) { presentFleetPrompts(prompts); });
}

MainTabView::~MainTabView()
{
    tabSubscription_.reset();
    fleetSubscription_.reset();
}

void MainTabView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        model_->appear();
    // A tab chosen while the window was closed: the focus goes where it would have gone then.
    switch (std::exchange(focusOnShow_, FocusOnShow::none)) {
    case FocusOnShow::page:
        focusPage();
        break;
    case FocusOnShow::tab:
        focusChosenTab();
        break;
    case FocusOnShow::none:
        break;
    }
}

void MainTabView::showTab(int tag)
{
    tabBar_->setSelectedTab(tag);
    if (page_ && pageTag_ == tag) {
        placePromotion();
        return;
    }
    // Another tab: the previous screen and its state go. Chosen on the tab bar, the focus stays
    // there. Chosen by the person elsewhere (a card, a link), the focus goes into the new screen as
    // it does for Ctrl+Tab: nothing is left focused behind it (Qt would put the focus on a page tab
    // no longer the chosen one). Switched by the program (on connecting, the window coming back),
    // the focus goes to the chosen tab: the screen's first control may be the limit's step
    // button, which a Space meant for what was there before would press.
    const bool focusPlaced = page_ && !choosingOnBar_;
    const bool asked = personActing_;
    if (page_) {
        page_->removeEventFilter(this);
        page_->hide();
        page_->deleteLater();
    }
    pageTag_ = tag;
    page_ = TabPages::create(tag, this);
    page_->installEventFilter(this);
    column_->insertWidget(column_->indexOf(tabBar_), page_, 1);
    page_->show();
    placePromotion();
    if (focusPlaced && asked)
        focusPage();
    else if (focusPlaced)
        focusChosenTab();
}

void MainTabView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placePromotion();
}

void MainTabView::placePromotion()
{
    bool show = model_->showsPromotionSlot();
    if (show && page_) {
        // A promotion never takes the room the screen itself needs: a short window leaves it out.
        int room = height() - tabBar_->sizeHint().height() - promoSlot_->sizeHint().height();
        if (!banner_->isHidden())
            room -= banner_->sizeHint().height();
        show = room >= page_->minimumSizeHint().height();
    }
    if (promoSlot_->isHidden() == show)
        promoSlot_->setVisible(show);
}

void MainTabView::focusSelectedTab()
{
    if (auto* button = tabBar_->button(model_->selectedTab.get()))
        button->setFocus(Qt::OtherFocusReason);
}

void MainTabView::focusPage()
{
    // A screen may build its controls on its first turn, and more as the dongle answers: the
    // focus goes to its first control as it stands then, and follows while it is built.
    QPointer<MainTabView> self(this);
    QPointer<QWidget> page(page_);
    MainQueue::post([self, page] {
        // A later switch places the focus itself.
        if (!self || !self->page_ || self->page_ != page)
            return;
        if (!self->isVisible()) {
            self->focusOnShow_ = FocusOnShow::page;
            return;
        }
        FocusNavigation::focusFirstWhileBuilding(self, [self]() -> QWidget* {
            if (!self || !self->page_)
                return nullptr;
            // The promotion above the screen is read first, as it stands.
            QWidget* first = self->promoSlot_->isVisible() ? FocusNavigation::firstTabStop(self->promoSlot_) : nullptr;
            if (!first)
                first = FocusNavigation::firstTabStop(self->page_);
            return first ? first : self->tabBar_->button(self->model_->selectedTab.get());
        });
    });
}

void MainTabView::focusChosenTab()
{
    if (!isVisible()) {
        focusOnShow_ = FocusOnShow::tab;
        return;
    }
    // Also in place of a first focus still following a screen being built.
    QPointer<MainTabView> self(this);
    FocusNavigation::focusFirstWhileBuilding(
        this, [self]() -> QWidget* { return self ? self->tabBar_->button(self->model_->selectedTab.get()) : nullptr; });
}

bool MainTabView::eventFilter(QObject* watched, QEvent* event)
{
    // A horizontal touchpad swipe over the screen stands for the touch swipe between tabs.
    if (watched == page_ && event->type() == QEvent::Wheel) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        if (wheel->phase() == Qt::ScrollBegin)
            swipe_ = {};
        swipe_ += QPointF(wheel->pixelDelta());
        if (wheel->phase() == Qt::ScrollEnd) {
            // Content follows the fingers: a swipe to the left scrolls right.
            model_->handleSwipeEnded(-swipe_.x(), -swipe_.y());
            swipe_ = {};
        }
    }
    return QWidget::eventFilter(watched, event);
}

void MainTabView::presentFleetPrompts(const MainTabModel::FleetPrompts& prompts)
{
    if (!host_)
        return;
    // Each alert is presented once when its flag comes up; its buttons answer through the model,
    // while this view still exists.
    QPointer<MainTabView> self(this);
    const auto answer = [self](void (MainTabModel::*step)()) {
        return [self, step] {
            if (self)
                (self->model_.get()->*step)();
        };
    };
    if (prompts.showLinkedPairConfirm && !presented_.showLinkedPairConfirm) {
        host_->alert(MainTabModel::confirmationTitle(), model_->confirmationMessage(),
            {{QStringLiteral("Pair this computer"), false, answer(&MainTabModel::pairLinkedPayload)},
                {QStringLiteral("Cancel"), false, answer(&MainTabModel::cancelLinkedPair), true}});
    }
    if (prompts.showNeedsVoltaro && !presented_.showNeedsVoltaro) {
        host_->alert(QStringLiteral("Connect a Voltaro first"), MainTabModel::needsVoltaroMessage(),
            {{QStringLiteral("OK"), false, answer(&MainTabModel::dismissNeedsVoltaro)}});
    }
    const auto& fleet = FleetPresenters::shared();
    if (prompts.showFleetPairing && !presented_.showFleetPairing && fleet.presentPairing) {
        fleet.presentPairing(*host_, [self] {
            if (self)
                self->model_->setShowFleetPairing(false);
        });
    }
    if (prompts.showFleetDashboard && !presented_.showFleetDashboard && fleet.presentDashboard) {
        fleet.presentDashboard(
            *host_,
            [self] {
                if (self)
                    self->model_->setShowFleetPairing(true);
            },
            [self](const QUrl& link) {
                if (self)
                    self->model_->dashboardHandedPairLink(link);
            },
            [self] {
                if (self)
                    self->model_->dashboardClosed();
            });
    }
    if (prompts.pairError && !presented_.pairError) {
        host_->alert(QStringLiteral("Could not pair"), *prompts.pairError,
            {{QStringLiteral("OK"), false, answer(&MainTabModel::dismissPairError)}});
    }
    presented_ = prompts;
}

} // namespace voltaro
