/*
 * Adds the service's name to its log lines. The short overload files a message as important under
 * the scanner category, so lines about battery or control must name their level and category
 * themselves.
 */
#pragma once

#include "common/voltaro_logger.h"

#include <QString>

namespace voltaro {

// The service's log lines all begin with its name.
inline void serviceLog(LogLevel level, LogCategory category, const QString& message,
    VoltaroLogger::Where where = VoltaroLogger::Where::current())
{
    VoltaroLogger::log(level, category, QStringLiteral("MainEngineService: ") + message, where);
}

inline void serviceLog(const QString& message, VoltaroLogger::Where where = VoltaroLogger::Where::current())
{
    // The caller's `where` is handed on; left out, the default argument would be evaluated for
    // this call instead.
    serviceLog(LogLevel::important, LogCategory::scanner, message, where);
}

inline QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace voltaro
