/*
 * Keeps the passthrough mode in the user defaults as text and runs two one-time launch steps on
 * it. The steps depend on their order: the first may turn the mode on from the device records, and
 * the second turns off whatever it then finds.
 */
#include "battery/data_passthrough_mode.h"

#include "common/analytics_manager.h"
#include "common/settings_store.h"
#include "common/voltaro_logger.h"
#include "platform/storage/user_defaults.h"

namespace voltaro::DataPassthrough {

DataPassthroughMode current()
{
    const auto stored = UserDefaults::standard().stringForKey(modeKey);
    if (!stored)
        return DataPassthroughMode::off;
    return fromRawValue(*stored).value_or(DataPassthroughMode::off);
}

void setCurrent(DataPassthroughMode mode)
{
    UserDefaults::standard().set(modeKey, rawValue(mode));
}

void migrateFromLegacyIfNeeded()
{
    auto& defaults = UserDefaults::standard();
    if (!defaults.boolForKey(migratedKey)) {
        // Setting the flag first means this step is not repeated on a later launch, so a mode
        // chosen afterwards is not overwritten from the old records.
        defaults.set(migratedKey, true);
        DataPassthroughMode migrated = DataPassthroughMode::off;
        for (const auto& record : SettingsStore::shared().settings()) {
            // One record with the switch on is enough; with no records, or none switched on, the
            // mode becomes off.
            if (record.androidAutoMode) {
                migrated = DataPassthroughMode::alwaysOn;
                break;
            }
        }
        setCurrent(migrated);
    }
    if (defaults.boolForKey(forcedOffKey))
        return;
    defaults.set(forcedOffKey, true);
    // Read after the step above, so a value migrated a moment ago counts too: a switched-on record
    // gives alwaysOn, which is then rolled back in the same call. If the mode is already off, no
    // notice is armed and no event is sent.
    const DataPassthroughMode previous = current();
    if (previous == DataPassthroughMode::off)
        return;
    defaults.set(modeKey, QStringLiteral("off"));
    defaults.set(rollbackNoticePendingKey, true);
    AnalyticsManager::logEvent(QStringLiteral("data_passthrough_mode_change"),
        AnalyticsParameters {{QStringLiteral("previous_mode"), rawValue(previous)},
            {QStringLiteral("mode"), QStringLiteral("off")},
            {QStringLiteral("origin"), QStringLiteral("forcedOffRollbackV1")}});
    VoltaroLogger::essential(
        QStringLiteral("DataPassthrough: forced rollback applied — %1 → off; rollback notice armed")
            .arg(rawValue(previous)),
        LogCategory::settings);
}

} // namespace voltaro::DataPassthrough
