#pragma once

#include "platform/runtime/published.h"

#include <QString>
#include <optional>

namespace voltaro {

// The application's own preferences (not the dongle's settings).
struct AppPreferences {
    bool showLaunchScreen = true; // the first-launch screen opens at start
    bool landscapeModeEnabled = false;
    std::optional<QString> desktopAppearance; // "system", "light" or "dark"
    bool operator==(const AppPreferences&) const = default;
};

// The one preferences manager: reads "VoltaroAppPreferences" on creation (defaults when nothing
// valid is stored) and publishes every change.
class AppPreferencesManager {
public:
    static inline const QString key = QStringLiteral("VoltaroAppPreferences");

    AppPreferencesManager();
    static AppPreferencesManager& shared();

    Published<AppPreferences> preferences;

    // Stores the preferences as JSON under the key.
    void save();
    // Stores the landscape flag and announces it with "landscapeModeChanged".
    void setLandscapeMode(bool enabled, bool resizeWindow);

    static QByteArray encode(const AppPreferences& preferences);
    static std::optional<AppPreferences> decode(const QByteArray& data);
};

} // namespace voltaro
