/*
 * Holds the application preferences as one published record, read from the user defaults at
 * construction and written back as compact JSON. Setting the published value alone does not store
 * it; save() has to follow, as setLandscapeMode() does.
 */
#include "ui/shell/app_preferences.h"

#include "common/notification_names.h"
#include "platform/runtime/app_context.h"
#include "platform/runtime/console.h"
#include "platform/runtime/notification_center.h"
#include "platform/storage/user_defaults.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace voltaro {

AppPreferencesManager::AppPreferencesManager()
{
    // Absent or rejected data leaves the record at its initial value, so a bad store never yields
    // a half-filled one.
    if (const auto data = UserDefaults::standard().dataForKey(key))
        if (auto stored = decode(*data))
            preferences.set(*stored);
}

AppPreferencesManager& AppPreferencesManager::shared()
{
    return AppContext::current().get<AppPreferencesManager>();
}

QByteArray AppPreferencesManager::encode(const AppPreferences& p)
{
    QJsonObject o;
    o.insert(QStringLiteral("showLaunchScreen"), p.showLaunchScreen);
    o.insert(QStringLiteral("landscapeModeEnabled"), p.landscapeModeEnabled);
    // An unset appearance is left out, not written as null: decode() accepts a missing key or a
    // string, and a null would make it reject the whole record.
    if (p.desktopAppearance)
        o.insert(QStringLiteral("desktopAppearance"), *p.desktopAppearance);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

std::optional<AppPreferences> AppPreferencesManager::decode(const QByteArray& data)
{
    QJsonParseError error {};
    const QJsonDocument doc = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    const auto show = o.value(QStringLiteral("showLaunchScreen"));
    const auto landscape = o.value(QStringLiteral("landscapeModeEnabled"));
    const auto appearance = o.value(QStringLiteral("desktopAppearance"));
    // Both flags are required and strictly typed; a wrong type is not a valid record.
    if (!show.isBool() || !landscape.isBool() || !(appearance.isUndefined() || appearance.isString()))
        return std::nullopt;
    // Other keys in the object are ignored, and the next save drops them because encode() starts
    // from an empty object.
    AppPreferences p;
    p.showLaunchScreen = show.toBool();
    p.landscapeModeEnabled = landscape.toBool();
    if (appearance.isString())
        p.desktopAppearance = appearance.toString();
    return p;
}

void AppPreferencesManager::save()
{
    UserDefaults::standard().set(key, encode(preferences.get()));
}

void AppPreferencesManager::setLandscapeMode(bool enabled, bool resizeWindow)
{
    AppPreferences p = preferences.get();
    p.landscapeModeEnabled = enabled;
    // save() encodes the published value, so this must come first. The post comes last, when the
    // new value is both published and handed to the store. resizeWindow is not kept; it only
    // travels with the notification.
    preferences.set(p);
    save();
    NotificationCenter::shared().post(Notifications::landscapeModeChanged,
        UserInfo {{NotificationKeys::enabled, enabled}, {NotificationKeys::resizeWindow, resizeWindow}});
}

} // namespace voltaro
