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

#include <QPointer>
#include <QShortcut>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <utility>

namespace voltaro {

MainTabView::MainTabView(PresentationHost* host, MainTabModel::Hooks hooks, QWidget* parent, std::optional<int> tab)
    : QWidget(parent)
    , host_(host)
    , model_(std::make_unique<MainTabModel>(std::move(hooks)))
{
    setAccessibleName(QStringLiteral("Voltaro"));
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
    // A tab chosen while the window was closed (the tray menu): its screen takes the focus now.
    if (std::exchange(focusOnShow_, false))
        focusPage();
}

void MainTabView::showTab(int tag)
{
    tabBar_->setSelectedTab(tag);
    if (page_ && pageTag_ == tag) {
        placePromotion();
        return;
    }
    // Another tab: the previous screen and its state go. Unless the person chose it on the tab
    // bar, where they stay, the focus goes into the new screen as it does for Ctrl+Tab: a card,
    // a link, the tray or the switch to Control on connecting leaves no control behind it (Qt
    // would put the focus on a page tab, where Space switches the tab again; the page tab that
    // had it would no longer be the chosen one).
    const bool focusPlaced = page_ && !choosingOnBar_;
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
    if (focusPlaced)
        focusPage();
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
    MainQueue::post([self] {
        if (!self || !self->page_)
            return;
        if (!self->isVisible()) {
            self->focusOnShow_ = true;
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
