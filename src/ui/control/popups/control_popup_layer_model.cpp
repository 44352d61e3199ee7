/*
 * Turns notifications, stored requests and the screen's appear and disappear steps into writes on
 * ControlScreenState, whose subscribers do the showing. Work that belongs to the screen itself
 * goes through optional hooks in that state. Notifications arrive only after subscribe(), while
 * handleAppear and handleDisappear are called from outside. Delayed steps hold a weak pointer to
 * alive_ and do nothing once the model is gone.
 */
#include "ui/control/popups/control_popup_layer_model.h"

#include "battery/sound_notification_manager.h"
#include "common/notification_names.h"
#include "common/settings_store.h"
#include "engine/core/control_engine.h"
#include "platform/runtime/console.h"
#include "platform/storage/user_defaults.h"
#include "ui/control/control_screen_state.h"
#include "ui/control/popups/current_engine.h"

namespace voltaro {

namespace {

const QString kPdModeUnavailableFallback = QStringLiteral("pdModeUnavailableFallback");

// Hooks may be unset, and calling an empty std::function throws.
void run(const std::function<void()>& hook)
{
    if (hook)
        hook();
}

} // namespace

const std::vector<QString>& ControlPopupLayerModel::popupFlags()
{
    static const std::vector<QString> flags = {
        QStringLiteral("showBluetoothPopup"),
        QStringLiteral("showTemperaturePopup"),
        QStringLiteral("showPowerPopup"),
        QStringLiteral("showSoundAlarmPopup"),
        QStringLiteral("showOfflineModePopup"),
        QStringLiteral("showVoltageWatcherPopup"),
        QStringLiteral("showManualSwitchPopup"),
        QStringLiteral("showManualSwitchDisableConfirmation"),
    };
    return flags;
}

Published<bool>* ControlPopupLayerModel::flag(ControlScreenState& state, const QString& name)
{
    // Paired with popupFlags() by position: "showPowerPopup" is index 2 in both lists. A new popup
    // needs its entry at the same place in each; a name without a pointer here would read past the
    // end of this array.
    Published<bool>* flags[] = {&state.showBluetoothPopup, &state.showTemperaturePopup, &state.showPowerPopup,
        &state.showSoundAlarmPopup, &state.showOfflineModePopup, &state.showVoltageWatcherPopup,
        &state.showManualSwitchPopup, &state.showManualSwitchDisableConfirmation};
    const auto& names = popupFlags();
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == name)
            return flags[i];
    return nullptr;
}

ControlPopupLayerModel::ControlPopupLayerModel(ControlScreenState& state)
    : state_(state)
    , alive_(std::make_shared<bool>(true))
{
}

ControlPopupLayerModel::~ControlPopupLayerModel()
{
    toastHide_.cancel();
}

void ControlPopupLayerModel::subscribe()
{
    // A second call would register every handler twice, so it returns early.
    if (!observers_.empty())
        return;
    auto& center = NotificationCenter::shared();
    using Delivery = NotificationCenter::Delivery;
    observers_.push_back(center.addObserver(
        Notifications::controlEngineStopped, [this](const Notification&) { handleEngineStopped(); }));
    observers_.push_back(center.addObserver(
        Notifications::scannerSuccessfulConnection, [this](const Notification& n) { handleSuccessfulConnection(n); }));
    observers_.push_back(center.addObserver(
        Notifications::didUpdateVoltaroSettings, [this](const Notification&) { handleSettingsUpdate(); }));
    for (const QString& name : {Notifications::peripheralConnected, Notifications::peripheralDisconnected})
        observers_.push_back(
            center.addObserver(name, [this](const Notification&) { handlePeripheralConnectionChange(); }));
    observers_.push_back(center.addObserver(
        Notifications::voltageWatcherSafeMode, [this](const Notification&) { handleVoltageWatcherSafeMode(); },
        Delivery::Queued));
    observers_.push_back(center.addObserver(
        Notifications::showManualSwitchDisableConfirmation,
        [this](const Notification&) { handleManualSwitchDisableRequest(); }, Delivery::Queued));
    observers_.push_back(center.addObserver(
        kPdModeUnavailableFallback, [this](const Notification& n) { handlePDModeFallback(n); }, Delivery::Queued));
    // The offline popup goes when the popup itself asks for it.
    observers_.push_back(center.addObserver(Notifications::dismissOfflineModePopup, [this](const Notification&) {
        if (state_.showOfflineModePopup.get())
            state_.showOfflineModePopup = false;
    }));
}

void ControlPopupLayerModel::handleAppear()
{
    run(state_.hooks.loadSectionOrder);
    run(state_.hooks.refreshConnectionState);
    checkSoundAlarmIfIdle();
    presentOfflineModePopupIfRequested();
    // The stored key is only read here, not cleared, so the notice is raised on each appearance
    // until acknowledgeRollbackNotice() runs.
    if (UserDefaults::standard().boolForKey(rollbackNoticeKey))
        state_.showRollbackNotice = true;
}

void ControlPopupLayerModel::handleDisappear()
{
    run(state_.hooks.cancelSectionDrag);
    run(state_.hooks.flushPendingLimitCommit);
}

void ControlPopupLayerModel::lowerDismissedFlags()
{
    // These mark notices the user swiped away; lowering them lets the notices show again after the
    // engine stops or a connection changes.
    state_.dismissedHardwareModeWarning = false;
    state_.dismissedHardwareLimiterStatus = false;
    state_.dismissedSchedulerNotification = false;
}

void ControlPopupLayerModel::handleEngineStopped()
{
    lowerDismissedFlags();
    checkSoundAlarmIfIdle();
}

void ControlPopupLayerModel::handleSuccessfulConnection(const Notification& notification)
{
    (void)notification;
    lowerDismissedFlags();
    state_.deviceJustConnected = true;
    // The weak pointer is captured because the model may be destroyed before the delay ends;
    // locking it comes before any use of state_.
    std::weak_ptr<bool> alive = alive_;
    MainQueue::after(connectionGracePeriod, [this, alive] {
        if (alive.lock())
            state_.deviceJustConnected = false;
    });
    checkSoundAlarmIfIdle();
}

void ControlPopupLayerModel::handleSettingsUpdate()
{
    checkSoundAlarmIfIdle();
    run(state_.hooks.refreshConnectionState);
}

void ControlPopupLayerModel::handlePeripheralConnectionChange()
{
    lowerDismissedFlags();
    run(state_.hooks.refreshConnectionState);
}

void ControlPopupLayerModel::handleVoltageWatcherSafeMode()
{
    consoleLine(QStringLiteral("ControlViewUI: Received voltageWatcherSafeMode -> presenting VoltageWatcherPopup"));
    state_.showVoltageWatcherPopup = true;
}

void ControlPopupLayerModel::handleManualSwitchDisableRequest()
{
    consoleLine(
        QStringLiteral("ControlViewUI: Received showManualSwitchDisableConfirmation -> presenting confirmation popup"));
    state_.showManualSwitchDisableConfirmation = true;
}

void ControlPopupLayerModel::handlePDModeFallback(const Notification& notification)
{
    // A notification without a text under this key is dropped, with no log line and no toast.
    const auto message = notification.userInfo.get<QString>(QStringLiteral("message"));
    if (!message)
        return;
    consoleLine(QStringLiteral("ControlViewUI: Received pdModeUnavailableFallback -> showing toast: ") + *message);
    presentToast(*message);
}

// Runs the sound alarm check only while the engine is not running and only if the relevant device
// has the alarm turned on. That device is the engine's selected one or, without an engine, the
// first in the settings.
void ControlPopupLayerModel::checkSoundAlarmIfIdle()
{
    const auto& settings = SettingsStore::shared().settings();
    std::size_t index = 0;
    if (const auto engine = currentControlEngine()) {
        if (engine->controlEngineRunning.get())
            return;
        // The negative test must come before the cast, which would turn -1 into a huge index. With
        // two devices, a selection of 2 is refused because 2 >= 2.
        if (engine->currentSelectedDevice < 0 || std::size_t(engine->currentSelectedDevice) >= settings.size())
            return;
        // From here on, index is known to be within settings; the branch without an engine ensures
        // the same for index 0 by refusing an empty list.
        index = std::size_t(engine->currentSelectedDevice);
    } else if (settings.empty()) {
        return;
    }
    if (!settings[index].soundAlarmWhenTargetReached)
        return;
    consoleLine(QStringLiteral("SoundNotificationManager: forceCheck() called"));
    SoundNotificationManager::shared().checkForTargetReached();
    consoleLine(QStringLiteral("ControlViewUI: Sound alarm is active - triggered force check"));
}

void ControlPopupLayerModel::presentOfflineModePopupIfRequested()
{
    const auto engine = currentControlEngine();
    // With no engine at all the request still goes ahead; only a running one holds it back, and
    // the stored request then stays for a later appearance.
    if (engine && engine->controlEngineRunning.get())
        return;
    auto& defaults = UserDefaults::standard();
    if (defaults.boolForKey(dontShowOfflinePopupKey) || !defaults.boolForKey(offlinePopupRequestKey))
        return;
    // Cleared before the delay rather than after it, so a second appearance within that half
    // second does not schedule the popup again.
    defaults.set(offlinePopupRequestKey, false);
    std::weak_ptr<bool> alive = alive_;
    MainQueue::after(offlinePopupDelay, [this, alive] {
        if (alive.lock())
            state_.showOfflineModePopup = true;
    });
}

void ControlPopupLayerModel::acknowledgeRollbackNotice()
{
    // Clearing the stored key is what stops handleAppear from raising the notice again; lowering
    // the state flag alone would last only until the next appearance.
    UserDefaults::standard().set(rollbackNoticeKey, false);
    state_.showRollbackNotice = false;
}

void ControlPopupLayerModel::presentToast(const QString& message)
{
    // A set hook takes over completely: neither the toast fields of the state nor the timer below
    // are touched.
    if (state_.hooks.presentToast) {
        state_.hooks.presentToast(message);
        return;
    }
    // Without this, a toast shown 1.5 seconds after another would vanish after half a second, when
    // the first one's 2-second hide came due. Now it stays until 3.5 seconds.
    toastHide_.cancel();
    // The text is set before the flag, so the toast does not appear with the previous message.
    state_.toastMessage = message;
    state_.showToast = true;
    std::weak_ptr<bool> alive = alive_;
    toastHide_ = MainQueue::after(toastDuration, [this, alive] {
        if (alive.lock())
            state_.showToast = false;
    });
}

} // namespace voltaro
