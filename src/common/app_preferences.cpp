/*
 * Loads, interprets and saves the application preferences as one JSON record. The manager decodes
 * the record at construction; its setters change a copy, publish it by assignment and then save
 * it. Raw values are kept as stored, and accessors such as chargeLimitStep turn them into usable
 * ones when read.
 */
#include "common/app_preferences.h"

#include "common/notification_names.h"
#include "platform/format/json.h"
#include "platform/runtime/app_context.h"
#include "platform/runtime/console.h"
#include "platform/runtime/notification_center.h"
#include "platform/storage/user_defaults.h"

namespace voltaro {

QString desktopAppearanceRawValue(DesktopAppearance appearance)
{
    switch (appearance) {
    case DesktopAppearance::light:
        return QStringLiteral("light");
    case DesktopAppearance::dark:
        return QStringLiteral("dark");
    // Leaves the switch for the shared return below, which also gives any value outside the enum a
    // result.
    case DesktopAppearance::system:
        break;
    }
    return QStringLiteral("system");
}

DesktopAppearance desktopAppearanceFromRawValue(const std::optional<QString>& rawValue)
{
    // An empty optional never equals a string, so a missing value falls through to system.
    if (rawValue == QStringLiteral("light"))
        return DesktopAppearance::light;
    if (rawValue == QStringLiteral("dark"))
        return DesktopAppearance::dark;
    return DesktopAppearance::system;
}

int AppPreferences::chargeLimitStep() const
{
    // The range is tested on the 64-bit value before the cast, so the narrowing can't change it. A
    // stored 5 gives 5; 0, 11 or nothing gives 1.
    if (desktopChargeLimitStep && *desktopChargeLimitStep >= 1 && *desktopChargeLimitStep <= 10)
        return static_cast<int>(*desktopChargeLimitStep);
    return 1;
}

// Writes the raw fields, not the interpreted ones: a stored step of 25 is saved as 25 again,
// although chargeLimitStep reports 1.
QByteArray AppPreferences::encode() const
{
    json::Writer w;
    w.put("showLaunchScreen", showLaunchScreen)
        .put("landscapeModeEnabled", landscapeModeEnabled)
        .putOptional("desktopAppearance", desktopAppearance)
        .putOptional("desktopChargeLimitStep", desktopChargeLimitStep);
    return json::serialize(w.take());
}

AppPreferences AppPreferences::decodeOrDefault(const std::optional<QByteArray>& data)
{
    if (!data)
        return {};
    try {
        const auto j = json::parse(*data);
        if (!j.is_object())
            return {};
        const json::Reader r(j);
        AppPreferences p;
        // A missing required field throws, and the partly filled record is dropped for the
        // defaults.
        p.showLaunchScreen = r.required<bool>("showLaunchScreen");
        p.landscapeModeEnabled = r.required<bool>("landscapeModeEnabled");
        p.desktopAppearance = r.optional<QString>("desktopAppearance");
        p.desktopChargeLimitStep = r.optional<std::int64_t>("desktopChargeLimitStep");
        return p;
    } catch (const json::DecodeError&) {
        return {};
    }
}

AppPreferencesManager::AppPreferencesManager()
    : preferences(AppPreferences::decodeOrDefault(UserDefaults::standard().dataForKey(preferencesKey)))
{
}

AppPreferencesManager& AppPreferencesManager::shared()
{
    return AppContext::current().get<AppPreferencesManager>();
}

void AppPreferencesManager::save()
{
    QByteArray data;
    try {
        data = preferences.get().encode();
    } catch (const std::exception&) {
        consoleLine(QStringLiteral("Failed to encode app preferences"));
        // Returning before the write keeps the last saved record in the store.
        return;
    }
    UserDefaults::standard().set(preferencesKey, data);
}

void AppPreferencesManager::setLandscapeMode(bool enabled, bool resizeWindow)
{
    auto p = preferences.get();
    p.landscapeModeEnabled = enabled;
    preferences = p;
    save();
    // Posted last, so that an observer reading the preferences or the store finds the new mode
    // there.
    NotificationCenter::shared().post(landscapeModeChangedNotification,
        UserInfo {{NotificationKeys::enabled, enabled}, {resizeWindowKey, resizeWindow}});
}

void AppPreferencesManager::setDesktopAppearance(DesktopAppearance appearance)
{
    // Compares the interpreted value, so choosing system while nothing or an unknown text is
    // stored leaves that raw value untouched.
    if (preferences.get().appearance() == appearance)
        return;
    auto p = preferences.get();
    p.desktopAppearance = desktopAppearanceRawValue(appearance);
    preferences = p;
    save();
}

} // namespace voltaro
