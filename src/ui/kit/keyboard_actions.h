#pragma once

#include <QObject>

class QWidget;

namespace voltaro {

// The keys that act on the focused control, the same on every control whoever drew it.
class KeyboardActions : public QObject {
public:
    // Installs one filter on the application: Return and Enter press the focused button when the
    // button itself and the widgets around it leave the key alone (Qt's buttons take only Space).
    // A held key presses once. Later calls do nothing.
    static void install();

    // A control that deletes, resets or lets go of the dongle: a screen's first focus goes past
    // it, so that a stray Space or Return after a tab switch does no harm.
    static void markDestructive(QWidget* widget);
    static bool isDestructive(const QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace voltaro
