/*
 * Drives the popup layer model by appear and disappear calls, posted notifications and virtual
 * time, and reads the outcome from the screen state the model was built on. Hooks on that state
 * catch what the model asks of the rest of the screen. Some effects are there as soon as a post
 * returns, others need runPending or an advance of the clock, so the tests look on both sides of
 * such a step.
 */
#include "common/notification_names.h"
#include "common/settings_store.h"
#include "platform/runtime/notification_center.h"
#include "platform/storage/secret_store.h"
#include "platform/storage/user_defaults.h"
#include "support/notification_recorder.h"
#include "support/virtual_time.h"
#include "ui/control/control_screen_state.h"
#include "ui/control/popups/control_popup_layer_model.h"

#include <gtest/gtest.h>

namespace voltaro::test {
namespace {

class PopupLayerModelTest : public VirtualTimeTest {
protected:
    // The in-memory secret store goes in before the settings are written, and one default record
    // gives each test the same start. The tests that post rely on the subscription made here.
    PopupLayerModelTest()
    {
        context_.context().set<SecretStore>(std::make_shared<InMemorySecretStore>());
        SettingsStore::shared().setSettings({SettingsStruct {}});
        model.subscribe();
    }

    void setDismissed(bool value)
    {
        state.dismissedHardwareModeWarning = value;
        state.dismissedHardwareLimiterStatus = value;
        state.dismissedSchedulerNotification = value;
    }
    // True while even one flag is left, so a false result proves that all three were cleared. A
    // true result doesn't tell which one is still set.
    bool anyDismissed() const
    {
        return state.dismissedHardwareModeWarning.get() || state.dismissedHardwareLimiterStatus.get()
            || state.dismissedSchedulerNotification.get();
    }

    ConsoleCapture console;
    // Must stay declared above the model, which is built on it: members are destroyed in reverse
    // order, so the model goes first.
    ControlScreenState state;
    ControlPopupLayerModel model {state};
};

TEST_F(PopupLayerModelTest, AppearRunsItsStepsInOrderAndTheRollbackNoticeReturnsUntilAcknowledged)
{
    QStringList calls;
    state.hooks.loadSectionOrder = [&] { calls << "loadSectionOrder"; };
    state.hooks.refreshConnectionState = [&] { calls << "refreshConnectionState"; };
    state.hooks.cancelSectionDrag = [&] { calls << "cancelSectionDrag"; };
    state.hooks.flushPendingLimitCommit = [&] { calls << "flushPendingLimitCommit"; };
    UserDefaults::standard().set(ControlPopupLayerModel::rollbackNoticeKey, true);

    model.handleAppear();
    model.handleDisappear();
    // Comparing the whole list pins the order and rules out extra calls: the first two come from
    // appearing, the last two from disappearing.
    EXPECT_EQ(calls,
        QStringList({"loadSectionOrder", "refreshConnectionState", "cancelSectionDrag", "flushPendingLimitCommit"}));
    EXPECT_TRUE(state.showRollbackNotice.get());

    // Leaving without OK: the alert comes back on the next appearance.
    state.showRollbackNotice = false;
    model.handleAppear();
    EXPECT_TRUE(state.showRollbackNotice.get());

    // Acknowledging also clears the stored key. Hiding the notice alone, as above, leaves the key
    // set, and the next appearance raises it again.
    model.acknowledgeRollbackNotice();
    EXPECT_FALSE(state.showRollbackNotice.get());
    EXPECT_FALSE(UserDefaults::standard().boolForKey(ControlPopupLayerModel::rollbackNoticeKey));
    model.handleAppear();
    EXPECT_FALSE(state.showRollbackNotice.get());
}

TEST_F(PopupLayerModelTest, OfflinePopupRequestIsConsumedAtOnceAndShownHalfASecondLater)
{
    struct Case {
        bool request;
        bool dontShow;
        bool keyAfter;
        bool shown;
    };
    // The row that shows the popup has to stay last, because the dismissal after the loop needs a
    // popup that is up.
    const Case cases[] = {
        {true, true, true, false}, // "don't show again" wins and leaves the request for later
        {false, false, false, false},
        {true, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "request " << c.request << " dontShow " << c.dontShow);
        auto& defaults = UserDefaults::standard();
        defaults.set(ControlPopupLayerModel::offlinePopupRequestKey, c.request);
        defaults.set(ControlPopupLayerModel::dontShowOfflinePopupKey, c.dontShow);
        state.showOfflineModePopup = false;

        // The key is read before the clock moves, so the request is seen to be used up on
        // appearance and not when the popup shows. The two advances then stop at 0.49 s and 0.51
        // s, on either side of the half second.
        model.handleAppear();
        EXPECT_EQ(defaults.boolForKey(ControlPopupLayerModel::offlinePopupRequestKey), c.keyAfter);
        advance(0.49);
        EXPECT_FALSE(state.showOfflineModePopup.get());
        advance(0.02);
        EXPECT_EQ(state.showOfflineModePopup.get(), c.shown);
    }
    // The popup asks to go.
    NotificationCenter::shared().post(Notifications::dismissOfflineModePopup);
    // Read without runPending or an advance: this notification takes effect within the post.
    EXPECT_FALSE(state.showOfflineModePopup.get());
}

TEST_F(PopupLayerModelTest, ConnectionEventsBringSwipedNoticesBack)
{
    int refreshes = 0;
    state.hooks.refreshConnectionState = [&] { ++refreshes; };
    for (const QString& name : {Notifications::controlEngineStopped, Notifications::scannerSuccessfulConnection,
             Notifications::peripheralConnected, Notifications::peripheralDisconnected}) {
        SCOPED_TRACE(name.toStdString());
        // Set again for each name, so that every notification has to clear the flags by itself.
        setDismissed(true);
        NotificationCenter::shared().post(name);
        EXPECT_FALSE(anyDismissed());
    }
    EXPECT_EQ(refreshes, 2); // the two peripheral changes
    // A settings change refreshes the connection state, taking the count from 2 to 3, but leaves
    // the scheduler notice dismissed. Only that flag is read, since anyDismissed wouldn't say
    // which one survived.
    setDismissed(true);
    NotificationCenter::shared().post(Notifications::didUpdateVoltaroSettings);
    EXPECT_TRUE(state.dismissedSchedulerNotification.get());
    EXPECT_EQ(refreshes, 3);
}

TEST_F(PopupLayerModelTest, SuccessfulConnectionHoldsTheGracePeriodForOneAndAHalfSeconds)
{
    NotificationCenter::shared().post(Notifications::scannerSuccessfulConnection);
    EXPECT_TRUE(state.deviceJustConnected.get());
    // 1.49 s is still inside the grace period; the next step reaches 1.51 s, just past its end.
    advance(1.49);
    EXPECT_TRUE(state.deviceJustConnected.get());
    advance(0.02);
    EXPECT_FALSE(state.deviceJustConnected.get());
}

TEST_F(PopupLayerModelTest, DelayedWorkOfAGoneScreenWritesNothing)
{
    auto gone = std::make_unique<ControlScreenState>();
    auto goneModel = std::make_unique<ControlPopupLayerModel>(*gone);
    goneModel->subscribe();
    NotificationCenter::shared().post(Notifications::scannerSuccessfulConnection);
    // The model goes before the state it refers to, while the delayed step from the post is still
    // due.
    goneModel.reset();
    gone.reset();
    advance(2); // would write into the freed state (the sanitizer notices)
    // The fixture's own model received the same post, and its grace period has run out within the
    // 2 s as well.
    EXPECT_FALSE(state.deviceJustConnected.get());
}

TEST_F(PopupLayerModelTest, QueuedRequestsRaiseTheirPopupsOnTheNextTurn)
{
    auto& center = NotificationCenter::shared();
    center.post(Notifications::voltageWatcherSafeMode);
    center.post(Notifications::voltageWatcherSafeMode);
    center.post(QStringLiteral("showManualSwitchDisableConfirmation"));
    // The post only queues the popup; the flag may not change until the next turn.
    EXPECT_FALSE(state.showVoltageWatcherPopup.get());
    runPending();
    EXPECT_TRUE(state.showVoltageWatcherPopup.get());
    EXPECT_TRUE(state.showManualSwitchDisableConfirmation.get());
    // The flag can't tell one request from two, so the log lines show that both posts were
    // handled.
    EXPECT_EQ(
        console.lines().count("ControlViewUI: Received voltageWatcherSafeMode -> presenting VoltageWatcherPopup"), 2);
}

TEST_F(PopupLayerModelTest, PdFallbackShowsItsMessageAsAToastAndIgnoresAnythingElse)
{
    QStringList toasts;
    state.hooks.presentToast = [&](const QString& m) { toasts << m; };
    auto& center = NotificationCenter::shared();
    // A number as the message and a post with no message come before the valid one. The single
    // entry expected at the end proves that both were passed over without blocking what follows.
    UserInfo number;
    number.set(QStringLiteral("message"), 5);
    center.post(QStringLiteral("pdModeUnavailableFallback"), number);
    center.post(QStringLiteral("pdModeUnavailableFallback"));
    UserInfo text;
    text.set(
        QStringLiteral("message"), QStringLiteral("PD mode unavailable with this power supply - using Basic 5V mode"));
    center.post(QStringLiteral("pdModeUnavailableFallback"), text);
    runPending();
    EXPECT_EQ(toasts, QStringList({"PD mode unavailable with this power supply - using Basic 5V mode"}));
}

TEST_F(PopupLayerModelTest, EveryToastShowsForItsFullTwoSeconds)
{
    // The first toast is due to hide at 2.0 s. The second starts at 1.5 s and so has until 3.5 s:
    // the check at 2.1 s must find it still up, the one at 3.6 s must find it gone.
    model.presentToast(QStringLiteral("first"));
    advance(1.5);
    model.presentToast(QStringLiteral("second"));
    advance(0.6); // the first toast's hide would have fired here
    EXPECT_TRUE(state.showToast.get());
    EXPECT_EQ(state.toastMessage.get(), QStringLiteral("second"));
    advance(1.5);
    EXPECT_FALSE(state.showToast.get());
}

} // namespace
} // namespace voltaro::test
