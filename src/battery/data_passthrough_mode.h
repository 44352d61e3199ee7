#pragma once

#include "common/passthrough_mode.h"

#include <QString>

namespace voltaro {

// The user's passthrough mode as stored, and the launch migrations of it.
namespace DataPassthrough {

inline const QString modeKey = QStringLiteral("dataPassthroughMode");
inline const QString migratedKey = QStringLiteral("dataPassthroughMigratedV1");
inline const QString forcedOffKey = QStringLiteral("dataPassthroughForcedOffV1");
inline const QString rollbackNoticePendingKey = QStringLiteral("dataPassthroughRollbackNoticePending");

// The stored mode; absent or unknown text reads as off.
DataPassthroughMode current();
// Stores the mode (every time); posts, logs and records nothing.
void setCurrent(DataPassthroughMode mode);

// The launch migrations: the per-device car switch becomes the app-wide mode once, then the mode is
// rolled back to off once, arming the control screen's notice. Each is flagged before it runs.
void migrateFromLegacyIfNeeded();

} // namespace DataPassthrough

} // namespace voltaro
