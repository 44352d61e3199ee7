/*
 * Supplies what the control-screen cards are drawn with: named colours, fonts and labels, a symbol
 * on an optional disc, and the glass surface with its shadow, rim and focus ring. Setters store a
 * look in fields, and the paint handlers read those fields at the next repaint. The surface
 * subscribes to the resolved theme, so a scheme change first runs applyTheme() and then asks for a
 * repaint. Mouse, keyboard and accessibility activation meet in the `activated` callback, which
 * runs while the card is clickable.
 */
#include "ui/control/cards/card_surface.h"

#include "ui/kit/accessible_control.h"
#include "ui/kit/icon_registry.h"
#include "ui/kit/painting.h"
#include "ui/kit/palette.h"
#include "ui/kit/theme.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace voltaro {

QColor cardColor(const QString& name)
{
    // The colour returned is a value taken from the palette current at this call, so a caller that
    // keeps it has to ask again after a scheme change.
    const Palette& p = Palette::current();
    if (name == QLatin1String("alarmRed"))
        return QColor(255, 0, 0);
    if (name == QLatin1String("primary"))
        return p.label;
    if (name == QLatin1String("secondary"))
        return p.secondaryLabel;
    if (name == QLatin1String("white"))
        return Qt::white;
    return p.named(name);
}

QFont cardFont(int pixelSize, QFont::Weight weight)
{
    QFont font;
    // A size in pixels does not vary with the screen's DPI setting, as one in points would.
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

QLabel* cardLabel(const QString& text, int pixelSize, QFont::Weight weight, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // With QLabel's default format, a text that looks like HTML would be rendered as rich text;
    // this way its tags show literally.
    label->setTextFormat(Qt::PlainText);
    label->setFont(cardFont(pixelSize, weight));
    return label;
}

// A label without a palette of its own is set even when its colour already matches, because an
// inherited colour would change with the parent's palette.
void setLabelColor(QLabel* label, const QColor& color)
{
    // Cards set their colours on every refresh of the control screen; a palette set again to the
    // same colour still costs the label's whole palette resolution.
    if (label->testAttribute(Qt::WA_SetPalette) && label->palette().color(QPalette::WindowText) == color)
        return;
    // Starting from the label's own palette keeps its other roles as they are.
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    label->setPalette(pal);
}

SymbolView::SymbolView(int symbolSize, int discSize, QWidget* parent)
    : QWidget(parent)
    , symbolSize_(symbolSize)
    , discSize_(discSize)
{
    // The larger of the two decides: a 16 symbol on a 32 disc gives a 32 by 32 widget, and without
    // a disc (0) the symbol's own size is left.
    const int side = std::max(symbolSize, discSize);
    setFixedSize(side, side);
    // The card's text says what it shows.
    AccessibleControl::makeDecoration(this);
}

void SymbolView::set(const QString& name, const QColor& color, double discOpacity)
{
    // Cards set their symbols on every refresh; only a change is repainted.
    if (name == name_ && color == color_ && discOpacity == discOpacity_)
        return;
    name_ = name;
    color_ = color;
    discOpacity_ = discOpacity;
    update();
}

void SymbolView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    if (discSize_ > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(color_, discOpacity_));
        p.drawEllipse(QRectF(0, 0, discSize_, discSize_).translated(r.center() - QPointF(discSize_, discSize_) / 2));
    }
    // Requested at the screen's pixel ratio to stay sharp. A null pixmap leaves just the disc.
    const QPixmap pix = IconRegistry::pixmap(name_, QSize(symbolSize_, symbolSize_), color_, devicePixelRatioF());
    if (!pix.isNull()) {
        // Centring goes by the size in layout units: 40 pixels at a ratio of 2 count as 20.
        const QSizeF size = pix.deviceIndependentSize();
        p.drawPixmap(QPointF(r.center().x() - size.width() / 2, r.center().y() - size.height() / 2), pix);
    }
}

CardSurface::CardSurface(QWidget* parent)
    : ControlCard(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    // applyTheme() is virtual, so a call during this constructor would reach the empty base
    // version and not a derived card's override.
    theme_ = Theme::shared().resolved.subscribe([this](ColorScheme) {
        applyTheme();
        update();
    });
}

void CardSurface::setTint(const QColor& tint)
{
    if (tint == tint_)
        return;
    tint_ = tint;
    update();
}

void CardSurface::setShadow(double opacity, qreal blur, qreal dy)
{
    shadowOpacity_ = opacity;
    shadowBlur_ = blur;
    shadowDy_ = dy;
}

void CardSurface::setClickable(bool clickable)
{
    clickable_ = clickable;
    // A card that opens something is heard as a button.
    if (clickable && !AccessibleControl::of(this))
        AccessibleControl::make(this, AccessibleControl::Kind::button, [this] {
            // The accessible button stays when the card is made unclickable again, so its action
            // tests clickable_ at the time it runs.
            if (clickable_ && activated)
                activated();
        });
    setFocusPolicy(clickable ? Qt::StrongFocus : Qt::NoFocus);
    setCursor(clickable ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void CardSurface::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The glass is inset by 8 at the sides and below and by 4 above: a 200 by 100 widget gets a
    // 184 by 88 card at (8, 4).
    const QRectF card = QRectF(rect()).adjusted(kShadowMargin, kShadowMargin / 2.0, -kShadowMargin, -kShadowMargin);
    paintSoftShadow(p, card, radius_, withOpacity(tint_, shadowOpacity_), shadowBlur_, QPointF(0, shadowDy_));
    paintGlassCard(p, card, radius_, tint_, Theme::shared().scheme());
    if (rim_) {
        QLinearGradient g(card.topLeft(), card.bottomRight());
        g.setColorAt(0, withOpacity(tint_, 0.3));
        g.setColorAt(1, withOpacity(tint_, 0.1));
        p.setPen(QPen(QBrush(g), 1));
        p.setBrush(Qt::NoBrush);
        // A pen 1 wide is centred on its path; the half-unit inset keeps the rim inside the edge
        // of the glass.
        p.drawPath(roundedPath(card.adjusted(0.5, 0.5, -0.5, -0.5), radius_));
    }
    // Setting NoFocus does not take away focus the card already has, hence the second test.
    if (hasFocus() && clickable_)
        paintFocusRing(p, card, radius_);
}

void CardSurface::mouseReleaseEvent(QMouseEvent* event)
{
    // Releasing outside the widget cancels the click. The area tested is the whole widget, shadow
    // margin included.
    if (clickable_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        if (activated)
            activated();
        return;
    }
    ControlCard::mouseReleaseEvent(event);
}

void CardSurface::keyPressEvent(QKeyEvent* event)
{
    if (clickable_ && !event->isAutoRepeat() && event->modifiers() == Qt::NoModifier
        && (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        if (activated)
            activated();
        return;
    }
    ControlCard::keyPressEvent(event);
}

} // namespace voltaro
