#pragma once

#include <QList>
#include <QObject>
#include <QWidget>
#include <functional>

class QShortcutEvent;
class QWidget;

namespace voltaro {

// Tab and Shift+Tab go through a window's controls in the order they are read (the order of its
// layouts, top to bottom, left to right) whatever order they were built in, and a control that
// takes the keyboard focus is scrolled into view in every scroll area around it, and kept there
// when the content around it grows or shrinks.
//
// A sheet or an alert shows its focused control from its first focus, as after a Tab.
//
// A scope that holds the keyboard (a popup, a cover) confines all of that to itself while it
// shows: Tab and Shift+Tab go round its controls, the focus does not leave it (a click or a
// program moving it outside brings it back), nothing else in its window takes a click, a wheel
// or a shortcut, and Escape from any control in it closes it.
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

    // While `scope` shows, it holds its window's keyboard (see above); Escape runs `close`. The
    // scope held last holds it while several show. It lets go on `releaseKeyboard` or when it goes.
    // The focus is not moved here: the presenter gives the first focus and takes it back.
    static void holdKeyboard(QWidget* scope, std::function<void()> close);
    static void releaseKeyboard(QWidget* scope);
    // The scope holding the keyboard of `window`, or nullptr.
    static QWidget* keyboardHolder(const QWidget* window);
    // Where the focus starts in `scope`: `first` instead of its first harmless control (a popup
    // whose first control changes a setting at one key).
    static void setFirstFocus(QWidget* scope, QWidget* first);
    // The named first focus of `scope`, else its first harmless control, else the scope itself.
    static QWidget* firstFocus(QWidget* scope);
    // `action` (the window's Quit) stays usable while a scope holds the keyboard: it acts on no
    // screen.
    static void setUsableUnderScopes(QObject* action);
    // `container` (of a class of its own, one that a scope may be shown in) leaves out of a
    // reader's tree, while a scope inside it holds the keyboard, its children stacked below the
    // scope: a reader hears only what can be used, and all of it again once the scope goes.
    static void hideBehindScopesFromReaders(QWidget* container);
    // A reader goes through `container`'s children in the order Tab does: what its layout holds in
    // the layout's order (however they were made or moved), then the rest where it stands.
    static void readInLayoutOrder(QWidget* container);

    // Gives the focus to what `pick` names, now and again each time the content of `root` changes
    // (a control shown, hidden, enabled or laid out anew), until the person acts (a key, a click or
    // a wheel in the window), the focus is moved elsewhere, or this is asked for again: a screen
    // that builds itself in steps starts on its first control as it stands once built.
    static void focusFirstWhileBuilding(QWidget* root, std::function<QWidget*()> pick);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Moves the focus from `from` to the next (or previous) control in reading order; false when
    // Tab is left to the widget or to Qt.
    static bool step(QWidget* from, bool forward);
    // A shortcut of what lies behind a scope holding the keyboard does nothing (Escape closes the
    // scope); true when `target`'s shortcut is one.
    static bool blockedShortcut(QObject* target, QShortcutEvent* event);
    // The screen being built: the person acting ends it, a change of its content picks again.
    void noteBuilding(QWidget* widget, QEvent* event);
    static void repick();
};

// A page that popups are shown over (the window's content under its tabs): while one of them
// holds the keyboard, a reader finds nothing of the page behind it.
class ScopeContainer : public QWidget {
    Q_OBJECT
public:
    explicit ScopeContainer(QWidget* parent = nullptr);
};

} // namespace voltaro
