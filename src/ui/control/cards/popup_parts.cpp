/*
 * Draws two pieces for building popups: a filled button with centred text and an optional icon,
 * and a rounded box around a padded column. setLook() stores the button's look, which sizeHint()
 * measures and paintEvent() draws. Fill colours are kept as names and looked up at each paint, so
 * a repaint picks up the current palette. Mouse, keyboard and accessibility activation run
 * `clicked` when it is set.
 */
#include "ui/control/cards/popup_parts.h"

#include "ui/control/cards/card_surface.h"
#include "ui/kit/accessible_control.h"
#include "ui/kit/disabled_focus.h"
#include "ui/kit/icon_registry.h"
#include "ui/kit/painting.h"
#include "ui/kit/palette.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace voltaro {

PopupButton::PopupButton(QString text, QString icon, QString fill, QWidget* parent)
    : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    // Set on the widget itself, so that the size hint, the centring and the painter use the same
    // font.
    setFont(cardFont(15, QFont::DemiBold));
    AccessibleControl::make(this, AccessibleControl::Kind::button, [this] {
        if (clicked)
            clicked();
    });
    setLook(text, icon, fill);
}

void PopupButton::setLook(const QString& text, const QString& icon, const QString& fill, double opacity)
{
    text_ = text;
    icon_ = icon;
    fill_ = fill;
    opacity_ = opacity;
    setAccessibleName(text);
    update();
}

QSize PopupButton::sizeHint() const
{
    // The extra 60 covers icon, gap and padding: 16 and 8 for the icon leave 18 on each side, and
    // without an icon it is 30.
    return {fontMetrics().horizontalAdvance(text_) + 60, fontMetrics().height() + 24};
}

void PopupButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(opacity_);
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    p.setPen(Qt::NoPen);
    p.setBrush(cardColor(fill_));
    p.drawPath(roundedPath(r, 10));
    const int textWidth = fontMetrics().horizontalAdvance(text_);
    const int iconSide = icon_.isEmpty() ? 0 : 16;
    const int gap = iconSide ? 8 : 0;
    // Icon, gap and text are centred as one block: in a button 160 wide, a text of 100 makes a
    // block of 124, so the icon starts at 18 and the text at 42.
    const qreal x = r.center().x() - (textWidth + iconSide + gap) / 2.0;
    if (iconSide) {
        const QPixmap pix = IconRegistry::pixmap(
            icon_, QSize(iconSide, iconSide), textColorOn(cardColor(fill_)), devicePixelRatioF());
        p.drawPixmap(QPointF(x, r.center().y() - iconSide / 2.0), pix);
    }
    p.setPen(textColorOn(cardColor(fill_)));
    // Two spare units keep the last letter from being clipped when it reaches past its advance
    // width.
    p.drawText(QRectF(x + iconSide + gap, r.top(), textWidth + 2, r.height()), Qt::AlignVCenter | Qt::AlignLeft, text_);
    // The focus ring is drawn at full strength even on a faded button.
    p.setOpacity(1);
    if (DisabledFocus::holdsFocus(this))
        paintFocusRing(p, r, 10);
}

void PopupButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && clicked)
        clicked();
}

void PopupButton::keyPressEvent(QKeyEvent* event)
{
    if ((event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        && !event->isAutoRepeat()) {
        if (clicked)
            clicked();
        // The key is consumed even without a callback. Repeats of a held key go to QWidget, so
        // holding it clicks once.
        return;
    }
    QWidget::keyPressEvent(event);
}

PopupSectionBox::PopupSectionBox(QWidget* parent, qreal radius)
    : QWidget(parent)
    , radius_(radius)
{
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(20, 16, 20, 16);
    column_->setSpacing(12);
}

void PopupSectionBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Palette::current().secondaryBackground);
    p.drawPath(roundedPath(QRectF(rect()), radius_));
}

} // namespace voltaro
