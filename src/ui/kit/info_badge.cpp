/*
 * Stacks a caption over a value and paints the glass card behind them. The value label's text is
 * the single copy of the value: the getter and the change check both read it back. Label colours
 * are set at construction and again on a palette change, while the card reads the current scheme
 * at each paint.
 */
#include "ui/kit/info_badge.h"

#include "ui/kit/painting.h"
#include "ui/kit/theme.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace voltaro {

InfoBadge::InfoBadge(const QString& title, const QString& value, QWidget* parent)
    : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setSpacing(4);
    column->setContentsMargins(12, 6, 12, 6);
    title_ = new QLabel(title, this);
    value_ = new QLabel(value, this);
    for (QLabel* l : {title_, value_}) {
        l->setTextFormat(Qt::PlainText);
        l->setAlignment(Qt::AlignHCenter);
        column->addWidget(l);
    }
    QFont tf = font();
    tf.setPixelSize(16);
    title_->setFont(tf);
    QFont vf = font();
    vf.setPixelSize(18);
    vf.setWeight(QFont::Medium);
    value_->setFont(vf);
    setAccessibleName(title);
    setAccessibleDescription(value);
    applyColors();
}

void InfoBadge::setValue(const QString& value)
{
    // An unchanged value returns here, so callers may repeat it without touching the label or the
    // accessible description.
    if (value == value_->text())
        return;
    value_->setText(value);
    setAccessibleDescription(value);
}

QString InfoBadge::value() const
{
    return value_->text();
}

void InfoBadge::applyColors()
{
    const Palette& p = Palette::current();
    QPalette tp = title_->palette();
    tp.setColor(QPalette::WindowText, p.secondaryLabel);
    title_->setPalette(tp);
    QPalette vp = value_->palette();
    vp.setColor(QPalette::WindowText, p.label);
    value_->setPalette(vp);
}

void InfoBadge::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // applyColors() changes the palettes of the child labels, not of this widget, so it does not
    // bring the event back here.
    if (event->type() == QEvent::PaletteChange)
        applyColors();
}

void InfoBadge::paintEvent(QPaintEvent*)
{
    // The half-pixel inset puts the 1-pixel rim wholly inside the widget; on the bare rect its
    // outer half would be clipped.
    QPainter p(this);
    paintGlassCard(
        p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 20, Palette::current().blue, Theme::shared().scheme());
}

} // namespace voltaro
