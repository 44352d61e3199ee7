/*
 * Lets ordinary widgets present themselves to assistive technology as a toggle, heading, list item
 * and so on. make() attaches a child object that holds the kind and the callbacks; the factory
 * finds that child and builds an interface that takes role, state and actions from it. A reader's
 * press is passed to the child, and on/off state is asked of it each time state is read.
 * stateChanged() tells listening readers that the checked state has moved.
 */
#include "ui/kit/accessible_control.h"

#include "ui/kit/accessible_menu.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QLabel>
#include <QRegularExpression>
#include <QWidget>

namespace voltaro {

namespace {

QAccessible::Role roleOf(AccessibleControl::Kind kind)
{
    switch (kind) {
    case AccessibleControl::Kind::toggle:
        return QAccessible::CheckBox;
    case AccessibleControl::Kind::heading:
        return QAccessible::Heading;
    case AccessibleControl::Kind::decoration:
        return QAccessible::Graphic;
    case AccessibleControl::Kind::list:
        return QAccessible::List;
    case AccessibleControl::Kind::listItem:
        return QAccessible::ListItem;
    case AccessibleControl::Kind::chart:
        return QAccessible::Chart;
    case AccessibleControl::Kind::text:
        return QAccessible::StaticText;
    case AccessibleControl::Kind::dialog:
        return QAccessible::Dialog;
    case AccessibleControl::Kind::button:
    case AccessibleControl::Kind::menuButton:
    case AccessibleControl::Kind::disclosure:
        break;
    }
    // The three kinds that break out share this role; state() tells them apart through hasPopup
    // and the expanded bits.
    return QAccessible::Button;
}

// Whether a reader's press does something: a title, a picture and a list around choices take none.
bool acts(AccessibleControl::Kind kind)
{
    // A kind counts as pressable unless excluded here, so a new passive kind has to be added.
    return kind != AccessibleControl::Kind::heading && kind != AccessibleControl::Kind::decoration
        && kind != AccessibleControl::Kind::list && kind != AccessibleControl::Kind::chart
        && kind != AccessibleControl::Kind::text && kind != AccessibleControl::Kind::dialog;
}

// The role is fixed at construction, so a change of kind needs a new interface. The control is
// held through a QPointer, which turns null when make() deletes it; an interface that outlives its
// control then answers much as a plain widget would.
class ControlAccessible : public QAccessibleWidget {
public:
    ControlAccessible(QWidget* widget, const AccessibleControl* control)
        : QAccessibleWidget(widget, roleOf(control->kind()))
        , control_(control)
    {
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        if (control_ && control_->kind() == AccessibleControl::Kind::toggle) {
            s.checkable = true;
            s.checked = control_->isOn();
        }
        if (control_ && control_->kind() == AccessibleControl::Kind::decoration)
            s.invisible = true;
        if (control_ && control_->kind() == AccessibleControl::Kind::listItem) {
            s.selectable = true;
            s.selected = control_->isOn();
        }
        if (control_ && control_->kind() == AccessibleControl::Kind::menuButton)
            s.hasPopup = true;
        if (control_ && control_->kind() == AccessibleControl::Kind::disclosure) {
            s.expandable = true;
            s.expanded = control_->isOn();
            s.collapsed = !control_->isOn();
        }
        return s;
    }

    // A disclosure's own labels are in its name: only the menus open from it are below it.
    int childCount() const override { return ownChildren() + AccessibleMenu::count(widget()); }
    // Own children come first and open menus follow. With two own children, index 2 is menu 0; for
    // a disclosure, which counts none of its own, index 0 is already menu 0.
    QAccessibleInterface* child(int index) const override
    {
        const int own = ownChildren();
        return index < own ? QAccessibleWidget::child(index) : AccessibleMenu::at(widget(), index - own);
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        // The count is tested first because the base class could still find a disclosure's inner
        // labels, which childCount() leaves out.
        if (const int own = ownChildren() > 0 ? QAccessibleWidget::indexOfChild(child) : -1; own >= 0)
            return own;
        const int menu = AccessibleMenu::indexOf(widget(), child);
        return menu < 0 ? -1 : ownChildren() + menu;
    }

    QString text(QAccessible::Text t) const override
    {
        // A heading made of a label says the label's text as it changes, a button its title.
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty()) {
            if (const auto* label = qobject_cast<const QLabel*>(widget()))
                return AccessibleControl::spoken(label->text());
            if (const auto* button = qobject_cast<const QAbstractButton*>(widget()))
                return AccessibleControl::spoken(button->text());
        }
        return QAccessibleWidget::text(t);
    }

    QStringList actionNames() const override
    {
        if (!control_ || !widget()->isEnabled() || !acts(control_->kind()))
            return QAccessibleWidget::actionNames();
        return QStringList {control_->kind() == AccessibleControl::Kind::toggle ? toggleAction() : pressAction()}
        + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& name) override
    {
        // Both action names are taken for a pressable kind, though actionNames() adds just one. A
        // disabled widget goes to the base class, so its press is not run.
        if (control_ && widget()->isEnabled() && acts(control_->kind())
            && (name == pressAction() || name == toggleAction())) {
            control_->press();
            return;
        }
        QAccessibleWidget::doAction(name);
    }

    const AccessibleControl* control() const { return control_; }

private:
    int ownChildren() const
    {
        return control_ && control_->kind() == AccessibleControl::Kind::disclosure ? 0
                                                                                   : QAccessibleWidget::childCount();
    }

    QPointer<const AccessibleControl> control_;
};

QAccessibleInterface* controlFactory(const QString&, QObject* object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    const AccessibleControl* control = AccessibleControl::of(object);
    return control ? new ControlAccessible(static_cast<QWidget*>(object), control) : nullptr;
}

} // namespace

// The widget is the parent, so the control is destroyed with it. The object name is the key of()
// searches by.
AccessibleControl::AccessibleControl(
    QWidget* widget, Kind kind, std::function<void()> press, std::function<bool()> isOn)
    : QObject(widget)
    , kind_(kind)
    , press_(std::move(press))
    , isOn_(std::move(isOn))
{
    setObjectName(QStringLiteral("accessibleControl"));
}

void AccessibleControl::make(QWidget* widget, Kind kind, std::function<void()> press, std::function<bool()> isOn)
{
    static const bool installed = [] {
        QAccessible::installFactory(controlFactory);
        return true;
    }();
    (void)installed;
    // The old control goes first so that of() finds just the new one. That one has to exist before
    // the interface is queried below, because the factory builds from what of() returns.
    delete of(widget);
    auto* made = new AccessibleControl(widget, kind, std::move(press), std::move(isOn));
    // A reader that is listening may have been told of the widget already (its name was set
    // first, or it was made as another kind) and holds that description: it goes, and this one
    // answers.
    QAccessibleInterface* known = QAccessible::queryAccessibleInterface(widget);
    // For an interface left from the replaced control, control() is null and differs from made, so
    // it is dropped too.
    const auto* held = dynamic_cast<ControlAccessible*>(known);
    if (known && (!held || held->control() != made))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(known));
}

void AccessibleControl::makeCheckable(QAbstractButton* button, std::function<bool()> isChecked)
{
    button->setCheckable(true);
    make(
        button, Kind::toggle,
        [button] {
            if (button->isEnabled())
                button->click();
        },
        isChecked);
    // A click flips the mark before the screen hears of it; it goes back at once, and the screen's
    // refresh sets it where the model then is.
    QObject::connect(button, &QAbstractButton::toggled, of(button), [button, isChecked](bool on) {
        // A click with the model off arrives as on = true while isChecked() says false, so the
        // mark is set back. That fires toggled again, now with both false, and it ends there.
        if (isChecked && on != isChecked())
            button->setChecked(!on);
    });
}

void AccessibleControl::makeHeading(QLabel* label)
{
    make(label, Kind::heading, {});
}

void AccessibleControl::makeDecoration(QWidget* widget)
{
    make(widget, Kind::decoration, {});
}

QString AccessibleControl::spoken(const QString& text)
{
    // Pictographs and the marks that shape them (variation selectors, joiners, keycaps, skin
    // tones, flags); arrows, letters and punctuation stay.
    static const QRegularExpression emoji(
        QStringLiteral("[\\x{1F000}-\\x{1FAFF}\\x{2600}-\\x{27BF}\\x{2B00}-\\x{2BFF}\\x{2300}-\\x{23FF}\\x{2139}"
                       "\\x{FE0E}\\x{FE0F}\\x{200D}\\x{20E3}\\x{E0020}-\\x{E007F}]"));
    // U+1F680 followed by " Full Power" becomes "Full Power": simplified() trims the space left
    // behind and shrinks inner runs of whitespace to one.
    QString out = text;
    out.remove(emoji);
    return out.simplified();
}

AccessibleControl* AccessibleControl::of(const QObject* widget)
{
    // The search stops at direct children, so a nested widget's control is not taken for this
    // one's.
    return widget
        ? widget->findChild<AccessibleControl*>(QStringLiteral("accessibleControl"), Qt::FindDirectChildrenOnly)
        : nullptr;
}

void AccessibleControl::stateChanged(QWidget* widget)
{
    if (!QAccessible::isActive())
        return;
    QAccessible::State changed;
    // This bit means that checked has changed, not that it is on. The value itself comes from
    // state(), so the model has to be updated before this is called.
    changed.checked = true;
    QAccessibleStateChangeEvent event(widget, changed);
    QAccessible::updateAccessibility(&event);
}

} // namespace voltaro
