#pragma once

namespace voltaro {

// The battery floor's levels, in percent: at or below `floor` a plugged-in laptop's output is kept
// on, until `release` is reached. The engine holds the floor; the connection check keeps its test
// cut short there.
namespace BatteryFloorLevels {

inline constexpr int floor = 5;
inline constexpr int release = 10;

} // namespace BatteryFloorLevels

} // namespace voltaro
