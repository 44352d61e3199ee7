#pragma once

#include "platform/runtime/published.h"
#include "ui/kit/palette.h"

#include <QDBusConnection>
#include <QObject>
#include <optional>

class QDBusVariant;

namespace voltaro {

// The desktop's colour-scheme preference, read from the settings portal
// (org.freedesktop.appearance "color-scheme": 1 prefers dark, 2 prefers light, 0 says nothing)
// and followed as it changes. Without a portal the preference stays unknown.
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

    // The scheme a portal value stands for; nothing for "no preference" and unknown values.
    static std::optional<ColorScheme> schemeFor(const QVariant& portalValue);

private Q_SLOTS:
    void settingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value);

private:
    QDBusConnection bus_;
};

} // namespace voltaro
