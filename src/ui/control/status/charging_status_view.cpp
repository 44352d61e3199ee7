/*
 * Draws the large status card and keeps it current: inputs() gathers one snapshot,
 * ChargingStatusCard turns it and text_ into a StatusDisplay, and refresh() puts that on the
 * labels only when it differs from what is shown. Changes of the shared state and of the control
 * view model pass through scheduleRefresh(), which folds them into one queued refresh; slide
 * changes and the model's tick refresh at once. refresh() tracks in slides_ whether the slides are
 * wanted, and the show and hide events tie their rotation to visibility. applyTheme() paints from
 * shown_, so shown_ must be stored before it is called.
 */
#include "ui/control/status/charging_status_view.h"

#include "common/global_voltaro_state.h"
#include "platform/runtime/app_context.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/main_queue.h"
#include "ui/control/model/control_view_model.h"
#include "ui/kit/accessible_control.h"
#include "ui/kit/icon_registry.h"
#include "ui/kit/palette.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace voltaro {

namespace {

// The ring, the glow and the symbol of the status.
class StatusIcon : public QWidget {
public:
    explicit StatusIcon(QWidget* parent)
        : QWidget(parent)
    {
        setFixedSize(48, 48);
        AccessibleControl::makeDecoration(this); // the status is said in words beside it
    }
    void set(const QString& icon, const QColor& color)
    {
        // The card refreshes on every tick of its models; only a change is repainted.
        if (icon == icon_ && color == color_)
            return;
        icon_ = icon;
        color_ = color;
        update();
    }

protected:
    // Everything is centred on (24, 24): the glow reaches radius 20 and the 2 pixel ring at radius
    // 21 covers 20 to 22, so both stay inside the 48 pixel square. The centre is taken from a
    // QRectF because QRect::center() would give (23, 23).
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QPointF c = QRectF(rect()).center();
        QRadialGradient glow(c, 20);
        glow.setColorAt(0, withOpacity(color_, 0.2));
        glow.setColorAt(1, withOpacity(color_, 0.05));
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawEllipse(c, 20, 20);
        QLinearGradient ring(c - QPointF(22, 22), c + QPointF(22, 22));
        ring.setColorAt(0, color_);
        ring.setColorAt(1, withOpacity(color_, 0.3));
        // The opacity multiplies the gradient's alpha, so for an opaque colour the ring fades from
        // 0.6 to 0.18. It has to be back at 1 before the symbol is drawn, or the symbol would fade
        // too.
        p.setOpacity(0.6);
        p.setPen(QPen(QBrush(ring), 2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(c, 21, 21);
        p.setOpacity(1);
        // The pixmap is made for the screen's pixel ratio, so it is centred by its device
        // independent size and not by its pixel count.
        const QPixmap pix = IconRegistry::pixmap(icon_, QSize(20, 20), color_, devicePixelRatioF());
        if (!pix.isNull())
            p.drawPixmap(
                c - QPointF(pix.deviceIndependentSize().width(), pix.deviceIndependentSize().height()) / 2, pix);
    }

private:
    QString icon_;
    QColor color_;
};

} // namespace

ChargingStatusView::ChargingStatusView(QWidget* parent)
    : CardSurface(parent)
{
    setCornerRadius(14);
    setRim(true);
    setShadow(0.25, 12, 6);
    setClickable(true);
    setAccessibleName(QStringLiteral("Charging status"));

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kShadowMargin + 18, kShadowMargin / 2 + 14, kShadowMargin + 18, kShadowMargin + 14);
    row->setSpacing(16);
    auto* icon = new StatusIcon(this);
    iconBlock_ = icon;
    row->addWidget(icon, 0, Qt::AlignVCenter);
    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    title_ = cardLabel(QString(), 17, QFont::Bold, this);
    subtitle_ = cardLabel(QString(), 14, QFont::Medium, this);
    // Long states ("Target Reached - Paused") wrap in a narrow column rather than being cut.
    title_->setWordWrap(true);
    subtitle_->setWordWrap(true);
    column->addWidget(title_);
    column->addWidget(subtitle_);
    row->addLayout(column, 1);
    chevron_ = new SymbolView(14, 0, this);
    row->addWidget(chevron_, 0, Qt::AlignVCenter);

    activated = [this]() { tap(); };
    slide_ = model_.currentSlide.subscribe([this](int) { refresh(); });
    refreshTick_ = model_.refreshTrigger.subscribe([this](bool) { refresh(); });
    state_ = GlobalVoltaroState::shared().subscribeToChanges([this]() { scheduleRefresh(); });
    if (auto* vm = AppContext::current().find<ControlViewModel>())
        vm_ = vm->subscribeToChanges([this]() { scheduleRefresh(); });
    refresh();
}

ChargingStatusView::~ChargingStatusView() = default;

void ChargingStatusView::scheduleRefresh()
{
    if (refreshPending_)
        return;
    refreshPending_ = true;
    // The QPointer turns the queued call into nothing when the view is destroyed before the queue
    // gets to it.
    MainQueue::post([self = QPointer<ChargingStatusView>(this)] {
        if (!self)
            return;
        // Cleared before refresh() runs, so a change published during the refresh queues another
        // one instead of being dropped.
        self->refreshPending_ = false;
        self->refresh();
    });
}

// The map replaces the previous one whole: a figure missing from the new map loses its override,
// and a missing text becomes empty.
void ChargingStatusView::setInputs(const QVariantMap& inputs)
{
    inputs_ = inputs;
    text_ = inputs.value(QStringLiteral("text")).toString();
    refresh();
}

// Three layers, the later one winning: the live inputs, the control view model's figures when
// there is one, then the figures given to setInputs(). With a chargeLimit of 80 in the view model
// and 85 in the map, the card works with 85. The casts cut a fraction toward zero, so 79.9 would
// count as 79.
StatusCardInputs ChargingStatusView::inputs() const
{
    StatusCardInputs in = ChargingStatusCard::liveInputs();
    if (const auto* vm = AppContext::current().find<ControlViewModel>()) {
        in.currentSoC = static_cast<int>(vm->currentSoC.get());
        in.chargeLimit = static_cast<int>(vm->chargeLimit.get());
        in.allowedChargeDropPercentage = static_cast<int>(vm->allowedChargeDropPercentage.get());
        in.schedulerPending = vm->schedulerPending.get();
        in.schedulerTargetLevel = static_cast<int>(vm->schedulerTargetLevel.get());
        in.schedulerStartTime = vm->schedulerStartTime.get();
    }
    // A missing key, or a value whose type has no conversion to int, leaves the field as the
    // earlier layers set it. A string does convert by type, so one that is not a number sets the
    // field to 0.
    const auto intInput = [this](const char* key, int& field) {
        const auto it = inputs_.find(QLatin1String(key));
        if (it != inputs_.end() && it->canConvert<int>())
            field = it->toInt();
    };
    intInput("currentSoC", in.currentSoC);
    intInput("chargeLimit", in.chargeLimit);
    intInput("schedulerTargetLevel", in.schedulerTargetLevel);
    intInput("allowedChargeDropPercentage", in.allowedChargeDropPercentage);
    if (inputs_.contains(QStringLiteral("schedulerPending")))
        in.schedulerPending = inputs_.value(QStringLiteral("schedulerPending")).toBool();
    return in;
}

void ChargingStatusView::refresh()
{
    const StatusCardInputs in = inputs();
    const StatusDisplay shown = ChargingStatusCard::statusDisplay(text_, in);
    // A window 399 wide gets font sizes 15 and 12, one 400 wide gets 17 and 14.
    const bool narrow = window() && window()->width() < 400;
    QString subtitle = shown.subtitle;
    const bool slides = ChargingStatusCard::showsSlides(in);
    // Only a flip of slides starts or stops the rotation, so the refresh caused by a slide change
    // does not start it over. Slides that begin while the card is hidden just set slides_;
    // showEvent() starts them.
    if (slides != slides_) {
        slides_ = slides;
        if (slides && isVisible())
            model_.startSlideRotation();
        else if (!slides)
            model_.stopSlideRotation();
    }
    // The countdown is dereferenced without a check because showsSlides() requires one, and both
    // calls get the same snapshot with the same now. On another slide the subtitle of the status
    // stays.
    if (slides && model_.currentSlide.get() == 1)
        subtitle = ChargingStatusCard::countdownText(*ChargingStatusCard::topUpCountdownSeconds(in));
    // Refreshed on every publish of the control model (once a second while the window shows): what
    // is shown already is not set again (a scheme switch recolours through applyTheme).
    if (applied_ && shown == shown_ && narrow == narrow_ && subtitle == subtitle_->text())
        return;
    applied_ = true;
    shown_ = shown;
    narrow_ = narrow;
    title_->setFont(cardFont(narrow ? 15 : 17, QFont::Bold));
    subtitle_->setFont(cardFont(narrow ? 12 : 14, QFont::Medium));
    title_->setText(shown_.title);
    subtitle_->setText(subtitle);
    // A hidden label takes no part in the layout, so an empty subtitle leaves neither a blank line
    // nor spacing under the title.
    subtitle_->setVisible(!subtitle.isEmpty());
    applyTheme();
}

void ChargingStatusView::applyTheme()
{
    const QColor color = cardColor(shown_.color);
    setTint(color);
    // iconBlock_ is held as a QWidget because StatusIcon is local to this file. The cast holds
    // since the constructor stores nothing else in it.
    static_cast<StatusIcon*>(iconBlock_)->set(shown_.icon, color);
    setLabelColor(title_, cardColor(QStringLiteral("primary")));
    setLabelColor(subtitle_, cardColor(QStringLiteral("secondary")));
    chevron_->set(QStringLiteral("chevron.right"), withOpacity(cardColor(QStringLiteral("secondary")), 0.6));
}

QString ChargingStatusView::titleText() const
{
    return title_->text();
}

QString ChargingStatusView::subtitleText() const
{
    return subtitle_->text();
}

void ChargingStatusView::showEvent(QShowEvent* event)
{
    CardSurface::showEvent(event);
    if (slides_)
        model_.startSlideRotation();
}

void ChargingStatusView::hideEvent(QHideEvent* event)
{
    // slides_ is left as it is, so showEvent() knows whether to resume the rotation.
    model_.stopSlideRotation();
    CardSurface::hideEvent(event);
}

// The inputs are gathered anew, so the tap is judged by the state at this moment and not by the
// last refresh. For the history outcome the flag is lowered before the handler runs, and
// onShowChargeHistory goes out ahead of onTap; onTap is sent for both outcomes.
void ChargingStatusView::tap()
{
    model_.handleTap(text_, inputs());
    if (act) {
        if (model_.showingHistory.get()) {
            model_.showingHistory.set(false);
            act(QStringLiteral("onShowChargeHistory"));
        }
        act(QStringLiteral("onTap"));
    }
}

} // namespace voltaro
