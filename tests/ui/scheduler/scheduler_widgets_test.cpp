// Offscreen smoke tests of the scheduler widgets: the wheels' clicks and keys, the editor's level
// rule and keyboard, the screen's empty week.
#include "common/settings_store.h"
#include "platform/storage/secret_store.h"
#include "support/virtual_time.h"
#include "ui/kit/theme.h"
#include "ui/kit/toggle_card.h"
#include "ui/scheduler/schedule_editor_view.h"
#include "ui/scheduler/scheduler_view.h"
#include "ui/scheduler/time_picker_wheel.h"
#include "ui/shell/presentation_host.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTextDocument>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <map>

using namespace voltaro;

namespace {

class SchedulerWidgetsTest : public test::VirtualTimeTest {
protected:
    // The initializer runs for its effect: the comma expression registers the store and then
    // yields true. It runs after the base fixture has set up context_ and before the test body
    // touches any settings.
    bool secrets_ = (context_.context().set<SecretStore>(std::make_shared<InMemorySecretStore>()), true);
};

TEST_F(SchedulerWidgetsTest, TheWheelsMoveByClickAndByKeyAndFoldAway)
{
    // The values live in the test. The wheels read them through the getters and change them
    // through the setters, so checking the variables checks what a host would receive.
    int hour = 7;
    int minute = 5;
    bool open = false;
    CustomTimePickerWheel wheels([&] { return hour; }, [&](int h) { hour = h; }, [&] { return minute; },
        [&](int m) { minute = m; }, [&] { return open; }, [&](bool e) { open = e; });
    wheels.show();
    // Only the beginning is compared, because the row's text goes on after the time.
    EXPECT_TRUE(wheels.compactRow()->text().startsWith("07:05"));
    QTest::mouseClick(wheels.compactRow(), Qt::LeftButton);
    EXPECT_TRUE(open);
    QTest::keyClick(wheels.hourColumn(), Qt::Key_Down);
    EXPECT_EQ(hour, 8);
    QTest::keyClick(wheels.minuteColumn(), Qt::Key_Up);
    EXPECT_EQ(minute, 4);
    // Changed behind the widget's back. The next key has to start from the getter's value, so Up
    // meets the top of the column and does not wrap to 23.
    hour = 0;
    QTest::keyClick(wheels.hourColumn(), Qt::Key_Up);
    EXPECT_EQ(hour, 0) << "the column ends at 00";
    // One spacer row comes first, so hour h is in row h + 1 and 23 is in row 24.
    auto* row23 = wheels.hourColumn()->item(24); // after the leading spacer
    // The signal is emitted directly, so the test does not depend on the row being scrolled into
    // view.
    emit wheels.hourColumn()->itemClicked(row23);
    EXPECT_EQ(hour, 23);
    QTest::mouseClick(wheels.setTimeButton(), Qt::LeftButton);
    EXPECT_FALSE(open);
    // 23 comes from the clicked row and 04 from the earlier key press: the compact row shows both
    // wheels' latest values.
    EXPECT_TRUE(wheels.compactRow()->text().startsWith("23:04"));
}

TEST_F(SchedulerWidgetsTest, EqualLevelsDisableSaveAndReturnDoesNothing)
{
    int saves = 0;
    ScheduleEditorModel::Inputs inputs;
    inputs.dayIndex = 1;
    inputs.onSave = [&](const ScheduleItem&, bool) { ++saves; };
    int closes = 0;
    ScheduleEditorView editor(inputs, [&] { ++closes; });
    editor.show();
    EXPECT_EQ(editor.deleteButton(), nullptr) << "a new entry offers no delete";
    // 90 is the default top-up level of a new entry, so this makes the two levels equal.
    editor.baseSlider()->setValue(90);
    EXPECT_FALSE(editor.saveButton()->isEnabled());
    EXPECT_TRUE(editor.warning()->isVisible());
    // Return reaches the save by the keyboard, so the rule must hold there too and not only
    // through the disabled button.
    QTest::keyClick(&editor, Qt::Key_Return);
    EXPECT_EQ(saves, 0);
    editor.baseSlider()->setValue(40);
    QTest::keyClick(&editor, Qt::Key_Return);
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(closes, 1);
    // The close callback only counts and leaves the widget alive, so the same editor can still
    // take Escape. It closes without another save.
    QTest::keyClick(&editor, Qt::Key_Escape);
    EXPECT_EQ(closes, 2);
    EXPECT_EQ(saves, 1);
}

// The editor, opened from the tab as a user opens it, starts on the target time; no scroll area
// is a stop. Return on the time opens the wheels, Return on the open wheels sets the time (as
// "Set Time" does) and neither saves; the time button says the time it shows.
TEST_F(SchedulerWidgetsTest, TheEditorStartsOnTheTimeAndReturnOnTheWheelsSetsIt)
{
    SettingsStore::shared().setSettings({SettingsStruct {}});
    auto model = SchedulerModel::create([] { return 0; });
    auto* view = new SchedulerView(model);
    PresentationHost host(view);
    host.resize(800, 900);
    host.show();
    // Keyboard focus belongs to the active window, and offscreen no window system can be relied on
    // to activate this one.
    QApplication::setActiveWindow(&host);
    runPending();
    model->requestAdd(1);
    // The view presents the editor in response to the model's change, so pending events have to
    // run before the dialog can be found.
    runPending();
    QDialog* sheet = nullptr;
    // The sheet is a window of its own, not a child to be looked up by name, so it is searched for
    // among the visible top-level widgets.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible())
            sheet = d;
    ASSERT_NE(sheet, nullptr);
    QApplication::setActiveWindow(sheet);
    auto* editor = sheet->findChild<ScheduleEditorView*>();
    ASSERT_NE(editor, nullptr);
    for (auto* area : editor->findChildren<QAbstractScrollArea*>())
        if (!qobject_cast<QListWidget*>(area)) { // the wheels are lists that take the arrows
            EXPECT_EQ(area->focusPolicy(), Qt::NoFocus) << area->accessibleName().toStdString();
        }
    QPushButton* time = editor->wheels()->compactRow();
    EXPECT_EQ(sheet->focusWidget(), time) << "the editor's first focus";
    // The first five characters of the text are the time as HH:MM, so the spoken name must follow
    // what is shown. The same comparison is made again after the time has changed.
    EXPECT_EQ(time->accessibleName(), QStringLiteral("Target time, %1").arg(time->text().left(5)));

    QTest::keyClick(time, Qt::Key_Return);
    EXPECT_TRUE(editor->wheels()->hourColumn()->isVisible()) << "Return on the time opens no wheels";
    QWidget* hours = editor->wheels()->hourColumn();
    hours->setFocus();
    // A new entry starts at the clock's time, so the hour is remembered instead of assumed.
    const int hour = editor->model().selectedHour;
    QTest::keyClick(hours, Qt::Key_Down);
    QTest::keyClick(hours, Qt::Key_Return);
    EXPECT_TRUE(sheet->isVisible()) << "Return on the open wheels closed the editor";
    EXPECT_TRUE(model->weekSchedules[1].empty()) << "Return on the open wheels saved the schedule";
    EXPECT_FALSE(hours->isVisible()) << "Return on the open wheels left them open";
    // The column ends at 23, so an editor that opened at 23 stays there after Down; min covers
    // that case.
    EXPECT_EQ(editor->model().selectedHour, std::min(hour + 1, 23));
    // Folding the wheels away hides the list that had the focus, so the focus must go back to the
    // time button and not get lost.
    EXPECT_EQ(sheet->focusWidget(), time);
    EXPECT_EQ(time->accessibleName(), QStringLiteral("Target time, %1").arg(time->text().left(5)));

    // Return elsewhere is the editor's Save.
    editor->baseSlider()->setFocus();
    QTest::keyClick(editor->baseSlider(), Qt::Key_Return);
    runPending();
    // The entry has gone from the sheet through the tab into the model, so the view's own
    // connection between editor and model is covered as well.
    ASSERT_EQ(model->weekSchedules[1].size(), 1u);
}

TEST_F(SchedulerWidgetsTest, EachLevelSliderIsFilledInItsLevelsColour)
{
    for (const char* scheme : {"light", "dark"}) {
        // The theme preference is shared by the whole process. The last line of the test resets
        // it, so later tests do not inherit a forced scheme.
        Theme::shared().setPreference(QString::fromLatin1(scheme));
        ScheduleEditorModel::Inputs inputs;
        inputs.dayIndex = 1;
        // Built anew after the preference is set, so each pass checks the colours of one scheme
        // from the start.
        ScheduleEditorView editor(inputs, [] {});
        editor.show();
        const Palette& pal = Palette::current();
        // Highlight is the palette role compared with the level's colour: green for the base and
        // blue for the top-up.
        EXPECT_EQ(editor.baseSlider()->palette().color(QPalette::Highlight), pal.green) << scheme;
        EXPECT_EQ(editor.topupSlider()->palette().color(QPalette::Highlight), pal.blue) << scheme;
    }
    Theme::shared().setPreference(std::nullopt);
}

// The delete alerts stress "ALL" in bold and show nothing else as markup.
TEST_F(SchedulerWidgetsTest, TheDeleteAlertsSetAllInBold)
{
    SettingsStore::shared().setSettings({SettingsStruct {}});
    auto model = SchedulerModel::create([] { return 0; });
    auto* view = new SchedulerView(model);
    PresentationHost host(view);
    host.resize(800, 900);
    host.show();
    runPending();
    // Both alerts go through the same checks, first the one for the whole week and then the one
    // for Tuesday.
    for (bool all : {true, false}) {
        model->selectedDayForDeletion = 2;
        (all ? model->showingClearAllAlert : model->showingClearDayAlert) = true;
        // The flags are plain fields, so setting one tells nobody. This announces the change, and
        // the view then shows the alert.
        model->changed();
        runPending();
        QMessageBox* box = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible())
                box = b;
        ASSERT_NE(box, nullptr);
        // Qt gives the label with a message box's informative text this object name; QMessageBox
        // has no accessor for the label itself.
        auto* info = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->textFormat(), Qt::RichText);
        EXPECT_TRUE(info->text().contains(QStringLiteral("delete <b>ALL</b> scheduled"))) << info->text().toStdString();
        // Rendering the HTML gives the text as the user reads it. Markup that had been escaped by
        // mistake would turn up here as visible tags.
        QTextDocument shown;
        shown.setHtml(info->text());
        EXPECT_TRUE(shown.toPlainText().contains(QStringLiteral("delete ALL scheduled charging times")));
        EXPECT_TRUE(shown.toPlainText().endsWith(QStringLiteral("This action cannot be undone.")));
        // Cancelling ends this pass: the box must be gone before the next one looks for a visible
        // message box, and the model's flag must be cleared with it.
        for (QAbstractButton* button : box->buttons())
            if (button->text() == QLatin1String("Cancel"))
                button->click();
        runPending();
        EXPECT_FALSE(model->showingClearAllAlert || model->showingClearDayAlert);
    }
}

TEST_F(SchedulerWidgetsTest, TheScreenLoadsOnAppearingAndHoldsTheSwitchForAMoment)
{
    SettingsStore::shared().setSettings({SettingsStruct {}});
    auto model = SchedulerModel::create([] { return 0; });
    SchedulerView view(model);
    view.resize(800, 900);
    // Showing the view is what triggers the load; the test does not call onAppear itself.
    view.show();
    runPending();
    EXPECT_FALSE(model->isLoading);
    ASSERT_NE(view.enableCard(), nullptr);
    // Loading has already finished here, but the switch stays disabled until 0.3 s have passed,
    // matching the window in which the model ignores it.
    EXPECT_TRUE(view.enableCard()->isDisabled());
    advance(0.3);
    EXPECT_FALSE(view.enableCard()->isDisabled());
    EXPECT_FALSE(view.usesGridLayout());
    EXPECT_FALSE(view.messageLabel()->isVisible());
}

TEST_F(SchedulerWidgetsTest, GridDayTitlesLineUpWithAndWithoutTheDeleteButton)
{
    SettingsStruct record;
    ScheduleTimeStruct entry;
    entry.hour = 7;
    entry.active = true;
    record.weekScheduleArray[1] = {entry}; // Monday has a delete button, the other days none
    SettingsStore::shared().setSettings({record});
    auto model = SchedulerModel::create([] { return 0; });
    SchedulerView view(model);
    // A regular width with a compact height selects the grid. It is set before the view is shown,
    // so the first layout is already the right one.
    view.setSizeClasses({SizeClass::regular, SizeClass::compact});
    view.resize(1200, 450);
    view.show();
    // Time for the load and the layout to settle, so that the positions measured below are final.
    advance(1);
    ASSERT_TRUE(view.usesGridLayout());
    std::map<QString, QRect> titles; // each day's title within its column
    for (QLabel* label : view.findChildren<QLabel*>())
        for (const QString& day : weekdays)
            if (label->isVisibleTo(&view) && label->text().endsWith(QStringLiteral("  ") + day))
                titles[day] = QRect(label->mapTo(label->parentWidget(), QPoint(0, 0)), label->size());
    ASSERT_EQ(titles.size(), 7u);
    // Each frame is compared with Monday's corner and its own size, so only the position has to
    // agree; the widths differ with the day names.
    for (const auto& [day, frame] : titles)
        EXPECT_EQ(frame, QRect(titles["Monday"].topLeft(), frame.size())) << day.toStdString();
    // The delete button must not make Monday's title taller than one without a button.
    EXPECT_EQ(titles["Sunday"].height(), titles["Monday"].height());
}

TEST_F(SchedulerWidgetsTest, ChangesUpdateTheTabInPlaceAndTheFocusStays)
{
    SettingsStore::shared().setSettings({SettingsStruct {}});
    auto model = SchedulerModel::create([] { return 0; });
    SchedulerView view(model);
    view.resize(800, 900);
    view.show();
    runPending();
    advance(0.3);
    // Finds a widget by its accessible name. Hidden ones are skipped, so a row that is no longer
    // shown counts as gone.
    const auto named = [&](const QString& name) -> QWidget* {
        for (auto* w : view.findChildren<QWidget*>())
            if (w->accessibleName() == name && w->isVisibleTo(&view))
                return w;
        return nullptr;
    };
    // These pointers are compared again after each change: the same address means the widget was
    // updated in place and not rebuilt.
    QWidget* add = named("Add Schedule on Monday");
    QWidget* enable = view.enableCard();
    ASSERT_TRUE(add);
    // The focus is what a rebuild would lose, so it is placed here before the first change.
    add->setFocus();

    // An entry added: the button that asked for it stays, with the focus; the new row comes
    // before it in the Tab order.
    model->requestAdd(1);
    model->applyEdit(ScheduleItem::make(7, 0, 40, 80, false, false), false, *model->editingInfo);
    runPending();
    EXPECT_EQ(named("Add Schedule on Monday"), add);
    EXPECT_EQ(view.focusWidget(), add);
    QWidget* row = named("Monday 07:00");
    ASSERT_TRUE(row);
    // Going backwards from the add button must land on the new row, which checks the Tab order
    // itself and not just the position on the screen.
    QTest::keyClick(add, Qt::Key_Backtab);
    EXPECT_EQ(view.focusWidget(), row);

    // The entry edited: the same row shows it, still with the focus.
    model->requestEdit(1, 0);
    model->applyEdit(ScheduleItem::make(8, 30, 40, 80, false, false), false, *model->editingInfo);
    runPending();
    // The name follows the new time while the pointer stays the same, so the row was reused even
    // though its entry moved from 07:00 to 08:30.
    EXPECT_EQ(named("Monday 08:30"), row);
    EXPECT_EQ(view.focusWidget(), row);
    EXPECT_EQ(view.enableCard(), enable);

    // The entry deleted: its day's "Add Schedule" takes the focus.
    model->requestEdit(1, 0);
    model->deleteEntry(*model->editingInfo);
    runPending();
    EXPECT_EQ(named("Monday 08:30"), nullptr);
    // The focused row is gone, so without a deliberate move the focus would end up on an unrelated
    // widget or nowhere.
    EXPECT_EQ(view.focusWidget(), add);
}

// A delete with nothing to delete is unavailable, and what is unavailable is no Tab stop nor
// heard as focusable; with an entry on Monday, Monday's delete and "Delete All" come back.
TEST_F(SchedulerWidgetsTest, DeletesWithNothingToDeleteAreUnavailableAndTakeNoFocus)
{
    SettingsStore::shared().setSettings({SettingsStruct {}});
    auto model = SchedulerModel::create([] { return 0; });
    SchedulerView view(model);
    view.resize(800, 900);
    view.show();
    // The Tab walk below asks the application for its focus widget, and there is one only while a
    // window is active.
    QApplication::setActiveWindow(&view);
    runPending();
    // The walk starts on the enable card, which is disabled for the first 0.3 s and could not take
    // the focus before that.
    advance(0.3);
    const auto named = [&](const QString& name) -> QWidget* {
        for (auto* w : view.findChildren<QWidget*>())
            if (w->accessibleName() == name && w->isVisibleTo(&view))
                return w;
        return nullptr;
    };
    // As a screen reader hears it (a disabled widget that keeps its focus policy is heard as focusable).
    const auto takesFocus = [](QWidget* w) {
        QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(w);
        return reader && reader->state().focusable;
    };
    // Collects the names of the Tab stops after the enable card, until the focus comes back to it
    // or is lost. The limit of 60 steps ends the walk if Tab never returns to the start.
    const auto stops = [&] {
        QStringList seen;
        QWidget* first = view.enableCard();
        first->setFocus(Qt::TabFocusReason);
        for (int i = 0; i < 60; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* now = QApplication::focusWidget();
            if (!now || now == first)
                break;
            seen << now->accessibleName();
        }
        return seen;
    };
    const QString all = QStringLiteral("Delete All Schedules");
    for (const QString& day : weekdays) {
        // The delete buttons exist and are visible even with an empty day, so finding them and
        // finding them disabled are separate checks.
        QWidget* trash = named(QStringLiteral("Delete %1 Schedules").arg(day));
        ASSERT_NE(trash, nullptr) << day.toStdString();
        EXPECT_FALSE(trash->isEnabled()) << day.toStdString();
        EXPECT_FALSE(takesFocus(trash)) << day.toStdString();
    }
    ASSERT_NE(named(all), nullptr);
    EXPECT_FALSE(takesFocus(named(all)));
    QStringList seen = stops();
    EXPECT_FALSE(seen.contains(all)) << seen.join(", ").toStdString();
    // The plural picks out the delete buttons alone: "Delete Monday Schedules" contains it, "Add
    // Schedule on Monday" does not.
    EXPECT_TRUE(seen.filter(QStringLiteral("Schedules")).isEmpty()) << seen.join(", ").toStdString();
    EXPECT_TRUE(seen.contains(QStringLiteral("Add Schedule on Monday")));

    model->requestAdd(1);
    model->applyEdit(ScheduleItem::make(7, 0, 40, 80, false, false), false, *model->editingInfo);
    runPending();
    // The button was unfocusable a moment ago, so becoming available must restore its focus policy
    // as well as enable it.
    EXPECT_TRUE(takesFocus(named(QStringLiteral("Delete Monday Schedules"))));
    EXPECT_FALSE(takesFocus(named(QStringLiteral("Delete Tuesday Schedules"))));
    EXPECT_TRUE(takesFocus(named(all)));
    seen = stops();
    EXPECT_TRUE(seen.contains(all)) << seen.join(", ").toStdString();
    EXPECT_TRUE(seen.contains(QStringLiteral("Delete Monday Schedules"))) << seen.join(", ").toStdString();
    // Tuesday is still empty, so the one entry must bring back only Monday's button and the one
    // for all days.
    EXPECT_FALSE(seen.contains(QStringLiteral("Delete Tuesday Schedules"))) << seen.join(", ").toStdString();
}

// The list's title is read as a heading, like the day titles under it.
TEST_F(SchedulerWidgetsTest, TheDailyListTitleIsAHeading)
{
    SettingsStore::shared().setSettings({SettingsStruct {}});
    SchedulerView view(SchedulerModel::create([] { return 0; }));
    view.resize(800, 900);
    view.show();
    runPending();
    // The title belongs to the list layout, so in the grid the search below would fail for the
    // wrong reason.
    ASSERT_FALSE(view.usesGridLayout());
    QStringList headings;
    // Headings are gathered by the role a screen reader gets, not by font or position, because
    // looking like a title is not enough here.
    for (auto* label : view.findChildren<QLabel*>())
        if (QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(label);
            reader && reader->role() == QAccessible::Heading)
            headings << reader->text(QAccessible::Name);
    EXPECT_TRUE(headings.contains(QStringLiteral("Daily Schedules"))) << headings.join(", ").toStdString();
}

} // namespace
