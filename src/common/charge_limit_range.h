#pragma once

#include <QString>

namespace voltaro {

// The charge limits a person can set by name, from every door: the demo's command line, `voltaro
// ctl limit` and the automation intents. 0 is not among them: stopping has its own command.
namespace ChargeLimitRange {

inline constexpr int minimum = 1;
inline constexpr int maximum = 100;

inline bool contains(int limit)
{
    return limit >= minimum && limit <= maximum;
}

// "1 to 100", for messages that name the accepted range.
inline QString text()
{
    return QStringLiteral("%1 to %2").arg(minimum).arg(maximum);
}

} // namespace ChargeLimitRange

} // namespace voltaro
