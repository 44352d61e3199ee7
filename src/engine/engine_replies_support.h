#pragma once

#include <QString>
#include <cstdint>

namespace voltaro {

// Names the reply handler posts that only it uses.
namespace replyNotifications {
inline const QString hardwareModeAutoStatusUpdate = QStringLiteral("HardwareModeAutoStatusUpdate");
inline const QString pdModeUnavailableFallback = QStringLiteral("pdModeUnavailableFallback");
inline const QString powerTelemetryUpdated = QStringLiteral("PowerTelemetryUpdated");
} // namespace replyNotifications

// The connected dongle's last capability mask (0 at launch), replaced only by a capability reply
// that passes the identity check; not cleared on disconnect.
std::int64_t deviceCapabilities();
void setDeviceCapabilities(std::int64_t mask);
// The mask and the dongle's capabilities share at least one bit.
bool deviceHasCapability(std::int64_t mask);

} // namespace voltaro
