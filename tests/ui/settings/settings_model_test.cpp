/*
 * Drives SettingsModel without widgets and checks the places a change can reach: the model's local
 * copy, the record in the shared store, posted notifications, and the hook calls and console lines
 * the fixture collects. The model works on a copy taken at load time, so several tests edit the
 * store behind it and then reload or save to see which side wins. Delayed effects run only when
 * the test calls runPending() or advance().
 */
#include "common/app_preferences.h"
#include "common/global_helpers.h"
#include "common/log_capture.h"
#include "common/notification_names.h"
#include "platform/storage/user_defaults.h"
#include "settings_fixture.h"
#include "support/notification_recorder.h"

#include <gtest/gtest.h>

using namespace voltaro;

// Adds nothing to the fixture. The separate class gives these tests their own suite name, because
// the view tests build on the same fixture and googletest ties a suite name to one fixture class.
class SettingsModelTest : public test::SettingsTest { };

TEST_F(SettingsModelTest, LoadsTheSelectedRecordOrFallsBackToTheFirst)
{
    // selected is still empty here, so the load takes index 0.
    SettingsModel model(hooks());
    model.loadSettings();
    EXPECT_EQ(model.localSettings()->deviceType, QStringLiteral("FFD6"));
    EXPECT_EQ(console.lines().last(), QStringLiteral("SettingsView: Loaded settings for device 0"));

    selected = 1;
    model.loadSettings();
    EXPECT_EQ(model.localSettings()->deviceType, QStringLiteral("FFD1"));

    // With two records the valid indexes are 0 and 1, so 2 is the first one past the end.
    selected = 2;
    // Cleared so that the comparison below covers the whole output of this one load, in order.
    console.clear();
    model.loadSettings();
    EXPECT_EQ(console.lines(),
        (QStringList {QStringLiteral("SettingsView: Invalid device index 2, using index 0"),
            QStringLiteral("SettingsView: Loaded settings for device 0 (fallback)")}));
    EXPECT_EQ(model.localSettings()->deviceType, QStringLiteral("FFD6"));

    // Loading from an empty store leaves one record in it, so the screen still has a copy to edit.
    SettingsStore::shared().setSettings({});
    selected.reset();
    model.loadSettings();
    EXPECT_EQ(SettingsStore::shared().settings().size(), 1u);
    EXPECT_TRUE(model.localSettings());
}

TEST_F(SettingsModelTest, ASaveWritesTheFieldAnnouncesItAndTakesTheWholeRecord)
{
    SettingsModel model(hooks());
    model.appear();
    // Created after appear(), so the counts below cover the saves alone.
    test::NotificationRecorder updates(Notifications::didUpdateVoltaroSettings);
    // Another component changed the record meanwhile: the save brings that change to the screen.
    SettingsStore::shared().modify(0, [](SettingsStruct& s) { s.chargeLimit = 77; });
    model.setDisableDeviceCheck(true);
    EXPECT_TRUE(record(0).disableDeviceCheck);
    // The model loaded before 77 was written and was not reloaded, so the value can only have come
    // back with the save.
    EXPECT_EQ(model.localSettings()->chargeLimit, 77);
    EXPECT_EQ(updates.posts.size(), 1u);
    EXPECT_EQ(console.lines().last(), QStringLiteral("SettingsView: Updated and saved settings for device 0"));

    // Out of range at save time: the switch changes on screen only.
    selected = 5;
    model.setDisableDeviceCheck(false);
    EXPECT_TRUE(record(0).disableDeviceCheck);
    EXPECT_FALSE(model.localSettings()->disableDeviceCheck);
    // Still the one post from the first save: a change that reaches no record is not announced.
    EXPECT_EQ(updates.posts.size(), 1u);
    // A refresh request reloads on the next turn.
    NotificationCenter::shared().post(Notifications::settingsStateNeedsRefresh);
    // The reload is deferred, so without this turn the copy would still hold false. Index 5 is
    // still selected, which makes the load fall back to record 0, where the switch is still on.
    runPending();
    EXPECT_TRUE(model.localSettings()->disableDeviceCheck);
}

// Both cases load the record with address A1 and then put B2 behind the selection, once by moving
// the index and once by swapping the array. The switch flipped afterwards was meant for A1, so it
// must reach neither record, and the screen must move on to B2.
TEST_F(SettingsModelTest, AChangeNeverLandsInARecordTheScreenDidNotLoad)
{
    struct Case {
        const char* what;
        std::function<void()> moveSelection;
    };
    const Case cases[] = {
        // The engine selected the other dongle after the screen loaded.
        {"selection", [this] { selected = 1; }},
        // Same index, but the array now holds another dongle there.
        {"replaced",
            [] {
                // Works on a copy and stores it whole, so the swap arrives in the store as one
                // replacement.
                auto settings = SettingsStore::shared().settings();
                std::swap(settings[0], settings[1]);
                SettingsStore::shared().setSettings(settings);
            }},
    };
    for (const auto& c : cases) {
        // Both flags start off in each round, so a true found below can only come from this
        // round's setter.
        auto records = SettingsStore::shared().settings();
        records[0].soundAlarmWhenTargetReached = false;
        records[1].soundAlarmWhenTargetReached = false;
        SettingsStore::shared().setSettings(records);
        selected = 0;
        // A new model per case, so no copy loaded in the previous round carries over.
        SettingsModel model(hooks());
        model.loadSettings();
        const auto loaded = model.localSettings()->deviceAddress;
        c.moveSelection();
        model.setSoundAlarmWhenTargetReached(true);
        EXPECT_FALSE(record(0).soundAlarmWhenTargetReached) << c.what;
        EXPECT_FALSE(record(1).soundAlarmWhenTargetReached) << c.what;
        // The screen now shows the record that is selected.
        EXPECT_EQ(model.localSettings()->deviceAddress, record(static_cast<std::size_t>(*selected)).deviceAddress)
            << c.what;
        // Guards the case itself: had the selection not really moved, the check above would pass
        // without proving much.
        EXPECT_NE(model.localSettings()->deviceAddress, loaded) << c.what;
    }
}

TEST_F(SettingsModelTest, TheAllowedDropIsClampedToItsBound)
{
    SettingsModel model(hooks());
    EXPECT_EQ(model.maxAllowedDrop(), 20); // no engine, nothing loaded
    EXPECT_EQ(model.allowedChargeDrop(), 5);
    model.setAllowedChargeDrop(9); // ignored without a local copy
    model.loadSettings();
    // With no active limit from the engine, the bound follows the record's own charge limit, here
    // 60, once the model has reloaded it.
    SettingsStore::shared().modify(0, [](SettingsStruct& s) { s.chargeLimit = 60; });
    model.loadSettings();
    EXPECT_EQ(model.maxAllowedDrop(), 50);
    // The numbers fit the limit less 10, held between 0 and 50: 80 gives 70 and is cut to 50, 55
    // gives 45, and 8 gives -2 and is raised to 0. The engine's limit wins over the stored 60,
    // which would give 50 each time.
    for (const auto& [limit, bound] : std::vector<std::pair<int, double>> {{80, 50}, {55, 45}, {8, 0}}) {
        activeLimit = limit;
        EXPECT_EQ(model.maxAllowedDrop(), bound) << limit;
    }
    // Makes the bound 20 for the rest of the test.
    activeLimit = 30;
    struct Case {
        double value;
        std::int64_t stored;
    };
    // Values are rounded to whole numbers and held between 0 and the bound of 20: 12.4 becomes 12,
    // 12.5 becomes 13, -3 becomes 0 and 35 becomes 20. Each result differs from the one before it,
    // so no step passes on a value left by its predecessor.
    for (const auto& c : {Case {12.4, 12}, Case {12.5, 13}, Case {-3, 0}, Case {35, 20}}) {
        model.setAllowedChargeDrop(c.value);
        EXPECT_EQ(record(0).allowedChargeDrop, c.stored) << c.value;
    }
    // A stored drop above the bound shows as the bound and stays stored.
    SettingsStore::shared().modify(0, [](SettingsStruct& s) { s.allowedChargeDrop = 25; });
    model.loadSettings();
    EXPECT_EQ(model.allowedChargeDrop(), 20);
    // Created after the loop, so it counts only the two calls that follow.
    test::NotificationRecorder updates(Notifications::didUpdateVoltaroSettings);
    model.setAllowedChargeDrop(25.2); // clamps to 20, not the stored 25: saved
    EXPECT_EQ(record(0).allowedChargeDrop, 20);
    model.setAllowedChargeDrop(20);
    EXPECT_EQ(updates.posts.size(), 1u); // unchanged value: nothing
}

TEST_F(SettingsModelTest, CompleteDarknessIsRefusedOnTheFirstEditionAndSentOtherwise)
{
    SettingsModel model(hooks());
    model.loadSettings();
    connected = true;
    // The model loaded this record as "FFD6" and is not reloaded, so the refusal below shows that
    // the store's current type decides, not the type first loaded.
    SettingsStore::shared().modify(0, [](SettingsStruct& s) { s.deviceType = QStringLiteral("FFD0"); });
    model.setCompleteDarkMode(true);
    // An assertion rather than an expectation, because the next line dereferences the alert.
    ASSERT_TRUE(model.pendingAlert());
    EXPECT_EQ(model.pendingAlert()->title, QStringLiteral("Not supported"));
    EXPECT_TRUE(model.completeDarkMode()); // springs back on the next turn
    runPending();
    EXPECT_FALSE(model.completeDarkMode());
    EXPECT_FALSE(record(0).completeDarkMode);
    EXPECT_TRUE(sent.isEmpty());

    model.setCompleteDarkMode(false); // turning off is never refused
    // Clears the first refusal, so the empty alert checked below belongs to the second attempt.
    model.dismissAlert();
    SettingsStore::shared().modify(0, [](SettingsStruct& s) { s.deviceType = QStringLiteral("FFD6"); });
    model.setCompleteDarkMode(true);
    EXPECT_FALSE(model.pendingAlert());
    EXPECT_TRUE(record(0).completeDarkMode);
    // The first command comes from turning the mode off on "FFD0", although the record already
    // said off; the second comes from turning it on for "FFD6". The refused attempt added nothing.
    EXPECT_EQ(sent, (QStringList {QStringLiteral("AT+STLH0"), QStringLiteral("AT+STLH1")}));
    connected = false;
    model.setCompleteDarkMode(false);
    EXPECT_EQ(sent.size(), 2); // the engine sends it on the next connection
}

TEST_F(SettingsModelTest, HalfPowerOnlyRemembersAndRestoresThePowerMode)
{
    SettingsModel model(hooks());
    model.loadSettings();
    connected = true;
    test::NotificationRecorder updates(Notifications::didUpdateVoltaroSettings);
    model.setHalfPowerModeOnly(true);
    // The record's mode was 2. It is kept aside before 3 replaces it, so that turning the switch
    // off has something to go back to.
    EXPECT_EQ(record(0).lastPowerModeBeforeHalfOnly, 2);
    EXPECT_EQ(record(0).powerDeliveryMode.value(), 3);
    EXPECT_TRUE(record(0).halfPowerModeOnly);
    EXPECT_EQ(calls, QStringList {QStringLiteral("applyStoredPowerMode")});
    // Turning the switch on posts two updates. The repeated call below leaves the count at 2,
    // which shows that an unchanged value is not saved again.
    EXPECT_EQ(updates.posts.size(), 2u);
    model.setHalfPowerModeOnly(true); // no change
    EXPECT_EQ(updates.posts.size(), 2u);

    model.setHalfPowerModeOnly(false);
    EXPECT_EQ(record(0).powerDeliveryMode.value(), 2);

    // Another mode chosen elsewhere meanwhile is kept.
    model.setHalfPowerModeOnly(true);
    // The remembered mode is 2 at this point, so the 1 expected below shows that turning the
    // switch off did not restore it over the newer choice.
    SettingsStore::shared().modify(0, [](SettingsStruct& s) { s.powerDeliveryMode = 1; });
    model.loadSettings();
    // Without a connection the switch is still saved, and the console says that the mode has to
    // wait.
    connected = false;
    model.setHalfPowerModeOnly(false);
    EXPECT_EQ(record(0).powerDeliveryMode.value(), 1);
    EXPECT_FALSE(record(0).halfPowerModeOnly);
    EXPECT_EQ(console.lines().last(),
        QStringLiteral("SettingsView: BLE not connected - mode will be applied on next connection"));
}

TEST_F(SettingsModelTest, BufferedDischargeNeedsAPowerDeliveryDongleToTurnOn)
{
    SettingsModel model(hooks());
    test::NotificationRecorder changes(Notifications::bufferedDischargeModeChanged);
    selected = 1; // "FFD1": neither the type nor the capability
    model.loadSettings();
    // Turning on is refused without a trace: the record stays off and nothing is posted.
    model.setBufferedDischargeWhilePaused(true);
    EXPECT_FALSE(record(1).bufferedDischargeWhilePaused);
    EXPECT_TRUE(changes.posts.empty());
    // Turning off is let through on the same dongle, and is announced even though the record was
    // already off.
    model.setBufferedDischargeWhilePaused(false);
    ASSERT_EQ(changes.posts.size(), 1u);
    EXPECT_EQ(changes.posts[0].get<bool>(QStringLiteral("enabled")), false);

    selected = 0; // "FFD6"
    model.loadSettings();
    model.setBufferedDischargeWhilePaused(true);
    EXPECT_TRUE(record(0).bufferedDischargeWhilePaused);
    EXPECT_EQ(changes.posts.back().get<bool>(QStringLiteral("enabled")), true);

    // The advice line appears only with buffered discharge over a magnetic connector.
    EXPECT_EQ(model.powerInputText(), QStringLiteral("Computer power input: USB-C"));
    // Buffered discharge is on here, so the port alone keeps the advice away.
    EXPECT_FALSE(model.powerInputAdvice());
    port = SelectedPowerPort::magneticConnector;
    EXPECT_EQ(model.powerInputAdvice(), QStringLiteral("Use USB-C for Buffered Discharge."));
    port.reset();
    EXPECT_EQ(model.powerInputText(), QStringLiteral("Computer power input: Unavailable"));
}

TEST_F(SettingsModelTest, TheSoundAlarmSwitchStartsOrStopsTheAlarm)
{
    SettingsModel model(hooks());
    model.loadSettings();
    model.setSoundAlarmWhenTargetReached(true);
    // Only the warning comes at once. The check for the target runs later, on the timer, and shows
    // up after the 0.1 s step below.
    EXPECT_EQ(calls, QStringList {QStringLiteral("warning")});
    EXPECT_TRUE(model.soundAlarmModeActive());
    advance(0.1);
    EXPECT_EQ(calls, (QStringList {QStringLiteral("warning"), QStringLiteral("check")}));
    // The switch is still on, so the running engine alone makes the mode inactive.
    running = true;
    EXPECT_FALSE(model.soundAlarmModeActive());
    model.setSoundAlarmWhenTargetReached(false);
    EXPECT_EQ(calls.last(), QStringLiteral("disableAlarm"));
    EXPECT_FALSE(record(0).soundAlarmWhenTargetReached);
}

TEST_F(SettingsModelTest, SchedulerValuesAreStoredAsWholeSeconds)
{
    using Field = SettingsModel::SchedulerField;
    SettingsModel model(hooks());
    // Before a load the getter answers with its default of 28800 seconds, which is 8 hours.
    EXPECT_EQ(model.schedulerValue(Field::baseEnforcementWindow), 28800);
    model.loadSettings();
    // The fraction is cut off, not rounded: 1799.9 is stored as 1799, unlike the allowed drop,
    // where 12.5 becomes 13.
    model.setSchedulerValue(Field::estimationBuffer, 1799.9);
    EXPECT_EQ(record(0).schedulerEstimationBuffer, 1799);
    // A stored 0 counts as not set, so the default is shown again.
    SettingsStore::shared().modify(0, [](SettingsStruct& s) { s.schedulerBaseEnforcementWindow = 0; });
    model.loadSettings();
    EXPECT_EQ(model.schedulerValue(Field::baseEnforcementWindow), 28800);
}

TEST_F(SettingsModelTest, TheChargeLimitStepStoresOnlyARealChange)
{
    SettingsModel model(hooks());
    auto& manager = AppPreferencesManager::shared();
    // A step of 0, a step of 11 and no step at all read as 1. The empty value comes last, so the
    // manager holds no step when the writes below begin.
    for (const auto stored :
        {std::optional<std::int64_t> {0}, std::optional<std::int64_t> {11}, std::optional<std::int64_t> {}}) {
        auto p = manager.preferences.get();
        p.desktopChargeLimitStep = stored;
        manager.preferences.set(p);
        EXPECT_EQ(model.chargeLimitStep(), 1);
    }
    // With the key gone, its continued absence proves that the next call wrote nothing.
    UserDefaults::standard().removeObject(AppPreferencesManager::preferencesKey);
    model.setChargeLimitStep(1); // already effective
    EXPECT_FALSE(UserDefaults::standard().dataForKey(AppPreferencesManager::preferencesKey));
    // An out-of-range step is not taken over; the effective step stays 1.
    model.setChargeLimitStep(11);
    EXPECT_EQ(model.chargeLimitStep(), 1);
    model.setChargeLimitStep(5);
    // Decodes the stored bytes rather than asking the manager, so the value is known to have
    // reached the defaults.
    EXPECT_EQ(
        AppPreferences::decodeOrDefault(UserDefaults::standard().dataForKey(AppPreferencesManager::preferencesKey))
            .desktopChargeLimitStep,
        5);
}

TEST_F(SettingsModelTest, DataPassthroughNeedsTheCarHostCapability)
{
    SettingsModel model(hooks());
    // No record is loaded in this test, so the capability bits alone decide whether the hook is
    // called.
    setDeviceCapabilities(0);
    model.setDataPassthroughMode(DataPassthroughMode::alwaysOn);
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_EQ(console.lines().last(),
        QStringLiteral("SettingsView: data passthrough mode change ignored - device lacks CAPA_ANDROID_AUTO"));
    setDeviceCapabilities(0x1);
    model.setDataPassthroughMode(DataPassthroughMode::alwaysOn);
    EXPECT_EQ(calls, QStringList {QStringLiteral("passthrough")});
}

// ---- The hidden unlock ----

TEST_F(SettingsModelTest, HoldingTheSupportHeaderTenSecondsUnlocksTheDebugSection)
{
    test::LogCapture log;
    using Header = SettingsModel::HeldHeader;
    SettingsModel model(hooks());
    model.loadSettings();
    model.handleLongPressChange(true, Header::support);
    // The header keeps its title for the first seconds; the countdown replaces it from the fifth
    // second on.
    advance(4);
    EXPECT_EQ(model.headerText(Header::support), QStringLiteral("💬 Support"));
    advance(1);
    EXPECT_EQ(model.headerText(Header::support), QStringLiteral("🔓 5s..."));
    // The countdown takes whole seconds off ten: at 9.9 s nine have passed, so it shows 1.
    advance(4.9);
    EXPECT_EQ(model.headerText(Header::support), QStringLiteral("🔓 1s..."));
    model.handleLongPressChange(false, Header::support); // released at 9.9 s
    EXPECT_EQ(model.headerText(Header::support), QStringLiteral("💬 Support"));
    // Runs past the moment the hold would have finished, so a timer that survived the release
    // would show here.
    advance(5);
    EXPECT_FALSE(model.debugSectionUnlocked());

    model.handleLongPressChange(true, Header::support);
    // Needs the full ten seconds again; the 9.9 s of the earlier press do not count.
    advance(10);
    EXPECT_TRUE(model.debugSectionUnlocked());
    EXPECT_TRUE(record(0).debugSectionUnlocked);
    EXPECT_FALSE(record(1).debugSectionUnlocked); // only the selected dongle
    EXPECT_EQ(model.longPressSeconds(), 0);
    EXPECT_EQ(calls, QStringList {QStringLiteral("haptic")});
    advance(20); // a press that goes on starts nothing new
    EXPECT_EQ(calls.size(), 1);
    model.handleLongPressChange(false, Header::support);

    // The same hold on the logs header unlocks a different flag, opens the secret settings and
    // adds a second haptic call, which is why the last count in this test is 2.
    model.handleLongPressChange(true, Header::logs);
    advance(10);
    EXPECT_TRUE(model.secretSettingsUnlocked());
    EXPECT_TRUE(model.showingSecretSettings);
    EXPECT_EQ(log.lines().back().text.contains(QStringLiteral("Secret settings unlocked via long-press")), true);

    // The model is not reloaded, so the answer follows the current selection rather than the copy
    // on screen.
    selected = 1; // the other dongle's record has neither flag
    EXPECT_FALSE(model.debugSectionUnlocked());
    selected = 7; // no selected record: the hold resets but unlocks nothing
    model.handleLongPressChange(true, Header::support);
    advance(10);
    EXPECT_EQ(calls.size(), 2);
    EXPECT_EQ(model.longPressSeconds(), 0);
}
