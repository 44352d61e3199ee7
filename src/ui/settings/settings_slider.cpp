#include "ui/settings/settings_slider.h"

#include "ui/kit/icon_button.h"
#include "ui/kit/painting.h"
#include "ui/kit/palette.h"
#include "ui/settings/slider_math.h"

#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <utility>

namespace voltaro {

namespace {
constexpr int kButton = 26;
constexpr int kGap = 8;

// Heard as a slider with its value and bounds, not as a filler with the number in its description.
class SettingsSliderAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit SettingsSliderAccessible(SettingsSlider* slider)
        : QAccessibleWidget(slider, QAccessible::Slider)
    {
    }
    SettingsSlider* slider() const { return static_cast<SettingsSlider*>(widget()); }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return slider()->valueText();
        return QAccessibleWidget::text(t);
    }
    // In the unit the value text names (minutes, not seconds).
    double per() const { return slider()->readerUnit(); }
    QVariant currentValue() const override { return slider()->value() / per(); }
    void setCurrentValue(const QVariant& value) override { slider()->setValue(value.toDouble() * per()); }
    QVariant maximumValue() const override { return slider()->maximum() / per(); }
    QVariant minimumValue() const override { return slider()->minimum() / per(); }
    QVariant minimumStepSize() const override { return slider()->stepSize() / per(); }
    using QAccessibleWidget::text;
};

QAccessibleInterface* settingsSliderFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String("voltaro::SettingsSlider") && object && object->isWidgetType())
        return new SettingsSliderAccessible(static_cast<SettingsSlider*>(object));
    return nullptr;
}
} // namespace

SettingsSlider::SettingsSlider(std::function<double()> get, std::function<void(double)> set, double lower, double upper,
    double step, bool isDisabled, QWidget* parent)
    : QWidget(parent)
    , get_(std::move(get))
    , set_(std::move(set))
    , lower_(lower)
    , upper_(upper)
    , step_(step)
    , disabled_(isDisabled)
    , minus_(new IconButton(QStringLiteral("minus.circle.fill"), QStringLiteral("Decrease"), this))
    , plus_(new IconButton(QStringLiteral("plus.circle.fill"), QStringLiteral("Increase"), this))
{
    static const bool installed = [] {
        QAccessible::installFactory(settingsSliderFactory);
        return true;
    }();
    (void)installed;
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("Slider"));
    setMinimumHeight(kButton);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    for (auto* b : {minus_, plus_}) {
        b->setFixedSize(kButton, kButton);
        b->setSymbolSize(20);
        b->setFocusPolicy(Qt::NoFocus);
    }
    connect(minus_, &QAbstractButton::clicked, this, [this] { write(SliderMath::decremented(get_(), lower_, step_)); });
    connect(plus_, &QAbstractButton::clicked, this, [this] { write(SliderMath::incremented(get_(), upper_, step_)); });
    refresh();
}

void SettingsSlider::setValueText(std::function<QString(double)> text)
{
    valueText_ = std::move(text);
    shown_.reset();
    refresh();
}

QString SettingsSlider::valueText() const
{
    const double value = get_();
    return valueText_ ? valueText_(value) : QString::number(value);
}

QSize SettingsSlider::sizeHint() const
{
    return {220, kButton};
}

QRect SettingsSlider::trackRect() const
{
    return QRect(kButton + kGap, 0, std::max(0, width() - 2 * (kButton + kGap)), height());
}

void SettingsSlider::setDisabledState(bool disabled)
{
    disabled_ = disabled;
    refresh();
}

void SettingsSlider::refresh()
{
    const double value = get_();
    const bool down = SliderMath::canDecrement(value, lower_, step_);
    const bool up = SliderMath::canIncrement(value, upper_, step_);
    // The icons' colours follow the bounds only; a disabled slider ignores presses.
    minus_->setSymbolColor(down ? Palette::current().blue : Palette::current().gray);
    plus_->setSymbolColor(up ? Palette::current().blue : Palette::current().gray);
    minus_->setEnabled(!disabled_ && down);
    plus_->setEnabled(!disabled_ && up);
    // A reader browsing the buttons hears which setting they step (the screen names the slider
    // after it was made).
    for (auto [button, verb] :
        {std::pair {minus_, QStringLiteral("Decrease ")}, std::pair {plus_, QStringLiteral("Increase ")}})
        if (const QString name = verb + accessibleName(); button->accessibleName() != name)
            button->setAccessibleName(name);
    minus_->move(0, (height() - kButton) / 2);
    plus_->move(width() - kButton, (height() - kButton) / 2);
    // The settings screen refreshes every few seconds: the track is drawn again only when its
    // knob or colours change.
    const auto& palette = Palette::current();
    const Look look {value, disabled_, palette.blue, palette.gray};
    if (shown_ && look == *shown_)
        return;
    shown_ = look;
    // Readers say the description with the slider: the value in words, as its label shows it.
    if (valueText_)
        setAccessibleDescription(valueText_(value));
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent event(this, value / readerPer_);
        QAccessible::updateAccessibility(&event);
    }
    update();
}

void SettingsSlider::write(double value)
{
    if (disabled_)
        return;
    set_(value);
    refresh();
}

void SettingsSlider::setFromTrack(double x)
{
    const QRect track = trackRect();
    write(SliderMath::valueAt(x - track.left(), track.width(), lower_, upper_, step_));
}

void SettingsSlider::mousePressEvent(QMouseEvent* event)
{
    if (!trackRect().contains(event->position().toPoint()) || disabled_) {
        QWidget::mousePressEvent(event);
        return;
    }
    dragging_ = true;
    setFromTrack(event->position().x());
}

void SettingsSlider::mouseMoveEvent(QMouseEvent* event)
{
    if (dragging_ && (event->buttons() & Qt::LeftButton))
        setFromTrack(event->position().x());
}

void SettingsSlider::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Down:
        if (SliderMath::canDecrement(get_(), lower_, step_))
            write(SliderMath::decremented(get_(), lower_, step_));
        return;
    case Qt::Key_Right:
    case Qt::Key_Up:
        if (SliderMath::canIncrement(get_(), upper_, step_))
            write(SliderMath::incremented(get_(), upper_, step_));
        return;
    case Qt::Key_Home:
        write(lower_);
        return;
    case Qt::Key_End:
        write(upper_);
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void SettingsSlider::paintEvent(QPaintEvent*)
{
    minus_->move(0, (height() - kButton) / 2);
    plus_->move(width() - kButton, (height() - kButton) / 2);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto& palette = Palette::current();
    const QRectF track = trackRect();
    const double w = track.width();
    // A value outside the range is drawn at the nearer end.
    const double f = std::clamp(SliderMath::fillFraction(get_(), lower_, upper_), 0.0, 1.0);
    const double cy = track.center().y();
    QPainterPath rail;
    rail.addRoundedRect(QRectF(track.left(), cy - 2, w, 4), 2, 2);
    p.fillPath(rail, withOpacity(palette.gray, 0.3));
    QPainterPath fill;
    fill.addRoundedRect(QRectF(track.left(), cy - 2, w * f, 4), 2, 2);
    p.fillPath(fill, disabled_ ? palette.gray : palette.blue);
    const QRectF knob(track.left() + w * f - 8, cy - 8, 16, 16);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 51));
    p.drawEllipse(knob.adjusted(-1, 0, 1, 2));
    p.setBrush(disabled_ ? palette.gray : QColor(Qt::white));
    p.drawEllipse(knob);
    if (hasFocus())
        paintFocusRing(p, QRectF(rect()).adjusted(1, 1, -1, -1), 8);
}

} // namespace voltaro
