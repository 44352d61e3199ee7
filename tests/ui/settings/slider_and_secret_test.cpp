/*
 * Checks the arithmetic behind a slider with plain tables of input and expected result, then
 * drives the secret settings panel, as a bare model and as a view, against records in the shared
 * SettingsStore. The fixture's hooks replace the panel's way out to the rest of the program with
 * counters, and the log is searched for the line a save leaves. A test seeds a record, acts on the
 * panel and then reads back the record, the counters or the widgets. Seeding comes before the
 * panel is loaded or shown, since that is when the stored interval is picked up.
 */
#include "common/log_capture.h"
#include "settings_fixture.h"
#include "ui/settings/secret_settings_model.h"
#include "ui/settings/secret_settings_view.h"
#include "ui/settings/settings_model.h"
#include "ui/settings/slider_math.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace voltaro;

// A press is scaled to the range, then rounded to a whole step: x 51 of 100 on 0 to 1800 gives
// 918, which is 15.3 steps of 60, so 15 steps or 900; x 52 gives 936, 15.6 steps, so 960. Presses
// outside the width end at the nearer bound.
TEST(SettingsSliderMath, PressesSnapToTheStepGridWithinTheRange)
{
    struct Case {
        double x, width, lower, upper, step, value;
    };
    const Case cases[] = {
        {50, 100, 0, 1800, 60, 900}, {51, 100, 0, 1800, 60, 900}, // raw 918
        {52, 100, 0, 1800, 60, 960}, // raw 936
        {-10, 100, 0, 1800, 60, 0}, {130, 100, 0, 1800, 60, 1800},
        {50, 100, 3600, 86400, 3600, 46800}, // raw 45000: 12.5 steps round up
        {1, 100, 3600, 86400, 3600, 3600}, // snapped below lower: lower
        {40, 100, 5, 5, 1, 5}, // empty range
        {std::nan(""), 100, 0, 10, 1, 0}, {10, 0, 0, 10, 1, 0}, // no width yet
    };
    // The comparison is exact, so a NaN that leaked through would fail here, as NaN equals
    // nothing.
    for (const auto& c : cases)
        EXPECT_EQ(SliderMath::valueAt(c.x, c.width, c.lower, c.upper, c.step), c.value) << c.x << " " << c.upper;
    // An empty range would divide zero by zero; the fraction is expected to be 0 instead.
    EXPECT_EQ(SliderMath::fillFraction(5, 5, 5), 0);
    EXPECT_EQ(SliderMath::fillFraction(1200, 0, 1800), 1200.0 / 1800);
}

TEST(SettingsSliderMath, ButtonsMoveWholeStepsAndStopShortOfTheEnds)
{
    // Less than a step above lower: the button is off rather than jumping to lower.
    EXPECT_FALSE(SliderMath::canDecrement(30, 0, 60));
    EXPECT_TRUE(SliderMath::canDecrement(60, 0, 60));
    EXPECT_EQ(SliderMath::decremented(60, 0, 60), 0);
    // 1790 + 60 would be 1850, past the upper end, so the button is off although 10 are left.
    EXPECT_FALSE(SliderMath::canIncrement(1790, 1800, 60));
    EXPECT_TRUE(SliderMath::canIncrement(1740, 1800, 60));
    EXPECT_EQ(SliderMath::incremented(1740, 1800, 60), 1800);
    EXPECT_EQ(SliderMath::incremented(3, 10, 1), 4); // no snapping
}

class SecretSettingsTest : public test::SettingsTest {
protected:
    int restarts = 0;
    int haptics = 0;
    int dismissals = 0;
    SecretSettingsModel::Hooks secretHooks()
    {
        SecretSettingsModel::Hooks h;
        // Asked at the time of each call, so a test can change the selection under a panel that
        // already exists.
        h.selectedDevice = [this] { return selected; };
        h.restartHeartbeat = [this] { ++restarts; };
        h.successHaptic = [this] { ++haptics; };
        h.dismiss = [this] { ++dismissals; };
        return h;
    }
    test::LogCapture log;
    // Counts over the whole test, not since the last call: compare with an earlier count to
    // measure one action.
    int saves() const
    {
        int n = 0;
        for (const auto& line : log.lines())
            n += line.text.contains(QStringLiteral("Heartbeat interval changed to"));
        return n;
    }
};

TEST_F(SecretSettingsTest, EveryChangeIsSavedAndApplied)
{
    SettingsStore::shared().modify(0, [](SettingsStruct& s) { s.heartbeatTimerInterval = 10; });
    SecretSettingsModel panel(secretHooks());
    panel.load();
    EXPECT_EQ(panel.valueText(), QStringLiteral("10s"));
    EXPECT_TRUE(panel.isPresetSelected(10));
    EXPECT_EQ(saves(), 1); // the loaded value is saved back once

    panel.choosePreset(30);
    EXPECT_EQ(record(0).heartbeatTimerInterval, 30.0);
    // One save from load() plus two from the preset, because the value changes and the button then
    // applies it as well. Restarts keep the same count.
    EXPECT_EQ(saves(), 3); // the change and the button
    EXPECT_EQ(restarts, 3);
    EXPECT_FALSE(panel.isPresetSelected(10));

    panel.setInterval(75); // the slider stops at 60
    EXPECT_EQ(record(0).heartbeatTimerInterval, 60.0);
    panel.setInterval(0.2);
    EXPECT_EQ(record(0).heartbeatTimerInterval, 1.0);

    panel.reset();
    EXPECT_EQ(record(0).heartbeatTimerInterval, 3.0);
    EXPECT_EQ(haptics, 1);
    const int before = saves();
    panel.reset(); // already 3: saved once, haptic all the same
    EXPECT_EQ(saves(), before + 1);
    EXPECT_EQ(haptics, 2);
    EXPECT_EQ(record(1).heartbeatTimerInterval, 3.0); // the other dongle untouched
}

TEST_F(SecretSettingsTest, AFractionShowsWholeSecondsAndNoPreset)
{
    SettingsStore::shared().modify(0, [](SettingsStruct& s) { s.heartbeatTimerInterval = 2.5; });
    SecretSettingsView view(secretHooks());
    view.show();
    // 2.5 is cut, not rounded up to 3, and the stored fraction must not light up a preset.
    EXPECT_EQ(view.valueText(), QStringLiteral("2s"));
    for (const int preset : SecretSettingsModel::heartbeatPresets)
        EXPECT_FALSE(view.presetButton(preset)->isChecked()) << preset;
    view.presetButton(5)->click();
    EXPECT_TRUE(view.presetButton(5)->isChecked());
    EXPECT_EQ(view.valueText(), QStringLiteral("5s"));
    // A reader's toggle chooses a preset as a click does, and the preset heard chosen is the one set.
    const int other = SecretSettingsModel::heartbeatPresets.back();
    // Toggling the preset that is already checked would prove nothing about choosing one.
    ASSERT_NE(other, 5);
    QAccessible::queryAccessibleInterface(view.presetButton(other))
        ->actionInterface()
        ->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(view.valueText(), QString::number(other) + QStringLiteral("s"));
    for (const int preset : SecretSettingsModel::heartbeatPresets)
        EXPECT_EQ(QAccessible::queryAccessibleInterface(view.presetButton(preset))->state().checked, preset == other)
            << preset;
}

TEST_F(SecretSettingsTest, TheLockFooterNamesTheTitleThatUnlocksAgain)
{
    SecretSettingsView view(secretHooks());
    QStringList footers;
    for (auto* l : view.findChildren<QLabel*>())
        if (l->text().contains(QStringLiteral("unlock again")))
            footers << l->text();
    // Stops the test before footers[0] is read from an empty list.
    ASSERT_EQ(footers.size(), 1);
    EXPECT_TRUE(footers[0].contains(SettingsModel::headerTitle(SettingsModel::HeldHeader::logs)))
        << footers[0].toStdString();
}

TEST_F(SecretSettingsTest, LockingHidesThePanelOnlyWithASelectedRecord)
{
    SettingsStore::shared().modify(0, [](SettingsStruct& s) {
        s.secretSettingsUnlocked = true;
        s.debugSectionUnlocked = true;
    });
    // No record stands at this index, so neither lock() nor a preset may have any effect: no
    // dismissal, no restart.
    selected = 4;
    SecretSettingsModel panel(secretHooks());
    panel.lock();
    EXPECT_EQ(dismissals, 0);
    EXPECT_TRUE(record(0).secretSettingsUnlocked);
    panel.choosePreset(10);
    EXPECT_EQ(restarts, 0);

    selected = 0;
    panel.lock();
    EXPECT_FALSE(record(0).secretSettingsUnlocked);
    // Locking clears the flag of this panel alone; the debug section stays unlocked.
    EXPECT_TRUE(record(0).debugSectionUnlocked);
    EXPECT_EQ(dismissals, 1);
}
