#include "ui/kit/disabled_focus.h"

#include "ui/kit/keyboard_actions.h"
#include "ui/kit/painting.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLayout>
#include <QObject>
#include <QPainter>
#include <QPointer>
#include <QWidget>
#include <map>
#include <optional>
#include <utility>

namespace voltaro {

namespace {

constexpr const char* kPlaceName = "disabledFocusPlace";
// On a control whose focus waits: the place where it does.
constexpr const char* kWaitsAt = "voltaroFocusWaitsAt";
constexpr const char* kHarmless = "voltaroHarmless";
// The ring around a card whose hidden control's focus waits: how far outside the card's content.
constexpr int kRingOutset = 6;
constexpr qreal kRingRadius = 10;

class FocusFollowsEnabled : public QObject {
public:
    explicit FocusFollowsEnabled(QWidget* widget)
        : QObject(widget)
        , widget_(widget)
    {
        setObjectName(QStringLiteral("disabledFocus"));
        widget->installEventFilter(this);
        apply();
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == widget_ && event->type() == QEvent::EnabledChange)
            apply();
        return false;
    }

private:
    void apply()
    {
        if (!widget_->isEnabled()) {
            if (widget_->focusPolicy() != Qt::NoFocus) {
                kept_ = widget_->focusPolicy();
                widget_->setFocusPolicy(Qt::NoFocus);
            }
        } else if (kept_) {
            // The policy it had when it was disabled (a screen may have changed it since it was made).
            widget_->setFocusPolicy(*kept_);
            kept_.reset();
        }
    }

    QWidget* widget_;
    std::optional<Qt::FocusPolicy> kept_;
};

// Where the focus of a control that cannot take it waits: no Tab stop, no press taken; a reader
// hears the control it stands for. Over a disabled control it draws nothing (the control draws its
// own ring); a hidden control has no room left in its card, so the place then covers the card and
// draws the ring around what the card shows.
class FocusPlace : public QWidget {
public:
    explicit FocusPlace(QWidget* card)
        : QWidget(card)
    {
        setObjectName(QLatin1String(kPlaceName));
        setFocusPolicy(Qt::NoFocus);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        hide();
        card->installEventFilter(this);
    }

    QPointer<QWidget> control;
    QMetaObject::Connection controlGone;

    bool standsForHidden() const { return control && !control->isVisibleTo(parentWidget()); }

    void follow()
    {
        if (!control)
            return;
        QWidget* card = parentWidget();
        setGeometry(standsForHidden() ? card->rect() : QRect(control->mapTo(card, QPoint(0, 0)), control->size()));
        update();
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The card's layout closes the hidden control's room after the focus came here.
        if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible())
            follow();
        return false;
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!standsForHidden())
            return;
        // Around the card's content, inside the card's own margins.
        QRect area = rect();
        if (const QLayout* layout = parentWidget()->layout())
            area = layout->contentsRect().adjusted(-kRingOutset, -kRingOutset, kRingOutset, kRingOutset) & rect();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintFocusRing(p, QRectF(area).adjusted(1, 1, -1, -1), kRingRadius);
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        if (pressKey(event->key())) {
            event->accept(); // the control cannot be used: nothing around it takes the press either
            return;
        }
        QWidget::keyPressEvent(event); // Escape and the rest go on to the widgets around
    }
    void keyReleaseEvent(QKeyEvent* event) override
    {
        if (pressKey(event->key())) {
            event->accept();
            return;
        }
        QWidget::keyReleaseEvent(event);
    }

private:
    static bool pressKey(int key)
    {
        return key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Select;
    }
};

FocusPlace* asPlace(QObject* object)
{
    return object && object->isWidgetType() && object->objectName() == QLatin1String(kPlaceName)
        ? dynamic_cast<FocusPlace*>(object)
        : nullptr;
}

// The place where the focus of `control` waits, if it does.
FocusPlace* placeOf(const QWidget* control)
{
    FocusPlace* place = asPlace(control->property(kWaitsAt).value<QPointer<QWidget>>().data());
    return place && place->control == control ? place : nullptr;
}

// The control as its reader hears it, unavailable, with its check mark: the focus is still its.
class PlaceAccessible : public QAccessibleWidget {
public:
    explicit PlaceAccessible(FocusPlace* place)
        : QAccessibleWidget(place, QAccessible::Button)
    {
    }
    QAccessible::Role role() const override
    {
        QAccessibleInterface* control = standsFor();
        return control ? control->role() : QAccessible::Button;
    }
    QString text(QAccessible::Text t) const override
    {
        QAccessibleInterface* control = standsFor();
        return control ? control->text(t) : QString();
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        if (QAccessibleInterface* control = standsFor()) {
            const QAccessible::State own = control->state();
            s.checkable = own.checkable;
            s.checked = own.checked;
        }
        s.disabled = true;
        return s;
    }
    QStringList actionNames() const override { return {}; }
    void doAction(const QString&) override { }

private:
    QAccessibleInterface* standsFor() const
    {
        QWidget* control = static_cast<FocusPlace*>(widget())->control;
        return control ? QAccessible::queryAccessibleInterface(control) : nullptr;
    }
};

QAccessibleInterface* placeFactory(const QString&, QObject* object)
{
    FocusPlace* place = asPlace(object);
    return place ? new PlaceAccessible(place) : nullptr;
}

bool takesTabFocus(const QWidget* w)
{
    return (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy() && w->isEnabled() && w->isVisibleTo(w->window());
}

// The nearest widget around `control` that can hold a focus: enabled and showing.
QWidget* cardOf(const QWidget* control)
{
    QWidget* card = control->parentWidget();
    while (card && !card->isWindow() && (!card->isEnabled() || !card->isVisibleTo(card->window())))
        card = card->parentWidget();
    return card;
}

// The rule, on the application: see `DisabledFocus::install`.
class FocusKeeper : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!watched->isWidgetType())
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        switch (event->type()) {
        case QEvent::FocusIn:
            if (!widget->isWindow())
                lastFocus_[widget->window()] = widget;
            break;
        case QEvent::FocusOut:
            if (FocusPlace* place = asPlace(widget)) {
                // The person moved on (the window going inactive keeps the place its focus).
                if (place->window()->focusWidget() != place)
                    endWait(place);
            } else if (!widget->isWindow() && !widget->isEnabled()) {
                // Qt hands the focus of a control being disabled on before the control hears of it.
                handedFrom_ = widget;
            }
            break;
        case QEvent::EnabledChange:
            if (widget->isEnabled()) {
                comeBack(widget);
            } else if (handedFrom_ == widget || hadFocusInactive(widget)) {
                handedFrom_ = nullptr;
                wait(widget);
            }
            break;
        case QEvent::Hide:
            // Told before Qt hands the focus of a hidden control on: it goes where the rule says.
            if (!event->spontaneous() && !widget->isWindow() && widget->isHidden()) {
                // A disabled control whose focus waits goes from sight as well: its ring goes to the card.
                if (FocusPlace* place = placeOf(widget))
                    place->follow();
                QWidget* focus = widget->window()->focusWidget();
                if (focus && (focus == widget || widget->isAncestorOf(focus)))
                    moveOn(widget, focus == widget);
            }
            break;
        case QEvent::Show:
            comeBack(widget);
            break;
        default:
            break;
        }
        return false;
    }

private:
    // In a window in the background (under a dialog) Qt moves its focus without a word: the control
    // disabled was the one the window goes back to.
    bool hadFocusInactive(QWidget* control)
    {
        QWidget* window = control->window();
        if (window->isActiveWindow() || window->focusWidget() == control)
            return false;
        std::erase_if(lastFocus_, [](const auto& entry) { return !entry.second; });
        const auto it = lastFocus_.find(window);
        return it != lastFocus_.end() && it->second == control && control->window() == window;
    }

    // The focus waits in the place of `control`, over it in its card.
    static void wait(QWidget* control)
    {
        QWidget* card = cardOf(control);
        if (!card)
            return;
        FocusPlace* place = nullptr;
        for (QObject* child : card->children())
            if ((place = asPlace(child)))
                break;
        if (!place)
            place = new FocusPlace(card);
        if (place->control && place->control != control)
            place->control->setProperty(kWaitsAt, QVariant());
        place->control = control;
        QObject::disconnect(place->controlGone);
        // A control that goes for good (a row rebuilt) leaves the focus to its card's next harmless
        // control; with none, it stays on the place, where a key does nothing.
        place->controlGone = QObject::connect(control, &QObject::destroyed, place, [place] {
            if (place->window()->focusWidget() == place)
                moveOn(place, false);
        });
        place->follow();
        place->lower();
        // Tab from here goes on from the control's place in the chain Qt keeps.
        QWidget::setTabOrder(control, place);
        place->show();
        place->setFocus(Qt::OtherFocusReason);
        // Its ring stays drawn (the control's own, or the place's for a hidden one): the focus is
        // still its.
        control->setProperty(kWaitsAt, QVariant::fromValue(QPointer<QWidget>(place)));
        control->update();
    }

    // `control` can take its focus back (enabled or shown again).
    static void comeBack(QWidget* control)
    {
        FocusPlace* place = placeOf(control);
        if (!place || !control->isEnabled() || !control->isVisibleTo(control->window()))
            return;
        const bool waiting = place->window()->focusWidget() == place;
        endWait(place);
        if (waiting)
            control->setFocus(Qt::OtherFocusReason);
    }

    static void endWait(FocusPlace* place)
    {
        QObject::disconnect(place->controlGone);
        if (QPointer<QWidget> control = std::exchange(place->control, nullptr)) {
            control->setProperty(kWaitsAt, QVariant());
            control->update();
        }
        place->hide();
    }

    // A focused control hides itself (`self`), or the part of a card that holds it goes: the next
    // harmless control of the card takes the focus, never a step button or a switch next to it,
    // which would take the next Space as the person's. With none, a control's focus waits in its
    // place; a part's goes where Qt hands it (the part's owner places it: a page, a popup).
    static void moveOn(QWidget* hidden, bool self)
    {
        QWidget* card = cardOf(hidden);
        if (!card)
            return;
        for (QWidget* w = hidden->nextInFocusChain(); w && w != hidden; w = w->nextInFocusChain()) {
            if (card->isAncestorOf(w) && !hidden->isAncestorOf(w) && !asPlace(w) && takesTabFocus(w)
                && DisabledFocus::isHarmless(w)) {
                w->setFocus(Qt::TabFocusReason);
                return;
            }
        }
        if (self && !asPlace(hidden))
            wait(hidden);
    }

    QPointer<QWidget> handedFrom_;
    // Each window's control that had the focus last.
    std::map<const QWidget*, QPointer<QWidget>> lastFocus_;
};

QPointer<FocusKeeper> keeper;

} // namespace

void DisabledFocus::follow(QWidget* widget)
{
    install();
    if (!widget || widget->findChild<QObject*>(QStringLiteral("disabledFocus"), Qt::FindDirectChildrenOnly))
        return;
    new FocusFollowsEnabled(widget);
}

void DisabledFocus::install()
{
    if (keeper || !qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    static const bool readers = [] {
        QAccessible::installFactory(placeFactory);
        return true;
    }();
    (void)readers;
    keeper = new FocusKeeper();
    keeper->setParent(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(keeper);
}

void DisabledFocus::markHarmless(QWidget* widget)
{
    widget->setProperty(kHarmless, true);
}

bool DisabledFocus::isHarmless(const QWidget* widget)
{
    return widget && widget->property(kHarmless).toBool() && !KeyboardActions::isDestructive(widget);
}

QWidget* DisabledFocus::waitingFor(const QWidget* widget)
{
    FocusPlace* place = asPlace(const_cast<QWidget*>(widget));
    return place ? place->control.data() : nullptr;
}

bool DisabledFocus::holdsFocus(const QWidget* control)
{
    if (!control)
        return false;
    if (control->hasFocus())
        return true;
    FocusPlace* place = placeOf(control);
    return place && place->hasFocus();
}

} // namespace voltaro
