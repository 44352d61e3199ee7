#pragma once

#include <QList>
#include <QPoint>

class QAbstractButton;
class QAccessibleInterface;
class QAction;
class QMenu;
class QWidget;

namespace voltaro {

// A menu that a control pops up is a window of its own, and Qt lists neither a popup among the
// application's windows nor a window among a widget's children: a screen reader walking the window
// would never meet it. While it is open it is heard as the last child of the control it opens from
// (its parent widget), named after that control unless it has a name of its own.
class AccessibleMenu {
public:
    // Pops `menu` (a child of the control it opens from) up at `at`, or runs it there until chosen.
    static void popUp(QMenu* menu, const QPoint& at);
    static QAction* exec(QMenu* menu, const QPoint& at);

    // `button` opens a menu: heard as a button that has one, its open menu as its child.
    static void makeOpener(QAbstractButton* button);

    // For the accessible interface of a control: the menus open from it, after its own children.
    static QList<QMenu*> openFrom(const QWidget* control);
    static int count(const QWidget* control);
    static QAccessibleInterface* at(const QWidget* control, int index);
    static int indexOf(const QWidget* control, const QAccessibleInterface* child);
};

// An accessible widget (`Base`, a QAccessibleWidget) that lists the menus open from it as well.
template <class Base> class WithOpenMenus : public Base {
public:
    using Base::Base;

    int childCount() const override { return Base::childCount() + AccessibleMenu::count(this->widget()); }
    QAccessibleInterface* child(int index) const override
    {
        const int own = Base::childCount();
        return index < own ? Base::child(index) : AccessibleMenu::at(this->widget(), index - own);
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (const int own = Base::indexOfChild(child); own >= 0)
            return own;
        const int menu = AccessibleMenu::indexOf(this->widget(), child);
        return menu < 0 ? -1 : Base::childCount() + menu;
    }
};

} // namespace voltaro
