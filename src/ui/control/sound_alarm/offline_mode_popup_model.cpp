/*
 * Closing and starting share one path: save the opt-out if ticked, run the dismiss callback, then
 * post the dismiss notification. start() also writes the alarm flag into the selected record
 * before that, and asks for a tab change half a second after it.
 */
#include "ui/control/sound_alarm/offline_mode_popup_model.h"

#include "battery/sound_notification_manager.h"
#include "common/notification_names.h"
#include "common/settings_store.h"
#include "platform/runtime/main_queue.h"
#include "platform/runtime/notification_center.h"
#include "platform/storage/user_defaults.h"
#include "ui/control/cards/card_world.h"

namespace voltaro {

OfflineModePopupModel::OfflineModePopupModel(std::function<void()> dismiss)
    : dismiss_(std::move(dismiss))
{
}

void OfflineModePopupModel::storeOptOut()
{
    // An unticked box writes nothing, so an opt-out stored earlier stays in force.
    if (dontShowAgain)
        UserDefaults::standard().set(QStringLiteral("dontShowOfflineModePopup"), true);
}

void OfflineModePopupModel::close()
{
    storeOptOut();
    if (dismiss_)
        dismiss_();
    NotificationCenter::shared().post(Notifications::dismissOfflineModePopup);
}

void OfflineModePopupModel::start()
{
    storeOptOut();
    const int index = CardWorld::world().selectedIndex;
    auto& store = SettingsStore::shared();
    // The sign test comes first because -1 cast to size_t would become a huge index. If modify
    // fails, nothing is saved, yet the popup still closes.
    if (index >= 0 && store.modify(static_cast<std::size_t>(index), [](SettingsStruct& r) {
            r.soundAlarmWhenTargetReached = true;
        })) {
        store.saveSettings(store.settings());
        NotificationCenter::shared().post(Notifications::didUpdateVoltaroSettings);
        SoundNotificationManager::shared().checkForTargetReached();
    }
    if (dismiss_)
        dismiss_();
    NotificationCenter::shared().post(Notifications::dismissOfflineModePopup);
    (void)MainQueue::after(0.5, []() {
        // Captures nothing from the model, so it can run after the popup is gone.
        NotificationCenter::shared().post(Notifications::switchTabBarIndex, UserInfo {{QStringLiteral("index"), 1}});
    });
}

} // namespace voltaro
