/*
 * Builds the quick limit row and paints its two round buttons. The section holds the narrow flag
 * and the scale and hands both to the buttons through applyMeasures, which also sizes the label
 * and the gap. Clicks leave through onMinus and onPlus; the number shown changes only when
 * setChargeLimit is called.
 */
#include "ui/control/slider/quick_controls_section.h"

#include "ui/kit/painting.h"
#include "ui/kit/palette.h"
#include "ui/kit/scheme_colors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <cmath>

namespace voltaro {

ModernControlButton::ModernControlButton(Glyph glyph, QColor color, QWidget* parent)
    : QAbstractButton(parent)
    , glyph_(glyph)
    , color_(color)
{
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    // The glyph is painted and the button has no text, so a screen reader needs this name to tell
    // the two apart.
    setAccessibleName(
        glyph == Glyph::minus ? QStringLiteral("Lower charge limit") : QStringLiteral("Raise charge limit"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::pressed, this, qOverload<>(&QWidget::update));
    connect(this, &QAbstractButton::released, this, qOverload<>(&QWidget::update));
}

void ModernControlButton::setNarrow(bool narrow)
{
    if (narrow == narrow_)
        return;
    narrow_ = narrow;
    // The size policy is fixed, so the layout has to ask for sizeHint again before the button
    // takes its new size.
    updateGeometry();
}

void ModernControlButton::setScale(double scale)
{
    if (scale == scale_)
        return;
    scale_ = scale;
    updateGeometry();
    update();
}

double ModernControlButton::side() const
{
    return (narrow_ ? 59.4 : 66.0) * scale_;
}

QSize ModernControlButton::sizeHint() const
{
    // Rounded up so that the face is never cut: at scale 0.78 the side is 51.48, which gives 52
    // and a hint of 60 by 64.
    const int s = static_cast<int>(std::ceil(side()));
    return {s + 8, s + 12}; // room for the shadow
}

QColor ModernControlButton::color() const
{
    // Looked up on each call instead of being stored, so a repaint after a scheme change gets the
    // right colour.
    return SchemeColors::follow(color_);
}

void ModernControlButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal side = this->side();
    QRectF face((width() - side) / 2, 2, side, side);
    // While held, the face shrinks to 90 % around its own centre: 66 becomes 59.4. The glyph is
    // measured from the face and shrinks with it.
    if (isDown())
        face = QRectF(face.center() - QPointF(side * 0.45, side * 0.45), QSizeF(side * 0.9, side * 0.9));
    const QColor color = this->color();
    // Painted before the face, which then covers all but the part that sticks out below and around
    // it.
    paintSoftShadow(p, face.translated(0, 4), side / 2, withOpacity(color, 0.4), 8);
    QLinearGradient gradient(face.topLeft(), face.bottomRight());
    gradient.setColorAt(0, color);
    gradient.setColorAt(1, withOpacity(color, 0.7));
    p.setPen(Qt::NoPen);
    p.setBrush(gradient);
    p.drawEllipse(face);
    // The glyph: a white bar, crossed for plus.
    const qreal bar = face.width() * 0.42;
    const qreal thick = face.width() * 0.1;
    p.setBrush(Qt::white);
    p.drawRoundedRect(
        QRectF(face.center().x() - bar / 2, face.center().y() - thick / 2, bar, thick), thick / 2, thick / 2);
    if (glyph_ == Glyph::plus)
        p.drawRoundedRect(
            QRectF(face.center().x() - thick / 2, face.center().y() - bar / 2, thick, bar), thick / 2, thick / 2);
    if (hasFocus())
        paintFocusRing(p, face.adjusted(-3, -3, 3, 3), side / 2 + 3);
}

QuickControlsSection::QuickControlsSection(QWidget* parent)
    : QWidget(parent)
    , minus_(new ModernControlButton(ModernControlButton::Glyph::minus, Palette::current().orange, this))
    , plus_(new ModernControlButton(ModernControlButton::Glyph::plus, Palette::current().green, this))
    , limit_(new QLabel(this))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(30);
    row->addStretch();
    row->addWidget(minus_);
    row->addWidget(limit_);
    row->addWidget(plus_);
    row->addStretch();
    limit_->setTextFormat(Qt::PlainText);
    limit_->setAlignment(Qt::AlignCenter);
    // Has to come after the layout is made, because applyMeasures casts layout() and uses it
    // without a check.
    applyMeasures();
    // The callback is looked up at the click, so the owner may set or replace it after
    // construction.
    connect(minus_, &QAbstractButton::clicked, this, [this] {
        if (onMinus)
            onMinus();
    });
    connect(plus_, &QAbstractButton::clicked, this, [this] {
        if (onPlus)
            onPlus();
    });
}

void QuickControlsSection::setChargeLimit(long long limit)
{
    // Only %1 is a place marker; the last percent sign has no digit after it and stays as text, so
    // 80 gives "80%".
    limit_->setText(QStringLiteral("%1%").arg(limit));
    limit_->setAccessibleName(QStringLiteral("Charge limit %1%").arg(limit));
}

QString QuickControlsSection::limitText() const
{
    return limit_->text();
}

void QuickControlsSection::setNarrow(bool narrow)
{
    if (narrow == narrow_)
        return;
    narrow_ = narrow;
    applyMeasures();
}

void QuickControlsSection::setScale(double scale)
{
    if (scale == scale_)
        return;
    scale_ = scale;
    applyMeasures();
}

void QuickControlsSection::applyMeasures()
{
    minus_->setNarrow(narrow_);
    plus_->setNarrow(narrow_);
    minus_->setScale(scale_);
    plus_->setScale(scale_);
    // Gap and minimum width follow the scale alone, while the font follows the narrow flag too. At
    // 0.78 the gap is 23, the width 85 and the font 27 pixels, or 24 when narrow.
    static_cast<QHBoxLayout*>(layout())->setSpacing(static_cast<int>(30 * scale_));
    limit_->setMinimumWidth(static_cast<int>(110 * scale_));
    QFont font = limit_->font();
    font.setPixelSize(static_cast<int>(std::round((narrow_ ? 31 : 35) * scale_)));
    font.setWeight(QFont::Medium);
    limit_->setFont(font);
    QPalette colors = limit_->palette();
    colors.setColor(QPalette::WindowText, Palette::current().blue);
    limit_->setPalette(colors);
}

} // namespace voltaro
