#include "ui/kit/choice_group.h"

#include "ui/kit/disabled_focus.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <cstdlib>
#include <utility>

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
        // A reader's toggle is a press too: Qt's would move the mark alone, the model untold.
        if ((name == pressAction() || name == toggleAction()) && button()->isEnabled())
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

bool usable(const QAbstractButton* button)
{
    return button && button->isEnabled() && button->isVisibleTo(button->window())
        && button->focusPolicy() != Qt::NoFocus;
}

bool isArrow(int key)
{
    return key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down;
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
    // Before the disabled-focus rule's filter, so that this one sees a button enabled again after
    // that rule has given it its focus back.
    button->installEventFilter(this);
    DisabledFocus::follow(button);
    // A click asks the model; until it answers, the mark stays where the model has it (`choose`).
    connect(button, &QAbstractButton::clicked, this, [this, button] {
        if (chosen_ != button)
            choose(chosen_);
    });
    markTabStop();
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
    markTabStop();
}

void ChoiceGroup::markTabStop()
{
    const QList<QAbstractButton*> all = buttons();
    QAbstractButton* stop = nullptr;
    for (QAbstractButton* button : all)
        if (button->hasFocus())
            stop = button;
    if (!stop && usable(chosen_))
        stop = chosen_;
    for (QAbstractButton* button : all)
        if (!stop && usable(button))
            stop = button;
    for (QAbstractButton* button : all) {
        const Qt::FocusPolicy policy = button->focusPolicy();
        if (policy == Qt::NoFocus)
            continue; // disabled: the disabled-focus rule has it
        const auto wanted = static_cast<Qt::FocusPolicy>(
            button == stop ? policy | Qt::TabFocus : (policy & ~Qt::TabFocus) | Qt::ClickFocus);
        if (wanted != policy)
            button->setFocusPolicy(wanted);
    }
}

QAbstractButton* ChoiceGroup::neighbour(QAbstractButton* from, int key) const
{
    QList<QAbstractButton*> row;
    for (QAbstractButton* button : buttons())
        if (button == from || usable(button))
            row << button;
    if (row.size() < 2)
        return nullptr;
    bool forward = (key == Qt::Key_Right) != from->isRightToLeft();
    if (key == Qt::Key_Up || key == Qt::Key_Down) {
        // Buttons in a grid: the nearest one above or below; in a single row, the previous or next.
        QWidget* window = from->window();
        const QPoint at = from->mapTo(window, from->rect().center());
        QAbstractButton* best = nullptr;
        std::pair<int, int> bestDistance;
        for (QAbstractButton* button : row) {
            const QPoint other = button->mapTo(window, button->rect().center());
            const int dy = key == Qt::Key_Down ? other.y() - at.y() : at.y() - other.y();
            const std::pair<int, int> distance {dy, std::abs(other.x() - at.x())};
            if (button != from && dy > from->height() / 2 && (!best || distance < bestDistance)) {
                best = button;
                bestDistance = distance;
            }
        }
        if (best)
            return best;
        forward = key == Qt::Key_Down;
    }
    const qsizetype count = row.size();
    return row[(row.indexOf(from) + (forward ? 1 : count - 1)) % count];
}

bool ChoiceGroup::eventFilter(QObject* watched, QEvent* event)
{
    auto* button = qobject_cast<QAbstractButton*>(watched);
    if (!button || !buttons().contains(button))
        return false;
    switch (event->type()) {
    case QEvent::KeyPress: {
        // Qt's buttons of an exclusive group click the next one on an arrow key, with or without
        // modifiers: reading the row would switch the charger.
        auto* key = static_cast<QKeyEvent*>(event);
        if (!isArrow(key->key()))
            return false;
        if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
            key->ignore(); // for the widgets around the group (a section's Alt+arrows)
            return true;
        }
        if (QAbstractButton* next = neighbour(button, key->key()))
            next->setFocus(
                key->key() == Qt::Key_Left || key->key() == Qt::Key_Up ? Qt::BacktabFocusReason : Qt::TabFocusReason);
        key->accept();
        return true;
    }
    case QEvent::FocusOut:
    case QEvent::EnabledChange:
    case QEvent::ShowToParent:
    case QEvent::HideToParent:
        markTabStop();
        return false;
    default:
        return false;
    }
}

} // namespace voltaro
