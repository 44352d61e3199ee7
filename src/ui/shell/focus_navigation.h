#pragma once

#include <QList>
#include <QObject>

class QWidget;

namespace voltaro {

// Tab and Shift+Tab go through a window's controls in the order they are read (the order of its
// layouts, top to bottom, left to right) whatever order they were built in, and a control that
// takes the keyboard focus is scrolled into view in every scroll area around it.
class FocusNavigation : public QObject {
public:
    // Installs one filter on the application; later calls do nothing.
    static void install();

    // The controls of `root` that Tab stops at, in reading order.
    static QList<QWidget*> readingOrder(QWidget* root);
    // `widget` (a frame that takes keys of its own) is a Tab stop only while nothing inside it is:
    // a card and the section around it are one stop.
    static void setStopOnlyWhenEmpty(QWidget* widget);
    // Scrolls every scroll area around `widget` so that it is in view.
    static void scrollIntoView(QWidget* widget);
    // The first control of `root` in reading order that does no harm when pressed unawares (not
    // one that deletes or disconnects), if it has one.
    static QWidget* firstTabStop(QWidget* root);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Moves the focus from `from` to the next (or previous) control in reading order; false when
    // Tab is left to the widget or to Qt.
    static bool step(QWidget* from, bool forward);
};

} // namespace voltaro
