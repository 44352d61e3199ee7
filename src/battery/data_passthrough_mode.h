#pragma once

#include <QString>
#include <array>
#include <optional>

namespace voltaro {

// How the dongle pauses charging: through its resistor so that a car host keeps its data link
// (`alwaysOn`, or `auto` while a car host is connected) or with a clean cut (`off`).
enum class DataPassthroughMode { automatic, alwaysOn, off };

namespace DataPassthrough {

inline const QString modeKey = QStringLiteral("dataPassthroughMode");
inline const QString migratedKey = QStringLiteral("dataPassthroughMigratedV1");
inline const QString forcedOffKey = QStringLiteral("dataPassthroughForcedOffV1");
inline const QString rollbackNoticePendingKey = QStringLiteral("dataPassthroughRollbackNoticePending");

constexpr std::array<DataPassthroughMode, 3> allCases
    = {DataPassthroughMode::automatic, DataPassthroughMode::alwaysOn, DataPassthroughMode::off};

// "auto", "alwaysOn", "off".
QString rawValue(DataPassthroughMode mode);
// Exact, case-sensitive match of a raw value.
std::optional<DataPassthroughMode> fromRawValue(const QString& text);

// The stored mode; absent or unknown text reads as off.
DataPassthroughMode current();
// Stores the mode (every time); posts, logs and records nothing.
void setCurrent(DataPassthroughMode mode);

// The launch migrations: the per-device car switch becomes the app-wide mode once, then the mode is
// rolled back to off once, arming the control screen's notice. Each is flagged before it runs.
void migrateFromLegacyIfNeeded();

} // namespace DataPassthrough

} // namespace voltaro
