/*
 * Builds three overlapping pages, for the web content, loading and failure, and lets render()
 * decide from the model's state which are visible. Showing and hiding the sheet call the model's
 * appear() and disappear(), and each published state comes back through the subscription to
 * render(). The web view is created only when there is an address to show, and is deleted when the
 * state's data store changes. If the engine is missing or fails, browserOnly_ stays set for the
 * life of the widget, and addresses go to openInBrowser() instead.
 */
#include "ui/fleet/fleet_dashboard_view.h"

#include "ui/fleet/fleet_web_content.h"
#include "ui/fleet/fleet_widgets.h"
#include "ui/kit/accessible_control.h"
#include "ui/kit/icon_button.h"
#include "ui/kit/palette.h"
#include "ui/kit/unified_button.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace voltaro {

using namespace FleetWidgets;

FleetDashboardView::FleetDashboardView(std::function<void()> onSetUp, std::function<void(const QUrl&)> onPairLink,
    FleetDashboardModel::Hooks hooks, QWidget* parent)
    : QWidget(parent)
{
    // The model's dismiss callback may only use the view while it exists; the guarded pointer
    // turns null once the widget is destroyed.
    QPointer<FleetDashboardView> self(this);
    model_ = std::make_unique<FleetDashboardModel>(
        std::move(onSetUp), std::move(onPairLink),
        [self] {
            if (self)
                self->window()->close();
        },
        std::move(hooks));
    setAccessibleName(QStringLiteral("Voltaro Fleet"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* bar = new QHBoxLayout();
    bar->setContentsMargins(12, 8, 12, 8);
    auto* close = new IconButton(QStringLiteral("xmark"), QStringLiteral("Close Fleet"), this);
    close->setShortcut(QKeySequence(Qt::Key_Escape));
    connect(close, &QAbstractButton::clicked, this, [this] { window()->close(); });
    bar->addWidget(close);
    bar->addStretch();
    auto* title = label(QStringLiteral("Voltaro Fleet"), this, 15, QFont::DemiBold);
    AccessibleControl::makeHeading(title);
    bar->addWidget(title);
    bar->addStretch();
    // Balances the close button on the other side, so that the two equal stretches centre the
    // title in the whole bar.
    bar->addSpacing(close->sizeHint().width());
    outer->addLayout(bar);

    auto* body = new QWidget(this);
    stack_ = new QStackedLayout(body);
    // Pages can be visible together in this mode, so a web page loads underneath while the loading
    // view covers it. render() sets visibility and order itself.
    stack_->setStackingMode(QStackedLayout::StackAll);
    outer->addWidget(body, 1);

    loading_ = new QWidget(body);
    // The page below would show through without a filled background.
    loading_->setAutoFillBackground(true);
    {
        auto* column = new QVBoxLayout(loading_);
        column->setSpacing(18);
        column->addStretch();
        auto* spinner = new QProgressBar(loading_);
        // An empty range makes the bar a busy indicator with no percentage.
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setFixedWidth(160);
        spinner->setAccessibleName(QStringLiteral("Loading your fleet"));
        column->addWidget(spinner, 0, Qt::AlignHCenter);
        auto* text = label(
            QStringLiteral("Loading your fleet…"), loading_, 14, QFont::Normal, QStringLiteral("secondaryLabel"));
        text->setAlignment(Qt::AlignCenter);
        column->addWidget(text);
        column->addStretch();
    }
    failure_ = new QWidget(body);
    failure_->setAutoFillBackground(true);
    {
        auto* column = new QVBoxLayout(failure_);
        column->setContentsMargins(32, 32, 32, 32);
        column->setSpacing(20);
        column->addStretch();
        failureText_ = label(QString(), failure_, 15, QFont::Normal, QStringLiteral("secondaryLabel"));
        failureText_->setAlignment(Qt::AlignCenter);
        column->addWidget(failureText_);
        recover_ = new UnifiedButton(QStringLiteral("Try again"), QString(), QColor(), UnifiedButton::Style::primary,
            UnifiedButton::Size::medium, failure_);
        connect(recover_, &QAbstractButton::clicked, this, [this] { model_->recover(); });
        column->addWidget(recover_, 0, Qt::AlignHCenter);
        column->addStretch();
    }
    webHolder_ = new QWidget(body);
    {
        auto* column = new QVBoxLayout(webHolder_);
        column->setContentsMargins(0, 0, 0, 0);
        browserBox_ = new QWidget(webHolder_);
        auto* box = new QVBoxLayout(browserBox_);
        box->setContentsMargins(32, 32, 32, 32);
        box->setSpacing(16);
        box->addStretch();
        browserNote_ = label(QString(), browserBox_, 15, QFont::Normal, QStringLiteral("secondaryLabel"));
        browserNote_->setAlignment(Qt::AlignCenter);
        box->addWidget(browserNote_);
        // Where nothing took the address, it is given to copy: selectable, reached by Tab.
        browserAddress_ = new QLineEdit(browserBox_);
        browserAddress_->setObjectName(QStringLiteral("dashboardAddress"));
        browserAddress_->setReadOnly(true);
        browserAddress_->setAccessibleName(QStringLiteral("Fleet dashboard address"));
        browserAddress_->setFocusPolicy(Qt::StrongFocus);
        browserAddress_->setMinimumWidth(420);
        browserAddress_->hide();
        box->addWidget(browserAddress_, 0, Qt::AlignHCenter);
        box->addStretch();
        browserBox_->hide();
        column->addWidget(browserBox_);
    }
    stack_->addWidget(webHolder_);
    stack_->addWidget(loading_);
    stack_->addWidget(failure_);
    // Comes last because render() uses the widgets built above.
    subscription_ = model_->state.subscribe([this](const auto& s) { render(s); });
}

FleetDashboardView::~FleetDashboardView()
{
    // Ends the updates while the model and the widgets that render() touches still exist.
    subscription_.reset();
}

QSize FleetDashboardView::sizeHint() const
{
    return {1120, 760};
}

void FleetDashboardView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Show events can repeat within one showing, for instance when a minimised window is restored.
    // The flag lets only the first of them start a load.
    if (!appeared_) {
        appeared_ = true;
        model_->appear();
    }
}

void FleetDashboardView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Minimising sends a hide event too, but the widget still counts as visible then. Only a real
    // hide ends the showing and gives up the private store.
    if (appeared_ && !isVisible()) {
        appeared_ = false;
        model_->disappear();
    }
}

QString FleetDashboardView::failureText() const
{
    // Visibility includes the parents, so this is empty while the sheet itself is hidden, even if
    // the model holds a failure.
    return failure_->isVisible() ? failureText_->text() : QString();
}

bool FleetDashboardView::showsWebContent() const
{
    return model_->content() == FleetDashboardModel::Content::web;
}

bool FleetDashboardView::showsLoading() const
{
    return loading_->isVisible();
}

void FleetDashboardView::openInBrowser(const QUrl& url)
{
    // render() comes here on every state change in browser mode; without this check one address
    // would open again and again. A new session with a different address does open.
    if (openedInBrowser_ == url)
        return;
    openedInBrowser_ = url;
    browserTookIt_ = model_->openExternally(url);
    if (browserTookIt_) {
        browserNote_->setText(QStringLiteral("Your fleet dashboard opened in your web browser."));
        browserAddress_->clear();
        browserAddress_->hide();
        return;
    }
    browserNote_->setText(
        QStringLiteral("No web browser opened on this computer. Open this address in your browser to see your fleet:"));
    // The encoded form can be pasted as it is, and moving the cursor to the start shows the
    // beginning of a long address.
    browserAddress_->setText(url.toString(QUrl::FullyEncoded));
    browserAddress_->setCursorPosition(0);
    browserAddress_->show();
}

void FleetDashboardView::render(const FleetDashboardModel::State& state)
{
    const auto content = model_->content();
    // A new private store means a new web view: nothing of an earlier showing carries over.
    if (web_ && webStore_ != state.dataStore) {
        // Hiding the sheet resets the store, so going from store 1 to none deletes the view here,
        // and the next showing with store 2 creates another.
        delete web_;
        web_ = nullptr;
    }
    webStore_ = state.dataStore;
    if (content == FleetDashboardModel::Content::web && state.url) {
        if (!web_ && !browserOnly_) {
            FleetWebViews::Unavailable unavailable;
            // A null result has two meanings, told apart by the second argument: use the system
            // browser from now on, or report a failure that can be retried.
            web_ = FleetWebViews::create(webHolder_, &unavailable);
            if (web_) {
                webHolder_->layout()->addWidget(web_);
                // The view is hidden, not deleted, because this callback is a member of it and is
                // still running. browserOnly_ is set before render() so that the browser branch is
                // taken; the address opened here is not opened twice, since openInBrowser()
                // remembers it.
                web_->onEngineFailed = [this] {
                    browserOnly_ = true;
                    if (web_)
                        web_->hide();
                    if (const auto url = model_->state.get().url)
                        openInBrowser(*url);
                    render(model_->state.get());
                };
            } else if (unavailable.useBrowser) {
                browserOnly_ = true;
            } else {
                // The failure goes through the model, so the message and the retry button come
                // from the state. The rest is skipped because `content` was worked out before this
                // change and still says web.
                model_->webCallbacks().onPageFailed(
                    QStringLiteral("Could not load your fleet. Check the connection and try again."));
                return;
            }
        }
        if (web_ && !browserOnly_) {
            // Runs on every render with web content, so the same address is handed over again, for
            // example when pageLoaded turns true. The callbacks are made anew to match the request
            // current now.
            web_->show(*state.url, model_->webCallbacks());
            web_->setVisible(true);
        } else {
            openInBrowser(*state.url);
        }
    }
    const bool showsBrowserNote = content == FleetDashboardModel::Content::web && browserOnly_;
    // Must be worked out before the box is made visible in the next step. It is true only when the
    // address first appears, so later renders do not pull the focus back.
    const bool addressAppears = showsBrowserNote && !browserTookIt_ && !browserBox_->isVisible();
    browserBox_->setVisible(showsBrowserNote);
    failure_->setVisible(content == FleetDashboardModel::Content::failure);
    if (state.failure) {
        failureText_->setText(state.failure->text);
        recover_->setText(FleetDashboardModel::recoveryTitle(state.failure->kind));
    }
    // The loading view stays over a web page until it reports that it has loaded. In browser mode
    // no such report comes, so the note must not be covered.
    const bool showLoading = content == FleetDashboardModel::Content::loading
        || (content == FleetDashboardModel::Content::web && !state.pageLoaded && !browserOnly_);
    loading_->setVisible(showLoading);
    webHolder_->setVisible(content == FleetDashboardModel::Content::web);
    // Visible pages overlap, so the one that covers the web page has to be raised. With neither
    // visible, the web page is uncovered.
    if (failure_->isVisible())
        failure_->raise();
    else if (loading_->isVisible())
        loading_->raise();
    // The address is all there is to do here: the focus goes to it, selected, ready to copy.
    if (addressAppears && isVisible()) {
        browserAddress_->setFocus(Qt::OtherFocusReason);
        browserAddress_->selectAll();
    }
}

} // namespace voltaro
