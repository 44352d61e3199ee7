#pragma once

#include <QString>

// Status texts that the engine publishes under "chargingStatusText" and that screens match by
// wording.
namespace voltaro::ChargingStatusTexts {

inline const QString key = QStringLiteral("chargingStatusText");
inline const QString fleetStopConfirmed = QStringLiteral("Charging stopped by Fleet");
inline const QString fleetStopPending = QStringLiteral("Stopping charging via Fleet\nWaiting for the charging pause");
// Followed by "\n<watts> W from Voltaro · Target <limit>%".
inline const QString poweringLaptop = QStringLiteral("Powering laptop");
inline const QString bufferedDischarge = QStringLiteral("Buffered discharge");
inline const QString batteryUnavailable = QStringLiteral("Battery unavailable\nWaiting for a valid battery reading");

} // namespace voltaro::ChargingStatusTexts
