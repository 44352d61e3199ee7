/*
 * Drives the models and helper functions behind the control tab's popups: sound alarm, offline
 * mode, passthrough and manual switch. Each test calls them as a view would, then checks the
 * settings records, the user defaults, the shared global state or the posted notifications.
 * Recorders are created before the action they watch, and delayed effects appear only once the
 * test advances virtual time. Because global state is shared between tests, the fixture puts the
 * manual switch flags back when it is destroyed.
 */
#include "battery/sound_notification_manager.h"
#include "cards_fixture.h"
#include "common/global_voltaro_state.h"
#include "common/notification_names.h"
#include "platform/storage/user_defaults.h"
#include "ui/control/manual_switch/manual_switch_views_model.h"
#include "ui/control/passthrough/passthrough_section_model.h"
#include "ui/control/sound_alarm/offline_mode_popup_model.h"
#include "ui/control/sound_alarm/sound_alarm_popup_model.h"

namespace voltaro::test {
namespace {

// Starts each test with three equal records, so a write to the wrong index shows up and index 2 is
// valid.
class PopupsTest : public CardsTest {
protected:
    PopupsTest()
    {
        SettingsStruct r;
        r.chargeLimit = 85;
        records({r, r, r});
    }
    // The global state outlives the fixture. A mode or pending flag left set would change which
    // manual switch requests the next test is allowed to make.
    ~PopupsTest() override
    {
        auto& s = GlobalVoltaroState::shared();
        s.manualSwitchModeEnabled.set(false);
        s.manualSwitchDisablePending.set(false);
    }
    UserDefaults& defaults() { return UserDefaults::standard(); }
};

TEST_F(PopupsTest, SoundAlarmLoadsClampedValuesWithoutWriting)
{
    SoundAlarmPopupModel model;
    NotificationRecorder anything(QString {});
    model.loadAlarmSettings();
    // With nothing stored the model shows the alarm off, volume 0.8 and 10 seconds. These are
    // display fallbacks, and the check on the defaults below makes sure that loading does not save
    // them.
    EXPECT_FALSE(model.alarmEnabled.get());
    EXPECT_EQ(model.selectedRingtone.get(), QStringLiteral("Default"));
    EXPECT_DOUBLE_EQ(model.volume, 0.8);
    EXPECT_DOUBLE_EQ(model.duration, 10.0);
    EXPECT_FALSE(defaults().contains(QStringLiteral("soundAlarm.volume")));
    EXPECT_TRUE(anything.posts.empty());

    struct Case {
        double volume, duration, shownVolume, shownDuration;
    };
    // A stored 0 counts as not set and gives the fallback, not the lower bound. Other values are
    // clamped, volume to 0..1 and duration to 1..600: 3 and 5000 become 1 and 600, -1 and -4
    // become 0 and 1, while 0.3 and 42 pass unchanged.
    for (const Case& c : {Case {0, 0, 0.8, 10}, Case {3, 5000, 1, 600}, Case {-1, -4, 0, 1}, Case {0.3, 42, 0.3, 42}}) {
        defaults().set(QStringLiteral("soundAlarm.volume"), c.volume);
        defaults().set(QStringLiteral("soundAlarm.duration"), c.duration);
        model.loadAlarmSettings();
        EXPECT_DOUBLE_EQ(model.volume, c.shownVolume) << c.volume;
        EXPECT_DOUBLE_EQ(model.duration, c.shownDuration) << c.duration;
    }
    EXPECT_EQ(model.targetLine(), QStringLiteral("Current target: 85%"));
    // Without a record there is no limit to read, so the line falls back to 90%.
    records({});
    EXPECT_EQ(model.targetLine(), QStringLiteral("Current target: 90%"));
}

TEST_F(PopupsTest, SoundAlarmSwitchWritesTheSelectedRecordOnly)
{
    world.hasEngine = true;
    world.selectedIndex = 2;
    setWorld();
    SoundAlarmPopupModel model;
    model.setAlarmEnabled(true);
    EXPECT_TRUE(record(2).soundAlarmWhenTargetReached);
    EXPECT_FALSE(record(0).soundAlarmWhenTargetReached);
    // Index 7 lies beyond the three records, so the write has no place to go.
    world.selectedIndex = 7;
    setWorld();
    model.setAlarmEnabled(false); // no record: the switch moves, nothing is stored
    EXPECT_FALSE(model.alarmEnabled.get());
    EXPECT_TRUE(record(2).soundAlarmWhenTargetReached);
}

TEST_F(PopupsTest, RingtoneChoiceSavesAndTestResetsAfterTheDuration)
{
    SoundAlarmPopupModel model;
    // Loading first matters: choosing a ringtone saves volume and duration as well, and the 0.8
    // and 10 expected below are the loaded fallbacks.
    model.loadAlarmSettings();
    const auto& list = SoundAlarmPopupModel::availableRingtones();
    QStringList titles;
    for (const auto& entry : list)
        titles << entry.second;
    EXPECT_EQ(titles,
        (QStringList {"System Default", "Traditional Alarm", "Classic Bell", "Gentle Chime", "Notification Sound"}));

    model.selectRingtone(QStringLiteral("bell"));
    EXPECT_EQ(defaults().stringForKey(QStringLiteral("soundAlarm.ringtone")), QStringLiteral("bell"));
    EXPECT_DOUBLE_EQ(defaults().doubleForKey(QStringLiteral("soundAlarm.volume")), 0.8);
    EXPECT_DOUBLE_EQ(defaults().doubleForKey(QStringLiteral("soundAlarm.duration")), 10.0);
    runPending();
    // The preview may go out as a loaded sound or as a system sound, so both lists are added up
    // rather than tying the test to one path.
    const auto previews = sound->loadAttempts.size() + sound->systemSounds.size();
    EXPECT_GT(previews, 0u); // the preview went to the sound layer

    // Set on the model alone, without saving. The test sound takes its length from here and ends
    // at 4.0 seconds, not at the stored 10.
    model.duration = 4;
    model.startTestSound();
    EXPECT_TRUE(model.isTestingSound.get());
    model.startTestSound(); // a second tap while playing does nothing
    advance(3.9);
    EXPECT_TRUE(model.isTestingSound.get());
    advance(0.1);
    EXPECT_FALSE(model.isTestingSound.get());
    // The sound manager is shared, so the alarm is stopped before the test ends.
    SoundNotificationManager::shared().stopAlarm();
}

TEST_F(PopupsTest, PassthroughCycleAndBadges)
{
    using M = DataPassthroughMode;
    struct Case {
        M mode;
        bool host;
        PassthroughSectionModel::Look look;
    };
    // The host decides the look in automatic mode. Always-on stays blue without a host, and off
    // stays grey with one.
    const Case cases[] = {
        {M::automatic, true, {"blue", "car.fill", "Car detected — trickle engaged", "AUTO • ON"}},
        {M::automatic, false, {"gray", "car", "Auto: trickle only when a car connects", "AUTO"}},
        {M::alwaysOn, false, {"blue", "car.fill", "Trickle on every pause — laptops, hubs", "ON"}},
        {M::off, true, {"gray", "car", "Normal pause (0W when over limit)", "OFF"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PassthroughSectionModel::look(c.mode, c.host), c.look);

    // Stands in for the code that applies a mode: it notes the mode and its origin, reports
    // success and stores nothing, which matters for the last check of this test.
    std::vector<std::pair<M, QString>> handed;
    PassthroughSectionModel model([&](M m, const QString& origin) {
        handed.emplace_back(m, origin);
        return true;
    });
    model.appear();
    EXPECT_EQ(model.mode.get(), M::off); // nothing stored yet
    // Setting the field directly hands nothing to the callback, so the list below holds the three
    // taps alone. From automatic they go to always on, off and back to automatic.
    model.mode.set(M::automatic);
    model.tap();
    model.tap();
    model.tap();
    const std::vector<std::pair<M, QString>> expected {
        {M::alwaysOn, "user_control"}, {M::off, "user_control"}, {M::automatic, "user_control"}};
    EXPECT_EQ(handed, expected);

    auto& center = NotificationCenter::shared();
    center.post(Notifications::carHostConnectionChanged, UserInfo {{QStringLiteral("connected"), true}});
    EXPECT_EQ(model.look().badge, QStringLiteral("AUTO • ON"));
    // Neither a number in place of the boolean nor a notification without data clears the
    // connected flag.
    center.post(Notifications::carHostConnectionChanged, UserInfo {{QStringLiteral("connected"), 1}});
    center.post(Notifications::carHostConnectionChanged);
    EXPECT_TRUE(model.hostConnected.get());
    // A mode report the card did not cause: the stored mode and the detector's state.
    center.post(Notifications::carModeChanged);
    // The mode is read again from storage, and since the callback stored nothing, the automatic
    // mode shown by the taps gives way to off. The connected flag is likewise replaced by the
    // detector's own state.
    EXPECT_EQ(model.mode.get(), M::off);
    EXPECT_FALSE(model.hostConnected.get());
}

TEST_F(PopupsTest, ManualSwitchViewStates)
{
    using ManualSwitchViews::look;
    struct Case {
        bool mode;
        // An empty value means the power state is unconfirmed, which lights neither the ON nor the
        // OFF button.
        std::optional<bool> power;
        const char* icon;
        const char* status;
        const char* header;
        const char* line;
        bool offLit, onLit;
    };
    // The first row has the mode off but the power on. The icon and status follow the mode, while
    // the status line and the lit button still report the real power.
    const Case cases[] = {
        {false, true, "lightbulb", "Disabled", "Disabled", "USB Power is ON", false, true},
        {true, true, "lightbulb.fill", "ON", "Enabled - Power ON", "USB Power is ON", false, true},
        {true, false, "lightbulb", "OFF", "Enabled - Power OFF", "USB Power is OFF", true, false},
        {true, std::nullopt, "lightbulb", "Unknown", "Enabled - Power Unknown", "USB power state unconfirmed", false,
            false},
    };
    for (const Case& c : cases) {
        const auto l = look(c.mode, c.power, false);
        EXPECT_EQ(l.icon, QString::fromUtf8(c.icon)) << c.header;
        EXPECT_EQ(l.status, QString::fromUtf8(c.status)) << c.header;
        EXPECT_EQ(l.headerSubtitle, QString::fromUtf8(c.header));
        EXPECT_EQ(l.powerStatusLine, QString::fromUtf8(c.line));
        EXPECT_EQ(l.offActive, c.offLit);
        EXPECT_EQ(l.onActive, c.onLit);
        EXPECT_EQ(l.showsPowerControls, c.mode);
        EXPECT_EQ(l.cardTint, c.mode ? QStringLiteral("yellow") : QStringLiteral("gray"));
    }
    // The third argument marks a pending change: the toggle is locked and the view shows that it
    // is waiting.
    EXPECT_FALSE(look(true, true, true).toggleEnabled);
    EXPECT_TRUE(look(true, true, true).waiting);
}

TEST_F(PopupsTest, ManualSwitchRequests)
{
    NotificationRecorder active(Notifications::manualSwitchActiveStateChanged);
    NotificationRecorder power(Notifications::manualSwitchPowerStateChanged);
    NotificationRecorder popup(Notifications::manualSwitchPopupStateChanged);
    auto& s = GlobalVoltaroState::shared();

    ManualSwitchViews::notifyPopupOpened();
    EXPECT_TRUE(s.manualSwitchPopupOn.get());
    // The call just posts a request. The mode flag does not change by itself, which is why
    // setPower() is still refused below until the test sets the flag.
    EXPECT_TRUE(ManualSwitchViews::toggleMode(true));
    ASSERT_EQ(active.posts.size(), 1u);
    EXPECT_EQ(active.posts[0].get<bool>(QStringLiteral("isActive")), true);
    EXPECT_EQ(active.posts[0].get<bool>(QStringLiteral("modeChange")), true);

    // The popup's power buttons need the mode on and nothing pending; the section's do not.
    EXPECT_FALSE(ManualSwitchViews::setPower(true));
    s.manualSwitchModeEnabled.set(true);
    EXPECT_TRUE(ManualSwitchViews::setPower(true));
    // Asking for the same state again is not filtered out; it posts a second request.
    EXPECT_TRUE(ManualSwitchViews::setPower(true));
    s.manualSwitchDisablePending.set(true);
    EXPECT_FALSE(ManualSwitchViews::setPower(false));
    EXPECT_FALSE(ManualSwitchViews::toggleMode(false));
    ManualSwitchViews::sectionSetPower(false);
    // Two requests from the popup plus one from the section, which went through although a disable
    // was pending. The refused calls posted nothing.
    ASSERT_EQ(power.posts.size(), 3u);
    EXPECT_EQ(power.posts[2].get<bool>(QStringLiteral("powerOn")), false);

    ManualSwitchViews::handlePopupClosed();
    EXPECT_FALSE(s.manualSwitchPopupOn.get());
    // The opening at the start of the test posted the first of these two.
    ASSERT_EQ(popup.posts.size(), 2u);
    EXPECT_EQ(popup.posts[1].get<bool>(QStringLiteral("isOpen")), false);

    // Disable in the confirmation: one request, 0.1 s later.
    ManualSwitchViews::confirmDisable();
    // The request must not be out at 0.09 seconds. Unlike the one from toggleMode(), it does not
    // carry a true modeChange.
    advance(0.09);
    EXPECT_EQ(active.posts.size(), 1u);
    advance(0.01);
    ASSERT_EQ(active.posts.size(), 2u);
    EXPECT_EQ(active.posts[1].get<bool>(QStringLiteral("isActive")), false);
    EXPECT_FALSE(active.posts[1].get<bool>(QStringLiteral("modeChange")));
}

TEST_F(PopupsTest, OfflineStartSwitchesTheSelectedRecordAndMovesToTheControlTab)
{
    NotificationRecorder dismissed(Notifications::dismissOfflineModePopup);
    NotificationRecorder updated(Notifications::didUpdateVoltaroSettings);
    NotificationRecorder tabs(Notifications::switchTabBarIndex);
    int closes = 0;
    // Counts how often the popup asks its owner to close it.
    OfflineModePopupModel model([&] { ++closes; });
    model.start();
    EXPECT_TRUE(record(0).soundAlarmWhenTargetReached);
    EXPECT_FALSE(record(1).soundAlarmWhenTargetReached);
    EXPECT_EQ(updated.posts.size(), 1u);
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(dismissed.posts.size(), 1u);
    // Closing and dismissing happen at once, but the tab switch follows half a second later, so
    // the list is still empty at 0.49.
    advance(0.49);
    EXPECT_TRUE(tabs.posts.empty());
    advance(0.01);
    ASSERT_EQ(tabs.posts.size(), 1u);
    EXPECT_EQ(tabs.posts[0].get<int>(QStringLiteral("index")), 1);
    EXPECT_FALSE(defaults().contains(QStringLiteral("dontShowOfflineModePopup")));

    // No record at the index: nothing written, yet it closes and switches tabs.
    records({});
    // The opt-out is stored even though there is no record to change, so the two writes don't
    // depend on each other.
    model.dontShowAgain = true;
    model.start();
    EXPECT_EQ(updated.posts.size(), 1u);
    EXPECT_EQ(closes, 2);
    EXPECT_TRUE(defaults().boolForKey(QStringLiteral("dontShowOfflineModePopup")));
    advance(0.5);
    EXPECT_EQ(tabs.posts.size(), 2u);
}

TEST_F(PopupsTest, OfflineCloseStoresOnlyATickedOptOut)
{
    NotificationRecorder dismissed(Notifications::dismissOfflineModePopup);
    // No closing callback is handed over here, and close() still posts the dismissal both times.
    OfflineModePopupModel model({});
    model.close();
    EXPECT_FALSE(defaults().contains(QStringLiteral("dontShowOfflineModePopup")));
    model.dontShowAgain = true;
    model.close();
    EXPECT_TRUE(defaults().boolForKey(QStringLiteral("dontShowOfflineModePopup")));
    EXPECT_EQ(dismissed.posts.size(), 2u);
}

} // namespace
} // namespace voltaro::test
