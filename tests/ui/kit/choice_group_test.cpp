// A group of choices by keyboard: one Tab stop, on the chosen button; the arrows move the focus
// without choosing; Space and Return choose. The choice may command the dongle, so a person who
// only reads the row must never make one.
#include "ui/kit/accessible_control.h"
#include "ui/kit/choice_group.h"
#include "ui/kit/keyboard_actions.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

using namespace voltaro;

namespace {

// before | four choices (or a 2x3 grid of six) | after. A press asks the "model", which marks
// the choice only when told to (as the dongle confirms a mode).
struct Row {
    // The window is the Qt parent of the buttons and the group, so the raw pointers below stay
    // valid as long as the Row does and nothing is deleted by hand.
    QWidget window;
    QPushButton* before;
    QPushButton* after;
    std::vector<QPushButton*> choices;
    ChoiceGroup* group;
    // The indices of the pressed choices in order, with repeats kept, so a press that fires twice
    // shows up.
    std::vector<int> asked;

    explicit Row(int count = 4, bool grid = false)
    {
        // Makes Return press the focused button. Each Row calls it again, so it has to tolerate
        // repeated calls.
        KeyboardActions::install();
        auto* column = new QVBoxLayout(&window);
        before = new QPushButton(QStringLiteral("Before"), &window);
        after = new QPushButton(QStringLiteral("After"), &window);
        column->addWidget(before);
        auto* cells = new QGridLayout();
        column->addLayout(cells);
        column->addWidget(after);
        group = new ChoiceGroup(&window);
        for (int i = 0; i < count; ++i) {
            auto* button = new QPushButton(QStringLiteral("Choice %1").arg(i), &window);
            group->add(button);
            // The handler records the press and does not call choose(), so a mark that moved after
            // a press would be the group's or the button's own doing.
            QObject::connect(button, &QPushButton::clicked, &window, [this, i] { asked.push_back(i); });
            // In the grid, choice 4 lands in row 1, column 1; without it, all choices share row 0.
            cells->addWidget(button, grid ? i / 3 : 0, grid ? i % 3 : i);
            choices.push_back(button);
        }
        // The order Tab takes on screen, as the window's layouts read.
        QWidget::setTabOrder(before, choices.front());
        // The order is built as a chain, each button placed after the one before it, so the links
        // have to be set from front to back.
        for (std::size_t i = 1; i < choices.size(); ++i)
            QWidget::setTabOrder(choices[i - 1], choices[i]);
        QWidget::setTabOrder(choices.back(), after);
        window.show();
        window.activateWindow();
        // A constructor cannot use the fatal ASSERT macros, hence EXPECT; the tests still need the
        // active window for their key presses.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    // Index of the focused choice, -1 for "before", -2 for "after", -3 for anything else.
    int focus() const
    {
        QWidget* f = QApplication::focusWidget();
        for (std::size_t i = 0; i < choices.size(); ++i)
            if (f == choices[i])
                return static_cast<int>(i);
        return f == before ? -1 : f == after ? -2 : -3;
    }
    // Reads the marks on the buttons themselves, giving the first one found or -1 when there is
    // none.
    int checked() const
    {
        for (std::size_t i = 0; i < choices.size(); ++i)
            if (choices[i]->isChecked())
                return static_cast<int>(i);
        return -1;
    }
    void keys(const std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>>& presses)
    {
        // The focus widget is looked up again for each press, so a sequence follows the focus
        // wherever the previous key moved it.
        for (const auto& [key, modifiers] : presses)
            QTest::keyClick(QApplication::focusWidget(), key, modifiers);
    }
};

using Presses = std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>>;
const Qt::KeyboardModifiers none = Qt::NoModifier;

} // namespace

TEST(ChoiceGroupTest, TabEntersOnTheChosenArrowsOnlyMoveAndSpaceOrReturnChooses)
{
    struct Case {
        const char* what;
        int start; // a choice, -1 before, -2 after
        int disabled, hidden; // -1 for none
        Presses presses;
        int focus;
        std::vector<int> asked;
    };
    // Choice 2 of four is the chosen one throughout. From there Right twice goes 3, 0, and eight
    // times makes two full rounds back to 2. Down, Down, Up goes 3, 0, 3. With 3 disabled, Right
    // from 2 skips to 0; with 2 hidden, Right from 1 skips to 3.
    const Case cases[] = {
        {"Tab from before lands on the chosen", -1, -1, -1, {{Qt::Key_Tab, none}}, 2, {}},
        {"Shift+Tab from after lands on the chosen", -2, -1, -1, {{Qt::Key_Backtab, Qt::ShiftModifier}}, 2, {}},
        {"Tab from the chosen leaves the group", 2, -1, -1, {{Qt::Key_Tab, none}}, -2, {}},
        {"Shift+Tab from the chosen leaves the group", 2, -1, -1, {{Qt::Key_Backtab, Qt::ShiftModifier}}, -1, {}},
        {"Right moves without choosing", 2, -1, -1, {{Qt::Key_Right, none}}, 3, {}},
        {"Right twice goes round", 2, -1, -1, {{Qt::Key_Right, none}, {Qt::Key_Right, none}}, 0, {}},
        {"Left from the first goes round", 0, -1, -1, {{Qt::Key_Left, none}}, 3, {}},
        {"Down and Up in a row are next and previous", 2, -1, -1,
            {{Qt::Key_Down, none}, {Qt::Key_Down, none}, {Qt::Key_Up, none}}, 3, {}},
        {"a whole round by Right chooses nothing", 2, -1, -1, Presses(8, {Qt::Key_Right, none}), 2, {}},
        {"an unavailable choice is passed", 2, 3, -1, {{Qt::Key_Right, none}}, 0, {}},
        {"a hidden choice is passed", 1, -1, 2, {{Qt::Key_Right, none}}, 3, {}},
        {"Alt+Right neither moves nor chooses", 2, -1, -1, {{Qt::Key_Right, Qt::AltModifier}}, 2, {}},
        {"Space chooses the focused one", 2, -1, -1, {{Qt::Key_Right, none}, {Qt::Key_Space, none}}, 3, {3}},
        {"Return chooses the focused one", 2, -1, -1, {{Qt::Key_Left, none}, {Qt::Key_Return, none}}, 1, {1}},
        {"after wandering, Tab out and back is on the chosen again", 2, -1, -1,
            {{Qt::Key_Right, none}, {Qt::Key_Tab, none}, {Qt::Key_Backtab, Qt::ShiftModifier}}, 2, {}},
        {"from a choice that is not the chosen, Tab leaves the group", 2, -1, -1,
            {{Qt::Key_Left, none}, {Qt::Key_Left, none}, {Qt::Key_Tab, none}}, -2, {}},
    };
    for (const Case& c : cases) {
        Row row;
        // Marks the choice as the model would. The cases that expect an empty asked list also show
        // that this does not count as a press.
        row.group->choose(row.choices[2]);
        if (c.disabled >= 0)
            row.choices[static_cast<std::size_t>(c.disabled)]->setEnabled(false);
        if (c.hidden >= 0)
            row.choices[static_cast<std::size_t>(c.hidden)]->hide();
        QWidget* start
            = c.start >= 0 ? row.choices[static_cast<std::size_t>(c.start)] : (c.start == -1 ? row.before : row.after);
        // Focus is set directly so that a case can begin on a choice that is not the chosen one,
        // where Tab would not land.
        start->setFocus(Qt::OtherFocusReason);
        row.keys(c.presses);
        EXPECT_EQ(row.focus(), c.focus) << c.what;
        EXPECT_EQ(row.asked, c.asked) << c.what;
        EXPECT_EQ(row.checked(), 2) << c.what << ": the mark stays where the model has it";
    }
}

TEST(ChoiceGroupTest, TheTabStopFollowsTheModelAndNoneChosenEntersOnTheFirst)
{
    Row row;
    row.before->setFocus(Qt::OtherFocusReason);
    row.keys({{Qt::Key_Tab, none}});
    EXPECT_EQ(row.focus(), 0) << "nothing chosen: the first";
    // Space asks for choice 1, but nothing answers, so the group still has no chosen button after
    // this.
    row.keys({{Qt::Key_Right, none}, {Qt::Key_Space, none}});
    EXPECT_EQ(row.asked, (std::vector<int> {1}));
    // The model answers while the focus is elsewhere.
    row.keys({{Qt::Key_Tab, none}});
    // The focus is on the button after the group at this point, so only the tab stop can move; the
    // way back in then shows that it did.
    row.group->choose(row.choices[3]);
    row.keys({{Qt::Key_Backtab, Qt::ShiftModifier}});
    EXPECT_EQ(row.focus(), 3);
    // The model answers while the focus is on another choice: Tab still leaves the group.
    row.keys({{Qt::Key_Left, none}});
    // The focus is on 2 when the mark moves to 0. Tab must not step on to 3 or back to the new
    // stop.
    row.group->choose(row.choices[0]);
    row.keys({{Qt::Key_Tab, none}});
    EXPECT_EQ(row.focus(), -2);
    row.keys({{Qt::Key_Backtab, Qt::ShiftModifier}});
    EXPECT_EQ(row.focus(), 0);
    // The chosen one unavailable: the first available takes the stop.
    row.keys({{Qt::Key_Tab, none}});
    // Disabled while the focus is outside the group. Choice 0 keeps being the chosen one, but the
    // way in falls to choice 1.
    row.choices[0]->setEnabled(false);
    row.keys({{Qt::Key_Backtab, Qt::ShiftModifier}});
    EXPECT_EQ(row.focus(), 1);
}

TEST(ChoiceGroupTest, InAGridUpAndDownGoToTheRowAboveAndBelow)
{
    Row row(6, true);
    row.group->choose(row.choices[1]);
    struct Case {
        int start;
        Qt::Key key;
        int focus;
    };
    // The cells read 0 1 2 above 3 4 5, so Down from 1 gives 4. At the ends the movement wraps:
    // Down from 5 goes to 0 and Up from 0 to 5. Right follows reading order across the row end,
    // from 2 to 3. The group is not told the number of columns by this test.
    for (const Case& c : {Case {1, Qt::Key_Down, 4}, Case {4, Qt::Key_Up, 1}, Case {5, Qt::Key_Down, 0},
             Case {0, Qt::Key_Up, 5}, Case {2, Qt::Key_Right, 3}}) {
        row.choices[static_cast<std::size_t>(c.start)]->setFocus(Qt::OtherFocusReason);
        row.keys({{c.key, none}});
        EXPECT_EQ(row.focus(), c.focus) << "from " << c.start << " key " << c.key;
    }
    EXPECT_TRUE(row.asked.empty());
    EXPECT_EQ(row.checked(), 1);
}

TEST(ChoiceGroupTest, AnUnavailableChoiceIsNotHeardAsFocusableAndIsStillARadioButton)
{
    Row row;
    // The marked choice and the disabled one are different, so the two states can be told apart
    // for each button.
    row.group->choose(row.choices[1]);
    row.choices[3]->setEnabled(false);
    for (std::size_t i = 0; i < row.choices.size(); ++i) {
        QAccessibleInterface* heard = QAccessible::queryAccessibleInterface(row.choices[i]);
        ASSERT_NE(heard, nullptr);
        EXPECT_EQ(heard->role(), QAccessible::RadioButton) << i;
        EXPECT_EQ(heard->state().checked, i == 1) << i;
        EXPECT_EQ(heard->state().focusable, i != 3) << i;
    }
    row.choices[3]->setEnabled(true);
    // The state is asked for anew and must follow the button at once, without the group being set
    // up again.
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(row.choices[3])->state().focusable);
    row.choices[2]->setFocus(Qt::OtherFocusReason);
    row.keys({{Qt::Key_Right, none}});
    EXPECT_EQ(row.focus(), 3) << "available again, the arrows reach it";
}

// A checkable button whose mark is the model's: a reader's toggle and press, Space and a click all
// ask the model once, as a click does, and the mark heard stays the model's until the model moves.
TEST(CheckableButtonTest, AReadersActionIsAClickAndTheMarkIsTheModels)
{
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    bool on = false; // the switch, which moves only when the test says
    int asked = 0;
    auto* button = new QPushButton(QStringLiteral("OFF"), &window);
    button->setAccessibleName(QStringLiteral("Output off"));
    // The button gets its state from this callback, not from its own clicks. The variable is
    // captured by reference, so changing it later changes the answer.
    AccessibleControl::makeCheckable(button, [&on] { return on; });
    QObject::connect(button, &QPushButton::clicked, &window, [&] { ++asked; });
    auto* group = new ChoiceGroup(&window);
    auto* choice = new QPushButton(QStringLiteral("Level 0"), &window);
    auto* chosen = new QPushButton(QStringLiteral("Level 1"), &window);
    int chose = 0;
    for (QPushButton* b : {choice, chosen}) {
        group->add(b);
        column->addWidget(b);
    }
    group->choose(chosen);
    // The counter is attached to the button without the mark, so a press on it is a request to
    // change that the model leaves unanswered.
    QObject::connect(choice, &QPushButton::clicked, &window, [&] { ++chose; });
    column->addWidget(button);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    const auto heardChecked = [](QWidget* w) { return QAccessible::queryAccessibleInterface(w)->state().checked; };
    const auto action = [](QWidget* w, const QString& name) {
        QAccessible::queryAccessibleInterface(w)->actionInterface()->doAction(name);
    };
    struct Press {
        const char* what;
        std::function<void(QWidget*)> press;
    };
    // Four ways to press the same button. The first two go through the accessibility interface and
    // involve no key or mouse event, yet all must end in exactly one click signal.
    const Press presses[] = {
        {"a reader's toggle", [&](QWidget* w) { action(w, QAccessibleActionInterface::toggleAction()); }},
        {"a reader's press", [&](QWidget* w) { action(w, QAccessibleActionInterface::pressAction()); }},
        {"Space", [](QWidget* w) { QTest::keyClick(w, Qt::Key_Space); }},
        {"a click", [](QWidget* w) { QTest::mouseClick(w, Qt::LeftButton); }},
    };
    for (const Press& p : presses) {
        SCOPED_TRACE(p.what);
        // Both counters restart for each way of pressing, so a double signal is not hidden in a
        // running total.
        asked = 0;
        chose = 0;
        p.press(button);
        EXPECT_EQ(asked, 1) << "the screen was not asked";
        EXPECT_FALSE(heardChecked(button)) << "heard as the switch's state before the switch moved";
        EXPECT_FALSE(button->isChecked());
        // The same press on a member of the group: one request, and the mark stays with the other
        // button.
        p.press(choice);
        EXPECT_EQ(chose, 1);
        EXPECT_FALSE(heardChecked(choice));
        EXPECT_TRUE(heardChecked(chosen));
    }
    // A reader can offer only the actions that are named, so being able to perform the toggle is
    // not enough.
    const QStringList named = QAccessible::queryAccessibleInterface(button)->actionInterface()->actionNames();
    EXPECT_TRUE(named.contains(QAccessibleActionInterface::toggleAction())) << named.join(u',').toStdString();
    // The switch moves: heard so at once.
    on = true;
    // The variable changed above feeds the callback, and this call brings the button's own mark
    // into line with it.
    button->setChecked(true);
    EXPECT_TRUE(heardChecked(button));
    // Space would normally flip a checkable button to off. The variable still says on, so the mark
    // has to stay.
    QTest::keyClick(button, Qt::Key_Space);
    EXPECT_TRUE(heardChecked(button)) << "a press moved the mark off the switch's state";
    EXPECT_TRUE(button->isChecked());
}
