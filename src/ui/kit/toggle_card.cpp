#include "ui/kit/toggle_card.h"
#include "ui/kit/motion.h"

#include "ui/kit/accessible_control.h"
#include "ui/kit/disabled_focus.h"
#include "ui/kit/icon_registry.h"
#include "ui/kit/painting.h"
#include "ui/kit/scheme_colors.h"
#include "ui/kit/theme.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace voltaro {

namespace {
constexpr int kTrackWidth = 51;
constexpr int kTrackHeight = 31;
constexpr int kKnob = 27;
constexpr int kShadow = 8; // room around the card for its shadow
} // namespace

ToggleCard::ToggleCard(QString icon, QString title, QString subtitle, Binding<bool> isOn, bool isDisabled,
    QColor onTintColor, std::function<void(bool)> action, QWidget* parent)
    : QWidget(parent)
    , icon_(std::move(icon))
    , isOn_(std::move(isOn))
    , disabled_(isDisabled)
    , onTint_(std::move(onTintColor))
    , action_(std::move(action))
{
    setFocusPolicy(Qt::StrongFocus);
    // Disabled, it sets its focus policy aside as every kit control does, and takes it up again.
    DisabledFocus::follow(this);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(title);
    setAccessibleDescription(subtitle);
    AccessibleControl::make(
        this, AccessibleControl::Kind::toggle, [this] { toggle(); }, [this] { return isOn_.get(); });
    // Its height follows its width (title and subtitle wrap), so no cap at the unwrapped size.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20 + kShadow, 16 + kShadow, 20 + kShadow, 16 + kShadow + 4);
    column->setSpacing(8);
    auto* row = new QHBoxLayout();
    row->setSpacing(12);
    iconLabel_ = new QLabel(this);
    iconLabel_->setFixedSize(24, 24);
    if (icon_.isEmpty())
        iconLabel_->hide(); // no gap before the title
    title_ = new QLabel(this);
    title_->setTextFormat(Qt::PlainText);
    title_->setText(title);
    QFont tf = font();
    tf.setPixelSize(18);
    tf.setWeight(QFont::DemiBold);
    title_->setFont(tf);
    switchSpace_ = new QWidget(this);
    switchSpace_->setFixedSize(kTrackWidth, kTrackHeight);
    switchSpace_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // A long title wraps rather than running under the switch.
    title_->setWordWrap(true);
    row->addWidget(iconLabel_);
    row->addWidget(title_, 1);
    row->addWidget(switchSpace_);
    column->addLayout(row);
    subtitle_ = new QLabel(this);
    subtitle_->setTextFormat(Qt::PlainText);
    subtitle_->setText(subtitle);
    subtitle_->setWordWrap(true);
    // The explanation reads as secondary to the title: smaller, never larger.
    QFont sf = font();
    sf.setPixelSize(14);
    subtitle_->setFont(sf);
    column->addWidget(subtitle_);
    for (QWidget* w :
        {static_cast<QWidget*>(iconLabel_), static_cast<QWidget*>(title_), static_cast<QWidget*>(subtitle_)})
        w->setAttribute(Qt::WA_TransparentForMouseEvents);

    shownOn_ = isOn_.get();
    knob_ = shownOn_ ? 1.0 : 0.0;
    setDisabled(disabled_);
    applyColors();
}

void ToggleCard::setDisabled(bool disabled)
{
    // Screens set this again on each refresh: a new fading effect would redraw the card every time.
    if (disabled == disabled_ && (graphicsEffect() != nullptr) == disabled)
        return;
    disabled_ = disabled;
    // Heard as unavailable, and a screen waiting for its first control hears of it (the labels
    // keep their colours in every state; the fade is the effect's).
    QWidget::setEnabled(!disabled);
    if (disabled) {
        auto* effect = new QGraphicsOpacityEffect(this);
        effect->setOpacity(0.6);
        setGraphicsEffect(effect);
    } else {
        setGraphicsEffect(nullptr);
    }
    update();
}

void ToggleCard::setSubtitle(const QString& subtitle)
{
    if (subtitle == subtitle_->text())
        return;
    subtitle_->setText(subtitle);
    applyColors();
}

QColor ToggleCard::activeColor() const
{
    return isOn_.get() ? SchemeColors::follow(onTint_) : Palette::current().gray;
}

bool ToggleCard::applyColors()
{
    const Palette& p = Palette::current();
    const QColor active = activeColor();
    const bool dark = Theme::shared().isDark();
    const bool changed = active != shownColor_ || dark != shownDark_;
    if (changed || devicePixelRatioF() != iconRatio_ || iconLabel_->pixmap().isNull()) {
        iconRatio_ = devicePixelRatioF();
        iconLabel_->setPixmap(IconRegistry::pixmap(icon_, QSize(20, 20), active, iconRatio_));
        iconLabel_->setAlignment(Qt::AlignCenter);
    }
    shownColor_ = active;
    shownDark_ = dark;
    for (auto [label, color] : {std::pair {title_, p.label}, std::pair {subtitle_, p.secondaryLabel}}) {
        if (label->testAttribute(Qt::WA_SetPalette) && label->palette().color(QPalette::WindowText) == color)
            continue;
        QPalette lp = label->palette();
        lp.setColor(QPalette::WindowText, color);
        label->setPalette(lp);
    }
    if (subtitle_->text() != accessibleDescription())
        setAccessibleDescription(subtitle_->text());
    return changed;
}

void ToggleCard::refresh()
{
    const bool on = isOn_.get();
    bool changed = false;
    if (on != shownOn_) {
        shownOn_ = on;
        moveKnob(true);
        changed = true;
        AccessibleControl::stateChanged(this);
    }
    // Screens refresh their cards on every tick of their models: only a change is drawn.
    if (applyColors() || changed)
        update();
}

void ToggleCard::moveKnob(bool animated)
{
    const double target = shownOn_ ? 1.0 : 0.0;
    // Under reduced motion, or out of sight, the knob is simply where it belongs.
    if (!animated || Motion::shared().reduced.get() || !isVisible()) {
        if (animation_)
            animation_->stop();
        knob_ = target;
        return;
    }
    if (!animation_) {
        animation_ = new QVariantAnimation(this);
        animation_->setDuration(200);
        animation_->setEasingCurve(QEasingCurve::InOutQuad);
        connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            knob_ = v.toDouble();
            update();
        });
    }
    animation_->stop();
    animation_->setStartValue(knob_);
    animation_->setEndValue(target);
    animation_->start();
}

void ToggleCard::toggle()
{
    if (disabled_)
        return;
    isOn_.set(!isOn_.get());
    const bool now = isOn_.get();
    refresh();
    if (action_)
        action_(now);
}

void ToggleCard::mousePressEvent(QMouseEvent* event)
{
    event->accept();
}

void ToggleCard::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        toggle();
    event->accept();
}

void ToggleCard::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (!event->isAutoRepeat()) // a held key flips it once
            toggle();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ToggleCard::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Nested layouts can settle on a height measured at another width: keep room for the wrapped
    // title and subtitle at the width the card has now.
    const int needed = heightForWidth(width());
    if (needed > 0 && minimumHeight() != needed)
        setMinimumHeight(needed);
}

void ToggleCard::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyColors();
}

void ToggleCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Palette& palette = Palette::current();
    const QColor active = activeColor();
    const QRectF card = QRectF(rect()).adjusted(kShadow, kShadow, -kShadow, -kShadow - 4);
    paintSoftShadow(p, card, 16, withOpacity(active, 0.15), 8, QPointF(0, 4));
    paintGlassCard(p, card, 16, active, Theme::shared().scheme());

    // The switch, drawn where the layout keeps room for it.
    const QRectF track(switchSpace_->geometry());
    p.save();
    if (disabled_)
        p.setOpacity(0.5);
    paintSoftShadow(p, track, 15.5, withOpacity(Qt::black, 0.1), 1, QPointF(0, 1));
    p.setPen(Qt::NoPen);
    // The dark scheme's fourth grey is the card's own colour: the off track takes a lighter grey there.
    const QColor offTrack = Theme::shared().isDark() ? withOpacity(palette.gray, 0.45) : palette.gray4;
    p.setBrush(shownOn_ ? SchemeColors::follow(onTint_) : offTrack);
    // Off, the fill alone barely shows on the card: its edge in the grey that reads at 3:1 does.
    if (!shownOn_)
        p.setPen(QPen(palette.gray, 1.5));
    p.drawRoundedRect(shownOn_ ? track : track.adjusted(0.75, 0.75, -0.75, -0.75), 15.5, 15.5);
    p.setPen(Qt::NoPen);
    const double dx = -10 + 20 * knob_;
    const QRectF knob(track.center().x() + dx - kKnob / 2.0, track.center().y() - kKnob / 2.0, kKnob, kKnob);
    paintSoftShadow(p, knob, kKnob / 2.0, withOpacity(Qt::black, 0.2), 1.5, QPointF(0, 1));
    p.setBrush(Qt::white);
    p.drawEllipse(knob);
    p.restore();
    if (DisabledFocus::holdsFocus(this))
        paintFocusRing(p, card.adjusted(-2, -2, 2, 2), 18);
}

} // namespace voltaro
