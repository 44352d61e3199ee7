/*
 * Builds the control screen's cards and popups one at a time or in small windows, drives them by
 * key, mouse, click or accessibility action, and checks three things: the text and state shown,
 * the settings record that was saved, and the notifications that were posted. Settings go through
 * the shared SettingsStore, and the manual switch through the flags of GlobalVoltaroState, which
 * the tests also write to stand in for the dongle's answer. Cards report through callbacks that
 * the tests fill with counters or lists. Queued work has to be run with runPending(), advance() or
 * processEvents() before its effect is checked, and tests that set the shared flags put them back
 * at their end.
 */
#include "battery/sound_notification_manager.h"
#include "cards_fixture.h"
#include "common/global_voltaro_state.h"
#include "common/notification_names.h"
#include "platform/runtime/main_queue.h"
#include "ui/control/cards/card_surface.h"
#include "ui/control/cards/control_cards.h"
#include "ui/control/cards/popup_parts.h"
#include "ui/control/charge_drop/allowed_charge_drop_section.h"
#include "ui/control/control_parts.h"
#include "ui/control/control_screen_state.h"
#include "ui/control/manual_switch/manual_switch_disable_confirmation.h"
#include "ui/control/manual_switch/manual_switch_popup.h"
#include "ui/control/manual_switch/manual_switch_section.h"
#include "ui/control/notices/scheduler_resume_section.h"
#include "ui/control/passthrough/car_mode_section.h"
#include "ui/control/passthrough/data_passthrough_mode_card.h"
#include "ui/control/popups/control_popup_layer.h"
#include "ui/control/sound_alarm/sound_alarm_popup_model.h"
#include "ui/control/sound_alarm/sound_alarm_settings_popup.h"
#include "ui/control/status/charging_status_view.h"
#include "ui/control/status/compact_status_cards_section.h"
#include "ui/control/status/compact_status_header_card.h"
#include "ui/control/status/smart_mode_info_popup.h"
#include "ui/kit/disabled_focus.h"
#include "ui/kit/focus_halo.h"
#include "ui/kit/toggle_card.h"
#include "ui/shell/focus_navigation.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <functional>
#include <memory>

namespace voltaro::test {
namespace {

// Gives each test one saved device record and the registered control cards. The constructor does
// both, so they are in place before a test body creates its first card, and ControlParts can find
// cards and popups by name.
class CardWidgetsTest : public CardsTest {
protected:
    CardWidgetsTest()
    {
        // Only the address is filled in, so everything else starts at the defaults of
        // SettingsStruct. The tests rely on that: an untouched allowed drop reads 3%, for
        // instance. This is the record that modify(0, ...) changes and record() reads back.
        SettingsStruct r;
        r.deviceAddress = QUuid::createUuid();
        records({r});
        registerControlCards();
    }
    // Googletest constructs a new fixture for each test, so a popup flag set here by one test does
    // not reach the next. Cards, popups and the popup layer take this object from outside, so it
    // has to outlive them; as a fixture member it outlives the locals of the test body.
    ControlScreenState state;
};

TEST_F(CardWidgetsTest, EveryCardAndPopupIsRegistered)
{
    for (const char* name : {"HardwareModeWarning", "SchedulerResumeSection", "ChargingStatusView",
             "CompactStatusCardsSection", "AllowedChargeDropSection", "CarModeSection", "ManualSwitchSection"}) {
        // The null parent leaves the unique_ptr as the card's only owner. The result is asserted,
        // not just expected, because the next statement dereferences it.
        std::unique_ptr<ControlCard> card(ControlParts::createCard(QString::fromUtf8(name), state, nullptr));
        ASSERT_TRUE(card) << name;
        // Every card gets the same input, whether or not it has a use for "text". The result is
        // not checked: the call only has to return for each kind of card.
        card->setInputs({{QStringLiteral("text"), QStringLiteral("Charging (→80%)")}});
    }
    for (const char* flag : {"showSoundAlarmPopup", "showOfflineModePopup", "showManualSwitchPopup",
             "showManualSwitchDisableConfirmation"}) {
        // Popups are looked up by the name of the flag that shows them. This is an expectation, so
        // one missing popup does not hide the others: each missing flag is reported in the same
        // run.
        std::unique_ptr<QWidget> popup(ControlParts::createPopup(
            QString::fromUtf8(flag), state, [] {}, nullptr));
        EXPECT_TRUE(popup) << flag;
    }
}

TEST_F(CardWidgetsTest, StatusCardsMoveWithAltArrowsAndOpenWithEnter)
{
    CompactStatusCardsSection section;
    QStringList acts;
    section.act = [&](const QString& a) { acts << a; };
    section.setInputs({});
    section.show();
    auto cards = section.cards();
    ASSERT_EQ(cards.size(), 2);
    EXPECT_EQ(cards[0]->id(), QStringLiteral("power"));
    QTest::keyClick(cards[0], Qt::Key_Right, Qt::AltModifier | Qt::ShiftModifier); // not exactly Alt: ignored
    EXPECT_EQ(section.cards()[0]->id(), QStringLiteral("power"));
    // The move swaps the two visible cards, from power, connection to connection, power. The saved
    // order also lists temperature and soundAlarm, which have no card here, so a move has to write
    // the whole list and not just the visible ids.
    QTest::keyClick(cards[0], Qt::Key_Right, Qt::AltModifier);
    EXPECT_EQ(section.cards()[0]->id(), QStringLiteral("connection"));
    EXPECT_EQ(record().compactStatusCardOrder, (QStringList {"temperature", "soundAlarm", "connection", "power"}));
    // The cards are asked for again because the first place is now held by connection. Return on
    // it adds onShowBluetoothPopup; Shift+Return must add nothing, which is why the list is
    // expected to have exactly one entry.
    QTest::keyClick(section.cards()[0], Qt::Key_Return);
    QTest::keyClick(section.cards()[0], Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(acts, QStringList {QStringLiteral("onShowBluetoothPopup")});
}

TEST_F(CardWidgetsTest, APopupButtonIsAButtonToAReader)
{
    // A popup's "Close" is drawn by us: a reader hears a named button it can press, not a filler.
    PopupButton close(QStringLiteral("Close"), QString(), QStringLiteral("blue"));
    int pressed = 0;
    close.clicked = [&] { ++pressed; };
    // Qt keeps accessible interfaces in its own cache, so the pointer is borrowed and must not be
    // deleted. The press further down goes through this interface and not through a mouse or key
    // event, the way a screen reader would do it.
    QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(&close);
    ASSERT_TRUE(reader && reader->actionInterface());
    EXPECT_EQ(reader->role(), QAccessible::Button);
    EXPECT_EQ(reader->text(QAccessible::Name), QStringLiteral("Close"));
    reader->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(pressed, 1);
}

// Car mode is heard by its name, its mode said after it (not folded into the name); a reader's
// press moves it on, and what is heard follows.
TEST_F(CardWidgetsTest, CarModeSaysItsModeApartFromItsName)
{
    CarModeSection card(nullptr, [](DataPassthroughMode, const QString&) { return true; });
    QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(&card);
    ASSERT_TRUE(reader && reader->actionInterface());
    // The order of the rows matters: the card starts at OFF, and the press that ends each turn has
    // to bring it to the mode of the next row. The description is compared by its start only, so
    // the card may say more after "OFF, Normal pause".
    const QStringList said[] = {{"OFF", "Normal pause"}, {"AUTO", "Auto: trickle"}, {"ON", "Trickle on every pause"}};
    for (const auto& mode : said) {
        SCOPED_TRACE(mode.front().toStdString());
        EXPECT_EQ(reader->text(QAccessible::Name), PassthroughSectionModel::title);
        EXPECT_TRUE(reader->text(QAccessible::Description).startsWith(mode[0] + ", " + mode[1]))
            << reader->text(QAccessible::Description).toStdString();
        reader->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    }
}

TEST_F(CardWidgetsTest, StatusCardsDragWithTheMouse)
{
    CompactStatusCardsSection section;
    section.setInputs({});
    section.resize(440, 160);
    section.show();
    auto cards = section.cards();
    ASSERT_EQ(cards.size(), 2);
    const QPoint from = cards[0]->rect().center();
    // Both points are in the coordinates of the first card, because the press, the move and the
    // release are all sent to it, as Qt does while a button is held. The centre of the second card
    // is known in the section's coordinates and has to be mapped, giving a point outside the first
    // card's own rectangle.
    const QPoint to = cards[0]->mapFrom(&section, cards[1]->geometry().center());
    QTest::mousePress(cards[0], Qt::LeftButton, {}, from);
    // In a Qt move event the button that caused it is NoButton, and the buttons held down are
    // passed separately. LeftButton in that second place is what makes this a drag and not a plain
    // hover.
    QMouseEvent move(QEvent::MouseMove, to, cards[0]->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(cards[0], &move);
    QTest::mouseRelease(cards[0], Qt::LeftButton, {}, to);
    EXPECT_EQ(section.cards()[0]->id(), QStringLiteral("connection"));
    EXPECT_EQ(record().compactStatusCardOrder, (QStringList {"temperature", "soundAlarm", "connection", "power"}));
}

TEST_F(CardWidgetsTest, StepButtonsStepOncePerKeyAndReflectTheBound)
{
    AllowedChargeDropSection section;
    section.show();
    EXPECT_EQ(section.valueText(), QStringLiteral("3%"));
    EXPECT_FALSE(section.resetButton()->isVisible());
    // One Space is one step, from 3 to 4, and it is saved at once. The reset shows only while the
    // value differs from the 3% it goes back to, so it is hidden before this key and visible after
    // it.
    QTest::keyClick(section.plusButton(), Qt::Key_Space);
    EXPECT_EQ(record().allowedChargeDrop, 4);
    EXPECT_EQ(section.valueText(), QStringLiteral("4%"));
    EXPECT_TRUE(section.resetButton()->isVisible());
    section.resetButton()->click();
    EXPECT_EQ(record().allowedChargeDrop, 3);
    // The limit is changed behind the card's back, so refresh() is called to take it in. A limit
    // of 2 leaves room for a drop of 1% only: the card shows 1% although 3 was saved just before,
    // and as 1 is then both the lowest and the highest value, both step buttons are disabled.
    SettingsStore::shared().modify(0, [](SettingsStruct& r) { r.chargeLimit = 2; });
    section.refresh();
    EXPECT_EQ(section.valueText(), QStringLiteral("1%"));
    EXPECT_FALSE(section.plusButton()->isEnabled());
    EXPECT_FALSE(section.minusButton()->isEnabled());
}

// At the end of its range a step button cannot be used: no Tab stop, not heard as focusable. The
// reset is named in words, without the arrow drawn before them.
TEST_F(CardWidgetsTest, AStepAtTheEndOfItsRangeTakesNoFocusAndTheResetIsNamedInWords)
{
    // The top of the range is 50% here, but a low charge limit brings it down, as a limit of 2
    // does to 1%. The limit of 80 is set along with the drop so that 50 is really reachable and is
    // the end being tested.
    SettingsStore::shared().modify(0, [](SettingsStruct& r) {
        r.chargeLimit = 80;
        r.allowedChargeDrop = 50;
    });
    AllowedChargeDropSection section;
    section.show();
    section.refresh();
    ASSERT_EQ(section.valueText(), QStringLiteral("50%"));
    // Asks the accessible interface, not the widget, because the two can disagree: a widget may
    // refuse Tab and still be announced as focusable. The focus policy is therefore checked
    // separately.
    const auto heardFocusable = [](QWidget* w) { return QAccessible::queryAccessibleInterface(w)->state().focusable; };
    EXPECT_FALSE(section.plusButton()->isEnabled());
    EXPECT_FALSE(heardFocusable(section.plusButton())) << "the disabled increase is heard as focusable";
    EXPECT_EQ(section.plusButton()->focusPolicy() & Qt::TabFocus, 0);
    EXPECT_TRUE(heardFocusable(section.minusButton()));
    // One step down, from 50 to 49, makes the increase usable again. Its Tab stop and its
    // announced state must both come back, so whatever took them away at the end of the range has
    // to be undone when the button is enabled.
    QTest::keyClick(section.minusButton(), Qt::Key_Space);
    EXPECT_EQ(section.valueText(), QStringLiteral("49%"));
    EXPECT_TRUE(heardFocusable(section.plusButton())) << "usable again, a stop again";
    EXPECT_NE(section.plusButton()->focusPolicy() & Qt::TabFocus, 0);
    ASSERT_TRUE(section.resetButton()->isVisible());
    EXPECT_EQ(QAccessible::queryAccessibleInterface(section.resetButton())->text(QAccessible::Name),
        QStringLiteral("Reset to 3%"));
}

// The reset is a flat button, which draws no focus of its own: the kit's ring goes around it
// whenever it has the focus.
TEST_F(CardWidgetsTest, TheFocusedResetShowsTheRing)
{
    SettingsStore::shared().modify(0, [](SettingsStruct& r) {
        r.chargeLimit = 80;
        r.allowedChargeDrop = 5;
    });
    QWidget window;
    auto* section = new AllowedChargeDropSection(&window);
    (new QVBoxLayout(&window))->addWidget(section);
    window.show();
    // QApplication::focusWidget() and the visible focus depend on the window being active, so it
    // is activated before any focus is set.
    QApplication::setActiveWindow(&window);
    section->refresh();
    QAbstractButton* reset = section->resetButton();
    ASSERT_TRUE(reset->isVisible());
    const FocusHalo* halo = FocusHalo::of(reset);
    ASSERT_NE(halo, nullptr) << "the reset takes the focus with no ring";
    EXPECT_FALSE(halo->isVisible());
    // The focus is put on the increase first so that the reset gets it from a real Tab key. This
    // also fixes the Tab order: with a drop of 5 the increase is enabled, and the reset is the
    // very next stop.
    section->plusButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(section->plusButton(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), reset);
    EXPECT_TRUE(halo->isVisible());
    // Widget geometry is relative to the parent, so this comparison relies on the ring and the
    // reset sharing one. The ring has to enclose the button completely, not merely touch it.
    EXPECT_TRUE(halo->geometry().contains(reset->geometry()));
    QTest::keyClick(reset, Qt::Key_Space);
    EXPECT_EQ(section->valueText(), QStringLiteral("3%"));
    EXPECT_FALSE(halo->isVisible()) << "the reset went, and its ring with it";
}

// The question opens on "Cancel" with its focus drawn, as after a Tab: Qt's style draws a
// button's focus only in a window that has seen a keyboard focus change.
TEST_F(CardWidgetsTest, TheDisableQuestionOpensOnCancelWithItsFocusShown)
{
    QWidget screen;
    screen.resize(800, 600);
    auto* opener = new QPushButton(QStringLiteral("Limit"), &screen);
    new ControlPopupLayer(state, &screen);
    screen.show();
    QApplication::setActiveWindow(&screen);
    // A mouse focus leaves WA_KeyboardFocusChange unset, which the next assertion confirms.
    // Without that starting point, the later check could pass on an attribute that was there
    // before the question opened.
    opener->setFocus(Qt::MouseFocusReason);
    ASSERT_FALSE(screen.testAttribute(Qt::WA_KeyboardFocusChange));
    // The assignment alone opens the popup: the layer reacts to the state within the same call, so
    // the confirmation is looked for without running the event loop. Clearing the flag closes it
    // just as directly and hands the focus back to the opener.
    state.showManualSwitchDisableConfirmation = true;
    auto* confirmation = screen.findChild<ManualSwitchDisableConfirmation*>();
    ASSERT_NE(confirmation, nullptr);
    EXPECT_EQ(QApplication::focusWidget(), confirmation->cancelButton());
    EXPECT_TRUE(screen.testAttribute(Qt::WA_KeyboardFocusChange)) << "Cancel focused with no ring drawn";
    state.showManualSwitchDisableConfirmation = false;
    EXPECT_EQ(QApplication::focusWidget(), opener);
}

// From on, Space turns the switch off and a second Space, quick, before the dongle has answered,
// turns it on again once the switch-off is done: the toggle keeps the focus all along, no press
// is lost and none reaches "Close". A stand-in engine answers as the real one does: the
// switch-off is pending until the dongle confirms.
TEST_F(CardWidgetsTest, QuickPressesOnTheManualSwitchAreAllTakenAndKeepTheFocus)
{
    auto& flags = GlobalVoltaroState::shared();
    bool dongleConfirms = true;
    NotificationRecorder requests(Notifications::manualSwitchActiveStateChanged);
    // The recorder above and this observer listen to the same notification. The first keeps what
    // the popup asked for, the second plays the answer, so requests and resulting state can be
    // checked independently.
    auto engine = NotificationCenter::shared().addObserver(
        Notifications::manualSwitchActiveStateChanged, [&](const Notification& n) {
            if (n.userInfo.get<bool>(QStringLiteral("isActive")) == true) {
                flags.manualSwitchModeEnabled = true;
                return;
            }
            // During the pending time the mode flag still reads on, as the dongle has not
            // answered. After half a second the pending flag falls, and the mode follows only if
            // the case lets the dongle confirm; otherwise it simply stays on.
            flags.manualSwitchDisablePending = true;
            // In the engine's order: the pending ends before the mode is cleared.
            MainQueue::after(0.5, [&] {
                flags.manualSwitchDisablePending = false;
                if (dongleConfirms)
                    flags.manualSwitchModeEnabled = false;
            });
        });
    // Turns the recorded posts into "on" and "off" in the order they came, so that a case can
    // state its expected requests as a plain list.
    const auto asked = [&] {
        QStringList out;
        for (const auto& post : requests.posts)
            out << (post.get<bool>(QStringLiteral("isActive")) == true ? QStringLiteral("on") : QStringLiteral("off"));
        return out;
    };
    struct Case {
        const char* name;
        int presses;
        bool confirms;
        QStringList requests;
        bool endsOn;
    };
    // Presses during the pending time are not sent but remembered as the state wanted in the end.
    // Two presses want on: "off" goes out, and "on" follows once the mode is off. Three want off
    // again, which the first request already brings, so one request is enough. If the dongle never
    // confirms, the mode is still on after two presses and nothing more need be asked.
    const Case cases[] = {
        {"one press", 1, true, {"off"}, false},
        {"two quick presses", 2, true, {"off", "on"}, true},
        {"three quick presses", 3, true, {"off"}, false},
        {"two, the dongle never confirming", 2, false, {"off"}, true},
    };
    for (const Case& c : cases) {
        // The flags are shared and the previous case ends in a state of its own, so each case sets
        // them before it builds the popup. The popup must start from on, because the first press
        // is meant to be a switch-off.
        flags.manualSwitchModeEnabled = true;
        flags.manualSwitchDisablePending = false;
        dongleConfirms = c.confirms;
        requests.posts.clear();
        int closes = 0;
        QWidget window;
        window.resize(500, 900);
        auto* popup = new ManualSwitchPopup([&] { ++closes; }, &window);
        (new QVBoxLayout(&window))->addWidget(popup);
        window.show();
        QApplication::setActiveWindow(&window);
        ToggleCard* toggle = popup->modeToggle();
        toggle->setFocus(Qt::TabFocusReason);
        for (int i = 0; i < c.presses; ++i) {
            // The key goes to whatever holds the focus, not to the toggle by name. If a press
            // moved the focus away, the next Space would land there, and on "Close" it would show
            // up in the closes counter.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
            advance(0.06);
            EXPECT_EQ(QApplication::focusWidget(), toggle) << c.name << ", press " << i + 1;
        }
        EXPECT_TRUE(popup->waitingShown()) << c.name;
        advance(1);
        EXPECT_EQ(asked(), c.requests) << c.name;
        EXPECT_EQ(flags.manualSwitchModeEnabled.get(), c.endsOn) << c.name;
        EXPECT_EQ(toggle->isOn(), c.endsOn) << c.name;
        EXPECT_EQ(QApplication::focusWidget(), toggle) << c.name;
        EXPECT_EQ(closes, 0) << c.name;
        // Nothing held over: the next press acts at once.
        requests.posts.clear();
        QTest::keyClick(toggle, Qt::Key_Space);
        ASSERT_EQ(asked().size(), 1) << c.name;
        EXPECT_EQ(asked()[0], c.endsOn ? QStringLiteral("off") : QStringLiteral("on")) << c.name;
        advance(1);
    }
    flags.manualSwitchModeEnabled = false;
    flags.manualSwitchDisablePending = false;
}

// While the manual switch popup shows, its output buttons are the only ones a reader finds: the
// card's, under the popup, would be a second "Output off" that takes no press there.
TEST_F(CardWidgetsTest, TheOutputButtonsHaveOneNameEachWhileThePopupShows)
{
    auto& flags = GlobalVoltaroState::shared();
    flags.manualSwitchModeEnabled = true;
    flags.manualSwitchPowerOn = true;
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* section = new ManualSwitchSection(&window);
    column->addWidget(section);
    window.show();
    // Counts visible widgets in the whole window by their accessible name, so the card's and the
    // popup's buttons are counted together. With both on screen, a result of 1 means that one of
    // the two sets is out of a reader's reach.
    const auto named = [&](const QString& name) {
        int count = 0;
        for (QWidget* w : window.findChildren<QWidget*>())
            if (w->isVisible() && QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name) == name)
                ++count;
        return count;
    };
    EXPECT_EQ(named(QStringLiteral("Output off")), 1) << "the card alone";
    EXPECT_TRUE(section->offButton()->isVisible());
    // Which of the two is in force is heard, not only seen in its fill.
    const auto heardOn = [](QWidget* button) {
        // Both bits are required: a button that looks pressed but is not announced as checkable
        // would give a reader no on or off state at all.
        const QAccessible::State state = QAccessible::queryAccessibleInterface(button)->state();
        return state.checkable && state.checked;
    };
    EXPECT_TRUE(heardOn(section->onButton()));
    EXPECT_FALSE(heardOn(section->offButton()));
    {
        auto* popup = new ManualSwitchPopup([] {}, &window);
        column->addWidget(popup);
        popup->show();
        // The card hides its buttons in answer to the popup being shown, so queued work is run
        // before counting. The same is needed after the popup is deleted, before the card's
        // buttons can be expected back.
        runPending();
        EXPECT_EQ(named(QStringLiteral("Output off")), 1);
        EXPECT_EQ(named(QStringLiteral("Output on")), 1);
        EXPECT_TRUE(popup->offButton()->isVisible()) << "the popup's are the ones";
        EXPECT_TRUE(heardOn(popup->onButton()));
        EXPECT_FALSE(heardOn(popup->offButton()));
        flags.manualSwitchPowerOn = false;
        runPending();
        EXPECT_TRUE(heardOn(popup->offButton()));
        EXPECT_FALSE(heardOn(popup->onButton()));
        delete popup;
    }
    runPending();
    EXPECT_TRUE(section->offButton()->isVisible()) << "back on the card once the popup goes";
    flags.manualSwitchModeEnabled = false;
    // The output state has three values: on, off and not known. Setting it to nullopt, and not to
    // false, is what leaves no reported output for the tests that follow.
    flags.manualSwitchPowerOn = std::nullopt;
}

// Where the output is switched off, the popup says that the off ends with Voltaro: a line under
// the output buttons, seen and heard after them and before "Close", and only while they show.
TEST_F(CardWidgetsTest, ThePopupSaysUnderTheOutputButtonsThatOutputOffEndsWithVoltaro)
{
    const QString line = QStringLiteral("Output off holds only while Voltaro runs.");
    auto& flags = GlobalVoltaroState::shared();
    flags.manualSwitchPowerOn = false;
    QWidget window;
    auto* popup = new ManualSwitchPopup([] {}, &window);
    (new QVBoxLayout(&window))->addWidget(popup);
    window.resize(430, 900);
    window.show();
    runPending();
    // findChildren also returns hidden labels, so the line can be found while the mode is off and
    // then checked for not being visible. The search is by exact text.
    const auto said = [&] {
        QLabel* found = nullptr;
        for (QLabel* label : popup->findChildren<QLabel*>())
            if (label->text() == line)
                found = label;
        return found;
    };
    ASSERT_TRUE(said());
    EXPECT_FALSE(said()->isVisible()) << "no output buttons while the mode is off";

    flags.manualSwitchModeEnabled = true;
    runPending();
    // Showing the buttons and the line only invalidates the layout. The events are processed so
    // that the widgets get their new places before their positions are compared.
    QApplication::processEvents();
    QLabel* note = said();
    ASSERT_TRUE(note->isVisible());
    const auto top = [&](QWidget* w) { return w->mapTo(&window, QPoint()).y(); };
    // Top plus height minus one is the last pixel row of the button. For a button at 100 with a
    // height of 30 that is 129, so the line has to begin at 130 or lower.
    EXPECT_GT(top(note), top(popup->offButton()) + popup->offButton()->height() - 1) << "under the buttons";
    // What a reader hears, in order: the line comes after both buttons and before "Close".
    QStringList heard;
    // Collects names depth first, each parent before its children, which is the order a reader
    // walks the tree. An invisible node is skipped with everything under it. It is a std::function
    // because the lambda has to call itself.
    std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
        for (int i = 0; i < node->childCount(); ++i)
            if (QAccessibleInterface* child = node->child(i); child && !child->state().invisible) {
                heard << child->text(QAccessible::Name);
                walk(child);
            }
    };
    walk(QAccessible::queryAccessibleInterface(popup));
    // indexOf gives -1 for a name that was not heard. That is why "Output on" is first asserted to
    // be present: after that, a line with a greater index must have been heard too, and a missing
    // "Close" fails the last comparison.
    const auto at = [&](const QString& name) { return heard.indexOf(name); };
    ASSERT_GE(at(QStringLiteral("Output on")), 0) << heard.join(", ").toStdString();
    EXPECT_GT(at(line), at(QStringLiteral("Output off"))) << heard.join(", ").toStdString();
    EXPECT_GT(at(line), at(QStringLiteral("Output on"))) << heard.join(", ").toStdString();
    EXPECT_LT(at(line), at(QStringLiteral("Close"))) << heard.join(", ").toStdString();
    flags.manualSwitchModeEnabled = false;
    flags.manualSwitchPowerOn = std::nullopt;
}

// Pressed by keys, a control of the charge drop card that stops being usable keeps the focus in
// the card: "Reset to 3%", which goes once the drop is back at 3%, leaves it waiting in its place
// (its card has only the step buttons, which a second Space would press: not 2%, and not the
// Manual Switch card beside it), and the increase at the end of its range keeps it where it is,
// its ring drawn, a further Space doing nothing, until it can step again.
TEST_F(CardWidgetsTest, AChargeDropControlThatGoesByKeysKeepsTheFocusInItsCard)
{
    SettingsStore::shared().modify(0, [](SettingsStruct& r) {
        r.chargeLimit = 80;
        r.allowedChargeDrop = 5;
    });
    QWidget window;
    auto* columns = new QHBoxLayout(&window);
    auto* section = new AllowedChargeDropSection(&window);
    columns->addWidget(section);
    // This second card gives the focus somewhere wrong to go: when the reset hides, Qt's own
    // choice of the next widget could leave the charge drop card.
    auto* beside = new ManualSwitchSection(&window);
    columns->addWidget(beside);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    section->refresh();
    QAbstractButton* reset = section->resetButton();
    ASSERT_TRUE(reset->isVisible());
    reset->setFocus(Qt::TabFocusReason);
    QTest::keyClick(reset, Qt::Key_Space);
    ASSERT_EQ(section->valueText(), QStringLiteral("3%"));
    ASSERT_FALSE(reset->isVisible());
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    // The focus sits on a placeholder, and waitingFor() tells which control it stands in for.
    // Being inside the section is checked as well, since the placeholder could otherwise wait
    // anywhere in the window.
    EXPECT_EQ(DisabledFocus::waitingFor(focus), reset)
        << "the focus went to " << focus->metaObject()->className() << " " << focus->accessibleName().toStdString();
    EXPECT_TRUE(section->isAncestorOf(focus));
    QTest::keyClick(focus, Qt::Key_Space);
    EXPECT_EQ(section->valueText(), QStringLiteral("3%")) << "a second Space";
    EXPECT_EQ(record().allowedChargeDrop, 3);

    // 49 is one step below the end, so a single Space both takes the last step and disables the
    // button that has the focus. Here the button stays visible, unlike the reset, so the focus is
    // held in its place.
    SettingsStore::shared().modify(0, [](SettingsStruct& r) { r.allowedChargeDrop = 49; });
    section->refresh();
    section->plusButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(section->plusButton(), Qt::Key_Space);
    ASSERT_EQ(section->valueText(), QStringLiteral("50%"));
    ASSERT_FALSE(section->plusButton()->isEnabled());
    EXPECT_TRUE(DisabledFocus::holdsFocus(section->plusButton())) << "the focus left the increase at its end";
    EXPECT_TRUE(section->isAncestorOf(QApplication::focusWidget()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_EQ(section->valueText(), QStringLiteral("50%"));
    EXPECT_EQ(record().allowedChargeDrop, 50);
    // Tab and Shift+Tab go on from its place.
    FocusNavigation::install();
    // Brings back the waiting state without touching the saved drop: the increase is enabled,
    // focused and disabled again under the focus. An assertion that fails in here leaves only the
    // lambda, not the test.
    const auto waitOnPlus = [&] {
        section->plusButton()->setEnabled(true);
        section->plusButton()->setFocus(Qt::TabFocusReason);
        section->plusButton()->setEnabled(false);
        ASSERT_TRUE(DisabledFocus::holdsFocus(section->plusButton()));
    };
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), section->resetButton());
    waitOnPlus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), section->minusButton());
    waitOnPlus();
    // Back at 49 the increase can step again, and refresh() enables it. The focus that was waiting
    // must return to the button itself without any key being pressed.
    SettingsStore::shared().modify(0, [](SettingsStruct& r) { r.allowedChargeDrop = 49; });
    section->refresh();
    EXPECT_EQ(QApplication::focusWidget(), section->plusButton()) << "back on the increase once it can step";
}

// "Reset to 3%" pressed goes from sight, and its focus waits on its card: the ring is drawn there,
// inside the card as it now stands, and Tab goes on to the next card in the order seen ("Did You
// Know?"), not round to the first control of the window (a tab button).
TEST_F(CardWidgetsTest, WhereTheFocusOfAResetThatWentWaitsARingIsSeenAndTabGoesOnFromThere)
{
    SettingsStore::shared().modify(0, [](SettingsStruct& r) {
        r.chargeLimit = 80;
        r.allowedChargeDrop = 5;
    });
    FocusNavigation::install();
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    // One control stands before the card and one after it. If the place of the hidden reset were
    // lost, Tab would start again at the top of the window and reach "Scan"; going on from the
    // card reaches "Did You Know?".
    auto* tab = new QPushButton(QStringLiteral("Scan"), &window);
    auto* section = new AllowedChargeDropSection(&window);
    auto* next = new QPushButton(QStringLiteral("Did You Know?"), &window);
    column->addWidget(tab);
    column->addWidget(section);
    column->addWidget(next);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    section->refresh();
    QAbstractButton* reset = section->resetButton();
    ASSERT_TRUE(reset->isVisible());
    reset->setFocus(Qt::TabFocusReason);
    QTest::keyClick(reset, Qt::Key_Space);
    ASSERT_FALSE(reset->isVisible());
    for (int turn = 0; turn < 5; ++turn)
        QApplication::processEvents(); // the card's layout closes the reset's room
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    ASSERT_EQ(DisabledFocus::waitingFor(focus), reset);
    EXPECT_TRUE(focus->isVisible());
    EXPECT_TRUE(section->rect().contains(QRect(focus->mapTo(section, QPoint(0, 0)), focus->size())))
        << "the focus waits outside its card";
    // The card is pictured while the focus still waits in it, and again after Tab has left.
    // Nothing else is done to the card in between, so a difference between the pictures is taken
    // as the ring. The first picture has to be taken before the Tab.
    const QImage waiting = section->grab().toImage();
    QTest::keyClick(focus, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), next);
    EXPECT_NE(section->grab().toImage(), waiting) << "no ring where the focus waited";
}

// A reader's action (its toggle or its press) on a checkable control of the cards does what a
// click does, and each is heard checked as the switch or the model stands: "Output off" is not
// heard checked while the output is still on, and the two are never heard checked together.
TEST_F(CardWidgetsTest, AReadersActionOnAnOutputButtonOrARingtoneIsAClickAndTheStateHeardIsTheModels)
{
    auto& flags = GlobalVoltaroState::shared();
    flags.manualSwitchModeEnabled = true;
    flags.manualSwitchPowerOn = true;
    NotificationRecorder power(Notifications::manualSwitchPowerStateChanged);
    // The checked state is a bit field in QAccessible::State, so it is turned into a plain bool
    // that can be returned and compared.
    const auto heard = [](QWidget* w) { return bool(QAccessible::queryAccessibleInterface(w)->state().checked); };
    const auto act = [](QWidget* w, const QString& action) {
        QAccessible::queryAccessibleInterface(w)->actionInterface()->doAction(action);
    };
    const QString actions[] = {QAccessibleActionInterface::toggleAction(), QAccessibleActionInterface::pressAction()};
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* section = new ManualSwitchSection(&window);
    column->addWidget(section);
    window.show();
    struct Output {
        const char* where;
        std::function<std::pair<QAbstractButton*, QAbstractButton*>()> offOn;
    };
    // Stays null until the second entry of the table is run. The popup is built only then, because
    // while it shows, the card's own output buttons are out of reach and the card's turn would
    // fail.
    ManualSwitchPopup* popup = nullptr;
    const Output outputs[] = {
        {"the card",
            [&] {
                return std::pair<QAbstractButton*, QAbstractButton*> {section->offButton(), section->onButton()};
            }},
        {"the popup",
            [&] {
                popup = new ManualSwitchPopup([] {}, &window);
                column->addWidget(popup);
                popup->show();
                runPending();
                return std::pair<QAbstractButton*, QAbstractButton*> {popup->offButton(), popup->onButton()};
            }},
    };
    for (const Output& o : outputs) {
        const auto [off, on] = o.offOn();
        for (const QString& action : actions) {
            SCOPED_TRACE(std::string(o.where) + ", " + action.toStdString());
            // Each turn starts and ends with the output on, so both actions meet the same state.
            // The action on "Output off" posts one request with powerOn false but does not change
            // what is heard; only the flag set below does that. The way back to on is checked in
            // the same manner.
            power.posts.clear();
            act(off, action);
            ASSERT_EQ(power.posts.size(), 1u) << "the switch was not asked";
            EXPECT_EQ(power.posts[0].get<bool>(QStringLiteral("powerOn")), false);
            EXPECT_FALSE(heard(off)) << "heard off while the output is on";
            EXPECT_TRUE(heard(on));
            flags.manualSwitchPowerOn = false; // the dongle confirms
            runPending();
            EXPECT_TRUE(heard(off));
            EXPECT_FALSE(heard(on));
            act(on, action);
            ASSERT_EQ(power.posts.size(), 2u);
            EXPECT_EQ(power.posts[1].get<bool>(QStringLiteral("powerOn")), true);
            EXPECT_TRUE(heard(off));
            EXPECT_FALSE(heard(on));
            flags.manualSwitchPowerOn = true;
            runPending();
        }
    }
    delete popup;

    SoundAlarmSettingsPopup alarm([] {});
    alarm.show();
    const std::vector<QAbstractButton*>& rows = alarm.ringtoneRows();
    ASSERT_GE(rows.size(), 3u);
    // Row 1 gets the toggle action and row 2 the press, as i - 1 picks the action. After each, the
    // model must hold the ringtone of the same index, and exactly one row may be heard as checked,
    // so choosing row 2 has to clear row 1.
    for (std::size_t i : {std::size_t(1), std::size_t(2)}) {
        act(rows[i], actions[i - 1]);
        EXPECT_EQ(alarm.model().selectedRingtone.get(), SoundAlarmPopupModel::availableRingtones()[i].first);
        for (std::size_t j = 0; j < rows.size(); ++j)
            EXPECT_EQ(heard(rows[j]), j == i) << "ringtone " << j;
    }
    // The sound manager is shared and outlives the popup, so the alarm is stopped here to keep any
    // sound from running on into the next tests.
    SoundNotificationManager::shared().stopAlarm();
    flags.manualSwitchModeEnabled = false;
    flags.manualSwitchPowerOn = std::nullopt;
}

namespace {

// Counts the paints of a widget and everything inside it.
class PaintCounter : public QObject {
public:
    // The filter goes on the widgets that exist at this moment; children added later are not
    // counted. It therefore has to be created after the card is fully built.
    explicit PaintCounter(QWidget* root)
    {
        root->installEventFilter(this);
        for (QWidget* child : root->findChildren<QWidget*>())
            child->installEventFilter(this);
    }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        // False lets the event continue to its widget, so counting does not change what is
        // painted.
        return false;
    }
};

} // namespace

TEST_F(CardWidgetsTest, ARefreshThatChangesNothingPaintsNothing)
{
    AllowedChargeDropSection section;
    section.show();
    // The first exposure paints the card by itself. It is waited for and its events are processed
    // before the counter is attached, otherwise those paints would be counted against the
    // refreshes.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&section));
    QCoreApplication::processEvents();
    PaintCounter counter(&section);
    for (int i = 0; i < 3; ++i) {
        section.refresh(); // as the screen's once-a-second refresh does
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(counter.paints, 0);
    // A change still shows.
    SettingsStore::shared().modify(0, [](SettingsStruct& r) { r.chargeLimit = 2; });
    // A limit of 2 changes the shown drop from 3% to 1%, so this refresh has to paint. It also
    // proves that the counter works, since a count of 0 alone could come from a filter that sees
    // nothing.
    section.refresh();
    QCoreApplication::processEvents();
    EXPECT_GT(counter.paints, 0);
}

TEST_F(CardWidgetsTest, ConfirmationDisableClosesThenAsksOnce)
{
    NotificationRecorder active(Notifications::manualSwitchActiveStateChanged);
    int closes = 0;
    std::unique_ptr<QWidget> popup(ControlParts::createPopup(
        QStringLiteral("showManualSwitchDisableConfirmation"), state, [&] { ++closes; }, nullptr));
    auto* confirmation = popup->findChild<ManualSwitchDisableConfirmation*>(); // on its card
    ASSERT_TRUE(confirmation);
    // The close callback only counts, so the popup stays alive and both buttons can be tried on
    // the same one. A whole second passes after Cancel, so that a delayed request would still be
    // caught.
    confirmation->cancelButton()->click();
    advance(1);
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(active.posts.empty());
    // The count of closes runs on from Cancel, so 2 means one more close. The request is looked
    // for after a short advance, as it need not be posted within the click itself.
    confirmation->disableButton()->click();
    advance(0.1);
    EXPECT_EQ(closes, 2);
    ASSERT_EQ(active.posts.size(), 1u);
    EXPECT_EQ(active.posts[0].get<bool>(QStringLiteral("isActive")), false);
}

TEST_F(CardWidgetsTest, ResumeCardShowsItsHintAndAsksToResume)
{
    SchedulerResumeSection card;
    int resumes = 0;
    // The comparison adds 1 for "onResume" and 0 for any other action. The card does not block
    // itself after the first click, so two clicks are two requests.
    card.act = [&](const QString& a) { resumes += a == QLatin1String("onResume"); };
    EXPECT_EQ(card.hintText(), QStringLiteral("Manually stopped • Ready to resume"));
    card.setInputs({{QStringLiteral("schedulerResumeHint"), QStringLiteral("Resume charging to 80% in 5m")}});
    EXPECT_EQ(card.hintText(), QStringLiteral("Resume charging to 80% in 5m"));
    card.resumeButton()->click();
    card.resumeButton()->click();
    EXPECT_EQ(resumes, 2);
}

TEST_F(CardWidgetsTest, StatusCardTapAsksTheScreen)
{
    ChargingStatusView card;
    QStringList acts;
    card.act = [&](const QString& a) { acts << a; };
    card.setInputs({{QStringLiteral("text"), QStringLiteral("Hello")}});
    EXPECT_EQ(card.titleText(), QStringLiteral("Waiting for Plug In")); // the host reports no charging
    // The battery state is changed outside the card, which takes it in on refresh(). The title
    // then turns from the waiting text to "Status"; the "Hello" given as text is not what the
    // title shows.
    power->state = DeviceBatteryState::full;
    card.refresh();
    EXPECT_EQ(card.titleText(), QStringLiteral("Status"));
    card.show();
    QTest::keyClick(&card, Qt::Key_Space);
    // A single Space gives two actions, and their order is part of the check: the charge history
    // is asked for first, then the general tap.
    EXPECT_EQ(acts, (QStringList {"onShowChargeHistory", "onTap"}));
}

} // namespace
} // namespace voltaro::test

namespace voltaro::test {
namespace {

TEST_F(CardWidgetsTest, HardwareHeaderTitleColoursLookAtTheLimiterFirst)
{
    using Colors = std::pair<QString, QString>;
    EXPECT_EQ(CompactStatusHeaderCard::titleColors(true, false), (Colors {"green", "mint"}));
    // With both arguments true the first one wins. The second decides only when the first is
    // false, choosing between orange with yellow and gray.
    EXPECT_EQ(CompactStatusHeaderCard::titleColors(true, true), (Colors {"green", "mint"}));
    EXPECT_EQ(CompactStatusHeaderCard::titleColors(false, true), (Colors {"orange", "yellow"}));
    EXPECT_EQ(CompactStatusHeaderCard::titleColors(false, false), (Colors {"gray", "gray"}));
}

TEST_F(CardWidgetsTest, PassthroughModeCardEditsItsBindingUnlessDisabled)
{
    DataPassthroughMode mode = DataPassthroughMode::off;
    // The card reads and writes the mode through these two functions, so the test sees each choice
    // in the local variable and can also change it from outside. After such a change the card is
    // brought up to date by refresh().
    Binding<DataPassthroughMode> binding {[&] { return mode; }, [&](const DataPassthroughMode& m) { mode = m; }};
    DataPassthroughModeCard card(binding, false);
    EXPECT_EQ(card.tint(), cardColor(QStringLiteral("gray")));
    card.choose(DataPassthroughMode::alwaysOn);
    EXPECT_EQ(mode, DataPassthroughMode::alwaysOn);
    EXPECT_EQ(card.descriptionText(), DataPassthroughModeCard::description(DataPassthroughMode::alwaysOn));
    EXPECT_EQ(card.tint(), cardColor(QStringLiteral("blue")));
    mode = DataPassthroughMode::automatic; // changed outside
    card.refresh();
    EXPECT_EQ(card.descriptionText(), DataPassthroughModeCard::description(DataPassthroughMode::automatic));

    // By keys: the arrows read the segments, Space chooses.
    card.show();
    card.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&card));
    card.segment(DataPassthroughMode::automatic)->setFocus(Qt::TabFocusReason);
    // Two arrow presses move only the focus, and the mode must stay automatic. The test then asks
    // which segment was reached and does not assume an order or what happens at the end of the
    // row; that is also why the mode after Space is only expected to differ.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    EXPECT_EQ(mode, DataPassthroughMode::automatic);
    EXPECT_TRUE(card.segment(DataPassthroughMode::automatic)->isChecked());
    QAbstractButton* focused = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
    ASSERT_TRUE(focused && focused != card.segment(DataPassthroughMode::automatic));
    QTest::keyClick(focused, Qt::Key_Space);
    EXPECT_NE(mode, DataPassthroughMode::automatic);
    EXPECT_TRUE(focused->isChecked());
    const DataPassthroughMode chosen = mode;

    // This card shares the binding with the first one, so a choice that got through would show in
    // mode. Its segments must also not be announced as focusable, or a reader would offer stops
    // that do nothing.
    DataPassthroughModeCard disabled(binding, true);
    disabled.choose(DataPassthroughMode::off);
    EXPECT_EQ(mode, chosen);
    for (const DataPassthroughMode m : DataPassthrough::allCases)
        EXPECT_FALSE(QAccessible::queryAccessibleInterface(disabled.segment(m))->state().focusable)
            << "a segment of the unavailable card is heard as focusable";
}

TEST_F(CardWidgetsTest, SmartModePopupClosesWithGotItOrEscape)
{
    int closes = 0;
    // The callback only counts and does not close the popup, so it is still there to receive
    // Escape after Return has been pressed on the button. Each way must call it once.
    SmartModeInfoPopup popup([&] { ++closes; });
    popup.show();
    QTest::keyClick(popup.gotItButton(), Qt::Key_Return);
    QTest::keyClick(&popup, Qt::Key_Escape);
    EXPECT_EQ(closes, 2);
}

} // namespace
} // namespace voltaro::test

namespace voltaro::test {
namespace {

TEST_F(CardWidgetsTest, PowerCardWithoutASampleIsNotGreen)
{
    CompactStatusCardsSection section;
    // Charging alone is not enough for green: "-- W" stands for no reading, and the card stays
    // gray even with isCharging true. With "12.00 W" and the same flag it turns green, so the
    // difference comes from the reading.
    section.setInputs({{QStringLiteral("statDisplay"), QStringLiteral("-- W")}, {QStringLiteral("isCharging"), true}});
    ASSERT_EQ(section.cards().size(), 2);
    EXPECT_EQ(section.cards()[0]->tint(), cardColor(QStringLiteral("gray")));
    section.setInputs(
        {{QStringLiteral("statDisplay"), QStringLiteral("12.00 W")}, {QStringLiteral("isCharging"), true}});
    EXPECT_EQ(section.cards()[0]->tint(), cardColor(QStringLiteral("green")));
}

} // namespace
} // namespace voltaro::test
