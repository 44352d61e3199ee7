/*
 * Draws a focus ring around a button as a separate widget, a sibling stacked under the button, so
 * the ring can reach past the button's edge. It watches the button's events and on each relevant
 * one works out again whether the ring shows and where. A property on the button leads back to its
 * halo, which keeps it to one per button.
 */
#include "ui/kit/focus_halo.h"

#include "ui/kit/accessible_control.h"
#include "ui/kit/disabled_focus.h"
#include "ui/kit/painting.h"
#include "ui/kit/palette.h"

#include <QEvent>
#include <QPainter>

namespace voltaro {

namespace {
const char* const kHaloProperty = "voltaroFocusHalo";
}

FocusHalo::FocusHalo(QWidget* button, qreal radius, std::function<QColor()> surface)
    : QWidget(button->parentWidget())
    , button_(button)
    , radius_(radius)
    , surface_(surface ? std::move(surface) : [] { return Palette::current().secondaryBackground; })
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    // A drawing, not a control: readers pass over it.
    AccessibleControl::make(this, AccessibleControl::Kind::decoration, {});
    hide();
    button->installEventFilter(this);
    // Setting a new property sends the button a DynamicPropertyChange, which the filter installed
    // just above already sees: a visible button that holds the focus when attached gets its ring
    // at once.
    button->setProperty(kHaloProperty, QVariant::fromValue(static_cast<QObject*>(this)));
    // The halo belongs to the button's parent, so it would outlive the button without this.
    connect(button, &QObject::destroyed, this, &QObject::deleteLater);
}

FocusHalo* FocusHalo::attach(QWidget* button, qreal radius, std::function<QColor()> surface)
{
    if (FocusHalo* known = of(button)) {
        known->radius_ = radius;
        // An empty `surface` keeps the one given earlier.
        if (surface)
            known->surface_ = std::move(surface);
        known->update();
        return known;
    }
    return new FocusHalo(button, radius, std::move(surface));
}

FocusHalo* FocusHalo::of(const QWidget* button)
{
    return button ? qobject_cast<FocusHalo*>(button->property(kHaloProperty).value<QObject*>()) : nullptr;
}

QColor FocusHalo::ringColor() const
{
    return focusRingOn(surface_());
}

void FocusHalo::follow()
{
    // A disabled button whose focus waits in its place keeps its ring: the focus is still its.
    const bool shown = DisabledFocus::holdsFocus(button_) && button_->isVisible();
    if (shown) {
        setGeometry(button_->geometry().adjusted(-reach, -reach, reach, reach));
        raise();
        // Below the button: the ring lies only where the button is not.
        stackUnder(button_);
    }
    setVisible(shown);
    update();
}

bool FocusHalo::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == button_) {
        switch (event->type()) {
        case QEvent::FocusIn:
        case QEvent::FocusOut:
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::EnabledChange:
        case QEvent::DynamicPropertyChange: // the focus waiting in its place, or no longer
            follow();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void FocusHalo::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(ringColor(), 2.0));
    // The 2 pixel pen fills the halo's outer 2 pixels, leaving 2 of the 4 in `reach` as the gap. A
    // button radius of 10 gives 10 + 4 - 1 = 13 here, so the curves stay concentric.
    p.drawPath(roundedPath(QRectF(rect()).adjusted(1, 1, -1, -1), radius_ + reach - 1));
}

} // namespace voltaro
