/*
 * Names a popup menu just before it opens, and answers which menus of a control are open. Nothing
 * is recorded on opening: each query goes through the control's direct QMenu children and keeps
 * the visible ones, so an index holds only until a menu opens or closes. The menu must therefore
 * be a child of the control it opens from.
 */
#include "ui/kit/accessible_menu.h"

#include "ui/kit/accessible_control.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QMenu>

namespace voltaro {

namespace {

// A menu says what it belongs to: the control it opens from, unless it was given a name.
void name(QMenu* menu)
{
    QWidget* control = menu->parentWidget();
    if (!menu->accessibleName().isEmpty() || !control)
        return;
    QString said = control->accessibleName();
    // A control with no name set may still be heard by its text, which its accessible interface
    // supplies.
    if (said.isEmpty())
        if (QAccessibleInterface* heard = QAccessible::queryAccessibleInterface(control))
            said = heard->text(QAccessible::Name);
    // Once set, this counts as the menu's own name, so the next opening keeps it.
    menu->setAccessibleName(AccessibleControl::spoken(said));
}

} // namespace

void AccessibleMenu::popUp(QMenu* menu, const QPoint& at)
{
    name(menu);
    menu->popup(at);
}

QAction* AccessibleMenu::exec(QMenu* menu, const QPoint& at)
{
    name(menu);
    return menu->exec(at);
}

void AccessibleMenu::makeOpener(QAbstractButton* button)
{
    AccessibleControl::make(button, AccessibleControl::Kind::menuButton, [button] { button->click(); });
}

QList<QMenu*> AccessibleMenu::openFrom(const QWidget* control)
{
    QList<QMenu*> open;
    if (!control)
        return open;
    for (QMenu* menu : control->findChildren<QMenu*>(Qt::FindDirectChildrenOnly))
        if (menu->isVisible())
            open << menu;
    return open;
}

int AccessibleMenu::count(const QWidget* control)
{
    return static_cast<int>(openFrom(control).size());
}

QAccessibleInterface* AccessibleMenu::at(const QWidget* control, int index)
{
    const QList<QMenu*> open = openFrom(control);
    return index >= 0 && index < open.size() ? QAccessible::queryAccessibleInterface(open[index]) : nullptr;
}

int AccessibleMenu::indexOf(const QWidget* control, const QAccessibleInterface* child)
{
    if (!child)
        return -1;
    const QList<QMenu*> open = openFrom(control);
    for (int i = 0; i < open.size(); ++i)
        if (open[i] == child->object())
            return i;
    return -1;
}

} // namespace voltaro
