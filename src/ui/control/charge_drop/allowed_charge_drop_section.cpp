/*
 * Shows the allowed charge drop and turns pointer and key input into calls on one
 * AllowedDropModel, which the card owns and both step buttons refer to. The buttons change no
 * label themselves: the model writes the settings store and posts a settings notification, and the
 * card's observer answers with refresh(). That method copies the model's value, limits and enabled
 * states into the widgets, and it also runs on new inputs and on show. A press ends on release,
 * when the card hides, or when its window is deactivated.
 */
#include "ui/control/charge_drop/allowed_charge_drop_section.h"

#include "common/notification_names.h"
#include "ui/control/cards/card_world.h"
#include "ui/kit/disabled_focus.h"
#include "ui/kit/focus_halo.h"
#include "ui/kit/icon_registry.h"
#include "ui/kit/painting.h"
#include "ui/kit/palette.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace voltaro {

// The model is held by reference, so it must outlive every event handled here. Only the sign of
// `direction` picks the name, colour and symbol.
DropStepButton::DropStepButton(AllowedDropModel& model, int direction, QWidget* parent)
    : QAbstractButton(parent)
    , model_(model)
    , direction_(direction)
{
    setFocusPolicy(Qt::StrongFocus);
    // At the end of its range it cannot step: Tab passes it and a reader does not offer it.
    DisabledFocus::follow(this);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(direction < 0 ? QStringLiteral("Decrease allowed charge drop")
                                    : QStringLiteral("Increase allowed charge drop"));
}

void DropStepButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor color = isEnabled() ? cardColor(direction_ < 0 ? QStringLiteral("orange") : QStringLiteral("green"))
                                     : withOpacity(cardColor(QStringLiteral("gray")), 0.3);
    // The inset leaves room for the focus ring. At 32 x 32 the circle is 26 wide, and the ring
    // gets a 30 wide rectangle with radius 13 + 2 = 15, so it is round too.
    const QRectF r = QRectF(rect()).adjusted(3, 3, -3, -3);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(r);
    p.setPen(QPen(Qt::white, 2.5, Qt::SolidLine, Qt::RoundCap));
    const QPointF c = r.center();
    p.drawLine(c - QPointF(6, 0), c + QPointF(6, 0));
    if (direction_ > 0)
        p.drawLine(c - QPointF(0, 6), c + QPointF(0, 6));
    // At the end of its range its focus waits in its place, the ring drawn.
    if (DisabledFocus::holdsFocus(this))
        paintFocusRing(p, QRectF(rect()).adjusted(1, 1, -1, -1), r.height() / 2 + 2);
}

// The base class is not called, so the mouse neither sets the button down nor emits clicked();
// stepping goes through the model alone.
void DropStepButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        model_.pressUpdate(direction_, event->globalPosition());
}

// Moves use the same entry point as the press, because the model measures the travel from where
// the press began. Global coordinates keep that distance right even if the button itself moves.
void DropStepButton::mouseMoveEvent(QMouseEvent* event)
{
    model_.pressUpdate(direction_, event->globalPosition());
}

void DropStepButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        model_.pressEnded();
}

void DropStepButton::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // An auto-repeated key event takes no step but is still consumed, so a held key steps once
        // and the base class does not treat Space as a click.
        if (!event->isAutoRepeat())
            model_.step(direction_, AllowedDropModel::currentEditTarget());
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

AllowedChargeDropSection::AllowedChargeDropSection(QWidget* parent)
    : CardSurface(parent)
{
    setShadow(0.15, 8, 4);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kShadowMargin + 12, kShadowMargin / 2 + 12, kShadowMargin + 12, kShadowMargin + 12);
    column->setSpacing(8);
    column->addStretch();
    title_ = cardLabel(QStringLiteral("Allowed Charge Drop"), 14, QFont::DemiBold, this);
    title_->setAlignment(Qt::AlignHCenter);
    column->addWidget(title_);
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    row->addStretch();
    minus_ = new DropStepButton(model_, -1, this);
    plus_ = new DropStepButton(model_, 1, this);
    value_ = cardLabel(QString(), 20, QFont::DemiBold, this);
    // A floor on the width keeps a short text such as "3%" from pulling the two buttons together.
    value_->setMinimumWidth(50);
    value_->setAlignment(Qt::AlignCenter);
    row->addWidget(minus_);
    row->addWidget(value_);
    row->addWidget(plus_);
    row->addStretch();
    column->addLayout(row);
    auto* reset = new QPushButton(this);
    reset->setFlat(true);
    reset->setCursor(Qt::PointingHandCursor);
    reset->setFont(cardFont(12, QFont::Medium));
    DisabledFocus::follow(reset);
    // A flat button draws no focus of its own: the kit's ring goes around it.
    FocusHalo::attach(reset, 6);
    reset_ = reset;
    connect(reset, &QPushButton::clicked, this, [this]() { model_.resetDrop(); });
    column->addWidget(reset_, 0, Qt::AlignHCenter);
    column->addStretch();

    // commitDrop() posts this notification after each write, so a step, a repeat and a reset all
    // reach the widgets through here.
    settingsUpdated_ = NotificationCenter::shared().addObserver(
        Notifications::didUpdateVoltaroSettings, [this](const Notification&) { refresh(); });
    refresh();
}

// The pointer is a QPointer and reads null if the window was destroyed first.
AllowedChargeDropSection::~AllowedChargeDropSection()
{
    if (watchedWindow_)
        watchedWindow_->removeEventFilter(this);
}

void AllowedChargeDropSection::setInputs(const QVariantMap& inputs)
{
    // A missing or unconvertible value leaves input_ as it was, so one handed in earlier still
    // counts.
    const auto it = inputs.find(QStringLiteral("allowedChargeDropPercentage"));
    if (it != inputs.end() && it->canConvert<int>())
        input_ = it->toInt();
    refresh();
}

void AllowedChargeDropSection::refresh()
{
    // The order is input, then selected record, then default. Once input_ is set it hides the
    // record, so after a step the number changes when the new value is handed in.
    int stored = AllowedDropModel::kDefaultDrop;
    if (input_)
        stored = *input_;
    else if (const auto record = CardWorld::selectedRecord())
        stored = static_cast<int>(record->allowedChargeDrop);
    model_.setAllowedChargeDropPercentage(stored);
    // Compares the edit target with the last one seen, which ends a running hold if the selection
    // or connection has changed.
    model_.sync();
    // The width is read only during a refresh; a resize alone does not change the font.
    const bool narrow = window() && window()->width() < 400;
    value_->setFont(cardFont(narrow ? 18 : 20, QFont::DemiBold));
    value_->setText(QString::number(model_.shownValue()) + QLatin1Char('%'));
    minus_->setEnabled(model_.minusEnabled());
    plus_->setEnabled(model_.plusEnabled());
    const QString reset = QStringLiteral("Reset to ") + QString::number(model_.resetValue()) + QLatin1Char('%');
    reset_->setText(QStringLiteral("↺ ") + reset);
    // The arrow is a picture: a reader says the words alone.
    reset_->setAccessibleName(reset);
    // Hidden when a reset would show the same number. With a charge limit of 3 the maximum is 2,
    // so a stored 5 shows as 2%, the reset value is also 2, and the button disappears.
    reset_->setVisible(model_.resetShown());
    reset_->setEnabled(model_.resetEnabled());
    // The step buttons draw their enabled state, which repaints them when it changes: a refresh
    // that changes nothing draws nothing.
    applyTheme();
}

QString AllowedChargeDropSection::valueText() const
{
    return value_->text();
}

void AllowedChargeDropSection::applyTheme()
{
    setTint(cardColor(QStringLiteral("blue")));
    setLabelColor(title_, cardColor(QStringLiteral("primary")));
    setLabelColor(value_, cardColor(QStringLiteral("primary")));
    QPalette pal = reset_->palette();
    pal.setColor(QPalette::ButtonText, cardColor(QStringLiteral("secondary")));
    reset_->setPalette(pal);
}

// The press is cancelled, not ended: the mouse button may still be down, and the cancelled mark
// keeps later moves from starting a new press.
bool AllowedChargeDropSection::eventFilter(QObject* watched, QEvent* event)
{
    // The window losing focus ends a hold, as the application going inactive would.
    if (watched == watchedWindow_ && event->type() == QEvent::WindowDeactivate)
        model_.cancelPress();
    return CardSurface::eventFilter(watched, event);
}

void AllowedChargeDropSection::showEvent(QShowEvent* event)
{
    CardSurface::showEvent(event);
    // The card may have been moved to another window since it was last shown, so the filter
    // follows it and leaves the old window.
    if (QWidget* w = window(); w != watchedWindow_) {
        if (watchedWindow_)
            watchedWindow_->removeEventFilter(this);
        watchedWindow_ = w;
        watchedWindow_->installEventFilter(this);
    }
    refresh();
}

void AllowedChargeDropSection::hideEvent(QHideEvent* event)
{
    // Ended, not just cancelled: the release may not reach a hidden button, and a cancelled mark
    // left behind would block the next press.
    model_.pressEnded();
    CardSurface::hideEvent(event);
}

} // namespace voltaro
