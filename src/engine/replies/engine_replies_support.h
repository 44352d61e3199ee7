#pragma once

#include "common/global_helpers.h"

#include <QString>

namespace voltaro {

// Names the reply handler posts that only it uses. (The capability word and the control-label
// helper it also uses come with global_helpers.h.)
namespace replyNotifications {
inline const QString hardwareModeAutoStatusUpdate = QStringLiteral("HardwareModeAutoStatusUpdate");
inline const QString pdModeUnavailableFallback = QStringLiteral("pdModeUnavailableFallback");
inline const QString powerTelemetryUpdated = QStringLiteral("PowerTelemetryUpdated");
} // namespace replyNotifications

} // namespace voltaro
