// A focused control that stops being usable keeps the focus near: disabled, its focus waits in its
// place and comes back; hidden, it goes to the next harmless control of its own card, else waits.
// Qt would hand it to the next control it finds, one that acts, deletes or lies in another card.
#include "ui/kit/choice_group.h"
#include "ui/kit/disabled_focus.h"
#include "ui/kit/icon_button.h"
#include "ui/kit/keyboard_actions.h"
#include "ui/kit/toggle_card.h"
#include "ui/kit/unified_button.h"

#include <QAccessible>
#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <functional>
#include <gtest/gtest.h>
#include <map>

using namespace voltaro;

namespace {

// A window of two cards: the card under test, then another with one harmless control. Every
// button counts its presses.
struct Cards {
    QWidget window;
    QWidget* card;
    QPushButton* elsewhere;
    std::map<QObject*, int> presses;

    Cards()
    {
        KeyboardActions::install(); // as the window does: Return presses the focused button
        DisabledFocus::install();
        auto* column = new QVBoxLayout(&window);
        card = new QWidget(&window);
        new QVBoxLayout(card);
        column->addWidget(card);
        auto* other = new QWidget(&window);
        column->addWidget(other);
        elsewhere = new QPushButton(QStringLiteral("Elsewhere"), other);
        (new QVBoxLayout(other))->addWidget(elsewhere);
        count(elsewhere);
    }
    void show()
    {
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    template <class Button> Button* add(Button* button, QWidget* into = nullptr)
    {
        (into ? into : card)->layout()->addWidget(button);
        count(button);
        return button;
    }
    QPushButton* button(const QString& title, QWidget* into = nullptr)
    {
        return add(new QPushButton(title, into ? into : card), into);
    }
    // A control that only opens something.
    QPushButton* harmless(const QString& title)
    {
        QPushButton* b = button(title);
        DisabledFocus::markHarmless(b);
        return b;
    }
    QAbstractButton* destructive()
    {
        return add(new UnifiedButton(QStringLiteral("Disconnect"), {}, {}, UnifiedButton::Style::destructive,
            UnifiedButton::Size::medium, card));
    }
    void count(QAbstractButton* button)
    {
        QObject::connect(button, &QAbstractButton::clicked, &window, [this, button] { ++presses[button]; });
    }
    int pressed() const
    {
        int all = 0;
        for (const auto& [button, n] : presses)
            all += n;
        return all;
    }
    static QWidget* focus() { return QApplication::focusWidget(); }
};

// Disabled while it has the focus (itself, or the part of the card it stands in): the focus waits in
// its place, drawn and heard as the control, unavailable; Space and Return there press nothing;
// enabled again, the control has it back. Its neighbour, a "Disconnect", never gets it.
TEST(DisabledFocusTest, AFocusedControlThatIsDisabledKeepsTheFocusInItsPlaceUntilItIsBack)
{
    struct Case {
        const char* what;
        std::function<QWidget*(Cards&)> make; // the control; a "Disconnect" follows it
        std::function<void(QWidget*, bool)> enable;
    };
    const auto plain = [](QWidget* w, bool on) { w->setEnabled(on); };
    const Case cases[] = {
        {"a push button", [](Cards& c) { return c.button(QStringLiteral("Level 2")); }, plain},
        {"the kit's button",
            [](Cards& c) {
                return c.add(new UnifiedButton(QStringLiteral("Rename"), {}, {}, UnifiedButton::Style::primary,
                    UnifiedButton::Size::medium, c.card));
            },
            plain},
        {"an icon button",
            [](Cards& c) { return c.add(new IconButton(QStringLiteral("plus"), QStringLiteral("Increase"), c.card)); },
            plain},
        {"a toggle card",
            [](Cards& c) {
                auto* card = new ToggleCard({}, QStringLiteral("Hardware Limiter"), QStringLiteral("On the dongle"),
                    Binding<bool> {[] { return true; }, [](const bool&) {}}, false, Qt::blue, {}, c.card);
                c.card->layout()->addWidget(card);
                return card;
            },
            [](QWidget* w, bool on) { static_cast<ToggleCard*>(w)->setDisabled(!on); }},
        {"a choice of a group",
            [](Cards& c) {
                auto* group = new ChoiceGroup(&c.window);
                QPushButton* chosen = c.button(QStringLiteral("Level 1"));
                group->add(chosen);
                group->choose(chosen);
                return chosen;
            },
            plain},
        {"a button in a part of the card that is disabled",
            [](Cards& c) {
                auto* part = new QWidget(c.card);
                new QVBoxLayout(part);
                c.card->layout()->addWidget(part);
                return c.button(QStringLiteral("Send"), part);
            },
            [](QWidget* w, bool on) { w->parentWidget()->setEnabled(on); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Cards cards;
        QWidget* control = c.make(cards);
        QAbstractButton* disconnect = cards.destructive();
        cards.show();
        control->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(Cards::focus(), control);
        QAccessibleInterface* heard = QAccessible::queryAccessibleInterface(control);
        const QString name = heard->text(QAccessible::Name);
        const QAccessible::Role role = heard->role();

        c.enable(control, false);
        QWidget* place = Cards::focus();
        ASSERT_NE(place, nullptr) << "the focus went nowhere";
        EXPECT_NE(place, disconnect) << "Qt's next control took the focus";
        EXPECT_EQ(DisabledFocus::waitingFor(place), control);
        EXPECT_TRUE(DisabledFocus::holdsFocus(control)) << "its ring goes";
        EXPECT_EQ(QRect(place->mapTo(&cards.window, QPoint()), place->size()),
            QRect(control->mapTo(&cards.window, QPoint()), control->size()))
            << "the focus waits away from the control's place";
        QAccessibleInterface* waiting = QAccessible::queryAccessibleInterface(place);
        EXPECT_EQ(waiting->text(QAccessible::Name), name);
        EXPECT_EQ(waiting->role(), role);
        EXPECT_TRUE(waiting->state().focused);
        EXPECT_TRUE(waiting->state().disabled) << "heard as usable while it is not";
        for (Qt::Key key : {Qt::Key_Space, Qt::Key_Return})
            QTest::keyClick(Cards::focus(), key);
        EXPECT_EQ(cards.pressed(), 0) << "a key where the focus waits pressed something";

        c.enable(control, true);
        EXPECT_EQ(Cards::focus(), control) << "the control does not get its focus back";
        EXPECT_FALSE(place->isVisible());

        // Moved on by the person meanwhile, the focus stays where they put it.
        c.enable(control, false);
        cards.elsewhere->setFocus(Qt::TabFocusReason);
        c.enable(control, true);
        EXPECT_EQ(Cards::focus(), cards.elsewhere);
        EXPECT_FALSE(DisabledFocus::holdsFocus(control));
    }
}

// Disabled while a dialog is over its window (a name being confirmed, the command then written),
// the control keeps the focus its window goes back to: Qt would move it to the next control without
// a word, and the dialog closing would leave it on a "Disconnect".
TEST(DisabledFocusTest, AControlDisabledUnderADialogKeepsTheFocusItsWindowGoesBackTo)
{
    Cards cards;
    QPushButton* rename = cards.button(QStringLiteral("Rename"));
    QAbstractButton* disconnect = cards.destructive();
    cards.show();
    rename->setFocus(Qt::TabFocusReason);
    QWidget dialog(&cards.window, Qt::Dialog);
    (new QVBoxLayout(&dialog))->addWidget(new QPushButton(QStringLiteral("Rename"), &dialog));
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    ASSERT_EQ(QApplication::activeWindow(), &dialog);
    rename->setEnabled(false);
    dialog.close();
    QApplication::setActiveWindow(&cards.window);
    EXPECT_NE(Cards::focus(), disconnect);
    EXPECT_EQ(DisabledFocus::waitingFor(Cards::focus()), rename);
    QTest::keyClick(Cards::focus(), Qt::Key_Space);
    EXPECT_EQ(cards.pressed(), 0);
    rename->setEnabled(true);
    EXPECT_EQ(Cards::focus(), rename);
}

// A control whose focus waits that goes for good (its row rebuilt) leaves the focus to the next
// harmless control of its card, not to a place that stands for nothing.
TEST(DisabledFocusTest, AControlThatGoesWhileItsFocusWaitsHandsItToItsCard)
{
    Cards cards;
    QPushButton* gone = cards.button(QStringLiteral("Send"));
    cards.destructive();
    cards.button(QStringLiteral("Decrease"));
    QPushButton* next = cards.harmless(QStringLiteral("Details"));
    cards.show();
    gone->setFocus(Qt::TabFocusReason);
    gone->setEnabled(false);
    ASSERT_EQ(DisabledFocus::waitingFor(Cards::focus()), gone);
    delete gone;
    EXPECT_EQ(Cards::focus(), next);
}

// A control that hides itself while it has the focus (a reset that is done), or the part of the
// card it stands in going: the next harmless control of its own card takes the focus, going round
// the card, never one that acts (a step button next to a reset would take the next Space: "Reset
// to 3%" pressed twice would end at 2 %), a destructive one nor one of another card. With none
// there, the focus waits in the control's place until it shows again.
TEST(DisabledFocusTest, AFocusedControlThatHidesItselfHandsTheFocusOnInsideItsCard)
{
    struct Case {
        const char* what;
        // The control that goes (or the part holding it), and the one the focus is then on (null:
        // it waits).
        std::function<std::pair<QWidget*, QWidget*>(Cards&)> make;
        bool part = false;
    };
    const Case cases[] = {
        {"the next harmless control, past a step button and a destructive one",
            [](Cards& c) {
                QPushButton* reset = c.button(QStringLiteral("Reset to 3%"));
                c.button(QStringLiteral("Decrease"));
                c.destructive();
                return std::pair<QWidget*, QWidget*> {reset, c.harmless(QStringLiteral("Details"))};
            }},
        {"round the card to its first harmless one",
            [](Cards& c) {
                QPushButton* first = c.harmless(QStringLiteral("Details"));
                c.button(QStringLiteral("Decrease"));
                QPushButton* reset = c.button(QStringLiteral("Reset to 3%"));
                c.button(QStringLiteral("Increase"));
                return std::pair<QWidget*, QWidget*> {reset, first};
            }},
        {"step buttons and a destructive one only: it waits",
            [](Cards& c) {
                c.button(QStringLiteral("Decrease"));
                c.button(QStringLiteral("Increase"));
                QPushButton* reset = c.button(QStringLiteral("Reset to 3%"));
                c.destructive();
                return std::pair<QWidget*, QWidget*> {reset, nullptr};
            }},
        {"a part of the card going",
            [](Cards& c) {
                auto* part = new QWidget(c.card);
                new QVBoxLayout(part);
                c.card->layout()->addWidget(part);
                c.button(QStringLiteral("Back"), part);
                c.button(QStringLiteral("Decrease"));
                c.destructive();
                return std::pair<QWidget*, QWidget*> {part, c.harmless(QStringLiteral("Categories"))};
            },
            true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Cards cards;
        const auto [gone, next] = c.make(cards);
        QWidget* control = c.part ? gone->findChild<QPushButton*>() : gone;
        cards.show();
        control->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(Cards::focus(), control);
        gone->hide();
        if (next) {
            EXPECT_EQ(Cards::focus(), next);
            continue;
        }
        ASSERT_NE(Cards::focus(), nullptr);
        EXPECT_EQ(DisabledFocus::waitingFor(Cards::focus()), control);
        for (int i = 0; i < 2; ++i)
            QTest::keyClick(Cards::focus(), Qt::Key_Space);
        EXPECT_EQ(cards.pressed(), 0);
        gone->show();
        EXPECT_EQ(Cards::focus(), control);
    }
}

} // namespace
