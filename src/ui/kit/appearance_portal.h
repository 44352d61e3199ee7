#pragma once

#include "platform/runtime/published.h"
#include "ui/kit/palette.h"

#include <QDBusConnection>
#include <QObject>
#include <optional>

class QDBusVariant;

namespace voltaro {

// The desktop's colour-scheme and motion preferences, read from the settings portal
// (org.freedesktop.appearance "color-scheme": 1 prefers dark, 2 prefers light, 0 says nothing;
// "reduced-motion": 1 reduces, 0 says nothing; where a desktop offers only its own key,
// org.gnome.desktop.interface "enable-animations" false reduces) and followed as they change.
// Without a portal the preferences stay unknown.
class AppearancePortal : public QObject {
    Q_OBJECT
public:
    static inline const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
    static inline const QString path = QStringLiteral("/org/freedesktop/portal/desktop");
    static inline const QString interface = QStringLiteral("org.freedesktop.portal.Settings");

    explicit AppearancePortal(QDBusConnection bus, QObject* parent = nullptr);

    // Asks for the current value and subscribes to changes; the answer arrives asynchronously.
    void start();

    Published<std::optional<ColorScheme>> scheme;
    // True: the desktop asks for reduced motion; false: it asks for none; nothing: it says nothing.
    Published<std::optional<bool>> reduceMotion;

    // The scheme a portal value stands for; nothing for "no preference" and unknown values.
    static std::optional<ColorScheme> schemeFor(const QVariant& portalValue);

private Q_SLOTS:
    void settingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value);

private:
    void read(const QString& nameSpace, const QString& key);
    void apply(const QString& nameSpace, const QString& key, const QVariant& value);

    QDBusConnection bus_;
    std::optional<bool> reducedMotion_;
    std::optional<bool> animationsEnabled_;
};

} // namespace voltaro
