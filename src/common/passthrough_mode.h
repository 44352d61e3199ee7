#pragma once

#include <QString>
#include <array>
#include <optional>

namespace voltaro {

// How the dongle pauses charging: through its resistor so that a car host keeps its data link
// (`alwaysOn`, or `auto` while a car host is connected) or with a clean cut (`off`). The battery
// side stores the user's choice; the engine acts on it.
enum class DataPassthroughMode { automatic, alwaysOn, off };

namespace DataPassthrough {

constexpr std::array<DataPassthroughMode, 3> allCases
    = {DataPassthroughMode::automatic, DataPassthroughMode::alwaysOn, DataPassthroughMode::off};

// "auto", "alwaysOn", "off".
QString rawValue(DataPassthroughMode mode);
// Exact, case-sensitive match of a raw value.
std::optional<DataPassthroughMode> fromRawValue(const QString& text);

} // namespace DataPassthrough

} // namespace voltaro
