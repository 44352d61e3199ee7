#pragma once

#include <QString>

namespace voltaro {

// Names the reply handler posts that only it uses.
namespace replyNotifications {
inline const QString hardwareModeAutoStatusUpdate = QStringLiteral("HardwareModeAutoStatusUpdate");
inline const QString pdModeUnavailableFallback = QStringLiteral("pdModeUnavailableFallback");
inline const QString powerTelemetryUpdated = QStringLiteral("PowerTelemetryUpdated");
} // namespace replyNotifications

} // namespace voltaro
