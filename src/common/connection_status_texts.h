#pragma once

#include <QString>

// Status texts of the connection flow (scan, verification, orchestration) that the scanner screen
// maps to its states by their wording. Producers and the screen both use these constants, so a
// change of wording cannot silently break the mapping.
namespace voltaro::ConnectionStatusTexts {

// The scan session.
inline const QString scanning = QStringLiteral("Scanning...");
inline const QString noDevicesFound = QStringLiteral("No devices found");

// The verification: each phase's text starts with this prefix ("Phase 1: ...").
inline const QString phasePrefix = QStringLiteral("Phase ");
// Followed by the dongle's name and "...".
inline const QString connectingToPrefix = QStringLiteral("Connecting to ");
// Followed by the dongle's name.
inline const QString verifyingLastPrefix = QStringLiteral("Verifying last device,\n");
inline const QString deviceConnectionFailed = QStringLiteral("Device connection failed. Trying next...");

// The orchestration: followed by the dongle's name.
inline const QString connectedToPrefix = QStringLiteral("Connected to ");

} // namespace voltaro::ConnectionStatusTexts
