#include "ui/kit/choice_group.h"

#include <QAbstractButton>

namespace voltaro {

ChoiceGroup::ChoiceGroup(QObject* parent)
    : QButtonGroup(parent)
{
    setExclusive(true);
}

void ChoiceGroup::add(QAbstractButton* button)
{
    button->setCheckable(true);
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
