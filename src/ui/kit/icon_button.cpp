/*
 * Paints a round button in layers: the disc, then the symbol, then the focus ring. The setters
 * only store a look and ask for a repaint, and `paintEvent` works out colours from the current
 * palette, so nothing coloured is kept between paints. The symbol comes from `IconRegistry`, which
 * renders it in the colour chosen here.
 */
#include "ui/kit/icon_button.h"

#include "ui/kit/disabled_focus.h"
#include "ui/kit/icon_registry.h"
#include "ui/kit/painting.h"
#include "ui/kit/scheme_colors.h"
#include "ui/kit/theme.h"

#include <QPainter>

namespace voltaro {

IconButton::IconButton(QString symbol, QString accessibleName, QWidget* parent)
    : QAbstractButton(parent)
    , symbol_(std::move(symbol))
{
    setAccessibleName(accessibleName);
    setToolTip(accessibleName);
    setFocusPolicy(Qt::StrongFocus);
    DisabledFocus::follow(this);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
}

// Screens set their buttons' looks on every refresh: only a change is repainted.
void IconButton::setSymbol(const QString& symbol)
{
    if (symbol_ == symbol)
        return;
    symbol_ = symbol;
    update();
}

void IconButton::setSymbolColor(const QColor& color)
{
    if (symbolColor_ == color)
        return;
    symbolColor_ = color;
    update();
}

void IconButton::setSymbolSize(int size)
{
    if (symbolSize_ == size)
        return;
    symbolSize_ = size;
    update();
}

void IconButton::setDiameter(int diameter)
{
    diameter_ = diameter;
    setFixedSize(sizeHint());
    update();
}

void IconButton::setFill(const QColor& fill)
{
    if (fill_ == fill)
        return;
    fill_ = fill;
    update();
}

void IconButton::setMaterialFill(bool material)
{
    if (material_ == material)
        return;
    material_ = material;
    update();
}

QSize IconButton::sizeHint() const
{
    // Room for the shadow of a material disc, and for the focus ring around any disc.
    const int margin = material_ ? 6 : 3;
    // A diameter of 32 gives 38 across with the plain margin and 44 with the material one.
    return {diameter_ + 2 * margin, diameter_ + 2 * margin};
}

void IconButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Palette& palette = Palette::current();
    const QRectF disc((width() - diameter_) / 2.0, (height() - diameter_) / 2.0, diameter_, diameter_);
    if (material_) {
        paintSoftShadow(p, disc, diameter_ / 2.0, withOpacity(Qt::black, 0.1), 4, QPointF(0, 2));
        p.setPen(Qt::NoPen);
        p.setBrush(palette.material);
        p.drawEllipse(disc);
    } else if (fill_.isValid() && fill_.alpha() > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(SchemeColors::follow(fill_));
        p.drawEllipse(disc);
    }
    QColor color = symbolColor_.isValid() ? SchemeColors::follow(symbolColor_) : palette.label;
    // Disabled comes before pressed and replaces a custom symbol colour too. Artwork symbols
    // ignore the tint, so these two states do not change them.
    if (!isEnabled())
        color = withOpacity(palette.gray, 0.3);
    else if (isDown())
        color = withOpacity(color, 0.7);
    const QSize iconSize(symbolSize_, symbolSize_);
    const QPixmap pm = IconRegistry::pixmap(symbol_, iconSize, color, devicePixelRatioF());
    // An unknown symbol gives a null pixmap: the disc and the ring are still drawn.
    if (!pm.isNull())
        p.drawPixmap(QPointF((width() - symbolSize_) / 2.0, (height() - symbolSize_) / 2.0), pm);
    // `holdsFocus` rather than `hasFocus`, so that a disabled button whose focus waits in its
    // place keeps its ring. The ring's path lies 2 pixels outside the disc, within the margin of 3
    // from `sizeHint`.
    if (DisabledFocus::holdsFocus(this))
        paintFocusRing(p, disc.adjusted(-2, -2, 2, 2), diameter_ / 2.0 + 2);
}

} // namespace voltaro
