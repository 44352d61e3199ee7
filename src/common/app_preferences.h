#pragma once

#include "platform/runtime/published.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

namespace voltaro {

// The window's colour scheme, in the order the settings list them.
enum class DesktopAppearance { system, light, dark };

QString desktopAppearanceRawValue(DesktopAppearance appearance);
// "system", "light" or "dark"; any other text, and none, read as system.
DesktopAppearance desktopAppearanceFromRawValue(const std::optional<QString>& rawValue);

// Application-wide preferences that belong to no dongle, kept as one JSON record.
struct AppPreferences {
    bool showLaunchScreen = true;
    bool landscapeModeEnabled = false;
    std::optional<QString> desktopAppearance; // raw value, kept as stored
    std::optional<std::int64_t> desktopChargeLimitStep;

    DesktopAppearance appearance() const { return desktopAppearanceFromRawValue(desktopAppearance); }
    // 1...10 as stored; anything else, and none, is 1.
    int chargeLimitStep() const;

    QByteArray encode() const;
    // The whole default record for anything unreadable: nothing of a half-readable one is kept.
    static AppPreferences decodeOrDefault(const std::optional<QByteArray>& data);

    bool operator==(const AppPreferences&) const = default;
};

// The one owner of the preferences: loads them once from the defaults store, publishes every
// change, and saves the whole record after each change.
class AppPreferencesManager {
public:
    static inline const QString preferencesKey = QStringLiteral("VoltaroAppPreferences");
    static inline const QString landscapeModeChangedNotification = QStringLiteral("landscapeModeChanged");
    static inline const QString resizeWindowKey = QStringLiteral("resizeWindow");
    // The window size of the landscape layout, in logical pixels.
    static constexpr int landscapeWidth = 1200;
    static constexpr int landscapeHeight = 750;

    AppPreferencesManager();
    // The instance of the current AppContext, created on first use.
    static AppPreferencesManager& shared();

    Published<AppPreferences> preferences;

    void save();
    // Stores the mode (even when unchanged), saves and posts "landscapeModeChanged" with
    // {"enabled", "resizeWindow"}.
    void setLandscapeMode(bool enabled, bool resizeWindow);
    // Writes only when the effective appearance changes.
    void setDesktopAppearance(DesktopAppearance appearance);
};

} // namespace voltaro
