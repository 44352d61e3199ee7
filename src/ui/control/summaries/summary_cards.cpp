/*
 * Shows the fleet and schedule summaries as clickable rows, each inside its own card. SummaryRow
 * turns a click, a key or an accessible press into activated, and the card answers by posting a
 * notification. Each card's render builds its text from shared state through DesktopSummary and
 * hands it to setDetail, which lays the row out again. The fleet card also passes its events
 * through FleetRefreshPolicy to refresh the summary, while the schedule card renders on a timer
 * and after changes of the model. Timer callbacks hold the card's address, so both destructors
 * stop their timers.
 */
#include "ui/control/summaries/summary_cards.h"

#include "ble/ble_manager.h"
#include "common/notification_names.h"
#include "common/settings_store.h"
#include "engine/core/control_engine.h"
#include "fleet/fleet_summary.h"
#include "platform/bluetooth/ble_peripheral.h"
#include "platform/runtime/app_context.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/main_queue.h"
#include "platform/system/app_state.h"
#include "ui/control/cards/card_surface.h"
#include "ui/control/model/control_view_model.h"
#include "ui/control/popups/current_engine.h"
#include "ui/control/popups/popup_widgets.h"
#include "ui/kit/accessible_control.h"
#include "ui/kit/icon_registry.h"
#include "ui/kit/painting.h"
#include "ui/kit/palette.h"
#include "ui/kit/scheme_colors.h"
#include "ui/kit/theme.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace voltaro {

// --- Row ---

// The title and the detail: side by side while both fit at their natural width, else the title
// above the detail with 2 px between them, each wrapping, so that no word of either is cut.
class SummaryRow::Texts : public QWidget {
public:
    // Takes both labels over as children, since place sets their geometry in this widget's
    // coordinates.
    Texts(QLabel* title, QLabel* detail, QWidget* parent)
        : QWidget(parent)
        , title_(title)
        , detail_(detail)
    {
        for (QLabel* l : {title_, detail_}) {
            l->setParent(this);
            l->setWordWrap(true);
            l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        }
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        // The height depends on the width: one line when side by side, more once the texts stack
        // and wrap.
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    // With text widths of 100 and 150, natural gives 101 and 151, so 261 pixels with the gap still
    // fit and 260 stack.
    bool sideBySide(int width) const { return natural(title_) + kGap + natural(detail_) <= width; }
    QSize sizeHint() const override
    {
        // The narrowest width that keeps both texts on one line, so the preferred height is that
        // of a single line.
        const int w = natural(title_) + kGap + natural(detail_);
        return {w, heightForWidth(w)};
    }
    QSize minimumSizeHint() const override
    {
        // Wrapping can break at spaces but should not cut a word, so the widest single word sets
        // the limit. The height is the one needed at that narrow width.
        const int w = std::max(longestWord(title_), longestWord(detail_));
        return {w, heightForWidth(w)};
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        if (sideBySide(width))
            return std::max(lineHeight(title_), lineHeight(detail_));
        return wrapped(title_, width) + kStackGap + wrapped(detail_, width);
    }
    // Must follow the same choice as heightForWidth, or the labels would not fit the height the
    // layout gave. It runs on a resize and also from setDetail, as a new text can need a new
    // arrangement at the same size.
    void place()
    {
        const int w = width();
        const bool together = sideBySide(w);
        // One line each side by side: a label given exactly its text's width must not break it.
        title_->setWordWrap(!together);
        detail_->setWordWrap(!together);
        if (together) {
            const int tw = natural(title_);
            const int th = lineHeight(title_);
            const int dh = lineHeight(detail_);
            title_->setGeometry(0, (height() - th) / 2, tw, th);
            // The detail gets all the width that is left, not just its natural width.
            detail_->setGeometry(tw + kGap, (height() - dh) / 2, w - tw - kGap, dh);
        } else {
            const int th = wrapped(title_, w);
            const int dh = wrapped(detail_, w);
            // When the height is too small for both, the pair starts at the top instead of at a
            // negative offset, so the title stays in view.
            const int top = std::max(0, (height() - th - kStackGap - dh) / 2);
            title_->setGeometry(0, top, w, th);
            detail_->setGeometry(0, top + th + kStackGap, w, dh);
        }
    }

protected:
    void resizeEvent(QResizeEvent*) override { place(); }

private:
    static constexpr int kGap = 9;
    static constexpr int kStackGap = 2;
    // Rounded up by one pixel: a label given exactly its advance can still wrap its last word.
    static int natural(const QLabel* l)
    {
        return l->text().isEmpty() ? 0 : l->fontMetrics().horizontalAdvance(l->text()) + 1;
    }
    static int lineHeight(const QLabel* l) { return l->fontMetrics().height(); }
    static int wrapped(const QLabel* l, int width)
    {
        if (l->text().isEmpty())
            return 0;
        return l->fontMetrics()
            .boundingRect(QRect(0, 0, std::max(1, width), 1 << 20), Qt::TextWordWrap, l->text())
            .height();
    }
    static int longestWord(const QLabel* l)
    {
        int widest = 0;
        for (const QString& word : l->text().split(QLatin1Char(' '), Qt::SkipEmptyParts))
            widest = std::max(widest, l->fontMetrics().horizontalAdvance(word) + 1);
        return widest;
    }

    QLabel* title_;
    QLabel* detail_;
};

// The row itself takes focus, clicks and keys; the labels and icons inside only display.
SummaryRow::SummaryRow(const QString& icon, const QString& title, const QColor& color, QWidget* parent)
    : QWidget(parent)
    , color_(color)
    , title_(title)
{
    using namespace PopupWidgets;
    const Palette& p = Palette::current();
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(44);
    setAccessibleName(title);
    // Gives assistive tools the same signal as a click or a key, so the cards need a single
    // handler.
    AccessibleControl::make(this, AccessibleControl::Kind::button, [this] { emit activated(); });
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 4, 12, 4);
    row->setSpacing(9);
    auto* symbol = PopupWidgets::icon(icon, 17, color, this);
    symbol->setFixedWidth(21);
    row->addWidget(symbol);
    auto* titleLabel = label(title, 14, QFont::DemiBold, p.label, this);
    titleLabel->setObjectName(QStringLiteral("title"));
    detailLabel_ = label({}, 12, QFont::Normal, p.secondaryLabel, this);
    detailLabel_->setObjectName(QStringLiteral("detail"));
    // The label must not take the mouse for selecting text, so that a click on it reaches the row.
    detailLabel_->setTextInteractionFlags(Qt::NoTextInteraction);
    texts_ = new Texts(titleLabel, detailLabel_, this);
    // The texts take all the spare width, which keeps the chevron at the right edge.
    row->addWidget(texts_, 1);
    row->addWidget(PopupWidgets::icon(QStringLiteral("chevron.right"), 11, p.secondaryLabel, this));
    followTheme(this);
}

void SummaryRow::setDetail(const QString& detail)
{
    detail_ = detail;
    // An unchanged text skips the layout work, which matters because the cards render far more
    // often than their text changes.
    if (detailLabel_->text() != detail) {
        detailLabel_->setText(detail);
        texts_->updateGeometry();
        // updateGeometry only reports the new size hints. If the row keeps its size no resize
        // event follows, so the labels are placed here as well.
        texts_->place();
    }
    setAccessibleDescription(detail);
}

QString SummaryRow::detail() const
{
    return detail_;
}

bool SummaryRow::isSideBySide() const
{
    // Judged at the present width, so the answer can change with a resize or a new detail.
    return texts_->sideBySide(texts_->width());
}

void SummaryRow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in on each side, so that a one pixel outline centred on this edge lies inside
    // the widget.
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    paintGlassCard(p, card, 12, SchemeColors::follow(color_), Theme::shared().scheme());
    if (hasFocus())
        paintFocusRing(p, card, 12);
}

void SummaryRow::mouseReleaseEvent(QMouseEvent* event)
{
    // Releasing outside the row does nothing, so a press can be called off by moving away.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit activated();
}

void SummaryRow::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        // A held key activates once; its repeats are swallowed here and not passed to the parent.
        if (!event->isAutoRepeat())
            emit activated();
        return;
    }
    QWidget::keyPressEvent(event);
}

namespace {

ControlCard* hostRow(ControlCard* card, SummaryRow* row)
{
    // Inset like the glass cards beside it, so that the edges of a column line up.
    constexpr int inset = CardSurface::kShadowMargin;
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(inset, inset / 2, inset, inset);
    layout->addWidget(row);
    // No focus proxy: a card with one counts as focused with its row, and readers then hear an
    // unnamed container focused around the row.
    return card;
}

} // namespace

// --- Fleet ---

FleetSummaryCard::FleetSummaryCard(QWidget* parent)
    : ControlCard(parent)
    , row_(
          new SummaryRow(QStringLiteral("icloud.fill"), QStringLiteral("Voltaro Fleet"), Palette::current().blue, this))
{
    // The row is created with the card as parent; the layout added here only sizes it.
    hostRow(this, row_);
    connect(row_, &SummaryRow::activated, this,
        [] { NotificationCenter::shared().post(Notifications::showFleetDashboard); });
    auto& link = FleetLinkState::shared();
    auto& summary = FleetSummary::shared();
    subscriptions_.push_back(link.isLinked.subscribe([this](const bool&) { render(); }));
    subscriptions_.push_back(summary.counts.subscribe([this](const auto&) { render(); }));
    auto& center = NotificationCenter::shared();
    observers_.push_back(center.addObserver(
        Notifications::fleetLinkChanged, [this](const Notification&) { apply(policy_.onLinkChanged()); }));
    observers_.push_back(
        center.addObserver(AppStateService::willEnterForegroundNotification, [this](const Notification&) {
            // The link state is read when the event arrives, not when the observer is added.
            apply(policy_.onWillEnterForeground(FleetLinkState::shared().isLinked.get()));
        }));
    observers_.push_back(center.addObserver(AppStateService::didBecomeActiveNotification, [this](const Notification&) {
        // Uses uptime, not the time of day, so that setting the clock does not disturb the one
        // minute limit.
        apply(policy_.onBecameActive(FleetLinkState::shared().isLinked.get(), Clock::uptime()));
    }));
}

FleetSummaryCard::~FleetSummaryCard()
{
    // The repeating callback uses this card, so it must not fire after the card is gone. hideEvent
    // may already have cleared the timer.
    if (timer_)
        timer_->invalidate();
}

QString FleetSummaryCard::detail() const
{
    return row_->detail();
}

void FleetSummaryCard::render()
{
    row_->setDetail(
        DesktopSummary::fleetDetailText(FleetLinkState::shared().isLinked.get(), FleetSummary::shared().counts.get()));
}

void FleetSummaryCard::apply(std::optional<bool> force)
{
    // Tests whether there is a value, not what it is: false still refreshes, just without force.
    if (force)
        FleetSummary::shared().refresh(*force);
}

void FleetSummaryCard::showEvent(QShowEvent*)
{
    apply(policy_.onShown(FleetLinkState::shared().isLinked.get()));
    // A second show without a hide between keeps the running timer, so there is never more than
    // one. The first tick comes a minute after the refresh above.
    if (!timer_)
        timer_
            = Timer::scheduled(60.0, true, [this] { apply(policy_.onTimer(FleetLinkState::shared().isLinked.get())); });
}

void FleetSummaryCard::hideEvent(QHideEvent*)
{
    if (timer_)
        timer_->invalidate();
    // Cleared so that the next showEvent starts a new timer; a hidden card does not refresh on a
    // timer.
    timer_.reset();
}

// --- Schedule ---

namespace {

// Takes a fresh snapshot for each render. Without a BLE manager the link stays at its defaults,
// not connected, and liveStatusText falls back to "Enabled".
DesktopSummary::LiveLink liveLink(const ControlViewModel& vm)
{
    DesktopSummary::LiveLink link;
    link.handshakePending = vm.handshakePending.get();
    link.isReconnecting = vm.isReconnecting.get();
    if (auto* ble = AppContext::current().find<BLEManager>()) {
        const auto peripheral = ble->blePeripheral.get();
        // The connected state alone is not enough: while a connect or an intended disconnect is
        // running, the status may not hold for much longer.
        link.peripheralConnected = peripheral && peripheral->state() == BlePeripheralState::connected
            && !ble->connectionInProgress && !ble->intentionalDisconnect;
        if (peripheral)
            link.peripheralID = peripheral->identifier();
        link.connectionGeneration = ble->connectionGeneration;
    }
    // Without an engine the serial stays empty, which is distinct from any real serial number.
    if (const auto engine = currentControlEngine())
        link.engineSerial = engine->serial();
    return link;
}

} // namespace

SchedulerSummaryCard::SchedulerSummaryCard(QWidget* parent)
    : ControlCard(parent)
    , row_(new SummaryRow(
          QStringLiteral("calendar.badge.clock"), QStringLiteral("Schedule"), Palette::current().purple, this))
{
    hostRow(this, row_);
    connect(row_, &SummaryRow::activated, this, [] {
        UserInfo info;
        info.set(QStringLiteral("index"), 4);
        NotificationCenter::shared().post(Notifications::switchTabBarIndex, info);
    });
    // Waiting times, the end of a pause and the next entry change as time passes, without any
    // publish from the model.
    timeline_ = Timer::scheduled(30.0, true, [this] { render(); });
    // The row also follows every publish of the model.
    model_ = ControlViewModel::shared().subscribeToChanges([this] {
        // Groups a burst of publishes: the first queues a render and the rest return, so five in a
        // row cause one render.
        if (std::exchange(renderPending_, true))
            return;
        // The card can be destroyed before the queued call runs; the guarded pointer is then null
        // and the call does nothing.
        MainQueue::post([self = QPointer<SchedulerSummaryCard>(this)] {
            if (!self)
                return;
            // Cleared before rendering, so that a publish during the render queues another one
            // instead of being lost.
            self->renderPending_ = false;
            self->render();
        });
    });
    // Fills the row at once instead of leaving it empty until the first tick or publish.
    render();
}

SchedulerSummaryCard::~SchedulerSummaryCard()
{
    if (timeline_)
        timeline_->invalidate();
}

QString SchedulerSummaryCard::detail() const
{
    return row_->detail();
}

void SchedulerSummaryCard::render()
{
    // One moment serves both texts, so the waiting time and the next entry are judged against the
    // same clock reading.
    const Date now = Clock::now();
    const int index = selectedDeviceIndex();
    const auto& settings = SettingsStore::shared().settings();
    std::optional<SettingsStruct> record;
    // An index outside the list leaves the record empty, and the row then reads "Schedule
    // unavailable".
    if (index >= 0 && std::size_t(index) < settings.size())
        record = settings[std::size_t(index)];
    QString live = QStringLiteral("Enabled");
    if (record) {
        const auto& vm = ControlViewModel::shared();
        live
            = DesktopSummary::liveStatusText(vm.schedulerSummaryStatus.get(), record->deviceAddress, liveLink(vm), now);
    }
    row_->setDetail(DesktopSummary::schedulerDetailText(record, live, now));
}

} // namespace voltaro
