#include "ui/kit/choice_group.h"

#include <QAbstractButton>
#include <QAccessibleWidget>

namespace voltaro {

namespace {

const char* const kChoice = "voltaroChoice";

// Heard as a radio button: one of a group, checked when chosen ("selected" in a reader's words),
// where Qt would say a checkable push button is a check box, as if several could be on.
class ChoiceAccessible : public QAccessibleWidget {
public:
    explicit ChoiceAccessible(QAbstractButton* button)
        : QAccessibleWidget(button, QAccessible::RadioButton)
    {
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        s.checked = button()->isChecked();
        return s;
    }
    QString text(QAccessible::Text t) const override
    {
        const QString own = QAccessibleWidget::text(t);
        return t == QAccessible::Name && own.isEmpty() ? button()->text().simplified() : own;
    }
    QStringList actionNames() const override
    {
        return button()->isEnabled() ? QStringList {pressAction()} : QStringList {};
    }
    void doAction(const QString& name) override
    {
        if (name == pressAction() && button()->isEnabled())
            button()->click();
    }

private:
    QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
};

QAccessibleInterface* choiceFactory(const QString&, QObject* object)
{
    auto* button = qobject_cast<QAbstractButton*>(object);
    return button && button->property(kChoice).toBool() ? new ChoiceAccessible(button) : nullptr;
}

} // namespace

ChoiceGroup::ChoiceGroup(QObject* parent)
    : QButtonGroup(parent)
{
    setExclusive(true);
}

void ChoiceGroup::add(QAbstractButton* button)
{
    static const bool installed = [] {
        QAccessible::installFactory(choiceFactory);
        return true;
    }();
    (void)installed;
    button->setCheckable(true);
    button->setProperty(kChoice, true);
    if (QAccessibleInterface* known = QAccessible::queryAccessibleInterface(button);
        known && !dynamic_cast<ChoiceAccessible*>(known))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(known));
    addButton(button);
    // A click asks the model; until it answers, the mark stays where the model has it (`choose`).
    connect(button, &QAbstractButton::clicked, this, [this, button] {
        if (chosen_ != button)
            choose(chosen_);
    });
}

void ChoiceGroup::choose(QAbstractButton* chosen)
{
    chosen_ = chosen;
    // An exclusive group never unchecks its last checked button by itself.
    setExclusive(false);
    for (QAbstractButton* button : buttons())
        if (button->isChecked() != (button == chosen))
            button->setChecked(button == chosen);
    setExclusive(true);
}

} // namespace voltaro
