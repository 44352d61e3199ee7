// The control view model in virtual time: label routing and readouts, the connection line, toasts,
// the limit edit protocol and the scheduler mirror with the manual-change override.
#include "ui/control/model/control_view_model.h"

#include "../../common/log_capture.h"
#include "common/global_voltaro_state.h"
#include "common/notification_names.h"
#include "common/settings_store.h"
#include "fake_control_environment.h"
#include "platform/format/calendar.h"
#include "platform/runtime/clock.h"
#include "platform/storage/secret_store.h"
#include "platform/system/app_state.h"
#include "support/notification_recorder.h"
#include "support/virtual_time.h"

#include <gtest/gtest.h>

using namespace voltaro;

namespace {

// Sets the three fields the tests rely on and leaves the rest of the binding at its defaults, so
// two calls with the same levels give bindings that compare equal.
SchedulerResumeBinding pausedBinding(std::int64_t base, std::int64_t topup)
{
    SchedulerResumeBinding binding;
    binding.paused = true;
    binding.base = base;
    binding.topup = topup;
    return binding;
}

// Shared fixture: one settings record, a fake environment that stands for the device and battery,
// and virtual time. The model is not built here, because its starting values come from the
// environment. A test that checks those values sets up env first and then calls makeModel(). Tests
// that look at later changes build the model first, alter env, and then post or refresh so that
// the model reads it again.
class ControlViewModelTest : public test::VirtualTimeTest {
protected:
    ControlViewModelTest()
    {
        context_.context().set<SecretStore>(std::make_shared<InMemorySecretStore>());
        SettingsStruct record;
        // These numbers serve as reference points: 80 is the stored limit that the edit tests
        // start from, and 4 differs from the 3 shown when no valid device is selected.
        record.chargeLimit = 80;
        record.allowedChargeDrop = 4;
        // Works as a marker for saving. Committing a limit clears this id, so a test that still
        // finds it knows that no commit reached the record.
        record.fleetStopDeviceID = QStringLiteral("fleet-stop");
        SettingsStore::shared().setSettings({record});
    }

    // Builds the model on the shared env and runs the work it queued, so the caller sees settled
    // values. A second call replaces the model, and references returned earlier then dangle.
    ControlViewModel& makeModel()
    {
        model = std::make_unique<ControlViewModel>(env);
        runPending();
        return *model;
    }

    // Posts and then runs one round of queued work, so effects that the model defers to the next
    // turn are visible to the caller. Tests that must see what happens within the post itself go
    // to NotificationCenter directly.
    void post(const QString& name, const UserInfo& info = {})
    {
        NotificationCenter::shared().post(name, info);
        runPending();
    }

    // Reads the store on each call, so it shows what was really saved and not what the model
    // displays. It needs at least one record in the store.
    const SettingsStruct& record() const { return SettingsStore::shared().settings().at(0); }

    // The model holds this same object, so a field changed here after construction is what the
    // model finds at its next read.
    std::shared_ptr<test::FakeControlEnvironment> env = std::make_shared<test::FakeControlEnvironment>();
    std::unique_ptr<ControlViewModel> model;
    test::ConsoleCapture console;
};

// ---- Lifecycle and connection ----

TEST_F(ControlViewModelTest, AnInvalidSelectedDeviceTakesNothingAndRefreshChangesNothing)
{
    SettingsStore::shared().setSettings({SettingsStruct {}, SettingsStruct {}});
    // Two records exist, at 0 and 1, so index 2 is just past the end. The link is connected and
    // named on purpose: if the index were not checked, "Dongle" would show up in the status.
    env->engineIndex = 2;
    env->link = ControlViewModelEnvironment::Peripheral {true, QStringLiteral("Dongle")};
    auto& vm = makeModel();
    EXPECT_EQ(vm.chargeLimit.get(), 80);
    EXPECT_EQ(vm.allowedChargeDropPercentage.get(), 3);
    EXPECT_EQ(vm.currentSoC.get(), 0);
    EXPECT_EQ(vm.connectionStatus.get(), "Disconnected");
    EXPECT_EQ(vm.temperatureState.get(), "-- °C");
    EXPECT_FALSE(vm.isCharging.get());
    vm.refreshConnectionState();
    EXPECT_EQ(vm.connectionStatus.get(), "Disconnected");
    // The missing log line shows that setup ended before the charging state was taken over, not
    // that it was taken over as false.
    EXPECT_FALSE(console.lines().join('\n').contains("Initial charging state"));
}

TEST_F(ControlViewModelTest, StartsFromTheSelectedRecordAndTheBatteryCache)
{
    env->batteryLevel = 64;
    env->charging = true;
    auto& vm = makeModel();
    EXPECT_EQ(vm.chargeLimit.get(), 80);
    EXPECT_EQ(vm.allowedChargeDropPercentage.get(), 4);
    EXPECT_EQ(vm.currentSoC.get(), 64);
    EXPECT_TRUE(vm.isCharging.get());
    EXPECT_EQ(vm.temperatureState.get(), "unavailable"); // the untouched placeholder
    EXPECT_TRUE(console.lines().contains("ControlViewModel: Initial charging state set to true"));
}

TEST_F(ControlViewModelTest, RefreshNamesTheConnectedPeripheral)
{
    using P = ControlViewModelEnvironment::Peripheral;
    // A connected peripheral without a name gets a general name, while a known name does not help
    // when the peripheral is not connected. The last row covers no peripheral at all.
    const struct {
        std::optional<P> link;
        QString expected;
    } cases[] = {
        {P {true, QStringLiteral("Desk dongle")}, "Desk dongle"},
        {P {true, std::nullopt}, "Voltaro Device"},
        {P {false, QStringLiteral("Desk dongle")}, "Disconnected"},
        {std::nullopt, "Disconnected"},
    };
    auto& vm = makeModel();
    for (const auto& c : cases) {
        env->link = c.link;
        // No queued work is run between the refresh and the check, so connectionStatus has to be
        // written during the call. The composed display text is the part that comes later.
        vm.refreshConnectionState();
        EXPECT_EQ(vm.connectionStatus.get(), c.expected);
    }
    // The composed line follows on the next turn.
    env->link = P {true, QStringLiteral("Desk dongle")};
    vm.refreshConnectionState();
    runPending();
    EXPECT_EQ(vm.connectionDisplayText.get(), "Desk dongle");
}

// The readouts follow the dongle's replies; a reading that stops coming goes stale on screen,
// except while no window shows it, and then at once when the window is back.
TEST_F(ControlViewModelTest, AReadingThatStopsComingGoesStaleWhileTheWindowShows)
{
    auto& vm = makeModel();
    // The post carries just a battery level. The power reading is not in it: the model fetches
    // that from env->sample when a label post arrives, which is why the tests set the sample
    // first.
    const auto reply = [this] { post(Notifications::controlVClabelObservers, {{"lblCurrentSoC", "50%"}}); };
    env->sample = USBPowerReading {5.06, std::nullopt, 12.346};
    reply();
    EXPECT_EQ(vm.statDisplay.get(), "12.35 W");
    // Taking the sample away does not by itself alter the screen. The old text stays until the
    // model checks again.
    env->sample.reset(); // too old from now on
    advance(8.9);
    EXPECT_EQ(vm.statDisplay.get(), "12.35 W") << "fresh for nine seconds after it came";
    // 8.9 s plus 0.2 s makes 9.1 s since the reply, just past the nine-second life of a reading.
    advance(0.2);
    EXPECT_EQ(vm.statDisplay.get(), "-- W");

    env->sample = USBPowerReading {5.06, std::nullopt, 7.0};
    reply();
    NotificationCenter::shared().post(AppStateService::didEnterBackgroundNotification);
    env->sample.reset();
    // 30 s is far beyond the nine seconds, so the old text can survive only because the check is
    // suspended in the background.
    advance(30.0);
    EXPECT_EQ(vm.statDisplay.get(), "7.00 W") << "nothing is checked while hidden";
    // No queued work is run before the next check, so the stale reading has to be replaced within
    // the handling of this post.
    NotificationCenter::shared().post(AppStateService::willEnterForegroundNotification);
    EXPECT_EQ(vm.statDisplay.get(), "-- W") << "at once when the window is back";
}

// With a dongle connected and nothing changing, nothing ticks and nothing is published: the
// screens that show the model are not woken to draw what they already show.
TEST_F(ControlViewModelTest, AQuietSecondPublishesNothing)
{
    using P = ControlViewModelEnvironment::Peripheral;
    auto& vm = makeModel();
    env->link = P {true, QStringLiteral("Desk dongle")};
    vm.refreshConnectionState();
    // Lets the work that follows the connection finish before counting starts, or it would be
    // counted as a change.
    advance(2.0);
    int changes = 0;
    auto watch = vm.subscribeToChanges([&] { ++changes; });
    env->sampleReads = 0;
    // Longer than the nine-second life of a reading, so a repeating timer or a staleness check
    // left running would be caught here.
    advance(30.0);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(env->sampleReads, 0) << "no clock reads the readouts again";
    // The dongle's periodic status, its mode and the battery post, all saying what is shown already:
    // fields are written again, yet no view is woken.
    env->sample = USBPowerReading {5.0, std::nullopt, 7.0};
    env->engineIndex = 0;
    env->running = true;
    env->powerMode = PowerMode::fullPD;
    // The first round brings the model to the values that the loop below repeats. It may publish,
    // so the counter is cleared after it.
    post(Notifications::controlVClabelObservers, {{"lblCurrentSoC", "50%"}, {"lblTempState", "Normal"}});
    post(Notifications::powerModeChanged);
    changes = 0;
    for (int reply = 0; reply < 3; ++reply) {
        post(Notifications::controlVClabelObservers,
            {{"lblCurrentSoC", "50%"}, {"lblTempState", "Normal"}, {"bleName", "Desk dongle"}});
        post(Notifications::powerModeChanged);
        post(Notifications::updateBatteryLevel);
    }
    EXPECT_EQ(changes, 0);
    post(Notifications::controlVClabelObservers, {{"lblTempState", "Warm"}});
    // Exactly one: a single changed label wakes the observers once, even though the reply also
    // makes the model look at the power reading again.
    EXPECT_EQ(changes, 1) << "a reply that changes a readout shows";
    env->link = P {true, QStringLiteral("Shelf dongle")};
    vm.refreshConnectionState();
    runPending();
    EXPECT_GT(changes, 0) << "a change still shows";
    EXPECT_EQ(vm.connectionDisplayText.get(), "Shelf dongle");
}

TEST_F(ControlViewModelTest, ReconnectionStateFromRefreshAndNotifications)
{
    env->engineIndex = 0;
    // Set before the model is built, so the reconnecting state must be picked up at construction,
    // without a notification.
    env->reconnecting = true;
    auto& vm = makeModel();
    EXPECT_TRUE(vm.isReconnecting.get());
    EXPECT_EQ(vm.reconnectionStatusText.get(), "Connection lost, attempting to reconnect...");
    EXPECT_EQ(vm.connectionSubtitle.get(), "Reconnecting...");

    // Already reconnecting: the text of the first cause stays.
    post("reconnectionStatusChanged", {{"isReconnecting", true}});
    EXPECT_EQ(vm.reconnectionStatusText.get(), "Connection lost, attempting to reconnect...");
    // A pending handshake leaves the subtitle but recomposes the line.
    GlobalVoltaroState::shared().engineHandshakePending = true;
    runPending();
    EXPECT_TRUE(vm.handshakePending.get());
    // The line is made of the status, a line break and a second text. While both causes hold, the
    // reconnection text takes the second place ahead of the handshake text.
    EXPECT_EQ(vm.connectionDisplayText.get(), "Disconnected\nConnection lost, attempting to reconnect...");

    // The reconnection ends without a dongle: everything is cleared.
    env->reconnecting = false;
    // The environment already reports the end when the post arrives, so the flag and the post
    // agree.
    post("silentReconnectionStopped");
    EXPECT_FALSE(vm.isReconnecting.get());
    EXPECT_EQ(vm.connectionSubtitle.get(), "");
    // The handshake subtitle shows again once not reconnecting.
    GlobalVoltaroState::shared().engineHandshakePending = true;
    runPending();
    EXPECT_EQ(vm.connectionDisplayText.get(), "Disconnected\nInitializing connection...");
    // A wrongly typed flag is ignored.
    post("reconnectionStatusChanged", {{"isReconnecting", 1}});
    EXPECT_FALSE(vm.isReconnecting.get());
}

// ---- Labels and readouts ----

TEST_F(ControlViewModelTest, LabelTextsRouteToTheirFields)
{
    // The rows run in order on one model, and the rejected texts are expected to keep the last
    // good value, -3. A sign is accepted and a percent sign is dropped, but "%" alone leaves no
    // number. The last row has nineteen nines, more than the 64-bit maximum of about 9.22e18, so
    // it is refused and not clamped.
    const struct {
        QString level;
        std::int64_t expected;
    } levels[] = {{"57%", 57}, {"+58", 58}, {"-3", -3}, {"abc", -3}, {"%", -3}, {"", -3}, {"9999999999999999999", -3}};
    auto& vm = makeModel();
    for (const auto& c : levels) {
        post(Notifications::controlVClabelObservers, {{"lblCurrentSoC", c.level}});
        EXPECT_EQ(vm.currentSoC.get(), c.expected) << c.level.toStdString();
    }

    int published = 0;
    auto watch = vm.connectionDisplayText.subscribe([&](const QString&) { ++published; });
    // Cleared after subscribing, so a call made with the current value during subscription does
    // not count.
    published = 0;
    post(Notifications::controlVClabelObservers, {{"bleName", QStringLiteral("Desk")}});
    EXPECT_EQ(vm.connectionStatus.get(), "Desk");
    EXPECT_EQ(published, 1);
    post(Notifications::controlVClabelObservers, {{"bleName", QStringLiteral("Desk")}});
    EXPECT_EQ(published, 1); // unchanged name: no recomposition

    // One bad entry does not spoil the post: the temperature is applied although bleName holds a
    // number.
    post(Notifications::controlVClabelObservers, {{"lblTempState", QStringLiteral("Normal")}, {"bleName", 3}});
    EXPECT_EQ(vm.temperatureState.get(), "Normal");
    EXPECT_EQ(vm.connectionStatus.get(), "Desk"); // wrong type skipped

    // A post without a payload is logged and otherwise ignored.
    post(Notifications::controlVClabelObservers);
    EXPECT_TRUE(console.lines().contains("ControlViewModel: No userInfo in controlVClabelObservers notification"));
}

TEST_F(ControlViewModelTest, StatusLineCarriesThePassthroughNote)
{
    const QString note = "Car mode — data still passes through.";
    // The note goes on a line of its own below the text. With an empty text it stands alone,
    // without a leading line break. A text that already speaks of CarPlay gets no note, and
    // neither does any text while passthrough is off.
    const struct {
        bool inForce;
        QString text;
        QString expected;
    } cases[] = {
        {true, "Charging", "Charging\n" + note},
        {true, "", note},
        {true, "CarPlay hold", "CarPlay hold"},
        {false, "Charging", "Charging"},
    };
    auto& vm = makeModel();
    for (const auto& c : cases) {
        env->passthrough = c.inForce;
        post(Notifications::controlVClabelObservers, {{"chargingStatusText", c.text}});
        EXPECT_EQ(vm.chargingStatusText.get(), c.expected) << c.text.toStdString();
    }
    // Switching passthrough on adds the note once; off removes it.
    post(Notifications::controlVClabelObservers, {{"chargingStatusText", QStringLiteral("Paused")}});
    env->passthrough = true;
    post(Notifications::carModeChanged);
    // The second post is the point here: the note must not be appended to a text that already has
    // it.
    post(Notifications::carModeChanged);
    EXPECT_EQ(vm.chargingStatusText.get(), "Paused\n" + note);
    env->passthrough = false;
    // The model has to get back to the bare "Paused" without a new label post, so the original
    // text must remain recoverable while the note is shown.
    post(Notifications::carModeChanged);
    EXPECT_EQ(vm.chargingStatusText.get(), "Paused");
}

TEST_F(ControlViewModelTest, PowerReadoutsAndModeLabel)
{
    auto& vm = makeModel();
    // Watts are rounded to two decimals, 12.346 to 12.35, and volts to one, 5.06 to 5.1. The
    // missing current gives an empty text and is not worked out from the other two.
    env->sample = USBPowerReading {5.06, std::nullopt, 12.346};
    post(Notifications::controlVClabelObservers, {{"lblCurrentSoC", "50%"}});
    EXPECT_EQ(vm.statDisplay.get(), "12.35 W");
    EXPECT_EQ(vm.ampsDisplay.get(), "");
    EXPECT_EQ(vm.voltsDisplay.get(), "5.1 V");
    env->sample.reset();
    post(Notifications::controlVClabelObservers, {{"lblCurrentSoC", "50%"}});
    // Without a reading the watts keep a dash as placeholder, while the volts disappear
    // altogether.
    EXPECT_EQ(vm.statDisplay.get(), "-- W");
    EXPECT_EQ(vm.voltsDisplay.get(), "");

    // The label needs four things at once: a connected peripheral, an engine index, a running
    // engine and a known mode. The last four rows take away one of them each, and the label must
    // then be empty.
    const struct {
        bool connected, engine, running;
        std::optional<PowerMode> mode;
        QString expected;
    } modes[] = {
        {true, true, true, PowerMode::basic, "Basic 5V"},
        {true, true, true, PowerMode::fullPD, "Full Power"},
        {true, true, true, PowerMode::halfPD, "Half PD"},
        {true, true, true, std::nullopt, ""},
        {false, true, true, PowerMode::fullPD, ""},
        {true, true, false, PowerMode::fullPD, ""},
        {true, false, true, PowerMode::fullPD, ""},
    };
    for (const auto& c : modes) {
        env->link = ControlViewModelEnvironment::Peripheral {c.connected, QStringLiteral("D")};
        env->engineIndex = c.engine ? std::optional<int>(0) : std::nullopt;
        env->running = c.running;
        env->powerMode = c.mode;
        // The fields of env are plain values, so this post is what makes the model read them
        // again.
        post(Notifications::peripheralConnected);
        EXPECT_EQ(vm.pdModeDescription.get(), c.expected);
    }

    // A mode the engine applies on a connection comes with no notification: the title follows it
    // with the next reading, and keeps to it while the reading stays the same.
    env->engineIndex = 0;
    env->running = true;
    env->powerMode.reset();
    post(Notifications::peripheralConnected);
    EXPECT_EQ(vm.pdModeDescription.get(), "");
    env->sample = USBPowerReading {20.0, 1.0, 20.0};
    env->powerMode = PowerMode::fullPD;
    // The first pass brings a new reading and with it the title. The next two repeat the same
    // reading, and the title must not fall back to empty when nothing has changed.
    for (int i = 0; i < 3; ++i) {
        post(Notifications::controlVClabelObservers, {{"lblCurrentSoC", "50%"}});
        EXPECT_EQ(vm.pdModeDescription.get(), "Full Power");
    }
}

TEST_F(ControlViewModelTest, ManualSwitchTextAndToast)
{
    auto& vm = makeModel();
    auto& global = GlobalVoltaroState::shared();
    const QString manual = QStringLiteral("Manual switch active.\nCharge limiting disabled.\nMove slider to enable.");
    global.manualSwitchPopupOn = true;
    // This post has no payload, so the text can depend only on the global flags. The popup flag
    // alone is not enough.
    post(Notifications::manualSwitchPopupStateChanged);
    EXPECT_NE(vm.chargingStatusText.get(), manual) << "the popup is open, the switch still off";
    global.manualSwitchModeEnabled = true;
    post(Notifications::manualSwitchActiveStateChanged, {{"isActive", true}});
    EXPECT_EQ(vm.chargingStatusText.get(), manual);
    global.manualSwitchModeEnabled = false;
    global.manualSwitchPopupOn = false;
    // Carries the same payload as the post further down, but under the popup's name. It clears the
    // text, yet the toast belongs to the other notification.
    post(Notifications::manualSwitchPopupStateChanged, {{"isActive", false}, {"confirmed", true}});
    EXPECT_EQ(vm.chargingStatusText.get(), "");
    EXPECT_FALSE(vm.showToast.get()); // not the active-state notification
    post(Notifications::manualSwitchActiveStateChanged, {{"isActive", false}, {"confirmed", true}});
    EXPECT_TRUE(vm.showToast.get());
    EXPECT_EQ(vm.toastMessage.get(), "Manual switch deactivated");
}

// Traced in time: the second toast starts at 1.5 s and is due to end at 3.5 s. At 2.1 s the first
// toast's end has passed and must not hide the second. At 3.6 s the second is gone.
TEST_F(ControlViewModelTest, EveryToastShowsForItsFullTwoSeconds)
{
    auto& vm = makeModel();
    vm.presentToast("one");
    advance(1.5);
    vm.presentToast("two");
    runPending();
    EXPECT_EQ(vm.toastMessage.get(), "two");
    advance(0.6); // past the first toast's two seconds
    EXPECT_TRUE(vm.showToast.get());
    advance(1.5);
    EXPECT_FALSE(vm.showToast.get());
}

TEST_F(ControlViewModelTest, AManualConnectionWarnsThroughTheScreensOwnToast)
{
    auto& vm = makeModel();
    // Without the manual flag a successful connection is silent.
    post(Notifications::scannerSuccessfulConnection);
    EXPECT_FALSE(vm.showToast.get());
    post(Notifications::scannerSuccessfulConnection, {{"isManualConnection", true}});
    runPending();
    EXPECT_TRUE(vm.showToast.get());
    EXPECT_EQ(vm.toastMessage.get(), "Manual connection mode - device verification skipped");
}

TEST_F(ControlViewModelTest, CountdownFallsByAMinuteEachMinute)
{
    auto& vm = makeModel();
    // The value is in seconds and loses 60 per minute. From 90 it goes to 30 and then stops at 0,
    // where plain subtraction would give -30. A value that is already negative is left alone,
    // neither lowered nor raised to 0.
    vm.timeUntilChargingStarts = 90;
    advance(60);
    EXPECT_EQ(vm.timeUntilChargingStarts.get(), 30);
    advance(60);
    EXPECT_EQ(vm.timeUntilChargingStarts.get(), 0);
    vm.timeUntilChargingStarts = -5;
    advance(60);
    EXPECT_EQ(vm.timeUntilChargingStarts.get(), -5);
}

TEST_F(ControlViewModelTest, OneBatteryLevelPostUpdatesLevelAndChargingFlag)
{
    auto& vm = makeModel();
    // Both values change after the model was built, so a single post has to refresh the two of
    // them together.
    env->batteryLevel = 71;
    env->charging = true;
    post(Notifications::updateBatteryLevel);
    EXPECT_EQ(vm.currentSoC.get(), 71);
    EXPECT_TRUE(vm.isCharging.get());
}

// ---- Limit edits ----

class LimitEditTest : public ControlViewModelTest {
protected:
    // Members are initialised before this body runs, so the recorders and the log capture are
    // already listening when the model starts. Settings made on env in a test come after
    // construction and must be read by the model when it needs them.
    LimitEditTest() { makeModel(); }
    test::NotificationRecorder limitSet {Notifications::manualChargeLimitSet};
    test::NotificationRecorder hardwareMode {"HardwareModeChanged"};
    test::LogCapture log;

    // Opens an edit at the shown limit and moves to one new value. The edit stays open until the
    // test releases, cancels or flushes it, so what happens in the middle of a drag can be tested.
    void drag(std::int64_t to)
    {
        model->socSliderPushed(static_cast<double>(model->chargeLimit.get()));
        model->setSliderValue(to);
    }
    void release() { model->sliderReleased(); }
};

TEST_F(LimitEditTest, DragAndReleaseCommitsOnce)
{
    env->scheduler = 4;
    drag(75);
    release();
    EXPECT_EQ(record().chargeLimit, 75);
    // A commit does more than store the number: it also drops the fleet stop id, posts the limit,
    // announces the hardware mode and closes the edit.
    EXPECT_FALSE(record().fleetStopDeviceID.has_value());
    ASSERT_EQ(limitSet.posts.size(), 1u);
    EXPECT_EQ(limitSet.posts[0].get<int>("limit"), 75);
    EXPECT_EQ(hardwareMode.posts.size(), 1u);
    EXPECT_FALSE(model->limitAtEditStart());
}

TEST_F(LimitEditTest, BackToTheStartValueCommitsOnlyUnderATakeover)
{
    drag(70);
    model->setSliderValue(80);
    release();
    EXPECT_TRUE(limitSet.posts.empty());
    EXPECT_EQ(record().fleetStopDeviceID, QStringLiteral("fleet-stop")); // nothing saved

    // During a takeover the same gesture counts as an edit even though it ends at its start value
    // of 80, so the limit is sent again.
    env->hardwareMode = true;
    drag(70);
    model->setSliderValue(80);
    release();
    ASSERT_EQ(limitSet.posts.size(), 1u);
    EXPECT_EQ(limitSet.posts[0].get<int>("limit"), 80);
}

TEST_F(LimitEditTest, ABurstOfStepsCommitsOnceAfterTheLastOne)
{
    // Each step restarts the delay. The loop ends 0.1 s after the last step, so the first check is
    // at 0.39 s and the second at 0.41 s: the commit falls due 0.4 s after the last step, with its
    // value and not that of an earlier one.
    for (int value : {79, 78, 77}) {
        model->setSliderValue(value);
        model->scheduleLimitCommit();
        advance(0.1);
    }
    advance(0.29);
    EXPECT_TRUE(limitSet.posts.empty());
    advance(0.02);
    ASSERT_EQ(limitSet.posts.size(), 1u);
    EXPECT_EQ(limitSet.posts[0].get<int>("limit"), 77);
    advance(5);
    EXPECT_EQ(limitSet.posts.size(), 1u);
}

TEST_F(LimitEditTest, CancelAndLeavingTheScreen)
{
    // The system cancels the gesture: the stored limit shows again, nothing saved.
    drag(60);
    model->cancelSliderEdit();
    EXPECT_EQ(model->chargeLimit.get(), 80);
    EXPECT_FALSE(model->limitAtEditStart());

    // Leaving while holding the thumb abandons the drag.
    drag(60);
    model->flushPendingLimitCommit();
    EXPECT_EQ(model->chargeLimit.get(), 80);
    EXPECT_FALSE(model->isSliderDragging());

    // Leaving with a debounced commit pending commits at once, and only once.
    model->setSliderValue(65);
    model->scheduleLimitCommit();
    model->flushPendingLimitCommit();
    ASSERT_EQ(limitSet.posts.size(), 1u);
    EXPECT_EQ(record().chargeLimit, 65);
    // Goes past the 0.4 s delay, to show that the flush also removed the waiting commit and did
    // not merely run ahead of it.
    advance(1);
    EXPECT_EQ(limitSet.posts.size(), 1u);
}

TEST_F(LimitEditTest, MenuPicks)
{
    // Two values outside the range and one equal to the stored limit: none of them may cause a
    // commit.
    model->applyMenuChargeLimit(101);
    model->applyMenuChargeLimit(-1);
    model->applyMenuChargeLimit(80); // the stored limit
    EXPECT_TRUE(limitSet.posts.empty());

    drag(70);
    // A menu pick is refused while another edit is open. If it were accepted, 50 would be posted
    // here or further down, and the count of one post with 72 would fail.
    model->applyMenuChargeLimit(50); // during a drag
    model->cancelSliderEdit();
    model->setSliderValue(72);
    model->scheduleLimitCommit();
    model->applyMenuChargeLimit(50); // during a pending commit
    advance(0.5);
    ASSERT_EQ(limitSet.posts.size(), 1u);
    EXPECT_EQ(limitSet.posts[0].get<int>("limit"), 72);

    // With no edit open the pick commits during the call, without the delay that steps have.
    model->applyMenuChargeLimit(55);
    ASSERT_EQ(limitSet.posts.size(), 2u);
    EXPECT_EQ(record().chargeLimit, 55);
}

TEST_F(LimitEditTest, MinusAndPlusSteps)
{
    // A step that is missing, 0 or 11 counts as 1. Downwards, 7 with a step of 5 ends at 5 and not
    // at 2, and from 5 or 3 nothing happens. Upwards, 98 with a step of 5 ends at 100 and not at
    // 103. At 100 the plus button does nothing unless a takeover is on, in which case 100 is sent
    // again. A stored 101 is left as it is.
    const struct {
        std::int64_t from;
        bool up;
        std::optional<std::int64_t> step;
        bool takeover;
        std::optional<std::int64_t> posted; // none: nothing happens
    } cases[] = {
        {80, false, std::nullopt, false, 79},
        {80, true, 0, false, 81},
        {80, true, 11, false, 81},
        {7, false, 5, false, 5},
        {3, false, 1, false, std::nullopt},
        {5, false, 1, false, std::nullopt},
        {100, true, 5, false, std::nullopt},
        {98, true, 5, false, 100},
        {100, true, 1, true, 100},
        {101, true, 1, false, std::nullopt},
    };
    for (const auto& c : cases) {
        // Writes the starting limit straight to the store, past the model, so the model has to be
        // synchronised before the button is pressed.
        SettingsStore::shared().modify(0, [&](SettingsStruct& s) { s.chargeLimit = c.from; });
        model->syncChargeLimitFromSettings();
        env->step = c.step;
        env->hardwareMode = c.takeover;
        // Changing the fake's flag is not enough here; the model is told to take over the takeover
        // state before the step.
        model->updateHardwareModeState();
        env->scheduler = 4;
        env->checks.clear();
        limitSet.posts.clear();
        c.up ? model->increaseChargeLimit() : model->decreaseChargeLimit();
        if (c.posted) {
            ASSERT_EQ(limitSet.posts.size(), 1u) << c.from;
            EXPECT_EQ(limitSet.posts[0].get<std::int64_t>("limit"), *c.posted);
            EXPECT_EQ(record().chargeLimit, *c.posted);
            // A successful step asks for one scheduler check during the call, with false as its
            // argument.
            EXPECT_EQ(env->checks, std::vector<bool> {false});
        } else {
            EXPECT_TRUE(limitSet.posts.empty()) << c.from;
            // The shown value must not be pulled into range either: 3 stays 3 and 101 stays 101.
            EXPECT_EQ(model->chargeLimit.get(), c.from);
        }
    }
}

TEST_F(LimitEditTest, CommitWithoutARecordLogsAndSavesNothing)
{
    // With an empty store even index 0 is invalid, so the commit has to stop before it saves or
    // posts anything.
    SettingsStore::shared().setSettings({});
    model->commitChargeLimit(60);
    EXPECT_TRUE(limitSet.posts.empty());
    bool logged = false;
    for (const auto& line : log.lines())
        logged |= line.text.contains("🎚️ SLIDER: Invalid device index 0 - cannot save charge limit");
    EXPECT_TRUE(logged);
}

TEST_F(LimitEditTest, ExternalChangesAndOpenEdits)
{
    // Stores the new limit first and posts second, so the store already holds the value when the
    // model reacts.
    auto external = [&](std::int64_t limit) {
        SettingsStore::shared().modify(0, [&](SettingsStruct& s) { s.chargeLimit = limit; });
        post(Notifications::chargeLimitChangedExternally, {{"limit", limit}});
    };
    // No edit open: the new stored limit shows.
    external(66);
    EXPECT_EQ(model->chargeLimit.get(), 66);
    // During a drag: ignored; a release at the start value then shows the stored limit.
    drag(60);
    external(70);
    EXPECT_EQ(model->chargeLimit.get(), 60);
    // 66 is the value this drag started from, so the release counts as no edit. The limit then
    // shown is the 70 stored in the meantime, not the old 66.
    model->setSliderValue(66);
    release();
    EXPECT_EQ(model->chargeLimit.get(), 70);
    EXPECT_TRUE(limitSet.posts.empty());
    // While a debounced commit waits: the edited value wins.
    model->setSliderValue(50);
    model->scheduleLimitCommit();
    external(90);
    EXPECT_EQ(model->chargeLimit.get(), 50);
    // Runs past the 0.4 s delay. The waiting commit then writes 50 over the 90 that was stored
    // from outside.
    advance(0.5);
    EXPECT_EQ(record().chargeLimit, 50);
}

// ---- Scheduler ----

TEST_F(ControlViewModelTest, SchedulerStatusIsMirrored)
{
    auto& vm = makeModel();
    const SchedulerResumeBinding binding = pausedBinding(40, 80);
    // 5400 s is an hour and a half, and the start time is derived from it by adding it to the
    // current virtual time. The topup level of 90 is used as the target, while the 0 in
    // nextTopUpLevel does not displace it.
    post("schedulerStatusUpdate",
        {{"timeUntilNext", std::int64_t {5400}}, {"schedulerTopupLevel", 90}, {"nextTopUpLevel", 0},
            {"resumeBinding", binding}, {"pending", true}});
    EXPECT_EQ(vm.timeUntilChargingStarts.get(), 5400.0);
    ASSERT_TRUE(vm.schedulerStartTime.get());
    EXPECT_NEAR(vm.schedulerStartTime.get()->timeIntervalSince(Clock::now()), 5400, 1);
    EXPECT_EQ(vm.schedulerTargetLevel.get(), 90);
    EXPECT_TRUE(vm.showSchedulerResumeSection.get());
    EXPECT_TRUE(vm.schedulerPending.get());

    // Identical updates do not re-assign the binding.
    int bindingWrites = 0;
    auto watch = vm.schedulerResumeBinding.subscribe([&](const auto&) { ++bindingWrites; });
    bindingWrites = 0;
    // Holds two times that disagree: timeUntilChargingStarts wins over timeUntilNext, and its 0
    // also removes the start time. With no schedulerTopupLevel in the post, the target comes from
    // nextTopUpLevel.
    post("schedulerStatusUpdate",
        {{"timeUntilNext", std::int64_t {5400}}, {"timeUntilChargingStarts", 0}, {"nextTopUpLevel", 85},
            {"resumeBinding", binding}});
    EXPECT_EQ(bindingWrites, 0);
    EXPECT_EQ(vm.timeUntilChargingStarts.get(), 0.0);
    EXPECT_FALSE(vm.schedulerStartTime.get());
    EXPECT_EQ(vm.schedulerTargetLevel.get(), 85);

    // A manual override clears the base-window flag until an update reports a coming start.
    env->inWindow = true;
    post("schedulerStatusUpdate", {{"phase", QStringLiteral("manualOverride")}});
    EXPECT_FALSE(vm.isSchedulerInBaseEnforcementWindow.get());
    post("schedulerStatusUpdate", {{"active", false}});
    EXPECT_FALSE(vm.isSchedulerInBaseEnforcementWindow.get());
    post("schedulerStatusUpdate", {{"timeUntilNext", std::int64_t {60}}});
    EXPECT_TRUE(vm.isSchedulerInBaseEnforcementWindow.get());
}

TEST_F(ControlViewModelTest, ResumeHintAndDismissal)
{
    auto& vm = makeModel();
    // Below the base the hint names the base level. From there up to the topup it names the topup
    // with the time left: 3900 s is 1h 5m, 300 s is 5m and 0 is "now". Without a countdown, or
    // above the topup, the general text is used. A topup of 0 or a battery level of 101 gives no
    // hint.
    const struct {
        std::int64_t base, topup, level;
        std::optional<std::int64_t> countdown;
        QString expected;
    } cases[] = {
        {40, 80, 30, 100, "Resume charging to 40% (base level)"},
        {40, 80, 50, 3900, "Resume charging to 80% in 1h 5m"},
        {40, 80, 50, 300, "Resume charging to 80% in 5m"},
        {40, 80, 50, 0, "Resume charging to 80% now"},
        {40, 80, 50, std::nullopt, "Resume scheduled charging"},
        {40, 80, 85, 100, "Resume scheduled charging"},
        {40, 0, 50, 100, ""},
        {40, 80, 101, 100, ""},
    };
    for (const auto& c : cases) {
        vm.schedulerResumeBinding = pausedBinding(c.base, c.topup);
        vm.schedulerResumeStartCountdown = c.countdown;
        vm.currentSoC = c.level;
        EXPECT_EQ(vm.schedulerResumeHint(), c.expected);
    }
    const SchedulerResumeBinding current = pausedBinding(40, 80);
    vm.schedulerResumeBinding = current;
    // The base differs by one from the current binding, so this asks to dismiss something no
    // longer on offer and is ignored.
    vm.dismissSchedulerResume(pausedBinding(41, 80));
    EXPECT_FALSE(vm.dismissedSchedulerResume.get());
    vm.dismissSchedulerResume(current);
    EXPECT_EQ(vm.dismissedSchedulerResume.get(), current);
}

TEST_F(ControlViewModelTest, ResumedClearsTargetReachedAndToasts)
{
    auto& vm = makeModel();
    // The mixed case is deliberate: the text has to be recognised regardless of upper and lower
    // case.
    vm.chargingStatusText = "Base TARGET reached";
    vm.showSchedulerResumeSection = true;
    post("schedulerResumed");
    EXPECT_EQ(vm.chargingStatusText.get(), "");
    EXPECT_FALSE(vm.showSchedulerResumeSection.get());
    EXPECT_EQ(vm.toastMessage.get(), "Scheduler resumed");
    // Shows that resuming clears just the target message; other status texts survive.
    vm.chargingStatusText = "Charging";
    post("schedulerResumed");
    EXPECT_EQ(vm.chargingStatusText.get(), "Charging");
}

class OverrideTest : public LimitEditTest {
protected:
    // Tuesday 10 March 2026, 09:00 UTC (10:00 in Berlin); the schedule is four hours ahead.
    OverrideTest()
    {
        // Both entries have the same hour and differ in their active flag and levels, so choosing
        // the wrong one is noticed. The levels 10 and 95 lie outside the 40 to 80 of the active
        // entry.
        ScheduleTimeStruct inactive;
        inactive.hour = 14;
        inactive.baseLevel = 10;
        inactive.topupLevel = 95;
        ScheduleTimeStruct entry = inactive;
        entry.active = true;
        entry.baseLevel = 40;
        entry.topupLevel = 80;
        // Index 2 is Tuesday, the current day in virtual time. The active entry is put second, so
        // code that simply takes the first entry of the day fails.
        SettingsStore::shared().modify(0, [&](SettingsStruct& s) { s.weekScheduleArray[2] = {inactive, entry}; });
        env->scheduler = 0;
        env->inWindow = true;
    }
    // Listens before the schedule above is stored, so the single post expected later also shows
    // that storing it directly does not send this notification.
    test::NotificationRecorder settingsPosts {Notifications::didUpdateVoltaroSettings};
};

TEST_F(OverrideTest, ALimitBelowTheTopUpBecomesTheNextBaseLevel)
{
    // The pair is the day followed by the position of the entry within that day.
    ASSERT_EQ(model->nextUpcomingSchedule(), (std::pair {2, 1}));
    // 60 lies between the base of 40 and the topup of 80. Such a limit stops the running scheduler
    // and replaces the base of the coming entry, leaving the inactive entry alone.
    model->applyMenuChargeLimit(60);
    EXPECT_EQ(env->stops, 1);
    EXPECT_EQ(record().weekScheduleArray[2][1].baseLevel, 60);
    EXPECT_EQ(record().weekScheduleArray[2][0].baseLevel, 10);
    EXPECT_EQ(settingsPosts.posts.size(), 1u);
    runPending();
    EXPECT_EQ(model->toastMessage.get(), "Scheduler stopped - manual charging enabled");
    EXPECT_TRUE(model->isSchedulerManuallyCancelled);
    // The scheduler check is delayed: it has not happened after the queued work has run, but it
    // has by half a second later.
    EXPECT_TRUE(env->checks.empty());
    advance(0.5);
    EXPECT_EQ(env->checks, std::vector<bool> {false});
}

TEST_F(OverrideTest, ALimitAtTheTopUpOrTheBaseLeavesTheSchedule)
{
    // Above the topup, equal to it, and equal to the base. The order matters: the stored limit
    // starts at 80, and picking the stored limit does nothing, so 80 can be tested only after 85
    // has been saved.
    for (std::int64_t limit : {85, 80, 40}) {
        env->stops = 0;
        model->applyMenuChargeLimit(limit);
        EXPECT_EQ(env->stops, 1);
        EXPECT_EQ(record().weekScheduleArray[2][1].baseLevel, 40);
        EXPECT_TRUE(settingsPosts.posts.empty());
        advance(1);
        // The scheduler is stopped in each pass, but as the schedule is unchanged no later check
        // follows.
        EXPECT_TRUE(env->checks.empty());
    }
}

TEST_F(OverrideTest, AStoppedSchedulerOnlyMovesTheBase)
{
    // The scheduler state alone differs from the first override test. The base still moves to 60,
    // but there is nothing to stop, so the stop call, the delayed check and the toast are all
    // absent.
    env->scheduler = 4;
    model->applyMenuChargeLimit(60);
    EXPECT_EQ(env->stops, 0);
    EXPECT_EQ(record().weekScheduleArray[2][1].baseLevel, 60);
    advance(1);
    EXPECT_TRUE(env->checks.empty());
    EXPECT_NE(model->toastMessage.get(), "Scheduler stopped - manual charging enabled");
}

} // namespace
