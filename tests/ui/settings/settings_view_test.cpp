/*
 * Tests the settings screen as real widgets on top of the fixture's store and hooks. Controls are
 * looked up by accessible name, operated through mouse events, clicks or their signals, and then
 * checked through the stored preferences, the section list, geometry or the accessibility
 * interface. Holds run on virtual time through advance(), while layout and painting need the Qt
 * event loop to turn, so tests that look at either process events first.
 */
#include "common/app_preferences.h"
#include "fleet/fleet_summary.h"
#include "ota/firmware_update_badge.h"
#include "platform/storage/user_defaults.h"
#include "settings_fixture.h"
#include "support/redraw_counter.h"
#include "ui/kit/firmware_update_dot.h"
#include "ui/kit/icon_button.h"
#include "ui/settings/settings_slider.h"
#include "ui/settings/settings_view.h"
#include "ui/shell/focus_navigation.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QScrollArea>
#include <QTest>
#include <gtest/gtest.h>

using namespace voltaro;

class SettingsViewTest : public test::SettingsTest { };

TEST_F(SettingsViewTest, ListsItsSectionsAndShowsTheDebugSectionOnceUnlocked)
{
    SettingsView view(hooks());
    view.resize(900, 1200);
    view.show();
    const QStringList locked = view.sectionTitles();
    EXPECT_EQ(locked.size(), 11);
    EXPECT_EQ(locked.first(), QStringLiteral("☁️ Voltaro Fleet"));
    EXPECT_EQ(locked.indexOf(QStringLiteral("💬 Support")), 6);
    EXPECT_EQ(locked.last(), QStringLiteral("ℹ️ About Voltaro"));

    // Held with the mouse for ten seconds, the support header unlocks the logs section before it.
    QTest::mousePress(view.supportHeader(), Qt::LeftButton);
    // Six of the ten seconds have passed, so the header counts 4.
    advance(6);
    EXPECT_EQ(view.supportHeader()->text(), QStringLiteral("🔓 4s..."));
    advance(4);
    QTest::mouseRelease(view.supportHeader(), Qt::LeftButton);
    const QStringList unlocked = view.sectionTitles();
    EXPECT_EQ(unlocked.size(), 12);
    // The new section takes index 6, where the support section was, and pushes that one to 7.
    EXPECT_EQ(unlocked.indexOf(QStringLiteral("📋 Debug")), 6);
    EXPECT_EQ(unlocked.indexOf(QStringLiteral("💬 Support")), 7);
}

TEST_F(SettingsViewTest, TheAppearancePickerStoresOnlyARealChoice)
{
    SettingsView view(hooks());
    view.show();
    QComboBox* picker = nullptr;
    // Several combo boxes share the screen, so the accessible name picks the right one.
    for (auto* box : view.findChildren<QComboBox*>())
        if (box->accessibleName() == QLatin1String("Appearance"))
            picker = box;
    ASSERT_TRUE(picker);
    // Removed first, so that the key's absence after choosing "System" shows that the choice
    // already in effect writes nothing.
    UserDefaults::standard().removeObject(AppPreferencesManager::preferencesKey);
    picker->activated(picker->findText(QStringLiteral("System")));
    EXPECT_FALSE(UserDefaults::standard().dataForKey(AppPreferencesManager::preferencesKey));
    // Setting the index from code moves the display but does not emit activated, which Qt keeps
    // for a choice made by the user. The test therefore emits it itself.
    picker->setCurrentIndex(picker->findText(QStringLiteral("Dark")));
    picker->activated(picker->currentIndex());
    EXPECT_EQ(AppPreferencesManager::shared().preferences.get().desktopAppearance, QStringLiteral("dark"));
    EXPECT_TRUE(UserDefaults::standard().dataForKey(AppPreferencesManager::preferencesKey));
}

TEST_F(SettingsViewTest, TheFirmwareRowCarriesTheUpdateDotWhileAReleaseWaits)
{
    auto& badge = FirmwareUpdateBadge::shared();
    // The badge is shared by the whole process, so a version left by another test would light the
    // dot. The test puts it back to none at its end too.
    badge.pendingVersion = std::nullopt;
    SettingsView view(hooks());
    view.resize(900, 1200);
    view.show();
    // Starts with some child widget, so row can be read even if the loop finds no match; the
    // assertion after it then stops the test.
    auto* row = view.findChild<QWidget*>();
    for (auto* w : view.findChildren<QWidget*>())
        if (w->accessibleName() == QStringLiteral("Firmware update"))
            row = w;
    ASSERT_EQ(row->accessibleName(), QStringLiteral("Firmware update"));
    auto* dot = row->findChild<FirmwareUpdateDot*>();
    ASSERT_NE(dot, nullptr);
    // Asks whether the dot would show if the row does, so the answer does not depend on the row
    // being on screen.
    EXPECT_FALSE(dot->isVisibleTo(row)) << "nothing waits";

    badge.pendingVersion = 7; // a check found a release while the screen is open
    EXPECT_TRUE(dot->isVisibleTo(row));
    EXPECT_EQ(dot->accessibleName(), QStringLiteral("Update for your Voltaro"));
    const QWidget* icon = dot->parentWidget();
    // The dot's geometry is in its parent's coordinates, the same space dotRect() gets from the
    // icon's size, so the two can be compared directly.
    EXPECT_TRUE(dot->geometry().contains(FirmwareUpdateDot::dotRect(icon->size()).center().toPoint()));
    // Qt clips a child widget to its parent, so a dot reaching past the icon would be cut off.
    EXPECT_TRUE(QRect(QPoint(0, 0), icon->size()).contains(dot->geometry())) << "inside the icon's corner";

    badge.pendingVersion = std::nullopt; // the update went in
    EXPECT_FALSE(dot->isVisibleTo(row));
}

// The screen refreshes every few seconds and whenever a value it follows is published again; only a
// change of what it shows may redraw it.
TEST_F(SettingsViewTest, ARefreshThatChangesNothingShownRedrawsNothing)
{
    selected = 0;
    connected = true;
    SettingsView view(hooks());
    // Widgets scrolled out of view are not painted, so a tall window lets the counter notice more
    // of the rows.
    view.resize(900, 2400);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // Runs the work that is due and then turns the event loop several times, because handling one
    // event can post another, such as a layout request followed by a paint.
    const auto settle = [this] {
        runPending();
        for (int turn = 0; turn < 10; ++turn)
            QApplication::processEvents();
    };
    // The fleet link state, as its owner publishes it again unchanged.
    const auto republish = [] { FleetLinkState::shared().isLinked = FleetLinkState::shared().isLinked.get(); };
    // One round before the counter exists, so the first layout and paint of the screen are not
    // counted.
    republish();
    settle();
    test::RedrawCounter counter(&view);
    for (int tick = 0; tick < 3; ++tick) {
        republish();
        settle();
    }
    EXPECT_EQ(counter.paints, 0);
    EXPECT_EQ(counter.layouts, 0);

    // A change still shows.
    SettingsSlider* drop = nullptr;
    for (auto* slider : view.findChildren<SettingsSlider*>())
        if (slider->accessibleName() == QLatin1String("Allowed Charge Drop"))
            drop = slider;
    ASSERT_TRUE(drop);
    const double before = drop->value();
    // Clicking a disabled button does nothing, which would make the checks below fail for the
    // wrong reason.
    ASSERT_TRUE(drop->incrementButton()->isEnabled());
    drop->incrementButton()->click();
    settle();
    EXPECT_NE(drop->value(), before);
    // Also shows that the counter does see paints, so the zeros above mean something.
    EXPECT_GT(counter.paints, 0);
}

TEST_F(SettingsViewTest, SlidersAndTitlesReadAsAPersonReadsThem)
{
    SettingsView view(hooks());
    view.resize(900, 1200);
    view.show();
    // The stored values are seconds; the reader says what the label next to the slider shows, and
    // its number counts the unit said (5 for "5 minutes", never 300).
    struct Case {
        // A null text means that only the percent sign is checked, and a negative number skips the
        // numeric check.
        const char* name;
        const char* said;
        double number;
    };
    // The spoken numbers are converted from seconds: 300 / 60 is 5 minutes, 3600 / 60 is 60
    // minutes and 28800 / 3600 is 8 hours.
    const Case cases[] = {
        {"Estimation Buffer", "5 minutes", 5},
        {"Grace Period", "60 minutes", 60},
        {"Base Enforcement", "8 hours", 8},
        {"Allowed Charge Drop", nullptr, -1},
    };
    for (const auto& c : cases) {
        SettingsSlider* found = nullptr;
        for (auto* slider : view.findChildren<SettingsSlider*>())
            if (slider->accessibleName() == QLatin1String(c.name))
                found = slider;
        ASSERT_TRUE(found) << c.name;
        QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(found);
        const QString value = reader->text(QAccessible::Value);
        if (c.said) {
            EXPECT_EQ(value, QString::fromLatin1(c.said)) << c.name;
        } else {
            EXPECT_TRUE(value.endsWith(QLatin1Char('%'))) << c.name;
        }
        EXPECT_EQ(reader->text(QAccessible::Description), value) << c.name;
        if (c.number >= 0) {
            EXPECT_DOUBLE_EQ(reader->valueInterface()->currentValue().toDouble(), c.number) << c.name;
        }
        // Its step buttons say which setting they step.
        QStringList steps;
        for (auto* button : found->findChildren<IconButton*>())
            steps << QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name);
        // Sorted so that the comparison does not depend on the order in which the buttons were
        // created; "Decrease" comes before "Increase".
        steps.sort();
        EXPECT_EQ(steps,
            (QStringList {QStringLiteral("Decrease ") + QLatin1String(c.name),
                QStringLiteral("Increase ") + QLatin1String(c.name)}));
    }
    // Section titles are headings, said without their emoji.
    QStringList headings;
    // Not every label is a heading, so the role filters them; the null check comes first because a
    // query can return no interface.
    for (auto* label : view.findChildren<QLabel*>())
        if (QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(label);
            reader && reader->role() == QAccessible::Heading)
            headings << reader->text(QAccessible::Name);
    EXPECT_TRUE(headings.contains(QStringLiteral("Charging Scheduler"))) << headings.join(", ").toStdString();
    EXPECT_TRUE(headings.contains(QStringLiteral("About Voltaro"))) << headings.join(", ").toStdString();
    EXPECT_EQ(QAccessible::queryAccessibleInterface(view.supportHeader())->text(QAccessible::Name),
        QStringLiteral("Support"));

    // A list of choices is named by its label and says the choice as its value.
    QStringList choices;
    for (auto* box : view.findChildren<QComboBox*>()) {
        QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(box);
        ASSERT_TRUE(reader);
        EXPECT_EQ(reader->role(), QAccessible::ComboBox);
        EXPECT_EQ(reader->text(QAccessible::Value), box->currentText());
        // Only the start is compared, so the description may go on after the choice.
        EXPECT_TRUE(reader->text(QAccessible::Description).startsWith(box->currentText()));
        choices << reader->text(QAccessible::Name);
    }
    EXPECT_TRUE(choices.contains(QStringLiteral("Charge Limit Step"))) << choices.join(", ").toStdString();
    EXPECT_TRUE(choices.contains(QStringLiteral("Appearance"))) << choices.join(", ").toStdString();
}

TEST_F(SettingsViewTest, TheFocusedSupportHeaderStaysInViewWhenTheDebugSectionOpensAboveIt)
{
    SettingsView view(hooks());
    // Small enough that the list has to scroll; in a tall window the header would stay visible
    // whatever happened.
    view.resize(700, 500);
    view.show();
    // Keyboard focus goes to a widget in the active window, so without this the focus check at the
    // end could not hold.
    QApplication::setActiveWindow(&view);
    auto* area = view.findChild<QScrollArea*>();
    ASSERT_TRUE(area);
    SettingsHoldHeader* header = view.supportHeader();
    header->setFocus(Qt::TabFocusReason);
    QCoreApplication::sendPostedEvents();
    FocusNavigation::scrollIntoView(header); // as Tab leaves it
    // Maps the header into the viewport's coordinates and asks for all of it, so a header cut off
    // at an edge counts as out of view.
    const auto inView = [&] {
        const QRect r(header->mapTo(area->viewport(), QPoint(0, 0)), header->size());
        return area->viewport()->rect().contains(r);
    };
    // The starting point has to hold, or the last check would say nothing about the scroll
    // position being kept.
    ASSERT_TRUE(inView());
    QTest::mousePress(header, Qt::LeftButton);
    // The tenth second inserts the debug section above the header, which moves the header down in
    // the list while it has the focus.
    advance(10);
    QTest::mouseRelease(header, Qt::LeftButton);
    ASSERT_TRUE(view.sectionTitles().contains(QStringLiteral("📋 Debug")));
    // Once the list has settled.
    for (int turn = 0; turn < 3; ++turn)
        QApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), header);
    EXPECT_TRUE(inView());
}
