/*
 * Checks which widget gets Return when KeyboardActions filters the events of the whole
 * application. Buttons wrapped in counted() keep their tally in a dynamic property that clicks()
 * reads back, so the tests compare buttons without a variable for each. One test sets the filter
 * against a parent widget that takes the key itself, another against a dialog's default button,
 * and the last looks at the destructive mark without any filter. A test that installs the filter
 * on qApp removes it again at its end.
 */
#include "ui/kit/icon_button.h"
#include "ui/kit/keyboard_actions.h"
#include "ui/kit/unified_button.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QKeyEvent>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace voltaro;

namespace {

// A panel with a Return of its own (as a sheet whose Return is "Done").
class TakesReturn : public QWidget {
public:
    using QWidget::QWidget;
    int returns = 0;

protected:
    // A key event reaches the handler already accepted, so returning without calling the base
    // class ends its journey here. Other keys go to QWidget, which ignores them and so lets them
    // travel on to the parent.
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Return) {
            ++returns;
            return;
        }
        QWidget::keyPressEvent(event);
    }
};

// An unset property converts to 0, so a button that was not clicked needs no initial value.
int clicks(QAbstractButton* button)
{
    return button->property("clicks").toInt();
}

// The button is also the connection's context object, so the connection ends with it. Returning
// the same pointer type lets the call wrap the construction.
template <typename T> T* counted(T* button)
{
    QObject::connect(button, &QAbstractButton::clicked, button,
        [button] { button->setProperty("clicks", button->property("clicks").toInt() + 1); });
    return button;
}

// Keyboard focus belongs to the active window, so the window is activated before the tests call
// setFocus() on its children.
void show(QWidget& window)
{
    window.show();
    QApplication::setActiveWindow(&window);
}

} // namespace

TEST(KeyboardActionsTest, ReturnPressesTheFocusedButtonUnlessSomethingAroundItTakesTheKey)
{
    KeyboardActions filter;
    qApp->installEventFilter(&filter);
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* icon = counted(new IconButton(QStringLiteral("xmark"), QStringLiteral("Close"), &window));
    auto* plain = counted(new QPushButton(QStringLiteral("Plain"), &window));
    auto* panel = new TakesReturn(&window);
    auto* inPanel = counted(new IconButton(QStringLiteral("trash"), QStringLiteral("Delete"), panel));
    (new QVBoxLayout(panel))->addWidget(inPanel);
    for (QWidget* w : {static_cast<QWidget*>(icon), static_cast<QWidget*>(plain), static_cast<QWidget*>(panel)})
        column->addWidget(w);
    show(window);

    for (QAbstractButton* button : {static_cast<QAbstractButton*>(icon), static_cast<QAbstractButton*>(plain)}) {
        button->setFocus();
        QTest::keyClick(button, Qt::Key_Return);
        // Keypad Enter arrives with KeypadModifier set, which must not count as a modifier in the
        // way Control does below. With the Return before it, that makes two clicks.
        QTest::keyClick(button, Qt::Key_Enter, Qt::KeypadModifier);
        EXPECT_EQ(clicks(button), 2) << button->text().toStdString();
        // A held key presses once; Space still presses as Qt's buttons do.
        QTest::keyPress(button, Qt::Key_Return, Qt::NoModifier);
        // Built by hand because its last argument marks it as an autorepeat. The count goes 2 + 1
        // for the press + 0 for this repeat + 1 for Space = 4.
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), true);
        QApplication::sendEvent(button, &repeat);
        QTest::keyClick(button, Qt::Key_Space);
        EXPECT_EQ(clicks(button), 4) << button->text().toStdString();
        // Return with a modifier is someone else's shortcut.
        QTest::keyClick(button, Qt::Key_Return, Qt::ControlModifier);
        EXPECT_EQ(clicks(button), 4) << button->text().toStdString();
    }

    // The button sits inside the panel, so the panel's own handling of Return has to take
    // precedence over pressing the button.
    inPanel->setFocus();
    QTest::keyClick(inPanel, Qt::Key_Return);
    EXPECT_EQ(panel->returns, 1);
    EXPECT_EQ(clicks(inPanel), 0) << "the panel's Return wins";

    // With a disabled button in the same window, Return on the other one must leave the disabled
    // button's count at 4.
    icon->setEnabled(false);
    plain->setFocus();
    QTest::keyClick(plain, Qt::Key_Return);
    EXPECT_EQ(clicks(icon), 4);
    qApp->removeEventFilter(&filter);
}

TEST(KeyboardActionsTest, InADialogTheFocusedButtonWinsOverTheDefaultButAcheckBoxKeepsTheDialogsReturn)
{
    KeyboardActions filter;
    qApp->installEventFilter(&filter);
    QDialog dialog;
    auto* column = new QVBoxLayout(&dialog);
    auto* close = counted(new IconButton(QStringLiteral("xmark"), QStringLiteral("Close"), &dialog));
    auto* check = new QCheckBox(QStringLiteral("Remember"), &dialog);
    auto* ok = counted(new QPushButton(QStringLiteral("OK"), &dialog));
    // QDialog clicks its default button on Return. The key must therefore be used up by the
    // focused close button, or `ok` would be clicked too.
    ok->setDefault(true);
    for (QWidget* w : {static_cast<QWidget*>(close), static_cast<QWidget*>(check), static_cast<QWidget*>(ok)})
        column->addWidget(w);
    show(dialog);
    close->setFocus();
    QTest::keyClick(close, Qt::Key_Return);
    EXPECT_EQ(clicks(close), 1);
    EXPECT_EQ(clicks(ok), 0);
    // A check box is a QAbstractButton as well, but Return must pass it by: it stays unchecked and
    // the dialog's default goes from 0 to 1 click.
    check->setFocus();
    QTest::keyClick(check, Qt::Key_Return);
    EXPECT_FALSE(check->isChecked());
    EXPECT_EQ(clicks(ok), 1) << "Return on a check box is the dialog's default";
    qApp->removeEventFilter(&filter);
}

TEST(KeyboardActionsTest, DestructiveButtonsAreMarked)
{
    const UnifiedButton disconnect(QStringLiteral("Disconnect"), QString(), QColor(), UnifiedButton::Style::destructive,
        UnifiedButton::Size::large);
    const UnifiedButton connect(
        QStringLiteral("Connect"), QString(), QColor(), UnifiedButton::Style::primary, UnifiedButton::Size::large);
    EXPECT_TRUE(KeyboardActions::isDestructive(&disconnect));
    EXPECT_FALSE(KeyboardActions::isDestructive(&connect));
}
