/*
 * Checks the temperature popup's model against the settings store, and the debug rows against a
 * fixed list of text. The popup tests follow the path of a slider move: onAppear loads the stored
 * level, setValue turns the thumb position into a valid level, and commit stores it and tells
 * whether anything changed.
 */
#include "common/notification_names.h"
#include "common/settings_store.h"
#include "platform/storage/secret_store.h"
#include "support/notification_recorder.h"
#include "support/virtual_time.h"
#include "ui/control/debug/engine_debug_rows.h"
#include "ui/control/popups/temperature_popup_model.h"

#include <gtest/gtest.h>

namespace voltaro::test {
namespace {

class TemperaturePopupModelTest : public VirtualTimeTest {
protected:
    // Installed before a test body runs, so the settings are never written without the in-memory
    // secret store in place.
    TemperaturePopupModelTest() { context_.context().set<SecretStore>(std::make_shared<InMemorySecretStore>()); }
    ConsoleCapture console;
};

TEST_F(TemperaturePopupModelTest, ReleasingStoresTheFirstRecordOnlyWhenTheLevelChanged)
{
    // Different levels in the two records show which one is used: 3 must be loaded from the first,
    // and the second's 1 must survive the commit.
    SettingsStruct first, second;
    first.cutoffTemperature = 3;
    second.cutoffTemperature = 1;
    SettingsStore::shared().setSettings({first, second});
    // Created after the settings are written, so that nothing posted during the setup can count.
    NotificationRecorder requests(Notifications::requestTakeChargeAction);

    TemperaturePopupModel model;
    model.onAppear();
    EXPECT_EQ(model.tempCutoffValue, 3.0);
    EXPECT_EQ(model.temperatureDescription, TemperaturePopupModel::unavailableText);

    // The level is still the stored 3, so commit returns false and posts no request.
    EXPECT_FALSE(model.commit()); // released on the stored level
    EXPECT_TRUE(requests.posts.empty());

    model.setValue(2.4); // the slider settles on whole levels
    EXPECT_EQ(model.tempCutoffValue, 2.0);
    EXPECT_TRUE(model.commit());
    EXPECT_EQ(SettingsStore::shared().settings()[0].cutoffTemperature, 2);
    EXPECT_EQ(SettingsStore::shared().settings()[1].cutoffTemperature, 1);
    EXPECT_EQ(requests.posts.size(), 1u);
    // Persisted: a fresh read finds it.
    EXPECT_EQ(SettingsStore::shared().readSettings()[0].cutoffTemperature, 2);
}

TEST_F(TemperaturePopupModelTest, OutOfRangeStoredLevelStaysUntilTheUserMovesTheThumb)
{
    SettingsStruct record;
    record.cutoffTemperature = 7;
    SettingsStore::shared().setSettings({record});
    TemperaturePopupModel model;
    model.onAppear();
    EXPECT_EQ(SettingsStore::shared().settings()[0].cutoffTemperature, 7);
    // Handing the model its own value back is the smallest possible move, and it already limits
    // the level to 3. Commit then finds 3 against the stored 7 and writes it; onAppear alone had
    // left the 7 in place.
    model.setValue(model.tempCutoffValue);
    EXPECT_EQ(model.tempCutoffValue, 3.0);
    EXPECT_TRUE(model.commit());
    EXPECT_EQ(SettingsStore::shared().settings()[0].cutoffTemperature, 3);

    // No record at all: nothing to load, nothing stored.
    SettingsStore::shared().setSettings({});
    TemperaturePopupModel empty;
    empty.onAppear();
    empty.setValue(1);
    // A value was set, but there is no first record to write it to, so commit must report that
    // nothing was stored.
    EXPECT_FALSE(empty.commit());
}

TEST(EngineDebugRows, WithoutAnEngineEveryEngineRowShowsItsFallbackAndSharedStateStaysLive)
{
    // Only three sources are set, and their rows read true in three different sections. The other
    // rows show what default sources give.
    EngineDebugRows::Sources sources;
    sources.hardwareLimiterActive = true;
    sources.isPdSupply = true;
    sources.bleConnected = true;
    QStringList lines;
    // Titles and rows go into one flat list, so an added, renamed or reordered row fails the
    // comparison too.
    for (const auto& section : EngineDebugRows::sections(sources)) {
        lines << "# " + section.title;
        for (const auto& row : section.rows)
            lines << row.label + " = " + row.value;
    }
    // The fallback depends on the row: false for flags, nil for some missing values, zeros for
    // measurements and levels. The last sent command is empty, so its line ends right after the
    // equals sign and a space.
    EXPECT_EQ(lines,
        QStringList({
            "# Control Engine State",
            "controlEngineRunning = false",
            "UIActive = false",
            "Hardware Limiter Active = true",
            "Is Reconnecting = false",
            "# Power & Charging",
            "Desired Power State = nil",
            "Last Known Charging State = Not Charging",
            "Volts / Amps / Watts = 0.0V / 0.00A / 0.00W",
            "FET2 On = false",
            "Over Temperature = false",
            "# Power Delivery (PD)",
            "PD Supply Detected = true",
            "Last Applied PD Mode = nil",
            "Was Paused with PDMO1 = false",
            "# Commands & Communication",
            "Last Sent Command = ",
            "Last Sent PIO Command = nil",
            "BLE Connected = true",
            "# Unplug Detection",
            "waitForPowerEventConfirmation = false",
            "chargingIntentionallyPaused = false",
            "chargingStoppedBySystem = false",
            "sliderMoved = false",
            "# Schedule",
            "Scheduler Active = false",
            "Current Target Level = 0%",
            "Base/Topup Level = 0% / 0%",
        }));
}

} // namespace
} // namespace voltaro::test
