#include "ui/kit/keyboard_actions.h"
#include "ui/kit/application_filter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QRadioButton>

namespace voltaro {

namespace {
constexpr const char* kDestructive = "voltaroDestructive";
} // namespace

void KeyboardActions::install()
{
    installApplicationFilterOnce<KeyboardActions>();
}

void KeyboardActions::markDestructive(QWidget* widget)
{
    widget->setProperty(kDestructive, true);
}

bool KeyboardActions::isDestructive(const QWidget* widget)
{
    return widget && widget->property(kDestructive).toBool();
}

bool KeyboardActions::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
        || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    // A key the focused widget ignores goes up to its parents, each seen here in turn: the key
    // reaching the window still unhandled is one nothing on the way wanted (a sheet's own Return,
    // a card's). The window's own meaning (a dialog's default button) yields to the focused
    // button, as on every desktop; a check box keeps the dialog's meaning.
    auto* widget = static_cast<QWidget*>(watched);
    auto* button = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
    if (!widget->isWindow() || !button || button == widget || button->window() != widget
        || qobject_cast<QCheckBox*>(button) || qobject_cast<QRadioButton*>(button) || !button->isEnabled()
        || !button->isVisible())
        return false;
    if (!key->isAutoRepeat())
        button->click();
    key->accept();
    return true;
}

} // namespace voltaro
