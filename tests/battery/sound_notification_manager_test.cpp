/*
 * Drives the charge-target alarm from end to end in virtual time, with fakes for battery,
 * notifications, sound, alerts and the control engine. A test sets the battery, lets time pass,
 * calls checkForTargetReached and runs the queued work, then reads what the fakes and the console
 * recorded. Below the target the manager schedules estimated notifications; at the target it
 * withdraws them, notifies and sounds once, until it is armed again. Sound goes from theme file to
 * bundled file to system tone, and a player may report its failure after it was started. A running
 * control engine silences the alarm.
 */
#include "battery/sound_notification_manager.h"

#include "battery/battery_manager.h"
#include "battery/battery_test_support.h"
#include "battery/fake_power_source.h"
#include "common/log_capture.h"
#include "common/notification_names.h"
#include "common/settings_store.h"
#include "platform/runtime/notification_center.h"
#include "platform/storage/user_defaults.h"
#include "platform/system/app_state.h"
#include "platform/system/fake_local_notifications.h"
#include "platform/system/fake_sound_output.h"
#include "platform/system/qt_sound/qt_sound_output.h"
#include "support/neutral_services.h"
#include "support/virtual_time.h"

#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>

using namespace voltaro;

namespace {

// The theme file for the bell, which "Default" and unknown ringtones also lead to.
const QString kBellFile = QStringLiteral("file:///usr/share/sounds/freedesktop/stereo/bell.oga");

// Starts each test with one settings record, a limit of 80 % and the alarm switched on. The
// manager itself is created on first use, so a test can still change stored values or fakes before
// that.
class SoundAlarmTest : public test::VirtualTimeTest {
protected:
    SoundAlarmTest()
    {
        // The neutral services go in first, so that the fakes set below replace theirs and not the
        // other way round.
        test::installNeutralServices();
        auto& c = context_.context();
        c.set<PowerSourceProvider>(power_);
        c.set<LocalNotifications>(notifications_);
        c.set<SoundOutput>(sound_);
        c.set<ConnectionOrchestration>(orchestration_);
        c.set<AlertPresenter>(alerts_);
        SettingsStruct record;
        record.chargeLimit = 80;
        record.soundAlarmWhenTargetReached = true;
        SettingsStore::shared().setSettings({record});
        // A category that is there beforehand, used to show that registering the alarm's own
        // category keeps it.
        notifications_->setNotificationCategories({{QStringLiteral("FIRMWARE_UPDATE"), {}}});
        // The number is the sound's length in seconds, from which the repeats are worked out. A
        // URL not listed here can't be opened.
        sound_->playableUrls[kBellFile] = 1.5;
    }

    SoundNotificationManager& manager()
    {
        // Creating the manager queues work such as the permission request; running it here means
        // callers see a manager that has finished starting.
        auto& m = SoundNotificationManager::shared();
        runPending();
        return m;
    }

    // The host at `level`, charging or not; the next check reads it (past the battery
    // readings' hold of a charging-to-discharging flip).
    void host(int level, bool charging)
    {
        // The same flag is passed for charging and for external power, so "not charging" here also
        // means unplugged.
        power_->setBattery(level, charging, charging);
        advance(2);
    }

    void setRecord(const std::function<void(SettingsStruct&)>& change) { SettingsStore::shared().modify(0, change); }

    // Compares by prefix because the target-reached identifiers carry a further part after theirs.
    std::vector<NotificationRequest> addedWith(const QString& prefix) const
    {
        std::vector<NotificationRequest> result;
        for (const auto& r : notifications_->added)
            if (r.identifier.startsWith(prefix))
                result.push_back(r);
        return result;
    }

    bool consoleHas(const QString& text) const
    {
        for (const auto& line : console_.lines())
            if (line.contains(text))
                return true;
        return false;
    }

    test::LogCapture log_;
    test::ConsoleCapture console_;
    // These initializers run before the constructor's body, which is why it can already hand the
    // fakes to the context.
    std::shared_ptr<test::FakePowerSource> power_ = std::make_shared<test::FakePowerSource>();
    std::shared_ptr<test::FakeLocalNotifications> notifications_ = std::make_shared<test::FakeLocalNotifications>();
    std::shared_ptr<test::FakeSoundOutput> sound_ = std::make_shared<test::FakeSoundOutput>();
    std::shared_ptr<test::FakeConnectionOrchestration> orchestration_
        = std::make_shared<test::FakeConnectionOrchestration>();
    std::shared_ptr<test::FakeAlertPresenter> alerts_ = std::make_shared<test::FakeAlertPresenter>();
};

TEST_F(SoundAlarmTest, StartsWithStoredSettingsAndAsksForPermission)
{
    // Stored values are read when the manager is created, so they must be written before the first
    // manager() call.
    UserDefaults::standard().set(QStringLiteral("soundAlarm.ringtone"), QStringLiteral("chime"));
    UserDefaults::standard().set(QStringLiteral("soundAlarm.volume"), 0.0);
    UserDefaults::standard().set(QStringLiteral("soundAlarm.duration"), 4.0);
    notifications_->grantAuthorization = false;
    auto& m = manager();
    EXPECT_EQ(m.alarmRingtone(), QStringLiteral("chime"));
    EXPECT_FLOAT_EQ(m.alarmVolume(), 0.8f) << "a stored 0 reads as the default";
    EXPECT_DOUBLE_EQ(m.alarmDuration(), 4.0);
    // Permission is asked for once at the start, and a refusal is logged without stopping the
    // manager from working.
    EXPECT_EQ(notifications_->authorizationRequests, 1);
    EXPECT_TRUE(
        consoleHas(QStringLiteral("SoundNotificationManager: Notification permissions denied: Denied by test")));
}

TEST_F(SoundAlarmTest, SchedulesEstimatesWhileChargingBelowTheTarget)
{
    host(79, true);
    manager().checkForTargetReached();
    runPending();
    // No rate yet: 1 % at 2 minutes per percent; the backup 5 minutes early is already past.
    const auto requests = notifications_->added;
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].identifier, SoundNotificationManager::primaryIdentifier);
    // One percent at 2 minutes is 120 s. The backups lie 5 minutes before and 5 and 10 minutes
    // after: 120 - 300 is negative and is left out, 120 + 300 = 420 and 120 + 600 = 720 remain.
    EXPECT_EQ(requests[0].timeInterval, 120);
    EXPECT_EQ(requests[0].content.title, QStringLiteral("Target Reached"));
    EXPECT_EQ(requests[0].content.body,
        QStringLiteral("Your device should be around 80% now. Consider unplugging to preserve battery health!"));
    EXPECT_EQ(requests[1].identifier, QStringLiteral("voltaro.target.backup.1"));
    EXPECT_EQ(requests[1].timeInterval, 420);
    EXPECT_EQ(requests[1].content.title, QStringLiteral("Check Your Charge Level"));
    EXPECT_EQ(requests[2].identifier, QStringLiteral("voltaro.target.backup.2"));
    EXPECT_EQ(requests[2].timeInterval, 720);
    EXPECT_EQ(requests[2].content.title, QStringLiteral("Check Your Charge Level"));
    for (const auto& r : requests) {
        EXPECT_EQ(r.content.badge, 1);
        EXPECT_EQ(r.content.categoryIdentifier, QStringLiteral("VOLTARO_ALARM"));
    }
    EXPECT_EQ(manager().scheduledNotificationIdentifiers().size(), 3);

    // The alarm category joins the others instead of replacing them.
    EXPECT_TRUE(notifications_->category(QStringLiteral("FIRMWARE_UPDATE")));
    // The notifications name this category, so their buttons depend on it being registered.
    const auto alarm = notifications_->category(QStringLiteral("VOLTARO_ALARM"));
    ASSERT_TRUE(alarm);
    ASSERT_EQ(alarm->actions.size(), 2u);
    EXPECT_EQ(alarm->actions[0].identifier, QStringLiteral("CHECK_BATTERY"));
    EXPECT_TRUE(alarm->actions[0].bringsAppToForeground);
    EXPECT_EQ(alarm->actions[1].title, QStringLiteral("Disable Alarm"));

    // Within 300 s nothing is scheduled again, and the first set stays.
    advance(10);
    manager().checkForTargetReached();
    runPending();
    EXPECT_EQ(notifications_->added.size(), 3u);
    EXPECT_TRUE(notifications_->removed.empty());
}

TEST_F(SoundAlarmTest, NoArrivalEstimateWhileTheLevelIsUnknown)
{
    // The description has no capacity at all, which the manager reports as -1 %. Taken as a level,
    // that would lie 81 % below the target and produce an arrival time.
    power_->setDescription({{QStringLiteral("Type"), QStringLiteral("InternalBattery")},
        {QStringLiteral("Is Charging"), true}, {QStringLiteral("Power Source State"), QStringLiteral("AC Power")}});
    auto& m = manager();
    m.checkForTargetReached();
    // Going to the background is tried as well as the check, and neither may schedule from an
    // unknown level.
    m.appDidEnterBackground();
    runPending();
    EXPECT_TRUE(notifications_->added.empty());
    EXPECT_TRUE(consoleHas(QStringLiteral("Current: -1%, Target: 80%, Charging: true")));
    EXPECT_DOUBLE_EQ(m.lastChargingRate(), 0) << "an unknown level is no sample";
}

TEST_F(SoundAlarmTest, EstimatesFromTheRecentRateOrConservatively)
{
    auto& m = manager();
    struct Case {
        int level;
        int target;
        double minutes;
    };
    // Without a measured rate the minutes per percent depend on the starting level: 11 % from 19
    // takes 1 each, 10 % from 20 takes 1.5, 10 % from 50 takes 2, and 5 % from 85 takes 3. Level
    // 20 already belongs to the slower step. The result is in seconds.
    for (const Case c : {Case {85, 90, 15}, Case {19, 30, 11}, Case {20, 30, 15}, Case {50, 60, 20}})
        EXPECT_DOUBLE_EQ(*m.estimateTimeToTarget(c.level, c.target), c.minutes * 60) << c.level;
    EXPECT_EQ(m.estimateTimeToTarget(80, 80), std::nullopt);

    m.updateChargingRate(66);
    advance(8 * 60);
    m.updateChargingRate(70);
    // 4 % in 8 minutes is 0.5 % per minute.
    EXPECT_DOUBLE_EQ(m.lastChargingRate(), 0.5);
    m.scheduleEstimatedNotifications(70, 80);
    runPending();
    std::vector<double> delays;
    for (const auto& r : notifications_->added)
        delays.push_back(*r.timeInterval);
    // 10 % at that rate is 20 minutes, or 1200 s. The primary comes first, then the backups 300 s
    // before, 300 s after and 600 s after; this time the early one still lies ahead.
    EXPECT_EQ(delays, (std::vector<double> {1200, 900, 1500, 1800}));
    EXPECT_TRUE(consoleHas(QStringLiteral("Using recent charging rate: 0.5%/min, estimated time: 20 minutes")));

    // Samples older than 10 minutes drop out of the rate.
    advance(11 * 60);
    m.updateChargingRate(71);
    // The two earlier samples are now 19 and 11 minutes old. A single sample has no time span to
    // divide by, so the last rate is kept instead of being reset.
    EXPECT_DOUBLE_EQ(m.lastChargingRate(), 0.5) << "one sample left: the rate stays";
}

TEST_F(SoundAlarmTest, SoundsOnceWhenTheTargetIsReached)
{
    // The estimates are scheduled first, so that there is something to withdraw when the target is
    // reached.
    host(79, true);
    manager().checkForTargetReached();
    runPending();
    ASSERT_EQ(manager().scheduledNotificationIdentifiers().size(), 3);

    host(80, true);
    manager().checkForTargetReached();
    runPending();
    EXPECT_TRUE(manager().isPlayingAlarm());
    ASSERT_EQ(sound_->players.size(), 1u);
    EXPECT_EQ(sound_->players[0]->url.toString(), kBellFile);
    // 10 / 1.5 is cut to 6. Loops count the repeats after the first play, as a preview with 0
    // plays once, so seven plays of 1.5 s make 10.5 s and cover the whole duration.
    EXPECT_EQ(sound_->players[0]->loops, 6) << "10 s of a 1.5 s sound";
    EXPECT_FLOAT_EQ(sound_->players[0]->volume, 0.8f);
    EXPECT_TRUE(log_.contains(
        QStringLiteral("SoundNotificationManager: ALARM TRIGGER! Reason: charge target reached (80%/80%)")));

    const auto reached = addedWith(SoundNotificationManager::reachedIdentifierPrefix + QLatin1Char('.'));
    ASSERT_EQ(reached.size(), 1u);
    // No interval means it is delivered at once, unlike the estimates. It carries no badge either.
    EXPECT_EQ(reached[0].timeInterval, std::nullopt);
    EXPECT_EQ(reached[0].content.badge, std::nullopt);
    // Shown while the alarm sounds, it offers the action that stops it.
    const auto category = notifications_->category(reached[0].content.categoryIdentifier);
    ASSERT_TRUE(category) << "the target-reached notification has no actions";
    ASSERT_EQ(category->actions.size(), 2u);
    EXPECT_EQ(category->actions[1].identifier, SoundNotificationManager::stopAlarmAction);
    EXPECT_EQ(category->actions[1].title, QStringLiteral("Disable Alarm"));
    EXPECT_EQ(reached[0].content.body,
        QStringLiteral("Your device has reached 80% (target: 80%). Consider unplugging to preserve battery health."));
    // The fake takes withdrawn requests out of its list, so an empty result shows that they really
    // were removed.
    EXPECT_TRUE(addedWith(QStringLiteral("voltaro.target.primary")).empty()) << "the estimates are withdrawn";
    EXPECT_TRUE(manager().scheduledNotificationIdentifiers().isEmpty());

    // The sound ends after the alarm's duration.
    advance(9.9);
    // Checked just before and exactly at 10 s, so both an early and a late end would fail.
    EXPECT_TRUE(manager().isPlayingAlarm());
    advance(0.1);
    EXPECT_FALSE(manager().isPlayingAlarm());
    EXPECT_TRUE(sound_->players[0]->stopped);
    // The player is released and not merely stopped.
    EXPECT_FALSE(sound_->players[0]->alive);

    // Further checks at the target fire nothing.
    host(81, true);
    manager().checkForTargetReached();
    runPending();
    EXPECT_EQ(sound_->players.size(), 1u);
    EXPECT_EQ(addedWith(SoundNotificationManager::reachedIdentifierPrefix).size(), 1u);
}

// Two rules hold back a second alarm. The level must have dropped far enough to arm it again, and
// 300 s must have passed since the last one.
TEST_F(SoundAlarmTest, ReArmingAndTheCooldown)
{
    struct Case {
        int cutoff;
        int dip;
        bool rearmed;
    };
    // How far the level must drop depends on cutoffTemperature: with 3 a dip to 79 is enough, with
    // 0 it isn't, and a dip to 74 is.
    for (const Case c : {Case {3, 79, true}, Case {0, 79, false}, Case {0, 74, true}}) {
        SCOPED_TRACE(testing::Message() << "cutoff " << c.cutoff << ", dip to " << c.dip);
        // Each case gets its own clock, context and fakes, so neither the reached flag nor the
        // cooldown of the case before carries over.
        test::ScopedVirtualRuntime runtime;
        ScopedAppContext scoped;
        auto& ctx = scoped.context();
        test::installNeutralServices(ctx);
        auto power = std::make_shared<test::FakePowerSource>();
        auto notifications = std::make_shared<test::FakeLocalNotifications>();
        auto sound = std::make_shared<test::FakeSoundOutput>();
        ctx.set<PowerSourceProvider>(power);
        ctx.set<LocalNotifications>(notifications);
        ctx.set<SoundOutput>(sound);
        SettingsStruct record;
        record.chargeLimit = 80;
        record.cutoffTemperature = c.cutoff;
        record.soundAlarmWhenTargetReached = true;
        SettingsStore::shared().setSettings({record});
        auto& m = SoundNotificationManager::shared();
        // Time moves on before the check so that the manager reads the new level, and the queued
        // work runs after it so that a notification has arrived by the time firings() counts.
        auto at = [&](int level) {
            power->setBattery(level, true);
            runtime->advance(1);
            m.checkForTargetReached();
            runtime->runPending();
        };
        auto firings = [&]() {
            return std::count_if(notifications->added.begin(), notifications->added.end(),
                [](const auto& r) { return r.identifier.startsWith(QStringLiteral("voltaro.target.reached.")); });
        };
        at(80);
        EXPECT_EQ(firings(), 1);
        at(c.dip);
        // The flag is what arming again clears; while it is set, reaching the target stays quiet.
        EXPECT_EQ(m.hasReachedTargetBefore(), !c.rearmed);
        // The firing was at 1 s and the dip at 2 s, so the next check comes at 100 s, 99 s after
        // the firing. It is too early even when armed, and must not use up the arming, or the
        // check at 300 s would stay quiet too.
        runtime->advance(97);
        at(80); // about 100 s after the firing
        EXPECT_EQ(firings(), 1);
        // This brings the check to 301 s, exactly 300 s after the firing, which already counts as
        // past the cooldown.
        runtime->advance(200);
        at(80); // 300 s after the firing
        EXPECT_EQ(firings(), c.rearmed ? 2 : 1);
    }
}

TEST_F(SoundAlarmTest, UnpluggingReArmsAndWithdrawsTheEstimates)
{
    host(70, true);
    manager().checkForTargetReached();
    runPending();
    ASSERT_FALSE(manager().scheduledNotificationIdentifiers().isEmpty());
    host(70, false);
    manager().checkForTargetReached();
    EXPECT_TRUE(manager().scheduledNotificationIdentifiers().isEmpty());
    ASSERT_EQ(notifications_->removed.size(), 1u);
    // The primary and all three backups go in one call. From 70 to 80 % takes 20 minutes, so even
    // the early backup had been scheduled.
    EXPECT_EQ(notifications_->removed[0].size(), 4);
}

TEST_F(SoundAlarmTest, ARunningEngineSilencesEverything)
{
    host(80, true);
    manager().checkForTargetReached();
    ASSERT_TRUE(manager().isPlayingAlarm());
    // The values are whether the engine runs and which settings record belongs to it.
    orchestration_->engine = ConnectionOrchestration::ControlEngineState {true, 0};
    // Cleared so that the assertions below see just the lines of the next check.
    console_.clear();
    manager().checkForTargetReached();
    EXPECT_FALSE(manager().isPlayingAlarm());
    EXPECT_FALSE(manager().hasReachedTargetBefore());
    // No level is logged, so the check ended at the engine test before it got as far as the
    // battery.
    EXPECT_FALSE(consoleHas(QStringLiteral("Current:")));
    EXPECT_TRUE(consoleHas(QStringLiteral("Voltaro connected (controlEngineRunning=true), stopping any alarms")));

    // An engine that is built but not running leaves the alarm armed, and its device index counts.
    orchestration_->engine = ConnectionOrchestration::ControlEngineState {false, 3};
    console_.clear();
    manager().checkForTargetReached();
    EXPECT_TRUE(consoleHas(QStringLiteral("Guard failed - device: false, alarm enabled: false")));
}

// Each ringtone has a theme file, a bundled name and a system tone. An unknown name gets the
// bell's entry in all three, so a stored value that no longer exists still makes a sound.
TEST_F(SoundAlarmTest, RingtonesMapCaseInsensitivelyWithBellForUnknownIds)
{
    using M = SoundNotificationManager;
    EXPECT_EQ(M::systemSoundPath(QStringLiteral("Default")), kBellFile);
    EXPECT_EQ(M::systemSoundPath(QStringLiteral("CHIME")), M::systemSoundPath(QStringLiteral("chime")));
    EXPECT_EQ(M::bundledSoundName(QStringLiteral("CHIME")), QStringLiteral("chime"));
    EXPECT_EQ(M::systemSoundID(QStringLiteral("Alarm")), 1005u);
    EXPECT_EQ(M::systemSoundPath(QStringLiteral("siren")), kBellFile);
    EXPECT_EQ(M::bundledSoundName(QStringLiteral("siren")), QStringLiteral("bell"));
    EXPECT_EQ(M::systemSoundID(QStringLiteral("siren")), 1000u);
    EXPECT_EQ(M::systemSoundID(QStringLiteral("ding")), 1001u);
}

TEST_F(SoundAlarmTest, FallsBackToTheBundledSoundThenToSystemSounds)
{
    auto& m = manager();
    // No theme file for chime, but the application bundles one.
    sound_->bundled = {QStringLiteral("chime.wav")};
    // The theme file for chime isn't listed in the fake, so opening it fails at once and the
    // bundled file is next.
    sound_->playableUrls[QStringLiteral("qrc:/sounds/chime.wav")] = 0.75;
    m.updateSettings(QStringLiteral("chime"), 0.5f, 3);
    m.playConfiguredAlarm();
    ASSERT_EQ(sound_->players.size(), 1u);
    EXPECT_EQ(sound_->players[0]->url.toString(), QStringLiteral("qrc:/sounds/chime.wav"));
    // 3 / 0.75 is 4 repeats.
    EXPECT_EQ(sound_->players[0]->loops, 4);
    EXPECT_TRUE(consoleHas(QStringLiteral("Failed to play system audio file: cannot open")));
    m.stopAlarm();

    // Nothing to load for beep: both failures logged, then the system sound each second.
    m.updateSettings(QStringLiteral("beep"), 0.8f, 10);
    m.playConfiguredAlarm();
    EXPECT_TRUE(consoleHas(QStringLiteral("No bundled sound found for beep")));
    // The first tone comes right away, without waiting for a second to pass.
    EXPECT_EQ(sound_->systemSounds, std::vector<quint32> {1000});
    advance(3);
    // One at the start and one after each of the three seconds.
    EXPECT_EQ(sound_->systemSounds.size(), 4u);
    m.stopAlarm();
    // The alarm was set to 10 s, so without the stop more tones would have followed in this time.
    advance(10);
    EXPECT_EQ(sound_->systemSounds.size(), 4u) << "repeats after the stop stay silent";

    // Under a second: one sound.
    sound_->systemSounds.clear();
    // Half a second is shorter than the gap between two tones, yet it must not round down to
    // silence.
    m.playTestAlarm(QStringLiteral("beep"), 0.8f, 0.5);
    advance(2);
    EXPECT_EQ(sound_->systemSounds.size(), 1u);
    EXPECT_FALSE(m.isPlayingAlarm()) << "a test alarm stops itself";
}

// Creating a player without an error is not yet success. The fallback has to continue from the
// failure the player reports later.
TEST_F(SoundAlarmTest, APlayerThatFailsAfterStartingCountsAsNotPlayed)
{
    auto& m = manager();
    // Both files load, but neither can be played: the failures arrive from the players later.
    sound_->bundled = {QStringLiteral("bell.wav")};
    sound_->playableUrls[QStringLiteral("qrc:/sounds/bell.wav")] = 0.5;
    sound_->failingUrls[kBellFile] = QStringLiteral("Could not determine type of stream.");
    sound_->failingUrls[QStringLiteral("qrc:/sounds/bell.wav")] = QStringLiteral("Connection refused");
    m.updateSettings(QStringLiteral("bell"), 0.8f, 3);
    m.playConfiguredAlarm();
    // The bundled file isn't tried yet, because the first player's failure is still queued.
    ASSERT_EQ(sound_->players.size(), 1u);
    EXPECT_FALSE(consoleHas(QStringLiteral("Successfully played"))) << "not before the player says so";
    runPending();
    EXPECT_TRUE(consoleHas(QStringLiteral("Failed to play system audio file: Could not determine type of stream.")));
    // One run of the queue takes the alarm through the whole chain: the first failure starts the
    // second player, whose failure leads to the tone.
    ASSERT_EQ(sound_->players.size(), 2u);
    EXPECT_EQ(sound_->players[1]->url.toString(), QStringLiteral("qrc:/sounds/bell.wav"));
    EXPECT_TRUE(consoleHas(QStringLiteral("Failed to play bundled sound: Connection refused")));
    EXPECT_EQ(sound_->systemSounds, std::vector<quint32> {1000});
    advance(3);
    // For 3 s the tones fall at 0, 1 and 2 s; none is added at the end itself.
    EXPECT_EQ(sound_->systemSounds.size(), 3u);
    EXPECT_FALSE(consoleHas(QStringLiteral("Successfully played")));
    m.stopAlarm();

    // Stopped before its player reported: the alarm goes no further.
    sound_->systemSounds.clear();
    m.playTestAlarm(QStringLiteral("bell"), 0.8f, 3);
    m.stopAlarm();
    advance(5);
    // One new player was made and then stopped. Its failure arrives afterwards and must not start
    // the bundled file or a tone, or a stopped alarm would begin to sound again.
    EXPECT_EQ(sound_->players.size(), 3u);
    EXPECT_TRUE(sound_->systemSounds.empty());

    // Previews fall through the same way.
    m.playPreview(QStringLiteral("bell"), 0.3f);
    runPending();
    // The preview adds two failed players and then a single tone, with no repeats.
    EXPECT_EQ(sound_->players.size(), 5u);
    EXPECT_EQ(sound_->systemSounds, std::vector<quint32> {1000});
    EXPECT_TRUE(consoleHas(QStringLiteral("Failed to play bundled sound preview: Connection refused")));

    // A player that plays is reported once it does.
    sound_->failingUrls.clear();
    console_.clear();
    m.playTestAlarm(QStringLiteral("bell"), 0.8f, 3);
    EXPECT_FALSE(consoleHas(QStringLiteral("Successfully played system audio file: ") + kBellFile));
    runPending();
    EXPECT_TRUE(consoleHas(QStringLiteral("Successfully played system audio file: ") + kBellFile));
    // One more player and no other: with the theme file playing, the bundled one isn't touched.
    EXPECT_EQ(sound_->players.size(), 6u);
}

// Passes files to the machine's real sound output but only records the tones, so that no test
// makes a sound.
class ToneRecorder final : public SoundOutput {
public:
    explicit ToneRecorder(std::shared_ptr<SoundOutput> real)
        : real_(std::move(real))
    {
    }
    std::unique_ptr<AudioPlayer> makePlayer(const QUrl& url, QString* error) override
    {
        return real_->makePlayer(url, error);
    }
    void playSystemSound(quint32 soundId) override { tones.push_back(soundId); }
    std::optional<QUrl> bundledResource(const QString& name, const QString& extension) override
    {
        return real_->bundledResource(name, extension);
    }
    std::optional<QString> outputProblem() override { return real_->outputProblem(); }
    // Kept in order with repeats, so that a test can check both which tone sounded and how often.
    std::vector<quint32> tones;

private:
    std::shared_ptr<SoundOutput> real_;
};

// A machine without GStreamer's plugins: Qt's player would crash while being built. The check runs
// in a child process, where GStreamer starts with the plugins hidden.
TEST_F(SoundAlarmTest, WithoutGStreamerPluginsTheAlarmFallsBackToTheTone)
{
    // In this style the child starts the test program afresh instead of continuing a copy of this
    // process, so a GStreamer already loaded by an earlier test can't carry its plugins over.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    QTemporaryDir empty;
    const QByteArray emptyPath = empty.path().toUtf8();
    // GStreamer remembers found plugins in a registry file. Pointing it to a new one in the empty
    // directory keeps a list from the machine out of the test.
    const QByteArray registry = (empty.path() + QStringLiteral("/registry.bin")).toUtf8();
    const char* const names[] = {"GST_PLUGIN_SYSTEM_PATH_1_0", "GST_PLUGIN_PATH_1_0", "GST_PLUGIN_SYSTEM_PATH",
        "GST_PLUGIN_PATH", "GST_REGISTRY_1_0", "GST_REGISTRY"};
    std::vector<std::optional<QByteArray>> saved;
    for (const char* name : names) {
        // Unset and empty are kept apart, since restoring an unset variable as an empty one would
        // change it for later tests.
        saved.push_back(qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
        qputenv(name, QByteArray(name).startsWith("GST_REGISTRY") ? registry : emptyPath);
    }

    const auto child = [this] {
        auto recorder = std::make_shared<ToneRecorder>(std::make_shared<QtSoundOutput>());
        // The recorder must be in place before the manager is used, or the fixture's fake would
        // take the sounds.
        context_.context().set<SoundOutput>(recorder);
        auto& m = manager();
        // A 2 s alarm means tones at 0 and 1 s, the two expected below.
        m.playTestAlarm(QStringLiteral("bell"), 0.8f, 2);
        advance(3);
        // EXPECT_EXIT compares what the child writes to stderr, so the captured console lines have
        // to be printed there.
        for (const auto& line : console_.lines())
            std::fprintf(stderr, "%s\n", line.toUtf8().constData());
        const bool refused = consoleHas(QStringLiteral("Failed to play bundled sound: GStreamer elements missing"));
        const bool toned = recorder->tones == std::vector<quint32> {1000, 1000};
        // The child exits with 0 either way, so this line is what carries the verdict: the other
        // wording doesn't match the expected pattern.
        std::fprintf(stderr, "%s\n", refused && toned ? "fell back to the tone" : "did not fall back");
        std::fflush(stderr);
        // Leaves without running destructors or exit handlers. These need not flush streams, hence
        // the flush before.
        std::_Exit(0);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0),
        "Failed to play bundled sound: GStreamer elements missing.*videoconvert.*fell back to the tone");

    // The variables belong to the whole test process, and later tests would otherwise run without
    // plugins as well.
    for (std::size_t i = 0; i < saved.size(); ++i) {
        if (saved[i])
            qputenv(names[i], *saved[i]);
        else
            qunsetenv(names[i]);
    }
}

TEST_F(SoundAlarmTest, PreviewsPlayOnceWithoutTouchingTheAlarm)
{
    auto& m = manager();
    m.playPreview(QStringLiteral("bell"), 0.3f);
    ASSERT_EQ(sound_->players.size(), 1u);
    // No repeats, as a preview isn't stretched to the alarm's duration.
    EXPECT_EQ(sound_->players[0]->loops, 0);
    EXPECT_TRUE(sound_->players[0]->played);
    EXPECT_FALSE(m.isPlayingAlarm());
    // This ringtone has neither a playable theme file nor a bundled one here, so it ends at its
    // own tone. The alarm would log the missing bundled sound on the way.
    m.playPreview(QStringLiteral("notification"), 0.3f);
    EXPECT_EQ(sound_->systemSounds, std::vector<quint32> {1003});
    EXPECT_FALSE(consoleHas(QStringLiteral("No bundled sound found"))) << "previews fall through silently";
}

TEST_F(SoundAlarmTest, RefusedRequestsAreNotRecorded)
{
    notifications_->refusedIdentifiers = {QStringLiteral("voltaro.target.backup.1")};
    host(79, true);
    manager().checkForTargetReached();
    runPending();
    // The list names just the requests that were accepted, and one refusal doesn't stop those
    // after it.
    EXPECT_EQ(manager().scheduledNotificationIdentifiers(),
        (QStringList {QStringLiteral("voltaro.target.primary"), QStringLiteral("voltaro.target.backup.2")}));
    EXPECT_TRUE(consoleHas(QStringLiteral("Failed to schedule notification: Refused by test")));
}

// The manager turns several connection notifications into one "is reconnecting" signal and passes
// on changes alone: the second start is dropped, and the successful connection gives false.
TEST_F(SoundAlarmTest, ReconnectionStateIsRelayedOncePerChange)
{
    // The manager must exist before anything is posted, or there would be no observer to relay it.
    manager();
    std::vector<bool> relayed;
    auto token = NotificationCenter::shared().addObserver(SoundAlarmNotifications::reconnectionStatusChanged,
        [&](const Notification& n) { relayed.push_back(*n.userInfo.get<bool>(QStringLiteral("isReconnecting"))); });
    NotificationCenter::shared().post(SoundAlarmNotifications::silentReconnectionStarted);
    NotificationCenter::shared().post(SoundAlarmNotifications::silentReconnectionStarted);
    NotificationCenter::shared().post(Notifications::scannerSuccessfulConnection);
    EXPECT_EQ(relayed, (std::vector<bool> {true, false}));
}

TEST_F(SoundAlarmTest, WarnsOnceAfterTheEngineStops)
{
    manager();
    // The warning waits 2 s after the engine stops; the steps of 1.9 and 0.1 s check that it comes
    // neither sooner nor later.
    NotificationCenter::shared().post(Notifications::controlEngineStopped);
    advance(1.9);
    EXPECT_TRUE(alerts_->shown.empty());
    advance(0.1);
    ASSERT_EQ(alerts_->shown.size(), 1u);
    EXPECT_EQ(alerts_->shown[0].title, QStringLiteral("Sound Alarm Active"));
    EXPECT_TRUE(alerts_->shown[0].message.startsWith(QStringLiteral(
        "Sound alarm is enabled and will play when your device reaches 80% without a Voltaro connected.")));
    // Asking again directly must not show a second alert.
    manager().showAlarmWarningIfNeeded();
    runPending();
    EXPECT_EQ(alerts_->shown.size(), 1u);
    // Escape answers "Got it": it only closes the alert.
    const auto& actions = alerts_->shown[0].actions;
    ASSERT_EQ(actions.size(), 2u);
    EXPECT_EQ(actions[0].title, QStringLiteral("Got it"));
    EXPECT_TRUE(actions[0].cancel);
    EXPECT_FALSE(actions[1].cancel);
    EXPECT_TRUE(alerts_->withdrawn.empty());

    // A dongle takes over: the alert's "without a Voltaro connected" no longer holds.
    NotificationCenter::shared().post(Notifications::scannerSuccessfulConnection);
    // The alert is withdrawn by its title, so the title has to stay the same in both places.
    EXPECT_EQ(alerts_->withdrawn, (std::vector<QString> {QStringLiteral("Sound Alarm Active")}));

    // "Disable Alarm" switches the alarm off in the stored settings.
    alerts_->shown[0].actions.at(1).handler();
    EXPECT_FALSE(SettingsStore::shared().settings()[0].soundAlarmWhenTargetReached);
}

// Here no connection is announced. The ordinary check sees the engine running and takes the alert
// back itself.
TEST_F(SoundAlarmTest, TheWarningGoesOnceTheEngineRunsAgain)
{
    manager();
    NotificationCenter::shared().post(Notifications::controlEngineStopped);
    advance(2);
    ASSERT_EQ(alerts_->shown.size(), 1u);
    ConnectionOrchestration::ControlEngineState engine;
    engine.running = true;
    orchestration_->engine = engine;
    host(70, true);
    manager().checkForTargetReached();
    EXPECT_FALSE(alerts_->withdrawn.empty());
    EXPECT_EQ(alerts_->withdrawn.front(), QStringLiteral("Sound Alarm Active"));
}

TEST_F(SoundAlarmTest, DisablingWithoutSettingsChangesNothing)
{
    // With no record there is nothing to switch off, so the confirming line must not appear
    // either.
    SettingsStore::shared().setSettings({});
    manager();
    console_.clear();
    manager().disableAlarm();
    EXPECT_FALSE(consoleHas(QStringLiteral("Alarm disabled by user")));
}

TEST_F(SoundAlarmTest, ForegroundClearsTheBadgeAndChecks)
{
    manager();
    console_.clear();
    NotificationCenter::shared().post(AppStateService::willEnterForegroundNotification);
    // The estimates set the badge to 1, and coming to the foreground is where it is cleared.
    EXPECT_EQ(notifications_->badgeCount, 0);
    EXPECT_TRUE(consoleHas(QStringLiteral("SoundNotificationManager: forceCheck() called")));
}

} // namespace
