/*
 * Keeps the alarm popup's state and moves it between two stores. The on/off flag lives in the
 * selected card's settings record, while ringtone, volume and duration live in UserDefaults and
 * are shared by all cards. loadAlarmSettings should run before a ringtone is chosen, because
 * selectRingtone writes back all three shared values and would otherwise store the defaults for
 * volume and duration.
 */
#include "ui/control/sound_alarm/sound_alarm_popup_model.h"

#include "battery/sound_notification_manager.h"
#include "common/settings_store.h"
#include "platform/storage/user_defaults.h"
#include "ui/control/cards/card_world.h"

#include <algorithm>
#include <cmath>

namespace voltaro {

namespace {

const QString kRingtoneKey = QStringLiteral("soundAlarm.ringtone");
const QString kVolumeKey = QStringLiteral("soundAlarm.volume");
const QString kDurationKey = QStringLiteral("soundAlarm.duration");

// Missing, zero or not a number keeps the default; anything else is held inside the range.
double storedOr(const QString& key, double fallback, double low, double high)
{
    // With the volume limits, a stored 1.7 becomes 1.0 and a stored 0 gives 0.8. With the duration
    // limits, 900 becomes 600 and 0.2 becomes 1.
    const double value = UserDefaults::standard().doubleForKey(key);
    if (value == 0 || !std::isfinite(value))
        return fallback;
    return std::clamp(value, low, high);
}

} // namespace

const std::vector<std::pair<QString, QString>>& SoundAlarmPopupModel::availableRingtones()
{
    static const std::vector<std::pair<QString, QString>> list {
        {QStringLiteral("Default"), QStringLiteral("System Default")},
        {QStringLiteral("alarm"), QStringLiteral("Traditional Alarm")},
        {QStringLiteral("bell"), QStringLiteral("Classic Bell")},
        {QStringLiteral("chime"), QStringLiteral("Gentle Chime")},
        {QStringLiteral("notification"), QStringLiteral("Notification Sound")},
    };
    return list;
}

SoundAlarmPopupModel::~SoundAlarmPopupModel()
{
    // The pending reset captures this, so it must not fire once the model is destroyed.
    testReset_.cancel();
}

void SoundAlarmPopupModel::loadAlarmSettings()
{
    const auto record = CardWorld::selectedRecord();
    // Without a selected record the switch loads as off, although the member starts as true.
    alarmEnabled.set(record && record->soundAlarmWhenTargetReached);
    selectedRingtone.set(UserDefaults::standard().stringForKey(kRingtoneKey).value_or(QStringLiteral("Default")));
    volume = storedOr(kVolumeKey, kDefaultVolume, 0.0, 1.0);
    duration = storedOr(kDurationKey, kDefaultDuration, 1.0, kMaxDuration);
}

void SoundAlarmPopupModel::setAlarmEnabled(bool enabled)
{
    alarmEnabled.set(enabled);
    const int index = CardWorld::world().selectedIndex;
    auto& store = SettingsStore::shared();
    // The published value has already changed by now, so without a record the switch moves but
    // nothing is stored. The index is tested before the cast because a negative one would wrap
    // round.
    if (index < 0 || !store.modify(static_cast<std::size_t>(index), [enabled](SettingsStruct& r) {
            r.soundAlarmWhenTargetReached = enabled;
        }))
        return;
    store.saveSettings(store.settings());
}

void SoundAlarmPopupModel::saveAlarmSettings()
{
    auto& defaults = UserDefaults::standard();
    defaults.set(kRingtoneKey, selectedRingtone.get());
    defaults.set(kVolumeKey, volume);
    defaults.set(kDurationKey, duration);
    // The sound manager gets the same values at once, besides the stored copy.
    SoundNotificationManager::shared().updateSettings(selectedRingtone.get(), static_cast<float>(volume), duration);
}

void SoundAlarmPopupModel::selectRingtone(const QString& identifier)
{
    // Must come before the save, which reads the ringtone from this member and not from the
    // argument.
    selectedRingtone.set(identifier);
    saveAlarmSettings();
    SoundNotificationManager::shared().playPreview(identifier, static_cast<float>(volume));
}

void SoundAlarmPopupModel::startTestSound()
{
    // The flag doubles as a lock: presses during a running test are ignored until the reset clears
    // it.
    if (isTestingSound.get())
        return;
    isTestingSound.set(true);
    SoundNotificationManager::shared().playTestAlarm(selectedRingtone.get(), static_cast<float>(volume), duration);
    // Uses the same duration as the alarm, so with the default of 10 the flag drops 10 seconds
    // after the start.
    testReset_ = MainQueue::after(duration, [this]() { isTestingSound.set(false); });
}

QString SoundAlarmPopupModel::targetLine() const
{
    const auto record = CardWorld::selectedRecord();
    // Shows 90 when no record is selected.
    return QStringLiteral("Current target: ") + QString::number(record ? record->chargeLimit : 90) + QLatin1Char('%');
}

} // namespace voltaro
