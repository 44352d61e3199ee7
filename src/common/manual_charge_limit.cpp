/*
 * Applies a hand-set limit in a fixed order: the record changes first, then the settings are
 * saved, and the post comes last, so an observer reading the store finds the new limit.
 */
#include "common/manual_charge_limit.h"

#include "common/notification_names.h"
#include "common/settings_store.h"
#include "platform/runtime/notification_center.h"

namespace voltaro {

void setManualChargeLimit(std::size_t index, std::int64_t limit)
{
    auto& store = SettingsStore::shared();
    // Limit and fleet stop change in one modify call.
    store.modify(index, [limit](SettingsStruct& record) {
        record.chargeLimit = limit;
        record.fleetStopDeviceID.reset();
    });
    store.saveSettings(store.settings());
    NotificationCenter::shared().post(Notifications::manualChargeLimitSet, UserInfo {{NotificationKeys::limit, limit}});
}

} // namespace voltaro
